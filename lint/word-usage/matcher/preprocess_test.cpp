/*
 * Checks how a token's first feature is replaced by a code from a tree of feature paths, how
 * captured tokens merge into one, and how merge rules run over a line before that conversion. The
 * tests go from the parts to the whole: the converter and merge_tokens on their own, then
 * preprocess, which uses both. Where a quicker way exists (kept words, merged_field, first sets,
 * first tests), it is held against the plain result. A ParseContext carries the preprocess flag,
 * which decides whether attribute blocks take effect.
 */
#include "lint/word-usage/matcher/preprocess.hpp"

#include <gtest/gtest.h>

#include <set>

#include "lint/word-usage/matcher/test_tokens.hpp"

namespace word_usage::matcher {
namespace {

using namespace testing;

// 名詞 and 名詞/普通名詞 both carry codes, while 名詞/条文番号 exists merely as a step on the way to 条 and has
// none. A token that stops at that middle node keeps its own label and does not fall back to N.
// The article number test relies on the path that ends in NH 条.
PosConverter base_converter() {
  PosConverter c;
  c.root().insert({"名詞"}, "N");
  c.root().insert({"名詞", "普通名詞"}, "NF");
  c.root().insert({"名詞", "条文番号", "条"}, "NH 条");
  c.root().insert({"助詞"}, "JO");
  c.root().insert({"助詞"}, "J");  // a later item with the same path wins
  return c;
}

TEST(PosConverter, DeepestNodeDecides) {
  const PosConverter c = base_converter();
  struct Case {
    std::vector<std::string> features;
    std::string pos;
  };
  // For 名詞, 一般 the walk goes down to 名詞, finds no child 一般 and stops there, which gives N. For 動詞
  // the root has no such child, so the walk ends at the root, which has no code, and the token
  // stays as it was.
  const std::vector<Case> cases = {
      {features({"名詞", "一般"}), "N"},
      {features({"名詞", "普通名詞"}), "NF"},
      {features({"名詞", "条文番号", "条"}), "NH 条"},
      {features({"名詞", "条文番号", "項"}), "名詞"},  // the middle node has no code
      {features({"助詞", "格助詞"}), "J"},
      {features({"動詞", "自立"}), "動詞"},
      {{"名詞"}, "名詞"},  // fewer features than the path it reaches
      {{}, ""},
  };
  for (const Case& k : cases) {
    Token t = make_tokens({{"x", {}}}).front();
    t.set_features(Token::make_features(k.features));
    Token out = c.convert(t);
    EXPECT_EQ(out.feature_list().empty() ? "" : out.feature_list()[0], k.pos);
    // Conversion replaces the first feature and neither adds nor drops one, so an empty list stays
    // empty.
    EXPECT_EQ(out.feature_list().size(), k.features.size());
  }
}

// A kept converter's words are the words it makes afresh, for dictionary
// words met again, for words of their own (never looked up) and past the
// point where the kept words are forgotten.
TEST(PosConverter, KeptWordsAreTheWordsMadeAfresh) {
  const PosConverter c = base_converter();
  // Dictionary words: lasting, one object each for the life of the test.
  static const std::vector<Token::Features> lists = {
      Token::make_features(features({"名詞", "普通名詞"})), Token::make_features(features({"助詞", "格助詞"})),
      Token::make_features(features({"動詞", "自立"})), Token::make_features({"名詞"})};
  // ConvertedWords uses the address of such a word as its key, so equal words at different
  // addresses count as separate entries. That is what lets the vector of 名 words further down fill
  // the store.
  static const std::vector<lint_core::TokenWord> dictionary = {
      {"契約", lists[0]}, {"の", lists[1]}, {"する", lists[2]}, {"甲", lists[3]}};
  std::vector<Token> line;
  // Four words repeat over 1034 tokens, so after their first meetings they can be answered from
  // the store. The token added after the loop gets the index kConvertedWordsKept + 10, by which
  // the last check finds it again.
  for (std::size_t i = 0; i < kConvertedWordsKept + 10; ++i) {
    Token t;
    t.word = Token::Word::lasting(dictionary[i % dictionary.size()]);
    line.push_back(t);
  }
  line.push_back(make_tokens({{"髙", features({"名詞", "普通名詞"}), true}}).front());
  // More dictionary words than are kept: the kept ones are forgotten on the way.
  static std::vector<lint_core::TokenWord> many;
  many.reserve(kConvertedWordsKept + 5);
  for (std::size_t i = 0; i < kConvertedWordsKept + 5; ++i) many.push_back({"名", lists[i % 2]});
  // Addresses are taken in a loop of its own, once the vector is complete, so that no later
  // push_back can move a word a token already refers to.
  for (const lint_core::TokenWord& w : many) {
    Token t;
    t.word = Token::Word::lasting(w);
    line.push_back(t);
  }
  ConvertedWords kept;
  // One pass meets 4 + 1029 = 1033 different dictionary words, nine more than the 1024 that may be
  // kept, so the store has to be emptied during the first pass. The second pass starts from
  // whatever was left in it, not from an empty store.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Token& t : line) {
      const Token fresh = c.convert(t);
      const Token from_kept = c.convert(t, &kept);
      EXPECT_EQ(from_kept, fresh);
      EXPECT_EQ(from_kept.feature_list(), fresh.feature_list());
      ASSERT_LE(kept.size(), kConvertedWordsKept);
    }
  }
  // A word met again is the one made the first time.
  kept.clear();
  const Token first = c.convert(line[0], &kept);
  EXPECT_EQ(c.convert(line[0], &kept).word, first.word);
  EXPECT_EQ(kept.size(), 1u);
  // A word of its own is never kept.
  c.convert(line[kConvertedWordsKept + 10], &kept);
  EXPECT_EQ(kept.size(), 1u);
}

// Each field read off a capture is the field of the token merge_tokens makes.
TEST(MergeTokens, MergedFieldIsTheMergedTokensField) {
  // The token at index 2 has just two features, so it lacks the fields that merging joins; the
  // cases place it first, later or nowhere.
  const auto line = make_tokens({
      {"で", features({"助詞", "格助詞", "一般", "*", "*", "*", "で", "デ", "デ"})},
      {"の", features({"助詞", "連体化", "*", "*", "*", "*", "の", "ノ", "ノ"})},
      {"甲", {"名詞", "一般"}},
      {"第", features({"接頭詞", "数接続", "*", "*", "*", "*", "第", "ダイ"})},
  });
  struct Case {
    const char* name;
    CapturePtr capture;
  };
  // The line has indexes 0 to 3, so position 9 lies past its end. The order within a list matters:
  // {1, 0, 3} starts from token 1, not from the leftmost token.
  const std::vector<Case> cases = {
      {"a run", capture_indices(Positions::run(0, 2))},
      {"a list out of order", capture_indices({1, 0, 3})},
      {"a short list first", capture_indices({2, 0, 1})},
      {"a short list later", capture_indices({0, 2, 3})},
      {"positions past the line", capture_indices({1, 9, 0})},
      {"the first past the line", capture_indices({9, 0})},
      {"one position", capture_index(3)},
      {"nothing", capture_none()},
      {"no positions", capture_indices(Positions())},
      {"assignments", capture_attributed({{0, "名詞"}, {7, "カナ"}, {9, "X"}, {12, "past"}}, {0, 1})},
      {"assignments on a short list", capture_attributed({{1, "固有"}, {7, "カナ"}}, {2, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Token> merged = merge_tokens(*c.capture, line);
    EXPECT_EQ(merges_into_token(*c.capture, line), merged.has_value());
    // The expected values are read from the merged token itself, so a change to the merging needs
    // no new numbers here, but merge_tokens and merged_field have to change together. The loop
    // runs one past kSurfaceFeature to cover a field that is neither a feature nor the surface.
    for (std::size_t field = 0; field <= kSurfaceFeature + 1; ++field) {
      SCOPED_TRACE(field);
      std::optional<std::string> expected;
      if (merged && field == kSurfaceFeature) expected = std::string(merged->surface_text());
      if (merged && field < merged->feature_list().size()) expected = merged->feature_list()[field];
      EXPECT_EQ(merged_field(*c.capture, line, field), expected);
    }
  }
}

TEST(MergeTokens, JoinsSurfacesAndReadings) {
  const auto line = make_tokens({
      {"で", features({"助詞", "格助詞", "一般", "*", "*", "*", "で", "デ", "デ"})},
      {"の", features({"助詞", "連体化", "*", "*", "*", "*", "の", "ノ", "ノ"})},
      {"甲", {"名詞", "一般"}},
  });
  auto merged = merge_tokens(*capture_indices({0, 1}), line);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->surface_text(), "での");
  // Features 6, 7 and 8 are joined in capture order (で + の, then デ + ノ twice), while 0 to 5 come
  // from the first captured token, so the 連体化 of の is lost.
  EXPECT_EQ(merged->feature_list(), features({"助詞", "格助詞", "一般", "*", "*", "*", "での", "デノ", "デノ"}));
  EXPECT_EQ(merged->char_start, 0u);
  // The line's own tokens are not touched.
  EXPECT_EQ(line[0].surface_text(), "で");
  EXPECT_EQ(line[0].feature_list()[6], "で");

  // Assignments: the surface and a feature; indexes past the list are ignored.
  auto attributed = merge_tokens(*capture_attributed({{0, "名詞"}, {9, "X"}, {8, "ignored"}}, {2, 0}), line);
  ASSERT_TRUE(attributed);
  EXPECT_EQ(attributed->surface_text(), "X");
  // Position 2 is listed first, so 甲 supplies the two features and the char_start of 2, although
  // token 0 lies further left. Index 8 does not exist in a list of two, and the assigned surface X
  // replaces the joined 甲で.
  EXPECT_EQ(attributed->feature_list(), (std::vector<std::string>{"名詞", "一般"}));
  EXPECT_EQ(attributed->char_start, 2u);

  EXPECT_FALSE(merge_tokens(*capture_none(), line));
  EXPECT_FALSE(merge_tokens(*capture_indices({}), line));
}

// Builds parsers in one arena and hands out their ids, so children are added before the parsers
// that refer to them. The arena number 11 is repeated in the hand-written Id{500, 11} of the
// attribute block test, so the two must change together.
class PreprocessFixture {
 public:
  PreprocessFixture() : arena_(std::make_shared<ParserArena>(11)) {}
  Id word(const std::string& w) { return arena_->add(make_symbol(make_enum({w}))); }
  Id add(ParserPtr p) { return arena_->add(std::move(p)); }
  // Puts a parser in the place of one already added while its id stays valid. This is how a rule
  // that refers to itself is made: add a placeholder, build the children from its id, then replace
  // it.
  bool replace(Id id, ParserPtr p) { return arena_->replace(id, std::move(p)); }
  ArenaPtr arena() const { return arena_; }

 private:
  std::shared_ptr<ParserArena> arena_;
};

std::vector<std::string> surfaces(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens) out.emplace_back(t.surface_text());
  return out;
}

TEST(Preprocess, MergesAndConverts) {
  PreprocessFixture f;
  const Id de_no = f.add(make_sequence({f.word("で"), f.word("の")}));
  const Id ab = f.add(make_sequence({f.word("a"), f.word("b")}));
  const Id bc = f.add(make_sequence({f.word("b"), f.word("c")}));
  const Id abc = f.add(make_sequence({f.word("a"), f.word("b"), f.word("c")}));
  const Id a = f.word("a");
  // Takes b without capturing it.
  const Id silent_b = f.add(make_logical_and({f.add(make_sequence({})), f.word("b")}));
  const Id skip_b = f.add(make_sequence({f.word("a"), silent_b, f.word("c")}));
  // A line head matches without capturing a token, so this rule gives nothing to merge and must
  // not keep another rule from merging.
  const Id nothing = f.add(make_head());
  const PosConverter converter = base_converter();

  struct Case {
    const char* name;
    std::vector<Id> rules;
    std::vector<std::string> line;
    std::vector<std::string> expected;
  };
  // When two rules match at one start, their place in the list decides and not their length: {ab,
  // abc} gives abc, while {abc, ab} gives ab and leaves c. When a match starts inside an accepted
  // one, the list order does not help it: bc starts at 1, within ab over 0 and 1, so it is dropped
  // in either order.
  const std::vector<Case> cases = {
      {"で + の", {de_no}, {"甲", "での", "で", "の", "で"}, {"甲", "での", "での", "で"}},
      {"non-overlapping left to right", {ab}, {"a", "b", "a", "b"}, {"ab", "ab"}},
      {"later rule wins at one start", {ab, abc}, {"a", "b", "c"}, {"abc"}},
      {"earlier rule wins at one start when listed last", {abc, ab}, {"a", "b", "c"}, {"ab", "c"}},
      {"overlapping later start dropped", {ab, bc}, {"a", "b", "c"}, {"ab", "c"}},
      {"overlapping: the earlier start is kept", {bc, ab}, {"a", "b", "c"}, {"ab", "c"}},
      {"single-token match", {a}, {"a", "b"}, {"a", "b"}},
      {"tokens inside a span but not captured are dropped", {skip_b}, {"a", "b", "c", "d"}, {"ac", "d"}},
      {"a match without tokens moves on", {nothing, ab}, {"a", "b"}, {"ab"}},
      {"no rules", {}, {"a"}, {"a"}},
      {"empty line", {ab}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The context is reused for three runs. Since preprocess clears the memo, the filtered runs
    // parse afresh and do not simply repeat the answers of the first.
    ParseContext ctx(f.arena());
    auto out = preprocess(c.rules, words(c.line), ctx, converter);
    ASSERT_TRUE(out.ok()) << out.error().display();
    EXPECT_EQ(surfaces(*out), c.expected);
    EXPECT_TRUE(ctx.preprocess);
    // Rules tried only where their first sets let them start: the same merges.
    const std::vector<FirstSet> starts = merge_rule_starts(c.rules, *f.arena());
    auto filtered = preprocess(c.rules, words(c.line), ctx, converter, starts);
    ASSERT_TRUE(filtered.ok()) << filtered.error().display();
    EXPECT_EQ(surfaces(*filtered), c.expected);
    // And only at tokens that pass one of their first tests: the same merges.
    const std::vector<FirstTests> tests = merge_rule_first_tests(c.rules, *f.arena());
    auto tested = preprocess(c.rules, words(c.line), ctx, converter, starts, tests);
    ASSERT_TRUE(tested.ok()) << tested.error().display();
    EXPECT_EQ(surfaces(*tested), c.expected);
  }
}

TEST(Preprocess, FirstTestsOfEachKindOfParser) {
  PreprocessFixture f;
  const Id a = f.word("a");
  const Id b = f.word("b");
  const Id c = f.word("c");
  const Id noun = f.add(make_symbol(make_class({{"品詞", "名詞"}})));
  // A rule that reaches itself at its own position: X = (X "b") / "a".
  const Id left = f.add(make_dummy());
  // Built from the placeholder's id, so after the replacement the choice leads back to itself
  // before a token is taken. Collecting first tests has to stop at that point instead of recursing
  // without end, and the answer is then that nothing is known.
  const Id left_seq = f.add(make_sequence({left, b}));
  ASSERT_TRUE(f.replace(left, make_choice({left_seq, a})));
  // Choices wider than the list kept: the same two tests along many paths,
  // and as many different tests.
  std::vector<Id> repeated, different;
  // The inclusive bound makes one alternative more than kMaxFirstTests. The repeated list still
  // holds two distinct tests and stays usable, while the list of different words passes the limit
  // and falls back to any.
  for (std::size_t k = 0; k <= kMaxFirstTests; ++k) {
    repeated.push_back(f.add(make_sequence({k % 2 == 0 ? a : b, c})));
    different.push_back(f.word("w" + std::to_string(k)));
  }
  struct Case {
    const char* name;
    Id rule;
    bool any;
    std::vector<std::string> met;      // surfaces that pass
    std::vector<std::string> not_met;  // surfaces that pass none
  };
  // When any is true, no token can be ruled out, so those cases list no surfaces. In the sequence
  // a?, b*, c the first token may be a, b or c, because the first two children can match nothing.
  // If the children are all optional, the whole can match without a token and nothing is known. A
  // test also keeps its mode: under Partial, a is met by xax.
  const std::vector<Case> cases = {
      {"sequence: its first child", f.add(make_sequence({a, b})), false, {"a"}, {"b", "ab"}},
      {"sequence after an optional first child: both",
       f.add(make_sequence({f.add(make_repeat(a, 0, 1)), f.add(make_repeat(b, 0, std::nullopt)), c})), false,
       {"a", "b", "c"}, {"d"}},
      {"sequence of optional children only", f.add(make_sequence({f.add(make_repeat(a, 0, 1))})), true, {}, {}},
      {"choice: every alternative", f.add(make_choice({a, f.add(make_sequence({b, c}))})), false, {"a", "b"}, {"c"}},
      {"repetition with a minimum", f.add(make_repeat(a, 1, std::nullopt)), false, {"a"}, {"b"}},
      {"repetition without", f.add(make_repeat(a, 0, std::nullopt)), true, {}, {}},
      {"conjunction: its first child", f.add(make_logical_and({a, b})), false, {"a"}, {"b"}},
      {"conjunction after a line head and an optional child: the next child",
       f.add(make_logical_and({f.add(make_head()), f.add(make_repeat(c, 0, 1)), b})), false, {"b"}, {"a", "c"}},
      {"conjunction after a negation: nothing known", f.add(make_logical_and({f.add(make_logical_not(c)), b})), true,
       {}, {}},
      {"negation", f.add(make_logical_not(a)), true, {}, {}},
      {"partial mode", f.add(make_mode_wrapper(a, MatchMode::Partial)), false, {"xax"}, {"x"}},
      {"attribute block: its inner parser", f.add(make_convert_layer({{"品詞", AttributeValue::literal("X")}}, a)),
       false, {"a"}, {"b"}},
      {"line head", f.add(make_sequence({f.add(make_head()), a})), true, {}, {}},
      {"a rule reaching itself", left, true, {}, {}},
      {"an id of no parser", Id{9999, f.arena()->arena_id()}, true, {}, {}},
      {"a test met along several paths: listed once", f.add(make_choice(repeated)), false, {"a", "b"}, {"c"}},
      {"more different tests than are kept", f.add(make_choice(different)), true, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Id rules[] = {k.rule};
    // The result refers to token tests inside the arena, so the fixture has to outlive it.
    const FirstTests tests = merge_rule_first_tests(rules, *f.arena()).front();
    EXPECT_EQ(tests.any, k.any);
    for (const std::string& s : k.met) EXPECT_TRUE(tests.met_by(words({s}).front())) << s;
    for (const std::string& s : k.not_met) EXPECT_FALSE(tests.met_by(words({s}).front())) << s;
  }
  // A class: its features.
  const Id rules[] = {noun};
  const FirstTests tests = merge_rule_first_tests(rules, *f.arena()).front();
  EXPECT_FALSE(tests.any);
  // Both tokens have the surface 甲 and differ in the first feature, which shows that a class is
  // tested on features.
  EXPECT_TRUE(tests.met_by(make_tokens({{"甲", features({"名詞"})}}).front()));
  EXPECT_FALSE(tests.met_by(make_tokens({{"甲", features({"動詞"})}}).front()));
}

TEST(Preprocess, RulesStartingAtAToken) {
  PreprocessFixture f;
  const Id a = f.word("a"), b = f.word("b");
  const Id noun = f.add(make_symbol(make_class({{"品詞", "名詞"}})));
  const Id head = f.add(make_head());
  // 70 rules, so that the set of rules takes two words: rule k is
  // k % 5 == 0: "a" "b"        (first set {a}, first test a)
  // k % 5 == 1: noun "b"       (starts anywhere, first test noun)
  // k % 5 == 2: ^ "a"          (first set: the line head and {a})
  // k % 5 == 3: !"a"           (anywhere, no first test known)
  // k % 5 == 4: ("a" / noun) "b"  (anywhere, first tests a and noun)
  const Id kinds[] = {
      f.add(make_sequence({a, b})),
      f.add(make_sequence({noun, b})),
      f.add(make_sequence({head, a})),
      f.add(make_logical_not(a)),
      f.add(make_sequence({f.add(make_choice({a, noun})), b})),
  };
  std::vector<Id> rules;
  for (std::size_t k = 0; k < 70; ++k) rules.push_back(kinds[k % 5]);
  const std::vector<FirstSet> starts = merge_rule_starts(rules, *f.arena());
  const std::vector<FirstTests> tests = merge_rule_first_tests(rules, *f.arena());
  struct Case {
    const char* name;
    testing::TokenSpec token;
    std::size_t position;
    std::set<std::size_t> kinds;  // of the rules tried
  };
  // The filter may let through a rule that then fails, but it must not hold back one that could
  // match. Kind 2 shows this: a noun at position 0 passes because of the line head, though the
  // rule also wants an a there, and the same noun at position 2 does not. Kind 3 has nothing known
  // and is tried in all five cases.
  const std::vector<Case> cases = {
      {"a inside the line", {"a", {}}, 3, {0, 2, 3, 4}},
      {"a at the head", {"a", {}}, 0, {0, 2, 3, 4}},
      {"a noun at the head", {"甲", features({"名詞"})}, 0, {1, 2, 3, 4}},
      {"a noun inside", {"甲", features({"名詞"})}, 2, {1, 3, 4}},
      {"neither", {"b", {}}, 1, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Token token = make_tokens({c.token}).front();
    std::vector<std::uint64_t> tried;
    MergeRuleStarts(rules.size(), starts, tests).starting_at(token, c.position, tried);
    ASSERT_EQ(tried.size(), 2u);
    for (std::size_t k = 0; k < rules.size(); ++k) {
      // Rule k is bit k % 64 of word k / 64, so rule 69 is bit 5 of word 1. The shift binds
      // tighter than the &, so the mask applies to the shifted word.
      EXPECT_EQ((tried[k / 64] >> (k % 64) & 1) != 0, c.kinds.contains(k % 5)) << "rule " << k;
    }
    // Nothing known: every rule.
    MergeRuleStarts(rules.size(), {}, {}).starting_at(token, c.position, tried);
    // The first word is full and the second has its low six bits, (1 << 6) - 1 = 63, for rules 64
    // to 69. Bits past the last rule must stay clear, or a caller walking the set bits would reach
    // a rule that does not exist.
    EXPECT_EQ(tried, (std::vector<std::uint64_t>{~std::uint64_t{0}, (std::uint64_t{1} << 6) - 1}));
  }
}

TEST(Preprocess, TokensAreConvertedAfterMerging) {
  PreprocessFixture f;
  const Id de_no = f.add(make_sequence({f.word("で"), f.word("の")}));
  const auto line = make_tokens({
      {"で", features({"助詞", "格助詞", "一般", "*", "*", "*", "で", "デ", "デ"})},
      {"の", features({"助詞", "連体化", "*", "*", "*", "*", "の", "ノ", "ノ"})},
      {"甲", features({"名詞", "一般"})},
  });
  ParseContext ctx(f.arena());
  const Id rules[] = {de_no};
  auto out = preprocess(rules, line, ctx, base_converter());
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 2u);
  // The merged token takes 助詞 from で, and the converter then turns it into J; 格助詞 has no node
  // below 助詞, so the walk ends there. The joined fields 6 to 8 come through the conversion
  // unchanged.
  EXPECT_EQ((*out)[0].feature_list(), features({"J", "格助詞", "一般", "*", "*", "*", "での", "デノ", "デノ"}));
  EXPECT_EQ((*out)[1].feature_list()[0], "N");
  // Character positions still refer to the original line: 甲 is now the second token but keeps its
  // start of 2.
  EXPECT_EQ((*out)[1].char_start, 2u);
}

// 第 + a number + 条, with blocks as the base definitions write them.
TEST(Preprocess, ArticleNumberBecomesOneToken) {
  PreprocessFixture f;
  const Id ordinal_mark = f.word("第");
  // 数: a repetition of digits, each assigning its reading.
  const Id digit = f.add(make_convert_layer({{"読み", AttributeValue::derived("表層形")}},
                                            f.add(make_symbol(make_class({{"品詞1", "数"}})))));
  // The minimum of 1 keeps 第 followed directly by 条 from matching.
  const Id number = f.add(make_repeat(digit, 1, std::nullopt));
  const Id article_mark = f.add(make_convert_layer({{"品詞2", AttributeValue::literal("条")}}, f.word("条")));
  // This outer block sets features 0 and 1, the block around 条 sets 2, and the block around a
  // digit sets 7. Together the first three spell the path 名詞, 条文番号, 条, for which the converter has
  // the code NH 条.
  const Id article = f.add(make_convert_layer(
      {{"品詞", AttributeValue::literal("名詞")}, {"品詞1", AttributeValue::literal("条文番号")}},
      f.add(make_sequence({ordinal_mark, number, article_mark}))));
  const auto line = make_tokens({
      {"甲", features({"名詞", "一般"})},
      {"第", features({"接頭詞", "数接続", "*", "*", "*", "*", "第", "ダイ", "ダイ"})},
      {"３", features({"名詞", "数", "*", "*", "*", "*", "３", "サン", "サン"})},
      {"条", features({"名詞", "接尾", "助数詞", "*", "*", "*", "条", "ジョウ", "ジョウ"})},
  });
  ParseContext ctx(f.arena());
  const Id rules[] = {article};
  auto out = preprocess(rules, line, ctx, base_converter());
  ASSERT_TRUE(out.ok()) << out.error().display();
  ASSERT_EQ(out->size(), 2u);
  const Token& t = (*out)[1];
  EXPECT_EQ(t.surface_text(), "第３条");
  EXPECT_EQ(t.char_start, 1u);
  // Feature 7 is the ３ that the digit block took from the surface, and it replaces the joined
  // reading. Feature 8 is assigned by no block, so it is the joined ダイ + サン + ジョウ.
  EXPECT_EQ(t.feature_list(),
            (std::vector<std::string>{"NH 条", "条文番号", "条", "*", "*", "*", "第３条", "３", "ダイサンジョウ"}));

  // Outside the preprocess run the blocks change nothing.
  ParseContext plain(f.arena());
  // Position 1 is the token 第, where the article starts.
  auto r = parse_by_id(plain, line, article, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->matched);
  EXPECT_EQ(r->capture->kind, Capture::Kind::Indices);
}

TEST(Preprocess, AttributeBlocks) {
  PreprocessFixture f;
  const Id x = f.word("x");
  const auto line = make_tokens({{"x", features({"名詞", "一般", "*", "*", "*", "*", "x", "エックス", "エックス"})}});
  struct Case {
    const char* name;
    AttributeMap attributes;
    std::optional<std::string> error;
    Attributes assigned;
  };
  // The names stand for feature indexes: 品詞 and pos for 0, 原形 for 6, 読み for 7. The derived case
  // copies feature 7, エックス, into feature 6. An unknown name fails the parse whether it is the
  // target or the source.
  const std::vector<Case> cases = {
      {"literal", {{"品詞", AttributeValue::literal("動詞")}}, std::nullopt, {{0, "動詞"}}},
      {"two names of one feature: the later name wins",
       {{"pos", AttributeValue::literal("a")}, {"品詞", AttributeValue::literal("b")}}, std::nullopt, {{0, "b"}}},
      {"derived", {{"原形", AttributeValue::derived("読み")}}, std::nullopt, {{6, "エックス"}}},
      {"invalid target", {{"品詞4", AttributeValue::literal("a")}}, "Invalid feature name: 品詞4", {}},
      {"invalid source", {{"品詞", AttributeValue::derived("nope")}}, "Invalid feature name: nope", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Id layer = f.add(make_convert_layer(c.attributes, x));
    ParseContext ctx(f.arena());
    // Set by hand, because parse_by_id is called directly and preprocess, which would set the
    // flag, does not run here.
    ctx.preprocess = true;
    ParseResult r = parse_by_id(ctx, line, layer, 0);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), *c.error);
      // Outside the preprocess run the block is never evaluated.
      ParseContext plain(f.arena());
      EXPECT_TRUE(parse_by_id(plain, line, layer, 0).ok());
      // A failed result holds no capture, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->capture->kind, Capture::Kind::Attributed);
    EXPECT_EQ(r->capture->assignments(), c.assigned);
    EXPECT_EQ(r->capture->positions, std::vector<std::size_t>{0});
  }

  // Nested blocks add up; the outer block's entry wins over an inner one.
  const Id inner = f.add(make_convert_layer(
      {{"品詞2", AttributeValue::literal("条")}, {"品詞", AttributeValue::literal("inner")}}, x));
  const Id outer = f.add(make_convert_layer({{"品詞", AttributeValue::literal("名詞")}}, inner));
  ParseContext ctx(f.arena());
  ctx.preprocess = true;
  ParseResult r = parse_by_id(ctx, line, outer, 0);
  ASSERT_TRUE(r.ok());
  // The inner block gives index 0 the value inner and index 2 the value 条; the outer block then
  // overwrites index 0 and leaves 2 alone.
  EXPECT_EQ(r->capture->assignments(), (Attributes{{0, "名詞"}, {2, "条"}}));

  // A bad inner id.
  const Id broken = f.add(make_convert_layer({}, Id{500, 11}));
  // The id carries the fixture's own arena number, so it is the index 500 that cannot be found.
  EXPECT_EQ(parse_by_id(ctx, line, broken, 0).error().display(), "Mode wrapper parser with ID Id { idx: 500 } not found");
}

}  // namespace
}  // namespace word_usage::matcher
