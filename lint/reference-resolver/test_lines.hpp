// Lines and runs for the resolver tests: lines cut into tokens by hand, and a
// driver and a fixture that feed a rule blocks of lines as a rule store does.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "lint/reference-resolver/line_items.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/store.hpp"
#include "lint/test-support/hand_tokens.hpp"
#include "lint/test-support/summary_run.hpp"

namespace reference_resolver::testing {

// Japanese feature columns.
inline const std::string kNoun = "名詞,一般,*,*,*,*,*,*,*";
inline const std::string kNumber = "名詞,数,*,*,*,*,*,*,*";
inline const std::string kPrefix = "接頭詞,名詞接続,*,*,*,*,*,*,*";
inline const std::string kParticle = "助詞,格助詞,一般,*,*,*,*,*,*";
inline const std::string kConjunction = "接続詞,*,*,*,*,*,*,*,*";
inline const std::string kVerb = "動詞,自立,*,*,*,*,*,*,*";
inline const std::string kSymbol = "記号,一般,*,*,*,*,*,*,*";

// A line of `text` with one token per character, all with `features`.
inline lint_core::Line char_line(hand_tokens::Builder& builder, const std::string& text,
                                      const std::string& features = kSymbol) {
  std::vector<hand_tokens::Piece> pieces;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
    pieces.push_back({text.substr(i, len), features});
    i += len;
  }
  return builder.line(pieces);
}

// Feeds `rule` its line hooks block by block, as a store run does.
inline void run_hooks(lint_core::LintRule& rule, lint_core::LintContext& context,
                      const std::vector<std::vector<lint_core::Line>>& blocks) {
  rule.reset();
  for (const auto& lines : blocks) {
    context.char_offset = 0;
    for (const lint_core::Line& line : lines) {
      EXPECT_TRUE(rule.check_line(context, line).ok());
      context.char_offset += lint_core::char_count(line.text) + 1;
      ++context.line_index;
    }
    if (rule.wants_text_block_end()) {
      EXPECT_TRUE(rule.check_text_block_end(context).ok());
    }
    ++context.block_index;
  }
  EXPECT_TRUE(rule.check_document_end(context).ok());
}

// Runs `rule` over blocks of lines as a store run does (by summaries or by
// hooks, as the rule asks) and returns its record.
inline ReferenceResolverOutput run(lint_core::LintRule& rule,
                                   const std::vector<std::vector<lint_core::Line>>& blocks) {
  lint_core::LintContext context;
  if (rule.wants_summaries()) {
    summary_run::run(rule, context, blocks);
  } else {
    run_hooks(rule, context, blocks);
  }
  auto it = context.outputs.find(std::string(kOutputName));
  if (it == context.outputs.end()) {
    ADD_FAILURE() << "no output";
    return {};
  }
  return std::any_cast<ReferenceResolverOutput>(it->second);
}

// A fixture that runs a `Rule` over blocks of texts, each text made a line by
// `MakeLine{}(builder, text)`.
template <class Rule, class MakeLine>
class ResolverRun : public ::testing::Test {
 protected:
  ReferenceResolverOutput run_texts(const std::vector<std::vector<std::string>>& blocks) {
    std::vector<std::vector<lint_core::Line>> lines;
    for (const auto& texts : blocks) {
      lines.emplace_back();
      for (const std::string& text : texts) lines.back().push_back(MakeLine{}(builder_, text));
    }
    return run(rule_, lines);
  }

  hand_tokens::Builder builder_;
  Rule rule_;
};

// Runs `rule` over one text given as consecutive parts (lines [0, cuts[0]),
// [cuts[0], cuts[1]), ...), as a store checking a long text a part at a
// time does: each part summarised with its place in the text, then
// check_summaries without blocks (`tokenizer` cuts a line again for a rule
// that asks).
inline ReferenceResolverOutput run_in_parts(lint_core::LintRule& rule, const std::vector<lint_core::Line>& lines,
                                            const std::vector<std::size_t>& cuts,
                                            lint_core::Tokenizer* tokenizer = nullptr) {
  rule.reset();
  std::string text;
  std::vector<lint_core::Line> placed = lines;
  for (lint_core::Line& line : placed) {
    line.text_start = text.size();
    text += line.text + "\n";
  }
  std::vector<std::unique_ptr<lint_core::BlockSummary>> summaries;
  std::vector<lint_core::SummarizedBlock> parts;
  std::size_t from = 0;
  std::uint64_t chars = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : placed.size();
    lint_core::Block part;
    part.char_start = chars;
    part.lines.assign(placed.begin() + static_cast<std::ptrdiff_t>(from), placed.begin() + static_cast<std::ptrdiff_t>(to));
    for (const lint_core::Line& line : part.lines) chars = lint_core::next_line_offset(line, chars);
    auto summary = rule.summarize(part);
    EXPECT_TRUE(summary.ok());
    summaries.push_back(std::move(summary).value());
    parts.push_back({0, nullptr, summaries.back().get(), text});
    from = to;
  }
  lint_core::LintContext context;
  const lint_core::NeverCancelled never;
  context.cancel = &never;
  context.tokenizer = tokenizer;
  EXPECT_TRUE(rule.check_summaries(context, parts).ok());
  return std::any_cast<ReferenceResolverOutput>(context.outputs.at(std::string(kOutputName)));
}

// Runs `rule` over documents made of the blocks of `pool` (each document a
// list of pool numbers), as a store that keeps its summaries from run to run
// does: a pool block is summarised at its first use, and its summary is
// taken again, with what check_summaries refreshed in it, by every later
// document that has it. Returns each document's record.
inline std::vector<ReferenceResolverOutput> run_kept(lint_core::LintRule& rule,
                                                     const std::vector<std::vector<lint_core::Line>>& pool,
                                                     const std::vector<std::vector<std::size_t>>& documents) {
  std::vector<lint_core::Block> blocks(pool.size());
  std::vector<std::string> texts(pool.size());
  for (std::size_t b = 0; b < pool.size(); ++b) {
    blocks[b].lines = pool[b];
    for (lint_core::Line& line : blocks[b].lines) {
      line.text_start = texts[b].size();
      texts[b] += line.text;
      texts[b] += '\n';
    }
  }
  std::vector<std::unique_ptr<lint_core::BlockSummary>> summaries(pool.size());
  std::vector<ReferenceResolverOutput> outputs;
  for (const std::vector<std::size_t>& document : documents) {
    rule.reset();
    std::vector<lint_core::SummarizedBlock> summarized;
    for (std::size_t k = 0; k < document.size(); ++k) {
      const std::size_t b = document[k];
      if (!summaries[b]) {
        auto summary = rule.summarize(blocks[b]);
        EXPECT_TRUE(summary.ok());
        summaries[b] = std::move(summary).value();
      }
      summarized.push_back({k, &blocks[b], summaries[b].get(), texts[b]});
    }
    lint_core::LintContext context;
    const lint_core::NeverCancelled never;
    context.cancel = &never;
    EXPECT_TRUE(rule.check_summaries(context, summarized).ok());
    outputs.push_back(std::any_cast<ReferenceResolverOutput>(context.outputs.at(std::string(kOutputName))));
  }
  return outputs;
}

}  // namespace reference_resolver::testing
