/*
 * Drives the single-list cache through a count bound alone, the shared byte-bound steps, and both
 * bounds together. A get that finds its key reorders the entries, so lookups decide what a later
 * put evicts.
 */
#include "platform/lru/lru.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lru/byte_bound_steps.hpp"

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
  // The entry under c is still held, so clear has something to drop.
  c.clear();
  EXPECT_EQ(c.size(), 0u);
}

TEST(LruCacheTest, ByteBoundEvictsOldestAndRefusesOversizedEntries) {
  const std::vector<lru_test::ByteStep> steps = lru_test::byte_bound_steps();
  // No step holds more than three entries, so the count bound of 8 never evicts.
  LruCache<std::string, int> c(8, 100);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const lru_test::ByteStep& s = steps[i];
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
  // Two entries already fill the count bound, so 1 goes with only 20 of 1000 bytes used: 20 - 10 +
  // 10 leaves 20.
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
