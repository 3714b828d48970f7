/*
 * Runs both voice rules over hand-built token lines and compares the findings with expected words,
 * messages and spans. Two table tests cover the matching patterns through run, which makes a new
 * context for each call. The later tests cover offsets within a block, outputs kept across lines,
 * and a foreign record under the rule's name; the last two call check_line directly because they
 * need a context they can prepare or reuse.
 */
#include "lint/voice-lint/voice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/core/outputs.hpp"
#include "lint/test-support/hand_tokens.hpp"

namespace voice_lint {
namespace {

using hand_tokens::Piece;
using lint_core::Level;
using lint_core::Lint;
using lint_core::LintContext;
using lint_core::LintRule;
using lint_core::Span;
using lint_core::VoiceLintOutput;

// Feature columns as the Japanese dictionary gives them.
const std::string kKentou = "名詞,サ変接続,*,*,*,*,検討,ケントウ,ケントー";
const std::string kHonken = "名詞,一般,*,*,*,*,本件,ホンケン,ホンケン";
// The rules read columns 0, 1 and 6 of these lists. さ and し share the base form する in column 6, so
// both pass as する verbs although their surfaces differ.
const std::string kSa = "動詞,自立,*,*,サ変・スル,未然レル接続,する,サ,サ";
const std::string kShi = "動詞,自立,*,*,サ変・スル,連用形,する,シ,シ";
const std::string kReru = "動詞,接尾,*,*,一段,基本形,れる,レル,レル";
// The base form られる is what matches here; the surface given in a case plays no part in the
// auxiliary test.
const std::string kRare = "動詞,接尾,*,*,一段,連用形,られる,ラレ,ラレ";
const std::string kKaka = "動詞,自立,*,*,五段・カ行イ音便,未然形,書く,カカ,カカ";
const std::string kMi = "動詞,自立,*,*,一段,未然形,見る,ミ,ミ";
// For the agent and object particles the rules compare the surface, and from the features need
// only 助詞 in column 0.
const std::string kNiyori = "助詞,格助詞,連語,*,*,*,により,ニヨリ,ニヨリ";
const std::string kNiyotte = "助詞,格助詞,連語,*,*,*,によって,ニヨッテ,ニヨッテ";
const std::string kWa = "助詞,係助詞,*,*,*,*,は,ハ,ワ";
const std::string kWo = "助詞,格助詞,一般,*,*,*,を,ヲ,ヲ";
// 接続助詞 in column 1 is what lets extend run past this particle; は and を have other values there and
// end a phrase.
const std::string kTe = "助詞,接続助詞,*,*,*,*,て,テ,テ";
const std::string kRe = "動詞,接尾,*,*,一段,連用形,れる,レ,レ";
const std::string kI = "動詞,非自立,*,*,一段,連用形,いる,イ,イ";
const std::string kMasu = "助動詞,*,*,*,特殊・マス,基本形,ます,マス,マス";
const std::string kKuten = "記号,句点,*,*,*,*,。,。,。";
const std::string kKou = "名詞,固有名詞,*,*,*,*,甲,コウ,コウ";

struct Found {
  std::string word;
  std::string message;
  std::uint64_t start;
  std::uint64_t end;
};

// Checks one line in a new context and flattens the findings for comparison. A missing entry
// becomes an empty list, which is how the cases express that nothing is reported. Rule name, level
// and block are the same for each finding, so they are checked here and not repeated in the
// tables; block 2 is nonzero so that a span left at a default of 0 would show.
std::vector<Found> run(LintRule& rule, const std::vector<Piece>& pieces, std::uint64_t char_offset = 0) {
  hand_tokens::Builder builder;
  auto line = builder.line(pieces);
  LintContext context;
  context.block_index = 2;
  context.char_offset = char_offset;
  auto status = rule.check_line(context, line);
  EXPECT_TRUE(status.ok());
  std::vector<Found> out;
  auto it = context.outputs.find(rule.name());
  if (it == context.outputs.end()) return out;
  for (const Lint& lint : std::any_cast<const VoiceLintOutput&>(it->second).lints) {
    EXPECT_EQ(lint.name, rule.name());
    EXPECT_EQ(lint.level, Level::Info);
    EXPECT_EQ(lint.span.block, 2u);
    out.push_back({lint.word, lint.message, lint.span.start, lint.span.end});
  }
  return out;
}

// Spells out the whole message a second time, so a change to the wording in the rule has to be
// made here too.
std::string passive_message(const std::string& phrase, const std::string& active) {
  return "受動態「" + phrase + "」が使われています。能動態「" + active + "」への変更を検討してください。";
}

std::string active_message(const std::string& phrase, const std::string& passive) {
  return "能動態「" + phrase + "」が使われています。文脈に応じて受動態「" + passive + "」も検討できます。";
}

// EXPECT_EQ on vectors of Found needs this; it sits in the namespace of Found so that
// argument-dependent lookup finds it from inside the standard library.
bool operator==(const Found& a, const Found& b) {
  return a.word == b.word && a.message == b.message && a.start == b.start && a.end == b.end;
}

// GoogleTest calls this to print a Found when a comparison fails; the half-open bracket shows that
// the end is exclusive.
void PrintTo(const Found& f, std::ostream* os) { *os << f.word << " [" << f.start << "," << f.end << ") " << f.message; }

TEST(PassiveVoice, Cases) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    bool aggressive;
    std::vector<Found> expected;
  };
  // Spans count characters, not bytes or tokens. In the first case 本件 and は take 3 characters, so
  // 検討される, 5 long, covers 3 to 8. Some cases that expect nothing set aggressive to true: that
  // removes the need for an agent, so only the token pattern can be the cause of the empty result.
  const Case cases[] = {
      {"noun + さ + れる is reported without an agent",
       {{"本件", kHonken}, {"は", kWa}, {"検討", kKentou}, {"さ", kSa}, {"れる", kReru}, {"。", kKuten}},
       false,
       {{"検討される", passive_message("検討される", "検討する"), 3, 8}}},
      {"an independent verb without an agent is left alone",
       {{"書か", kKaka}, {"れる", kReru}, {"。", kKuten}},
       false,
       {}},
      {"aggressive reports it with the base form",
       {{"書か", kKaka}, {"れる", kReru}, {"。", kKuten}},
       true,
       {{"書かれる", passive_message("書かれる", "書く"), 0, 4}}},
      {"an agent earlier in the sentence",
       {{"甲", kKou}, {"により", kNiyori}, {"書か", kKaka}, {"れる", kReru}},
       false,
       {{"書かれる", passive_message("書かれる", "書く"), 4, 8}}},
      {"によって counts as an agent, られる as the auxiliary",
       {{"甲", kKou}, {"によって", kNiyotte}, {"見", kMi}, {"られる", kRare}},
       false,
       {{"見られる", passive_message("見られる", "見る"), 5, 9}}},
      {"an agent in the previous sentence (句点 token) does not count",
       {{"甲", kKou}, {"により", kNiyori}, {"。", kKuten}, {"書か", kKaka}, {"れる", kReru}},
       false,
       {}},
      {"a sentence end by surface alone (！ without features) does not count either",
       {{"甲", kKou}, {"により", kNiyori}, {"！", ""}, {"書か", kKaka}, {"れる", kReru}},
       false,
       {}},
      {"て いる ます extend the phrase",
       {{"検討", kKentou}, {"さ", kSa}, {"れ", kRe}, {"て", kTe}, {"い", kI}, {"ます", kMasu}},
       false,
       {{"検討されています", passive_message("検討されています", "検討する"), 0, 8}}},
      {"a passive auxiliary as the first token is not a phrase", {{"れる", kReru}, {"。", kKuten}}, true, {}},
      {"an auxiliary after a particle is not a phrase", {{"は", kWa}, {"れる", kReru}}, true, {}},
      {"two phrases in one line",
       {{"検討", kKentou}, {"さ", kSa}, {"れる", kReru}, {"。", kKuten}, {"書か", kKaka}, {"れる", kReru}},
       true,
       {{"検討される", passive_message("検討される", "検討する"), 0, 5},
        {"書かれる", passive_message("書かれる", "書く"), 6, 10}}},
      {"a token without features stops nothing and matches nothing",
       {{"x", ""}, {"れる", kReru}}, true, {}},
  };
  for (const Case& c : cases) {
    // The aggressive setting is fixed at construction, so each case needs its own rule.
    PassiveVoiceLint rule(c.aggressive);
    EXPECT_EQ(run(rule, c.pieces), c.expected) << c.what;
  }
}

TEST(ActiveVoice, Cases) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<Found> expected;
  };
  // The object marker is searched from the sentence start up to, but not including, the noun. In
  // the last case を is token 0 and the noun token 1, so the range holds just を and the phrase is
  // reported at 1 to 5.
  const Case cases[] = {
      {"を earlier in the sentence, then 検討 し ます",
       {{"本件", kHonken}, {"を", kWo}, {"検討", kKentou}, {"し", kShi}, {"ます", kMasu}, {"。", kKuten}},
       {{"検討します", active_message("検討します", "検討される"), 3, 8}}},
      {"without を nothing is reported",
       {{"本件", kHonken}, {"は", kWa}, {"検討", kKentou}, {"し", kShi}, {"ます", kMasu}},
       {}},
      {"を in the previous sentence does not count",
       {{"本件", kHonken}, {"を", kWo}, {"。", kKuten}, {"検討", kKentou}, {"し", kShi}},
       {}},
      {"followed by a passive auxiliary it is passive",
       {{"本件", kHonken}, {"を", kWo}, {"検討", kKentou}, {"さ", kSa}, {"れる", kReru}},
       {}},
      {"を right before the noun counts; the noun itself is outside the search",
       {{"を", kWo}, {"検討", kKentou}, {"する", "動詞,自立,*,*,サ変・スル,基本形,する,スル,スル"}},
       {{"検討する", active_message("検討する", "検討される"), 1, 5}}},
  };
  for (const Case& c : cases) {
    ActiveVoiceLint rule;
    EXPECT_EQ(run(rule, c.pieces), c.expected) << c.what;
  }
}

TEST(VoiceLint, SpansCountFromTheLineInItsBlock) {
  // A second line of a block: the first line had 6 characters and a break.
  PassiveVoiceLint passive(false);
  // The phrase opens the line, so its own range is 0 to 5 and the offset of 7 moves it to 7 to 12.
  auto found = run(passive, {{"検討", kKentou}, {"さ", kSa}, {"れる", kReru}}, 7);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 7u);
  EXPECT_EQ(found[0].end, 12u);
  // Text between tokens (here a space) is not part of the phrase's text, but
  // the span starts at the phrase's first token.
  ActiveVoiceLint active;
  // 本件, を and the space put the noun at character 4. The phrase 検討し adds 3, giving 4 to 7 before
  // the offset.
  found = run(active, {{"本件", kHonken}, {"を", kWo}, {"検討", kKentou, " "}, {"し", kShi}}, 7);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].word, "検討し");
  EXPECT_EQ(found[0].start, 7u + 4);
  EXPECT_EQ(found[0].end, 7u + 7);
}

// One context serves all three calls, as outputs live in the context and not in the rule. The
// quiet line must come first, since the check for empty outputs holds only until something is
// reported.
TEST(VoiceLint, NothingFoundLeavesNoEntryAndFindingsAccumulateOverLines) {
  hand_tokens::Builder builder;
  PassiveVoiceLint rule(false);
  LintContext context;
  auto quiet = builder.line({{"本件", kHonken}, {"は", kWa}});
  ASSERT_TRUE(rule.check_line(context, quiet).ok());
  EXPECT_TRUE(context.outputs.empty());
  auto loud = builder.line({{"検討", kKentou}, {"さ", kSa}, {"れる", kReru}});
  ASSERT_TRUE(rule.check_line(context, loud).ok());
  // Checking the same line again adds a second, equal finding: report appends without looking for
  // duplicates.
  ASSERT_TRUE(rule.check_line(context, loud).ok());
  EXPECT_EQ(std::any_cast<const VoiceLintOutput&>(context.outputs.at("passive_voice")).lints.size(), 2u);
  EXPECT_EQ(context.outputs.count("active_voice"), 0u);
}

TEST(VoiceLint, AnotherRecordUnderTheNameFailsTheCheck) {
  hand_tokens::Builder builder;
  auto line = builder.line({{"本件", kHonken}, {"を", kWo}, {"検討", kKentou}, {"さ", kSa}, {"れる", kReru}});
  PassiveVoiceLint passive(false);
  LintContext context;
  // With an entry already under the rule's name, report does not create one and meets a string
  // where it expects its own record type.
  context.outputs["passive_voice"] = std::string("not a voice record");
  auto status = passive.check_line(context, line);
  ASSERT_FALSE(status.ok());
  // The error text appears wrapped twice in the string form, so the comparison covers the wrapping
  // as well as the message.
  EXPECT_EQ(status.error().to_string(), "CheckError(CheckError(\"Failed to downcast VoiceLintOutput\"))");
  // A line with nothing to report never looks at the entry.
  auto quiet = builder.line({{"本件", kHonken}});
  EXPECT_TRUE(passive.check_line(context, quiet).ok());
}

}  // namespace
}  // namespace voice_lint
