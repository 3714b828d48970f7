#include "lint/word-lint/placeholder_marks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/core/parse.hpp"
#include "lint/core/simple_tokenizer.hpp"
#include "lint/test-support/finding_tables.hpp"
#include "lint/test-support/summary_run.hpp"

namespace word_lint::placeholder_marks {
namespace {

using lint_core::Level;
using lint_core::Lint;
using lint_core::LintContext;
using lint_core::PlaceholderOutput;
using lint_core::Span;

using namespace finding_tables;

std::unique_ptr<PlaceholderMarkLint> make() {
  auto rule = PlaceholderMarkLint::create();
  EXPECT_TRUE(rule.ok());
  return std::move(rule).value();
}

// Runs one block of lines and returns what the rule handed over.
std::vector<lint_core::Lint> run(PlaceholderMarkLint& rule, const std::vector<std::string>& lines,
                                 std::uint64_t block = 0) {
  std::vector<lint_core::Line> parsed(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) parsed[i].text = lines[i];
  LintContext context;
  summary_run::run(rule, context, {parsed}, block);
  return std::any_cast<const PlaceholderOutput&>(context.outputs.at("ng_word")).lints;
}

std::vector<Found> found(PlaceholderMarkLint& rule, const std::string& line) {
  return finding_tables::words_of(run(rule, {line}));
}

TEST(PlaceholderMarks, TheBuiltInMarks) {
  auto rule = make();
  const std::vector<char32_t> expected = {0x005F, 0x00D7, 0x2573, 0x25B2, 0x25B3, 0x25B4, 0x25B5, 0x25CB, 0x25CF,
                                          0x25EF, 0x2613, 0x26AA, 0x26AB, 0x26AC, 0x2715, 0x3007, 0xFF3F, 0xFFEE};
  EXPECT_EQ(rule->marks(), expected);
}

TEST(PlaceholderMarks, FindingOfAContractLine) {
  auto rule = make();
  auto lints = run(*rule, {"甲は金○○円を支払う。"}, 4);
  ASSERT_EQ(lints.size(), 1u);
  EXPECT_EQ(lints[0], (lint_core::Lint{"ng_word", Span{4, 3, 5}, Level::Error,
                                            "○○: 修正漏れの可能性があります。", "○○"}));
}

TEST(PlaceholderMarks, Runs) {
  auto rule = make();
  const LineCase cases[] = {
      {"○●", {{"○", 0, 1}, {"●", 1, 2}}},
      {"○ ○", {{"○", 0, 1}, {"○", 2, 3}}},
      {"氏名＿＿＿＿＿", {{"＿＿＿＿＿", 2, 7}}},
      {"3×4", {{"×", 1, 2}}},
      {"〇〇株式会社と△△△", {{"〇〇", 0, 2}, {"△△△", 7, 10}}},
      {"⚪⚫⚬￮☓╳✕▲▴▵◯", {{"⚪", 0, 1}, {"⚫", 1, 2}, {"⚬", 2, 3}, {"￮", 3, 4}, {"☓", 4, 5}, {"╳", 5, 6},
                           {"✕", 6, 7}, {"▲", 7, 8}, {"▴", 8, 9}, {"▵", 9, 10}, {"◯", 10, 11}}},
      // A single underscore joins the parts of a word; a longer run is a blank.
      {"snake_case__name", {{"__", 10, 12}}},
      {"_lead trail_ a_b", {{"_", 0, 1}, {"_", 11, 12}}},
      {"契約書_最終版.docx", {}},
      // Marks used as ordinary notation: the kanji zero in a numeral, the
      // circle typed for it between numerals, the minus sign of an amount.
      {"二〇二五年四月一日", {}},
      {"金一〇〇〇円", {}},
      {"二○二五年", {}},
      {"一○", {{"○", 1, 2}}},
      {"令和〇年〇月", {{"〇", 2, 3}, {"〇", 4, 5}}},
      {"〇一", {{"〇", 0, 1}}},
      {"△５０，０００円 ▲120", {}},
      {"△△50 △円", {{"△△", 0, 2}, {"△", 5, 6}}},
      {"", {}},
      {"印なし。", {}},
      // Characters that share a lead byte with a mark but are no mark.
      {"□■◇÷", {}},
      // Bytes that are no UTF-8, counted as the framework counts characters:
      // a stray lead byte is one, a stray continuation byte none; a
      // truncated mark is no mark.
      {"\xff○\xe2\x97", {{"○", 1, 2}}},
      {"○\x8f○", {{"○", 0, 1}, {"○", 1, 2}}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(found(*rule, c.line), c.expected) << c.line;
}

TEST(PlaceholderMarks, EmailAddressesAreExempt) {
  auto rule = make();
  const LineCase cases[] = {
      {"foo_bar@example.com", {}},
      {"連絡先: foo_bar@example.com ○ と ○", {{"○", 25, 26}, {"○", 29, 30}}},
      // A run that ends right where an address starts, or starts right where one ends.
      {"○○a@example.com", {}},
      {"a@example.com○", {}},
      {"○○ a@example.com", {{"○○", 0, 2}}},
      {"a@example.com ○", {{"○", 14, 15}}},
      // Overlapping the address: the run of underscores reaches into it.
      {"__x@example.com__", {}},
      // An at sign without an address around it exempts nothing.
      {"○@○", {{"○", 0, 1}, {"○", 2, 3}}},
      {"_@_ and ○", {{"_", 0, 1}, {"_", 2, 3}, {"○", 8, 9}}},
      // Two addresses: only the run between them that touches neither is kept.
      {"a_b@x.jp ○ c_d@y.jp", {{"○", 9, 10}}},
      {"a_b@x.jp ＿ and c_d@y.jp", {{"＿", 9, 10}}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(found(*rule, c.line), c.expected) << c.line;
}

TEST(PlaceholderMarks, WebAddressesAreExempt) {
  auto rule = make();
  const LineCase cases[] = {
      {"https://example.co.jp/_drafts/a__b.html", {}},
      {"資料 https://example.com/x__y を参照 ＿＿", {{"＿＿", 32, 34}}},
      {"no scheme ://a__b", {{"__", 14, 16}}},
      {"ftp://host/__ and __", {{"__", 18, 20}}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(found(*rule, c.line), c.expected) << c.line;
}

TEST(PlaceholderMarks, EmailRanges) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(email_ranges("no at sign"), Ranges{});
  EXPECT_EQ(email_ranges("@"), Ranges{});
  EXPECT_EQ(email_ranges("x a.b+c@d-e.example.jp, f@g"), (Ranges{{2, 22}, {24, 27}}));
  // A label may not end in a hyphen: the domain stops before it.
  EXPECT_EQ(email_ranges("a@b-.c"), (Ranges{{0, 3}}));
}

TEST(PlaceholderMarks, LinesAreRememberedAndMovedToTheirPlace) {
  auto rule = make();
  const std::string line = "氏名：○○○○";
  auto first = run(*rule, {"前文", line}, 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].span, (Span{0, 6, 10}));
  EXPECT_EQ(rule->cached_lines(), 1u);  // 前文 has no marks to remember
  // The same line in another request, block and offset.
  auto again = run(*rule, {"別の前文です", "", line}, 7);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].span, (Span{7, 11, 15}));
  EXPECT_EQ(again[0].word, "○○○○");
  EXPECT_EQ(again[0].message, "○○○○: 修正漏れの可能性があります。");
  EXPECT_EQ(rule->cached_lines(), 1u);
}

// A store checks a text too long to keep a part at a time; the findings of
// every part read their words from the whole text, at their own places.
TEST(PlaceholderMarks, ALongTextCheckedInPartsGivesEachLineItsFindings) {
  std::vector<std::string> lines;
  std::string text;
  for (std::size_t i = 0; text.size() <= lint_core::parse::kKeptTextBytes + 5000; ++i) {
    std::string line = i % 997 == 0 ? "氏名：" + std::string(i % 3 + 1, '_') + "、金○○円" : "第" + std::to_string(i) + "条";
    text += line + "\n";
    lines.push_back(std::move(line));
  }
  lint_core::LintStore store(std::make_unique<lint_core::testing::SimpleTokenizer>("ng-word-parts"),
                             lint_core::Language::Ja, false);
  store.add(make());
  const std::vector<std::string> texts{"前文○", text};
  const std::vector<std::uint8_t> masks{1, 1};
  auto out = store.run(texts, masks, false, lint_core::NeverCancelled{});
  ASSERT_TRUE(out.ok()) << out.error().to_string();
  ASSERT_GT(store.summaries_made(), texts.size());  // the long text came in parts

  auto rule = make();
  std::vector<lint_core::Lint> expected = rule->find(texts[0]);
  std::uint64_t offset = 0;
  for (const std::string& line : lines) {
    Lint::extend_rebased(rule->find(line), expected, 1, offset);
    offset += lint_core::char_count(line) + 1;
  }
  ASSERT_GT(expected.size(), 8000u / 997u);
  EXPECT_EQ(std::any_cast<const PlaceholderOutput&>(out->outputs.at("ng_word")).lints, expected);
}

TEST(PlaceholderMarks, LongLinesAreCheckedButNotRemembered) {
  auto rule = make();
  std::string line(PlaceholderMarkLint::kCacheLineBytes, 'x');
  line += "○";
  for (int round = 0; round < 2; ++round) {
    auto lints = run(*rule, {line});
    ASSERT_EQ(lints.size(), 1u);
    EXPECT_EQ(lints[0].span, (Span{0, PlaceholderMarkLint::kCacheLineBytes, PlaceholderMarkLint::kCacheLineBytes + 1}));
  }
  EXPECT_EQ(rule->cached_lines(), 0u);
}

TEST(PlaceholderMarks, EachRunHandsOverItsOwnList) {
  auto rule = make();
  EXPECT_EQ(run(*rule, {"○"}).size(), 1u);
  EXPECT_TRUE(run(*rule, {"なし"}).empty());
}

TEST(PlaceholderMarks, MarkLists) {
  struct Case {
    const char* what;
    std::string json;
    std::vector<char32_t> marks;  // empty: the list is refused
  };
  const Case cases[] = {
      {"one mark", R"(["○"])", {0x25CB}},
      {"repeated marks count once", R"(["_", "○", "_"])", {0x5F, 0x25CB}},
      {"two characters in one entry", R"(["○○"])", {}},
      {"an empty entry", R"([""])", {}},
      {"a number", "[1]", {}},
      {"an object", R"({"a": "○"})", {}},
      {"not JSON", "[", {}},
  };
  for (const Case& c : cases) {
    auto rule = PlaceholderMarkLint::from_mark_list(c.json);
    if (c.marks.empty()) {
      ASSERT_FALSE(rule.ok()) << c.what;
      EXPECT_EQ(rule.error().kind(), lint_core::LintError::Kind::JsonConversionError) << c.what;
    } else {
      ASSERT_TRUE(rule.ok()) << c.what;
      EXPECT_EQ(rule.value()->marks(), c.marks) << c.what;
    }
  }
}

TEST(PlaceholderMarks, HostileLinesEndWithoutACrash) {
  auto rule = make();
  // per_unit 0: the line is one run at the most.
  const RepeatCase cases[] = {{"one long run", "○", 0}, {"alternating marks", "○●", 2}, {"at signs", "@", 0},
                              {"addresses and marks", "a_b@c.jp ○ ", 1}, {"underscores and at signs", "_@", 1}};
  for (const RepeatCase& c : cases) {
    const std::string line = finding_tables::repeated_line(c.unit);
    const std::size_t units = line.size() / c.unit.size();
    auto lints = rule->find(line);
    if (c.per_unit == 0) {
      EXPECT_LE(lints.size(), 1u) << c.what;
    } else {
      EXPECT_EQ(lints.size(), units * c.per_unit) << c.what;
    }
  }
}

}  // namespace
}  // namespace word_lint::placeholder_marks
