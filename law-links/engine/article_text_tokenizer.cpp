#include "law-links/engine/article_text_tokenizer.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_recognisers.hpp"
#include "law-links/engine/relative_reference_recognisers.hpp"

namespace law_links::article_text_tokenizer {

namespace rel = relative_reference_recognisers;

namespace {

// The prepared token covering the position. The prepared lists (exclusion
// words, annexed tables, forms, appendices) come in text order without
// overlaps, as the exclusion pass and the annex finders give them, so the one
// token that starts last at or before the position is the first one of the
// list that covers it; a search by position keeps a long paragraph with many
// such words from costing its length times their number.
std::optional<ArticleTextToken> prepared_at(std::size_t pos, std::span<const ArticleTextToken> tokens) {
  const auto after =
      std::partition_point(tokens.begin(), tokens.end(), [pos](const ArticleTextToken& t) { return t.offset <= pos; });
  if (after == tokens.begin() || pos >= std::prev(after)->offset + std::prev(after)->length) return std::nullopt;
  return *std::prev(after);
}

// The name of a law the configuration does not know that begins at the
// position, as the text of a link of that law. Every such token holds the
// same link; the link builder gives its copy the token's place and name.
std::optional<ArticleTextToken> unknown_law_name(const ArticleTextParser& state, std::size_t pos) {
  const auto& names = state.unknown_law_names;
  if (names.empty()) return std::nullopt;
  const auto at = std::partition_point(names.begin(), names.end(),
                                       [pos](const unknown_law_names::Name& n) { return n.offset < pos; });
  if (at == names.end() || at->offset != pos) return std::nullopt;
  ArticleTextToken t =
      article_text_helpers::token_at(pos, at->length, at->length, TokenKind::LinkedText, TokenKind::LinkedText);
  t.law_link = unknown_law_names::name_link();
  return t;
}

// The chain at the position.
std::optional<ArticleTextToken> chain(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                      OffsetTable offsets) {
  const std::string_view text = source.text;
  if (text.empty()) return std::nullopt;
  // The municipality's words (exclusion words, same-law words, conjunctions,
  // suffix words) were read into the state for the paragraph; without the
  // configuration's own municipality those lists are empty and the
  // recognisers that need them find nothing.
  if (auto t = prepared_at(pos, state.exclude_word_tokens)) return t;
  if (auto t = article_text_recognisers::link_parsed_text(state, source, pos, offsets)) return t;
  if (auto t = unknown_law_name(state, pos)) return t;
  if (auto t = prepared_at(pos, state.annexed_table_tokens)) return t;
  if (auto t = prepared_at(pos, state.form_tokens)) return t;
  if (auto t = prepared_at(pos, state.appendix_tokens)) return t;
  if (auto t = article_text_recognisers::quoted_text(state, source, pos, offsets)) return t;
  if (auto t = article_text_recognisers::supplementary(state, source, pos, offsets, false, false)) return t;
  if (auto t = article_text_recognisers::pos_key(state, source, pos, offsets, false, false)) return t;
  if (auto t = rel::prev_next_each(state, text, pos, offsets)) return t;
  if (auto t = rel::prev_next_count(state, text, pos, offsets)) return t;
  if (auto t = rel::same_law(state, text, pos, offsets, state.same_law_words)) return t;
  if (auto t = rel::same_provision(state, text, pos, offsets)) return t;
  if (auto t = rel::curr(state, text, pos, offsets)) return t;
  if (auto t = article_text_recognisers::paren(state, source, pos, offsets)) return t;
  if (auto t = rel::range_word(state, text, pos, offsets)) return t;
  if (auto t = rel::conjunction_word(state, text, pos, offsets, state.conjunction_list)) return t;
  if (auto t = article_text_recognisers::proviso(state, source, pos, offsets, state.suffix_words)) return t;
  return article_text_recognisers::other_text(state, source, pos, offsets);
}

}  // namespace

std::optional<ArticleTextToken> next_token(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                           OffsetTable offsets) {
  return chain(state, source, pos, offsets);
}

std::optional<ArticleTextToken> next_token_merged(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                                  OffsetTable offsets) {
  auto first = next_token(state, source, pos, offsets);
  if (!first || first->token_type != TokenKind::PlainText) return first;
  const std::size_t chars = offsets.empty() ? 0 : offsets.size() - 1;
  for (std::size_t q = pos + first->length; q < chars;) {
    const auto next = chain(state, source, q, offsets);
    if (!next || next->token_type != TokenKind::PlainText) break;
    first->length += next->length;
    first->linked_length += next->linked_length;
    q += next->length;
  }
  return first;
}

}  // namespace law_links::article_text_tokenizer
