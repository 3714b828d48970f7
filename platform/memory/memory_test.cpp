// The allocator's counters as the service runs on them (jemalloc; sanitizer
// builds keep their own allocator, which counts nothing).
#include "platform/memory/memory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_length, void* new_value,
                       std::size_t new_length) __attribute__((weak));

namespace {

using platform::memory::Arena;
using platform::memory::Meter;

unsigned thread_arena() {
  unsigned index = 0;
  std::size_t length = sizeof(index);
  EXPECT_EQ(mallctl("thread.arena", &index, &length, nullptr, 0), 0);
  return index;
}

bool thread_cache_on() {
  bool on = false;
  std::size_t length = sizeof(on);
  EXPECT_EQ(mallctl("thread.tcache.enabled", &on, &length, nullptr, 0), 0);
  return on;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(MemoryMeter, MeasuresWhatIsBuiltAndNotWhatIsFreed) {
  if (sanitized()) {
    EXPECT_FALSE(platform::memory::counts_threads());
    EXPECT_FALSE(Meter().bytes().has_value());
    GTEST_SKIP() << "the sanitizer's allocator counts nothing";
  }
  ASSERT_TRUE(platform::memory::counts_threads());
  struct Case {
    std::size_t strings;
    std::size_t length;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 100}, Case{1000, 64}, Case{10, 1 << 20}}) {
    Meter meter;
    auto kept = std::make_unique<std::vector<std::string>>();
    for (std::size_t i = 0; i < c.strings; ++i) kept->emplace_back(c.length, 'x');
    {
      std::vector<char> scratch(1 << 20);  // freed before the reading
      scratch[0] = 1;
    }
    const std::uint64_t payload = c.strings * c.length;
    const std::uint64_t bytes = meter.bytes().value();
    EXPECT_GE(bytes, payload) << c.strings << " x " << c.length;
    // The list and the allocator's rounding at most double it, plus the list.
    EXPECT_LE(bytes, 2 * payload + 64 * c.strings + 4096) << c.strings << " x " << c.length;
    kept.reset();
    EXPECT_LE(meter.bytes().value(), 4096u) << "freed again";
  }
}

}  // namespace

namespace {

// While a Use is alive the thread allocates from the owner's arena with no
// cache of freed blocks; when the last Use on the thread ends, in whatever
// order they end, it is back on its own arena with its cache. What was
// allocated in an arena is freed on another thread after the arena is given
// up, and the arena given up serves the next one made.
TEST(MemoryArena, AThreadAllocatesFromTheOwnersArenaWhileItUsesIt) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator has no arenas";
  ASSERT_NE(mallctl, nullptr);
  const unsigned home = thread_arena();
  ASSERT_TRUE(thread_cache_on());
  auto first = std::make_unique<Arena>();
  auto second = std::make_unique<Arena>();
  std::vector<std::unique_ptr<std::string>> made;
  unsigned first_index = 0;
  {
    auto outer = std::make_unique<Arena::Use>(*first);
    first_index = thread_arena();
    EXPECT_NE(first_index, home);
    EXPECT_FALSE(thread_cache_on());
    for (int i = 0; i < 1000; ++i) made.push_back(std::make_unique<std::string>(100, 'x'));
    auto inner = std::make_unique<Arena::Use>(*second);
    const unsigned second_index = thread_arena();
    EXPECT_NE(second_index, first_index);
    EXPECT_NE(second_index, home);
    outer.reset();  // out of order: the inner one is still alive
    EXPECT_EQ(thread_arena(), second_index);
    EXPECT_FALSE(thread_cache_on());
    inner.reset();
  }
  EXPECT_EQ(thread_arena(), home);
  EXPECT_TRUE(thread_cache_on());

  first.reset();
  std::thread([&made] { made.clear(); }).join();
  const Arena again;
  const Arena::Use use(again);
  EXPECT_EQ(thread_arena(), first_index) << "the arena given up is used again";
}

}  // namespace
