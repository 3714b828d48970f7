/*
 * Checks the tables that map byte offsets to UTF-16 offsets and back, using a text whose
 * characters take 1, 3, 4 and 1 bytes. Both tables hold one entry past the end, so an empty text
 * yields {0}.
 */
#include "numbering-matcher/offset.hpp"

#include <gtest/gtest.h>

namespace numbering_matcher::offset {
namespace {

TEST(OffsetTest, ByteToUtf16CountsAstralCharactersTwice) {
  const std::string text = "a第\U0002000Bb";
  const auto table = byte_to_utf16_table(text);
  ASSERT_EQ(table.size(), 10u);
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 1u);
  EXPECT_EQ(table[4], 2u);
  EXPECT_EQ(table[8], 4u);
  EXPECT_EQ(table[9], 5u);
}

TEST(OffsetTest, Utf16ToByte) {
  const std::string text = "a第\U0002000Bb";
  const auto table = utf16_to_byte_table(text);
  // Unit 3 is the second half of the astral character and maps back to that character's first
  // byte, 4.
  EXPECT_EQ(table, (std::vector<std::size_t>{0, 1, 4, 4, 8, 9}));
  EXPECT_EQ(byte_to_utf16_table(""), (std::vector<std::size_t>{0}));
  EXPECT_EQ(utf16_to_byte_table(""), (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace numbering_matcher::offset
