/*
 * Supplies the regular expressions that pick out English headings and cross-references, one
 * accessor for each expression. Every accessor holds its pattern in a function-local static built
 * by make, which looks up the shared group names once, so a caller can read a capture by its Group
 * value on each match. The heading and continuation expressions start with ^ and fit only where
 * their input begins; the others can match anywhere in it.
 */
#include "numbering-matcher/en_regex.hpp"

#include <string_view>

namespace numbering_matcher::en::regex {
namespace {

using platform::regex::Pcre;

Pattern make(std::string_view text) {
  // The names stand in the order of the Group enumerators, because position i here fills groups[i]
  // and operator[] reads it back by enumerator value. A new group needs an entry at the same place
  // in both.
  static constexpr std::string_view kNames[] = {"kind",   "num",    "sub1",  "sub2",       "lead",
                                                "roman",  "clause", "label", "inline_sub", "letter"};
  Pattern p{Pcre::fixed(text), {}};
  for (std::size_t i = 0; i < p.groups.size(); ++i) {
    const int idx = p.re.group_index(kNames[i]);
    p.groups[i] = idx < 0 ? platform::regex::Captures::npos : static_cast<std::size_t>(idx);
  }
  return p;
}

}  // namespace

const Pattern& article_heading() {
  static const Pattern p =
      make(R"((?i)^(?P<kind>Article|Section|Chapter|Paragraph|Clause)\s*(?P<num>\d+(?:\.\d+){0,3}|[IVXLCDM]{1,6})\b)");
  return p;
}

const Pattern& decimal_heading() {
  // A lone number needs its dot, a dotted one does not: "3. Parties" and "3.1 Parties" match, "3
  // Parties" does not. The expression is case-sensitive, so "2.5 percent" fails on the required
  // capital.
  static const Pattern p =
      make(R"(^(?P<num>\d+(?:\.\d+){1,3}\.?|\d+\.)[ \t]+(?:\((?P<inline_sub>[a-zA-Z]+)\)[ \t]+)?[A-Z])");
  return p;
}

const Pattern& letter_heading() {
  static const Pattern p = make(R"(^\((?P<letter>[a-zA-Z]+)\)[ \t]+[(A-Z])");
  return p;
}

const Pattern& reference() {
  // In "Section 2.1(b)(ii)" num is 2.1, while sub1 is "(b)" and sub2 "(ii)", parentheses included.
  static const Pattern p = make(
      R"((?i)\b(?P<kind>Articles?|Sections?|Chapters?|Paragraphs?|Clauses?|Sec\.|Art\.)\s*(?P<num>\d+(?:\.\d+){0,3})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)");
  return p;
}

const Pattern& number_continuation() {
  // Takes one separator and one number. Given ", 2.3 and 2.4", lead is ", " and num is 2.3, which
  // leaves " and 2.4" for a further match.
  static const Pattern p = make(
      R"((?i)^(?P<lead>\s*(?:,|;|and|or|through|thru|to|-|–|—)\s*)(?P<num>\d+(?:\.\d+){0,3})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)");
  return p;
}

const Pattern& roman_reference() {
  static const Pattern p = make(
      R"((?i)\b(?P<kind>Articles?|Sections?|Chapters?|Paragraphs?|Clauses?|Sec\.|Art\.)\s*(?P<roman>[IVXLCDM]{1,6})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)");
  return p;
}

const Pattern& roman_continuation() {
  static const Pattern p = make(
      R"((?i)^(?P<lead>\s*(?:,|;|and|or|through|thru|to|-|–|—)\s*)(?P<roman>[IVXLCDM]{1,6})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)");
  return p;
}

const Pattern& clause_of_section() {
  static const Pattern p = make(
      R"((?i)\b(?P<clause>clause\s+(?P<sub1>\([a-zA-Z]+\))(?P<sub2>\([a-zA-Z]+\))?)\s+of\s+(?P<kind>Sections?|Sec\.)\s*(?P<num>\d+(?:\.\d+){0,3})\b)");
  return p;
}

const Pattern& attachment_label() {
  static const Pattern p = make(
      R"((?i)\b(?P<kind>Exhibit|Schedule|Annex|Appendix)\s+(?P<label>[A-Z]+|[IVXLCDM]{1,6}|\d+(?:\.\d+){0,3})\b)");
  return p;
}

const Pattern& section_sign_reference() {
  // There is no \b before the sign: § is not a word character, so \b would demand a letter or
  // digit directly in front and "see § 4" would fail.
  static const Pattern p = make(
      R"((?P<kind>§§?)\s*(?P<num>\d+(?:\.\d+){0,3})\b(?P<sub1>\([a-zA-Z]+\))?(?P<sub2>\([a-zA-Z]+\))?)");
  return p;
}

const Pattern& this_article() {
  static const Pattern p = make(R"((?i)\bthis\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)");
  return p;
}

const Pattern& preceding_article() {
  static const Pattern p = make(
      R"((?i)\b(?:the\s+)?(?:preceding|foregoing|previous)\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)");
  return p;
}

const Pattern& following_article() {
  static const Pattern p = make(
      R"((?i)\b(?:the\s+)?(?:following|next|succeeding)\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)");
  return p;
}

const Pattern& same_article() {
  static const Pattern p = make(R"((?i)\bthe\s+same\s+(?P<kind>Article|Section|Chapter|Paragraph|Clause)\b)");
  return p;
}

}  // namespace numbering_matcher::en::regex
