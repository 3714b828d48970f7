/*
 * Finds parties named by the letters 甲, 乙, 丙 and 丁. A first pattern takes the stretch of a line
 * that ends in とし or とする after a letter; within it, a second finds the single letters, and the
 * tail pattern finds the party before each を.
 */
#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja::party_letters {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

const Regex& party_assignment() {
  // The group repeats, so 売主を甲、買主を乙とし is one stretch although only 乙 has とし after it.
  static const Regex re = Regex::fixed("(?:.*?を[甲乙丙丁])+と(?:し|する)");
  return re;
}

const Regex& party_letter() {
  static const Regex re = Regex::fixed("を([甲乙丙丁])(?:と(?:し|する)|[,、､，。｡.）)\\s　])");
  return re;
}

// End-anchored: searched in the text before a letter's を as a text of its own.
const Regex& party_referee_tail() {
  static const Regex re = Regex::fixed(
      "(?:^|[,、､，。｡.）)\\s　\\n])([^,、､，。｡.）)\\s　\\n]*?(?:[｢「]([^｢「｣」]+)[｣」])?)"
      "[\\s\\u3000\\u00A0\\t]*(?:[(（][^)）]*?[)）])?[\\s\\u3000\\u00A0\\t]*$");
  return re;
}

}  // namespace

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  const LineChars chars(line.text, line.tokens);
  party_assignment().for_each(line.text, [&](const Groups& a) {
    const std::size_t base = a.whole().start;
    for_each_after_segment(party_letter(), party_referee_tail(), a.text(0), base, line.tokens,
                           [&](const Groups& b, ByteSpan referee) {
                             // The letter's range counts from the stretch and needs base added;
                             // the referee is already in line offsets.
                             out.push_back(make_definition(chars, block, line_offset, base + b.range(1).start,
                                                           base + b.range(1).end, referee.start, referee.end));
                           });
  });
}

}  // namespace reference_resolver::ja::party_letters
