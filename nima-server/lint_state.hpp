// The service's linters: the general and word-usage linters built at start,
// the passive-voice linter built by its first request; all Japanese
// tokenizers read one unpacked embedded dictionary.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lint/linter/config.hpp"
#include "lint/core/engine.hpp"
#include "lint/linter/linter.hpp"
#include "nima-server/cancel.hpp"
#include "platform/memory/memory.hpp"
#include "platform/result/result.hpp"

namespace nima_server {

// What the engines kept idle between requests hold together, the linters of
// every lint route and the engines of the prh rules alike: one budget, and
// one rule for what goes first. An engine keeps what it checked last (a
// linter its answer, the parsed document, its summaries and tables; a prh
// engine its parsed document), so that a repeated request is answered at
// once and an edited one from what did not change; each idle engine counts
// with what it keeps and what an engine of its pool is made of (its
// tokenizers' and rules' tables, as the allocator measured them when the
// latest one was built; a pool's first build also makes what the whole process
// shares, so it does not count). When an engine is returned to its pool and
// the idle ones hold more than the budget, those returned longest ago, of any
// pool, are dropped with all they keep until the rest fits; the one returned
// last stays and keeps its own, whatever its size, so the next edit of the
// document it checked is answered from it. A later burst builds engines again.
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

  // A pool under the budget: its idle engines, oldest first.
  class Member {
   public:
    virtual ~Member() = default;

   protected:
    friend class KeptBudget;
    // When the oldest idle engine was returned (a count of returns), or
    // nothing when none is idle.
    virtual std::optional<std::uint64_t> oldest_return() const = 0;
    // Takes the oldest idle engine out, to be freed after the lock.
    virtual std::shared_ptr<void> take_oldest() = 0;
  };

 private:
  template <class Engine>
  friend class EnginePool;

  // With mutex_ held: drops the idle engines returned longest ago until the
  // rest fits or one is left; what was taken out is freed by the caller
  // after the lock.
  std::vector<std::shared_ptr<void>> trim();

  mutable std::mutex mutex_;
  std::vector<Member*> members_;
  std::uint64_t returns_ = 0;
  std::size_t held_ = 0;
  std::size_t idle_ = 0;
  const std::size_t bytes_;
};

// Interchangeable engines of one configuration, so that concurrent checks
// each run on an engine of their own: an engine serves one check at a time,
// and the budget's lock is held only to hand engines out and take them back.
// A check takes the idle engine that was returned last (a client checking
// one document again and again keeps meeting the engine that remembers it);
// when none is idle and fewer than `capacity` exist, another one is built,
// outside the lock, else the check waits for one. Every engine answers a
// request alike; they differ only in what they keep of their own last checks.
// What stays idle falls under the pool's budget (KeptBudget).
//
// Each engine allocates from an arena of its own while it checks, so that
// dropping it leaves whole pages free for the system, not holes in pages that
// the engines staying (or the parsed-block cache) still use.
template <class Engine>
class EnginePool final : public KeptBudget::Member {
 public:
  using Build = std::function<std::unique_ptr<Engine>()>;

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
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    Engine& engine() { return *slot_.engine; }
    const platform::memory::Arena& arena() const { return slot_.arena; }

   private:
    friend class EnginePool;
    Lease(EnginePool* pool, Slot slot) : pool_(pool), slot_(std::move(slot)) {}
    EnginePool* pool_;
    Slot slot_;
  };

  // An engine, or nothing when `cancelled` answers true while the check waits
  // for one (asked every few milliseconds while waiting). Throws as the build
  // throws when an engine must be built and none is left to wait for.
  std::optional<Lease> acquire(const std::function<bool()>& cancelled = {});

  // Drops the idle engines now and every engine returned from here on: the
  // pool's engines leave the budget (a rule set replaced by another).
  void retire();

  // Engines there are now (idle or in use), and the most there may be.
  std::size_t size() const;
  std::size_t capacity() const;

  // The number of engines a pool may hold on this machine: one per logical processor.
  static std::size_t default_capacity();

 private:
  std::optional<std::uint64_t> oldest_return() const override;
  std::shared_ptr<void> take_oldest() override;
  // A new engine in an arena of its own, and the bytes its build allocated.
  std::pair<Slot, std::size_t> build_slot() const;
  void give_back(Slot slot);

  const std::shared_ptr<KeptBudget> budget_;
  Build build_;
  // All below guarded by the budget's lock.
  std::condition_variable returned_;
  // Idle engines; the last one returned at the back.
  std::deque<Slot> idle_;
  std::size_t made_ = 0;
  std::size_t capacity_;
  // What an engine is made of, as measured on the latest one built after the first.
  std::size_t engine_bytes_ = 0;
  bool retired_ = false;
};

using LinterPool = EnginePool<linter::Linter>;
using PrhEngines = EnginePool<lint_core::LintEngine>;

// The engines of the client's prh rules: empty until /prh/initialize fills
// it. The lock guards only the exchange of rule sets: a check takes the
// current set under it and runs outside it, so checks run at the same time
// and a new initialisation does not wait for running checks (they finish on
// the set they took, whose engines are freed as they end).
struct PrhSlot {
  std::mutex mutex;
  std::shared_ptr<PrhEngines> engines;
};

class LintState {
 public:
  // Builds the general and word-usage linters; stops the process with the
  // fixed messages when the dictionary, a tokenizer or a linter cannot be built.
  static std::shared_ptr<LintState> create();

  LinterPool& general() { return *general_; }
  LinterPool& word_usage() { return *word_usage_; }
  // The passive-voice linters, the first built by the first caller (others
  // wait). Throws when it cannot be built; the next call tries again.
  LinterPool& passive_voice();
  PrhSlot& prh() { return prh_; }

  // The budget every pool of the state shares.
  const std::shared_ptr<KeptBudget>& budget() const { return budget_; }

  // The pools are built on `budget` (the prh engines and the passive-voice
  // linters will be too).
  LintState(std::shared_ptr<KeptBudget> budget, std::unique_ptr<LinterPool> general,
            std::unique_ptr<LinterPool> word_usage)
      : budget_(std::move(budget)), general_(std::move(general)), word_usage_(std::move(word_usage)) {}

 private:
  std::shared_ptr<KeptBudget> budget_;
  std::unique_ptr<LinterPool> general_;
  std::unique_ptr<LinterPool> word_usage_;
  std::mutex passive_voice_init_;
  std::unique_ptr<LinterPool> passive_voice_;
  PrhSlot prh_;
};

// The failure of a cancellable check.
struct LintRunError {
  enum class Kind { Cancelled, Failed };
  Kind kind;
  std::string text;  // debug form of the lint error (Failed)
};

// The output is the one the linter remembers, shared with it.
using LintRunResult = platform::Result<std::shared_ptr<const linter::CheckOutput>, LintRunError>;
// The prh result {"lints":[...]} already written as JSON, or the failure.
using PrhRunResult = platform::Result<std::string, LintRunError>;

namespace lint_state {

linter::LinterConfig general_config();
linter::LinterConfig word_usage_config();
linter::LinterConfig passive_voice_config();

// The unpacked embedded dictionary, unpacked on first use.
std::span<const unsigned char> japanese_dictionary();

// A linter with a fresh pair of tokenizers; throws std::runtime_error with the
// fixed message when it cannot be built.
linter::Linter create_linter(const linter::LinterConfig& config);

// A pool of linters of `config` under `budget`, its first linter built now
// (throws as create_linter does) and up to `capacity` in all.
std::unique_ptr<LinterPool> create_pool(std::shared_ptr<KeptBudget> budget, const linter::LinterConfig& config,
                                        std::size_t capacity = LinterPool::default_capacity());

LintRunResult run_lint_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag);
LintRunResult run_word_usage_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag);
// The check output, or the debug form of the lint error.
platform::Result<linter::CheckOutput, std::string> run_passive_voice_check(LintState& state,
                                                                             const std::vector<std::string>& texts);

// A rule file is read only when it is a regular file of at most this size.
inline constexpr std::uint64_t kMaxRuleFileBytes = std::uint64_t{32} << 20;

// The whole text of a rule file, or the failure text ("Failed to read file: ...").
platform::Result<std::string, std::string> read_rule_file(const std::string& path);

// Builds a prh engine from the rule file at `path` and puts it in the prh
// slot; nullopt on success, else the failure text (the slot keeps its engine).
std::optional<std::string> init_prh(LintState& state, const std::string& path);
// Runs the prh engine over `texts`.
PrhRunResult run_prh_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag);

}  // namespace lint_state
}  // namespace nima_server
