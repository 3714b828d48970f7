/*
 * Runs LintStore and LintEngine over small texts with scripted rules, and checks what gets called,
 * in which order and at which position. The rules write into the fixture's log or put a list in
 * their output, while a counting tokenizer and cancel check show how much work was done. The tests
 * go from hook dispatch, failure and cancellation, through reuse of block summaries and runs in
 * parts, to the engine's choice of stores. The fixtures' raw pointers to a tokenizer and a rule
 * are usable only while the owning store still holds them.
 */
#include "lint/core/store.hpp"

#include <gtest/gtest.h>

#include "lint/core/engine.hpp"
#include "lint/core/simple_tokenizer.hpp"

namespace lint_core {
namespace {

using testing::SimpleTokenizer;

// Records every hook call as "name:hook@block/line/offset" into a shared log.
class RecordingRule : public LintRule {
 public:
  // `log` is borrowed and has to outlive the rule; several rules share one log, which is what
  // makes the order between rules visible.
  RecordingRule(std::string name, std::vector<Hook> wanted, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {
    // The flags are fixed here, before the rule reaches a store, because add reads the wants_*
    // answers only once.
    for (Hook h : wanted) wants_[static_cast<std::size_t>(h)] = true;
  }

  std::string_view name() const override { return name_; }
  void reset() override {
    ++resets;
    log_->push_back(name_ + ":reset");
  }
  bool wants_document() const override { return wants(Hook::Document); }
  bool wants_document_end() const override { return wants(Hook::DocumentEnd); }
  bool wants_text_block() const override { return wants(Hook::TextBlock); }
  bool wants_text_block_end() const override { return wants(Hook::TextBlockEnd); }
  bool wants_line() const override { return wants(Hook::Line); }
  bool wants_line_end() const override { return wants(Hook::LineEnd); }
  bool wants_token() const override { return wants(Hook::Token); }
  bool wants_token_end() const override { return wants(Hook::TokenEnd); }

  LintStatus check_document(LintContext& c, const Document&) override { return note(c, "document"); }
  LintStatus check_document_end(LintContext& c) override {
    // The output is set in this hook alone, so a rule that did not ask for DocumentEnd leaves no
    // entry in the run's outputs.
    c.outputs[name_] = std::string("done by " + name_);
    return note(c, "document_end");
  }
  LintStatus check_text_block(LintContext& c, const Block&) override { return note(c, "block"); }
  LintStatus check_text_block_end(LintContext& c) override { return note(c, "block_end"); }
  LintStatus check_line(LintContext& c, const Line& line) override { return note(c, "line[" + line.text + "]"); }
  LintStatus check_line_end(LintContext& c) override { return note(c, "line_end"); }
  LintStatus check_token(LintContext& c, const Token& t) override {
    return note(c, "token[" + std::string(t.surface_text()) + "]");
  }
  LintStatus check_token_end(LintContext& c) override { return note(c, "token_end"); }

  std::string fail_on;  // an entry text that makes the hook fail
  int resets = 0;

 private:
  bool wants(Hook h) const { return wants_[static_cast<std::size_t>(h)]; }
  LintStatus note(const LintContext& c, const std::string& what) {
    log_->push_back(name_ + ":" + what + "@" + std::to_string(c.block_index) + "/" + std::to_string(c.line_index) +
                    "/" + std::to_string(c.char_offset));
    // `what` is compared without rule name or position, so "line[three]" fails on that line
    // wherever it stands.
    if (!fail_on.empty() && what == fail_on) return platform::Failure(LintError::check_error(name_ + " failed"));
    return {};
  }

  std::string name_;
  std::vector<std::string>* log_;
  bool wants_[kHookCount] = {};
};

// Answers true from its n-th question on (1-based); counts the questions.
class CancelAfter : public CancelCheck {
 public:
  explicit CancelAfter(int n) : n_(n) {}
  // Once the count reaches n the answer stays true. A run that stops at the first true answer
  // leaves `asked` equal to n; a large n turns the class into a plain counter.
  bool is_cancelled() const override { return ++asked >= n_; }
  // Mutable because is_cancelled is const in the interface and yet has to count.
  mutable int asked = 0;

 private:
  int n_;
};

// Holds what outlives the stores of a test: the log is a fixture member, and the rules of a store
// made inside a test body are destroyed before it.
struct StoreFixture : ::testing::Test {
  std::vector<std::string> log;
  // The tokenizer of the store made last, owned by that store. Moving the store moves only its
  // owning pointer, so this one stays valid.
  SimpleTokenizer* tokenizer = nullptr;

  // `settings` differs from test to test, so that a store does not depend on lines parsed under
  // another test's settings.
  LintStore make_store(Language language, bool keep_document, std::string settings) {
    auto tok = std::make_unique<SimpleTokenizer>(std::move(settings));
    tokenizer = tok.get();
    return LintStore(std::move(tok), language, keep_document);
  }
  std::unique_ptr<RecordingRule> rule(std::string name, std::vector<Hook> hooks) {
    return std::make_unique<RecordingRule>(std::move(name), std::move(hooks), &log);
  }
};

TEST_F(StoreFixture, ReplacingARuleKeepsItsIndexAndMovesItsHooksLast) {
  LintStore store = make_store(Language::Ja, false, "store-replace");
  store.add(rule("a", {Hook::Line, Hook::Token}));
  store.add(rule("b", {Hook::Line}));
  store.add(rule("c", {Hook::Line, Hook::DocumentEnd}));
  store.add(rule("a", {Hook::Line, Hook::DocumentEnd}));
  ASSERT_EQ(store.rule_count(), 3u);
  EXPECT_EQ(store.rule(0).name(), "a");
  // The Line list was {0, 1, 2}; replacing "a" takes out 0 and appends it again, giving {1, 2, 0}.
  // The index itself stays 0, since other rules' entries refer to rules by index.
  EXPECT_EQ(store.hook_rules(Hook::Line), (std::vector<std::size_t>{1, 2, 0}));
  // The old "a" was the only rule with a Token hook and the new one does not ask for it, so its
  // entry has to go, not just move.
  EXPECT_EQ(store.hook_rules(Hook::Token), (std::vector<std::size_t>{}));
  EXPECT_EQ(store.hook_rules(Hook::DocumentEnd), (std::vector<std::size_t>{2, 0}));
  EXPECT_TRUE(store.rule(0).wants_document_end());
}

// Within one hook the rules run in the order they were added, and that hook is finished for both
// rules before the next one starts: x:token_end and y:token_end come before the next token.
TEST_F(StoreFixture, DispatchOrderFromDocumentDownToTokens) {
  LintStore store = make_store(Language::En, false, "store-order");
  store.add(rule("x", {Hook::Document, Hook::DocumentEnd, Hook::TextBlock, Hook::TextBlockEnd, Hook::Line,
                       Hook::LineEnd, Hook::Token, Hook::TokenEnd}));
  store.add(rule("y", {Hook::Line, Hook::TokenEnd}));
  std::vector<std::string> texts{"ab cd\r\nef", "", "\n"};
  // Mask 2 marks a text as English and 1 as Japanese. In an unmixed run such as this one no block
  // is skipped for its mask.
  std::vector<std::uint8_t> masks{2, 2, 2};
  auto out = store.run(texts, masks, false, NeverCancelled{});
  ASSERT_TRUE(out.ok());
  // Positions are block/line/offset, and a line moves the offset by its length plus one. "ab cd"
  // is 5 characters, so "ef" starts at 6, and after it the offset is 6 + 2 + 1 = 9, though no
  // break follows. The empty text has a block without lines; "\n" has one empty line. The line
  // index runs on across blocks, and document_end sees the totals: 3 blocks, 3 lines, and offset 1
  // left from the last block.
  const std::vector<std::string> want{
      "x:reset", "y:reset",
      "x:document@0/0/0",
      "x:block@0/0/0",
      "x:line[ab cd]@0/0/0", "y:line[ab cd]@0/0/0",
      "x:token[ab]@0/0/0", "x:token_end@0/0/0", "y:token_end@0/0/0",
      "x:token[cd]@0/0/0", "x:token_end@0/0/0", "y:token_end@0/0/0",
      "x:line_end@0/0/0",
      "x:line[ef]@0/1/6", "y:line[ef]@0/1/6",
      "x:token[ef]@0/1/6", "x:token_end@0/1/6", "y:token_end@0/1/6",
      "x:line_end@0/1/6",
      "x:block_end@0/2/9",
      "x:block@1/2/0", "x:block_end@1/2/0",
      "x:block@2/2/0",
      "x:line[]@2/2/0", "y:line[]@2/2/0", "x:line_end@2/2/0",
      "x:block_end@2/3/1",
      "x:document_end@3/3/1",
  };
  EXPECT_EQ(log, want);
  // Rule y did not ask for DocumentEnd, so only x has an output.
  ASSERT_EQ(out->outputs.size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(out->outputs.at("x")), "done by x");
  EXPECT_FALSE(out->document.has_value());
}

TEST_F(StoreFixture, SecondLineOffsetIsThreeWithLfOrCrLf) {
  for (const char* text : {"ab\ncd", "ab\r\ncd"}) {
    log.clear();
    LintStore store = make_store(Language::En, false, "store-offset");
    store.add(rule("r", {Hook::Line}));
    std::vector<std::string> texts{text};
    std::vector<std::uint8_t> masks{2};
    ASSERT_TRUE(store.run(texts, masks, false, NeverCancelled{}).ok());
    // "ab" is 2 characters and the break counts as one, be it LF or CRLF: 2 + 1 = 3. Counting CRLF
    // as two would give 4.
    EXPECT_EQ(log.back(), "r:line[cd]@0/1/3");
  }
}

TEST_F(StoreFixture, TokenEndWithoutTokenRulesRunsOncePerToken) {
  LintStore store = make_store(Language::En, false, "store-token-end");
  store.add(rule("e", {Hook::TokenEnd}));
  std::vector<std::string> texts{"a b c"};
  std::vector<std::uint8_t> masks{2};
  ASSERT_TRUE(store.run(texts, masks, false, NeverCancelled{}).ok());
  // The tokens have to be walked although no rule asks for Token itself. The three entries are
  // equal because a position says nothing of the token within its line.
  EXPECT_EQ(std::count(log.begin(), log.end(), "e:token_end@0/0/0"), 3);
}

TEST_F(StoreFixture, EmptyTextListRunsDocumentHooksOnly) {
  LintStore store = make_store(Language::Ja, false, "store-empty");
  store.add(rule("r", {Hook::Document, Hook::DocumentEnd, Hook::Line}));
  // With no texts there is no block to walk, but the document hooks still run, so the rule still
  // delivers its output.
  auto out = store.run({}, {}, false, NeverCancelled{});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(log, (std::vector<std::string>{"r:reset", "r:document@0/0/0", "r:document_end@0/0/0"}));
  EXPECT_EQ(out->outputs.count("r"), 1u);
}

TEST_F(StoreFixture, MixedRunSkipsOtherLanguageBlocksButCountsTheirLines) {
  LintStore store = make_store(Language::Ja, false, "store-mixed");
  store.add(rule("r", {Hook::Document, Hook::TextBlock, Hook::Line, Hook::DocumentEnd}));
  std::vector<std::string> texts{"日本語", "English one\nEnglish two", "日本語二"};
  // Text 1 is English and is skipped by the Japanese store, yet its two lines count: the index
  // goes from 1 to 3 before block 2. The final offset is 5, the 4 characters of the last line plus
  // one, which shows that offsets count characters and not bytes.
  std::vector<std::uint8_t> masks{1, 2, 1};
  ASSERT_TRUE(store.run(texts, masks, true, NeverCancelled{}).ok());
  const std::vector<std::string> want{
      "r:reset",
      "r:block@0/0/0", "r:line[日本語]@0/0/0",
      "r:block@2/3/0", "r:line[日本語二]@2/3/0",
      "r:document_end@3/4/5",
  };
  EXPECT_EQ(log, want);  // no check_document in a mixed run
}

TEST_F(StoreFixture, MaskZeroMatchesEveryStore) {
  LintStore store = make_store(Language::En, false, "store-mask-zero");
  store.add(rule("r", {Hook::TextBlock}));
  std::vector<std::string> texts{"x"};
  // A zero mask names neither language. Even in a mixed run, where other blocks may be skipped,
  // this block is processed.
  std::vector<std::uint8_t> masks{0};
  ASSERT_TRUE(store.run(texts, masks, true, NeverCancelled{}).ok());
  EXPECT_EQ(log, (std::vector<std::string>{"r:reset", "r:block@0/0/0"}));
}

// The failure comes at the third line, offset 4 + 4 = 8. The second rule does not get that line,
// and neither rule gets its document_end.
TEST_F(StoreFixture, FailingHookStopsTheRun) {
  LintStore store = make_store(Language::En, false, "store-fail");
  auto first = rule("first", {Hook::Line, Hook::DocumentEnd});
  first->fail_on = "line[three]";
  store.add(std::move(first));
  store.add(rule("second", {Hook::Line, Hook::DocumentEnd}));
  std::vector<std::string> texts{"one\ntwo\nthree\nfour"};
  std::vector<std::uint8_t> masks{2};
  auto out = store.run(texts, masks, false, NeverCancelled{});
  ASSERT_FALSE(out.ok());
  // The store wraps the hook's own CheckError in another one, hence the doubled name.
  EXPECT_EQ(out.error().to_string(), "CheckError(CheckError(\"first failed\"))");
  EXPECT_EQ(log.back(), "first:line[three]@0/2/8");
  // Searching for "end" works because neither rule name contains it; a rule called "render" would
  // break this check.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.find("end") != e.npos; }), 0);
  // The next run starts clean.
  log.clear();
  std::vector<std::string> fine{"fine"};
  ASSERT_TRUE(store.run(fine, masks, false, NeverCancelled{}).ok());
  // The reset at the start of a run clears what the failed one left. The rule still has its
  // fail_on text, but "fine" does not match it.
  EXPECT_EQ(log.front(), "first:reset");
}

TEST_F(StoreFixture, TokenizationFailureComesBeforeAnyHook) {
  LintStore store = make_store(Language::En, false, "store-tokenize-fail");
  // Set through the raw pointer, as the tokenizer already belongs to the store.
  tokenizer->fail_marker = "BAD";
  store.add(rule("r", {Hook::Document, Hook::Line}));
  std::vector<std::string> texts{"fine", "BAD"};
  std::vector<std::uint8_t> masks{2, 2};
  auto out = store.run(texts, masks, false, NeverCancelled{});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), LintError::Kind::TokenizationFailed);
  // "BAD" is in the second text, yet the first one gets no hook either: the whole document is
  // parsed before the document hook. The reset is logged because it comes ahead of parsing.
  EXPECT_EQ(log, (std::vector<std::string>{"r:reset"}));
}

TEST_F(StoreFixture, CancellationPoints) {
  // Questions while parsing: one before each text and one before each of its
  // lines; then one after parsing, one per block and one per line.
  std::vector<std::string> texts{"a\nb", "c"};
  std::vector<std::uint8_t> masks{2, 2};
  struct Case {
    int cancel_at;
    int tokenized;  // lines tokenized before the check stopped
    std::vector<std::string> lines_seen;
  };
  const Case cases[] = {
      {1, 0, {}},                                     // already set: nothing is tokenized
      {3, 1, {}},                                     // before line b
      {4, 2, {}},                                     // before text 1
      {6, 3, {}},                                     // after parsing
      {7, 3, {}},                                     // before block 0
      {9, 3, {"r:line[a]@0/0/0"}},                    // before line b
      {10, 3, {"r:line[a]@0/0/0", "r:line[b]@0/1/2"}},  // before block 1
      {11, 3, {"r:line[a]@0/0/0", "r:line[b]@0/1/2"}},  // before line c
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancel_at);
    log.clear();
    // Settings of its own for each case, so that the count of tokenized lines does not depend on
    // what an earlier case left in the cache.
    LintStore store = make_store(Language::En, false, "store-cancel-" + std::to_string(c.cancel_at));
    store.add(rule("r", {Hook::Line, Hook::DocumentEnd}));
    CancelAfter cancel(c.cancel_at);
    auto out = store.run(texts, masks, false, cancel);
    ASSERT_FALSE(out.ok());
    EXPECT_TRUE(out.error().is_cancelled());
    // The run has to stop at the first true answer; one more question after it would make this
    // count too high.
    EXPECT_EQ(cancel.asked, c.cancel_at);
    EXPECT_EQ(tokenizer->calls, c.tokenized);
    std::vector<std::string> want{"r:reset"};
    want.insert(want.end(), c.lines_seen.begin(), c.lines_seen.end());
    EXPECT_EQ(log, want);
  }
  // Never cancelled: exactly eleven questions.
  LintStore store = make_store(Language::En, false, "store-cancel-never");
  store.add(rule("r", {Hook::Line, Hook::DocumentEnd}));
  CancelAfter never(100);
  ASSERT_TRUE(store.run(texts, masks, false, never).ok());
  EXPECT_EQ(never.asked, 11);
  // Parsed again from the cache: only the questions between texts remain of parsing.
  CancelAfter again(100);
  ASSERT_TRUE(store.run(texts, masks, false, again).ok());
  // The three line questions of parsing fall away, leaving 2 texts, 1 after parsing, 2 blocks and
  // 3 lines: 8.
  EXPECT_EQ(again.asked, 8);
  // Without a rule that reads blocks, lines or tokens, nothing walks them:
  // the questions of parsing and the one after it.
  LintStore bare = make_store(Language::En, false, "store-cancel-bare");
  CancelAfter walkless(100);
  ASSERT_TRUE(bare.run(texts, masks, false, walkless).ok());
  // A fresh parse asks 2 + 3 questions and one follows it; the five questions of the walk are not
  // asked.
  EXPECT_EQ(walkless.asked, 6);
}

// A block-wise rule whose summary is its block's first line; its output
// lists "index:first line" per block. Counts the summaries it makes and can
// be told to fail or to forget its summaries. It keeps nothing of a block
// whose first line is "-" (listed "index:none").
class SummaryRule : public LintRule {
 public:
  struct FirstLine final : BlockSummary {
    std::string text;
  };
  std::string_view name() const override { return "s"; }
  bool wants_summaries() const override { return true; }
  // The store asks this before each run; while `forget` is set, summaries of earlier runs may not
  // be used.
  bool keeps_summaries() override { return !forget; }
  LintResult<std::unique_ptr<BlockSummary>> summarize(const Block& block) override {
    // Counted before the checks below, so calls that fail or keep nothing count too. Without that,
    // summarising a "-" block again would go unnoticed.
    ++made;
    auto summary = std::make_unique<FirstLine>();
    summary->text = block.lines.empty() ? "" : block.lines[0].text;
    if (summary->text == fail_on) return platform::Failure(LintError::check_error("cannot summarise"));
    if (summary->text == "-") return std::unique_ptr<BlockSummary>();
    return std::unique_ptr<BlockSummary>(std::move(summary));
  }
  LintStatus check_summaries(LintContext& context, std::span<const SummarizedBlock> blocks) override {
    std::vector<std::string> seen;
    for (const auto& b : blocks) {
      seen.push_back(std::to_string(b.index) + ":" +
                     (b.summary ? static_cast<const FirstLine*>(b.summary)->text : std::string("none")));
    }
    context.outputs["s"] = seen;
    if (fail_check) return platform::Failure(LintError::check_error("cannot check"));
    return {};
  }
  int made = 0;
  bool forget = false;
  bool fail_check = false;
  // A first line that no test text has, so summarize does not fail until a test sets another
  // value.
  std::string fail_on = "\x01";
};

struct SummaryFixture : StoreFixture {
  // Has to be declared before `store`: members are initialised in order, and make_summary_store,
  // called to initialise `store`, sets this pointer. The other way round, the null here would
  // overwrite it.
  SummaryRule* summaries = nullptr;
  LintStore store = make_summary_store();

  LintStore make_summary_store() {
    LintStore made = make_store(Language::En, false, "store-summaries");
    auto owned = std::make_unique<SummaryRule>();
    summaries = owned.get();
    made.add(std::move(owned));
    return made;
  }
  // Runs the texts (all English unless a mask is given) and returns the rule's list.
  std::vector<std::string> run(const std::vector<std::string>& texts, std::vector<std::uint8_t> masks = {},
                               bool mixed = false, const CancelCheck& cancel = NeverCancelled{}) {
    // One mask per text is required, so the default is sized to the texts, which also covers an
    // empty list.
    if (masks.empty()) masks.assign(texts.size(), 2);
    auto out = store.run(texts, masks, mixed, cancel);
    // An error comes back as a list of one string, so that a test can compare a failed run in the
    // same way as a good one.
    if (!out.ok()) return {out.error().to_string()};
    return std::any_cast<std::vector<std::string>>(out->outputs.at("s"));
  }
};

// Kept summaries are matched by the block's content and not by its place, which is why reordering
// costs nothing. One kept summary serves one block: with "a" twice, the first takes the kept one
// and the second needs its own.
TEST_F(SummaryFixture, OnlyBlocksTheLastRunDidNotHaveAreSummarised) {
  const std::vector<std::string> base{"a", "b", "c", "d"};
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    int made;
  };
  const Case cases[] = {
      {"the same texts", base, 0},
      {"one changed", {"a", "B", "c", "d"}, 1},
      {"one inserted", {"a", "b", "new", "c", "d"}, 1},
      {"one deleted", {"a", "c", "d"}, 0},
      {"first and last changed", {"A", "b", "c", "D"}, 2},
      {"reordered", {"d", "c", "b", "a"}, 0},
      {"one repeated: a second summary", {"a", "a", "b", "c", "d"}, 1},
      {"nothing left", {}, 0},
  };
  for (const Case& c : cases) {
    // Run before each case, so the kept blocks are those of `base` whatever the case before left
    // behind.
    run(base);
    summaries->made = 0;
    std::vector<std::string> want;
    for (std::size_t i = 0; i < c.texts.size(); ++i) want.push_back(std::to_string(i) + ":" + c.texts[i]);
    EXPECT_EQ(run(c.texts), want) << c.what;
    EXPECT_EQ(summaries->made, c.made) << c.what;
    EXPECT_EQ(store.summaries_made(), static_cast<std::size_t>(c.made)) << c.what;
  }
}

TEST_F(SummaryFixture, ABlockTheRuleKeptNothingOfIsNotSummarisedAgain) {
  // The store has to remember "nothing kept" as an answer of its own. If it took the null for a
  // missing summary, the next run would summarise both "-" blocks again.
  EXPECT_EQ(run({"a", "-", "b", "-"}), (std::vector<std::string>{"0:a", "1:none", "2:b", "3:none"}));
  summaries->made = 0;
  EXPECT_EQ(run({"a", "-", "B", "-"}), (std::vector<std::string>{"0:a", "1:none", "2:B", "3:none"}));
  EXPECT_EQ(summaries->made, 1);
  // Such a block moved, or met again after one the rule keeps something of.
  summaries->made = 0;
  EXPECT_EQ(run({"-", "a", "B"}), (std::vector<std::string>{"0:none", "1:a", "2:B"}));
  EXPECT_EQ(summaries->made, 0);
}

// A skipped block is left out of the list, but the indexes 0 and 2 still name places in the
// document. It also got no summary, so the unmixed run has to make that one, while "a" and "b" are
// reused.
TEST_F(SummaryFixture, SkippedBlocksHaveNoSummaryButKeepTheirPlace) {
  EXPECT_EQ(run({"a", "日本", "b"}, {2, 1, 2}, true), (std::vector<std::string>{"0:a", "2:b"}));
  summaries->made = 0;
  // The Japanese text now counts (an unmixed run): only it is new.
  EXPECT_EQ(run({"a", "日本", "b"}, {2, 1, 2}, false), (std::vector<std::string>{"0:a", "1:日本", "2:b"}));
  EXPECT_EQ(summaries->made, 1);
}

// New summaries become the kept ones only when a run succeeds. Three runs in a row end early, and
// afterwards "a" and "b" are still there from the first run.
TEST_F(SummaryFixture, AFailedOrCancelledRunKeepsTheLastSummaries) {
  run({"a", "b"});
  summaries->made = 0;
  summaries->fail_on = "c";
  EXPECT_EQ(run({"a", "b", "c"}), (std::vector<std::string>{"CheckError(CheckError(\"cannot summarise\"))"}));
  summaries->fail_on = "\x01";
  // This failure comes after "x" was summarised, so a finished summary has to be dropped as well
  // when the check fails.
  summaries->fail_check = true;
  EXPECT_EQ(run({"a", "b", "x"}), (std::vector<std::string>{"CheckError(CheckError(\"cannot check\"))"}));
  summaries->fail_check = false;
  CancelAfter cancel(4);  // two texts parsed, one after parsing, then before summarising "y"
  EXPECT_EQ(run({"a", "b", "y"}, {}, false, cancel), (std::vector<std::string>{"Cancelled"}));
  summaries->made = 0;
  EXPECT_EQ(run({"a", "b"}), (std::vector<std::string>{"0:a", "1:b"}));
  EXPECT_EQ(summaries->made, 0);
}

TEST_F(SummaryFixture, ARunOverTooMuchTextKeepsNothing) {
  const std::string big(parse::kKeptTextBytes, 'x');
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    // The middle text is size - 3 + extra bytes plus "y", and "a" and "b" add one byte each, so
    // the total is kKeptTextBytes + extra.
    const std::vector<std::string> texts{"a", big.substr(0, big.size() - 3 + extra) + "y", "b"};
    run(texts);
    summaries->made = 0;
    run(texts);
    // Exactly the bound is kept ("a" and "b" count too); one byte more is not.
    EXPECT_EQ(summaries->made, extra == 0 ? 0 : 3) << extra;
  }
}

// A failed run normally leaves the old summaries in place. A rule that disowns them is the
// exception: they have to go even when that same run fails, or later runs would use summaries
// whose tables are gone.
TEST_F(SummaryFixture, ARuleThatForgetsOrIsReplacedStartsOver) {
  run({"a", "b"});
  summaries->made = 0;
  summaries->forget = true;
  summaries->fail_check = true;
  run({"a", "b"});  // forgets, then fails: nothing of the old summaries may survive
  summaries->forget = false;
  summaries->fail_check = false;
  summaries->made = 0;
  EXPECT_EQ(run({"a", "b"}), (std::vector<std::string>{"0:a", "1:b"}));
  EXPECT_EQ(summaries->made, 2);
  auto replacement = std::make_unique<SummaryRule>();
  // Taken before the move, which leaves `replacement` null. The old pointer dangles once add
  // replaces the rule of the same name.
  summaries = replacement.get();
  store.add(std::move(replacement));
  EXPECT_EQ(run({"a", "b"}), (std::vector<std::string>{"0:a", "1:b"}));
  // The texts are unchanged, so both summaries are made again only because add drops the kept
  // ones.
  EXPECT_EQ(summaries->made, 2);
}

// A block-wise rule whose summary notes each line's character offset and
// where its text lies in the whole text; check_summaries reads the lines
// back from the text. It may take a long text a part at a time.
class LinePlacesRule : public LintRule {
 public:
  struct Places final : BlockSummary {
    struct Place {
      // Counted in characters from the start of the whole text, while text_start and size index
      // into the text itself. The two differ after CRLF breaks or Japanese characters.
      std::uint64_t char_offset;
      std::uint64_t text_start;
      std::size_t size;
    };
    std::vector<Place> lines;
  };
  explicit LinePlacesRule(bool in_parts) : in_parts_(in_parts) {}
  std::string_view name() const override { return "places"; }
  bool wants_summaries() const override { return true; }
  bool summaries_in_parts() const override { return in_parts_; }
  LintResult<std::unique_ptr<BlockSummary>> summarize(const Block& block) override {
    auto summary = std::make_unique<Places>();
    // Begins at char_start and not at 0, because a part's first line may lie deep in its text.
    // From 0, offsets would start over with each part and differ from those of a run in one piece.
    std::uint64_t offset = block.char_start;
    for (const Line& line : block.lines) {
      summary->lines.push_back({offset, line.text_start, line.text.size()});
      offset = next_line_offset(line, offset);
    }
    return std::unique_ptr<BlockSummary>(std::move(summary));
  }
  LintStatus check_summaries(LintContext& context, std::span<const SummarizedBlock> blocks) override {
    std::vector<std::string> seen;
    for (const auto& b : blocks) {
      // No null check is needed, as summarize returns a summary for any block, even one without
      // lines.
      for (const auto& place : static_cast<const Places*>(b.summary)->lines) {
        seen.push_back(std::to_string(b.index) + "@" + std::to_string(place.char_offset) + ":" +
                       std::string(b.text.substr(place.text_start, place.size)));
      }
    }
    context.outputs["places"] = seen;
    return {};
  }

 private:
  bool in_parts_;
};

TEST_F(StoreFixture, ABlockWiseRuleSeesALongDocumentInPartsAsInOnePiece) {
  // Lines with CRLF and LF breaks, a long line (checked in pieces) across the
  // first part's end, and a skipped text of the other language.
  const auto long_text = [](std::size_t bytes) {
    std::string big;
    for (int i = 0; big.size() < parse::kPartBytes - 20000; ++i) big += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    for (int i = 0; i < 8000; ++i) big += "word" + std::to_string(i) + " ";
    big += "\n";
    for (int i = 0; big.size() < bytes; ++i) big += "more " + std::to_string(i) + "\n";
    return big;
  };
  struct Case {
    const char* what;
    std::size_t bytes;
    bool in_parts;  // whether a rule that allows parts gets them
  };
  // Allowing parts is not enough: a run small enough to keep stays in one piece, as its summaries
  // are wanted for the next run. The first case is larger than a part and still not split.
  const Case cases[] = {
      {"small enough to keep for the next run: one piece", 2 * parse::kPartBytes, false},
      {"too large to keep: in parts", parse::kKeptTextBytes + 5000, true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> texts{"first text", long_text(c.bytes), "日本", "last\nlines"};
    const std::vector<std::uint8_t> masks{2, 2, 1, 2};
    // Indexed by whether the rule allows parts, so [0] is the run in one piece and the reference
    // for [1].
    std::vector<std::string> seen[2];
    std::size_t made[2] = {};
    for (const bool allows_parts : {false, true}) {
      LintStore store = make_store(Language::En, false, "store-places");
      store.add(std::make_unique<LinePlacesRule>(allows_parts));
      // Has to be a mixed run, or the Japanese text would be processed too and the count of 3
      // below would be 4.
      auto out = store.run(texts, masks, true, NeverCancelled{});
      ASSERT_TRUE(out.ok()) << out.error().to_string();
      seen[allows_parts] = std::any_cast<std::vector<std::string>>(out->outputs.at("places"));
      made[allows_parts] = store.summaries_made();
    }
    EXPECT_EQ(seen[true], seen[false]) << c.what;
    EXPECT_EQ(seen[false].front(), "0@0:first text") << c.what;
    // "last" and its break make 5 characters. The index is 3 and not 2 because the skipped text
    // keeps its place.
    EXPECT_EQ(seen[false].back(), "3@5:lines") << c.what;
    // One summary per text in one piece; one per part for the long text in parts.
    EXPECT_EQ(made[false], 3u) << c.what;
    EXPECT_EQ(made[true] > 3u, c.in_parts) << c.what;
  }
}

TEST_F(StoreFixture, KeptDocumentIsInOutputForm) {
  LintStore store = make_store(Language::En, true, "store-keep");
  std::vector<std::string> texts{"hello world"};
  std::vector<std::uint8_t> masks{2};
  auto out = store.run(texts, masks, false, NeverCancelled{});
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out->document.has_value());
  ASSERT_EQ(out->document->blocks.size(), 1u);
  // Token 1 is "world", so the space between the words is not a token of its own.
  EXPECT_EQ(out->document->blocks[0].lines[0].tokens[1].surface, "world");
}

// ---- engine ----

struct EngineFixture : StoreFixture {
  // Each language gets one rule named after it, so a log entry shows which store made it.
  LintEngine make_engine(const std::string& settings) {
    LintEngine engine(std::make_unique<SimpleTokenizer>(settings + "-ja"),
                      std::make_unique<SimpleTokenizer>(settings + "-en"), false);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function
    // returns an engine.
    EXPECT_TRUE(engine.add_rule(rule("ja", {Hook::TextBlock, Hook::DocumentEnd}), Language::Ja).ok());
    EXPECT_TRUE(engine.add_rule(rule("en", {Hook::TextBlock, Hook::DocumentEnd}), Language::En).ok());
    return engine;
  }
  static std::vector<Language> languages(const std::vector<LanguageRun>& runs) {
    std::vector<Language> out;
    for (const auto& r : runs) out.push_back(r.language);
    return out;
  }
};

const std::string kJapanese = "本契約は甲と乙の間で締結される。";
const std::string kEnglish = "This agreement is made and entered into by and between the parties.";

TEST_F(EngineFixture, ChoosesStoresByLanguage) {
  struct Case {
    std::vector<std::string> texts;
    std::optional<Language> language;
    std::vector<Language> runs;
    std::vector<std::string> blocks;  // block hooks seen, in order
  };
  const Case cases[] = {
      {{kEnglish}, Language::Ja, {Language::Ja}, {"ja:block@0/0/0"}},
      {{kJapanese, kJapanese}, std::nullopt, {Language::Ja}, {"ja:block@0/0/0", "ja:block@1/1/0"}},
      {{kJapanese, kEnglish}, std::nullopt, {Language::Ja, Language::En}, {"ja:block@0/0/0", "en:block@1/1/0"}},
      {{kEnglish + "\u3002"}, std::nullopt, {Language::Ja, Language::En}, {"ja:block@0/0/0", "en:block@0/0/0"}},
      {{}, std::nullopt, {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    log.clear();
    LintEngine engine = make_engine("engine-choose-" + std::to_string(n++));
    auto runs = engine.run(c.texts, c.language, NeverCancelled{});
    ASSERT_TRUE(runs.ok());
    EXPECT_EQ(languages(runs.value()), c.runs);
    std::vector<std::string> blocks;
    for (const auto& e : log) {
      if (e.find(":block@") != std::string::npos) blocks.push_back(e);
    }
    EXPECT_EQ(blocks, c.blocks);
  }
}

TEST_F(EngineFixture, AKeptRunsIdentitiesAreHeldOnceAndCountedOnce) {
  LintEngine engine = make_engine("engine-identities");
  // What the engine counts beyond its two stores. The type is unsigned, so if the engine counted
  // less than the stores together, the difference would wrap to a huge number and the EXPECT_LT
  // checks would fail.
  const auto extra = [&] { return engine.kept_bytes() - engine.ja().kept_bytes() - engine.en().kept_bytes(); };
  // Both stores keep the mixed run: one list for the engine and both.
  const std::vector<std::string> mixed{kJapanese, kEnglish, kJapanese};
  ASSERT_TRUE(engine.run(mixed, std::nullopt, NeverCancelled{}).ok());
  ASSERT_TRUE(engine.ja().kept_identities());
  EXPECT_EQ(engine.ja().kept_identities()->size(), 3u);
  // Compares the shared pointers and not the contents: an equal copy would fail here.
  EXPECT_EQ(engine.ja().kept_identities(), engine.en().kept_identities());
  EXPECT_LT(extra(), sizeof(parse::TextIdentity));
  // Only the Japanese store runs now; the English one keeps the run before.
  const std::vector<std::string> japanese{kJapanese, kJapanese + "。"};
  ASSERT_TRUE(engine.run(japanese, std::nullopt, NeverCancelled{}).ok());
  EXPECT_EQ(engine.ja().kept_identities()->size(), 2u);
  EXPECT_EQ(engine.en().kept_identities()->size(), 3u);
  EXPECT_LT(extra(), sizeof(parse::TextIdentity));
  // A run the store does not finish leaves the engine's new list its own,
  // counted by the engine.
  const std::vector<std::string> edited{kJapanese, kJapanese + "、", kJapanese};
  CancelAfter cancel(6);
  ASSERT_FALSE(engine.run(edited, std::nullopt, cancel).ok());
  EXPECT_EQ(engine.ja().kept_identities()->size(), 2u);
  // The cancelled run's list has three entries and no store took it over, so its bytes show up
  // only in the engine's own count.
  EXPECT_GE(extra(), 3 * sizeof(parse::TextIdentity));
  engine.forget();
  EXPECT_FALSE(engine.ja().kept_identities());
  EXPECT_EQ(engine.kept_bytes(), 0u);
}

TEST_F(EngineFixture, CancellationBetweenStoresDropsTheJapaneseResult) {
  LintEngine engine = make_engine("engine-cancel");
  std::vector<std::string> texts{kJapanese, kEnglish};
  // Questions: 2 while detecting languages, 1 at the engine start; the Japanese
  // store: 2 texts and 2 lines while parsing, 1 after, 2 blocks and 1 line;
  // the 12th between the stores.
  CancelAfter cancel(12);
  auto runs = engine.run(texts, std::nullopt, cancel);
  ASSERT_FALSE(runs.ok());
  EXPECT_TRUE(runs.error().is_cancelled());
  EXPECT_EQ(std::count(log.begin(), log.end(), "en:reset"), 0);
  // The offset is the 16 characters of the Japanese line plus one. The skipped English text raises
  // the block and line counts to 2 but leaves the offset alone.
  EXPECT_EQ(std::count(log.begin(), log.end(), "ja:document_end@2/2/17"), 1);  // the Japanese store finished
}

TEST_F(EngineFixture, CancelledBeforeStartRunsNoStore) {
  LintEngine engine = make_engine("engine-precancel");
  std::vector<std::string> texts{kJapanese};
  CancelAfter cancel(1);
  auto runs = engine.run(texts, std::nullopt, cancel);
  ASSERT_FALSE(runs.ok());
  // Not even a reset is logged: the engine asks about cancellation before it starts a store.
  EXPECT_TRUE(log.empty());
}

TEST_F(EngineFixture, SameNameReplacesOnlyWithinOneLanguage) {
  LintEngine engine = make_engine("engine-add");
  ASSERT_TRUE(engine.add_rule(rule("ja", {Hook::Line}), Language::Ja).ok());
  ASSERT_TRUE(engine.add_rule(rule("ja", {Hook::Line}), Language::En).ok());
  EXPECT_EQ(engine.ja().rule_count(), 1u);
  // "ja" is a new name in the English store, so it joins "en" there, while in the Japanese store
  // it replaced its namesake.
  EXPECT_EQ(engine.en().rule_count(), 2u);
}

}  // namespace
}  // namespace lint_core
