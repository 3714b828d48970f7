/*
 * Checks the position-key operations with GoogleTest on keys written as text. Small builders turn
 * plain numbers into key text, `key` parses that text, and results are turned back into text so
 * that a failure prints a readable key. The PositionContext tests walk a ten-paragraph sample law
 * which `document()` builds anew for each of them, so a test may alter its own copy. A context
 * only borrows those records, so the vector has to outlive it. The remaining tests mostly run
 * tables of inputs and expected answers through comparisons, cuts, completion, annex search and
 * label reading.
 */
#include "law-links/engine/position.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "law-links/engine/test_paragraphs.hpp"
#include "law-links/numerals/glyph_series.hpp"
#include "law-links/numerals/order_series.hpp"

namespace law_links::position {
namespace {

using numerals::order_series::IrohaKataOrder;
using numerals::order_series::OrderStyle;
using numerals::order_series::style_code;
using numerals::order_pattern::CaseRule;
using numerals::order_pattern::OrderPattern;
using numerals::order_pattern::OrderPatternSet;

// Article key text: 条 項 号 numbers (main numbers only) and subdivisions.
std::string provision_key_text(int article_number, int paragraph_number = 0, int item_number = 0, std::vector<int> subitems = {}) {
  // Pads a short list with zeros so that the four reads below stay in range; a fifth entry would
  // be dropped silently.
  subitems.resize(4);
  return "h:hL30:::2:" + std::to_string(article_number) + ".0.0.0-" + std::to_string(paragraph_number) + ".0-" + std::to_string(item_number) +
         ".0.0-" + std::to_string(subitems[0]) + "-" + std::to_string(subitems[1]) + "-" + std::to_string(subitems[2]) +
         "-" + std::to_string(subitems[3]);
}
// Levels left out are written as 0, which the engine reads as not given: (1, 2) becomes
// "h:hK10:::1:1.0.0-2.0.0-0.0.0-0.0-0.0". The last two levels carry two numbers, the others three.
std::string heading_key_text(int part_number, int chapter_number = 0, int section_number = 0, int subsection_number = 0, int division_number = 0) {
  return "h:hK10:::1:" + std::to_string(part_number) + ".0.0-" + std::to_string(chapter_number) + ".0.0-" + std::to_string(section_number) +
         ".0.0-" + std::to_string(subsection_number) + ".0-" + std::to_string(division_number) + ".0";
}
PositionKey key(const std::string& text) { return PositionKey::from_text(text); }
// The text must hold an article key, since the result is dereferenced unchecked. Returning by
// value copies the detail out before the temporary key is destroyed.
FullProvisionDetail provision_detail_of(const std::string& text) { return *key(text).detail.provision(); }
HeadingDetail heading_detail_of(const std::string& text) { return *key(text).detail.heading(); }

using test_paragraphs::keyed;

// 0 第一章; 1 art 4 ¶1; 2 art 4 ¶2; 3 art 5 ¶1; 4 art 5 ¶2; 5 (no key);
// 6 art 6 ¶1; 7 第二章; 8 art 7 ¶1; 9 別表第一.
std::vector<ParagraphInfo> document() {
  // The order of the entries matters: the second argument of `keyed` is the place of the governing
  // heading in this vector, and the tests address paragraphs by place. Inserting an entry shifts
  // both.
  std::vector<ParagraphInfo> d;
  d.push_back(keyed(heading_key_text(0, 1)));
  d.push_back(keyed(provision_key_text(4, 1), 0));
  d.push_back(keyed(provision_key_text(4, 2), 0));
  d.push_back(keyed(provision_key_text(5, 1), 0));
  d.push_back(keyed(provision_key_text(5, 2), 0));
  d.push_back(keyed("", 0));
  d.push_back(keyed(provision_key_text(6, 1), 0));
  d.push_back(keyed(heading_key_text(0, 2)));
  d.push_back(keyed(provision_key_text(7, 1), 7));
  d.push_back(keyed("h:bS10:::3:別表第一", 7));
  for (std::size_t i = 0; i < d.size(); ++i) d[i].index = i;
  return d;
}

// Folds a missing key into the word "none", so one comparison checks both presence and content. No
// key text here can be mistaken for it, as they all begin with "h:".
std::string text_of(const std::optional<PositionKey>& k) { return k ? k->to_text() : "none"; }

TEST(PositionContext, HeadingKeyAndKindLookups) {
  const auto doc = document();
  const PositionContext at_art5{doc, 4};
  EXPECT_EQ(text_of(at_art5.heading_key()), heading_key_text(0, 1));
  EXPECT_EQ(text_of(PositionContext{doc, 7}.heading_key()), heading_key_text(0, 2));  // a heading is its own
  auto no_heading = doc;
  no_heading[4].heading_index.reset();
  // Paragraph 0 is still a chapter heading before this one, yet the answer is none: the heading
  // comes from `heading_index` alone, not from a backward search.
  EXPECT_EQ(text_of(PositionContext{no_heading, 4}.heading_key()), "none");
  // The record does carry `heading_index` 0, but a paragraph without a key gets no heading key
  // through it.
  EXPECT_EQ(text_of(PositionContext{doc, 5}.heading_key()), "none");  // no key of its own

  EXPECT_EQ(text_of(at_art5.key_of_kind(PositionKind::Heading)), heading_key_text(0, 1));
  // Unlike `heading_key`, this lookup searches backwards, so from the keyless paragraph 5 it
  // reaches article 5 paragraph 2 at place 4.
  EXPECT_EQ(text_of(PositionContext{doc, 5}.key_of_kind(PositionKind::Provision)), provision_key_text(5, 2));
  // A free-text current paragraph answers only for FreeText.
  const PositionContext at_annex{doc, 9};
  // Article 7 stands just before the annex at place 8, but an annex does not belong to the article
  // it follows.
  EXPECT_EQ(text_of(at_annex.key_of_kind(PositionKind::Provision)), "none");
  EXPECT_EQ(text_of(at_annex.key_of_kind(PositionKind::FreeText)), "h:bS10:::3:別表第一");

  EXPECT_EQ(at_art5.last_of_kind(PositionKind::Heading, 4), std::optional<std::size_t>(0));
  EXPECT_EQ(at_art5.next_of_kind(PositionKind::Provision, 4), std::optional<std::size_t>(6));  // 5 has no key
  // The search starts strictly before the given place: 6 is itself an article paragraph and is not
  // returned, 5 has no key, so 4 answers.
  EXPECT_EQ(at_art5.prev_of_kind(PositionKind::Provision, 6), std::optional<std::size_t>(4));
  EXPECT_EQ(at_art5.prev_of_kind(PositionKind::Provision, 0), std::nullopt);
  EXPECT_EQ(at_art5.next_of_kind(PositionKind::FreeText, 9), std::nullopt);
}

TEST(PositionContext, IsCurrentAtEachLevel) {
  const auto doc = document();
  const PositionKey art5_p2 = key(provision_key_text(5, 2));
  for (std::size_t i : {3u, 4u}) {
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping;
    // the comma in `{doc, i}` would otherwise split the macro argument.
    EXPECT_TRUE((PositionContext{doc, i}.is_current(art5_p2, ProvisionLevel::Article, HeadingLevel::None))) << i;
  }
  // Place 3 is paragraph 1 of article 5, so it matches the key at Article level above but no
  // longer once the 項 numbers 1 and 2 are compared.
  EXPECT_FALSE((PositionContext{doc, 3}.is_current(art5_p2, ProvisionLevel::Paragraph, HeadingLevel::None)));
  EXPECT_TRUE((PositionContext{doc, 4}.is_current(art5_p2, ProvisionLevel::Paragraph, HeadingLevel::None)));
  EXPECT_FALSE((PositionContext{doc, 6}.is_current(art5_p2, ProvisionLevel::Article, HeadingLevel::None)));
  EXPECT_FALSE((PositionContext{doc, 5}.is_current(art5_p2, ProvisionLevel::Article, HeadingLevel::None)));  // no key
  // Headings through the paragraph's heading; free text by equal texts.
  EXPECT_TRUE((PositionContext{doc, 4}.is_current(key(heading_key_text(0, 1)), ProvisionLevel::None, HeadingLevel::Chapter)));
  // Place 8 has its heading at place 7, which is chapter 2, so chapter 1 does not match.
  EXPECT_FALSE((PositionContext{doc, 8}.is_current(key(heading_key_text(0, 1)), ProvisionLevel::None, HeadingLevel::Chapter)));
  // At Part level only the 編 numbers are compared. Both are 0 here, so the differing chapters 1
  // and 2 play no role.
  EXPECT_TRUE((PositionContext{doc, 8}.is_current(key(heading_key_text(0, 1)), ProvisionLevel::None, HeadingLevel::Part)));
  EXPECT_TRUE((PositionContext{doc, 9}.is_current(key("h:bS10:::3:別表第一"), ProvisionLevel::None, HeadingLevel::None)));
  EXPECT_FALSE((PositionContext{doc, 9}.is_current(key("h:bS10:::3:別表第二"), ProvisionLevel::None, HeadingLevel::None)));
}

TEST(PositionContext, IsCurrentWithin) {
  const auto doc = document();
  // Fixes both ends at Article and Chapter level, so the cases differ only in place and range. The
  // level that applies follows from the family of the keys.
  const auto within = [&](std::size_t at, const std::string& from, const std::string& to) {
    return PositionContext{doc, at}.is_current_within(key(from), key(to), ProvisionLevel::Article, ProvisionLevel::Article,
                                                      HeadingLevel::Chapter, HeadingLevel::Chapter);
  };
  EXPECT_TRUE(within(4, provision_key_text(4), provision_key_text(5)));
  EXPECT_FALSE(within(6, provision_key_text(4), provision_key_text(5)));
  // An article paragraph is tested against a heading range through its own heading: place 8 lies
  // under chapter 2, the lower end, and both ends count as inside.
  EXPECT_TRUE(within(8, heading_key_text(0, 2), heading_key_text(0, 3)));
  EXPECT_FALSE(within(4, heading_key_text(0, 2), heading_key_text(0, 3)));
  EXPECT_TRUE(within(9, "h:bS10:::3:別表", "h:bS10:::3:別表第二"));  // a prefix ranks first
  EXPECT_FALSE(within(5, provision_key_text(1), provision_key_text(9)));                  // no key
}

TEST(PositionContext, NthPositions) {
  // Not const, because the exclude flags are changed further down. They are set in place without
  // resizing the vector, so the contexts' borrowed view stays valid.
  auto doc = document();
  const PositionContext at_art5_p2{doc, 4};
  // Paragraph 1 of the same article is passed over.
  EXPECT_EQ(text_of(at_art5_p2.nth_prev_position(PositionKind::Provision, ProvisionLevel::Article, std::nullopt, 1)),
            provision_key_text(4, 2));
  // At Paragraph level the two paragraphs of article 5 are different positions, so the neighbour
  // at place 3 now counts.
  EXPECT_EQ(text_of(at_art5_p2.nth_prev_position(PositionKind::Provision, ProvisionLevel::Paragraph, std::nullopt, 1)),
            provision_key_text(5, 1));
  // Walking on from place 4, the keyless 5 is skipped, article 6 counts as the first, the chapter
  // heading at 7 is of another kind, and article 7 is the second.
  EXPECT_EQ(text_of(at_art5_p2.nth_next_position(PositionKind::Provision, ProvisionLevel::Article, std::nullopt, 2)),
            provision_key_text(7, 1));
  EXPECT_EQ(text_of(at_art5_p2.nth_next_position(PositionKind::Provision, ProvisionLevel::Article, std::nullopt, 0)),
            provision_key_text(6, 1));  // 0 counts as 1
  // Both paragraphs of article 4 are one position at Article level, so only one article precedes
  // article 5 and a count of 2 runs out.
  EXPECT_EQ(text_of(at_art5_p2.nth_prev_position(PositionKind::Provision, ProvisionLevel::Article, std::nullopt, 2)), "none");
  // Without the limit of the asked kind there is no answer.
  EXPECT_EQ(text_of(at_art5_p2.nth_prev_position(PositionKind::Provision, std::nullopt, HeadingLevel::None, 1)), "none");
  // Counting starts from the chapter that holds place 8, chapter 2. Its heading at place 7 is
  // therefore the same position and is passed over, leaving chapter 1.
  EXPECT_EQ(text_of(PositionContext{doc, 8}.nth_prev_position(PositionKind::Heading, std::nullopt, HeadingLevel::Chapter, 1)),
            heading_key_text(0, 1));
  // An excluded paragraph is never the answer.
  doc[2].exclude = true;
  // Both paragraphs of article 4 are now excluded, and nothing else of the kind lies before
  // article 5.
  doc[1].exclude = true;
  EXPECT_EQ(text_of(PositionContext{doc, 4}.nth_prev_position(PositionKind::Provision, ProvisionLevel::Article, std::nullopt, 1)),
            "none");
  // Paragraph 2 stays excluded, so the answer for article 4 moves to its paragraph 1. The key
  // returned is that of the paragraph reached, not one cut to the article.
  doc[1].exclude = false;
  EXPECT_EQ(text_of(PositionContext{doc, 4}.nth_prev_position(PositionKind::Provision, ProvisionLevel::Article, std::nullopt, 1)),
            provision_key_text(4, 1));
}

TEST(Position, CompareProvisionsAtEachLevel) {
  struct Case {
    std::string a, b;
    ProvisionLevel level;
    int sign;
  };
  // A level does not simply cut the list of numbers. Paragraph 2 against 5 is equal at Article,
  // and item 7 against 1 is equal at Paragraph, yet a subdivision still decides at Article. None
  // compares the 条 number too.
  const std::vector<Case> cases = {
      // Subdivisions take part at Article.
      {provision_key_text(3, 0, 0, {1}), provision_key_text(3), ProvisionLevel::Article, 1},
      {provision_key_text(3, 0, 0, {1}), provision_key_text(3), ProvisionLevel::Subitem1, 1},
      {provision_key_text(3, 0, 0, {1, 2}), provision_key_text(3, 0, 0, {1, 1}), ProvisionLevel::Subitem1, 0},
      {provision_key_text(3, 0, 0, {1, 2}), provision_key_text(3, 0, 0, {1, 1}), ProvisionLevel::Subitem2, 1},
      {provision_key_text(3, 0, 0, {1, 1, 1, 2}), provision_key_text(3, 0, 0, {1, 1, 1, 1}), ProvisionLevel::Subitem3, 0},
      {provision_key_text(3, 0, 0, {1, 1, 1, 2}), provision_key_text(3, 0, 0, {1, 1, 1, 1}), ProvisionLevel::Subitem4, 1},
      {provision_key_text(3, 2), provision_key_text(3, 5), ProvisionLevel::Article, 0},
      {provision_key_text(3, 2), provision_key_text(3, 5), ProvisionLevel::Paragraph, -1},
      {provision_key_text(3, 2, 7), provision_key_text(3, 2, 1), ProvisionLevel::Paragraph, 0},
      {provision_key_text(3, 2, 7), provision_key_text(3, 2, 1), ProvisionLevel::Item, 1},
      {provision_key_text(2), provision_key_text(9), ProvisionLevel::None, -1},
  };
  for (const auto& c : cases) {
    const auto d = compare_provisions(provision_detail_of(c.a), provision_detail_of(c.b), c.level);
    // Reduces the difference to -1, 0 or 1, since the table states only the direction.
    EXPECT_EQ((d > 0) - (d < 0), c.sign) << c.a << " vs " << c.b << " at " << name_of(c.level);
  }
  // Pins the size as well as the sign: 2 - 9 gives -7.
  EXPECT_EQ(compare_provisions(provision_detail_of(provision_key_text(2)), provision_detail_of(provision_key_text(9)), ProvisionLevel::Article), -7);
}

TEST(Position, CompareHeadingsAtEachLevel) {
  struct Case {
    std::string a, b;
    HeadingLevel level;
    int want;
  };
  // Here the exact difference is expected. Section 5 against 3 is invisible at Chapter and gives 2
  // at Section; None goes down to the last level, so division 9 against 1 gives 8.
  const std::vector<Case> cases = {
      {heading_key_text(1, 2), heading_key_text(1, 3), HeadingLevel::Part, 0},
      {heading_key_text(1, 2), heading_key_text(1, 3), HeadingLevel::Chapter, -1},
      {heading_key_text(1, 2, 5), heading_key_text(1, 2, 3), HeadingLevel::Chapter, 0},
      {heading_key_text(1, 2, 5), heading_key_text(1, 2, 3), HeadingLevel::Section, 2},
      {heading_key_text(1, 2, 3, 4, 9), heading_key_text(1, 2, 3, 4, 1), HeadingLevel::Subsection, 0},
      {heading_key_text(1, 2, 3, 4, 9), heading_key_text(1, 2, 3, 4, 1), HeadingLevel::Division, 8},
      {heading_key_text(1, 2, 3, 4, 9), heading_key_text(1, 2, 3, 4, 1), HeadingLevel::None, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_headings(heading_detail_of(c.a), heading_detail_of(c.b), c.level), c.want) << c.a << " vs " << c.b;
}

TEST(Position, LevelsCutsAndCompletion) {
  EXPECT_EQ(provision_level_of(key(provision_key_text(1, 1, 1, {1, 2}))), ProvisionLevel::Subitem2);
  EXPECT_EQ(provision_level_up_to_item(key(provision_key_text(1, 1, 1, {1, 2}))), ProvisionLevel::Item);
  EXPECT_EQ(provision_level_up_to_item(key(provision_key_text(1, 2))), ProvisionLevel::Paragraph);
  EXPECT_EQ(provision_level_up_to_item(key(heading_key_text(1))), ProvisionLevel::None);

  // Cutting keeps the named level itself and clears what lies below: 1-2-3-4-5 cut at Chapter
  // leaves part 1, chapter 2.
  EXPECT_EQ(cut_heading_below(key(heading_key_text(1, 2, 3, 4, 5)), HeadingLevel::Chapter).to_text(), heading_key_text(1, 2));
  EXPECT_EQ(cut_heading_below(key(heading_key_text(1, 2, 3, 4, 5)), HeadingLevel::Division).to_text(), heading_key_text(1, 2, 3, 4, 5));
  EXPECT_EQ(cut_provision_below(key(provision_key_text(5, 2, 1, {1, 2})), ProvisionLevel::Paragraph).to_text(), provision_key_text(5, 2));
  EXPECT_EQ(cut_provision_below(key(provision_key_text(5, 2, 1, {1, 2})), ProvisionLevel::Subitem1).to_text(), provision_key_text(5, 2, 1, {1}));
  EXPECT_EQ(cut_provision_below(key(heading_key_text(1, 2, 3)), ProvisionLevel::Article).to_text(), heading_key_text(1, 2, 3));  // other family

  struct Case {
    std::string key, context, want;
  };
  // Only levels above the highest given one are taken from the context. Item 3 alone in the
  // context of article 5, paragraph 2, item 1 becomes 5-2-3; paragraph 4 alone becomes 5-4, and
  // the context's item is not carried down beneath it.
  const std::vector<Case> cases = {
      {provision_key_text(0, 0, 3), provision_key_text(5, 2, 1), provision_key_text(5, 2, 3)},
      {provision_key_text(0, 4), provision_key_text(5, 2, 1), provision_key_text(5, 4)},
      {provision_key_text(0, 0, 0, {0, 2}), provision_key_text(5, 2, 1, {3, 4}), provision_key_text(5, 2, 1, {3, 2})},
      {provision_key_text(0), provision_key_text(5, 2, 1, {1, 2, 3, 4}), provision_key_text(5, 2, 1, {1, 2, 3})},  // never the fourth
      {provision_key_text(7, 0, 3), provision_key_text(5, 2, 1), provision_key_text(7, 0, 3)},                      // has its article
      {heading_key_text(0, 0, 2), heading_key_text(1, 3, 1), heading_key_text(1, 3, 2)},
      {heading_key_text(0, 0, 0, 0, 2), heading_key_text(1, 3, 1, 4, 5), heading_key_text(1, 3, 1, 4, 2)},
      {provision_key_text(0, 0, 3), heading_key_text(1, 3), provision_key_text(0, 0, 3)},  // families differ
  };
  for (const auto& c : cases) {
    // A fresh, non-const key for each case, because `complete_from` writes into its first
    // argument.
    PositionKey k = key(c.key);
    complete_from(k, key(c.context));
    EXPECT_EQ(k.to_text(), c.want) << c.key;
  }
}

TEST(Position, ComparisonsFromTheTop) {
  // The second key begins at 項, so article 9 is ignored: 3 - 3 is 0, then 2 - 1 gives 1. Swapping
  // the arguments would compare from 条 instead.
  EXPECT_EQ(compare_from_top(key(provision_key_text(9, 3, 2)), key(provision_key_text(0, 3, 1))), 1);
  EXPECT_EQ(compare_from_top(key(provision_key_text(9, 3, 2)), key(provision_key_text(0, 0, 0))), 0);
  EXPECT_EQ(compare_from_top(key(provision_key_text(9, 3, 2)), key(heading_key_text(1))), 0);
  // Starts at the section, the highest level the second key gives: 4 - 2 is 2, whatever the part
  // and chapter are.
  EXPECT_EQ(compare_from_top(key(heading_key_text(1, 1, 4)), key(heading_key_text(0, 0, 2))), 2);

  EXPECT_TRUE(has_top_level_of(key(provision_key_text(9, 3)), key(provision_key_text(0, 1))));
  EXPECT_FALSE(has_top_level_of(key(provision_key_text(9)), key(provision_key_text(0, 1))));
  // A second key without numbers has no top level to look for, so the answer is false.
  EXPECT_FALSE(has_top_level_of(key(provision_key_text(9)), key(provision_key_text(0))));
  EXPECT_TRUE(has_top_level_of(key(provision_key_text(9)), key(heading_key_text(1))));
  EXPECT_TRUE(has_top_level_of(key("h:bS10:::3:別表"), key(provision_key_text(1))));

  EXPECT_TRUE(same_position(key(provision_key_text(3, 1)), key(provision_key_text(3, 1))));
  EXPECT_FALSE(same_position(key(provision_key_text(3, 1)), key(provision_key_text(3, 2))));
  EXPECT_TRUE(same_position(key("h:bS10:::3:別表"), key("h:bS10:::3:別表")));
  // Identical keys are not the same position when they name nothing: an empty free text does not
  // match itself, nor does a whole-law key, whose detail kind is "0".
  EXPECT_FALSE(same_position(key("h:bS10:::3:"), key("h:bS10:::3:")));
  EXPECT_FALSE(same_position(whole_law_key(), whole_law_key()));

  EXPECT_TRUE(same_upper_levels(key(provision_key_text(3, 1)), key(provision_key_text(3, 2)), ProvisionLevel::Paragraph));
  // Item level also compares the 項 numbers, 1 and 2 here, which Paragraph level leaves out.
  EXPECT_FALSE(same_upper_levels(key(provision_key_text(3, 1)), key(provision_key_text(3, 2)), ProvisionLevel::Item));
  EXPECT_FALSE(same_upper_levels(key(provision_key_text(3)), key(provision_key_text(4)), ProvisionLevel::Paragraph));
  EXPECT_TRUE(same_upper_levels(key(provision_key_text(3)), key(provision_key_text(4)), ProvisionLevel::Article));
  EXPECT_TRUE(same_upper_levels(key("h:bS10:::3:別表"), key(provision_key_text(4)), ProvisionLevel::Item));
}

TEST(Position, AnnexKeys) {
  EXPECT_EQ(annexed_table_key("別表第一").to_text(), "h:bS10:::3:別表第一");
  EXPECT_EQ(appendix_key("付録").to_text(), "h:fU10:::3:付録");
  EXPECT_EQ(form_key("様式第一号").to_text(), "h:yT10:::3:様式第一号");
  EXPECT_EQ(whole_law_key().to_text(), "h:A:::0:");

  // Order is part of the test. The first key has the text 別表第一 as well, but the search must pass
  // over its "h:kS10" prefix and answer with the second, whose trailing numbers 4 and 5-6 come
  // back cleared.
  std::vector<PositionKey> keys = {key("h:kS10:::3:別表第一"), key("h:bS10:::3:別表第一:4:5-6"),
                                   key("h:yT10:::3:別記様式第２号"), key("h:bS10:::3:別表第三の２"),
                                   key("h:bS10:::3:別表１―２")};
  struct Case {
    std::string query, want;
  };
  // Digits and dashes are unified only for comparing; the answer keeps the key's own spelling, as
  // in 別記様式第２号 for the query 様式第二号. An empty query must give none, although every text begins with
  // it.
  const std::vector<Case> cases = {
      {"別表第一（第三条関係）", "h:bS10:::3:別表第一"},  // the fourth try, numbers cleared
      {"別表第１", "h:bS10:::3:別表第一"},                 // numerals compared as digits
      {"別表第三", "h:bS10:::3:別表第三の２"},             // by prefix
      {"様式第二号", "h:yT10:::3:別記様式第２号"},         // with 別記 before it
      {"別紙別表第一", "h:bS10:::3:別表第一"},             // without its lead
      {"別表１－２", "h:bS10:::3:別表１―２"},
      {"別表第九", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(find_annex_key(keys, c.query)), c.want) << c.query;
  EXPECT_EQ(text_of(find_annex_key({}, "別表第一")), "none");
  // Without prefix mode the texts must be equal, so 別表第三 no longer finds 別表第三の２.
  EXPECT_EQ(text_of(match_annex_key(keys, "別表第三", false)), "none");
}

TEST(Position, ReadItemSubdivision) {
  std::array<OrderPatternSet, 4> sets;
  std::vector<OrderPattern> iroha;
  iroha.push_back(OrderPattern::with_affixes(std::make_unique<IrohaKataOrder>(), 3, style_code(OrderStyle::Bare),
                                             CaseRule::Either));
  std::vector<OrderPattern> paren;
  paren.push_back(OrderPattern::with_affixes(std::make_unique<numerals::glyph_series::NumberOrder>(), 3,
                                             style_code(OrderStyle::FullWidthParen), CaseRule::Either));
  // Sets 2 and 3 stay empty, which also checks that levels without patterns are skipped and not
  // taken as a failure.
  sets[0].replace(std::move(iroha));
  sets[1].replace(std::move(paren));

  const std::u32string text = U"第一号ロ（２）及び（１）";
  auto both = read_item_subdivision(text, 3, sets, ProvisionLevel::None);
  ASSERT_TRUE(both);
  // From place 3, ロ takes one character and is the second in イロハ order; （２） takes three more.
  // Reading stops at 及.
  EXPECT_EQ(both->length, 4u);
  EXPECT_EQ(both->recorded_length, 4u);
  EXPECT_EQ(both->detail.subitem1, 2u);
  EXPECT_EQ(both->detail.subitem2, 2u);

  auto limited = read_item_subdivision(text, 3, sets, ProvisionLevel::Subitem1);
  ASSERT_TRUE(limited);
  // The limit restricts what is recorded, not what is read: all four characters are consumed, but
  // only ロ counts for `recorded_length`, and the second number stays 0.
  EXPECT_EQ(limited->length, 4u);
  EXPECT_EQ(limited->recorded_length, 1u);
  EXPECT_EQ(limited->detail.subitem2, 0u);

  // Set 1 does not match here and is skipped; set 2 reads the label.
  auto second = read_item_subdivision(text, 9, sets, ProvisionLevel::Subitem2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->detail.subitem1, 0u);
  EXPECT_EQ(second->detail.subitem2, 1u);
  EXPECT_EQ(second->length, 3u);

  // Place 0 holds 第, which no set matches, so there is no answer at all, not one of length 0. The
  // same goes for empty text and for a start at the very end.
  EXPECT_FALSE(read_item_subdivision(text, 0, sets, ProvisionLevel::None));
  EXPECT_FALSE(read_item_subdivision(U"", 0, sets, ProvisionLevel::None));
  EXPECT_FALSE(read_item_subdivision(text, text.size(), sets, ProvisionLevel::None));
}

}  // namespace
}  // namespace law_links::position
