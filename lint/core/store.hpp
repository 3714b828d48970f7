// The rule interface, the per-run context, cancellation, and the rule store
// that parses texts and dispatches rule hooks from the document down to tokens.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/cancel.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/parse.hpp"
#include "lint/core/tokenizer.hpp"

namespace lint_core {

// Rule outputs by output name; each value is the rule's own record type.
using OutputMap = std::map<std::string, std::any, std::less<>>;

// Handed to every hook of one store run.
struct LintContext {
  OutputMap outputs;
  std::uint64_t block_index = 0;  // current block (skipped blocks count)
  std::uint64_t line_index = 0;   // running line index over the document
  std::uint64_t char_offset = 0;  // current line's first character within its block text
  Language language = Language::Ja;
  bool mixed = false;
  // The run's cancellation, for rules whose work on one hook is long enough
  // to ask it themselves (never null during a run).
  const CancelCheck* cancel = nullptr;
  // The store's tokenizer (never null during a run), for a block-wise rule
  // that needs a line's tokens again when it gets no blocks.
  Tokenizer* tokenizer = nullptr;
};

// What a block-wise rule takes from one block, kept by the store from one
// run to the next. Each rule defines its own kind.
class BlockSummary {
 public:
  virtual ~BlockSummary() = default;
  // The heap bytes the summary holds, as the allocator measured them when
  // the store had it made (0 where the allocator does not count).
  std::size_t bytes = 0;
};

// A summary laid out in one allocation with its records behind it (most
// blocks keep a few records or none, and a list of their own would cost an
// allocation and a list header more each): made by placement new into
// `allocate`'s memory, deleted whole.
class PackedSummary : public BlockSummary {
 public:
  static void operator delete(void* memory) { ::operator delete(memory); }

 protected:
  static void* allocate(std::size_t bytes) { return ::operator new(bytes); }
  // The place at T's alignment at or after byte `at` of the allocation.
  template <class T>
  static constexpr std::size_t aligned_for(std::size_t at) {
    return (at + alignof(T) - 1) / alignof(T) * alignof(T);
  }
};

// One block of a run as a block-wise rule sees it. A long text checked a
// part at a time comes as one entry per part, all with the text's index.
struct SummarizedBlock {
  std::uint64_t index = 0;  // the block's place in the document (skipped blocks count)
  // The block; null when the run goes a part at a time (its parts are gone
  // by the time check_summaries runs: see LintRule::summaries_in_parts).
  const Block* block = nullptr;
  BlockSummary* summary = nullptr;  // owned by the store; the rule may update it
  // The whole text the block was parsed from (each line's text_start counts into it).
  std::string_view text;
};

// A proofreading rule. A rule asks for the hooks it implements through the
// wants_* flags, which are read once when the rule is added.
class LintRule {
 public:
  virtual ~LintRule() = default;

  // Fixed for the rule's life; also the name of its output.
  virtual std::string_view name() const = 0;
  // Clears per-run state; called at the start of every store run.
  virtual void reset() {}

  virtual bool wants_document() const { return false; }
  virtual bool wants_document_end() const { return false; }
  virtual bool wants_text_block() const { return false; }
  virtual bool wants_text_block_end() const { return false; }
  virtual bool wants_line() const { return false; }
  virtual bool wants_line_end() const { return false; }
  virtual bool wants_token() const { return false; }
  virtual bool wants_token_end() const { return false; }

  // Whether check_document may see a long document a part at a time: called
  // once per part with that part's blocks (a long text's part is a block of
  // some of its lines), each part's lines checked before the next part's
  // document hook. A store checks a long document in parts only when every
  // rule it runs allows it (see LintStore::run).
  virtual bool document_in_parts() const { return false; }

  virtual LintStatus check_document(LintContext& context, const Document& document) { return {}; }
  virtual LintStatus check_document_end(LintContext& context) { return {}; }
  virtual LintStatus check_text_block(LintContext& context, const Block& block) { return {}; }
  virtual LintStatus check_text_block_end(LintContext& context) { return {}; }
  virtual LintStatus check_line(LintContext& context, const Line& line) { return {}; }
  virtual LintStatus check_line_end(LintContext& context) { return {}; }
  virtual LintStatus check_token(LintContext& context, const Token& token) { return {}; }
  virtual LintStatus check_token_end(LintContext& context) { return {}; }

  // Block-wise rules: all the rule takes from a block depends on that block
  // alone. The store keeps the summaries of its last successful run and
  // summarises only the blocks that run did not have (a document edited in one
  // line costs one summary), then hands every processed block with its summary
  // to check_summaries, in document order, after the document hooks and
  // before the per-block hooks.
  virtual bool wants_summaries() const { return false; }
  // Whether the rule can take a long text a part at a time: summarize is
  // then called with each part's block in turn (block.char_start says where
  // it begins; the parts of one text come one after the other, spans count
  // from the text's start), and check_summaries gets an entry per part with
  // no block, so the summaries must hold all it needs besides the text.
  // A store checks a long document in parts only when every block-wise rule
  // allows it (see LintStore::run).
  virtual bool summaries_in_parts() const { return false; }
  // Asked before each run: whether summaries kept from earlier runs may still
  // be used (a rule that had to forget the tables its summaries refer to says no).
  virtual bool keeps_summaries() { return true; }
  // What the rule keeps from one run for the next besides its summaries (tables
  // its summaries refer to), in heap bytes, and dropping it: the store's
  // kept summaries go with it.
  virtual std::size_t kept_bytes() const { return 0; }
  virtual void forget() {}
  // The summary of one block, spans counted from the block's start; null
  // when the rule keeps nothing of the block, which check_summaries then
  // gets with no summary (and which is not summarised again while kept).
  virtual LintResult<std::unique_ptr<BlockSummary>> summarize(const Block& block) {
    return std::unique_ptr<BlockSummary>();
  }
  virtual LintStatus check_summaries(LintContext& context, std::span<const SummarizedBlock> blocks) { return {}; }
};

// What a successful store run returns.
struct StoreOutput {
  std::optional<OutputDocument> document;  // only when the store keeps documents
  OutputMap outputs;
};

// How a store holds a block's summary: the rule's, or (where the rule kept
// nothing of the block) the store's one mark for that, which is never freed.
struct SummaryDelete {
  void operator()(BlockSummary* summary) const;
};
using HeldSummary = std::unique_ptr<BlockSummary, SummaryDelete>;

// The eight hooks, in flag order.
enum class Hook : std::uint8_t {
  Document,
  DocumentEnd,
  TextBlock,
  TextBlockEnd,
  Line,
  LineEnd,
  Token,
  TokenEnd,
};
inline constexpr std::size_t kHookCount = 8;
std::string_view hook_name(Hook hook);  // "check_document", ...

// The rules of one language with that language's tokenizer.
class LintStore {
 public:
  LintStore(std::unique_ptr<Tokenizer> tokenizer, Language language, bool keep_document);
  LintStore(LintStore&&) noexcept = default;
  LintStore& operator=(LintStore&&) noexcept = default;

  // Adds a rule; a rule with the same name is replaced in place, and its hook
  // entries move to the ends of the hook lists. Kept summaries are dropped.
  void add(std::unique_ptr<LintRule> rule);

  // Parses `texts` and dispatches the hooks. `masks` holds one language mask
  // per text; `mixed` says the check covers texts of both languages, so blocks
  // of the other language are skipped. Needs exclusive use of the store.
  //
  // Texts of more than parse::kPartBytes together are parsed and checked a
  // part at a time, so that the tokens of only one part are held at once,
  // when no rule needs the whole document: none has block hooks, every
  // document hook and every block-wise rule allows parts, and the store
  // keeps no documents, and (with block-wise rules) the run is too large to
  // keep its summaries for the next (parse::small_enough_to_keep). The
  // hooks see the same lines and offsets as in one piece; the block-wise
  // rules summarise each part after its lines are walked, and
  // check_summaries runs after the last part.
  LintResult<StoreOutput> run(std::span<const std::string> texts, std::span<const std::uint8_t> masks, bool mixed,
                              const CancelCheck& cancel);
  // The same with the texts' identities already computed (one per text).
  LintResult<StoreOutput> run(std::span<const std::string> texts, std::span<const parse::TextIdentity> identities,
                              std::span<const std::uint8_t> masks, bool mixed, const CancelCheck& cancel);
  // The same, keeping `identities` themselves (not a copy) when the run is
  // kept and covers every one of them.
  LintResult<StoreOutput> run(std::span<const std::string> texts, const parse::SharedIdentities& identities,
                              std::span<const std::uint8_t> masks, bool mixed, const CancelCheck& cancel);

  Language language() const { return language_; }
  bool keep_document() const { return keep_document_; }
  Tokenizer& tokenizer() { return *tokenizer_; }
  std::size_t rule_count() const { return rules_.size(); }
  const LintRule& rule(std::size_t i) const { return *rules_.at(i); }
  // Indexes into the rules, in dispatch order, of the rules that asked for `hook`.
  const std::vector<std::size_t>& hook_rules(Hook hook) const { return hooks_[static_cast<std::size_t>(hook)]; }
  // How many summaries were made in the last run (the rest were kept ones).
  std::size_t summaries_made() const { return summaries_made_; }
  // The heap bytes of what the store keeps from its last run for the next
  // (its blocks, their summaries, the rules' tables and the texts'
  // identities), counted when the run is kept.
  std::size_t kept_bytes() const { return kept_bytes_; }
  // The identities of the kept run's texts (null when nothing is kept).
  const parse::SharedIdentities& kept_identities() const { return kept_identities_; }
  // Drops all of it (and the rules' tables): the next run parses and
  // summarises afresh, with the same outputs.
  void forget();

 private:
  void register_hooks(std::size_t index);
  // run, with the list holding `identities` when the caller has one.
  LintResult<StoreOutput> run_shared(std::span<const std::string> texts,
                                     std::span<const parse::TextIdentity> identities,
                                     const parse::SharedIdentities* shared, std::span<const std::uint8_t> masks,
                                     bool mixed, const CancelCheck& cancel);
  // Whether this run may go a part at a time (see run).
  bool runs_in_parts(std::span<const std::string> texts, std::span<const parse::TextIdentity> identities,
                     std::size_t count) const;
  // A run a part at a time.
  LintResult<StoreOutput> run_in_parts(LintContext& context, std::span<const std::string> texts,
                                       std::span<const std::uint8_t> masks, bool mixed, const CancelCheck& cancel);
  // The line and token hooks over the lines of one block (or part of one).
  LintStatus walk_lines(LintContext& context, const Block& block, bool trace, const CancelCheck& cancel);
  // Summarises what the kept summaries do not cover and runs check_summaries
  // of every block-wise rule; fills `fresh` (per rule, the summaries made,
  // by block) and `match` (per block, its place in the kept blocks) for
  // commit_summaries.
  LintStatus run_summaries(LintContext& context, std::span<const std::string> texts, const Document& document,
                           const CancelCheck& cancel,
                           std::vector<std::vector<HeldSummary>>& fresh,
                           std::vector<std::size_t>& match);
  // Makes the summaries of a finished run the kept ones.
  void commit_summaries(const Document& document, std::vector<std::vector<HeldSummary>>& fresh,
                        const std::vector<std::size_t>& match);
  // Drops everything kept from the last run but the rules' tables.
  void drop_kept_run();
  // Sets kept_bytes_ from what is kept now.
  void count_kept_bytes();

  std::vector<std::unique_ptr<LintRule>> rules_;
  std::array<std::vector<std::size_t>, kHookCount> hooks_;
  std::vector<std::size_t> summary_rules_;
  // The last successful run (when small enough to keep): its texts'
  // identities and masks, whether it was mixed, its blocks and, per
  // block-wise rule (in summary_rules_ order), one summary per block (null
  // where it was skipped).
  parse::SharedIdentities kept_identities_;
  std::vector<std::uint8_t> kept_masks_;
  bool kept_mixed_ = false;
  std::vector<std::shared_ptr<const Block>> kept_blocks_;
  std::vector<std::vector<HeldSummary>> kept_summaries_;
  std::size_t summaries_made_ = 0;
  std::size_t kept_bytes_ = 0;
  std::unique_ptr<Tokenizer> tokenizer_;
  Language language_;
  bool keep_document_;
};

}  // namespace lint_core
