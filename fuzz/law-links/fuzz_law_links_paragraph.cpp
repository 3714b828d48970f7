// Runs the paragraph position keys of the linking engine and its text helpers
// over arbitrary bytes: the text is split into paragraphs (some kept as
// tables), keyed in the style the first byte picks, and keyed again by the
// same parser. Checks that texts and tables are left as they were, that an
// offset lies inside its paragraph, that a second pass gives the same keys,
// that an annex heading is a prefix of its paragraph, and that the bracket,
// search and kana helpers answer within the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/annex_patterns.hpp"
#include "law-links/engine/paragraph.hpp"
#include "law-links/engine/paragraph_parser.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/engine/test_laws.hpp"
#include "law-links/numerals/text_util.hpp"

namespace {

namespace text_util = numerals::text_util;
namespace string_util = law_links::utils::string_util;

void require(bool ok) {
  if (!ok) std::abort();
}

const law_links::config::Config& configuration() {
  static const law_links::config::Config c = [] {
    law_links::config::Municipality j = law_links::test_laws::own_municipality();
    j.law_kinds = {{"法律", "10001"}, {"条例", "12345"}, {"規則", "12346"}, {"訓令・達", "34567"}};
    return law_links::test_laws::configuration(std::move(j));
  }();
  return c;
}

void position_keys(std::string_view text, unsigned mode) {
  std::vector<law_links::LinkParagraph> list = law_links::split_text_paragraphs(std::string(text));
  // Every fifth paragraph (from a place the mode picks) stands in for a table.
  for (std::size_t k = mode % 5; k < list.size(); k += 5) list[k] = law_links::CellGroup{"table", {}};
  const std::vector<law_links::LinkParagraph> before = list;
  auto parser =
      law_links::parser::ParagraphParser::create(configuration(), static_cast<law_links::NumberingStyle>(mode % 4));
  require(parser.has_value());
  parser->assign_position_keys(list);
  require(list.size() == before.size());
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < list.size(); ++k) {
    keys.push_back(law_links::position_key_of(list[k]));
    if (const auto* g = std::get_if<law_links::CellGroup>(&list[k])) {
      require(g->position_key == "table");
      continue;
    }
    const auto& p = std::get<law_links::TextParagraph>(list[k]);
    require(p.text == std::get<law_links::TextParagraph>(before[k]).text);
    require(p.offset == 0 || p.offset < text_util::char_count(p.text));
    require(p.link_info_list.empty());
  }
  auto again = before;
  parser->assign_position_keys(again);
  for (std::size_t k = 0; k < again.size(); ++k) require(law_links::position_key_of(again[k]) == keys[k]);
}

void annexes(std::string_view text) {
  for (const auto* re : {&law_links::annex_patterns::annexed_table_pattern(),
                         &law_links::annex_patterns::form_pattern(),
                         &law_links::annex_patterns::appendix_pattern()}) {
    const auto heading = law_links::annex_patterns::match_at_start(*re, text);
    if (heading) require(!heading->empty() && text.starts_with(*heading));
  }
}

void helpers(std::string_view text, unsigned mode) {
  const std::u32string chars = text_util::decode_chars(text);
  const auto n = static_cast<std::int32_t>(chars.size());
  static constexpr char32_t kOpen[] = {U'(', U'「', U'〔', U'（', U'［', U'｛', U'<'};
  const char32_t open = kOpen[mode % 7];
  const std::int32_t start = n == 0 ? -1 : static_cast<std::int32_t>(mode % (static_cast<unsigned>(n) + 1)) - 1;
  const std::int32_t close = string_util::match_bracket(chars, start, open);
  require(close >= -1 && close < n);
  require(close == -1 || (close >= start && chars[static_cast<std::size_t>(close)] != open));
  if (n > 0) {
    const std::u32string_view word = std::u32string_view(chars).substr(static_cast<std::size_t>(n) / 2, mode % 3);
    const std::int32_t found = string_util::find_from(chars, word, start);
    require(found >= -1 && found < n && (found == -1 || found >= std::max(start, 0)));
    const std::int32_t back = string_util::rfind_until(chars, word, n - 1);
    require(back >= static_cast<std::int32_t>(n / 2) || word.empty());
    require(string_util::find_char_from(chars, start, chars[0]) <= std::max(start, 0) || start > 0);
  }
  for (char32_t c : chars) {
    const int k = string_util::kana_class(c);
    require(k >= 0 && k <= 2);
  }
  const std::string ideographic_comma = string_util::commas_to_ideographic(text);
  require(text_util::char_count(ideographic_comma) == text_util::char_count(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  position_keys(text, mode);
  annexes(text);
  helpers(text, mode);
  return 0;
}
