// Rule families that no service linter turns on, run by a linter built from a
// configuration that does, over the real tokenizers and embedded dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/linter/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

using linter::CheckOutput;
using linter::LinterConfig;
using lint_core::Lint;
using lint_core::Span;

// Each test starts from the general configuration with six flags cleared here, sets the flags and
// rules of one family, and builds its own linter from the result. The texts then go through
// check(), which hands back the output or an empty one. A family with nothing to report leaves its
// field without a value, so tests look at has_value() before reading findings. Spans are {block,
// start, end}: the index of the text, then a half-open range counted in characters, not bytes.
LinterConfig all_off() {
  LinterConfig c = nima_server::lint_state::general_config();
  // The families tested below are not touched here, so they keep what general_config() gives them
  // until a test sets them.
  c.placeholders = c.consistent_notation = c.missed_corrections_ja = c.missed_corrections_en = false;
  c.reference_resolver_ja = c.reference_resolver_en = false;
  return c;
}

// A failed check is recorded by EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function that
// returns a value. The empty output lets the caller go on, and the test fails even where it
// expects no findings.
CheckOutput check(linter::Linter& linter, const std::vector<std::string>& texts) {
  auto out = linter::check(linter, texts, std::nullopt);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().to_string());
  return out.ok() ? std::move(out).value() : CheckOutput{};
}

TEST(ActiveVoiceLinter, ReportsNounSuruWithAnObjectInItsSentence) {
  LinterConfig config = all_off();
  config.active_voice = true;
  linter::Linter linter = nima_server::lint_state::create_linter(config);
  // Second line of a block: offsets count the first line and its break.
  CheckOutput out = check(linter, {"前文。\n甲は本件を検討します。"});
  ASSERT_TRUE(out.active_voice.has_value());
  ASSERT_EQ(out.active_voice->lints.size(), 1u);
  const Lint& lint = out.active_voice->lints[0];
  EXPECT_EQ(lint.word, "検討します");
  EXPECT_EQ(lint.message, "能動態「検討します」が使われています。文脈に応じて受動態「検討される」も検討できます。");
  // 前文。 and its line break take 4 characters and 甲は本件を takes 5, so the word starts at 9. 検討します is
  // 5 long, which ends the span at 14.
  EXPECT_EQ(lint.span, (Span{0, 4 + 5, 4 + 10}));
  EXPECT_EQ(lint.level, lint_core::Level::Info);
  EXPECT_FALSE(out.passive_voice.has_value());
  // Passive, or without を: nothing, and no entry.
  EXPECT_FALSE(check(linter, {"本件を検討される。", "甲は検討します。"}).active_voice.has_value());
}

TEST(PassiveVoiceLinter, AggressiveReportsVerbsWithoutAnAgent) {
  LinterConfig config = all_off();
  config.passive_voice = true;
  // families_route_test.cpp sends this same sentence to /lint/passive-voice and expects null
  // there.
  config.passive_voice_aggressive = true;
  linter::Linter linter = nima_server::lint_state::create_linter(config);
  CheckOutput out = check(linter, {"本書は書かれる。"});
  ASSERT_TRUE(out.passive_voice.has_value());
  ASSERT_EQ(out.passive_voice->lints.size(), 1u);
  EXPECT_EQ(out.passive_voice->lints[0].word, "書かれる");
  EXPECT_EQ(out.passive_voice->lints[0].span, (Span{0, 3, 7}));
}

}  // namespace

namespace lint_core {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in lint_core, the
// namespace of the type. The message of a match is not printed.
void PrintTo(const NotationUnifyMatch& m, std::ostream* os) {
  *os << m.from << "->" << m.to << " " << m.span.block << ":[" << m.span.start << "," << m.span.end << ")";
}
}  // namespace lint_core

namespace {

using lint_core::NotationUnifyMatch;

TEST(NotationUnifyLinter, JapaneseAndEnglishRules) {
  LinterConfig config = all_off();
  config.notation_unify_ja = true;
  config.notation_unify_en = true;
  // Each rule is {from, to, message}. The rule for 検 must stay silent, because the text has it
  // only inside the longer word 検討.
  config.notation_unify_rules_ja = {{"及び", "および", "ひらがなで書きます"},
                                    {"第3条", "第三条", "漢数字で書きます"},
                                    {"検", "け", "語の一部"}};
  // "e" also begins "e-mail", where the longer rule must win at offset 5, and it occurs inside
  // "Send" and "the", where the token boundaries must reject it.
  config.notation_unify_rules_en = {{"e", "E", "part of a word"}, {"e-mail", "email", "one word"},
                                    {"Party", "party", "lower case"}};
  linter::Linter linter = nima_server::lint_state::create_linter(config);
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<NotationUnifyMatch> expected;
  };
  const Case cases[] = {
      {"Japanese: whole tokens only, never inside the heading number",
       {"第3条　甲及び乙は検討する。\n第3条の定め及び別表"},
       {{{0, 5, 7}, "及び", "および", "ひらがなで書きます"},
        {{0, 15, 18}, "第3条", "第三条", "漢数字で書きます"},
        {{0, 21, 23}, "及び", "および", "ひらがなで書きます"}}},
      {"English: the longest at the leftmost place, then token boundaries",
       {"Send e-mail to the Party."},
       {{{0, 5, 11}, "e-mail", "email", "one word"}, {{0, 19, 24}, "Party", "party", "lower case"}}},
      {"each store searches only its own texts",
       {"甲及び乙。", "The Party agrees."},
       {{{0, 1, 3}, "及び", "および", "ひらがなで書きます"}, {{1, 4, 9}, "Party", "party", "lower case"}}},
  };
  for (const Case& c : cases) {
    CheckOutput out = check(linter, c.texts);
    ASSERT_TRUE(out.notation_unify.has_value()) << c.what;
    // The vectors compare in order, so matches must come by block and then by start, whichever
    // language's rules found them.
    EXPECT_EQ(out.notation_unify->matches, c.expected) << c.what;
  }
  EXPECT_FALSE(check(linter, {"甲は乙に支払う。"}).notation_unify.has_value());
}

TEST(NotationUnifyLinter, AnEmptyFromStopsTheLinterBeingBuilt) {
  LinterConfig config = all_off();
  config.notation_unify_en = true;
  config.notation_unify_rules_en = {{"Party", "party", "m"}, {"", "x", "m"}};
  // A hand-written try block is used because the text of the exception is checked too.
  try {
    (void)nima_server::lint_state::create_linter(config);
    ADD_FAILURE() << "built";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to create linter: CheckError(CheckError(", 0), 0u) << e.what();
  }
  // The same rules stay unused while the flag is clear.
  config.notation_unify_en = false;
  linter::Linter linter = nima_server::lint_state::create_linter(config);
  EXPECT_FALSE(check(linter, {"The Party agrees."}).notation_unify.has_value());
}

}  // namespace
