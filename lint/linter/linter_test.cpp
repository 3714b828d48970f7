/*
 * Checks the linter from construction to gathered output, running it on a simple tokenizer with
 * small rules defined here. One rule searches lines for a word and so drives the memory,
 * cancellation, failure, byte-count and threading tests. The other publishes a fixed value, which
 * lets the gathering tests feed the linter outputs of a chosen name and type. The word rule counts
 * its resets in a static counter, and the tests compare that counter before and after a check to
 * tell a real run from an answer out of memory. The fixture zeroes the counter before each of its
 * tests.
 */
#include "lint/linter/linter.hpp"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <thread>

#include "lint/core/simple_tokenizer.hpp"

namespace linter {
namespace {

namespace core = lint_core;
using core::testing::SimpleTokenizer;

// Puts a fixed value under its name at the end of every run, and counts runs.
class EmitRule : public core::LintRule {
 public:
  EmitRule(std::string name, std::any value) : name_(std::move(name)), value_(std::move(value)) {}
  std::string_view name() const override { return name_; }
  void reset() override { ++runs; }
  bool wants_document_end() const override { return true; }
  core::LintStatus check_document_end(core::LintContext& c) override {
    // Assigns a copy, so the rule still holds its value and publishes the same output on the next
    // run. The name is what gathering looks up, and the type held in the any must be the one
    // expected for that name.
    c.outputs[name_] = value_;
    return {};
  }
  static inline std::atomic<int> runs{0};

 private:
  std::string name_;
  std::any value_;
};

// Reports every line containing `word` as a finding, under `name`, in `Output`.
template <class Output>
class WordRule : public core::LintRule {
 public:
  WordRule(std::string name, std::string word) : name_(std::move(name)), word_(std::move(word)) {}
  std::string_view name() const override { return name_; }
  void reset() override {
    // The rule object outlives a check, so findings left from the previous run, or from one that
    // failed halfway, would otherwise be reported again.
    found_.clear();
    ++runs;
  }
  bool wants_line() const override { return true; }
  bool wants_document_end() const override { return true; }
  core::LintStatus check_line(core::LintContext& c, const core::Line& line) override {
    // One finding per occurrence, not per line: a line holding the word 1000 times gives 1000
    // findings. The search resumes one byte after the last hit, so overlapping occurrences count
    // too.
    for (std::size_t at = line.text.find(word_); at != std::string::npos; at = line.text.find(word_, at + 1)) {
      // The search works in bytes while findings are reported in characters. In kJa the word sits
      // at bytes 45 to 47, after 15 characters of three bytes each, and the span becomes 15 to 17.
      core::Span span = core::char_span(line.text, {c.block_index, at, at + word_.size()}, c.char_offset);
      found_.push_back(core::Lint{name_, span, core::Level::Warning, "found " + word_, word_});
    }
    return {};
  }
  core::LintStatus check_document_end(core::LintContext& c) override {
    // Published even when nothing was found; the linter turns an empty output into an absent
    // field.
    c.outputs[name_] = Output{found_};
    return {};
  }
  // Shared by the rules of one Output type, whichever linter or language they belong to, so a
  // check that runs several of them raises it by more than one. Atomic because the threading test
  // resets rules on four threads at once.
  static inline std::atomic<int> runs{0};

 private:
  std::string name_;
  std::string word_;
  std::vector<core::Lint> found_;
};

LinterConfig all_off() {
  // The values are positional and follow the field order of LinterConfig. A field inserted in the
  // middle shifts the ones after it, possibly without a compile error, since most are plain bools.
  return LinterConfig{false, false, false, {}, false, false, false, false, false, false, false, {}, {}, false, false, false};
}

std::unique_ptr<SimpleTokenizer> tokenizer(const std::string& settings) {
  return std::make_unique<SimpleTokenizer>(settings);
}

// Tests below assert exact offsets and counts in these two texts. kJa holds one "NG" at characters
// 15 to 17; kEn holds one at 43 to 45 and also one "parties", so together they give three
// findings.
const std::string kJa = "本契約は甲と乙の間で締結されるNG。";
const std::string kEn = "This agreement is made between the parties NG.";

// Rows building word rules for the NG-word family, in the registration order of the real table.
RuleResult ng_ja(const LinterConfig&) {
  return std::unique_ptr<core::LintRule>(new WordRule<core::PlaceholderOutput>("ng_word", "NG"));
}
RuleResult ng_en(const LinterConfig&) {
  return std::unique_ptr<core::LintRule>(new WordRule<core::PlaceholderOutput>("ng_word", "NG"));
}
RuleResult bracketed_placeholders(const LinterConfig&) {
  // Searches for a different word than the other English row, so the order of the two English
  // rules can be read off the findings.
  return std::unique_ptr<core::LintRule>(new WordRule<core::PlaceholderOutput>("ngword_en", "parties"));
}
// All three rows hang on the same flag: setting placeholders yields one Japanese rule and two
// English ones, and clearing it yields none.
const RuleRegistration kNgRows[] = {
    {"ng_word", &LinterConfig::placeholders, core::Language::Ja, &ng_ja},
    {"ng_word", &LinterConfig::placeholders, core::Language::En, &ng_en},
    {"ngword_en", &LinterConfig::placeholders, core::Language::En, &bracketed_placeholders},
};

TEST(Create, BuiltInRowsWithNothingEnabledGiveEmptyStores) {
  auto linter = create(all_off(), tokenizer("create-empty-ja"), tokenizer("create-empty-en"));
  ASSERT_TRUE(linter.ok());
  EXPECT_EQ(linter->engine().ja().rule_count(), 0u);
  EXPECT_EQ(linter->engine().en().rule_count(), 0u);
  std::vector<std::string> texts{kJa, kEn};
  auto out = check(linter.value(), texts, std::nullopt);
  ASSERT_TRUE(out.ok());
  // Compares the whole output, so a field that is present but empty would fail here as well.
  EXPECT_EQ(out.value(), CheckOutput{});
}

TEST(Create, OutputDocumentKeepsTheJapaneseStoresDocument) {
  LinterConfig config = all_off();
  config.output_document = true;
  auto linter = create(config, tokenizer("create-doc-ja"), tokenizer("create-doc-en"));
  ASSERT_TRUE(linter.ok());
  std::vector<std::string> texts{"日本語です", "English text here and there."};
  auto out = check(linter.value(), texts, std::nullopt);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out->document.has_value());
  // The English text has its block in the Japanese store's document too, which keeps block numbers
  // equal to positions in the request.
  ASSERT_EQ(out->document->blocks.size(), 2u);
  // The Japanese store's document: the English block holds lines without tokens.
  EXPECT_FALSE(out->document->blocks[0].lines[0].tokens.empty());
  EXPECT_TRUE(out->document->blocks[1].lines[0].tokens.empty());
  EXPECT_FALSE(out->placeholders.has_value());
}

TEST(Create, RegistersEnabledRowsInOrder) {
  LinterConfig config = all_off();
  config.placeholders = true;
  auto linter = create_with_registrations(config, tokenizer("rows-ja"), tokenizer("rows-en"), kNgRows);
  ASSERT_TRUE(linter.ok());
  ASSERT_EQ(linter->engine().ja().rule_count(), 1u);
  ASSERT_EQ(linter->engine().en().rule_count(), 2u);
  EXPECT_EQ(linter->engine().en().rule(0).name(), "ng_word");
  EXPECT_EQ(linter->engine().en().rule(1).name(), "ngword_en");
  auto off = create_with_registrations(all_off(), tokenizer("rows-ja"), tokenizer("rows-en"), kNgRows);
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->engine().en().rule_count(), 0u);
}

// A global because registration rows hold plain function pointers, which cannot carry captured
// state.
int later_constructor_calls = 0;
RuleResult failing_a(const LinterConfig&) { return platform::Failure(core::LintError::check_error("first failure")); }
RuleResult failing_b(const LinterConfig&) {
  ++later_constructor_calls;
  return platform::Failure(core::LintError::check_error("second failure"));
}

TEST(Create, FirstFailingConstructorWins) {
  const RuleRegistration rows[] = {
      {"unamiously", &LinterConfig::consistent_notation, core::Language::Ja, &failing_a},
      {"youjiyougo", &LinterConfig::word_usage, core::Language::Ja, &failing_b},
  };
  LinterConfig config = all_off();
  // Both families must be enabled; otherwise the second constructor would be skipped for its flag,
  // and a count of zero would prove nothing about stopping at the first failure.
  config.consistent_notation = true;
  config.word_usage = true;
  auto linter = create_with_registrations(config, tokenizer("fail-ja"), tokenizer("fail-en"), rows);
  ASSERT_FALSE(linter.ok());
  EXPECT_EQ(linter.error().check().message, "first failure");
  EXPECT_EQ(later_constructor_calls, 0);
}

struct CheckFixture : ::testing::Test {
  Linter make(const std::string& name) {
    LinterConfig config = all_off();
    config.placeholders = true;
    auto linter = create_with_registrations(config, tokenizer(name + "-ja"), tokenizer(name + "-en"), kNgRows);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a Linter.
    EXPECT_TRUE(linter.ok());
    return std::move(linter).value();
  }
  // The counter is static and survives from one test to the next, so exact counts hold only from a
  // fresh zero. Building a linter does not raise it.
  void SetUp() override { WordRule<core::PlaceholderOutput>::runs = 0; }
};

TEST_F(CheckFixture, JapaneseFindingsComeFirst) {
  Linter linter = make("order");
  // The English text comes first in the request on purpose: findings are ordered by store, then by
  // rule registration, and not by block. The result therefore starts with block 1 and goes on with
  // two findings from block 0.
  std::vector<std::string> texts{kEn, kJa};
  auto out = check(linter, texts, std::nullopt);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out->placeholders.has_value());
  const auto& lints = out->placeholders->lints;
  ASSERT_EQ(lints.size(), 3u);
  EXPECT_EQ(lints[0].span, (core::Span{1, 15, 17}));  // Japanese store
  EXPECT_EQ(lints[1].name, "ng_word");                 // English store, "ng_word" before "ngword_en"
  EXPECT_EQ(lints[1].span, (core::Span{0, 43, 45}));
  EXPECT_EQ(lints[2].name, "ngword_en");
  EXPECT_FALSE(out->missed_corrections.has_value());
}

TEST_F(CheckFixture, RepeatedRequestIsAnsweredFromMemory) {
  Linter linter = make("memory");
  std::vector<std::string> texts{kJa};
  auto first = check(linter, texts, std::nullopt);
  auto second = check(linter, texts, std::nullopt);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value(), second.value());
  // Two checks, one reset. The fixture's linter has three word rules, but a purely Japanese
  // request runs only the Japanese one.
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 1);
  // The language argument is part of the key.
  auto fixed = check(linter, texts, core::Language::Ja);
  ASSERT_TRUE(fixed.ok());
  // The text would be detected as Japanese anyway, yet an absent language and an explicit one are
  // different keys, so the rule runs again.
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 2);
  // A different text runs again.
  std::vector<std::string> other{kJa + "x"};
  ASSERT_TRUE(check(linter, other, core::Language::Ja).ok());
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 3);
}

TEST_F(CheckFixture, TextBoundariesArePartOfTheKey) {
  Linter linter = make("boundaries");
  // Both lists join to the same bytes, "ab NGc", and differ only in where the first text ends:
  // after 5 bytes here, after 2 in the next list. Remembered texts are stored end to end, so only
  // the boundaries tell them apart.
  std::vector<std::string> one{"ab NG", "c"};
  std::vector<std::string> two{"ab", " NGc"};
  ASSERT_TRUE(check(linter, one, std::nullopt).ok());
  // Measured rather than written as a number, because it depends on which languages are detected
  // for these short texts.
  const int runs_per_check = WordRule<core::PlaceholderOutput>::runs.load();
  auto out = check(linter, two, std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 2 * runs_per_check);
  // The word has moved from the first text to the second; an answer wrongly taken from memory
  // would still name block 0.
  EXPECT_EQ(out->placeholders->lints[0].span.block, 1u);
}

TEST_F(CheckFixture, CancelledBeforeStartLeavesMemory) {
  Linter linter = make("precancel");
  std::vector<std::string> texts{kJa};
  auto first = check(linter, texts, std::nullopt);
  ASSERT_TRUE(first.ok());
  std::atomic<bool> flag{true};
  // The request equals the remembered one and could be answered without work, but cancellation is
  // asked first and wins.
  auto cancelled = check_with_cancel(linter, texts, std::nullopt, core::FlagCancelCheck(flag));
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().is_cancelled());
  flag = false;
  auto again = check_with_cancel(linter, texts, std::nullopt, core::FlagCancelCheck(flag));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  // Still the single run of the first check: the cancelled call reset no rule, and the last one
  // was answered from memory.
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 1);
}

TEST_F(CheckFixture, EmptyRequestIsRememberedToo) {
  Linter linter = make("empty");
  auto out = check(linter, {}, std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), CheckOutput{});
  // A remembered empty request has a key with no identities, which differs from having no key at
  // all. No store runs for it, so the counter stays at zero.
  ASSERT_TRUE(linter.last_key().has_value());
  EXPECT_TRUE(linter.last_key()->identities().empty());
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 0);
}

TEST_F(CheckFixture, FailedCheckKeepsThePreviousMemory) {
  LinterConfig config = all_off();
  config.placeholders = true;
  auto ja = tokenizer("failed-memory-ja");
  // Must be set before the tokenizer is moved into the linter. The bad text below is Japanese so
  // that it reaches this tokenizer and not the English one.
  ja->fail_marker = "BAD";
  auto made = create_with_registrations(config, std::move(ja), tokenizer("failed-memory-en"), kNgRows);
  ASSERT_TRUE(made.ok());
  Linter linter = std::move(made).value();
  std::vector<std::string> good{kJa};
  std::vector<std::string> bad{"日本語のBAD"};
  ASSERT_TRUE(check(linter, good, std::nullopt).ok());
  auto failed = check(linter, bad, std::nullopt);
  ASSERT_FALSE(failed.ok());
  // rfind with start position 0 can only match at the very beginning, so this is a prefix test
  // that ignores the rest of the message.
  EXPECT_EQ(failed.error().to_string().rfind("TokenizationFailed(TokenizeError(", 0), 0u);
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 2);  // the failed run reset its rules, then parsing failed
  ASSERT_TRUE(check(linter, good, std::nullopt).ok());
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 2);  // answered from memory
}

// What a linter keeps is counted once per check: the texts kept and the
// findings, so more findings or longer texts count more, and the document its
// engine keeps for the next edit (at least the texts' lines again).
TEST_F(CheckFixture, RememberedBytesCountTheTextsAndTheFindings) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::size_t findings;
  };
  std::string many;
  // Gives 3000 bytes of text with 1000 findings, so the findings outweigh the text in the count.
  for (int i = 0; i < 1000; ++i) many += "NG ";
  const Case cases[] = {
      {"nothing found", {"本契約は甲と乙の間で締結される。"}, 0},
      {"one finding", {kJa}, 1},
      {"a thousand findings", {many}, 1000},
      {"two texts", {kJa, kEn}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Linter linter = make("bytes");
    EXPECT_EQ(linter.remembered_bytes(), 0u);
    auto out = check(linter, c.texts, std::nullopt);
    ASSERT_TRUE(out.ok());
    const std::size_t found = out->placeholders ? out->placeholders->lints.size() : 0;
    ASSERT_EQ(found, c.findings);
    std::size_t text_bytes = 0;
    for (const std::string& text : c.texts) text_bytes += text.size();
    // The least the remembered check can take: the text bytes plus one Lint per finding. The case
    // with nothing found has 16 characters of three bytes, so its lower bound is 48.
    const std::size_t least = text_bytes + c.findings * sizeof(core::Lint);
    // The total includes what the engine keeps, so this share is subtracted below to leave only
    // the linter's own memory.
    const std::size_t document = linter.engine().kept_bytes();
    EXPECT_GE(document, text_bytes + c.texts.size() * sizeof(core::Line));
    EXPECT_GE(linter.remembered_bytes() - document, least);
    // Leaves room for spare capacity and small fixed allocations while still catching gross
    // overcounting. For the 48-byte case the allowed range is 48 to 352.
    EXPECT_LE(linter.remembered_bytes() - document, 2 * least + 256);
    // The key's identities are the engine's kept list, counted by the engine.
    EXPECT_EQ(linter.last_key()->texts, linter.engine().kept_identities());
    // Answered from memory: the count stays.
    const std::size_t bytes = linter.remembered_bytes();
    ASSERT_TRUE(check(linter, c.texts, std::nullopt).ok());
    EXPECT_EQ(linter.remembered_bytes(), bytes);
  }
}

// A smaller check after a larger one keeps nothing of the larger one.
TEST_F(CheckFixture, ASmallerCheckReleasesWhatALargerOneKept) {
  std::string large;
  // Each copy takes 50 bytes, so the text comes to 200,000 bytes, far more than the small check
  // needs.
  for (int i = 0; i < 4000; ++i) large += "本契約は甲と乙の間で締結されるNG。";
  const std::vector<std::string> small{kJa};
  Linter fresh = make("small-alone");
  ASSERT_TRUE(check(fresh, small, std::nullopt).ok());
  Linter linter = make("large-then-small");
  ASSERT_TRUE(check(linter, std::vector<std::string>{large}, std::nullopt).ok());
  EXPECT_GT(linter.remembered_bytes(), large.size());
  ASSERT_TRUE(check(linter, small, std::nullopt).ok());
  // Exact equality with a linter that never saw the large text: a buffer reused with its old
  // capacity would show up as a difference.
  EXPECT_EQ(linter.remembered_bytes(), fresh.remembered_bytes());
}

// A linter that forgot holds nothing and answers the same request afresh,
// with the same answer.
TEST_F(CheckFixture, AForgottenCheckIsCheckedAfreshWithTheSameAnswer) {
  Linter linter = make("forget");
  const std::vector<std::string> texts{kJa, kEn};
  auto first = check(linter, texts, std::nullopt);
  ASSERT_TRUE(first.ok());
  const int runs = WordRule<core::PlaceholderOutput>::runs.load();
  const std::size_t kept = linter.remembered_bytes();
  // The engine's part is freed inside the call, while the remembered check lives on in the
  // returned value, so its output can still be read after the linter reports zero bytes.
  Linter::Memory forgotten = linter.forget();
  EXPECT_EQ(*forgotten.output, first.value());
  EXPECT_GT(forgotten.bytes, 0u);
  EXPECT_EQ(linter.remembered_bytes(), 0u);
  EXPECT_EQ(linter.engine().kept_bytes(), 0u);
  EXPECT_FALSE(linter.last_key().has_value());
  auto again = check(linter, texts, std::nullopt);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  // The repeated request resets as many rules as the first did, so nothing was answered from a
  // leftover.
  EXPECT_EQ(WordRule<core::PlaceholderOutput>::runs, 2 * runs);
  EXPECT_EQ(linter.remembered_bytes(), kept);
}

TEST(Concurrency, LintersShareTheProcessCachesSafely) {
  std::vector<std::string> texts;
  // Produces 80 texts, alternating Japanese and English, so both stores have work in each check.
  for (int i = 0; i < 40; ++i) {
    texts.push_back("第" + std::to_string(i) + "条 甲は乙に対しNGの通知をする。\n二行目のNG");
    texts.push_back("Paragraph " + std::to_string(i) + " with an NG word and the parties.");
  }
  LinterConfig config = all_off();
  config.placeholders = true;
  auto reference = create_with_registrations(config, tokenizer("threads-ja"), tokenizer("threads-en"), kNgRows);
  ASSERT_TRUE(reference.ok());
  auto want = check(reference.value(), texts, std::nullopt);
  ASSERT_TRUE(want.ok());
  ASSERT_TRUE(want->placeholders.has_value());
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed; the values are read after the
  // joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      // A linter must not be used concurrently, so each thread builds its own. The tokenizer
      // settings equal those of the reference linter, so the threads work with the same settings
      // at the same time.
      auto linter = create_with_registrations(config, tokenizer("threads-ja"), tokenizer("threads-en"), kNgRows);
      if (!linter.ok()) {
        ++mismatches[t];
        return;
      }
      for (int round = 0; round < 6; ++round) {
        // Alternate between a suffix and the whole list, so the memory misses and the caches are shared.
        std::vector<std::string> subset(texts.begin() + (round % 2 == 0 ? t + 1 : 0), texts.end());
        auto got = check(linter.value(), subset, std::nullopt);
        if (!got.ok()) ++mismatches[t];
        // Only odd rounds check the whole list and can be compared with the reference. Even rounds
        // start at text t + 1, so thread 0 skips one text and thread 3 skips four.
        if (round % 2 == 1 && !(got.value() == want.value())) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// ---- gathering ----

struct GatherCase {
  std::string name;
  std::any value;
};

Linter emit_linter(const std::string& id, std::vector<GatherCase> emits) {
  // No family is enabled, so the engine starts without rules and the outputs to gather are exactly
  // the ones added below.
  auto linter = create(all_off(), tokenizer(id + "-ja"), tokenizer(id + "-en"));
  EXPECT_TRUE(linter.ok());
  for (auto& e : emits) {
    // The rules go to the Japanese store, so the tests using this helper must check Japanese text,
    // or the rules would not run.
    EXPECT_TRUE(linter->engine().add_rule(std::make_unique<EmitRule>(e.name, e.value), core::Language::Ja).ok());
  }
  return std::move(linter).value();
}

core::Inconsistency entry(std::string key, std::vector<core::Span> spans) {
  // The spans all go into a single item; each is written as block, start, end.
  return core::Inconsistency{std::move(key), {core::InconsistentItem{"t", std::move(spans), 1}}};
}

TEST(Gather, EmptyOutputsStayAbsent) {
  Linter linter = emit_linter("gather-empty", {{"ng_word", core::PlaceholderOutput{}},
                                               {"reference_resolver", core::ReferenceResolverOutput{}},
                                               {"passive_voice", core::VoiceLintOutput{}}});
  std::vector<std::string> texts{"日本語"};
  auto out = check(linter, texts, std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), CheckOutput{});
}

TEST(Gather, UnknownNameOrWrongTypeIsAnInternalError) {
  std::vector<std::string> texts{"日本語"};
  {
    Linter linter = emit_linter("gather-unknown", {{"mystery", 1}});
    try {
      (void)check(linter, texts, std::nullopt);
      FAIL() << "expected an internal error";
    } catch (const std::logic_error& e) {
      // The error is thrown rather than returned in the result, so callers that only test ok()
      // will not see it.
      EXPECT_STREQ(e.what(), "Unknown lint result: mystery");
    }
    // The exception leaves before anything is remembered.
    EXPECT_FALSE(linter.last_key().has_value());
  }
  {
    // The name is a known one here, but the value has another family's type, which is reported
    // differently from an unknown name.
    Linter linter = emit_linter("gather-type", {{"oversight", core::PlaceholderOutput{}}});
    try {
      (void)check(linter, texts, std::nullopt);
      FAIL() << "expected an internal error";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "oversight output type");
    }
  }
}

TEST(Gather, ConsistentNotationInsideMissedCorrectionsIsDropped) {
  struct Case {
    const char* label;
    std::vector<core::Inconsistency> missed_corrections;
    std::vector<core::Inconsistency> consistent_notation;
    std::vector<std::string> kept;  // keys of the consistent-notation entries that stay
  };
  // An entry is dropped when its spans lie within missed-correction spans of the same block: 5 to
  // 8 fits in 3 to 10. It stays when a span sticks out, as 5 does before 6, or when the block
  // differs. In the third case 5 to 20 runs past 10, so the entry stays although its other span, 6
  // to 7, fits. In the last, an entry without spans does not hide the one after it: "a" at 1 to 2
  // fits in 0 to 4 and goes, while "b" ends at 9 and stays.
  const Case cases[] = {
      {"inside", {entry("o", {{0, 3, 10}})}, {entry("u", {{0, 5, 8}})}, {}},
      {"overlapping", {entry("o", {{0, 6, 10}})}, {entry("u", {{0, 5, 8}})}, {"u"}},
      {"walk ends early", {entry("o", {{0, 0, 10}})}, {entry("u", {{0, 5, 20}, {0, 6, 7}})}, {"u"}},
      {"other block", {entry("o", {{1, 0, 10}})}, {entry("u", {{0, 5, 8}})}, {"u"}},
      {"second entry", {entry("empty", {}), entry("o", {{2, 0, 4}})}, {entry("a", {{2, 1, 2}}), entry("b", {{2, 3, 9}})}, {"b"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Linter linter = emit_linter("gather-filter-" + std::to_string(n++),
                                {{"oversight", core::InconsistencyOutput{c.missed_corrections}},
                                 {"unamiously", core::InconsistencyOutput{c.consistent_notation}}});
    std::vector<std::string> texts{"日本語"};
    auto out = check(linter, texts, std::nullopt);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out->consistent_notation.has_value());  // present even when emptied
    std::vector<std::string> kept;
    for (const auto& e : out->consistent_notation->inconsisitencies) kept.push_back(e.key);
    EXPECT_EQ(kept, c.kept);
    // Filtering works in one direction only; the missed corrections keep all their entries.
    EXPECT_EQ(out->missed_corrections->inconsisitencies.size(), c.missed_corrections.size());
  }
}

TEST(Gather, LinterStaysUsableAfterAnInternalError) {
  Linter linter =
      emit_linter("gather-recover", {{"ng_word", core::PlaceholderOutput{{core::Lint{"n", {}, {}, "", ""}}}}});
  std::vector<std::string> texts{"日本語"};
  auto first = check(linter, texts, std::nullopt);
  ASSERT_TRUE(first.ok());
  // Adds a rule to an engine that has already run, so the next real check produces an output that
  // gathering rejects.
  ASSERT_TRUE(linter.engine().add_rule(std::make_unique<EmitRule>("mystery", 1), core::Language::Ja).ok());
  // Has to differ from the first text: a repeated request would be answered from memory and never
  // reach the new rule.
  std::vector<std::string> other{"別の日本語"};
  EXPECT_THROW((void)check(linter, other, std::nullopt), std::logic_error);
  // The memory still answers the earlier request.
  auto again = check(linter, texts, std::nullopt);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
}

TEST(Config, DebugText) {
  LinterConfig config = all_off();
  config.placeholders = true;
  config.ignore_text_rule = {IgnoreTextRule{{0, 1}, {2, 3}, "x"}};
  // The quote inside the value shows that strings are escaped in the debug text: a"b is printed
  // with a backslash before the quote.
  config.notation_unify_rules_en = {NotationUnifyRule{"a\"b", "c", "m"}};
  // Pins the field order and the printed names, which can differ from the member names:
  // placeholders is printed as ng_word.
  EXPECT_EQ(debug_text(config),
            "LinterConfig { output_document: false, ng_word: true, unamiously: false, "
            "ignore_text_rule: [IgnoreTextRule { from: (0, 1), to: (2, 3), text: \"x\" }], "
            "oversight_ja: false, oversight_en: false, reference_resolver_ja: false, reference_resolver_en: false, "
            "youjiyougo: false, notation_unify_ja: false, notation_unify_en: false, notation_unify_rules_ja: [], "
            "notation_unify_rules_en: [NotationUnifyRule { from: \"a\\\"b\", to: \"c\", message: \"m\" }], "
            "passive_voice: false, passive_voice_aggressive: false, active_voice: false }");
}

}  // namespace
}  // namespace linter
