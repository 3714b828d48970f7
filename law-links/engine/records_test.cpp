#include "law-links/engine/records.hpp"

#include <gtest/gtest.h>

#include "law-links/engine/position.hpp"

namespace law_links {
namespace {

TEST(Levels, FromName) {
  struct JCase {
    std::string_view name;
    ProvisionLevel level;
  } jcases[] = {{"JOU", ProvisionLevel::Article},
                {"KOU", ProvisionLevel::Paragraph},
                {"GOU", ProvisionLevel::Item},
                {"GOU_SAIBUN1", ProvisionLevel::Subitem1},
                {"GOU_SAIBUN2", ProvisionLevel::Subitem2},
                {"GOU_SAIBUN3", ProvisionLevel::Subitem3},
                {"GOU_SAIBUN4", ProvisionLevel::Subitem4},
                {"GOU_SAIBUN5", ProvisionLevel::None},
                {"jou", ProvisionLevel::None},
                {" JOU", ProvisionLevel::None},
                {"", ProvisionLevel::None},
                {"HEN", ProvisionLevel::None}};
  for (const auto& c : jcases) EXPECT_EQ(provision_level_from_name(c.name), c.level) << c.name;
  struct HCase {
    std::string_view name;
    HeadingLevel level;
  } hcases[] = {{"HEN", HeadingLevel::Part},   {"SYOU", HeadingLevel::Chapter}, {"SETSU", HeadingLevel::Section},
                {"KAN", HeadingLevel::Subsection},   {"MOKU", HeadingLevel::Division}, {"Moku", HeadingLevel::None},
                {"NONE", HeadingLevel::None}, {"", HeadingLevel::None},     {"JOU", HeadingLevel::None}};
  for (const auto& c : hcases) EXPECT_EQ(heading_level_from_name(c.name), c.level) << c.name;
}

TEST(Levels, FromFirstChar) {
  EXPECT_EQ(heading_level_from_first_char("章の規定"), HeadingLevel::Chapter);
  EXPECT_EQ(heading_level_from_first_char("編"), HeadingLevel::Part);
  EXPECT_EQ(heading_level_from_first_char("目"), HeadingLevel::Division);
  EXPECT_EQ(heading_level_from_first_char(""), HeadingLevel::None);
  EXPECT_EQ(heading_level_from_first_char("条"), HeadingLevel::None);
  EXPECT_EQ(heading_level_from_first_char("ab"), HeadingLevel::None);
  EXPECT_EQ(provision_level_from_first_char("項"), ProvisionLevel::Paragraph);
  EXPECT_EQ(provision_level_from_first_char("号の二"), ProvisionLevel::Item);
  EXPECT_EQ(provision_level_from_first_char("第一条"), ProvisionLevel::None);
  EXPECT_EQ(provision_level_from_first_char("\xe6\x9d"), ProvisionLevel::None);  // a cut character
}

TEST(Levels, HeadingCodeAndLetters) {
  EXPECT_EQ(heading_code(HeadingLevel::Part), "K10");
  EXPECT_EQ(heading_code(HeadingLevel::Chapter), "K20");
  EXPECT_EQ(heading_code(HeadingLevel::Section), "K30");
  EXPECT_EQ(heading_code(HeadingLevel::Subsection), "K40");
  EXPECT_EQ(heading_code(HeadingLevel::Division), "K50");
  EXPECT_EQ(heading_code(HeadingLevel::None), "");
  std::string letters;
  for (int v = 0; v <= static_cast<int>(LawPart::Appendix); ++v) letters += law_part_letter(static_cast<LawPart>(v));
  EXPECT_EQ(letters, "Azpdmhskbyf");
}

TEST(Position, WholeLawKey) {
  EXPECT_EQ(position::whole_law_key().to_text(), "h:A:::0:");
  EXPECT_EQ(position::whole_law_key().soz_bunrui, "A");
}

}  // namespace
}  // namespace law_links
