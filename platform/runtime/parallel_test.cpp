#include "platform/runtime/parallel.hpp"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory/address_space.hpp"
#include "platform/memory/sanitizer.hpp"

namespace platform::runtime {
namespace {

// Pools of each size, none (every task on the caller) included.
class Parallel : public ::testing::TestWithParam<std::size_t> {};
INSTANTIATE_TEST_SUITE_P(Sizes, Parallel, ::testing::Values(0, 1, 4));

TEST_P(Parallel, EveryIndexRunsOnceWhateverTheCount) {
  ParallelPool pool(GetParam());
  EXPECT_EQ(pool.thread_count(), GetParam());
  for (const std::size_t n : {0u, 1u, 2u, 7u, 1000u, 100003u}) {
    std::vector<std::atomic<int>> seen(n);
    parallel_for(n, [&](std::size_t i) { seen[i].fetch_add(1, std::memory_order_relaxed); }, pool);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i].load(), 1) << "index " << i << " of " << n;
  }
}

TEST_P(Parallel, AThrowingIndexStopsTheRestAndItsErrorReachesTheCaller) {
  ParallelPool pool(GetParam());
  std::atomic<int> ran{0};
  auto body = [&](std::size_t i) {
    ran.fetch_add(1);
    if (i == 10) throw std::runtime_error("index 10");
  };
  try {
    parallel_for(100000, body, pool);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 10");
  }
  EXPECT_LT(ran.load(), 100000);
  // The pool goes on.
  std::atomic<int> after{0};
  parallel_for(50, [&](std::size_t) { after.fetch_add(1); }, pool);
  EXPECT_EQ(after.load(), 50);
}

TEST_P(Parallel, TasksAddedWhileOthersRunAllRunBeforeWaitReturns) {
  ParallelPool pool(GetParam());
  std::vector<int> slots(5000, 0);
  TaskGroup group(pool);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    group.run([&slots, i] { slots[i] = static_cast<int>(i) * 2; });
    if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  group.wait();
  for (std::size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(slots[i], static_cast<int>(i) * 2);
}

TEST_P(Parallel, AThrowingTaskCancelsTheQueuedOnesAndWaitRethrows) {
  ParallelPool pool(GetParam());
  std::atomic<int> ran{0};
  TaskGroup group(pool);
  group.run([] { throw std::runtime_error("first task"); });
  for (int i = 0; i < 1000; ++i) {
    group.run([&ran] {
      ran.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
  }
  EXPECT_THROW(
      {
        try {
          group.wait();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "first task");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_LT(ran.load(), 1000);
}

TEST_P(Parallel, ACancelledGroupDropsWhatHasNotStarted) {
  ParallelPool pool(GetParam());
  std::atomic<int> ran{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Every task holds its thread until released: at most one a pool thread
  // has started when the group is cancelled.
  auto task = [&] {
    ran.fetch_add(1);
    released.wait();
  };
  TaskGroup group(pool);
  for (int i = 0; i < 100; ++i) group.run(task);
  group.cancel();
  group.run(task);  // after the cancel: dropped
  release.set_value();
  group.wait();
  EXPECT_LE(ran.load(), static_cast<int>(GetParam()));
}

// Several runs at once, from several callers, share the pool's threads and
// each gets its own results.
TEST_P(Parallel, ConcurrentRunsEachGetTheirOwnResults) {
  ParallelPool pool(GetParam());
  std::vector<std::thread> callers;
  std::vector<std::uint64_t> sums(6, 0);
  for (std::size_t c = 0; c < sums.size(); ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::uint64_t> out(3000);
        if (c % 2 == 0) {
          parallel_for(out.size(), [&](std::size_t i) { out[i] = i * (c + 1); }, pool);
        } else {
          TaskGroup group(pool);
          for (std::size_t i = 0; i < out.size(); ++i) group.run([&out, i, c] { out[i] = i * (c + 1); });
          group.wait();
        }
        sums[c] = std::accumulate(out.begin(), out.end(), std::uint64_t{0});
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t c = 0; c < sums.size(); ++c) EXPECT_EQ(sums[c], 2999u * 3000u / 2 * (c + 1)) << "caller " << c;
}

TEST(ParallelPool, TheWorkIsSharedWithThePoolsThreads) {
  ParallelPool pool(3);
  std::mutex mu;
  std::set<std::thread::id> threads;
  // Each index waits a little, so the pool's idle threads take some.
  parallel_for(
      400,
      [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
      },
      pool);
  EXPECT_GT(threads.size(), 1u);
}


// A pool made where the system refuses threads (no room left for a stack)
// has fewer threads than asked for (those whose stacks the C library had
// kept from threads that ended), and its runs are done all the same.
TEST(ParallelPool, ThreadsTheSystemRefusesAreNotThereAndTheCallerDoesTheWork) {
#ifdef NIMA_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory takes far more addresses than the limit here";
#endif
  std::vector<int> out(1000, 0);  // made before the limit
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  const rlimit tight{platform::memory::mapped_bytes() + (1 << 20), before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  std::size_t made = 0;
  {
    ParallelPool pool(64);
    made = pool.thread_count();
    parallel_for(out.size(), [&](std::size_t i) { out[i] = static_cast<int>(i) + 1; }, pool);
  }
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_LT(made, 64u) << "the limit left room for every thread's stack";
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int>(i) + 1);
}

}  // namespace
}  // namespace platform::runtime
