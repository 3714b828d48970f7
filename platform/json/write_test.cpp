#include "platform/json/write.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace platform::json {
namespace {

TEST(WriteStringTest, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"契約\x7f", "\"契約\x7f\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    write_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Long strings are scanned a word at a time: an escape anywhere in a word, or
// in the bytes after the last whole word, is still found.
TEST(WriteStringTest, EscapesAtEveryPositionOfALongString) {
  const std::pair<char, std::string> specials[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}};
  for (std::size_t len : {9u, 16u, 21u}) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const auto& [c, escaped] : specials) {
        std::string in(len, ' ');
        in[0] = '\x7f';
        in[len - 1] = '\xff';  // bytes past 0x7f and the space need no escape
        in[at] = c;
        std::string want = "\"";
        for (std::size_t k = 0; k < len; ++k) want += k == at ? escaped : std::string(1, in[k]);
        want += '"';
        std::string out;
        write_string(out, in);
        EXPECT_EQ(out, want) << "length " << len << " at " << at;
      }
    }
  }
}

TEST(WriteNumberTest, ShortestFloatWithFractionOrExponent) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e21, "1.25e21"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_f64(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  write_i64(out, -42);
  out += ',';
  write_u64(out, 18446744073709551615ULL);
  EXPECT_EQ(out, "-42,18446744073709551615");
}

TEST(DumpTest, CompactAndKeySorted) {
  nlohmann::json v = {{"b", nullptr}, {"a", {1, 2.0, "x\n"}}, {"c", {{"z", true}, {"y", nlohmann::json::array()}}}};
  EXPECT_EQ(dump(v), R"({"a":[1,2.0,"x\n"],"b":null,"c":{"y":[],"z":true}})");
  EXPECT_EQ(dump(nlohmann::json::object()), "{}");
  EXPECT_EQ(dump(nlohmann::json("s")), "\"s\"");
}

TEST(DumpTest, DeepNestingDoesNotRecurse) {
  nlohmann::json v = nlohmann::json::array();
  nlohmann::json* cur = &v;
  for (int i = 0; i < 1000; ++i) {
    cur->push_back(nlohmann::json::array());
    cur = &(*cur)[0];
  }
  std::string s = dump(v);
  EXPECT_EQ(s.size(), 2002u);
}

}  // namespace
}  // namespace platform::json
