#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

TEST(LowerHexTest, TwoLowerCaseDigitsAByteHighHalfFirst) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view hex;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0F, 0xF0}, "0ff0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789abcdef"},
      {{0xFF, 0xFE, 0x7F, 0x80}, "fffe7f80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_hex(c.bytes), c.hex);
    std::string out = "id-";
    append_lower_hex(out, c.bytes);
    EXPECT_EQ(out, "id-" + std::string(c.hex));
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

// The lenient readings side by side: where the strict decoder refuses, the
// replacement reading gives one U+FFFD a byte, and the loose one takes the
// bit pattern as it is.
TEST(Utf8Test, LenientDecodersOnIllFormedInput) {
  struct Case {
    std::string in;
    char32_t replacement;  // decode_utf8_or_replacement
    std::size_t replacement_len;
    char32_t loose;  // decode_utf8_loose
    std::size_t loose_len;
  };
  const Case cases[] = {
      {"契", 0x5951, 3, 0x5951, 3},
      {"\xC0\x80", 0xFFFD, 1, 0, 2},              // overlong NUL
      {"\xED\xA0\x80", 0xFFFD, 1, 0xD800, 3},     // surrogate
      {"\xF5\x80\x80\x80", 0xFFFD, 1, 0x140000, 4},  // above U+10FFFF
      {"\xE5\xA5", 0xFFFD, 1, 0xFFFD, 1},         // truncated
      {"\xE5" "a\x80", 0xFFFD, 1, 0xFFFD, 1},     // continuation missing
      {"\x80", 0xFFFD, 1, 0xFFFD, 1},             // lone continuation
      {"\xF8\x80\x80\x80", 0xFFFD, 1, 0xFFFD, 1},  // no lead byte
  };
  for (const auto& c : cases) {
    std::size_t len = 0;
    EXPECT_EQ(decode_utf8_or_replacement(c.in, 0, len), c.replacement) << c.in;
    EXPECT_EQ(len, c.replacement_len) << c.in;
    std::size_t i = 0;
    EXPECT_EQ(decode_utf8_loose(c.in, i), c.loose) << c.in;
    EXPECT_EQ(i, c.loose_len) << c.in;
  }
}

TEST(Utf8Test, ReadAdvancesOnlyOverWellFormedValues) {
  const std::string s = "a契\xC0\x80";
  std::size_t pos = 0;
  char32_t cp = 0;
  ASSERT_TRUE(read_utf8(s, pos, cp));
  EXPECT_EQ(cp, U'a');
  ASSERT_TRUE(read_utf8(s, pos, cp));
  EXPECT_EQ(cp, 0x5951u);
  EXPECT_EQ(pos, 4u);
  EXPECT_FALSE(read_utf8(s, pos, cp));
  EXPECT_EQ(pos, 4u);
  pos = s.size();
  EXPECT_FALSE(read_utf8(s, pos, cp));
}

TEST(Utf8Test, CharCountCountsLeadBytesAcrossTheEightByteSteps) {
  struct Case {
    std::string in;
    std::size_t chars;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"契約書", 3},
      {"契約書は本日付で締結する。", 13},  // 39 bytes: several eight-byte words and a tail
      {"ab\U0001F600cdefgh\U0001F600", 10},
      {"\x80\x80", 0},  // continuation bytes alone count nothing
  };
  for (const auto& c : cases) EXPECT_EQ(char_count(c.in), c.chars) << c.in;
}

TEST(LossyUtf8Test, PerByteReplacesEachByteOfAnIllFormedSequence) {
  struct Case {
    std::string in;
    std::string per_byte;
    std::string maximal_subpart;
  };
  const Case cases[] = {
      {"ok 契", "ok 契", "ok 契"},
      {"a\xE5\xA5" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"x\xFF", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8_per_byte(c.in), c.per_byte) << c.in;
    EXPECT_EQ(lossy_utf8(c.in), c.maximal_subpart) << c.in;
  }
}

// The word-at-a-time counts against a byte-by-byte count, with characters of
// every UTF-8 length at every offset of words and tails.
TEST(Utf8, Utf16LengthAndByteCountsAtEveryOffset) {
  const std::string pieces[] = {"a", "\x07", "\xC3\xA9", "\xE7\x94\xB2", "\xF0\x9F\x98\x80", "\x7F", "\xFF"};
  for (std::size_t len = 0; len < 24; ++len) {
    for (const auto& piece : pieces) {
      for (std::size_t at = 0; at <= len; ++at) {
        std::string s(at, 'x');
        s += piece;
        s.append(len - at, '\x07');
        std::uint32_t units = 0, bells = 0;
        for (char ch : s) {
          auto b = static_cast<unsigned char>(ch);
          if ((b & 0xC0) != 0x80) ++units;
          if (b >= 0xF0) ++units;
          if (ch == '\x07') ++bells;
        }
        EXPECT_EQ(utf16_length(s), units) << s.size() << " " << at;
        EXPECT_EQ(count_byte(s, '\x07'), bells) << s.size() << " " << at;
      }
    }
  }
  EXPECT_EQ(utf16_length("\xE7\x94\xB2\xE4\xB9\x99 and \xF0\x9F\x98\x80"), 9u);
}

TEST(Utf8, PrefixOnCharBoundaryNeverCutsACharacter) {
  struct Case {
    std::string_view text;
    std::size_t max;
    std::string_view prefix;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"a\xE6\x97\xA5" "b", 1, "a"},                  // byte 1 starts 日
      {"a\xE6\x97\xA5" "b", 2, "a"},                  // byte 2 is inside it
      {"a\xE6\x97\xA5" "b", 3, "a"},
      {"a\xE6\x97\xA5" "b", 4, "a\xE6\x97\xA5"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 6, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(prefix_on_char_boundary(c.text, c.max), c.prefix) << c.text << " " << c.max;
}

}  // namespace
}  // namespace platform::text
