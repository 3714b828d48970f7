#include "law-links/engine/exclude_word_parser.hpp"

#include <algorithm>
#include <optional>

#include "law-links/numerals/text_util.hpp"

namespace law_links::exclude_word_parser {

std::vector<ArticleTextToken> parse(const config::TextList* words, std::string_view text, std::span<const Link> links,
                                    article_text_helpers::OffsetTable offsets) {
  std::vector<ArticleTextToken> out;
  if (words == nullptr || words->empty() || text.empty() || offsets.empty()) return out;
  const std::size_t chars = offsets.size() - 1;
  std::size_t p = 0;
  while (p < chars) {
    const std::string_view rest = text.substr(offsets[p]);
    const std::string* word = nullptr;
    for (const std::string& w : *words) {
      if (!w.empty() && rest.starts_with(w)) {
        word = &w;
        break;
      }
    }
    if (word == nullptr) {
      ++p;
      continue;
    }
    const std::size_t length = numerals::text_util::char_count(*word);
    // The first link that decides: coinciding keeps the word; a longer link
    // at the same place, one reaching into the word or one starting inside it
    // and ending after it is a conflict.
    std::optional<std::size_t> conflict_end;
    for (const Link& link : links) {
      const std::uint64_t o = link.offset;
      const std::uint64_t l = link.length;
      if (o == p && l == length) break;
      if ((o == p && l > length) || (o < p && p < o + l) || (p < o && o < p + length && o + l > p + length)) {
        conflict_end = static_cast<std::size_t>(o + l);
        break;
      }
    }
    if (conflict_end) {
      p = std::max(*conflict_end, p + 1);
      continue;
    }
    ArticleTextToken t;
    t.offset = p;
    t.length = t.linked_length = length;
    t.token_type = TokenKind::PlainText;
    t.process_type = TokenKind::None;
    out.push_back(std::move(t));
    p += length;
  }
  return out;
}

}  // namespace law_links::exclude_word_parser
