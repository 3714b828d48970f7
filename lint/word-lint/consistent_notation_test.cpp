/*
 * Exercises the rule on hand-made tokens, comparing the groups it reports with exact surfaces,
 * spans and counts. Features strings stand in for the analyser's output, a builder turns them into
 * lines, and one helper takes blocks of lines through a complete run and returns the output in
 * sorted order. The tests cover grouping, character offsets over lines and long gaps, ignore
 * rules, the features cache and the reading of rule lists. Several tests use one rule object for
 * many runs, so they also show that a run's result does not depend on the runs before it.
 */
#include "lint/word-lint/consistent_notation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "lint/test-support/hand_tokens.hpp"
#include "lint/test-support/summary_run.hpp"

namespace word_lint::consistent_notation {
namespace {

using hand_tokens::Piece;
using lint_core::Inconsistency;
using lint_core::InconsistencyOutput;
using lint_core::InconsistentItem;
using lint_core::Line;

// Counted from 0, column 7 is the reading and column 6 the base form. Column 6 is not part of the
// key, so 及び here and および in the next list both give オヨビ, 接続詞, *, *, * and count as one word.
const std::string kOyobiConj = "接続詞,*,*,*,*,*,及び,オヨビ,オヨビ";
const std::string kOyobiKanaConj = "接続詞,*,*,*,*,*,および,オヨビ,オヨビ";
// Same reading as the conjunction but another part of speech and sub-class, so it joins that group
// only when a rule maps its key.
const std::string kOyobiParticle = "助詞,接続助詞,*,*,*,*,及び,オヨビ,オヨビ";
const std::string kOkonau = "動詞,自立,*,*,五段・ワ行促音便,基本形,行う,オコナウ,オコナウ";
const std::string kOkonauOkuri = "動詞,自立,*,*,五段・ワ行促音便,基本形,行なう,オコナウ,オコナウ";
// Differs from 行う above in columns 5 and 7, the conjugated form and the reading, so its key is
// another one although the verb is the same.
const std::string kOkonawa = "動詞,自立,*,*,五段・ワ行促音便,未然形,行う,オコナワ,オコナワ";
const std::string kTorikeshi = "名詞,サ変接続,*,*,*,*,取消,トリケシ,トリケシ";
const std::string kTorikeshiOkuri = "名詞,サ変接続,*,*,*,*,取り消し,トリケシ,トリケシ";
// The second column separates the prefixes: 名詞接続 is left out of the comparison, while 動詞接続 below
// is compared. 御 occurs in both kinds, with the readings ゴ and オ, so its surface alone does not
// decide.
const std::string kGo = "接頭詞,名詞接続,*,*,*,*,御,ゴ,ゴ";
const std::string kGoKana = "接頭詞,名詞接続,*,*,*,*,ご,ゴ,ゴ";
const std::string kO = "接頭詞,動詞接続,*,*,*,*,お,オ,オ";
const std::string kOKanji = "接頭詞,動詞接続,*,*,*,*,御,オ,オ";
const std::string kKou = "名詞,固有名詞,*,*,*,*,甲,コウ,コウ";
// Ends at column 6, so there is no reading to build a key from.
const std::string kUnknown = "名詞,一般,*,*,*,*,*";
// Long enough for a key, but the reading is the placeholder *. If that were taken as a reading, ああ
// and アア would form a group under it.
const std::string kNoReading = "感動詞,*,*,*,*,*,ああ,*,*";
const std::string kNoReadingKana = "感動詞,*,*,*,*,*,アア,*,*";
const std::string kShort = "感動詞,*,*,*,*,*,ああ";
const std::string kShortKana = "感動詞,*,*,*,*,*,アア";

// Blocks of lines, run through the rule as a store's first run does: reset,
// a summary of every block (with the features cache dropped before each when
// asked), then check_summaries with the blocks numbered from 0.
using Blocks = std::vector<std::vector<Line>>;

// The first number of an expected span is the block's position in `blocks`, the other two are its
// start and end in characters.
InconsistencyOutput run(ConsistentNotationLint& rule, const Blocks& blocks, bool drop_cache_per_block = false) {
  lint_core::LintContext context;
  summary_run::run(rule, context, blocks, 0, [&] {
    if (drop_cache_per_block) rule.drop_feature_cache();
  });
  // Throws when the output is absent or of another type, so even a run without groups must store
  // an empty one. The cast copies it, and sorting leaves the context as it was.
  auto out = std::any_cast<InconsistencyOutput>(context.outputs.at("unamiously"));
  // Orders are not defined: compare sorted.
  for (auto& inconsistency : out.inconsisitencies) {
    // Strings compare by bytes, which puts hiragana before kanji: および comes before 及び. Expected
    // lists have to be written in that order.
    std::sort(inconsistency.items.begin(), inconsistency.items.end(),
              [](const InconsistentItem& a, const InconsistentItem& b) { return a.text < b.text; });
  }
  std::sort(out.inconsisitencies.begin(), out.inconsisitencies.end(),
            [](const Inconsistency& a, const Inconsistency& b) { return a.key < b.key; });
  return out;
}

std::unique_ptr<ConsistentNotationLint> make(std::vector<IgnoreTextRule> ignore = {}) {
  auto rule = ConsistentNotationLint::create(std::move(ignore));
  EXPECT_TRUE(rule.ok());
  return std::move(rule).value();
}

TEST(ConsistentNotation, BuiltInRuleMapsTheParticleOntoTheConjunction) {
  auto rule = make();
  ASSERT_EQ(rule->rules().size(), 1u);
  const WordKeyMapping& r = rule->rules()[0];
  // The stars are values that are set, not absent fields. A token's key has every field set and an
  // absent field equals only an absent one, so a rule with fields left out would never match the
  // particle.
  EXPECT_EQ(r.from, (WordKey{"オヨビ", "助詞", "接続助詞", "*", "*"}));
  EXPECT_EQ(r.to, (WordKey{"オヨビ", "接続詞", "*", "*", "*"}));
}

TEST(ConsistentNotation, Groups) {
  hand_tokens::Builder b;
  struct Case {
    const char* what;
    Blocks blocks;
    std::vector<Inconsistency> expected;
  };
  const Case cases[] = {
      {"及び and および, both conjunctions, in two texts",
       {{b.line({{"甲", kKou}, {"及び", kOyobiConj}})}, {b.line({{"甲", kKou}, {"および", kOyobiKanaConj}})}},
       {{"オヨビ", {{"および", {{1, 1, 4}}, 1}, {"及び", {{0, 1, 3}}, 1}}}}},
      {"the particle 及び joins the conjunction および through the built-in rule",
       {{b.line({{"及び", kOyobiParticle}, {"および", kOyobiKanaConj}})}},
       {{"オヨビ", {{"および", {{0, 2, 5}}, 1}, {"及び", {{0, 0, 2}}, 1}}}}},
      {"one surface many times gives nothing",
       {{b.line({{"及び", kOyobiConj}, {"及び", kOyobiConj}}), b.line({{"及び", kOyobiConj}})}},
       {}},
      {"a third surface and repeated ones are counted in document order",
       {{b.line({{"行う", kOkonau}, {"行なう", kOkonauOkuri}, {"行う", kOkonau}}),
         b.line({{"行なう", kOkonauOkuri}, {"おこなう", "動詞,自立,*,*,五段・ワ行促音便,基本形,おこなう,オコナウ,オコナウ"}})}},
       {{"オコナウ",
         {{"おこなう", {{0, 11, 15}}, 1}, {"行う", {{0, 0, 2}, {0, 5, 7}}, 2}, {"行なう", {{0, 2, 5}, {0, 8, 11}}, 2}}}}},
      {"another conjugation form is another word",
       {{b.line({{"行う", kOkonau}, {"行わ", kOkonawa}})}},
       {}},
      {"nouns are not compared",
       {{b.line({{"取消", kTorikeshi}, {"取り消し", kTorikeshiOkuri}})}},
       {}},
      {"prefixes attached to nouns are not compared, other prefixes are",
       {{b.line({{"御", kGo}, {"ご", kGoKana}, {"お", kO}, {"御", kOKanji}})}},
       {{"オ", {{"お", {{0, 2, 3}}, 1}, {"御", {{0, 3, 4}}, 1}}}}},
      {"no reading, or fewer than eight columns, is not counted",
       {{b.line({{"ああ", kNoReading}, {"アア", kNoReadingKana}, {"ああ", kShort}, {"アア", kShortKana}}),
         b.line({{"x", kUnknown}, {"y", ""}})}},
       {}},
  };
  // One rule serves all the cases, twice each. Its numbered keys and surfaces outlive a run, so a
  // surface counted over from an earlier case would show up here as an extra group or item.
  auto rule = make();
  for (const Case& c : cases) {
    EXPECT_EQ(run(*rule, c.blocks).inconsisitencies, c.expected) << c.what;
    // The features cache is only a shortcut: the same groups without it.
    EXPECT_EQ(run(*rule, c.blocks, true).inconsisitencies, c.expected) << c.what << " (no cache)";
  }
}

TEST(ConsistentNotation, SpansInLaterLinesCountTheEarlierLinesOfTheBlock) {
  hand_tokens::Builder b;
  auto rule = make();
  // Line 1 "甲及び" (3 characters and a break), line 2 "甲、および".
  Blocks blocks = {{b.line({{"甲", kKou}, {"及び", kOyobiConj}}),
                    b.line({{"甲", kKou}, {"および", kOyobiKanaConj, "、"}})}};
  auto out = run(*rule, blocks);
  ASSERT_EQ(out.inconsisitencies.size(), 1u);
  // 甲及び takes characters 0 to 2 and the break is 3, so the second line starts at 4. There 甲 is 4,
  // the comma 5, and および runs from 6 to 9.
  EXPECT_EQ(out.inconsisitencies[0].items[0].spans, (std::vector<lint_core::Span>{{0, 6, 9}}));
  EXPECT_EQ(out.inconsisitencies[0].items[1].spans, (std::vector<lint_core::Span>{{0, 1, 3}}));
}

TEST(ConsistentNotation, OccurrencesFarApartKeepTheirExactPlaces) {
  hand_tokens::Builder b;
  auto rule = make();
  // 及び at 0; the next 254 characters on (the longest step kept short);
  // および 302 characters after that (kept long), then 及び right after it.
  const auto gap = [](std::size_t n) {
    std::string text;
    // Each あ is one character but three bytes in UTF-8, so offsets counted in bytes would miss the
    // expected places by far.
    for (std::size_t i = 0; i < n; ++i) text += "あ";
    return text;
  };
  Blocks blocks = {{b.line({{"及び", kOyobiConj},
                            {"及び", kOyobiConj, gap(252)},
                            {"および", kOyobiKanaConj, gap(300)},
                            {"及び", kOyobiConj}})}};
  // 2 + 252 = 254 starts the second 及び, 256 + 300 = 556 starts および, and the last 及び follows at
  // 559. The starts are thus 254, 302 and 3 apart.
  const std::vector<Inconsistency> expected = {
      {"オヨビ", {{"および", {{0, 556, 559}}, 1}, {"及び", {{0, 0, 2}, {0, 254, 256}, {0, 559, 561}}, 3}}}};
  EXPECT_EQ(run(*rule, blocks).inconsisitencies, expected);
}

TEST(ConsistentNotation, IgnoreRulesDropOnlyTheCoveredOccurrenceWithTheirText) {
  hand_tokens::Builder b;
  // Block 0: 及び at 0..2 and 4..6; block 1: および at 0..3.
  Blocks blocks = {{b.line({{"及び", kOyobiConj}, {"及び", kOyobiConj, "、、"}})},
                   {b.line({{"および", kOyobiKanaConj}})}};
  // An ignore rule is written as its start and end, each a block and a character, and then the
  // text. The range from {0, 3} to {1, 10} runs over the block boundary and so takes in および at
  // 0..3 of block 1.
  struct Case {
    const char* what;
    std::vector<IgnoreTextRule> ignore;
    std::vector<Inconsistency> expected;
  };
  // The result when nothing is ignored, expected wherever the text, the range or the block of a
  // rule does not fit.
  const Inconsistency both{"オヨビ", {{"および", {{1, 0, 3}}, 1}, {"及び", {{0, 0, 2}, {0, 4, 6}}, 2}}};
  const Case cases[] = {
      {"covering the first 及び", {{{0, 0}, {0, 2}, "及び"}},
       {{"オヨビ", {{"および", {{1, 0, 3}}, 1}, {"及び", {{0, 4, 6}}, 1}}}}},
      {"a range over blocks covering および", {{{0, 3}, {1, 10}, "および"}},
       {}},  // only 及び is left: one surface
      {"another text at that place has no effect", {{{0, 0}, {0, 2}, "および"}}, {both}},
      {"a range that cuts the token has no effect", {{{0, 1}, {0, 2}, "及び"}, {{0, 0}, {0, 1}, "及び"}}, {both}},
      {"a range in another block has no effect", {{{1, 0}, {1, 2}, "及び"}}, {both}},
  };
  for (const Case& c : cases) {
    // Ignore rules are fixed when the rule is built, so each case needs a new one.
    auto rule = make(c.ignore);
    EXPECT_EQ(run(*rule, blocks).inconsisitencies, c.expected) << c.what;
  }
}

// The line with its features lists held for the whole process, as the
// dictionary holds its words' lists.
Line with_lasting_features(Line line) {
  // Growing a deque at its end does not move its elements, so tokens from earlier calls keep valid
  // references. A vector could move the lists and change the addresses that the cache uses as
  // identity.
  static std::deque<std::vector<std::string>> lists;
  lint_core::LineTokens::List tokens = line.tokens.list();
  for (lint_core::Token& t : tokens) {
    if (!t.features()) continue;
    lists.push_back(*t.features());
    // Refers to the stored copy, not to the token's own list, which may go away with the token.
    t.set_features(lint_core::Token::Features::lasting(lists.back()));
  }
  line.tokens = lint_core::LineTokens(std::move(tokens));
  return line;
}

// The features cache names a dictionary's lists by their addresses; a list
// made for its tokens (an unknown word's) may be freed with a part of a long
// text and its address reused within the run, so it is keyed afresh each time.
TEST(ConsistentNotation, EachRunStartsEmptyAndHandsOverAnEmptyList) {
  hand_tokens::Builder b;
  auto rule = make();
  auto first = run(*rule, {{with_lasting_features(b.line({{"及び", kOyobiConj}, {"および", kOyobiKanaConj}}))}});
  EXPECT_EQ(first.inconsisitencies.size(), 1u);
  EXPECT_GT(rule->cached_feature_lists(), 0u);
  rule->reset();
  auto made = run(*rule, {{b.line({{"及び", kOyobiConj}, {"および", kOyobiKanaConj}})}});
  EXPECT_EQ(made.inconsisitencies, first.inconsisitencies);
  // The groups are the same as in the first run, yet nothing was added to the cache: these lists
  // were not marked as lasting.
  EXPECT_EQ(rule->cached_feature_lists(), 0u) << "lists made for their tokens are not cached";
  auto second = run(*rule, {{with_lasting_features(b.line({{"行う", kOkonau}, {"及び", kOyobiConj}}))}});
  // および was seen only in the earlier runs. With 及び alone in this one, a group here would mean that
  // occurrences are carried over.
  EXPECT_TRUE(second.inconsisitencies.empty());
  // reset empties the features cache (the lists it names belong to the last run).
  rule->reset();
  EXPECT_EQ(rule->cached_feature_lists(), 0u);
}

TEST(ConsistentNotation, RuleTexts) {
  struct Case {
    const char* what;
    std::string json;
    bool ok;
    // Compared only when the text is accepted. Empty braces stand for an absent field, which a
    // JSON null and a missing member both give; an array fills the fields in the order of WordKey.
    std::vector<WordKeyMapping> rules;
  };
  const Case cases[] = {
      {"objects with absent, null and unknown members",
       R"([{"from": {"reading": "ア", "pos": null, "extra": 1}, "to": {"reading": "イ"}}])", true,
       {{{"ア", {}, {}, {}, {}}, {"イ", {}, {}, {}, {}}}}},
      {"keys as arrays of five values",
       R"([{"from": ["ア", "助詞", null, "*", "*"], "to": ["イ", "接続詞", "*", "*", "*"]}])", true,
       {{{"ア", "助詞", {}, "*", "*"}, {"イ", "接続詞", "*", "*", "*"}}}},
      {"an empty list", "[]", true, {}},
      {"a missing to", R"([{"from": {"reading": "ア"}}])", false, {}},
      {"a null from", R"([{"from": null, "to": {}}])", false, {}},
      {"an array key of four values", R"([{"from": ["ア", "助詞", "*", "*"], "to": {}}])", false, {}},
      {"a number where a text goes", R"([{"from": {"reading": 1}, "to": {}}])", false, {}},
      {"not JSON", "[{", false, {}},
      {"not an array", "{}", false, {}},
  };
  for (const Case& c : cases) {
    auto rule = ConsistentNotationLint::from_rule_text(c.json, {});
    // Ends the test on a mismatch, so value() and error() below are asked only of a result that
    // holds them.
    ASSERT_EQ(rule.ok(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(rule.value()->rules(), c.rules) << c.what;
    } else {
      EXPECT_EQ(rule.error().kind(), lint_core::LintError::Kind::JsonConversionError) << c.what;
    }
  }
}

TEST(ConsistentNotation, FirstMatchingRuleWinsAndKeysWithoutReadingGiveAnEmptyKey) {
  hand_tokens::Builder b;
  // Both analyses of 行う go to one key without a reading, the second rule for
  // the same source is never used.
  auto rule = ConsistentNotationLint::from_rule_text(R"([
    {"from": ["オコナウ", "動詞", "自立", "五段・ワ行促音便", "基本形"], "to": [null, "X", null, null, null]},
    {"from": ["オコナウ", "動詞", "自立", "五段・ワ行促音便", "基本形"], "to": ["Y", "X", null, null, null]},
    {"from": ["オコナワ", "動詞", "自立", "五段・ワ行促音便", "未然形"], "to": [null, "X", null, null, null]}
  ])", {});
  ASSERT_TRUE(rule.ok());
  auto out = run(*rule.value(), {{b.line({{"行う", kOkonau}, {"行わ", kOkonawa}})}});
  // If the second rule were used, 行う would get the reading Y while 行わ has none. That makes two
  // words of one surface each, and no group would be reported.
  ASSERT_EQ(out.inconsisitencies.size(), 1u);
  EXPECT_EQ(out.inconsisitencies[0].key, "");
  EXPECT_EQ(out.inconsisitencies[0].items.size(), 2u);
}

}  // namespace
}  // namespace word_lint::consistent_notation
