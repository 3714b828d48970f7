// The built-in word-usage rules over arbitrary lines of tokens: each input
// byte picks a token (a surface and a dictionary-style feature list from a
// small table, so that merges and rules really fire). No crash, no hang;
// every finding lies inside the line; every line is answered; and
// the same line checked again (from the result cache) gives the same answer;
// and the rules skipped at tokens that cannot start a match of them find
// exactly what they find when tried at every token; and the arenas run as
// planned (small parsers not remembered, conditions on one token evaluated
// at once) find exactly what every parser run through the memo finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lint/core/outputs.hpp"
#include "lint/word-usage/linter/embedded.hpp"
#include "lint/word-usage/linter/linter.hpp"
#include "lint/word-usage/matcher/rule_runner.hpp"
#include "lint/word-usage/rule-language/environment.hpp"

namespace {

using lint_core::Token;

struct Entry {
  const char* surface;
  std::vector<std::string> features;
};

std::vector<std::string> f(std::vector<std::string> head) {
  head.resize(9, "*");
  return head;
}

const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = {
      {"。", f({"記号", "句点"})},
      {"、", f({"記号", "読点"})},
      {"「", f({"記号", "括弧開"})},
      {"」", f({"記号", "括弧閉"})},
      {"（", f({"記号", "括弧開"})},
      {"）", f({"記号", "括弧閉"})},
      {"甲", f({"名詞", "一般"})},
      {"第", f({"接頭詞", "数接続", "*", "*", "*", "*", "第", "ダイ", "ダイ"})},
      {"３", f({"名詞", "数", "*", "*", "*", "*", "３", "サン", "サン"})},
      {"１", f({"名詞", "数", "*", "*", "*", "*", "*"})},
      {"条", f({"名詞", "接尾", "助数詞", "*", "*", "*", "条", "ジョウ", "ジョー"})},
      {"年", f({"名詞", "接尾", "助数詞"})},
      {"の", f({"助詞", "連体化", "*", "*", "*", "*", "の", "ノ", "ノ"})},
      {"で", f({"助詞", "格助詞", "一般", "*", "*", "*", "で", "デ", "デ"})},
      {"は", f({"助詞", "係助詞"})},
      {"に", f({"助詞", "格助詞", "一般"})},
      {"する", f({"動詞", "自立", "*", "*", "サ変・スル", "基本形", "する", "スル", "スル"})},
      {"た", f({"助動詞", "*", "*", "*", "特殊・タ", "基本形", "た", "タ", "タ"})},
      {"静か", f({"名詞", "形容動詞語幹"})},
      {"な", f({"助動詞", "*", "*", "*", "特殊・ダ", "体言接続", "だ", "ナ", "ナ"})},
      {"一", f({"名詞", "数", "*", "*", "*", "*", "一", "イチ", "イチ"})},
      {"挺", f({"名詞", "サ変接続"})},
      {"並み", f({"名詞", "接尾", "一般"})},
      {"藺", f({"名詞", "一般"})},
      {"鼠", f({"名詞", "一般"})},
      {"駱駝", f({"名詞", "一般"})},
      {"大鼠", f({"名詞", "一般"})},
      {"落し", f({"動詞", "自立", "*", "*", "五段・サ行", "連用形", "落す", "オトシ", "オトシ"})},
      {"終る", f({"動詞", "自立", "*", "*", "五段・ラ行", "基本形", "終る", "オワル", "オワル"})},
      {"草", f({"名詞", "一般"})},
      {"各", f({"接頭詞", "名詞接続"})},
      {"その", f({"連体詞"})},
      {"イ", f({"名詞", "一般"})},
      // Brackets the analyser glued to marks beside them: cut apart before matching.
      {".（", f({"記号", "一般"})},
      {"）①", f({"記号", "一般"})},
      {"「「", f({"記号", "括弧開"})},
      {"/）", f({"名詞", "サ変接続"})},
      // Names: one the analyser marks, one it does not know, a character outside the table.
      {"浩", f({"名詞", "固有名詞", "人名", "名"})},
      {"髙橋", f({"名詞", "一般"})},
      {"株式会社", f({"名詞", "一般"})},
      {"　", f({"記号", "空白"})},
      {"x", {"名詞"}},  // an unknown word with few features
      {"", f({"記号"})},
  };
  return entries;
}

lint_core::Line make_line(const std::uint8_t* data, std::size_t size) {
  lint_core::Line line;
  std::uint64_t chars = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const Entry& e = table()[data[i] % table().size()];
    Token t;
    t.word = Token::make_word(e.surface, Token::make_features(e.features));
    t.index = line.tokens.size();
    t.char_start = chars;
    t.byte_start = line.text.size();
    line.text += e.surface;
    t.byte_end = line.text.size();
    chars += lint_core::char_count(e.surface);
    line.tokens.push_back(std::move(t));
  }
  return line;
}

namespace matcher = word_usage::matcher;

// The built-in rules compiled as the linter compiles them, with the rule-start
// index and the same index without its guards, and what lets the merge pass
// skip a rule at a token (its first set and first tests).
struct Compiled {
  word_usage::rule_language::CompiledEnvironment base =
      word_usage::rule_language::Environment::compile("", word_usage::rule_language::load_source_text(word_usage::linter::embedded_base()));
  word_usage::rule_language::CompiledEnvironment rules =
      word_usage::rule_language::Environment::compile("", word_usage::rule_language::load_source_text(word_usage::linter::embedded_rules()));
  matcher::RuleStartIndex index = matcher::RuleStartIndex::build(rules.message_rules, *rules.scopes.arena);
  matcher::RuleStartIndex unguarded = [this] {
    matcher::RuleStartIndex copy = index;
    copy.guards = matcher::StartGuards{};
    copy.first_tests.clear();
    return copy;
  }();
  std::vector<matcher::FirstSet> merge_starts = matcher::merge_rule_starts(base.phrase_ids, *base.scopes.arena);
  std::vector<matcher::FirstTests> merge_first_tests =
      matcher::merge_rule_first_tests(base.phrase_ids, *base.scopes.arena);
  matcher::MergeRuleStarts merge_index{base.phrase_ids.size(), merge_starts, merge_first_tests};
  // Copies of the arenas without their plan (an entry added afterwards undoes it).
  static matcher::ArenaPtr unplanned(const matcher::ParserArena& arena) {
    auto copy = std::make_shared<matcher::ParserArena>(arena);
    copy->add(matcher::make_dummy());
    return copy;
  }
  matcher::ArenaPtr unplanned_base = unplanned(*base.scopes.arena);
  matcher::ArenaPtr unplanned_rules = unplanned(*rules.scopes.arena);
};

platform::Result<matcher::LineMatches, matcher::ParseError> run(Compiled& c, bool guarded,
                                                            const lint_core::Line& line, bool planned = true) {
  matcher::ParseContext pre(planned ? c.base.scopes.arena : c.unplanned_base),
      context(planned ? c.rules.scopes.arena : c.unplanned_rules);
  std::optional<matcher::PreprocessParts> parts(matcher::PreprocessParts{c.base.phrase_ids, pre, c.base.converter});
  if (guarded) {
    parts->starts = c.merge_starts;
    parts->first_tests = c.merge_first_tests;
    parts->index = &c.merge_index;
  }
  return matcher::match_line(c.rules.message_rules, guarded ? c.index : c.unguarded, context, parts, line.tokens);
}

using Matches = platform::Result<matcher::LineMatches, matcher::ParseError>;

void compare(const Matches& a, const Matches& b) {
  if (a.ok() != b.ok()) std::abort();
  if (!a.ok()) {
    if (!(a.error() == b.error())) std::abort();
    return;
  }
  if (a->tokens != b->tokens) std::abort();
  if (a->captures.size() != b->captures.size()) std::abort();
  for (std::size_t r = 0; r < b->captures.size(); ++r) {
    if (a->captures[r].size() != b->captures[r].size()) std::abort();
    for (std::size_t k = 0; k < b->captures[r].size(); ++k) {
      if (a->captures[r][k]->positions != b->captures[r][k]->positions) std::abort();
    }
  }
}

bool too_deep(const Matches& m) {
  return !m.ok() && m.error() == matcher::ParseError::other("recursion limit exceeded");
}

// Guarded and unguarded runs agree: the same error, or the same captures.
// So do the planned and unplanned arenas, unless the line nests past the
// depth bound (a condition evaluated at once makes fewer nested parses).
void compare_guards(const lint_core::Line& line) {
  static Compiled compiled;
  auto guarded = run(compiled, true, line);
  compare(guarded, run(compiled, false, line));
  auto unplanned = run(compiled, true, line, false);
  if (!too_deep(guarded) && !too_deep(unplanned)) compare(guarded, unplanned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto lint = word_usage::linter::WordUsageLint::create();
  if (!lint.ok()) std::abort();
  const lint_core::Line line = make_line(data, size);
  compare_guards(line);
  const std::uint64_t chars = lint_core::char_count(line.text);

  // Every line is answered: one the matcher cannot finish has no findings.
  lint_core::LintContext first;
  if (!(*lint)->check_line(first, line).ok()) std::abort();
  const auto& found = std::any_cast<const lint_core::WordUsageOutput&>(first.outputs.at("youjiyougo")).lints;
  for (const auto& l : found) {
    if (l.span.start > l.span.end || l.span.end > chars) std::abort();
  }
  lint_core::LintContext again;
  if (!(*lint)->check_line(again, line).ok()) std::abort();
  if (std::any_cast<const lint_core::WordUsageOutput&>(again.outputs.at("youjiyougo")).lints != found) std::abort();
  return 0;
}
