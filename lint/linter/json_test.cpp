#include "lint/linter/json.hpp"

#include <gtest/gtest.h>

#include "lint/core/simple_tokenizer.hpp"
#include "platform/json/write.hpp"

namespace linter {
namespace {

namespace core = lint_core;

TEST(Json, EmptyCheckIsAllNullWithSortedKeys) {
  LinterConfig config{false, false, false, {}, false, false, false, false, false, false, false, {}, {}, false, false, false};
  auto linter = create(config, std::make_unique<core::testing::SimpleTokenizer>("json-ja"),
                       std::make_unique<core::testing::SimpleTokenizer>("json-en"));
  ASSERT_TRUE(linter.ok());
  auto out = check(linter.value(), {}, std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(to_value(out.value()).dump(),
            R"({"active_voice":null,"document":null,"ng_word":null,"notation_unify":null,"oversight":null,)"
            R"("passive_voice":null,"reference_resolver":null,"unamiously":null,"youjiyougo":null})");
}

TEST(Json, RecordForms) {
  const core::Span span{0, 2, 5};
  const core::Lint lint{"rule", span, core::Level::Warning, "msg", "w"};
  struct Case {
    const char* label;
    nlohmann::json value;
    const char* want;
  };
  const Case cases[] = {
      {"finding", to_value(lint),
       R"({"level":"Warning","message":"msg","name":"rule","span":{"block":0,"end":5,"start":2},"word":"w"})"},
      {"no findings", to_value(core::PlaceholderOutput{}), R"({"lints":[]})"},
      {"levels", nlohmann::json::array({to_value(core::Lint{"", {}, core::Level::Error, "", ""})["level"],
                                        to_value(core::Lint{"", {}, core::Level::Info, "", ""})["level"]}),
       R"(["Error","Info"])"},
      {"inconsistency",
       to_value(core::InconsistencyOutput{{core::Inconsistency{"k", {core::InconsistentItem{"t", {span}, 2}}}}}),
       R"({"inconsisitencies":[{"items":[{"count":2,"spans":[{"block":0,"end":5,"start":2}],"text":"t"}],"key":"k"}]})"},
      {"reference resolver",
       to_value(core::ReferenceResolverOutput{
           {core::Definition{{"甲", span}, {"株式会社", span}, {span}, {}}}, {core::UndefinedReferrer{"乙", span}}}),
       R"({"definitions":[{"referee":{"span":{"block":0,"end":5,"start":2},"text":"株式会社"},"referee_occurrence":[],)"
       R"("referrer":{"span":{"block":0,"end":5,"start":2},"text":"甲"},"referrer_occurrence":[{"block":0,"end":5,"start":2}]}],)"
       R"("undefined_referrers":[{"span":{"block":0,"end":5,"start":2},"text":"乙"}]})"},
      {"notation unify", to_value(core::NotationUnifyOutput{{core::NotationUnifyMatch{span, "a", "b", "m"}}}),
       R"({"matches":[{"from":"a","message":"m","span":{"block":0,"end":5,"start":2},"to":"b"}]})"},
      {"document",
       to_value(core::OutputDocument{{core::OutputBlock{{core::OutputLine{{core::OutputToken{"甲", {"名詞", "一般"}}}},
                                                         core::OutputLine{}}}}}),
       R"({"blocks":[{"lines":[{"tokens":[{"features":["名詞","一般"],"surface":"甲"}]},{"tokens":[]}]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.dump(), c.want);
  }
}

TEST(Json, FilledCheckOutput) {
  CheckOutput out;
  out.placeholders = core::PlaceholderOutput{{core::Lint{"ng", {1, 0, 2}, core::Level::Error, "m", "NG"}}};
  out.word_usage = core::WordUsageOutput{};
  nlohmann::json v = to_value(out);
  EXPECT_EQ(v.size(), 9u);
  EXPECT_EQ(v["ng_word"].dump(),
            R"({"lints":[{"level":"Error","message":"m","name":"ng","span":{"block":1,"end":2,"start":0},"word":"NG"}]})");
  EXPECT_EQ(v["youjiyougo"].dump(), R"({"lints":[]})");
  EXPECT_TRUE(v["passive_voice"].is_null());
  EXPECT_EQ(v.begin().key(), "active_voice");
  EXPECT_FALSE(v.contains("ngword_en"));
}

// The text writer gives what dumping the value form gives, for every record
// and for absent, empty and filled outputs, with text that needs escaping.
TEST(Json, TextIsTheValueFormDumped) {
  const core::Span span{3, 2, 5};
  const core::Lint lint{"rule", span, core::Level::Info, "say \"no\"\n\t\x01", "w\\"};
  std::vector<CheckOutput> outputs(3);
  outputs[1].placeholders = core::PlaceholderOutput{};
  outputs[1].word_usage = core::WordUsageOutput{{lint}};
  CheckOutput& full = outputs[2];
  full.document = core::OutputDocument{
      {core::OutputBlock{{core::OutputLine{{core::OutputToken{"甲", {"名詞", "一般"}}}}, core::OutputLine{}}}}};
  full.placeholders = core::PlaceholderOutput{{lint, core::Lint{"ng", {1, 0, 2}, core::Level::Error, "m", "NG"}}};
  full.consistent_notation =
      core::InconsistencyOutput{{core::Inconsistency{"k", {core::InconsistentItem{"t", {span, span}, 2}}}}};
  full.missed_corrections = core::InconsistencyOutput{{core::Inconsistency{"o", {}}}};
  full.reference_resolver = core::ReferenceResolverOutput{
      {core::Definition{{"甲", span}, {"株式会社", span}, {span}, {span, span}}}, {core::UndefinedReferrer{"乙", span}}};
  full.word_usage = core::WordUsageOutput{{lint}};
  full.notation_unify = core::NotationUnifyOutput{{core::NotationUnifyMatch{span, "a", "b", "m"}}};
  full.passive_voice = core::VoiceLintOutput{{lint}};
  full.active_voice = core::VoiceLintOutput{};
  for (const CheckOutput& out : outputs) {
    EXPECT_EQ(to_json_text(out), platform::json::dump(to_value(out)));
  }
}

}  // namespace
}  // namespace linter
