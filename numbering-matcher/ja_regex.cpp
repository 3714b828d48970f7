/*
 * Builds the pattern texts for numerals, clause words and relative words from shared fragments,
 * and hands out the compiled patterns by reference. Each pattern is a static inside its function,
 * so it is compiled on the first call and reused afterwards. Many capture groups are known only by
 * position, so a group added to a shared fragment shifts the numbers in every pattern that uses
 * it.
 */
#include "numbering-matcher/ja_regex.hpp"

#include <string>
#include <string_view>

namespace numbering_matcher::ja::regex {
namespace {

using platform::regex::Options;

constexpr std::string_view kKanji = "[一二三四五六七八九十百千]";
// Capturing number: ASCII without leading zero, full-width, or kanji numerals.
constexpr std::string_view kNumText =
    "([1-9][0-9]*|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*|[一二三四五六七八九十百千]+)";
// Accepts the same numerals as kNumText but captures nothing, for use inside named groups. The two
// must change together, and decimal_article spells the numerals out once more.
constexpr std::string_view kNum0Text =
    "(?:[1-9][0-9]*|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*|[一二三四五六七八九十百千]+)";
constexpr std::string_view kSp = "[\\x{00A0}\\x{3000}\\s]*";
constexpr std::string_view kIroha =
    "[イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス]";
// Closes the group that mark() opens. Roman numerals come before the single letter, so iv is taken
// whole and a lone i matches as Roman.
constexpr std::string_view kMarkTail =
    "|[ivxIVX]+|[a-zA-Z]|[アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン])";
constexpr std::string_view kLead = "^[\\x{00A0}\\x{3000}\\t\\s]*";

std::string sp() { return std::string(kSp); }
std::string num() { return std::string(kNumText); }
std::string num0() { return std::string(kNum0Text); }
std::string mark() { return "(" + num() + std::string(kMarkTail); }

// Groups: 1 the label with 条, 2 its number, 3 the branch, 4 the branch number. の is optional here,
// unlike after 条 in reference_text().
std::string article_label_text() {
  return std::string(kLead) + "((?:第" + sp() + ")?" + num() + sp() + "条)(" + sp() + "(?:の" + sp() + ")?" + num() +
         ")?";
}

// Five groups per level: full text, 第 prefix, number, branch text, branch number. Article is 1 to
// 5, paragraph 6 to 10, item 11 to 15. After 条 the の is required; otherwise the 2 of 第3条2項 would
// be taken as a branch of the article.
std::string reference_text() {
  return "((第?)" + num() + "条)(の" + num() + ")?((第?)" + num() + "項)?(の" + num() + ")?((第?)" + num() + "号)?(の?" +
         num() + ")?";
}

// Paragraph and item tail shared by the keyword patterns.
std::string relative_tail() {
  return "((第?)" + num() + "項)?(の" + num() + ")?((第?)" + num() + "号)?(の?" + num() + ")?";
}

std::string continuation_text(std::string_view level) {
  return "(及び|又は|並びに|、|から|ないし|乃至)(第?)" + num() + std::string(level);
}

}  // namespace

const Pcre& article_heading() {
  // The closing delimiter is required, so 第3条例 and 第3条第2項 are no headings by this pattern.
  static const Pcre re = Pcre::fixed(article_label_text() +
                                     "(?:[ \\x{00A0}\\x{3000}\\t\\s\\(（\\[［【〔❲、:：])");
  return re;
}

const Pcre& article_label() {
  static const Pcre re = Pcre::fixed(article_label_text());
  return re;
}

const Pcre& reference() {
  static const Pcre re = Pcre::fixed(reference_text());
  return re;
}

const Pcre& reference_at_start() {
  static const Pcre re = Pcre::fixed(reference_text(), Options{.anchored = true});
  return re;
}

const Pcre& item_heading() {
  // The full stop counts as a delimiter, so the pattern by itself accepts the 1. of 1.2 定義, a text
  // for which detect_paragraph_numbering must give nothing.
  static const Pcre re = Pcre::fixed(std::string(kLead) + "(" + num() + ")(の?" + num() +
                                     ")?(?:[ \\x{00A0}\\x{3000}\\t\\s\\(（\\[［【〔❲、:：\\.．])");
  return re;
}

const Pcre& list_heading() {
  // Each mark() adds two groups, so round brackets are 1 and 2, square 3 and 4, a closing bracket
  // alone 5 and 6, then iroha 7 and kanji 8.
  static const Pcre re =
      Pcre::fixed(std::string(kLead) + "(?:[\\(（]" + mark() + "[\\)）]|[\\[［]" + mark() + "[\\]］]|" + mark() +
                  "[\\)）]|(" + std::string(kIroha) + ")|(" + std::string(kKanji) + "+))(?:[ \\x{00A0}\\x{3000}\\t\\s　])");
  return re;
}

const Pcre& prev_next_article() {
  static const Pcre re = Pcre::fixed("(?P<kw>前条|次条)の?" + relative_tail());
  return re;
}

const Pcre& this_article() {
  static const Pcre re = Pcre::fixed("(?P<kw>本条)の?" + relative_tail());
  return re;
}

const Pcre& same_article() {
  // Group 4 spans the whole tail, so the tail's own ten groups start at 5, not at 2 as in the two
  // patterns above.
  static const Pcre re = Pcre::fixed("(?P<kw>同条)(の" + num() + ")?(の?" + relative_tail() + ")");
  return re;
}

const Pcre& relative_paragraph() {
  static const Pcre re = Pcre::fixed("(?P<kw>前項|次項|本項|同項)(?:の?(?P<item>(?P<item_prefix>第?)(?P<item_num>" + num0() +
                                     ")号)?(?P<item_branch>の?(?P<item_branch_num>" + num0() + "))?)");
  return re;
}

const Pcre& paragraph_continuation() {
  static const Pcre re = Pcre::fixed(continuation_text("項"));
  return re;
}

const Pcre& item_continuation() {
  static const Pcre re = Pcre::fixed(continuation_text("号"));
  return re;
}

const Pcre& decimal_article() {
  // Covers the whole decimal number, since reference() with its optional 第 would find 2条 inside
  // 第1.2条.
  static const Pcre re = Pcre::fixed(
      "第?([1-9][0-9]*|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*|[一二三四五六七八九十百千]+)[\\.．]"
      "([1-9][0-9]*|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*|[一二三四五六七八九十百千]+)条");
  return re;
}

}  // namespace numbering_matcher::ja::regex
