/*
 * Pins the JSON form of check results by comparing encoded text with exact expected strings. One
 * test runs a real linter with no rules enabled, one encodes single records, and one encodes
 * hand-built CheckOutput values through append_json_text. Because whole strings are compared, a
 * change in key order, key spelling, escaping or the treatment of absent outputs shows up as a
 * failure.
 */
#include "lint/linter/json.hpp"

#include <gtest/gtest.h>

#include "lint/core/simple_tokenizer.hpp"
#include "platform/json/write.hpp"

namespace linter {
namespace {

namespace core = lint_core;

// Encodes a record on its own, without the size estimate, so a failure here points to the record's
// declared fields or the encoder.
template <class T>
std::string json_of(const T& value) {
  std::string out;
  platform::json::encode(out, value);
  return out;
}

TEST(Json, EmptyCheckIsAllNullWithSortedKeys) {
  // Every flag is false and every list empty, so create registers no rule. The values are
  // positional and must follow the declaration order of LinterConfig when a member is added there.
  LinterConfig config{false, false, false, {}, false, false, false, false, false, false, false, {}, {}, false, false, false};
  auto linter = create(config, std::make_unique<core::testing::SimpleTokenizer>("json-ja"),
                       std::make_unique<core::testing::SimpleTokenizer>("json-en"));
  // An assertion that ends the test is needed here, since linter.value() is used next.
  ASSERT_TRUE(linter.ok());
  auto out = check(linter.value(), {}, std::nullopt);
  ASSERT_TRUE(out.ok());
  // All nine keys must appear although nothing was found, so readers of the reply can rely on
  // their presence.
  EXPECT_EQ(to_json_text(out.value()),
            R"({"active_voice":null,"document":null,"ng_word":null,"notation_unify":null,"oversight":null,)"
            R"("passive_voice":null,"reference_resolver":null,"unamiously":null,"youjiyougo":null})");
}

TEST(Json, RecordForms) {
  // The members are block, start and end, while the keys are written as block, end, start. Three
  // different numbers make a mix-up visible: the text must read "end":5,"start":2.
  const core::Span span{0, 2, 5};
  const core::Lint lint{"rule", span, core::Level::Warning, "msg", "w"};
  struct Case {
    const char* label;
    std::string text;
    const char* want;
  };
  // The texts are encoded while this array is built, before the loop runs. Between them the rows
  // cover the three levels, default spans of zeros, an empty occurrence list and a line without
  // tokens.
  const Case cases[] = {
      {"finding", json_of(lint),
       R"({"level":"Warning","message":"msg","name":"rule","span":{"block":0,"end":5,"start":2},"word":"w"})"},
      {"no findings", json_of(core::PlaceholderOutput{}), R"({"lints":[]})"},
      {"levels",
       json_of(core::VoiceLintOutput{{core::Lint{"", {}, core::Level::Error, "", ""},
                                      core::Lint{"", {}, core::Level::Info, "", ""}}}),
       R"({"lints":[{"level":"Error","message":"","name":"","span":{"block":0,"end":0,"start":0},"word":""},)"
       R"({"level":"Info","message":"","name":"","span":{"block":0,"end":0,"start":0},"word":""}]})"},
      {"inconsistency",
       json_of(core::InconsistencyOutput{{core::Inconsistency{"k", {core::InconsistentItem{"t", {span}, 2}}}}}),
       R"({"inconsisitencies":[{"items":[{"count":2,"spans":[{"block":0,"end":5,"start":2}],"text":"t"}],"key":"k"}]})"},
      {"reference resolver",
       json_of(core::ReferenceResolverOutput{
           {core::Definition{{"甲", span}, {"株式会社", span}, {span}, {}}}, {core::UndefinedReferrer{"乙", span}}}),
       R"({"definitions":[{"referee":{"span":{"block":0,"end":5,"start":2},"text":"株式会社"},"referee_occurrence":[],)"
       R"("referrer":{"span":{"block":0,"end":5,"start":2},"text":"甲"},"referrer_occurrence":[{"block":0,"end":5,"start":2}]}],)"
       R"("undefined_referrers":[{"span":{"block":0,"end":5,"start":2},"text":"乙"}]})"},
      {"notation unify", json_of(core::NotationUnifyOutput{{core::NotationUnifyMatch{span, "a", "b", "m"}}}),
       R"({"matches":[{"from":"a","message":"m","span":{"block":0,"end":5,"start":2},"to":"b"}]})"},
      {"document",
       json_of(core::OutputDocument{{core::OutputBlock{{core::OutputLine{{core::OutputToken{"甲", {"名詞", "一般"}}}},
                                                        core::OutputLine{}}}}}),
       R"({"blocks":[{"lines":[{"tokens":[{"features":["名詞","一般"],"surface":"甲"}]},{"tokens":[]}]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The left side is a std::string, so the characters are compared and not the pointers. A
    // mismatch does not stop the remaining cases, and the trace names the row.
    EXPECT_EQ(c.text, c.want);
  }
}

// Every output, absent, empty and filled, with text that needs escaping: the
// whole reply byte for byte.
TEST(Json, WholeReplies) {
  const core::Span span{3, 2, 5};
  const core::Lint lint{"rule", span, core::Level::Info, "say \"no\"\n\t\x01", "w\\"};
  CheckOutput some;
  // Present but empty, so it must be written as {"lints":[]} while the unset outputs beside it are
  // null.
  some.placeholders = core::PlaceholderOutput{};
  some.word_usage = core::WordUsageOutput{{lint}};
  CheckOutput full;
  full.document = core::OutputDocument{
      {core::OutputBlock{{core::OutputLine{{core::OutputToken{"甲", {"名詞", "一般"}}}}, core::OutputLine{}}}}};
  // Two findings in one list check the comma between elements, and the second has its own span and
  // level so the two cannot be confused.
  full.placeholders = core::PlaceholderOutput{{lint, core::Lint{"ng", {1, 0, 2}, core::Level::Error, "m", "NG"}}};
  full.consistent_notation =
      core::InconsistencyOutput{{core::Inconsistency{"k", {core::InconsistentItem{"t", {span, span}, 2}}}}};
  // An entry without items must still be written, with "items":[] before its key.
  full.missed_corrections = core::InconsistencyOutput{{core::Inconsistency{"o", {}}}};
  // The referrer has one occurrence and the referee two, so exchanging the two lists would change
  // the text.
  full.reference_resolver = core::ReferenceResolverOutput{
      {core::Definition{{"甲", span}, {"株式会社", span}, {span}, {span, span}}}, {core::UndefinedReferrer{"乙", span}}};
  full.word_usage = core::WordUsageOutput{{lint}};
  full.notation_unify = core::NotationUnifyOutput{{core::NotationUnifyMatch{span, "a", "b", "m"}}};
  full.passive_voice = core::VoiceLintOutput{{lint}};
  full.active_voice = core::VoiceLintOutput{};
  // In a raw literal the backslashes stand for themselves, so this is the escaped text exactly as
  // the reply holds it. Its span has block 3, unlike the single-record test.
  const std::string escaped_lint =
      R"({"level":"Info","message":"say \"no\"\n\t\u0001","name":"rule","span":{"block":3,"end":5,"start":2},"word":"w\\"})";
  const std::string s = R"({"block":3,"end":5,"start":2})";
  struct Case {
    const char* label;
    // Points to the local outputs above, which outlive the loop, so the large values are not
    // copied into the table.
    const CheckOutput* output;
    std::string want;
  };
  const Case cases[] = {
      {"some", &some,
       R"({"active_voice":null,"document":null,"ng_word":{"lints":[]},"notation_unify":null,"oversight":null,)"
       R"("passive_voice":null,"reference_resolver":null,"unamiously":null,"youjiyougo":{"lints":[)" +
           escaped_lint + "]}}"},
      {"full", &full,
       R"({"active_voice":{"lints":[]},"document":{"blocks":[{"lines":[{"tokens":[{"features":["名詞","一般"],)"
       R"("surface":"甲"}]},{"tokens":[]}]}]},"ng_word":{"lints":[)" +
           escaped_lint +
           R"(,{"level":"Error","message":"m","name":"ng","span":{"block":1,"end":2,"start":0},"word":"NG"}]},)"
           R"("notation_unify":{"matches":[{"from":"a","message":"m","span":)" +
           s + R"(,"to":"b"}]},"oversight":{"inconsisitencies":[{"items":[],"key":"o"}]},"passive_voice":{"lints":[)" +
           escaped_lint + R"(]},"reference_resolver":{"definitions":[{"referee":{"span":)" + s +
           R"(,"text":"株式会社"},"referee_occurrence":[)" + s + "," + s + R"(],"referrer":{"span":)" + s +
           R"(,"text":"甲"},"referrer_occurrence":[)" + s + R"(]}],"undefined_referrers":[{"span":)" + s +
           R"(,"text":"乙"}]},"unamiously":{"inconsisitencies":[{"items":[{"count":2,"spans":[)" + s + "," + s +
           R"(],"text":"t"}],"key":"k"}]},"youjiyougo":{"lints":[)" + escaped_lint + "]}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starting from a non-empty string checks that append_json_text adds to the buffer instead of
    // replacing its content. The bracket is never closed, because only the text up to the end of
    // the reply is compared.
    std::string out = "[";
    append_json_text(out, *c.output);
    EXPECT_EQ(out, "[" + c.want);
  }
}

}  // namespace
}  // namespace linter
