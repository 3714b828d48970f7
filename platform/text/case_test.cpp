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

}  // namespace
}  // namespace platform::text
