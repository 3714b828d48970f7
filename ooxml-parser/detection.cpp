/*
 * Recognises numbering typed at the start of a paragraph, such as 第3条, (iv) or 1.2.3, and turns it
 * into a type, a normalised marker and a value. detect_manual_numbering strips leading blanks,
 * rejects texts by their first character, then tries a fixed table of regular expressions in
 * order; the first entry that matches and passes the context checks wins. The caller's
 * NumberingSeriesState settles ambiguous markers such as (i) or (イ), so paragraphs of one series
 * must be passed in reading order with the same state. numbering_value converts an extracted
 * number and can also be called alone.
 */
#include "ooxml-parser/detection.hpp"

#include <array>
#include <string>
#include <vector>

#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"
#include "platform/regex/regex.hpp"

namespace ooxml_parser {

namespace {

using NT = NumberingType;
using platform::regex::Captures;
using platform::regex::MatchStatus;
using platform::regex::Pcre;

// Empty input gives 0, a code point that none of the first-character sets below admit, so callers
// may compare the result without testing the length first.
char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t len;
  return platform::text::decode_utf8_or_replacement(s, 0, len);
}

// The pattern dialect: \u{XXXX} code points, "\s" (always inside a class here) as Unicode
// White_Space, "$" as the very end of the text.
std::string translate_pattern(std::string_view p) {
  std::string t = platform::regex::translate_unicode_escapes(p);
  std::string out;
  out.reserve(t.size() + 64);
  bool in_class = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // An escape is copied as a pair, so the character after the backslash is never taken for a
    // class bracket or an anchor. Backreferences such as \1 pass through here unchanged.
    if (c == '\\' && i + 1 < t.size()) {
      if (t[i + 1] == 's') {
        const char* ws = "\\t-\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
                         "\\x{202F}\\x{205F}\\x{3000}";
        // Inside a class the ranges are spliced in bare, because another opening bracket would be
        // a literal member there; outside they need a class of their own.
        if (in_class) {
          out += ws;
        } else {
          out += '[';
          out += ws;
          out += ']';
        }
      } else {
        out += c;
        out += t[i + 1];
      }
      ++i;
      continue;
    }
    if (c == '[' && !in_class) {
      in_class = true;
    } else if (c == ']' && in_class) {
      in_class = false;
    } else if (c == '$' && !in_class) {
      // PCRE's plain $ also matches before a final newline, hence the \z. Within a class $ is an
      // ordinary character and falls through to the copy below.
      out += "\\z";
      continue;
    }
    out += c;
  }
  return out;
}

// One row of the pattern table. Capture group 1 must hold the number; with branch set, group 2
// must hold the branch number, as 3 and 2 in 第3条の2.
struct Entry {
  NT type;
  bool branch;
  const char* pattern;
};

// Holds no capture group and must not gain one: the rows rely on group 1 being the number, and
// some refer back to it as \1.
#define LEAD "^[\\s\\u{00A0}\\u{3000}\\t\\u{00A0}]*"
#define BL "[\\s\\u{00A0}\\u{3000}]"
#define KANJI "([一二三四五六七八九十百]+)"
#define TAILWS "([\\s\\u{00A0}\\u{3000}\\t])?"
#define SEP "([\\.．,，]?)"
#define WIDE "([\\s\\u{00A0}\\u{3000}\\t\\u{200B}\\u{00A0}])?"
// The | in both classes is a literal bar, not an alternation.
#define ENG_TAIL "([\\.．,，|:]?)([ |\\u{3000}|\\t\\u{200B}\\u{00A0}])?"
// Only I, V and X count as roman here, so (C) is left to the letter patterns and becomes position
// 3, not 100.
#define ROMAN_U "([IVXＩＶＸ]{1,7})"
#define ROMAN_L "([ixvｉｖｘ]{1,7})"
#define DEC3 "([0-9０-９]{1,3})"
#define AIUEO "([ア-ンｱ-ﾝヲｦ]{1})"
#define IROHA "([ア-ンｱ-ﾝヲｦヰヱ]{1})"
// The macro argument is turned into the repeat count, so LEVEL(3) needs three groups of digits
// plus dot and then closing digits, as in 1.2.3.4. Group 1 spans the whole run; the inner group
// only serves the repetition.
#define LEVEL(n) "^[\\s\\u{00A0}\\u{3000}\\t]*(([0-9０-９]{1,3}[\\.．]){" #n "}[0-9０-９]{1,3})[\\.．,，\\s\\u{00A0}\\u{3000}\\t]*"
// A bare numeral has no bracket to mark its end, so a separator, a blank or the end of the text
// must follow. This keeps "in the" from being read as roman i.
#define BARE_END "(?:[\\.．,，](?:[\\s\\u{00A0}\\u{3000}\\t\\u{200B}\\u{00A0}])?|[\\s\\u{00A0}\\u{3000}\\t\\u{200B}\\u{00A0}]|$)"
// Unlike BARE_END this has no end-of-text alternative, so a paragraph that consists of a single
// letter is not taken for a letter item.
#define BARE_LETTER_END "(?:[\\.．,，](?:[\\s\\u{00A0}\\u{3000}\\t\\u{200B}\\u{00A0}])?|[\\s\\u{00A0}\\u{3000}\\t\\u{200B}\\u{00A0}])"
#define KANA_END "(?:[\\.．,，]|[\\s\\u{00A0}\\u{3000}\\t\\u{200B}\\u{00A0}]|$)"

// Order decides, since the first accepted row wins. Branch articles precede plain ones, or 第3条の2
// would stop at 第3条; forms without a suffix follow those with one; dotted levels run from 7 down
// to 1, because level 1 would also match the first two parts of 1.2.3. Roman precedes letters and
// gojūon precedes iroha, with validate turning away the readings that do not fit the series.
constexpr Entry kEntries[50] = {
    {NT::JapaneseArticleBranch, true, LEAD "第" BL "{0,3}([0-9０-９]+)" BL "{0,3}条の([0-9０-９]+)" TAILWS},
    {NT::JapaneseArticle, false, LEAD "第([0-9０-９]{1,3})条"},
    {NT::JapaneseChapter, false, LEAD "第([0-9０-９]{1,3})章"},
    {NT::JapaneseSection, false, LEAD "第([0-9０-９]{1,3})節"},
    {NT::JapaneseSubsection, false, LEAD "第([0-9０-９]{1,3})款"},
    {NT::JapaneseDivision, false, LEAD "第([0-9０-９]{1,3})目"},
    {NT::JapaneseArticleNoSuffix, false, LEAD "第" BL "{0,3}([0-9０-９]+)" TAILWS},
    {NT::JapaneseArticleKanjiBranch, true, LEAD "第" BL "{0,3}" KANJI BL "{0,3}条の" KANJI TAILWS},
    {NT::JapaneseArticleKanji, false, LEAD "第" BL "{0,3}" KANJI BL "{0,3}条" TAILWS},
    {NT::JapaneseChapterKanji, false, LEAD "第" BL "{0,3}" KANJI BL "{0,3}章" TAILWS},
    {NT::JapaneseSectionKanji, false, LEAD "第" BL "{0,3}" KANJI BL "{0,3}節" TAILWS},
    {NT::JapaneseSubsectionKanji, false, LEAD "第" BL "{0,3}" KANJI BL "{0,3}款" TAILWS},
    {NT::JapaneseDivisionKanji, false, LEAD "第" BL "{0,3}" KANJI BL "{0,3}目" TAILWS},
    {NT::JapaneseArticleKanjiNoSuffix, false, LEAD "第" BL "{0,3}" KANJI TAILWS},
    {NT::JapaneseKanjiNumber, false, LEAD KANJI SEP TAILWS},
    {NT::EnglishArticleDecimal, false, LEAD "(?:Article|ARTICLE)[\\s\\u{00A0}\\u{3000}\\t\\u{00A0}]?" DEC3 ENG_TAIL},
    {NT::EnglishArticleRoman, false, LEAD "(?:Article|ARTICLE)[\\s\\u{00A0}\\u{3000}\\t\\u{00A0}]?" ROMAN_U ENG_TAIL},
    {NT::EnglishChapterDecimal, false, LEAD "(?:Chapter|CHAPTER)[\\s\\u{00A0}\\u{3000}\\t\\u{00A0}]?" DEC3 ENG_TAIL},
    {NT::EnglishChapterRoman, false, LEAD "(?:Chapter|CHAPTER)[\\s\\u{00A0}\\u{3000}\\t\\u{00A0}]?" ROMAN_U ENG_TAIL},
    {NT::EnglishSectionDecimal, false, LEAD "(?:Section|SECTION)[\\s\\u{00A0}\\u{3000}\\t\\u{00A0}]?" DEC3 ENG_TAIL},
    {NT::EnglishSectionRoman, false, LEAD "(?:Section|SECTION)[\\s\\u{00A0}\\u{3000}\\t\\u{00A0}]?" ROMAN_U ENG_TAIL},
    {NT::ParagraphLevel7, false, LEVEL(7)},
    {NT::ParagraphLevel6, false, LEVEL(6)},
    {NT::ParagraphLevel5, false, LEVEL(5)},
    {NT::ParagraphLevel4, false, LEVEL(4)},
    {NT::ParagraphLevel3, false, LEVEL(3)},
    {NT::ParagraphLevel2, false, LEVEL(2)},
    {NT::ParagraphLevel1, false, "^[\\s\\u{00A0}\\u{3000}\\t]*([0-9０-９]{1,3}[\\.．][0-9０-９]{1,3})[\\.．,，\\s\\u{00A0}\\u{3000}\\t]*"},
    {NT::ParagraphDecimal, false, LEAD DEC3 SEP "([\\s\\u{00A0}\\u{3000}|\\t])?"},
    {NT::ParenDecimal, false, LEAD "[(（]([0-9０-９]+)[)）]" SEP TAILWS},
    {NT::CircledNumber, false, LEAD "([①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳㉑㉒㉓㉔㉕㉖㉗㉘㉙㉚㉛㉜㉝㉞㉟㊱㊲㊳㊴㊵㊶㊷㊸㊹㊺㊻㊼㊽㊾㊿])" SEP WIDE},
    {NT::ParenLowerRoman, false, LEAD "[(（]" ROMAN_L "[)）]" SEP WIDE},
    {NT::ParenAiueo, false, LEAD "[(（]" AIUEO "[)）]" SEP WIDE},
    {NT::ParenIroha, false, LEAD "[(（]" IROHA "[)）]" SEP WIDE},
    {NT::ParenUpperRoman, false, LEAD "[(（]" ROMAN_U "[)）]" SEP WIDE},
    {NT::ParenRepeatedLowerLetter, false, LEAD "[(（]([a-zａ-ｚ])\\1{0,2}[)）]" SEP WIDE},
    {NT::ParenRepeatedUpperLetter, false, LEAD "[(（]([A-ZＡ-Ｚ])\\1{0,2}[)）]" SEP WIDE},
    {NT::ParenLowerRomanTrailing, false, LEAD ROMAN_L "[)）]" SEP WIDE},
    {NT::ParenAiueoTrailing, false, LEAD AIUEO "[)）]" SEP WIDE},
    {NT::ParenIrohaTrailing, false, LEAD IROHA "[)）]" SEP WIDE},
    {NT::ParenLowerLetterTrailing, false, LEAD "([a-zａ-ｚ])\\1{0,2}[)）]" SEP WIDE},
    {NT::ParenUpperRomanTrailing, false, LEAD ROMAN_U "[)）]" SEP WIDE},
    {NT::ParenUpperLetterTrailing, false, LEAD "([A-ZＡ-Ｚ])\\1{0,2}[)）]" SEP WIDE},
    {NT::ParenDecimalTrailing, false, LEAD DEC3 "[)）]" SEP WIDE},
    {NT::BareLowerRoman, false, LEAD ROMAN_L BARE_END},
    {NT::BareUpperRoman, false, LEAD ROMAN_U BARE_END},
    {NT::BareAiueo, false, LEAD AIUEO KANA_END},
    {NT::BareIroha, false, LEAD IROHA KANA_END},
    {NT::BareLowerLetter, false, LEAD "([a-zａ-ｚ])\\1{0,2}" BARE_LETTER_END},
    {NT::BareUpperLetter, false, LEAD "([A-ZＡ-Ｚ])\\1{0,2}" BARE_LETTER_END},
};

// patterns runs parallel to kEntries: patterns[e] is the compiled form of kEntries[e], and
// detection relies on the shared index.
struct Compiled {
  std::vector<Pcre> patterns;
  Pcre measurement;
};

// The static local is built on the first call and then shared, so the cost of compiling the table
// is paid once. Its initialisation is thread-safe by the language rules.
const Compiled& compiled() {
  static const Compiled c = [] {
    std::vector<Pcre> patterns;
    patterns.reserve(50);
    for (const auto& e : kEntries) patterns.push_back(Pcre::fixed(translate_pattern(e.pattern)));
    // Matches a text that is nothing but a decimal number with an optional unit, such as 1.5kg.
    // The anchors at both ends matter: "1.5 Scope" has further text and remains a possible heading
    // number.
    Pcre m = Pcre::fixed(translate_pattern(
        "^[\\s\\u{00A0}\\u{3000}\\t]*[0-9０-９]{1,3}[\\.．][0-9０-９]{1,3}(?:m|㎡|㎥|g|mg|kg)?"
        "[\\s\\u{00A0}\\u{3000}\\t]*$"));
    return Compiled{std::move(patterns), std::move(m)};
  }();
  return c;
}

bool is_digit_char(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }
bool is_paren(char32_t c) { return c == '(' || c == 0xFF08; }
// U+FEFF and U+200B do not have the Unicode White_Space property, so they are listed separately.
// The leading class of the patterns lacks them too, which is why detection strips them beforehand.
bool is_blank_char(char32_t c) { return platform::text::is_white_space(c) || c == 0xFEFF || c == 0x200B; }

// Whether the pattern of `t` can match a text (stripped of leading blanks) that
// starts with `c`: a cheap test before the pattern is run.
bool first_char_ok(NT t, char32_t c, std::string_view text) {
  // The comparison is case-sensitive and accepts just the two spellings in the patterns, so
  // "article 4" is turned away.
  auto starts7 = [&](std::string_view a, std::string_view b) {
    return text.size() >= 7 && (text.starts_with(a) || text.starts_with(b));
  };
  switch (t) {
    case NT::ParagraphDecimal: case NT::ParenDecimalTrailing:
    case NT::ParagraphLevel1: case NT::ParagraphLevel2: case NT::ParagraphLevel3:
    case NT::ParagraphLevel4: case NT::ParagraphLevel5: case NT::ParagraphLevel6:
    case NT::ParagraphLevel7:
      return is_digit_char(c);
    case NT::ParenDecimal: case NT::ParenRepeatedLowerLetter: case NT::ParenRepeatedUpperLetter:
    case NT::ParenLowerRoman: case NT::ParenUpperRoman: case NT::ParenAiueo: case NT::ParenIroha:
      return is_paren(c);
    case NT::CircledNumber:
      // The circled numbers lie in three separate code ranges: 1 to 20, 21 to 35 and 36 to 50.
      // circled_value uses the same split.
      return (c >= 0x2460 && c <= 0x2473) || (c >= 0x3251 && c <= 0x325F) ||
             (c >= 0x32B1 && c <= 0x32BF);
    case NT::ParenLowerLetterTrailing: case NT::BareLowerLetter:
      return (c >= 'a' && c <= 'z') || (c >= 0xFF41 && c <= 0xFF5A);
    case NT::ParenUpperLetterTrailing: case NT::BareUpperLetter:
      return (c >= 'A' && c <= 'Z') || (c >= 0xFF21 && c <= 0xFF3A);
    case NT::ParenLowerRomanTrailing: case NT::BareLowerRoman:
      // The range also lets through letters that are not roman digits, such as k; the pattern
      // itself then refuses them. The test may be too wide, but a character it omits can never be
      // detected.
      return (c >= 'i' && c <= 'x') || (c >= 0xFF49 && c <= 0xFF58);
    case NT::ParenUpperRomanTrailing: case NT::BareUpperRoman:
      return (c >= 'I' && c <= 'X') || (c >= 0xFF29 && c <= 0xFF38);
    case NT::ParenAiueoTrailing: case NT::ParenIrohaTrailing: case NT::BareAiueo: case NT::BareIroha:
      // ヲ lies inside the full-width range, while half-width ｦ (U+FF66) lies below ｱ and is not
      // admitted.
      return (c >= 0x30A2 && c <= 0x30F3) || (c >= 0xFF71 && c <= 0xFF9D);
    case NT::EnglishArticleDecimal: case NT::EnglishArticleRoman:
      return starts7("Article", "ARTICLE");
    case NT::EnglishChapterDecimal: case NT::EnglishChapterRoman:
      return starts7("Chapter", "CHAPTER");
    case NT::EnglishSectionDecimal: case NT::EnglishSectionRoman:
      return starts7("Section", "SECTION");
    case NT::JapaneseKanjiNumber:
      // 十 and 百 are not admitted although the pattern's class has them, so 十一 yields no number.
      // 第十款 is unaffected, because there the first character is 第.
      return c == U'一' || c == U'二' || c == U'三' || c == U'四' || c == U'五' || c == U'六' ||
             c == U'七' || c == U'八' || c == U'九';
    default:  // the 第 family
      return c == 0x7B2C;
  }
}

// Dots ('.' or '．') in the leading run of digits and dots of `text`: the
// dotted-level patterns need at least as many as their level.
std::uint32_t leading_dots(std::string_view text) {
  // The count is an upper bound and not the level itself. In "1.2. x" the closing dot is counted
  // too, giving 2; level 2 is then tried, fails for want of a third number, and level 1 matches.
  std::uint32_t dots = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    const char32_t c = platform::text::decode_utf8_or_replacement(text, i, len);
    if (c == '.' || c == 0xFF0E) {
      ++dots;
    } else if (!is_digit_char(c)) {
      break;
    }
    i += len;
  }
  return dots;
}

// Zero means the type is not a dotted one, and detection then skips the dot count.
std::uint32_t dotted_level(NT t) {
  switch (t) {
    case NT::ParagraphLevel1: return 1;
    case NT::ParagraphLevel2: return 2;
    case NT::ParagraphLevel3: return 3;
    case NT::ParagraphLevel4: return 4;
    case NT::ParagraphLevel5: return 5;
    case NT::ParagraphLevel6: return 6;
    case NT::ParagraphLevel7: return 7;
    default: return 0;
  }
}

// Whether some pattern's first-character test admits `c` (the union of the sets
// first_char_ok admits): most paragraphs start with a character none admits.
bool may_start_numbering(char32_t c) {
  // Must stay in step with first_char_ok: a type whose first character is missing here is never
  // tried, whatever its pattern says. The ASCII branch settles Latin text with a few comparisons,
  // and its letter ranges also cover Article, Chapter and Section.
  if (c < 0x80) return (c >= '0' && c <= '9') || c == '(' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return is_digit_char(c) || is_paren(c) || (c >= 0x2460 && c <= 0x2473) || (c >= 0x3251 && c <= 0x325F) ||
         (c >= 0x32B1 && c <= 0x32BF) || (c >= 0xFF41 && c <= 0xFF5A) || (c >= 0xFF21 && c <= 0xFF3A) ||
         (c >= 0x30A2 && c <= 0x30F3) || (c >= 0xFF71 && c <= 0xFF9D) || c == U'一' || c == U'二' ||
         c == U'三' || c == U'四' || c == U'五' || c == U'六' || c == U'七' || c == U'八' || c == U'九' ||
         c == 0x7B2C;
}

// Positions count from 1, in both half-width and full-width letters: b and ｂ give 2.
std::optional<std::uint16_t> letter_position(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 1);
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(c - 'A' + 1);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<std::uint16_t>(c - 0xFF41 + 1);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<std::uint16_t>(c - 0xFF21 + 1);
  return std::nullopt;
}

// Checks a matched number against what the series has shown so far. It only reads the state; a
// false result sends detection on to the later rows and does not end the search.
bool validate(NT t, std::string_view group1, const NumberingSeriesState& st) {
  switch (t) {
    case NT::ParenLowerRoman:
      // Right after the letter h, position 8, a bracketed i is the ninth letter and not roman 1.
      // The refusal lets the later repeated-letter row take it.
      return !(st.last_lower_letter == 8 && (group1 == "i" || group1 == "ｉ"));
    case NT::ParenAiueo: case NT::ParenAiueoTrailing: case NT::BareAiueo: {
      if (group1.empty()) return true;
      char32_t c = first_char(group1);
      // This tests whether an index exists, not its value: ア has index 0 and must pass. Kana
      // outside the gojūon table, such as ヰ, are refused.
      if (!gojuon_index(c)) return false;
      // A gojūon series has to open with ア. Until then イ or ロ is refused here and goes on to the
      // iroha rows.
      return st.aiueo_started || c == U'ア' || c == U'ｱ';
    }
    case NT::ParenIroha: case NT::ParenIrohaTrailing: case NT::BareIroha: {
      char32_t c = first_char(group1);
      return !((c == U'イ' || c == U'ｲ') && st.aiueo_started);
    }
    case NT::BareLowerLetter: case NT::BareUpperLetter: {
      std::string_view g = platform::text::trim_white_space(group1);
      if (g.empty()) return false;
      auto p = letter_position(first_char(g));
      if (!p) return false;
      // Position 1 may open or restart a series at any time.
      if (*p == 1) return true;
      const auto& last = t == NT::BareLowerLetter ? st.last_lower_letter : st.last_upper_letter;
      // Any other bare letter must directly follow the last one recorded, so "b." needs a
      // preceding a. With nothing recorded the optional is empty, equals no number, and the letter
      // is refused.
      return last == *p - 1;
    }
    default:
      return true;
  }
}

// Rebuilds the marker in one normal form: brackets become ASCII, ARTICLE becomes Article, and
// separators are dropped. The number keeps its typed characters, so （１） becomes (１).
std::string marker(NT t, const std::string& x) {
  switch (t) {
    case NT::ParenDecimal: case NT::ParenRepeatedLowerLetter: case NT::ParenRepeatedUpperLetter:
    case NT::ParenLowerRoman: case NT::ParenUpperRoman: case NT::ParenAiueo: case NT::ParenIroha:
      return "(" + x + ")";
    case NT::ParenLowerRomanTrailing: case NT::ParenUpperRomanTrailing:
    case NT::ParenAiueoTrailing: case NT::ParenIrohaTrailing: case NT::ParenLowerLetterTrailing:
    case NT::ParenUpperLetterTrailing: case NT::ParenDecimalTrailing:
      return x + ")";
    case NT::EnglishArticleDecimal: case NT::EnglishArticleRoman:
      return "Article " + x;
    case NT::EnglishChapterDecimal: case NT::EnglishChapterRoman:
      return "Chapter " + x;
    case NT::EnglishSectionDecimal: case NT::EnglishSectionRoman:
      return "Section " + x;
    case NT::JapaneseArticle: case NT::JapaneseArticleKanji:
      return "第" + x + "条";
    case NT::JapaneseChapter: case NT::JapaneseChapterKanji:
      return "第" + x + "章";
    case NT::JapaneseSection: case NT::JapaneseSectionKanji:
      return "第" + x + "節";
    case NT::JapaneseSubsection: case NT::JapaneseSubsectionKanji:
      return "第" + x + "款";
    case NT::JapaneseDivision: case NT::JapaneseDivisionKanji:
      return "第" + x + "目";
    case NT::JapaneseArticleNoSuffix: case NT::JapaneseArticleKanjiNoSuffix:
      return "第" + x;
    case NT::JapaneseArticleBranch: case NT::JapaneseArticleKanjiBranch: {
      // Detection joins the two parts with a dash, so 3-2 is split again here to give 第3条の2.
      std::size_t dash = x.find('-');
      if (dash == std::string::npos) return "第" + x + "条";
      return "第" + x.substr(0, dash) + "条の" + x.substr(dash + 1);
    }
    default:
      return x;
  }
}

// Accepts ASCII and full-width digits, also mixed. Empty text, any other character or a value
// above 65535 gives no value.
std::optional<std::uint16_t> decimal_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t c = platform::text::decode_utf8_or_replacement(s, i, len);
    std::uint32_t d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 0xFF10 && c <= 0xFF19) d = c - 0xFF10;
    else return std::nullopt;
    v = v * 10 + d;
    // Testing after each digit keeps v small enough that the next multiplication by ten cannot
    // overflow 32 bits, however long the input.
    if (v > 65535) return std::nullopt;
    i += len;
  }
  return static_cast<std::uint16_t>(v);
}

std::optional<std::uint16_t> roman_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::vector<std::int64_t> values;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t c = platform::text::decode_utf8_or_replacement(s, i, len);
    i += len;
    // The order of these folds matters: full-width lower case first becomes ASCII lower case,
    // which the last of the three then raises to upper case for the switch.
    if (c >= 0xFF41 && c <= 0xFF5A) c = c - 0xFF41 + 'a';
    if (c >= 0xFF21 && c <= 0xFF3A) c = c - 0xFF21 + 'A';
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    std::int64_t v;
    switch (c) {
      case 'I': v = 1; break;
      case 'V': v = 5; break;
      case 'X': v = 10; break;
      case 'L': v = 50; break;
      case 'C': v = 100; break;
      case 'D': v = 500; break;
      case 'M': v = 1000; break;
      default: return std::nullopt;
    }
    values.push_back(v);
  }
  std::int64_t total = 0, max = 0;
  // Reads from the right and subtracts a digit smaller than the largest seen so far. XIV gives 5,
  // then 5 - 1 = 4, then 4 + 10 = 14. Irregular spellings are evaluated too: IIX is 10 - 1 - 1 =
  // 8.
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (*it < max) {
      total -= *it;
    } else {
      total += *it;
    }
    if (*it > max) max = *it;
  }
  // Many small digits before a large one can push the total below zero, hence the signed type and
  // the lower bound.
  if (total < 0 || total >= 65536) return std::nullopt;
  return static_cast<std::uint16_t>(total);
}

std::optional<std::uint16_t> circled_value(char32_t c) {
  // Each range is offset by its first number: ㊿ is U+32BF, so 14 + 36 = 50.
  if (c >= 0x2460 && c <= 0x2473) return static_cast<std::uint16_t>(c - 0x2460 + 1);
  if (c >= 0x3251 && c <= 0x325F) return static_cast<std::uint16_t>(c - 0x3251 + 21);
  if (c >= 0x32B1 && c <= 0x32BF) return static_cast<std::uint16_t>(c - 0x32B1 + 36);
  return std::nullopt;
}

// Without a dash the whole text is the main number; with a leading dash the result is empty.
std::string_view before_dash(std::string_view s) {
  std::size_t d = s.find('-');
  return d == std::string_view::npos ? s : s.substr(0, d);
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    out += platform::text::decode_utf8_or_replacement(s, i, len);
    i += len;
  }
  return out;
}

// The position in this string is the value of a kana, so the order must not change. Decoding to
// char32_t makes one element per kana; in UTF-8 bytes the positions would be multiplied.
const std::u32string& gojuon_table() {
  static const std::u32string t = to_u32(
      "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン");
  return t;
}
const std::u32string& iroha_table() {
  static const std::u32string t = to_u32(
      "イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス");
  return t;
}
// Follows the code order from ｱ to ﾝ, one entry for each of the 45 code points, because it is
// indexed by offset from U+FF71. It has no ヲ, whose half-width form lies outside that run.
const std::u32string& halfwidth_table() {
  static const std::u32string t = to_u32(
      "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン");
  return t;
}

}  // namespace

char32_t fold_halfwidth_katakana(char32_t c) {
  // Half-width ｦ comes before the run that the table covers, so it is mapped by hand.
  if (c == 0xFF66) return 0x30F2;
  if (c >= 0xFF71 && c <= 0xFF9D) return halfwidth_table()[c - 0xFF71];
  return c;
}

// Zero-based: ア is 0 and ン is 45. Half-width kana are folded first, so both widths share an index;
// voiced and small kana have none.
std::optional<std::uint16_t> gojuon_index(char32_t c) {
  c = fold_halfwidth_katakana(c);
  auto pos = gojuon_table().find(c);
  if (pos == std::u32string::npos) return std::nullopt;
  return static_cast<std::uint16_t>(pos);
}

// Looks at the first character only and counts from 0, so イ is 0 and ス is 46.
std::optional<std::uint16_t> iroha_index(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char32_t c = fold_halfwidth_katakana(first_char(text));
  auto pos = iroha_table().find(c);
  if (pos == std::u32string::npos) return std::nullopt;
  return static_cast<std::uint16_t>(pos);
}

// Digits collect in pending until 十 or 百 multiplies them into total. For 百二十 the lone 百 adds 100,
// 二 waits as 2, and 十 adds 20, giving 120. Digits without a unit between them are summed and not
// placed, so 二三 is 5. An unknown character such as 〇 gives no value.
std::optional<std::uint16_t> kanji_number_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t total = 0, pending = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    char32_t c = platform::text::decode_utf8_or_replacement(text, i, len);
    i += len;
    static constexpr char32_t kDigits[] = {U'一', U'二', U'三', U'四', U'五',
                                           U'六', U'七', U'八', U'九'};
    std::uint32_t digit = 0;
    for (std::uint32_t k = 0; k < 9; ++k) {
      if (kDigits[k] == c) digit = k + 1;
    }
    if (digit != 0) {
      pending += digit;
      // This bound also keeps the multiplication by 100 further down within 32 bits.
      if (pending > 65535) return std::nullopt;
    } else if (c == U'十' || c == U'百') {
      // A unit with no digit before it counts once, so 十 alone is 10.
      std::uint32_t base = pending <= 1 ? 1 : pending;
      total += base * (c == U'十' ? 10 : 100);
      if (total > 65535) return std::nullopt;
      pending = 0;
    } else {
      return std::nullopt;
    }
  }
  if (total + pending > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(total + pending);
}

// Converts an already extracted number, without brackets or suffixes, by the rule of its type. A
// return of 0 is ambiguous: it stands for text that could not be converted, but also for the first
// kana of either order, and for a typed zero.
std::uint16_t numbering_value(NumberingType type, std::string_view text) {
  std::optional<std::uint16_t> v;
  switch (type) {
    case NT::ParagraphDecimal: case NT::ParenDecimal: case NT::ParenDecimalTrailing:
    case NT::EnglishArticleDecimal: case NT::EnglishChapterDecimal: case NT::EnglishSectionDecimal:
    case NT::JapaneseArticle: case NT::JapaneseChapter: case NT::JapaneseSection:
    case NT::JapaneseSubsection: case NT::JapaneseDivision: case NT::JapaneseArticleNoSuffix:
      v = decimal_value(text);
      break;
    case NT::CircledNumber:
      if (!text.empty()) v = circled_value(first_char(text));
      break;
    case NT::ParenRepeatedLowerLetter: case NT::ParenLowerLetterTrailing: case NT::BareLowerLetter:
    case NT::ParenRepeatedUpperLetter: case NT::ParenUpperLetterTrailing: case NT::BareUpperLetter:
      // Only the first letter counts.
      if (!text.empty()) v = letter_position(first_char(text));
      break;
    case NT::ParenLowerRoman: case NT::ParenUpperRoman: case NT::ParenLowerRomanTrailing:
    case NT::ParenUpperRomanTrailing: case NT::BareLowerRoman: case NT::BareUpperRoman:
    case NT::EnglishArticleRoman: case NT::EnglishChapterRoman: case NT::EnglishSectionRoman:
      v = roman_value(text);
      break;
    case NT::ParenAiueo: case NT::ParenAiueoTrailing: case NT::BareAiueo:
      if (!text.empty()) v = gojuon_index(first_char(text));
      break;
    case NT::ParenIroha: case NT::ParenIrohaTrailing: case NT::BareIroha:
      v = iroha_index(text);
      break;
    case NT::JapaneseArticleBranch: {
      std::string_view main = before_dash(text);
      // The value of a branch article is its main number, so 3-2 gives 3.
      if (!main.empty()) v = decimal_value(main);
      break;
    }
    case NT::JapaneseArticleKanjiBranch: {
      std::string_view main = before_dash(text);
      if (!main.empty()) v = kanji_number_value(main);
      break;
    }
    case NT::JapaneseArticleKanji: case NT::JapaneseChapterKanji: case NT::JapaneseSectionKanji:
    case NT::JapaneseSubsectionKanji: case NT::JapaneseDivisionKanji: case NT::JapaneseArticleKanjiNoSuffix:
    case NT::JapaneseKanjiNumber:
      v = kanji_number_value(text);
      break;
    case NT::ParagraphLevel1: case NT::ParagraphLevel2: case NT::ParagraphLevel3:
    case NT::ParagraphLevel4: case NT::ParagraphLevel5: case NT::ParagraphLevel6:
    case NT::ParagraphLevel7: {
      // The value of a dotted number is its last part. ASCII and full-width dots may be mixed, so
      // whichever stands later is the cut: 1.2．3 gives 3.
      std::size_t a = text.rfind('.');
      std::size_t b = text.rfind("．");
      std::size_t cut = std::string_view::npos;
      std::size_t width = 0;
      if (a != std::string_view::npos) {
        cut = a;
        width = 1;
      }
      if (b != std::string_view::npos && (cut == std::string_view::npos || b > cut)) {
        cut = b;
        // The full-width dot takes three bytes in UTF-8, and the positions here are byte offsets.
        width = 3;
      }
      std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + width);
      if (!last.empty()) v = decimal_value(last);
      break;
    }
    case NT::NoNumberingFirstParagraph:
      v = 1;
      break;
  }
  return v.value_or(0);
}

std::optional<NumberingDetection> detect_manual_numbering(std::string_view text, bool list_label,
                                                          NumberingSeriesState& state) {
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t len;
    char32_t c = platform::text::decode_utf8_or_replacement(text, b, len);
    if (!is_blank_char(c)) break;
    b += len;
  }
  // From here on text begins at its first visible character, as first_char_ok and leading_dots
  // expect.
  text = text.substr(b);
  if (text.empty()) return std::nullopt;
  const char32_t c = first_char(text);
  if (!may_start_numbering(c)) return std::nullopt;
  // Fetched after the first-character test, so ordinary text does not trigger compilation of the
  // table.
  const Compiled& comp = compiled();
  Captures caps;
  std::optional<std::uint32_t> dots;  // counted when a dotted-level pattern is first tried
  // The bound repeats the size of kEntries; a smaller one would silently leave the last rows
  // untried.
  for (std::size_t e = 0; e < 50; ++e) {
    const Entry& entry = kEntries[e];
    if (!first_char_ok(entry.type, c, text)) continue;
    if (const std::uint32_t level = dotted_level(entry.type); level != 0) {
      if (!dots) dots = leading_dots(text);
      if (*dots < level) continue;
    }
    // A refusal anywhere in this loop continues with the next row, because a later pattern may
    // still fit the same text.
    if (comp.patterns[e].find(text, 0, caps) != MatchStatus::Match) continue;
    std::string_view g1 = caps.get(text, 1);
    if (!validate(entry.type, g1, state)) continue;
    if (!caps.matched(1)) continue;
    std::string extracted;
    std::string_view t1 = platform::text::trim_white_space(g1);
    if (t1.empty()) continue;
    if (entry.branch) {
      if (!caps.matched(2)) continue;
      std::string_view t2 = platform::text::trim_white_space(caps.get(text, 2));
      if (t2.empty()) continue;
      // The extracted text is assembled as an own string, so caps can be overwritten by the
      // measurement check below.
      extracted.assign(t1);
      extracted += '-';
      extracted += t2;
    } else {
      extracted.assign(t1);
    }
    if (entry.type == NT::ParagraphLevel1 && !list_label) {
      // In body text a lone 1.5 or 1.5kg is a quantity, not a heading number. A list label is
      // exempt, since it is known to be numbering.
      if (comp.measurement.find(text, 0, caps) == MatchStatus::Match) continue;
    }
    if (entry.type == NT::ParagraphDecimal) {
      std::size_t end = caps.end(0);
      std::string_view rest = text.substr(end);
      char32_t next = rest.empty() ? 0 : first_char(rest);
      // This pattern does not need a separator, so it matches the 1 of "1)" as well. Stepping
      // aside here leaves the text to the trailing-bracket row further down.
      if (next == ')' || next == 0xFF09) continue;
      if (!list_label) {
        Captures m;
        // Needed a second time: once level 1 has refused 1.5kg, this row would match its "1." and
        // report item 1.
        if (comp.measurement.find(text, 0, m) == MatchStatus::Match) continue;
        bool only_blanks = true;
        for (std::size_t i = 0; i < rest.size();) {
          std::size_t len;
          if (!is_blank_char(platform::text::decode_utf8_or_replacement(rest, i, len))) {
            only_blanks = false;
            break;
          }
          i += len;
        }
        // A number with nothing but blanks after it, such as "1.", is not an item in body text,
        // though it is a complete list label.
        if (only_blanks) continue;
      }
    }
    NumberingDetection d;
    d.numbering_type = entry.type;
    d.marker_text = marker(entry.type, extracted);
    d.number = numbering_value(entry.type, extracted);
    // The state changes only here, after every refusal has been passed. Bracketed and bare letters
    // share a counter, so "(A)" lets "B." follow, while trailing-bracket letters and roman
    // numerals leave it alone.
    switch (entry.type) {
      case NT::ParenAiueo: case NT::ParenAiueoTrailing: case NT::BareAiueo:
        if (extracted.starts_with("ア") || extracted.starts_with("ｱ")) state.aiueo_started = true;
        break;
      case NT::ParenRepeatedLowerLetter: case NT::BareLowerLetter:
        state.last_lower_letter = d.number;
        break;
      case NT::ParenRepeatedUpperLetter: case NT::BareUpperLetter:
        state.last_upper_letter = d.number;
        break;
      default:
        break;
    }
    // Moved last, because the marker, the value and the state update above still read extracted.
    d.text = std::move(extracted);
    return d;
  }
  return std::nullopt;
}

}  // namespace ooxml_parser
