// The article-text walk and the paragraph link pass over documents made in
// the test: the links of one paragraph before the final filter (delete marks
// visible), and tables through the whole second pass, which the route never
// builds; and the words a citation goes on over and an amendment gives new
// text by.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/citation.hpp"
#include "law-links/engine/link_parser.hpp"
#include "law-links/engine/test_laws.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::article_text_parser {
namespace {

using numerals::position_key::PositionKey;
using parser::LinkParser;

constexpr const char* kOwn = "H503123450035";    // まちづくり条例, the law under parse
constexpr const char* kLocalAutonomyLaw = "H322100000067";  // 地方自治法

// The municipality "131000" with two conjunctions, the same-law word 同法 of
// laws, and no level limits (item subdivisions are read).
config::Config make_config() {
  config::Municipality a = test_laws::own_municipality();
  a.citation_style = "1";
  a.citation_words.conjunctions = {{"及び", "and", "join"}, {"又は", "or", "join"}};
  a.citation_words.same_law_words = {{"同法", {"法律"}, {"法"}}};
  a.law_kinds = {{"法律", "10000"}, {"条例", "12345"}};
  test_laws::set_laws(a, {test_laws::law(kLocalAutonomyLaw, 3220417, "地方自治法"),
                          test_laws::law(kOwn, 5031224, "まちづくり条例")});
  return test_laws::configuration(std::move(a));
}

// A text paragraph; a text beginning with 第 has its label up to the first
// ideographic space.
LinkParagraph text(std::string key, std::string body) {
  const std::size_t space = body.find("　");
  const std::uint64_t offset = body.starts_with("第") && space != std::string::npos ? space / 3 : 0;
  return TextParagraph{std::move(key), std::move(body), {}, offset};
}

std::string art(const char* detail, const char* code = "L20") { return std::string("h:h") + code + ":::2:" + detail; }

// A chapter heading, articles 1 to 5 (article 2 with an item and two
// subdivisions and a second paragraph, article 4 with a second paragraph), a
// paragraph without key, a second chapter with article 6 and an annexed
// table.
std::vector<LinkParagraph> document() {
  return {
      text("h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0", "第一章　総則"),
      text(art("1.0.0.0-1.0-0.0.0-0-0-0-0"), "第一条　この条例は、……"),
      text(art("2.0.0.0-1.0-0.0.0-0-0-0-0"), "第二条　……"),
      text(art("2.0.0.0-1.0-1.0.0-0-0-0-0", "L30"), "一　……"),
      text(art("2.0.0.0-1.0-1.0.0-1-0-0-0", "L30"), "イ　……"),
      text(art("2.0.0.0-1.0-1.0.0-2-0-0-0", "L30"), "ロ　……"),
      text(art("2.0.0.0-2.0-0.0.0-0-0-0-0", "L30"), "２　……"),
      text(art("3.0.0.0-1.0-0.0.0-0-0-0-0"), "第三条　……"),
      text(art("4.0.0.0-1.0-0.0.0-0-0-0-0"), "第四条　……"),
      text(art("4.0.0.0-2.0-0.0.0-0-0-0-0", "L30"), "２　……"),
      text(art("5.0.0.0-1.0-0.0.0-0-0-0-0"), "第五条　……"),
      text("", "……"),
      text("h:hK20:::1:0.0.0-2.0.0-0.0.0-0.0-0.0", "第二章　雑則"),
      text(art("6.0.0.0-1.0-0.0.0-0-0-0-0"), "第六条　……"),
      text("h:bS10:::3:別表第一", "別表第一（第三条関係）"),
  };
}
constexpr std::size_t kArticle1 = 1, kArticle4 = 8, kArticle5 = 10, kNoKey = 11, kArticle6 = 13;

// One request: the paragraphs after a first pass, and the article pass over
// one of them.
class Doc {
 public:
  Doc(std::vector<LinkParagraph> paragraphs, std::optional<std::string> law_code, NumberingStyle style = NumberingStyle::Other)
      : law_code_(std::move(law_code)), style_(style), parser_(config_) {
    parser_.set_options(law_code_, 5060501, style_);
    for (LinkParagraph& p : paragraphs) parser_.add_paragraph(std::move(p));
  }

  // The links of paragraph `at` after the article pass, before the final
  // filter; `settling_batch` as the parser takes it.
  std::vector<Link> pass(std::size_t at, std::optional<std::size_t> settling_batch = std::nullopt) {
    const parser::FirstPass& fp = parser_.first_pass();
    ArticleTextParser state(config_, law_code_, style_, fp.free_text_keys, fp.paragraphs, parser_.checker());
    if (settling_batch) state.settling_batch = *settling_batch;
    ParagraphInfo info = fp.paragraphs.at(at);
    state.link_paragraph_text(info);
    return std::get<TextParagraph>(info.paragraph).link_info_list;
  }

  // The whole second pass over every paragraph.
  std::vector<LinkParagraph> linked() {
    std::vector<std::uint64_t> all(parser_.first_pass().paragraphs.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return parser_.link_paragraph(all);
  }

 private:
  const config::Config config_ = make_config();
  const std::optional<std::string> law_code_;
  const NumberingStyle style_;
  LinkParser parser_;
};

// The detail text of a key text ("3.0.0.0-0.0-0.0.0-0-0-0-0"), or "" for an
// empty text.
std::string detail(const std::string& key) {
  return key.empty() ? std::string() : PositionKey::from_text(key).detail.to_text();
}

// What a test reads of a link.
struct Got {
  std::uint64_t offset, length;
  std::string law_code, from, to;
  bool deleted;
  bool operator==(const Got&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{" << g.offset << ", " << g.length << ", \"" << g.law_code << "\", \"" << g.from << "\", \"" << g.to
            << "\", " << (g.deleted ? "deleted" : "kept") << "}";
}
std::vector<Got> got(const std::vector<Link>& links) {
  std::vector<Got> out;
  for (const Link& l : links) out.push_back({l.offset, l.length, l.law_code, detail(l.position_key_from), detail(l.position_key_to), l.marked_for_deletion});
  return out;
}

const char* kArt2 = "2.0.0.0-0.0-0.0.0-0-0-0-0";
const char* kArt3 = "3.0.0.0-0.0-0.0.0-0-0-0-0";
const char* kArt4 = "4.0.0.0-0.0-0.0.0-0-0-0-0";
const char* kArt5 = "5.0.0.0-0.0-0.0.0-0-0-0-0";
const char* kArt9 = "9.0.0.0-0.0-0.0.0-0-0-0-0";
const char* kArt10 = "10.0.0.0-0.0-0.0.0-0-0-0-0";

TEST(ArticleTextWalk, ReferencesOfOneParagraph) {
  struct Case {
    const char* what;
    std::size_t at;
    std::string body;
    std::optional<std::string> law_code;
    std::vector<Got> want;
  } cases[] = {
      {"a range is one link", kArticle5, "第五条　第三条から第四条までの規定", kOwn,
       {{4, 10, kOwn, kArt3, kArt4, false}}},
      {"a range to an article the text lacks", kArticle5, "第五条　第三条から第九条まで", kOwn,
       {{4, 10, kOwn, kArt3, kArt9, true}}},
      {"前条 names the article before", kArticle5, "第五条　前条の規定", kOwn, {{4, 2, kOwn, kArt4, "", false}}},
      {"前条 in the first article", kArticle1, "第一条　前条の規定", kOwn, {{4, 2, kOwn, "", "", true}}},
      {"its own article", kArticle5, "第五条　第五条の規定", kOwn, {{4, 3, kOwn, kArt5, "", true}}},
      {"its own article, with the article before", kArticle5, "第五条　第四条又は第五条", kOwn,
       {{4, 3, kOwn, kArt4, "", false}, {9, 3, kOwn, kArt5, "", true}}},
      {"its own chapter", kArticle5, "第五条　第一章の規定", kOwn,
       {{4, 3, kOwn, "0.0.0-1.0.0-0.0.0-0.0-0.0", "", true}}},
      {"another chapter", kArticle5, "第五条　第二章の規定", kOwn,
       {{4, 3, kOwn, "0.0.0-2.0.0-0.0.0-0.0-0.0", "", false}}},
      {"no self references in a text without law code", kArticle5, "第五条　第五条の規定", std::nullopt,
       {{4, 3, "", kArt5, "", false}}},
      {"without law code a target is still checked", kArticle5, "第五条　第九条の規定", std::nullopt,
       {{4, 3, "", kArt9, "", true}}},
      {"another law's article is not checked", kArticle5, "第五条　地方自治法第九条", kOwn,
       {{4, 8, kLocalAutonomyLaw, kArt9, "", false}}},
      {"a paragraph without key keeps the links with a law", kNoKey, "第三条及び地方自治法第十条", kOwn,
       {{5, 8, kLocalAutonomyLaw, kArt10, "", false}}},
      {"同法 inherits the law before it", kArticle5, "第五条　地方自治法及び同法第十条", kOwn,
       {{4, 5, kLocalAutonomyLaw, "", "", false}, {11, 5, kLocalAutonomyLaw, kArt10, "", false}}},
      {"an item subdivision is read again", kArticle5, "第五条　第二条第一号イの規定", kOwn,
       {{4, 7, kOwn, "2.0.0.0-1.0-1.0.0-1-0-0-0", "", false}}},
      {"the next label after a conjunction continues the item", kArticle5, "第五条　第二条第一号イ及びロ", kOwn,
       {{4, 7, kOwn, "2.0.0.0-1.0-1.0.0-1-0-0-0", "", false}, {13, 1, kOwn, "2.0.0.0-1.0-1.0.0-2-0-0-0", "", false}}},
      // 第二項 after 第二条第一項 names paragraph 2 of article 2 (not of article
      // 5) only when it reaches back across the parenthesis.
      {"a closing parenthesis carries the antecedent of its opening one", kArticle5,
       "第五条　第二条第一項（第一号を除く。）及び第二項", kOwn,
       {{4, 6, kOwn, "2.0.0.0-1.0-0.0.0-0-0-0-0", "", false},
        {11, 3, kOwn, "2.0.0.0-1.0-1.0.0-0-0-0-0", "", false},
        {21, 3, kOwn, "2.0.0.0-2.0-0.0.0-0-0-0-0", "", false}}},
      // In a note that a law's name opens, a reference that refers back to
      // nothing else is of that law; in one that a reference opens it stays
      // a reference of its own.
      {"a reference anywhere in a law's note", kArticle5, "第五条　地方自治法（以下「法」という。ただし、第九条を除く。）第十条", kOwn,
       {{4, 5, kLocalAutonomyLaw, "", "", false},
        {23, 3, kLocalAutonomyLaw, kArt9, "", false},
        {31, 3, kLocalAutonomyLaw, kArt10, "", false}}},
      {"a reference later in an article's note", kArticle5, "第五条　第二条（以下同じ。ただし、第三条を除く。）", kOwn,
       {{4, 3, kOwn, kArt2, "", false}, {17, 3, kOwn, kArt3, "", false}}},
      {"a paragraph alone is one of the current article", kArticle5, "第五条　第二条及び第二項", kOwn,
       {{4, 3, kOwn, kArt2, "", false}, {9, 3, kOwn, "5.0.0.0-2.0-0.0.0-0-0-0-0", "", true}}},
      {"an annexed table", kArticle5, "第五条　別表第一の規定", kOwn, {{4, 4, kOwn, "別表第一", "", false}}},
      {"an annexed table the text lacks", kArticle5, "第五条　別表第二の規定", kOwn, {{4, 4, kOwn, "別表第二", "", true}}},
      {"a quotation is not read", kArticle5, "第五条　「第三条」の規定", kOwn, {}},
      {"an unclosed quotation swallows the rest", kArticle5, "第五条　「第三条の規定、第四条", kOwn, {}},
      {"the label is not read", kArticle6, "第六条　……", kOwn, {}},
  };
  for (const Case& c : cases) {
    std::vector<LinkParagraph> paragraphs = document();
    std::get<TextParagraph>(paragraphs[c.at]).text = c.body;
    Doc doc(std::move(paragraphs), c.law_code);
    EXPECT_EQ(got(doc.pass(c.at)), c.want) << c.what << ": " << c.body;
  }
}

// A note that opens with an instrument's name and defines the word before
// it as that name (…をいう。, with or without 以下同じ): the word with its note
// is the name's find, and the article after it goes on it, in that
// instrument. A note that names a place of a law, qualifies the name or
// defines a term leaves the references after it the text's own.
TEST(ArticleTextWalk, ANoteDefiningTheWordBeforeIt) {
  const std::string law = kLocalAutonomyLaw;
  struct Case {
    const char* what;
    std::string body;
    std::vector<Got> want;
  } cases[] = {
      {"a known law", "第五条　府法（地方自治法をいう。）第三条及び第四条",
       {{4, 16, law, kArt3, "", false}, {22, 3, law, kArt4, "", false}}},
      {"with its law number", "第五条　府法（地方自治法（昭和二十二年法律第六十七号）をいう。）第三条",
       {{4, 31, law, kArt3, "", false}}},
      // The place the scope names is the text's own (この条, the article
      // itself, is not shown); the article after the note is the law's, its
      // link not covering the note.
      {"with 以下 and a place", "第五条　府法（地方自治法をいう。以下この条において同じ。）第三条",
       {{4, 11, law, "", "", true}, {29, 3, law, kArt3, "", false}}},
      {"a place before the article", "第五条　府法（地方自治法をいう。第三条において同じ。）第二条",
       {{4, 11, law, "", "", true}, {16, 3, kOwn, kArt3, "", false}, {27, 3, law, kArt2, "", false}}},
      // The links of an unknown instrument, never shown.
      {"an instrument the configuration does not know", "第五条　令（消防法施行令をいう。以下同じ。）第三条若しくは第四条",
       {{4, 21, kOwn, kArt3, "", true}, {29, 3, kOwn, kArt4, "", true}}},
      // 府法 is a law's name by its ending: the article after it and its
      // note is its own, whatever the note says.
      {"a place of a law", "第五条　府法（地方自治法第二条をいう。）第三条",
       {{4, 2, kOwn, "", "", true}, {7, 8, law, kArt2, "", false}, {20, 3, kOwn, kArt3, "", true}}},
      // 府法 is then a name of its own, unknown, and 第三条 is its article.
      {"a meaning qualified", "第五条　府法（地方自治法をいい、その施行令を含む。）第三条",
       {{4, 2, kOwn, "", "", true}, {7, 5, law, "", "", false}, {18, 3, kOwn, "", "", true}, {26, 3, kOwn, kArt3, "", true}}},
      {"a term", "第五条　団員（消防団員をいう。以下同じ。）第三条", {{21, 3, kOwn, kArt3, "", false}}},
      {"a note inside the note", "第五条　府法（地方自治法をいう。（注））第三条",
       {{4, 2, kOwn, "", "", true}, {7, 5, law, "", "", false}, {20, 3, kOwn, kArt3, "", true}}},
  };
  for (const Case& c : cases) {
    std::vector<LinkParagraph> paragraphs = document();
    std::get<TextParagraph>(paragraphs[kArticle5]).text = c.body;
    Doc doc(std::move(paragraphs), kOwn);
    EXPECT_EQ(got(doc.pass(kArticle5)), c.want) << c.what << ": " << c.body;
  }
}

TEST(ArticleTextWalk, EmptyTextAndSupplementaryProvisions) {
  std::vector<LinkParagraph> paragraphs = document();
  std::get<TextParagraph>(paragraphs[kArticle5]).text = "";
  paragraphs.push_back(text("h:sL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0", "第一条　第五条の規定"));
  Doc doc(std::move(paragraphs), kOwn);
  EXPECT_TRUE(doc.pass(kArticle5).empty());
  // The second pass leaves the supplementary provisions alone.
  const auto out = doc.linked();
  EXPECT_TRUE(std::get<TextParagraph>(out.back()).link_info_list.empty());
}

TEST(ArticleTextWalk, InheritingFromADeletedLink) {
  // まちづくり条例第四条 in article 4 of that law points at itself; 第五条
  // after it inherits from it and goes with it.
  std::vector<LinkParagraph> paragraphs = document();
  std::get<TextParagraph>(paragraphs[kArticle4]).text = "第四条　まちづくり条例第四条及び第五条";
  Doc doc(std::move(paragraphs), kOwn);
  const auto links = doc.pass(kArticle4);
  ASSERT_EQ(links.size(), 2u) << ::testing::PrintToString(got(links));
  EXPECT_EQ(detail(links[0].position_key_from), kArt4);
  EXPECT_TRUE(links[0].marked_for_deletion);
  EXPECT_EQ(links[1].inherited_link_index, links[0].index);
  EXPECT_EQ(detail(links[1].position_key_from), kArt5);
  EXPECT_TRUE(links[1].marked_for_deletion);
}

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += unit;
  return out;
}

// The links a reply can hold (those not marked for deletion), every field
// written out, tokens included.
std::vector<std::string> reply_links(const std::vector<Link>& links) {
  std::vector<std::string> out;
  for (const Link& l : links)
    if (!l.marked_for_deletion) out.push_back(debug_text(l));
  return out;
}

// Long paragraphs whose finished links leave the walk in batches of 8 give
// every link a reply holds exactly as when all links stay to the end:
// indexes, inherited indexes, ranges, self-reference marks and tokens alike.
// What they leave out is only links the reply never holds.
TEST(ArticleTextWalk, LinksLeavingTheWalkEarlyChangeNoLinkOfTheReply) {
  struct Case {
    const char* what;
    std::size_t at;
    std::string body;
    std::optional<std::string> law_code;
    bool leaves_links_out;
  } cases[] = {
      {"articles the text has and lacks", kArticle5, "第五条　" + repeat("第二条、第九条、", 100), kOwn, true},
      {"its own article and what inherits from it", kArticle4,
       "第四条　" + repeat("まちづくり条例第四条及び第五条、第九条、第四条第二項、", 40), kOwn, true},
      {"ranges and item labels", kArticle5, "第五条　" + repeat("第三条から第九条まで、第二条第一号イ及びロ、", 40), kOwn,
       true},
      {"closed brackets", kArticle5, "第五条　" + repeat("第二条第一項（第九条を除く。）及び第二項、", 40), kOwn, true},
      {"同条 before the references", kArticle5, "第五条　第二条及び同条第二項、" + repeat("第九条、第三条、", 100), kOwn,
       true},
      // 同条, 同章 … and 同法 look back over every link: the last link of
      // each kind they tell apart stays within their reach.
      {"同条 after the references", kArticle5, "第五条　" + repeat("第九条、第三条、", 100) + "第二条及び同条", kOwn,
       true},
      {"同章 far after its chapter", kArticle5, "第五条　第二章及び" + repeat("第九条、第三条、", 100) + "同章", kOwn,
       true},
      {"同項 far after its paragraph", kArticle5, "第五条　第四条第二項及び" + repeat("第九条、第三条、", 100) + "同項", kOwn,
       true},
      {"同法 and 同法同条 far after their law", kArticle5,
       "第五条　地方自治法第二条の規定及び" + repeat("第九条、第三条、", 100) + "同法第十条、同法同条、同条第二項", kOwn, true},
      {"同意 and 同時 ahead of finished links", kArticle5,
       "第五条　" + repeat("第九条、第三条、", 100) + "同意を得て同時に", kOwn, true},
      {"同法 and another law", kArticle5,
       "第五条　地方自治法第九条及び同法第十条、" + repeat("第九条、地方自治法第二条の規定、", 60), kOwn, true},
      {"前条 and 次条", kArticle5, "第五条　" + repeat("前条、次条、第九条、", 60), kOwn, true},
      // Annexed tables are free-text targets, read against the document's
      // free-text keys after the walk: none leaves early.
      {"annexed tables", kArticle5, "第五条　" + repeat("別表第一、別表第二、", 80), kOwn, false},
      {"without law code", kArticle5, "第五条　" + repeat("第二条、第九条、", 100), std::nullopt, true},
      // The reference before an open bracket stays for the number after its
      // closing one (第二条（…）第二項); what lies inside may leave.
      {"an unclosed bracket", kArticle5, "第五条　（" + repeat("第二条、第九条、", 100), kOwn, true},
      {"references in nested brackets, each closed before a number referring back", kArticle5,
       "第五条　" + repeat("第二条（第九条、", 60) + "第三条" + repeat("）第二項", 60), kOwn, true},
      // 同項 takes 第四条第二項, which left, not 第二条第二項 before the
      // bracket, which stays.
      {"同項 in a bracket, its paragraph left and an earlier one stays", kArticle5,
       "第五条　第二条第二項（第四条第二項、" + repeat("第九条、第三条、", 60) + "同項）", kOwn, true},
      {"同項 and 同条 in brackets after links that left", kArticle5,
       "第五条　第四条第二項（" + repeat("第九条、第三条、", 60) + "同項）及び同条、第二条第一号（第九条）イ", kOwn, true},
      {"a paragraph without key", kNoKey, repeat("地方自治法第二条、第九条、", 100), kOwn, false},
  };
  for (const Case& c : cases) {
    std::vector<LinkParagraph> paragraphs = document();
    std::get<TextParagraph>(paragraphs[c.at]).text = c.body;
    Doc doc(std::move(paragraphs), c.law_code);
    const std::vector<Link> held = doc.pass(c.at, 0);
    const std::vector<Link> settled = doc.pass(c.at, 8);
    EXPECT_EQ(reply_links(settled), reply_links(held)) << c.what;
    ASSERT_FALSE(reply_links(held).empty()) << c.what;
    if (c.leaves_links_out) {
      EXPECT_LT(settled.size(), held.size()) << c.what;
    } else {
      EXPECT_EQ(settled.size(), held.size()) << c.what;
    }
  }
}

TEST(ArticleTextWalk, HeadingStylesWithoutHeadingsMarkNoSelfReference) {
  for (NumberingStyle style : {NumberingStyle::NoneVertical, NumberingStyle::NoneHorizontal}) {
    std::vector<LinkParagraph> paragraphs = document();
    std::get<TextParagraph>(paragraphs[kArticle5]).text = "第五条　第五条の規定";
    Doc doc(std::move(paragraphs), kOwn, style);
    EXPECT_EQ(got(doc.pass(kArticle5)), (std::vector<Got>{{4, 3, kOwn, kArt5, "", false}}));
  }
}

TEST(ArticleTextWalk, TheTableInheritanceMark) {
  struct Case {
    std::string body;
    std::vector<bool> marks;
  } cases[] = {
      {"第五条　次の表の上欄に掲げる地方自治法の規定", {true}},
      {"第五条　次の表の左欄に掲げる地方自治法の規定", {true}},
      {"第五条　次の表の中欄に掲げる地方自治法の規定", {false}},
      {"第五条　次の表の上欄に掲げる第三条", {false}},  // no law
      // Only the last link of the paragraph is looked at.
      {"第五条　次の表の上欄に掲げる地方自治法及び第三条", {false, false}},
  };
  for (const Case& c : cases) {
    std::vector<LinkParagraph> paragraphs = document();
    std::get<TextParagraph>(paragraphs[kArticle5]).text = c.body;
    Doc doc(std::move(paragraphs), kOwn);
    std::vector<bool> marks;
    for (const Link& l : doc.pass(kArticle5)) marks.push_back(l.inherited_by_table);
    EXPECT_EQ(marks, c.marks) << c.body;
  }
}

// A governing heading whose paragraph has no key names no position: a
// heading reference is no self reference then.
TEST(ArticleTextWalk, AGoverningHeadingWithoutKey) {
  const config::Config config = make_config();
  const std::optional<std::string> law_code = kOwn;
  const NumberingStyle style = NumberingStyle::Other;
  const std::vector<PositionKey> free_text_keys;
  target_checker::TargetChecker checker;
  std::vector<ParagraphInfo> records(2);
  records[0].index = 0;
  records[0].paragraph = text("", "第一章　総則");
  records[1].index = 1;
  records[1].paragraph = text(art("1.0.0.0-1.0-0.0.0-0-0-0-0"), "第一条　第一章の規定");
  records[1].heading_index = 0;
  // The chapter is known to the checker: only the self test can mark it.
  checker.add(PositionKey::from_text("h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0"));
  const auto marked = [&] {
    ArticleTextParser state(config, law_code, style, free_text_keys, records, checker);
    ParagraphInfo info = records[1];
    state.link_paragraph_text(info);
    const auto& links = std::get<TextParagraph>(info.paragraph).link_info_list;
    EXPECT_EQ(links.size(), 1u);
    EXPECT_EQ(links.empty() ? "" : detail(links[0].position_key_from), "0.0.0-1.0.0-0.0.0-0.0-0.0");
    return !links.empty() && links[0].marked_for_deletion;
  };
  EXPECT_FALSE(marked());
  records[0].paragraph = text("h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0", "第一章　総則");
  EXPECT_TRUE(marked());  // with its key the heading is the article's own chapter
}

TEST(ArticleTextWalk, AParagraphIndexOutsideTheRecordsIsRefused) {
  Doc doc(document(), kOwn);
  EXPECT_THROW(doc.pass(99), std::out_of_range);
  const config::Config config = make_config();
  const std::optional<std::string> law_code;
  const NumberingStyle style = NumberingStyle::Other;
  const std::vector<PositionKey> free_text_keys;
  const target_checker::TargetChecker checker;
  const std::vector<ParagraphInfo> records;
  ArticleTextParser state(config, law_code, style, free_text_keys, records, checker);
  ParagraphInfo info;
  info.index = 0;
  info.paragraph = text("", "第三条");
  EXPECT_THROW(state.link_paragraph_text(info), std::out_of_range);
}

// Tables, through the whole second pass.

Cell cell(std::uint64_t column, std::string body) { return Cell{std::move(body), {}, 0, column, 1, 1}; }

// A table of article 1 (a table without key gets no article links).
LinkParagraph table(std::vector<std::vector<Cell>> rows) {
  CellGroup g{art("1.0.0.0-1.0-0.0.0-0-0-0-0"), {}};
  for (auto& row : rows) g.row_list.push_back(TableRow{g.row_list.empty() ? CellType::Th : CellType::Td, std::move(row)});
  return g;
}

const std::vector<Link>& cell_links(const std::vector<LinkParagraph>& out, std::size_t p, std::size_t row,
                                    std::size_t column) {
  return std::get<CellGroup>(out.at(p)).row_list.at(row).cell_list.at(column).link_info_list;
}

TEST(ArticleTextWalk, TablesInheritTheLawOfTheirText) {
  std::vector<LinkParagraph> paragraphs = {
      text(art("1.0.0.0-1.0-0.0.0-0-0-0-0"), "第一条　次の表の上欄に掲げる地方自治法の規定"),
      table({{cell(1, "読み替える規定"), cell(2, "読み替えられる字句")},
             {cell(1, "第十条第二項"), cell(2, "第三条の規定"), cell(3, "第五条及び地方自治法第十二条")}}),
      table({{cell(1, "第二十条"), cell(2, "前条")}}),
      text(art("2.0.0.0-1.0-0.0.0-0-0-0-0"), "第二条　第一条の規定"),
      table({{cell(1, "第二十条")}}),
  };
  Doc doc(std::move(paragraphs), kOwn);
  const auto out = doc.linked();
  ASSERT_EQ(out.size(), 5u);

  const auto& text_links = std::get<TextParagraph>(out[0]).link_info_list;
  ASSERT_EQ(text_links.size(), 1u);
  EXPECT_TRUE(text_links[0].inherited_by_table);
  EXPECT_EQ(text_links[0].law_code, kLocalAutonomyLaw);

  // Column 1 is read from its start; the reference takes the inherited law
  // (not its municipality).
  EXPECT_TRUE(cell_links(out, 1, 0, 0).empty());  // a header without references
  EXPECT_EQ(got(cell_links(out, 1, 1, 0)), (std::vector<Got>{{0, 6, kLocalAutonomyLaw, "10.0.0.0-2.0-0.0.0-0-0-0-0", "", false}}));
  if (!cell_links(out, 1, 1, 0).empty()) {
    EXPECT_EQ(cell_links(out, 1, 1, 0)[0].municipality_code, "");
    EXPECT_EQ(cell_links(out, 1, 1, 0)[0].law_title, "地方自治法");
  }
  // Another column without links of its own is not read at all.
  EXPECT_TRUE(cell_links(out, 1, 1, 1).empty());
  // A cell with links is read from its first link: 第五条 before it is not.
  EXPECT_EQ(got(cell_links(out, 1, 1, 2)), (std::vector<Got>{{5, 9, kLocalAutonomyLaw, "12.0.0.0-0.0-0.0.0-0-0-0-0", "", false}}));

  // The next table inherits the same law.
  EXPECT_EQ(got(cell_links(out, 2, 0, 0)), (std::vector<Got>{{0, 4, kLocalAutonomyLaw, "20.0.0.0-0.0-0.0.0-0-0-0-0", "", false}}));
  EXPECT_TRUE(cell_links(out, 2, 0, 1).empty());

  // After a text without the mark a table inherits nothing, and a law-less
  // reference in a cell is dropped.
  EXPECT_TRUE(cell_links(out, 4, 0, 0).empty());
}

TEST(ArticleTextWalk, ACellCitingAnotherInstrumentInheritsNoLaw) {
  // A reference after the name of an instrument the configuration does not
  // know (with a note, an outline, a quoted name) is that instrument's, not
  // one of the law the table inherits.
  std::vector<LinkParagraph> paragraphs = {
      text(art("1.0.0.0-1.0-0.0.0-0-0-0-0"), "第一条　次の表の上欄に掲げる地方自治法の規定"),
      table({{cell(1, "水道法（以下同じ。）第三条")}, {cell(1, "若葉市補助金交付要綱第三条")}, {cell(1, "「水道法」第三条")},
             {cell(1, "第二十条")}}),
  };
  Doc doc(std::move(paragraphs), kOwn);
  const auto out = doc.linked();
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t row = 0; row < 3; ++row)
    EXPECT_TRUE(cell_links(out, 1, row, 0).empty()) << "row " << row << ": " << ::testing::PrintToString(got(cell_links(out, 1, row, 0)));
  EXPECT_EQ(got(cell_links(out, 1, 3, 0)), (std::vector<Got>{{0, 4, kLocalAutonomyLaw, "20.0.0.0-0.0-0.0.0-0-0-0-0", "", false}}));
}

TEST(ArticleTextWalk, TableCellsOfTheLawUnderParse) {
  // Without an inherited law, cell references are references into the text
  // under parse (the table has a key) and are checked like any other.
  std::vector<LinkParagraph> paragraphs = document();
  CellGroup g{"h:bS10:::3:別表第二", {}};
  g.row_list.push_back(TableRow{CellType::Td, {cell(1, "第三条"), cell(1, "第九条"), cell(2, "地方自治法第九条")}});
  paragraphs.push_back(std::move(g));
  Doc doc(std::move(paragraphs), kOwn);
  const auto out = doc.linked();
  const std::size_t at = out.size() - 1;
  EXPECT_TRUE(cell_links(out, at, 0, 0).empty());  // a law-less reference in a cell is dropped
  EXPECT_EQ(got(cell_links(out, at, 0, 2)), (std::vector<Got>{{0, 8, kLocalAutonomyLaw, kArt9, "", false}}));
}

}  // namespace
}  // namespace law_links::article_text_parser

namespace law_links::citation {
namespace {

// The words that keep a citation going between two references, and the
// wording that ends it.
TEST(Citation, WordsThatContinueAReference) {
  struct Case {
    std::string_view text;
    bool continues;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ないし", true}, {"ナイシ", true}, {"乃至", true}, {"から", true}, {"まで及び", true}, {"迄", true},
           {"ただし書及び", true}, {"ただし書き、", true}, {"本文、", true}, {"前段若しくは", true}, {"後段　", true},
           {"柱書及び", true}, {"各号列記以外の部分及び", true}, {"、", true}, {"並ビニ", true},
           {"", false}, {"の規定及び", false}, {"ただし書の規定", false}, {"に規定する", false}, {"本文中", false},
           {"により、", false}, {"及び同法", false}}) {
    EXPECT_EQ(continues_reference(c.text), c.continues) << c.text;
  }
  // A list's joiners alone are narrower: no range word, no part of an
  // article.
  for (const Case& c : std::initializer_list<Case>{
           {"、", true}, {"及び　", true}, {"並ビニ", true}, {"ないし", false}, {"ただし書及び", false}, {"", false}}) {
    EXPECT_EQ(joins_items(c.text), c.continues) << c.text;
  }
}

// What the lines of an amendment say: which are its instructions (an
// amending verb at the end of the last sentence, no label with a blank before
// it), and which of them give new text on the lines after them (what the end
// of the line's last sentence says).
TEST(Citation, WhatTheLinesOfAnAmendmentSay) {
  struct Case {
    std::string_view line;
    bool instruction;
    bool gives;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"第五条を次のように改める。", true, true},
           {"第三条の次に次の一条を加える。", true, true},
           {"第三条中「甲」を「乙」に改め、同条に次の一項を加える。", true, true},
           {"第二条第一項に次のただし書を加える。　", true, true},
           {"附則に次のように加える。", true, true},
           {"手数料条例（平成十年条例第三号）の全部を次のように改正する。", true, true},
           {"手数料条例の一部を次のように改正する。第七条を次のように改める。", true, true},
           {"手数料条例（平成十年条例第三号）の一部を次のように改正する。", true, false},
           {"第三条中「甲」を「乙」に改める。", true, false},
           {"第三条第二項を削る。", true, false},
           {"第七条を次のように改める。第三条中「甲」を「乙」に改める。", true, false},
           {"次の各号に掲げる額に、百分の十を加える。", true, false},
           {"次の一条を加える", false, false},
           {"第五条中「及び」の次に「次の各号に掲げる」を加える。", true, false},
           {"第五条を第六条とし、第四条を第五条とし、第三条の次に次の一条を加える。", true, true},
           {"第七条を削り、第八条を第七条とし、第九条以下を一条ずつ繰り上げる。", true, false},
           {"第十三条を削り、第十四条を第十三条とする。", true, false},
           {"第三条の見出し中「手数料」を「使用料」とする。", true, false},
           {"別表中「区分　金額」を「区分　額」に改める。", true, false},
           {"第五条　市長は、必要に応じて基準を改める。", false, false},
           {"２　前項の額に、百分の十を加える。", false, false},
           {"別表（第三条関係）", false, false},
           {"区分　金額", false, false},
           {"第十二条中「甲」を「乙」に改める", false, false},
           {"手数料の額は、別表第一に定めるとおりとする。", false, false},
           {"加算額は、百分の十とする。", false, false},
           {"", false, false}}) {
    EXPECT_EQ(is_instruction(c.line), c.instruction) << c.line;
    EXPECT_EQ(gives_new_text(c.line), c.gives) << c.line;
  }
}

// How many annexes the new text of an instruction holds: one annex or form
// given anew or added, as many as named or listed, none where the new text
// is no annex's or the line gives none.
TEST(Citation, TheAnnexesAnInstructionGives) {
  struct Case {
    std::string_view line;
    std::optional<std::size_t> annexes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"別表を次のように改める。", 1},
           {"別表第二を次のように改める。", 1},
           {"第三条中「甲」を「乙」に改め、別表を次のように改める。", 1},
           {"附則別表を次のように改める。", 1},
           {"様式第一号を次のように改める。", 1},
           {"別記様式を次のように改める。", 1},
           {"別表第一及び別表第二を次のように改める。", 2},
           {"別表第一、別表第二及び様式第一号を次のように改める。", 3},
           {"別表第二の次に次の一表を加える。", 1},
           {"別表第二の次に次の二表を加える。", 2},
           {"附則に次の別表を加える。", 1},
           {"様式第二号の次に次の三様式を加える。", 3},
           {"別表第三を別表第四とし、別表第二の次に次の一表を加える。", 1},
           {"第五条を次のように改める。", std::nullopt},
           {"第五条及び別表を次のように改める。", 1},
           {"第三条の次に次の一条を加える。", std::nullopt},
           {"別表第二中「甲」を「乙」に改める。", std::nullopt},
           {"別表（第三条関係）", std::nullopt},
           {"手数料条例の全部を次のように改正する。", std::nullopt},
           {"", std::nullopt}}) {
    EXPECT_EQ(annexes_given(c.line), c.annexes) << c.line;
  }
}

// The parts of an article a drafter names, each one word.
TEST(Citation, PartsOfAnArticle) {
  struct Case {
    std::string_view text;
    std::size_t bytes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ただし書から", 12}, {"ただし書きの規定", 15}, {"本文及び", 6}, {"柱書き", 9}, {"各号列記以外の部分ないし", 27},
           {"列記以外の部分", 21}, {"各号", 0}, {"本則", 0}, {"前条", 0}, {"", 0}}) {
    EXPECT_EQ(part_of_article_at(c.text), c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace law_links::citation
