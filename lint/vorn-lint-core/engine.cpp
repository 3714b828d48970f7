/*
 * Runs lint rules over a list of texts, with one rule store for Japanese and one for English. Each
 * text first gets a language mask, and the masks decide which stores run, unless the caller names
 * a language. The result holds one entry per store that ran, Japanese before English; a failure or
 * a cancel request returns an error in place of the entries gathered so far.
 */
#include "lint/vorn-lint-core/engine.hpp"

namespace vorn_lint_core {

LintEngine::LintEngine(std::unique_ptr<Tokenizer> ja_tokenizer, std::unique_ptr<Tokenizer> en_tokenizer,
                       bool keep_document)
    : ja_(std::move(ja_tokenizer), Language::Ja, keep_document),
      en_(std::move(en_tokenizer), Language::En, keep_document) {}

LintStatus LintEngine::add_lint(std::unique_ptr<LintRule> rule, Language language) {
  (language == Language::Ja ? ja_ : en_).add(std::move(rule));
  return {};
}

LintResult<std::vector<LanguageRun>> LintEngine::run(std::span<const std::string> texts,
                                                     std::optional<Language> language, const CancelCheck& cancel) {
  std::vector<std::uint8_t> masks;
  masks.reserve(texts.size());
  for (const std::string& text : texts) masks.push_back(lint::detect_language(text));

  std::vector<LanguageRun> runs;
  runs.reserve(2);
  if (cancel.is_cancelled()) return Err(LintError::cancelled());

  // A named language sends every text to its store, whatever the masks say, and mixed is false so
  // that no text is skipped.
  if (language) {
    LintStore& store = *language == Language::Ja ? ja_ : en_;
    auto output = store.run(texts, masks, false, cancel);
    if (!output.ok()) return Err(std::move(output).error());
    runs.push_back(LanguageRun{*language, std::move(output).value()});
    return runs;
  }

  bool any_japanese = false;
  bool any_english = false;
  for (std::uint8_t mask : masks) {
    any_japanese = any_japanese || (mask & kMaskJapanese) != 0;
    any_english = any_english || (mask & kMaskEnglish) != 0;
    if (any_japanese && any_english) break;
  }
  // One Japanese and one English text make the run mixed; masks without either bit run no store
  // and give an empty list.
  const bool mixed = any_japanese && any_english;

  if (any_japanese) {
    auto output = ja_.run(texts, masks, mixed, cancel);
    if (!output.ok()) return Err(std::move(output).error());
    runs.push_back(LanguageRun{Language::Ja, std::move(output).value()});
  }
  if (cancel.is_cancelled()) return Err(LintError::cancelled());
  if (any_english) {
    auto output = en_.run(texts, masks, mixed, cancel);
    if (!output.ok()) return Err(std::move(output).error());
    runs.push_back(LanguageRun{Language::En, std::move(output).value()});
  }
  return runs;
}

}  // namespace vorn_lint_core
