/*
 * Checks the placeholder rule at three levels: single lines through find, whole runs through
 * summaries and the context's output, and the space folding on its own. Most cases are tables of a
 * line and the findings expected from it, with spans counted in characters and the end exclusive.
 * Further tests cover the size of the term set, term lists that cannot be read, and long
 * repetitive lines.
 */
#include "lint/word-lint/bracketed_placeholders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/test-support/finding_tables.hpp"
#include "lint/test-support/summary_run.hpp"

namespace word_lint::bracketed_placeholders {
namespace {

using lint_core::Level;
using lint_core::LintContext;
using lint_core::PlaceholderOutput;
using lint_core::Span;

using namespace finding_tables;

// Block 0 and offset 0 make the reported spans equal to positions within the line itself.
std::vector<Found> found(const BracketedPlaceholderLint& rule, const std::string& line) {
  std::vector<lint_core::Lint> lints;
  rule.find(line, 0, 0, lints);
  return finding_tables::words_of(lints);
}

TEST(BracketedPlaceholders, Placeholders) {
  const BracketedPlaceholderLint rule;
  // An empty list means the line must give no finding. In the last case the literal is split
  // before B, since "\xffB" would be read as one longer hex escape.
  const LineCase cases[] = {
      {"[DATE]", {{"[DATE]", 0, 6}}},
      {"{PARTY NAME}", {{"{PARTY NAME}", 0, 12}}},
      {"<SELLER>", {{"<SELLER>", 0, 8}}},
      // Terms in any case, spaces folded.
      {"[Effective Date]", {{"[Effective Date]", 0, 16}}},
      {"[effective    date]", {{"[effective    date]", 0, 19}}},
      {"[ effective\tdate ]", {{"[ effective\tdate ]", 0, 18}}},
      {"[effective\u3000date] [effective\u00a0date]", {{"[effective\u3000date]", 0, 16}, {"[effective\u00a0date]", 17, 33}}},
      {"[cross-reference]", {{"[cross-reference]", 0, 17}}},
      // Full case mapping: the ligature ﬁ reads FI in capitals.
      {"[\uFB01eld]", {{"[\uFB01eld]", 0, 6}}},
      // Capitals (● for a blank) without being a term.
      {"[Company]", {}},
      {"[COMPANY]", {{"[COMPANY]", 0, 9}}},
      {"[PARTY A]", {{"[PARTY A]", 0, 9}}},
      {"[●●●]", {{"[●●●]", 0, 5}}},
      {"[1]", {}},
      {"[Date 1]", {}},
      {"[PARTY_NAME]", {}},
      {"[ÉTAT]", {}},
      // Empty content passes the capitals test.
      {"[] [ ] <>", {{"[]", 0, 2}, {"[ ]", 3, 6}, {"<>", 7, 9}}},
      // The brackets must pair.
      {"[Date>", {}},
      {"{DATE]", {}},
      {"[DATE>]", {}},
      {"(DATE)", {}},
      {"[N/A]", {}},
      // The content stops at the first closing bracket; an opening bracket
      // inside breaks the match.
      {"[A [B]", {{"[B]", 3, 6}}},
      {"[DATE]]", {{"[DATE]", 0, 6}}},
      {"See [DATE] and [Amount].", {{"[DATE]", 4, 10}, {"[Amount]", 15, 23}}},
      {"価格は[PRICE]とする", {{"[PRICE]", 3, 10}}},
      {"", {}},
      // Bytes that are no UTF-8 end a content, and count as one character each.
      {"\xff[DATE]\xc3[A\xff" "B]", {{"[DATE]", 1, 7}}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(found(rule, c.line), c.expected) << c.line;
}

TEST(BracketedPlaceholders, TheBuiltInTerms) {
  // The default constructor loads the built-in lists, so a change to those lists can alter the
  // numbers below.
  const BracketedPlaceholderLint rule;
  // 133 entries over the twelve classes, three of them in two classes.
  EXPECT_EQ(rule.term_count(), 130u);
  for (const char* term : {"DATE", "FOR AND ON BEHALF OF", "CROSS-REFERENCE", "KPI", "SEAL", "TAX ID"}) {
    EXPECT_TRUE(rule.is_term(term)) << term;
  }
  // The lookup itself does not change case; find_words converts the content to capitals before
  // asking.
  EXPECT_FALSE(rule.is_term("date"));
  // [COMPANY] is still reported in the table above, but by the capitals test alone, which is why
  // [Company] is not.
  EXPECT_FALSE(rule.is_term("COMPANY"));
}

TEST(BracketedPlaceholders, UnreadableTermClassesLeaveOnlyTheCapitalsTest) {
  // Each text fails at a different point: no object at all, a string where an array is due, an
  // array at the top level, and a number where a string is due.
  for (const char* json : {"not json", R"({"Date": "DATE"})", R"(["DATE"])", R"({"Date": [1]})"}) {
    const BracketedPlaceholderLint rule(json);
    EXPECT_EQ(rule.term_count(), 0u) << json;
    // [Effective Date] needs the term set and so goes unreported, while [DATE] passes on capitals.
    // It starts at 17, after 16 characters and a space.
    EXPECT_EQ(found(rule, "[Effective Date] [DATE]"), (std::vector<Found>{{"[DATE]", 17, 23}})) << json;
  }
  // A readable list replaces the built-in one, and an empty class is accepted. The lower-case
  // input proves that the match comes from the term, not from the capitals test.
  const BracketedPlaceholderLint own(R"({"Mine": ["COMPANY"], "Other": []})");
  EXPECT_EQ(found(own, "[company]"), (std::vector<Found>{{"[company]", 0, 9}}));
}

TEST(BracketedPlaceholders, FindingsAreWarningsOfTheRunInBlockPlaces) {
  BracketedPlaceholderLint rule;
  LintContext context;
  lint_core::Line first;
  first.text = "Name: [NAME]";
  lint_core::Line second;
  second.text = "Date: [DATE]";
  // The last argument is the index the block gets, which reappears as the first member of the
  // expected span.
  summary_run::run(rule, context, {{first, second}}, 3);
  const auto& lints = std::any_cast<const PlaceholderOutput&>(context.outputs.at("ngword_en")).lints;
  ASSERT_EQ(lints.size(), 2u);
  // The span counts from the block's start: the first line has 12 characters and its line break
  // adds one, so the second begins at 13. [DATE] sits 6 characters into it, giving 19 to 25.
  EXPECT_EQ(lints[1], (lint_core::Lint{"ngword_en", Span{3, 19, 25}, Level::Warning,
                                            "[DATE]: 修正漏れの可能性があります。", "[DATE]"}));
  // The next run starts empty and still hands over its (empty) list.
  LintContext next;
  summary_run::run(rule, next, {});
  EXPECT_TRUE(std::any_cast<const PlaceholderOutput&>(next.outputs.at("ngword_en")).lints.empty());
}

TEST(BracketedPlaceholders, NormalizeSpaces) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The cases cover empty and all-space input, which both give an empty string, and runs that mix
  // several Unicode spaces, which fold into one ASCII space.
  const Case cases[] = {{"", ""},
                        {"   ", ""},
                        {" a  b ", "a b"},
                        {"a\u3000\u00a0\u2003b", "a b"},
                        {"a\nb\tc", "a b c"},
                        {"前　文", "前 文"}};
  for (const Case& c : cases) EXPECT_EQ(normalize_spaces(c.in), c.out) << c.in;
}

TEST(BracketedPlaceholders, HostileLinesEndWithoutACrash) {
  const BracketedPlaceholderLint rule;
  // The number is how many findings each repeat of the unit must give. Only "[A]" gives one: the
  // first two units and "[a b " never close a bracket, and "[A>" matches the pattern but does not
  // pair.
  const RepeatCase cases[] = {{"opening brackets", "[", 0}, {"mixed brackets", "[<{", 0}, {"unpaired", "[A>", 0},
                              {"placeholders", "[A]", 1},   {"term-like", "[a b ", 0}};
  for (const RepeatCase& c : cases) {
    const std::string line = finding_tables::repeated_line(c.unit);
    std::vector<lint_core::Lint> lints;
    rule.find(line, 0, 0, lints);
    // Dividing first gives the number of whole units in the line, so the expected count follows
    // whatever length repeated_line chooses.
    EXPECT_EQ(lints.size(), line.size() / c.unit.size() * c.per_unit) << c.what;
  }
}

}  // namespace
}  // namespace word_lint::bracketed_placeholders
