// /tarn/parse over two ordinances written apart from the engine, citing laws
// the test configuration knows (地方自治法, 緑化条例 of a neighbouring
// municipality, the repealed 旧景観条例) and laws it does not know (建築基準法,
// 都市計画法, 行政手続法, 民法, the orders and rules under a law), with 同法
// and 同条例, self references and supplementary provisions. Each link the
// reader of the texts expects is listed; outside the supplementary provisions
// the links given must be right (precision) and the links expected must be
// given (recall).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/suite.hpp"

namespace {

constexpr const char* kOwnLaw = "H503123450035";           // まちづくり条例, the law of the text
constexpr const char* kLocalAutonomyLaw = "H322100000067";  // 地方自治法
constexpr const char* kGreeningOrdinance = "H502123450010";  // 緑化条例, of the neighbouring municipality

struct Paragraph {
  std::string text;
  // "linked text|hou_cd|poskey_from" of each link a reader expects.
  std::vector<std::string> links;
};

std::string provision(int article, int paragraph = 0, int item = 0, int article_branch = 0) {
  return "h:hL30:::2:" + std::to_string(article) + "." + std::to_string(article_branch) + ".0.0-" +
         std::to_string(paragraph) + ".0-" + std::to_string(item) + ".0.0-0-0-0-0";
}
std::string link(const std::string& text, const std::string& law, const std::string& key) {
  return text + "|" + law + "|" + key;
}
std::string own(const std::string& text, const std::string& key) { return link(text, kOwnLaw, key); }

// The ordinance, paragraph by paragraph; the paragraphs after 附　則 are not
// measured.
const std::vector<Paragraph>& ordinance() {
  static const std::vector<Paragraph> kParagraphs = {
      {"第一条　この条例は、地方自治法（昭和二十二年法律第六十七号）第十四条第一項の規定に基づき、まちづくりに関し必要な事項を定めるものとする。",
       {link("地方自治法（昭和二十二年法律第六十七号）第十四条第一項", kLocalAutonomyLaw, provision(14, 1))}},
      {"第二条　この条例において、次の各号に掲げる用語の意義は、当該各号に定めるところによる。",
       {own("次の各号", provision(2, 1, 1))}},
      {"一　建築物　建築基準法（昭和二十五年法律第二百一号）第二条第一号に規定する建築物をいう。", {}},
      {"二　開発行為　都市計画法第四条第十二項に規定する開発行為をいう。", {}},
      {"三　事業者　第五条第一項の規定による届出をした者をいう。", {own("第五条第一項", provision(5, 1))}},
      {"第三条　市長は、前条第一号に掲げる建築物について建築確認の申請があったときは、同法第六条第一項の規定の例により、その旨を公表するものとする。",
       {own("前条第一号", provision(2, 1, 1))}},
      {"２　前項の規定による公表は、行政手続法（平成五年法律第八十八号）第二条第八号に規定する命令等に該当しないものとする。",
       {own("前項", provision(3, 1))}},
      {"第四条　事業者は、地方自治法施行令第百五十八条第一項の規定により市長が指定する者に対し、手数料を納付しなければならない。", {}},
      {"第五条　開発行為をしようとする者は、都市計画法第二十九条第一項の許可の申請前に、規則で定めるところにより、市長に届け出なければならない。", {}},
      {"２　前項の届出は、まちづくり条例施行規則第三条に定める書類を添えてしなければならない。", {own("前項", provision(5, 1))}},
      {"第六条　市長は、第四条又は前条の規定に違反した者に対し、地方自治法第十五条第二項の規定により、過料を科することができる。",
       {own("第四条", provision(4)), own("前条", provision(5)),
        link("地方自治法第十五条第二項", kLocalAutonomyLaw, provision(15, 2))}},
      {"第七条　緑化条例第三条の規定による届出をした者については、同条例第五条の規定にかかわらず、この条例の規定を適用する。",
       {link("緑化条例第三条", kGreeningOrdinance, provision(3)), link("同条例第五条", kGreeningOrdinance, provision(5))}},
      {"第八条　この条例に定めるもののほか、この条例の施行に関し必要な事項は、規則で定める。", {}},
      {"第九条　個人情報の保護に関する法律第二条第一項に規定する個人情報の取扱いについては、同法及び第三条の規定の例による。",
       {own("第三条", provision(3))}},
      {"第十条　前条の規定にかかわらず、地方自治法第二百五十二条の十九第一項の指定都市の長が行う事務については、同法の定めるところによる。",
       {own("前条", provision(9)), link("地方自治法第二百五十二条の十九第一項", kLocalAutonomyLaw, provision(252, 1, 0, 19)),
        link("同法", kLocalAutonomyLaw, "h:A:::0:")}},
      {"２　前項の場合において、旧景観条例第四条の規定によりされた処分は、この条例の相当規定によりされた処分とみなす。",
       {own("前項", provision(10, 1))}},
      {"第十一条　市長は、第五条第一項の規定による届出をした者に対し、地方自治法第二条第十四項及び地方自治法施行規則第十二条の規定の趣旨に従い、必要な助言をすることができる。",
       {own("第五条第一項", provision(5, 1)), link("地方自治法第二条第十四項", kLocalAutonomyLaw, provision(2, 14))}},
      {"２　前項の助言は、第五条第二項及び同条第一項の届出の内容に応じて行うものとする。",
       {own("前項", provision(11, 1)), own("第五条第二項", provision(5, 2)), own("同条第一項", provision(5, 1))}},
      {"第十二条　この条例の規定は、民法（明治二十九年法律第八十九号）第九十条及び第九十一条の規定の適用を妨げない。", {}},
      {"第十三条　市長は、法令又は他の条例に特別の定めがあるものを除くほか、第十一条及び前条の規定による事務を行う。",
       {own("第十一条", provision(11)), own("前条", provision(12))}},
      {"２　市長は、建築基準法施行規則第一条の三及び同令第九条の規定にかかわらず、第一項の書類の提出を求めることができる。",
       {own("第一項", provision(13, 1))}},
      {"附　則", {}},
  };
  return kParagraphs;
}

// A fee ordinance in another drafter's style: items citing other laws,
// 同条 after an article of a known law, a range, a neighbouring
// municipality's ordinance and 同条例.
const std::vector<Paragraph>& fee_ordinance() {
  static const std::vector<Paragraph> kParagraphs = {
      {"第一条　この条例は、地方自治法第二百二十七条及び第二百二十八条第一項の規定に基づき、手数料に関し必要な事項を定めるものとする。",
       {link("地方自治法第二百二十七条", kLocalAutonomyLaw, provision(227)),
        link("第二百二十八条第一項", kLocalAutonomyLaw, provision(228, 1))}},
      {"第二条　市は、次に掲げる事務について、手数料を徴収する。", {}},
      {"一　地方税法第二十条の十の規定による証明", {}},
      {"二　住民基本台帳法第十二条第一項の規定による写しの交付", {}},
      {"三　前号に掲げるもののほか、規則で定める事務", {own("前号", provision(2, 1, 2))}},
      {"第三条　手数料の額は、一件につき三百円とする。", {}},
      {"２　前項の規定にかかわらず、地方自治法施行令第百五十八条第一項の規定により徴収の事務を委託した場合の手数料の額は、市長が別に定める。",
       {own("前項", provision(3, 1))}},
      {"第四条　市長は、災害その他特別の理由があると認めるときは、第二条の手数料を減額し、又は免除することができる。",
       {own("第二条", provision(2))}},
      {"第五条　既に納付された手数料は、還付しない。ただし、前条の規定により免除を受けたとき、又は行政手続条例第十三条第一項の規定による処分が取り消されたときは、この限りでない。",
       {own("前条", provision(4))}},
      {"第六条　個人情報の保護に関する法律（平成十五年法律第五十七号）第七十六条第一項の規定による開示請求に係る手数料は、同法第八十九条第三項の規定により条例で定める額とする。",
       {}},
      {"第七条　偽りその他不正の行為により手数料の徴収を免れた者は、地方自治法第二百二十八条第三項の規定により、過料に処する。",
       {link("地方自治法第二百二十八条第三項", kLocalAutonomyLaw, provision(228, 3))}},
      {"第八条　緑化条例第二条第一号に規定する緑化施設の使用に係る手数料については、同条例の定めるところによる。",
       {link("緑化条例第二条第一号", kGreeningOrdinance, provision(2, 1, 1)), link("同条例", kGreeningOrdinance, "h:A:::0:")}},
      {"第九条　市長は、地方自治法第二百四十四条の二第三項の規定により指定管理者に公の施設の管理を行わせる場合において、同条第四項の規定により、利用料金を指定管理者の収入として収受させることができる。",
       {link("地方自治法第二百四十四条の二第三項", kLocalAutonomyLaw, provision(244, 3, 0, 2)),
        link("同条第四項", kLocalAutonomyLaw, provision(244, 4, 0, 2))}},
      {"第十条　第四条から第六条までの規定は、前条の利用料金について準用する。",
       {own("第四条から第六条まで", provision(4)), own("前条", provision(9))}},
      {"第十一条　この条例の施行に関し必要な事項は、規則で定める。", {}},
      {"附　則", {}},
  };
  return kParagraphs;
}

const std::vector<std::string> kFeeSupplementary = {
    "この条例は、令和五年四月一日から施行する。",
    "２　旧手数料条例（平成十年条例第五号）及び地方自治法第二百二十七条の規定による手数料の特例に関する条例は、廃止する。",
};

const std::vector<std::string> kSupplementary = {
    "この条例は、令和四年四月一日から施行する。",
    "２　この条例の施行の際現に第五条第一項の規定により届出をしている者は、地方自治法第二条の規定にかかわらず、なお従前の例による。",
};

// A key without what follows its seven fields (the closing part that names
// the last paragraph of a level).
std::string bare_key(const std::string& key) {
  std::size_t colons = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] == ':' && ++colons == 6) return key.substr(0, i);
  return key;
}

struct Figures {
  std::size_t given = 0, right = 0, expected = 0;
  std::string wrong, missed;
};

class LawLinksPrecisionTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }

  // The ordinance's links outside its supplementary provisions, against
  // those its reader expects.
  static void measure(const std::vector<Paragraph>& measured, const std::vector<std::string>& supplementary,
                      Figures& f) {
    std::string text;
    for (const Paragraph& p : measured) text += p.text + "\n";
    for (const std::string& p : supplementary) text += p + "\n";
    const auto paragraphs = parse(text, kOwnLaw);
    ASSERT_EQ(paragraphs.size(), measured.size() + supplementary.size());
    for (std::size_t i = 0; i < measured.size(); ++i) {
      const auto& t = paragraphs[i]["Text"];
      const std::string body = t["text"].get<std::string>();
      std::multiset<std::string> want;
      for (const std::string& l : measured[i].links)
        want.insert(l.substr(0, l.rfind('|') + 1) + bare_key(l.substr(l.rfind('|') + 1)));
      f.expected += want.size();
      for (const auto& l : t["link_info_list"]) {
        const auto from = l["offset"].get<std::size_t>();
        const std::string got = nima_test::char_range(body, from, from + l["length"].get<std::size_t>()) + "|" +
                                l["hou_cd"].get<std::string>() + "|" + bare_key(l["poskey_from"].get<std::string>());
        ++f.given;
        if (const auto at = want.find(got); at != want.end()) {
          ++f.right;
          want.erase(at);
        } else {
          f.wrong += "\n  " + body.substr(0, body.find("　")) + " " + got;
        }
      }
      for (const std::string& l : want) f.missed += "\n  " + body.substr(0, body.find("　")) + " " + l;
    }
  }
};

TEST_F(LawLinksPrecisionTest, OrdinancesWrittenApartFromTheEngine) {
  Figures f;
  measure(ordinance(), kSupplementary, f);
  measure(fee_ordinance(), kFeeSupplementary, f);
  const double precision = f.given == 0 ? 1.0 : static_cast<double>(f.right) / static_cast<double>(f.given);
  const double recall = f.expected == 0 ? 1.0 : static_cast<double>(f.right) / static_cast<double>(f.expected);
  std::printf("links given %zu, right %zu, expected %zu: precision %.3f, recall %.3f\n", f.given, f.right, f.expected,
              precision, recall);
  EXPECT_GE(precision, 0.97) << "links to a place the text does not cite:" << f.wrong;
  EXPECT_GE(recall, 0.95) << "links the text calls for and did not get:" << f.missed;
}

}  // namespace
