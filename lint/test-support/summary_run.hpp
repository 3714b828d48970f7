// Runs a block-wise rule over hand-built blocks as a store's first run does:
// reset, one summary per block (`before_each` called before each), then
// check_summaries with the blocks numbered from `first_index`, each block's
// text its lines joined by line breaks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lint/core/store.hpp"

namespace summary_run {

inline void run(lint_core::LintRule& rule, lint_core::LintContext& context,
                const std::vector<std::vector<lint_core::Line>>& lines, std::uint64_t first_index = 0,
                const std::function<void()>& before_each = {}) {
  rule.reset();
  std::vector<lint_core::Block> blocks(lines.size());
  std::vector<std::string> texts(lines.size());
  std::vector<std::unique_ptr<lint_core::BlockSummary>> summaries;
  std::vector<lint_core::SummarizedBlock> summarized;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    blocks[i].lines = lines[i];
    for (lint_core::Line& line : blocks[i].lines) {
      line.text_start = texts[i].size();
      texts[i] += line.text + "\n";
    }
    if (before_each) before_each();
    auto summary = rule.summarize(blocks[i]);
    ASSERT_TRUE(summary.ok()) << summary.error().to_string();
    summaries.push_back(std::move(summary).value());
    summarized.push_back({first_index + i, &blocks[i], summaries.back().get(), texts[i]});
  }
  auto status = rule.check_summaries(context, summarized);
  ASSERT_TRUE(status.ok()) << status.error().to_string();
}

}  // namespace summary_run
