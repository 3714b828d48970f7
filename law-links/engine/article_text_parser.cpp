#include "law-links/engine/article_text_parser.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_recognisers.hpp"
#include "law-links/engine/exclude_word_parser.hpp"
#include "law-links/engine/paragraph_parser.hpp"
#include "law-links/numerals/order_pattern.hpp"
#include "platform/text/ascii.hpp"

namespace law_links::article_text_parser {

ArticleTextParser::ArticleTextParser(const config::Config& config, const std::optional<std::string>& law_code,
                                     const NumberingStyle& style,
                                     const std::vector<numerals::position_key::PositionKey>& free_text_keys,
                                     const std::vector<ParagraphInfo>& paragraphs,
                                     const target_checker::TargetChecker& checker)
    : config_(config),
      law_code_(law_code),
      style_(style),
      free_text_keys_(free_text_keys),
      paragraphs_(paragraphs),
      checker_(checker) {}

const std::vector<config::SameLawWord>& ArticleTextParser::same_law_word_list() const {
  static const std::vector<config::SameLawWord> kNone;
  const config::Municipality* j = municipality();
  return j == nullptr ? kNone : j->citation_words.same_law_words;
}

void ArticleTextParser::load_settings() {
  conjunction_list.clear();
  same_law_words.clear();
  suffix_words.clear();
  suffix_joins_link = true;
  recognise_current_references = false;
  heading_level_limit.reset();
  provision_level_limit.reset();
  // Without the municipality the exclusion words stay what they were.
  const config::Municipality* j = municipality();
  if (j == nullptr) return;

  // A conjunction without text never matches; it is left out.
  for (const config::ConjunctionWord& s : j->citation_words.conjunctions)
    if (!s.text.empty()) conjunction_list.push_back(s);
  for (const config::SameLawWord& d : j->citation_words.same_law_words) {
    // An empty word would stand at every position of every text.
    const std::string_view word = platform::text::trim_ascii_white_space_except_vertical_tab(d.linked_text);
    if (word.empty() || std::find(same_law_words.begin(), same_law_words.end(), word) != same_law_words.end()) continue;
    same_law_words.emplace_back(word);
  }
  const config::ParserSetting& s = j->parser_setting;
  if (s.suffix_list) suffix_words = *s.suffix_list;
  if (s.heading_level) {
    if (const HeadingLevel l = heading_level_from_name(*s.heading_level); l != HeadingLevel::None) heading_level_limit = l;
  }
  if (s.provision_level) {
    if (const ProvisionLevel l = provision_level_from_name(*s.provision_level); l != ProvisionLevel::None)
      provision_level_limit = l;
  }
  suffix_joins_link = s.suffix_joins_link;
  recognise_current_references = s.recognise_current_references;
  exclude_words = j->exclude_word_list ? &*j->exclude_word_list : nullptr;
}

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [text](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

using ItemSeries = std::array<std::vector<numerals::order_pattern::OrderPattern>, 4>;

void install(NotationReader& parser, ItemSeries series) {
  parser.set_orders1(std::move(series[0]));
  parser.set_orders2(std::move(series[1]));
  parser.set_orders3(std::move(series[2]));
  parser.set_orders4(std::move(series[3]));
}

}  // namespace

// Every position is asked for its covering link once the walk reaches it;
// one table per paragraph keeps that annex_patterns instead of a scan of the links.
// Positions already covered by an earlier link are skipped over, so
// overlapping links cost no more than their total length once.
void ArticleTextParser::cover_links(const LinkedText& source) {
  link_cover.clear();
  covered_links = source.links;
  std::size_t limit = 0;
  for (const Link& link : source.links) limit = std::max<std::size_t>(limit, link.offset + link.length);
  limit = std::min(limit, source.text.size());  // never more characters than bytes
  if (limit == 0) return;
  link_cover.assign(limit, -1);
  std::vector<std::uint32_t> next_free(limit + 1);
  for (std::size_t i = 0; i <= limit; ++i) next_free[i] = static_cast<std::uint32_t>(i);
  auto find = [&](std::size_t i) {
    while (next_free[i] != i) {
      next_free[i] = next_free[next_free[i]];
      i = next_free[i];
    }
    return i;
  };
  for (std::size_t k = 0; k < source.links.size(); ++k) {
    const Link& link = source.links[k];
    const std::size_t lo = std::min<std::size_t>(link.offset, limit);
    const std::size_t hi = std::min<std::size_t>(link.offset + link.length, limit);
    for (std::size_t i = find(lo); i < hi; i = find(i + 1)) {
      link_cover[i] = static_cast<std::int32_t>(k);
      next_free[i] = static_cast<std::uint32_t>(i + 1);
    }
  }
}

void ArticleTextParser::release_paragraph() {
  annexed_table_tokens = {};
  form_tokens = {};
  appendix_tokens = {};
  exclude_word_tokens = {};
  unknown_law_names = {};
  link_cover = {};
  covered_links = {};
}

void ArticleTextParser::prepare_paragraph(const LinkedText& source, NumberingStyle style) {
  annexed_table_tokens.clear();
  form_tokens.clear();
  appendix_tokens.clear();
  main_parser = NotationReader();
  own_law_parser = NotationReader();
  other_law_parser = NotationReader();
  load_settings();

  install(own_law_parser, parser::paragraph_parser::item_series(style == NumberingStyle::Horizontal));
  install(other_law_parser, parser::paragraph_parser::item_series(false));

  // Each finder scans the whole text, so it runs only where one of its words
  // occurs. A finder's answer depends on the text and the tokens it avoids
  // alone, so one run stands for the runs per trigger word: the form finder
  // reads 様式 and 書式 alike, and the appendix finder every appendix word.
  const std::string_view text = source.text;
  if (contains_any(text, {"別表", "附表", "付表"})) {
    if (auto found = article_text_recognisers::find_annexed_table_tokens(source, {}))
      annexed_table_tokens = std::move(*found);
  }
  if (contains_any(text, {"様式", "書式"})) {
    if (auto found = article_text_recognisers::find_form_tokens(source, annexed_table_tokens))
      form_tokens = std::move(*found);
  }
  if (contains_any(text, {"付録", "別記", "付図", "別図", "別添", "付属", "附録", "附図", "附属"})) {
    if (auto found = article_text_recognisers::find_appendix_tokens(source, form_tokens))
      appendix_tokens = std::move(*found);
  }

  cover_links(source);
  unknown_law_names = unknown_law_names::find(text, source.links, same_law_word_list());

  exclude_word_tokens.clear();
  if (exclude_words != nullptr && !exclude_words->empty()) {
    const std::vector<std::size_t> offsets = article_text_helpers::offset_table(text);
    exclude_word_tokens = exclude_word_parser::parse(exclude_words, text, source.links, offsets);
  }
}

}  // namespace law_links::article_text_parser
