/*
 * Fixes the behaviour of law codes with tables of cases: how number types 1 to 4 are written,
 * which test fails first, and how a text is cut into parts. Most rows build their LawCode through
 * one helper whose defaults pass the checks, so a row shows just the fields it varies. Validation
 * and writing are tied together, since a text is expected exactly when the check gives 0.
 */
#include "law-links/numerals/law_code.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace numerals::law_code {
namespace {

// The default date 5031224 supplies the "503" of the expected texts: era digit 5, year 03. Its
// 1224 appears when type 3 has no number.
LawCode code(std::uint8_t type, std::vector<std::uint32_t> numbers, std::uint32_t suffix = 0, bool branch = false,
             std::uint32_t era_date = 5031224, std::string kind = "12345") {
  LawCode c;
  c.kind_code = std::move(kind);
  c.numbers = std::move(numbers);
  c.era_date = era_date;
  c.suffix = suffix;
  c.branch = branch;
  c.number_type = type;
  return c;
}

TEST(LawCode, Texts) {
  struct Case {
    LawCode code;
    const char* want;
  };
  // Type 1 pads the number to four digits and each branch number to two. Type 2 ends in "A" even
  // with suffix 5, while type 3 turns the suffix into a letter, 0 to A and 25 to Z. Type 4 pads to
  // two, three and two digits; a third number from 100 up has its tens as a letter, so 359 gives
  // 35 and 9, "Z9". A fourth number takes the place of the suffix.
  const std::vector<Case> cases = {
      {code(1, {35}), "H503123450035"},
      {code(1, {}), "H503123450000"},
      {code(1, {35}, 3), "H5031234500353"},
      {code(1, {35, 2}, 0, true), "H50312345003500200"},
      {code(1, {35, 2, 11}, 4, true), "H503123450035002114"},
      {code(1, {35, 2}), "H503123450035"},  // branch numbers only with the flag
      {code(2, {12345}), "H50312345123450000A"},
      {code(2, {12345, 6, 78}, 5), "H50312345123450678A"},
      {code(3, {}), "H503123451224A"},
      {code(3, {}, 2), "H503123451224C"},
      {code(3, {7}, 25), "H503123450007Z"},
      {code(4, {}), "H50312345" "00" "000" "00"},
      {code(4, {1, 23, 5}), "H50312345010" "23" "05"},
      {code(4, {1, 23, 42}, 4), "H50312345010" "23" "42" "4"},
      {code(4, {1, 23, 100}), "H50312345010" "23A0"},
      {code(4, {1, 23, 359, 7}, 4), "H50312345010" "23Z97"},
      {code(1, {1}, 0, false, 1011023, "ab12345"), "H101ab123450001"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code.to_text(), std::optional<std::string>(c.want)) << c.want;
}

TEST(LawCode, CheckCodesInOrder) {
  struct Case {
    LawCode code;
    int want;
  };
  // Rows with several faults fix the order of the tests: number 10000 with suffix 30 in type 3
  // must give 13, not 9. Pairs such as suffix 9 and 10 mark both sides of a limit.
  const std::vector<Case> cases = {
      {code(0, {1}, 0, false, 0, ""), 1},
      {code(1, {1}, 0, false, 0, ""), 2},
      {code(1, {1}, 0, false, 999999, ""), 3},
      {code(1, {1}, 0, false, 10000000), 3},
      {code(1, {1}, 0, false, 51000101), 3},  // a three-digit era year
      {code(1, {1}, 0, false, 1000000), 0},
      {code(1, {1}, 0, false, 5031224, ""), 4},
      {code(1, {1}, 0, false, 5031224, "1234"), 5},
      {code(1, {1}, 0, false, 5031224, "12a345"), 5},
      {code(1, {1}, 0, false, 5031224, "ab12345"), 0},
      {code(1, {10000}), 6},
      {code(1, {9999, 100}), 7},
      {code(1, {9999, 99, 100}), 8},
      {code(1, {9999, 99, 99}, 10), 9},
      {code(1, {9999, 99, 99}, 9), 0},
      {code(7, {10000}), 6},
      {code(7, {1}, 10), 9},
      {code(2, {100000}), 10},
      {code(2, {99999, 100}), 11},
      {code(2, {99999, 99, 100}), 12},
      {code(2, {99999, 99, 99}, 500), 0},
      {code(3, {10000}, 30), 13},
      {code(3, {9999}, 26), 9},
      {code(3, {9999}, 25), 0},
      {code(4, {100}), 14},
      {code(4, {99, 1000}), 15},
      {code(4, {99, 999, 360}), 16},
      {code(4, {99, 999, 359, 10}), 17},
      {code(4, {99, 999, 359, 9}, 10), 9},
      {code(4, {99, 999, 359, 9}, 9), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].code.check(), cases[i].want) << i;
    EXPECT_EQ(cases[i].code.to_text().has_value(), cases[i].want == 0) << i;
  }
}

TEST(LawCode, SetNumbers) {
  LawCode c = code(1, {9, 9, 9, 9});
  c.set_numbers(7, {1, 2});
  EXPECT_EQ(c.numbers, (std::vector<std::uint32_t>{7, 1, 2}));
  c.set_numbers(3, {});
  EXPECT_EQ(c.numbers, (std::vector<std::uint32_t>{3}));
}

TEST(LawCode, Split) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V want;
  };
  // A part cut short is dropped, so "H5031234" loses its four-digit kind code, yet "H50312345"
  // still yields an empty number text. An untrimmed ideographic space takes position 0, which
  // moves "H" into the era position.
  for (const auto& c : std::vector<Case>{
           {" H503123450035 ", {"5", "03", "12345", "0035"}},
           {"\tH503123450035\r\n", {"5", "03", "12345", "0035"}},
           {"H50312345", {"5", "03", "12345", ""}},
           {"H5031234", {"5", "03"}},
           {"H50", {"5"}},
           {"H5", {"5"}},
           {"H", {}},
           {"", {}},
           {"  ", {}},
           {"　H5", {"H"}},  // the ideographic space is not trimmed
           {"Ｈ５０３１２３４５００", {"５", "０３", "１２３４５", "００"}},
       })
    EXPECT_EQ(split_law_code(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace numerals::law_code
