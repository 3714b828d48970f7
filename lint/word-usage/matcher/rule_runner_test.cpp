/*
 * Checks the path from rules to reported matches: rules are sorted by where they can start, run
 * over one token line, and their captures turned into records and message text. A test adds
 * parsers and rules to a RuleSet, builds the index once the rules are in, then runs match_line
 * with a ParseContext over the same arena. The number a rule gets when added later picks out its
 * captures. One test runs the same lines with and without the shortcuts of the index, since
 * skipping a token must change neither a match nor an error.
 */
#include "lint/word-usage/matcher/rule_runner.hpp"

#include <gtest/gtest.h>

#include "lint/word-usage/matcher/test_tokens.hpp"

namespace word_usage::matcher {
namespace {

using namespace testing;

// Holds the arena and the rules whose parsers live in it. An Id is a place in one arena, so the
// index and the contexts of a test have to come from the same RuleSet as its rules.
class RuleSet {
 public:
  RuleSet() : arena_(std::make_shared<ParserArena>(21)) {}
  Id word(const std::string& w) { return arena_->add(make_symbol(make_enum({w}))); }
  Id add(ParserPtr p) { return arena_->add(std::move(p)); }
  // Returns the rule's place in the list, the number that the index lists and
  // LineMatches::captures go by. The second message part is absent and so stands for the matched
  // text.
  std::size_t rule(const std::string& name, Id parser) {
    rules_.push_back({name, {name + ", ", std::nullopt}, parser});
    return rules_.size() - 1;
  }
  const std::vector<MessageRule>& rules() const { return rules_; }
  ParserArena& arena() { return *arena_; }
  ArenaPtr shared() const { return arena_; }

 private:
  std::shared_ptr<ParserArena> arena_;
  std::vector<MessageRule> rules_;
};

TEST(RuleStartIndex, SortsRulesByFirstSets) {
  RuleSet s;
  const Id head = s.add(make_head());
  const Id ten = s.word("、");
  const std::size_t literal = s.rule("literal", s.add(make_sequence({ten, ten})));
  const std::size_t head_only = s.rule("head only", s.add(make_sequence({head, s.add(make_tail())})));
  const std::size_t head_literal = s.rule("head literal", s.add(make_sequence({head, ten})));
  const std::size_t head_class =
      s.rule("head class", s.add(make_sequence({head, s.add(make_symbol(make_class({{"品詞", "N"}})))})));
  // In partial mode the word may stand inside a longer surface, which a lookup by whole surface
  // would miss, so this rule has to be tried everywhere.
  const std::size_t partial = s.rule("partial", s.add(make_mode_wrapper(ten, MatchMode::Partial)));
  const std::size_t choice = s.rule("choice", s.add(make_choice({ten, s.word("。")})));
  const std::size_t nullable = s.rule("nullable", s.add(make_repeat(ten, 0, std::nullopt)));
  const std::size_t empty = s.rule("empty", s.add(make_sequence({})));

  const RuleStartIndex index = RuleStartIndex::build(s.rules(), s.arena());
  // head only: line-head but tail makes it unrestricted.
  EXPECT_EQ(index.unrestricted, (std::vector<std::size_t>{head_only, head_class, partial, empty}));
  EXPECT_EQ(index.line_head, (std::vector<std::size_t>{head_literal}));
  // The head rule followed by a literal is filed twice, here and in line_head. The repeat from
  // zero is filed under its word alone, although it could match nothing at other tokens, while the
  // empty sequence is unrestricted. A choice appears under each of its words.
  EXPECT_EQ(index.by_word.at("、"), (std::vector<std::size_t>{literal, head_literal, choice, nullable}));
  EXPECT_EQ(index.by_word.at("。"), (std::vector<std::size_t>{choice}));
  EXPECT_EQ(index.by_word.size(), 2u);
}

// Gives, for each rule, the first listed position of every capture in the order found. A capture
// without positions becomes 999, so that a match that took no token still shows and differs from
// no match at all.
std::vector<std::vector<std::size_t>> ends_of(const LineMatches& m) {
  std::vector<std::vector<std::size_t>> out;
  for (const auto& caps : m.captures) {
    std::vector<std::size_t> v;
    for (const CapturePtr& c : caps) v.push_back(c->positions.empty() ? 999 : c->positions.front());
    out.push_back(v);
  }
  return out;
}

TEST(MatchLine, TriesRulesWhereTheyCanStart) {
  RuleSet s;
  const Id head = s.add(make_head());
  const Id ten = s.word("、");
  const Id maru = s.word("。");
  // A class without conditions has nothing to fail on, so it matches every token.
  const Id cls = s.add(make_symbol(make_class({})));
  s.rule("、、", s.add(make_sequence({ten, ten})));
  s.rule("^。", s.add(make_sequence({head, maru})));
  // Matches at the head without taking a token, hence one 999 for each non-empty line.
  s.rule("^ only", s.add(make_sequence({head})));
  s.rule("^ any", s.add(make_sequence({head, cls})));
  // Stays without captures in every case: rules are tried at tokens, and the line end lies after
  // the last one.
  s.rule("$ alone", s.add(make_tail()));
  s.rule("any", cls);
  const RuleStartIndex index = RuleStartIndex::build(s.rules(), s.arena());

  struct Case {
    std::vector<std::string> line;
    std::vector<std::vector<std::size_t>> starts;  // per rule, the first position of each capture (999: none)
  };
  // In the second line the rule for 。 at the head is reached by both line_head and by_word, yet
  // gives one capture. In the third, 。 stands at position 1, so that rule finds nothing. The empty
  // line has no token to try, so even the bare head rule gives no capture.
  const std::vector<Case> cases = {
      // 、、、: one match at 0 (end 2); 1 skipped; 2 tried and fails.
      {{"、", "、", "、"}, {{0}, {}, {999}, {0}, {}, {0, 1, 2}}},
      {{"。", "。"}, {{}, {0}, {999}, {0}, {}, {0, 1}}},
      {{"a", "。"}, {{}, {}, {999}, {0}, {}, {0, 1}}},
      {{}, {{}, {}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    ParseContext ctx(s.shared());
    auto m = match_line(s.rules(), index, ctx, std::nullopt, words(c.line));
    ASSERT_TRUE(m.ok()) << m.error().display();
    EXPECT_EQ(ends_of(*m), c.starts);
  }
}

TEST(MatchLine, RuleNotRetriedInsideItsOwnMatch) {
  RuleSet s;
  const Id x = s.word("x");
  const std::size_t xs = s.rule("xx*", s.add(make_sequence({x, s.add(make_repeat(x, 0, std::nullopt))})));
  const std::size_t single = s.rule("x", x);
  const RuleStartIndex index = RuleStartIndex::build(s.rules(), s.arena());
  ParseContext ctx(s.shared());
  auto m = match_line(s.rules(), index, ctx, std::nullopt, words({"x", "x", "y", "x"}));
  ASSERT_TRUE(m.ok());
  // The match at 0 takes both leading x tokens, so this rule next starts at 2, fails on y and
  // matches again at 3.
  EXPECT_EQ(ends_of(*m)[xs], (std::vector<std::size_t>{0, 3}));
  // Skipping is kept per rule: the longer match of the other rule does not hide position 1 from
  // this one.
  EXPECT_EQ(ends_of(*m)[single], (std::vector<std::size_t>{0, 1, 3}));
}

TEST(MatchLine, ErrorsEndTheLine) {
  RuleSet s;
  s.rule("fine", s.word("a"));
  // The dummy parser fails with an error when it is run, which happens only after a "b". The line
  // "a a" therefore passes, and "a b" fails as a whole, although the first rule had already
  // matched.
  s.rule("undefined", s.add(make_sequence({s.word("b"), s.add(make_dummy())})));
  const RuleStartIndex index = RuleStartIndex::build(s.rules(), s.arena());
  ParseContext ctx(s.shared());
  auto ok = match_line(s.rules(), index, ctx, std::nullopt, words({"a", "a"}));
  EXPECT_TRUE(ok.ok());
  auto bad = match_line(s.rules(), index, ctx, std::nullopt, words({"a", "b"}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "Dummy parser should be replaced by a real parser");
  // The context is usable for the next line.
  EXPECT_TRUE(match_line(s.rules(), index, ctx, std::nullopt, words({"a"})).ok());
}

TEST(MatchLine, RunsOverPreprocessedTokens) {
  // Base definitions: merge 第 + digit + 条 and convert; rules over the result.
  auto base = std::make_shared<ParserArena>(30);
  const Id ordinal_mark = base->add(make_symbol(make_enum({"第"})));
  const Id digit = base->add(make_symbol(make_class({{"品詞1", "数"}})));
  const Id article_mark = base->add(make_symbol(make_enum({"条"})));
  const Id article = base->add(make_convert_layer(
      {{"品詞1", AttributeValue::literal("条文番号")}, {"品詞2", AttributeValue::literal("条")}},
      base->add(make_sequence({ordinal_mark, digit, article_mark}))));
  PosConverter converter;
  // The path is the first three feature columns of the merged token: 名詞 as it was, then the two
  // values set by the convert layer. The converted value is what the rule below looks for under
  // 品詞.
  converter.root().insert({"名詞", "条文番号", "条"}, "NH 条");
  ParseContext pre(base);
  const std::vector<Id> merge_rules = {article};

  RuleSet s;
  const std::size_t nh = s.rule("NH", s.add(make_symbol(make_class({{"品詞", "NH 条"}}))));
  const RuleStartIndex index = RuleStartIndex::build(s.rules(), s.arena());
  ParseContext ctx(s.shared());
  const auto line = make_tokens({
      {"前", features({"名詞", "一般"})},
      {"第", features({"名詞", "数接続"})},
      {"３", features({"名詞", "数"})},
      {"条", features({"名詞", "接尾"})},
  });
  // The merge rules run in their own context, over the base arena, and the message rules in ctx.
  // PreprocessParts only refers to the merge rules, context and converter, so these must outlive
  // the call.
  auto m = match_line(s.rules(), index, ctx, PreprocessParts{merge_rules, pre, converter}, line);
  ASSERT_TRUE(m.ok()) << m.error().display();
  ASSERT_EQ(m->tokens.size(), 2u);
  ASSERT_EQ(m->captures[nh].size(), 1u);
  auto record = match_record(*m->captures[nh][0], m->tokens);
  // Positions count characters, not bytes: 前 takes position 0, and the merged token starts at 1
  // and is three characters long.
  EXPECT_EQ(record, (MatchRecord{"第３条", 1, 3}));

  // Without the preprocess parts the line is matched as it stands.
  auto plain = match_line(s.rules(), index, ctx, std::nullopt, line);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->captures[nh].empty());
  EXPECT_EQ(plain->tokens.size(), 4u);
}

TEST(MatchLine, GuardedRulesSkippedOnlyWhereTheyCannotMatch) {
  RuleSet s;
  const auto partial = [&](Id id) { return s.add(make_mode_wrapper(id, MatchMode::Partial)); };
  const Id verb = s.add(make_symbol(make_class({{"品詞", "D"}})));
  const Id any = s.add(make_symbol(make_class({})));
  const Id head = s.add(make_head());
  const Id rat = s.word("鼠");
  // A character reported wherever it stands except in a word of its own.
  s.rule("rat", s.add(make_logical_and({partial(rat), s.add(make_logical_not(s.word("鼠")))})));
  s.rule("verb form", s.add(make_logical_and({verb, partial(s.add(make_symbol(make_enum({"落さ", "落し"}))))})));
  // A condition on the surface column can be guarded like a word, by equality, though a class has
  // no first words to be filed under.
  s.rule("surface class", s.add(make_symbol(make_class({{"表層形", "x"}}))));
  s.rule("head, any", s.add(make_sequence({head, any})));
  s.rule("any", any);
  // Tells whether a guard hides an error: the dummy must still be reached at each token containing
  // "b", and at no other.
  s.rule("undefined after b", s.add(make_logical_and({partial(s.word("b")), s.add(make_dummy())})));
  s.rule("ab or z", s.add(make_choice({partial(s.word("ab")), partial(s.word("z"))})));
  s.rule("rat, any", s.add(make_sequence({partial(rat), any})));
  const RuleStartIndex index = RuleStartIndex::build(s.rules(), s.arena());
  // Guard slots are places in the unrestricted list. They equal the rule numbers here only because
  // all the rules are unrestricted, which the check on slot 4 relies on.
  ASSERT_EQ(index.unrestricted.size(), s.rules().size());
  EXPECT_EQ(index.guards.guarded_count(), s.rules().size() - 1);
  EXPECT_FALSE(index.guards.guarded(4));  // any

  // Both shortcuts are taken out of the copy, the guards and the first tests, so each rule is
  // tried at every token and gives the reference result.
  RuleStartIndex unguarded = index;
  unguarded.guards = StartGuards{};
  unguarded.first_tests.clear();
  const auto D = features({"D"});
  const std::vector<std::vector<Token>> lines = {
      words({"鼠", "大鼠", "x", "鼠"}),
      make_tokens({{"落し", D}, {"落す", D}, {"x落さ", D}, {"落し", features({"N"})}, {"x", D}}),
      words({"xx", "aab", "zz", "a", "b"}),
      words({"ab", "z", "鼠z", "", "x"}),
      words({"a", "xb"}),
      words({"b"}),
      words({}),
  };
  for (const auto& line : lines) {
    std::string text;
    for (const Token& t : line) text += std::string(t.surface_text()) + " ";
    SCOPED_TRACE(text);
    ParseContext a(s.shared()), b(s.shared());
    auto guarded = match_line(s.rules(), index, a, std::nullopt, line);
    auto plain = match_line(s.rules(), unguarded, b, std::nullopt, line);
    ASSERT_EQ(guarded.ok(), plain.ok());
    // A failed result has no captures to read, so only the errors are compared. Lines with a "b"
    // in some surface end here.
    if (!guarded.ok()) {
      EXPECT_EQ(guarded.error(), plain.error());
      continue;
    }
    EXPECT_EQ(ends_of(*guarded), ends_of(*plain));
  }
  // The rule that fails does so only where its text stands.
  ParseContext ctx(s.shared());
  EXPECT_TRUE(match_line(s.rules(), index, ctx, std::nullopt, words({"a", "x"})).ok());
  EXPECT_FALSE(match_line(s.rules(), index, ctx, std::nullopt, words({"a", "xb"})).ok());
  auto rats = match_line(s.rules(), index, ctx, std::nullopt, words({"鼠", "大鼠", "x", "鼠の"}));
  ASSERT_TRUE(rats.ok());
  // Position 0 is the word on its own, which the rule excludes; 大鼠 and 鼠の contain it and match.
  EXPECT_EQ(ends_of(*rats)[0], (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(ends_of(*rats)[2], (std::vector<std::size_t>{2}));
  EXPECT_EQ(ends_of(*rats)[3], (std::vector<std::size_t>{0}));
}

TEST(MatchRecord, FromCaptures) {
  const auto line = words({"甲", "の", "「", "乙"});
  struct Case {
    CapturePtr capture;
    std::optional<MatchRecord> expected;
  };
  // The text follows the order in which the capture lists its tokens, and the start belongs to the
  // first listed, not the leftmost: {3, 0} gives 乙甲 at 3. Attributes leave the record unchanged,
  // and a capture listing no token gives no record.
  const std::vector<Case> cases = {
      {capture_index(2), MatchRecord{"「", 2, 1}},
      {capture_indices({2, 3}), MatchRecord{"「乙", 2, 2}},
      {capture_indices({3, 0}), MatchRecord{"乙甲", 3, 2}},
      {capture_attributed({{0, "x"}}, {0, 1}), MatchRecord{"甲の", 0, 2}},
      {capture_none(), std::nullopt},
      {capture_indices({}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(match_record(*c.capture, line), c.expected);
}

TEST(RenderMessage, MatchedPartsStandForTheText) {
  const std::vector<std::optional<std::string>> parts = {"JsYy9401,", "「", std::nullopt, "」", "は常用漢字外です。"};
  EXPECT_EQ(render_message(parts, "藺"), "JsYy9401,「藺」は常用漢字外です。");
  // Every absent part is filled with the matched text, not just the first, and an empty part list
  // gives an empty message.
  const std::vector<std::optional<std::string>> twice = {std::nullopt, "/", std::nullopt};
  EXPECT_EQ(render_message(twice, "x"), "x/x");
  EXPECT_EQ(render_message({}, "x"), "");
}

}  // namespace
}  // namespace word_usage::matcher
