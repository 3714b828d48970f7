/*
 * Tests the notation reader and the tagging by last character with tables, and the reader's debug
 * records with a capturing log sink. A helper builds readers with none, one or two order sets,
 * since what may follow an item depends on them. Each row of the limits table gets a reader that
 * has already parsed something else, so stale results show up. The log test clears the captured
 * lines between parses, so each comparison sees one call only.
 */
#include "law-links/engine/article_notation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "law-links/numerals/glyph_series.hpp"
#include "law-links/numerals/order_series.hpp"
#include "platform/log/log.hpp"

namespace law_links::article_notation {
namespace {

using numerals::position_key::PositionDetail;
using numerals::order_series::IrohaKataOrder;
using numerals::order_series::OrderStyle;
using numerals::order_series::style_code;
using numerals::order_pattern::CaseRule;

enum Sets { kNoSets, kIroha, kIrohaAndParenNumbers };

// The first set reads bare katakana such as イ, the second numbers in full-width brackets such as
// （１）. They serve the first and second level below an item: 第一号イ（１） with both sets gives 1 for the
// item, 1 for イ and 1 for （１）.
NotationReader parser_with(Sets sets) {
  NotationReader p;
  if (sets != kNoSets) {
    std::vector<OrderPattern> iroha;
    iroha.push_back(OrderPattern::with_affixes(std::make_unique<IrohaKataOrder>(), 3,
                                               style_code(OrderStyle::Bare), CaseRule::Either));
    p.set_orders1(std::move(iroha));
  }
  if (sets == kIrohaAndParenNumbers) {
    // Filled only together with the first set, as the bracketed numbers are tested one level below
    // イ.
    std::vector<OrderPattern> paren;
    paren.push_back(OrderPattern::with_affixes(std::make_unique<numerals::glyph_series::NumberOrder>(), 3,
                                               style_code(OrderStyle::FullWidthParen), CaseRule::Either));
    p.set_orders2(std::move(paren));
  }
  return p;
}

struct Case {
  std::string text;
  Sets sets;
  ProvisionLevel provision_level;
  HeadingLevel heading_level;
  bool found;
  std::string detail;  // the detail's key text
  bool is_provision;
  // Counted in characters. The limited length covers only the part whose numbers were recorded, so
  // it is at most the length.
  std::size_t start, length, limited;
};

// A limit changes what is recorded, not what is matched. 第三条第二項第一号 limited to Paragraph still has
// length 9, but its limited length is 6 and the item stays 0 in the key text. With the limit None
// all numbers are recorded.
TEST(NotationReader, LevelLimits) {
  const std::vector<Case> cases = {
      {"第三条の二第二項", kNoSets, ProvisionLevel::None, HeadingLevel::None, true, "3.2.0.0-2.0-0.0.0-0-0-0-0", true, 0, 8, 8},
      {"第三条第二項第一号", kNoSets, ProvisionLevel::Paragraph, HeadingLevel::None, true, "3.0.0.0-2.0-0.0.0-0-0-0-0", true, 0, 9, 6},
      {"第二項", kNoSets, ProvisionLevel::Article, HeadingLevel::None, true, "0.0.0.0-0.0-0.0.0-0-0-0-0", true, 0, 3, 0},
      {"第三条第二項", kNoSets, ProvisionLevel::Article, HeadingLevel::None, true, "3.0.0.0-0.0-0.0.0-0-0-0-0", true, 0, 6, 3},
      {"第一号イ", kIroha, ProvisionLevel::Item, HeadingLevel::None, true, "0.0.0.0-0.0-1.0.0-0-0-0-0", true, 0, 4, 3},
      {"第一号イ", kIroha, ProvisionLevel::Subitem1, HeadingLevel::None, true, "0.0.0.0-0.0-1.0.0-1-0-0-0", true, 0, 4, 4},
      {"第一号イ（１）", kIrohaAndParenNumbers, ProvisionLevel::Subitem2, HeadingLevel::None, true,
       "0.0.0.0-0.0-1.0.0-1-1-0-0", true, 0, 7, 7},
      {"第一号イ（１）", kIrohaAndParenNumbers, ProvisionLevel::Subitem1, HeadingLevel::None, true,
       "0.0.0.0-0.0-1.0.0-1-0-0-0", true, 0, 7, 4},
      // No subdivision after an article, and no pre-scan before the notation.
      {"第一条イ", kIroha, ProvisionLevel::None, HeadingLevel::None, true, "1.0.0.0-0.0-0.0.0-0-0-0-0", true, 0, 3, 3},
      {"第二項イ", kIroha, ProvisionLevel::None, HeadingLevel::None, true, "0.0.0.0-2.0-0.0.0-0-0-0-0", true, 0, 3, 3},
      {"イ　第一号", kIroha, ProvisionLevel::None, HeadingLevel::None, true, "0.0.0.0-0.0-1.0.0-0-0-0-0", true, 2, 3, 3},
      {"第一章第二節第三款", kNoSets, ProvisionLevel::None, HeadingLevel::Section, true, "0.0.0-1.0.0-2.0.0-0.0-0.0", false, 0, 9,
       6},
      {"第二章", kNoSets, ProvisionLevel::None, HeadingLevel::Part, true, "0.0.0-0.0.0-0.0.0-0.0-0.0", false, 0, 3, 0},
      {"第二目", kNoSets, ProvisionLevel::None, HeadingLevel::Subsection, true, "0.0.0-0.0.0-0.0.0-0.0-0.0", false, 0, 3, 0},
      // 節 and 款 measure by their recorded end like every other level.
      {"第二節第一款", kNoSets, ProvisionLevel::None, HeadingLevel::Section, true, "0.0.0-0.0.0-2.0.0-0.0-0.0", false, 0, 6, 3},
      {"第二節第一款", kNoSets, ProvisionLevel::None, HeadingLevel::Chapter, true, "0.0.0-0.0.0-0.0.0-0.0-0.0", false, 0, 6, 0},
      {"第一款第二目", kNoSets, ProvisionLevel::None, HeadingLevel::None, true, "0.0.0-0.0.0-0.0.0-1.0-2.0", false, 0, 6, 6},
      // The article limit does not govern headings, nor the reverse.
      {"第二章", kNoSets, ProvisionLevel::Article, HeadingLevel::None, true, "0.0.0-2.0.0-0.0.0-0.0-0.0", false, 0, 3, 3},
      {"第二項", kNoSets, ProvisionLevel::None, HeadingLevel::Part, true, "0.0.0.0-2.0-0.0.0-0-0-0-0", true, 0, 3, 3},
      {"前項の規定", kNoSets, ProvisionLevel::None, HeadingLevel::None, false, "", false, 0, 0, 0},
      {"", kNoSets, ProvisionLevel::None, HeadingLevel::None, false, "", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A new reader for each row, because the order sets differ between rows.
    auto p = parser_with(c.sets);
    // A previous result never leaks into the next.
    ASSERT_TRUE(p.parse("第九条第九項", ProvisionLevel::None, HeadingLevel::None));
    // The parse before this one left 9 for article and paragraph and a length of 6. For 前項の規定 and
    // the empty text, which are not found, all of that must be gone again.
    EXPECT_EQ(p.parse(c.text, c.provision_level, c.heading_level), c.found) << c.text;
    EXPECT_EQ(p.detail.to_text(), c.detail) << c.text;
    // Being found and having numbers are different things: 第二項 limited to Article is found with a
    // key of zeros only, and its detail must still not be None.
    EXPECT_EQ(p.detail.is_none(), !c.found) << c.text;
    EXPECT_EQ(p.is_provision, c.is_provision) << c.text;
    EXPECT_EQ(p.match_start, c.start) << c.text;
    EXPECT_EQ(p.match_length, c.length) << c.text;
    EXPECT_EQ(p.limited_length, c.limited) << c.text;
  }
}

// 目 alone is three bytes, the shortest text that can be tagged. The text ab stops at the length
// test, while 同法 is long enough but ends in a character without a level.
TEST(NotationReader, ApplyHeadingLevel) {
  struct Level {
    std::string text;
    // An empty optional means that the field must stay unset. A tagged row therefore also checks
    // that the level of the other kind was not filled in.
    std::optional<PositionKind> kind;
    std::optional<ProvisionLevel> provision_level;
    std::optional<HeadingLevel> heading_level;
  };
  const std::vector<Level> cases = {
      {"同条", PositionKind::Provision, ProvisionLevel::Article, std::nullopt},
      {"次項", PositionKind::Provision, ProvisionLevel::Paragraph, std::nullopt},
      {"前号", PositionKind::Provision, ProvisionLevel::Item, std::nullopt},
      {"この編", PositionKind::Heading, std::nullopt, HeadingLevel::Part},
      {"本章", PositionKind::Heading, std::nullopt, HeadingLevel::Chapter},
      {"前節", PositionKind::Heading, std::nullopt, HeadingLevel::Section},
      {"前款", PositionKind::Heading, std::nullopt, HeadingLevel::Subsection},
      {"目", PositionKind::Heading, std::nullopt, HeadingLevel::Division},
      {"同法", std::nullopt, std::nullopt, std::nullopt},
      {"ab", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh token for each row; tagging does not clear fields, so a reused one would carry
    // levels over from the row before.
    ArticleTextToken t;
    apply_heading_level(t, c.text);
    EXPECT_EQ(t.position_kind, c.kind) << c.text;
    EXPECT_EQ(t.provision_level, c.provision_level) << c.text;
    EXPECT_EQ(t.heading_level, c.heading_level) << c.text;
  }
}

// Keeps the messages sent to the reader's log target and drops those of other targets, so
// unrelated logging cannot disturb the comparisons.
struct Capture : platform::log::Sink {
  std::mutex mu;
  std::vector<std::string> lines;
  void on_event(const platform::log::EventRecord& e) override {
    if (e.target != kLogTarget) return;
    // Guards against events arriving from several threads. The test itself reads the lines without
    // the lock, right after a parse, so it relies on the records being delivered before the parse
    // returns.
    std::lock_guard lock(mu);
    lines.emplace_back(e.message);
  }
  void on_span_end(const platform::log::SpanData&) override {}
};

TEST(NotationReader, NumeralLookupDebugRecords) {
  auto sink = std::make_shared<Capture>();
  platform::log::add_sink(sink);
  // The reader attaches its trace only when debug is enabled for its target, so without this
  // filter no records would come. The filter names a leading part of that target.
  ASSERT_TRUE(platform::log::install(*platform::log::Filter::parse("tarn_core::poskey=debug")));
  NotationReader p;
  // 前 before 項 is no numeral: one lengths record, one step record.
  EXPECT_FALSE(p.parse("一a前項", ProvisionLevel::None, HeadingLevel::None));
  // The characters of 一a前項 take 3, 1, 3 and 3 bytes. The step record gives the character where the
  // lookup began, the one looked at, its byte offset and its byte length: 前 is character 2, and 3
  // + 1 bytes stand before it.
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"[3, 1, 3, 3]", "2, 2, 4, 3"}));
  sink->lines.clear();
  // A text without numerals is not looked into.
  EXPECT_FALSE(p.parse("前項", ProvisionLevel::None, HeadingLevel::None));
  EXPECT_TRUE(sink->lines.empty());
  sink->lines.clear();
  // Blanks are walked over; the numeral ends the walk.
  EXPECT_TRUE(p.parse("三　条", ProvisionLevel::None, HeadingLevel::None));
  // The lookup begins at the full-width blank, character 1 at byte 3, three bytes long. 三 itself
  // adds no step record, though the parse succeeds by it.
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"[3, 3, 3]", "1, 1, 3, 3"}));
}

}  // namespace
}  // namespace law_links::article_notation
