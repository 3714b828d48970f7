/*
 * Parses sample statements with a small table of law kinds and compares the error marks, numbers,
 * era date, law-code text, positions and text slices. Further tests cover the codes kept for a
 * kind name and texts that have no date. The expected law-code text follows from the other fields:
 * in H503123450035, 503 comes from era date 5031224, 12345 is the code of 条例 and 0035 is the
 * number.
 */
#include "law-links/numerals/promulgation_statement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace numerals::promulgation_statement {
namespace {

// 要綱 appears twice, giving one name with two codes. 規則等 extends 規則 and so needs the longest match.
// The texts write 訓令・達 with ， or 、, which match only because the separators are read alike.
PromulgationStatementParser parser() {
  return PromulgationStatementParser({
      {"条例", "12345"},
      {"規則", "23456"},
      {"告示", "34567"},
      {"訓令・達", "45678"},
      {"要綱", "56789"},
      {"要綱", "67890"},
      {"規則等", "78901"},
  });
}

// The defaults are real expectations, such as no numbers and type 0, except for an empty
// date_text, which means that slice is not compared.
struct Want {
  std::vector<std::uint8_t> errors;
  std::vector<std::uint32_t> numbers = {};
  std::uint8_t number_type = 0;
  std::uint32_t era_date = 0;
  std::optional<std::string> law_code = std::nullopt;
  std::size_t start = 0, length = 0;
  std::string kind_text = {}, number_text = {}, date_text = {};
};

TEST(PromulgationStatementParser, Statements) {
  // The parser's -1 for a date without an era, as an unsigned 32-bit number.
  constexpr std::uint32_t kNoEra = 4294967295u;
  struct Case {
    std::string text;
    Want want;
  };
  // 令和３年１２月２４日 is 10 characters, 条例 2 and 第３５号 4, hence length 16. In 条例により５人 the ５ is refused
  // with marks 7 and 6, the number 1224 comes from the date, and the length stays 12.
  // 第１号の２の３の４の５の６ keeps five numbers, though the law-code text shows only the first three.
  const std::vector<Case> cases = {
      {"令和３年１２月２４日条例第３５号",
       {{}, {35}, 1, 5031224, "H503123450035", 0, 16, "条例", "第３５号", "令和３年１２月２４日"}},
      {"令和３年１２月２４日規則　第３５号",
       {{}, {35}, 1, 5031224, "H503234560035", 0, 17, "規則", "　第３５号", "令和３年１２月２４日"}},
      {"令和３年１２月２４日　規則第３５号",
       {{}, {35}, 1, 5031224, "H503234560035", 0, 17, "規則", "第３５号", "令和３年１２月２４日　"}},
      {"令和３年１２月２４日規則（第３５号）", {{7}, {35}, 1, 5031224, "H503234560035", 0, 17, "規則", "第３５号"}},
      {"令和３年１２月条例第５号", {{}, {5}, 1, 5031299, "H503123450005", 0, 12, "条例", "第５号", "令和３年１２月"}},
      {"令和３年１２月条例", {{5}, {}, 0, 5031299, std::nullopt, 0, 9, "条例"}},
      {"令和３年条例", {{5}, {}, 0, 5039999, std::nullopt, 0, 6, "条例"}},
      {"令和３年１２月　日条例第５号",
       {{}, {5}, 1, 5031201, "H503123450005", 0, 14, "条例", "第５号", "令和３年１２月　日"}},
      {"令和３年１２月　日条例", {{}, {1201}, 3, 5031201, "H503123451201A", 0, 11, "条例"}},
      {"平成１０年３月３１日規則第１２号の２",
       {{}, {12, 2}, 1, 4100331, "H41023456001200200", 0, 18, "規則", "第１２号の２"}},
      {"令和３年１２月２４日告示", {{}, {1224}, 3, 5031224, "H503345671224A", 0, 12, "告示"}},
      {"令和３年１２月２４日訓令，達第１号", {{}, {1}, 1, 5031224, "H503456780001", 0, 17, "訓令，達", "第１号"}},
      {"令和３年１２月２４日訓令、達第１号", {{}, {1}, 1, 5031224, "H503456780001", 0, 17, "訓令、達", "第１号"}},
      {"令和３年１２月２４日規則等第１号", {{}, {1}, 1, 5031224, "H503789010001", 0, 16, "規則等", "第１号"}},
      {"令和３年１２月２４日要綱第２号", {{4}, {2}, 1, 5031224, "H503567890002", 0, 15, "要綱", "第２号"}},
      {"令和３年１２月２４日第３５号", {{3}, {35}, 1, 5031224, "H503999990035", 0, 14, "", "第３５号"}},
      {"令和３年１２月２４日に", {{3, 2}, {}, 0, 5031224, std::nullopt, 0, 10}},
      {"令和３年１２月２４日条例により５人",
       {{7, 6}, {1224}, 3, 5031224, "H503123451224A", 0, 12, "条例", "り５"}},
      {"令和３年１２月２４日条例を改正５", {{6}, {1224}, 3, 5031224, "H503123451224A", 0, 12, "条例", "正５"}},
      {"令和３年１２月２４日条例（第５", {{7}, {5}, 1, 5031224, "H503123450005", 0, 15, "条例", "第５"}},
      {"令和３年１２月２４日条例３５", {{}, {35}, 1, 5031224, "H503123450035", 0, 14, "条例", "３５"}},
      {"1860年1月1日条例第1号", {{}, {1}, 1, kNoEra, std::nullopt, 0, 14, "条例", "第1号"}},
      {"令和３年１２月２４日条例第１２３４５号",
       {{}, {12345}, 2, 5031224, "H50312345123450000A", 0, 19, "条例", "第１２３４５号"}},
      {"令和３年１２月２４日条例第99999999999号",
       {{}, {4294967295u}, 2, 5031224, std::nullopt, 0, 25, "条例", "第99999999999号"}},
      {"令和３年１２月２４日条例第１号の２の３の４の５の６",
       {{}, {1, 2, 3, 4, 5}, 1, 5031224, "H50312345000100203", 0, 23, "条例", "第１号の２の３の４の５"}},
      {"令和３年１２月２４日条例第１２号の２号",
       {{}, {12, 2}, 1, 5031224, "H50312345001200200", 0, 18, "条例", "第１２号の２"}},
      {"令和３年１２月２４日条例第1-2", {{}, {1, 2}, 1, 5031224, "H50312345000100200", 0, 16, "条例", "第1-2"}},
      {"令和３年１２月２４日条例第1－2ノ3",
       {{}, {1, 2, 3}, 1, 5031224, "H50312345000100203", 0, 18, "条例", "第1－2ノ3"}},
      {"令和３年１２月２４日条例第1‐2―3",
       {{}, {1, 2, 3}, 1, 5031224, "H50312345000100203", 0, 18, "条例", "第1‐2―3"}},
      {"令和３年１２月２４日条例第５号令和４年", {{}, {5}, 1, 5031224, "H503123450005", 0, 15, "条例", "第５号"}},
      {"令和３年１２月２４日条例第５号、第６号", {{}, {5}, 1, 5031224, "H503123450005", 0, 15, "条例", "第５号"}},
      {"附則（令和３年１２月２４日条例第３５号）",
       {{}, {35}, 1, 5031224, "H503123450035", 3, 16, "条例", "第３５号", "令和３年１２月２４日"}},
  };
  // Shared by all rows, so each parse must set match_start and match_length anew.
  PromulgationStatementParser p = parser();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = p.parse(c.text);
    ASSERT_TRUE(got.has_value());
    const Want& w = c.want;
    EXPECT_EQ(got->errors, w.errors);
    EXPECT_EQ(all_zero(got->errors), w.errors.empty());
    EXPECT_EQ(got->law_code.numbers, w.numbers);
    EXPECT_EQ(got->law_code.number_type, w.number_type);
    EXPECT_EQ(got->law_code.era_date, w.era_date);
    // Both sides are optional; nullopt is expected where the number or the era is missing, or
    // where the number is saturated.
    EXPECT_EQ(got->law_code.to_text(), w.law_code);
    EXPECT_EQ(got->law_code.suffix, 0u);
    EXPECT_EQ(got->start, w.start);
    EXPECT_EQ(got->length, w.length);
    EXPECT_EQ(p.match_start, w.start);
    EXPECT_EQ(p.match_length, w.length);
    EXPECT_EQ(got->kind_text, w.kind_text);
    EXPECT_EQ(got->number_text, w.number_text);
    if (!w.date_text.empty()) {
      EXPECT_EQ(got->date_text, w.date_text);
    }
  }
}

TEST(PromulgationStatementParser, KindCodes) {
  PromulgationStatementParser p = parser();
  const auto twice = p.parse("令和３年１２月２４日要綱第２号");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->kind_codes, (std::vector<std::string>{"56789", "67890"}));
  EXPECT_EQ(twice->law_code.kind_code, "56789");
  // Without a kind, the default code goes into the law code only and kind_codes stays empty.
  const auto none = p.parse("令和３年１２月２４日第３５号");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->kind_codes.empty());
  EXPECT_EQ(none->law_code.kind_code, "99999");
  // The longest configured name wins over a shorter one it starts with.
  const auto longest = p.parse("令和３年１２月２４日規則等第１号");
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->kind_codes, (std::vector<std::string>{"78901"}));
}

TEST(PromulgationStatementParser, TextsWithoutADate) {
  PromulgationStatementParser p = parser();
  // Leaves a nonzero match_length behind, so the zeros checked below show that parse resets it.
  ASSERT_TRUE(p.parse("令和３年１２月２４日条例第３５号"));
  // A numeral without a date still gives a result, with mark 1 and a default law code. A text with
  // neither, such as 規定による, gives none.
  const auto numeral_only = p.parse("第３５号");
  ASSERT_TRUE(numeral_only);
  EXPECT_EQ(numeral_only->errors, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(numeral_only->law_code, law_code::LawCode{});
  EXPECT_EQ(numeral_only->length, 0u);
  EXPECT_EQ(p.match_start, 0u);
  EXPECT_EQ(p.match_length, 0u);
  EXPECT_FALSE(p.parse("規定による"));
  EXPECT_FALSE(p.parse(""));
  EXPECT_TRUE(all_zero({}));
  EXPECT_TRUE(all_zero({0, 0}));
  EXPECT_FALSE(all_zero({0, 3}));
}

}  // namespace
}  // namespace numerals::promulgation_statement
