/*
 * Drives the link builder with hand-made tokens over a small fixed document and compares the
 * resulting links as text. Small factories make the tokens, and run() hands them to build_link and
 * merge_range one by one, keeping the citation in force up to date between them; describe() then
 * flattens the links for comparison. The long-paragraph test uses its own loop, walk(), once with
 * look-backs and once without, and expects equal results. Offsets and lengths count characters,
 * not bytes, while inherited indexes count tokens, so a change to an example's wording means
 * recounting both.
 */
#include "law-links/engine/link_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "law-links/engine/test_paragraphs.hpp"
#include "law-links/engine/unknown_law_names.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::link_builder {
namespace {

using numerals::position_key::PositionDetail;
using numerals::position_key::FreeTextDetail;

// ---- keys ----

std::string provision_numbers(int article_number, int paragraph_number, int item_number) {
  return std::to_string(article_number) + ".0.0.0-" + std::to_string(paragraph_number) + ".0-" + std::to_string(item_number) + ".0.0-0-0-0-0";
}
// A paragraph key of the text.
std::string para(int article_number, int paragraph_number, int item_number = 0) {
  // The first paragraph of an article gets a different prefix from its later paragraphs and items:
  // para(5, 1) starts with "h:hL20", while para(5, 2) and para(5, 2, 1) start with "h:hL30". A
  // paragraph number of 0 or 1 with an item still takes the second prefix.
  return std::string(paragraph_number <= 1 && item_number == 0 ? "h:hL20:::2:" : "h:hL30:::2:") + provision_numbers(article_number, paragraph_number, item_number);
}
// A target key as the builder writes it.
std::string target(int article_number, int paragraph_number = 0, int item_number = 0, const std::string& letter = "h") {
  // The text goes through from_text and to_text so that the expectation has the form the key code
  // itself writes, however the literal here is spelled. The prefix is L30 even for a first
  // paragraph, so target(5, 1) and para(5, 1) differ on purpose. Pass "s" as the letter for the
  // supplementary provisions.
  return PositionKey::from_text("h:" + letter + "L30:::2:" + provision_numbers(article_number, paragraph_number, item_number)).to_text();
}
// Serves both as the key of the document's heading paragraph and, parsed, as the detail of heading
// tokens. The two uses have to agree for この章 in article 5 to come out as exactly chapter(1).
std::string chapter(int chapter_number) {
  return "h:hK20:::1:0.0.0-" + std::to_string(chapter_number) + ".0.0-0.0.0-0.0-0.0";
}
// Keeps just the number part of the parsed key; kind, law part and level are set on the token by
// the factory that calls this. With article 0, as in provision_detail(0, 2), the result is an
// incomplete reference whose article the builder must fill in from an earlier reference or from
// the paragraph itself.
PositionDetail provision_detail(int article_number, int paragraph_number = 0, int item_number = 0) {
  return PositionKey::from_text("h::::2:" + provision_numbers(article_number, paragraph_number, item_number)).detail;
}

using test_paragraphs::keyed;

// 0 第一章; 1 art 1 ¶1; 2 art 4 ¶1; 3 art 4 ¶2; 4 art 5 ¶1; 5 art 5 ¶2;
// 6 art 5 ¶2 item 1; 7 別表第一; 8 no key.
const std::vector<ParagraphInfo>& document() {
  // Built on the first call and kept until the program ends, so a context made from the returned
  // reference stays valid for as long as a test holds it.
  static const std::vector<ParagraphInfo> doc = [] {
    std::vector<ParagraphInfo> d;
    // The chapter heading comes first, and この章 in article 5 is expected to resolve to it. Articles
    // 2 and 3 are left out on purpose: stepping back two articles from article 5 must land on
    // article 1, which shows that the builder walks the document and does not subtract numbers.
    d.push_back(keyed(chapter(1), std::nullopt));
    d.push_back(keyed(para(1, 1), 0));
    d.push_back(keyed(para(4, 1), 0));
    d.push_back(keyed(para(4, 2), 0));
    d.push_back(keyed(para(5, 1), 0));
    d.push_back(keyed(para(5, 2), 0));
    d.push_back(keyed(para(5, 2, 1), 0));
    d.push_back(keyed("h:bS10:::3:別表第一", 0));
    d.push_back(keyed("", 0));
    // Numbering after the last push keeps index equal to the place in the list when a row is
    // added. The named places below are plain numbers and do not follow by themselves.
    for (std::size_t i = 0; i < d.size(); ++i) d[i].index = i;
    return d;
  }();
  return doc;
}
// Places in document(), to be changed by hand whenever a row is inserted or removed. Many cases
// stand at kArt1, so a level completed from the paragraph shows up as article 1 or paragraph 1: a
// bare 第一号 there becomes target(1, 1, 1).
constexpr std::size_t kArt1 = 1, kArt4P1 = 2, kArt4P2 = 3, kArt5P1 = 4, kArt5P2 = 5, kArt5Item = 6, kNoKey = 8;

// ---- tokens ----

ArticleTextToken word(TokenKind type, TokenKind process, std::uint64_t offset, std::uint64_t length) {
  // Starting point of the token factories. The linked length equals the length until a caller
  // shortens it, and -1 says the token refers back to no earlier one. The token's index is not set
  // here; run() and the long-paragraph test number the tokens by place, and a test that calls
  // build_link directly has to do so itself when it has several.
  ArticleTextToken t;
  t.token_type = type;
  t.process_type = process;
  t.offset = offset;
  t.length = t.linked_length = length;
  t.inherited_token_index = -1;
  return t;
}
// The process type is None, so the word has no handling of its own as a reference; merge_range is
// what finds it between two links. The default length fits から, and ないし needs 3.
ArticleTextToken from_word(std::uint64_t offset, std::uint64_t length = 2) {
  return word(TokenKind::RangeFrom, TokenKind::None, offset, length);
}
// Unlike the opening range word this one has a process type, because it acts on an existing link:
// after から it stretches the joined range over itself, and with no range word before it, the link
// stays as it was.
ArticleTextToken to_word(std::uint64_t offset) { return word(TokenKind::RangeTo, TokenKind::RangeTo, offset, 2); }
ArticleTextToken conj(std::uint64_t offset, std::uint64_t length = 2) { return word(TokenKind::Conjunction, TokenKind::None, offset, length); }
ArticleTextToken other(std::uint64_t offset) { return word(TokenKind::PlainText, TokenKind::None, offset, 1); }

// `inherits` is the place of an earlier token in the token list, not of a link. In 第三条第二項及び第四項 the
// tokens are 第三条第二項 (0), 及び (1) and 第四項 (2); the last passes 0 and so gets article 3, giving
// target(3, 4).
ArticleTextToken pos(std::uint64_t offset, std::uint64_t length, PositionDetail detail, ProvisionLevel level,
                     std::int32_t inherits = -1) {
  ArticleTextToken t = word(TokenKind::Position, TokenKind::Position, offset, length);
  t.position_detail = std::move(detail);
  t.position_kind = PositionKind::Provision;
  t.law_part = LawPart::MainProvisions;
  t.provision_level = level;
  t.inherited_token_index = inherits;
  return t;
}
// The process type stays Position, as set by pos(), so the token is built like any numbered
// article and differs by its law part, which yields the key letter "s". In 附則第二条から第四条まで the second
// article is an ordinary pos() token and gets its "s" through the token it inherits from.
ArticleTextToken supplementary(std::uint64_t offset, std::uint64_t length, PositionDetail detail) {
  ArticleTextToken t = pos(offset, length, std::move(detail), ProvisionLevel::Article);
  t.token_type = TokenKind::Supplementary;
  t.law_part = LawPart::OriginalSupplementary;
  return t;
}
// The target is a name and not a set of numbers, so no provision level is set. An article right
// after such a token lengthens the table's link but leaves its key alone: 別表第一第三条 is one link 0/7
// whose key still ends in 別表第一.
ArticleTextToken annexed_table(std::uint64_t offset, std::uint64_t length, std::string name) {
  ArticleTextToken t = word(TokenKind::Position, TokenKind::Position, offset, length);
  t.position_detail = PositionDetail{FreeTextDetail{std::move(name)}};
  t.position_kind = PositionKind::FreeText;
  t.law_part = LawPart::AnnexedTable;
  return t;
}
// 前条, 次項, 同条, この条 …: level fields of the article family.
ArticleTextToken rel(TokenKind type, std::uint64_t offset, std::uint64_t length, ProvisionLevel level,
                     std::uint64_t count = 1) {
  // No position detail is set, since the builder has to work the target out from the paragraph or
  // from earlier links. The count is the number of steps, 1 for 前条 and 2 for 前二条; 0 marks the 各
  // forms such as 前各項 and 次の各号, which take a different route to their target.
  ArticleTextToken t = word(type, type, offset, length);
  t.position_kind = PositionKind::Provision;
  t.law_part = LawPart::MainProvisions;
  t.provision_level = level;
  t.relative_pos_count = count;
  return t;
}
// Fills in the heading level where rel() fills in the provision level. Chapter words such as この章
// and 同章 need this one, because the position kind decides which of the paragraph's keys or earlier
// links can answer them.
ArticleTextToken relative_heading(TokenKind type, std::uint64_t offset, std::uint64_t length, HeadingLevel level) {
  ArticleTextToken t = word(type, type, offset, length);
  t.position_kind = PositionKind::Heading;
  t.law_part = LawPart::MainProvisions;
  t.heading_level = level;
  t.relative_pos_count = 1;
  return t;
}
ArticleTextToken no_kind(ArticleTextToken t) {
  t.position_kind.reset();
  return t;
}
// The first list is compared with the kind of a law and the second with the end of its title, and
// one match is enough: {"条例"} with {"民法"} takes 民法 although its kind is 法律. An empty first list
// finds nothing, even when a title would match.
config::SameLawWord same_law_word(config::TextList format, config::TextList title = {}) {
  return config::SameLawWord{"同法", std::move(format), std::move(title)};
}
// `related` changes the token type but not the process type, so 同法施行規則 looks for its law in the
// same way as 同法 and ends up marked for deletion. Passing std::nullopt as the entry gives a word
// that finds no law at all.
ArticleTextToken same_law(std::uint64_t offset, std::uint64_t length, std::optional<config::SameLawWord> entry,
                          bool related = false) {
  ArticleTextToken t = word(related ? TokenKind::SameLawRelated : TokenKind::SameLaw,
                            TokenKind::SameLaw, offset, length);
  t.same_law_word = std::move(entry);
  t.law_part = LawPart::MainProvisions;
  return t;
}
// The link is given no target key, which is why a law standing alone is described with two spaces,
// as in "0/2  hou=MINPO". A law of type OutsideLaw is passed over when a later 同法 looks for its
// law.
ArticleTextToken law(std::uint64_t offset, std::uint64_t length, std::string law_code, std::string kind,
                     std::string name, LinkType type = LinkType::LawTitle) {
  Link l;
  l.link_type = type;
  l.offset = offset;
  l.length = length;
  l.law_code = std::move(law_code);
  l.law_kind_name = std::move(kind);
  l.law_title = std::move(name);
  ArticleTextToken t = word(TokenKind::LinkedText, TokenKind::LinkedText, offset, length);
  t.law_link = std::make_shared<const Link>(l);
  return t;
}
// The name of a law the configuration does not know, as the walk holds it.
ArticleTextToken unknown_law(std::uint64_t offset, std::uint64_t length, std::string name) {
  // Differs from law() in three ways that the results depend on: there is no law code, the
  // whole-law key is set from the start, and the delete flag is on. Articles that follow such a
  // name get their target but stay marked, so that they are not taken for articles of the text's
  // own law.
  Link l;
  l.link_type = LinkType::LawTitle;
  l.offset = offset;
  l.length = length;
  l.law_title = std::move(name);
  l.position_key_from = "h:A:::0:";
  l.marked_for_deletion = true;
  l.names_unknown_law = true;
  ArticleTextToken t = word(TokenKind::LinkedText, TokenKind::LinkedText, offset, length);
  t.law_link = std::make_shared<const Link>(l);
  return t;
}
// The abbreviation of a law the configuration does not know, used in a later
// paragraph than its definition: its link names no law and is never shown.
ArticleTextToken unknown_abbreviation(std::uint64_t offset, std::uint64_t length, std::string name) {
  // The token points to a const link, so the flag cannot be changed in place; a changed copy
  // replaces it.
  ArticleTextToken t = unknown_law(offset, length, std::move(name));
  Link l = *t.law_link;
  l.names_unknown_law = false;
  t.law_link = std::make_shared<const Link>(l);
  return t;
}
// `length` covers the words read and `linked` the part that belongs to the link. After 第三条, a ただし書
// with linked 4 makes the link 0/7; with linked 0 the link stays 0/3 and merely records the token.
// The same factory stands in for other trailing words, such as の規定 and 列記以外の部分.
ArticleTextToken proviso(std::uint64_t offset, std::uint64_t length, std::uint64_t linked) {
  ArticleTextToken t = word(TokenKind::Proviso, TokenKind::Proviso, offset, length);
  t.linked_length = linked;
  return t;
}
// Shortens what is linked without changing what was read. With 0 a numbered article makes no link;
// with 1 a 前条 no longer reaches the 第二項 behind it, and the two become separate links.
ArticleTextToken linked(ArticleTextToken t, std::uint64_t linked_length) {
  t.linked_length = linked_length;
  return t;
}

// ---- running the builder as the article-text parser does ----

// Each token is appended, built in the citation in force before it, then a
// range is tried and the citation told of the token; with the text's offset
// table when asked. The text is of the law `law_code`.
std::vector<Link> run(std::string_view text, std::size_t at, std::vector<ArticleTextToken> tokens,
                      std::int64_t column = -1, const Link* table_link = nullptr, bool with_offsets = false) {
  static const std::optional<std::string> law_code = "H503123450035";
  // The index has to equal the place in the list, because inherited indexes and the search for a
  // token's link both rely on it. The list is taken by value, so a case can be run twice with the
  // same tokens.
  for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i].index = i;
  const position::PositionContext context{document(), at};
  // Held in a named vector so that the table lives as long as the loop that hands it to the
  // builder. When it is empty the builder counts through the text by itself, and the results must
  // not differ.
  const std::vector<std::size_t> offsets =
      with_offsets ? article_text_helpers::offset_table(text) : std::vector<std::size_t>{};
  std::vector<Link> links;
  citation::Tracker citation(law_code);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::span<const ArticleTextToken> so_far(tokens.data(), i + 1);
    // Read before the token is built and before the tracker hears of it: a reference belongs to
    // the instrument cited ahead of it, and asking after the update would let the token influence
    // its own law.
    const citation::InForce in_force = citation.in_force();
    build_link(text, context, so_far, i, links, column, table_link, offsets, 0, nullptr, &in_force);
    merge_range(so_far, links);
    // The search comes after the range has been tried, since joining can move this token into the
    // link before it. A token that is in no link, such as a comma, is passed on with a null
    // pointer. The tracker is also given the token's own text, cut by character offsets.
    const auto at_link = link_with_token(links, i);
    citation.after(tokens[i], at_link ? &links[*at_link] : nullptr,
                   numerals::text_util::substring(text, tokens[i].offset, tokens[i].offset + tokens[i].length));
  }
  return links;
}

// offset/length, targets, flags, law, inherited link, type (when not
// OutsideLaw) and the component tokens' offsets.
std::string describe(const Link& l) {
  // An empty target still leaves its space, so a link without a target reads "0/2  del [0]" with
  // two spaces. The number after k= is a link's index, whereas the brackets hold token offsets.
  // Title, municipality code and error information are not shown, so tests that care about them
  // compare those fields directly.
  std::string s = std::to_string(l.offset) + "/" + std::to_string(l.length) + " " + l.position_key_from;
  if (!l.position_key_to.empty()) s += " ~ " + l.position_key_to;
  if (l.marked_for_deletion) s += " del";
  if (!l.law_code.empty()) s += " hou=" + l.law_code;
  if (l.inherited_link_index) s += " k=" + std::to_string(*l.inherited_link_index);
  if (l.link_type != LinkType::OutsideLaw) s += " " + std::string(name_of(l.link_type));
  s += " [";
  for (std::size_t i = 0; i < l.component_tokens.size(); ++i)
    s += (i ? "," : "") + std::to_string(l.component_tokens[i].offset);
  return s + "]";
}
std::vector<std::string> describe(const std::vector<Link>& links) {
  std::vector<std::string> out;
  for (const Link& l : links) out.push_back(describe(l));
  return out;
}

// The target of a link that names a law as a whole. 同法 standing alone gets it, even when no law
// was found, and a following article replaces it with the article's key.
const std::string kWholeLaw = "h:A:::0:";

// `at` is the place in document() of the paragraph being read, and `want` holds one describe()
// text per link in list order. An empty `want` states that no link may come out.
struct Case {
  std::string name;
  std::string text;
  std::size_t at;
  std::vector<ArticleTextToken> tokens;
  std::vector<std::string> want;
};

// Every case runs twice, first with the builder scanning the text for offsets and then with the
// offset table; a failure in the second comparison alone points to the table. Table cells are not
// covered here, as the column is -1 both times.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " ‹" + c.text + "›");
    EXPECT_EQ(describe(run(c.text, c.at, c.tokens)), c.want);
    EXPECT_EQ(describe(run(c.text, c.at, c.tokens, -1, nullptr, true)), c.want) << "with the offset table";
  }
}

// The builder walks the document from the paragraph and cuts the key it finds to the level asked
// for. From article 5 paragraph 1 the paragraph before is article 4 paragraph 2, so 前条 gives
// target(4) with the paragraph dropped. 前項 reaches the same paragraph but finds another article
// above it, so the link is kept with no target and the delete flag. 前二条 from article 5 passes
// article 4 and gives article 1.
TEST(LinkBuilder, PreviousNextAndCurrentReferences) {
  check({
      {"前条 in paragraph 1 of article 5: article 4 cut to the article", "前条の規定", kArt5P1,
       {rel(TokenKind::Previous, 0, 2, ProvisionLevel::Article)}, {"0/2 " + target(4) + " [0]"}},
      {"前条 in the first article: no target", "前条の規定", kArt1, {rel(TokenKind::Previous, 0, 2, ProvisionLevel::Article)},
       {"0/2  del [0]"}},
      {"前項 across articles: the upper levels differ", "前項", kArt5P1,
       {rel(TokenKind::Previous, 0, 2, ProvisionLevel::Paragraph)}, {"0/2  del [0]"}},
      {"前項 in paragraph 2", "前項", kArt5P2, {rel(TokenKind::Previous, 0, 2, ProvisionLevel::Paragraph)},
       {"0/2 " + target(5, 1) + " [0]"}},
      {"前二条", "前二条", kArt5P2, {rel(TokenKind::Previous, 0, 3, ProvisionLevel::Article, 2)}, {"0/3 " + target(1) + " [0]"}},
      {"次条", "次条", kArt4P2, {rel(TokenKind::Next, 0, 2, ProvisionLevel::Article)}, {"0/2 " + target(5) + " [0]"}},
      {"次項", "次項", kArt4P1, {rel(TokenKind::Next, 0, 2, ProvisionLevel::Paragraph)}, {"0/2 " + target(4, 2) + " [0]"}},
      {"前各項: paragraph 1 of the same article", "前各項", kArt5P2,
       {rel(TokenKind::Previous, 0, 3, ProvisionLevel::Paragraph, 0)}, {"0/3 " + target(5, 1) + " [0]"}},
      {"前各項 in the first paragraph: the level alone", "前各項", kArt1,
       {rel(TokenKind::Previous, 0, 3, ProvisionLevel::Paragraph, 0)}, {"0/3 " + target(0, 1) + " [0]"}},
      {"次の各号: the first item of the next positions", "次の各号", kArt5P2,
       {rel(TokenKind::Next, 0, 4, ProvisionLevel::Item, 0)}, {"0/4 " + target(5, 2, 1) + " [0]"}},
      {"次の各号 in an item paragraph: that item", "次の各号", kArt5Item,
       {rel(TokenKind::Next, 0, 4, ProvisionLevel::Item, 0)}, {"0/4 " + target(5, 2, 1) + " [0]"}},
      {"次の各号 whose next position is in another paragraph", "次の各号", kArt4P1,
       {rel(TokenKind::Next, 0, 4, ProvisionLevel::Item, 0)}, {"0/4  del [0]"}},
      {"without a use kind there is no link", "前条次条前各項", kArt5P1,
       {no_kind(rel(TokenKind::Previous, 0, 2, ProvisionLevel::Article)), no_kind(rel(TokenKind::Next, 2, 2, ProvisionLevel::Article)),
        no_kind(rel(TokenKind::Previous, 4, 3, ProvisionLevel::Paragraph, 0))},
       {}},
      {"この条", "この条", kArt5P2, {rel(TokenKind::Current, 0, 3, ProvisionLevel::Article)}, {"0/3 " + target(5) + " [0]"}},
      {"この章: the heading cut to the chapter", "この章", kArt5P2,
       {relative_heading(TokenKind::Current, 0, 3, HeadingLevel::Chapter)}, {"0/3 " + chapter(1) + " [0]"}},
      {"a current reference with its own detail has no target", "本条", kArt5P2,
       {[] {
         // A detail of its own is set on a word that normally has none. The expected result is an
         // empty target with the delete flag, not article 2 and not the paragraph's article 5.
         ArticleTextToken t = rel(TokenKind::Current, 0, 2, ProvisionLevel::Article);
         t.position_detail = provision_detail(2);
         return t;
       }()},
       {"0/2  del [0]"}},
  });
}

// In 第三条から第五条まで the articles cover characters 0 to 3 and 5 to 8; joining them gives 0/8, and まで
// then stretches the link to 0/10. Inheriting does not fill every gap: 第一号 after 第三条 is an item of
// the paragraph being read, target(1, 1, 1), although it points back to that article, while 第二号
// after 第三条第二項第一号 takes over article 3 and paragraph 2.
TEST(LinkBuilder, NumberedReferencesRangesAndContinuations) {
  check({
      {"第三条から第五条まで: one range link", "第三条から第五条まで", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), from_word(3), pos(5, 3, provision_detail(5), ProvisionLevel::Article, 0), to_word(8)},
       {"0/10 " + target(3) + " ~ " + target(5) + " [0,3,5,8]"}},
      {"まで without a range word changes nothing", "第三条まで", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), to_word(3)}, {"0/3 " + target(3) + " [0]"}},
      {"及び joins no range", "第三条及び第五条", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), conj(3), pos(5, 3, provision_detail(5), ProvisionLevel::Article, 0)},
       {"0/3 " + target(3) + " [0]", "5/3 " + target(5) + " [5]"}},
      {"第二項 alone takes the article of its paragraph", "第二項", kArt4P1, {pos(0, 3, provision_detail(0, 2), ProvisionLevel::Paragraph)},
       {"0/3 " + target(4, 2) + " [0]"}},
      {"第三条第二項及び第四項: the paragraph inherits the article", "第三条第二項及び第四項", kArt1,
       {pos(0, 6, provision_detail(3, 2), ProvisionLevel::Paragraph), conj(6), pos(8, 3, provision_detail(0, 4), ProvisionLevel::Paragraph, 0)},
       {"0/6 " + target(3, 2) + " [0]", "8/3 " + target(3, 4) + " [8]"}},
      {"a bare item after an article is one of the paragraph's own", "第三条及び第一号", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), conj(3), pos(5, 3, provision_detail(0, 0, 1), ProvisionLevel::Item, 0)},
       {"0/3 " + target(3) + " [0]", "5/3 " + target(1, 1, 1) + " [5]"}},
      {"an item after an item inherits its article and paragraph", "第三条第二項第一号及び第二号", kArt1,
       {pos(0, 9, provision_detail(3, 2, 1), ProvisionLevel::Item), conj(9), pos(11, 3, provision_detail(0, 0, 2), ProvisionLevel::Item, 0)},
       {"0/9 " + target(3, 2, 1) + " [0]", "11/3 " + target(3, 2, 2) + " [11]"}},
      {"前条第二項: the position refines the relative link", "前条第二項", kArt5P1,
       {rel(TokenKind::Previous, 0, 2, ProvisionLevel::Article), pos(2, 3, provision_detail(0, 2), ProvisionLevel::Paragraph, 0)},
       {"0/5 " + target(4, 2) + " [0,2]"}},
      {"a position read beyond the limits does not refine", "前条第二項", kArt5P1,
       {linked(rel(TokenKind::Previous, 0, 2, ProvisionLevel::Article), 1), pos(2, 3, provision_detail(0, 2), ProvisionLevel::Paragraph)},
       {"0/1 " + target(4) + " [0]", "2/3 " + target(5, 2) + " [2]"}},
      {"linked length 0 makes no link", "第三条", kArt1, {linked(pos(0, 3, provision_detail(3), ProvisionLevel::Article), 0)}, {}},
      {"an article token in a paragraph without a key makes no link", "第三条", kNoKey,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article)}, {}},
      {"ただし書 joins the reference before it", "第三条ただし書", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), proviso(3, 4, 4)}, {"0/7 " + target(3) + " [0,3]"}},
      {"a proviso that is not linked adds its token only", "第三条ただし書", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), proviso(3, 4, 0)}, {"0/3 " + target(3) + " [0,3]"}},
      // A range after a part of an article runs from the reference the
      // part belongs to, over the part, to the second reference's end.
      {"an unlinked part of an article before ないし: one range", "第三条列記以外の部分ないし第五条", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), proviso(3, 7, 0), from_word(10, 3),
        pos(13, 3, provision_detail(5), ProvisionLevel::Article, 0)},
       {"0/16 " + target(3) + " ~ " + target(5) + " [0,3,10,13]"}},
      {"an unlinked ただし書 before から…まで: one range to the end of まで", "第三条第一項ただし書から第五条まで", kArt1,
       {pos(0, 6, provision_detail(3, 1), ProvisionLevel::Paragraph), proviso(6, 4, 0), from_word(10),
        pos(12, 3, provision_detail(5), ProvisionLevel::Article, 0), to_word(15)},
       {"0/17 " + target(3, 1) + " ~ " + target(5) + " [0,6,10,12,15]"}},
      {"a linked ただし書 before から…まで: one range to the end of まで", "第三条ただし書から第五条まで", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), proviso(3, 4, 4), from_word(7),
        pos(9, 3, provision_detail(5), ProvisionLevel::Article, 0), to_word(12)},
       {"0/14 " + target(3) + " ~ " + target(5) + " [0,3,7,9,12]"}},
      {"附則第二条から第四条まで keep the supplementary letter", "附則第二条から第四条まで", kArt1,
       {supplementary(0, 5, provision_detail(2)), from_word(5), pos(7, 3, provision_detail(4), ProvisionLevel::Article, 0), to_word(10)},
       {"0/12 " + target(2, 0, 0, "s") + " ~ " + target(4, 0, 0, "s") + " [0,5,7,10]"}},
      {"別表第一第三条: the article belongs to the table's link", "別表第一第三条", kArt1,
       {annexed_table(0, 4, "別表第一"), pos(4, 3, provision_detail(3), ProvisionLevel::Article)}, {"0/7 h:bS10:::3:別表第一 [0]"}},
      {"each annexed table takes its own article", "別表第一第三条及び別表第二第四条", kArt1,
       {annexed_table(0, 4, "別表第一"), pos(4, 3, provision_detail(3), ProvisionLevel::Article), conj(7), annexed_table(9, 4, "別表第二"),
        pos(13, 3, provision_detail(4), ProvisionLevel::Article)},
       {"0/7 h:bS10:::3:別表第一 [0]", "9/7 h:bS10:::3:別表第二 [9]"}},
  });
}

// The k= number shows which link a law came from. A reference under a law without a code cannot
// show one, so its mark is the delete flag with no hou= text, as for 第三条 in 民法第五条及び第三条. After the
// trailing words の規定 the citation has ended, and 第四条 belongs to the text itself again, with
// neither mark.
TEST(LinkBuilder, LawsAndSameLawReferences) {
  // Puts three tokens covering characters 0 to 9 in front of the given ones. The first token
  // passed in is therefore number 3 and starts at offset 9, so in 及び同法第十条 the 同法 is token 4, the
  // number the article inherits from.
  const auto laws = [](std::vector<ArticleTextToken> rest) {
    std::vector<ArticleTextToken> t = {law(0, 2, "MINPO", "法律", "民法"), conj(2), law(4, 5, "CHIHO", "法律", "地方自治法")};
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
  };
  // 民法 is link 0 and 地方自治法 is link 1, so k=0 and k=1 in the cases below tell which of the two a 同法
  // chose.
  const std::string civil_code = "0/2  hou=MINPO HouNm [0]";
  const std::string local_autonomy_law = "4/5  hou=CHIHO HouNm [4]";
  check({
      {"同法第十条: the last qualifying law, then article 10", "民法及び地方自治法及び同法第十条", kArt1,
       laws({conj(9), same_law(11, 2, same_law_word({"法律"})), pos(13, 3, provision_detail(10), ProvisionLevel::Article, 4)}),
       {civil_code, local_autonomy_law, "11/5 " + target(10) + " hou=CHIHO k=1 [11,13]"}},
      {"同法 takes the law whose title ends with an entry title", "民法及び地方自治法及び同法", kArt1,
       laws({conj(9), same_law(11, 2, same_law_word({"条例"}, {"民法"}))}),
       {civil_code, local_autonomy_law, "11/2 " + kWholeLaw + " hou=MINPO k=0 [11]"}},
      {"a same-law entry with an empty format list finds no law", "民法及び地方自治法及び同法", kArt1,
       laws({conj(9), same_law(11, 2, same_law_word({}, {"自治法"}))}), {civil_code, local_autonomy_law, "11/2 " + kWholeLaw + " del [11]"}},
      {"a same-law word without its entry finds no law", "民法及び地方自治法及び同法", kArt1,
       laws({conj(9), same_law(11, 2, std::nullopt)}), {civil_code, local_autonomy_law, "11/2 " + kWholeLaw + " del [11]"}},
      {"links of other laws are passed over", "甲法及び同法", kArt1,
       {law(0, 2, "KOU", "法律", "甲法", LinkType::OutsideLaw), conj(2), same_law(4, 2, same_law_word({"法律"}))},
       {"0/2  hou=KOU [0]", "4/2 " + kWholeLaw + " del [4]"}},
      {"同法施行規則第二条: article 2, marked", "地方自治法、同法施行規則第二条", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), other(5), same_law(6, 6, same_law_word({"法律"}), true),
        pos(12, 3, provision_detail(2), ProvisionLevel::Article, 2)},
       {"0/5  hou=CHIHO HouNm [0]", "6/9 " + target(2) + " del hou=CHIHO k=0 [6,12]"}},
      {"地方自治法第三条第二項: the law link takes the position", "地方自治法第三条第二項", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), pos(5, 6, provision_detail(3, 2), ProvisionLevel::Paragraph, 0)},
       {"0/11 " + target(3, 2) + " hou=CHIHO HouNm [0,5]"}},
      {"附則第三条 after a law", "地方自治法附則第三条", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), supplementary(5, 5, provision_detail(3))},
       {"0/10 " + target(3, 0, 0, "s") + " hou=CHIHO HouNm [0,5]"}},
      {"a later article of the same law inherits it", "地方自治法第三条及び第五条", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), pos(5, 3, provision_detail(3), ProvisionLevel::Article, 0), conj(8),
        pos(10, 3, provision_detail(5), ProvisionLevel::Article, 1)},
       {"0/8 " + target(3) + " hou=CHIHO HouNm [0,5]", "10/3 " + target(5) + " hou=CHIHO k=0 [10]"}},
      {"the articles after a law the configuration does not know are of that law, in any order",
       "民法第五条及び第三条", kArt1,
       {unknown_law(0, 2, "民法"), pos(2, 3, provision_detail(5), ProvisionLevel::Article, 0), conj(5),
        pos(7, 3, provision_detail(3), ProvisionLevel::Article, 1)},
       {"0/5 " + target(5) + " del HouNm [0,2]", "7/3 " + target(3) + " del [7]"}},
      // The citation in force: an item joined by a word the configuration
      // does not list refers back to nothing, and is of the instrument
      // cited; after a suffix the citation is over.
      {"an unknown law's item after an unlisted joiner", "民法第五条、第三条", kArt1,
       {unknown_law(0, 2, "民法"), pos(2, 3, provision_detail(5), ProvisionLevel::Article, 0), other(5),
        pos(6, 3, provision_detail(3), ProvisionLevel::Article)},
       {"0/5 " + target(5) + " del HouNm [0,2]", "6/3 " + target(3) + " del [6]"}},
      {"every item of an unknown law's abbreviation, a lower number last", "浄化法第二条、第六条及び第一条", kArt1,
       {unknown_abbreviation(0, 3, "浄化法"), pos(3, 3, provision_detail(2), ProvisionLevel::Article, 0), other(6),
        pos(7, 3, provision_detail(6), ProvisionLevel::Article), conj(10), pos(12, 3, provision_detail(1), ProvisionLevel::Article, 4)},
       {"0/6 " + target(2) + " del HouNm [0,3]", "7/3 " + target(6) + " del [7]", "12/3 " + target(1) + " del [12]"}},
      {"a known law's item after an unlisted joiner", "地方自治法第三条、第四条", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), pos(5, 3, provision_detail(3), ProvisionLevel::Article, 0), other(8),
        pos(9, 3, provision_detail(4), ProvisionLevel::Article)},
       {"0/8 " + target(3) + " hou=CHIHO HouNm [0,5]", "9/3 " + target(4) + " hou=CHIHO k=0 [9]"}},
      {"an article after a suffix is the text's own", "地方自治法第三条の規定及び第四条", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), pos(5, 3, provision_detail(3), ProvisionLevel::Article, 0),
        proviso(8, 3, 0), conj(11), pos(13, 3, provision_detail(4), ProvisionLevel::Article, 1)},
       {"0/8 " + target(3) + " hou=CHIHO HouNm [0,5,8]", "13/3 " + target(4) + " [13]"}},
      {"同法 takes the nearest law, known or not", "地方自治法及び建築基準法及び同法第二条", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), conj(5), unknown_law(7, 5, "建築基準法"), conj(12),
        same_law(14, 2, same_law_word({"法律"}, {"法"})), pos(16, 3, provision_detail(2), ProvisionLevel::Article, 4)},
       {"0/5  hou=CHIHO HouNm [0]", "7/5 " + kWholeLaw + " del HouNm [7]", "14/5 " + target(2) + " del [14,16]"}},
      {"同法 after the order under a law the configuration does not know", "地方自治法及び建築基準法施行令及び同法",
       kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), conj(5), unknown_law(7, 8, "建築基準法施行令"), conj(15),
        same_law(17, 2, same_law_word({"法律"}, {"法"}))},
       {"0/5  hou=CHIHO HouNm [0]", "7/8 " + kWholeLaw + " del HouNm [7]", "17/2 " + kWholeLaw + " del [17]"}},
      {"a same-law word naming neither the order nor its law passes over it", "地方自治法及び建築基準法施行令及び同法", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), conj(5), unknown_law(7, 8, "建築基準法施行令"), conj(15),
        same_law(17, 2, same_law_word({"法律"}, {"自治法"}))},
       {"0/5  hou=CHIHO HouNm [0]", "7/8 " + kWholeLaw + " del HouNm [7]", "17/2 " + kWholeLaw + " hou=CHIHO k=0 [17]"}},
      {"an earlier article in the list is the cited law's all the same", "地方自治法第五条及び第三条", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), pos(5, 3, provision_detail(5), ProvisionLevel::Article, 0), conj(8),
        pos(10, 3, provision_detail(3), ProvisionLevel::Article, 1)},
       {"0/8 " + target(5) + " hou=CHIHO HouNm [0,5]", "10/3 " + target(3) + " hou=CHIHO k=0 [10]"}},
      {"inside parentheses the law is inherited all the same", "地方自治法第五条（第三条）", kArt1,
       {law(0, 5, "CHIHO", "法律", "地方自治法"), pos(5, 3, provision_detail(5), ProvisionLevel::Article, 0),
        word(TokenKind::OpenParen, TokenKind::None, 8, 1), pos(9, 3, provision_detail(3), ProvisionLevel::Article, 1), word(TokenKind::CloseParen, TokenKind::None, 12, 1)},
       {"0/8 " + target(5) + " hou=CHIHO HouNm [0,5]", "9/3 " + target(3) + " hou=CHIHO k=0 [9]"}},
  });
}

// 同条 looks back for a link of the same position kind whose tokens hold the level's character, cuts
// its key to that level and takes over its law: after 地方自治法第三条第二項 it gives target(3) with k=0. 同項
// after a bare 第三条 finds no 項 and stays without a target. 同法同条 becomes one link of length 4, even
// when no base is found.
TEST(LinkBuilder, SameArticleReferences) {
  const auto local_autonomy_law = law(0, 5, "CHIHO", "法律", "地方自治法");
  check({
      {"同条: the article of the earlier reference and its law", "地方自治法第三条第二項及び同条", kArt1,
       {local_autonomy_law, pos(5, 6, provision_detail(3, 2), ProvisionLevel::Paragraph, 0), conj(11), rel(TokenKind::SameProvision, 13, 2, ProvisionLevel::Article)},
       {"0/11 " + target(3, 2) + " hou=CHIHO HouNm [0,5]", "13/2 " + target(3) + " hou=CHIHO k=0 [13]"}},
      {"同項 whose level is in no earlier token finds no base", "第三条及び同項", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), conj(3), rel(TokenKind::SameProvision, 5, 2, ProvisionLevel::Paragraph)},
       {"0/3 " + target(3) + " [0]", "5/2  del [5]"}},
      {"同条 passes over a key of another kind", "第一章及び第三条及び同条", kArt1,
       {[] {
          // A chapter reference in front of the article shows that position kind matters: 同条 has
          // to give article 3, the one earlier link of the article family.
          ArticleTextToken t = word(TokenKind::Position, TokenKind::Position, 0, 3);
          t.position_detail = PositionKey::from_text(chapter(1)).detail;
          t.position_kind = PositionKind::Heading;
          t.law_part = LawPart::MainProvisions;
          t.heading_level = HeadingLevel::Chapter;
          return t;
        }(),
        conj(3), pos(5, 3, provision_detail(3), ProvisionLevel::Article), conj(8), rel(TokenKind::SameProvision, 10, 2, ProvisionLevel::Article)},
       {"0/3 " + chapter(1) + " [0]", "5/3 " + target(3) + " [5]", "10/2 " + target(3) + " [10]"}},
      {"同法同条: the same-law link takes the article", "地方自治法第三条及び同法同条", kArt1,
       {local_autonomy_law, pos(5, 3, provision_detail(3), ProvisionLevel::Article, 0), conj(8), same_law(10, 2, same_law_word({"法律"})),
        rel(TokenKind::SameProvision, 12, 2, ProvisionLevel::Article)},
       {"0/8 " + target(3) + " hou=CHIHO HouNm [0,5]", "10/4 " + target(3) + " hou=CHIHO k=0 [10,12]"}},
      {"同法同条 without a same-law entry finds no base", "地方自治法第三条及び同法同条", kArt1,
       {local_autonomy_law, pos(5, 3, provision_detail(3), ProvisionLevel::Article, 0), conj(8), same_law(10, 2, std::nullopt),
        rel(TokenKind::SameProvision, 12, 2, ProvisionLevel::Article)},
       {"0/8 " + target(3) + " hou=CHIHO HouNm [0,5]", "10/4  del [10,12]"}},
      {"同条第二項: the position refines the same-article link", "第三条及び同条第二項", kArt1,
       {pos(0, 3, provision_detail(3), ProvisionLevel::Article), conj(3), rel(TokenKind::SameProvision, 5, 2, ProvisionLevel::Article),
        pos(7, 3, provision_detail(0, 2), ProvisionLevel::Paragraph, 2)},
       {"0/3 " + target(3) + " [0]", "5/5 " + target(3, 2) + " [5,7]"}},
  });
}

// ---- look-back words over long paragraphs ----

// One piece of a paragraph: its text and the token it reads as, made at the
// piece's character offset (none for plain text).
struct Piece {
  // The factory takes the offset as its single input, so one piece can be repeated hundreds of
  // times and placed anew each time. A plain function pointer is enough because the lambdas below
  // capture nothing; a lambda with a capture would not convert to it.
  std::string text;
  ArticleTextToken (*token)(std::uint64_t offset) = nullptr;
};

std::uint64_t char_count(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
  // characters in well-formed text: 第三条 is nine bytes and counts as 3. The cast to unsigned keeps
  // the masking independent of whether char is signed.
  return static_cast<std::uint64_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The length is fixed at 3, which fits 第二章 but not a chapter number written with two characters.
// Such a number would need its own length, or the offsets of the link would no longer match the
// text.
ArticleTextToken heading(std::uint64_t offset, int chapter_number) {
  ArticleTextToken t = word(TokenKind::Position, TokenKind::Position, offset, 3);
  t.position_detail = PositionKey::from_text(chapter(chapter_number)).detail;
  t.position_kind = PositionKind::Heading;
  t.law_part = LawPart::MainProvisions;
  t.heading_level = HeadingLevel::Chapter;
  return t;
}

// The words and references of the long paragraphs.
const Piece kLocalAutonomyLaw{"地方自治法", [](std::uint64_t o) { return law(o, 5, "CHIHO", "法律", "地方自治法"); }};
// Its kind is 条例 and its title does not end in 法, so the 同法 below must pass over it and go back to
// 地方自治法. That makes the look-back reach further than the nearest law.
const Piece kOwnLaw{"まちづくり条例", [](std::uint64_t o) { return law(o, 7, "OWN", "条例", "まちづくり条例"); }};
const Piece kSameLaw{"同法", [](std::uint64_t o) { return same_law(o, 2, same_law_word({"法律"}, {"法"})); }};
// Without an entry this is a different kind of look-back word from the one above, so its reads are
// kept apart. A record shared between the two would give this one a law that it must not find.
const Piece kSameLawNoEntry{"同法", [](std::uint64_t o) { return same_law(o, 2, std::nullopt); }};
// The numbered pieces inherit from no token, since an inherited index would be a fixed place and
// would be wrong in the next repetition of a unit. What links them to earlier references here is
// left to the look-back words and the range words.
const Piece kArt3{"第三条", [](std::uint64_t o) { return pos(o, 3, provision_detail(3), ProvisionLevel::Article); }};
const Piece kArt10{"第十条", [](std::uint64_t o) { return pos(o, 3, provision_detail(10), ProvisionLevel::Article); }};
const Piece kPara2{"第二項", [](std::uint64_t o) { return pos(o, 3, provision_detail(0, 2), ProvisionLevel::Paragraph); }};
const Piece kItem{"第三条第二項第一号", [](std::uint64_t o) { return pos(o, 9, provision_detail(3, 2, 1), ProvisionLevel::Item); }};
const Piece kChapter2{"第二章", [](std::uint64_t o) { return heading(o, 2); }};
const Piece kSameArticle{"同条", [](std::uint64_t o) { return rel(TokenKind::SameProvision, o, 2, ProvisionLevel::Article); }};
const Piece kSameParagraph{"同項",
                           [](std::uint64_t o) { return rel(TokenKind::SameProvision, o, 2, ProvisionLevel::Paragraph); }};
const Piece kSameItem{"同号", [](std::uint64_t o) { return rel(TokenKind::SameProvision, o, 2, ProvisionLevel::Item); }};
const Piece kSameChapter{"同章", [](std::uint64_t o) {
                           return relative_heading(TokenKind::SameProvision, o, 2, HeadingLevel::Chapter);
                         }};
// Read as a look-back word but with nothing to link. It is there for the step in walk() that drops
// a link of no length and reports the shorter list to the look-backs.
const Piece kSameArticleUnlinked{"同条", [](std::uint64_t o) {
                                   return linked(rel(TokenKind::SameProvision, o, 2, ProvisionLevel::Article), 0);
                                 }};
const Piece kAnnex{"別表第一", [](std::uint64_t o) { return annexed_table(o, 4, "別表第一"); }};
const Piece kAnd{"及び", [](std::uint64_t o) { return conj(o); }};
const Piece kFrom{"から", [](std::uint64_t o) { return from_word(o); }};
const Piece kTo{"まで", [](std::uint64_t o) { return to_word(o); }};
const Piece kComma{"、", [](std::uint64_t o) { return other(o); }};

// Runs the builder over the tokens as the article-text walk does: a link of
// no length is dropped, a same-article word read again builds the last link
// again, otherwise a range is tried; with the walk's look-backs or without.
std::vector<Link> walk(const std::string& text, const std::vector<ArticleTextToken>& tokens, LookBacks* look_backs) {
  // No citation in force is passed, so a numbered article that refers back to nothing is taken as
  // the text's own. Both walks of a comparison stand in the same paragraph and get the same offset
  // table; the look-backs are their one difference.
  const position::PositionContext context{document(), kArt1};
  const std::vector<std::size_t> offsets = article_text_helpers::offset_table(text);
  std::vector<Link> links;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::span<const ArticleTextToken> so_far(tokens.data(), i + 1);
    build_link(text, context, so_far, i, links, -1, nullptr, offsets, 0, look_backs);
    // The look-backs remember links by their place in the list. If the removal were not reported,
    // a link added later at the same place could be taken for the one already read, and a
    // remembered place could lie past the end of the list.
    if (!links.empty() && links.back().length == 0) {
      links.pop_back();
      if (look_backs != nullptr) look_backs->removed_to(links.size());
    }
    // True when the token just handled is the last one of the last link. Only then does building
    // that link again concern this token; otherwise an older link would be rebuilt for no reason.
    const bool last_holds_it = !links.empty() && !links.back().component_tokens.empty() &&
                               links.back().component_tokens.back().index == i;
    // Rebuilding on even token numbers lets the test go through both routes for 同条 and similar
    // words, and since the choice depends on the token number alone, the walks with and without
    // look-backs choose alike. merge_range is not called after a rebuild because rebuild_last_link
    // joins a range by itself.
    if (last_holds_it && tokens[i].token_type == TokenKind::SameProvision && i % 2 == 0)
      rebuild_last_link(text, context, so_far, links, -1, nullptr, offsets, 0, look_backs);
    else
      merge_range(so_far, links, look_backs);
  }
  return links;
}

// Paragraphs of hundreds of look-back words: reading each link once per kind
// of word gives the links of reading every link for every word.
TEST(LinkBuilder, LookBacksOverLongParagraphsGiveTheLinksOfFullReads) {
  // Hides the file's other Case inside this test. `head` is placed once and `unit` is repeated
  // `times` times, so a law in the head lies ever further behind the words that look for it, while
  // a law in the unit keeps offering nearer candidates.
  struct Case {
    const char* what;
    std::vector<Piece> head;
    std::vector<Piece> unit;
    std::size_t times;
  } cases[] = {
      {"同法 after one law far behind", {kLocalAutonomyLaw, kArt3, kComma}, {kSameLaw, kArt10, kComma}, 200},
      {"同法 between laws of two kinds", {}, {kLocalAutonomyLaw, kArt3, kAnd, kOwnLaw, kArt10, kAnd, kSameLaw, kArt10, kComma}, 150},
      {"同法同条 with no law", {}, {kSameLaw, kSameArticle, kComma, kSameLawNoEntry, kSameParagraph, kComma}, 150},
      {"同法同条 after a law", {kLocalAutonomyLaw, kArt3, kComma}, {kSameLaw, kSameArticle, kAnd, kArt10, kComma}, 150},
      // A range takes 同号 into its link, which the next 同号 then takes.
      {"同条, 同項, 同号 and 同章 among references",
       {kChapter2, kComma},
       {kLocalAutonomyLaw, kItem, kAnd, kSameItem, kComma, kSameParagraph, kComma, kArt10, kFrom, kSameItem, kTo, kComma,
        kSameItem, kComma, kArt3, kFrom, kSameArticle, kTo, kComma, kSameChapter, kComma},
       150},
      {"同条 of no length, ranges and annexed tables",
       {},
       {kArt3, kFrom, kArt10, kTo, kComma, kSameArticleUnlinked, kComma, kAnnex, kArt3, kComma, kSameArticle, kPara2,
        kComma},
       200},
      {"everything mixed",
       {},
       {kLocalAutonomyLaw, kItem, kAnd, kSameLaw, kSameItem, kComma, kOwnLaw, kArt3, kFrom, kSameLaw, kSameArticle, kTo, kComma,
        kSameLawNoEntry, kSameParagraph, kComma, kChapter2, kAnd, kSameChapter, kAnd, kAnnex, kArt10, kComma},
       120},
  };
  for (const Case& c : cases) {
    std::string text;
    std::vector<ArticleTextToken> tokens;
    const auto add = [&](const Piece& piece) {
      // The token is made before its text is appended, because the characters counted so far are
      // its offset. With 地方自治法 in front, 第三条 starts at 5. Plain text without a token moves the
      // offsets of later tokens but takes no token number.
      if (piece.token != nullptr) {
        tokens.push_back(piece.token(char_count(text)));
        tokens.back().index = static_cast<std::uint32_t>(tokens.size() - 1);
      }
      text += piece.text;
    };
    for (const Piece& piece : c.head) add(piece);
    for (std::size_t k = 0; k < c.times; ++k)
      for (const Piece& piece : c.unit) add(piece);
    // A new object for each case, since its records refer to places in one list of links and mean
    // nothing for another paragraph.
    LookBacks look_backs;
    const std::vector<std::string> full_reads = describe(walk(text, tokens, nullptr));
    EXPECT_EQ(describe(walk(text, tokens, &look_backs)), full_reads) << c.what;
    // Equal results would prove little if both lists were empty, so there must be at least one
    // link per repetition: the first case needs 200 or more.
    EXPECT_GE(full_reads.size(), c.times) << c.what;
  }
}

TEST(LinkBuilder, DefaultLawLinkOfTableCells) {
  // The default link carries the delete flag and a municipality code so that the test can tell
  // what a cell's reference takes over. Law code, title and flag are taken; the municipality code
  // is not, and no k= appears because the default is not a link of the paragraph.
  Link table_law;
  table_law.municipality_code = "131016";
  table_law.law_code = "CHIHO";
  table_law.law_kind_name = "法律";
  table_law.law_title = "地方自治法";
  table_law.marked_for_deletion = true;
  const std::vector<ArticleTextToken> tokens = {pos(0, 3, provision_detail(3), ProvisionLevel::Article)};
  // Four combinations, of which just the first meets both conditions, column 1 and a default link.
  // The other three must give the plain article 3 of the text's own law.
  struct ColumnCase {
    std::int64_t column;
    const Link* table_link;
    std::string want;
  };
  for (const auto& c : std::vector<ColumnCase>{{1, &table_law, "0/3 " + target(3) + " del hou=CHIHO [0]"},
                                               {2, &table_law, "0/3 " + target(3) + " [0]"},
                                               {-1, &table_law, "0/3 " + target(3) + " [0]"},
                                               {1, nullptr, "0/3 " + target(3) + " [0]"}}) {
    const auto links = run("第三条", kArt1, tokens, c.column, c.table_link);
    ASSERT_EQ(links.size(), 1u) << c.column;
    EXPECT_EQ(describe(links[0]), c.want) << c.column;
    // The expected title is derived from the expected text: a row that shows hou= must also carry
    // the law's title, and the others must have none. describe() leaves the title out, so a link
    // with a code but no title would otherwise pass.
    EXPECT_EQ(links[0].law_title, c.want.find("hou=") != std::string::npos ? "地方自治法" : "");
    EXPECT_EQ(links[0].municipality_code, "");
  }
  // A reference that inherits an earlier one keeps that one's law.
  const auto inherited = run("地方自治法第三条及び第五条", kArt1,
                             {law(0, 5, "OTHER", "法律", "地方自治法"), pos(5, 3, provision_detail(3), ProvisionLevel::Article, 0), conj(8),
                              pos(10, 3, provision_detail(5), ProvisionLevel::Article, 1)},
                             1, &table_law);
  // The law and 第三条 form one link, so 第五条 is the second. The size is asserted because the next
  // line reads that second link.
  ASSERT_EQ(inherited.size(), 2u);
  EXPECT_EQ(inherited[1].law_code, "OTHER");
}

// The words hold their text, their group and their attribute, in that order. 及び and 並びに share
// "and" but have groups 1 and 2, so they differ. 又は also has group 2, but its attribute is "or",
// so it is not compared by group at all. A missing group or a missing word counts as no
// difference.
TEST(LinkBuilder, ConjunctionGroupsSeparateInheritance) {
  config::ConjunctionWord a{"及び", "1", "and"};
  config::ConjunctionWord b{"並びに", "2", "and"};
  config::ConjunctionWord c{"又は", "2", "or"};
  config::ConjunctionWord no_group{"若しくは", std::nullopt, "and"};
  auto with = [](std::optional<config::ConjunctionWord> s) {
    ArticleTextToken t;
    t.conjunction_word = std::move(s);
    return t;
  };
  EXPECT_TRUE(differs_in_conj_group(with(a), with(b)));
  EXPECT_FALSE(differs_in_conj_group(with(a), with(a)));
  EXPECT_FALSE(differs_in_conj_group(with(a), with(c)));
  EXPECT_FALSE(differs_in_conj_group(with(a), with(no_group)));
  EXPECT_FALSE(differs_in_conj_group(with(a), with(std::nullopt)));

  // 地方自治法第五条及び…並びに第三条: another group of the same attribute
  // keeps the law and completes from its key even going backwards.
  std::vector<ArticleTextToken> tokens = {law(0, 5, "CHIHO", "法律", "地方自治法"), pos(5, 3, provision_detail(5), ProvisionLevel::Article, 0),
                                      conj(8, 3), pos(11, 3, provision_detail(3), ProvisionLevel::Article, 1)};
  // The words are set on the two article tokens and not on the 並びに token between them, because the
  // comparison is made between a reference and the one it inherits from. Article 3 comes after
  // article 5 and must still get the law of link 0.
  tokens[1].conjunction_word = a;
  tokens[3].conjunction_word = b;
  EXPECT_EQ(describe(run("地方自治法第五条並びに第三条", kArt1, tokens)),
            (std::vector<std::string>{"0/8 " + target(5) + " hou=CHIHO HouNm [0,5]",
                                      "11/3 " + target(3) + " hou=CHIHO k=0 [11]"}));
}

// A name's link takes the title its record gives: a configured title keeps
// it whatever a number after it names; the name finder's one link takes the
// name the token holds, without its marks or number.
TEST(LinkBuilder, ANamesLinkKeepsItsTitle) {
  // The first name and its number cover characters 0 to 23 (5 for 地方自治法, 18 for the date and
  // number). Five characters of の規定及び follow, so the second name starts at 28; its quotation
  // marks, name and bracketed number make 5 + 16 = 21 characters.
  const std::string text = "地方自治法令和三年十二月二十四日条例第三十五号の規定及び「水道法」（昭和三十二年法律第百七十七号）";
  // Although the link is marked as naming an unknown law, it already has a title, and that title
  // must win over the text the token covers. Otherwise the date and number would end up in it. The
  // link is copied and replaced because the token holds it as const.
  ArticleTextToken titled = law(0, 23, "CHIHO", "条例", "地方自治法");
  Link another = *titled.law_link;
  another.names_unknown_law = true;
  titled.law_link = std::make_shared<const Link>(another);
  ArticleTextToken found = word(TokenKind::LinkedText, TokenKind::LinkedText, 28, 21);
  // This link is shared by the names the finder reports, so the title has to come from the text
  // under the token: 「水道法」 with its bracketed number gives 水道法. Offset and length still cover the
  // marks and the number.
  found.law_link = unknown_law_names::name_link();
  const std::vector<Link> links = run(text, kArt1, {titled, other(23), found});
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].law_title, "地方自治法");
  EXPECT_EQ(links[0].length, 23u);
  EXPECT_EQ(links[1].law_title, "水道法");
  EXPECT_EQ(links[1].offset, 28u);
  EXPECT_EQ(links[1].length, 21u);
}

TEST(LinkBuilder, NewLinkAndLinkWithToken) {
  ArticleTextToken t = pos(7, 3, provision_detail(3), ProvisionLevel::Article);
  // Makes the linked length differ from the length of 3, so that the expected "7/2" shows which of
  // the two a new link takes.
  t.linked_length = 2;
  const Link fresh = new_link(t, nullptr);
  EXPECT_EQ(describe(fresh), "7/2  [7]");
  EXPECT_EQ(fresh.index, 0u);
  EXPECT_FALSE(fresh.inherited_link_index);

  // Fields are given values other than their defaults so that a copied field can be told from a
  // fresh one. The link type, the end of the range, the error information and the component tokens
  // are not carried over; the start key, the law and the index are.
  Link base;
  base.link_type = LinkType::Abbreviation;
  base.municipality_code = "131016";
  base.law_code = "CHIHO";
  base.position_key_from = target(3);
  base.position_key_to = target(5);
  base.index = 4;
  base.inherited_by_table = true;
  base.citation_style = "2";
  base.unsuitable_wording = UnsuitableKind::DropLink;
  base.error_info = ErrorInfo{"9213", "x"};
  base.component_tokens = {pos(0, 3, provision_detail(3), ProvisionLevel::Article), pos(1, 3, provision_detail(5), ProvisionLevel::Article)};
  const Link copy = new_link(t, &base);
  EXPECT_EQ(describe(copy), "7/2 " + target(3) + " hou=CHIHO k=4 [7]");
  EXPECT_EQ(copy.municipality_code, "131016");
  EXPECT_EQ(copy.index, 4u);
  EXPECT_TRUE(copy.inherited_by_table);
  EXPECT_EQ(copy.citation_style, "2");
  EXPECT_EQ(copy.unsuitable_wording, UnsuitableKind::DropLink);
  EXPECT_FALSE(copy.error_info);
  // The index of the base is recorded as the inherited link only when the base names a law.
  // Without a law code there is no law to trace back, and k= stays unset.
  base.law_code.clear();
  EXPECT_FALSE(new_link(t, &base).inherited_link_index);

  // The tokens get their offsets as indexes, so the links hold 0, then 1 and 2, then 5. The search
  // must find a token that is not the first of its link (2), and must find nothing for a number in
  // the gap (3) or past the last one (9).
  std::vector<Link> links(3);
  links[0].component_tokens = {pos(0, 1, provision_detail(1), ProvisionLevel::Article)};
  links[1].component_tokens = {pos(1, 1, provision_detail(1), ProvisionLevel::Article), pos(2, 1, provision_detail(1), ProvisionLevel::Article)};
  links[2].component_tokens = {pos(5, 1, provision_detail(1), ProvisionLevel::Article)};
  const std::vector<std::uint64_t> indexes = {0, 1, 2, 5};
  for (std::size_t i = 0; i < links.size(); ++i)
    for (auto& u : links[i].component_tokens) u.index = u.offset;
  EXPECT_EQ(link_with_token(links, 0), 0u);
  EXPECT_EQ(link_with_token(links, 2), 1u);
  EXPECT_EQ(link_with_token(links, 5), 2u);
  EXPECT_FALSE(link_with_token(links, 3));
  EXPECT_FALSE(link_with_token(links, 9));
  // A token held twice: the first holder counts.
  links[2].component_tokens.push_back(links[1].component_tokens[1]);
  EXPECT_EQ(link_with_token(links, 2), 1u);
}

TEST(LinkBuilder, ContextKeyAndPreviousToken) {
  // The expected key is passed through from_text and to_text so that both sides are written in the
  // same way. The same paragraph answers with its own key for the provision kind and with the
  // chapter's key for the heading kind.
  EXPECT_EQ(context_key({document(), kArt5P2}, PositionKind::Provision).to_text(), PositionKey::from_text(para(5, 2)).to_text());
  EXPECT_EQ(context_key({document(), kArt5P2}, PositionKind::Heading).to_text(), PositionKey::from_text(chapter(1)).to_text());
  // Without a heading: the default key.
  EXPECT_EQ(context_key({document(), 0}, PositionKind::Provision).to_text(),
            PositionKey::from_text("h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0").to_text());

  // The index may be one past the last token: with two tokens, 2 gives the last one and 3 throws.
  // Comparing addresses shows that a pointer into the caller's list is returned, so it is valid
  // only as long as that list is not changed.
  const std::vector<ArticleTextToken> tokens = {other(0), other(1)};
  EXPECT_EQ(article_text_parser_helpers::prev_token(tokens, 0), nullptr);
  EXPECT_EQ(article_text_parser_helpers::prev_token(tokens, 2), &tokens[1]);
  EXPECT_THROW(article_text_parser_helpers::prev_token(tokens, 3), std::out_of_range);
}

TEST(LinkBuilder, RebuildLastLink) {
  const position::PositionContext context{document(), kArt1};
  std::vector<ArticleTextToken> tokens = {pos(0, 3, provision_detail(3), ProvisionLevel::Article)};
  std::vector<Link> links;
  rebuild_last_link("第三条第二項", context, tokens, links, -1, nullptr);  // empty: nothing
  EXPECT_TRUE(links.empty());

  build_link("第三条第二項", context, tokens, 0, links, -1, nullptr);
  // Law, title and delete flag are set by hand after the link was built, because nothing in the
  // tokens could produce them. If they are still there after the rebuild, they came from the old
  // link, while offset, length and target come from the new token.
  links.back().law_code = "CHIHO";
  links.back().law_title = "地方自治法";
  links.back().marked_for_deletion = true;
  // The parser read the token again, longer.
  tokens[0] = pos(0, 6, provision_detail(3, 2), ProvisionLevel::Paragraph);
  rebuild_last_link("第三条第二項", context, tokens, links, -1, nullptr);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(describe(links[0]), "0/6 " + target(3, 2) + " del hou=CHIHO [0]");
  EXPECT_EQ(links[0].law_title, "地方自治法");

  // A range is joined again.
  tokens = {pos(0, 3, provision_detail(3), ProvisionLevel::Article), from_word(3), pos(5, 3, provision_detail(5), ProvisionLevel::Article, 0)};
  // The rebuild looks up a link's tokens in the list by index, so with several tokens they must be
  // numbered before the first build.
  for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i].index = i;
  links.clear();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    build_link("第三条から第五条第二項", context, std::span(tokens.data(), i + 1), i, links, -1, nullptr);
    merge_range(std::span(tokens.data(), i + 1), links);
  }
  // pos() makes a token without an index, so the replacement is given the index of the one it
  // replaces; otherwise the link would no longer find it. The new end is 5 + 6 = 11, and the range
  // has to be joined again from article 3 to article 5 paragraph 2.
  tokens[2] = pos(5, 6, provision_detail(5, 2), ProvisionLevel::Paragraph, 0);
  tokens[2].index = 2;
  rebuild_last_link("第三条から第五条第二項", context, tokens, links, -1, nullptr);
  EXPECT_EQ(describe(links), std::vector<std::string>{"0/11 " + target(3) + " ~ " + target(5, 2) + " [0,3,5]"});
}

TEST(LinkBuilder, IndexSlipsAreErrors) {
  const position::PositionContext context{document(), kArt1};
  std::vector<ArticleTextToken> tokens = {pos(0, 3, provision_detail(3), ProvisionLevel::Article)};
  std::vector<Link> links;
  // With one token, 1 is the first index outside the list. The next check moves the paragraph
  // outside the document instead, and the one after it the inherited token.
  EXPECT_THROW(build_link("第三条", context, tokens, 1, links, -1, nullptr), std::out_of_range);
  EXPECT_THROW(build_link("第三条", {document(), document().size()}, tokens, 0, links, -1, nullptr),
               std::out_of_range);
  // An inherited token outside the list.
  tokens[0].inherited_token_index = 5;
  EXPECT_THROW(build_link("第三条", context, tokens, 0, links, -1, nullptr), std::out_of_range);
  // A link whose token is not in the list cannot be rebuilt.
  tokens[0].inherited_token_index = -1;
  // The link records token index 9 while the list holds a single token, so the rebuild has nothing
  // to read it from and must throw rather than leave a half-built link.
  links.push_back(new_link(pos(9, 3, provision_detail(3), ProvisionLevel::Article), nullptr));
  links.back().component_tokens[0].index = 9;
  EXPECT_THROW(rebuild_last_link("第三条", context, tokens, links, -1, nullptr), std::out_of_range);
}

TEST(LinkBuilder, ResolveFreeTextKeys) {
  const std::vector<PositionKey> annexes = {PositionKey::from_text("h:bS10:::3:別表第一（第三条関係）:1")};
  auto link = [](std::string law_code) {
    Link l;
    l.law_code = std::move(law_code);
    l.position_key_from = "h:bS10:::3:別表第一";
    l.position_key_to = "h:bS10:::3:別表第九";
    return l;
  };
  // Three owners in one call: no law, the law under parse, and another law. The short name 別表第一 is
  // replaced by the document's full name with its bracketed addition for the first two, without
  // the trailing ":1" of the document's key. The third link must stay as it was, because its table
  // belongs to another text.
  std::vector<Link> links = {link(""), link("OWN"), link("OTHER")};
  resolve_free_text_keys(links, annexes, std::string("OWN"));
  const std::string resolved = PositionKey::from_text("h:bS10:::3:別表第一（第三条関係）").to_text();
  EXPECT_EQ(links[0].position_key_from, resolved);
  EXPECT_EQ(links[0].position_key_to, "h:bS10:::3:別表第九");  // no such annex
  EXPECT_EQ(links[1].position_key_from, resolved);
  EXPECT_EQ(links[2].position_key_from, "h:bS10:::3:別表第一");
  // Without a law code of the request only the law-less links are resolved.
  links = {link(""), link("OWN")};
  // With no law under parse, even OWN counts as another law, and its link keeps the short name.
  resolve_free_text_keys(links, annexes, std::nullopt);
  EXPECT_EQ(links[0].position_key_from, resolved);
  EXPECT_EQ(links[1].position_key_from, "h:bS10:::3:別表第一");
}

}  // namespace
}  // namespace law_links::link_builder
