#include "platform/lru/lru.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(LruCacheTest, EvictsLeastRecentlyUsed) {
  LruCache<std::string, int> c(2);
  c.put("a", 1);
  c.put("b", 2);
  ASSERT_NE(c.get("a"), nullptr);  // a is now most recent
  c.put("c", 3);                   // evicts b
  EXPECT_EQ(c.get("b"), nullptr);
  EXPECT_EQ(*c.get("a"), 1);
  EXPECT_EQ(*c.get("c"), 3);
  c.put("a", 10);  // replace keeps size
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(*c.get("a"), 10);
  EXPECT_TRUE(c.erase("a"));
  EXPECT_FALSE(c.erase("a"));
  c.clear();
  EXPECT_EQ(c.size(), 0u);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Each step stores one key at a size; `held` is what must remain afterwards,
// most recent first, and `bytes` their accounted sum.
struct ByteStep {
  std::string key;
  std::size_t size;
  bool stored;
  std::vector<std::string> held;
  std::size_t bytes;
};

TEST(LruCacheTest, ByteBoundEvictsOldestAndRefusesOversizedEntries) {
  const std::vector<ByteStep> steps = {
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
  };
  LruCache<std::string, int> c(8, 100);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const ByteStep& s = steps[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.put(s.key, static_cast<int>(i), s.size) != nullptr, s.stored);
    EXPECT_EQ(c.size(), s.held.size());
    EXPECT_EQ(c.bytes(), s.bytes);
    // Oldest first, so the lookups leave the recency order as it was.
    for (auto k = s.held.rbegin(); k != s.held.rend(); ++k) EXPECT_NE(c.get(*k), nullptr) << *k;
  }
}

TEST(LruCacheTest, CountBoundStillAppliesUnderAByteBound) {
  LruCache<int, int> c(2, 1000);
  c.put(1, 1, 10);
  c.put(2, 2, 10);
  c.put(3, 3, 10);
  EXPECT_EQ(c.get(1), nullptr);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c.bytes(), 20u);
  EXPECT_TRUE(c.erase(2));
  EXPECT_EQ(c.bytes(), 10u);
  c.clear();
  EXPECT_EQ(c.bytes(), 0u);
}

}  // namespace
}  // namespace platform
