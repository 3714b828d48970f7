/*
 * Turns enumerators into their output names by using the enumerator's value as an index into a
 * table, so each table has to list its names in the exact order of the enum in records.hpp.
 */
#include "ooxml-parser/records.hpp"

#include <array>

namespace ooxml_parser {

std::string_view text_direction_name(TextDirection d) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "LrTb", "TbRl", "TbLr", "BtLr", "LrTbV", "TbRlV", "TbLrV", "BtLrV"};
  return kNames[static_cast<std::size_t>(d)];
}

std::string_view numbering_type_name(NumberingType t) {
  // The array size is fixed at 51, so a missing name would leave an empty entry at the end instead
  // of failing to compile. JapaneseArticle, for example, has value 28 and gives "Jou"; inserting
  // an enumerator without its name here shifts the names after it.
  static constexpr std::array<std::string_view, 51> kNames = {
      "ParagraphDecimal", "ParenDecimal", "CircledNumber", "ParenRepeatedLowerLetter",
      "ParenRepeatedUpperLetter", "ParenLowerRoman", "ParenUpperRoman", "ParenAiueo",
      "ParenIroha", "ParenLowerRomanTrailing", "ParenUpperRomanTrailing", "ParenAiueoTrailing",
      "ParenIrohaTrailing", "ParenLowerLetterTrailing", "ParenUpperLetterTrailing",
      "ParenDecimalTrailing", "BareLowerRoman", "BareUpperRoman", "BareAiueo", "BareIroha",
      "BareLowerLetter", "BareUpperLetter", "EnglishArticleDecimal", "EnglishArticleRoman",
      "EnglishChapterDecimal", "EnglishChapterRoman", "EnglishSectionDecimal",
      "EnglishSectionRoman", "Jou", "Shou", "Setu", "Kou", "Moku", "JouBranch", "JouNoSuffix",
      "JouKanjiBranch", "JouKanji", "ShouKanji", "SetuKanji", "KouKanji", "MokuKanji",
      "JouKanjiNoSuffix", "JapaneseKanjiNumber", "ParagraphLevel1", "ParagraphLevel2",
      "ParagraphLevel3", "ParagraphLevel4", "ParagraphLevel5", "ParagraphLevel6",
      "ParagraphLevel7", "NoNumberingFirstParagraph"};
  return kNames[static_cast<std::size_t>(t)];
}

}  // namespace ooxml_parser
