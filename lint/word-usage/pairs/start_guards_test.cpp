// The built-in rules tried only at tokens that can start a match of them give
// exactly the findings of the rules tried at every token, over lines the real
// analyser cuts: every wording of the pair table, found and suggested, alone
// and in a sentence, and lines of contract text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "lint/word-usage/linter/embedded.hpp"
#include "lint/word-usage/matcher/rule_runner.hpp"
#include "lint/word-usage/pairs/pairs.hpp"
#include "lint/word-usage/rule-language/environment.hpp"

namespace word_usage::pairs {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StartGuards, BuiltInRulesFindTheSameAsWithoutGuards) {
  auto analyser = Analyser::create();
  ASSERT_TRUE(analyser.ok()) << analyser.error();
  auto rows = parse_pair_table(read_file(WORD_USAGE_DATA_DIR "/word-pairs.tsv"));
  ASSERT_TRUE(rows.ok()) << rows.error();
  word_usage::rule_language::CompiledEnvironment env = word_usage::rule_language::Environment::compile(
      "", word_usage::rule_language::load_source_text(word_usage::linter::embedded_rules()));
  const matcher::RuleStartIndex index = matcher::RuleStartIndex::build(env.message_rules, *env.scopes.arena);
  matcher::RuleStartIndex unguarded = index;
  unguarded.guards = matcher::StartGuards{};
  unguarded.first_tests.clear();
  std::printf("rules %zu, tried at every token %zu, of them guarded %zu\n", env.message_rules.size(),
              index.unrestricted.size(), index.guards.guarded_count());
  // The partial-match rules and the rules of single characters are guarded.
  EXPECT_GT(index.guards.guarded_count(), 0u);

  std::vector<std::string> lines = {
      "第１条　甲は、乙に対し、本契約に基づく債務を履行する。",
      "ただし甲は乙に通知する。この場合において甲は乙に通知する。",
      "甲は（乙（丙））に「通知」する。「甲は乙」に通知する（。",
      "、甲，乙及び丙。。（）「」〔〕｛｝",
      "藺草を敷き、一挺の鋸で木材を切る。世間並みの生活",
      "申込みを行ない、これを落し、鼠と駱駝と藺を見る。",
      "金１，０００円を支払う。",
      "",
  };
  for (const PairRow& row : *rows) {
    for (const std::string& w : {row.found, row.suggested}) {
      lines.push_back(w);
      lines.push_back("甲は、" + w + "を確認する。");
      lines.push_back(w + "の" + w + "、" + w);
    }
  }
  matcher::ParseContext a(env.scopes.arena), b(env.scopes.arena);
  std::size_t findings = 0;
  for (const std::string& text : lines) {
    SCOPED_TRACE(text);
    auto tokens = (*analyser)->tokens(text);
    ASSERT_TRUE(tokens.ok()) << tokens.error();
    auto guarded = matcher::match_line(env.message_rules, index, a, std::nullopt, *tokens);
    auto plain = matcher::match_line(env.message_rules, unguarded, b, std::nullopt, *tokens);
    ASSERT_EQ(guarded.ok(), plain.ok());
    if (!guarded.ok()) {
      EXPECT_EQ(guarded.error(), plain.error());
      continue;
    }
    ASSERT_EQ(guarded->captures.size(), plain->captures.size());
    for (std::size_t r = 0; r < plain->captures.size(); ++r) {
      ASSERT_EQ(guarded->captures[r].size(), plain->captures[r].size()) << env.message_rules[r].name;
      for (std::size_t k = 0; k < plain->captures[r].size(); ++k) {
        EXPECT_EQ(guarded->captures[r][k]->positions, plain->captures[r][k]->positions);
        ++findings;
      }
    }
  }
  EXPECT_GT(findings, rows->size());
}

}  // namespace
}  // namespace word_usage::pairs
