#include "ooxml-parser/unicode.hpp"

#include <gtest/gtest.h>

namespace ooxml_parser::unicode {
namespace {

// The word-at-a-time counts against a byte-by-byte count, with characters of
// every UTF-8 length at every offset of words and tails.
TEST(Unicode, Utf16LengthAndByteCountsAtEveryOffset) {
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
        EXPECT_EQ(utf16_len(s), units) << s.size() << " " << at;
        EXPECT_EQ(count_byte(s, '\x07'), bells) << s.size() << " " << at;
      }
    }
  }
  EXPECT_EQ(utf16_len("\xE7\x94\xB2\xE4\xB9\x99 and \xF0\x9F\x98\x80"), 9u);
}

}  // namespace
}  // namespace ooxml_parser::unicode
