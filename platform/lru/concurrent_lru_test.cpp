#include "platform/lru/concurrent_lru.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Each step stores one key at a size; `held` is what must remain afterwards,
// most recent first, and `bytes` their accounted sum. With keys spread over
// several shards, the cache as a whole must keep and evict exactly what one
// least-recently-used list would.
struct Step {
  std::string key;
  std::size_t size;
  bool stored;
  std::vector<std::string> held;
  std::size_t bytes;
};

TEST(ConcurrentLruCacheTest, OneThreadKeepsTheOrderOfOneList) {
  const std::vector<Step> steps = {
      {"a", 40, true, {"a"}, 40},
      {"b", 40, true, {"b", "a"}, 80},
      {"c", 30, true, {"c", "b"}, 70},        // 110 > 100: a goes
      {"d", 100, true, {"d"}, 100},           // exactly the bound: everything else goes
      {"e", 101, false, {"d"}, 100},          // larger than the bound: not stored, nothing evicted
      {"d", 101, false, {}, 0},               // an oversized replacement drops the old value
      {"f", 0, true, {"f"}, 0},
      {"g", 60, true, {"g", "f"}, 60},
      {"g", 10, true, {"g", "f"}, 10},        // replacing re-accounts the entry
      {"h", 90, true, {"h", "g", "f"}, 100},  // 0 + 10 + 90
      {"f", 5, true, {"f", "h"}, 95},         // 5 + 90 + 10 > 100: g, now the oldest, goes
      {"i", 0, true, {"i", "f", "h"}, 95},
      {"j", 0, true, {"j", "i", "f", "h"}, 95},
      {"k", 0, true, {"k", "j", "i", "f"}, 5},  // a fifth entry: h, the oldest, goes
  };
  for (std::size_t shards : {1, 4, 64}) {
    SCOPED_TRACE(shards);
    ConcurrentLruCache<std::string, int> c(4, 100, shards);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(c.put(s.key, static_cast<int>(i), s.size), s.stored);
      EXPECT_EQ(c.size(), s.held.size());
      EXPECT_EQ(c.bytes(), s.bytes);
      // Oldest first, so the lookups leave the recency order as it was.
      for (auto k = s.held.rbegin(); k != s.held.rend(); ++k) EXPECT_TRUE(c.get(*k).has_value()) << *k;
    }
    EXPECT_EQ(*c.get(std::string("f")), 10);
    EXPECT_TRUE(c.erase(std::string("f")));
    EXPECT_FALSE(c.erase(std::string("f")));
    EXPECT_EQ(c.bytes(), 0u);
    c.reset(2, 50);
    EXPECT_EQ(c.size(), 0u);
    EXPECT_FALSE(c.get(std::string("k")).has_value());
    EXPECT_EQ(c.capacity(), 2u);
    EXPECT_EQ(c.byte_capacity(), 50u);
  }
}

// Lookups by a view of the key build no key object.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct TransparentEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

TEST(ConcurrentLruCacheTest, KeysCollidingInOneShardStayApart) {
  // A hash that sends every key to one bucket: each lookup must still find its own entry.
  struct Constant {
    std::size_t operator()(std::string_view) const { return 7; }
  };
  ConcurrentLruCache<std::string, std::string, Constant, TransparentEq> c(8);
  for (const char* k : {"x", "y", "z"}) c.put(k, std::string(k) + "!");
  EXPECT_EQ(*c.get(std::string_view("y")), "y!");
  EXPECT_TRUE(c.erase(std::string_view("x")));
  EXPECT_EQ(*c.get(std::string_view("z")), "z!");
  EXPECT_FALSE(c.get(std::string_view("x")).has_value());
  c.put("w", "w!");
  c.put("v", "v!");
  EXPECT_EQ(c.size(), 4u);
}

TEST(ConcurrentLruCacheTest, ThreadsStoringAndReadingTogetherKeepTheBounds) {
  ConcurrentLruCache<std::string, std::string, TransparentHash, TransparentEq> c(64, 4096, 8);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&c, t] {
      for (int i = 0; i < 4000; ++i) {
        const std::string key = std::to_string((i * 7 + t) % 300);
        c.read(std::string_view(key), [&](const std::string& value) { EXPECT_EQ(value, "v" + key); });
        c.put(key, "v" + key, 10 + static_cast<std::size_t>(i % 50));
        if (i % 500 == 0) c.erase(std::string_view(key));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(c.size(), 64u);
  EXPECT_LE(c.bytes(), 4096u);
  EXPECT_GT(c.size(), 0u);
  c.clear();
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.bytes(), 0u);
}

}  // namespace
}  // namespace platform
