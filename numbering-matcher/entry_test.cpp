/*
 * Exercises the entry functions through their public interface. Fixed tables pin down the language
 * choice, the English label rules and the way number_paragraph combines its steps. Two further
 * tests look for properties instead of single answers: the same results from several threads at
 * once, and ranges that stay inside randomly assembled texts.
 */
#include "numbering-matcher/entry.hpp"

#include <gtest/gtest.h>

#include "numbering-matcher/test_numberings.hpp"

namespace numbering_matcher {
namespace {

using test_numberings::branch;

TEST(EntryTest, AutomaticLanguage) {
  // A single ideographic comma or full-width digit is enough for Japanese, while é and the em dash
  // are not. U+2000B is an ideograph but lies outside the tested ranges, so it gives false.
  const std::pair<std::string_view, bool> cases[] = {
      {"Section 3", false}, {"第3条", true}, {"a\u3001b", true},     {"caf\u00e9", false},
      {"a\u2014b", false},  {"", false},     {"\uff11", true},        {"\U0002000B", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_japanese_text(text), want) << text;

  // The same text is read as Japanese or English by the locale.
  EXPECT_EQ(find_references("第3条", Locale::Auto, nullptr, false, nullptr).size(), 1u);
  // An explicit locale overrides what the text looks like, and each language's matcher finds
  // nothing in the other's reference.
  EXPECT_EQ(find_references("第3条", Locale::English, nullptr, false, nullptr).size(), 0u);
  EXPECT_EQ(find_references("Section 3", Locale::Japanese, nullptr, false, nullptr).size(), 0u);
  EXPECT_EQ(find_references("Section 3", Locale::Auto, nullptr, false, nullptr).size(), 1u);
  EXPECT_EQ(detect_paragraph_numbering("第3条 目的", Locale::Auto), branch("第3条", 3, true));
  EXPECT_EQ(detect_paragraph_numbering("Article 2 Term", Locale::Auto), branch("Article 2", 2, true));
}

TEST(EntryTest, EnglishListLabels) {
  struct Case {
    std::string_view label;
    std::int32_t level;
    std::int32_t value;
    NumberingBranch want;
  };
  // Many rows give a list value that differs from the label's number, so the result shows which
  // one was used: "2.3" with value 9 must yield 2, whereas "3" with value 7 must yield 7.
  const Case cases[] = {
      {"1.", 1, 1, branch("1.", 1, true)},
      {"(a)", 0, 4, branch("(a)", 4, true)},
      {"(a)", -3, 4, branch("(a)", 4, true)},
      {"2.3", 2, 9, branch("2.3", 2, true, NumberingElement{"3", 3})},
      {"(a)", 2, 1, branch("(a)", 1, false)},
      {"3", 2, 7, branch("3", 7, false)},
      {"1.2.", 2, 7, branch("1.2.", 1, true, NumberingElement{"2", 2})},
      {"1..2", 2, 7, branch("1..2", 7, false)},
      {"1.2.3", 3, 7, branch("1.2.3", 1, true, NumberingElement{"2", 2})},
      {"1.-2", 2, 7, branch("1.-2", 1, true, NumberingElement{"-2", -2})},
      {"3.", 2, 7, branch("3.", 7, false)},  // after the trailing dot no dot is left
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_list_numbering(c.label, c.level, c.value, Locale::English), c.want) << c.label;
  // Under Auto the label decides: 第2条 is parsed to 2 and the list value 5 is ignored. The Japanese
  // reading of "1.2" below does the opposite, keeping 5 and giving no branch.
  EXPECT_EQ(parse_list_numbering("第2条", 1, 5, Locale::Auto), branch("第2条", 2, true));
  EXPECT_EQ(parse_list_numbering("1.2", 2, 5, Locale::Japanese), branch("1.2", 5, false));
}

TEST(EntryTest, ListLabelLocaleOfTheRoute) {
  EXPECT_EQ(list_label_locale(Locale::Auto, "本契約の目的"), Locale::Japanese);
  EXPECT_EQ(list_label_locale(Locale::Auto, "\uff11\u3001"), Locale::Auto);  // full-width and CJK punctuation only
  EXPECT_EQ(list_label_locale(Locale::Auto, "Purpose"), Locale::Auto);
  // An explicit request is returned unchanged, whatever the paragraph holds.
  EXPECT_EQ(list_label_locale(Locale::English, "本契約"), Locale::English);
}

TEST(EntryTest, NumberParagraph) {
  ParagraphInput p{.id = "p1", .text = "第3条 前条及び別紙第1条に従う"};
  ParagraphNumberings got = number_paragraph(p, Locale::Auto, false, false, nullptr);
  EXPECT_EQ(got.id, "p1");
  EXPECT_EQ(got.hits.size(), 1u);  // 第3条 at the head; 別紙第1条 is external; 前条 needs a context
  EXPECT_FALSE(got.classified_hits);
  EXPECT_FALSE(got.branch);

  p.parse_branch = true;
  got = number_paragraph(p, Locale::Auto, false, true, nullptr);
  ASSERT_TRUE(got.classified_hits);
  // Classification reports two hits where the plain search above reports one for the same text.
  EXPECT_EQ(got.classified_hits->size(), 2u);
  EXPECT_EQ(got.branch, branch("第3条", 3, true));

  // An empty label counts as none; a label is read with the list values.
  p.list_label = "";
  EXPECT_EQ(number_paragraph(p, Locale::Auto, false, false, nullptr).branch, branch("第3条", 3, true));
  p.list_label = "1.";
  p.list_level = 2;
  // The label now wins over the 第3条 at the head of the text, and level 2 means it is no article.
  // The paragraph text makes this a Japanese reading; with "Purpose" below it becomes an English
  // one, and both must agree.
  EXPECT_EQ(number_paragraph(p, Locale::Auto, false, false, nullptr).branch, branch("1.", 1, false));
  p.text = "Purpose";
  EXPECT_EQ(number_paragraph(p, Locale::Auto, false, false, nullptr).branch, branch("1.", 1, false));
  p.list_level.reset();
  // Without a level the default of 1 applies, which turns the same label into an article.
  EXPECT_EQ(number_paragraph(p, Locale::Auto, false, false, nullptr).branch, branch("1.", 1, true));

  // Strict resolution honours the document's own names.
  ParagraphInput q{.id = "q", .text = "本ガイドライン第1条"};
  DocumentContext dc{{"本ガイドライン"}};
  // The same text three ways: strict drops the reference, strict with the document's own name
  // keeps it, and the non-strict search keeps it without needing the name.
  EXPECT_EQ(number_paragraph(q, Locale::Auto, true, false, nullptr).hits.size(), 0u);
  EXPECT_EQ(number_paragraph(q, Locale::Auto, true, false, &dc).hits.size(), 1u);
  EXPECT_EQ(number_paragraph(q, Locale::Auto, false, false, nullptr).hits.size(), 1u);
}

}  // namespace
}  // namespace numbering_matcher

#include <thread>

namespace numbering_matcher {
namespace {

TEST(EntryTest, ParagraphsOnManyThreadsGiveTheSameAnswers) {
  const std::vector<std::string> texts = {
      "第3条 前条及び同条第2項の規定にかかわらず、別紙第1条に従う。",
      "前項第2号の場合には、第5条第1項及び第2項を準用する。",
      "Sections 2.1, 2.3 and 2.4 of the Supply Agreement and Exhibit A",
      "the preceding Article and clause (b) of Section 4 of this Agreement",
  };
  // A position inside 第4条 and 第3項, which relative references such as 前条 and 前項 need. All threads
  // read this one object through the reference captured by run.
  Numbering context;
  context.article = NumberingBranch{{"第4条", 4}, std::nullopt, true};
  context.paragraph = NumberingBranch{{"第3項", 3}, std::nullopt, false};
  auto run = [&](const std::string& text) {
    ParagraphInput in;
    in.id = "p";
    in.text = text;
    in.context = &context;
    in.parse_branch = true;
    return number_paragraph(in, Locale::Auto, true, true, nullptr);
  };
  std::vector<ParagraphNumberings> expected;
  // The expected answers are computed before a thread starts. That also builds the function-local
  // statics these calls reach, so the threads compare concurrent matching with already built
  // patterns.
  for (const auto& t : texts) expected.push_back(run(t));
  std::vector<std::thread> threads;
  // One counter per thread, so the increments need no lock. k is captured by value because the
  // loop goes on changing it.
  std::vector<int> mismatches(4, 0);
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 200; ++round)
        for (std::size_t i = 0; i < texts.size(); ++i)
          if (!(run(texts[i]) == expected[i])) ++mismatches[k];
    });
  }
  // The join has to come before the counters are read, since the threads write to them until they
  // end.
  for (auto& t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
  // Equal but empty results would satisfy the comparison, so two of the texts must be shown to
  // produce hits.
  EXPECT_FALSE(expected[0].hits.empty());
  EXPECT_FALSE(expected[2].hits.empty());
}

}  // namespace
}  // namespace numbering_matcher

#include <random>

#include "numbering-matcher/offset.hpp"

namespace numbering_matcher {
namespace {

// Texts assembled from the pieces the patterns care about, including
// characters outside the BMP and bytes that are not UTF-8: every range must
// lie inside the text and no call may fail.
TEST(EntryTest, RangesStayInsideGeneratedTexts) {
  // "\xe3\x81" is a three-byte sequence without its last byte, so the piece that follows lands
  // directly behind a cut character.
  static constexpr std::string_view kPieces[] = {
      "第", "条", "項", "号", "の", "1", "2", "０", "３", "十", "二", ".", "．", "前条", "次条", "本条", "同条",
      "前項", "同項", "及び", "、", "から", "別紙", "附則", "覚書", "本契約", "法律", "市", "丁目", "例", " ",
      "\u3000", "Section", "Sections", "Article", "IV", "(a)", "(ii)", " and ", " through ", ", ", "§", "§§",
      "Exhibit", " A", " of the ", "Act", "Agreement", "this ", "the same ", "preceding ", "\U0002000B", "\xff",
      "\xe3\x81", "(", ")", "clause ", "Schedule", "hereof"};
  // The fixed seed makes a failing text come back on the next run with the same standard library.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  // A length of zero is included, so the empty text is tried too.
  std::uniform_int_distribution<int> length(0, 14);
  Numbering context;
  context.article = NumberingBranch{{"第2条", 2}, std::nullopt, true};
  context.paragraph = NumberingBranch{{"第1項", 1}, std::nullopt, false};
  // The blank term checks that a name consisting only of space is ignored and does not match every
  // text that ends in a space.
  const DocumentContext dc{{"本件契約", " "}};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += kPieces[piece(rng)];
    // Ranges count UTF-16 units, not bytes, so the limit is the table's last entry: 第 takes three
    // bytes but one unit, and U+2000B takes four bytes and two units.
    const std::size_t units = offset::byte_to_utf16_table(text).back();
    for (Locale locale : {Locale::Japanese, Locale::English, Locale::Auto}) {
      auto check = [&](const OffsetRange& r) {
        EXPECT_LE(r.start, r.end) << text;
        EXPECT_LE(r.end, units) << text;
      };
      for (bool strict : {false, true})
        for (const auto& hit : find_references(text, locale, &context, strict, &dc)) check(hit.range);
      for (const auto& c : classify_references(text, locale, &context, &dc)) {
        check(c.hit.range);
        check(c.classification.evidence_range);
      }
      // The results are dropped because the point is that the calls return. Levels 1 and 2 are
      // both tried, since the English label reader parses the label only from level 2 on.
      detect_paragraph_numbering(text, locale);
      parse_list_numbering(text, 1, 1, locale);
      parse_list_numbering(text, 2, 1, locale);
    }
  }
}

}  // namespace
}  // namespace numbering_matcher
