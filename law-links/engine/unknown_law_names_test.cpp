#include "law-links/engine/unknown_law_names.hpp"

#include <gtest/gtest.h>

#include "law-links/numerals/text_util.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace law_links {
namespace {

Link held(LinkType type, std::uint64_t offset, std::uint64_t length) {
  Link l;
  l.link_type = type;
  l.offset = offset;
  l.length = length;
  l.law_code = "KNOWN";
  return l;
}

// offset, length (with the brackets), the name
using Span = std::tuple<std::size_t, std::size_t, std::string>;

// Each name as the link the walk makes of it.
std::vector<Span> spans(const std::string& text, const std::vector<unknown_law_names::Name>& names) {
  std::vector<Span> out;
  for (const auto& n : names) {
    Link l = *unknown_law_names::name_link();
    unknown_law_names::place_link(l, n.offset, n.length, numerals::text_util::substring(text, n.offset, n.offset + n.length));
    out.emplace_back(l.offset, l.length, l.law_title);
  }
  return out;
}

Span name(std::size_t offset, std::size_t length, std::string title) { return {offset, length, std::move(title)}; }

TEST(UnknownLawNames, NamesBeforeReferencesAndRegulations) {
  config::SameLawWord same_law;
  same_law.linked_text = "同法";
  config::SameLawWord same_ordinance;
  same_ordinance.linked_text = "同条例";
  const std::vector<config::SameLawWord> same_law_words = {same_law, same_ordinance};
  constexpr auto kStatement = LinkType::PromulgationStatement;
  constexpr auto kTitle = LinkType::LawTitle;
  struct Case {
    std::string text;
    std::vector<Link> links;
    std::vector<Span> want;
  };
  const std::vector<Case> cases = {
      // Names by their ending, before an article, the supplementary
      // provisions or an annexed table.
      {"前条の手続は、民法第一条の規定", {}, {name(7, 2, "民法")}},
      {"行政手続法第二条、市税条例附則第三項及び都市計画法律別表第一", {},
       {name(0, 5, "行政手続法"), name(9, 4, "市税条例"), name(20, 6, "都市計画法律")}},
      {"旧法第一条、ＰＦＩ法第２条、規則第三条及び政令第1条", {},
       {name(0, 2, "旧法"), name(6, 4, "ＰＦＩ法"), name(14, 2, "規則"), name(21, 2, "政令")}},
      {"地方公共団体の手続に関する条例第二条", {}, {name(13, 2, "条例")}},
      // Any kind of instrument a drafter cites, bare or named, and an
      // instrument's number as its name.
      {"告示第三条、訓令第二条、通達第一条、定款第五条及び協定第六条", {},
       {name(0, 2, "告示"), name(6, 2, "訓令"), name(12, 2, "通達"), name(18, 2, "定款"), name(25, 2, "協定")}},
      {"同告示第四条及び市空家等対策要項第二条", {}, {name(0, 3, "同告示"), name(8, 8, "市空家等対策要項")}},
      {"平成十二年厚生省告示第百二十号第二条及び令和二年総務省令第五号第三条", {},
       {name(0, 15, "平成十二年厚生省告示第百二十号"), name(20, 11, "令和二年総務省令第五号")}},
      {"厚生省告示第百二十号第二条", {}, {name(0, 5, "厚生省告示")}},
      {"告示（平成十二年厚生省告示第百二十号をいう。以下同じ。）第二条", {}, {name(0, 28, "告示")}},
      // A law's name, a note on its own articles and an article; not a note
      // that names something else, nor a term ending in a kind.
      {"消防法（第二条に規定するものをいう。）第一条", {}, {name(0, 3, "消防法")}},
      // The article after a law's name and its note is that law's, whatever
      // the note says.
      {"府法（地方自治法第二条をいう。）第三条", {held(kTitle, 3, 5)}, {name(0, 2, "府法")}},
      {"水道法（水道法施行令第二条に規定する施設をいう。）第三条", {}, {name(0, 3, "水道法"), name(4, 6, "水道法施行令")}},
      {"事前通知（第五条第一項の規定によるものに限る。）及び前条", {}, {}},
      // A name begins after the number of a reference.
      {"第一条法第二条及び第二条の三第一項行政手続法第三条", {}, {name(3, 1, "法"), name(17, 5, "行政手続法")}},
      // With its law number in brackets: the name takes in the brackets (and
      // the number's own link); no article need follow.
      {"建築基準法（昭和二十五年法律第二百一号）の規定", {held(kStatement, 6, 13)},
       {name(0, 20, "建築基準法")}},
      {"行政手続条例（平成八年条例第十号。以下「手続条例」という。）第五条", {held(kStatement, 7, 9)},
       {name(0, 30, "行政手続条例")}},
      // A regulation under a law, wherever it stands; the kana of a longer
      // name are left out.
      {"地方自治法施行令の規定及びまちづくり条例施行規則で定める様式", {},
       {name(0, 8, "地方自治法施行令"), name(18, 6, "条例施行規則")}},
      {"法施行細則、法施行規程に", {}, {name(0, 5, "法施行細則"), name(6, 5, "法施行規程")}},
      // After a link: the name begins where the link ends.
      {"甲法施行令第二条", {held(kTitle, 0, 2)}, {name(2, 3, "施行令")}},
      // Not names: the text's own, same-law words, a name a link covers,
      // names with nothing after them that makes them a citation, words
      // inside quotation marks.
      {"この条例第五条、本条例第二条、本規則第一条", {}, {}},
      {"同法第二条、同条例第三条及び同法施行規則第四条", {}, {}},
      {"地方自治法第二条", {held(kTitle, 0, 5)}, {}},
      {"規則で定める方法による。民法の規定、法令の定め", {}, {}},
      // With a same-law word in the text, a name by its ending alone is one
      // (but not an everyday word, nor the bare ending unless a title ends so).
      {"民法の規定、処理方法、法令、命令並びに規則及び同法", {}, {name(0, 2, "民法")}},
      {"個人情報の保護に関する法律の規定、建築基準法及び同法第二条", {}, {name(11, 2, "法律"), name(17, 5, "建築基準法")}},
      {"地方自治法施行令人、施行の日", {}, {}},
      {"「民法第一条」", {}, {}},
      {"民法（昭和", {}, {}},  // never closed
      {"民法（以下「甲」という。）の規定", {}, {}},
      // The number in brackets need not be read as a law number.
      {"行政手続条例（平成八年条例第十号）第五条", {}, {name(0, 17, "行政手続条例")}},
      {"市税条例(平成八年条例第十号)第五条", {}, {name(0, 15, "市税条例")}},
      {"令和三年条例第三十五号", {held(kStatement, 0, 11)}, {}},
      // Before one note in brackets of any content that an article follows
      // or that holds one: the name alone before full-width brackets (the
      // walk reads the note), the name and the note before half-width ones;
      // nested brackets too.
      {"水道法（以下「旧法」という。）第五条の規定", {}, {name(0, 3, "水道法")}},
      {"民法(以下同じ。)第五条第二項", {}, {name(0, 9, "民法")}},
      {"建築基準法（第六条を除く。）の規定", {}, {name(0, 5, "建築基準法")}},
      {"水道法（以下「法」という。（注））第五条及び第六条", {}, {name(0, 3, "水道法")}},
      {"…に関する法律（以下「個人情報保護法」という。）第二条", {}, {name(5, 2, "法律")}},
      // Outlines, procedures, standards, guidelines and bills; a same-word
      // of one (同要綱) is a name of its own, since no same-law word names it.
      {"若葉市補助金交付要綱第三条、同要綱第四条及び地方自治法案第三条", {},
       {name(0, 10, "若葉市補助金交付要綱"), name(14, 3, "同要綱"), name(22, 6, "地方自治法案")}},
      {"実施要領（第三条を除く。）、景観形成基準（以下「基準」という。）第四条及び条例改正案第二条", {},
       {name(0, 4, "実施要領"), name(14, 6, "景観形成基準"), name(37, 5, "条例改正案")}},
      // 案 right after a law's title: a bill of it.
      {"地方自治法案第三条及び地方自治法改正案第二条", {held(kTitle, 0, 5), held(kTitle, 11, 5)},
       {name(5, 1, "案"), name(16, 3, "改正案")}},
      // A name in quotation marks is read as it is without them: directly
      // cited, before one note, after の, with its number, amended, or alone
      // where a same-law word may look back at it; not where it quotes words
      // (an amendment's, a reading's, a term defined).
      {"「水道法」第四条及び「水道法」（以下「法」という。）第五条", {},
       {name(0, 5, "水道法"), name(10, 5, "水道法")}},
      {"「水道法」の第五条、『水道条例』の一部を次のように改正する。", {}, {name(0, 5, "水道法"), name(10, 6, "水道条例")}},
      {"「水道法」（昭和三十二年法律第百七十七号）の規定", {}, {name(0, 21, "水道法")}},
      {"「建築基準法」の規定及び同法第六条", {}, {name(0, 7, "建築基準法")}},
      {"第三条中「水道法」を「水道法（昭和三十二年法律第百七十七号）」に改め、「民法」及び「水道法」を削る。", {}, {}},
      {"「水道法」とあるのは「民法」と読み替える。以下「旧法」という。", {}, {}},
      // The inner quotation marks, and a number or a note in tortoise-shell
      // or square brackets (read as half-width ones: the walk does not).
      {"『水道法』第四条及び水道法〔昭和三十二年法律第百七十七号〕第五条及び水道法［以下同じ。］第六条", {},
       {name(0, 5, "水道法"), name(10, 19, "水道法"), name(34, 10, "水道法")}},
      {"『水道法の規定』第四条及び『この条例』第三条", {}, {}},
      // Not names before a note: the text's own, everyday words, a bare
      // ending, a standard with a reference only in its note, a term the note
      // defines, a second note, a note with no reference; not quoted
      // phrases, nor the text's own quoted.
      {"この条例（第五条を除く。）、本要綱（第二条を除く。）及び前条（同条第二項を除く。）", {}, {}},
      {"命令（第五条を除く。）、規則（第五条を除く。）、要綱（以下同じ。）の規定", {}, {}},
      {"認定基準（第五条を除く。）の規定及び実施要領（第五条に規定する要領をいう。）", {}, {}},
      {"水道法（以下「法」という。）（注）第五条、水道法（以下同じ。）の規定、民法（第三者を除く。）", {}, {}},
      {"この基準第三条、次の基準に適合し、認定基準に適合すること", {}, {}},
      {"「水道法の規定」第四条、「この条例」第三条、「本要綱」第二条、「方法」第一条、「水道法」の規定", {}, {}},
      // A name a note opens with that defines the word before the note as
      // the name's: the word with its note is a name (with the law number
      // in it too). Not a standard's name, a word that is no name, a
      // qualified meaning, a note after no word, a word inside a link.
      {"令（消防法施行令をいう。以下同じ。）第三条", {}, {name(0, 18, "令")}},
      {"令（消防法施行令（昭和三十六年政令第三十七号）をいう。）第三条", {}, {name(0, 28, "令")}},
      // The places of a scope are the text's own: the name is cut around
      // them, at its をいう and at において.
      {"法（消防組織法をいう。）第十七条及び規則（桜台市消防団規則をいう。以下この条において同じ。）", {},
       {name(0, 12, "法"), name(18, 14, "規則"), name(38, 8, "において同じ。）")}},
      {"告示（平成二十年国土交通省告示第八百号をいう。第二条において同じ。）第四条", {},
       {name(0, 22, "告示"), name(26, 8, "において同じ。）")}},
      {"府要綱（消防団運営要綱をいう。以下同じ。）", {}, {name(0, 21, "府要綱")}},
      {"自治法（消防組織法をいう。以下同じ。）", {held(LinkType::Abbreviation, 0, 3)}, {}},
      {"令（同法施行令をいう。）第三条及び同法施行令第四条", {}, {name(0, 12, "令")}},
      {"基準（消防力の整備基準をいう。以下同じ。）、団員（消防団員をいう。）", {}, {name(0, 21, "基準")}},
      {"法（消防組織法をいい、これに基づく命令を含む。）、（消防組織法をいう。）", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spans(c.text, unknown_law_names::find(c.text, c.links, same_law_words)), c.want) << c.text;
}

// What a word names decides what the article after it and its note is: a
// kind of instrument, a document or a plan is another instrument, whatever
// its note says and however often the word is a term of the text; the own
// terms (a word the text qualifies, a term whose note cites the text) are no
// names.
TEST(UnknownLawNames, TheKindOfTheWordBeforeANoteAndAnArticle) {
  struct Case {
    std::string text;
    std::vector<Span> want;
  };
  const std::vector<Case> cases = {
      // A note naming an instrument, with its number, before the article and
      // a list of them.
      {"基準（桜台市景観形成基準（令和二年桜台市告示第十二号）をいう。）第四条及び第五条", {name(0, 32, "基準")}},
      {"指針（桜台市景観形成指針（令和二年桜台市告示第十二号）をいう。）第四条又は第五条", {name(0, 32, "指針")}},
      {"協定（市と事業者との間で締結した協定をいう。）第三条並びに第四条", {name(0, 23, "協定")}},
      {"条約（児童の権利に関する条約をいう。以下同じ。）第二条", {name(0, 24, "条約")}},
      // A kind of instrument or act with a note that only describes it.
      {"要綱（市長が別に定める要綱をいう。）第二条、告示（市長が別に定める告示をいう。）第二条", {name(0, 2, "要綱"), name(22, 2, "告示")}},
      {"規程（市長が別に定める規程をいう。）第二条", {name(0, 2, "規程")}},
      // Documents and plans.
      {"契約書第三条、覚書第二条、協定書（令和五年三月一日締結）第三条及び景観計画第三条",
       {name(0, 3, "契約書"), name(7, 2, "覚書"), name(13, 15, "協定書"), name(33, 4, "景観計画")}},
      {"事業計画書第二条及び仕様書第三条", {name(0, 5, "事業計画書"), name(10, 3, "仕様書")}},
      // A note defining a term by the text's own articles keeps them the
      // text's: the name is its closing bracket, before the article.
      {"条例（第二条に規定する条例をいう。）第三条", {name(17, 1, "）")}},
      {"基本計画（第三条の規定により定めた計画をいう。以下同じ。）第五条", {name(28, 1, "）")}},
      // The text's own, and its terms.
      {"この計画第三条、本協定第二条、市長が告示で定める基準に適合し、要綱に定めるところにより第三条", {}},
      {"基準（第三条に規定する基準をいう。以下同じ。）に適合するもの", {}},
      {"「申請者」（第二条の規定により申請をした者をいう。前条において同じ。）は", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spans(c.text, unknown_law_names::find(c.text, {}, {})), c.want) << c.text;
}

// The link the walk holds for every name: of no known law, never shown.
TEST(UnknownLawNames, TheLinkOfAName) {
  const Link& l = *unknown_law_names::name_link();
  EXPECT_EQ(l.link_type, LinkType::LawTitle);
  EXPECT_EQ(l.law_code, "");
  EXPECT_EQ(l.position_key_from, "h:A:::0:");
  EXPECT_TRUE(l.marked_for_deletion);
  EXPECT_TRUE(l.names_unknown_law);
  // Placed: the token's place, the name without its law number, and the
  // kind a title ending in 法律 gives.
  Link placed = l;
  unknown_law_names::place_link(placed, 4, 20, "個人情報の保護に関する法律（平成十五年法律第五十七号）");
  EXPECT_EQ(placed.offset, 4u);
  EXPECT_EQ(placed.length, 20u);
  EXPECT_EQ(placed.law_title, "個人情報の保護に関する法律");
  EXPECT_EQ(placed.law_kind_name, "法律");
  unknown_law_names::place_link(placed, 0, 4, "市税条例");
  EXPECT_EQ(placed.law_title, "市税条例");
}

}  // namespace
}  // namespace law_links
