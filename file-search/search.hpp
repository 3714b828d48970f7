// File content search: finds a text, taken literally, in the .docx, .xlsx,
// .pptx and .txt files under a list of roots. Any number of line breaks may
// stand between two characters of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "file-search/budget.hpp"
#include "file-search/glob.hpp"
#include "platform/runtime/parallel.hpp"

namespace file_search {

// ---------------------------------------------------------------- file kinds

class FileType {
 public:
  enum Kind : std::uint8_t { Docx = 0, Xlsx = 1, Pptx = 2, Txt = 3 };

  constexpr FileType(Kind kind) : kind_(kind) {}  // NOLINT: implicit on purpose

  // Lower-cases the text and compares it with "docx", "xlsx", "pptx", "txt";
  // nothing else (no leading dot) is accepted.
  static std::optional<FileType> from_extension(std::string_view text);

  std::string_view extension() const;
  constexpr Kind kind() const { return kind_; }
  friend constexpr bool operator==(FileType a, FileType b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

// ------------------------------------------------------------------- records

struct MatchResult {
  std::vector<std::string> lines;  // the lines the first match spans, without line feeds

  friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

struct SearchResult {
  std::filesystem::path file_path;
  std::optional<MatchResult> first_match;  // absent: the text does not contain the search text
  std::optional<std::int64_t> modified_at;  // whole seconds since 1970-01-01 UTC; absent before it
};

struct FileSearchError {
  enum class Kind { FileFormat, ParseExtension, LoadFile, GetMetadata };

  Kind kind;
  std::filesystem::path path;
  std::string source;  // the underlying error (LoadFile, GetMetadata); never shown in the message

  // "Unsupported file format: ", "Failed to parse extension : ",
  // "Failed to load file: " or "Failed to get metadata: ", then the path.
  std::string message() const;
};

struct SearchError {
  enum class Kind { Cancelled, UnsupportedExtension, Regex, CollectFiles };

  Kind kind;
  std::string detail;  // the extension entry, or the underlying error for diagnosis

  // "Operation cancelled", "Unsupported extension: " + entry,
  // "Failed to build regex", "Failed to collect files".
  std::string message() const;
};

struct SearchOutput {
  std::vector<SearchResult> results;
  std::vector<FileSearchError> errors;
};

// The options of one search; the defaults are those of a request whose
// options object leaves every key out.
struct SearchOptions {
  bool case_insensitive = false;
  std::uint64_t max_depth = 1;
  std::vector<std::string> extensions{"docx", "xlsx", "pptx", "txt"};
  std::optional<std::int64_t> modified_after;
  std::vector<std::string> exclude_keywords;
  std::vector<std::string> exclude_folders;
  bool skip_hidden = true;
};

// Caps on what one file may cost; past them the file fails with LoadFile.
// Extracted text also counts against a budget shared by every file in flight
// (the process's own unless another is given); a text larger than the whole
// budget fails the same way.
struct ExtractLimits {
  std::uint64_t max_input_bytes = std::uint64_t{256} << 20;  // file or uncompressed archive bytes read
  std::size_t max_text_bytes = std::size_t{256} << 20;       // extracted text
  ExtractBudget* budget = nullptr;                           // nullptr: ExtractBudget::process()
};

// -------------------------------------------------------------- the search run

// Answers whether the request has been cancelled; called from several threads
// at once, so it must be a plain thread-safe read.
using CancelCheck = std::function<bool()>;

using SearchOutcome = platform::Result<SearchOutput, SearchError>;

// Runs one whole search. Blocks the calling thread; the per-file work runs on
// it and on the data-parallel pool's threads (the process's own unless
// another is given). `is_cancelled` is asked during the
// walk, before each file and once at the end; once it answers true the run
// returns SearchError::Cancelled.
SearchOutcome search_files(std::string_view search_text, std::span<const std::string> roots,
                           const SearchOptions& options, const CancelCheck& is_cancelled,
                           const ExtractLimits& limits = {},
                           platform::runtime::ParallelPool& pool = platform::runtime::ParallelPool::shared());

// --------------------------------------------------------------- file walking

struct WalkCancelled {};

using CollectOutcome = std::variant<std::vector<std::filesystem::path>, GlobError, WalkCancelled>;

// Walks every root depth first (the root at depth 0) and keeps the regular
// files whose path matches the include globs and not the exclude globs.
// Excluded and (with `skip_hidden`) hidden entries below a root are not
// entered. Roots and folders that cannot be read are skipped.
CollectOutcome collect_files(std::span<const std::string> roots, std::span<const std::string> include_globs,
                             std::span<const std::string> exclude_globs, std::uint64_t max_depth, bool skip_hidden,
                             const CancelCheck& is_cancelled);

// ------------------------------------------------------------------- matching

// The regular expression a search text stands for: each character escaped,
// "(?:\r?\n)*" between two characters, wrapped in "(?i:" and ")" when case
// does not matter. Empty when the text is not well-formed UTF-8.
std::optional<std::string> build_pattern(std::string_view search_text, bool case_insensitive);

// The largest pattern compiled; a longer search text is refused before any
// work that grows with it.
inline constexpr std::size_t kMaxPatternBytes = std::size_t{64} << 10;

// A compiled search pattern; usable from many threads at once. A search text
// that case matters for and that holds no line break is found by a literal
// scan; any other by the regular expression, in slices of the text.
class SearchPattern {
 public:
  // Fails with the engine's error text.
  static platform::Result<SearchPattern, std::string> compile(std::string_view search_text, bool case_insensitive);

  SearchPattern(SearchPattern&&) noexcept;
  SearchPattern& operator=(SearchPattern&&) noexcept;
  ~SearchPattern();

  // Byte offsets [begin, end) of the leftmost match. `cancelled`, when given,
  // is asked between slices of the text; once it answers true the search
  // stops and gives nothing.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text,
                                                          const CancelCheck* cancelled = nullptr) const;

 private:
  struct Impl;
  explicit SearchPattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

std::optional<MatchResult> find_first_match(std::string_view text, const SearchPattern& pattern,
                                            const CancelCheck* cancelled = nullptr);

// Exclude keywords: a file whose text contains one of them is left out. With
// `case_insensitive` both sides are compared lower-cased (full Unicode
// lower-casing).
class KeywordFilter {
 public:
  KeywordFilter(std::span<const std::string> keywords, bool case_insensitive);
  bool excludes(std::string_view text) const;

 private:
  std::vector<std::string> keywords_;
  bool case_insensitive_;
};

// ------------------------------------------------------------ per-file search

// The text of one file, holding its share of the budget until it is dropped.
class TextBuffer {
 public:
  enum class Room { Ok, OverLimit, Retry };

  explicit TextBuffer(const ExtractLimits& limits);
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  // Drops any text and its share, then waits for a share of `bytes`. False
  // when `bytes` exceed what one file may hold.
  bool start(std::size_t bytes);
  // Makes room for `n` more bytes. Retry: the budget has no room now; the
  // file starts again with start(retry_size()), which waits for it.
  Room make_room(std::size_t n);
  std::size_t retry_size() const { return retry_size_; }

  std::string& text() { return text_; }

 private:
  ExtractBudget& budget_;
  std::size_t cap_;
  std::size_t granted_ = 0;
  std::size_t retry_size_ = 0;
  std::string text_;
};

platform::Result<std::string, FileSearchError> extract_text(const std::filesystem::path& path,
                                                            const ExtractLimits& limits = {});
// The same into `out`.
platform::Result<void, FileSearchError> extract_text(const std::filesystem::path& path, const ExtractLimits& limits,
                                                     TextBuffer& out);

// One file: nothing (monostate) when an exclude keyword leaves it out.
using FileOutcome = std::variant<std::monostate, SearchResult, FileSearchError>;

// `cancelled`, when given, can stop the search inside the file; what the file
// then yields does not matter, since the run ends cancelled.
FileOutcome search_file(std::filesystem::path path, const SearchPattern& pattern, const KeywordFilter& keywords,
                        const ExtractLimits& limits = {}, const CancelCheck* cancelled = nullptr);

// The path as text, ill-formed parts replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace file_search
