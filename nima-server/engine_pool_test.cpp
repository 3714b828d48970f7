// The engine pool on engines of its own making: what a failed build, a
// retired pool and a waiting check get, and what a pool's first engine counts.
#include "nima-server/engine_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memory.hpp"

namespace nima_server {

// An engine made of tables of a given size, keeping what a test says it keeps.
struct FakeEngine {
  std::vector<char> tables;
  std::size_t kept = 0;
};

template <>
struct EngineTraits<FakeEngine> {
  static std::size_t kept_bytes(const FakeEngine& engine) { return engine.kept; }
  static constexpr std::string_view name = "fake engine";
};

namespace {

using Pool = EnginePool<FakeEngine>;
using namespace std::chrono_literals;

// Builds engines of `table_bytes`, calling `share` first (what every engine
// of the process shares, made by the first build); the next `failures`
// builds fail, and a build waits while the builder is held.
struct Builder {
  std::size_t table_bytes = 1024;
  std::function<void()> share;
  std::atomic<int> builds{0};
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool building = false;

  Pool::Build build() {
    return [this] {
      ++builds;
      if (share) share();
      {
        std::unique_lock lock(mutex);
        building = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        building = false;
      }
      if (failures.load() > 0) {
        --failures;
        throw std::runtime_error("no memory for another engine");
      }
      auto engine = std::make_unique<FakeEngine>();
      engine->tables.assign(table_bytes, 'x');
      return engine;
    };
  }
  void hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  void wait_until_building() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return building; });
  }
  // Waits until a build is held, then lets it go on.
  void release_when_building() {
    wait_until_building();
    let_go();
  }
  void let_go() {
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
  }
  // Lets every build go on when a test stops early.
  struct Guard {
    Builder& builder;
    ~Guard() { builder.let_go(); }
  };
};

// A check asked for an engine on another thread. A wait that nothing ends
// (a wake-up missed) is seen as not ended within a bound far above any wait
// that should end; checks never cancelled are woken only by the pool. A
// waiter is declared before the leases it may wait for, so that when a test
// stops early they are given back and its thread ends.
struct Waiter {
  std::atomic<bool> cancel{false};
  std::future<std::optional<Pool::Lease>> result;
  Waiter(Pool& pool, bool cancellable)
      : result(std::async(std::launch::async, [this, &pool, cancellable] {
          return cancellable ? pool.acquire([this] { return cancel.load(); }) : pool.acquire();
        })) {}
  ~Waiter() { cancel = true; }
  bool ended() { return result.wait_for(10s) == std::future_status::ready; }
  // Nothing has ended the wait so far.
  bool waiting() { return result.wait_for(100ms) == std::future_status::timeout; }
};

// Cancelled only after a bound far above any wait that should end: a check
// that would otherwise wait for ever returns nothing.
std::function<bool()> give_up_late() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  return [deadline] { return std::chrono::steady_clock::now() > deadline; };
}

// A build that fails fails that check only: the check waits for an engine of
// the pool to come back (it fails only when there is none, as a pool of real
// linters shows), the pool keeps its capacity, and the next checks build again.
TEST(EnginePool, AFailedBuildFailsThatCheckOnly) {
  Builder builder;
  Pool pool(std::make_shared<KeptBudget>(), builder.build(), 3);
  std::optional<Waiter> waiter;
  auto first = pool.acquire();
  ASSERT_TRUE(first);
  builder.failures = 1;
  waiter.emplace(pool, false);
  ASSERT_TRUE(waiter->waiting()) << "no second engine, so it waits for the first";
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.capacity(), 3u);
  FakeEngine* const engine = &first->engine();
  first.reset();
  ASSERT_TRUE(waiter->ended());
  first = waiter->result.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(&first->engine(), engine);

  const int before = builder.builds;
  auto second = pool.acquire(give_up_late());
  ASSERT_TRUE(second) << "the next check builds again";
  auto third = pool.acquire(give_up_late());
  ASSERT_TRUE(third);
  EXPECT_EQ(builder.builds, before + 2);
  EXPECT_EQ(pool.size(), 3u);
  EXPECT_EQ(pool.capacity(), 3u);
}

// A failed build gives its place back: a check waiting for room then builds.
TEST(EnginePool, AFailedBuildWakesACheckWaitingForRoom) {
  Builder builder;
  Pool pool(std::make_shared<KeptBudget>(), builder.build(), 2);
  std::optional<Waiter> failing;
  std::optional<Waiter> room;
  const Builder::Guard guard{builder};
  auto first = pool.acquire();
  ASSERT_TRUE(first);
  builder.failures = 1;
  builder.hold();
  failing.emplace(pool, true);
  builder.wait_until_building();
  room.emplace(pool, false);
  ASSERT_TRUE(room->waiting()) << "both places taken";
  builder.release_when_building();
  ASSERT_TRUE(room->ended());
  auto second = room->result.get();
  ASSERT_TRUE(second);
  EXPECT_NE(&second->engine(), &first->engine());
  // The failed check waits for one of the two until it is cancelled.
  ASSERT_TRUE(failing->waiting());
  failing->cancel = true;
  ASSERT_TRUE(failing->ended());
  EXPECT_FALSE(failing->result.get());
  EXPECT_EQ(pool.size(), 2u);
}

// A retired pool (its rules replaced) lends nothing and builds nothing: not
// for a check arriving later, not for one waiting when it is retired, and not
// the engine a check was building then; its idle engines leave the budget at
// once, those lent as they come back.
TEST(EnginePool, ARetiredPoolLendsAndBuildsNothing) {
  {
    SCOPED_TRACE("idle engines go at once");
    Builder builder;
    auto budget = std::make_shared<KeptBudget>();
    Pool pool(budget, builder.build(), 2);
    ASSERT_EQ(budget->idle(), 1u);
    pool.retire();
    EXPECT_TRUE(pool.retired());
    EXPECT_EQ(budget->idle(), 0u);
    EXPECT_EQ(budget->held(), 0u);
    EXPECT_EQ(pool.size(), 0u);
    const int before = builder.builds;
    EXPECT_FALSE(pool.acquire(give_up_late()));
    EXPECT_EQ(builder.builds, before);
  }
  {
    SCOPED_TRACE("a later check, with room to build");
    Builder builder;
    auto budget = std::make_shared<KeptBudget>();
    Pool pool(budget, builder.build(), 2);
    auto first = pool.acquire();
    ASSERT_TRUE(first);
    pool.retire();
    const int before = builder.builds;
    EXPECT_FALSE(pool.acquire(give_up_late()));
    EXPECT_EQ(builder.builds, before);
    EXPECT_EQ(pool.size(), 1u);
    first.reset();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(budget->idle(), 0u);
  }
  {
    SCOPED_TRACE("a check waiting when it is retired");
    Builder builder;
    Pool pool(std::make_shared<KeptBudget>(), builder.build(), 1);
    std::optional<Waiter> waiter;
    auto first = pool.acquire();
    ASSERT_TRUE(first);
    waiter.emplace(pool, false);
    ASSERT_TRUE(waiter->waiting());
    const int before = builder.builds;
    pool.retire();
    ASSERT_TRUE(waiter->ended()) << "woken by the retirement, the engine still lent";
    EXPECT_FALSE(waiter->result.get());
    first.reset();
    EXPECT_EQ(builder.builds, before);
  }
  {
    SCOPED_TRACE("a check building when it is retired");
    Builder builder;
    auto budget = std::make_shared<KeptBudget>();
    Pool pool(budget, builder.build(), 2);
    std::optional<Waiter> building;
    const Builder::Guard guard{builder};
    auto first = pool.acquire();
    ASSERT_TRUE(first);
    builder.hold();
    building.emplace(pool, false);
    builder.wait_until_building();
    pool.retire();
    builder.release_when_building();
    ASSERT_TRUE(building->ended());
    EXPECT_FALSE(building->result.get());
    EXPECT_EQ(pool.size(), 1u);
    first.reset();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(budget->idle(), 0u);
  }
}

// A pool's first engine counts its own tables under the budget, as every
// later one does, and not what its build made for the whole process.
TEST(EnginePool, TheFirstEngineCountsItsOwnTables) {
  if (!platform::memory::Meter().measures()) GTEST_SKIP() << "the allocator does not count";
  constexpr std::size_t kTables = std::size_t{1} << 20;
  constexpr std::size_t kShared = std::size_t{4} << 20;
  // Some bytes of the engine object and the vector besides its tables.
  constexpr std::size_t kSlack = std::size_t{64} << 10;
  static std::vector<char>* shared = nullptr;
  Builder builder;
  builder.table_bytes = kTables;
  builder.share = [] {
    if (shared == nullptr) shared = new std::vector<char>(kShared, 's');
  };
  auto budget = std::make_shared<KeptBudget>();
  Pool pool(budget, builder.build(), 2);
  ASSERT_NE(shared, nullptr);
  EXPECT_GE(budget->held(), kTables);
  EXPECT_LT(budget->held(), kTables + kSlack);

  // Two engines, each keeping a check's bytes besides: both count.
  auto first = pool.acquire();
  auto second = pool.acquire();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(budget->held(), 0u);
  first->engine().kept = 1000;
  second->engine().kept = 2000;
  first.reset();
  second.reset();
  EXPECT_GE(budget->held(), 2 * kTables + 3000);
  EXPECT_LT(budget->held(), 2 * (kTables + kSlack) + 3000);
  EXPECT_EQ(budget->idle(), 2u);
}

}  // namespace
}  // namespace nima_server
