// The records in which the document reader returns a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "list-number-formats/indent.hpp"

namespace ooxml_parser {

using list_number_formats::Indent;
using list_number_formats::SpecialIndent;
using list_number_formats::SpecialIndentKind;

enum class TextDirection : std::uint8_t { LrTb, TbRl, TbLr, BtLr, LrTbV, TbRlV, TbLrV, BtLrV };

// How a paragraph is numbered. Its JSON name (numbering_type_name) is the
// enumerator's, except for the Japanese levels: JapaneseArticle … JapaneseDivision
// (第N条 article, 章 chapter, 節 section, 款 subsection, 目 division) are "Jou",
// "Shou", "Setu", "Kou", "Moku", and the forms built on them likewise
// ("JouBranch", "JouNoSuffix", "JouKanji", "ShouKanji", …).
enum class NumberingType : std::uint8_t {
  ParagraphDecimal, ParenDecimal, CircledNumber, ParenRepeatedLowerLetter,
  ParenRepeatedUpperLetter, ParenLowerRoman, ParenUpperRoman, ParenAiueo, ParenIroha,
  ParenLowerRomanTrailing, ParenUpperRomanTrailing, ParenAiueoTrailing, ParenIrohaTrailing,
  ParenLowerLetterTrailing, ParenUpperLetterTrailing, ParenDecimalTrailing, BareLowerRoman,
  BareUpperRoman, BareAiueo, BareIroha, BareLowerLetter, BareUpperLetter, EnglishArticleDecimal,
  EnglishArticleRoman, EnglishChapterDecimal, EnglishChapterRoman, EnglishSectionDecimal,
  EnglishSectionRoman, JapaneseArticle, JapaneseChapter, JapaneseSection, JapaneseSubsection,
  JapaneseDivision, JapaneseArticleBranch, JapaneseArticleNoSuffix, JapaneseArticleKanjiBranch,
  JapaneseArticleKanji, JapaneseChapterKanji, JapaneseSectionKanji, JapaneseSubsectionKanji,
  JapaneseDivisionKanji, JapaneseArticleKanjiNoSuffix, JapaneseKanjiNumber,
  ParagraphLevel1, ParagraphLevel2, ParagraphLevel3, ParagraphLevel4, ParagraphLevel5,
  ParagraphLevel6, ParagraphLevel7, NoNumberingFirstParagraph,
};

struct TextRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const TextRange&) const = default;
};

struct DeletedText {
  TextRange range;
  std::string text;
  bool operator==(const DeletedText&) const = default;
};

struct NumberingDetection {
  NumberingType numbering_type = NumberingType::ParagraphDecimal;
  std::uint16_t number = 0;
  std::string text;
  std::string marker_text;
  bool operator==(const NumberingDetection&) const = default;
};

struct IndentGroup {
  NumberingType numbering_type = NumberingType::ParagraphDecimal;
  Indent indent;
  bool operator==(const IndentGroup&) const = default;
};

struct OoxmlParagraph {
  std::optional<std::int32_t> para_id;
  std::vector<DeletedText> deleted_texts;
  std::string text;
  std::string revision_applied_text;
  std::optional<TextDirection> text_direction;
  std::optional<Indent> indent;
  bool with_in_table = false;
  std::string numbering_text;
  std::string accepted_numbering_text;
  std::optional<NumberingDetection> numbering_detection;
  std::optional<std::uint32_t> list_value;
  std::optional<std::uint32_t> list_level_number;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<TextRange> hidden_ranges;
};

struct OoxmlDocument {
  std::vector<OoxmlParagraph> paragraphs;
  std::vector<TextRange> toc_ranges;
  std::vector<IndentGroup> indent_groups;
};

// The working record of one paragraph while a document is assembled.
struct ParagraphRecord : OoxmlParagraph {
  std::vector<TextRange> toc_ranges;
  std::optional<std::string> num_id;
  std::uint32_t ilvl = 0;
  std::optional<std::string> style_id;
  std::uint32_t added_units = 0;
  std::uint32_t removed_units = 0;
  std::optional<Indent> own_indent;
  bool mark_deleted = false;
  bool joins_previous = false;
};

// The reader's only error: one message, shown as "XML parse error: " + message.
class OoxmlError {
 public:
  explicit OoxmlError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  std::string fmt() const { return "XML parse error: " + message_; }

 private:
  std::string message_;
};

std::string_view text_direction_name(TextDirection d);
std::string_view numbering_type_name(NumberingType t);

}  // namespace ooxml_parser
