#include "file-search/search.hpp"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/log/log.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "file-search/literal.hpp"

namespace file_search {

namespace {

constexpr std::string_view kLogTarget = "scour::search";

}  // namespace

// ---------------------------------------------------------------- file kinds

std::optional<FileType> FileType::from_extension(std::string_view text) {
  const std::string lower = platform::text::to_lowercase(text);
  if (lower == "docx") return FileType(Docx);
  if (lower == "xlsx") return FileType(Xlsx);
  if (lower == "pptx") return FileType(Pptx);
  if (lower == "txt") return FileType(Txt);
  return std::nullopt;
}

std::string_view FileType::extension() const {
  switch (kind_) {
    case Docx: return "docx";
    case Xlsx: return "xlsx";
    case Pptx: return "pptx";
    case Txt: return "txt";
  }
  return {};
}

// ------------------------------------------------------------------- records

std::string path_text(const std::filesystem::path& path) { return platform::text::lossy_utf8(path.native()); }

std::string FileSearchError::message() const {
  std::string_view head;
  switch (kind) {
    case Kind::FileFormat: head = "Unsupported file format: "; break;
    case Kind::ParseExtension: head = "Failed to parse extension : "; break;
    case Kind::LoadFile: head = "Failed to load file: "; break;
    case Kind::GetMetadata: head = "Failed to get metadata: "; break;
  }
  std::string out(head);
  platform::text::append_lossy_utf8(out, path.native());
  return out;
}

std::string SearchError::message() const {
  switch (kind) {
    case Kind::Cancelled: return "Operation cancelled";
    case Kind::UnsupportedExtension: return "Unsupported extension: " + detail;
    case Kind::Regex: return "Failed to build regex";
    case Kind::CollectFiles: return "Failed to collect files";
  }
  return {};
}

// ------------------------------------------------------------------- matching

std::optional<std::string> build_pattern(std::string_view search_text, bool case_insensitive) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  static constexpr std::string_view kLineBreaks = "(?:\\r?\\n)*";
  std::string out;
  out.reserve(search_text.size() * 12 + 6);
  if (case_insensitive) out += "(?i:";
  std::size_t i = 0;
  bool first = true;
  while (i < search_text.size()) {
    const std::size_t at = i;
    char32_t cp;
    if (!platform::text::read_utf8(search_text, i, cp)) return std::nullopt;
    if (!first) out += kLineBreaks;
    first = false;
    if (cp < 0x80 && kSpecial.find(static_cast<char>(cp)) != std::string_view::npos) out.push_back('\\');
    out.append(search_text.substr(at, i - at));
  }
  if (case_insensitive) out += ')';
  return out;
}

namespace {

// Bytes of match starts tried between two questions to the cancel check.
constexpr std::size_t kSlice = std::size_t{1} << 20;

// Pattern scalar values times window bytes for one regex window.
constexpr std::size_t kRegexWork = std::size_t{16} << 20;

// Memory the regular-expression engine may use for one pattern (its program
// and its automata together).
constexpr std::int64_t kEngineMemory = std::int64_t{128} << 20;

// Is the byte a carriage return or a line feed?
bool is_break_byte(char c) { return c == '\r' || c == '\n'; }

}  // namespace

struct SearchPattern::Impl {
  std::optional<BrokenLiteral> literal;
  std::unique_ptr<RE2> re;
  std::size_t chars = 0;  // scalar values of the search text

  std::optional<std::pair<std::size_t, std::size_t>> find_regex(std::string_view text,
                                                                const CancelCheck* cancelled) const;
};

SearchPattern::SearchPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SearchPattern::SearchPattern(SearchPattern&&) noexcept = default;
SearchPattern& SearchPattern::operator=(SearchPattern&&) noexcept = default;
SearchPattern::~SearchPattern() = default;

platform::Result<SearchPattern, std::string> SearchPattern::compile(std::string_view search_text,
                                                                     bool case_insensitive) {
  // The pattern is never shorter than the text, so a long text is refused
  // before the pattern is built.
  if (search_text.size() > kMaxPatternBytes) return platform::Failure(std::string("search text too long"));
  const auto pattern = build_pattern(search_text, case_insensitive);
  if (!pattern) return platform::Failure(std::string("search text is not valid UTF-8"));
  if (pattern->size() > kMaxPatternBytes) return platform::Failure(std::string("pattern too long"));
  auto impl = std::make_unique<Impl>();
  impl->chars += platform::text::char_count(search_text);
  if (!case_insensitive && std::none_of(search_text.begin(), search_text.end(), is_break_byte)) {
    impl->literal.emplace(std::string(search_text));
    return SearchPattern(std::move(impl));
  }
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kEngineMemory);
  impl->re = std::make_unique<RE2>(*pattern, options);
  if (!impl->re->ok()) return platform::Failure(impl->re->error());
  return SearchPattern(std::move(impl));
}

// The text is searched in windows. A window tries the match starts [a, b) and
// reaches on to e, past the first chars + 1 scalar values after b that are not
// line breaks: a match holds only `chars` such values, so every match that
// starts in [a, b) ends inside the window, and the window's leftmost match,
// when it starts before b, is the leftmost of the whole text. Between windows
// the cancel check is asked.
std::optional<std::pair<std::size_t, std::size_t>> SearchPattern::Impl::find_regex(
    std::string_view text, const CancelCheck* cancelled) const {
  const std::size_t n = text.size();
  const re2::StringPiece whole(text.data(), text.size());
  // A long pattern the engine cannot run as an automaton costs time per byte
  // that grows with it: its windows are shorter.
  const std::size_t slice = std::clamp<std::size_t>(kRegexWork / std::max<std::size_t>(chars, 1), 4 << 10, kSlice);
  for (std::size_t a = 0;;) {
    std::size_t b = std::min(n, a + slice);
    std::size_t e = b;
    for (std::size_t seen = 0; e < n && seen <= chars; ++e) {
      const char c = text[e];
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && !is_break_byte(c)) ++seen;
    }
    while (e < n && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80) ++e;
    // A window far longer than its starts (a text of line breaks) is
    // searched to the end at once.
    if (e - b > 4 * slice + 4 * chars) b = e = n;
    re2::StringPiece match;
    if (re->Match(whole, a, e, RE2::UNANCHORED, &match, 1)) {
      const std::size_t begin = match.data() == nullptr ? a : static_cast<std::size_t>(match.data() - text.data());
      if (begin < b || e == n) return std::pair{begin, begin + match.size()};
    }
    if (b >= n) return std::nullopt;
    if (cancelled != nullptr && (*cancelled)()) return std::nullopt;
    a = b;
  }
}

std::optional<std::pair<std::size_t, std::size_t>> SearchPattern::find(std::string_view text,
                                                                        const CancelCheck* cancelled) const {
  if (impl_->literal) return impl_->literal->find(text, cancelled);
  return impl_->find_regex(text, cancelled);
}

namespace {

// Start of the line that holds offset `at`: just after the last line feed
// before it.
std::size_t line_start(std::string_view text, std::size_t at) {
  const std::size_t nl = text.substr(0, at).rfind('\n');
  return nl == std::string_view::npos ? 0 : nl + 1;
}

}  // namespace

std::optional<MatchResult> find_first_match(std::string_view text, const SearchPattern& pattern,
                                            const CancelCheck* cancelled) {
  const auto match = pattern.find(text, cancelled);
  if (!match) return std::nullopt;
  const std::size_t first = line_start(text, match->first);
  const std::size_t last = line_start(text, match->second);
  MatchResult result;
  for (std::size_t start = first;;) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    result.lines.emplace_back(text.substr(start, stop - start));
    if (start >= last || nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (result.lines.empty()) return std::nullopt;
  return result;
}

KeywordFilter::KeywordFilter(std::span<const std::string> keywords, bool case_insensitive)
    : case_insensitive_(case_insensitive) {
  keywords_.reserve(keywords.size());
  for (const std::string& k : keywords) keywords_.push_back(case_insensitive ? platform::text::to_lowercase(k) : k);
}

bool KeywordFilter::excludes(std::string_view text) const {
  if (keywords_.empty()) return false;
  std::string lowered;
  if (case_insensitive_) {
    lowered = platform::text::to_lowercase(text);
    text = lowered;
  }
  for (const std::string& k : keywords_) {
    if (text.find(k) != std::string_view::npos) return true;
  }
  return false;
}

// ------------------------------------------------------------ per-file search

namespace {

// Whole seconds since the epoch, fraction dropped; none before the epoch.
std::optional<std::int64_t> whole_seconds(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

}  // namespace

namespace {

FileSearchError metadata_error(std::filesystem::path path) {
  return FileSearchError{FileSearchError::Kind::GetMetadata, std::move(path), std::strerror(errno)};
}

// One file whose metadata `st` has been read.
FileOutcome search_stated_file(std::filesystem::path path, const struct stat& st, const SearchPattern& pattern,
                               const KeywordFilter& keywords, const ExtractLimits& limits,
                               const CancelCheck* cancelled) {
  // The text keeps its share of the extraction budget until the file is done.
  TextBuffer buffer(limits);
  if (auto extracted = extract_text(path, limits, buffer); !extracted) return std::move(extracted).error();
  const std::string& text = buffer.text();
  if (keywords.excludes(text)) return std::monostate{};
  return SearchResult{std::move(path), find_first_match(text, pattern, cancelled), whole_seconds(st)};
}

}  // namespace

FileOutcome search_file(std::filesystem::path path, const SearchPattern& pattern, const KeywordFilter& keywords,
                        const ExtractLimits& limits, const CancelCheck* cancelled) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return metadata_error(std::move(path));
  return search_stated_file(std::move(path), st, pattern, keywords, limits, cancelled);
}

// --------------------------------------------------------------- file walking

namespace {

// The walker keeps at most this many folder handles open; past it the oldest
// open folder's remaining entries are read into memory and its handle closed.
constexpr std::size_t kMaxOpenFolders = 10;

struct Frame {
  std::filesystem::directory_iterator it;  // end() once buffered or done
  std::vector<std::filesystem::directory_entry> buffered;
  std::size_t next = 0;
  bool is_buffered = false;
  std::uint64_t depth = 0;  // depth of the entries this frame yields

  void buffer_rest() {
    std::error_code ec;
    const std::filesystem::directory_iterator end;
    while (it != end) {
      buffered.push_back(*it);
      it.increment(ec);
      if (ec) break;
    }
    it = {};
    is_buffered = true;
  }

  // The next entry, or nothing when the folder is done (or failed).
  std::optional<std::filesystem::directory_entry> pop() {
    if (is_buffered) {
      if (next >= buffered.size()) return std::nullopt;
      return std::move(buffered[next++]);
    }
    const std::filesystem::directory_iterator end;
    if (it == end) return std::nullopt;
    std::filesystem::directory_entry entry = *it;
    std::error_code ec;
    it.increment(ec);
    if (ec) it = {};
    return entry;
  }
};

bool is_hidden(const std::filesystem::path& path) {
  const std::filesystem::path file_name = path.filename();
  const auto& name = file_name.native();
  return !name.empty() && name.front() == '.';
}

void log_skipped_root(const std::filesystem::path& root, std::string_view error) {
  if (!platform::log::enabled(platform::log::Level::Debug, kLogTarget)) return;
  platform::log::event(platform::log::Level::Debug, kLogTarget, "search root skipped",
                       {platform::log::display("path", path_text(root)), platform::log::error(error)});
}

// Hands each file it keeps, in walk order, to `Sink` (called as
// sink(std::filesystem::path&&)).
template <class Sink>
class Walker {
 public:
  Walker(const GlobSet& include, const GlobSet& exclude, std::uint64_t max_depth, bool skip_hidden,
         const CancelCheck& is_cancelled, Sink& out)
      : include_(include),
        exclude_(exclude),
        max_depth_(max_depth),
        skip_hidden_(skip_hidden),
        is_cancelled_(is_cancelled),
        out_(out) {}

  // False when the walk was cancelled.
  bool walk_root(const std::string& root_text) {
    std::filesystem::path root(root_text);
    // The operating system would see the path only up to a NUL: another one.
    if (root_text.find('\0') != std::string::npos) {
      log_skipped_root(root, "file name contained an unexpected NUL byte");
      return true;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(root, ec);  // a root that is a link is followed
    if (ec || !std::filesystem::exists(status)) {
      log_skipped_root(root, ec ? ec.message() : "not found");
      return true;
    }
    if (std::filesystem::is_regular_file(status)) {
      keep_if_included(std::move(root));
      return true;
    }
    if (!std::filesystem::is_directory(status) || max_depth_ == 0) return true;
    if (!open(root, 1)) {
      log_skipped_root(root, last_error_);
      return true;
    }
    while (!frames_.empty()) {
      if (is_cancelled_()) return false;
      Frame& frame = frames_.back();
      auto entry = frame.pop();
      if (!entry) {
        if (!frame.is_buffered) --open_count_;
        frames_.pop_back();
        continue;
      }
      const std::uint64_t depth = frame.depth;
      visit(std::move(*entry), depth);
    }
    return true;
  }

 private:
  void visit(std::filesystem::directory_entry entry, std::uint64_t depth) {
    const std::string match_text = path_match_text(entry.path());
    if (exclude_.is_match(match_text)) return;
    if (skip_hidden_ && is_hidden(entry.path())) return;
    // Links are not followed. The entry's type as its folder listed it is
    // used when known; past a link check, the type seen is the entry's own.
    std::error_code ec;
    if (entry.is_symlink(ec) || ec) return;
    if (entry.is_directory(ec)) {
      if (depth < max_depth_) open(entry.path(), depth + 1);
    } else if (!ec && entry.is_regular_file(ec)) {
      if (include_.is_match(match_text)) out_(std::filesystem::path(entry.path()));
    }
  }

  void keep_if_included(std::filesystem::path path) {
    const std::string match_text = path_match_text(path);
    if (include_.is_match(match_text) && !exclude_.is_match(match_text)) out_(std::move(path));
  }

  bool open(const std::filesystem::path& folder, std::uint64_t depth) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
      last_error_ = ec.message();
      return false;
    }
    frames_.push_back(Frame{std::move(it), {}, 0, false, depth});
    if (++open_count_ > kMaxOpenFolders) {
      for (Frame& f : frames_) {
        if (!f.is_buffered) {
          f.buffer_rest();
          --open_count_;
          break;
        }
      }
    }
    return true;
  }

  const GlobSet& include_;
  const GlobSet& exclude_;
  std::uint64_t max_depth_;
  bool skip_hidden_;
  const CancelCheck& is_cancelled_;
  Sink& out_;
  std::vector<Frame> frames_;
  std::size_t open_count_ = 0;
  std::string last_error_;
};

}  // namespace

namespace {

struct GlobPair {
  GlobSet include;
  GlobSet exclude;
};

platform::Result<GlobPair, GlobError> build_globs(std::span<const std::string> include_globs,
                                                  std::span<const std::string> exclude_globs) {
  auto include = build_glob_set(include_globs);
  if (!include) return platform::Failure(std::move(include).error());
  auto exclude = build_glob_set(exclude_globs);
  if (!exclude) return platform::Failure(std::move(exclude).error());
  return GlobPair{std::move(include).value(), std::move(exclude).value()};
}

// Walks every root in turn into `sink`; false when the walk was cancelled.
template <class Sink>
bool walk_roots(std::span<const std::string> roots, const GlobPair& globs, std::uint64_t max_depth, bool skip_hidden,
                const CancelCheck& is_cancelled, Sink& sink) {
  Walker<Sink> walker(globs.include, globs.exclude, max_depth, skip_hidden, is_cancelled, sink);
  for (const std::string& root : roots) {
    if (is_cancelled()) return false;
    if (!walker.walk_root(root)) return false;
  }
  return true;
}

}  // namespace

CollectOutcome collect_files(std::span<const std::string> roots, std::span<const std::string> include_globs,
                             std::span<const std::string> exclude_globs, std::uint64_t max_depth, bool skip_hidden,
                             const CancelCheck& is_cancelled) {
  auto globs = build_globs(include_globs, exclude_globs);
  if (!globs) return std::move(globs).error();
  std::vector<std::filesystem::path> files;
  auto keep = [&files](std::filesystem::path&& path) { files.push_back(std::move(path)); };
  if (!walk_roots(roots, *globs, max_depth, skip_hidden, is_cancelled, keep)) {
    return WalkCancelled{};
  }
  return files;
}

// -------------------------------------------------------------- the search run

SearchOutcome search_files(std::string_view search_text, std::span<const std::string> roots,
                           const SearchOptions& options, const CancelCheck& is_cancelled,
                           const ExtractLimits& limits, platform::runtime::ParallelPool& pool) {
  // 1-3. File kinds and the glob lists.
  std::vector<std::string> include_globs;
  include_globs.reserve(options.extensions.size());
  for (const std::string& entry : options.extensions) {
    const auto type = FileType::from_extension(entry);
    if (!type) return platform::Failure(SearchError{SearchError::Kind::UnsupportedExtension, entry});
    include_globs.push_back("**/*." + std::string(type->extension()));
  }
  std::vector<std::string> exclude_globs{"**/~$*", "**/.~*"};
  exclude_globs.insert(exclude_globs.end(), options.exclude_folders.begin(), options.exclude_folders.end());
  auto built = build_globs(include_globs, exclude_globs);
  if (!built) return platform::Failure(SearchError{SearchError::Kind::CollectFiles, built.error().to_string()});
  const GlobPair& globs = *built;

  // The pattern is compiled before the walk so that files are searched as
  // the walk finds them. A pattern that cannot be compiled fails the run
  // after the walk, as a cancel that comes during the walk takes precedence.
  auto compiled = SearchPattern::compile(search_text, options.case_insensitive);
  if (!compiled) {
    auto drop = [](std::filesystem::path&&) {};
    if (!walk_roots(roots, globs, options.max_depth, options.skip_hidden, is_cancelled, drop)) {
      return platform::Failure(SearchError{SearchError::Kind::Cancelled, {}});
    }
    return platform::Failure(SearchError{SearchError::Kind::Regex, std::move(compiled).error()});
  }
  const SearchPattern& pattern = *compiled;
  const KeywordFilter keywords(options.exclude_keywords, options.case_insensitive);

  // The walk runs on this thread and hands each file, as it finds it, to the
  // data-parallel pool (whatever the pool's threads have not taken when the
  // walk ends, this thread searches too); each file has its slot in walk order (a deque keeps
  // the slots in place as it grows).
  struct Slot {
    std::filesystem::path path;
    FileOutcome outcome;
  };
  std::deque<Slot> slots;
  const std::optional<std::int64_t> modified_after = options.modified_after;
  auto search_one = [&](Slot& slot) {
    if (is_cancelled()) return;
    struct stat st;
    if (::stat(slot.path.c_str(), &st) != 0) {
      slot.outcome = metadata_error(std::move(slot.path));
      return;
    }
    // Modification filter; a file whose metadata cannot be read stays and
    // reports its error above.
    if (modified_after && st.st_mtim.tv_sec >= 0 && static_cast<std::int64_t>(st.st_mtim.tv_sec) < *modified_after) {
      return;
    }
    slot.outcome = search_stated_file(std::move(slot.path), st, pattern, keywords, limits, &is_cancelled);
  };
  // Declared after what its tasks use: leaving early (an exception from the
  // walk) cancels and waits for them before any of that goes.
  platform::runtime::TaskGroup group(pool);
  auto spawn = [&](std::filesystem::path&& path) {
    Slot* slot = &slots.emplace_back(Slot{std::move(path), {}});
    group.run([&search_one, slot] { search_one(*slot); });
  };
  if (!walk_roots(roots, globs, options.max_depth, options.skip_hidden, is_cancelled, spawn)) {
    group.cancel();
    group.wait();
    return platform::Failure(SearchError{SearchError::Kind::Cancelled, {}});
  }
  group.wait();

  // Gather in walk order.
  SearchOutput output;
  for (Slot& slot : slots) {
    FileOutcome& outcome = slot.outcome;
    if (auto* r = std::get_if<SearchResult>(&outcome)) {
      output.results.push_back(std::move(*r));
    } else if (auto* e = std::get_if<FileSearchError>(&outcome)) {
      output.errors.push_back(std::move(*e));
    }
  }

  // Final check.
  if (is_cancelled()) return platform::Failure(SearchError{SearchError::Kind::Cancelled, {}});
  return output;
}

}  // namespace file_search
