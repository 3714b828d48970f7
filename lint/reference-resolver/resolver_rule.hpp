// What the English and the Japanese reference resolvers share as lint rules:
// the output name, block summaries taken a part at a time, where each
// summarised line lies in its text, a summary's definitions placed in their
// block, the definition sites met line by line, and handing the output over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lint/core/store.hpp"
#include "lint/reference-resolver/line_items.hpp"

namespace reference_resolver {

class ResolverRule : public lint_core::LintRule {
 public:
  std::string_view name() const final { return kOutputName; }
  bool wants_summaries() const final { return true; }
  bool summaries_in_parts() const final { return true; }

  // Clears what the base keeps of a run; a rule's own reset calls it.
  void reset() override {
    line_items_.clear();
    referrer_index_.clear();
  }

 protected:
  // Where one summarised line lies in its text. Its definitions lie in the
  // summary's list after the previous line's and up to `definitions_end`.
  // Its places fit 32 bits: a checked text is far below 4 GiB (the body limit).
  struct SummaryLine {
    std::uint32_t line_offset = 0;  // characters of the text before the line
    std::uint32_t text_start = 0;   // the line's first byte in the text
    std::uint32_t text_size = 0;    // its bytes
    std::uint32_t definitions_end = 0;

    static SummaryLine of(const lint_core::Line& line, std::uint64_t line_offset, std::size_t definitions_end) {
      return {static_cast<std::uint32_t>(line_offset), static_cast<std::uint32_t>(line.text_start),
              static_cast<std::uint32_t>(line.text.size()), static_cast<std::uint32_t>(definitions_end)};
    }
    // The line's text in the text of its block.
    std::string_view text_in(std::string_view text) const { return text.substr(text_start, text_size); }
  };

  // A summary's list that check_summaries fills went from `before` to
  // `after` bytes: its count of bytes follows (where the allocator counted it).
  static void account_growth(lint_core::BlockSummary& summary, std::size_t before, std::size_t after) {
    if (summary.bytes != 0) summary.bytes = summary.bytes - std::min(summary.bytes, before) + after;
  }

  // Appends to `definitions` a definition found in the summary of block
  // number `block`, its spans placed in that block.
  static Definition& add_in_block(std::vector<Definition>& definitions, const Definition& found, std::uint64_t block) {
    Definition& d = definitions.emplace_back(found);
    d.referrer.span.block = block;
    d.referee.span.block = block;
    return d;
  }

  // Registers definition number `index` as the latest of its referrer text,
  // its referrer's span a definition site of the line being resolved.
  void register_definition(const Definition& definition, std::size_t index) {
    referrer_index_.insert_or_assign(definition.referrer.text, index);
    line_items_.push_back(LineItem::site(definition.referrer.span));
  }

  static void hand_over(lint_core::LintContext& context, ReferenceResolverOutput output) {
    context.outputs.insert_or_assign(std::string(kOutputName), std::move(output));
  }

  // The items of the line being resolved.
  std::vector<LineItem> line_items_;
  // Referrer text -> the number of its latest definition registered so far.
  std::unordered_map<std::string, std::size_t> referrer_index_;
};

}  // namespace reference_resolver
