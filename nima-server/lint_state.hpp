// The service's linters: the general and word-usage linters built at start,
// the passive-voice linter built by its first request, each behind its own
// lock; all Japanese tokenizers read one unpacked embedded dictionary.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lint/vorn-lint/config.hpp"
#include "lint/vorn-lint-core/engine.hpp"
#include "lint/vorn-lint/linter.hpp"
#include "nima-server/cancel.hpp"

namespace nima_server {

struct GuardedLinter {
  explicit GuardedLinter(vorn_lint::Linter l) : linter(std::move(l)) {}
  std::mutex mutex;
  vorn_lint::Linter linter;
};

// The engine of the client's prh rules: empty until /prh/initialize fills it;
// a check holds the lock for its whole run, an initialisation only for the
// exchange of engines.
struct PrhSlot {
  std::mutex mutex;
  std::unique_ptr<vorn_lint_core::LintEngine> engine;
};

class LintState {
 public:
  // Builds the general and word-usage linters; stops the process with the
  // fixed messages when the dictionary, a tokenizer or a linter cannot be built.
  static std::shared_ptr<LintState> create();

  GuardedLinter& general() { return *general_; }
  GuardedLinter& youjiyougo() { return *youjiyougo_; }
  // The passive-voice linter, built by the first caller (others wait). Throws
  // when it cannot be built; the next call tries again.
  GuardedLinter& passive_voice();
  PrhSlot& prh() { return prh_; }

  LintState(std::unique_ptr<GuardedLinter> general, std::unique_ptr<GuardedLinter> youjiyougo)
      : general_(std::move(general)), youjiyougo_(std::move(youjiyougo)) {}

 private:
  std::unique_ptr<GuardedLinter> general_;
  std::unique_ptr<GuardedLinter> youjiyougo_;
  std::mutex passive_voice_init_;
  std::unique_ptr<GuardedLinter> passive_voice_;
  PrhSlot prh_;
};

// The failure of a cancellable check.
struct LintRunError {
  enum class Kind { Cancelled, Failed };
  Kind kind;
  std::string text;  // debug form of the lint error (Failed)
};

using LintRunResult = std::variant<vorn_lint::CheckOutput, LintRunError>;
// The prh result {"lints":[...]} already written as JSON, or the failure.
using PrhRunResult = std::variant<std::string, LintRunError>;

namespace lint_state {

vorn_lint::LinterConfig general_config();
vorn_lint::LinterConfig youjiyougo_config();
vorn_lint::LinterConfig passive_voice_config();

// The unpacked embedded dictionary, unpacked on first use.
std::span<const unsigned char> mecab_dictionary();

// A linter with a fresh pair of tokenizers; throws std::runtime_error with the
// fixed message when it cannot be built.
vorn_lint::Linter create_linter(const vorn_lint::LinterConfig& config);

LintRunResult run_lint_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag);
LintRunResult run_youjiyougo_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag);
// The check output, or the debug form of the lint error.
std::variant<vorn_lint::CheckOutput, std::string> run_passive_voice_check(LintState& state,
                                                                          const std::vector<std::string>& texts);

// A rule file is read only when it is a regular file of at most this size.
inline constexpr std::uint64_t kMaxRuleFileBytes = std::uint64_t{32} << 20;

// The whole text of a rule file, or the failure text ("Failed to read file: ...").
std::variant<std::string, std::string> read_rule_file(const std::string& path);

// Builds a prh engine from the rule file at `path` and puts it in the prh
// slot; nullopt on success, else the failure text (the slot keeps its engine).
std::optional<std::string> init_prh(LintState& state, const std::string& path);
// Runs the prh engine over `texts`.
PrhRunResult run_prh_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag);

}  // namespace lint_state
}  // namespace nima_server
