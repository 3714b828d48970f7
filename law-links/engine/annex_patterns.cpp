/*
 * Holds the wording of annex references as three alternation templates and turns them into RE2
 * expressions. Each pattern function expands its template on its first call and keeps the compiled
 * expression in a function-local static, so later calls return a reference to the same object. A
 * prefix test on any of them goes through the anchored match at the end.
 */
#include "law-links/engine/annex_patterns.hpp"

#include <re2/re2.h>

namespace law_links::annex_patterns {

// Earlier alternatives win, so a longer form must stand before its own prefix: with (付録) first,
// 付録第一号の二 would match as 付録 alone.
const std::string_view kAppendixTemplate =
    "(付録第@号の@)|(附録第@号ノ@)|(付録第@号)|(附録第@号)|(付録第@)|(附録第@)|(付録@)|(附録@)|(付録)|(別記)|"
    "(付図)|(別図)|(別添)|(付属)|(附録)|(附図)|(附属)";

const std::string_view kAnnexedTableTemplate =
    "(別表第@号の@様式)|(別表第@号様式)|(別表第@号表)|(別表第@号)|(別表第@の@)|(別表第@)|(別表@―@―@)|"
    "(別表@－@－@)|(別表@―@)|(別表@－@)|(別表@)|(別表)|(附則別表第@)|(附則別表)|(附表)|(付表)";

// An optional prefix, one or more form wordings, then an optional bracketed suffix: 別記様式第一号（甲）
// splits into 別記, 様式第一号 and （甲）. The prefix alone is no match.
const std::string_view kFormTemplate =
    "(別記|別紙|付属|附属|付録|附録)?((第@号の@の@の@様式)|(第@号の@の@の@)|(第@号の@の@様式)|(第@号様式別表@)|"
    "(第@号様式の@)|(第@号の@様式)|(第@号様式)|(様式附表第@)|(様式第@号の@の@)|(様式第@の@の@)|(様式第@号の@)|"
    "(様式第@の@)|(第@様式)|(様式第@号)|(様式第@)|(様式@)|(様式)|(第@号の@の@書式)|(第@号ノ@ノ@書式)|"
    "(第@号書式の@)|(第@号書式ノ@)|(第@号の@書式)|(第@の@書式)|(第@号ノ@書式)|(第@号書式)|(第@書式)|"
    "(書式第@号の@)|(書式第@号ノ@)|(書式第@の@)|(書式第@ノ@)|(書式第@号)|(書式第@)|(書式@)|(書式))+"
    "(（その@）|（甲）|（乙）|（別表を含む。）|（別表@から別表@まで）)?";

std::string expand_numeral_placeholder(std::string_view template_text) {
  constexpr std::string_view kNumeral = "([〇一二三四五六七八九十百千０１２３４５６７８９0123456789])+";
  std::string out;
  out.reserve(template_text.size() * 4);
  // In UTF-8 the byte of "@" cannot occur inside a multi-byte character, so going byte by byte
  // leaves the Japanese text intact.
  for (char c : template_text) {
    if (c == '@')
      out += kNumeral;
    else
      out += c;
  }
  return out;
}

const platform::regex::Regex& appendix_pattern() {
  static const auto re = platform::regex::Regex::fixed(expand_numeral_placeholder(kAppendixTemplate));
  return re;
}

const platform::regex::Regex& annexed_table_pattern() {
  static const auto re = platform::regex::Regex::fixed(expand_numeral_placeholder(kAnnexedTableTemplate));
  return re;
}

const platform::regex::Regex& form_pattern() {
  static const auto re = platform::regex::Regex::fixed(expand_numeral_placeholder(kFormTemplate));
  return re;
}

std::optional<std::string_view> match_at_start(const platform::regex::Regex& pattern, std::string_view text) {
  re2::StringPiece whole;
  // One submatch is requested, the whole match; the numeral groups are not extracted. The returned
  // view points into the caller's text and is valid only as long as that text is.
  if (!pattern.re2().Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::ANCHOR_START,
                           &whole, 1))
    return std::nullopt;
  return std::string_view(whole.data(), whole.size());
}

}  // namespace law_links::annex_patterns
