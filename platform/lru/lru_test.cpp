#include "platform/lru/lru.hpp"

#include <gtest/gtest.h>

#include <string>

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
