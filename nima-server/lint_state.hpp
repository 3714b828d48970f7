// The service's linters: the general and word-usage linters built at start,
// the passive-voice linter built by its first request; all Japanese
// tokenizers read one unpacked embedded dictionary.
#pragma once

#include <condition_variable>
#include <cstdint>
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

// Interchangeable linters of one configuration, so that concurrent checks
// each run on a linter of their own: a linter serves one check at a time,
// and the pool's lock is held only to hand linters out and take them back.
// A check takes the idle linter that was returned last (a client checking one
// document again and again keeps meeting the linter that remembers it); when
// none is idle and fewer than `capacity` exist, another one is built, else
// the check waits for one. Every linter answers a request alike; they differ
// only in what they keep of their own last checks (the remembered answer,
// the parsed document, its summaries and tables: Linter::remembered_bytes).
// The idle linters together hold at most `budget` bytes, each counted with
// what it keeps and what a linter is made of (its tokenizers' and rules'
// tables, as the allocator measured them when the latest one was built; the
// first one's build also makes what the whole process shares, so it does not
// count): when a linter is
// returned, the idle ones returned longest ago are dropped, with all they
// keep, until the rest fits; a later burst of checks builds linters again.
// The linter just returned stays and keeps its own, whatever its size, so
// the next edit of the document it checked is answered from it.
//
// Each linter allocates from an arena of its own while it checks, so that
// dropping it leaves whole pages free for the system, not holes in pages
// that the linters staying (or the parsed-block cache) still use.
class LinterPool {
 public:
  using Build = std::function<linter::Linter()>;

  // What the idle linters of a pool may hold together. A kept check answers
  // a repeated request at once and an edited one from what did not change,
  // but holds a whole request's parsed document (some 20 times its text)
  // and findings, and a linter itself some megabytes: a pool of one linter
  // per processor keeping ten 1 MB documents would hold hundreds of
  // megabytes while idle. 64 MiB holds a few linters with the checks of a few
  // ordinary documents, and the linter returned last keeps its check beyond it anyway.
  static constexpr std::size_t kBudget = std::size_t{64} << 20;

  // Builds the pool's first linter now with `build` (throwing as it throws),
  // and more as concurrent checks need them, up to `capacity` in all.
  LinterPool(Build build, std::size_t capacity, std::size_t budget = kBudget);
  ~LinterPool();
  LinterPool(const LinterPool&) = delete;
  LinterPool& operator=(const LinterPool&) = delete;

  // A linter and the allocator arena it keeps its memory in.
  struct Slot {
    std::unique_ptr<linter::Linter> linter;
    platform::memory::Arena arena;
  };

  // One linter for the holder's sole use until it is dropped; while it is
  // held, what the holder's thread allocates comes from the linter's arena.
  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), slot_(std::move(other.slot_)), use_(std::move(other.use_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    linter::Linter& linter() { return *slot_.linter; }

   private:
    friend class LinterPool;
    Lease(LinterPool* pool, Slot slot)
        : pool_(pool), slot_(std::move(slot)), use_(std::make_unique<platform::memory::Arena::Use>(slot_.arena)) {}
    LinterPool* pool_;
    Slot slot_;
    std::unique_ptr<platform::memory::Arena::Use> use_;
  };

  // A linter, or nothing when `cancelled` answers true while the check waits
  // for one (asked every few milliseconds while waiting).
  std::optional<Lease> acquire(const std::function<bool()>& cancelled = {});

  // Linters there are now (idle or in use), and the most there may be.
  std::size_t size() const;
  std::size_t capacity() const;

  // The number of linters a pool may hold on this machine: one per logical processor.
  static std::size_t default_capacity();

 private:
  // A new linter in an arena of its own, and the bytes its build allocated.
  std::pair<Slot, std::size_t> build_slot() const;
  void give_back(Slot slot);

  Build build_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  // Idle linters; the last one returned at the back.
  std::vector<Slot> idle_;
  std::size_t made_ = 0;
  std::size_t capacity_;
  std::size_t budget_;
  // What a linter is made of, as measured on the latest one built after the first.
  std::size_t linter_bytes_ = 0;
};

// The engines of one set of the client's prh rules, so that concurrent checks
// each run on an engine of their own: every engine holds a copy of one
// compiled rule and its own tokenizers. The lock is held only to hand an
// engine out and take it back; a check finding none idle builds another, up
// to `capacity`, else waits for one.
class PrhEngines {
 public:
  using Build = std::function<std::unique_ptr<lint_core::LintEngine>()>;

  PrhEngines(std::unique_ptr<lint_core::LintEngine> first, Build build, std::size_t capacity);
  PrhEngines(const PrhEngines&) = delete;
  PrhEngines& operator=(const PrhEngines&) = delete;

  // Runs `use` on an engine for the caller's sole use; false (and `use` not
  // called) when `cancelled` answers true while the check waits for one.
  bool with_engine(const std::function<bool()>& cancelled,
                   const std::function<void(lint_core::LintEngine&)>& use);

 private:
  Build build_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<lint_core::LintEngine>> idle_;
  std::size_t made_ = 1;
  std::size_t capacity_;
};

// The engines of the client's prh rules: empty until /prh/initialize fills
// it. The lock guards only the exchange of rule sets: a check takes the
// current set under it and runs outside it, so checks run at the same time
// and a new initialisation does not wait for running checks (they finish on
// the set they took).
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

  LintState(std::unique_ptr<LinterPool> general, std::unique_ptr<LinterPool> word_usage)
      : general_(std::move(general)), word_usage_(std::move(word_usage)) {}

 private:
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

// A pool of linters of `config`, its first linter built now (throws as
// create_linter does) and up to `capacity` in all.
std::unique_ptr<LinterPool> create_pool(const linter::LinterConfig& config,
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
