/*
 * Finds the places in a line of English text where a term is defined, such as a quoted or
 * capitalised term followed by "means", and records where each term stands. find_definitions masks
 * apostrophes, runs one expression over the result, trims the captured term and drops function
 * words. Masking swaps single bytes, so offsets found in the masked text also hold in the original
 * line.
 */
#include <string>
#include <string_view>
#include <unordered_set>

#include "lint/reference-resolver/en_patterns.hpp"
#include "lint/reference-resolver/function_words.hpp"
#include "platform/regex/re2_dialect.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace reference_resolver::en {

namespace {

using platform::regex::Groups;
using platform::regex::Regex;

// A quoted term, or a run of capitalised words.
#define NIMA_TERM "(?:[\"“”']([^\"“”']*?)[\"“”']|((?:[A-Z][a-z0-9]*\\s*)+))"

// Each use of the term macro adds two groups, the quoted form and then the capitalised one, so the
// five alternatives number them 1 to 10; find_definitions relies on that numbering.
const Regex& definition_keywords() {
  static const Regex re = Regex::fixed(
      "(?:" NIMA_TERM
      "(?:[\\(\\[].*?[\\)\\]])?\\s*(?:shall\\s+(?:be\\s+deemed\\s+to\\s+)?)?(?:means?|equals?|refers?\\s+to|includes?|"
      "(?:has|have)\\s+the(?:\\s+same)?\\s+meaning(?:\\s+as)?))"
      "|(?:" NIMA_TERM "(?:[\\(\\[].*?[\\)\\]])?\\s*(?:shall\\s+)?(?:be|are|is)\\s+defined)"
      "|(?:(?:[Hh]ereinafter\\s+)?(?:called|referred\\s+to\\s+as)\\s+(?:the\\s+)?" NIMA_TERM ")"
      "|(?:(?:[Cc]ollectively,?\\s+)(?:the\\s+)?" NIMA_TERM ")"
      "|(?:,\\s*known\\s+as\\s+" NIMA_TERM ")");
  return re;
}

#undef NIMA_TERM

const std::unordered_set<std::string_view>& function_words() {
  static const std::unordered_set<std::string_view> words = [] {
    std::unordered_set<std::string_view> set;
    const std::string_view text = reference_resolver::embedded::function_words();
    std::size_t at = 0;
    // With <= a final line break adds one more entry, the empty string, so an empty term then
    // counts as a function word.
    while (at <= text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      set.insert(text.substr(at, end - at));
      at = end + 1;
    }
    return set;
  }();
  return words;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether a definition of form 1 with an unquoted term ends in the ordinary
// verb "include" ("The Provider shall include a summary", "Fees include
// taxes"); "shall be deemed to include" still defines.
bool is_ordinary_include(std::string_view match) {
  const bool include = match.ends_with("include") || match.ends_with("includes");
  return include && match.find("deemed") == std::string_view::npos;
}

}  // namespace

// The expression takes ' as a quote mark, so the apostrophe in "Provider's" could otherwise open
// or close a term. In "Provider's 'Fee'" only the first mark becomes a backquote: the second has
// no letter before it and opens a quote, and the third closes it. The returned view points into
// either text or buffer, so both must outlive it.
std::string_view mask_apostrophes(std::string_view text, std::string& buffer) {
  if (text.find('\'') == std::string_view::npos) return text;
  bool copied = false;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\'') continue;
    const bool letter_before = i > 0 && is_ascii_letter(text[i - 1]);
    const bool letter_after = i + 1 < text.size() && is_ascii_letter(text[i + 1]);
    if (!letter_before) {
      open = true;  // an opening quote mark
      continue;
    }
    if (!letter_after && open) {
      open = false;  // closes the quote
      continue;
    }
    if (!copied) {
      buffer.assign(text);
      copied = true;
    }
    buffer[i] = '`';
  }
  return copied ? std::string_view(buffer) : text;
}

// Ranges are half-open byte offsets; a byte that fails to decode counts as part of a word.
std::vector<ByteSpan> split_white_space(std::string_view text) {
  std::vector<ByteSpan> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t len = 1;
    const bool space = platform::text::decode_utf8(text, i, c, len) &&
                       platform::text::char_class(c) == platform::text::CharClass::Space;
    if (space && word_start != std::string_view::npos) {
      words.push_back({word_start, i});
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = i;
    }
    i += len;
  }
  if (word_start != std::string_view::npos) words.push_back({word_start, text.size()});
  return words;
}

namespace defining_phrase {

bool is_function_word(std::string_view word) {
  return function_words().contains(platform::text::ascii_lowercase(word));
}

void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out) {
  std::string buffer;
  const std::string_view text = mask_apostrophes(line.text, buffer);
  const LineChars chars(line.text, line.tokens);
  definition_keywords().for_each(text, [&](const Groups& m) {
    // One alternative matches at a time, so the first group that took part is the term, and each
    // return ends only this match, not the search.
    for (std::size_t g = 1; g <= 10; ++g) {
      if (!m.participated(g)) continue;
      // Group 2 is the capitalised term of the first alternative; a quoted term before "include"
      // is not tested here.
      if (g == 2 && is_ordinary_include(m.text(0))) return;
      // The term without white space at either end.
      const platform::regex::ByteRange group = m.range(g);
      const std::vector<ByteSpan> words = split_white_space(text.substr(group.start, group.end - group.start));
      // A term of white space alone shrinks to an empty span at the group's start.
      const std::size_t start = words.empty() ? group.start : group.start + words.front().start;
      const std::size_t end = words.empty() ? group.start : group.start + words.back().end;
      if (is_function_word(text.substr(start, end - start))) return;
      out.push_back(make_term_definition(chars, block, line_offset, start, end));
      return;
    }
  });
}

}  // namespace defining_phrase

}  // namespace reference_resolver::en
