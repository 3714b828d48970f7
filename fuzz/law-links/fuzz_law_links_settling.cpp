// Runs the article-text pass over arbitrary bytes as the text of one article
// of a small ordinance (a chapter, articles 1 to 5 with paragraphs and items,
// a second chapter, an annexed table) twice: once with every link held to
// the end of the walk, once with finished links leaving the walk's list in
// batches of 5. The first byte picks the law code, the numbering style and
// the article. Checks that the second list is the first with some links
// left out, each of them one the reply never holds (marked for deletion).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/law-links/fuzz_law_links_check.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/link_parser.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/engine/test_laws.hpp"

namespace {

using law_links_fuzz::require;

const law_links::config::Config& configuration() {
  static const law_links::config::Config c = [] {
    law_links::config::Municipality a = law_links::test_laws::own_municipality();
    a.citation_style = "1";
    a.citation_words.conjunctions = {{"及び", "and", "join"}, {"又は", "or", "join"}};
    a.citation_words.same_law_words = {{"同法", {"法律"}, {"法"}}, {"同条例", {"条例"}, {"条例"}}};
    a.law_kinds = {{"法律", "10000"}, {"条例", "12345"}};
    law_links::test_laws::set_laws(a, {law_links::test_laws::law("H322100000067", 3220417, "地方自治法"),
                                law_links::test_laws::law("H503123450035", 5031224, "まちづくり条例")});
    return law_links::test_laws::configuration(std::move(a));
  }();
  return c;
}

// A text beginning with 第 has its label up to the first ideographic space.
law_links::LinkParagraph paragraph(std::string key, std::string body) {
  const std::size_t space = body.find("　");
  const std::uint64_t offset = body.starts_with("第") && space != std::string::npos ? space / 3 : 0;
  return law_links::TextParagraph{std::move(key), std::move(body), {}, offset};
}

std::string article(const char* detail, const char* code = "L20") {
  return std::string("h:h") + code + ":::2:" + detail;
}

std::vector<law_links::LinkParagraph> document() {
  return {
      paragraph("h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0", "第一章　総則"),
      paragraph(article("1.0.0.0-1.0-0.0.0-0-0-0-0"), "第一条　この条例は、……"),
      paragraph(article("2.0.0.0-1.0-0.0.0-0-0-0-0"), "第二条　……"),
      paragraph(article("2.0.0.0-1.0-1.0.0-0-0-0-0", "L30"), "一　……"),
      paragraph(article("2.0.0.0-1.0-1.0.0-1-0-0-0", "L30"), "イ　……"),
      paragraph(article("2.0.0.0-2.0-0.0.0-0-0-0-0", "L30"), "２　……"),
      paragraph(article("3.0.0.0-1.0-0.0.0-0-0-0-0"), "第三条　……"),
      paragraph(article("4.0.0.0-1.0-0.0.0-0-0-0-0"), "第四条　……"),
      paragraph(article("5.0.0.0-1.0-0.0.0-0-0-0-0"), "第五条　……"),
      paragraph("h:hK20:::1:0.0.0-2.0.0-0.0.0-0.0-0.0", "第二章　雑則"),
      paragraph(article("6.0.0.0-1.0-0.0.0-0-0-0-0"), "第六条　……"),
      paragraph("h:bS10:::3:別表第一", "別表第一（第三条関係）"),
  };
}

constexpr std::size_t kArticles[] = {1, 2, 3, 5, 7, 8, 10, 11};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<std::string> law_code =
      (mode & 1) ? std::optional<std::string>("H503123450035") : std::nullopt;
  const law_links::NumberingStyle style =
      (mode & 2) ? law_links::NumberingStyle::NoneVertical : law_links::NumberingStyle::Other;
  const std::size_t at = kArticles[(mode >> 2) % std::size(kArticles)];

  std::vector<law_links::LinkParagraph> paragraphs = document();
  std::get<law_links::TextParagraph>(paragraphs[at]).text += body;
  law_links::parser::LinkParser parser(configuration());
  parser.set_options(law_code, 5060501, style);
  for (law_links::LinkParagraph& p : paragraphs) parser.add_paragraph(std::move(p));

  const law_links::parser::FirstPass& first = parser.first_pass();
  const auto pass = [&](std::size_t batch) {
    law_links::article_text_parser::ArticleTextParser state(configuration(), law_code, style, first.free_text_keys,
                                                     first.paragraphs, parser.checker());
    state.settling_batch = batch;
    law_links::ParagraphInfo info = first.paragraphs.at(at);
    state.link_paragraph_text(info);
    return std::get<law_links::TextParagraph>(info.paragraph).link_info_list;
  };
  const std::vector<law_links::Link> held = pass(0);
  const std::vector<law_links::Link> settled = pass(5);
  std::size_t k = 0;
  for (const law_links::Link& l : held) {
    if (k < settled.size() && law_links::debug_text(settled[k]) == law_links::debug_text(l)) {
      ++k;
      continue;
    }
    require(l.marked_for_deletion);  // left out: a link the reply never holds
  }
  require(k == settled.size());
  return 0;
}
