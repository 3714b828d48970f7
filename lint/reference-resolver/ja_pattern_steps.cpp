// Steps the Japanese definition patterns share.
#include <algorithm>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

// The first feature is the part of speech: 接続詞 is a conjunction, 助詞 a particle.
bool is_function_word(const Token& token) {
  const std::vector<std::string>& features = token.feature_list();
  return !features.empty() && (features[0] == "接続詞" || features[0] == "助詞");
}

// The binary search needs tokens ordered by byte_start. With なお as a conjunction before 売買契約, the
// start moves from byte 0 to byte 6.
ByteSpan trim_leading_function_words(ByteSpan range, const std::vector<Token>& tokens) {
  auto it = std::lower_bound(tokens.begin(), tokens.end(), range.start,
                             [](const Token& t, std::size_t at) { return t.byte_start < at; });
  for (; it != tokens.end() && it->byte_start < range.end; ++it) {
    if (!is_function_word(*it)) return ByteSpan{static_cast<std::size_t>(it->byte_start), range.end};
  }
  // Reached when no token starting in the range is a content word, so をの made of two particles
  // stays をの.
  return range;
}

}  // namespace

// Token offsets count from the line, so base is added to the match offsets before the two are
// compared.
std::optional<ByteSpan> referrer_of_tail(const Groups& tail, std::size_t base, const std::vector<Token>& tokens) {
  const ByteSpan trimmed =
      trim_leading_function_words(ByteSpan{base + tail.range(1).start, base + tail.range(1).end}, tokens);
  // An empty group 1 ends here, as when 。 stands right before the parenthesis.
  if (trimmed.start >= trimmed.end) return std::nullopt;
  return trimmed;
}

// Both halves come from the same match, so unlike for_each_after_segment this neither searches the
// text before it nor trims function words.
void add_two_group_definitions(const Regex& pattern, const Line& line, std::uint64_t block, std::uint64_t line_offset,
                               std::vector<Definition>& out) {
  const LineChars chars(line.text, line.tokens);
  pattern.for_each(line.text, [&](const Groups& m) {
    if (!m.participated(2)) return;
    out.push_back(make_definition(chars, block, line_offset, m.range(1).start, m.range(1).end, m.range(2).start,
                                  m.range(2).end));
  });
}

}  // namespace reference_resolver::ja
