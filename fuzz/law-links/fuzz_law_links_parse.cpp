// Runs the engine behind /tarn/parse over arbitrary text with the test
// configuration (tests/law-links/fixture): the paragraph keys when the text is read
// as the ordinance H503123450035, the first pass and the second pass with the
// article references. The first byte picks: bit 0 the law code (or none),
// bits 1-2 the heading style, bit 3 whether every third paragraph stands in a
// table row (its text cut at the first "　" into a cell of column 1 and one
// of column 2), bit 4 whether the text is two documents (cut at the first
// blank line). Checks that every link lies inside its text, that no link
// marked for deletion is answered, and that every link into the text under
// parse, outside the supplementary provisions, names a position the request
// (any of its documents) holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/law-links/fuzz_law_links_check.hpp"
#include "law-links/engine/parser_util.hpp"
#include "law-links/engine/target_checker.hpp"
#include "law-links/front/link_engine.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/test-support/config_builder.hpp"

namespace {

using numerals::position_key::PositionKey;
using law_links_fuzz::require;

constexpr std::string_view kLawCode = "H503123450035";

const law_links::front::LinkEngine& engine() {
  static const std::unique_ptr<law_links::front::LinkEngine> e = [] {
    auto out = std::make_unique<law_links::front::LinkEngine>();
    const auto param =
        law_links::config::StartupParameters::from_json(law_links::test_config::realistic_trk_config()).value();
    require(!out->init(param.config, param.municipality_list));
    return out;
  }();
  return *e;
}

// Every third paragraph becomes a table row: the text before the first "　"
// in column 1, the rest in column 2.
void make_tables(std::vector<law_links::LinkParagraph>& paragraphs) {
  static constexpr std::string_view kSpace = "　";
  for (std::size_t k = 2; k < paragraphs.size(); k += 3) {
    const std::string text = std::get<law_links::TextParagraph>(paragraphs[k]).text;
    const std::size_t cut = text.find(kSpace);
    law_links::TableRow row{law_links::CellType::Td, {law_links::Cell{text.substr(0, cut), {}, 0, 1, 1, 1}}};
    if (cut != std::string::npos)
      row.cell_list.push_back(law_links::Cell{text.substr(cut + kSpace.size()), {}, 0, 2, 1, 1});
    law_links::CellGroup g;
    g.row_list.push_back(std::move(row));
    paragraphs[k] = std::move(g);
  }
}

// `known` holds the positions of every document of the request.
void check_document(const std::vector<law_links::LinkParagraph>& paragraphs, const std::optional<std::string>& law_code,
                    const law_links::target_checker::TargetChecker& known) {
  for (const auto& p : paragraphs) {
    law_links_fuzz::links_inside(p);
    const std::string& key = law_links::position_key_of(p);
    const bool article_pass = !law_links::parser_util::is_supplementary_key(std::string_view(key));
    law_links::for_each_link_list(p, [&](const std::vector<law_links::Link>& links) {
      for (const law_links::Link& l : links) {
        require(!l.marked_for_deletion);
        const bool own_law = law_code ? l.law_code == *law_code : l.law_code.empty();
        if (!article_pass || !own_law || l.component_tokens.empty()) continue;
        if (!l.position_key_from.empty()) require(known.check(PositionKey::from_text(l.position_key_from)));
        if (!l.position_key_to.empty()) require(known.check(PositionKey::from_text(l.position_key_to)));
      }
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  const unsigned mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<std::string> law_code =
      (mode & 1) ? std::optional<std::string>(kLawCode) : std::nullopt;
  static constexpr const char* kStyles[] = {"", "horizontal", "none-vertical", "none-horizontal"};
  const std::optional<std::string> style = kStyles[(mode >> 1) & 3];

  std::vector<std::vector<law_links::LinkParagraph>> documents;
  const std::size_t blank = (mode & 16) ? text.find("\n\n") : std::string::npos;
  if (blank != std::string::npos) {
    documents.push_back(law_links::front::LinkEngine::split_paragraphs(text.substr(0, blank)));
    documents.push_back(law_links::front::LinkEngine::split_paragraphs(text.substr(blank + 2)));
  } else {
    documents.push_back(law_links::front::LinkEngine::split_paragraphs(std::move(text)));
  }
  if (mode & 8)
    for (auto& d : documents) make_tables(d);
  std::vector<std::uint64_t> indexes;
  for (std::size_t d = 0; d < documents.size(); ++d) indexes.push_back(d);

  auto result = engine().parse(std::move(documents), style, law_code, std::string("5060501"), indexes);
  const auto* linked = std::get_if<std::vector<law_links::front::LinkedDocument>>(&result);
  require(linked != nullptr && linked->size() == indexes.size());
  law_links::target_checker::TargetChecker known;
  for (const auto& d : *linked)
    for (const auto& p : d.paragraphs)
      if (const std::string& key = law_links::position_key_of(p); !key.empty()) known.add(PositionKey::from_text(key));
  for (const auto& d : *linked) check_document(d.paragraphs, law_code, known);
  return 0;
}
