/*
 * Checks the map on nested keys in multi-byte text, on updates with exact lookup, and on random
 * keys. The random test recomputes each answer by trying every key in a sorted map, a method that
 * shares no code with the tree walk.
 */
#include "platform/trie/prefix_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace platform::trie {
namespace {

TEST(PrefixMapTest, LongestPrefixAmongNestedKeys) {
  PrefixMap<int> m;
  m.entry("地方自治法") = 1;
  m.entry("地方自治法施行令") = 2;
  m.entry("地方") = 3;
  m.entry("ab") = 4;
  // Lengths are in bytes, three for each kanji. "地方自治法施行規則" walks past the 15-byte key towards the
  // 24-byte one and fails at 規, so the answer must fall back to the last value passed.
  struct Case {
    std::string text;
    int value;  // 0: none
    std::size_t length;
  } cases[] = {
      {"地方自治法施行令第一条", 2, 24},
      {"地方自治法施行規則", 1, 15},
      {"地方公共団体", 3, 6},
      {"地", 0, 0},
      {"", 0, 0},
      {"abc", 4, 2},
      {"a", 0, 0},
      {"xab", 0, 0},
  };
  for (const auto& c : cases) {
    // Starts nonzero to catch a miss that leaves the length unset.
    std::size_t len = 99;
    const int* v = m.longest_prefix(c.text, len);
    EXPECT_EQ(v == nullptr ? 0 : *v, c.value) << c.text;
    EXPECT_EQ(len, c.length) << c.text;
  }
  EXPECT_EQ(m.size(), 4u);
}

TEST(PrefixMapTest, EntryUpdatesInPlaceAndFindIsExact) {
  PrefixMap<std::vector<int>> m;
  m.entry("b").push_back(1);
  m.entry("a").push_back(2);
  m.entry("b").push_back(3);
  m.entry(std::string_view("\xff\x00z", 3)).push_back(4);
  ASSERT_NE(m.find("b"), nullptr);
  EXPECT_EQ(*m.find("b"), (std::vector<int>{1, 3}));
  EXPECT_EQ(m.find("ba"), nullptr);
  EXPECT_EQ(m.find(std::string_view("\xff\x00", 2)), nullptr);  // a path, not a key
  ASSERT_NE(m.find(std::string_view("\xff\x00z", 3)), nullptr);
  EXPECT_EQ(m.find(""), nullptr);
  m.entry("").push_back(5);
  std::size_t len = 9;
  // The empty key matches with length 0, so the pointer, not the length, tells a match from a
  // miss.
  EXPECT_EQ(*m.longest_prefix("q", len), (std::vector<int>{5}));
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(m.size(), 4u);
}

// Against a sorted map on random keys over a small alphabet (many shared prefixes).
TEST(PrefixMapTest, AgreesWithLinearSearch) {
  std::mt19937 rng(7);
  auto word = [&](std::size_t max) {
    std::string s(1 + rng() % max, 'a');
    // The bytes 0x80 and 0xE3 are negative where char is signed, which exercises the casts to
    // unsigned char.
    for (auto& ch : s) ch = static_cast<char>("abc\x80\xe3"[rng() % 5]);
    return s;
  };
  PrefixMap<int> m;
  std::map<std::string, int> ref;
  for (int k = 0; k < 300; ++k) {
    std::string w = word(6);
    m.entry(w) = k;
    ref[w] = k;
  }
  for (int k = 0; k < 2000; ++k) {
    std::string t = word(9);
    std::size_t want = 0;
    const int* want_v = nullptr;
    for (const auto& [key, v] : ref)
      if (key.size() > want && t.compare(0, key.size(), key) == 0) {
        want = key.size();
        want_v = &v;
      }
    std::size_t len = 0;
    const int* got = m.longest_prefix(t, len);
    ASSERT_EQ(got == nullptr, want_v == nullptr) << t;
    if (got) {
      EXPECT_EQ(*got, *want_v);
      EXPECT_EQ(len, want);
    }
  }
}

}  // namespace
}  // namespace platform::trie
