#include "law-links/engine/records.hpp"

#include <gtest/gtest.h>

#include "law-links/engine/position.hpp"

namespace law_links {
namespace {

TEST(Levels, FromName) {
  struct JCase {
    std::string_view name;
    JkgLevel level;
  } jcases[] = {{"JOU", JkgLevel::Jou},
                {"KOU", JkgLevel::Kou},
                {"GOU", JkgLevel::Gou},
                {"GOU_SAIBUN1", JkgLevel::GouSaibun1},
                {"GOU_SAIBUN2", JkgLevel::GouSaibun2},
                {"GOU_SAIBUN3", JkgLevel::GouSaibun3},
                {"GOU_SAIBUN4", JkgLevel::GouSaibun4},
                {"GOU_SAIBUN5", JkgLevel::None},
                {"jou", JkgLevel::None},
                {" JOU", JkgLevel::None},
                {"", JkgLevel::None},
                {"HEN", JkgLevel::None}};
  for (const auto& c : jcases) EXPECT_EQ(jkg_level_from_name(c.name), c.level) << c.name;
  struct HCase {
    std::string_view name;
    HssLevel level;
  } hcases[] = {{"HEN", HssLevel::Hen},   {"SYOU", HssLevel::Syou}, {"SETSU", HssLevel::Setsu},
                {"KAN", HssLevel::Kan},   {"MOKU", HssLevel::Moku}, {"Moku", HssLevel::None},
                {"NONE", HssLevel::None}, {"", HssLevel::None},     {"JOU", HssLevel::None}};
  for (const auto& c : hcases) EXPECT_EQ(hss_level_from_name(c.name), c.level) << c.name;
}

TEST(Levels, FromFirstChar) {
  EXPECT_EQ(hss_level_from_first_char("章の規定"), HssLevel::Syou);
  EXPECT_EQ(hss_level_from_first_char("編"), HssLevel::Hen);
  EXPECT_EQ(hss_level_from_first_char("目"), HssLevel::Moku);
  EXPECT_EQ(hss_level_from_first_char(""), HssLevel::None);
  EXPECT_EQ(hss_level_from_first_char("条"), HssLevel::None);
  EXPECT_EQ(hss_level_from_first_char("ab"), HssLevel::None);
  EXPECT_EQ(jkg_level_from_first_char("項"), JkgLevel::Kou);
  EXPECT_EQ(jkg_level_from_first_char("号の二"), JkgLevel::Gou);
  EXPECT_EQ(jkg_level_from_first_char("第一条"), JkgLevel::None);
  EXPECT_EQ(jkg_level_from_first_char("\xe6\x9d"), JkgLevel::None);  // a cut character
}

TEST(Levels, HeadingCodeAndLetters) {
  EXPECT_EQ(heading_code(HssLevel::Hen), "K10");
  EXPECT_EQ(heading_code(HssLevel::Syou), "K20");
  EXPECT_EQ(heading_code(HssLevel::Setsu), "K30");
  EXPECT_EQ(heading_code(HssLevel::Kan), "K40");
  EXPECT_EQ(heading_code(HssLevel::Moku), "K50");
  EXPECT_EQ(heading_code(HssLevel::None), "");
  std::string letters;
  for (int v = 0; v <= static_cast<int>(SozBunrui::Furoku); ++v) letters += soz_letter(static_cast<SozBunrui>(v));
  EXPECT_EQ(letters, "Azpdmhskbyf");
}

TEST(Position, WholeLawKey) {
  EXPECT_EQ(position::whole_law_key().to_text(), "h:A:::0:");
  EXPECT_EQ(position::whole_law_key().soz_bunrui, "A");
}

}  // namespace
}  // namespace law_links
