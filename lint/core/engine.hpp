// The lint engine: a Japanese and an English rule store, run over a list of
// texts according to each text's language.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/parse.hpp"
#include "lint/core/store.hpp"

namespace lint_core {

// The result of running one store.
struct LanguageRun {
  Language language;
  StoreOutput output;
};

class LintEngine {
 public:
  // Takes ownership of both tokenizers; both stores start without rules.
  LintEngine(std::unique_ptr<Tokenizer> ja_tokenizer, std::unique_ptr<Tokenizer> en_tokenizer, bool keep_document);

  // Adds `rule` to the store of `language` (replacing a rule of the same name). Always succeeds.
  LintStatus add_rule(std::unique_ptr<LintRule> rule, Language language);

  // Runs the store of a fixed language over every text, or (no language)
  // (a text equal to the one in the same place of the last run, counted from
  // the start or from the end, keeps its language mask without a lookup)
  // the Japanese store when some text is Japanese, then the English store
  // when some text is English. Japanese result first. Needs exclusive use.
  LintResult<std::vector<LanguageRun>> run(std::span<const std::string> texts, std::optional<Language> language,
                                           const CancelCheck& cancel);
  // The same with the texts' identities already computed (one per text).
  LintResult<std::vector<LanguageRun>> run(std::span<const std::string> texts,
                                           std::span<const parse::TextIdentity> identities,
                                           std::optional<Language> language, const CancelCheck& cancel);
  // The same, keeping the list `identities` itself (not a copy) when the run is kept.
  LintResult<std::vector<LanguageRun>> run(std::span<const std::string> texts,
                                           const parse::SharedIdentities& identities,
                                           std::optional<Language> language, const CancelCheck& cancel);

  // The heap bytes of what the engine keeps from its last run for the next
  // (each store's blocks, summaries and tables, the texts' languages).
  // The identities are counted once, by a store that keeps them too.
  std::size_t kept_bytes() const {
    const bool counted = kept_identities_ == nullptr || kept_identities_ == ja_.kept_identities() ||
                         kept_identities_ == en_.kept_identities();
    return ja_.kept_bytes() + en_.kept_bytes() + kept_masks_.capacity() +
           (counted ? 0 : sizeof(*kept_identities_) + 16 + kept_identities_->capacity() * sizeof(parse::TextIdentity));
  }
  // Drops all of it; the next run parses and checks afresh, with the same outputs.
  void forget();

  // The identities of the kept run's texts (null when nothing is kept).
  const parse::SharedIdentities& kept_identities() const { return kept_identities_; }

  LintStore& ja() { return ja_; }
  LintStore& en() { return en_; }
  const LintStore& ja() const { return ja_; }
  const LintStore& en() const { return en_; }

 private:
  LintResult<std::vector<LanguageRun>> run_shared(std::span<const std::string> texts,
                                                  std::span<const parse::TextIdentity> identities,
                                                  const parse::SharedIdentities* shared,
                                                  std::optional<Language> language, const CancelCheck& cancel);

  LintStore ja_;
  LintStore en_;
  // The texts of the last run whose masks were all found (the list the
  // stores keep of the same run), and those masks.
  parse::SharedIdentities kept_identities_;
  std::vector<std::uint8_t> kept_masks_;
};

}  // namespace lint_core
