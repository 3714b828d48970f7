/*
 * Judges from the characters next to a candidate reference in Japanese text whether it belongs to
 * something else, such as another law, a contract, an attachment or a street address. Callers pass
 * the whole text and a byte offset; the functions cut there and test the end of the left part or
 * the start of the right part. The tests for external context, law citations and external
 * documents first look for a term by which the document names itself, and such a term overrules
 * them.
 */
#include "numbering-matcher/ja_exclude.hpp"

#include <algorithm>

#include "numbering-matcher/dictionary.hpp"
#include "numbering-matcher/text_util.hpp"
#include "platform/regex/regex.hpp"

namespace numbering_matcher::ja::exclude {
namespace {

using platform::regex::Pcre;

constexpr std::string_view kPossessiveParticle = "の";

const Pcre& exclude_after() {
  // Tested against the text right behind the candidate. A following 例 or 件 turns a final 条 into
  // the word 条例 or 条件. The place-name branch allows up to 32 characters before 市, 区, 町 or 村 but
  // stops at hiragana.
  static const Pcre re = Pcre::fixed(
      "^(?:例|件|[^ぁ-ん]{0,32}[市区町村]|[北南西東]?([1-9][0-9]*|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*|"
      "[一二三四五六七八九十百千]+)丁目)");
  return re;
}

const Pcre& exclude_before() {
  // 第 is optional in most branches because the candidate may begin at 第 or at the number after it.
  // The last two branches catch a candidate that begins in the middle of a number. \z is used
  // because $ would also match before a final newline.
  static const Pcre re = Pcre::fixed(
      "(?:法律第?|法第?|規程第?|規約第?|規則第?|条例第?|令第?|契約書第?|別紙第?|細則第?|前第?|旧第?|[市区町村]第?|"
      "[北南西東][1-9][0-9]*丁目第?|[北南西東][\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*丁目第?|"
      "[北南西東][一二三四五六七八九十百千]+丁目第?|[1-9][0-9]*丁目第?|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*"
      "丁目第?|[一二三四五六七八九十百千]+丁目第?|\\d|[一二三四五六七八九十百千])\\z");
  return re;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_wide_digit(char32_t c) { return c >= U'０' && c <= U'９'; }
bool is_kanji_numeral(char32_t c) {
  return std::u32string_view(U"一二三四五六七八九十百千").find(c) != std::u32string_view::npos;
}

constexpr std::string_view kBlock = "丁目";
constexpr std::string_view kOrdinalMark = "第";

// Where a number written right before `end` may begin so that it reads as
// the pattern's number part (a run of ASCII or full-width digits from a
// non-zero digit, or a run of kanji numerals): the last such start, or npos
// when the text before `end` holds no such number.
std::size_t last_number_start(std::string_view s, std::size_t end) {
  if (end == 0) return std::string_view::npos;
  std::size_t start = 0;
  const char32_t last = detail::char_before(s, end, start);
  // One kanji numeral is enough: the pattern accepts a run of length one, so the last character
  // already decides the match.
  if (is_kanji_numeral(last)) return start;
  const bool ascii = is_ascii_digit(last);
  if (!ascii && !is_wide_digit(last)) return std::string_view::npos;
  const char32_t zero = ascii ? U'0' : U'０';
  std::size_t pos = end;
  while (pos > 0) {
    std::size_t p = 0;
    const char32_t c = detail::char_before(s, pos, p);
    if (ascii ? !is_ascii_digit(c) : !is_wide_digit(c)) break;
    // The pattern's number cannot start with zero, so the walk goes left past zeros to the nearest
    // other digit. For 10 it skips 0 and returns the position of 1; for 00 it finds no start.
    if (c != zero) return p;
    pos = p;
  }
  return std::string_view::npos;
}

// A tail of `before` that the end-anchored before-pattern matches exactly
// when it matches `before`: the last four characters (the longest fixed
// alternative, 契約書第), and for a block address (…丁目, …丁目第) the
// number in front of 丁目 from its last possible start. The scan never goes
// further back than that number, so each test stays local to its candidate.
std::string_view before_window(std::string_view before) {
  std::size_t start = before.size();
  for (int k = 0; k < 4 && start > 0; ++k) start = detail::prev_char_start(before, start);
  std::string_view rest = before;
  // The final 第 is removed only to see whether 丁目 precedes it; the returned window still contains
  // it. For 北10丁目第 the last four characters are 0丁目第, which do not match, so the start moves back
  // to the 1. The direction 北 can stay outside because the pattern also accepts the number without
  // it.
  if (rest.ends_with(kOrdinalMark)) rest.remove_suffix(kOrdinalMark.size());
  if (rest.ends_with(kBlock)) {
    const std::size_t number = last_number_start(rest, rest.size() - kBlock.size());
    if (number != std::string_view::npos) start = std::min(start, number);
  }
  return before.substr(start);
}

bool matches_external_before(std::string_view before) {
  return exclude_before().find(before_window(before));
}

}  // namespace

// Returns the byte offset at which the matched term begins, with one の allowed after the term. For
// 別紙の and the term 別紙 that is 9 - 3 - 6 = 0. The first matching term in list order wins, not the
// longest.
std::optional<std::size_t> ends_with_term(std::string_view text, std::span<const std::string_view> terms) {
  for (std::string_view term : terms) {
    if (text.ends_with(term)) return text.size() - term.size();
    if (text.ends_with(kPossessiveParticle) &&
        text.substr(0, text.size() - kPossessiveParticle.size()).ends_with(term))
      return text.size() - kPossessiveParticle.size() - term.size();
  }
  return std::nullopt;
}

bool ends_with_self_reference(std::string_view text) {
  return ends_with_term(text, dictionary::ja_self_reference_terms()).has_value();
}

bool ends_with_request_self_reference(std::string_view text, RequestTerms terms) {
  for (const std::string& raw : terms) {
    const std::string_view term = detail::trim_unicode_space(raw);
    // An empty term would match every text, because ends_with is true for an empty string.
    if (term.empty()) continue;
    if (text.ends_with(term)) return true;
    if (text.ends_with(kPossessiveParticle) &&
        text.substr(0, text.size() - kPossessiveParticle.size()).ends_with(term))
      return true;
  }
  return false;
}

bool preceded_by_attachment(std::string_view text, std::size_t start) {
  const std::string_view before = text.substr(0, start);
  return ends_with_term(before, JA_FORM_TERMS).has_value() ||
         ends_with_term(before, JA_SUPPLEMENTARY_TERMS).has_value();
}

bool preceded_by_external_context(std::string_view text, std::size_t start) {
  const std::string_view before = text.substr(0, start);
  // This has to come before the pattern: a self-reference term ending in a word such as 契約書 would
  // otherwise count as external.
  if (ends_with_self_reference(before)) return false;
  return matches_external_before(before);
}

bool preceded_by_external_context_with_terms(std::string_view text, std::size_t start, RequestTerms terms) {
  const std::string_view before = text.substr(0, start);
  if (ends_with_self_reference(before)) return false;
  // With 本規約 among the request's terms, 本規約第1条 stops here; the pattern would have matched on 規約.
  if (ends_with_request_self_reference(before, terms)) return false;
  return matches_external_before(before);
}

bool preceded_by_law_citation(std::string_view text, std::size_t start, RequestTerms terms) {
  // Both 法 and 法律 are listed because 法律 does not end in 法.
  static constexpr std::string_view kLawTitleEnds[] = {"法", "法律", "令", "規則", "条例", "条約"};
  static constexpr std::string_view kClosingParens[] = {"）", ")"};
  static constexpr std::string_view kParenthesisedEnds[] = {"号", "という。", "という"};
  // Trailing space is removed so that a title separated from the article by a space, as in 民法 第1条,
  // is still recognised.
  const std::string_view before = detail::trim_right_unicode_space(text.substr(0, start));
  if (before.empty() || ends_with_self_reference(before) || ends_with_request_self_reference(before, terms))
    return false;
  for (std::string_view title : kLawTitleEnds)
    if (before.ends_with(title)) return true;
  // A title may be followed by a parenthesis holding its law number or a definition, as in
  // （法律第五十七号） or one ending in という。, so the text just inside the closing parenthesis is tested.
  for (std::string_view paren : kClosingParens) {
    if (!before.ends_with(paren)) continue;
    const std::string_view inside = before.substr(0, before.size() - paren.size());
    for (std::string_view tail : kParenthesisedEnds)
      if (inside.ends_with(tail)) return true;
  }
  return false;
}

bool followed_by_non_reference(std::string_view text, std::size_t end) {
  if (end >= text.size()) return false;
  return exclude_after().find(text.substr(end));
}

std::optional<std::size_t> preceded_by_external_document(std::string_view text, std::size_t start,
                                                         RequestTerms terms) {
  const std::string_view before = text.substr(0, start);
  if (ends_with_self_reference(before) || ends_with_request_self_reference(before, terms)) return std::nullopt;
  for (std::string_view term : dictionary::ja_external_document_terms()) {
    // Gives the offset where the document's name begins, which requires start to lie within the
    // text. Unlike ends_with_term, no の is accepted in between, and when one term is the tail of
    // another, the dictionary's order decides.
    if (before.ends_with(term)) return start - term.size();
  }
  return std::nullopt;
}

}  // namespace numbering_matcher::ja::exclude
