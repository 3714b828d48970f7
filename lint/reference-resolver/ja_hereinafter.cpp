/*
 * Finds quoted terms introduced by a parenthesis holding 以下 and pairs each with the text standing
 * before that parenthesis. One pattern finds the parenthesis, a second takes the quoted terms out
 * of it, and an end-anchored third picks the last segment before it. Terms are handled from last
 * to first, so one parenthesis yields its definitions in that order.
 */
#include <string_view>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

const Regex& definition_paren() {
  // Group 2 is an unbroken run of quoted terms. 及び does not join a run, so 「甲」及び「乙」 leaves 「甲」及び
  // in group 1 and only 乙 becomes a term.
  static const Regex re = Regex::fixed(
      "[(（]([^(（)）]*?以下[^(（)）]*?)((?:[｢「][^｢「｣」]+[｣」](?:または|又は|、|,)?)+)"
      "[\\s\\u3000\\u00A0\\t]*(?:という|といいます|[)）])");
  return re;
}

const Regex& quoted_term() {
  static const Regex re = Regex::fixed("[｢「]([^｢「｣」]+)[｣」]");
  return re;
}

// End-anchored: always searched in the text before the parenthesis as a text
// of its own.
const Regex& referee_tail() {
  static const Regex re = Regex::fixed(
      "(?:^|[,、､，。｡.）)\\s　\\n])([^,、､，。｡.）)\\s　\\n]*?(?:[｢「]([^｢「｣」]+)[｣」])?)"
      "[\\s\\u3000\\u00A0\\t]*(?:[(（][^)）]*?[)）]|、)?[\\s\\u3000\\u00A0\\t]*$");
  return re;
}

}  // namespace

namespace hereinafter {

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  const std::string_view text = line.text;
  const LineChars chars(text, line.tokens);
  std::vector<ByteSpan> terms;
  definition_paren().for_each(text, [&](const Groups& m) {
    const bool respectively = m.text(1).find("それぞれ") != std::string_view::npos;
    std::size_t cut = m.whole().start;
    terms.clear();
    const std::size_t run_start = m.range(2).start;
    quoted_term().for_each(m.text(2), [&](const Groups& q) {
      // Ranges of q count from the start of group 2; adding run_start makes them line offsets.
      if (q.participated(1)) terms.push_back({run_start + q.range(1).start, run_start + q.range(1).end});
    });
    std::string_view haystack;
    // The tail found in the last haystack searched: a haystack that did not
    // change gives the same tail, so it is searched once.
    std::size_t searched_length = static_cast<std::size_t>(-1);
    bool found = false;
    Groups tail;
    for (auto term = terms.rbegin(); term != terms.rend(); ++term) {
      // With それぞれ the text is cut again for each term. In A社、B社 with 「甲」、「乙」, 乙 takes B社, the cut
      // moves to the 、 and 甲 then finds A社.
      if (haystack.empty() || respectively) haystack = text.substr(0, cut);
      if (haystack.size() != searched_length) {
        searched_length = haystack.size();
        found = referee_tail().find(haystack, 0, tail);
      }
      if (!found) continue;
      const std::optional<ByteSpan> referrer = referrer_of_tail(tail, 0, line.tokens);
      if (!referrer) continue;
      cut = tail.whole().start;
      out.push_back(
          make_definition(chars, block, line_offset, term->start, term->end, referrer->start, referrer->end));
    }
  });
}

}  // namespace hereinafter

}  // namespace reference_resolver::ja
