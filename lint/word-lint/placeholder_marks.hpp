// The rule "ng_word": placeholder marks a contract template leaves to be
// filled in (runs of ○, ×, △, ＿ ...), each run reported as a possible missed
// correction. A run that overlaps or touches an e-mail address, or lies in a
// web address, is part of the address, not a placeholder; so are marks used as
// ordinary notation (the kanji zero of 二〇二五年, the minus sign of △５０円,
// the underscore of report_final.docx).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/store.hpp"
#include "lint/word-lint/flat_summary.hpp"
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

// One finding of an NG-word rule as its block's summary keeps it: the
// characters it covers and the bytes of its word. The word is read again from
// the checked text when the findings are handed over, so a summary holds no
// text of its own. Positions fit 32 bits: a checked text is far smaller than
// 4 GiB (the body limit).
struct MarkedWord {
  std::uint32_t start = 0;  // characters
  std::uint32_t end = 0;
  std::uint32_t byte = 0;   // the word's first byte
  std::uint32_t bytes = 0;  // and its length
  friend bool operator==(const MarkedWord&, const MarkedWord&) = default;
};

// What the NG-word rules keep of a block: its findings, counted from its
// text's start.
using BlockFindings = FlatSummary<MarkedWord>;

// A block's findings, line by line: `find(text, out)` appends those of one
// line counted from the line's start; they are moved to the line's place in
// its text.
template <class Find>
std::unique_ptr<lint_core::BlockSummary> find_in_block(const lint_core::Block& block, Find&& find) {
  std::vector<MarkedWord> words;
  std::uint64_t char_offset = block.char_start;
  for (const lint_core::Line& line : block.lines) {
    const std::size_t first = words.size();
    find(std::string_view(line.text), words);
    for (std::size_t i = first; i < words.size(); ++i) {
      MarkedWord& word = words[i];
      word.start += static_cast<std::uint32_t>(char_offset);
      word.end += static_cast<std::uint32_t>(char_offset);
      word.byte += static_cast<std::uint32_t>(line.text_start);
    }
    char_offset = lint_core::next_line_offset(line, char_offset);
  }
  // Most blocks have no mark: of those nothing is kept.
  if (words.empty()) return nullptr;
  return BlockFindings::make(words);
}

// The finding of `word` found in `text` (counted from its start), in `block`
// with its characters shifted by `char_offset`.
Lint placeholder_finding(std::string_view rule, lint_core::Level level, const MarkedWord& word, std::string_view text,
                         std::uint64_t block, std::uint64_t char_offset = 0);

// Hands the findings of every block (summaries made by find_in_block) over
// under `rule`, each made from its block's text.
void hand_over(LintContext& context, std::string_view rule, lint_core::Level level,
               std::span<const lint_core::SummarizedBlock> blocks);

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
  // The same as the summaries keep them.
  std::vector<MarkedWord> find_words(std::string_view text) const;

 private:
  explicit PlaceholderMarkLint(std::vector<char32_t> marks);
  bool is_mark(char32_t c) const;
  // The byte where the first mark of `text` starts (its size when none).
  std::size_t first_mark(std::string_view text, std::size_t from = 0) const;
  // Appends the findings of one line to `out`. Only lines with marks are
  // remembered: a line without any costs one pass over its bytes, no more
  // than looking it up would.
  void find_cached(std::string_view text, std::vector<MarkedWord>& out);
  platform::LruCache<std::string, std::vector<MarkedWord>> line_cache_{kCacheEntries, kCacheBytes};
  std::vector<char32_t> marks_;
  // Lead bytes of the marks' UTF-8 forms: a line's other bytes are skipped
  // without decoding.
  bool lead_bytes_[256] = {};
  // The first two bytes of the marks longer than one byte (lead byte times
  // 256 plus the next): of the lines' other characters that share a lead
  // byte with a mark (kana and CJK punctuation share E3 with 〇) most are
  // skipped without decoding as well.
  std::bitset<65536> two_byte_starts_;
};

// Byte ranges of the e-mail addresses of a line (empty without an "@").
std::vector<std::pair<std::size_t, std::size_t>> email_ranges(std::string_view text);
// Byte ranges of the web addresses (scheme://...) of a line; marks inside
// them are part of the address.
std::vector<std::pair<std::size_t, std::size_t>> url_ranges(std::string_view text);

}  // namespace word_lint::placeholder_marks
