#include "lint/reference-resolver/ja_resolver.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lint/reference-resolver/test_lines.hpp"

namespace reference_resolver::ja {
namespace {

using namespace reference_resolver::testing;
using hand_tokens::Piece;

Definition definition(std::string referrer, Span referrer_span, std::string referee, Span referee_span) {
  Definition d;
  d.referrer = Referrer{std::move(referrer), referrer_span};
  d.referee = Referee{std::move(referee), referee_span};
  return d;
}

TEST(SharedSteps, NormalizeCandidates) {
  std::vector<Definition> candidates = {
      definition("乙", {0, 8, 9}, "買主", {0, 5, 7}),
      definition("", {0, 1, 1}, "x", {0, 0, 1}),
      definition("甲", {0, 3, 4}, "売主", {0, 0, 2}),
      definition("甲", {0, 3, 4}, "別の売主", {0, 0, 2}),  // same span: the first stays
      definition("甲乙", {0, 3, 5}, "双方", {0, 0, 2}),
  };
  normalize_candidates(candidates);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].referee.text, "売主");
  EXPECT_EQ(candidates[1].referrer.text, "甲乙");
  EXPECT_EQ(candidates[2].referrer.text, "乙");
}

// The index of defined texts: texts of every length class (a short text is
// compared by its two words, a long one by its bytes), one long text whose
// first 16 bytes are a short one, a number replaced, and more texts than
// the first table holds.
TEST(SharedSteps, TextIndexFindsExactlyTheTextsItHolds) {
  TextIndex index;
  EXPECT_FALSE(index.contains(""));
  const std::vector<std::string> texts = {
      "", "a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "本契約", "本契約書", "本件業務委託",
      "abcdefghijklmnop", "abcdefghijklmnopq", "本件業務委託契約書に定める", "甲"};
  for (std::size_t i = 0; i < texts.size(); ++i) index.insert_or_assign(texts[i], i);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(index.contains(texts[i])) << texts[i];
    EXPECT_EQ(index.at(texts[i]), i) << texts[i];
  }
  for (const char* absent : {"b", "abd", "abcdefgi", "本契", "abcdefghijklmnoq", "abcdefghijklmnopr", "乙",
                             "本件業務委託契約書に定めた"}) {
    EXPECT_FALSE(index.contains(absent)) << absent;
  }
  // A long text's first 16 bytes are no text of the index unless it holds them.
  TextIndex long_only;
  long_only.insert_or_assign("abcdefghijklmnopq", 1);
  EXPECT_FALSE(long_only.contains("abcdefghijklmnop"));
  EXPECT_THROW((void)long_only.at("abcdefghijklmnop"), std::out_of_range);
  index.insert_or_assign("本契約", 99);
  EXPECT_EQ(index.at("本契約"), 99u);
  EXPECT_EQ(index.size(), texts.size());
  for (int i = 0; i < 100; ++i) index.insert_or_assign("term" + std::to_string(i), 1000 + i);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(index.at("term" + std::to_string(i)), 1000u + i);
  EXPECT_EQ(index.at("abcd"), 4u);
  index.clear();
  EXPECT_FALSE(index.contains("abcd"));
}

TEST(SharedSteps, ResolveLineItemsKeepsOutermostUses) {
  std::vector<Definition> definitions(2);
  std::vector<UndefinedReferrer> undefined;
  std::vector<LineItem> items = {
      LineItem::occurrence(0, {0, 12, 14}),    // inside the longer use below
      LineItem::occurrence(1, {0, 11, 15}),
      LineItem::occurrence(0, {0, 14, 17}),    // overlaps it partly: kept
      LineItem::occurrence(0, {0, 2, 3}),      // inside the definition site
      LineItem::site({0, 1, 4}),
      LineItem::undefined("甲", {0, 20, 21}),
      LineItem::occurrence(1, {0, 20, 21}),    // same span as the undefined word: the first stays
  };
  resolve_line_items(items, definitions, undefined);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(definitions[0].referrer_occurrence, (std::vector<Span>{{0, 14, 17}}));
  EXPECT_EQ(definitions[1].referrer_occurrence, (std::vector<Span>{{0, 11, 15}}));
  EXPECT_EQ(undefined, (std::vector<UndefinedReferrer>{{"甲", {0, 20, 21}}}));
}

TEST(JaResolver, TermLikeWords) {
  struct Case {
    std::vector<Piece> pieces;
    std::vector<UndefinedReferrer> expected;  // line offset 5, block 1
  };
  const Case cases[] = {
      {{{"甲", kNoun}, {"は", kParticle}, {"乙", kNoun}, {"に", kParticle}, {"対し", kVerb}},
       {{"甲", {1, 5, 6}}, {"乙", {1, 7, 8}}}},
      {{{"本", kPrefix}, {"契約", kNoun}, {"書", kNoun}}, {{"本契約", {1, 5, 8}}}},
      {{{"本件", kNoun}, {"契約", kNoun}, {"書", kNoun}}, {{"本件契約", {1, 5, 9}}}},
      {{{"本", kPrefix}, {"締結", kVerb}, {"する", kVerb}}, {}},
      {{{"当社", kNoun}, {"等", kNoun}, {"製品", kNoun}}, {{"当社", {1, 5, 7}}}},
      {{{"当", kPrefix}, {"事業", kNoun}, {"年度", kNoun}, {"後", kNoun}}, {{"当事業年度", {1, 5, 10}}}},
      {{{"本", kPrefix}, {"三", kNumber}, {"本件", kNoun}}, {{"本件", {1, 7, 9}}}},
      {{{"当事者", kNoun}, {"本", kPrefix}}, {{"当事者", {1, 5, 8}}}},
      {{{"甲", "名詞,固有名詞,*,*,*,*,*,*,*"}, {"甲", "名詞"}, {"本", ""}}, {}},
      {{{"甲", kNoun}, {"は", kParticle}, {"乙", "名詞,形容動詞語幹,*,*,*,*,*,*,*"}}, {{"甲", {1, 5, 6}}, {"乙", {1, 7, 8}}}},
      // Parts of the text itself, and words ending after the document they name.
      {{{"本", kPrefix}, {"条", kNoun}, {"本", kPrefix}, {"別表", kNoun}, {"本", kPrefix}, {"附則", kNoun}}, {}},
      {{{"本", kPrefix}, {"覚書", kNoun}, {"締結", kNoun}}, {{"本覚書", {1, 5, 8}}}},
      {{{"本件", kNoun}, {"覚書", kNoun}, {"締結", kNoun}, {"日", kNoun}}, {{"本件覚書", {1, 5, 9}}}},
      // The demonstrative 当該, whole or cut by the analyser before a word it
      // does not know (当|該月); the prefix 当 before other words stays a head.
      {{{"当該", kNoun}, {"年度", kNoun}}, {}},
      {{{"当", kPrefix}, {"該月", kNoun}, {"に", kParticle}}, {}},
      {{{"当", kPrefix}, {"該", kNoun}, {"日", kNoun}}, {}},
      {{{"当", kPrefix}, {"該月", kNoun}, {"本件", kNoun}, {"業務", kNoun}}, {{"本件業務", {1, 8, 12}}}},
      {{{"当", kPrefix}, {"事業", kNoun}, {"該当", kNoun}}, {{"当事業該当", {1, 5, 10}}}},
      {{{"本", kPrefix}, {"該月", kNoun}}, {{"本該月", {1, 5, 8}}}},
  };
  hand_tokens::Builder b;
  for (const Case& c : cases) {
    const Line line = b.line(c.pieces);
    EXPECT_EQ(term_like_words(line, 1, 5), c.expected) << line.text;
  }
}

TEST(JaResolver, BytePositionsMapOnTokenBoundariesAndInsideTheLetterPair) {
  hand_tokens::Builder b;
  // 甲乙 (one token), は, a gap of two ASCII spaces, 甲; marked after a first
  // line's bits (its one character and one more), and asked in any order.
  const Line line = b.line({{"甲乙", kNoun}, {"は", kParticle}, {"甲", kNoun, "  "}});
  std::vector<std::uint8_t> bits;
  mark_use_boundaries(b.line({{"前", kNoun}}), bits, 0);
  mark_use_boundaries(line, bits, 2);
  UseBoundaries boundaries(line.text, bits, 2);
  const std::pair<std::uint64_t, std::optional<std::uint64_t>> cases[] = {
      {9, 3},  {0, 0}, {3, 1}, {6, 2}, {11, 5}, {14, 6}, {1, std::nullopt}, {7, std::nullopt}, {10, std::nullopt},
      {15, std::nullopt}, {3, 1},
  };
  for (const auto& [position, expected] : cases) EXPECT_EQ(boundaries.char_position(position), expected) << position;
  // A line whose first token starts after a gap: its start is no boundary.
  const Line gap_first = b.line({{"甲", kNoun, " "}});
  std::vector<std::uint8_t> gap_bits;
  mark_use_boundaries(gap_first, gap_bits, 0);
  UseBoundaries gap_boundaries(gap_first.text, gap_bits, 0);
  EXPECT_EQ(gap_boundaries.char_position(0), std::nullopt);
  EXPECT_EQ(gap_boundaries.char_position(1), 1u);
}

// Every line cut into one symbol token per character, so that uses may
// start and end anywhere and no term-like word is scanned.
struct SymbolCharLine {
  Line operator()(hand_tokens::Builder& builder, const std::string& text) const { return char_line(builder, text); }
};
using JaResolverRun = ResolverRun<JaReferenceResolverLint, SymbolCharLine>;

TEST_F(JaResolverRun, NothingDefinedNothingReported) {
  EXPECT_EQ(run_texts({{"この文書には何もない。"}}), ReferenceResolverOutput{});
}

TEST_F(JaResolverRun, LaterUsesOfTermAndText) {
  const ReferenceResolverOutput out = run_texts({{"売買契約（以下「本契約」という。）", "本契約は売買契約による。"}});
  ASSERT_EQ(out.definitions.size(), 1u);
  Definition expected = definition("本契約", {0, 8, 11}, "売買契約", {0, 0, 4});
  expected.referrer_occurrence = {{0, 18, 21}};
  expected.referee_occurrence = {{0, 22, 26}};
  EXPECT_EQ(out.definitions[0], expected);
  EXPECT_TRUE(out.undefined_referrers.empty());
}

TEST_F(JaResolverRun, UseBeforeTheDefinitionInItsLine) {
  const ReferenceResolverOutput out = run_texts({{"本契約の前に、売買契約（以下「本契約」という。）"}, {"本契約"}});
  ASSERT_EQ(out.definitions.size(), 1u);
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{1, 0, 3}}));
  EXPECT_EQ(out.undefined_referrers, (std::vector<UndefinedReferrer>{{"本契約", {0, 0, 3}}}));
}

TEST_F(JaResolverRun, EarlierLinesDoNotSeeTheDefinition) {
  const ReferenceResolverOutput out = run_texts({{"本契約", "「本契約」とは、合意をいう。"}});
  ASSERT_EQ(out.definitions.size(), 1u);
  EXPECT_TRUE(out.definitions[0].referrer_occurrence.empty());
  EXPECT_TRUE(out.undefined_referrers.empty());
}

TEST_F(JaResolverRun, RedefinitionTakesTheLaterUses) {
  const ReferenceResolverOutput out =
      run_texts({{"「甲」とは、売主をいう。", "甲は", "「甲」とは、買主をいう。", "甲も"}, {"甲"}});
  ASSERT_EQ(out.definitions.size(), 2u);
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{0, 13, 14}}));
  EXPECT_EQ(out.definitions[1].referrer_occurrence, (std::vector<Span>{{0, 29, 30}, {1, 0, 1}}));
  EXPECT_TRUE(out.definitions[1].referee_occurrence.empty());
}

TEST_F(JaResolverRun, ShorterTermInsideALongerUseIsNotAUse) {
  const ReferenceResolverOutput out =
      run_texts({{"「契約」とは、合意をいう。", "「本契約」とは、書面をいう。", "本契約と契約"}});
  ASSERT_EQ(out.definitions.size(), 2u);
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{0, 33, 35}}));
  EXPECT_EQ(out.definitions[1].referrer_occurrence, (std::vector<Span>{{0, 29, 32}}));
}

TEST_F(JaResolverRun, UsesMustLieOnTokenBoundaries) {
  const Line defining = char_line(builder_, "売主を甲、買主を乙とし、");
  const Line using_line = builder_.line({{"甲乙", kSymbol}, {"本契約書", kSymbol}, {"甲", kSymbol}});
  const Line defining_contract = char_line(builder_, "「本契約」とは、合意をいう。");
  const ReferenceResolverOutput out = run(rule_, {{defining, defining_contract, using_line}});
  ASSERT_EQ(out.definitions.size(), 3u);
  const std::uint64_t at = 12 + 1 + 14 + 1;
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{0, at, at + 1}, {0, at + 6, at + 7}}));
  EXPECT_EQ(out.definitions[1].referrer_occurrence, (std::vector<Span>{{0, at + 1, at + 2}}));
  EXPECT_TRUE(out.definitions[2].referrer_occurrence.empty());  // 本契約 inside the token 本契約書
}

TEST_F(JaResolverRun, DefinitionBlockPairsTermAndTextWithinItsTextBlock) {
  const std::string header = "次に掲げる用語は、それぞれ次に定義する意味を有するものとする。";
  const ReferenceResolverOutput out = run_texts({
      {header, "（ア）　本製品", "　別紙に記載する製品をいう。"},
      {"序文", "（ア）　本部品", "　別紙に記載する部品をいう。"},  // no lead sentence
      {header, "（イ）　本装置"},
      {"　別紙に記載する装置をいう。"},  // the term was dropped at the end of its block
  });
  ASSERT_EQ(out.definitions.size(), 1u) << out.definitions.size();
  const std::uint64_t line2 = 31 + 1;
  const std::uint64_t line3 = line2 + 7 + 1;
  EXPECT_EQ(out.definitions[0].referrer, (Referrer{"本製品", {0, line2 + 4, line2 + 7}}));
  EXPECT_EQ(out.definitions[0].referee, (Referee{"　別紙に記載する製品", {0, line3, line3 + 10}}));
}

TEST(JaResolverParts, ALongTextInPartsGivesWhatItGivesWhole) {
  hand_tokens::Builder b;
  const std::string header = "次に掲げる用語は、それぞれ次に定義する意味を有するものとする。";
  std::vector<Line> lines;
  for (const std::string& text : {header, std::string("（ア）　本製品"), std::string("　別紙に記載する製品をいう。"),
                                  std::string("売買契約（以下「本契約」という。）"), std::string("本製品は本契約による。")}) {
    lines.push_back(char_line(b, text));
  }
  // Term-like words, one of them the term of a definition list item.
  lines.push_back(b.line({{"甲", kNoun}, {"は", kParticle}, {"乙", kNoun}}));
  lines.push_back(char_line(b, header));
  lines.push_back(b.line({{"（イ）　", kSymbol}, {"当事者", kNoun}}));
  lines.push_back(char_line(b, "　契約を結ぶ者をいう。"));
  lines.push_back(b.line({{"当事者", kNoun}, {"と", kParticle}, {"甲", kNoun}, {"本契約", kSymbol}}));
  JaReferenceResolverLint rule;
  const ReferenceResolverOutput whole = run_in_parts(rule, lines, {});
  ASSERT_EQ(whole.definitions.size(), 3u);
  EXPECT_FALSE(whole.undefined_referrers.empty());
  for (std::size_t cut = 1; cut < lines.size(); ++cut) {
    EXPECT_EQ(run_in_parts(rule, lines, {cut}), whole) << "cut before line " << cut;
  }
  EXPECT_EQ(run_in_parts(rule, lines, {1, 2, 3, 7, 8, 9}), whole);
  // The whole text as the store's one block gives the same.
  EXPECT_EQ(run(rule, {lines}), whole);
}

TEST(JaResolverWords, TermLikeWordsReportedUntilDefined) {
  hand_tokens::Builder b;
  JaReferenceResolverLint rule;
  const Line before = b.line({{"甲", kNoun}, {"は", kParticle}, {"乙", kNoun}});
  const Line defining = b.line({{"売主", kNoun}, {"を", kParticle}, {"甲", kNoun}, {"とし", kVerb}});
  const Line after = b.line({{"甲", kNoun}, {"と", kParticle}, {"乙", kNoun}});
  const ReferenceResolverOutput out = run(rule, {{before, defining, after}});
  ASSERT_EQ(out.definitions.size(), 1u);
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{0, 11, 12}}));
  EXPECT_EQ(out.undefined_referrers,
            (std::vector<UndefinedReferrer>{{"甲", {0, 0, 1}}, {"乙", {0, 2, 3}}, {"乙", {0, 13, 14}}}));
  // A new run starts from nothing.
  const ReferenceResolverOutput again = run(rule, {{after}});
  EXPECT_TRUE(again.definitions.empty());
  EXPECT_EQ(again.undefined_referrers.size(), 2u);
}

TEST(JaResolverKept, KeptSummariesAnswerAsFreshOnesWhenTheDefinitionsChange) {
  hand_tokens::Builder b;
  const std::vector<std::vector<Line>> pool = {
      {char_line(b, "売買契約（以下「本契約」という。）")},
      {char_line(b, "本契約と本件は有効。")},
      {char_line(b, "賃貸借（以下「本件」という。）")},
      {char_line(b, "本件の前の本契約。"), b.line({{"甲", kNoun}, {"と", kParticle}, {"本件", kNoun}})},
  };
  // Each document after the first takes some summaries kept from before,
  // whose uses were found for other defined texts.
  const std::vector<std::vector<std::size_t>> documents = {{0, 1}, {2, 1}, {0, 1, 2, 3}, {3, 1}, {0, 1}};
  JaReferenceResolverLint rule;
  const std::vector<ReferenceResolverOutput> kept = run_kept(rule, pool, documents);
  ASSERT_EQ(kept.size(), documents.size());
  for (std::size_t d = 0; d < documents.size(); ++d) {
    std::vector<std::vector<Line>> blocks;
    for (const std::size_t k : documents[d]) blocks.push_back(pool[k]);
    JaReferenceResolverLint fresh;
    EXPECT_EQ(kept[d], run(fresh, blocks)) << "document " << d;
  }
  // 本件 is found in the kept block once a document defines it.
  ASSERT_EQ(kept[1].definitions.size(), 1u);
  EXPECT_EQ(kept[1].definitions[0].referrer_occurrence, (std::vector<Span>{{1, 4, 6}}));
  EXPECT_FALSE(kept[3].undefined_referrers.empty());
}

}  // namespace
}  // namespace reference_resolver::ja
