#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Utf8Test, DecodeWellFormedAndRefuseIllFormed) {
  struct Case {
    std::string in;
    bool ok;
    char32_t cp;
    std::size_t len;
  };
  const Case cases[] = {
      {"a", true, U'a', 1},
      {"é", true, 0xE9, 2},
      {"契", true, 0x5951, 3},
      {"\U0001F600", true, 0x1F600, 4},
      {"\xC0\x80", false, 0, 1},          // overlong
      {"\xED\xA0\x80", false, 0, 1},      // surrogate
      {"\xF4\x90\x80\x80", false, 0, 1},  // above U+10FFFF
      {"\xE5\xA5", false, 0, 1},          // truncated
      {"\x80", false, 0, 1},              // lone continuation
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    std::size_t len = 0;
    EXPECT_EQ(decode_utf8(c.in, 0, cp, len), c.ok) << c.in;
    EXPECT_EQ(len, c.len) << c.in;
    if (c.ok) {
      EXPECT_EQ(cp, c.cp);
      std::string back;
      append_utf8(back, cp);
      EXPECT_EQ(back, c.in);
    }
  }
}

TEST(PercentDecodeTest, Table) {
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%E5%A5%91"), "契");
  EXPECT_EQ(hex_value('F'), 15);
  EXPECT_EQ(hex_value('g'), -1);
}

}  // namespace
}  // namespace platform::text

namespace platform::text {
namespace {

TEST(LossyUtf8Test, EachMaximalInvalidSubpartBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"契約", "契約"},
      {"a\x80z", "a" + r + "z"},                       // lone continuation byte
      {"\x80\x80", r + r},                              // each stray byte on its own
      {"\xE5\xA5z", r + "z"},                           // truncated 3-byte sequence: one subpart
      {"\xE5\xA5", r},                                  // truncated at the end
      {"\xF0\x9F\x98", r},                              // truncated 4-byte sequence
      {"\xC0\x80", r + r},                              // overlong lead can start nothing
      {"\xED\xA0\x80", r + r + r},                      // surrogate: lead, then two strays
      {"\xF4\x90\x80\x80", r + r + r + r},              // above U+10FFFF
      {"\xE0\x80\xAF", r + r + r},                      // overlong 3-byte form
      {"\xFF契\xFE", r + "契" + r},
      {"ok\xF0\x9F\x98\x80ok\xC3", "ok\U0001F600ok" + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << testing::PrintToString(c.in);
    std::string appended = "x";
    append_lossy_utf8(appended, c.in);
    EXPECT_EQ(appended, "x" + c.out);
  }
}

}  // namespace
}  // namespace platform::text
