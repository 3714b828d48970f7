/*
 * Runs the word-usage linter over small hand-made token lines and compares its findings, spans and
 * warnings with expected values. Each test builds a linter from the two rule texts below, turns
 * surfaces into a line, calls check_line with a context, and reads the findings back out of that
 * context's outputs. Results are cached process-wide by source fingerprint and line text, so
 * linters built from equal sources see each other's entries. Lines the matcher gives up on show up
 * as log events, which a sink registered once for the process collects and the last test drains
 * between steps.
 */
#include "lint/youjiyougo/linter/linter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>

#include "lint/vorn-lint-core/outputs.hpp"
#include "platform/log/log.hpp"
#include "lint/youjiyougo/parser/test_tokens.hpp"

namespace youjiyougo_linter {
namespace {

using vorn_lint_core::Level;
using vorn_lint_core::Lint;
using vorn_lint_core::LintContext;
using vorn_lint_core::Line;
using vorn_lint_core::Span;
using youjiyougo_parser::testing::features;
using youjiyougo_parser::testing::make_tokens;
using youjiyougo_parser::testing::TokenSpec;

// 括弧 refers to itself, so a nested pair such as 「「」」 is one finding over the outer pair. The 助詞
// class asks for the part of speech "J", which no token here carries until the base definitions
// convert it. The ^ ties 句点始端 to the head of the line.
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

// Merges で followed by の into one token and renames the part of speech 助詞 to J. Both steps have to
// run before the rules for 助詞チェック to report "での" as a single match.
constexpr std::string_view kBase = R"(
phrase での: "で" "の";
convert J: 助詞;
)";

// The line text is the surfaces joined without gaps, so character positions in the text follow
// from the surfaces alone: in 甲並乙並 the second 並 is at 3.
Line make_line(const std::vector<TokenSpec>& specs) {
  Line line;
  line.tokens = make_tokens(specs);
  for (const TokenSpec& s : specs) line.text += s.surface;
  return line;
}

// The tokens all get the same noun features, so the part-of-speech rule stays quiet and just the
// surface rules can fire.
Line plain_line(const std::vector<std::string>& surfaces) {
  std::vector<TokenSpec> specs;
  for (const std::string& s : surfaces) specs.push_back({s, features({"名詞", "一般"})});
  return make_line(specs);
}

// Throws when check_line has stored nothing under the rule's name or something of another type. A
// line without findings must therefore still leave an empty record. The reference points into the
// context, which has to outlive it.
const std::vector<Lint>& lints_of(const LintContext& context) {
  return std::any_cast<const vorn_lint_core::YoujiYougoOutput&>(context.outputs.at("youjiyougo")).lints;
}

// Returns a new linter on each call, but not a new cache: with the same base it finds the line
// results that earlier linters left behind.
std::unique_ptr<YoujiyougoLint> build(std::optional<std::string_view> base = kBase) {
  auto built = YoujiyougoLint::build(kRules, base);
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

TEST(YoujiyougoLint, Findings) {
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
       make_line({{"甲", features({"名詞"})}, {"で", features({"助詞"})}, {"の", features({"助詞"})}}),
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
  // A new context per case keeps findings from piling up, since check_line appends to what the
  // context already holds. The offset of 10 shows that line-relative spans get shifted: 並 at
  // character 1 of the line is expected at 11 to 12, in block 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LintContext context;
    context.block_index = 2;
    context.char_offset = 10;
    ASSERT_TRUE(lint->check_line(context, c.line).ok());
    EXPECT_EQ(lints_of(context), c.expected);
  }
}

TEST(YoujiyougoLint, WithoutBaseDefinitionsTokensStayAsTheyAre) {
  auto lint = build(std::nullopt);
  LintContext context;
  // The same two tokens that merge and match under the base definitions: here they keep the part
  // of speech 助詞, which is not the "J" the class looks for.
  Line line = make_line({{"で", features({"助詞"})}, {"の", features({"助詞"})}});
  ASSERT_TRUE(lint->check_line(context, line).ok());
  EXPECT_TRUE(lints_of(context).empty());
  EXPECT_NE(lint->fingerprint(), build()->fingerprint());
  EXPECT_NE(source_fingerprint(kRules, std::nullopt), source_fingerprint(kRules, ""));
  EXPECT_EQ(source_fingerprint(kRules, kBase), build()->fingerprint());
}

TEST(YoujiyougoLint, LineResultsAreRemembered) {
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
  // The remembered span is relative to the line, 0 to 1 for the full stop, and is moved to the
  // second context's block 5 and offset 7.
  EXPECT_EQ(lints_of(second)[0].span, (Span{5, 7, 8}));

  // Another linter over the same sources shares the entries.
  LintContext third;
  ASSERT_TRUE(build()->check_line(third, same_text).ok());
  EXPECT_EQ(lints_of(third).size(), 1u);

  // Lines over 16 KiB are checked every time.
  std::vector<std::string> long_surfaces = {"。"};
  // The full stop takes 3 bytes in UTF-8, so the line has 16,384 + 3 = 16,387 bytes, just past the
  // limit.
  long_surfaces.push_back(std::string(kMaxCachedLineBytes, 'a'));
  const Line long_line = plain_line(long_surfaces);
  LintContext fourth;
  ASSERT_TRUE(lint->check_line(fourth, long_line).ok());
  EXPECT_EQ(lints_of(fourth).size(), 1u);
  Line long_text_only;
  long_text_only.text = long_line.text;
  LintContext fifth;
  ASSERT_TRUE(lint->check_line(fifth, long_text_only).ok());
  // With no tokens and no remembered result there is nothing to match, which proves that the long
  // line was not stored.
  EXPECT_TRUE(lints_of(fifth).empty());
}

// Keeps the WARN events of the word-usage linter.
struct WarnSink : platform::log::Sink {
  void on_event(const platform::log::EventRecord& r) override {
    // Other targets and levels share the process-wide log, so they are dropped here to keep the
    // event counts in the tests exact.
    if (r.level != platform::log::Level::Warn || r.target != "youjiyougo_linter") return;
    std::lock_guard lock(mutex);
    std::string line(r.message);
    // Fields are appended as " name=value", which lets a test search the one string for both the
    // message and a field such as block=3.
    for (const platform::log::Field& f : r.fields) line += " " + f.name + "=" + f.value;
    events.push_back(std::move(line));
  }
  void on_span_end(const platform::log::SpanData&) override {}
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Hands over the events and leaves the list empty, so each call sees just what was logged
    // since the one before.
    return std::exchange(events, {});
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

// The sink and the "warn" filter are set up on the first call and then stay for the rest of the
// process. A test has to call this before the lines whose warnings it wants to see.
WarnSink& warnings() {
  static std::shared_ptr<WarnSink> sink = [] {
    auto s = std::make_shared<WarnSink>();
    platform::log::add_sink(s);
    platform::log::install(*platform::log::Filter::parse("warn"));
    return s;
  }();
  return *sink;
}

TEST(YoujiyougoLint, ALineTheMatcherCannotFinishHasNoFindings) {
  auto lint = build();
  // Drops whatever was logged earlier, so that the count below belongs to this test.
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
  auto broken = YoujiyougoLint::build(R"(message 未定義: "x" 無い -> "JsYy0000, x";)", std::nullopt);
  ASSERT_TRUE(broken.ok());
  LintContext c2;
  // No token here is "x", so the undefined name is not reached and nothing is logged.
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
  // The existing entry cannot be taken as the rule's record, and check_line reports that as an
  // error instead of a warning with no findings.
  auto downcast = lint->check_line(wrong, plain_line({"甲"}));
  ASSERT_FALSE(downcast.ok());
  EXPECT_NE(downcast.error().to_string().find("Failed to downcast"), std::string::npos);
}

}  // namespace
}  // namespace youjiyougo_linter
