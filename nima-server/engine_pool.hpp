// Interchangeable engines of one configuration, so that concurrent checks
// each run on an engine of their own, under the budget of what idle engines keep.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "nima-server/kept_budget.hpp"
#include "platform/log/log.hpp"
#include "platform/memory/memory.hpp"

namespace nima_server {

// The log target of the lint state, its pools among it.
inline constexpr std::string_view kLintStateLogTarget = "nima_server::lint_state";

// What a pool needs to know of its engines, specialised for each engine type:
//   static std::size_t kept_bytes(const Engine&);  what an idle engine keeps of its last check
//   static constexpr std::string_view name;        what the log calls one
template <class Engine>
struct EngineTraits;

// An engine serves one check at a time, and the budget's lock is held only to
// hand engines out and take them back. A check takes the idle engine that was
// returned last (a client checking one document again and again keeps meeting
// the engine that remembers it); when none is idle and fewer than `capacity`
// exist, another one is built, outside the lock, else the check waits until
// one is returned or room is made (an idle engine dropped under the budget, a
// failed build's place given up). Every engine answers a request alike; they
// differ only in what they keep of their own last checks. What stays idle
// falls under the pool's budget (KeptBudget).
//
// Each engine allocates from an arena of its own while it checks, so that
// dropping it leaves whole pages free for the system, not holes in pages that
// the engines staying (or the parsed-block cache) still use.
template <class Engine>
class EnginePool final : public KeptBudget::Member {
 public:
  using Build = std::function<std::unique_ptr<Engine>()>;
  using Traits = EngineTraits<Engine>;

  // Builds the pool's first engine now with `build` (throwing as it throws),
  // and more as concurrent checks need them, up to `capacity` in all.
  EnginePool(std::shared_ptr<KeptBudget> budget, Build build, std::size_t capacity);
  ~EnginePool() override;
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  // An engine and the arena it keeps its memory in (the arena first, so that
  // it is given up only after the engine's memory is freed).
  struct Slot {
    platform::memory::Arena arena;
    std::unique_ptr<Engine> engine;
    // When it was returned, and what it held then.
    std::uint64_t returned = 0;
    std::size_t bytes = 0;
  };

  // One engine for the holder's sole use until it is dropped. The check
  // allocates from the engine's arena inside a platform::memory::Arena::Use
  // of `arena()` on its thread.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), slot_(std::move(other.slot_)) {}
    // Gives back the engine held before.
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        give_back();
        pool_ = std::exchange(other.pool_, nullptr);
        slot_ = std::move(other.slot_);
      }
      return *this;
    }
    ~Lease() { give_back(); }
    Engine& engine() { return *slot_.engine; }
    const platform::memory::Arena& arena() const { return slot_.arena; }

   private:
    friend class EnginePool;
    Lease(EnginePool* pool, Slot slot) : pool_(pool), slot_(std::move(slot)) {}
    void give_back() {
      if (pool_ != nullptr && slot_.engine) pool_->give_back(std::move(slot_));
    }
    EnginePool* pool_;
    Slot slot_;
  };

  // An engine, or nothing when `cancelled` answers true while the check waits
  // for one (asked at least every kCancelPoll while waiting) or when the pool
  // is retired (it lends and builds nothing from then on). When a build
  // fails, the check waits for an engine of the pool to be returned instead,
  // and throws as the build threw only when the pool has no engine left to
  // wait for; later checks build again.
  std::optional<Lease> acquire(const std::function<bool()>& cancelled = {});

  // Drops the idle engines now and every engine returned from here on: the
  // pool's engines leave the budget (a rule set replaced by another). Checks
  // waiting for an engine of the pool get nothing, and so does every later one.
  void retire();
  bool retired() const;

  // Engines there are now (idle or in use), and the most there may be.
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

  // The number of engines a pool may hold on this machine: one per logical processor.
  static std::size_t default_capacity() { return std::max(1u, std::thread::hardware_concurrency()); }

  // How often a waiting check asks whether it was cancelled (nothing wakes it
  // for that).
  static constexpr std::chrono::milliseconds kCancelPoll{20};

 private:
  std::optional<std::uint64_t> oldest_return() const override;
  KeptBudget::Dropped take_oldest() override;
  // A new engine in an arena of its own, and the bytes its build allocated.
  std::pair<Slot, std::size_t> build_slot() const;
  void give_back(Slot slot);

  const std::shared_ptr<KeptBudget> budget_;
  const Build build_;
  const std::size_t capacity_;
  // All below guarded by the budget's lock.
  std::condition_variable room_;
  // Idle engines; the last one returned at the back.
  std::deque<Slot> idle_;
  // Engines there are, idle, lent or being built.
  std::size_t made_ = 0;
  // What an engine is made of, as measured when the latest one was built.
  std::size_t engine_bytes_ = 0;
  bool retired_ = false;
};

template <class Engine>
EnginePool<Engine>::EnginePool(std::shared_ptr<KeptBudget> budget, Build build, std::size_t capacity)
    : budget_(std::move(budget)), build_(std::move(build)), capacity_(std::max<std::size_t>(capacity, 1)) {
  // The first build also makes what every engine of the process shares (the
  // dictionary's analyser, the rules' fixed tables), which is no engine's. An
  // engine built first outside any arena makes it and is kept until the
  // measured one exists (while no engine holds them, the shared parts may go
  // with the last), so that the first engine counts its own tables only, as
  // every later one does.
  std::unique_ptr<Engine> maker;
  {
    const platform::memory::NoOwner outside;
    maker = build_();
  }
  auto [first, bytes] = build_slot();
  {
    const platform::memory::NoOwner outside;
    maker.reset();
  }
  const KeptBudget::Lock lock = budget_->lock();
  engine_bytes_ = bytes;
  made_ = 1;
  first.bytes = engine_bytes_ + Traits::kept_bytes(*first.engine);
  first.returned = budget_->add_idle(lock, first.bytes);
  idle_.push_back(std::move(first));
  budget_->join(lock, this);
}

template <class Engine>
EnginePool<Engine>::~EnginePool() {
  std::deque<Slot> idle;
  {
    const KeptBudget::Lock lock = budget_->lock();
    budget_->leave(lock, this);
    for (const Slot& slot : idle_) budget_->remove_idle(lock, slot.bytes);
    idle = std::move(idle_);
  }
}

template <class Engine>
std::pair<typename EnginePool<Engine>::Slot, std::size_t> EnginePool<Engine>::build_slot() const {
  std::pair<Slot, std::size_t> built;
  const platform::memory::Arena::Use use(built.first.arena);
  const platform::memory::Meter meter;
  built.first.engine = build_();
  built.second = meter.bytes().value_or(0);
  return built;
}

template <class Engine>
std::size_t EnginePool<Engine>::size() const {
  const KeptBudget::Lock lock = budget_->lock();
  return made_;
}

template <class Engine>
bool EnginePool<Engine>::retired() const {
  const KeptBudget::Lock lock = budget_->lock();
  return retired_;
}

template <class Engine>
std::optional<std::uint64_t> EnginePool<Engine>::oldest_return() const {
  if (idle_.empty()) return std::nullopt;
  return idle_.front().returned;
}

template <class Engine>
KeptBudget::Dropped EnginePool<Engine>::take_oldest() {
  auto slot = std::make_shared<Slot>(std::move(idle_.front()));
  idle_.pop_front();
  --made_;
  // Room for a check waiting to build one.
  room_.notify_all();
  const std::size_t bytes = slot->bytes;
  return {std::move(slot), bytes};
}

template <class Engine>
std::optional<typename EnginePool<Engine>::Lease> EnginePool<Engine>::acquire(
    const std::function<bool()>& cancelled) {
  // Set when this check's build failed: it then waits for an engine returned.
  std::exception_ptr failed;
  for (;;) {
    {
      KeptBudget::Lock lock = budget_->lock();
      for (;;) {
        if (retired_) return std::nullopt;
        if (!idle_.empty()) {
          Slot slot = std::move(idle_.back());
          idle_.pop_back();
          budget_->remove_idle(lock, slot.bytes);
          return Lease(this, std::move(slot));
        }
        if (!failed && made_ < capacity_) break;
        if (failed && made_ == 0) std::rethrow_exception(failed);
        if (!cancelled) {
          room_.wait(lock);
        } else {
          if (cancelled()) return std::nullopt;
          room_.wait_for(lock, kCancelPoll);
        }
      }
      ++made_;  // the place of the engine built below, outside the lock
    }
    try {
      auto [slot, bytes] = build_slot();
      std::optional<Slot> stale;
      {
        const KeptBudget::Lock lock = budget_->lock();
        if (retired_) {
          // Built for rules replaced meanwhile: nobody checks with it.
          --made_;
          stale.emplace(std::move(slot));
        } else {
          engine_bytes_ = bytes;
        }
      }
      if (stale) return std::nullopt;
      platform::log::info(kLintStateLogTarget,
                          "another " + std::string(Traits::name) + " built for concurrent checks");
      return Lease(this, std::move(slot));
    } catch (const std::exception& e) {
      {
        const KeptBudget::Lock lock = budget_->lock();
        --made_;
        room_.notify_all();
      }
      platform::log::warn(kLintStateLogTarget,
                          "no further " + std::string(Traits::name) + " for concurrent checks: " + e.what());
      failed = std::current_exception();
    }
  }
}

template <class Engine>
void EnginePool<Engine>::retire() {
  std::deque<Slot> idle;
  {
    const KeptBudget::Lock lock = budget_->lock();
    retired_ = true;
    for (const Slot& slot : idle_) budget_->remove_idle(lock, slot.bytes);
    made_ -= idle_.size();
    idle = std::move(idle_);
    idle_.clear();
    room_.notify_all();
  }
}

template <class Engine>
void EnginePool<Engine>::give_back(Slot slot) {
  // Taken out of the pools under the lock and freed after it.
  std::optional<Slot> stale;
  std::vector<KeptBudget::Dropped> dropped;
  {
    const KeptBudget::Lock lock = budget_->lock();
    if (retired_) {
      --made_;
      stale.emplace(std::move(slot));
      room_.notify_all();
    } else {
      slot.bytes = engine_bytes_ + Traits::kept_bytes(*slot.engine);
      slot.returned = budget_->add_idle(lock, slot.bytes);
      idle_.push_back(std::move(slot));
      dropped = budget_->trim(lock);
      room_.notify_one();
    }
  }
}

}  // namespace nima_server
