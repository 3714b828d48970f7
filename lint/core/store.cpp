/*
 * Runs lint rules over parsed texts in one language and keeps enough of the last run to make the
 * next one cheaper. add() sorts rules into per-hook lists; run() resets them, parses the texts
 * into blocks and calls the hooks from document to token and back out. Blocks the previous run
 * held are recognised by object identity, so block-wise rules can reuse their summaries. Long
 * inputs whose rules allow it go through run_in_parts, which holds one part at a time and keeps
 * nothing for the next run. Kept blocks, identities, masks and summaries are parallel lists,
 * replaced together once a run has succeeded.
 */
#include "lint/core/store.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "lint/core/align.hpp"
#include "lint/core/parse.hpp"
#include "platform/log/log.hpp"

#include "platform/memory/memory.hpp"

namespace lint_core {

namespace {

constexpr std::string_view kStoreTarget = "vorn_lint_core::store";

// Calls one hook on each rule of its list, inside a trace span when tracing is on.
template <class Call>
LintStatus dispatch(const std::vector<std::unique_ptr<LintRule>>& rules, const std::vector<std::size_t>& list,
                    Hook hook, bool trace, Call&& call) {
  // Declaration order matters: entered is destroyed before span, so the span is left before it
  // ends. Without tracing both stay empty.
  std::optional<platform::log::Span> span;
  std::optional<platform::log::Span::Entered> entered;
  if (trace) {
    span.emplace(hook_name(hook), platform::log::Level::Info, kStoreTarget, std::vector<platform::log::Field>{});
    entered.emplace(span->enter());
  }
  for (std::size_t index : list) {
    LintStatus status = call(*rules[index]);
    if (!status.ok()) return status;
  }
  return {};
}

constexpr std::size_t kNoMatch = kUnmatched;


// For each block of `now`, the index of the same block object in `before`
// (each used at most once), or kNoMatch. The common head and tail are
// compared in place; only the rest goes through a map.
std::vector<std::size_t> match_blocks(const std::vector<std::shared_ptr<const Block>>& before,
                                      const std::vector<std::shared_ptr<const Block>>& now) {
  std::vector<std::size_t> match =
      match_ends(before.size(), now.size(), [&](std::size_t i, std::size_t j) { return before[i] == now[j]; });
  // Recovers the lengths of the matched head and tail from match. The tail loop stops at the head,
  // so a place is not counted twice when everything matched.
  std::size_t head = 0;
  while (head < now.size() && match[head] != kNoMatch) ++head;
  std::size_t tail = 0;
  while (tail < now.size() - head && match[now.size() - 1 - tail] != kNoMatch) ++tail;
  const std::size_t before_tail = tail;
  // Nothing is left to pair on one side. Inserting X into [A, B] to get [A, X, B] ends here with
  // head 1 and tail 1: both old blocks are used and X stays unmatched.
  if (head + tail == now.size() || head + before_tail >= before.size()) return match;
  // Later places first, so that the back of each list is the earliest.
  std::unordered_map<const Block*, std::vector<std::size_t>> left;
  // A block left over at places 1 and 3 gets the list {3, 1} and gives 1 first. For [A, B, C, D]
  // becoming [A, C, B, D], head and tail are 1 each and the middle pairs as 2, 1.
  for (std::size_t i = before.size() - before_tail; i-- > head;) left[before[i].get()].push_back(i);
  for (std::size_t j = head; j < now.size() - tail; ++j) {
    auto it = left.find(now[j].get());
    if (it == left.end() || it->second.empty()) continue;
    match[j] = it->second.back();
    // An old place is handed out once: commit_summaries moves the summary out of it, and a second
    // taker would find nothing there.
    it->second.pop_back();
  }
  return match;
}

// Whether a run of `own_bit`'s store passes over `block`.
bool skipped(const Block& block, bool mixed, std::uint8_t own_bit) {
  // A block with language 0 is never passed over. With own_bit 1, a mixed run skips language 2 but
  // walks 1 and 3.
  return mixed && block.language != 0 && (block.language & own_bit) == 0;
}

// What a store holds for a block of which its rule kept nothing.
class NothingKept final : public BlockSummary {};
// One shared object stands for a null summary, so that an empty HeldSummary can mean that the
// block has not been summarised, and a rule is not asked again about a block it had nothing to
// keep of.
NothingKept nothing_kept;

HeldSummary hold(std::unique_ptr<BlockSummary> made) {
  return HeldSummary(made ? made.release() : &nothing_kept);
}
// The summary a rule gets for what the store holds.
BlockSummary* given(BlockSummary* held) { return held == &nothing_kept ? nullptr : held; }

}  // namespace

void SummaryDelete::operator()(BlockSummary* summary) const {
  // nothing_kept has static storage and can have many holders at once, so it must not be deleted
  // through any of them.
  if (summary != &nothing_kept) delete summary;
}

std::string_view hook_name(Hook hook) {
  // Indexed by the enumerator's value, so the names must stand in the order of Hook, as must the
  // wants in register_hooks.
  static constexpr std::array<std::string_view, kHookCount> kNames = {
      "check_document", "check_document_end", "check_text_block", "check_text_block_end",
      "check_line",     "check_line_end",     "check_token",      "check_token_end",
  };
  return kNames[static_cast<std::size_t>(hook)];
}

LintStore::LintStore(std::unique_ptr<Tokenizer> tokenizer, Language language, bool keep_document)
    : tokenizer_(std::move(tokenizer)), language_(language), keep_document_(keep_document) {}

// A rule with the same name takes the old one's index but goes to the end of the hook lists:
// replacing rule 1 in {0, 1, 2} leaves {0, 2, 1}, so it is then called last.
void LintStore::add(std::unique_ptr<LintRule> rule) {
  const std::string name(rule->name());
  // The kept summaries are laid out by position in summary_rules_, which may change here, and some
  // may come from the rule being replaced.
  drop_kept_run();
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i]->name() != name) continue;
    for (auto& list : hooks_) list.erase(std::remove(list.begin(), list.end(), i), list.end());
    summary_rules_.erase(std::remove(summary_rules_.begin(), summary_rules_.end(), i), summary_rules_.end());
    rules_[i] = std::move(rule);
    register_hooks(i);
    return;
  }
  rules_.push_back(std::move(rule));
  register_hooks(rules_.size() - 1);
}

void LintStore::drop_kept_run() {
  // Swapping with an empty temporary gives the memory back; clear() would keep a vector's
  // capacity.
  decltype(kept_identities_)().swap(kept_identities_);
  decltype(kept_masks_)().swap(kept_masks_);
  decltype(kept_blocks_)().swap(kept_blocks_);
  decltype(kept_summaries_)().swap(kept_summaries_);
  kept_bytes_ = 0;
}

// Adds up what the kept run occupies, by capacity rather than size since spare room is held too. A
// block counts in full even when the block cache shares it.
void LintStore::count_kept_bytes() {
  std::size_t bytes = (kept_identities_ ? sizeof(*kept_identities_) + 16 +
                                              kept_identities_->capacity() * sizeof(parse::TextIdentity)
                                        : 0) +
                      kept_masks_.capacity() +
                      kept_blocks_.capacity() * sizeof(std::shared_ptr<const Block>);
  for (const auto& block : kept_blocks_) bytes += block->bytes;
  for (const auto& summaries : kept_summaries_) {
    bytes += summaries.capacity() * sizeof(HeldSummary);
    for (const auto& summary : summaries) {
      if (summary) bytes += summary->bytes;
    }
  }
  for (std::size_t index : summary_rules_) bytes += rules_[index]->kept_bytes();
  kept_bytes_ = bytes;
}

void LintStore::forget() {
  drop_kept_run();
  for (const auto& rule : rules_) rule->forget();
}

void LintStore::register_hooks(std::size_t index) {
  const LintRule& rule = *rules_[index];
  // The wants are asked once, at registration; a rule that later changes its answer is not noticed
  // until it is added again.
  const bool wants[kHookCount] = {
      rule.wants_document(), rule.wants_document_end(), rule.wants_text_block(), rule.wants_text_block_end(),
      rule.wants_line(),     rule.wants_line_end(),     rule.wants_token(),      rule.wants_token_end(),
  };
  for (std::size_t h = 0; h < kHookCount; ++h) {
    if (wants[h]) hooks_[h].push_back(index);
  }
  if (rule.wants_summaries()) summary_rules_.push_back(index);
}

// For each block-wise rule, gathers one summary per block, taking the kept one where the block is
// the same object as last time and making it otherwise, then hands the list to check_summaries.
// New summaries go to fresh, not to kept_summaries_, so a run that fails halfway leaves the kept
// run usable; commit_summaries joins the two later.
LintStatus LintStore::run_summaries(LintContext& context, std::span<const std::string> texts,
                                    const Document& document, const CancelCheck& cancel,
                                    std::vector<std::vector<HeldSummary>>& fresh,
                                    std::vector<std::size_t>& match) {
  const std::size_t count = document.blocks.size();
  match = match_blocks(kept_blocks_, document.blocks);
  kept_summaries_.resize(summary_rules_.size());
  fresh.resize(summary_rules_.size());
  const std::uint8_t own_bit = language_bit(language_);
  std::vector<SummarizedBlock> blocks;
  blocks.reserve(count);
  for (std::size_t r = 0; r < summary_rules_.size(); ++r) {
    LintRule& rule = *rules_[summary_rules_[r]];
    std::vector<HeldSummary>& kept = kept_summaries_[r];
    // What the rule forgot, its kept summaries may refer to: they go now,
    // so that a failing run cannot leave them for the next.
    if (!rule.keeps_summaries()) kept.clear();
    kept.resize(kept_blocks_.size());
    fresh[r].clear();
    fresh[r].resize(count);
    blocks.clear();
    for (std::size_t j = 0; j < count; ++j) {
      const Block& block = *document.blocks[j];
      if (skipped(block, context.mixed, own_bit)) continue;
      // A matched block can still have no summary, for example when a mixed run skipped it
      // earlier; it is then summarised now.
      BlockSummary* summary = match[j] == kNoMatch ? nullptr : kept[match[j]].get();
      if (summary == nullptr) {
        if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
        const platform::memory::Meter meter;
        auto made = rule.summarize(block);
        if (!made.ok()) return platform::Failure(std::move(made).error());
        fresh[r][j] = hold(std::move(made).value());
        summary = fresh[r][j].get();
        // The shared nothing_kept object must not be written to, as its count would show up for
        // all its holders.
        if (summary != &nothing_kept) summary->bytes = meter.bytes().value_or(0);
        ++summaries_made_;
      }
      // j is the place in the document, not in this list: with block 1 of three skipped, the
      // entries carry 0 and 2.
      blocks.push_back(SummarizedBlock{j, &block, given(summary), texts[j]});
    }
    if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
    LintStatus status = rule.check_summaries(context, blocks);
    if (!status.ok()) return status;
  }
  return {};
}

// Builds the summaries for the new block order: a fresh one where the block was summarised in this
// run, else the one moved over from its old place. Summaries of blocks that are gone die with the
// old lists. Call it once, with the match that run_summaries filled, while kept_summaries_ still
// has the old order.
void LintStore::commit_summaries(const Document& document,
                                 std::vector<std::vector<HeldSummary>>& fresh,
                                 const std::vector<std::size_t>& match) {
  std::vector<std::vector<HeldSummary>> kept(summary_rules_.size());
  for (std::size_t r = 0; r < summary_rules_.size(); ++r) {
    kept[r].resize(document.blocks.size());
    for (std::size_t j = 0; j < document.blocks.size(); ++j) {
      if (fresh[r][j]) {
        kept[r][j] = std::move(fresh[r][j]);
      } else if (match[j] != kNoMatch) {
        kept[r][j] = std::move(kept_summaries_[r][match[j]]);
      }
    }
  }
  kept_summaries_ = std::move(kept);
}

// Calls the line and token hooks for one block in the order line, token, token end, line end. The
// position in context moves on after the line-end hooks, so all hooks of a line see that line's
// index and offset; line_index runs on across blocks, while the callers reset char_offset where a
// text starts.
LintStatus LintStore::walk_lines(LintContext& context, const Block& block, bool trace, const CancelCheck& cancel) {
  // The spelled-out return type makes list() return a reference; plain deduction would copy the
  // vector on every call.
  const auto& list = [this](Hook hook) -> const std::vector<std::size_t>& { return hook_rules(hook); };
  for (const Line& line : block.lines) {
    if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
    if (!list(Hook::Line).empty()) {
      auto status = dispatch(rules_, list(Hook::Line), Hook::Line, trace,
                             [&](LintRule& r) { return r.check_line(context, line); });
      if (!status.ok()) return status;
    }
    if (!line.tokens.empty()) {
      const bool token_rules = !list(Hook::Token).empty();
      const bool token_end_rules = !list(Hook::TokenEnd).empty();
      if (token_rules || token_end_rules) {
        for (const Token& token : line.tokens) {
          if (token_rules) {
            auto status = dispatch(rules_, list(Hook::Token), Hook::Token, trace,
                                   [&](LintRule& r) { return r.check_token(context, token); });
            if (!status.ok()) return status;
          }
          if (token_end_rules) {
            auto status = dispatch(rules_, list(Hook::TokenEnd), Hook::TokenEnd, trace,
                                   [&](LintRule& r) { return r.check_token_end(context); });
            if (!status.ok()) return status;
          }
        }
      }
    }
    if (!list(Hook::LineEnd).empty()) {
      auto status = dispatch(rules_, list(Hook::LineEnd), Hook::LineEnd, trace,
                             [&](LintRule& r) { return r.check_line_end(context); });
      if (!status.ok()) return status;
    }
    ++context.line_index;
    context.char_offset = next_line_offset(line, context.char_offset);
  }
  return {};
}

// Decides whether the input may be handled piecemeal. That is ruled out when something needs a
// whole text block or the whole document: output of the document, text-block hooks, or a document
// or block-wise rule that does not declare itself fit for parts.
bool LintStore::runs_in_parts(std::span<const std::string> texts, std::span<const parse::TextIdentity> identities,
                              std::size_t count) const {
  if (keep_document_ || !hook_rules(Hook::TextBlock).empty() || !hook_rules(Hook::TextBlockEnd).empty()) {
    return false;
  }
  for (std::size_t index : hook_rules(Hook::Document)) {
    if (!rules_[index]->document_in_parts()) return false;
  }
  for (std::size_t index : summary_rules_) {
    if (!rules_[index]->summaries_in_parts()) return false;
  }
  // A run small enough to keep its summaries goes in one piece, so that the
  // next run (an edit) summarises only what changed.
  if (!summary_rules_.empty() && parse::small_enough_to_keep(identities.first(count))) return false;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += texts[i].size();
    if (bytes > parse::kPartBytes) return true;
  }
  return false;
}

// Parses and checks a part, then lets its blocks go before the next, so the whole input is never
// held as blocks at once. Here check_document is called once for each part, and check_summaries
// runs after all line hooks, whereas run_shared calls it before them.
LintResult<StoreOutput> LintStore::run_in_parts(LintContext& context, std::span<const std::string> texts,
                                                std::span<const std::uint8_t> masks, bool mixed,
                                                const CancelCheck& cancel) {
  // Nothing of a run this long is kept for the next; a block-wise rule
  // that holds tables for its kept summaries may drop them now.
  drop_kept_run();
  for (std::size_t index : summary_rules_) rules_[index]->keeps_summaries();
  summaries_made_ = 0;
  const bool trace = platform::log::enabled(platform::log::Level::Info, kStoreTarget);
  const std::uint8_t own_bit = language_bit(language_);
  const bool document_hooks = !hook_rules(Hook::Document).empty() && !mixed;
  const std::size_t count = std::min(texts.size(), masks.size());
  // The block-wise rules' summaries of every part, per rule (in
  // summary_rules_ order), and the text of each.
  std::vector<std::vector<HeldSummary>> summaries(summary_rules_.size());
  std::vector<std::size_t> summarized_texts;
  std::size_t text = 0;      // the text the next part starts in
  parse::PartStart from;     // and where in that text
  while (text < count) {
    if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
    // One part: whole texts and parts of texts until it holds kPartBytes.
    Document part;
    std::vector<std::size_t> text_of;
    std::vector<bool> starts_text;
    std::vector<bool> ends_text;
    std::size_t bytes = 0;
    // The size is tested before each piece, so the last one may take the part past kPartBytes.
    while (text < count && bytes < parse::kPartBytes) {
      auto parsed = parse::parse_part(texts[text], text, from, masks[text], *tokenizer_, language_, mixed, cancel);
      if (!parsed.ok()) return platform::Failure(std::move(parsed).error());
      part.blocks.push_back(std::move(parsed.value().block));
      text_of.push_back(text);
      // Taken before from moves on. A text cut into three pieces gives starts true, false, false
      // and ends false, false, true, so char_offset is reset and block_index raised once for it.
      starts_text.push_back(from.byte == 0);
      const parse::PartStart next = parsed.value().next;
      bytes += next.byte - from.byte;
      // An empty text is finished at once, 0 >= 0, which lets the loop go on although it added no
      // bytes.
      if (next.byte >= texts[text].size()) {
        ends_text.push_back(true);
        ++text;
        from = parse::PartStart{};
      } else {
        ends_text.push_back(false);
        from = next;
      }
    }
    if (document_hooks) {
      auto status = dispatch(rules_, hook_rules(Hook::Document), Hook::Document, trace,
                             [&](LintRule& r) { return r.check_document(context, part); });
      if (!status.ok()) return platform::Failure(std::move(status).error());
    }
    for (std::size_t b = 0; b < part.blocks.size(); ++b) {
      if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
      const Block& block = *part.blocks[b];
      if (starts_text[b]) context.char_offset = 0;
      if (skipped(block, mixed, own_bit)) {
        context.line_index += block.lines.size();
      } else {
        auto status = walk_lines(context, block, trace, cancel);
        if (!status.ok()) return platform::Failure(std::move(status).error());
      }
      if (ends_text[b]) ++context.block_index;
    }
    // The block-wise rules take what they need of the part; its tokens go with it.
    for (std::size_t b = 0; b < part.blocks.size(); ++b) {
      const Block& block = *part.blocks[b];
      if (summary_rules_.empty() || skipped(block, mixed, own_bit)) continue;
      for (std::size_t r = 0; r < summary_rules_.size(); ++r) {
        if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
        auto made = rules_[summary_rules_[r]]->summarize(block);
        if (!made.ok()) return platform::Failure(std::move(made).error());
        summaries[r].push_back(hold(std::move(made).value()));
        ++summaries_made_;
      }
      // Added once per block, after the rule loop, so place k means the same block here and in
      // each rule's summaries.
      summarized_texts.push_back(text_of[b]);
    }
  }
  std::vector<SummarizedBlock> blocks(summarized_texts.size());
  for (std::size_t r = 0; r < summary_rules_.size(); ++r) {
    if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const std::size_t index = summarized_texts[k];
      // The blocks are gone by now, hence the null pointer; a text cut into pieces has several
      // entries with the same index and the whole text in each.
      blocks[k] = SummarizedBlock{index, nullptr, given(summaries[r][k].get()), texts[index]};
    }
    LintStatus status = rules_[summary_rules_[r]]->check_summaries(context, blocks);
    if (!status.ok()) return platform::Failure(std::move(status).error());
    // What a rule took from its summaries it holds in its output now.
    summaries[r].clear();
    summaries[r].shrink_to_fit();
  }
  // A long run's parts and summaries are gone: the reply about to be written
  // should not come on top of pages the allocator keeps for later.
  platform::memory::release_free_memory();
  if (!hook_rules(Hook::DocumentEnd).empty()) {
    auto status = dispatch(rules_, hook_rules(Hook::DocumentEnd), Hook::DocumentEnd, trace,
                           [&](LintRule& r) { return r.check_document_end(context); });
    if (!status.ok()) return platform::Failure(std::move(status).error());
  }
  StoreOutput output;
  output.outputs = std::move(context.outputs);
  return output;
}

LintResult<StoreOutput> LintStore::run(std::span<const std::string> texts, std::span<const std::uint8_t> masks,
                                       bool mixed, const CancelCheck& cancel) {
  const std::vector<parse::TextIdentity> identities =
      parse::identify_all(texts.first(std::min(texts.size(), masks.size())));
  return run(texts, identities, masks, mixed, cancel);
}

LintResult<StoreOutput> LintStore::run(std::span<const std::string> texts,
                                       std::span<const parse::TextIdentity> identities,
                                       std::span<const std::uint8_t> masks, bool mixed, const CancelCheck& cancel) {
  return run_shared(texts, identities, nullptr, masks, mixed, cancel);
}

LintResult<StoreOutput> LintStore::run(std::span<const std::string> texts, const parse::SharedIdentities& identities,
                                       std::span<const std::uint8_t> masks, bool mixed, const CancelCheck& cancel) {
  // The shared pointer is passed along as well, so that the kept run can hold this list instead of
  // a copy.
  const std::span<const parse::TextIdentity> list =
      identities ? std::span<const parse::TextIdentity>(*identities) : std::span<const parse::TextIdentity>();
  return run_shared(texts, list, &identities, masks, mixed, cancel);
}

LintResult<StoreOutput> LintStore::run_shared(std::span<const std::string> texts,
                                              std::span<const parse::TextIdentity> identities,
                                              const parse::SharedIdentities* shared,
                                              std::span<const std::uint8_t> masks, bool mixed,
                                              const CancelCheck& cancel) {
  // Done before the run rather than after, so state left by a failed or cancelled run is cleared
  // here.
  for (auto& rule : rules_) rule->reset();

  LintContext context;
  context.language = language_;
  context.mixed = mixed;
  context.cancel = &cancel;
  context.tokenizer = tokenizer_.get();
  if (runs_in_parts(texts, identities, std::min({texts.size(), masks.size(), identities.size()}))) {
    return run_in_parts(context, texts, masks, mixed, cancel);
  }

  // The kept blocks, identities and masks are read here and replaced only at the end, so a parse
  // or hook that fails in between leaves the last good run in place for the next attempt.
  const parse::PreviousParse previous{
      kept_identities_ ? std::span<const parse::TextIdentity>(*kept_identities_) : std::span<const parse::TextIdentity>(),
      kept_masks_, kept_mixed_, kept_blocks_};
  auto parsed = parse::parse_blocks(texts, identities, masks, *tokenizer_, language_, mixed, cancel, previous);
  if (!parsed.ok()) return platform::Failure(std::move(parsed).error());
  const Document& document = parsed.value();

  if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
  summaries_made_ = 0;

  const bool trace = platform::log::enabled(platform::log::Level::Info, kStoreTarget);
  const auto& list = [this](Hook hook) -> const std::vector<std::size_t>& { return hook_rules(hook); };

  if (!list(Hook::Document).empty() && !mixed) {
    auto status = dispatch(rules_, list(Hook::Document), Hook::Document, trace,
                           [&](LintRule& r) { return r.check_document(context, document); });
    if (!status.ok()) return platform::Failure(std::move(status).error());
  }

  std::vector<std::vector<HeldSummary>> fresh;
  std::vector<std::size_t> match;
  if (!summary_rules_.empty()) {
    auto status = run_summaries(context, texts, document, cancel, fresh, match);
    if (!status.ok()) return platform::Failure(std::move(status).error());
  }

  const std::uint8_t own_bit = language_bit(language_);
  // When no rule has a block, line or token hook, the blocks need no visit and the loop below is
  // passed over.
  const bool walk_blocks = !list(Hook::TextBlock).empty() || !list(Hook::TextBlockEnd).empty() ||
                           !list(Hook::Line).empty() || !list(Hook::LineEnd).empty() || !list(Hook::Token).empty() ||
                           !list(Hook::TokenEnd).empty();
  if (!walk_blocks) {
    // The document-end hooks still see the counts a walk leaves.
    for (const auto& block : document.blocks) context.line_index += block->lines.size();
    context.block_index = document.blocks.size();
  }
  for (std::size_t b = 0; walk_blocks && b < document.blocks.size(); ++b) {
    const auto& block_ptr = document.blocks[b];
    if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
    const Block& block = *block_ptr;
    if (skipped(block, mixed, own_bit)) {
      context.line_index += block.lines.size();
      ++context.block_index;
      continue;
    }
    context.char_offset = 0;
    if (!list(Hook::TextBlock).empty()) {
      auto status = dispatch(rules_, list(Hook::TextBlock), Hook::TextBlock, trace,
                             [&](LintRule& r) { return r.check_text_block(context, block); });
      if (!status.ok()) return platform::Failure(std::move(status).error());
    }
    {
      auto status = walk_lines(context, block, trace, cancel);
      if (!status.ok()) return platform::Failure(std::move(status).error());
    }
    if (!list(Hook::TextBlockEnd).empty()) {
      auto status = dispatch(rules_, list(Hook::TextBlockEnd), Hook::TextBlockEnd, trace,
                             [&](LintRule& r) { return r.check_text_block_end(context); });
      if (!status.ok()) return platform::Failure(std::move(status).error());
    }
    ++context.block_index;
  }

  if (!list(Hook::DocumentEnd).empty()) {
    auto status = dispatch(rules_, list(Hook::DocumentEnd), Hook::DocumentEnd, trace,
                           [&](LintRule& r) { return r.check_document_end(context); });
    if (!status.ok()) return platform::Failure(std::move(status).error());
  }

  const std::size_t count = document.blocks.size();
  if (parse::small_enough_to_keep(identities.first(count))) {
    if (!summary_rules_.empty()) commit_summaries(document, fresh, match);
    // The shared list is taken over only if it covers exactly the blocks made; with fewer masks
    // than texts it is too long, and the first count identities are copied, since the kept lists
    // must stay the same length.
    if (shared && *shared && (*shared)->size() == count) {
      kept_identities_ = *shared;
    } else {
      kept_identities_ = std::make_shared<const std::vector<parse::TextIdentity>>(
          identities.begin(), identities.begin() + static_cast<std::ptrdiff_t>(count));
    }
    kept_masks_.assign(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(count));
    kept_mixed_ = mixed;
    kept_blocks_ = document.blocks;
    count_kept_bytes();
  } else {
    drop_kept_run();
  }
  StoreOutput output;
  output.outputs = std::move(context.outputs);
  if (keep_document_) output.document = to_output(document);
  return output;
}

}  // namespace lint_core
