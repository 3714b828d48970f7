/*
 * Pins the JSON text of law links, their tokens and position details, and whole linked documents.
 * The tests fill records by hand, write them and compare either the full text or the part under
 * test. The JSON keys and many enumeration names differ from the C++ names, so these strings are
 * what shows a changed spelling. The text of a default link is shared by the link test and the
 * table test.
 */
#include "nima-server/records/law_links.hpp"

#include <gtest/gtest.h>

namespace nima_server::records {
namespace {

using namespace law_links;
namespace pk = numerals::position_key;

// A default `Link` with every key present: empty strings stay `""`, the token list is `[]`, and
// only the optional index and error are null.
constexpr std::string_view kPlainLink =
    R"({"link_type":"None","offset":0,"length":0,"jtt_cd":"","hou_cd":"","hou_sbt_name":"","hou_name":"",)"
    R"("poskey_from":"","poskey_to":"","delete_flg":false,"futekikaku":"None","hyo_keisyo":false,"index":0,)"
    R"("keisyo_link_index":null,"comp_token_list":[],"inyou_sys_kbn":"","error_info":null})";

std::string link_json(const Link& l) {
  std::string out;
  write_link(out, l);
  return out;
}

TEST(LawLinksWriters, LinksWithAndWithoutTheirOptionalValues) {
  EXPECT_EQ(link_json(Link{}), kPlainLink);

  // Nearly every member gets a value other than its default, so a swapped or dropped field shows.
  // `position_key_to` stays empty on purpose of contrast with `position_key_from`. Enumerators are
  // written by their wire names: `DropLink` as `LinkDel`, `LawTitleWithStatement` as
  // `HouNmHatsurei`. Quotes in the title are escaped; Japanese text is kept as it is.
  Link full;
  full.link_type = LinkType::LawTitleWithStatement;
  full.offset = 4;
  full.length = 7;
  full.municipality_code = "131000";
  full.law_code = "H503123450035";
  full.law_kind_name = "条例";
  full.law_title = "まちづくり\"条例\"";
  full.position_key_from = "h:A:::0:";
  full.marked_for_deletion = true;
  full.unsuitable_wording = UnsuitableKind::DropLink;
  full.inherited_by_table = true;
  full.index = 3;
  full.inherited_link_index = 1;
  full.citation_style = "2";
  full.error_info = ErrorInfo{"9505", "法令番号がありません"};
  EXPECT_EQ(link_json(full),
            R"({"link_type":"HouNmHatsurei","offset":4,"length":7,"jtt_cd":"131000","hou_cd":"H503123450035",)"
            R"("hou_sbt_name":"条例","hou_name":"まちづくり\"条例\"","poskey_from":"h:A:::0:","poskey_to":"",)"
            R"("delete_flg":true,"futekikaku":"LinkDel","hyo_keisyo":true,"index":3,"keisyo_link_index":1,)"
            R"("comp_token_list":[],"inyou_sys_kbn":"2","error_info":{"error_cd":"9505","error_message":"法令番号がありません"}})");
}

TEST(LawLinksWriters, TokensNullOrNoneAndNestedDetails) {
  ArticleTextToken bare;
  bare.inherited_token_index = -1;
  Link with_bare;
  with_bare.component_tokens.push_back(bare);
  // Both searches must give the same position: the long text has to begin exactly where the key
  // does. If the token differs, the first search gives `npos` and the comparison fails.
  EXPECT_EQ(link_json(with_bare).find(
                R"("comp_token_list":[{"offset":0,"length":0,"linked_length":0,"token_type":"","process_type":"",)"
                R"("relative_pos_count":0,"hou_link":null,"douhou":null,"poskey_detail":null,"poskey_use_kbn":null,)"
                R"("poskey_soz_bunrui":null,"jkg_level":null,"hss_level":null,"index":0,"keisyou_token_index":-1,)"
                R"("setsuzokugo_conf":null}])"),
            link_json(with_bare).find("\"comp_token_list\""));

  // The optional members are now set, several of them to a `None` value. That must be written as
  // the string `"None"`, in contrast to the null of an unset member in the token above.
  ArticleTextToken t;
  t.token_type = TokenKind::LinkedText;
  // The shared pointer is written as the link it points to, nested in the token; the empty pointer
  // above gave null.
  t.law_link = std::make_shared<const Link>();
  t.same_law_word = config::SameLawWord{"同法", {}, {"法"}};
  t.position_detail = pk::PositionDetail{pk::PositionDetail::None{}};
  t.position_kind = PositionKind::None;
  t.law_part = LawPart::MainProvisions;
  t.provision_level = ProvisionLevel::None;
  t.heading_level = HeadingLevel::None;
  // The smallest 32-bit int. It is written as a subtraction because 2147483648 alone doesn't fit
  // an int.
  t.inherited_token_index = -2147483647 - 1;
  t.conjunction_word = config::ConjunctionWord{"及び", std::nullopt, "join"};
  Link l;
  l.component_tokens.push_back(t);
  const std::string text = link_json(l);
  for (std::string_view part : {
           std::string_view(R"("hou_link":{"link_type":"None",)"),
           std::string_view(R"("douhou":{"linked_text":"同法","format":[],"title":["法"]})"),
           std::string_view(R"("poskey_detail":"None","poskey_use_kbn":"None","poskey_soz_bunrui":"Honsoku",)"
                            R"("jkg_level":"None","hss_level":"None")"),
           std::string_view(R"("keisyou_token_index":-2147483648)"),
           std::string_view(R"("setsuzokugo_conf":{"setsuzokugo":"及び","group":null,"attribute":"join"})"),
       }) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }

  struct DetailCase {
    pk::PositionDetail detail;
    // An alternative without data is a bare string, one with data an object whose single key names
    // it. Numbers are placed by position: in the provision case the first, second, fifth and
    // seventh values (1, 2, 3, 4) land in `jou_oya`, `jou_eda1`, `kou_oya` and `gou_oya`. In the
    // heading case the 9 is the last of thirteen and lands in `moku_eda`.
    std::string json;
  } details[] = {
      {{pk::PositionDetail::Unknown{}}, R"("Unknown")"},
      {{pk::FreeTextDetail{"別表第一"}}, R"({"Sento":{"text":"別表第一"}})"},
      {{pk::FullProvisionDetail{{1, 2, 0, 0, 3, 0, 4, 0, 0}, 5, 0, 0, 0, true}},
       R"({"Jkg":{"jkg":{"jou_oya":1,"jou_eda1":2,"jou_eda2":0,"jou_eda3":0,"kou_oya":3,"kou_eda":0,"gou_oya":4,)"
       R"("gou_eda1":0,"gou_eda2":0},"gou_saibun1":5,"gou_saibun2":0,"gou_saibun3":0,"gou_saibun4":0,)"
       R"("separator_dot":true}})"},
      {{pk::HeadingDetail{1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
       R"({"Hss":{"hen_oya":1,"hen_eda1":0,"hen_eda2":0,"syou_oya":2,"syou_eda1":0,"syou_eda2":0,"setsu_oya":0,)"
       R"("setsu_eda1":0,"setsu_eda2":0,"kan_oya":0,"kan_eda":0,"moku_oya":0,"moku_eda":9}})"},
  };
  for (const auto& c : details) {
    Link dl;
    ArticleTextToken dt;
    dt.position_detail = c.detail;
    dl.component_tokens.push_back(dt);
    // The comma after the expected value makes sure the value ends there and isn't just a matching
    // beginning.
    EXPECT_NE(link_json(dl).find("\"poskey_detail\":" + c.json + ","), std::string::npos) << c.json;
  }
}

TEST(LawLinksWriters, DocumentsParagraphsAndTables) {
  // The second document stays empty and must still be written, as `{"paragraphs":[]}`.
  std::vector<law_links::front::LinkedDocument> docs(2);
  docs[0].paragraphs.push_back(TextParagraph{"", "a", {}, 0});
  CellGroup g{"h:bS10:::3:別表", {}};
  // The four numbers are offset, column, row span and column span, all different so that a mix-up
  // shows. The default link in the cell must give the same text as one written alone.
  g.row_list.push_back(TableRow{CellType::Th, {Cell{"見出し", {Link{}}, 1, 2, 3, 4}}});
  g.row_list.push_back(TableRow{CellType::Td, {}});
  docs[0].paragraphs.push_back(std::move(g));
  docs[0].paragraphs.push_back(CellGroup{});
  std::string out;
  write_linked_documents(out, docs);
  // Paragraphs are tagged `Text` or `CellGroup` and keep their order. A row without cells and a
  // group without rows keep their empty arrays.
  EXPECT_EQ(out, std::string(R"([{"paragraphs":[{"Text":{"poskey":"","text":"a","link_info_list":[],"offset":0}},)") +
                     R"({"CellGroup":{"poskey":"h:bS10:::3:別表","tr_list":[{"cell_type":"Th","cell_list":[)" +
                     R"({"text":"見出し","link_info_list":[)" + std::string(kPlainLink) +
                     R"(],"offset":1,"column_no":2,"rowspan":3,"colspan":4}]},{"cell_type":"Td","cell_list":[]}]}},)" +
                     R"({"CellGroup":{"poskey":"","tr_list":[]}}]},{"paragraphs":[]}])");
  std::string none;
  write_linked_documents(none, {});
  EXPECT_EQ(none, "[]");
}

}  // namespace
}  // namespace nima_server::records
