/*
 * Checks detection and the value converters with GoogleTest. One table runs whole paragraphs
 * through detect_manual_numbering, optionally after earlier paragraphs that build up the series
 * state. A second test follows that state across several calls, and a third calls numbering_value
 * and the kana helpers directly, also with input that detection would not extract, such as a
 * negative number. Table rows carry no names, so the assertions print the text of the row.
 */
#include "ooxml-parser/detection.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ooxml_parser {
namespace {

using NT = NumberingType;

// The expected result. text is the number as typed and marker the rebuilt form, so （１） expects １
// and (１).
struct Expect {
  NT type;
  // Kana count from 0 and letters from 1, so ア expects 0 while a expects 1.
  std::uint16_t number;
  std::string text;
  std::string marker;
};

struct DetectCase {
  std::vector<std::string> preceding;  // own texts detected before, in the same series state
  std::string text;
  // Labels and body text are judged differently: "1." and "1.5kg" count as numbering only when
  // this is true.
  bool list_label;
  // Empty when the text must not be detected as numbering.
  std::optional<Expect> expect;
};

// Several rows pin down the order of the pattern table. 第1000条 has too many digits for the article
// pattern and 第 3 条 has blanks it does not allow, so both end up as the form without a suffix. (i)
// is roman 1 in a fresh series but letter 9 after (h), whereas "i." stays roman even after "h.",
// because the exception covers the bracketed form alone.
TEST(Detection, PatternTable) {
  // Rows with an empty first member start from a blank state. In the row that opens with byte
  // escapes, the literal is split before "1. a" because a hex escape takes in as many hex digits
  // as follow, and would swallow the 1.
  const DetectCase cases[] = {
      {{}, "第3条の2　甲は", false, Expect{NT::JapaneseArticleBranch, 3, "3-2", "第3条の2"}},
      {{}, "第3条 目的", false, Expect{NT::JapaneseArticle, 3, "3", "第3条"}},
      {{}, "第 3 条", false, Expect{NT::JapaneseArticleNoSuffix, 3, "3", "第3"}},
      {{}, "第1000条", false, Expect{NT::JapaneseArticleNoSuffix, 1000, "1000", "第1000"}},
      {{}, "第2章 総則", false, Expect{NT::JapaneseChapter, 2, "2", "第2章"}},
      {{}, "第4節", false, Expect{NT::JapaneseSection, 4, "4", "第4節"}},
      {{}, "第5款", false, Expect{NT::JapaneseSubsection, 5, "5", "第5款"}},
      {{}, "第6目", false, Expect{NT::JapaneseDivision, 6, "6", "第6目"}},
      {{}, "第三条の二", false, Expect{NT::JapaneseArticleKanjiBranch, 3, "三-二", "第三条の二"}},
      {{}, "第三十五条　定義", false, Expect{NT::JapaneseArticleKanji, 35, "三十五", "第三十五条"}},
      {{}, "第二章", false, Expect{NT::JapaneseChapterKanji, 2, "二", "第二章"}},
      {{}, "第百二十節", false, Expect{NT::JapaneseSectionKanji, 120, "百二十", "第百二十節"}},
      {{}, "第十款", false, Expect{NT::JapaneseSubsectionKanji, 10, "十", "第十款"}},
      {{}, "第一目", false, Expect{NT::JapaneseDivisionKanji, 1, "一", "第一目"}},
      {{}, "第七 雑則", false, Expect{NT::JapaneseArticleKanjiNoSuffix, 7, "七", "第七"}},
      {{}, "三菱商事は", false, Expect{NT::JapaneseKanjiNumber, 3, "三", "三"}},
      {{}, "十一", false, std::nullopt},
      {{}, "ARTICLE IV Scope", false, Expect{NT::EnglishArticleRoman, 4, "IV", "Article IV"}},
      {{}, "Article 12. Term", false, Expect{NT::EnglishArticleDecimal, 12, "12", "Article 12"}},
      {{}, "article 4", false, std::nullopt},
      {{}, "Chapter II", false, Expect{NT::EnglishChapterRoman, 2, "II", "Chapter II"}},
      {{}, "CHAPTER 3", false, Expect{NT::EnglishChapterDecimal, 3, "3", "Chapter 3"}},
      {{}, "Section 3.", false, Expect{NT::EnglishSectionDecimal, 3, "3", "Section 3"}},
      {{}, "SECTION XIV", false, Expect{NT::EnglishSectionRoman, 14, "XIV", "Section XIV"}},
      {{}, "1.2.3.4 概要", false, Expect{NT::ParagraphLevel3, 4, "1.2.3.4", "1.2.3.4"}},
      {{}, "1.2.3.4.5.6.7.8 x", false, Expect{NT::ParagraphLevel7, 8, "1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.8"}},
      {{}, "１．２ 目的", false, Expect{NT::ParagraphLevel1, 2, "１．２", "１．２"}},
      {{}, "1.5kg", false, std::nullopt},
      {{}, "1.5kg", true, Expect{NT::ParagraphLevel1, 5, "1.5", "1.5"}},
      {{}, "1. 目的", false, Expect{NT::ParagraphDecimal, 1, "1", "1"}},
      {{}, "1.", false, std::nullopt},
      {{}, "1   ", false, std::nullopt},
      {{}, "1.", true, Expect{NT::ParagraphDecimal, 1, "1", "1"}},
      {{}, "2024年の計画", false, Expect{NT::ParagraphDecimal, 202, "202", "202"}},
      {{}, "\xEF\xBB\xBF\xE2\x80\x8B" "1. a", false, Expect{NT::ParagraphDecimal, 1, "1", "1"}},
      {{}, "1) 定義", false, Expect{NT::ParenDecimalTrailing, 1, "1", "1)"}},
      {{}, "1)", true, Expect{NT::ParenDecimalTrailing, 1, "1", "1)"}},
      {{}, "（１）　定義", false, Expect{NT::ParenDecimal, 1, "１", "(１)"}},
      {{}, "① 目的", false, Expect{NT::CircledNumber, 1, "①", "①"}},
      {{}, "㊿", false, Expect{NT::CircledNumber, 50, "㊿", "㊿"}},
      {{}, "(iv) x", false, Expect{NT::ParenLowerRoman, 4, "iv", "(iv)"}},
      {{}, "(i)", false, Expect{NT::ParenLowerRoman, 1, "i", "(i)"}},
      {{"(h) x"}, "(i) x", false, Expect{NT::ParenRepeatedLowerLetter, 9, "i", "(i)"}},
      {{}, "(IV)", false, Expect{NT::ParenUpperRoman, 4, "IV", "(IV)"}},
      {{}, "(aa) x", false, Expect{NT::ParenRepeatedLowerLetter, 1, "a", "(a)"}},
      {{}, "(AB) x", false, std::nullopt},
      {{}, "(B) x", false, Expect{NT::ParenRepeatedUpperLetter, 2, "B", "(B)"}},
      {{}, "(ア) x", false, Expect{NT::ParenAiueo, 0, "ア", "(ア)"}},
      {{"(ア) x"}, "(イ) x", false, Expect{NT::ParenAiueo, 1, "イ", "(イ)"}},
      {{}, "(イ) x", false, Expect{NT::ParenIroha, 0, "イ", "(イ)"}},
      {{}, "(ロ) x", false, Expect{NT::ParenIroha, 1, "ロ", "(ロ)"}},
      {{}, "ii) x", false, Expect{NT::ParenLowerRomanTrailing, 2, "ii", "ii)"}},
      {{}, "IV) x", false, Expect{NT::ParenUpperRomanTrailing, 4, "IV", "IV)"}},
      {{}, "ｱ) x", false, Expect{NT::ParenAiueoTrailing, 0, "ｱ", "ｱ)"}},
      {{}, "ハ) x", false, Expect{NT::ParenIrohaTrailing, 2, "ハ", "ハ)"}},
      {{}, "b) x", false, Expect{NT::ParenLowerLetterTrailing, 2, "b", "b)"}},
      {{}, "B) x", false, Expect{NT::ParenUpperLetterTrailing, 2, "B", "B)"}},
      {{}, "iv. x", false, Expect{NT::BareLowerRoman, 4, "iv", "iv"}},
      {{}, "IV", false, Expect{NT::BareUpperRoman, 4, "IV", "IV"}},
      {{}, "ア． x", false, Expect{NT::BareAiueo, 0, "ア", "ア"}},
      {{}, "イ． x", false, Expect{NT::BareIroha, 0, "イ", "イ"}},
      {{}, "a. 目的", false, Expect{NT::BareLowerLetter, 1, "a", "a"}},
      {{"a. 目的"}, "b. 範囲", false, Expect{NT::BareLowerLetter, 2, "b", "b"}},
      {{}, "b. 範囲", false, std::nullopt},
      {{"(A) x"}, "B. x", false, Expect{NT::BareUpperLetter, 2, "B", "B"}},
      {{"a. x", "b. x", "c. x", "d. x", "e. x", "f. x", "g. x", "h. x"}, "i. x", false,
       Expect{NT::BareLowerRoman, 1, "i", "i"}},
      {{}, "", false, std::nullopt},
      {{}, " \t\xE3\x80\x80", false, std::nullopt},
      {{}, "plain text", false, std::nullopt},
      {{}, "ｦ) x", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new state for each row keeps the rows independent of one another.
    NumberingSeriesState state;
    // The results are dropped, since these calls matter only for what they leave in state. They
    // run as body text, not as list labels.
    for (const auto& p : c.preceding) detect_manual_numbering(p, false, state);
    auto d = detect_manual_numbering(c.text, c.list_label, state);
    if (!c.expect) {
      EXPECT_FALSE(d.has_value()) << c.text << " -> " << (d ? d->marker_text : "");
      // There is no result to compare, and the lines below would dereference an empty optional.
      continue;
    }
    // A fatal assertion, because the following lines dereference d. A failure here also ends the
    // loop, so the later rows do not run.
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(numbering_type_name(d->numbering_type), numbering_type_name(c.expect->type)) << c.text;
    EXPECT_EQ(d->number, c.expect->number) << c.text;
    EXPECT_EQ(d->text, c.expect->text) << c.text;
    EXPECT_EQ(d->marker_text, c.expect->marker) << c.text;
  }
}

// One state is carried through all calls, so the order of the steps is part of the test.
TEST(Detection, SeriesStateChangesOnlyOnDetection) {
  NumberingSeriesState s;
  // Empty text returns before any pattern is tried, so the state stays as it was constructed.
  EXPECT_FALSE(detect_manual_numbering("", false, s));
  EXPECT_FALSE(s.aiueo_started);
  // ア is the kana that opens a gojūon series and sets the flag.
  detect_manual_numbering("(ア) x", false, s);
  EXPECT_TRUE(s.aiueo_started);
  // c is no roman digit in the patterns, so the roman row fails and the letter row records
  // position 3.
  detect_manual_numbering("(c) x", false, s);
  EXPECT_EQ(s.last_lower_letter, 3);
  detect_manual_numbering("c) x", false, s);  // trailing letters leave the state alone
  EXPECT_EQ(s.last_lower_letter, 3);
  // Upper and lower case are tracked in separate fields. C is read as a letter here, not as roman
  // 100.
  detect_manual_numbering("(C) x", false, s);
  EXPECT_EQ(s.last_upper_letter, 3);
  // Once a gojūon series began, (イ) is no iroha item.
  auto d = detect_manual_numbering("(イ) x", false, s);
  // Fatal, because the next line dereferences d.
  ASSERT_TRUE(d);
  // The gojūon row comes before the iroha row and accepts イ now that the flag is set.
  EXPECT_EQ(d->numbering_type, NT::ParenAiueo);
}

// Calls the converters without detection, which reaches limits that the patterns would cut off
// first, such as numbers of five digits.
TEST(Detection, NumberingValues) {
  struct Case {
    NT type;
    std::string text;
    std::uint16_t value;
  };
  // 65535 is the largest value that fits; 65536 and the long run of M exceed it and give 0. The 0
  // for ア and ｱ is a real index, while the 0 for ヰ means it is missing from the gojūon table. IIX
  // is 10 - 1 - 1 = 8, and 二三 is the sum 5, since digits without a unit are added.
  const Case cases[] = {
      {NT::ParagraphDecimal, "１２", 12},   {NT::ParagraphDecimal, "65535", 65535},
      {NT::ParagraphDecimal, "65536", 0},   {NT::ParagraphDecimal, "99999", 0},
      {NT::ParagraphDecimal, "-1", 0},      {NT::BareLowerRoman, "ｉｖ", 4},
      {NT::BareLowerRoman, "iv", 4},        {NT::BareUpperRoman, "ＩＶ", 4},
      {NT::BareUpperRoman, "IIII", 4},      {NT::BareUpperRoman, "IIX", 8},
      {NT::BareUpperRoman, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 0},
      {NT::CircledNumber, "㊿", 50},        {NT::CircledNumber, "㉑", 21},
      {NT::ParenAiueo, "ア", 0},            {NT::ParenAiueo, "ン", 45},
      {NT::ParenAiueo, "ｱ", 0},             {NT::ParenAiueo, "ヰ", 0},
      {NT::ParenIroha, "イ", 0},            {NT::ParenIroha, "ロ", 1},
      {NT::ParenIroha, "ス", 46},           {NT::ParenIroha, "ン", 0},
      {NT::BareLowerLetter, "a", 1},        {NT::BareUpperLetter, "a", 1},
      {NT::BareLowerLetter, "ａ", 1},       {NT::BareUpperLetter, "Ａ", 1},
      {NT::BareLowerLetter, "z", 26},       {NT::JapaneseArticleBranch, "3-2", 3},
      {NT::JapaneseArticleKanjiBranch, "三-二", 3},     {NT::JapaneseArticleBranch, "-2", 0},
      {NT::ParagraphLevel2, "1.2.3", 3},    {NT::ParagraphLevel1, "１．２", 2},
      {NT::JapaneseArticleKanji, "三十五", 35},         {NT::JapaneseArticleKanji, "百二十", 120},
      {NT::JapaneseArticleKanji, "十", 10},             {NT::JapaneseArticleKanji, "二三", 5},
      {NT::JapaneseArticleKanji, "〇", 0},              {NT::NoNumberingFirstParagraph, "x", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(numbering_value(c.type, c.text), c.value) << c.text;
  // ヲ is the last but one of 46 kana, hence 44. Its half-width form lies outside the run from ｱ to
  // ﾝ and is folded separately.
  EXPECT_EQ(gojuon_index(U'ｦ'), 44);
  // ﾝ is the last entry of the half-width table, so this would expose a table that is too short or
  // shifted.
  EXPECT_EQ(fold_halfwidth_katakana(U'ﾝ'), U'ン');
  // Small ｧ comes before ｱ in code order, so no folding applies and it is returned unchanged.
  EXPECT_EQ(fold_halfwidth_katakana(U'ｧ'), U'ｧ');
  // No index is reported here, whereas numbering_value would turn the same case into 0.
  EXPECT_EQ(iroha_index(""), std::nullopt);
}

}  // namespace
}  // namespace ooxml_parser
