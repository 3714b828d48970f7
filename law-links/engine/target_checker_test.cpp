/*
 * Registers position keys given as text in a TargetChecker and compares its answer for further
 * keys with the expected one. The keys are chosen around the rules that are easy to break: trimmed
 * zero groups, lookups that stop at the key's level, separate stores for each part of the law, and
 * normalised numerals. The last test covers the level functions of the position module, on which
 * the depth of those lookups depends.
 */
#include "law-links/engine/target_checker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "law-links/engine/position.hpp"

namespace law_links::target_checker {
namespace {

using numerals::position_key::PositionKey;

PositionKey key(std::string_view text) { return PositionKey::from_text(text); }

struct Case {
  std::string key;
  bool exists;
};

void expect_checks(const std::vector<std::string>& added, const std::vector<Case>& cases) {
  // A fresh checker per call keeps the added keys of one call from answering the cases of another.
  TargetChecker checker;
  for (const auto& a : added) checker.add(key(a));
  for (const auto& c : cases) EXPECT_EQ(checker.check(key(c.key)), c.exists) << c.key;
}

TEST(TargetChecker, Articles) {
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

TEST(TargetChecker, AllZeroDetailRegistersOnlyItsFirstGroup) {
  expect_checks({"h:hL20:::2:0.0.0.0-0.0-0.0.0-0-0-0-0"},
                {{"h:hL20:::2:0.0.0.0-0.0-0.0.0-0-0-0-0", true}, {"h:hL20:::2:0.0.0.0-1.0-0.0.0-0-0-0-0", false}});
}

TEST(TargetChecker, AmendingSupplementaryProvisionsByLawCode) {
  expect_checks({"h:kL20:H503123450007::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
                {
                    {"h:kL20:H503123450007::2:1.0.0.0-0.0-0.0.0-0-0-0-0", true},
                    {"h:kL20:H503123450007::2:0.0.0.0-0.0-0.0.0-0-0-0-0", true},   // all zeros: the law itself
                    {"h:kL20:H503123450007::2:2.0.0.0-0.0-0.0.0-0-0-0-0", false},
                    {"h:kL20:H503123450008::2:0.0.0.0-0.0-0.0.0-0-0-0-0", false},  // law code never registered
                });
  // With nothing registered the all-zero rule is not reached, so even that key is refused.
  expect_checks({}, {{"h:kL20:H503123450007::2:0.0.0.0-0.0-0.0.0-0-0-0-0", false}});
}

TEST(TargetChecker, HeadingsFreeTextAndOtherKinds) {
  // The heading is stored as "1.0.0" then "2.0.0", so asking for part 1 walks one group and
  // succeeds, although its code K10 differs from the registered K20: the code is not compared.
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
    ProvisionLevel provision_level;
    HeadingLevel heading_level;
  } cases[] = {
      {"h:hL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", ProvisionLevel::Article, HeadingLevel::None},
      {"h:hL20:::2:1.0.0.0-2.0-0.0.0-0-0-0-0", ProvisionLevel::Paragraph, HeadingLevel::None},
      {"h:hL20:::2:1.0.0.0-0.0-3.0.0-0-0-0-0", ProvisionLevel::Item, HeadingLevel::None},
      {"h:hL20:::2:1.0.0.0-1.0-3.0.0-0-0-2-0", ProvisionLevel::Subitem3, HeadingLevel::None},
      {"h:hL20:::2:1.0.0.0-1.0-3.0.0-0-0-0-4", ProvisionLevel::Subitem4, HeadingLevel::None},
      {"h:hK10:::1:1.0.0-0.0.0-0.0.0-0.0-0.0", ProvisionLevel::None, HeadingLevel::Part},
      {"h:hK30:::1:0.0.0-1.0.0-2.0.0-0.0-0.0", ProvisionLevel::None, HeadingLevel::Section},
      {"h:hK50:::1:0.0.0-0.0.0-0.0.0-0.0-1.0", ProvisionLevel::None, HeadingLevel::Division},
      {"h:bS10:::3:別表", ProvisionLevel::None, HeadingLevel::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(position::provision_level_of(key(c.key)), c.provision_level) << c.key;
    EXPECT_EQ(position::heading_level_of(key(c.key)), c.heading_level) << c.key;
  }
}

}  // namespace
}  // namespace law_links::target_checker
