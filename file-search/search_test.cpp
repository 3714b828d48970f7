#include "file-search/search.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <re2/re2.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "platform/log/log.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"
#include "platform/zip/archive.hpp"
#include "file-search/byte_scan.hpp"
#include "file-search/reply.hpp"
#include "test-support/temp-dir/temp_dir.hpp"

namespace file_search {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---------------------------------------------------------------- fixtures

using Parts = std::vector<std::pair<std::string, std::string>>;

void write_zip(const fs::path& path, const Parts& parts) {
  std::vector<platform::zip::NewEntry> entries;
  for (const auto& [name, data] : parts) entries.push_back({name, data});
  const auto written = platform::zip::write_archive_file(path, entries);
  ASSERT_TRUE(written) << written.error();
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Each paragraph is a list of runs.
std::string document_xml(const std::vector<std::vector<std::string>>& paragraphs) {
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document xmlns:w=\"") +
                    kWordNs + "\"><w:body>";
  for (const auto& runs : paragraphs) {
    xml += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>";
    for (const auto& run : runs) xml += "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + xml_escape(run) + "</w:t></w:r>";
    xml += "</w:p>";
  }
  xml += "</w:body></w:document>";
  return xml;
}

void write_docx(const fs::path& path, const std::vector<std::vector<std::string>>& paragraphs) {
  fs::create_directories(path.parent_path());
  write_zip(path, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document_xml(paragraphs)}});
}

void write_docx_text(const fs::path& path, const std::string& paragraph) { write_docx(path, {{paragraph}}); }

std::string slide_xml(const std::vector<std::vector<std::string>>& paragraphs) {
  std::string xml = std::string("<p:sld xmlns:p=\"p\" xmlns:a=\"") + kDrawingNs + "\"><p:cSld><p:spTree><p:sp><p:txBody>";
  for (const auto& runs : paragraphs) {
    xml += "<a:p>";
    for (const auto& run : runs) xml += "<a:r><a:rPr lang=\"ja-JP\"/><a:t>" + xml_escape(run) + "</a:t></a:r>";
    xml += "</a:p>";
  }
  return xml + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// A test's own folder, by its canonical path (as the search reports files).
class TempDir {
 public:
  const fs::path& path() const { return root_; }
  std::string str() const { return root_.string(); }
  fs::path operator/(std::string_view rel) const { return root_ / rel; }

 private:
  nima_test::TempDir dir_{"file-search"};
  fs::path root_ = fs::canonical(dir_.path());
};

void set_mtime(const fs::path& path, std::int64_t sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const CancelCheck kNever = [] { return false; };

SearchOutput run_ok(std::string_view text, const std::vector<std::string>& roots, const SearchOptions& options) {
  auto outcome = search_files(text, roots, options, kNever);
  if (!outcome) {
    ADD_FAILURE() << "search failed: " << outcome.error().message() << " (" << outcome.error().detail << ")";
    return {};
  }
  return std::move(outcome).value();
}

std::string run_error(std::string_view text, const std::vector<std::string>& roots, const SearchOptions& options) {
  auto outcome = search_files(text, roots, options, kNever);
  if (!outcome) return outcome.error().message();
  ADD_FAILURE() << "search succeeded";
  return {};
}

std::vector<std::string> names(const std::vector<SearchResult>& results, const fs::path& base) {
  std::vector<std::string> out;
  const std::string prefix = base.string() + "/";
  for (const auto& r : results) {
    const std::string& p = r.file_path.native();
    out.push_back(p.starts_with(prefix) ? p.substr(prefix.size()) : p);
  }
  return out;
}

SearchPattern compile(std::string_view text, bool ci) {
  auto p = SearchPattern::compile(text, ci);
  EXPECT_TRUE(p.ok());
  return std::move(p).value();
}

// ------------------------------------------------------------------- text

TEST(Text, ValidationAndLossyConversion) {
  EXPECT_TRUE(platform::text::is_valid_utf8("plain ascii text that is long enough"));
  EXPECT_TRUE(platform::text::is_valid_utf8("契約書 Ünïcode 😀"));
  EXPECT_FALSE(platform::text::is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(platform::text::is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(platform::text::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(platform::text::is_valid_utf8("abc\xE5\xA5"));       // truncated
  EXPECT_EQ(platform::text::lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated sequence is one replacement; a stray continuation byte another.
  EXPECT_EQ(platform::text::lossy_utf8("x\xE5\xA5y\x80"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(Text, FullLowerCasing) {
  EXPECT_EQ(platform::text::to_lowercase("ÄÖÜ ABC Привет"), "äöü abc привет");
  EXPECT_EQ(platform::text::to_lowercase("\xC4\xB0"), "i\xCC\x87");  // İ lowers to two characters
  EXPECT_EQ(platform::text::to_lowercase("ΟΔΟΣ ΣΑ"), "οδος σα");     // final sigma
  EXPECT_EQ(platform::text::to_lowercase("Σ"), "σ");
}

// ----------------------------------------------------------------- file kinds

TEST(FileKinds, FromExtension) {
  EXPECT_EQ(FileType::from_extension("docx"), FileType(FileType::Docx));
  EXPECT_EQ(FileType::from_extension("XLSX"), FileType(FileType::Xlsx));
  EXPECT_EQ(FileType::from_extension("PpTx"), FileType(FileType::Pptx));
  EXPECT_EQ(FileType::from_extension("txt"), FileType(FileType::Txt));
  for (std::string_view bad : {"doc", ".docx", "", "docx ", "text"}) {
    EXPECT_EQ(FileType::from_extension(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(FileType(FileType::Pptx).extension(), "pptx");
}

// ------------------------------------------------------------------- globs

TEST(Glob, Matching) {
  struct Case {
    std::string glob;
    std::string path;
    bool matches;
  };
  const Case cases[] = {
      {"**/*.docx", "/data/a/Report.DOCX", true},
      {"**/*.docx", "report.docx", true},  // zero folders
      {"**/*.docx", "/data/a/report.docx.bak", false},
      {"**/~$*", "/data/~$report.docx", true},
      {"**/~$*", "/data/x~$report.docx", false},
      {"**/.~*", "/data/.~lock.a.docx#", true},
      {"**/node_modules", "/p/Node_Modules", true},
      {"**/node_modules", "/p/node_modules_old", false},
      {"node_modules", "/p/node_modules", false},  // matched against the whole path
      {"node_modules", "node_modules", true},
      {"/p/*", "/p/a/b/c.txt", true},  // * crosses separators
      {"/p/?/c.txt", "/p/a/c.txt", true},
      {"/p/?/c.txt", "/p/ab/c.txt", false},
      {"/p/**/c.txt", "/p/c.txt", true},
      {"/p/**/c.txt", "/p/x/y/c.txt", true},
      {"/p/**", "/p/x/y", true},
      {"/p/[ab]*", "/p/b1", true},
      {"/p/[!ab]*", "/p/b1", false},
      {"/p/[a-c]x", "/p/Bx", true},
      {"/p/{draft,old}/*", "/p/old/a", true},
      {"/p/{draft,old}/*", "/p/new/a", false},
      {"C:\\docs\\*", "C:\\docs\\a", true},  // a backslash is an ordinary character
      {"**/ÄRCHIV", "/p/ärchiv", true},
      {"**/a.b", "/p/aXb", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> patterns{c.glob};
    auto set = build_glob_set(patterns);
    ASSERT_TRUE(set.ok()) << c.glob;
    EXPECT_EQ(set->is_match(c.path), c.matches) << c.glob << " vs " << c.path;
  }
}

TEST(Glob, Errors) {
  for (std::string bad : {"**/[abc", "{a,b", "a{b,{c}}", "[z-a]"}) {
    std::vector<std::string> patterns{"**/*.txt", bad};
    auto set = build_glob_set(patterns);
    ASSERT_FALSE(set.ok()) << bad;
    EXPECT_EQ(set.error().pattern, bad);
  }
  auto empty = build_glob_set({});
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->is_match("anything"));
}

TEST(Glob, PathTextReadsBackslashAsSlash) {
  EXPECT_EQ(path_match_text("a\\b/c"), "a/b/c");
  EXPECT_EQ(path_match_text("a\xFF"), "a\xEF\xBF\xBD");
}

// ---------------------------------------------------------------- matching

TEST(Pattern, EscapesAndJoinsWithLineBreaks) {
  EXPECT_EQ(build_pattern("", false), "");
  EXPECT_EQ(build_pattern("a.b", false), "a(?:\\r?\\n)*\\.(?:\\r?\\n)*b");
  EXPECT_EQ(build_pattern("契約", true), "(?i:契(?:\\r?\\n)*約)");
  EXPECT_EQ(build_pattern("#&-~", false), "\\#(?:\\r?\\n)*\\&(?:\\r?\\n)*\\-(?:\\r?\\n)*\\~");
  EXPECT_EQ(build_pattern("\xFF", false), std::nullopt);
}

TEST(Pattern, FirstMatchLines) {
  struct Case {
    std::string name;
    std::string search;
    bool ci;
    std::string text;
    std::optional<std::vector<std::string>> lines;
  };
  const Case cases[] = {
      {"one line", "fox", false, "first\nthe quick fox jumps\nlast", {{"the quick fox jumps"}}},
      {"break between characters", "甲乙", false, "\n\n第一条 甲\n\n乙は", {{"第一条 甲", "", "乙は"}}},
      {"crlf keeps the carriage return", "ab", false, "x\r\nya\r\nb\r\n", {{"ya\r", "b\r"}}},
      {"space is not a line break", "ab", false, "a b", std::nullopt},
      {"literal metacharacters", "(1.0)[x]", false, "v(1.0)[x]", {{"v(1.0)[x]"}}},
      {"metacharacters not wild", "a.c", false, "abc", std::nullopt},
      {"no match", "zzz", false, "abc", std::nullopt},
      {"empty search text", "", false, "first\nsecond", {{"first"}}},
      {"empty search text, case-insensitive", "", true, "first\nsecond", {{"first"}}},
      {"empty text", "a", false, "", std::nullopt},
      {"end on a line start", "b\n", false, "ab\ncd", {{"ab", "cd"}}},
      {"case differs", "ABC", false, "abc", std::nullopt},
      {"case-insensitive ascii", "ABC", true, "xabcx", {{"xabcx"}}},
      {"case-insensitive umlauts", "ÄRGER", true, "großer ärger", {{"großer ärger"}}},
      {"case-insensitive cyrillic", "договор", true, "ДОГОВОР №1", {{"ДОГОВОР №1"}}},
      {"case-insensitive greek sigma", "ΟΔΟΣ", true, "οδος", {{"οδος"}}},
      {"case-insensitive across a break", "ÉTÉ", true, "é\nté", {{"é", "té"}}},
  };
  for (const Case& c : cases) {
    const SearchPattern pattern = compile(c.search, c.ci);
    const auto match = find_first_match(c.text, pattern);
    if (!c.lines) {
      EXPECT_EQ(match, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(match.has_value()) << c.name;
      EXPECT_EQ(match->lines, *c.lines) << c.name;
    }
  }
}

TEST(Keywords, Exclusion) {
  const std::vector<std::string> none;
  EXPECT_FALSE(KeywordFilter(none, false).excludes("anything"));
  const std::vector<std::string> secret{"SECRET"};
  EXPECT_FALSE(KeywordFilter(secret, false).excludes("top secret"));
  EXPECT_TRUE(KeywordFilter(secret, true).excludes("top secret"));
  const std::vector<std::string> umlaut{"ÜBER"};
  EXPECT_TRUE(KeywordFilter(umlaut, true).excludes("darüber"));
  const std::vector<std::string> empty{""};
  EXPECT_TRUE(KeywordFilter(empty, false).excludes("anything"));
}

// --------------------------------------------------------- text extraction

std::string extracted(const fs::path& path, const ExtractLimits& limits = {}) {
  auto text = extract_text(path, limits);
  if (!text) {
    ADD_FAILURE() << text.error().message() << " (" << text.error().source << ")";
    return {};
  }
  return std::move(text).value();
}

FileSearchError extraction_error(const fs::path& path, const ExtractLimits& limits = {}) {
  auto text = extract_text(path, limits);
  if (!text) return text.error();
  ADD_FAILURE() << "extracted " << *text;
  return {};
}

TEST(Extract, DocxParagraphsAndRuns) {
  TempDir dir;
  write_docx(dir / "a.docx", {{"Hello, ", "world"}, {}, {"a < b & c"}});
  EXPECT_EQ(extracted(dir / "a.docx"), "\n\nHello, world\n\n\n\na < b & c");
}

TEST(Extract, DocxSkipsOtherTextAndKeepsTextBoxes) {
  TempDir dir;
  const std::string xml = std::string("<w:document xmlns:w=\"") + kWordNs +
                          "\"><w:body><w:p><w:r><w:delText>gone</w:delText><w:t>kept</w:t>"
                          "<w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent>"
                          "</w:r></w:p><w:sectPr/></w:body></w:document>";
  write_zip(dir / "b.docx", {{"word/document.xml", xml}});
  EXPECT_EQ(extracted(dir / "b.docx"), "\n\nkept\n\nbox");
}

TEST(Extract, DocxWithoutDocumentPartIsEmpty) {
  TempDir dir;
  write_zip(dir / "c.docx", {{"word/styles.xml", "<w:styles/>"}});
  EXPECT_EQ(extracted(dir / "c.docx"), "");
}

TEST(Extract, XlsxTextElementsInArchiveOrder) {
  TempDir dir;
  write_zip(dir / "book.xlsx",
            {{"xl/workbook.xml", "<workbook><t>not read</t></workbook>"},
             {"xl/sharedStrings.xml",
              "<sst><si><t>売上</t></si><si><r><t>rich </t></r><r><t>text</t></r></si></sst>"},
             {"xl/worksheets/sheet1.xml",
              "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c><v>42</v></c><c><f>SUM(A1)</f><v>3</v></c>"
              "<c t=\"inlineStr\"><is><t>inline</t></is></c></row></sheetData></worksheet>"},
             {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships><t>not read</t></Relationships>"},
             {"xl/charts/chart1.xml",
              std::string("<c:chartSpace xmlns:c=\"c\" xmlns:a=\"") + kDrawingNs +
                  "\"><c:title><a:p><a:r><a:t>Chart title</a:t></a:r></a:p></c:title><c:v>9</c:v></c:chartSpace>"}});
  EXPECT_EQ(extracted(dir / "book.xlsx"), "\n売上\nrich \ntext\ninline\nChart title");
}

TEST(Extract, PptxParagraphs) {
  TempDir dir;
  write_zip(dir / "deck.pptx", {{"ppt/presentation.xml", "<p:presentation xmlns:p=\"p\"/>"},
                                {"ppt/slides/slide1.xml", slide_xml({{"Title ", "here"}, {"body"}})},
                                {"ppt/slideLayouts/slideLayout1.xml", slide_xml({{"layout"}})},
                                {"ppt/slides/slide2.xml", slide_xml({{"second"}})}});
  EXPECT_EQ(extracted(dir / "deck.pptx"), "\nTitle here\nbody\nsecond");
}

// Elements are matched by namespace and local name, whatever prefix (or
// default namespace) a writer bound the namespace to.
TEST(Extract, OfficeNamespacesUnderAnyPrefix) {
  TempDir dir;
  const std::string w = kWordNs;
  const std::string a = kDrawingNs;
  const std::string x = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  struct Case {
    std::string file;
    std::string part;
    std::string xml;
    std::string text;
  };
  const Case cases[] = {
      {"prefix.docx", "word/document.xml",
       "<ns0:document xmlns:ns0=\"" + w + "\"><ns0:body><ns0:p><ns0:r><ns0:t>one</ns0:t></ns0:r></ns0:p>"
       "<ns0:p><ns0:r><ns0:t>two</ns0:t></ns0:r></ns0:p></ns0:body></ns0:document>",
       "\n\none\n\ntwo"},
      {"default.docx", "word/document.xml",
       "<document xmlns=\"" + w + "\"><body><p><r><t>plain</t></r></p></body></document>", "\n\nplain"},
      {"strict.docx", "word/document.xml",
       "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body><w:p><w:r><w:t>s</w:t>"
       "</w:r></w:p></w:body></w:document>",
       "\n\ns"},
      // The prefix w bound to something else is not WordprocessingML.
      {"foreign.docx", "word/document.xml",
       "<w:document xmlns:w=\"urn:other\"><w:body><w:p><w:r><w:t>no</w:t></w:r></w:p></w:body></w:document>", ""},
      // A prefix redeclared on an inner element.
      {"inner.docx", "word/document.xml",
       "<w:document xmlns:w=\"" + w + "\"><w:body><w:p><v:t xmlns:v=\"" + w + "\">in</v:t>"
       "<w:t xmlns:w=\"urn:other\">out</w:t></w:p></w:body></w:document>",
       "\n\nin"},
      {"prefix.xlsx", "xl/sharedStrings.xml",
       "<x:sst xmlns:x=\"" + x + "\"><x:si><x:t>cell</x:t></x:si><x:si><x:r><x:t>rich</x:t></x:r></x:si></x:sst>",
       "\ncell\nrich"},
      {"default.xlsx", "xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"" + x + "\"><sheetData><row><c t=\"inlineStr\"><is><t>inline</t></is></c></row>"
       "</sheetData></worksheet>",
       "\ninline"},
      {"chart.xlsx", "xl/charts/chart1.xml",
       "<chartSpace xmlns=\"urn:chart\"><title><p xmlns=\"" + a + "\"><r><t>title</t></r></p></title>"
       "<t>not text</t></chartSpace>",
       "\ntitle"},
      {"foreign.xlsx", "xl/sharedStrings.xml", "<o:sst xmlns:o=\"urn:other\"><o:si><o:t>no</o:t></o:si></o:sst>",
       ""},
      {"prefix.pptx", "ppt/slides/slide1.xml",
       "<p:sld xmlns:p=\"p\" xmlns:d=\"" + a + "\"><p:txBody><d:p><d:r><d:t>Title</d:t></d:r></d:p>"
       "<d:p><d:r><d:t>body</d:t></d:r></d:p></p:txBody></p:sld>",
       "\nTitle\nbody"},
      {"default.pptx", "ppt/slides/slide1.xml",
       "<p:sld xmlns:p=\"p\"><p:txBody><p xmlns=\"" + a + "\"><r><t>deflt</t></r></p></p:txBody></p:sld>",
       "\ndeflt"},
  };
  for (const Case& c : cases) {
    write_zip(dir / c.file, {{c.part, c.xml}});
    EXPECT_EQ(extracted(dir / c.file), c.text) << c.file;
  }
}

TEST(Extract, TxtIsStrictUtf8) {
  TempDir dir;
  write_file(dir / "a.txt", "契約\r\nline");
  EXPECT_EQ(extracted(dir / "a.txt"), "契約\r\nline");
  write_file(dir / "bad.txt", "ok\xFF");
  EXPECT_EQ(extraction_error(dir / "bad.txt").message(), "Failed to load file: " + (dir / "bad.txt").string());
}

// Sizes around the read chunk (64 KiB), with a character split across the
// chunk's end and an ill-formed byte as the very last one.
TEST(Extract, TxtSizesAroundTheReadChunk) {
  TempDir dir;
  const std::size_t chunk = 64 * 1024;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + 2}) {
    std::string text(size, 'a');
    if (size >= 3) text.replace(size / 2 - 1, 3, "契");
    write_file(dir / "a.txt", text);
    EXPECT_EQ(extracted(dir / "a.txt"), text) << size;
    if (size == 0) continue;
    text.back() = '\xE5';
    write_file(dir / "a.txt", text);
    EXPECT_EQ(extraction_error(dir / "a.txt").source, "stream did not contain valid UTF-8") << size;
  }
}

TEST(Extract, ErrorKindsAndTexts) {
  TempDir dir;
  write_file(dir / ".docx", "x");
  write_file(dir / "noext", "x");
  write_file(dir / "a.doc", "x");
  write_file(dir / "fake.docx", "this is not a zip archive");
  write_zip(dir / "broken.docx", {{"word/document.xml", "<w:document><w:body><w:p></w:body>"}});
  write_zip(dir / "broken.pptx", {{"ppt/slides/slide1.xml", slide_xml({{"ok"}})}, {"ppt/slides/slide2.xml", "<a:p>"}});
  write_zip(dir / "broken.xlsx", {{"xl/sharedStrings.xml", "not xml at all"}});
  struct Case {
    std::string file;
    FileSearchError::Kind kind;
    std::string head;
  };
  const Case cases[] = {
      {".docx", FileSearchError::Kind::ParseExtension, "Failed to parse extension : "},
      {"noext", FileSearchError::Kind::ParseExtension, "Failed to parse extension : "},
      {"a.doc", FileSearchError::Kind::FileFormat, "Unsupported file format: "},
      {"fake.docx", FileSearchError::Kind::LoadFile, "Failed to load file: "},
      {"broken.docx", FileSearchError::Kind::LoadFile, "Failed to load file: "},
      {"broken.pptx", FileSearchError::Kind::LoadFile, "Failed to load file: "},
      {"broken.xlsx", FileSearchError::Kind::LoadFile, "Failed to load file: "},
      {"missing.txt", FileSearchError::Kind::LoadFile, "Failed to load file: "},
  };
  for (const Case& c : cases) {
    const FileSearchError e = extraction_error(dir / c.file);
    EXPECT_EQ(e.kind, c.kind) << c.file;
    EXPECT_EQ(e.path, dir / c.file);
    EXPECT_EQ(e.message(), c.head + (dir / c.file).string());
  }
}

TEST(Extract, LimitsStopOversizedFiles) {
  TempDir dir;
  const std::string big(4000, 'x');
  write_docx_text(dir / "big.docx", big);
  write_file(dir / "big.txt", big);
  const ExtractLimits small_input{1000, 1u << 20};
  const ExtractLimits small_text{1u << 20, 1000};
  for (const auto& limits : {small_input, small_text}) {
    for (const char* file : {"big.docx", "big.txt"}) {
      const FileSearchError e = extraction_error(dir / file, limits);
      EXPECT_EQ(e.kind, FileSearchError::Kind::LoadFile) << file;
      EXPECT_EQ(e.source, "size limit exceeded") << file;
    }
  }
  EXPECT_EQ(extracted(dir / "big.docx", {}).size(), big.size() + 2);
}

TEST(Extract, ExternalEntitiesAreNotLoaded) {
  TempDir dir;
  write_file(dir / "secret.txt", "TOP-SECRET");
  const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY ext SYSTEM \"file://" +
                          (dir / "secret.txt").string() + "\">]><w:document xmlns:w=\"" + kWordNs +
                          "\"><w:body><w:p><w:r><w:t>a&ext;b</w:t></w:r></w:p></w:body></w:document>";
  write_zip(dir / "xxe.docx", {{"word/document.xml", xml}});
  EXPECT_EQ(extracted(dir / "xxe.docx"), "\n\nab");
}

// ----------------------------------------------------------- per-file search

TEST(SearchFile, ModificationTimes) {
  TempDir dir;
  const SearchPattern pattern = compile("x", false);
  const KeywordFilter keywords({}, false);
  struct Case {
    std::int64_t sec;
    long nsec;
    std::optional<std::int64_t> expected;
  };
  for (const Case& c : {Case{1, 900000000, 1}, Case{0, 0, 0}, Case{-10, 0, std::nullopt},
                        Case{-1, 500000000, std::nullopt}, Case{1700000000, 1, 1700000000}}) {
    write_file(dir / "t.txt", "x");
    set_mtime(dir / "t.txt", c.sec, c.nsec);
    auto outcome = search_file(dir / "t.txt", pattern, keywords);
    ASSERT_TRUE(std::holds_alternative<SearchResult>(outcome));
    EXPECT_EQ(std::get<SearchResult>(outcome).modified_at, c.expected) << c.sec;
  }
}

TEST(SearchFile, MissingFileIsMetadataError) {
  TempDir dir;
  auto outcome = search_file(dir / "gone.docx", compile("x", false), KeywordFilter({}, false));
  ASSERT_TRUE(std::holds_alternative<FileSearchError>(outcome));
  const auto& e = std::get<FileSearchError>(outcome);
  EXPECT_EQ(e.kind, FileSearchError::Kind::GetMetadata);
  EXPECT_EQ(e.message(), "Failed to get metadata: " + (dir / "gone.docx").string());
}

TEST(SearchFile, KeywordExcludesWithOrWithoutMatch) {
  TempDir dir;
  write_docx(dir / "k.docx", {{"Confidential draft"}, {"payment terms"}});
  const std::vector<std::string> kw{"CONFIDENTIAL"};
  auto outcome = search_file(dir / "k.docx", compile("payment", false), KeywordFilter(kw, true));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(outcome));
  outcome = search_file(dir / "k.docx", compile("absent", false), KeywordFilter(kw, true));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(outcome));
  outcome = search_file(dir / "k.docx", compile("payment", false), KeywordFilter(kw, false));
  ASSERT_TRUE(std::holds_alternative<SearchResult>(outcome));
  EXPECT_EQ(std::get<SearchResult>(outcome).first_match, MatchResult{{"payment terms"}});
}

TEST(SearchFile, MatchAcrossWordParagraphs) {
  TempDir dir;
  write_docx(dir / "p.docx", {{"第一条 ", "甲"}, {"乙は次のとおり"}});
  auto outcome = search_file(dir / "p.docx", compile("甲乙", false), KeywordFilter({}, false));
  ASSERT_TRUE(std::holds_alternative<SearchResult>(outcome));
  EXPECT_EQ(std::get<SearchResult>(outcome).first_match, (MatchResult{{"第一条 甲", "", "乙は次のとおり"}}));
}

// ---------------------------------------------------------------- search run

SearchOptions deep() {
  SearchOptions o;
  o.max_depth = 10;
  return o;
}

TEST(SearchRun, ExtensionList) {
  TempDir dir;
  write_docx_text(dir / "a.docx", "needle");
  write_file(dir / "b.txt", "needle");
  SearchOptions o;
  o.extensions = {"DOCX"};
  EXPECT_THAT(names(run_ok("needle", {dir.str()}, o).results, dir.path()), ElementsAre("a.docx"));
  o.extensions = {"txt", "doc"};
  EXPECT_EQ(run_error("needle", {dir.str()}, o), "Unsupported extension: doc");
  o.extensions = {".docx"};
  EXPECT_EQ(run_error("needle", {dir.str()}, o), "Unsupported extension: .docx");
  o.extensions = {};
  const SearchOutput none = run_ok("needle", {dir.str()}, o);
  EXPECT_THAT(none.results, IsEmpty());
  EXPECT_THAT(none.errors, IsEmpty());
}

TEST(SearchRun, Depth) {
  TempDir dir;
  write_file(dir / "top.txt", "n");
  write_file(dir / "sub/mid.txt", "n");
  write_file(dir / "sub/deeper/low.txt", "n");
  SearchOptions o;
  o.max_depth = 0;
  EXPECT_THAT(run_ok("n", {dir.str()}, o).results, IsEmpty());
  EXPECT_THAT(names(run_ok("n", {(dir / "sub/mid.txt").string()}, o).results, dir.path()), ElementsAre("sub/mid.txt"));
  o.max_depth = 1;
  EXPECT_THAT(names(run_ok("n", {dir.str()}, o).results, dir.path()), ElementsAre("top.txt"));
  o.max_depth = 2;
  EXPECT_EQ(run_ok("n", {dir.str()}, o).results.size(), 2u);
  o.max_depth = 3;
  EXPECT_EQ(run_ok("n", {dir.str()}, o).results.size(), 3u);
}

TEST(SearchRun, OfficeLockFilesAreNeverSearched) {
  TempDir dir;
  write_file(dir / "~$report.txt", "n");
  write_file(dir / ".~lock.txt", "n");
  write_file(dir / "~$folder/inner.txt", "n");
  write_file(dir / "real.txt", "n");
  SearchOptions o = deep();
  o.skip_hidden = false;
  EXPECT_THAT(names(run_ok("n", {dir.str()}, o).results, dir.path()), ElementsAre("real.txt"));
}

TEST(SearchRun, ExcludeFolders) {
  TempDir dir;
  write_file(dir / "Archive/old.txt", "n");
  write_file(dir / "x/archive/older.txt", "n");
  write_file(dir / "keep/new.txt", "n");
  SearchOptions o = deep();
  o.exclude_folders = {"**/archive"};
  EXPECT_THAT(names(run_ok("n", {dir.str()}, o).results, dir.path()), ElementsAre("keep/new.txt"));
  o.exclude_folders = {"archive"};  // a bare name matches only the path "archive"
  EXPECT_EQ(run_ok("n", {dir.str()}, o).results.size(), 3u);
  o.exclude_folders = {"**/[archive"};
  EXPECT_EQ(run_error("n", {dir.str()}, o), "Failed to collect files");
}

TEST(SearchRun, HiddenEntries) {
  TempDir dir;
  write_file(dir / ".root/.hidden.txt", "n");
  write_file(dir / ".root/.dir/inner.txt", "n");
  write_file(dir / ".root/shown.txt", "n");
  SearchOptions o = deep();
  EXPECT_THAT(names(run_ok("n", {(dir / ".root").string()}, o).results, dir.path()), ElementsAre(".root/shown.txt"));
  o.skip_hidden = false;
  EXPECT_EQ(run_ok("n", {(dir / ".root").string()}, o).results.size(), 3u);
}

TEST(SearchRun, SymbolicLinksAreNotFollowedBelowTheRoot) {
  TempDir dir;
  write_file(dir / "target/t.txt", "n");
  fs::create_directories(dir / "root");
  fs::create_directory_symlink(dir / "target", dir / "root/linkdir");
  fs::create_symlink(dir / "target/t.txt", dir / "root/link.txt");
  fs::create_directory_symlink(dir / "target", dir / "rootlink");
  EXPECT_THAT(run_ok("n", {(dir / "root").string()}, deep()).results, IsEmpty());
  EXPECT_THAT(names(run_ok("n", {(dir / "rootlink").string()}, deep()).results, dir.path()),
              ElementsAre("rootlink/t.txt"));
}

TEST(SearchRun, DeepTreesAreWalkedDepthFirst) {
  // Deeper than the number of folder handles the walker keeps open, with
  // siblings at every level, so buffered folders must keep their place.
  TempDir dir;
  fs::path folder = dir.path();
  for (int depth = 1; depth <= 16; ++depth) {
    write_file(folder / "a.txt", "n");
    write_file(folder / "b.txt", "n");
    write_file(folder / ("side" + std::to_string(depth)) / "c.txt", "n");
    folder /= "d" + std::to_string(depth);
  }
  // Reference order: the standard library's own depth-first walk, which lists
  // each folder in the order the file system yields it.
  std::vector<fs::path> expected;
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) expected.push_back(it->path());
  }
  SearchOptions all = deep();
  all.max_depth = 100;
  const SearchOutput out = run_ok("n", {dir.str()}, all);
  std::vector<fs::path> found;
  for (const auto& r : out.results) found.push_back(r.file_path);
  EXPECT_EQ(found.size(), 16u * 3u);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(run_ok("n", {dir.str()}, deep()).results.size(), 2u * 10u + 9u);  // files at depth 10 or less
}

TEST(SearchRun, RootsInOrderAndMissingRoots) {
  TempDir dir;
  write_file(dir / "b/one.txt", "n");
  write_file(dir / "a/two.txt", "n");
  const std::vector<std::string> roots{(dir / "b").string(), (dir / "missing").string(), (dir / "a").string(),
                                       (dir / "b").string()};
  EXPECT_THAT(names(run_ok("n", roots, {}).results, dir.path()), ElementsAre("b/one.txt", "a/two.txt", "b/one.txt"));
}

class CaptureSink : public platform::log::Sink {
 public:
  void on_event(const platform::log::EventRecord& record) override {
    std::string line(record.message);
    for (const auto& f : record.fields) line += " " + f.name + "=" + f.value;
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  void on_span_end(const platform::log::SpanData&) override {}
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(SearchRun, MissingRootIsLoggedAtDebug) {
  auto sink = std::make_shared<CaptureSink>();
  platform::log::add_sink(sink);
  ASSERT_TRUE(platform::log::install(*platform::log::Filter::parse("warn,scour::search=debug")));
  TempDir dir;
  const std::string missing = (dir / "missing").string();
  EXPECT_THAT(run_ok("n", {missing}, {}).results, IsEmpty());
  EXPECT_THAT(sink->lines(), ElementsAre(::testing::StartsWith("search root skipped path=" + missing + " error=")));
}

TEST(SearchRun, ModifiedAfter) {
  TempDir dir;
  write_file(dir / "old.txt", "n");
  write_file(dir / "new.txt", "n");
  write_file(dir / "ancient.txt", "n");
  set_mtime(dir / "old.txt", 1000, 0);
  set_mtime(dir / "new.txt", 2000, 999999999);
  set_mtime(dir / "ancient.txt", -5, 0);
  SearchOptions o;
  o.modified_after = 2000;
  auto results = names(run_ok("n", {dir.str()}, o).results, dir.path());
  std::sort(results.begin(), results.end());
  EXPECT_THAT(results, ElementsAre("ancient.txt", "new.txt"));
}

TEST(SearchRun, ResultsAndErrorsInFileOrder) {
  TempDir dir;
  // Many files over several roots, so the parallel pass finishes out of order.
  std::vector<std::string> roots;
  for (int r = 0; r < 6; ++r) {
    const fs::path root = dir / ("r" + std::to_string(r));
    roots.push_back(root.string());
    for (int i = 0; i < 40; ++i) {
      const fs::path file = root / ("f" + std::to_string(i) + (i % 7 == 3 ? ".docx" : ".txt"));
      if (i % 7 == 3) {
        write_file(file, "not a zip");
      } else if (i % 2 == 0) {
        write_file(file, "hit here");
      } else {
        write_docx_text(file.string().substr(0, file.string().size() - 4) + ".docx", "hit in word");
      }
    }
  }
  auto collected = collect_files(roots, std::vector<std::string>{"**/*.docx", "**/*.txt"},
                                 std::vector<std::string>{"**/~$*", "**/.~*"}, 1, true, kNever);
  const auto& files = std::get<std::vector<fs::path>>(collected);
  const SearchOutput out = run_ok("hit", roots, {});
  ASSERT_EQ(out.results.size() + out.errors.size(), files.size());
  std::size_t r = 0, e = 0;
  for (const fs::path& f : files) {
    if (r < out.results.size() && out.results[r].file_path == f) {
      EXPECT_TRUE(out.results[r].first_match.has_value());
      ++r;
    } else {
      ASSERT_LT(e, out.errors.size());
      EXPECT_EQ(out.errors[e].path, f);
      EXPECT_EQ(out.errors[e].message(), "Failed to load file: " + f.string());
      ++e;
    }
  }
  EXPECT_EQ(out.errors.size(), 6u * 6u);
}

// The run searches files while the walk is still finding them: it must
// answer exactly what searching each collected file in turn answers.
TEST(SearchRun, AnswersWhatEachCollectedFileAnswersInTurn) {
  TempDir dir;
  std::mt19937 rng(11);
  // Folders within folders, files of every kind before and after them,
  // good and broken, hits and misses, old and new.
  std::vector<fs::path> folders{dir.path()};
  for (int f = 0; f < 12; ++f) folders.push_back(folders[rng() % folders.size()] / ("d" + std::to_string(f)));
  for (int i = 0; i < 300; ++i) {
    const fs::path& folder = folders[rng() % folders.size()];
    const std::string stem = "f" + std::to_string(i);
    const std::string text = std::string(i % 3 == 0 ? "line one\nthe Needle here\n" : "nothing\n") + (i % 7 == 0 ? "Draft\n" : "") +
                             std::string(rng() % 5000, 'x');
    fs::path file;
    switch (i % 5) {
      case 0: file = folder / (stem + ".docx"); fs::create_directories(folder); write_docx_text(file, text); break;
      case 1: file = folder / (stem + ".docx"); write_file(file, "not a zip"); break;
      case 2: file = folder / (stem + ".txt"); write_file(file, "bad \xFF " + text); break;
      default: file = folder / (stem + ".txt"); write_file(file, text); break;
    }
    set_mtime(file, i % 4 == 0 ? 1000 : 3000, 0);
  }
  struct Case {
    std::string name;
    std::string search;
    SearchOptions options;
  };
  std::vector<Case> cases(4);
  cases[0] = {"one level", "Needle", {}};
  cases[1] = {"every level", "Needle", deep()};
  cases[1].options.max_depth = 100;
  cases[2] = {"case-insensitive, keyword, newer only", "needle", cases[1].options};
  cases[2].options.case_insensitive = true;
  cases[2].options.exclude_keywords = {"DRAFT"};
  cases[2].options.modified_after = 2000;
  cases[3] = {"excluded folder", "Needle", cases[1].options};
  cases[3].options.exclude_folders = {"**/d3"};
  for (const Case& c : cases) {
    std::vector<std::string> include;
    for (const std::string& e : c.options.extensions) include.push_back("**/*." + e);
    std::vector<std::string> exclude{"**/~$*", "**/.~*"};
    exclude.insert(exclude.end(), c.options.exclude_folders.begin(), c.options.exclude_folders.end());
    auto collected = collect_files(std::vector<std::string>{dir.str()}, include, exclude, c.options.max_depth,
                                   c.options.skip_hidden, kNever);
    const auto& files = std::get<std::vector<fs::path>>(collected);
    const SearchPattern pattern = compile(c.search, c.options.case_insensitive);
    const KeywordFilter keywords(c.options.exclude_keywords, c.options.case_insensitive);
    SearchOutput expected;
    for (const fs::path& f : files) {
      struct stat st;
      if (c.options.modified_after && ::stat(f.c_str(), &st) == 0 && st.st_mtime < *c.options.modified_after) continue;
      auto outcome = search_file(f, pattern, keywords);
      if (auto* r = std::get_if<SearchResult>(&outcome)) expected.results.push_back(std::move(*r));
      if (auto* e = std::get_if<FileSearchError>(&outcome)) expected.errors.push_back(std::move(*e));
    }
    const SearchOutput out = run_ok(c.search, {dir.str()}, c.options);
    ASSERT_EQ(out.results.size(), expected.results.size()) << c.name;
    for (std::size_t i = 0; i < out.results.size(); ++i) {
      EXPECT_EQ(out.results[i].file_path, expected.results[i].file_path) << c.name << " " << i;
      EXPECT_EQ(out.results[i].first_match, expected.results[i].first_match) << c.name << " " << i;
      EXPECT_EQ(out.results[i].modified_at, expected.results[i].modified_at) << c.name << " " << i;
    }
    ASSERT_EQ(out.errors.size(), expected.errors.size()) << c.name;
    for (std::size_t i = 0; i < out.errors.size(); ++i) {
      EXPECT_EQ(out.errors[i].message(), expected.errors[i].message()) << c.name << " " << i;
    }
    EXPECT_FALSE(expected.results.empty()) << c.name;
    EXPECT_FALSE(expected.errors.empty()) << c.name;
  }
}

TEST(SearchRun, PerFileErrorsDoNotStopTheRun) {
  TempDir dir;
  write_file(dir / ".docx", "x");
  write_file(dir / "bad.txt", "\xFE\xFF");
  write_file(dir / "fake.xlsx", "not a zip");
  write_docx_text(dir / "good.docx", "fine");
  SearchOptions o;
  o.skip_hidden = false;
  const SearchOutput out = run_ok("fine", {dir.str()}, o);
  std::vector<std::string> texts;
  for (const auto& e : out.errors) texts.push_back(e.message());
  std::sort(texts.begin(), texts.end());
  EXPECT_THAT(texts, ElementsAre("Failed to load file: " + (dir / "bad.txt").string(),
                                 "Failed to load file: " + (dir / "fake.xlsx").string(),
                                 "Failed to parse extension : " + (dir / ".docx").string()));
  EXPECT_THAT(names(out.results, dir.path()), ElementsAre("good.docx"));
}

TEST(SearchRun, KeywordsAndMatchesThroughTheRun) {
  TempDir dir;
  write_docx_text(dir / "a.docx", "Agreement between Parties");
  write_file(dir / "b.txt", "nothing relevant");
  write_file(dir / "c.txt", "DRAFT agreement");
  SearchOptions o;
  o.case_insensitive = true;
  o.exclude_keywords = {"draft"};
  const SearchOutput out = run_ok("AGREEMENT", {dir.str()}, o);
  std::map<std::string, std::optional<MatchResult>> by_name;
  for (const auto& r : out.results) by_name[r.file_path.filename().string()] = r.first_match;
  ASSERT_EQ(by_name.size(), 2u);
  EXPECT_EQ(by_name["a.docx"], MatchResult{{"Agreement between Parties"}});
  EXPECT_EQ(by_name["b.txt"], std::nullopt);
}

TEST(SearchRun, Cancellation) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) write_file(dir / ("f" + std::to_string(i) + ".txt"), "n");
  const std::vector<std::string> roots{dir.str()};

  // Already set before the run.
  std::atomic<bool> flag{true};
  const CancelCheck check = [&] { return flag.load(); };
  auto outcome = search_files("n", roots, {}, check);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind, SearchError::Kind::Cancelled);
  EXPECT_EQ(outcome.error().message(), "Operation cancelled");

  // Count how often an undisturbed run asks, then set the flag after a given
  // number of questions: during the walk, during the file pass, at the end.
  std::atomic<int> calls{0};
  const CancelCheck counting = [&] {
    ++calls;
    return false;
  };
  ASSERT_TRUE(search_files("n", roots, {}, counting).ok());
  const int total = calls.load();
  ASSERT_GT(total, 50 + 1);
  for (int after : {2, total - 30, total - 1}) {
    std::atomic<int> asked{0};
    const CancelCheck late = [&] { return ++asked > after; };
    outcome = search_files("n", roots, {}, late);
    ASSERT_FALSE(outcome.ok()) << after;
    EXPECT_EQ(outcome.error().kind, SearchError::Kind::Cancelled) << after;
  }
}

// ------------------------------------------------------- bounded matching

// The whole text searched by the regular expression in one go: what every
// way of searching must answer.
std::optional<std::pair<std::size_t, std::size_t>> oracle(std::string_view search, bool ci, std::string_view text) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(std::int64_t{1} << 30);
  const RE2 re(*build_pattern(search, ci), options);
  EXPECT_TRUE(re.ok()) << re.error();
  re2::StringPiece m;
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, &m, 1)) {
    return std::nullopt;
  }
  const std::size_t begin = static_cast<std::size_t>(m.data() - text.data());
  return std::pair{begin, begin + m.size()};
}

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

// Texts long enough to cross the slices the searches poll between, matches
// broken by line breaks, partial matches the scan must fall back from.
TEST(Pattern, SlicedAndLiteralSearchesAgreeWithTheWholeExpression) {
  const std::size_t mib = std::size_t{1} << 20;
  const std::string filler = repeat("abcab\n", mib + 3);
  struct Case {
    std::string name;
    std::string search;
    std::string text;
  };
  const Case cases[] = {
      {"break inside", "abcd", "zzab\r\n\ncdzz"},
      {"lone carriage return is no break", "abcd", "ab\rcd ab\ncd"},
      {"carriage return before a break", "abcd", "ab\r\r\ncd ab\r\ncd"},
      {"unbroken after broken", "abcd", "ab\ncd abcd"},
      {"broken after unbroken", "abcd", "abcd ab\ncd"},
      {"breaks before and after", "abcd", "\n\nabcd\n\n"},
      {"self-overlapping needle", "aab", "aaaaaaaa\naab"},
      {"self-overlapping needle broken", "abab", "abababa\nb"},
      {"multibyte broken", "契約書", "本契\n約\r\n書です"},
      {"long line then a broken match", "needle", std::string(5000, 'x') + "nee\r\ndle"},
      {"broken match across the first slice end", "cabd", filler + "cab\nd"},
      {"unbroken match far out", "cabd", filler + "zzcabdzz"},
      {"break run across the slice end", "bd", repeat("a", mib - 2) + "b" + repeat("\n", 10) + "d"},
      {"match across the slice end", "abcd", repeat("x", mib - 1) + "ab\ncd"},
      {"only breaks after the start", "ab", "a" + repeat("\n", 3 * mib) + "b"},
      {"no match", "abd", filler},
  };
  for (const Case& c : cases) {
    for (bool ci : {false, true}) {
      const SearchPattern pattern = compile(c.search, ci);
      EXPECT_EQ(pattern.find(c.text), oracle(c.search, ci, c.text)) << c.name << (ci ? " (ci)" : "");
    }
  }
}

// The block scan against plain walks: every needle length around the block
// width, every place near the blocks' ends, look-alikes that share the
// needle's first and last bytes, texts too short for one block.
TEST(ByteScan, OccurrencesAgreeWithAPlainSearch) {
  for (std::size_t k : {1, 2, 3, 5, 31, 32, 33, 63, 64, 65, 97}) {
    std::string needle;
    for (std::size_t i = 0; i < k; ++i) needle += static_cast<char>('b' + i % 7);
    std::string decoy = needle;
    if (k > 2) decoy[k / 2] = 'a';  // first and last byte right, middle wrong
    const LiteralScan scan(needle, {}, {});
    for (std::size_t len : {std::size_t{0}, k - 1, k, k + 1, std::size_t{40}, std::size_t{70}, std::size_t{200}}) {
      for (std::size_t at = 0; at + k <= len || at == 0; ++at) {
        std::string text(len, 'a');
        for (std::size_t d = 1; d + k <= len; d += k + 3) text.replace(d, k, decoy);
        if (at + k <= len) text.replace(at, k, needle);
        const std::size_t want = text.find(needle) == std::string::npos ? kNoHit : text.find(needle);
        EXPECT_EQ(scan.scan(text, 0, text.size(), false).occurrence, want) << "k=" << k << " len=" << len << " at=" << at;
        // Offsets past `to` are not starts, though an occurrence may run past it.
        const std::size_t to = len / 2;
        EXPECT_EQ(scan.scan(text, 0, to, false).occurrence, want < to ? want : kNoHit) << "k=" << k << " at=" << at;
        if (at + k > len) break;
      }
    }
  }
}

TEST(ByteScan, LineFeedsAgreeWithAByteWalk) {
  ByteSet before, after;
  before.add('b');
  before.add(0x81);
  after.add('c');
  after.add(0xE3);
  const LiteralScan scan("bc", before, after);
  const std::string alphabet = "abc\r\n\n\x81\xE3";
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 150, 'a');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    const std::size_t to = from + random() % (text.size() + 2 - from);
    std::size_t want = kNoHit;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i + 1 < text.size(); ++i) {
      const auto prev = static_cast<unsigned char>(text[i - 1]);
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (text[i] == '\n' && (prev == '\r' || before.contains(prev)) &&
          (next == '\r' || next == '\n' || after.contains(next))) {
        want = i;
        break;
      }
    }
    ASSERT_EQ(scan.find_line_feed(text, from, to), want) << round;
    // Scanning for both, the first line feed before the first occurrence.
    const auto hits = scan.scan(text, from, to, true);
    const std::size_t occurrence = text.find("bc", from);
    ASSERT_EQ(hits.occurrence, occurrence < to ? occurrence : kNoHit) << round;
    if (want < hits.occurrence) {
      ASSERT_EQ(hits.line_feed, want) << round;
    }
  }
}

// Unbroken and broken occurrences at every place around the scans' block
// ends, after texts full of look-alike bytes and line feeds.
TEST(Pattern, LiteralAgreesWithTheExpressionAtEveryOffset) {
  const std::string searches[] = {"ab", "損害賠償", "abcdefghijklmnopqrstuvwxyz0123456789"};
  for (const std::string& search : searches) {
    const std::size_t first = static_cast<unsigned char>(search[0]) < 0x80 ? 1 : 3;  // bytes of the first character
    const std::string half = search.substr(0, search.size() / 2 / first * first);
    const std::string occurrences[] = {search, half + "\n" + search.substr(half.size()),
                                       half + "\r\n\n" + search.substr(half.size())};
    for (const std::string& occurrence : occurrences) {
      for (std::size_t at = 0; at < 120; ++at) {
        // Whole characters, so the text stays well-formed; Japanese offsets
        // step by three, which still meets every place in a block.
        std::string text;
        for (int unit = 0; text.size() < at; ++unit) text += unit % 5 == 4 ? "\n" : search.substr(0, first);
        text += occurrence + "\n" + half;
        const SearchPattern pattern = compile(search, false);
        EXPECT_EQ(pattern.find(text), oracle(search, false, text)) << search << " at " << at;
      }
    }
  }
}

TEST(Pattern, LongRepetitivePatternFindsItsMatch) {
  // Many partial matches alive at once; the answer must still come.
  const std::string search = repeat("契約", 3000 * 3) + "書";
  const std::string text = repeat("契約", 4u << 20) + "\n" + search;
  const SearchPattern pattern = compile(search, false);
  const auto match = pattern.find(text);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->second, text.size());
  EXPECT_EQ(match->first, text.size() - search.size());
}

TEST(Pattern, CancelStopsASearchInsideOneText) {
  const std::string text = repeat("abcab\n", 32u << 20);
  for (bool ci : {false, true}) {
    const SearchPattern pattern = compile("abd", ci);
    int asked = 0;
    const CancelCheck after_two = [&] { return ++asked > 2; };
    EXPECT_EQ(pattern.find(text, &after_two), std::nullopt);
    EXPECT_EQ(asked, 3) << ci;  // asked again between slices, and stopped at the first yes
  }
}

TEST(Pattern, OversizedPatternsAreRefusedBeforeCompiling) {
  struct Case {
    std::string name;
    std::string search;
    bool ci;
    bool ok;
  };
  // Each character costs its bytes plus the ten of the line-break group.
  const std::size_t fits = (kMaxPatternBytes - 6) / 11;
  const Case cases[] = {
      {"largest accepted", std::string(fits, 'a'), true, true},
      {"woven too long", std::string(fits + 100, 'a'), false, false},
      {"text itself too long", std::string(kMaxPatternBytes + 1, 'a'), false, false},
      {"a hundred megabytes", std::string(100u << 20, 'a'), false, false},
  };
  for (const Case& c : cases) {
    auto compiled = SearchPattern::compile(c.search, c.ci);
    EXPECT_EQ(compiled.ok(), c.ok) << c.name;
  }
  TempDir dir;
  write_file(dir / "a.txt", "a");
  EXPECT_EQ(run_error(std::string(1u << 20, 'a'), {dir.str()}, {}), "Failed to build regex");
}

// --------------------------------------------------------- extraction budget

// A Word document whose text unpacks to `text_bytes` from a few kilobytes.
void write_bomb(const fs::path& path, std::size_t text_bytes, char fill) {
  std::string para(64 << 10, fill);
  std::vector<std::vector<std::string>> paragraphs;
  for (std::size_t n = 0; n < text_bytes; n += para.size()) paragraphs.push_back({para.substr(0, std::min(para.size(), text_bytes - n))});
  write_docx(path, paragraphs);
}

TEST(Budget, BombsShareTheBudgetAndEveryFileIsAnswered) {
  TempDir dir;
  const std::size_t limit = std::size_t{3} << 20;
  for (int i = 0; i < 12; ++i) write_bomb(dir / ("bomb" + std::to_string(i) + ".docx"), (std::size_t{1} << 20) + i * 100000, 'x');
  write_bomb(dir / "huge.docx", limit + 1, 'y');
  write_file(dir / "hit.txt", "xxy");
  ExtractBudget budget(limit);
  ExtractLimits limits;
  limits.budget = &budget;
  const std::vector<std::string> roots{dir.str()};
  auto outcome = search_files("xy", roots, {}, kNever, limits);
  ASSERT_TRUE(outcome.ok());
  const auto& out = *outcome;
  EXPECT_EQ(out.results.size(), 13u);
  ASSERT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(out.errors[0].path.filename(), "huge.docx");
  EXPECT_EQ(out.errors[0].source, "size limit exceeded");
  for (const auto& r : out.results) EXPECT_EQ(r.first_match.has_value(), r.file_path.filename() == "hit.txt");
  EXPECT_LE(budget.peak(), limit);
  EXPECT_GT(budget.peak(), std::size_t{1} << 20);
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(Budget, TextOutgrowingItsFirstShareIsReadAgainWhole) {
  TempDir dir;
  // Compresses to almost nothing, so the first share is far too small.
  write_bomb(dir / "grow.docx", 2u << 20, 'z');
  ExtractBudget budget(std::size_t{4} << 20);
  ExtractLimits limits;
  limits.budget = &budget;
  {
    // Another holder leaves too little room to grow in place.
    ExtractLimits other = limits;
    auto holder = std::make_unique<TextBuffer>(other);
    ASSERT_TRUE(holder->start(std::size_t{1} << 20));
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      holder.reset();
    });
    const auto text = extract_text(dir / "grow.docx", limits);
    release.join();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->size(), (2u << 20) + 2 * 32);
  }
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_LE(budget.peak(), std::size_t{4} << 20);
}

// -------------------------------------------------------------------- reply

std::string reply(std::string_view status, const SearchOutput& out, std::optional<std::string_view> message) {
  std::string json;
  write_search_response(json, status, out.results, out.errors, message);
  return json;
}

TEST(Reply, ExactJson) {
  EXPECT_EQ(reply("success", {}, std::nullopt), R"({"status":"success"})");
  EXPECT_EQ(reply("cancelled", {}, std::nullopt), R"({"status":"cancelled"})");
  EXPECT_EQ(reply("error", {}, "Unsupported extension: doc"),
            R"({"status":"error","message":"Unsupported extension: doc"})");

  SearchOutput out;
  out.results.push_back({"/d/a.docx", MatchResult{{"第一条 \"甲\"", "", "x\r"}}, 0});
  out.results.push_back({"/d/b\xFF.txt", std::nullopt, std::nullopt});
  out.results.push_back({"/d/c.txt", MatchResult{{}}, 1700000000});
  EXPECT_EQ(reply("success", out, std::nullopt),
            R"({"status":"success","results":[)"
            R"({"filePath":"/d/a.docx","firstMatch":{"lines":["第一条 \"甲\"","","x\r"]},"modifiedAt":0},)"
            "{\"filePath\":\"/d/b\xEF\xBF\xBD.txt\",\"firstMatch\":null,\"modifiedAt\":null},"
            R"({"filePath":"/d/c.txt","firstMatch":{"lines":[]},"modifiedAt":1700000000}]})");

  SearchOutput failed;
  failed.errors.push_back({FileSearchError::Kind::LoadFile, "/d/x.docx", "zip error"});
  failed.errors.push_back({FileSearchError::Kind::ParseExtension, "/d/.docx", ""});
  EXPECT_EQ(reply("success", failed, std::nullopt),
            R"({"status":"success","errors":[{"path":"/d/x.docx","message":"Failed to load file: /d/x.docx"},)"
            R"({"path":"/d/.docx","message":"Failed to parse extension : /d/.docx"}]})");

  out.errors = failed.errors;
  const std::string both = reply("success", out, std::nullopt);
  EXPECT_NE(both.find("],\"errors\":[{"), std::string::npos);
}

}  // namespace
}  // namespace file_search
