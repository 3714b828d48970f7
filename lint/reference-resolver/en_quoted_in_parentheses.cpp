/*
 * Finds quoted terms in brackets in two passes: one regex isolates a run of quoted terms, a second
 * splits that run into single definitions.
 */
#include "lint/reference-resolver/en_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::en::quoted_in_parentheses {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

const Regex& quoted_term() {
  static const Regex re = Regex::fixed("[\"“”']([^\"“”']*?)[\"“”']");
  return re;
}

const Regex& paren_terms() {
  // Quoted terms share a run when adjacent or joined by "or"; the comma in ("Buyer", "Purchaser")
  // ends it, leaving Buyer alone.
  static const Regex re = Regex::fixed("[\\(\\[].*?((?:[\"“”']([^\"“”']*?)[\"“”'](?:\\sor\\s)?)+).*?[\\)\\]]");
  return re;
}

}  // namespace

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  std::string buffer;
  const std::string_view text = mask_apostrophes(line.text, buffer);
  const LineChars chars(line.text, line.tokens);
  paren_terms().for_each(text, [&](const Groups& m) {
    if (!m.participated(1)) return;
    const std::size_t run_start = m.range(1).start;
    quoted_term().for_each(m.text(1), [&](const Groups& q) {
      if (!q.participated(1)) return;
      // Inner offsets count from the run, so run_start is added; masking kept byte positions, so
      // they fit the unmasked line.
      out.push_back(
          make_term_definition(chars, block, line_offset, run_start + q.range(1).start, run_start + q.range(1).end));
    });
  });
}

}  // namespace reference_resolver::en::quoted_in_parentheses
