// What the engines kept idle between requests hold together, the linters of
// every lint route and the engines of the prh rules alike: one budget, and
// one rule for what goes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace nima_server {

// An engine keeps what it checked last (a linter its answer, the parsed
// document, its summaries and tables; a prh engine its parsed document), so
// that a repeated request is answered at once and an edited one from what did
// not change; each idle engine counts with what it keeps and what an engine of
// its pool is made of (its tokenizers' and rules' tables, as the allocator
// measured them; not what the whole process shares). When an engine is
// returned to its pool and the idle ones hold more than the budget, those
// returned longest ago, of any pool, are dropped with all they keep until the
// rest fits; the one returned last stays and keeps its own, whatever its
// size, so the next edit of the document it checked is answered from it. A
// later burst builds engines again.
//
// The pools under a budget keep their own state under the budget's lock too,
// so that handing an engine out or taking it back is one locked step; every
// count of the budget changes only through the methods below, which take the
// held lock as their proof.
class KeptBudget {
 public:
  // A kept check holds a whole request's parsed document (many times its
  // text) and findings, and an engine itself some megabytes: a pool of one
  // engine per processor keeping ten 1 MB documents would hold hundreds of
  // megabytes while idle. 64 MiB holds a few engines with the checks of a
  // few ordinary documents.
  static constexpr std::size_t kBytes = std::size_t{64} << 20;

  explicit KeptBudget(std::size_t bytes = kBytes) : bytes_(bytes) {}
  KeptBudget(const KeptBudget&) = delete;
  KeptBudget& operator=(const KeptBudget&) = delete;

  // What the idle engines of all pools hold now, and how many there are.
  std::size_t held() const;
  std::size_t idle() const;

  using Lock = std::unique_lock<std::mutex>;
  Lock lock() const { return Lock(mutex_); }

  // An idle engine taken out of its pool to be freed after the lock, and what
  // it held in the budget.
  struct Dropped {
    std::shared_ptr<void> engine;
    std::size_t bytes = 0;
  };

  // A pool under the budget: its idle engines, oldest first.
  class Member {
   public:
    virtual ~Member() = default;

   protected:
    friend class KeptBudget;
    // With the lock held: when the oldest idle engine was returned (its
    // place in the order of returns), or nothing when none is idle.
    virtual std::optional<std::uint64_t> oldest_return() const = 0;
    // With the lock held: takes the oldest idle engine out of the pool.
    virtual Dropped take_oldest() = 0;
  };

  // With the lock held: `member` is under the budget from now on / no longer.
  void join(const Lock& lock, Member* member);
  void leave(const Lock& lock, Member* member);

  // With the lock held: an engine holding `bytes` became idle; returns its
  // place in the order of returns.
  std::uint64_t add_idle(const Lock& lock, std::size_t bytes);
  // With the lock held: an idle engine that held `bytes` was taken out (to
  // check, or to be dropped).
  void remove_idle(const Lock& lock, std::size_t bytes);

  // With the lock held: drops the idle engines returned longest ago, of any
  // member, until the rest fits or one is left; what was taken out is freed
  // by the caller after the lock.
  std::vector<Dropped> trim(const Lock& lock);

 private:
  void check(const Lock& lock) const;

  mutable std::mutex mutex_;
  std::vector<Member*> members_;
  std::uint64_t returns_ = 0;
  std::size_t held_ = 0;
  std::size_t idle_ = 0;
  const std::size_t bytes_;
};

}  // namespace nima_server
