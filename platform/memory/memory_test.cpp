// The allocator's counters as the service runs on them (jemalloc; sanitizer
// builds keep their own allocator, which counts nothing).
#include "platform/memory/memory.hpp"
#include "platform/memory/address_space.hpp"
#include "platform/memory/sanitizer.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_length, void* new_value,
                       std::size_t new_length) __attribute__((weak));

namespace {

using platform::memory::Arena;
using platform::memory::Meter;

bool sanitized() {
#ifdef NIMA_SANITIZED
  return true;
#else
  return false;
#endif
}

TEST(MemoryMeter, MeasuresWhatIsBuiltAndNotWhatIsFreed) {
  if (sanitized()) {
    EXPECT_FALSE(Meter().measures());
    EXPECT_FALSE(Meter().bytes().has_value());
    GTEST_SKIP() << "the sanitizer's allocator counts nothing";
  }
  ASSERT_TRUE(Meter().measures());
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

// The arena jemalloc says a block lies in.
unsigned arena_of(void* block) {
  unsigned index = 0;
  std::size_t length = sizeof(index);
  EXPECT_EQ(mallctl("arenas.lookup", &index, &length, &block, sizeof(block)), 0);
  return index;
}

// The bytes of small blocks an arena has handed out and not taken back.
std::size_t small_allocated(unsigned arena) {
  std::uint64_t epoch = 1;
  std::size_t length = sizeof(epoch);
  EXPECT_EQ(mallctl("epoch", &epoch, &length, &epoch, sizeof(epoch)), 0);
  std::size_t bytes = 0;
  length = sizeof(bytes);
  const std::string name = "stats.arenas." + std::to_string(arena) + ".small.allocated";
  EXPECT_EQ(mallctl(name.c_str(), &bytes, &length, nullptr, 0), 0);
  return bytes;
}

void* block(std::size_t size) { return ::operator new(size); }
void drop(void* b, [[maybe_unused]] std::size_t size) {
#if defined(__cpp_sized_deallocation)
  ::operator delete(b, size);
#else
  ::operator delete(b);
#endif
}

class MemoryArena : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator has no arenas";
    ASSERT_NE(mallctl, nullptr);
    ASSERT_TRUE(arena_.isolates());
  }
  Arena arena_;
};

// What operator new makes while a Use is alive lies in the owner's arena, the
// thread's own arena before and after it; Uses on one thread nest, the inner
// one deciding until it ends; blocks of 8 MiB and more skip the arenas.
TEST_F(MemoryArena, AThreadAllocatesFromTheOwnersArenaWhileItUsesIt) {
  void* before = block(100);
  const unsigned home = arena_of(before);
  const Arena other;
  unsigned mine = 0;
  {
    const Arena::Use use(arena_);
    void* inside = block(100);
    mine = arena_of(inside);
    EXPECT_NE(mine, home);
    {
      const Arena::Use inner(other);
      void* nested = block(100);
      EXPECT_NE(arena_of(nested), mine);
      EXPECT_NE(arena_of(nested), home);
      drop(nested, 100);
    }
    void* again = block(100);
    EXPECT_EQ(arena_of(again), mine) << "the outer Use decides again";
    EXPECT_TRUE(platform::memory::in_an_arena(again));
    void* large = block(8 << 20);
    EXPECT_NE(arena_of(large), mine);
    drop(large, 8 << 20);
    drop(again, 100);
    drop(inside, 100);
  }
  void* after = block(100);
  EXPECT_EQ(arena_of(after), home);
  EXPECT_FALSE(platform::memory::in_an_arena(after));
  EXPECT_FALSE(platform::memory::in_an_arena(before));
  drop(after, 100);
  drop(before, 100);
}

// The owner's own cache of freed blocks serves its next blocks of the size
// (its speed), but holds only its own: a block of anyone else freed during its
// work, and a block of its own freed outside it on another thread, are not
// handed out to the owner again, and its own go back to its pages, not to the
// cache of the thread that saw them
// freed. Once the Use ends its cache holds nothing: what the owner freed is
// back in its pages, as is what another thread frees later.
TEST_F(MemoryArena, TheOwnersCacheHoldsOnlyItsOwnBlocks) {
  constexpr std::size_t kSize = 96;
  void* foreign = block(kSize);
  std::vector<void*> made;
  made.reserve(1000);  // outside the owner's pages
  unsigned mine = 0;
  {
    const Arena::Use use(arena_);
    void* b = block(kSize);
    mine = arena_of(b);
    drop(b, kSize);
  }
  const std::size_t before = small_allocated(mine);
  {
    const Arena::Use use(arena_);
    void* first = block(kSize);
    drop(first, kSize);
    void* second = block(kSize);
    EXPECT_EQ(second, first) << "the owner's freed block is reused at once";
    drop(second, kSize);

    drop(foreign, kSize);
    for (int i = 0; i < 1000; ++i) {
      made.push_back(block(kSize));
      EXPECT_NE(made.back(), foreign);
      EXPECT_EQ(arena_of(made.back()), mine);
    }
  }
  EXPECT_GE(small_allocated(mine), before + 1000 * kSize);
  std::thread([&made, mine] {
    for (void* b : made) drop(b, kSize);
    // The thread's own cache did not keep them.
    for (int i = 0; i < 1000; ++i) {
      void* b = block(kSize);
      EXPECT_NE(arena_of(b), mine);
      drop(b, kSize);
    }
  }).join();
  EXPECT_LE(small_allocated(mine), before) << "freed on another thread, back in the owner's pages";
}

// The arena given up serves the next one made.
TEST_F(MemoryArena, AnArenaGivenUpIsUsedAgain) {
  auto first = std::make_unique<Arena>();
  unsigned index = 0;
  {
    const Arena::Use use(*first);
    void* b = block(64);
    index = arena_of(b);
    drop(b, 64);
  }
  first.reset();
  const Arena again;
  const Arena::Use use(again);
  void* b = block(64);
  EXPECT_EQ(arena_of(b), index);
  drop(b, 64);
}

// What a thread makes as no owner's (what is kept beyond a request) lies in
// an arena of that thread's own, apart from what the thread makes outside any
// owner's work and from any owner's pages, also during an owner's work; two
// threads at once have two; one freed on another thread is back in its
// pages; a thread that ends leaves its arena to the next thread that needs one.
TEST_F(MemoryArena, WhatNoOwnerMakesLiesInAnArenaOfTheThreadsOwn) {
  constexpr std::size_t kSize = 320;
  using platform::memory::NoOwner;
  unsigned kept = 0;
  std::vector<void*> made;
  made.reserve(1000);
  std::atomic<int> stage{0};
  std::thread first([&] {
    void* plain = block(kSize);
    {
      const NoOwner no_owner;
      void* mine = block(kSize);
      kept = arena_of(mine);
      EXPECT_NE(kept, arena_of(plain));
      EXPECT_FALSE(platform::memory::in_an_arena(mine)) << "no owner's";
      drop(mine, kSize);
    }
    {
      const Arena::Use use(arena_);
      void* owners = block(kSize);
      {
        const NoOwner no_owner;
        void* mine = block(kSize);
        EXPECT_EQ(arena_of(mine), kept) << "the thread's one kept arena, whoever is at work";
        EXPECT_NE(arena_of(mine), arena_of(owners));
        drop(mine, kSize);
      }
      drop(owners, kSize);
    }
    const NoOwner no_owner;
    for (int i = 0; i < 1000; ++i) made.push_back(block(kSize));
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    drop(plain, kSize);
  });
  while (stage.load() != 1) std::this_thread::yield();
  std::thread([&] {
    const NoOwner no_owner;
    void* b = block(kSize);
    EXPECT_NE(arena_of(b), kept) << "another thread at the same time has its own";
    drop(b, kSize);
  }).join();
  stage = 2;
  first.join();
  const std::size_t held = small_allocated(kept);
  for (void* b : made) drop(b, kSize);
  EXPECT_LE(small_allocated(kept) + 1000 * kSize, held) << "freed on another thread, back in its pages";
  std::thread([&] {
    const NoOwner no_owner;
    void* b = block(kSize);
    EXPECT_EQ(arena_of(b), kept) << "the ended thread's arena serves the next";
    drop(b, kSize);
  }).join();
}

}  // namespace

namespace {

// How many arenas jemalloc has made so far.
unsigned arenas_made() {
  unsigned count = 0;
  std::size_t length = sizeof(count);
  EXPECT_EQ(mallctl("arenas.narenas", &count, &length, nullptr, 0), 0);
  return count;
}

// jemalloc makes a bounded number of caches of freed blocks. An arena whose
// cache cannot be made isolates nothing; it keeps its slice and is tried
// again by the next Arena made, which makes no other arena for it, and it
// serves as soon as a cache can be had.
TEST_F(MemoryArena, AnArenaWhoseCacheCannotBeMadeWaitsForOne) {
  // Arenas given up by earlier tests first: the next one made is new.
  std::vector<Arena> held;
  for (const unsigned made = arenas_made(); arenas_made() == made;) held.emplace_back();
  std::vector<unsigned> caches;
  for (;;) {
    unsigned cache = 0;
    std::size_t length = sizeof(cache);
    if (mallctl("tcache.create", &cache, &length, nullptr, 0) != 0) break;
    caches.push_back(cache);
  }
  const unsigned before = arenas_made();
  {
    const Arena without;
    EXPECT_FALSE(without.isolates());
    EXPECT_EQ(arenas_made(), before + 1);
    const Arena again;
    EXPECT_FALSE(again.isolates());
    EXPECT_EQ(arenas_made(), before + 1) << "the arena made before is tried again";
  }
  for (unsigned cache : caches) EXPECT_EQ(mallctl("tcache.destroy", nullptr, nullptr, &cache, sizeof(cache)), 0);
  const Arena with;
  ASSERT_TRUE(with.isolates());
  EXPECT_EQ(arenas_made(), before + 1);
  const Arena::Use use(with);
  void* b = block(64);
  EXPECT_EQ(arena_of(b), before) << "the arena made while no cache could be had";
  EXPECT_TRUE(platform::memory::in_an_arena(b));
  drop(b, 64);
}

}  // namespace

namespace {


// When an owner's pages cannot grow (here: an address-space limit leaves no
// room for new mappings), what its work allocates comes from the shared
// pages, which have room left, instead of failing.
TEST_F(MemoryArena, AnOwnerWhosePagesCannotGrowAllocatesFromTheSharedPages) {
  constexpr std::size_t kSize = 1024;
  constexpr std::size_t kBlocks = 16 << 10;  // 16 MiB
  std::vector<void*> made;
  made.reserve(kBlocks);
  // Room in the shared pages: blocks made and freed again.
  for (std::size_t i = 0; i < 2 * kBlocks; ++i) made.push_back(block(kSize));
  for (void* b : made) drop(b, kSize);
  made.clear();
  const Arena fresh;
  ASSERT_TRUE(fresh.isolates());
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  const rlimit tight{platform::memory::mapped_bytes() + (1 << 20), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  std::size_t shared = 0;
  bool failed = false;
  {
    const Arena::Use use(fresh);
    try {
      for (std::size_t i = 0; i < kBlocks; ++i) {
        made.push_back(block(kSize));
        if (!platform::memory::in_an_arena(made.back())) ++shared;
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
  for (void* b : made) drop(b, kSize);
  EXPECT_FALSE(failed) << "after " << made.size() << " blocks";
  EXPECT_GT(shared, 0u) << "the owner's pages grew under the limit";
}

}  // namespace

namespace {

// Under an address-space limit that leaves almost no room, threads that start
// and allocate (many for the first time: jemalloc gives each an arena), in
// owners' arenas and outside them, of every size and with an alignment, get
// either their memory or std::bad_alloc: the process goes on.
TEST_F(MemoryArena, UnderAnAddressSpaceLimitAFailedAllocationIsBadAlloc) {
  std::vector<Arena> owners(8);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  const rlimit tight{platform::memory::mapped_bytes() + (64 << 20), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  std::atomic<long> made{0};
  std::atomic<long> refused{0};
  std::vector<std::thread> threads;
  threads.reserve(16);
  for (int round = 0; round < 5; ++round) {
    for (int t = 0; t < 16; ++t) {
      try {
        threads.emplace_back([&owners, &made, &refused, t] {
          std::pair<void*, std::size_t> kept_blocks[64];
          std::span<std::pair<void*, std::size_t>> kept(kept_blocks, 0);
          for (std::size_t i = 0; i < 5000; ++i) {
            std::size_t size = (i * 7919 + t * 131) % 100000 + 1;
            if (i % 500 == 0) size = (std::size_t{1} << 20) * (1 + i % 40);
            try {
              if (t < 8) {
                const Arena::Use use(owners[t]);
                kept_blocks[kept.size()] = {block(size), size};
                kept = std::span(kept_blocks, kept.size() + 1);
              } else if (i % 3 == 0) {
                ::operator delete(::operator new(size, std::align_val_t{64}), std::align_val_t{64});
              } else {
                kept_blocks[kept.size()] = {block(size), size};
                kept = std::span(kept_blocks, kept.size() + 1);
              }
              ++made;
            } catch (const std::bad_alloc&) {
              ++refused;
            }
            if (kept.size() == 64) {
              for (auto [b, s] : kept) drop(b, s);
              kept = std::span(kept_blocks, 0);
            }
          }
          for (auto [b, s] : kept) drop(b, s);
        });
      } catch (const std::exception&) {
        // No room for the thread (its stack, or its record).
      }
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_GT(refused.load(), 0) << "the limit left room for everything";
  EXPECT_GT(made.load(), 0);
}

}  // namespace
