// Runs the reference helpers of the linking engine over arbitrary bytes: the
// engine's notation reader with the level limits the first byte picks, the
// relative-reference recognisers, range words and conjunctions at every
// position, the paragraph preparation (annex references, exclusion words
// against made-up links), the tokenizer text helpers and the annex-key
// lookup. Checks that every token and notation lies in the text, that the
// recorded part of a notation is within it, that no token is empty, that
// exclusion and annex tokens come in order without overlap, and that annex
// tokens avoid the tokens of the list before them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/law-links/fuzz_law_links_check.hpp"
#include "law-links/engine/article_notation.hpp"
#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/exclude_word_parser.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/relative_reference_recognisers.hpp"
#include "law-links/numerals/text_util.hpp"

namespace {

namespace text_util = numerals::text_util;
namespace rel = law_links::relative_reference_recognisers;
namespace util = law_links::article_text_helpers;

using law_links_fuzz::require;

law_links::config::Config configuration(unsigned mode) {
  law_links::config::Config c;
  c.municipality_code = "131000";
  law_links::config::Municipality j;
  j.municipality_code = "131000";
  j.citation_words.same_law_words = {{"同法", {"法律"}, {}}, {"同条例", {"条例"}, {}}};
  j.citation_words.conjunctions = {{"又は", "A", "or"}, {"若しくは", "B", "or"}, {"及び", "C", "and"}};
  static constexpr const char* kProvision[] = {"JOU", "KOU", "GOU", "GOU_SAIBUN1", "x"};
  static constexpr const char* kHeading[] = {"HEN", "SYOU", "SETSU", "KAN", "MOKU", "x"};
  j.parser_setting.provision_level = kProvision[mode % 5];
  j.parser_setting.heading_level = kHeading[mode % 6];
  j.parser_setting.recognise_current_references = (mode & 8) != 0;
  j.exclude_word_list = law_links::config::TextList{"法人", "この限り", "同"};
  c.municipality_list.push_back(std::move(j));
  return c;
}

void token_in_text(const law_links::ArticleTextToken& t, std::size_t pos, std::size_t chars) {
  require(t.offset == pos);
  require(t.length >= 1 && t.linked_length >= t.length);
  require(t.offset + t.length <= chars);
}

void notation(std::string_view text, unsigned mode) {
  law_links::article_notation::NotationReader p;
  const auto provision_level = static_cast<law_links::ProvisionLevel>(mode % 8);
  const auto heading_level = static_cast<law_links::HeadingLevel>((mode / 8) % 6);
  const std::size_t chars = text_util::char_count(text);
  if (p.parse(text, provision_level, heading_level)) {
    require(p.match_length >= 1 && p.match_start + p.match_length <= chars);
    require(p.limited_length <= p.match_length);
    require(p.is_provision == (p.detail.provision() != nullptr));
  } else {
    require(p.detail.is_none() && p.match_start == 0 && p.match_length == 0 && p.limited_length == 0);
  }
}

// Annex tokens of a prepared paragraph: in text order without overlap, inside
// the text, each keyed by its own text, none starting in (or right after) a
// token of the list avoided.
void annex_tokens(std::string_view text, util::OffsetTable offsets,
                  const std::vector<law_links::ArticleTextToken>& tokens,
                  const std::vector<law_links::ArticleTextToken>& avoided) {
  const std::size_t chars = offsets.size() - 1;
  std::uint64_t end = 0;
  for (const auto& t : tokens) {
    require(t.offset >= end && t.length >= 1 && t.linked_length == t.length && t.offset + t.length <= chars);
    end = t.offset + t.length;
    require(t.token_type == law_links::TokenKind::Position && t.position_kind == law_links::PositionKind::FreeText &&
            t.position_detail);
    const auto* free_text = t.position_detail->free_text();
    require(free_text != nullptr && free_text->text == text.substr(offsets[t.offset], offsets[end] - offsets[t.offset]));
    for (const auto& a : avoided) require(t.offset < a.offset || t.offset > a.offset + a.linked_length);
  }
}

void recognisers(std::string_view text, unsigned mode) {
  law_links_fuzz::BareParser bare(configuration(mode), static_cast<law_links::NumberingStyle>(mode % 4));
  law_links::article_text_parser::ArticleTextParser& state = bare.state;
  const auto offsets = util::offset_table(text);
  const std::size_t chars = offsets.size() - 1;
  // Links made from the bytes, for the exclusion words.
  std::vector<law_links::Link> links;
  for (std::size_t k = 0; k + 1 < text.size() && links.size() < 8; k += 7) {
    law_links::Link l;
    l.offset = static_cast<unsigned char>(text[k]) % (chars + 1);
    l.length = static_cast<unsigned char>(text[k + 1]) % 6;
    links.push_back(l);
  }
  state.prepare_paragraph(law_links::LinkedText{text, links}, bare.style);
  annex_tokens(text, offsets, state.annexed_table_tokens, {});
  annex_tokens(text, offsets, state.form_tokens, state.annexed_table_tokens);
  annex_tokens(text, offsets, state.appendix_tokens, state.form_tokens);
  for (std::size_t p = 0; p < chars; ++p) {
    for (const auto& t : {rel::prev_next_each(state, text, p, offsets), rel::prev_next_count(state, text, p, offsets),
                          rel::same_law(state, text, p, offsets, state.same_law_words),
                          rel::same_provision(state, text, p, offsets), rel::curr(state, text, p, offsets),
                          rel::range_word(state, text, p, offsets),
                          rel::conjunction_word(state, text, p, offsets, state.conjunction_list)}) {
      if (!t) continue;
      token_in_text(*t, p, chars);
      require(rel::within_level_limit(state, *t));
    }
    require(util::is_ordinal_mark_at(text, offsets, p) == (text_util::substring(text, p, p + 1) == "第"));
  }
  // Exclusion words against the links made from the bytes.
  std::uint64_t end = 0;
  const auto excluded = law_links::exclude_word_parser::parse(state.exclude_words, text, links, offsets);
  require(excluded.size() == state.exclude_word_tokens.size());
  for (const auto& t : excluded) {
    require(t.offset >= end && t.length >= 1 && t.offset + t.length <= chars);
    end = t.offset + t.length;
  }
  const std::vector<law_links::ArticleTextToken> prepared = {};
  const std::string_view cut = util::cut_before_token(text, mode % (chars + 1), prepared, offsets);
  require(cut.size() <= text.size());
  const std::string dropped = util::drop_unopened_paren(text);
  require(dropped.size() == text.size() || dropped.size() + 3 == text.size());
}

void annex_keys(std::string_view text) {
  std::vector<numerals::position_key::PositionKey> keys;
  // Keys as a document has them: read from key texts (a free text never
  // holds the ":" that separates the parts of a key).
  for (std::string_view part : text_util::split_views(text, "\n", 8))
    keys.push_back(numerals::position_key::PositionKey::from_text("h:bS10:::3:" + std::string(part)));
  if (auto found = law_links::position::find_annex_key(keys, text)) require(found->detail.free_text() != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const unsigned mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  notation(text, mode);
  recognisers(text, mode);
  annex_keys(text);
  return 0;
}
