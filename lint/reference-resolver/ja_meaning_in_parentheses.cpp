/*
 * Pairs a term with the meaning given in the parenthesis after it, up to をいう or をいいます. The first
 * pattern captures the meaning; the tail pattern, run through for_each_after_segment, finds the
 * term at the end of the text before the parenthesis.
 */
#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja::meaning_in_parentheses {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

const Regex& meaning_paren() {
  // The meaning cannot hold a closing parenthesis, so 甲（A）をいう does not match.
  static const Regex re = Regex::fixed("[(（]([^)）]*?)(?:をいう|をいいます)");
  return re;
}

// End-anchored: searched in the text before the parenthesis as a text of its own.
const Regex& referrer_tail() {
  // A separator next to the parenthesis leaves group 1 empty, so 甲、（Aをいう。） defines nothing.
  static const Regex re = Regex::fixed(
      "(?:^|[,、､，。｡.）)\\s　\\n])([^,、､，。｡.）)\\s　\\n]*?)[\\s\\u3000\\u00A0\\t]*"
      "(?:[(（][^)）]*?[)）])?[\\s\\u3000\\u00A0\\t]*$");
  return re;
}

}  // namespace

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  const LineChars chars(line.text, line.tokens);
  for_each_after_segment(
      meaning_paren(), referrer_tail(), line.text, 0, line.tokens, [&](const Groups& m, ByteSpan referrer) {
        out.push_back(
            make_definition(chars, block, line_offset, referrer.start, referrer.end, m.range(1).start, m.range(1).end));
      });
}

}  // namespace reference_resolver::ja::meaning_in_parentheses
