// Walks arbitrary bytes with the article-text tokenizer as the article-text
// parser does: the paragraph prepared (settings, item series, annex and
// exclusion tokens) under the heading style, level limits and flags that the
// first byte picks, a made-up link from the second, then one merged token
// after another; at every token the re-reading of notations with either item
// series and the reading of item labels after it. Checks that every token
// covers its position, is not empty and lies in the text (but for a link's,
// below), that a notation or labels read there link no more than they cover,
// and that the walk ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/law-links/fuzz_law_links_check.hpp"
#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/article_text_recognisers.hpp"
#include "law-links/engine/article_text_tokenizer.hpp"

namespace {

namespace recognisers = law_links::article_text_recognisers;

using law_links_fuzz::require;

law_links::config::Config configuration(unsigned mode) {
  law_links::config::Config c;
  c.municipality_code = (mode & 0x80) != 0 ? "999999" : "131000";  // sometimes without its own municipality
  law_links::config::Municipality j;
  j.municipality_code = "131000";
  j.citation_words.same_law_words = {{"同法", {"法律"}, {}}, {"同条例", {"条例"}, {}}};
  j.citation_words.conjunctions = {{"又は", "A", "or"}, {"若しくは", "B", "or"}, {"及び", "C", "and"}};
  static constexpr const char* kProvision[] = {"JOU", "KOU", "GOU", "GOU_SAIBUN1", "GOU_SAIBUN4", "x"};
  static constexpr const char* kHeading[] = {"HEN", "SYOU", "SETSU", "KAN", "MOKU", "x"};
  j.parser_setting.provision_level = kProvision[mode % 6];
  j.parser_setting.heading_level = kHeading[(mode / 6) % 6];
  j.parser_setting.recognise_current_references = (mode & 0x40) != 0;
  j.parser_setting.suffix_joins_link = (mode & 0x20) != 0;
  j.parser_setting.suffix_list = law_links::config::TextList{"ただし書", "前段", "後段"};
  j.exclude_word_list = law_links::config::TextList{"法人", "この限り", "同"};
  c.municipality_list.push_back(std::move(j));
  return c;
}

// A token of the chain covers its position: it starts there, or, handed out
// from a prepared list, it is that list's token (a walk can enter one in the
// middle after a link that overlaps it). It lies in the text unless it is a
// link's, which keeps the link's length from any position inside the link.
void check_chain(const std::optional<law_links::ArticleTextToken>& t, std::size_t pos, std::size_t chars) {
  require(t.has_value());
  require(t->length >= 1 && t->offset <= pos && pos < t->offset + t->length);
  if (t->token_type == law_links::TokenKind::LinkedText)
    require(t->offset == pos);
  else
    require(t->offset + t->length <= chars);
}

// A notation re-read or item labels read at the position.
void check_read(const std::optional<law_links::ArticleTextToken>& t, std::size_t pos, std::size_t chars) {
  if (!t) return;
  require(t->offset == pos && t->length >= 1 && t->linked_length <= t->length);
  require(t->offset + t->length <= chars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned mode = data[0];
  const unsigned link_at = data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto offsets = law_links::article_text_helpers::offset_table(text);
  const std::size_t chars = offsets.size() - 1;

  law_links_fuzz::BareParser bare(configuration(mode), static_cast<law_links::NumberingStyle>(mode % 4));
  law_links::article_text_parser::ArticleTextParser& state = bare.state;

  std::vector<law_links::Link> links;
  if (chars > 0 && (link_at & 0x80) != 0) {
    law_links::Link l;
    l.offset = (link_at & 0x7F) % chars;
    l.length = 1 + (link_at & 0x0F);
    links.push_back(l);
  }
  const law_links::LinkedText source{text, links};
  state.prepare_paragraph(source, bare.style);

  std::vector<law_links::ArticleTextToken> tokens;
  std::size_t p = 0;
  while (p < chars) {
    const auto t = law_links::article_text_tokenizer::next_token_merged(state, source, p, offsets);
    check_chain(t, p, chars);
    for (const bool other_law : {false, true}) {
      check_read(recognisers::pos_key(state, source, p, offsets, true, other_law), p, chars);
      check_read(recognisers::supplementary(state, source, p, offsets, true, other_law), p, chars);
    }
    tokens.push_back(*t);
    tokens.back().inherited_token_index = tokens.size() > 1 ? static_cast<std::int32_t>(tokens.size() - 2) : -1;
    const std::size_t next = p + t->length;
    if (next < chars) {
      for (const bool other_law : {false, true})
        check_read(recognisers::item_continuation(state, source, next, offsets, tokens.size() - 1, other_law, tokens),
                   next, chars);
    }
    p = next;
  }
  require(p >= chars);
  return 0;
}
