#include "lint/word-usage/linter/linter.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "lint/core/outputs.hpp"
#include "lint/core/parse.hpp"
#include "lint/word-usage/rule-language/environment.hpp"
#include "lint/word-usage/linter/embedded.hpp"
#include "platform/log/log.hpp"
#include "platform/lru/concurrent_lru.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace word_usage::linter {

using platform::Failure;
using lint_core::Lint;
using lint_core::LintError;
using lint_core::Token;

namespace {

// Debug events: the start of matching a document's lines ahead, and a line
// whose matching stopped because the check was cancelled.
constexpr std::string_view kTarget = "youjiyougo_linter";

// Looked up by a view of the line, so a hit copies no text.
struct CacheKeyView {
  std::uint64_t fingerprint;
  std::string_view text;
};
struct CacheKey {
  explicit CacheKey(const CacheKeyView& view) : fingerprint(view.fingerprint), text(view.text) {}
  std::uint64_t fingerprint;
  std::string text;
};
struct CacheKeyHash {
  using is_transparent = void;
  std::size_t operator()(const CacheKeyView& k) const noexcept {
    return std::hash<std::string_view>{}(k.text) ^ (k.fingerprint * 0x9E3779B97F4A7C15ull);
  }
  std::size_t operator()(const CacheKey& k) const noexcept { return (*this)(CacheKeyView{k.fingerprint, k.text}); }
};
struct CacheKeyEqual {
  using is_transparent = void;
  bool operator()(const CacheKey& a, const CacheKeyView& b) const noexcept {
    return a.fingerprint == b.fingerprint && a.text == b.text;
  }
  bool operator()(const CacheKey& a, const CacheKey& b) const noexcept {
    return (*this)(a, CacheKeyView{b.fingerprint, b.text});
  }
};

using ResultCache = platform::ConcurrentLruCache<CacheKey, std::vector<Lint>, CacheKeyHash, CacheKeyEqual>;

// Shared by every word-usage linter of the process; a shard is locked only
// to look up and to store.
ResultCache& result_cache() {
  static ResultCache cache(kResultCacheEntries, kResultCacheBytes);
  return cache;
}

// Threads that checks may run besides their callers, process-wide: one
// fewer than the cores, so that checks running at once share the cores
// instead of crowding them.
std::atomic<std::size_t>& free_helpers() {
  static std::atomic<std::size_t> free{std::max<std::size_t>(std::thread::hardware_concurrency(), 1) - 1};
  return free;
}
std::atomic<std::size_t> most_threads_per_check{0};

// Takes up to `wanted` helpers from the free ones.
std::size_t take_helpers(std::size_t wanted) {
  const std::size_t most = most_threads_per_check.load(std::memory_order_relaxed);
  if (most != 0) wanted = std::min(wanted, most - 1);
  std::atomic<std::size_t>& free = free_helpers();
  std::size_t available = free.load();
  std::size_t taken = 0;
  do {
    taken = std::min(wanted, available);
  } while (taken > 0 && !free.compare_exchange_weak(available, available - taken));
  return taken;
}

lint_core::LintResult<lint_core::WordUsageOutput*> output_of(lint_core::LintContext& context) {
  auto it = context.outputs.find("youjiyougo");
  if (it == context.outputs.end()) {
    it = context.outputs.emplace("youjiyougo", lint_core::WordUsageOutput{}).first;
  }
  auto* output = std::any_cast<lint_core::WordUsageOutput>(&it->second);
  if (output == nullptr) return Failure(LintError::check_error("Failed to downcast"));
  return output;
}

// The brackets the rules count, each with the features the dictionary gives
// it when it stands alone.
struct BracketMark {
  std::string_view text;
  bool opening;
};
constexpr BracketMark kBracketMarks[] = {
    {"（", true},  {"）", false}, {"「", true},  {"」", false}, {"『", true},  {"』", false},
    {"〔", true},  {"〕", false}, {"｛", true},  {"｝", false}, {"［", true},  {"］", false},
    {"【", true},  {"】", false}, {"〈", true},  {"〉", false}, {"《", true},  {"》", false},
};

const BracketMark* bracket_at(std::string_view text, std::size_t at) {
  // Every bracket above starts with byte E3 or EF.
  if (at >= text.size() || (text[at] != '\xE3' && text[at] != '\xEF')) return nullptr;
  for (const BracketMark& mark : kBracketMarks) {
    if (text.compare(at, mark.text.size(), mark.text) == 0) return &mark;
  }
  return nullptr;
}

const Token::Features& bracket_features(const BracketMark& mark) {
  static const auto* table = [] {
    auto* t = new std::vector<Token::Features>();
    for (const BracketMark& m : kBracketMarks) {
      const std::string c(m.text);
      t->push_back(Token::make_features({"記号", m.opening ? "括弧開" : "括弧閉", "*", "*", "*", "*", c, c, c}));
    }
    return t;
  }();
  return (*table)[static_cast<std::size_t>(&mark - kBracketMarks)];
}

// Whether a token holds a bracket besides other characters (the analyser
// glues a bracket to neighbouring marks: ".（", "/）", "）①").
bool holds_glued_bracket(const Token& token) {
  const std::string_view s = token.surface_text();
  if (s.size() <= 3) return false;
  for (std::size_t i = 0; i < s.size();) {
    if (bracket_at(s, i) != nullptr) return true;
    char32_t cp = 0;
    std::size_t len = 1;
    platform::text::decode_utf8(s, i, cp, len);
    i += len;
  }
  return false;
}

// The line's tokens with every bracket a token of its own, so that the rules
// count each bracket character of the line wherever the analyser put it.
// Nothing when no token needs cutting.
std::optional<std::vector<Token>> brackets_apart(std::span<const Token> tokens) {
  auto first = std::find_if(tokens.begin(), tokens.end(), holds_glued_bracket);
  if (first == tokens.end()) return std::nullopt;
  std::vector<Token> out(tokens.begin(), first);
  out.reserve(tokens.size() + 4);
  for (auto it = first; it != tokens.end(); ++it) {
    if (!holds_glued_bracket(*it)) {
      out.push_back(*it);
      continue;
    }
    const std::string_view s = it->surface_text();
    std::size_t piece = 0;       // byte where the pending piece starts
    std::uint64_t chars = 0;     // characters before the current one
    std::uint64_t piece_chars = 0;
    auto flush = [&](std::size_t end) {
      if (end == piece) return;
      Token t = *it;
      t.set_surface(s.substr(piece, end - piece));
      t.char_start = it->char_start + piece_chars;
      t.byte_start = it->byte_start + piece;
      t.byte_end = it->byte_start + end;
      out.push_back(std::move(t));
    };
    for (std::size_t i = 0; i < s.size();) {
      char32_t cp = 0;
      std::size_t len = 1;
      platform::text::decode_utf8(s, i, cp, len);
      if (const BracketMark* mark = bracket_at(s, i)) {
        flush(i);
        Token t;
        t.word = Token::make_word(mark->text, bracket_features(*mark));
        t.char_start = it->char_start + chars;
        t.byte_start = it->byte_start + i;
        t.byte_end = t.byte_start + mark->text.size();
        t.unknown = false;
        out.push_back(std::move(t));
        piece = i + len;
        piece_chars = chars + 1;
      }
      i += len;
      ++chars;
    }
    flush(s.size());
  }
  for (std::size_t k = 0; k < out.size(); ++k) out[k].index = k;
  return out;
}

// A person's name read as the analyser reads it after a space. The analyser
// reads a given name after a word it lacks (a surname with a character
// outside its dictionary, 髙橋, 𠮷田) through the connection from that word,
// and then often not as a name (髙橋一郎: 髙橋|一|郎), while after a space it
// does (髙橋　一郎: 一郎 a given name). A name is written with or without
// that space, so the ideographs directly after such a word are read again
// from each of their first few token starts as though a space stood there;
// the first reading that begins with a person's name replaces the tokens it
// covers. Nothing else of the line changes.

constexpr std::size_t kNameRunTokens = 6;   // ideograph tokens read after the word
constexpr std::size_t kNameSplitTries = 3;  // token starts a given name may begin at
constexpr std::size_t kNameReadsPerLine = 32;  // a line of names has a few; a hostile one is bounded

// 々 repeats the ideograph before it (佐々木).
bool is_name_ideograph(char32_t cp) { return platform::text::is_ideograph(cp) || cp == U'々'; }

// Whether the text holds an ideograph (any) or is made of them alone (all).
bool ideographs(std::string_view s, bool all) {
  bool any = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const bool ideograph = is_name_ideograph(platform::text::decode_utf8_or_replacement(s, i, len));
    if (ideograph && !all) return true;
    if (!ideograph && all) return false;
    any = any || ideograph;
    i += len;
  }
  return any;
}

bool is_person_name(const Token& token) {
  const std::vector<std::string>& f = token.feature_list();
  return f.size() >= 3 && f[0] == "名詞" && f[1] == "固有名詞" && f[2] == "人名";
}

// The end of the run of ideograph tokens that directly follows the word the
// dictionary lacks at `word`, or `word + 1` when there is none (or when the
// word holds no ideograph).
std::size_t name_run_end(std::span<const Token> tokens, std::size_t word) {
  const Token& w = tokens[word];
  std::size_t end = word + 1;
  if (!w.unknown || !ideographs(w.surface_text(), false)) return end;
  while (end < tokens.size() && end - word <= kNameRunTokens && tokens[end].byte_start == tokens[end - 1].byte_end &&
         ideographs(tokens[end].surface_text(), true))
    ++end;
  return end;
}

bool needs_name_reading(std::span<const Token> tokens) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].unknown && name_run_end(tokens, i) > i + 1) return true;
  }
  return false;
}

// The line's tokens with each name after a word the dictionary lacks read as
// above; nothing when no reading changes a token.
std::optional<std::vector<Token>> names_read_apart(std::span<const Token> tokens, std::string_view text,
                                                   lint_core::Tokenizer& tokenizer) {
  std::optional<std::vector<Token>> out;
  std::size_t copied = 0;  // tokens before this index are in out already
  std::size_t reads = 0;
  for (std::size_t i = 0; i + 1 < tokens.size() && reads < kNameReadsPerLine; ++i) {
    if (!tokens[i].unknown) continue;
    const std::size_t end = name_run_end(tokens, i);
    for (std::size_t s = i + 1; s < end && s < i + 1 + kNameSplitTries && reads < kNameReadsPerLine; ++s) {
      if (is_person_name(tokens[s])) break;  // read as a name already
      const std::uint64_t base = tokens[s].byte_start;
      if (tokens[end - 1].byte_end > text.size()) break;
      ++reads;
      auto reread = tokenizer.tokenize(text.substr(base, tokens[end - 1].byte_end - base));
      if (!reread.ok() || reread->empty() || !is_person_name(reread->front())) continue;
      if (!out) out.emplace();
      out->insert(out->end(), tokens.begin() + static_cast<std::ptrdiff_t>(copied),
                  tokens.begin() + static_cast<std::ptrdiff_t>(s));
      for (Token& t : *reread) {
        t.byte_start += base;
        t.byte_end += base;
        t.char_start += tokens[s].char_start;
        out->push_back(std::move(t));
      }
      copied = end;
      break;
    }
    i = end - 1;
  }
  if (!out) return std::nullopt;
  out->insert(out->end(), tokens.begin() + static_cast<std::ptrdiff_t>(copied), tokens.end());
  for (std::size_t k = 0; k < out->size(); ++k) (*out)[k].index = k;
  return out;
}

}  // namespace

void set_most_threads_per_check(std::size_t threads) {
  most_threads_per_check.store(threads, std::memory_order_relaxed);
}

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
  return lint_core::parse::siphash(bytes, 0, 0, lint_core::parse::SipRounds{1, 3}, false).lo;
}

lint_core::LintResult<std::unique_ptr<WordUsageLint>> WordUsageLint::build(
    std::string_view rules, std::optional<std::string_view> base) {
  std::unique_ptr<WordUsageLint> lint(new WordUsageLint());
  if (base) {
    word_usage::rule_language::CompiledEnvironment env =
        word_usage::rule_language::Environment::compile("", word_usage::rule_language::load_source_text(*base));
    lint->preprocess_arena_ = env.scopes.arena;
    lint->merge_rules_ = std::move(env.phrase_ids);
    lint->merge_rule_starts_ = word_usage::matcher::merge_rule_starts(*lint->merge_rules_, *env.scopes.arena);
    lint->merge_rule_first_tests_ =
        word_usage::matcher::merge_rule_first_tests(*lint->merge_rules_, *env.scopes.arena);
    lint->merge_rule_index_ = word_usage::matcher::MergeRuleStarts(lint->merge_rules_->size(), lint->merge_rule_starts_,
                                                                 lint->merge_rule_first_tests_);
    lint->converter_ = std::move(env.converter);
  }
  word_usage::rule_language::CompiledEnvironment env =
      word_usage::rule_language::Environment::compile("", word_usage::rule_language::load_source_text(rules));
  lint->message_arena_ = env.scopes.arena;
  lint->messages_ = std::move(env.message_rules);
  lint->index_ = word_usage::matcher::RuleStartIndex::build(lint->messages_, *env.scopes.arena);
  lint->fingerprint_ = source_fingerprint(rules, base);
  return lint;
}

lint_core::LintResult<std::unique_ptr<WordUsageLint>> WordUsageLint::create() {
  return build(embedded_rules(), embedded_base());
}

class WordUsageLint::BorrowedWorkspace {
 public:
  explicit BorrowedWorkspace(WordUsageLint& lint) : lint_(lint) {
    {
      std::lock_guard<std::mutex> lock(lint_.idle_mutex_);
      if (!lint_.idle_.empty()) {
        workspace_ = std::move(lint_.idle_.back());
        lint_.idle_.pop_back();
        return;
      }
    }
    workspace_ = std::make_unique<Workspace>();
    workspace_->messages = std::make_unique<word_usage::matcher::ParseContext>(lint_.message_arena_);
    if (lint_.preprocess_arena_) {
      workspace_->preprocess = std::make_unique<word_usage::matcher::ParseContext>(lint_.preprocess_arena_);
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
  WordUsageLint& lint_;
  std::unique_ptr<Workspace> workspace_;
};

WordUsageLint::Findings WordUsageLint::find(const lint_core::Line& line, Workspace& workspace,
                                            const lint_core::CancelCheck* cancel, Names names) {
  std::optional<word_usage::matcher::PreprocessParts> parts;
  if (workspace.preprocess && merge_rules_ && converter_) {
    workspace.preprocess->cancel = cancel;
    parts.emplace(
        word_usage::matcher::PreprocessParts{*merge_rules_, *workspace.preprocess, *converter_, merge_rule_starts_,
                                           merge_rule_first_tests_, &merge_rule_index_, &workspace.converted});
  }
  workspace.messages->cancel = cancel;
  const std::optional<std::vector<Token>> read_now =
      names.read == nullptr && names.tokenizer != nullptr ? names_read_apart(line.tokens, line.text, *names.tokenizer)
                                                          : std::nullopt;
  const std::optional<std::vector<Token>>& named = names.read != nullptr ? *names.read : read_now;
  const std::span<const Token> tokens = named ? std::span<const Token>(*named) : std::span<const Token>(line.tokens);
  const std::optional<std::vector<Token>> apart = brackets_apart(tokens);
  auto matches =
      word_usage::matcher::match_line(messages_, index_, *workspace.messages, parts, apart ? *apart : tokens);
  if (!matches.ok()) {
    if (matches.error().kind == word_usage::matcher::ParseError::Kind::Cancelled) {
      platform::log::debug(kTarget, "line check cancelled", {platform::log::uint("tokens", line.tokens.size())});
      return Failure(LintError::cancelled());
    }
    return Failure(LintError::check_error(matches.error().display()));
  }
  std::vector<Lint> found;
  std::size_t captured = 0;
  for (const auto& captures : matches->captures) captured += captures.size();
  found.reserve(captured);
  for (std::size_t r = 0; r < messages_.size(); ++r) {
    for (const word_usage::matcher::CapturePtr& capture : matches->captures[r]) {
      std::optional<word_usage::matcher::MatchRecord> record = word_usage::matcher::match_record(*capture, matches->tokens);
      if (!record) continue;
      Lint lint;
      lint.name = messages_[r].name;
      lint.message = word_usage::matcher::render_message(messages_[r].parts, record->text);
      lint.span = lint_core::Span{0, record->start, record->start + record->length};
      lint.level = lint_core::Level::Warning;
      lint.word = std::move(record->text);
      found.push_back(std::move(lint));
    }
  }
  return found;
}

lint_core::CacheStats result_cache_stats() {
  const ResultCache& cache = result_cache();
  return lint_core::CacheStats{cache.size(), cache.bytes(), cache.capacity(), cache.byte_capacity()};
}

WordUsageLint::Findings WordUsageLint::line_findings(const lint_core::Line& line, const lint_core::CancelCheck* cancel,
                                                     Names names) {
  ResultCache& cache = result_cache();
  // Without reading again a name after a word the dictionary lacks, the
  // findings are not the line's and are not remembered.
  const bool cacheable =
      line.text.size() <= kMaxCachedLineBytes && (names.read_again() || !needs_name_reading(line.tokens));
  const CacheKeyView key{fingerprint_, line.text};
  if (cacheable) {
    std::optional<Findings> hit;
    cache.read(key, [&](const std::vector<Lint>& found) { hit.emplace(found); });
    if (hit) return std::move(*hit);
  }
  Findings found = [&] {
    BorrowedWorkspace workspace(*this);
    return find(line, *workspace, cancel, names);
  }();
  // A failure stores nothing.
  if (cacheable && found.ok()) {
    const std::size_t bytes =
        sizeof(CacheKey) + lint_core::estimated_bytes(line.text) - sizeof(std::string) + lint_core::estimated_bytes(*found);
    cache.put(key, std::as_const(*found), bytes);
  }
  return found;
}

void WordUsageLint::reset() { matched_ahead_.clear(); }

lint_core::LintStatus WordUsageLint::check_document(lint_core::LintContext& context,
                                                    const lint_core::Document& document) {
  matched_ahead_.clear();
  std::vector<const lint_core::Line*> lines;
  for (const auto& block : document.blocks) {
    for (const lint_core::Line& line : block->lines) lines.push_back(&line);
  }
  // One line is matched where it is met.
  if (lines.size() < 2) return {};
  const lint_core::NeverCancelled never;
  const lint_core::CancelCheck& cancel = context.cancel != nullptr ? *context.cancel : never;

  // The names of a line are read again here, on the calling thread, which
  // has the tokenizer to itself (a few short readings a line); the lines are
  // then matched ahead like the others. Without a tokenizer such a line is
  // left to the line hook.
  std::vector<std::optional<std::vector<Token>>> names_read(lines.size());
  std::vector<std::uint8_t> names_known(lines.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!needs_name_reading(lines[i]->tokens)) continue;
    if (context.tokenizer == nullptr) continue;
    if (cancel.is_cancelled()) return Failure(LintError::cancelled());
    names_read[i] = names_read_apart(lines[i]->tokens, lines[i]->text, *context.tokenizer);
    names_known[i] = 1;
  }

  platform::log::debug(kTarget, "matching lines ahead", {platform::log::uint("lines", lines.size())});
  std::vector<std::optional<Findings>> results(lines.size());
  std::atomic<bool> cancelled{false};
  std::atomic<std::size_t> next{0};
  // Each thread takes the next line not yet taken until none is left.
  auto work = [&] {
    for (std::size_t i = next++; i < lines.size(); i = next++) {
      if (cancelled.load(std::memory_order_relaxed)) return;
      if (cancel.is_cancelled()) {
        cancelled.store(true, std::memory_order_relaxed);
        return;
      }
      Names names;
      if (names_known[i] != 0) {
        names.read = &names_read[i];
      } else if (needs_name_reading(lines[i]->tokens)) {
        continue;
      }
      Findings found = line_findings(*lines[i], &cancel, names);
      if (!found.ok() && found.error().is_cancelled()) {
        cancelled.store(true, std::memory_order_relaxed);
        return;
      }
      results[i].emplace(std::move(found));
    }
  };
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
          std::lock_guard<std::mutex> lock(failure_mutex);
          if (!failure) failure = std::current_exception();
          cancelled.store(true);
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer helpers
    }
  }
  free_helpers() += helpers - threads.size();
  try {
    work();
  } catch (...) {
    cancelled.store(true);
    for (std::thread& t : threads) t.join();
    free_helpers() += threads.size();
    throw;
  }
  for (std::thread& t : threads) t.join();
  free_helpers() += threads.size();
  if (failure) std::rethrow_exception(failure);
  if (cancelled.load() || cancel.is_cancelled()) return Failure(LintError::cancelled());
  matched_ahead_.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (results[i]) matched_ahead_.emplace(lines[i], std::move(*results[i]));
  }
  return {};
}

lint_core::LintStatus WordUsageLint::check_line(lint_core::LintContext& context, const lint_core::Line& line) {
  auto ahead = matched_ahead_.find(&line);
  Findings found = ahead != matched_ahead_.end() ? std::move(ahead->second)
                                                 : line_findings(line, context.cancel, Names{context.tokenizer});
  if (ahead != matched_ahead_.end()) matched_ahead_.erase(ahead);
  if (!found.ok() && found.error().is_cancelled()) return Failure(std::move(found).error());
  auto output = output_of(context);
  if (!output.ok()) return Failure(std::move(output).error());
  if (!found.ok()) {
    // A line the matcher cannot finish (brackets nested past its depth bound)
    // gets no findings; every other line and text is still answered. Nothing
    // is remembered, so the line is tried again next time.
    platform::log::warn(kTarget, "word-usage check of a line could not finish; the line has no findings",
                        {platform::log::uint("block", context.block_index),
                         platform::log::uint("line", context.line_index),
                         platform::log::error(found.error().to_string())});
    return {};
  }
  Lint::extend_rebased(std::move(*found), (*output)->lints, context.block_index, context.char_offset);
  return {};
}

}  // namespace word_usage::linter
