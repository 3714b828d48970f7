// The word-usage rule object: compiles the rule sources once, then checks
// Japanese lines against them, remembering each line text's findings in a
// process-wide cache.
//
// Lines are independent of each other, so a check of a whole document
// matches its lines on the cores free for it (when the document hook runs,
// that is in every run that is not of mixed languages) and hands each line's
// findings, or its error, to the line hook in document order: the output is
// the one a line-by-line check gives. Each thread matching a line uses parse
// contexts of its own; the result cache is locked only to look up and store.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/store.hpp"
#include "lint/word-usage/matcher/rule_runner.hpp"

namespace word_usage::linter {

// Lines longer than this are checked but their findings are not remembered.
inline constexpr std::size_t kMaxCachedLineBytes = 16 * 1024;
inline constexpr std::size_t kResultCacheEntries = 1000;
// What the remembered findings of every linter together may hold.
inline constexpr std::size_t kResultCacheBytes = std::size_t{32} << 20;

// What the result cache, shared by every word-usage linter, holds now.
lint_core::CacheStats result_cache_stats();

class WordUsageLint final : public lint_core::LintRule {
 public:
  // Compiles the rules text and, when given, the base definitions (whose
  // phrases merge tokens and whose conversions rename parts of speech).
  // Problems in the sources never fail the build: the rules run with
  // whatever compiled.
  static lint_core::LintResult<std::unique_ptr<WordUsageLint>> build(std::string_view rules,
                                                                     std::optional<std::string_view> base);
  // Built from the built-in sources (embedded.hpp).
  static lint_core::LintResult<std::unique_ptr<WordUsageLint>> create();

  std::string_view name() const override { return "youjiyougo"; }
  void reset() override;
  bool wants_document() const override { return true; }
  bool wants_line() const override { return true; }
  // Matching ahead is as good a part at a time.
  bool document_in_parts() const override { return true; }
  // Matches every line of the document ahead of the line hook.
  lint_core::LintStatus check_document(lint_core::LintContext& context,
                                            const lint_core::Document& document) override;
  lint_core::LintStatus check_line(lint_core::LintContext& context,
                                        const lint_core::Line& line) override;

  // SipHash-1-3 (keys 0) of the sources; keys this linter's cache entries.
  std::uint64_t fingerprint() const { return fingerprint_; }

 private:
  WordUsageLint() = default;

  using Findings = lint_core::LintResult<std::vector<lint_core::Lint>>;

  // The parse contexts of one thread at work on a line.
  struct Workspace {
    std::unique_ptr<word_usage::matcher::ParseContext> messages;
    std::unique_ptr<word_usage::matcher::ParseContext> preprocess;  // null without base definitions
    word_usage::matcher::ConvertedWords converted;                  // by converter_
  };
  // A workspace taken from the idle ones (or made) for as long as it lives.
  class BorrowedWorkspace;

  // How a person's name after a word the dictionary lacks is read again, as
  // the analyser reads it after a space (linter.cpp): by `tokenizer` when the
  // line is matched, or already (`read`: the line's tokens so read, nothing
  // when no reading changed a token). Neither: not read again.
  struct Names {
    lint_core::Tokenizer* tokenizer = nullptr;
    const std::optional<std::vector<lint_core::Token>>* read = nullptr;
    bool read_again() const { return tokenizer != nullptr || read != nullptr; }
  };
  // The findings of one line with line-relative spans (block 0), from the
  // result cache or matched and then stored there.
  Findings line_findings(const lint_core::Line& line, const lint_core::CancelCheck* cancel, Names names);
  // The findings of one line, matched.
  Findings find(const lint_core::Line& line, Workspace& workspace, const lint_core::CancelCheck* cancel,
                Names names);

  std::vector<word_usage::matcher::MessageRule> messages_;
  word_usage::matcher::ArenaPtr message_arena_;
  word_usage::matcher::RuleStartIndex index_;
  word_usage::matcher::ArenaPtr preprocess_arena_;
  std::optional<std::vector<word_usage::matcher::Id>> merge_rules_;
  std::vector<word_usage::matcher::FirstSet> merge_rule_starts_;
  std::vector<word_usage::matcher::FirstTests> merge_rule_first_tests_;
  word_usage::matcher::MergeRuleStarts merge_rule_index_;
  std::optional<word_usage::matcher::PosConverter> converter_;
  std::uint64_t fingerprint_ = 0;

  std::mutex idle_mutex_;
  std::vector<std::unique_ptr<Workspace>> idle_;

  // The findings matched by the document hook of this run, by line, until
  // the line hook takes them.
  std::unordered_map<const lint_core::Line*, Findings> matched_ahead_;
};

// At most this many threads (the caller included) match one check's lines;
// 0, the default, leaves it to the cores: each check takes the threads that
// other checks leave free, up to one fewer than the cores besides its
// caller. For measurements.
void set_most_threads_per_check(std::size_t threads);

// The fingerprint of a pair of sources.
std::uint64_t source_fingerprint(std::string_view rules, std::optional<std::string_view> base);

}  // namespace word_usage::linter
