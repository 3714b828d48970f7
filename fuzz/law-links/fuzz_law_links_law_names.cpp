// Runs law-name recognition and the two link passes over arbitrary bytes with
// a small configuration (titles of two municipalities, a title with a comma,
// law kinds, unsuitable wording, same-law kind names). The first byte picks
// the content date and whether the text is read as a law of its own; the
// rest is split into paragraphs, every third one also read at item level.
// Checks that every link lies inside its paragraph, that recognition is the
// same when run twice, and that the second pass keeps only links that are
// not marked for deletion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/law-links/fuzz_law_links_check.hpp"
#include "law-links/engine/law_title_parser.hpp"
#include "law-links/engine/link_parser.hpp"
#include "law-links/engine/paragraph.hpp"
#include "law-links/engine/test_laws.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/numerals/text_util.hpp"

namespace {

namespace text_util = numerals::text_util;
using numerals::position_key::PositionKey;
using law_links::test_laws::law;
using law_links::test_laws::set_laws;

using law_links_fuzz::require;

const law_links::config::Config& configuration() {
  static const law_links::config::Config c = [] {
    law_links::config::Municipality a = law_links::test_laws::own_municipality();
    a.citation_style = "1";
    a.law_kinds = {{"法律", "10000"}, {"条例", "12345"}, {"規則", "12346"}};
    a.citation_words.same_law_words = {{"同条例", {"条例"}, {"条例"}}, {"同規則", {"規則"}, {"規則"}}};
    a.unsuitable_wording = law_links::config::UnsuitableWording{};
    a.unsuitable_wording->title_preceding_words = {"旧"};
    a.unsuitable_wording->title_following_words = {"案"};
    a.unsuitable_wording->title_patterns = {"*改正*", "新^"};
    a.unsuitable_wording->other_law_surrounding_words = std::vector<law_links::config::TextList>{{"前", "民法", "後"}};
    set_laws(a, {
        law("H322100000067", 3220417, "地方自治法", 0, false),
        law("H410123450005", 4100320, "まちづくり条例", 0, false),
        law("H503123450035", 5031224, "まちづくり条例", 0, false),
        law("H430123450012", 4300301, "景観条例", 5020331, false),
        law("H504123450007", 5040601, "まちづくり条例の一部を改正する条例", 0, true),
        law("H401123450003", 4010301, "都市計画、景観条例", 0, false),
    });
    law_links::config::Municipality b;
    b.municipality_code = "132000";
    b.citation_style = "2";
    b.law_kinds = {{"条例", "12345"}};
    set_laws(b, {law("H502123450010", 5020310, "緑化条例", 0, false)});
    return law_links::test_laws::configuration(std::move(a), std::move(b));
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const law_links::config::Config& c = configuration();
  const std::uint64_t era_date = (mode & 1) ? 5060501 : 4200101;
  const std::optional<std::string> law_code = (mode & 2) ? std::optional<std::string>("H503123450035") : std::nullopt;
  const PositionKey item = PositionKey::from_text("h:hL30:::2:2.0.0.0-1.0-1.0.0-0-0-0-0");

  std::vector<law_links::LinkParagraph> paragraphs = law_links::split_text_paragraphs(std::string(text));
  // Recognition alone, twice: the same finds, inside the text.
  law_links::parser::LawTitleParser recogniser(c);
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    const auto* t = std::get_if<law_links::TextParagraph>(&paragraphs[k]);
    if (t == nullptr) continue;
    const PositionKey* key = k % 3 == 0 ? &item : nullptr;
    recogniser.prepare(law_code, era_date);
    const auto first = law_links::parser::law_title_parser::parse(recogniser, t->text, key);
    recogniser.prepare(law_code, era_date);
    const auto again = law_links::parser::law_title_parser::parse(recogniser, t->text, key);
    require(first.size() == again.size());
    const std::size_t n = text_util::char_count(t->text);
    for (std::size_t i = 0; i < first.size(); ++i) {
      require(first[i].offset == again[i].offset && first[i].length == again[i].length);
      require(first[i].link_type == again[i].link_type && first[i].abbreviation == again[i].abbreviation);
      require(first[i].offset <= n && first[i].length <= n - first[i].offset);
      if (i > 0) require(first[i].offset >= first[i - 1].offset);
    }
  }

  // Both passes; the first paragraph of each three stands in a table cell.
  for (std::size_t k = 2; k < paragraphs.size(); k += 3) {
    law_links::CellGroup g;
    g.row_list.push_back(law_links::TableRow{
        law_links::CellType::Td,
        {law_links::Cell{std::get<law_links::TextParagraph>(paragraphs[k]).text, {}, 0, 1, 1, 1}}});
    paragraphs[k] = std::move(g);
  }
  law_links::parser::LinkParser parser(c);
  parser.set_options(law_code, era_date, law_links::NumberingStyle::Other);
  std::vector<std::uint64_t> indexes;
  for (auto& p : paragraphs) {
    indexes.push_back(indexes.size());
    parser.add_paragraph(std::move(p));
  }
  for (const auto& info : parser.first_pass().paragraphs) law_links_fuzz::links_inside(info.paragraph);
  for (const auto& p : parser.link_paragraph(indexes)) {
    law_links_fuzz::links_inside(p);
    law_links::for_each_link_list(p, [](const std::vector<law_links::Link>& links) {
      for (const law_links::Link& l : links)
        require(!l.marked_for_deletion && l.unsuitable_wording == law_links::UnsuitableKind::None);
    });
  }
  return 0;
}
