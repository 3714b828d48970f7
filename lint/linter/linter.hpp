// The lint front: building a linter from its configuration, and checking
// texts with it (the remembered previous check answers a repeated request).
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/core/engine.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/parse.hpp"
#include "lint/core/store.hpp"
#include "lint/linter/config.hpp"
#include "lint/linter/families.hpp"

namespace linter {

using lint_core::CancelCheck;
using lint_core::Language;
using lint_core::LintError;
using lint_core::LintResult;

// The result of a check: one optional output per rule family. A field is
// absent when its rule is not registered, its store did not run, or it found nothing.
struct CheckOutput {
  std::optional<lint_core::OutputDocument> document;
  std::optional<lint_core::PlaceholderOutput> placeholders;
  std::optional<lint_core::InconsistencyOutput> consistent_notation;
  std::optional<lint_core::InconsistencyOutput> missed_corrections;
  std::optional<lint_core::ReferenceResolverOutput> reference_resolver;
  std::optional<lint_core::WordUsageOutput> word_usage;
  std::optional<lint_core::NotationUnifyOutput> notation_unify;
  std::optional<lint_core::VoiceLintOutput> passive_voice;
  std::optional<lint_core::VoiceLintOutput> active_voice;
  friend bool operator==(const CheckOutput&, const CheckOutput&) = default;
};

// What makes two requests the same for the remembered check: the language
// argument as given, and per text its fingerprint and keyed digest.
// The identities are the list the engine keeps of the same check.
struct CheckKey {
  std::optional<Language> language;
  lint_core::parse::SharedIdentities texts;
  // The identities of the texts (none when no list is set).
  std::span<const lint_core::parse::TextIdentity> identities() const {
    return texts ? std::span<const lint_core::parse::TextIdentity>(*texts)
                 : std::span<const lint_core::parse::TextIdentity>();
  }
  // Equal when the languages and every identity are.
  friend bool operator==(const CheckKey& a, const CheckKey& b) {
    return a.language == b.language && std::ranges::equal(a.identities(), b.identities());
  }
};

// A configured engine plus the memory of its last successful check. Not safe
// for concurrent use: callers hold a lock for the whole check.
class Linter {
 public:
  // The texts of the last successful check, end to end: a text found again in
  // its place takes its identity from the remembered key instead of being hashed.
  struct KeptTexts {
    std::string bytes;
    std::vector<std::size_t> ends;
    std::string_view text(std::size_t i) const {
      const std::size_t start = i == 0 ? 0 : ends[i - 1];
      return std::string_view(bytes).substr(start, ends[i] - start);
    }
    static KeptTexts of(std::span<const std::string> texts);
  };
  // What a linter remembers of its last successful check besides what its
  // engine keeps (the blocks and summaries the next edit starts from). The
  // output is shared with the answers given from it, which are not copied.
  struct Memory {
    std::optional<CheckKey> key;
    std::shared_ptr<const CheckOutput> output;
    KeptTexts texts;
    // Heap bytes of the above as the allocator measured them when the check
    // was remembered (estimated where it does not count).
    std::size_t bytes = 0;
  };

  explicit Linter(lint_core::LintEngine engine) : engine_(std::move(engine)) {}
  Linter(Linter&&) noexcept = default;
  Linter& operator=(Linter&&) noexcept = default;

  lint_core::LintEngine& engine() { return engine_; }
  const lint_core::LintEngine& engine() const { return engine_; }
  const std::optional<CheckKey>& last_key() const { return memory_.key; }
  // Heap bytes of everything the linter keeps for its next request: the
  // remembered check and what its engine kept of the run (0 when nothing is
  // kept). Counted once, when a check is remembered.
  std::size_t remembered_bytes() const { return memory_.bytes + engine_.kept_bytes(); }
  // Drops all of it: the engine's kept run at once, the remembered check
  // where the returned value is dropped. The linter answers its next request
  // by checking afresh, with the same answer.
  [[nodiscard]] Memory forget() {
    engine_.forget();
    return std::exchange(memory_, Memory{});
  }

 private:
  friend LintResult<std::shared_ptr<const CheckOutput>> check_shared(Linter&, std::span<const std::string>,
                                                                     std::optional<Language>, const CancelCheck&);
  LintResult<std::shared_ptr<const CheckOutput>> run_check(std::span<const std::string> texts,
                                                           std::optional<Language> language,
                                                           const CancelCheck& cancel);

  lint_core::LintEngine engine_;
  Memory memory_;
};

// Builds a linter: an engine over the two tokenizers whose stores keep the
// document when `output_document` is set, with one rule per enabled family
// (in the registration order). A failing rule constructor's error is returned.
LintResult<Linter> create(const LinterConfig& config, std::unique_ptr<lint_core::Tokenizer> ja_tokenizer,
                          std::unique_ptr<lint_core::Tokenizer> en_tokenizer);

// As create, over the given registration rows instead of the built-in ones.
LintResult<Linter> create_with_registrations(const LinterConfig& config,
                                             std::unique_ptr<lint_core::Tokenizer> ja_tokenizer,
                                             std::unique_ptr<lint_core::Tokenizer> en_tokenizer,
                                             std::span<const RuleRegistration> registrations);

// Checks `texts` (language absent: detected per text), asking `cancel` at
// fixed points. A request equal to the last successful one is answered from
// memory. Errors: Cancelled, or what the engine or a rule returned; a failed
// check leaves the memory as it was.
LintResult<CheckOutput> check_with_cancel(Linter& linter, std::span<const std::string> texts,
                                          std::optional<Language> language, const CancelCheck& cancel);

// check_with_cancel giving the output the linter remembers itself, shared
// rather than copied (a large check's findings are held once).
LintResult<std::shared_ptr<const CheckOutput>> check_shared(Linter& linter, std::span<const std::string> texts,
                                                            std::optional<Language> language,
                                                            const CancelCheck& cancel);

// check_with_cancel with a check that is never cancelled.
LintResult<CheckOutput> check(Linter& linter, std::span<const std::string> texts, std::optional<Language> language);

}  // namespace linter
