// /tarn/parse over ordinances and enforcement rules written apart from the
// engine (three ordinances and a set of rules; a town-planning ordinance with
// ranges, parts of articles and amending articles; a waste-reduction
// ordinance whose supplementary provisions amend other ordinances), citing laws the test configuration knows (地方自治法,
// まちづくり条例 from its rules, 緑化条例 of a neighbouring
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

// A reference that names no law, such as 前条 or 第五条第一項, is expected with the code of the text being
// parsed. The law handed to measure() must therefore be the one the table's expectations were
// written for.
constexpr const char* kOwnLaw = "H503123450035";           // まちづくり条例, the law of the text
constexpr const char* kLocalAutonomyLaw = "H322100000067";  // 地方自治法
// The tables cite this ordinance as 緑化条例, alone or with its number 令和二年条例第十号, and expect links to
// it. 梢原町の緑化条例（令和元年梢原町条例第八号） has the same title with another number, and expects none.
constexpr const char* kGreeningOrdinance = "H502123450010";  // 緑化条例, of the neighbouring municipality

// One entry stands for one paragraph of the reply. measure() adds the newline and pairs entry i
// with reply paragraph i, so a text must not hold a newline itself. An empty list is an
// expectation too: a link given in such a paragraph counts as wrong.
struct Paragraph {
  std::string text;
  // "linked text|hou_cd|poskey_from" of each link a reader expects.
  std::vector<std::string> links;
};

std::string provision(int article, int paragraph = 0, int item = 0, int article_branch = 0) {
  // The hL30 form is used at each depth, for a whole article as for an item, and there is no
  // closing part after the last group. The levels below the item are fixed at 0, because no table
  // expects a link to a subdivision such as イ.
  return "h:hL30:::2:" + std::to_string(article) + "." + std::to_string(article_branch) + ".0.0-" +
         std::to_string(paragraph) + ".0-" + std::to_string(item) + ".0.0-0-0-0-0";
}
// Joins the three parts in the order in which measure() writes a link of the reply, so the two can
// be compared as plain strings. The key must stay last: measure() finds it after the last bar and
// shortens it.
std::string link(const std::string& text, const std::string& law, const std::string& key) {
  return text + "|" + law + "|" + key;
}
// For references to the text's own law when that law is まちづくり条例. The enforcement rules are a text
// of another law and use rules_own() instead.
std::string own(const std::string& text, const std::string& key) { return link(text, kOwnLaw, key); }

// The ordinance, paragraph by paragraph; the paragraphs after 附　則 are not
// measured.
const std::vector<Paragraph>& ordinance() {
  // Relative references are written out as the place they reach: 前条 in 第六条 is article 5, 次の各号 is
  // the first item of its own paragraph, and 同条第一項 after 第五条第二項 is provision(5, 1). 同法 follows the
  // law cited before it. In 第十条 that is 地方自治法, so the whole law is expected, but in 第三条 it stands
  // for an unknown law and 同法第六条第一項 must stay unlinked, although 地方自治法 was cited earlier in the
  // text.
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
  // A later item of a list keeps the law of the first: 第二百二十八条第一項 after 地方自治法第二百二十七条及び is expected
  // under 地方自治法, with its own words alone as the linked text. 同条第四項 after 第二百四十四条の二第三項 keeps law,
  // article and branch, and gives provision(244, 4, 0, 2). A range is one link to its start, so
  // 第四条から第六条まで gives provision(4). 行政手続条例第十三条第一項 expects nothing, neither for the title nor as an
  // article of this ordinance.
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

// The enforcement rules of まちづくり条例 (a text of the rules' own law),
// which call the ordinance 条例 and 地方自治法 法: lists of the ordinance's,
// the law's and unknown laws' articles joined by every joiner, notes between
// the items, abbreviations of unknown laws used again (空家法, 旧法, 手続法),
// an abbreviation after その他, another town's ordinance whose title ends in
// the configured one's, a name in 『』, an amending sentence, 同法 and 同条例.
constexpr const char* kRulesLaw = "H501123460003";  // まちづくり条例施行規則
// The same code as kOwnLaw under a second name. In the rules it is a foreign law reached through
// the word 条例, while kRulesLaw is the law of the text.
constexpr const char* kOrdinance = kOwnLaw;         // まちづくり条例, which the rules call 条例
// For references without a law name inside the rules. In 第五条 the opening 前条 is rules_own with
// article 4, although the 第八条 later in that sentence belongs to the ordinance.
std::string rules_own(const std::string& text, const std::string& key) { return link(text, kRulesLaw, key); }
// For the title まちづくり条例, for its abbreviation 条例, and for the articles that continue a list begun
// by either.
std::string ordinance_link(const std::string& text, const std::string& key) { return link(text, kOrdinance, key); }
// Used for each spelling of the law: the full title, an abbreviation the text defines, the
// configured 自治法, 同法 where it stands for this law, and the title in quotation marks, which then
// belong to the linked text.
std::string autonomy(const std::string& text, const std::string& key) { return link(text, kLocalAutonomyLaw, key); }
// The key of a link that names a law without an article. It has five colons, one fewer than
// bare_key() cuts at, so it is compared in full, final colon included.
const std::string kWholeLaw = "h:A:::0:";

const std::vector<Paragraph>& enforcement_rules() {
  // Whose article a bare number means depends on the list it stands in. In 第五条, 条例第七条及び第八条並びに第十条
  // gives three links to the ordinance. In 第六条, 空家法第十四条第一項、第二項若しくは第三項又は第二十二条 gives none, because
  // the abbreviation stands for an unknown law; a link from 第二十二条 to the rules' own article 22
  // would count as wrong. A note does not end a list: in 第二十七条, 第七条 inside the brackets and 第二十五条
  // after them are both expected.
  static const std::vector<Paragraph> kParagraphs = {
      {"第一条　この規則は、まちづくり条例（令和三年条例第三十五号。以下「条例」という。）の施行に関し必要な事項を定めるものとする。",
       {ordinance_link("まちづくり条例（令和三年条例第三十五号。以下「条例」という。）", kWholeLaw)}},
      {"第二条　この規則において、次の各号に掲げる用語の意義は、当該各号に定めるところによる。",
       {rules_own("次の各号", provision(2, 1, 1))}},
      {"一　建築物　建築基準法第二条第一号に規定する建築物をいう。", {}},
      {"二　開発行為　都市計画法第四条第十二項に規定する開発行為をいう。", {}},
      {"三　公の施設　地方自治法第二百四十四条第一項に規定する公の施設をいう。",
       {autonomy("地方自治法第二百四十四条第一項", provision(244, 1))}},
      {"四　空家等　空家等対策の推進に関する特別措置法（平成二十六年法律第百二十七号。以下「空家法」という。）第二条第一項に規定する空家等をいう。",
       {}},
      {"２　前項に定めるもののほか、この規則において使用する用語は、条例において使用する用語の例による。",
       {rules_own("前項", provision(2, 1)), ordinance_link("条例", kWholeLaw)}},
      {"第三条　条例第五条第一項の規則で定める事項は、次に掲げるものとする。",
       {ordinance_link("条例第五条第一項", provision(5, 1))}},
      {"一　建築基準法（昭和二十五年法律第二百一号）第二条第一号に規定する建築物の概要", {}},
      {"二　都市計画法第四条第十二項、第二十九条及び第三十条に規定する開発行為の内容", {}},
      {"三　前号に掲げるもののほか、市長が必要と認める事項", {rules_own("前号", provision(3, 1, 2))}},
      {"第四条　条例第六条の届出は、届出書に、次に掲げる書類を添えてしなければならない。",
       {ordinance_link("条例第六条", provision(6))}},
      {"一　地方自治法第二百四十四条の二第三項、第四項及び第五項の規定による指定の内容を記載した書類",
       {autonomy("地方自治法第二百四十四条の二第三項", provision(244, 3, 0, 2)),
        autonomy("第四項", provision(244, 4, 0, 2)), autonomy("第五項", provision(244, 5, 0, 2))}},
      {"二　行政手続条例（平成八年若葉市条例第十号）第五条、第六条及び第八条の規定による審査基準", {}},
      {"三　その他市長が必要と認める書類", {}},
      {"第五条　市長は、前条の届出があったときは、条例第七条及び第八条並びに第十条の規定により審査するものとする。",
       {rules_own("前条", provision(4)), ordinance_link("条例第七条", provision(7)), ordinance_link("第八条", provision(8)),
        ordinance_link("第十条", provision(10))}},
      {"２　前項の審査は、地方自治法（昭和二十二年法律第六十七号。以下「法」という。）第二条第十四項及び第十五項の趣旨に従い行うものとする。",
       {rules_own("前項", provision(5, 1)),
        autonomy("地方自治法（昭和二十二年法律第六十七号。以下「法」という。）第二条第十四項", provision(2, 14)),
        autonomy("第十五項", provision(2, 15))}},
      {"第六条　空家法第二条第一項に規定する空家等については、空家法第十四条第一項、第二項若しくは第三項又は第二十二条の規定の例による。",
       {}},
      {"２　前項の規定にかかわらず、改正前の空家法（以下「旧法」という。）第十四条第三項の規定による命令を受けた者については、旧法第十四条第四項及び第五項の規定を適用する。",
       {rules_own("前項", provision(6, 1))}},
      {"第七条　市長は、第三条第二号の開発行為が都市計画法第二十九条第一項の許可を要するものであるときは、同法第三十条及び第三十一条の規定による申請書の写しの提出を求めることができる。",
       {rules_own("第三条第二号", provision(3, 1, 2))}},
      {"第八条　桜台町まちづくり条例（平成三十年桜台町条例第十二号）第九条第一項の規定による認定を受けた者は、第四条の届出をしたものとみなす。",
       {rules_own("第四条", provision(4))}},
      {"第九条　市長は、使用料その他法第二百三十一条の三第一項に規定する歳入の徴収については、同法及び条例の定めるところによる。",
       {autonomy("法第二百三十一条の三第一項", provision(231, 1, 0, 3)), autonomy("同法", kWholeLaw),
        ordinance_link("条例", kWholeLaw)}},
      {"第十条　法第二百四十四条の二第八項の規定により利用料金を定めようとする者は、法第二百四十四条の二第九項及び条例第十二条の規定による承認を受けなければならない。",
       {autonomy("法第二百四十四条の二第八項", provision(244, 8, 0, 2)), autonomy("法第二百四十四条の二第九項", provision(244, 9, 0, 2)),
        ordinance_link("条例第十二条", provision(12))}},
      {"第十一条　民法（明治二十九年法律第八十九号）第九十条、第九十一条及び第九十三条の規定は、前条の承認について適用しない。",
       {rules_own("前条", provision(10))}},
      {"第十二条　第五条から第七条までの規定は、第十条の承認について準用する。",
       {rules_own("第五条から第七条まで", provision(5)), rules_own("第十条", provision(10))}},
      {"第十三条　市長は、都市計画法（昭和四十三年法律第百号）第八条第一項第一号、第二号及び第三号並びに同条第三項の規定により定められた地域地区について、第三条に掲げる事項を公表するものとする。",
       {rules_own("第三条", provision(3))}},
      {"第十四条　条例第二十条の規定による勧告は、書面により行うものとする。", {ordinance_link("条例第二十条", provision(20))}},
      {"２　前項の書面には、行政手続法第十四条第一項及び第二項に規定する理由を記載しなければならない。",
       {rules_own("前項", provision(14, 1))}},
      {"第十五条　若葉市補助金交付要綱（以下「要綱」という。）第三条、第五条及び第七条の規定による補助金の交付を受けた者については、第十一条の規定を準用する。",
       {rules_own("第十一条", provision(11))}},
      {"第十六条　若葉市手数料条例の一部を次のように改正する。第三条第一項中「三百円」を「四百円」に改め、同条第二項及び第五条を削る。", {}},
      {"第十七条　前条の規定にかかわらず、緑化条例第二条第一号、第三号及び第五号に規定する緑化施設については、同条例第十条の定めるところによる。",
       {rules_own("前条", provision(16)), link("緑化条例第二条第一号", kGreeningOrdinance, provision(2, 1, 1)),
        link("第三号", kGreeningOrdinance, provision(2, 1, 3)), link("第五号", kGreeningOrdinance, provision(2, 1, 5)),
        link("同条例第十条", kGreeningOrdinance, provision(10))}},
      {"第十八条　『地方自治法』第二百四十四条の四第一項の規定による審査請求については、同法第二百四十四条の四第二項の規定の例による。",
       {autonomy("『地方自治法』第二百四十四条の四第一項", provision(244, 1, 0, 4)),
        autonomy("同法第二百四十四条の四第二項", provision(244, 2, 0, 4))}},
      {"第十九条　市長は、次の各号のいずれかに該当するときは、第五条の承認を取り消すことができる。",
       {rules_own("次の各号", provision(19, 1, 1)), rules_own("第五条", provision(5))}},
      {"一　偽りその他不正の手段により承認を受けたとき。", {}},
      {"二　第十条又は第十四条第一項の規定に違反したとき。",
       {rules_own("第十条", provision(10)), rules_own("第十四条第一項", provision(14, 1))}},
      {"三　建築基準法第九条第一項又は第十項の規定による命令を受けたとき。", {}},
      {"四　地方自治法第二百四十四条の二第十一項の規定により指定を取り消されたとき。",
       {autonomy("地方自治法第二百四十四条の二第十一項", provision(244, 11, 0, 2))}},
      {"第二十条　前条の規定による取消しは、行政手続法（平成五年法律第八十八号。以下「手続法」という。）第十三条第一項及び第十四条の規定の例により行う。",
       {rules_own("前条", provision(19))}},
      {"２　手続法（第三章を除く。）第十五条、第十六条及び第二十条の規定は、前項の取消しについて準用する。",
       {rules_own("前項", provision(20, 1))}},
      {"第二十一条　法第十四条第三項、第十五条第二項及び条例第二十五条の規定による罰則の適用については、第十九条第二号の違反をした者を対象とする。",
       {autonomy("法第十四条第三項", provision(14, 3)), autonomy("第十五条第二項", provision(15, 2)),
        ordinance_link("条例第二十五条", provision(25)), rules_own("第十九条第二号", provision(19, 1, 2))}},
      {"第二十二条　個人情報の保護に関する法律（平成十五年法律第五十七号）第六十九条第一項及び第二項の規定にかかわらず、市長は、第四条第一号及び第二号の書類を保有することができる。",
       {rules_own("第四条第一号", provision(4, 1, 1)), rules_own("第二号", provision(4, 1, 2))}},
      {"第二十三条　水道法第十五条第一項の規定による給水の申込みについては、同法第十五条第二項及び第三項並びに第十六条の規定の例による。",
       {}},
      {"第二十四条　市長は、地方自治法第二百四十四条の二第三項の指定管理者に、第五条第一項、第七条及び第十四条に規定する事務を行わせることができる。",
       {autonomy("地方自治法第二百四十四条の二第三項", provision(244, 3, 0, 2)), rules_own("第五条第一項", provision(5, 1)),
        rules_own("第七条", provision(7)), rules_own("第十四条", provision(14))}},
      {"第二十五条　この規則の規定による書類の提出は、旧景観条例第四条及び第五条の規定により提出された書類をもって代えることができる。",
       {}},
      {"第二十六条　市長は、地方自治法施行令（昭和二十二年政令第十六号）第百七十三条の二、第百七十四条及び同令第百七十五条の規定の例により、使用料の徴収を委託することができる。",
       {}},
      {"第二十七条　前条の委託を受けた者については、第二十四条（第七条に係る部分に限る。）及び第二十五条の規定を準用する。",
       {rules_own("前条", provision(26)), rules_own("第二十四条", provision(24)), rules_own("第七条", provision(7)),
        rules_own("第二十五条", provision(25))}},
      {"２　行政手続条例第十条（同条例第十二条において準用する場合を含む。）、第十一条及び第十三条の規定は、前項の場合について適用しない。",
       {rules_own("前項", provision(27, 1))}},
      {"第二十八条　市長は、建築基準法第六条第一項（同法第八十七条第一項において準用する場合を含む。）の確認を要する建築物については、第三条第一号の書類の提出を省略させることができる。",
       {rules_own("第三条第一号", provision(3, 1, 1))}},
      {"第二十九条　条例第三十条第一項第一号及び第二号、第三十一条並びに第三十二条第二項の規定による公表は、市の掲示場への掲示により行う。",
       {ordinance_link("条例第三十条第一項第一号", provision(30, 1, 1)), ordinance_link("第二号", provision(30, 1, 2)),
        ordinance_link("第三十一条", provision(31)), ordinance_link("第三十二条第二項", provision(32, 2))}},
      {"第三十条　水道法第三条及びこの規則第五条の規定による手続は、同時に行うことができる。",
       {rules_own("第五条", provision(5))}},
      {"第三十一条　民法第百九条から第百十二条までの規定は、第十二条の承認の代理について準用する。",
       {rules_own("第十二条", provision(12))}},
      {"第三十二条　地方自治法第二百四十二条第一項及び第二百四十二条の二第一項の規定による請求があったときは、市長は、第十九条第四号の規定にかかわらず、指定の取消しを行わないことができる。",
       {autonomy("地方自治法第二百四十二条第一項", provision(242, 1)), autonomy("第二百四十二条の二第一項", provision(242, 1, 0, 2)),
        rules_own("第十九条第四号", provision(19, 1, 4))}},
      {"第三十三条　第一条から前条までに定めるもののほか、この規則の施行に関し必要な事項は、市長が別に定める。",
       {rules_own("第一条から前条まで", provision(1))}},
      {"附　則", {}},
  };
  return kParagraphs;
}

// A town-planning ordinance of the text's own law in a third drafter's
// style: lists of its own, of known laws' and of unknown laws' articles with
// range words (から…まで, 乃至, ないし) and the parts of an article a drafter
// names (ただし書, 本文, 前段, 後段, 各号列記以外の部分) between the items;
// abbreviations of a known law (法, defined; 自治法, the configuration's) and
// of unknown ones (浄化法, 手続法) used in later paragraphs; titles in 『』 and
// 「」 with and without の before the article; configured titles with their
// own number and with another town's; one article amending another
// ordinance with new text and one amending without, each followed by the
// text's own 前条, 前二条 and 前項.
std::string greening(const std::string& text, const std::string& key) { return link(text, kGreeningOrdinance, key); }

const std::vector<Paragraph>& town_planning_ordinance() {
  // Counted references lead to the first place they cover: 前三号 in item 4 is item 1, 前二項 in
  // paragraph 3 is paragraph 1, and 前二条 in 第十七条 is article 15. Words for a part of an article stay
  // outside the link, so 第五条第一項ただし書 is expected as 第五条第一項, while 各号 stays inside the linked text
  // without changing the key. With の after the quotation marks, 『地方自治法』の第一条の二第二項 is two links;
  // without it, 「地方自治法」第二百三十一条の三第一項 is one.
  static const std::vector<Paragraph> kParagraphs = {
      {"（目的）", {}},
      {"第一条　この条例は、地方自治法（昭和二十二年法律第六十七号。以下「法」という。）第二条第三項及び第十四条第一項の規定に基づき、良好な景観及び緑地の保全を図るため、まちづくりの推進に関し必要な事項を定めるものとする。",
       {autonomy("地方自治法（昭和二十二年法律第六十七号。以下「法」という。）第二条第三項", provision(2, 3)),
        autonomy("第十四条第一項", provision(14, 1))}},
      {"（定義）", {}},
      {"第二条　この条例において、次の各号に掲げる用語の意義は、当該各号に定めるところによる。",
       {own("次の各号", provision(2, 1, 1))}},
      {"一　開発事業　都市計画法（昭和四十三年法律第百号）第四条第十二項に規定する開発行為及び建築基準法第二条第十三号に規定する建築をいう。",
       {}},
      {"二　緑化施設　緑化条例（令和二年条例第十号）第二条第一号に規定する緑化施設をいう。",
       {greening("緑化条例（令和二年条例第十号）第二条第一号", provision(2, 1, 1))}},
      {"三　事業者　開発事業を行う者をいう。", {}},
      {"２　前項に定めるもののほか、この条例において使用する用語の意義は、法及び浄化槽法（昭和五十八年法律第四十三号。以下「浄化法」という。）の例による。",
       {own("前項", provision(2, 1)), autonomy("法", kWholeLaw)}},
      {"（基本理念）", {}},
      {"第三条　まちづくりは、地域の特性を生かし、市民、事業者及び市が協働して推進されなければならない。", {}},
      {"２　市は、『地方自治法』の第一条の二第二項の趣旨を踏まえ、前項の基本理念にのっとり施策を講ずるものとする。",
       {autonomy("『地方自治法』", kWholeLaw), autonomy("第一条の二第二項", provision(1, 2, 0, 2)),
        own("前項", provision(3, 1))}},
      {"（市長の責務）", {}},
      {"第四条　市長は、『地方自治法』の規定により、まちづくりに関する計画を定めなければならない。",
       {autonomy("『地方自治法』", kWholeLaw)}},
      {"２　市長は、前項の計画を定めようとするときは、あらかじめ、第八条に規定する審議会の意見を聴かなければならない。ただし、第五条第一項ただし書に該当するときは、この限りでない。",
       {own("前項", provision(4, 1)), own("第八条", provision(8)), own("第五条第一項", provision(5, 1))}},
      {"（届出）", {}},
      {"第五条　事業者は、開発事業を行おうとするときは、規則で定めるところにより、あらかじめ、市長に届け出なければならない。ただし、次の各号のいずれかに該当するときは、この限りでない。",
       {own("次の各号", provision(5, 1, 1))}},
      {"一　法第二百四十四条の二第三項の規定により市長が指定した者が行うとき。",
       {autonomy("法第二百四十四条の二第三項", provision(244, 3, 0, 2))}},
      {"二　都市計画法第二十九条第一項ただし書、第二項本文又は第四十三条第一項各号列記以外の部分の規定により許可を要しないとき。",
       {}},
      {"三　浄化法第五条、第七条若しくは第十一条の規定による届出をしたとき。", {}},
      {"四　前三号に掲げるもののほか、規則で定めるとき。", {own("前三号", provision(5, 1, 1))}},
      {"２　前項の届出をした事業者は、当該届出の内容を変更しようとするときは、同項の例により、その旨を市長に届け出なければならない。",
       {own("前項", provision(5, 1)), own("同項", provision(5, 1))}},
      {"（緑化の基準）", {}},
      {"第六条　事業者は、緑化条例第三条ないし第五条及び同条例第八条に定める基準に従い、緑化施設を設置しなければならない。",
       {greening("緑化条例第三条ないし第五条", provision(3)), greening("同条例第八条", provision(8))}},
      {"２　前項の基準は、民法第二百三十四条ないし第二百三十六条の規定の適用を妨げない。", {own("前項", provision(6, 1))}},
      {"３　前二項の規定は、『緑化条例』の第二条第三号に規定する保存樹木については、適用しない。",
       {own("前二項", provision(6, 1)), greening("『緑化条例』", kWholeLaw), greening("第二条第三号", provision(2, 1, 3))}},
      {"（公の施設の管理）", {}},
      {"第七条　市長は、まちづくりの推進に必要な公の施設について、法第二百四十四条第二項本文及び第二百四十四条の二第一項の規定の趣旨に従い、その適正な管理に努めなければならない。",
       {autonomy("法第二百四十四条第二項", provision(244, 2)), autonomy("第二百四十四条の二第一項", provision(244, 1, 0, 2))}},
      {"２　市長は、景観の保全のため必要があると認めるときは、桜台町のまちづくり条例（平成三十年桜台町条例第十二号）第三条又は梢原町の『まちづくり条例』（令和二年梢原町条例第五号）第四条の規定の例により、隣接する町と協議するものとする。",
       {}},
      {"３　前二項に定めるもののほか、公の施設の指定管理者による管理については、「地方自治法」の第二百四十四条の二第三項から第十一項までの規定の定めるところによる。",
       {own("前二項", provision(7, 1)), autonomy("「地方自治法」", kWholeLaw),
        autonomy("第二百四十四条の二第三項から第十一項まで", provision(244, 3, 0, 2))}},
      {"（審議会）", {}},
      {"第八条　法第百三十八条の四第三項の規定に基づき、市長の附属機関として、若葉市まちづくり審議会（以下「審議会」という。）を置く。",
       {autonomy("法第百三十八条の四第三項", provision(138, 3, 0, 4))}},
      {"２　審議会は、次に掲げる事項について調査審議する。", {}},
      {"一　第四条第一項の計画に関する事項", {own("第四条第一項", provision(4, 1))}},
      {"二　第五条第一項各号列記以外の部分に規定する届出に関する事項", {own("第五条第一項各号", provision(5, 1))}},
      {"三　前二号に掲げるもののほか、まちづくりの推進に関し市長が必要と認める事項", {own("前二号", provision(8, 2, 1))}},
      {"３　審議会は、委員十五人以内で組織し、地方自治法第二百二条の三第二項ただし書、第三項及び第二百三条の二第一項の規定の例により運営する。",
       {autonomy("地方自治法第二百二条の三第二項", provision(202, 2, 0, 3)), autonomy("第三項", provision(202, 3, 0, 3)),
        autonomy("第二百三条の二第一項", provision(203, 1, 0, 2))}},
      {"（助言及び指導）", {}},
      {"第九条　市長は、第五条第一項の規定による届出をした事業者に対し、地方自治法第二条第一項ないし第三項並びに第二百四十五条の二の規定の趣旨に従い、必要な助言又は指導をすることができる。",
       {own("第五条第一項", provision(5, 1)), autonomy("地方自治法第二条第一項ないし第三項", provision(2, 1)),
        autonomy("第二百四十五条の二", provision(245, 0, 0, 2))}},
      {"２　前項の助言又は指導は、行政手続法（平成五年法律第八十八号。以下「手続法」という。）第三十二条から第三十四条までの規定の例により行うものとする。",
       {own("前項", provision(9, 1))}},
      {"３　手続法第三十五条第一項前段、第二項及び第三十六条の規定は、前項の指導について準用する。",
       {own("前項", provision(9, 2))}},
      {"（勧告）", {}},
      {"第十条　市長は、第五条第一項又は第二項の規定による届出をしないで開発事業を行った者に対し、期限を定めて、必要な措置を講ずるよう勧告することができる。",
       {own("第五条第一項", provision(5, 1)), own("第二項", provision(5, 2))}},
      {"２　市長は、前項の勧告をしようとするときは、あらかじめ、第八条第二項第一号乃至第三号に掲げる事項について審議会の意見を聴くことができる。",
       {own("前項", provision(10, 1)), own("第八条第二項第一号乃至第三号", provision(8, 2, 1))}},
      {"３　前二項の規定による勧告に係る手数料その他の徴収金については、「地方自治法」第二百三十一条の三第一項及び第三項の規定の例による。",
       {own("前二項", provision(10, 1)),
        autonomy("「地方自治法」第二百三十一条の三第一項", provision(231, 1, 0, 3)),
        autonomy("第三項", provision(231, 3, 0, 3))}},
      {"（公表）", {}},
      {"第十一条　市長は、前条第一項の勧告を受けた者が、正当な理由がなく当該勧告に従わないときは、その旨を公表することができる。ただし、自治法第二百四十四条の四第一項ただし書及び第二項の規定による審査請求がされているときは、この限りでない。",
       {own("前条第一項", provision(10, 1)), autonomy("自治法第二百四十四条の四第一項", provision(244, 1, 0, 4)),
        autonomy("第二項", provision(244, 2, 0, 4))}},
      {"２　前項本文の規定による公表は、第五条第一項ただし書、第十条第二項後段及び同条第三項の規定の例により行う。",
       {own("前項", provision(11, 1)), own("第五条第一項", provision(5, 1)), own("第十条第二項", provision(10, 2)),
        own("同条第三項", provision(10, 3))}},
      {"（まちづくり協定）", {}},
      {"第十二条　市民及び事業者は、第三条第一項の基本理念にのっとり、まちづくりに関する協定を締結することができる。",
       {own("第三条第一項", provision(3, 1))}},
      {"２　前項の協定は、民法（明治二十九年法律第八十九号）第五百二十一条から第五百二十三条まで、第五百四十八条の二乃至第五百四十八条の四及び第九十条の規定の適用を妨げない。",
       {own("前項", provision(12, 1))}},
      {"（協定の認定）", {}},
      {"第十三条　市長は、前条第一項の協定が第三条及び第六条第一項から第三項までの規定に適合すると認めるときは、当該協定を認定することができる。",
       {own("前条第一項", provision(12, 1)), own("第三条", provision(3)), own("第六条第一項から第三項まで", provision(6, 1))}},
      {"２　市長は、前項の認定をしたときは、その旨を告示するとともに、緑化条例第十条ないし第十二条の規定による緑化計画との調和を図るよう努めなければならない。",
       {own("前項", provision(13, 1)), greening("緑化条例第十条ないし第十二条", provision(10))}},
      {"（報告及び調査）", {}},
      {"第十四条　市長は、この条例の施行に必要な限度において、事業者に対し、報告を求め、又は法第二百四十四条の二第十項の規定の例により実地について調査することができる。",
       {autonomy("法第二百四十四条の二第十項", provision(244, 10, 0, 2))}},
      {"２　前項の規定による調査は、浄化法第五十三条第一項本文、第二項後段又は第五十四条の規定による立入検査と併せて行うことができる。",
       {own("前項", provision(14, 1))}},
      {"（若葉市都市公園条例の一部改正）", {}},
      {"第十五条　若葉市都市公園条例（昭和三十九年若葉市条例第十八号）の一部を次のように改正する。", {}},
      {"第五条を次のように改める。", {}},
      {"（行為の許可）", {}},
      {"第五条　公園において次に掲げる行為をしようとする者は、市長の許可を受けなければならない。", {}},
      {"一　物品を販売すること。", {}},
      {"二　前号に掲げるもののほか、公園の管理に支障のある行為をすること。", {}},
      {"２　前項の許可を受けた者は、第七条第一項の使用料を納付しなければならない。", {}},
      {"第九条第二項中「五千円」を「一万円」に改める。", {}},
      {"（若葉市手数料条例の一部改正）", {}},
      {"第十六条　若葉市手数料条例（平成十二年若葉市条例第三号）の一部を次のように改正する。", {}},
      {"第三条第一項中「三百円」を「四百円」に改め、同条第二項を削る。", {}},
      {"別表第二中「開発許可申請手数料」を「開発事業届出手数料」に改める。", {}},
      {"（経過措置）", {}},
      {"第十七条　前二条の規定による改正後の若葉市都市公園条例第五条及び若葉市手数料条例第三条第一項の規定は、この条例の施行の日以後にされる申請について適用する。",
       {own("前二条", provision(15))}},
      {"２　前項の規定にかかわらず、前条の規定による改正前の若葉市手数料条例第三条第一項の規定による手数料については、なお従前の例による。",
       {own("前項", provision(17, 1)), own("前条", provision(16))}},
      {"（委任）", {}},
      {"第十八条　第三条ないし前条に定めるもののほか、この条例の施行に関し必要な事項は、規則で定める。",
       {own("第三条ないし前条", provision(3))}},
      {"附　則", {}},
  };
  // The paragraphs after 第十五条 and 第十六条 carry text for other ordinances, so their 前項, 前号 and 第七条第一項
  // expect no link. Their article numbers must not move the count either: 第十七条 after them still
  // finds articles 15 and 16 through 前二条, and its second paragraph finds article 16 through 前条.
  return kParagraphs;
}

// Parsed with the town-planning ordinance but not compared. The texts cite 法 and 第五条第一項第一号 in the
// same words as the main provisions, which shows whether their presence disturbs the links before
// them. Each string must come back as exactly one paragraph, because measure() adds the size of
// this list to the number it expects.
const std::vector<std::string> kTownPlanningSupplementary = {
    "（施行期日）",
    "１　この条例は、令和七年四月一日から施行する。ただし、第十五条及び第十六条の規定は、公布の日から施行する。",
    "（経過措置）",
    "２　この条例の施行の際現に法第二百四十四条の二第三項の規定により指定を受けている者は、第五条第一項第一号の規定の適用については、同号の規定により指定した者とみなす。",
};

// These paragraphs cite the ordinance, the rules and 地方自治法 in turn. Links given here would change
// neither precision nor recall, because measure() stops comparing at the end of the measured
// table.
const std::vector<std::string> kRulesSupplementary = {
    "（施行期日）",
    "１　この規則は、令和四年四月一日から施行する。",
    "（経過措置）",
    "２　この規則の施行の際現に条例第六条の規定によりされている届出は、第四条の規定によりされた届出とみなす。",
    "３　地方自治法第二百四十四条の二第三項及び第四項の規定による指定は、この規則の施行の日以後も、なお効力を有する。",
    "（準備行為）",
    "４　条例第六条の届出は、この規則の施行の日前においても、第四条の規定の例によりすることができる。",
};

// The first paragraph carries no number and the second starts with ２, a common layout of
// supplementary provisions without articles. The second also cites an old ordinance with its
// number next to an article of 地方自治法.
const std::vector<std::string> kFeeSupplementary = {
    "この条例は、令和五年四月一日から施行する。",
    "２　旧手数料条例（平成十年条例第五号）及び地方自治法第二百二十七条の規定による手数料の特例に関する条例は、廃止する。",
};

const std::vector<std::string> kSupplementary = {
    "この条例は、令和四年四月一日から施行する。",
    "２　この条例の施行の際現に第五条第一項の規定により届出をしている者は、地方自治法第二条の規定にかかわらず、なお従前の例による。",
};

// A waste-reduction ordinance of the text's own law in a fourth drafter's
// style: 法 is the abbreviation of an unknown law (廃棄物の処理及び清掃に関する
// 法律) and 地自法 that of 地方自治法; an unknown order abbreviated 令 and an
// unknown law abbreviated 容器包装リサイクル法, used again in later
// paragraphs; lists of the known law's articles joined by every joiner with
// range words, parts of an article and a note holding 同法 between the items;
// 同法施行令; the neighbouring municipality's 緑化条例 in 『』 and with
// another town's law number; 「地方自治法」 before an article; and
// supplementary provisions, which are measured too, whose articles amend two
// ordinances (an instruction alone, and new text of an article) and are
// followed by their own 前条, 前項 and 附則 references: the linking pass
// passes the supplementary provisions over, so nothing in them is linked.
const std::vector<Paragraph>& waste_ordinance() {
  // 法 means an unknown law here, so 法第二条第一項 expects nothing, whereas the same word in the
  // town-planning ordinance leads to 地方自治法. In 第十二条 paragraph 4 the note inside the list cites
  // 同法第二百四十三条の二第一項, but 第十一項 after the note goes back to the article before it and gives
  // provision(231, 11, 0, 3), not paragraph 11 of article 243の2. Forward references are traced as
  // well: 次項 in 第十二条 paragraph 1 is paragraph 2, and 次条第一項 in 第十三条 is provision(14, 1).
  static const std::vector<Paragraph> kParagraphs = {
      {"（目的）", {}},
      {"第一条　この条例は、廃棄物の処理及び清掃に関する法律（昭和四十五年法律第百三十七号。以下「法」という。）及び地方自治法（昭和二十二年法律第六十七号。以下「地自法」という。）第十四条第一項の規定に基づき、廃棄物の発生を抑制し、及び再利用を促進することにより廃棄物の減量を推進するとともに、廃棄物の適正な処理に関し必要な事項を定めるものとする。",
       {autonomy("地方自治法（昭和二十二年法律第六十七号。以下「地自法」という。）第十四条第一項", provision(14, 1))}},
      {"（定義）", {}},
      {"第二条　この条例において、次の各号に掲げる用語の意義は、当該各号に定めるところによる。",
       {own("次の各号", provision(2, 1, 1))}},
      {"一　廃棄物　法第二条第一項に規定する廃棄物をいう。", {}},
      {"二　一般廃棄物　法第二条第二項に規定する一般廃棄物をいう。", {}},
      {"三　家庭廃棄物　一般廃棄物のうち、一般家庭の日常生活に伴って生じたものをいう。", {}},
      {"四　事業系一般廃棄物　事業活動に伴って生じた廃棄物のうち、一般廃棄物であるもの（前号に掲げるものを除く。）をいう。",
       {own("前号", provision(2, 1, 3))}},
      {"五　再利用　資源の有効な利用の促進に関する法律第二条第四項に規定する再生資源を原材料として利用することをいう。", {}},
      {"六　剪定枝等　緑化条例（令和二年条例第十号）第二条第一号に規定する緑化施設から生じた剪定枝及び刈草をいう。",
       {greening("緑化条例（令和二年条例第十号）第二条第一号", provision(2, 1, 1))}},
      {"２　前項に定めるもののほか、この条例において使用する用語の意義は、法及び容器包装に係る分別収集及び再商品化の促進等に関する法律（平成七年法律第百十二号。以下「容器包装リサイクル法」という。）の例による。",
       {own("前項", provision(2, 1))}},
      {"（市の責務）", {}},
      {"第三条　市は、前条第一項第三号及び第四号に掲げる廃棄物の減量を推進するため、地自法第二条第十四項の趣旨を踏まえ、必要な施策を講じなければならない。",
       {own("前条第一項第三号", provision(2, 1, 3)), own("第四号", provision(2, 1, 4)),
        autonomy("地自法第二条第十四項", provision(2, 14))}},
      {"２　市は、前項の施策を講ずるに当たっては、法第四条第一項及び第六条の規定の趣旨に従うものとする。",
       {own("前項", provision(3, 1))}},
      {"（事業者の責務）", {}},
      {"第四条　事業者は、その事業活動に伴って生じた廃棄物を自らの責任において適正に処理しなければならない。", {}},
      {"２　事業者は、法第三条第二項及び容器包装リサイクル法第四条の規定に基づき、廃棄物の減量に努めなければならない。", {}},
      {"３　前二項に定めるもののほか、事業者は、前条第一項の施策に協力しなければならない。",
       {own("前二項", provision(4, 1)), own("前条第一項", provision(3, 1))}},
      {"（市民の責務）", {}},
      {"第五条　市民は、廃棄物の発生を抑制し、再利用を図ること等により、廃棄物の減量に努めなければならない。", {}},
      {"２　市民は、第三条第一項の施策に協力しなければならない。", {own("第三条第一項", provision(3, 1))}},
      {"（廃棄物減量等推進審議会）", {}},
      {"第六条　地自法第百三十八条の四第三項の規定に基づき、市長の附属機関として、若葉市廃棄物減量等推進審議会（以下「審議会」という。）を置く。",
       {autonomy("地自法第百三十八条の四第三項", provision(138, 3, 0, 4))}},
      {"２　審議会は、市長の諮問に応じ、第三条から第五条までに規定する責務の履行その他廃棄物の減量に関する事項を調査審議する。",
       {own("第三条から第五条まで", provision(3))}},
      {"３　審議会は、委員二十人以内で組織する。", {}},
      {"４　前三項に定めるもののほか、審議会の組織及び運営に関し必要な事項は、規則で定める。", {own("前三項", provision(6, 1))}},
      {"（一般廃棄物処理計画）", {}},
      {"第七条　市長は、法第六条第一項の規定により、一般廃棄物処理計画を定めるものとする。", {}},
      {"２　市長は、前項の計画を定めようとするときは、あらかじめ、審議会の意見を聴かなければならない。ただし、同項の計画の軽微な変更については、この限りでない。",
       {own("前項", provision(7, 1)), own("同項", provision(7, 1))}},
      {"（家庭廃棄物の排出）", {}},
      {"第八条　市民は、家庭廃棄物を排出するときは、次に掲げる事項を守らなければならない。", {}},
      {"一　前条第一項の計画に定める分別の区分に従うこと。", {own("前条第一項", provision(7, 1))}},
      {"二　市長が指定する日時及び場所に排出すること。", {}},
      {"三　容器包装リサイクル法第二条第一項に規定する容器包装については、洗浄その他の方法により、汚れを除去すること。", {}},
      {"四　前各号に掲げるもののほか、規則で定める事項", {own("前各号", provision(8, 1, 1))}},
      {"２　市長は、前項第一号乃至第三号の規定に違反して排出された家庭廃棄物については、収集しないことができる。",
       {own("前項第一号乃至第三号", provision(8, 1, 1))}},
      {"（事業系一般廃棄物の処理）", {}},
      {"第九条　事業者は、事業系一般廃棄物を自ら処理するとき、又は法第七条第一項若しくは第六項の許可を受けた者に処理を委託するときは、次に掲げる基準に従わなければならない。",
       {}},
      {"一　法第六条の二第二項本文、第三項前段及び第四項後段並びに廃棄物の処理及び清掃に関する法律施行令（昭和四十六年政令第三百号。以下「令」という。）第三条に定める基準の例によること。",
       {}},
      {"二　第八条第一項第二号ないし第四号に掲げる事項に準ずること。", {own("第八条第一項第二号ないし第四号", provision(8, 1, 2))}},
      {"三　令第四条の二、第四条の三又は第四条の四に規定する者に処理を委託する場合は、書面により契約を締結すること。", {}},
      {"２　前項の事業者のうち、規則で定める量以上の事業系一般廃棄物を排出する事業者（以下「多量排出事業者」という。）は、同項各号列記以外の部分に規定する処理の計画を作成し、市長に提出しなければならない。",
       {own("前項", provision(9, 1)), own("同項各号", provision(9, 1))}},
      {"３　多量排出事業者は、前二項の規定によるほか、第十条第一項及び第十一条の規定に従わなければならない。",
       {own("前二項", provision(9, 1)), own("第十条第一項", provision(10, 1)), own("第十一条", provision(11))}},
      {"（廃棄物管理責任者）", {}},
      {"第十条　多量排出事業者は、廃棄物の減量及び適正な処理に関する業務を担当させるため、廃棄物管理責任者を選任しなければならない。", {}},
      {"２　多量排出事業者は、前項の規定により廃棄物管理責任者を選任したときは、規則で定めるところにより、その旨を市長に届け出なければならない。これを変更したときも、同様とする。",
       {own("前項", provision(10, 1))}},
      {"（再利用の促進）", {}},
      {"第十一条　事業者は、資源の有効な利用の促進に関する法律第十条、第十八条及び第二十一条の規定の趣旨に従い、再生資源の利用に努めなければならない。", {}},
      {"２　市長は、剪定枝等の再利用を促進するため、『緑化条例』の第八条第二項及び同条例第十条に規定する緑化計画との調和を図るものとする。",
       {greening("『緑化条例』", kWholeLaw), greening("第八条第二項", provision(8, 2)), greening("同条例第十条", provision(10))}},
      {"３　梢原町の緑化条例（令和元年梢原町条例第八号）第六条の規定により剪定枝等の受入れを行う施設については、前項の規定を準用する。",
       {own("前項", provision(11, 2))}},
      {"（一般廃棄物処理手数料）", {}},
      {"第十二条　市は、地自法第二百二十七条の規定に基づき、一般廃棄物の収集、運搬及び処分に関し、次項に定める額の手数料を徴収する。",
       {autonomy("地自法第二百二十七条", provision(227)), own("次項", provision(12, 2))}},
      {"２　前項の手数料の額は、一般廃棄物十キログラムまでごとに八十円とする。", {own("前項", provision(12, 1))}},
      {"３　市長は、天災その他特別の理由があると認めるときは、前二項の手数料を減額し、又は免除することができる。",
       {own("前二項", provision(12, 1))}},
      {"４　前三項の手数料の督促及び滞納処分については、地自法第二百三十一条の三第一項本文、第三項乃至第五項（同法第二百四十三条の二第一項の規定により委託を受けた者が徴収する場合を含む。）及び第十一項並びに第二百三十一条の四の規定の例による。",
       {own("前三項", provision(12, 1)), autonomy("地自法第二百三十一条の三第一項", provision(231, 1, 0, 3)),
        autonomy("第三項乃至第五項", provision(231, 3, 0, 3)), autonomy("同法第二百四十三条の二第一項", provision(243, 1, 0, 2)),
        autonomy("第十一項", provision(231, 11, 0, 3)), autonomy("第二百三十一条の四", provision(231, 0, 0, 4))}},
      {"（指定管理者）", {}},
      {"第十三条　市長は、地自法第二百四十四条の二第三項の規定により、一般廃棄物処理施設の管理を、法人その他の団体であって市長が指定するもの（以下「指定管理者」という。）に行わせることができる。",
       {autonomy("地自法第二百四十四条の二第三項", provision(244, 3, 0, 2))}},
      {"２　前項の規定により指定管理者に管理を行わせる場合における地自法第二百四十四条の二第四項、第八項若しくは第九項又は第十一項の規定の適用については、規則で定める。",
       {own("前項", provision(13, 1)), autonomy("地自法第二百四十四条の二第四項", provision(244, 4, 0, 2)),
        autonomy("第八項", provision(244, 8, 0, 2)), autonomy("第九項", provision(244, 9, 0, 2)),
        autonomy("第十一項", provision(244, 11, 0, 2))}},
      {"３　指定管理者は、次条第一項の許可を受けた者に、一般廃棄物処理施設への搬入を行わせることができる。",
       {own("次条第一項", provision(14, 1))}},
      {"（一般廃棄物処理業の許可）", {}},
      {"第十四条　法第七条第一項又は第六項の規定による許可を受けようとする者は、規則で定めるところにより、市長に申請しなければならない。", {}},
      {"２　市長は、前項の申請が法第七条第五項各号及び第十項各号に適合していると認めるときでなければ、その許可をしてはならない。",
       {own("前項", provision(14, 1))}},
      {"３　前二項の規定は、浄化槽法第三十五条第一項の許可について準用する。", {own("前二項", provision(14, 1))}},
      {"（許可の取消し等）", {}},
      {"第十五条　市長は、前条第一項の許可を受けた者が次の各号のいずれかに該当するときは、その許可を取り消し、又は期間を定めてその事業の全部若しくは一部の停止を命ずることができる。",
       {own("前条第一項", provision(14, 1)), own("次の各号", provision(15, 1, 1))}},
      {"一　法第七条の四第一項第一号ないし第四号のいずれかに該当するに至ったとき。", {}},
      {"二　第九条第一項第一号から第三号までの基準に違反したとき。", {own("第九条第一項第一号から第三号まで", provision(9, 1, 1))}},
      {"三　第十条第二項前段若しくは後段又は第十一条第一項の規定に違反したとき。",
       {own("第十条第二項", provision(10, 2)), own("第十一条第一項", provision(11, 1))}},
      {"四　前三号に掲げるもののほか、この条例又はこの条例に基づく規則の規定に違反したとき。", {own("前三号", provision(15, 1, 1))}},
      {"２　前項の規定による処分については、行政手続法（平成五年法律第八十八号）第十三条第一項第一号及び第十五条から第十七条までの規定の定めるところにより、聴聞を行わなければならない。",
       {own("前項", provision(15, 1))}},
      {"（報告の徴収及び立入検査）", {}},
      {"第十六条　市長は、この条例の施行に必要な限度において、多量排出事業者に対し、第九条第二項の計画の実施状況及び同条第三項の規定の遵守の状況について報告を求め、又はその職員に、事業所に立ち入り、法第十九条第一項本文の規定の例により検査させることができる。",
       {own("第九条第二項", provision(9, 2)), own("同条第三項", provision(9, 3))}},
      {"２　前項の規定により立入検査をする職員は、その身分を示す証明書を携帯し、関係者に提示しなければならない。", {own("前項", provision(16, 1))}},
      {"３　第一項の規定による立入検査の権限は、犯罪捜査のために認められたものと解釈してはならない。", {own("第一項", provision(16, 1))}},
      {"（勧告及び公表）", {}},
      {"第十七条　市長は、多量排出事業者が第九条第二項若しくは第三項又は第十条第一項の規定に違反したときは、当該多量排出事業者に対し、期限を定めて必要な措置を講ずるよう勧告することができる。",
       {own("第九条第二項", provision(9, 2)), own("第三項", provision(9, 3)), own("第十条第一項", provision(10, 1))}},
      {"２　市長は、前項の勧告を受けた者が正当な理由がなく当該勧告に従わないときは、その旨を公表することができる。この場合においては、同項の規定による勧告の内容を併せて公表するものとする。",
       {own("前項", provision(17, 1)), own("同項", provision(17, 1))}},
      {"３　市長は、前項前段の規定による公表をしようとするときは、あらかじめ、当該公表に係る者に意見を述べる機会を与えなければならない。ただし、行政手続法第十三条第二項各号のいずれかに該当するときは、この限りでない。",
       {own("前項", provision(17, 2))}},
      {"（適用除外）", {}},
      {"第十八条　第八条から前条までの規定は、地自法第二百五十二条の十四第一項及び同条第三項の規定により他の地方公共団体に委託した事務については、適用しない。",
       {own("第八条から前条まで", provision(8)), autonomy("地自法第二百五十二条の十四第一項", provision(252, 1, 0, 14)),
        autonomy("同条第三項", provision(252, 3, 0, 14))}},
      {"２　前項に規定する事務についても、第十二条（第三項を除く。）、第十三条及び第十四条第一項の規定は、適用する。",
       {own("前項", provision(18, 1)), own("第十二条", provision(12)), own("第三項", provision(12, 3)),
        own("第十三条", provision(13)), own("第十四条第一項", provision(14, 1))}},
      {"（他の法令との関係）", {}},
      {"第十九条　この条例の規定は、法、容器包装リサイクル法その他の法令の規定により市長が行う事務の執行を妨げるものではない。", {}},
      {"２　前項の規定は、地方自治法第二百四十五条の四第一項及び同法第二百四十五条の五の規定による助言又は指示の取扱いについて準用する。",
       {own("前項", provision(19, 1)), autonomy("地方自治法第二百四十五条の四第一項", provision(245, 1, 0, 4)),
        autonomy("同法第二百四十五条の五", provision(245, 0, 0, 5))}},
      {"（事務の委任）", {}},
      {"第二十条　市長は、「地方自治法」第百八十条の二の規定により、この条例に基づく権限に属する事務の一部を、規則で定めるところにより、委員会又は委員に委任することができる。",
       {autonomy("「地方自治法」第百八十条の二", provision(180, 0, 0, 2))}},
      {"２　前項の規定により委任を受けた委員会又は委員は、『地方自治法』の第百八十条の二ただし書に規定する場合を除き、その事務の執行状況を市長に報告しなければならない。",
       {own("前項", provision(20, 1)), autonomy("『地方自治法』", kWholeLaw), autonomy("第百八十条の二", provision(180, 0, 0, 2))}},
      {"（委任）", {}},
      {"第二十一条　この条例に定めるもののほか、手数料の徴収に関しては、地方自治法及び同法施行令の定めるところによる。",
       {autonomy("地方自治法", kWholeLaw)}},
      {"２　前項に定めるもののほか、この条例の施行に関し必要な事項は、規則で定める。", {own("前項", provision(21, 1))}},
      {"（過料）", {}},
      {"第二十二条　第十五条第一項の規定による事業の停止の命令に違反した者又は第九条第一項第三号の規定に違反して書面によらずに処理を委託した者は、五万円以下の過料に処する。",
       {own("第十五条第一項", provision(15, 1)), own("第九条第一項第三号", provision(9, 1, 3))}},
      {"２　前項の過料は、地自法第十四条第三項及び第二百五十五条の三の規定により、市長が科する。",
       {own("前項", provision(22, 1)), autonomy("地自法第十四条第三項", provision(14, 3)),
        autonomy("第二百五十五条の三", provision(255, 0, 0, 3))}},
      {"附　則", {}},
      {"（施行期日）", {}},
      {"第一条　この条例は、令和七年四月一日から施行する。ただし、附則第三条の規定は、令和七年十月一日から施行する。", {}},
      {"（若葉市手数料条例の一部改正）", {}},
      {"第二条　若葉市手数料条例（平成十二年若葉市条例第三号）の一部を次のように改正する。", {}},
      {"別表第一中「ごみ処理手数料」を「一般廃棄物処理手数料」に改め、同表備考第二号を削る。", {}},
      {"（若葉市空き地の環境保全に関する条例の一部改正）", {}},
      {"第三条　若葉市空き地の環境保全に関する条例（平成十五年若葉市条例第二十号）の一部を次のように改正する。", {}},
      {"第八条を次のように改める。", {}},
      {"（立入調査）", {}},
      {"第八条　市長は、この条例の施行に必要な限度において、その職員に、空き地に立ち入り、必要な調査をさせることができる。", {}},
      {"２　前項の規定により立入調査をする職員は、その身分を示す証明書を携帯しなければならない。", {}},
      {"第十二条第二項中「第八条第一項」を「第八条」に改める。", {}},
      {"（経過措置）", {}},
      {"第四条　前条の規定による改正後の若葉市空き地の環境保全に関する条例第八条の規定は、附則第一条ただし書に規定する日以後に行う立入調査について適用し、同日前に行った立入調査については、なお従前の例による。", {}},
      {"２　前項の規定にかかわらず、附則第二条の規定による改正前の若葉市手数料条例の規定により納付された手数料については、第十二条第三項の規定の例により還付することができる。", {}},
      {"３　この条例の施行の際現に法第七条第一項の許可を受けている者は、第十四条第一項の許可を受けた者とみなす。", {}},
  };
  return kParagraphs;
}

// A key without what follows its seven fields (the closing part that names
// the last paragraph of a level).
std::string bare_key(const std::string& key) {
  // Field texts can be empty, as in hL30:::2, so colons are counted rather than fields searched
  // for.
  std::size_t colons = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] == ':' && ++colons == 6) return key.substr(0, i);
  // Keys with five colons or fewer, among them those from provision() and h:A:::0:, come back
  // unchanged, as does an empty key.
  return key;
}

// Running totals that measure() adds to and expect_figures() judges. One object can collect
// several texts, so a test starts with a fresh one and passes it to each call.
struct Figures {
  // Each link given is either right or listed in wrong, and each link expected is either right or
  // listed in missed. A link on the right words with the wrong key therefore counts on both sides
  // and lowers precision and recall together.
  std::size_t given = 0, right = 0, expected = 0;
  // One line for each faulty link, led by a line break, ready to be appended to the failure
  // message.
  std::string wrong, missed;
};

class LawLinksPrecisionTest : public law_links_e2e::ServerSuite {
 protected:
  // One server on the standard test configuration serves all tests of the suite; the texts differ
  // only in what is sent to it.
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }

  // The ordinance's links outside its supplementary provisions, against
  // those its reader expects.
  static void measure(const std::vector<Paragraph>& measured, const std::vector<std::string>& supplementary,
                      Figures& f, const std::string& law = kOwnLaw) {
    // The whole law goes out as one text, because 前条, 同法 and abbreviations such as 法 depend on
    // paragraphs before them. Parsing the entries one by one would lose that context.
    std::string text;
    for (const Paragraph& p : measured) text += p.text + "\n";
    for (const std::string& p : supplementary) text += p + "\n";
    const auto paragraphs = parse(text, law);
    // Entries and reply paragraphs are paired by index, so a paragraph split or dropped by the
    // server would shift all later comparisons. ASSERT_EQ leaves this function alone, not the
    // test: the caller goes on to expect_figures() with the totals collected so far, but the test
    // has already failed.
    ASSERT_EQ(paragraphs.size(), measured.size() + supplementary.size());
    // Stops at the end of the measured table; the reply's paragraphs for the supplementary list
    // come after it and are not looked at.
    for (std::size_t i = 0; i < measured.size(); ++i) {
      const auto& t = paragraphs[i]["Text"];
      const std::string body = t["text"].get<std::string>();
      // A multiset, so that a paragraph citing the same place twice in the same words needs two
      // links.
      std::multiset<std::string> want;
      // The key is split off at the last bar and shortened by itself, so that bare_key() counts
      // colons from the start of the key. Text and law code are kept as they are.
      for (const std::string& l : measured[i].links)
        want.insert(l.substr(0, l.rfind('|') + 1) + bare_key(l.substr(l.rfind('|') + 1)));
      // Counted before the comparison, because matched entries are taken out of want below.
      f.expected += want.size();
      for (const auto& l : t["link_info_list"]) {
        const auto from = l["offset"].get<std::size_t>();
        // The linked words are cut from the paragraph's own text by offset and length, which count
        // characters and not bytes: 地方自治法 has length 5. A link that is one character too long,
        // such as one that takes in a following の, therefore does not match.
        const std::string got = nima_test::char_range(body, from, from + l["length"].get<std::size_t>()) + "|" +
                                l["hou_cd"].get<std::string>() + "|" + bare_key(l["poskey_from"].get<std::string>());
        ++f.given;
        // The order of the links does not matter, only whether an equal entry is still open.
        if (const auto at = want.find(got); at != want.end()) {
          ++f.right;
          // Erasing through the iterator removes one entry; erasing by value would remove all
          // equal ones, and a second correct link would then count as wrong.
          want.erase(at);
        } else {
          // The words before the first full-width space serve as the label, for example 第六条 or ２.
          // A paragraph without such a space is printed whole, since find() then returns npos.
          f.wrong += "\n  " + body.substr(0, body.find("　")) + " " + got;
        }
      }
      // What is left in want was matched by no link of this paragraph.
      for (const std::string& l : want) f.missed += "\n  " + body.substr(0, body.find("　")) + " " + l;
    }
  }

  // Prints the figures and holds them to the bounds every measured text
  // keeps.
  static void expect_figures(const Figures& f) {
    // With no links given the ratio would divide by zero, so precision counts as 1. A server that
    // links nothing still fails, because its recall is then 0 in a text that expects links.
    const double precision = f.given == 0 ? 1.0 : static_cast<double>(f.right) / static_cast<double>(f.given);
    const double recall = f.expected == 0 ? 1.0 : static_cast<double>(f.right) / static_cast<double>(f.expected);
    // Printed on passing runs too, so that a slow decline within the bounds can be seen in the
    // test output.
    std::printf("links given %zu, right %zu, expected %zu: precision %.3f, recall %.3f\n", f.given, f.right, f.expected,
                precision, recall);
    // The bound is inclusive: of 100 links given, 98 right ones pass and 97 do not. It is stricter
    // than the one for recall, so a link to a wrong place weighs more than a missing one.
    EXPECT_GE(precision, 0.98) << "links to a place the text does not cite:" << f.wrong;
    // With 100 links expected, up to five may be missing. A passing run can therefore hide single
    // misses; the printed figures show the ratio, but the list of misses appears on failure alone.
    EXPECT_GE(recall, 0.95) << "links the text calls for and did not get:" << f.missed;
  }
};

TEST_F(LawLinksPrecisionTest, OrdinancesAndRulesWrittenApartFromTheEngine) {
  // The three texts share one set of totals, so the bounds hold for their sum and a longer text
  // weighs more than a short one.
  Figures f;
  measure(ordinance(), kSupplementary, f);
  measure(fee_ordinance(), kFeeSupplementary, f);
  // The law argument has to be given here. With the default, the server would take the text for
  // まちづくり条例 itself, and the own references expected under kRulesLaw could not match.
  measure(enforcement_rules(), kRulesSupplementary, f, kRulesLaw);
  expect_figures(f);
}

// The town-planning ordinance, on the test configuration and on one that
// lists only 及び and 又は.
TEST_F(LawLinksPrecisionTest, ATownPlanningOrdinanceWithRangesPartsAndAmendments) {
  // Measured alone, so misses in this style cannot be balanced by the texts of the test before.
  Figures f;
  measure(town_planning_ordinance(), kTownPlanningSupplementary, f);
  expect_figures(f);
}

// Inherits measure(), expect_figures() and TearDownTestSuite(), and replaces the configuration
// alone. As a fixture class of its own it forms a separate suite with its own server start, which
// is why its tests can repeat the names used above.
class LawLinksPrecisionAndOrOnlyTest : public LawLinksPrecisionTest {
 protected:
  static void SetUpTestSuite() {
    // Hides the base class's function of the same name, so this suite starts its server once, with
    // the shorter list of joining words.
    start_server(law_links::test_config::realistic_trk_config(law_links::test_config::Conjunctions::AndOrOnly));
  }
};

TEST_F(LawLinksPrecisionAndOrOnlyTest, ATownPlanningOrdinanceWithRangesPartsAndAmendments) {
  // Table and bounds are the same as on the full configuration. Joiners missing from this one,
  // like 並びに in 第二条第一項ないし第三項並びに第二百四十五条の二, must still carry the law on to the next item.
  Figures f;
  measure(town_planning_ordinance(), kTownPlanningSupplementary, f);
  expect_figures(f);
}

// The waste-reduction ordinance, supplementary provisions included, on both
// configurations.
TEST_F(LawLinksPrecisionTest, AWasteReductionOrdinanceWithAmendingSupplementaryProvisions) {
  Figures f;
  // The empty second list means that nothing is left out of the comparison: the supplementary
  // provisions are entries of the table itself.
  measure(waste_ordinance(), {}, f);
  expect_figures(f);
}

TEST_F(LawLinksPrecisionAndOrOnlyTest, AWasteReductionOrdinanceWithAmendingSupplementaryProvisions) {
  Figures f;
  // This text leans on the joiners missing here, for example 第八項若しくは第九項又は第十一項 in 第十三条, where each
  // item has to keep article 244の2 of 地方自治法.
  measure(waste_ordinance(), {}, f);
  expect_figures(f);
}

}  // namespace
