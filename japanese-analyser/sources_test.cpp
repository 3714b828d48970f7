/*
 * Checks the number syntax, the dictionary source formats and the file reader, mostly through
 * tables of small inputs paired with an expected value or error name. Many cases start from the
 * Sources fixture, replace one text and build a whole dictionary, so an outcome can come from
 * parsing or from completing it. Helpers such as char_def_outcome reduce a build to ok or an error
 * name, which also pins down which error wins when an input breaks two rules. The file tests work
 * in a temporary directory.
 */
#include "japanese-analyser/sources.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "japanese-analyser/test_fixture.hpp"
#include "test-support/temp-dir/temp_dir.hpp"

namespace japanese_analyser {
namespace {

using testing::Sources;

std::string result_text(Error e) { return std::string(error_name(e)); }
template <class T>
std::string result_text(const Result<T>& r) {
  if (!r.ok()) return result_text(r.error());
  return std::to_string(static_cast<long long>(r.value()));
}

// The types share one parser, so most rules are tried on u16 and the others mainly add their own
// limits. The order of faults matters too: "99999x" overflows at its fifth digit before the x is
// seen, whereas "9x9999" stops at the x.
TEST(NumberSyntax, AllPlacesShareOneRule) {
  struct Case {
    const char* type;
    std::string_view text;
    std::string expected;
  };
  const Case cases[] = {
      {"u16", "10", "10"},          {"u16", "1_0", "10"},       {"u16", "1__0", "10"},
      {"u16", "+7", "7"},           {"u16", "-0", "0"},         {"u16", "-00", "0"},
      {"u16", "-1", "Overflow"},    {"u16", "65535", "65535"},  {"u16", "65536", "Overflow"},
      {"u16", "70000", "Overflow"}, {"u16", "", "InvalidCharacter"},
      {"u16", "+", "InvalidCharacter"},  {"u16", "-", "InvalidCharacter"},
      {"u16", "_1", "InvalidCharacter"}, {"u16", "1_", "InvalidCharacter"},
      {"u16", "+_1", "InvalidCharacter"}, {"u16", " 1", "InvalidCharacter"},
      {"u16", "1 ", "InvalidCharacter"}, {"u16", "a", "InvalidCharacter"},
      {"u16", "99999x", "Overflow"},  // the first byte that cannot be accepted decides
      {"u16", "9x9999", "InvalidCharacter"},
      {"i32", "-5", "-5"},          {"i32", "-2147483648", "-2147483648"},
      {"i32", "2147483648", "Overflow"}, {"i16", "40000", "Overflow"},
      {"i16", "-32768", "-32768"},  {"hex", "3041", "12353"},   {"hex", "fF", "255"},
      {"hex", "FFFFFFFF", "4294967295"}, {"hex", "100000000", "Overflow"},
      {"hex", "0x41", "InvalidCharacter"}, {"u64", "18446744073709551615", "18446744073709551615"},
      {"u64", "18446744073709551616", "Overflow"},
  };
  for (const Case& c : cases) {
    std::string got;
    const std::string_view type = c.type;
    if (type == "u16") got = result_text(parse_u16(c.text));
    if (type == "i16") got = result_text(parse_i16(c.text));
    if (type == "i32") got = result_text(parse_i32(c.text));
    if (type == "hex") got = result_text(parse_u32_hex(c.text));
    // The unsigned 64-bit result is converted directly, as result_text goes through long long,
    // where 18446744073709551615 would print as -1.
    if (type == "u64") {
      auto r = parse_u64(c.text);
      got = r.ok() ? std::to_string(r.value()) : result_text(r.error());
    }
    EXPECT_EQ(got, c.expected) << c.type << " " << c.text;
  }
}

// Builds with the given char.def and reports the error name or "ok".
std::string char_def_outcome(const std::string& char_def) {
  Sources s;
  s.char_def = char_def;
  // An empty unk.def keeps the outcome independent of it: no unknown entry has to find its
  // category among those a case defines.
  auto d = build_dictionary_from_sources(s.lexicon, s.matrix, s.char_def, "");
  return d.ok() ? "ok" : std::string(error_name(d.error()));
}

// The expected names tell where a line fails. InvalidCharacter comes from the number parser, as
// for the empty end bound in "0x41.." or the length x; InvalidDictionary comes from the checks
// around it, such as a GROUP other than 0 or 1, a reversed range or a name not defined yet.
TEST(CharDef, AcceptsAndRefuses) {
  struct Case {
    std::string char_def;
    std::string expected;
  };
  const Case cases[] = {
      {"DEFAULT 0 1 0\n", "ok"},
      {"SPACE 0 1 0\nDEFAULT 0 1 0\n", "ok"},
      {"SPACE 0 1 0\n", "InvalidDictionary"},                 // no DEFAULT
      {"default 0 1 0\n", "InvalidDictionary"},               // case-sensitive
      {"DEFAULT 0 1\n", "InvalidDictionary"},                 // three tokens
      {"DEFAULT 0 2 0\n", "InvalidDictionary"},               // GROUP 2
      {"DEFAULT 00 1 0\n", "InvalidDictionary"},
      {"DEFAULT 0 1 0 trailing words\n", "ok"},
      {"DEFAULT 0 1 x\n", "InvalidCharacter"},
      {"# comment\n  # indented comment\nDEFAULT 0 1 0\n", "ok"},
      {"DEFAULT 0 1 0\n0x41..0x5A DEFAULT\n", "ok"},
      {"DEFAULT 0 1 0\n0x41..5A DEFAULT\n", "ok"},
      {"DEFAULT 0 1 0\n0x41 DEFAULT # comment\n", "ok"},
      {"DEFAULT 0 1 0\n0x41..0x42..0x43 DEFAULT\n", "InvalidDictionary"},
      {"DEFAULT 0 1 0\n0x42..0x41 DEFAULT\n", "InvalidDictionary"},
      {"DEFAULT 0 1 0\n0x41..\n", "InvalidCharacter"},
      {"DEFAULT 0 1 0\n0x41.. DEFAULT\n", "InvalidCharacter"},
      {"DEFAULT 0 1 0\n0x41\n", "InvalidDictionary"},         // no name
      {"DEFAULT 0 1 0\n0x41 # only a comment\n", "InvalidDictionary"},
      {"DEFAULT 0 1 0\n0x41 LATER\nLATER 0 0 0\n", "InvalidDictionary"},
      {"DEFAULT 0 1 0\n0x41..0xFFFFFFFF DEFAULT\n", "InvalidDictionary"},
      {"DEFAULT 0 1 0\n0X41 0 0 0\n", "ok"},                  // 0X starts a category line
  };
  for (const Case& c : cases) EXPECT_EQ(char_def_outcome(c.char_def), c.expected) << c.char_def;
}

// Category ids follow the lines: SPACE 0, DEFAULT 1, ALPHA 2, NUM 3. The ranges overlap, so the
// lookup has to prefer the last range that covers a code point.
TEST(CharDef, RangesAndCodePointTables) {
  Sources s;
  s.char_def =
      "SPACE 0 1 0\n"
      "DEFAULT 0 1 0\n"
      "ALPHA 1 1 0\n"
      "NUM 0 0 0\n"
      "0x41..0x5A ALPHA\n"
      "0x45 NUM ALPHA\n"      // later range wins for E
      "0xFF00..0x20000 NUM\n" // marks U+FF00..U+FFFF, beyond that only by search
      "0x10400..0x1044F ALPHA\n";
  const Dictionary d = testing::build(s);
  ASSERT_EQ(d.char_table.ranges.size(), 4u);
  EXPECT_EQ(d.char_table.ranges[1].start, 0x45u);
  EXPECT_EQ(d.char_table.ranges[1].end, 0x46u);
  EXPECT_TRUE(d.any_category_invokes);
  struct Case {
    std::uint32_t cp;
    std::uint64_t primary;
    std::size_t ids;
    bool invoke;
  };
  // 0x45 lies in ranges 0 and 1; the later one lists NUM then ALPHA, which gives primary 3, two
  // ids and no invoke, because NUM has 0 there although ALPHA has 1. 0x10400 lies in ranges 2 and
  // 3 and gets ALPHA. 0x20001 is just past the inclusive end 0x20000.
  const Case cases[] = {
      {0x20, 0, 1, false},   // uncovered: category 0, the first line, not DEFAULT
      {0x41, 2, 1, true},    {0x45, 3, 2, false}, {0xFF00, 3, 1, false}, {0xFFFF, 3, 1, false},
      {0x10000, 3, 1, false}, {0x10400, 2, 1, true}, {0x1FFFF, 3, 1, false},
      {0x20001, 0, 1, false},
  };
  for (const Case& c : cases) {
    const CategoryList cl = d.category_list(c.cp);
    EXPECT_EQ(cl.primary, c.primary) << std::hex << c.cp;
    EXPECT_EQ(cl.count, c.ids) << std::hex << c.cp;
    EXPECT_EQ(d.invokes(c.cp), c.invoke) << std::hex << c.cp;
  }
  EXPECT_EQ(d.char_table.range_by_code_point[0x45], 1u);
  EXPECT_EQ(d.char_table.range_by_code_point[0x20], NONE);
  EXPECT_EQ(d.char_table.range_by_code_point[0xFFFF], 2u);
}

std::string lexicon_outcome(const std::string& lexicon) {
  Sources s;
  s.lexicon = lexicon;
  auto d = build_dictionary_from_sources(s.lexicon, s.matrix, s.char_def, s.unk_def);
  return d.ok() ? "ok" : std::string(error_name(d.error()));
}

// The lexicon knows neither comments nor a heading line: "#a,1,2,3" is a record with surface "#a",
// and a heading fails at "left", its first number field. The last case parses, but its left id 9
// has no place in the matrix, so the build refuses it.
TEST(Lexicon, RecordsAndRefusals) {
  struct Case {
    std::string lexicon;
    std::string expected;
  };
  const Case cases[] = {
      {"#a,1,2,3\n", "ok"},
      {"#comment\n", "InvalidDictionary"},
      {"a,1,2\n", "InvalidDictionary"},
      {"a, 1,2,3\n", "InvalidCharacter"},
      {"a,70000,2,3\n", "Overflow"},
      {"a,-1,2,3\n", "Overflow"},
      {"surface,left,right,cost,feature\na,1,1,1\n", "InvalidCharacter"},
      {"a,1,2,3\n\n   \n", "ok"},
      {"a,9,1,1\n", "InvalidDictionary"},  // left id outside the 6 x 6 matrix
  };
  for (const Case& c : cases) EXPECT_EQ(lexicon_outcome(c.lexicon), c.expected) << c.lexicon;
}

TEST(Lexicon, FieldsAndFeature) {
  Sources s;
  s.lexicon = "a,1_0,2,-5,x,,y\r\nb,1,2,3\nc,1,2,3,\n,1,1,1,empty surface\nd,-0,1,1,p,q\n";
  // Left id 10, written 1_0 above, needs index 10 to exist, hence 11 by 11.
  s.matrix = "11 11\n";
  const Dictionary d = testing::build(s);
  ASSERT_EQ(d.entries.size(), 6u);  // five lines and the "―" fallback
  EXPECT_EQ(d.entries[0].surface, "a");
  EXPECT_EQ(d.entries[0].left_id, 10);
  EXPECT_EQ(d.entries[0].right_id, 2);
  EXPECT_EQ(d.entries[0].cost, -5);
  EXPECT_EQ(d.entries[0].feature, "x,,y");
  EXPECT_EQ(d.entries[1].feature, "");
  EXPECT_EQ(d.entries[2].feature, "");
  EXPECT_EQ(d.entries[3].surface, "");
  EXPECT_EQ(d.entries[4].left_id, 0);
  EXPECT_EQ(d.entries[4].feature, "p,q");
  EXPECT_EQ(d.entries[5].surface, "―");
  EXPECT_EQ(d.entries[5].left_id, 5);
  EXPECT_EQ(d.entries[5].right_id, 5);
  EXPECT_EQ(d.entries[5].cost, 4769);
  EXPECT_EQ(d.entries[5].feature, "記号,一般,*,*,*,*,―,―,―");
}

// The second lexicon has its own entry for the same surface, so its feature "own" must survive and
// the count must stay at one.
TEST(Lexicon, FallbackEntryOnlyWhenMissing) {
  Sources s;
  EXPECT_EQ(testing::build(s).entries.size(), 1u);  // empty lexicon: only the fallback
  s.lexicon = "―,1,1,7,own\n";
  const Dictionary d = testing::build(s);
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_EQ(d.entries[0].feature, "own");
}

// for_each_line trims the CR with the other blanks, so both spellings must give equal images.
// crlf.matrix is set by hand and has to match the default sizes that lf keeps.
TEST(Lexicon, CrlfLoadsLikeLf) {
  Sources lf, crlf;
  lf.lexicon = "a,1,2,3,x\nb,1,2,3,y\n";
  crlf.lexicon = "a,1,2,3,x\r\nb,1,2,3,y\r\n";
  lf.char_def = "DEFAULT 0 1 0\n0x41 DEFAULT\n";
  crlf.char_def = "DEFAULT 0 1 0\r\n0x41 DEFAULT\r\n";
  crlf.matrix = "6 6\r\n";
  EXPECT_EQ(testing::image(lf), testing::image(crlf));
}

// Unknown entries keep the order of unk.def, while category is the index in char.def: ALPHA comes
// first here yet has category 1.
TEST(UnkDef, RecordsAndRefusals) {
  Sources s;
  s.char_def = "DEFAULT 0 1 0\nALPHA 1 1 0\n";
  s.unk_def = "ALPHA,1,2,300,名詞,一般\nDEFAULT,0,0,5\n";
  const Dictionary d = testing::build(s);
  ASSERT_EQ(d.unknown_entries.size(), 2u);
  EXPECT_EQ(d.unknown_entries[0].category, 1u);
  EXPECT_EQ(d.unknown_entries[0].feature, "名詞,一般");
  EXPECT_EQ(d.unknown_entries[0].cost, 300);
  EXPECT_EQ(d.unknown_entries[1].feature, "");

  struct Case {
    std::string unk_def;
    std::string expected;
  };
  const Case cases[] = {
      {"", "ok"},
      {"NOPE,0,0,1,x\n", "InvalidDictionary"},
      {"DEFAULT,0,0\n", "InvalidDictionary"},
      {"NOPE,x,0,1\n", "InvalidCharacter"},  // numbers are read before the name is looked up
  };
  for (const Case& c : cases) {
    // Even with an empty lexicon the build adds the fallback entry with ids 5 and 5, so the matrix
    // has to be 6 by 6 for the accepted case.
    auto r = build_dictionary_from_sources("", "6 6\n", "DEFAULT 0 1 0\n", c.unk_def);
    EXPECT_EQ(r.ok() ? "ok" : std::string(error_name(r.error())), c.expected) << c.unk_def;
  }
}

TEST(MatrixDef, CellsAndRefusals) {
  {
    // With N1 = 6 a line "i j cost" goes to cell j * 6 + i. So "1 0" is cell 1, where -50 replaces
    // -100, and "5 5" is cell 35.
    auto r = build_dictionary_from_sources("", "6 6\n1 0 -100\n5 5 7\n1 0 -50\n", "DEFAULT 0 1 0\n", "");
    ASSERT_TRUE(r.ok());
    const Dictionary& d = r.value();
    EXPECT_EQ(d.matrix_columns, 6u);
    EXPECT_EQ(d.matrix_rows, 6u);
    EXPECT_EQ(d.connection(0, 1), -50);  // row 0 (left id), column 1 (right id); last line wins
    EXPECT_EQ(d.connection(1, 0), 0);
    EXPECT_EQ(d.connection(5, 5), 7);
  }
  struct Case {
    std::string matrix;
    std::string expected;
  };
  const Case cases[] = {
      {"", "InvalidDictionary"},
      {"\n\n", "InvalidDictionary"},
      {"6\n", "InvalidDictionary"},
      {"6 6 extra\n", "ok"},
      {"6 6\n6 0 5\n", "InvalidDictionary"},
      {"6 6\n0 6 5\n", "InvalidDictionary"},
      {"6 6\n0 0\n", "InvalidDictionary"},
      {"6 6\n0 0 40000\n", "Overflow"},
      {"6 6\n0 0 1 ignored\n", "ok"},
      {"99999999999 99999999999\n", "OutOfMemory"},
  };
  for (const Case& c : cases) {
    auto r = build_dictionary_from_sources("", c.matrix, "DEFAULT 0 1 0\n", "");
    EXPECT_EQ(r.ok() ? "ok" : std::string(error_name(r.error())), c.expected) << c.matrix;
  }
}

TEST(SourceFiles, ReadAndLimits) {
  const nima_test::TempDir temp("nima_sources_test");
  const std::string dir = temp.path().string();
  EXPECT_EQ(read_source_file((dir + "/missing").c_str()).error(), Error::FileNotFound);
  EXPECT_EQ(read_source_file(dir.c_str()).error(), Error::IsDir);

  // Exactly the limit fails, one byte less is read (a small limit for the
  // second case; the real limit on a sparse file for the first).
  const std::string big = dir + "/big";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the size to 268435456 bytes without writing them. The reader refuses on the
    // size from fstat alone, so nothing is read.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(SOURCE_FILE_LIMIT)), 0);
    ::close(fd);
    EXPECT_EQ(read_source_file(big.c_str()).error(), Error::StreamTooLong);
  }
  std::ofstream(big, std::ios::trunc) << "0123456789abcdef";
  EXPECT_EQ(read_source_file(big.c_str(), 16).error(), Error::StreamTooLong);
  // With a limit of 17 the buffer has one byte to spare after the 16, and the read into it returns
  // 0, the end of the file.
  auto fits = read_source_file(big.c_str(), 17);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits.value(), "0123456789abcdef");
  // A stream without a size: the limit applies while reading.
  auto pipe = read_source_file("/proc/self/status", 8);
  // The /proc file reports size 0, so it passes the check on size; the loop fails once its 8-byte
  // buffer is full.
  EXPECT_EQ(pipe.error(), Error::StreamTooLong);
  std::filesystem::remove(big);

  // The four-file loader reports the first missing file.
  const std::string lex = dir + "/lex.csv";
  std::ofstream(lex) << "a,1,1,1,x\n";
  // Files are read in argument order and parsed only afterwards, so lex.csv can be passed for
  // char.def and unk.def as well: the missing matrix ends the call first.
  auto r = load_mecab_sources(lex.c_str(), (dir + "/missing.def").c_str(), lex.c_str(), lex.c_str());
  EXPECT_EQ(r.error(), Error::FileNotFound);
}

std::string text_outcome(const std::string& text) {
  auto r = build_dictionary_from_text(text);
  return r.ok() ? "ok" : std::string(error_name(r.error()));
}

// Blank and comment lines between rows are not counted as rows. The four cells are stored as 1, 2,
// 3, 4, so connection(0, 1) is cell 1 and connection(1, 0) is cell 2. The space in " b" survives
// because only the ends of a line are trimmed.
TEST(TextDictionary, LoadsEntriesAndMatrix) {
  auto r = build_dictionary_from_text(
      "# words\n"
      "entry\ta\t0\t0\t300\t名詞\t一般\n"
      "entry\t b\t1\t0\t5\n"
      "matrix\t2\t2\tignored\n"
      "1\t2\n"
      "\n"
      "# between rows\n"
      "3\t4\n");
  ASSERT_TRUE(r.ok()) << error_name(r.error());
  const Dictionary& d = r.value();
  ASSERT_EQ(d.entries.size(), 2u);  // no fallback entry here
  EXPECT_EQ(d.entries[0].feature, "名詞,一般");
  EXPECT_EQ(d.entries[0].cost, 300);
  EXPECT_EQ(d.entries[1].surface, " b");
  EXPECT_EQ(d.entries[1].feature, "");
  ASSERT_EQ(d.char_table.categories.size(), 1u);
  EXPECT_EQ(d.char_table.categories[0].name, "DEFAULT");
  ASSERT_EQ(d.unknown_entries.size(), 1u);
  EXPECT_EQ(d.unknown_entries[0].feature, "UNK");
  EXPECT_EQ(d.unknown_entries[0].cost, 10000);
  EXPECT_EQ(d.connection(0, 1), 2);
  EXPECT_EQ(d.connection(1, 0), 3);

  struct Case {
    std::string text;
    std::string expected;
  };
  // Once a matrix line is read, the following lines are rows by count: the entry line after a 1 by
  // 1 header is taken as a row and fails as a number, while "bare" comes after the last row and
  // fails as an unknown tag.
  const Case cases[] = {
      {"matrix\t1\t1\n0\n", "InvalidDictionary"},                      // no entry
      {"entry\ta\t0\t0\t1\nmatrix\t2\t1\n0\n", "InvalidDictionary"},   // a row missing
      {"entry\ta\t0\t0\t1\n", "InvalidDictionary"},                    // no matrix
      {"entry\ta\t0\t0\t1\nmatrix\t1\t1\n0\n", "ok"},
      {"entry\ta\t0\t0\nmatrix\t1\t1\n0\n", "InvalidDictionary"},
      {"entry\ta\t0\nmatrix\t1\t1\n0\n", "InvalidDictionary"},
      {"Entry\ta\t0\t0\t1\nmatrix\t1\t1\n0\n", "InvalidDictionary"},
      {"entry\ta\t0\t0\t1\nmatrix\t1\t1\nentry\tb\t0\t0\t1\n", "InvalidCharacter"},
      {"entry\ta\t0\t0\t1\nmatrix\t1\t2\n0\t\t1\n", "InvalidCharacter"},
      {"entry\ta\t0\t0\t1\nmatrix\t1\t1\n0\t1\n", "InvalidDictionary"},
      {"entry\ta\t0\t0\t1\nmatrix\t1\n", "InvalidDictionary"},
      {"entry\ta\t0\t0\t1\nmatrix\t1\t1\n0\nbare\n", "InvalidDictionary"},
      // a later header keeps the rows already collected
      {"entry\ta\t0\t0\t1\nmatrix\t1\t1\n0\nmatrix\t1\t1\n0\n", "InvalidDictionary"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_outcome(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace japanese_analyser
