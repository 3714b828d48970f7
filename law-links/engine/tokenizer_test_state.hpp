// Test support for the article-text tokenizer suites: a parser state over a
// small configuration made in the test, with the item series (bare iroha,
// then numbers in full-width parentheses) on either alternate reader.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/numerals/glyph_series.hpp"
#include "law-links/numerals/order_series.hpp"

namespace law_links::tokenizer_test {

struct Settings {
  NumberingStyle style = NumberingStyle::Other;
  bool recognise_current_references = true;
  bool suffix_joins_link = false;
  std::optional<std::string> provision_level;
  std::optional<std::string> heading_level;
  bool own_municipality = true;  // the configuration holds its own municipality
};

inline config::Config make_config(const Settings& s) {
  config::Config c;
  c.municipality_code = s.own_municipality ? "131001" : "999999";
  config::Municipality j;
  j.municipality_code = "131001";
  j.citation_words.same_law_words = {{"同法", {"法律"}, {"法"}}};
  j.citation_words.conjunctions = {{"又は", "A", "or"}, {"及び", "B", "and"}};
  j.parser_setting.recognise_current_references = s.recognise_current_references;
  j.parser_setting.suffix_joins_link = s.suffix_joins_link;
  j.parser_setting.provision_level = s.provision_level;
  j.parser_setting.heading_level = s.heading_level;
  j.parser_setting.suffix_list = config::TextList{"ただし書", "", "前段"};
  j.exclude_word_list = config::TextList{"この限りでない"};
  c.municipality_list.push_back(std::move(j));
  return c;
}

// Bare iroha labels, then numbers in full-width parentheses.
inline void set_item_series(article_notation::NotationReader& p) {
  using numerals::order_series::OrderStyle;
  using numerals::order_series::style_code;
  using numerals::order_pattern::CaseRule;
  using numerals::order_pattern::OrderPattern;
  std::vector<OrderPattern> iroha;
  iroha.push_back(OrderPattern::with_affixes(std::make_unique<numerals::order_series::IrohaKataOrder>(), 3,
                                             style_code(OrderStyle::Bare), CaseRule::Either));
  p.set_orders1(std::move(iroha));
  std::vector<OrderPattern> paren;
  paren.push_back(OrderPattern::with_affixes(std::make_unique<numerals::glyph_series::NumberOrder>(), 3,
                                             style_code(OrderStyle::FullWidthParen), CaseRule::Either));
  p.set_orders2(std::move(paren));
}

// One parser state over a configuration, its settings loaded.
struct ParserState {
  ParserState(config::Config c, NumberingStyle s) : config(std::move(c)), style(s) { parser.load_settings(); }
  config::Config config;
  std::optional<std::string> law_code;
  NumberingStyle style;
  std::vector<numerals::position_key::PositionKey> free_text_keys;
  std::vector<ParagraphInfo> paragraphs;
  target_checker::TargetChecker checker;
  article_text_parser::ArticleTextParser parser{config, law_code, style, free_text_keys, paragraphs, checker};
};

// The state over the configuration of the settings.
struct State : ParserState {
  explicit State(const Settings& s = {}) : ParserState(make_config(s), s.style) {}
};

// A text with its offset table and no links.
struct Text {
  explicit Text(std::string t, std::vector<Link> l = {})
      : text(std::move(t)), links(std::move(l)), offsets(article_text_helpers::offset_table(text)) {}
  LinkedText view() const { return {text, links}; }
  std::size_t chars() const { return offsets.size() - 1; }
  std::string text;
  std::vector<Link> links;
  std::vector<std::size_t> offsets;
};

// A prepared token covering [offset, offset + length).
inline ArticleTextToken prepared(std::size_t offset, std::size_t length, TokenKind type = TokenKind::PlainText) {
  ArticleTextToken t;
  t.offset = offset;
  t.length = length;
  t.linked_length = length;
  t.token_type = type;
  t.process_type = type == TokenKind::PlainText ? TokenKind::None : type;
  return t;
}

}  // namespace law_links::tokenizer_test
