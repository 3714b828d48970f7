#include "lint/linter/linter.hpp"

#include <algorithm>
#include <any>
#include <stdexcept>
#include <tuple>

#include "lint/core/align.hpp"
#include "platform/log/log.hpp"
#include "platform/memory/memory.hpp"

namespace linter {

namespace {

namespace core = lint_core;
namespace log = platform::log;

constexpr std::string_view kTarget = "vorn_lint";

// The value under a known output name, taken as its expected type.
template <class T>
T& expect_type(std::any& value, const char* what) {
  T* typed = std::any_cast<T>(&value);
  if (typed == nullptr) throw std::logic_error(what);
  return *typed;
}

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Moves a non-empty list output into its field, or appends its elements.
template <class Output, class Member>
void merge_list(std::optional<Output>& field, std::any& value, const char* what, Member member) {
  Output& out = expect_type<Output>(value, what);
  if ((out.*member).empty()) return;
  if (!field) {
    field = std::move(out);
  } else {
    append((*field).*member, out.*member);
  }
}

void gather_run(CheckOutput& result, core::LanguageRun& run) {
  for (auto& [name, value] : run.output.outputs) {
    if (name == "document") {
      if (!result.document) result.document = std::move(expect_type<core::OutputDocument>(value, "document output type"));
    } else if (name == "ng_word" || name == "ngword_en") {
      merge_list(result.placeholders, value, "ng_word output type", &core::PlaceholderOutput::lints);
    } else if (name == "unamiously") {
      merge_list(result.consistent_notation, value, "unamiously output type",
                 &core::InconsistencyOutput::inconsisitencies);
    } else if (name == "oversight") {
      merge_list(result.missed_corrections, value, "oversight output type",
                 &core::InconsistencyOutput::inconsisitencies);
    } else if (name == "reference_resolver") {
      auto& out = expect_type<core::ReferenceResolverOutput>(value, "reference_resolver output type");
      if (out.definitions.empty() && out.undefined_referrers.empty()) continue;
      if (!result.reference_resolver) {
        result.reference_resolver = std::move(out);
      } else {
        append(result.reference_resolver->definitions, out.definitions);
        append(result.reference_resolver->undefined_referrers, out.undefined_referrers);
      }
    } else if (name == "youjiyougo") {
      merge_list(result.word_usage, value, "youjiyougo output type", &core::WordUsageOutput::lints);
    } else if (name == "notation_unify") {
      merge_list(result.notation_unify, value, "notation_unify output type", &core::NotationUnifyOutput::matches);
    } else if (name == "passive_voice") {
      merge_list(result.passive_voice, value, "passive_voice output type", &core::VoiceLintOutput::lints);
    } else if (name == "active_voice") {
      merge_list(result.active_voice, value, "active_voice output type", &core::VoiceLintOutput::lints);
    } else {
      throw std::logic_error("Unknown lint result: " + name);
    }
  }
  if (!result.document && run.output.document) result.document = std::move(run.output.document);
}

std::vector<core::Span> sorted_spans(const core::Inconsistency& entry) {
  std::vector<core::Span> spans;
  for (const auto& item : entry.items) spans.insert(spans.end(), item.spans.begin(), item.spans.end());
  std::sort(spans.begin(), spans.end(), [](const core::Span& a, const core::Span& b) {
    return std::tie(a.block, a.start, a.end) < std::tie(b.block, b.start, b.end);
  });
  return spans;
}

// True when the merge-style walk finds a span of `g` inside a span of `p`.
bool contained(const std::vector<core::Span>& p, const std::vector<core::Span>& g) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < p.size() && j < g.size()) {
    const core::Span& d = p[i];
    const core::Span& s = g[j];
    if (d.block == s.block && d.start <= s.start && d.end >= s.end) return true;
    if (d.block < s.block) {
      ++i;
    } else if (d.start >= s.start) {
      ++j;
    } else if (d.end < s.end) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

// Drops one-word notation entries that lie inside missed-correction findings.
void drop_notation_groups_inside_missed_corrections(CheckOutput& result) {
  if (!result.consistent_notation || !result.missed_corrections) return;
  std::vector<std::vector<core::Span>> missed_correction_spans;
  missed_correction_spans.reserve(result.missed_corrections->inconsisitencies.size());
  for (const auto& entry : result.missed_corrections->inconsisitencies) {
    missed_correction_spans.push_back(sorted_spans(entry));
  }
  std::vector<core::Inconsistency> kept;
  for (auto& entry : result.consistent_notation->inconsisitencies) {
    const std::vector<core::Span> g = sorted_spans(entry);
    bool drop = false;
    for (const auto& p : missed_correction_spans) {
      if (p.empty()) continue;
      if (contained(p, g)) {
        drop = true;
        break;
      }
    }
    if (!drop) kept.push_back(std::move(entry));
  }
  result.consistent_notation->inconsisitencies = std::move(kept);
}

// How many texts ahead prefetch_text asks for.
constexpr std::size_t kTextsAhead = 8;

// Asks the processor to fetch the start of texts[j] (its first 512 bytes),
// if there is such a text.
void prefetch_text(std::span<const std::string> texts, std::size_t j) {
  if (j >= texts.size()) return;
  const std::string& text = texts[j];
  const std::size_t bytes = std::min<std::size_t>(text.size(), 512);
  for (std::size_t k = 0; k < bytes; k += 64) __builtin_prefetch(text.data() + k);
}

template <class T>
std::size_t list_bytes(const std::vector<T>& list) {
  return list.capacity() * sizeof(T);
}

// The heap buffer of a string, if it has one.
std::size_t text_bytes(const std::string& text) { return core::estimated_bytes(text) - sizeof(std::string); }

std::size_t lints_bytes(const std::vector<core::Lint>& lints) {
  return core::estimated_bytes(lints) - sizeof(lints);
}

std::size_t inconsistencies_bytes(const core::InconsistencyOutput& output) {
  std::size_t bytes = list_bytes(output.inconsisitencies);
  for (const core::Inconsistency& entry : output.inconsisitencies) {
    bytes += text_bytes(entry.key) + list_bytes(entry.items);
    for (const core::InconsistentItem& item : entry.items) bytes += text_bytes(item.text) + list_bytes(item.spans);
  }
  return bytes;
}

// Estimated heap bytes held by a check output: its lists and the texts they own.
std::size_t output_bytes(const CheckOutput& output) {
  std::size_t bytes = 0;
  if (output.document) {
    bytes += list_bytes(output.document->blocks);
    for (const core::OutputBlock& block : output.document->blocks) {
      bytes += list_bytes(block.lines);
      for (const core::OutputLine& line : block.lines) {
        bytes += list_bytes(line.tokens);
        for (const core::OutputToken& token : line.tokens) {
          bytes += text_bytes(token.surface) + list_bytes(token.features);
          for (const std::string& feature : token.features) bytes += text_bytes(feature);
        }
      }
    }
  }
  if (output.placeholders) bytes += lints_bytes(output.placeholders->lints);
  if (output.word_usage) bytes += lints_bytes(output.word_usage->lints);
  for (const auto* voice : {&output.passive_voice, &output.active_voice}) {
    if (*voice) bytes += lints_bytes((*voice)->lints);
  }
  for (const auto* inconsistencies : {&output.consistent_notation, &output.missed_corrections}) {
    if (*inconsistencies) bytes += inconsistencies_bytes(**inconsistencies);
  }
  if (output.reference_resolver) {
    const core::ReferenceResolverOutput& resolver = *output.reference_resolver;
    bytes += list_bytes(resolver.definitions) + list_bytes(resolver.undefined_referrers);
    for (const core::Definition& definition : resolver.definitions) {
      bytes += text_bytes(definition.referrer.text) + text_bytes(definition.referee.text) +
               list_bytes(definition.referrer_occurrence) + list_bytes(definition.referee_occurrence);
    }
    for (const core::UndefinedReferrer& referrer : resolver.undefined_referrers) bytes += text_bytes(referrer.text);
  }
  if (output.notation_unify) {
    bytes += list_bytes(output.notation_unify->matches);
    for (const core::NotationUnifyMatch& match : output.notation_unify->matches) {
      bytes += text_bytes(match.from) + text_bytes(match.to) + text_bytes(match.message);
    }
  }
  return bytes;
}

// The texts' bytes and offsets, the key's identities (unless the engine
// keeps the same list, and counts it) and the findings, estimated (a lower
// bound of what the allocator measures).
std::size_t estimated_memory_bytes(const Linter::Memory& memory, const core::LintEngine& engine) {
  const bool own_list = memory.key && memory.key->texts && memory.key->texts != engine.kept_identities();
  return text_bytes(memory.texts.bytes) + list_bytes(memory.texts.ends) +
         (own_list ? list_bytes(*memory.key->texts) : 0) + (memory.output ? output_bytes(*memory.output) : 0);
}

}  // namespace

Linter::KeptTexts Linter::KeptTexts::of(std::span<const std::string> texts) {
  std::size_t total = 0;
  for (const std::string& text : texts) total += text.size();
  KeptTexts kept;
  kept.bytes.reserve(total);
  kept.ends.reserve(texts.size());
  for (const std::string& text : texts) {
    kept.bytes.append(text);
    kept.ends.push_back(kept.bytes.size());
  }
  return kept;
}

LintResult<std::shared_ptr<const CheckOutput>> Linter::run_check(std::span<const std::string> texts,
                                                                 std::optional<Language> language,
                                                                 const CancelCheck& cancel) {
  log::info(kTarget, "Start checking");
  if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
  // Texts found again in their places keep the identities of the last check.
  const std::optional<CheckKey>& last_key = memory_.key;
  const std::span<const core::parse::TextIdentity> last_texts =
      last_key ? last_key->identities() : std::span<const core::parse::TextIdentity>();
  const std::size_t kept = std::min(last_texts.size(), memory_.texts.ends.size());
  const std::vector<std::size_t> unchanged = core::match_ends(kept, texts.size(), [&](std::size_t i, std::size_t j) {
    // The texts are compared in order from either end. Each sits in a heap
    // block of its own, which in a large document is no longer in the
    // processor's caches when the check starts, so the ones a few places
    // ahead in both directions are fetched while this one is compared: the
    // comparison then costs what the bytes do, not a memory wait per text.
    prefetch_text(texts, j + kTextsAhead);
    prefetch_text(texts, j - kTextsAhead);
    return memory_.texts.text(i) == texts[j];
  });
  // Every text found again in its place, none added or dropped, in the same
  // language: the key would equal the last one, so it is neither built nor
  // compared (for a large document, a pass less over memory it no longer
  // holds in the processor's caches).
  if (last_key && last_key->language == language && last_texts.size() == texts.size() &&
      std::find(unchanged.begin(), unchanged.end(), core::kUnmatched) == unchanged.end()) {
    return memory_.output;
  }
  std::vector<core::parse::TextIdentity> identities;
  identities.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    identities.push_back(unchanged[i] != core::kUnmatched ? last_texts[unchanged[i]]
                                                          : core::parse::identify(texts[i]));
  }
  CheckKey key{language, std::make_shared<const std::vector<core::parse::TextIdentity>>(std::move(identities))};
  if (last_key && *last_key == key) return memory_.output;

  auto runs = engine_.run(texts, key.texts, language, cancel);
  if (!runs.ok()) return platform::Failure(std::move(runs).error());

  auto result = std::make_shared<CheckOutput>();
  for (auto& run : runs.value()) gather_run(*result, run);
  drop_notation_groups_inside_missed_corrections(*result);

  // Built first, so a failure leaves the previous memory intact. The texts
  // are kept in buffers of their own, so a smaller check does not keep the
  // buffers of a larger one before it. The findings were made by the rules
  // among much else, so they are estimated; the kept texts are measured.
  const platform::memory::Meter meter;
  KeptTexts kept_texts =
      KeptTexts::of(core::parse::small_enough_to_keep(key.identities()) ? texts : std::span<const std::string>());
  const std::size_t texts_bytes = meter.bytes().value_or(0);
  Memory memory{std::move(key), std::move(result), std::move(kept_texts), 0};
  const std::size_t estimate = estimated_memory_bytes(memory, engine_);
  memory.bytes = std::max(estimate, texts_bytes + estimate - text_bytes(memory.texts.bytes) -
                                        list_bytes(memory.texts.ends));
  // The previous check's memory is freed after the new one is measured.
  std::swap(memory_, memory);
  return memory_.output;
}

LintResult<Linter> create_with_registrations(const LinterConfig& config,
                                             std::unique_ptr<core::Tokenizer> ja_tokenizer,
                                             std::unique_ptr<core::Tokenizer> en_tokenizer,
                                             std::span<const RuleRegistration> registrations) {
  log::Span span("create", log::Level::Info, kTarget,
                 log::enabled(log::Level::Info, kTarget)
                     ? std::vector<log::Field>{log::display("config", debug_text(config))}
                     : std::vector<log::Field>{});
  auto entered = span.enter();
  log::info(kTarget, "Creating linter");
  core::LintEngine engine(std::move(ja_tokenizer), std::move(en_tokenizer), config.output_document);
  for (const RuleRegistration& row : registrations) {
    if (!(config.*row.flag) || row.build == nullptr) continue;
    RuleResult rule = row.build(config);
    if (!rule.ok()) return platform::Failure(std::move(rule).error());
    auto added = engine.add_rule(std::move(rule).value(), row.store);
    if (!added.ok()) return platform::Failure(std::move(added).error());
  }
  return Linter(std::move(engine));
}

LintResult<Linter> create(const LinterConfig& config, std::unique_ptr<core::Tokenizer> ja_tokenizer,
                          std::unique_ptr<core::Tokenizer> en_tokenizer) {
  return create_with_registrations(config, std::move(ja_tokenizer), std::move(en_tokenizer), rule_registrations());
}

LintResult<std::shared_ptr<const CheckOutput>> check_shared(Linter& linter, std::span<const std::string> texts,
                                                            std::optional<Language> language,
                                                            const CancelCheck& cancel) {
  log::Span span("check_with_cancel", log::Level::Info, kTarget,
                 {log::display("lang", core::optional_language_text(language))});
  auto entered = span.enter();
  return linter.run_check(texts, language, cancel);
}

LintResult<CheckOutput> check_with_cancel(Linter& linter, std::span<const std::string> texts,
                                          std::optional<Language> language, const CancelCheck& cancel) {
  auto shared = check_shared(linter, texts, language, cancel);
  if (!shared.ok()) return platform::Failure(std::move(shared).error());
  return CheckOutput(*shared.value());
}

LintResult<CheckOutput> check(Linter& linter, std::span<const std::string> texts, std::optional<Language> language) {
  log::Span span("check", log::Level::Info, kTarget, {log::display("lang", core::optional_language_text(language))});
  auto entered = span.enter();
  return check_with_cancel(linter, texts, language, core::NeverCancelled{});
}

}  // namespace linter
