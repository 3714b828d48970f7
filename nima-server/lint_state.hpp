// The service's linters: the general and word-usage linters built at start,
// the passive-voice linter built by its first request; all Japanese
// tokenizers read one unpacked embedded dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/linter/config.hpp"
#include "lint/core/engine.hpp"
#include "lint/linter/linter.hpp"
#include "nima-server/cancel.hpp"
#include "nima-server/engine_pool.hpp"
#include "nima-server/kept_budget.hpp"
#include "platform/result/result.hpp"

namespace nima_server {

// What the pools know of a linter and of a prh engine.
template <>
struct EngineTraits<linter::Linter> {
  static std::size_t kept_bytes(const linter::Linter& linter) { return linter.remembered_bytes(); }
  static constexpr std::string_view name = "linter";
};

template <>
struct EngineTraits<lint_core::LintEngine> {
  static std::size_t kept_bytes(const lint_core::LintEngine& engine) { return engine.kept_bytes(); }
  static constexpr std::string_view name = "prh engine";
};

extern template class EnginePool<linter::Linter>;
extern template class EnginePool<lint_core::LintEngine>;

using LinterPool = EnginePool<linter::Linter>;
using PrhEngines = EnginePool<lint_core::LintEngine>;

// The engines of the client's prh rules: empty until /prh/initialize fills
// it. The lock guards only the exchange of rule sets: a check takes the
// current set under it and runs outside it, so checks run at the same time
// and a new initialisation does not wait for running checks (they finish on
// the set they took, whose engines are freed as they end; a check that took a
// set and is still waiting for an engine of it when the set is replaced
// checks with the new set, as a check arriving then does).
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
