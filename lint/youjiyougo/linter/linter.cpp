#include "lint/youjiyougo/linter/linter.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include "lint/vorn-lint-core/outputs.hpp"
#include "lint/vorn-lint-core/parse.hpp"
#include "lint/youjiyougo/dsl/environment.hpp"
#include "lint/youjiyougo/linter/embedded.hpp"
#include "platform/log/log.hpp"
#include "platform/lru/lru.hpp"
#include "platform/text/utf8.hpp"

namespace youjiyougo_linter {

using vorn_lint_core::Err;
using vorn_lint_core::Lint;
using vorn_lint_core::LintError;
using vorn_lint_core::Token;

namespace {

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

// Shared by every word-usage linter of the process.
ResultCache& result_cache() {
  static ResultCache cache;
  return cache;
}

vorn_lint_core::LintResult<vorn_lint_core::YoujiYougoOutput*> output_of(vorn_lint_core::LintContext& context) {
  auto it = context.outputs.find("youjiyougo");
  if (it == context.outputs.end()) {
    it = context.outputs.emplace("youjiyougo", vorn_lint_core::YoujiYougoOutput{}).first;
  }
  auto* output = std::any_cast<vorn_lint_core::YoujiYougoOutput>(&it->second);
  if (output == nullptr) return Err(LintError::check_error("Failed to downcast"));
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

const std::shared_ptr<const std::vector<std::string>>& bracket_features(const BracketMark& mark) {
  static const auto* table = [] {
    auto* t = new std::vector<std::shared_ptr<const std::vector<std::string>>>();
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
      t.surface = Token::make_surface(s.substr(piece, end - piece));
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
        t.surface = Token::make_surface(mark->text);
        t.features = bracket_features(*mark);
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

}  // namespace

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
  return vorn_lint_core::parse::siphash(bytes, 0, 0, vorn_lint_core::parse::SipRounds{1, 3}, false).lo;
}

vorn_lint_core::LintResult<std::unique_ptr<YoujiyougoLint>> YoujiyougoLint::build(
    std::string_view rules, std::optional<std::string_view> base) {
  std::unique_ptr<YoujiyougoLint> lint(new YoujiyougoLint());
  if (base) {
    youjiyougo_dsl::CompiledEnvironment env =
        youjiyougo_dsl::Environment::compile("", youjiyougo_dsl::load_source_text(*base));
    lint->preprocess_context_ = std::make_unique<youjiyougo_parser::ParseContext>(env.scopes.arena);
    lint->merge_rules_ = std::move(env.phrase_ids);
    lint->merge_rule_starts_ = youjiyougo_parser::merge_rule_starts(*lint->merge_rules_, *env.scopes.arena);
    lint->converter_ = std::move(env.converter);
  }
  youjiyougo_dsl::CompiledEnvironment env =
      youjiyougo_dsl::Environment::compile("", youjiyougo_dsl::load_source_text(rules));
  lint->message_context_ = std::make_unique<youjiyougo_parser::ParseContext>(env.scopes.arena);
  lint->messages_ = std::move(env.message_rules);
  lint->index_ = youjiyougo_parser::RuleStartIndex::build(lint->messages_, *env.scopes.arena);
  lint->fingerprint_ = source_fingerprint(rules, base);
  return lint;
}

vorn_lint_core::LintResult<std::unique_ptr<YoujiyougoLint>> YoujiyougoLint::create() {
  return build(embedded_rules(), embedded_base());
}

vorn_lint_core::LintResult<std::vector<Lint>> YoujiyougoLint::find(const vorn_lint_core::Line& line) {
  std::optional<youjiyougo_parser::PreprocessParts> parts;
  if (preprocess_context_ && merge_rules_ && converter_) {
    parts.emplace(
        youjiyougo_parser::PreprocessParts{*merge_rules_, *preprocess_context_, *converter_, merge_rule_starts_});
  }
  const std::optional<std::vector<Token>> apart = brackets_apart(line.tokens);
  auto matches =
      youjiyougo_parser::match_line(messages_, index_, *message_context_, parts, apart ? *apart : line.tokens);
  if (!matches.ok()) return Err(LintError::check_error(matches.error().display()));
  std::vector<Lint> found;
  for (std::size_t r = 0; r < messages_.size(); ++r) {
    for (const youjiyougo_parser::CapturePtr& capture : matches->captures[r]) {
      std::optional<youjiyougo_parser::MatchRecord> record = youjiyougo_parser::match_record(*capture, matches->tokens);
      if (!record) continue;
      Lint lint;
      lint.name = messages_[r].name;
      lint.message = youjiyougo_parser::render_message(messages_[r].parts, record->text);
      lint.span = vorn_lint_core::Span{0, record->start, record->start + record->length};
      lint.level = vorn_lint_core::Level::Warning;
      lint.word = std::move(record->text);
      found.push_back(std::move(lint));
    }
  }
  return found;
}

vorn_lint_core::LintStatus YoujiyougoLint::check_line(vorn_lint_core::LintContext& context,
                                                      const vorn_lint_core::Line& line) {
  ResultCache& cache = result_cache();
  // The lock guards the entries only, never the matching: concurrent checks
  // match lines at the same time. A failure stores nothing.
  const bool cacheable = line.text.size() <= kMaxCachedLineBytes;
  CacheKey key{fingerprint_, cacheable ? line.text : std::string()};
  auto output = output_of(context);
  if (!output.ok()) return Err(std::move(output).error());
  if (cacheable) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (const std::vector<Lint>* hit = cache.entries.get(key)) {
      Lint::extend_rebased(*hit, (*output)->lints, context.block_index, context.char_offset);
      return {};
    }
  }
  auto found = find(line);
  if (!found.ok() && found.error().is_cancelled()) return Err(std::move(found).error());
  if (!found.ok()) {
    // A line the matcher cannot finish (brackets nested past its depth bound)
    // gets no findings; every other line and text is still answered. Nothing
    // is remembered, so the line is tried again next time.
    platform::log::warn("youjiyougo_linter", "word-usage check of a line could not finish; the line has no findings",
                        {platform::log::uint("block", context.block_index),
                         platform::log::uint("line", context.line_index),
                         platform::log::error(found.error().to_string())});
    return {};
  }
  Lint::extend_rebased(*found, (*output)->lints, context.block_index, context.char_offset);
  if (cacheable) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.put(std::move(key), std::move(found).value());
  }
  return {};
}

}  // namespace youjiyougo_linter
