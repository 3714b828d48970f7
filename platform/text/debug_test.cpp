#include "platform/text/debug.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(DebugQuoteTest, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\0", 1), "\"\\0\""},
      {"\x1b[0m", "\"\\u{1b}[0m\""},
      {"契約 é", "\"契約 é\""},
      {"\u200B", "\"\\u{200b}\""},   // format character
      {"\u3000", "\"\\u{3000}\""},   // a space other than U+0020
      {"\u0301x", "\"\\u{301}x\""},  // a combining mark on its own
      {"bad \xff", "\"bad \xEF\xBF\xBD\""},  // never writes ill-formed UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace platform::text
