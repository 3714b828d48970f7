#include "platform/lru/concurrent_lru.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/lru/byte_bound_steps.hpp"

namespace platform {
namespace {

// With keys spread over several shards, the cache as a whole must keep and
// evict exactly what one least-recently-used list would: the byte-bound steps
// of the one list, then a fifth entry under a bound of four.
TEST(ConcurrentLruCacheTest, OneThreadKeepsTheOrderOfOneList) {
  std::vector<lru_test::ByteStep> steps = lru_test::byte_bound_steps();
  steps.push_back({"i", 0, true, {"i", "f", "h"}, 95});
  steps.push_back({"j", 0, true, {"j", "i", "f", "h"}, 95});
  steps.push_back({"k", 0, true, {"k", "j", "i", "f"}, 5});  // a fifth entry: h, the oldest, goes
  for (std::size_t shards : {1, 4, 64}) {
    SCOPED_TRACE(shards);
    ConcurrentLruCache<std::string, int> c(4, 100, shards);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const lru_test::ByteStep& s = steps[i];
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
