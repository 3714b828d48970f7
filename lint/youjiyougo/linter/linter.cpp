/*
 * Finds word-usage problems by matching compiled message rules against the tokens of each line.
 * build compiles the rule texts once; check_document then matches the lines of a document on
 * several threads and keeps the findings under each line's address. check_line takes the kept
 * findings, or matches the line itself when there are none, and adds them to the shared output at
 * the line's place in the document. Both go through line_findings, which asks a process-wide cache
 * first and otherwise borrows a workspace from the linter's idle ones.
 */
#include "lint/youjiyougo/linter/linter.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "lint/vorn-lint-core/outputs.hpp"
#include "lint/vorn-lint-core/parse.hpp"
#include "lint/youjiyougo/dsl/environment.hpp"
#include "lint/youjiyougo/linter/embedded.hpp"
#include "platform/log/log.hpp"
#include "platform/lru/lru.hpp"

namespace youjiyougo_linter {

using vorn_lint_core::Err;
using vorn_lint_core::Lint;
using vorn_lint_core::LintError;

namespace {

// Debug events: the start of matching a document's lines ahead, and a line
// whose matching stopped because the check was cancelled.
constexpr std::string_view kTarget = "youjiyougo_linter";

// The fingerprint stands for the rule texts, so linters built from different rules do not get each
// other's findings for the same line.
struct CacheKey {
  std::uint64_t fingerprint;
  std::string text;
  bool operator==(const CacheKey&) const = default;
};
struct CacheKeyHash {
  std::size_t operator()(const CacheKey& k) const noexcept {
    return std::hash<std::string>{}(k.text) ^ (k.fingerprint * 0x9E3779B97F4A7C15ull);
  }
};

struct ResultCache {
  std::mutex mutex;
  platform::LruCache<CacheKey, std::vector<Lint>, CacheKeyHash> entries{kResultCacheEntries};
};

// Shared by every word-usage linter of the process; held only to look up and
// to store.
ResultCache& result_cache() {
  static ResultCache cache;
  return cache;
}

// Threads that checks may run besides their callers, process-wide: one
// fewer than the cores, so that checks running at once share the cores
// instead of crowding them.
std::atomic<std::size_t>& free_helpers() {
  // hardware_concurrency may return 0 when the count is unknown; that is treated as one core and
  // leaves no helpers. Eight cores give seven.
  static std::atomic<std::size_t> free{std::max<std::size_t>(std::thread::hardware_concurrency(), 1) - 1};
  return free;
}
// Zero means no limit. The calling thread is counted, so a limit of 4 allows three helpers and a
// limit of 1 none.
std::atomic<std::size_t> most_threads_per_check{0};

// Takes up to `wanted` helpers from the free ones.
std::size_t take_helpers(std::size_t wanted) {
  const std::size_t most = most_threads_per_check.load(std::memory_order_relaxed);
  if (most != 0) wanted = std::min(wanted, most - 1);
  std::atomic<std::size_t>& free = free_helpers();
  std::size_t available = free.load();
  std::size_t taken = 0;
  // A failed exchange reloads available, and taken is worked out again from it, so the count
  // cannot drop below zero. With 5 wanted and 3 free, 3 are taken. The caller has to add them
  // back.
  do {
    taken = std::min(wanted, available);
  } while (taken > 0 && !free.compare_exchange_weak(available, available - taken));
  return taken;
}

vorn_lint_core::LintResult<vorn_lint_core::YoujiYougoOutput*> output_of(vorn_lint_core::LintContext& context) {
  auto it = context.outputs.find("youjiyougo");
  if (it == context.outputs.end()) {
    it = context.outputs.emplace("youjiyougo", vorn_lint_core::YoujiYougoOutput{}).first;
  }
  // The pointer form of any_cast gives null for a value of another type, which becomes an error
  // here instead of an exception.
  auto* output = std::any_cast<vorn_lint_core::YoujiYougoOutput>(&it->second);
  if (output == nullptr) return Err(LintError::check_error("Failed to downcast"));
  return output;
}

}  // namespace

void set_most_threads_per_check(std::size_t threads) {
  most_threads_per_check.store(threads, std::memory_order_relaxed);
}

// The byte FF does not occur in UTF-8, so it marks where a text ends and moving text from the
// rules to the base changes the bytes hashed. The 0 or 1 after it tells a missing base from an
// empty one.
std::uint64_t source_fingerprint(std::string_view rules, std::optional<std::string_view> base) {
  std::string bytes;
  bytes.reserve(rules.size() + (base ? base->size() : 0) + 3);
  bytes.append(rules);
  bytes.push_back('\xFF');
  if (base) {
    bytes.push_back('\x01');
    bytes.append(*base);
    bytes.push_back('\xFF');
  } else {
    bytes.push_back('\x00');
  }
  // The key is fixed at zero so that equal sources give equal fingerprints in every linter, which
  // sharing the cache depends on.
  return vorn_lint_core::parse::siphash(bytes, 0, 0, vorn_lint_core::parse::SipRounds{1, 3}, false).lo;
}

vorn_lint_core::LintResult<std::unique_ptr<YoujiyougoLint>> YoujiyougoLint::build(
    std::string_view rules, std::optional<std::string_view> base) {
  std::unique_ptr<YoujiyougoLint> lint(new YoujiyougoLint());
  // Without a base the merge rules, the converter and the preprocess arena stay unset, and find
  // matches the tokens without preprocessing.
  if (base) {
    youjiyougo_dsl::CompiledEnvironment env =
        youjiyougo_dsl::Environment::compile("", youjiyougo_dsl::load_source_text(*base));
    lint->preprocess_arena_ = env.scopes.arena;
    lint->merge_rules_ = std::move(env.phrase_ids);
    // Reads the member, because env.phrase_ids has just been moved from.
    lint->merge_rule_starts_ = youjiyougo_parser::merge_rule_starts(*lint->merge_rules_, *env.scopes.arena);
    lint->merge_rule_first_tests_ =
        youjiyougo_parser::merge_rule_first_tests(*lint->merge_rules_, *env.scopes.arena);
    lint->converter_ = std::move(env.converter);
  }
  youjiyougo_dsl::CompiledEnvironment env =
      youjiyougo_dsl::Environment::compile("", youjiyougo_dsl::load_source_text(rules));
  lint->message_arena_ = env.scopes.arena;
  lint->messages_ = std::move(env.message_rules);
  lint->index_ = youjiyougo_parser::RuleStartIndex::build(lint->messages_, *env.scopes.arena);
  lint->fingerprint_ = source_fingerprint(rules, base);
  return lint;
}

vorn_lint_core::LintResult<std::unique_ptr<YoujiyougoLint>> YoujiyougoLint::create() {
  return build(embedded_rules(), embedded_base());
}

// Lends a workspace to one match at a time, since matching changes its contexts. The destructor
// gives it back even when matching throws, so there are only as many workspaces as were in use at
// once.
class YoujiyougoLint::BorrowedWorkspace {
 public:
  explicit BorrowedWorkspace(YoujiyougoLint& lint) : lint_(lint) {
    {
      std::lock_guard<std::mutex> lock(lint_.idle_mutex_);
      if (!lint_.idle_.empty()) {
        workspace_ = std::move(lint_.idle_.back());
        lint_.idle_.pop_back();
        return;
      }
    }
    // Built after the lock is released, so other threads can borrow or return meanwhile.
    workspace_ = std::make_unique<Workspace>();
    workspace_->messages = std::make_unique<youjiyougo_parser::ParseContext>(lint_.message_arena_);
    if (lint_.preprocess_arena_) {
      workspace_->preprocess = std::make_unique<youjiyougo_parser::ParseContext>(lint_.preprocess_arena_);
    }
  }
  ~BorrowedWorkspace() {
    std::lock_guard<std::mutex> lock(lint_.idle_mutex_);
    lint_.idle_.push_back(std::move(workspace_));
  }
  BorrowedWorkspace(const BorrowedWorkspace&) = delete;
  BorrowedWorkspace& operator=(const BorrowedWorkspace&) = delete;
  Workspace& operator*() { return *workspace_; }

 private:
  YoujiyougoLint& lint_;
  std::unique_ptr<Workspace> workspace_;
};

YoujiyougoLint::Findings YoujiyougoLint::find(const vorn_lint_core::Line& line, Workspace& workspace,
                                              const vorn_lint_core::CancelCheck* cancel) {
  std::optional<youjiyougo_parser::PreprocessParts> parts;
  if (workspace.preprocess && merge_rules_ && converter_) {
    // Set anew for each line, since a reused workspace still holds the pointer from its previous
    // one.
    workspace.preprocess->cancel = cancel;
    parts.emplace(
        youjiyougo_parser::PreprocessParts{*merge_rules_, *workspace.preprocess, *converter_, merge_rule_starts_,
                                           merge_rule_first_tests_});
  }
  workspace.messages->cancel = cancel;
  auto matches = youjiyougo_parser::match_line(messages_, index_, *workspace.messages, parts, line.tokens);
  if (!matches.ok()) {
    // Cancellation is kept apart from a real failure, because check_document ends the whole check
    // for the one and records the other for its line.
    if (matches.error().kind == youjiyougo_parser::ParseError::Kind::Cancelled) {
      platform::log::debug(kTarget, "line check cancelled", {platform::log::uint("tokens", line.tokens.size())});
      return Err(LintError::cancelled());
    }
    return Err(LintError::check_error(matches.error().display()));
  }
  std::vector<Lint> found;
  // captures[r] belongs to messages_[r], so findings come in the order of the rules and not of
  // their positions in the line.
  for (std::size_t r = 0; r < messages_.size(); ++r) {
    for (const youjiyougo_parser::CapturePtr& capture : matches->captures[r]) {
      std::optional<youjiyougo_parser::MatchRecord> record = youjiyougo_parser::match_record(*capture, matches->tokens);
      if (!record) continue;
      Lint lint;
      lint.name = messages_[r].name;
      lint.message = youjiyougo_parser::render_message(messages_[r].parts, record->text);
      // Offsets count from the start of the line, in block 0. That lets the same cached findings
      // serve a line wherever it stands; check_line shifts them.
      lint.span = vorn_lint_core::Span{0, record->start, record->start + record->length};
      lint.level = vorn_lint_core::Level::Warning;
      // Moved only after render_message above has read the text.
      lint.word = std::move(record->text);
      found.push_back(std::move(lint));
    }
  }
  return found;
}

YoujiyougoLint::Findings YoujiyougoLint::line_findings(const vorn_lint_core::Line& line,
                                                       const vorn_lint_core::CancelCheck* cancel) {
  ResultCache& cache = result_cache();
  const bool cacheable = line.text.size() <= kMaxCachedLineBytes;
  if (cacheable) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Copies the findings while the lock is held, because hit points into the cache and another
    // thread's store could evict the entry.
    if (const std::vector<Lint>* hit = cache.entries.get(CacheKey{fingerprint_, line.text})) return *hit;
  }
  // Matching runs without the cache lock. Two threads may therefore match the same text at once,
  // and the later one stores its findings over the other's.
  Findings found = [&] {
    BorrowedWorkspace workspace(*this);
    return find(line, *workspace, cancel);
  }();
  // A failure stores nothing.
  if (cacheable && found.ok()) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.put(CacheKey{fingerprint_, line.text}, *found);
  }
  return found;
}

// The keys are addresses of lines, which a later document could reuse, so old entries must not
// remain.
void YoujiyougoLint::reset() { matched_ahead_.clear(); }

vorn_lint_core::LintStatus YoujiyougoLint::check_document(vorn_lint_core::LintContext& context,
                                                          const vorn_lint_core::Document& document) {
  matched_ahead_.clear();
  std::vector<const vorn_lint_core::Line*> lines;
  for (const auto& block : document.blocks) {
    for (const vorn_lint_core::Line& line : block->lines) lines.push_back(&line);
  }
  // One line is matched where it is met.
  if (lines.size() < 2) return {};
  const vorn_lint_core::NeverCancelled never;
  const vorn_lint_core::CancelCheck& cancel = context.cancel != nullptr ? *context.cancel : never;

  platform::log::debug(kTarget, "matching lines ahead", {platform::log::uint("lines", lines.size())});
  // One slot per line: each index is handed to a single thread, so the slots need no lock, and
  // they are read after the joins.
  std::vector<std::optional<Findings>> results(lines.size());
  // Lines after the first failed one are not needed: the line hook stops there.
  std::atomic<std::size_t> first_failed{std::numeric_limits<std::size_t>::max()};
  std::atomic<bool> cancelled{false};
  std::atomic<std::size_t> next{0};
  // Each thread takes the next line not yet taken until none is left.
  auto work = [&] {
    for (std::size_t i = next++; i < lines.size(); i = next++) {
      // Indexes only grow, so a thread past the first failure can stop for good. Earlier lines are
      // still matched.
      if (cancelled.load(std::memory_order_relaxed) || i > first_failed.load(std::memory_order_relaxed)) return;
      if (cancel.is_cancelled()) {
        cancelled.store(true, std::memory_order_relaxed);
        return;
      }
      Findings found = line_findings(*lines[i], &cancel);
      if (!found.ok()) {
        if (found.error().is_cancelled()) {
          cancelled.store(true, std::memory_order_relaxed);
          return;
        }
        std::size_t seen = first_failed.load(std::memory_order_relaxed);
        while (i < seen && !first_failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
        }
      }
      results[i].emplace(std::move(found));
    }
  };
  // The calling thread works too, so five lines need at most four helpers.
  std::size_t helpers = take_helpers(lines.size() - 1);
  std::vector<std::thread> threads;
  std::mutex failure_mutex;
  std::exception_ptr failure;
  threads.reserve(helpers);
  for (std::size_t h = 0; h < helpers; ++h) {
    try {
      threads.emplace_back([&] {
        try {
          work();
        } catch (...) {
          // An exception that left the thread function would end the process, so the first one is
          // kept and rethrown by the caller after the joins.
          std::lock_guard<std::mutex> lock(failure_mutex);
          if (!failure) failure = std::current_exception();
          cancelled.store(true);
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer helpers
    }
  }
  // Gives back the helpers that could not be started; the others follow once they are joined.
  free_helpers() += helpers - threads.size();
  try {
    work();
  } catch (...) {
    cancelled.store(true);
    // The threads use local variables of this call, and destroying an unjoined std::thread ends
    // the process, so they are joined before the exception goes on.
    for (std::thread& t : threads) t.join();
    free_helpers() += threads.size();
    throw;
  }
  for (std::thread& t : threads) t.join();
  free_helpers() += threads.size();
  if (failure) std::rethrow_exception(failure);
  if (cancelled.load() || cancel.is_cancelled()) return Err(LintError::cancelled());
  matched_ahead_.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A slot may hold an error, which check_line then reports for that line; slots after the first
    // failure may be empty.
    if (results[i]) matched_ahead_.emplace(lines[i], std::move(*results[i]));
  }
  return {};
}

vorn_lint_core::LintStatus YoujiyougoLint::check_line(vorn_lint_core::LintContext& context,
                                                      const vorn_lint_core::Line& line) {
  Findings found = [&]() -> Findings {
    if (auto it = matched_ahead_.find(&line); it != matched_ahead_.end()) {
      // Each result is handed out once; checking the same line again goes through line_findings.
      Findings ahead = std::move(it->second);
      matched_ahead_.erase(it);
      return ahead;
    }
    return line_findings(line, context.cancel);
  }();
  if (!found.ok()) return Err(std::move(found).error());
  auto output = output_of(context);
  if (!output.ok()) return Err(std::move(output).error());
  // Moves the line-relative spans to the line's block and character offset while adding them to
  // the output.
  Lint::extend_rebased(*found, (*output)->lints, context.block_index, context.char_offset);
  return {};
}

}  // namespace youjiyougo_linter
