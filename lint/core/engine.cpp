/*
 * Finds the language mask of each text, then hands the texts to the Japanese store, the English
 * store or both, and collects one output per store run. The public run overloads differ only in
 * where the identities come from and all end in run_shared. Masks and identities of the last run
 * are kept as a pair, so that texts unchanged at either end of the list reuse their mask. A
 * cancellation or a store's failure ends the run with an error and no partial output.
 */
#include "lint/core/engine.hpp"

#include <stdexcept>

#include "lint/core/align.hpp"

namespace lint_core {

LintEngine::LintEngine(std::unique_ptr<Tokenizer> ja_tokenizer, std::unique_ptr<Tokenizer> en_tokenizer,
                       bool keep_document)
    : ja_(std::move(ja_tokenizer), Language::Ja, keep_document),
      en_(std::move(en_tokenizer), Language::En, keep_document) {}

// Swapping with an empty vector gives the masks' memory back, which clear() would not do;
// kept_bytes() counts that vector by its capacity.
void LintEngine::forget() {
  ja_.forget();
  en_.forget();
  kept_identities_.reset();
  decltype(kept_masks_)().swap(kept_masks_);
}

LintStatus LintEngine::add_rule(std::unique_ptr<LintRule> rule, Language language) {
  (language == Language::Ja ? ja_ : en_).add(std::move(rule));
  return {};
}

LintResult<std::vector<LanguageRun>> LintEngine::run(std::span<const std::string> texts,
                                                     std::optional<Language> language, const CancelCheck& cancel) {
  // The list lives only for this call, so run_shared copies it when the run is kept.
  const std::vector<parse::TextIdentity> identities = parse::identify_all(texts);
  return run(texts, identities, language, cancel);
}

LintResult<std::vector<LanguageRun>> LintEngine::run(std::span<const std::string> texts,
                                                     std::span<const parse::TextIdentity> identities,
                                                     std::optional<Language> language, const CancelCheck& cancel) {
  return run_shared(texts, identities, nullptr, language, cancel);
}

LintResult<std::vector<LanguageRun>> LintEngine::run(std::span<const std::string> texts,
                                                     const parse::SharedIdentities& identities,
                                                     std::optional<Language> language, const CancelCheck& cancel) {
  // A null list becomes an empty span, which passes the size check in run_shared only when there
  // are no texts.
  const std::span<const parse::TextIdentity> list =
      identities ? std::span<const parse::TextIdentity>(*identities) : std::span<const parse::TextIdentity>();
  return run_shared(texts, list, &identities, language, cancel);
}

LintResult<std::vector<LanguageRun>> LintEngine::run_shared(std::span<const std::string> texts,
                                                            std::span<const parse::TextIdentity> identities,
                                                            const parse::SharedIdentities* shared,
                                                            std::optional<Language> language,
                                                            const CancelCheck& cancel) {
  if (identities.size() != texts.size()) throw std::invalid_argument("one identity per text is needed");
  // With A B C D kept and A X B C D now, this gives 0, kUnmatched, 1, 2, 3, so only X needs its
  // language detected.
  const std::vector<std::size_t> unchanged =
      match_ends(kept_identities_ ? kept_identities_->size() : 0, texts.size(),
                 [&](std::size_t i, std::size_t j) { return (*kept_identities_)[i] == identities[j]; });
  std::vector<std::uint8_t> masks;
  masks.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Leaving here keeps the earlier run's identities and masks untouched, still matching each
    // other.
    if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
    masks.push_back(unchanged[i] != kUnmatched ? kept_masks_[unchanged[i]]
                                               : detect_language(texts[i], identities[i]));
  }
  // Both members must change together: the next run uses positions in kept_identities_ as indexes
  // into kept_masks_.
  if (parse::small_enough_to_keep(identities)) {
    kept_identities_ = shared && *shared ? *shared
                                         : std::make_shared<const std::vector<parse::TextIdentity>>(
                                               identities.begin(), identities.end());
    kept_masks_ = masks;
  } else {
    kept_identities_.reset();
    kept_masks_.clear();
  }
  // The stores keep the engine's list of the texts when they keep this run.
  const auto store_run = [&](LintStore& store, bool mixed) {
    return kept_identities_ ? store.run(texts, kept_identities_, masks, mixed, cancel)
                            : store.run(texts, identities, masks, mixed, cancel);
  };

  std::vector<LanguageRun> runs;
  runs.reserve(2);
  if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());

  // With a fixed language the masks choose no store, and even an empty list yields one run.
  // Without one, an empty list yields none.
  if (language) {
    LintStore& store = *language == Language::Ja ? ja_ : en_;
    auto output = store_run(store, false);
    if (!output.ok()) return platform::Failure(std::move(output).error());
    runs.push_back(LanguageRun{*language, std::move(output).value()});
    return runs;
  }

  bool any_japanese = false;
  bool any_english = false;
  // Masks 1 and 2 in different texts, or a single mask 3, make the run mixed; the loop stops once
  // both languages are seen.
  for (std::uint8_t mask : masks) {
    any_japanese = any_japanese || (mask & kMaskJapanese) != 0;
    any_english = any_english || (mask & kMaskEnglish) != 0;
    if (any_japanese && any_english) break;
  }
  const bool mixed = any_japanese && any_english;

  if (any_japanese) {
    auto output = store_run(ja_, mixed);
    if (!output.ok()) return platform::Failure(std::move(output).error());
    runs.push_back(LanguageRun{Language::Ja, std::move(output).value()});
  }
  // Cancelling here also discards the finished Japanese output, since the result holds either all
  // runs or an error.
  if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
  if (any_english) {
    auto output = store_run(en_, mixed);
    if (!output.ok()) return platform::Failure(std::move(output).error());
    runs.push_back(LanguageRun{Language::En, std::move(output).value()});
  }
  return runs;
}

}  // namespace lint_core
