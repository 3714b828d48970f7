#include "law-links/engine/pos_jkg_hss_parser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/log.hpp"
#include "law-links/numerals/lumo_sint_order.hpp"
#include "law-links/numerals/pavo_order.hpp"

namespace law_links::poskey::pos_jkg_hss_parser {
namespace {

using numerals::pavo::poskey::PavoPosKeyDetail;
using numerals::util::pavo_order::IrohaKataOrder;
using numerals::util::pavo_order::OrderStyle;
using numerals::util::pavo_order::style_code;
using numerals::util::pavo_order_pattern::CaseRule;

enum Sets { kNoSets, kIroha, kIrohaAndParenNumbers };

PosJkgHssParser parser_with(Sets sets) {
  PosJkgHssParser p;
  if (sets != kNoSets) {
    std::vector<OrderPattern> iroha;
    iroha.push_back(OrderPattern::with_affixes(std::make_unique<IrohaKataOrder>(), 3,
                                               style_code(OrderStyle::Bare), CaseRule::Either));
    p.set_orders1(std::move(iroha));
  }
  if (sets == kIrohaAndParenNumbers) {
    std::vector<OrderPattern> paren;
    paren.push_back(OrderPattern::with_affixes(std::make_unique<numerals::lumo::sys::sint::NumberOrder>(), 3,
                                               style_code(OrderStyle::ZenParen), CaseRule::Either));
    p.set_orders2(std::move(paren));
  }
  return p;
}

struct Case {
  std::string text;
  Sets sets;
  JkgLevel jkg;
  HssLevel hss;
  bool found;
  std::string detail;  // the detail's key text
  bool is_jkg;
  std::size_t start, length, limited;
};

TEST(PosJkgHssParser, LevelLimits) {
  const std::vector<Case> cases = {
      {"第三条の二第二項", kNoSets, JkgLevel::None, HssLevel::None, true, "3.2.0.0-2.0-0.0.0-0-0-0-0", true, 0, 8, 8},
      {"第三条第二項第一号", kNoSets, JkgLevel::Kou, HssLevel::None, true, "3.0.0.0-2.0-0.0.0-0-0-0-0", true, 0, 9, 6},
      {"第二項", kNoSets, JkgLevel::Jou, HssLevel::None, true, "0.0.0.0-0.0-0.0.0-0-0-0-0", true, 0, 3, 0},
      {"第三条第二項", kNoSets, JkgLevel::Jou, HssLevel::None, true, "3.0.0.0-0.0-0.0.0-0-0-0-0", true, 0, 6, 3},
      {"第一号イ", kIroha, JkgLevel::Gou, HssLevel::None, true, "0.0.0.0-0.0-1.0.0-0-0-0-0", true, 0, 4, 3},
      {"第一号イ", kIroha, JkgLevel::GouSaibun1, HssLevel::None, true, "0.0.0.0-0.0-1.0.0-1-0-0-0", true, 0, 4, 4},
      {"第一号イ（１）", kIrohaAndParenNumbers, JkgLevel::GouSaibun2, HssLevel::None, true,
       "0.0.0.0-0.0-1.0.0-1-1-0-0", true, 0, 7, 7},
      {"第一号イ（１）", kIrohaAndParenNumbers, JkgLevel::GouSaibun1, HssLevel::None, true,
       "0.0.0.0-0.0-1.0.0-1-0-0-0", true, 0, 7, 4},
      // No subdivision after an article, and no pre-scan before the notation.
      {"第一条イ", kIroha, JkgLevel::None, HssLevel::None, true, "1.0.0.0-0.0-0.0.0-0-0-0-0", true, 0, 3, 3},
      {"第二項イ", kIroha, JkgLevel::None, HssLevel::None, true, "0.0.0.0-2.0-0.0.0-0-0-0-0", true, 0, 3, 3},
      {"イ　第一号", kIroha, JkgLevel::None, HssLevel::None, true, "0.0.0.0-0.0-1.0.0-0-0-0-0", true, 2, 3, 3},
      {"第一章第二節第三款", kNoSets, JkgLevel::None, HssLevel::Setsu, true, "0.0.0-1.0.0-2.0.0-0.0-0.0", false, 0, 9,
       6},
      {"第二章", kNoSets, JkgLevel::None, HssLevel::Hen, true, "0.0.0-0.0.0-0.0.0-0.0-0.0", false, 0, 3, 0},
      {"第二目", kNoSets, JkgLevel::None, HssLevel::Kan, true, "0.0.0-0.0.0-0.0.0-0.0-0.0", false, 0, 3, 0},
      // 節 and 款 measure by their recorded end like every other level.
      {"第二節第一款", kNoSets, JkgLevel::None, HssLevel::Setsu, true, "0.0.0-0.0.0-2.0.0-0.0-0.0", false, 0, 6, 3},
      {"第二節第一款", kNoSets, JkgLevel::None, HssLevel::Syou, true, "0.0.0-0.0.0-0.0.0-0.0-0.0", false, 0, 6, 0},
      {"第一款第二目", kNoSets, JkgLevel::None, HssLevel::None, true, "0.0.0-0.0.0-0.0.0-1.0-2.0", false, 0, 6, 6},
      // The article limit does not govern headings, nor the reverse.
      {"第二章", kNoSets, JkgLevel::Jou, HssLevel::None, true, "0.0.0-2.0.0-0.0.0-0.0-0.0", false, 0, 3, 3},
      {"第二項", kNoSets, JkgLevel::None, HssLevel::Hen, true, "0.0.0.0-2.0-0.0.0-0-0-0-0", true, 0, 3, 3},
      {"前項の規定", kNoSets, JkgLevel::None, HssLevel::None, false, "", false, 0, 0, 0},
      {"", kNoSets, JkgLevel::None, HssLevel::None, false, "", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto p = parser_with(c.sets);
    // A previous result never leaks into the next.
    ASSERT_TRUE(p.parse("第九条第九項", JkgLevel::None, HssLevel::None));
    EXPECT_EQ(p.parse(c.text, c.jkg, c.hss), c.found) << c.text;
    EXPECT_EQ(p.detail.to_text(), c.detail) << c.text;
    EXPECT_EQ(p.detail.is_none(), !c.found) << c.text;
    EXPECT_EQ(p.is_jkg, c.is_jkg) << c.text;
    EXPECT_EQ(p.match_start, c.start) << c.text;
    EXPECT_EQ(p.match_length, c.length) << c.text;
    EXPECT_EQ(p.limited_length, c.limited) << c.text;
  }
}

TEST(PosJkgHssParser, ApplyHeadingLevel) {
  struct Level {
    std::string text;
    std::optional<PosKeyUseKbn> kind;
    std::optional<JkgLevel> jkg;
    std::optional<HssLevel> hss;
  };
  const std::vector<Level> cases = {
      {"同条", PosKeyUseKbn::Jkg, JkgLevel::Jou, std::nullopt},
      {"次項", PosKeyUseKbn::Jkg, JkgLevel::Kou, std::nullopt},
      {"前号", PosKeyUseKbn::Jkg, JkgLevel::Gou, std::nullopt},
      {"この編", PosKeyUseKbn::Hss, std::nullopt, HssLevel::Hen},
      {"本章", PosKeyUseKbn::Hss, std::nullopt, HssLevel::Syou},
      {"前節", PosKeyUseKbn::Hss, std::nullopt, HssLevel::Setsu},
      {"前款", PosKeyUseKbn::Hss, std::nullopt, HssLevel::Kan},
      {"目", PosKeyUseKbn::Hss, std::nullopt, HssLevel::Moku},
      {"同法", std::nullopt, std::nullopt, std::nullopt},
      {"ab", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    JbnTextToken t;
    apply_heading_level(t, c.text);
    EXPECT_EQ(t.poskey_use_kbn, c.kind) << c.text;
    EXPECT_EQ(t.jkg_level, c.jkg) << c.text;
    EXPECT_EQ(t.hss_level, c.hss) << c.text;
  }
}

struct Capture : platform::log::Sink {
  std::mutex mu;
  std::vector<std::string> lines;
  void on_event(const platform::log::EventRecord& e) override {
    if (e.target != kLogTarget) return;
    std::lock_guard lock(mu);
    lines.emplace_back(e.message);
  }
  void on_span_end(const platform::log::SpanData&) override {}
};

TEST(PosJkgHssParser, NumeralLookupDebugRecords) {
  auto sink = std::make_shared<Capture>();
  platform::log::add_sink(sink);
  ASSERT_TRUE(platform::log::install(*platform::log::Filter::parse("tarn_core::poskey=debug")));
  PosJkgHssParser p;
  // 前 before 項 is no numeral: one lengths record, one step record.
  EXPECT_FALSE(p.parse("一a前項", JkgLevel::None, HssLevel::None));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"[3, 1, 3, 3]", "2, 2, 4, 3"}));
  sink->lines.clear();
  // A text without numerals is not looked into.
  EXPECT_FALSE(p.parse("前項", JkgLevel::None, HssLevel::None));
  EXPECT_TRUE(sink->lines.empty());
  sink->lines.clear();
  // Blanks are walked over; the numeral ends the walk.
  EXPECT_TRUE(p.parse("三　条", JkgLevel::None, HssLevel::None));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"[3, 3, 3]", "1, 1, 3, 3"}));
}

}  // namespace
}  // namespace law_links::poskey::pos_jkg_hss_parser
