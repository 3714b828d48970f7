// Rule families that no service linter turns on, run by a linter built from a
// configuration that does, over the real tokenizers and embedded dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/vorn-lint/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

using vorn_lint::CheckOutput;
using vorn_lint::LinterConfig;
using vorn_lint_core::Lint;
using vorn_lint_core::Span;

LinterConfig all_off() {
  LinterConfig c = nima_server::lint_state::general_config();
  c.ng_word = c.unamiously = c.oversight_ja = c.oversight_en = false;
  c.reference_resolver_ja = c.reference_resolver_en = false;
  return c;
}

CheckOutput check(vorn_lint::Linter& linter, const std::vector<std::string>& texts) {
  auto out = vorn_lint::check(linter, texts, std::nullopt);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().to_string());
  return out.ok() ? std::move(out).value() : CheckOutput{};
}

TEST(ActiveVoiceLinter, ReportsNounSuruWithAnObjectInItsSentence) {
  LinterConfig config = all_off();
  config.active_voice = true;
  vorn_lint::Linter linter = nima_server::lint_state::create_linter(config);
  // Second line of a block: offsets count the first line and its break.
  CheckOutput out = check(linter, {"前文。\n甲は本件を検討します。"});
  ASSERT_TRUE(out.active_voice.has_value());
  ASSERT_EQ(out.active_voice->lints.size(), 1u);
  const Lint& lint = out.active_voice->lints[0];
  EXPECT_EQ(lint.word, "検討します");
  EXPECT_EQ(lint.message, "能動態「検討します」が使われています。文脈に応じて受動態「検討される」も検討できます。");
  EXPECT_EQ(lint.span, (Span{0, 4 + 5, 4 + 10}));
  EXPECT_EQ(lint.level, vorn_lint_core::Level::Info);
  EXPECT_FALSE(out.passive_voice.has_value());
  // Passive, or without を: nothing, and no entry.
  EXPECT_FALSE(check(linter, {"本件を検討される。", "甲は検討します。"}).active_voice.has_value());
}

TEST(PassiveVoiceLinter, AggressiveReportsVerbsWithoutAnAgent) {
  LinterConfig config = all_off();
  config.passive_voice = true;
  config.passive_voice_aggressive = true;
  vorn_lint::Linter linter = nima_server::lint_state::create_linter(config);
  CheckOutput out = check(linter, {"本書は書かれる。"});
  ASSERT_TRUE(out.passive_voice.has_value());
  ASSERT_EQ(out.passive_voice->lints.size(), 1u);
  EXPECT_EQ(out.passive_voice->lints[0].word, "書かれる");
  EXPECT_EQ(out.passive_voice->lints[0].span, (Span{0, 3, 7}));
}

}  // namespace
