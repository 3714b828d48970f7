// The parser's TRACE records, in a program of their own because installing
// the logging pipeline is once per process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lint/word-usage/rule-language/parser.hpp"
#include "platform/log/log.hpp"

namespace word_usage::rule_language {
namespace {

// Checks the target itself, so a record from elsewhere in the process cannot disturb the exact
// comparison of messages.
struct Recorder : platform::log::Sink {
  std::vector<std::string> messages;  // TRACE records of the parser
  std::size_t other_levels = 0;       // its records at any other level
  void on_event(const platform::log::EventRecord& record) override {
    if (record.target != "youjiyougo_dsl::parser") return;
    if (record.level == platform::log::Level::Trace) {
      messages.emplace_back(record.message);
    } else {
      ++other_levels;
    }
  }
  void on_span_end(const platform::log::SpanData&) override {}
};

TEST(RuleParserLog, EatingRecordsEveryConsumedToken) {
  auto recorder = std::make_shared<Recorder>();
  platform::log::add_sink(recorder);
  // Everything is off except the parser's target, which is let through down to TRACE, so a DEBUG
  // record would reach the recorder too and be counted in other_levels.
  ASSERT_TRUE(platform::log::install(*platform::log::Filter::parse("off,youjiyougo_dsl::parser=trace")));

  const auto items = RuleParser("phrase p: A;\nenum e [];").parse_items();
  ASSERT_EQ(items.size(), 2u);
  const std::vector<std::string> expected = {
      "parse_phrase",
      "Eating Token { kind: Phrase, line: 1, column: 1, pos: 0 }",
      "Eating Token { kind: Ident(\"p\"), line: 1, column: 8, pos: 7 }",
      "Eating Token { kind: Colon, line: 1, column: 9, pos: 8 }",
      "Eating Token { kind: Ident(\"A\"), line: 1, column: 11, pos: 10 }",
      "Eating Token { kind: SemiColon, line: 1, column: 12, pos: 11 }",
      "Eating Token { kind: Enum, line: 2, column: 1, pos: 13 }",
      "Eating Token { kind: Ident(\"e\"), line: 2, column: 6, pos: 18 }",
      "Eating Token { kind: OpenBracket, line: 2, column: 8, pos: 20 }",
      "Eating Token { kind: CloseBracket, line: 2, column: 9, pos: 21 }",
      "Eating Token { kind: SemiColon, line: 2, column: 10, pos: 22 }",
  };
  EXPECT_EQ(recorder->messages, expected);
  EXPECT_EQ(recorder->other_levels, 0u);  // one record per token: never at DEBUG

  // The sink stays installed, so the old messages have to go before front() can be the first
  // record of the next parse.
  recorder->messages.clear();
  RuleParser("condition c: x;").parse_items();
  ASSERT_FALSE(recorder->messages.empty());
  EXPECT_EQ(recorder->messages.front(), "parse_condition");
}

}  // namespace
}  // namespace word_usage::rule_language
