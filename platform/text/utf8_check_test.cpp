#include "platform/text/utf8_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

// A long well-formed text mixing ASCII, two-, three- and four-byte forms, so
// that every check runs through the vectorised path.
std::string filler(std::size_t bytes) {
  const std::string pieces[] = {"abc ", "\xC3\xA9", "\xE5\xA5\x91\xE7\xB4\x84", "\xF0\x9F\x98\x80", "0123456789"};
  std::string out;
  for (std::size_t k = 0; out.size() < bytes; ++k) out += pieces[k % 5];
  return out;
}

TEST(Utf8CheckTest, WellFormedTextsPass) {
  const std::string cases[] = {
      "",
      "a",
      "plain ascii text that is long enough to leave the short path",
      "\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80",  // U+FFFF, U+10FFFF, U+D7FF, U+E000
      filler(5000),
  };
  for (const std::string& s : cases) {
    EXPECT_TRUE(is_valid_utf8(s)) << s.size();
    EXPECT_EQ(first_invalid_utf8(s), s.size()) << s.size();
  }
}

// Each ill-formed sequence is placed at offsets on either side of the short
// path's bound and of 64-byte blocks; the first bad byte must be named.
TEST(Utf8CheckTest, IllFormedSequencesAreFoundWhereverTheyStand) {
  const std::string bad[] = {
      "\x80",              // lone continuation
      "\xC0\xAF",          // overlong two-byte form
      "\xC1\xBF",          // overlong two-byte form
      "\xE0\x9F\xBF",      // overlong three-byte form
      "\xF0\x8F\xBF\xBF",  // overlong four-byte form
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // lead byte that never occurs
      "\xFF",
      "\xE5\xA5" "a",      // truncated before an ASCII byte
  };
  for (const std::string& b : bad) {
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{31}, std::size_t{63}, std::size_t{64},
                           std::size_t{1000}}) {
      // Cut the filler at a character boundary at or before `at`.
      std::string s = filler(at);
      while (s.size() > at) s.pop_back();
      while (!s.empty() && first_invalid_utf8(s) != s.size()) s.pop_back();
      const std::size_t where = s.size();
      s += b;
      s += filler(200);
      EXPECT_FALSE(is_valid_utf8(s)) << where;
      EXPECT_EQ(first_invalid_utf8(s), where) << where;
    }
  }
}

TEST(Utf8CheckTest, TruncatedAtTheEnd) {
  for (std::size_t lead : {std::size_t{3}, std::size_t{100}}) {
    std::string s = std::string(lead, 'x') + "\xF0\x9F\x98";
    EXPECT_FALSE(is_valid_utf8(s));
    EXPECT_EQ(first_invalid_utf8(s), lead);
  }
}

}  // namespace
}  // namespace platform::text
