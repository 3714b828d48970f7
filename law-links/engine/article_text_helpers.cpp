/*
 * Turns character positions into byte slices of UTF-8 text, and looks up, makes or lengthens
 * tokens measured in those positions. A caller builds the table once with offset_table and passes
 * it on as a span, so it must belong to the same text and outlive the call. rest_from checks the
 * position and hands back the remaining bytes, which the suffix and conjunction searches compare
 * with their words. Returned views point into the caller's text, while tokens, conjunctions and
 * the string without its parenthesis are copies.
 */
#include "law-links/engine/article_text_helpers.hpp"

#include "law-links/engine/citation.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::article_text_helpers {

namespace text_util = numerals::text_util;

std::vector<std::size_t> offset_table(std::string_view text) {
  std::vector<std::size_t> out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); i += text_util::char_at(text, i).len) out.push_back(i);
  // The closing entry lets offsets[i + 1] - offsets[i] measure the last character too, and gives
  // an empty text a table of one entry.
  out.push_back(text.size());
  return out;
}

std::string_view rest_from(std::string_view text, OffsetTable offsets, std::size_t pos) {
  if (pos >= offsets.size()) return {};
  const std::size_t byte = offsets[pos];
  // The closing entry equals the text's size, so the position just past the last character passes
  // the check above and ends here as an empty view.
  return byte < text.size() ? text.substr(byte) : std::string_view();
}

std::optional<ArticleTextToken> find_prepared_token(std::size_t p, std::span<const ArticleTextToken> tokens) {
  // The range is half open, so a token of length 0 covers no position.
  for (const ArticleTextToken& t : tokens)
    if (t.offset <= p && p < t.offset + t.length) return t;
  return std::nullopt;
}

ArticleTextToken token_at(std::size_t pos, std::size_t length, std::size_t linked_length, TokenKind token_type,
                          TokenKind process_type) {
  ArticleTextToken t;
  t.offset = pos;
  t.length = length;
  t.linked_length = linked_length;
  t.token_type = token_type;
  t.process_type = process_type;
  return t;
}

bool is_ordinal_mark_at(std::string_view text, OffsetTable offsets, std::size_t i) {
  if (text.empty() || i + 1 >= offsets.size()) return false;
  return text.substr(offsets[i], offsets[i + 1] - offsets[i]) == "第";
}

std::string_view cut_before_token(std::string_view text, std::size_t p, std::span<const ArticleTextToken> tokens,
                                  OffsetTable offsets) {
  if (offsets.empty() || p >= offsets.size()) return {};
  const std::size_t chars = offsets.size() - 1;
  std::size_t end = chars;
  for (const ArticleTextToken& t : tokens) {
    // A token starting exactly at the end of the text is accepted, since offsets[chars] exists;
    // one beyond it would index outside the table.
    if (t.offset >= p && t.offset <= chars) {
      end = static_cast<std::size_t>(t.offset);
      break;
    }
  }
  return text.substr(offsets[p], offsets[end] - offsets[p]);
}

std::string drop_unopened_paren(std::string_view text) {
  static constexpr std::string_view kOpen = "（";
  static constexpr std::string_view kClose = "）";
  const std::size_t close = text.find(kClose);
  if (close == std::string_view::npos) return std::string(text);
  const std::size_t open = text.find(kOpen);
  if (open != std::string_view::npos && open < close) return std::string(text);
  std::string out(text.substr(0, close));
  out += text.substr(close + kClose.size());
  return out;
}

void extend_by_suffix(std::string_view text, ArticleTextToken& token, const std::vector<std::string>& words,
                      OffsetTable offsets) {
  if (text.empty() || words.empty()) return;
  const std::size_t end = token.offset + token.length;
  const std::string_view rest = rest_from(text, offsets, end);
  if (rest.empty()) return;
  for (const std::string& w : words) {
    if (!rest.starts_with(w)) continue;
    // An empty word fits any rest and so ends the search before later words are tried. With length
    // 3 and linked length 2, adding two characters to both would end the link inside the suffix.
    if (w.empty() || token.linked_length < token.length) return;
    // Token lengths count characters, not bytes: 各号 is six bytes but adds 2.
    const std::size_t n = text_util::char_count(w);
    token.linked_length += n;
    token.length += n;
    return;
  }
}

void each_item_suffix(std::string_view text, ArticleTextToken& token, OffsetTable offsets) {
  static const std::vector<std::string> kWords = {"各号"};
  if (citation::part_of_article_at(rest_from(text, offsets, token.offset + token.length)) != 0) return;
  extend_by_suffix(text, token, kWords, offsets);
}

std::optional<config::ConjunctionWord> find_conjunction(std::string_view text, std::size_t p,
                                                        const std::vector<config::ConjunctionWord>& list,
                                                        OffsetTable offsets) {
  if (text.empty() || list.empty()) return std::nullopt;
  const std::string_view rest = rest_from(text, offsets, p);
  if (rest.empty()) return std::nullopt;
  for (const config::ConjunctionWord& s : list)
    if (!s.text.empty() && rest.starts_with(s.text)) return s;
  return std::nullopt;
}

}  // namespace law_links::article_text_helpers
