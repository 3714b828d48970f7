// /tarn/parse with a law code: the position keys of the paragraphs of a law
// text, against the real binary and the realistic configuration.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/install.hpp"

namespace {

using law_links_e2e::Install;

// Two parallel lists with one entry for each paragraph of the reply, in reply order, so keys[i]
// and offsets[i] belong together. Both stay empty when the request fails.
struct Keyed {
  std::vector<std::string> keys;
  std::vector<std::uint64_t> offsets;
};

class LawLinksPositionKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new Install(law_links::test_config::realistic_trk_config());
    // The server runs from the binary inside the folder install_ holds, so the folder is made
    // first and deleted last. release() hands the process to the raw pointer, which
    // TearDownTestSuite deletes.
    server_ = install_->start().release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete install_;
  }

  // The keys and offsets of the paragraphs of `lines` parsed as one text;
  // `options` holds the members after "parseText".
  static Keyed parse(const std::vector<std::string>& lines,
                     const nlohmann::json& options = {{"jkgStyle", ""}, {"naiyoGzYmd", "5060501"},
                                                      {"houCd", "H503123450035"}}) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    nlohmann::json body = options;
    body["parseText"] = text;
    auto r = nima_test::post_json(*server_, "/tarn/parse", body.dump());
    EXPECT_EQ(r.status, 200);
    Keyed out;
    const auto reply = nlohmann::json::parse(r.body, nullptr, false);
    // With exceptions turned off, a body that is not JSON comes back as a discarded value and is
    // reported here, like a reply without success. The caller then gets empty lists, so its own
    // comparison fails too.
    if (reply.is_discarded() || reply.value("status", "") != "success") {
      ADD_FAILURE() << r.body.substr(0, 500);
      return out;
    }
    for (const auto& p : reply["result"][0]["paragraphs"]) {
      out.keys.push_back(p["Text"]["poskey"].get<std::string>());
      out.offsets.push_back(p["Text"]["offset"].get<std::uint64_t>());
    }
    return out;
  }

  static Install* install_;
  static nima_test::ServerProcess* server_;
};
Install* LawLinksPositionKeyTest::install_ = nullptr;
nima_test::ServerProcess* LawLinksPositionKeyTest::server_ = nullptr;

TEST_F(LawLinksPositionKeyTest, MainProvisions) {
  const Keyed got = parse({"第一章　総則", "（目的）", "第一条　この条例は、……", "２　前項の……", "一　……", "イ　……", "……"});
  EXPECT_EQ(got.keys, (std::vector<std::string>{
                          "h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0:1", "h:hL10:::2:1.0.0.0-0.0-0.0.0-0-0-0-0:1",
                          "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-2.0-0.0.0-0-0-0-0:1",
                          "h:hL30:::2:1.0.0.0-2.0-1.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-2.0-1.0.0-1-0-0-0:1",
                          "h:hL30:::2:1.0.0.0-2.0-1.0.0-1-0-0-0:2"}));
  // The two lines that open with 第一章 or 第一条 report 3, the length of that label in characters; ２, 一
  // and イ report 0.
  EXPECT_EQ(got.offsets, (std::vector<std::uint64_t>{3, 0, 3, 0, 0, 0, 0}));
}

TEST_F(LawLinksPositionKeyTest, TitleAreaContentsSupplementaryProvisionsAndAnnexes) {
  const Keyed got = parse({"○公園条例", "〔令和三年十二月二十四日条例第三十五号〕", "目次", "第一章　総則（第一条・第二条）",
                           "附則", "第一章　総則", "第一条　この条例は、……", "附　則", "この条例は、公布の日から施行する。",
                           "附　則（平成一〇年三月二〇日条例第五号）", "第一条　この条例は、……", "２　前項の……",
                           "別表第一（第三条関係）", "区分"});
  EXPECT_EQ(got.keys, (std::vector<std::string>{
                          "h:zA10:::0::1:", "h:zB10:::0::1:", "h:dH10:::0::1:", "h:dH30:::0::1:", "h:dH30:::0::2:",
                          "h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0:1", "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1",
                          "h:sO10:::0::1:", "h:sO10:::0::2", "h:kO10:H410123450005:s:0::1:",
                          "h:kL20:H410123450005:h:2:1.0.0.0-1.0-0.0.0-0-0-0-0:1",
                          "h:kL30:H410123450005:h:2:1.0.0.0-2.0-0.0.0-0-0-0-0:1", "h:bS10:::3:別表第一:1", ""}));
}

TEST_F(LawLinksPositionKeyTest, KeysNeedALawCode) {
  const std::vector<std::string> lines{"第一章　総則", "第一条　この条例は、……"};
  // A missing houCd and an empty one must behave alike: even 第一章, which reports offset 3 under a
  // law code, gets 0 here.
  for (const nlohmann::json& options :
       {nlohmann::json{{"jkgStyle", ""}, {"naiyoGzYmd", "5060501"}},
        nlohmann::json{{"jkgStyle", ""}, {"naiyoGzYmd", "5060501"}, {"houCd", ""}}}) {
    const Keyed got = parse(lines, options);
    EXPECT_EQ(got.keys, (std::vector<std::string>{"", ""})) << options.dump();
    EXPECT_EQ(got.offsets, (std::vector<std::uint64_t>{0, 0})) << options.dump();
  }
}

TEST_F(LawLinksPositionKeyTest, TheStyleChoosesTheSubdivisionSeries) {
  const std::vector<std::string> lines{"第一条　……", "一　……", "イ　……"};
  const Keyed vertical = parse(lines);
  const Keyed horizontal =
      parse(lines, {{"jkgStyle", "horizontal"}, {"naiyoGzYmd", "5060501"}, {"houCd", "H503123450035"}});
  ASSERT_EQ(vertical.keys.size(), 3u);
  ASSERT_EQ(horizontal.keys.size(), 3u);
  // Both keys name イ under item 1; the fourth group alone differs, 1 for the empty style and 2 for
  // horizontal.
  EXPECT_EQ(vertical.keys[2], "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-0-0-0:1");
  EXPECT_EQ(horizontal.keys[2], "h:hL30:::2:1.0.0.0-1.0-1.0.0-2-0-0-0:1");
}

TEST_F(LawLinksPositionKeyTest, AMegabyteParagraph) {
  const std::string filler(1 << 20, 'x');
  std::string numerals;
  while (numerals.size() < (1u << 20)) numerals += "一の";
  const Keyed got = parse({"〔" + numerals, "第一条　" + filler, numerals + "　" + filler, "附　則" + filler, filler});
  EXPECT_EQ(got.keys.size(), 5u);
  // EXPECT_EQ does not stop the test, so the size is checked again before the list is indexed.
  if (got.keys.size() == 5u) {
    EXPECT_EQ(got.keys[0], "h:zB20:::0::1:");
    EXPECT_EQ(got.keys[1], "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1");
    EXPECT_EQ(got.keys[3], "h:kO10::s:0::1:");
  }
  // The service answers on.
  EXPECT_EQ(parse({"第二条　……"}).keys, std::vector<std::string>{"h:hL20:::2:2.0.0.0-1.0-0.0.0-0-0-0-0:1"});
}

}  // namespace
