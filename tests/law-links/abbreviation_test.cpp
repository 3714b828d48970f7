// /tarn/parse: uses of abbreviations become Abbreviation links — the outside
// abbreviations the configuration lists for the law under parse (within their
// date and position windows) and the abbreviations a text defines after a
// law title (within their scopes) — against the real binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/law-links/suite.hpp"

namespace {

constexpr const char* kOwnLaw = "H503123450035";  // the outside abbreviations' law

// The realistic configuration with its outside abbreviation of 地方自治法 in
// the municipality whose law list holds that law, and two more: one valid
// only in 令和 1 to 5, one only in articles 2 and 3.
std::string config_with_windows() {
  std::string json = law_links::test_config::realistic_config_json();
  const std::string from = R"("jtt_cd": "000000"
        }
      ],)";
  const std::string to = R"("jtt_cd": "131000"
        },
        {"memo": "", "tekiyou_hou_cd": "H503123450035", "ryaku_nm": "期間法", "hou_nm": "地方自治法",
         "hatsurei": "", "hou_cd": "H322100000067", "jtt_cd": "131000",
         "start_date": 5010101, "end_date": 5051231},
        {"memo": "", "tekiyou_hou_cd": "H503123450035", "ryaku_nm": "窓口法", "hou_nm": "地方自治法",
         "hatsurei": "", "hou_cd": "H322100000067", "jtt_cd": "131000",
         "start_poskey": "h::::2:2.0.0.0-0.0-0.0.0-0-0-0-0", "end_poskey": "h::::2:3.0.0.0-0.0-0.0.0-0-0-0-0"}
      ],)";
  const auto at = json.find(from);
  if (at == std::string::npos) throw std::runtime_error("the fixture's outside abbreviation moved");
  json.replace(at, from.size(), to);
  using law_links::test_config::pack;
  return law_links::test_config::trk_config_text(
      pack(json), {{"131000", {{"laws-a.json", pack(law_links::test_config::realistic_laws_a_json())},
                               {"laws-b.json", pack(law_links::test_config::realistic_laws_b_json())}}},
                   {"132000", {{"laws-other.json", pack(law_links::test_config::realistic_laws_other_json())}}}});
}

struct Found {
  std::size_t paragraph;
  std::uint64_t offset, length;
  std::string law_code;
};

class LawLinksAbbreviationTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(config_with_windows()); }
  static void TearDownTestSuite() { stop_server(); }

  // The Abbreviation links of the reply, paragraph by paragraph.
  static std::vector<Found> abbreviations_found(const nlohmann::json& paragraphs) {
    std::vector<Found> out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
      for (const auto& l : paragraphs[i]["Text"]["link_info_list"])
        if (l["link_type"] == "HouNmRyaku")
          out.push_back({i, l["offset"].get<std::uint64_t>(), l["length"].get<std::uint64_t>(),
                         l["hou_cd"].get<std::string>()});
    return out;
  }
};

bool operator==(const Found& a, const Found& b) {
  return a.paragraph == b.paragraph && a.offset == b.offset && a.length == b.length && a.law_code == b.law_code;
}
std::ostream& operator<<(std::ostream& o, const Found& f) {
  return o << "{" << f.paragraph << ", " << f.offset << ", " << f.length << ", " << f.law_code << "}";
}

TEST_F(LawLinksAbbreviationTest, AnOutsideAbbreviation) {
  const auto paragraphs = parse("第一条　自治法の規定", kOwnLaw);
  ASSERT_EQ(paragraphs.size(), 1u);
  const auto& links = paragraphs[0]["Text"]["link_info_list"];
  ASSERT_EQ(links.size(), 1u) << paragraphs.dump();
  const auto& l = links[0];
  EXPECT_EQ(l["link_type"], "HouNmRyaku");
  EXPECT_EQ(l["offset"], 4);
  EXPECT_EQ(l["length"], 3);
  EXPECT_EQ(l["hou_cd"], "H322100000067");
  EXPECT_EQ(l["hou_name"], "地方自治法");
  EXPECT_EQ(l["hou_sbt_name"], "法律");
  EXPECT_EQ(l["jtt_cd"], "131000");
  EXPECT_EQ(l["poskey_from"], "h:A:::0:");
  EXPECT_EQ(l["inyou_sys_kbn"], "1");
  EXPECT_EQ(l["delete_flg"], false);

  // Another law under parse has no outside abbreviations.
  EXPECT_TRUE(abbreviations_found(parse("第一条　自治法の規定", "H430123450012")).empty());
  // A following 等 makes it another word.
  EXPECT_TRUE(abbreviations_found(parse("第一条　自治法等の規定", kOwnLaw)).empty());
}

TEST_F(LawLinksAbbreviationTest, DateAndPositionWindows) {
  const std::string h = "H322100000067";
  EXPECT_TRUE(abbreviations_found(parse("第一条　期間法の規定", kOwnLaw, "5060501")).empty());
  EXPECT_EQ(abbreviations_found(parse("第一条　期間法の規定", kOwnLaw, "5030101")), (std::vector<Found>{{0, 4, 3, h}}));
  const auto windowed = parse("第一条　窓口法\n第二条　窓口法\n第三条　窓口法\n第四条　窓口法", kOwnLaw);
  EXPECT_EQ(abbreviations_found(windowed), (std::vector<Found>{{1, 4, 3, h}, {2, 4, 3, h}}));
}

TEST_F(LawLinksAbbreviationTest, AbbreviationsDefinedInTheText) {
  const std::string h = "H322100000067";
  const std::string other = "H430123450012";  // another law under parse: no outside abbreviations
  // A later paragraph's 法; the 「法」 of the definition and the 法律 inside the
  // title's statement are not uses.
  EXPECT_EQ(abbreviations_found(parse("地方自治法（昭和二十二年法律第六十七号。以下「法」という。）\n第一条　法の規定", other)),
            (std::vector<Found>{{1, 4, 1, h}}));
  // Scoped definitions apply only where their scopes say.
  EXPECT_EQ(abbreviations_found(parse("第一条　地方自治法（昭和二十二年法律第六十七号。以下この条において「甲」という。）\n"
                        "２　甲の規定\n第二条　甲の規定",
                        other)),
            (std::vector<Found>{{1, 2, 1, h}}));
  EXPECT_EQ(abbreviations_found(parse("第一条　地方自治法（昭和二十二年法律第六十七号。以下第三条から第五条までにおいて「甲」という。）\n"
                        "第二条　甲\n第三条　甲\n第四条　甲\n第五条　甲\n第六条　甲",
                        other)),
            (std::vector<Found>{{2, 4, 1, h}, {3, 4, 1, h}, {4, 4, 1, h}}));
  // 法 and 法施行令 both defined: the longer one wins where both fit (and the
  // article after it extends its link).
  const auto both = parse(
      "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）\n"
      "まちづくり条例（令和三年十二月二十四日条例第三十五号。以下「法施行令」という。）\n"
      "第一条　法施行令第二条",
      other);
  EXPECT_EQ(abbreviations_found(both), (std::vector<Found>{{2, 4, 7, kOwnLaw}})) << both.dump();
}

TEST_F(LawLinksAbbreviationTest, HostileDefinitionsAreAnswered) {
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）";
  many += "\n第一条　法の規定";
  const auto paragraphs = parse(many, "H430123450012");
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(abbreviations_found(paragraphs).size(), 1u);

  std::string nested = "第一条　地方自治法（昭和二十二年法律第六十七号。以下第一条";
  for (int i = 0; i < 10000; ++i) nested += "（";
  for (int i = 0; i < 10000; ++i) nested += "）";
  nested += "において「法」という。）\n法";
  EXPECT_EQ(parse(nested, kOwnLaw).size(), 2u);

  std::string same_marks;
  for (int i = 0; i < 100000; ++i) same_marks += "同";
  EXPECT_EQ(parse(same_marks, kOwnLaw).size(), 1u);
  EXPECT_EQ(parse("第一条　自治法", kOwnLaw).size(), 1u);  // the service answers on
}

}  // namespace
