#include "platform/text/case.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(LowercaseTest, FullMappings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ABC def", "abc def"},
      {"ÀÉÎ", "àéî"},
      {"İstanbul", "i\xCC\x87stanbul"},
      {"ΟΔΟΣ", "οδος"},          // final sigma at the end of a word
      {"ΟΔΟΣ ΣΑ", "οδος σα"},    // a sigma starting a word is not final
      {"Σ", "σ"},                // alone: nothing cased before it
      {"ΑΣ'Α", "ασ'α"},          // a case-ignorable apostrophe does not end the word
      {"ＡＢＣ", "ａｂｃ"},
      {"契約", "契約"},
      {"A\xffZ", "a\xffz"},      // ill-formed bytes are kept
      {"\xceΣ", "\xceσ"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << c.in;
}

TEST(UppercaseTest, FullMappings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"effective date", "EFFECTIVE DATE"},
      {"àéî ÿ", "ÀÉÎ Ÿ"},
      {"straße", "STRASSE"},                     // ß → SS: longer than the text
      {"\xEF\xAC\x81nal", "FINAL"},               // ﬁ ligature → FI
      {"\xEF\xAC\x83x", "FFIX"},                  // ﬃ → FFI
      {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},     // ΐ → Ι, diaeresis, acute
      {"\xE1\xBE\xB3", "\xCE\x91\xCE\x99"},         // ᾳ → ΑΙ
      {"\xE1\xBE\x88", "\xE1\xBC\x88\xCE\x99"},     // ᾈ (a capital) still expands
      {"\xC5\x89", "\xCA\xBCN"},                  // ŉ
      {"\xD6\x87", "\xD4\xB5\xD5\x92"},            // Armenian ligature
      {"ǅ", "Ǆ"},                                // title case to capital
      {"ı i", "I I"},                            // no language-specific rule
      {"ⓐｂ", "ⒶＢ"},
      {"ς", "Σ"},
      {"契約 ABC", "契約 ABC"},
      {"a\xFF\xE3\x81" "b", "A\xFF\xE3\x81" "B"},       // ill-formed bytes are copied
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_uppercase(c.in), c.out) << c.in;
  }
  std::string out = "x";
  append_uppercase(out, "ß");
  EXPECT_EQ(out, "xSS");
}

}  // namespace
}  // namespace platform::text
