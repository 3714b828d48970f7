// The allocator's counters as the service runs on them (jemalloc; sanitizer
// builds keep their own allocator, which counts nothing).
#include "platform/memory/memory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::memory::Meter;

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
