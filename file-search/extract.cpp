// Text extraction: .txt files as strict UTF-8, office files by streaming the
// XML parts of their archives through expat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "platform/text/utf8_check.hpp"
#include "platform/xml/parser.hpp"
#include "platform/zip/archive.hpp"

#include "file-search/search.hpp"

namespace file_search {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr const char* kOverLimit = "size limit exceeded";

// A file's text read into its buffer (or the buffer asking for a retry), or
// the failure text.
using Reading = platform::Result<void, std::string>;

FileSearchError load_error(std::filesystem::path path, std::string source) {
  return FileSearchError{FileSearchError::Kind::LoadFile, std::move(path), std::move(source)};
}

// ------------------------------------------------------------------- txt

// A file descriptor, closed when dropped.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// read(2) until `n` bytes have come or the file ends; the bytes read, or -1
// on a failure (errno set).
ssize_t read_full(int fd, char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Reads into `out`, its share at least `at_least` bytes.
Reading read_text_file(const std::filesystem::path& path, const ExtractLimits& limits, TextBuffer& out,
                       std::size_t at_least) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return platform::Failure(std::string(std::strerror(errno)));
  struct stat st;
  std::size_t share = at_least;
  if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > limits.max_input_bytes || size > limits.max_text_bytes) return platform::Failure(std::string(kOverLimit));
    share = std::max(share, static_cast<std::size_t>(size));
  }
  if (!out.start(share)) return platform::Failure(std::string(kOverLimit));
  std::string& text = out.text();
  // The size the file had straight into the text, then by chunks whatever
  // follows (a file that grew since, or one whose size was not known).
  if (share > 0 && out.make_room(share) == TextBuffer::Room::Ok) {
    text.resize(share);
    const ssize_t n = read_full(file.get(), text.data(), share);
    if (n < 0) return platform::Failure(std::string(std::strerror(errno)));
    text.resize(static_cast<std::size_t>(n));
    if (text.size() > limits.max_input_bytes) return platform::Failure(std::string(kOverLimit));
  }
  char buf[kChunk];
  for (;;) {
    const ssize_t r = read_full(file.get(), buf, sizeof buf);
    if (r < 0) return platform::Failure(std::string(std::strerror(errno)));
    const auto n = static_cast<std::size_t>(r);
    if (n > 0) {
      if (text.size() + n > limits.max_input_bytes) return platform::Failure(std::string(kOverLimit));
      switch (out.make_room(n)) {
        case TextBuffer::Room::Ok: break;
        case TextBuffer::Room::OverLimit: return platform::Failure(std::string(kOverLimit));
        case TextBuffer::Room::Retry: return {};
      }
      text.append(buf, n);
    }
    if (n < sizeof buf) break;
  }
  if (!platform::text::is_valid_utf8(text)) return platform::Failure(std::string("stream did not contain valid UTF-8"));
  return {};
}

// ---------------------------------------------------------------- office

enum class Layout { Docx, Xlsx, Pptx };

// The namespaces the text elements live in, in their transitional and strict
// spellings.
constexpr std::string_view kWordMl[] = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                                        "http://purl.oclc.org/ooxml/wordprocessingml/main"};
constexpr std::string_view kSpreadsheetMl[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                               "http://purl.oclc.org/ooxml/spreadsheetml/main"};
constexpr std::string_view kDrawingMl[] = {"http://schemas.openxmlformats.org/drawingml/2006/main",
                                           "http://purl.oclc.org/ooxml/drawingml/main"};

// Is `name` the element `local` of one of the namespaces `uris`?
bool is_element(std::string_view name, std::span<const std::string_view> uris, std::string_view local) {
  const auto [uri, local_name] = platform::xml::split_name(name);
  if (uri.empty() || local_name != local) return false;
  for (std::string_view u : uris) {
    if (uri == u) return true;
  }
  return false;
}

// Receives the XML events of one part and appends its text.
struct Collector : platform::xml::Handler {
  Collector(Layout layout, TextBuffer& out) : layout(layout), out(out) {}
  Layout layout;
  TextBuffer& out;
  platform::xml::Parser* parser = nullptr;
  int text_depth = 0;
  bool over_limit = false;
  bool retry = false;

  void append(const char* s, std::size_t n) {
    if (over_limit || retry) return;
    switch (out.make_room(n)) {
      case TextBuffer::Room::Ok: out.text().append(s, n); return;
      case TextBuffer::Room::OverLimit: over_limit = true; break;
      case TextBuffer::Room::Retry: retry = true; break;
    }
    parser->stop();
  }

  bool is_text_element(std::string_view name) const {
    switch (layout) {
      case Layout::Docx: return is_element(name, kWordMl, "t");
      // A shared-string part written without any namespace declaration is
      // still read.
      case Layout::Xlsx:
        return name == "t" || is_element(name, kSpreadsheetMl, "t") || is_element(name, kDrawingMl, "t");
      case Layout::Pptx: return is_element(name, kDrawingMl, "t");
    }
    return false;
  }

  void start_element(std::string_view name, platform::xml::Attributes) override {
    if (layout == Layout::Docx && is_element(name, kWordMl, "p")) {
      append("\n\n", 2);
    } else if (layout == Layout::Pptx && is_element(name, kDrawingMl, "p")) {
      append("\n", 1);
    } else if (is_text_element(name)) {
      if (layout == Layout::Xlsx) append("\n", 1);
      ++text_depth;
    }
  }

  void end_element(std::string_view name) override {
    if (text_depth > 0 && is_text_element(name)) --text_depth;
  }

  void text(std::string_view chars) override {
    if (text_depth > 0) append(chars.data(), chars.size());
  }
};

// Streams one archive entry through a fresh XML parser (success too when
// `out` asks for a retry). `budget` is the number of uncompressed bytes the
// file may still read.
Reading parse_entry(platform::zip::Archive& archive, std::uint64_t index, Layout layout, TextBuffer& out,
                    std::uint64_t& budget, char* buf) {
  auto entry = archive.open_entry(index);
  if (!entry) return platform::Failure(std::move(entry).error());
  Collector collector(layout, out);
  auto parser = platform::xml::Parser::create(collector, {});
  if (!parser) return platform::Failure(std::move(parser).error());
  collector.parser = &*parser;

  auto xml_error = [&]() -> Reading {
    if (collector.retry) return {};
    if (collector.over_limit) return platform::Failure(std::string(kOverLimit));
    std::string s = parser->error_text();
    s += " at line ";
    s += std::to_string(parser->line());
    s += " column ";
    s += std::to_string(parser->column());
    return platform::Failure(std::move(s));
  };
  for (;;) {
    const std::int64_t n = entry->read(buf, kChunk);
    if (n < 0) return platform::Failure(entry->error());
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > budget) return platform::Failure(std::string(kOverLimit));
    budget -= static_cast<std::uint64_t>(n);
    if (!parser->parse(std::string_view(buf, static_cast<std::size_t>(n)), false)) return xml_error();
  }
  if (!parser->parse({}, true)) return xml_error();
  return {};
}

bool wanted_part(Layout layout, std::string_view name) {
  switch (layout) {
    case Layout::Docx:
      return name == "word/document.xml";
    case Layout::Xlsx:
      return name == "xl/sharedStrings.xml" || name.starts_with("xl/charts/") ||
             (name.starts_with("xl/worksheets") && name.ends_with(".xml"));
    case Layout::Pptx:
      return name.starts_with("ppt/slides");
  }
  return false;
}

// Reads into `out`, its share at least `at_least` bytes.
Reading read_office_file(const std::filesystem::path& path, Layout layout, const ExtractLimits& limits,
                         TextBuffer& out, std::size_t at_least) {
  auto archive = platform::zip::Archive::open_file(path);
  if (!archive) return platform::Failure(std::move(archive).error());
  const std::uint64_t count = archive->entry_count();
  // The share asked first: a quarter of what the wanted parts unpack to, as
  // the archive states it; the text rarely needs more, and asks when it does.
  std::uint64_t declared = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto entry = archive->entry(i);
    if (!entry || !entry->name || !entry->size || !wanted_part(layout, *entry->name)) continue;
    declared += std::min<std::uint64_t>(*entry->size, limits.max_input_bytes);
    if (layout == Layout::Docx) break;
  }
  const std::uint64_t guess = std::min<std::uint64_t>(declared / 4, limits.max_text_bytes);
  if (!out.start(std::max(at_least, static_cast<std::size_t>(guess)))) return platform::Failure(std::string(kOverLimit));
  std::uint64_t budget = limits.max_input_bytes;
  // One read buffer per thread, reused from file to file.
  thread_local const std::unique_ptr<char[]> buf(new char[kChunk]);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto name = archive->entry_name(i);
    if (!name) return platform::Failure(std::move(name).error());
    if (!wanted_part(layout, *name)) continue;
    if (auto read = parse_entry(*archive, i, layout, out, budget, buf.get()); !read) return read;
    if (out.retry_size() != 0) return {};
    if (layout == Layout::Docx) break;  // the one document part
  }
  return {};
}

// The extension of the path's last name: after its last dot, none when the
// name has no dot or only a leading one.
std::optional<std::string_view> name_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  return std::string_view(name).substr(dot + 1);
}

}  // namespace

TextBuffer::TextBuffer(const ExtractLimits& limits)
    : budget_(limits.budget != nullptr ? *limits.budget : ExtractBudget::process()),
      cap_(std::min(limits.max_text_bytes, budget_.limit())) {}

TextBuffer::~TextBuffer() { budget_.release(granted_); }

bool TextBuffer::start(std::size_t bytes) {
  std::string().swap(text_);
  budget_.release(granted_);
  granted_ = 0;
  retry_size_ = 0;
  if (bytes > cap_) return false;
  budget_.acquire(bytes);
  granted_ = bytes;
  text_.reserve(granted_);
  return true;
}

TextBuffer::Room TextBuffer::make_room(std::size_t n) {
  const std::size_t need = text_.size() + n;
  if (need <= granted_) return Room::Ok;
  if (need > cap_) return Room::OverLimit;
  const std::size_t grown = std::min(cap_, std::max(need, 2 * granted_));
  // The old buffer lives until the new one holds the text: both count.
  if (!budget_.try_acquire(grown)) {
    retry_size_ = grown;
    return Room::Retry;
  }
  text_.reserve(grown);
  budget_.release(granted_);
  granted_ = grown;
  return Room::Ok;
}

platform::Result<void, FileSearchError> extract_text(const std::filesystem::path& path, const ExtractLimits& limits,
                                                     TextBuffer& out) {
  const std::string name = path.filename().native();
  const auto ext = name_extension(name);
  if (!ext || !platform::text::is_valid_utf8(*ext)) {
    return platform::Failure(FileSearchError{FileSearchError::Kind::ParseExtension, path, {}});
  }
  const auto type = FileType::from_extension(*ext);
  if (!type) return platform::Failure(FileSearchError{FileSearchError::Kind::FileFormat, path, {}});

  Reading read;
  // A file that found no room to grow gives back its share and starts again,
  // waiting for the larger share; it holds nothing while it waits.
  for (std::size_t at_least = 0;;) {
    switch (type->kind()) {
      case FileType::Txt: read = read_text_file(path, limits, out, at_least); break;
      case FileType::Docx: read = read_office_file(path, Layout::Docx, limits, out, at_least); break;
      case FileType::Xlsx: read = read_office_file(path, Layout::Xlsx, limits, out, at_least); break;
      case FileType::Pptx: read = read_office_file(path, Layout::Pptx, limits, out, at_least); break;
    }
    if (!read || out.retry_size() == 0) break;
    at_least = out.retry_size();
  }
  if (!read) return platform::Failure(load_error(path, std::move(read).error()));
  return {};
}

platform::Result<std::string, FileSearchError> extract_text(const std::filesystem::path& path,
                                                            const ExtractLimits& limits) {
  TextBuffer out(limits);
  if (auto extracted = extract_text(path, limits, out); !extracted) return platform::Failure(std::move(extracted).error());
  return std::move(out.text());
}

}  // namespace file_search
