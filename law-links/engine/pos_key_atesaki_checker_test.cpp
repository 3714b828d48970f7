#include "law-links/engine/pos_key_atesaki_checker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "law-links/engine/position.hpp"

namespace law_links::pos_key_atesaki_checker {
namespace {

using numerals::pavo::poskey::PavoPosKey;

PavoPosKey key(std::string_view text) { return PavoPosKey::from_text(text); }

struct Case {
  std::string key;
  bool exists;
};

void expect_checks(const std::vector<std::string>& added, const std::vector<Case>& cases) {
  PosKeyAtesakiChecker checker;
  for (const auto& a : added) checker.add(key(a));
  for (const auto& c : cases) EXPECT_EQ(checker.check(key(c.key)), c.exists) << c.key;
}

TEST(PosKeyAtesakiChecker, Articles) {
  expect_checks({"h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1", "h:hL30:::2:5.0.0.0-0.0-3.0.0-0-0-0-0"},
                {
                    {"h:hL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", true},   // article 1
                    {"h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0", true},   // article 1 paragraph 1
                    {"h:hL20:::2:1.0.0.0-2.0-0.0.0-0-0-0-0", false},  // paragraph 2
                    {"h:hL20:::2:2.0.0.0-0.0-0.0.0-0-0-0-0", false},  // article 2
                    {"h:hL20:::2:1.0.0.0-0.0-3.0.0-0-0-0-0", false},  // item 3 without paragraph: group 2 is 0.0
                    {"h:hL30:::2:5.0.0.0-0.0-3.0.0-0-0-0-0", true},
                    {"h:hL30:::2:5.0.0.0-0.0-3.0.0-1-0-0-0", false},  // a subdivision never registered
                    {"h:sL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", false},  // supplementary: another tree
                });
  expect_checks({"h:sL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
                {{"h:sL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", true}, {"h:hL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", false}});
}

TEST(PosKeyAtesakiChecker, AllZeroDetailRegistersOnlyItsFirstGroup) {
  expect_checks({"h:hL20:::2:0.0.0.0-0.0-0.0.0-0-0-0-0"},
                {{"h:hL20:::2:0.0.0.0-0.0-0.0.0-0-0-0-0", true}, {"h:hL20:::2:0.0.0.0-1.0-0.0.0-0-0-0-0", false}});
}

TEST(PosKeyAtesakiChecker, AmendingSupplementaryProvisionsByLawCode) {
  expect_checks({"h:kL20:H503123450007::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
                {
                    {"h:kL20:H503123450007::2:1.0.0.0-0.0-0.0.0-0-0-0-0", true},
                    {"h:kL20:H503123450007::2:0.0.0.0-0.0-0.0.0-0-0-0-0", true},   // all zeros: the law itself
                    {"h:kL20:H503123450007::2:2.0.0.0-0.0-0.0.0-0-0-0-0", false},
                    {"h:kL20:H503123450008::2:0.0.0.0-0.0-0.0.0-0-0-0-0", false},  // law code never registered
                });
  expect_checks({}, {{"h:kL20:H503123450007::2:0.0.0.0-0.0-0.0.0-0-0-0-0", false}});
}

TEST(PosKeyAtesakiChecker, HeadingsFreeTextAndOtherKinds) {
  expect_checks({"h:hK20:::1:1.0.0-2.0.0-0.0.0-0.0-0.0", "h:bS10:::3:別表第１", "h:bS10:::3:"},
                {
                    {"h:hK20:::1:1.0.0-2.0.0-0.0.0-0.0-0.0", true},
                    {"h:hK10:::1:1.0.0-0.0.0-0.0.0-0.0-0.0", true},   // the part above it
                    {"h:hK20:::1:1.0.0-3.0.0-0.0.0-0.0-0.0", false},
                    {"h:bS10:::3:別表第一", true},                     // numerals normalised
                    {"h:cS10:::3:別表第一", false},                    // another part-of-law letter
                    {"h:bS10:::3:", false},                            // an empty text is never registered
                    {"h:hL20:::0:", false},
                    {"h:hL20:::?:1.0.0.0-0.0-0.0.0-0-0-0-0", false},
                    {"h:hL20:::22:1.0.0.0-0.0-0.0.0-0-0-0-0", false},
                });
}

TEST(Position, LevelsOfKeys) {
  struct LevelCase {
    std::string key;
    JkgLevel jkg;
    HssLevel hss;
  } cases[] = {
      {"h:hL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", JkgLevel::Jou, HssLevel::None},
      {"h:hL20:::2:1.0.0.0-2.0-0.0.0-0-0-0-0", JkgLevel::Kou, HssLevel::None},
      {"h:hL20:::2:1.0.0.0-0.0-3.0.0-0-0-0-0", JkgLevel::Gou, HssLevel::None},
      {"h:hL20:::2:1.0.0.0-1.0-3.0.0-0-0-2-0", JkgLevel::GouSaibun3, HssLevel::None},
      {"h:hL20:::2:1.0.0.0-1.0-3.0.0-0-0-0-4", JkgLevel::GouSaibun4, HssLevel::None},
      {"h:hK10:::1:1.0.0-0.0.0-0.0.0-0.0-0.0", JkgLevel::None, HssLevel::Hen},
      {"h:hK30:::1:0.0.0-1.0.0-2.0.0-0.0-0.0", JkgLevel::None, HssLevel::Setsu},
      {"h:hK50:::1:0.0.0-0.0.0-0.0.0-0.0-1.0", JkgLevel::None, HssLevel::Moku},
      {"h:bS10:::3:別表", JkgLevel::None, HssLevel::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(position::jkg_level_of(key(c.key)), c.jkg) << c.key;
    EXPECT_EQ(position::hss_level_of(key(c.key)), c.hss) << c.key;
  }
}

}  // namespace
}  // namespace law_links::pos_key_atesaki_checker
