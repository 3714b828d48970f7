/*
 * Matches a quoted term followed by とは and a meaning closed by an ending such as いう。, as in
 * 「甲」とは、…をいう。, for add_two_group_definitions to record.
 */
#include <string_view>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja::term_means {

namespace {

using platform::regex::Regex;

const Regex& quoted_term_means() {
  // Group 1 is the term without its quotes, group 2 the meaning.
  static const Regex re = Regex::fixed(
      "[｢「]([^｢「｣」]*?)[｣」][\\s\\u3000\\u00A0\\t]*とは[,、､，。｡.）)\\s　]?(.*?|.*?総称|.*?意味)(?:を|して)?"
      "(?:いう。|いい、|いいます。|有す。|有します。|する。|します。)");
  return re;
}

}  // namespace

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  add_two_group_definitions(quoted_term_means(), line, block, line_offset, out);
}

}  // namespace reference_resolver::ja::term_means
