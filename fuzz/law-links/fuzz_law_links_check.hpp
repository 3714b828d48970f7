// Checks shared by the fuzz targets of the linking engine.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links_fuzz {

inline void require(bool ok) {
  if (!ok) std::abort();
}

// Every link of the paragraph (of its text, or of each of its cells) lies
// inside the text it was found in.
inline void links_inside(const law_links::LinkParagraph& p) {
  auto check = [](std::string_view text, const std::vector<law_links::Link>& links) {
    const std::size_t n = numerals::text_util::char_count(text);
    for (const law_links::Link& l : links) require(l.offset <= n && l.length <= n - l.offset);
  };
  if (const auto* t = std::get_if<law_links::TextParagraph>(&p)) {
    check(t->text, t->link_info_list);
    return;
  }
  for (const law_links::TableRow& tr : std::get<law_links::CellGroup>(p).row_list)
    for (const law_links::Cell& cell : tr.cell_list) check(cell.text, cell.link_info_list);
}

// An article-text parser state over `config` under `style`, with no law code,
// no free-text keys, no paragraph records and an empty target checker.
struct BareParser {
  BareParser(law_links::config::Config c, law_links::NumberingStyle s) : config(std::move(c)), style(s) {}
  const law_links::config::Config config;
  const std::optional<std::string> law_code;
  const law_links::NumberingStyle style;
  const std::vector<numerals::position_key::PositionKey> sento;
  const std::vector<law_links::ParagraphInfo> paragraphs;
  const law_links::target_checker::TargetChecker checker;
  law_links::article_text_parser::ArticleTextParser state{config, law_code, style, sento, paragraphs, checker};
};

}  // namespace law_links_fuzz
