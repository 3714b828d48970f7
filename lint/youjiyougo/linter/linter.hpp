// The word-usage rule object: compiles the rule sources once, then checks
// Japanese lines against them, remembering each line text's findings in a
// process-wide cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lint/vorn-lint-core/lint.hpp"
#include "lint/vorn-lint-core/store.hpp"
#include "lint/youjiyougo/parser/driver.hpp"

namespace youjiyougo_linter {

// Lines longer than this are checked but their findings are not remembered.
inline constexpr std::size_t kMaxCachedLineBytes = 16 * 1024;
inline constexpr std::size_t kResultCacheEntries = 1000;

class YoujiyougoLint final : public vorn_lint_core::LintRule {
 public:
  // Compiles the rules text and, when given, the base definitions (whose
  // phrases merge tokens and whose conversions rename parts of speech).
  // Problems in the sources never fail the build: the rules run with
  // whatever compiled.
  static vorn_lint_core::LintResult<std::unique_ptr<YoujiyougoLint>> build(std::string_view rules,
                                                                           std::optional<std::string_view> base);
  // Built from the built-in sources (embedded.hpp).
  static vorn_lint_core::LintResult<std::unique_ptr<YoujiyougoLint>> create();

  std::string_view name() const override { return "youjiyougo"; }
  bool wants_line() const override { return true; }
  vorn_lint_core::LintStatus check_line(vorn_lint_core::LintContext& context,
                                        const vorn_lint_core::Line& line) override;

  // SipHash-1-3 (keys 0) of the sources; keys this linter's cache entries.
  std::uint64_t fingerprint() const { return fingerprint_; }

 private:
  YoujiyougoLint() = default;

  // The findings of one line with line-relative spans (block 0).
  vorn_lint_core::LintResult<std::vector<vorn_lint_core::Lint>> find(const vorn_lint_core::Line& line);

  std::vector<youjiyougo_parser::MessageRule> messages_;
  std::unique_ptr<youjiyougo_parser::ParseContext> message_context_;
  youjiyougo_parser::RuleStartIndex index_;
  std::unique_ptr<youjiyougo_parser::ParseContext> preprocess_context_;
  std::optional<std::vector<youjiyougo_parser::Id>> merge_rules_;
  std::vector<youjiyougo_parser::FirstSet> merge_rule_starts_;
  std::optional<youjiyougo_parser::PosConverter> converter_;
  std::uint64_t fingerprint_ = 0;
};

// The fingerprint of a pair of sources.
std::uint64_t source_fingerprint(std::string_view rules, std::optional<std::string_view> base);

}  // namespace youjiyougo_linter
