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

namespace su = numerals::text_util;
namespace tc = law_links;
namespace str = law_links::utils::string_util;

void require(bool ok) {
  if (!ok) std::abort();
}

const tc::config::Config& configuration() {
  static const tc::config::Config c = [] {
    tc::config::Municipality j = tc::test_laws::own_municipality();
    j.law_kinds = {{"法律", "10001"}, {"条例", "12345"}, {"規則", "12346"}, {"訓令・達", "34567"}};
    return tc::test_laws::configuration(std::move(j));
  }();
  return c;
}

void position_keys(std::string_view text, unsigned mode) {
  std::vector<tc::LinkParagraph> list = tc::split_text_paragraphs(std::string(text));
  // Every fifth paragraph (from a place the mode picks) stands in for a table.
  for (std::size_t k = mode % 5; k < list.size(); k += 5) list[k] = tc::CellGroup{"table", {}};
  const std::vector<tc::LinkParagraph> before = list;
  auto parser = tc::parser::ParagraphParser::create(configuration(), static_cast<tc::NumberingStyle>(mode % 4));
  require(parser.has_value());
  parser->assign_position_keys(list);
  require(list.size() == before.size());
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < list.size(); ++k) {
    keys.push_back(tc::position_key_of(list[k]));
    if (const auto* g = std::get_if<tc::CellGroup>(&list[k])) {
      require(g->position_key == "table");
      continue;
    }
    const auto& p = std::get<tc::TextParagraph>(list[k]);
    require(p.text == std::get<tc::TextParagraph>(before[k]).text);
    require(p.offset == 0 || p.offset < su::char_count(p.text));
    require(p.link_info_list.empty());
  }
  auto again = before;
  parser->assign_position_keys(again);
  for (std::size_t k = 0; k < again.size(); ++k) require(tc::position_key_of(again[k]) == keys[k]);
}

void annexes(std::string_view text) {
  for (const auto* re : {&tc::annex_patterns::annexed_table_pattern(), &tc::annex_patterns::form_pattern(),
                         &tc::annex_patterns::appendix_pattern()}) {
    const auto heading = tc::annex_patterns::match_at_start(*re, text);
    if (heading) require(!heading->empty() && text.starts_with(*heading));
  }
}

void helpers(std::string_view text, unsigned mode) {
  const std::u32string chars = su::decode_chars(text);
  const auto n = static_cast<std::int32_t>(chars.size());
  static constexpr char32_t kOpen[] = {U'(', U'「', U'〔', U'（', U'［', U'｛', U'<'};
  const char32_t open = kOpen[mode % 7];
  const std::int32_t start = n == 0 ? -1 : static_cast<std::int32_t>(mode % (static_cast<unsigned>(n) + 1)) - 1;
  const std::int32_t close = str::match_bracket(chars, start, open);
  require(close >= -1 && close < n);
  require(close == -1 || (close >= start && chars[static_cast<std::size_t>(close)] != open));
  if (n > 0) {
    const std::u32string_view word = std::u32string_view(chars).substr(static_cast<std::size_t>(n) / 2, mode % 3);
    const std::int32_t found = str::find_from(chars, word, start);
    require(found >= -1 && found < n && (found == -1 || found >= std::max(start, 0)));
    const std::int32_t back = str::rfind_until(chars, word, n - 1);
    require(back >= static_cast<std::int32_t>(n / 2) || word.empty());
    require(str::find_char_from(chars, start, chars[0]) <= std::max(start, 0) || start > 0);
  }
  for (char32_t c : chars) {
    const int k = str::kana_class(c);
    require(k >= 0 && k <= 2);
  }
  const std::string ideographic_comma = str::commas_to_ideographic(text);
  require(su::char_count(ideographic_comma) == su::char_count(text));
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
