#include <string_view>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja::term_means {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

const Regex& quoted_term_means() {
  static const Regex re = Regex::fixed(
      "[｢「]([^｢「｣」]*?)[｣」][\\s\\u3000\\u00A0\\t]*とは[,、､，。｡.）)\\s　]?(.*?|.*?総称|.*?意味)(?:を|して)?"
      "(?:いう。|いい、|いいます。|有す。|有します。|する。|します。)");
  return re;
}

}  // namespace

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  const std::string_view text = line.text;
  const LineChars chars(text, line.tokens);
  quoted_term_means().for_each(text, [&](const Groups& m) {
    if (!m.participated(2)) return;
    out.push_back(make_definition(chars, block, line_offset, m.range(1).start, m.range(1).end, m.range(2).start,
                                  m.range(2).end));
  });
}

}  // namespace reference_resolver::ja::term_means
