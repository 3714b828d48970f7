// Law codes: "H", the era and year of promulgation, the five-digit law-kind
// code and the law's number (H503123450035), checked, written and split.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numerals::law_code {

struct LawCode {
  std::string kind_code;               // five consecutive ASCII digits when valid
  std::vector<std::uint32_t> numbers;  // the number and its branch numbers
  std::uint32_t era_date = 0;          // era date number of promulgation; 0 when absent
  std::uint32_t suffix = 0;            // trailing mark of the number; 0 when none
  bool branch = false;                 // the number has branch numbers (type 1)
  // 0 none, 1 ordinary (below 10000), 2 large, 3 taken from the date, 4 four-part form.
  std::uint8_t number_type = 0;

  // 0 when valid, else the code of the first failing test.
  std::uint8_t check() const;
  // The law-code text; none unless check() is 0.
  std::optional<std::string> to_text() const;
  void set_numbers(std::uint32_t first, const std::vector<std::uint32_t>& rest);

  bool operator==(const LawCode&) const = default;
};

// The parts of a law-code text (blanks around it trimmed), cut by character
// positions: era digit [1,2), year [2,4), kind code [4,9), number text [9,..),
// as far as the text reaches; the leading "H" is not returned.
std::vector<std::string> split_law_code(std::string_view text);

}  // namespace numerals::law_code
