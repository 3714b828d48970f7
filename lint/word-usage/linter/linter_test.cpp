#include "lint/word-usage/linter/linter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "lint/core/outputs.hpp"
#include "platform/log/log.hpp"
#include "lint/word-usage/matcher/test_tokens.hpp"

namespace word_usage::linter {
namespace {

using lint_core::Level;
using lint_core::Lint;
using lint_core::LintContext;
using lint_core::Line;
using lint_core::Span;
using namespace word_usage::matcher::testing;

constexpr std::string_view kRules = R"(
enum 句点 ["。"];
phrase 句点始端: ^ (句点)+;
message 句点始端チェック: 句点始端 -> "JsYy9104, 文頭に句点「。」があります。";
message 並み: "並" -> "JsYy1207, 「" matched "」は仮名で書きます。";
class 助詞 {"品詞": "J"};
message 助詞チェック: 助詞 -> "JsYy0001, 助詞";
phrase 括弧: "「" (括弧)? "」";
message 括弧チェック: 括弧 -> "JsYy9202, 括弧";
)";

constexpr std::string_view kBase = R"(
phrase での: "で" "の";
convert J: 助詞;
)";

Line plain_line(const std::vector<std::string>& surfaces) {
  std::vector<TokenSpec> specs;
  for (const std::string& s : surfaces) specs.push_back({s, features({"名詞", "一般"})});
  return token_line(specs);
}

const std::vector<Lint>& lints_of(const LintContext& context) {
  return std::any_cast<const lint_core::WordUsageOutput&>(context.outputs.at("youjiyougo")).lints;
}

std::unique_ptr<WordUsageLint> build(std::optional<std::string_view> base = kBase) {
  auto built = WordUsageLint::build(kRules, base);
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

TEST(WordUsageLint, Findings) {
  auto lint = build();
  EXPECT_EQ(lint->name(), "youjiyougo");
  EXPECT_TRUE(lint->wants_line());
  EXPECT_FALSE(lint->wants_token());
  struct Case {
    const char* name;
    Line line;
    std::vector<Lint> expected;
  };
  const std::vector<Case> cases = {
      {"full stop at the head", plain_line({"。", "テスト"}),
       {{"句点始端チェック", Span{2, 10, 11}, Level::Warning, "JsYy9104, 文頭に句点「。」があります。", "。"}}},
      {"matched text in the message", plain_line({"甲", "並", "乙", "並"}),
       {{"並み", Span{2, 11, 12}, Level::Warning, "JsYy1207, 「並」は仮名で書きます。", "並"},
        {"並み", Span{2, 13, 14}, Level::Warning, "JsYy1207, 「並」は仮名で書きます。", "並"}}},
      {"merged and converted before matching",
       token_line({{"甲", features({"名詞"})}, {"で", features({"助詞"})}, {"の", features({"助詞"})}}),
       {{"助詞チェック", Span{2, 11, 13}, Level::Warning, "JsYy0001, 助詞", "での"}}},
      // The analyser glues a bracket to the marks beside it; the rules see
      // every bracket as a token of its own, at its own place in the line.
      {"brackets glued to marks", plain_line({"甲", ".「", "」。"}),
       {{"括弧チェック", Span{2, 12, 14}, Level::Warning, "JsYy9202, 括弧", "「」"}}},
      {"brackets glued to each other", plain_line({"乙", "「「", "」」", "丙"}),
       {{"括弧チェック", Span{2, 11, 15}, Level::Warning, "JsYy9202, 括弧", "「「」」"}}},
      {"nothing found", plain_line({"甲"}), {}},
      {"empty line", plain_line({}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintContext context;
    context.block_index = 2;
    context.char_offset = 10;
    ASSERT_TRUE(lint->check_line(context, c.line).ok());
    EXPECT_EQ(lints_of(context), c.expected);
  }
}

TEST(WordUsageLint, WithoutBaseDefinitionsTokensStayAsTheyAre) {
  auto lint = build(std::nullopt);
  LintContext context;
  Line line = token_line({{"で", features({"助詞"})}, {"の", features({"助詞"})}});
  ASSERT_TRUE(lint->check_line(context, line).ok());
  EXPECT_TRUE(lints_of(context).empty());
  EXPECT_NE(lint->fingerprint(), build()->fingerprint());
  EXPECT_NE(source_fingerprint(kRules, std::nullopt), source_fingerprint(kRules, ""));
  EXPECT_EQ(source_fingerprint(kRules, kBase), build()->fingerprint());
}

TEST(WordUsageLint, LineResultsAreRemembered) {
  auto lint = build();
  const Line line = plain_line({"。", "キャッシュ"});
  LintContext first;
  ASSERT_TRUE(lint->check_line(first, line).ok());

  // The same text without its tokens: only the cache can know the finding.
  Line same_text;
  same_text.text = line.text;
  LintContext second;
  second.block_index = 5;
  second.char_offset = 7;
  ASSERT_TRUE(lint->check_line(second, same_text).ok());
  ASSERT_EQ(lints_of(second).size(), 1u);
  EXPECT_EQ(lints_of(second)[0].span, (Span{5, 7, 8}));

  // Another linter over the same sources shares the entries.
  LintContext third;
  ASSERT_TRUE(build()->check_line(third, same_text).ok());
  EXPECT_EQ(lints_of(third).size(), 1u);

  // Lines over 16 KiB are checked every time.
  std::vector<std::string> long_surfaces = {"。"};
  long_surfaces.push_back(std::string(kMaxCachedLineBytes, 'a'));
  const Line long_line = plain_line(long_surfaces);
  LintContext fourth;
  ASSERT_TRUE(lint->check_line(fourth, long_line).ok());
  EXPECT_EQ(lints_of(fourth).size(), 1u);
  Line long_text_only;
  long_text_only.text = long_line.text;
  LintContext fifth;
  ASSERT_TRUE(lint->check_line(fifth, long_text_only).ok());
  EXPECT_TRUE(lints_of(fifth).empty());
}

// Keeps the WARN events of the word-usage linter.
struct WarnSink : platform::log::Sink {
  void on_event(const platform::log::EventRecord& r) override {
    if (r.level != platform::log::Level::Warn || r.target != "youjiyougo_linter") return;
    std::lock_guard lock(mutex);
    std::string line(r.message);
    for (const platform::log::Field& f : r.fields) line += " " + f.name + "=" + f.value;
    events.push_back(std::move(line));
  }
  void on_span_end(const platform::log::SpanData&) override {}
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

WarnSink& warnings() {
  static std::shared_ptr<WarnSink> sink = [] {
    auto s = std::make_shared<WarnSink>();
    platform::log::add_sink(s);
    platform::log::install(*platform::log::Filter::parse("warn"));
    return s;
  }();
  return *sink;
}

TEST(WordUsageLint, RememberedFindingsStayWithinTheirBytes) {
  // Lines of a few thousand findings each: the entry bound alone would let
  // the cache hold hundreds of megabytes of them.
  auto lint = build();
  std::vector<std::string> surfaces(2001, "並");  // the first names the line
  constexpr int kLines = 200;
  for (int i = 0; i < kLines; ++i) {
    surfaces.front() = "行" + std::to_string(i);
    LintContext context;
    ASSERT_TRUE(lint->check_line(context, plain_line(surfaces)).ok());
    ASSERT_EQ(lints_of(context).size(), 2000u);
  }
  const lint_core::CacheStats stats = result_cache_stats();
  EXPECT_EQ(stats.byte_capacity, kResultCacheBytes);
  EXPECT_LE(stats.bytes, stats.byte_capacity);
  EXPECT_GT(stats.entries, 0u);
  EXPECT_LT(stats.entries, static_cast<std::size_t>(kLines));
  // Each entry is accounted at least at what its findings own.
  EXPECT_GT(stats.bytes, stats.entries * 2000 * sizeof(Lint));
}

TEST(WordUsageLint, ALineTheMatcherCannotFinishHasNoFindings) {
  auto lint = build();
  warnings().take();
  // 100,000 nested brackets: past the depth bound.
  std::vector<std::string> deep(100000, "「");
  LintContext context;
  context.block_index = 3;
  ASSERT_TRUE(lint->check_line(context, plain_line({"。"})).ok());
  ASSERT_TRUE(lint->check_line(context, plain_line(deep)).ok());
  EXPECT_EQ(lints_of(context).size(), 1u);  // earlier findings stay, none added
  const std::vector<std::string> warned = warnings().take();
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("block=3"), std::string::npos) << warned[0];
  EXPECT_NE(warned[0].find("recursion limit exceeded"), std::string::npos) << warned[0];
  // The cache is not left locked, and the failed line was not remembered.
  EXPECT_TRUE(lint->check_line(context, plain_line({"「", "」"})).ok());
  EXPECT_EQ(lints_of(context).size(), 2u);
  ASSERT_TRUE(lint->check_line(context, plain_line(deep)).ok());
  EXPECT_EQ(warnings().take().size(), 1u);

  // An undefined name: the lines that reach it get no findings and a warning.
  auto broken = WordUsageLint::build(R"(message 未定義: "x" 無い -> "JsYy0000, x";)", std::nullopt);
  ASSERT_TRUE(broken.ok());
  LintContext c2;
  EXPECT_TRUE((*broken)->check_line(c2, plain_line({"y"})).ok());
  EXPECT_TRUE(warnings().take().empty());
  ASSERT_TRUE((*broken)->check_line(c2, plain_line({"x", "y"})).ok());
  EXPECT_TRUE(lints_of(c2).empty());
  const std::vector<std::string> broken_warned = warnings().take();
  ASSERT_EQ(broken_warned.size(), 1u);
  EXPECT_NE(broken_warned[0].find("Dummy parser should be replaced by a real parser"), std::string::npos);

  // An output of another type under the rule's name.
  LintContext wrong;
  wrong.outputs["youjiyougo"] = std::string("not a record");
  auto downcast = lint->check_line(wrong, plain_line({"甲"}));
  ASSERT_FALSE(downcast.ok());
  EXPECT_NE(downcast.error().to_string().find("Failed to downcast"), std::string::npos);
}

// Line failures of the rules below: an undefined name reached by "x", and
// brackets nested past the depth bound.
constexpr std::string_view kFailingRule = R"(message 未定義: "x" 無い -> "JsYy0000, x";)";

// What the store's walk over the lines gives: each line's findings in
// document order, up to the first line that fails, and that failure.
struct Walk {
  std::vector<Lint> lints;
  std::string error;
};

Walk walk_lines(WordUsageLint& lint, const lint_core::Document& document, bool document_hook,
                const lint_core::CancelCheck& cancel = lint_core::NeverCancelled{}) {
  Walk walk;
  lint.reset();
  LintContext context;
  context.cancel = &cancel;
  if (document_hook) {
    auto status = lint.check_document(context, document);
    if (!status.ok()) return {{}, status.error().to_string()};
  }
  for (const auto& block : document.blocks) {
    context.char_offset = 0;
    for (const Line& line : block->lines) {
      auto status = lint.check_line(context, line);
      if (!status.ok()) {
        walk.error = status.error().to_string();
        return walk;
      }
      context.char_offset += line.text.size() + 1;
    }
    ++context.block_index;
  }
  if (context.outputs.contains("youjiyougo")) walk.lints = lints_of(context);
  return walk;
}

// 60 lines in 6 blocks, with findings on most of them, and the failing
// lines put where the case says.
lint_core::Document document_with(std::size_t undefined_at, std::size_t too_deep_at, const std::string& tag) {
  lint_core::Document document;
  std::size_t n = 0;
  for (int b = 0; b < 6; ++b) {
    auto block = std::make_shared<lint_core::Block>();
    for (int l = 0; l < 10; ++l, ++n) {
      if (n == undefined_at) {
        block->lines.push_back(plain_line({"x", tag, std::to_string(n)}));
      } else if (n == too_deep_at) {
        std::vector<std::string> deep(100000, "「");
        block->lines.push_back(plain_line(deep));
      } else if (n % 3 == 0) {
        block->lines.push_back(plain_line({"。", tag, std::to_string(n), "並"}));
      } else if (n % 3 == 1) {
        block->lines.push_back(token_line({{tag, features({"名詞"})}, {"で", features({"助詞"})}, {"の", features({"助詞"})}}));
      } else {
        block->lines.push_back(plain_line({"「", tag, std::to_string(n), "」", "並"}));
      }
    }
    document.blocks.push_back(std::move(block));
  }
  return document;
}

TEST(WordUsageLint, LinesMatchedAheadOfTheLineHookGiveTheLineByLineOutput) {
  const std::string rules = std::string(kRules) + std::string(kFailingRule);
  // Two linters of the same rules whose result-cache entries differ (the
  // sources differ by a trailing line break), so that neither
  // walk reads what the other stored.
  auto ahead = WordUsageLint::build(rules, kBase);
  auto by_line = WordUsageLint::build(rules + "\n", kBase);
  ASSERT_TRUE(ahead.ok() && by_line.ok());
  ASSERT_NE((*ahead)->fingerprint(), (*by_line)->fingerprint());
  constexpr std::size_t kNone = 1000;
  struct Case {
    const char* name;
    std::size_t undefined_at;
    std::size_t too_deep_at;
  };
  // A line the matcher cannot finish gets no findings and a warning; the
  // other lines are answered as line by line.
  const Case cases[] = {
      {"no line fails", kNone, kNone},
      {"two lines fail, the deep one first", 37, 12},
      {"two lines fail, the undefined one first", 8, 51},
      {"the last line fails", 59, kNone},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lint_core::Document document =
        document_with(c.undefined_at, c.too_deep_at, "版" + std::to_string(round++));
    const Walk expected = walk_lines(**by_line, document, false);
    const Walk got = walk_lines(**ahead, document, true);
    EXPECT_TRUE(expected.error.empty()) << expected.error;
    EXPECT_TRUE(got.error.empty()) << got.error;
    EXPECT_EQ(got.lints, expected.lints);
    EXPECT_GT(got.lints.size(), 55u);
    // Again, now from the cache.
    const Walk again = walk_lines(**ahead, document, true);
    EXPECT_EQ(again.lints, expected.lints);
    EXPECT_TRUE(again.error.empty()) << again.error;
  }
  warnings().take();
}

// Answers yes from its `yes_from`-th question on, and counts the questions.
class CancelAfter final : public lint_core::CancelCheck {
 public:
  explicit CancelAfter(int yes_from) : yes_from_(yes_from) {}
  bool is_cancelled() const override { return ++asked_ >= yes_from_; }
  int asked() const { return asked_.load(); }

 private:
  int yes_from_;
  mutable std::atomic<int> asked_{0};
};

TEST(WordUsageLint, CancellationReachesInsideALine) {
  auto lint = build();
  // One line of 200,000 tokens: thousands of parses.
  std::vector<std::string> surfaces;
  for (int i = 0; i < 200000; ++i) surfaces.push_back(i % 7 == 0 ? "並" : "甲");
  const Line line = plain_line(surfaces);
  {
    CancelAfter cancel(3);
    LintContext context;
    context.cancel = &cancel;
    auto status = lint->check_line(context, line);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().is_cancelled()) << status.error().to_string();
    EXPECT_EQ(cancel.asked(), 3);
  }
  {
    // Cancelled while the document's lines are matched ahead.
    lint_core::Document document;
    auto block = std::make_shared<lint_core::Block>();
    block->lines = {plain_line({"甲"}), line, plain_line({"乙"})};
    document.blocks.push_back(std::move(block));
    CancelAfter cancel(5);
    const Walk walk = walk_lines(*lint, document, true, cancel);
    EXPECT_EQ(walk.error, lint_core::LintError::cancelled().to_string());
  }
  // Never cancelled, the same line is checked whole.
  LintContext context;
  ASSERT_TRUE(lint->check_line(context, line).ok());
  EXPECT_EQ(lints_of(context).size(), 200000u / 7 + 1);
}

}  // namespace
}  // namespace word_usage::linter
