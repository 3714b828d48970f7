/*
 * Recognizes the lines of a Japanese definition list with one regex per line form: the lead
 * sentence, a numbered term with its definition on the same line, a numbered term alone, and a
 * definition text alone. The same-line form appends finished definitions, while the last two
 * return a single text with its span, or nothing when the line does not fit.
 */
#include <string>
#include <string_view>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja::definition_list {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

// White space, one heading number (kanji numerals, a branch number, Arabic
// numbers possibly dotted or in parentheses, circled numbers, letters, roman
// numerals or a katakana in parentheses), then white space.
#define NIMA_HEADING_NUMBER_PREFIX                                                                              \
  "^[\\s\\u3000\\u00A0\\t]*(?:(?:[〇一二三四五六七八九十百千万億兆]+)|(?:[〇一二三四五六七八九十百千万億兆]++の[" \
  "〇一二三四五六七八九十百千万億兆]+)|(?:[(（]?(?:[0-9０-９]+[\\.．])*(?:[0-9０-９]+[\\.．]?)[)）]?)|(?:[①②③④⑤"  \
  "⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳㉑㉒㉓㉔㉕㉖㉗㉘㉙㉚㉛㉜㉝㉞㉟㊱㊲㊳㊴㊵㊶㊷㊸㊹㊺㊻㊼㊽㊾㊿]+)|(?:[(（][a-zA-Zａ-ｚＡ-Ｚ]"       \
  "{1,2}[)）])|(?:[(（][ixvｉｘｖIXVＩＸＶ]{1,7}[)）])|(?:[(（][ア-ンｱ-ﾝヲｦ][)）])|(?:[(（][ア-ンｱ-ﾝヲｦヰヱ][)）]))"  \
  "[\\s\\u3000\\u00A0\\t]+"

const Regex& list_lead() {
  static const Regex re = Regex::fixed("次に掲げる用語は.*?次に定義する意味を有する");
  return re;
}

const Regex& definition_text() {
  // The lazy group stops at the first closing phrase, so the text excludes that phrase and
  // whatever follows it.
  static const Regex re = Regex::fixed("^(.*?)(?:をいう|をいいます)");
  return re;
}

const Regex& numbered_definition() {
  // Group 1 is the term, which cannot contain white space, and group 2 the definition: "(1) 甲
  // 乙をいう" gives 甲 and 乙.
  static const Regex re = Regex::fixed(NIMA_HEADING_NUMBER_PREFIX
                                       "([^\\s\\u3000\\u00A0\\t]+?)[\\s\\u3000\\u00A0\\t]+(.*?)(?:をいう|をいいます)");
  return re;
}

const Regex& numbered_term() {
  // The end anchor keeps out numbered lines where more text follows the term.
  static const Regex re = Regex::fixed("^" NIMA_HEADING_NUMBER_PREFIX "([^\\s\\u3000\\u00A0\\t]+?)$");
  return re;
}

#undef NIMA_HEADING_NUMBER_PREFIX

std::optional<TermText> first_group(const Regex& re, const Line& line, std::uint64_t block,
                                    std::uint64_t line_offset) {
  Groups m;
  if (!re.find(line.text, 0, m) || !m.participated(1)) return std::nullopt;
  const platform::regex::ByteRange r = m.range(1);
  // The regex reports bytes, but spans count characters, so the range is converted against the
  // same line text.
  return TermText{std::string(m.text(1)),
                  lint_core::char_span(line.text, {block, r.start, r.end}, line_offset)};
}

}  // namespace

bool is_list_lead(const Line& line) { return list_lead().is_match(line.text); }

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  add_two_group_definitions(numbered_definition(), line, block, line_offset, out);
}

std::optional<TermText> find_term(const Line& line, std::uint64_t block, std::uint64_t line_offset) {
  return first_group(numbered_term(), line, block, line_offset);
}

std::optional<TermText> find_definition_text(const Line& line, std::uint64_t block, std::uint64_t line_offset) {
  return first_group(definition_text(), line, block, line_offset);
}

}  // namespace reference_resolver::ja::definition_list
