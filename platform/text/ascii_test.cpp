#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "platform/text/char_class.hpp"

namespace platform::text {
namespace {

TEST(AsciiTest, CaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(iequals("Content-Type", "content-type"));
  EXPECT_FALSE(iequals("Content-Type", "content-typ"));
  EXPECT_FALSE(iequals("\xC3\x84", "\xC3\xA4"));  // Ä and ä: not ASCII
  EXPECT_FALSE(iequals("[", "{"));                 // 0x5B and 0x7B differ by the case bit only
  EXPECT_TRUE(istarts_with("Retry-After: 5", "retry-after:"));
  EXPECT_FALSE(istarts_with("Retry", "retry-after:"));
  EXPECT_EQ(ascii_lowercase("HTTPS://Ä.Example"), "https://Ä.example");
}

TEST(AsciiTest, TrimsBlanksAndLineEnds) {
  struct Case {
    std::string_view in;
    std::string_view blanks;
    std::string_view blanks_and_line_end;
  };
  const Case cases[] = {
      {"  value\t", "value", "value"},
      {"value \r\n", "value \r\n", "value"},
      {"\r\nvalue", "\r\nvalue", "\r\nvalue"},  // a line end is trimmed at the end only
      {" \t ", "", ""},
      {"a b", "a b", "a b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is no blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_blanks(c.in), c.blanks) << c.in;
    EXPECT_EQ(trim_blanks_and_line_end(c.in), c.blanks_and_line_end) << c.in;
  }
}

TEST(AsciiTest, TrimsAsciiWhiteSpaceWithAndWithoutVerticalTab) {
  struct Case {
    std::string_view in;
    std::string_view white_space;
    std::string_view except_vertical_tab;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\n\f\r", "", ""},
      {"\t\n\f\r a b \r\n", "a b", "a b"},
      {"\va\v", "a", "\va\v"},
      {" \v a \v ", "a", "\v a \v"},
      {"\x1C" "a" "\x1F", "\x1C" "a" "\x1F", "\x1C" "a" "\x1F"},  // C's isspace has no separators
      {"\xE3\x80\x80" "a" "\xE3\x80\x80", "\xE3\x80\x80" "a" "\xE3\x80\x80",
       "\xE3\x80\x80" "a" "\xE3\x80\x80"},  // ideographic spaces stay
      {" \xC2\xA0 ", "\xC2\xA0", "\xC2\xA0"},  // so does a no-break space
      {" \xE3\x80 ", "\xE3\x80", "\xE3\x80"},  // ill-formed bytes are not looked into
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii_white_space(c.in), c.white_space) << c.in;
    EXPECT_EQ(trim_ascii_white_space_except_vertical_tab(c.in), c.except_vertical_tab) << c.in;
  }
}

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceUpToAnIllFormedSequence) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"\xE3\x80\x80" "12\xC2\xA0\n", "12"},          // ideographic space, no-break space, LF
      {"\xE2\x80\x8B" "1", "\xE2\x80\x8B" "1"},       // zero width space is not White_Space
      {" \xC0\xA0 1 ", "\xC0\xA0 1"},                 // an overlong space ends the trimming
      {"\t\x0B\x0C\r\xC2\x85", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  EXPECT_TRUE(is_white_space(0x2000));
  EXPECT_TRUE(is_white_space(0x205F));
  EXPECT_FALSE(is_white_space(0x200B));
  EXPECT_FALSE(is_white_space(0x1C));
}

TEST(AsciiTest, IsAsciiLooksAtEveryByteOfWordsAndTail) {
  for (std::size_t size = 0; size < 20; ++size) {
    const std::string plain(size, '\x7F');
    EXPECT_TRUE(is_ascii(plain)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string marked = plain;
      marked[at] = '\x80';
      EXPECT_FALSE(is_ascii(marked)) << size << " " << at;
    }
  }
}

TEST(DecimalTest, ParsesSignedAndUnsigned32BitNumbersExactly) {
  struct Case {
    std::string_view in;
    std::optional<std::int32_t> signed_value;
    std::optional<std::uint32_t> unsigned_value;
  };
  const Case cases[] = {
      {"0", 0, 0u},
      {"+42", 42, 42u},
      {"-42", -42, std::nullopt},
      {"007", 7, 7u},
      {"2147483647", 2147483647, 2147483647u},
      {"-2147483648", INT32_MIN, std::nullopt},
      {"2147483648", std::nullopt, 2147483648u},
      {"4294967295", std::nullopt, 4294967295u},
      {"4294967296", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"\xEF\xBC\x91", std::nullopt, std::nullopt},  // a full-width digit is no ASCII digit
      {"++1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_int32(c.in), c.signed_value) << c.in;
    EXPECT_EQ(parse_uint32(c.in), c.unsigned_value) << c.in;
  }
}

}  // namespace
}  // namespace platform::text
