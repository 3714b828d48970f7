#include <string_view>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja::party_letters {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

const Regex& party_assignment() {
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
  const std::string_view text = line.text;
  const LineChars chars(text, line.tokens);
  Groups tail;
  party_assignment().for_each(text, [&](const Groups& a) {
    const std::size_t base = a.whole().start;
    const std::string_view assignment = a.text(0);
    party_letter().for_each(assignment, [&](const Groups& b) {
      const std::optional<ByteSpan> referrer =
          referrer_before(party_referee_tail(), assignment.substr(0, b.whole().start), base, line.tokens, tail);
      if (!referrer) return;
      out.push_back(make_definition(chars, block, line_offset, base + b.range(1).start, base + b.range(1).end,
                                    referrer->start, referrer->end));
    });
  });
}

}  // namespace reference_resolver::ja::party_letters
