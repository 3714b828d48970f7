// The rule "ng_word": placeholder marks a contract template leaves to be
// filled in (runs of ○, ×, △, ＿ ...), each run reported as a possible missed
// correction. A run that overlaps or touches an e-mail address, or lies in a
// web address, is part of the address, not a placeholder; so are marks used as
// ordinary notation (the kanji zero of 二〇二五年, the minus sign of △５０円,
// the underscore of report_final.docx).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/store.hpp"
#include "platform/lru/lru.hpp"

namespace word_lint::placeholder_marks {

using lint_core::Line;
using lint_core::Lint;
using lint_core::LintContext;
using lint_core::LintResult;
using lint_core::LintStatus;

// The message of an NG-word finding: the word followed by this text.
inline constexpr std::string_view kMessageSuffix = ": 修正漏れの可能性があります。";

// A finding of the NG-word rules: `word` with its message.
Lint placeholder_finding(std::string_view rule, lint_core::Span span, lint_core::Level level, std::string_view word);

// Moves a run's findings into the context's outputs under `rule` (also an
// empty list), replacing what was there.
void hand_over(LintContext& context, std::string_view rule, std::vector<Lint>& lints);

// What the NG-word rules keep of a block: its findings, spans in block 0
// counted from its text's start.
struct BlockFindings final : lint_core::BlockSummary {
  std::vector<Lint> lints;
};

// A block's findings, line by line: `find(text, char_offset, out)` appends
// those of one line with spans shifted by the line's offset in the block.
template <class Find>
std::unique_ptr<lint_core::BlockSummary> find_in_block(const lint_core::Block& block, Find&& find) {
  auto summary = std::make_unique<BlockFindings>();
  std::uint64_t char_offset = block.char_start;
  for (const lint_core::Line& line : block.lines) {
    find(line.text, char_offset, summary->lints);
    char_offset = lint_core::next_line_offset(line, char_offset);
  }
  return summary;
}

// Hands the findings of every block (summaries made by find_in_block) over
// under `rule`, moved into their blocks.
void hand_over(LintContext& context, std::string_view rule, std::span<const lint_core::SummarizedBlock> blocks);

// The e-mail address pattern; runs of marks touching its matches are exempt.
inline constexpr std::string_view kEmailPattern =
    R"([a-zA-Z0-9.!#$%&'*+\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*)";

class PlaceholderMarkLint final : public lint_core::LintRule {
 public:
  static constexpr std::size_t kCacheEntries = 4096;
  // Longer lines are checked every time instead of being remembered, so the
  // cache's memory stays bounded by its entry count.
  static constexpr std::size_t kCacheLineBytes = 16 * 1024;
  // Lines full of marks have long lists: the cache also holds at most this
  // many bytes of lines and findings.
  static constexpr std::size_t kCacheBytes = 32 * 1024 * 1024;

  // Built from the built-in mark list; JsonConversionError when it is unreadable.
  static LintResult<std::unique_ptr<PlaceholderMarkLint>> create();
  // The same from a mark list given as JSON text (an array of one-character strings).
  static LintResult<std::unique_ptr<PlaceholderMarkLint>> from_mark_list(std::string_view json);

  std::string_view name() const override { return "ng_word"; }
  bool wants_summaries() const override { return true; }
  bool summaries_in_parts() const override { return true; }
  // A block's findings, spans counted from its text's start.
  LintResult<std::unique_ptr<lint_core::BlockSummary>> summarize(const lint_core::Block& block) override;
  LintStatus check_summaries(LintContext& context, std::span<const lint_core::SummarizedBlock> blocks) override;

  // The marks in ascending code-point order.
  const std::vector<char32_t>& marks() const { return marks_; }
  std::size_t cached_lines() const { return line_cache_.size(); }

  // The findings of one line, spans in block 0 counted from the line's start.
  std::vector<Lint> find(std::string_view text) const;

 private:
  explicit PlaceholderMarkLint(std::vector<char32_t> marks);
  bool is_mark(char32_t c) const;
  // Appends the findings of one line, shifted by `char_offset`, to `out`.
  void find_cached(const std::string& text, std::uint64_t char_offset, std::vector<Lint>& out);
  platform::LruCache<std::string, std::vector<Lint>> line_cache_{kCacheEntries, kCacheBytes};
  std::vector<char32_t> marks_;
  // Lead bytes of the marks' UTF-8 forms: a line's other bytes are skipped
  // without decoding.
  bool lead_bytes_[256] = {};
};

// Byte ranges of the e-mail addresses of a line (empty without an "@").
std::vector<std::pair<std::size_t, std::size_t>> email_ranges(std::string_view text);
// Byte ranges of the web addresses (scheme://...) of a line; marks inside
// them are part of the address.
std::vector<std::pair<std::size_t, std::size_t>> url_ranges(std::string_view text);

}  // namespace word_lint::placeholder_marks
