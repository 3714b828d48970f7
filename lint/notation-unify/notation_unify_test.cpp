/*
 * Checks the notation rule on hand-built token lines, so the token boundaries are fixed by each
 * test and not by a tokenizer. make builds a rule, and run plays the engine's part: reset,
 * check_line for each line with a growing character offset, then check_document_end, whose output
 * is read back from the context. The tests cover both search modes, the boundary filter, repeated
 * `from` texts, heading numbers, reuse of one rule and a failing build.
 */
#include "lint/notation-unify/notation_unify.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/log/log.hpp"
#include "lint/test-support/hand_tokens.hpp"
#include "lint/test-support/log_capture.hpp"

namespace lint_core {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// NotationUnifyMatch. A failed comparison then prints like AB->ab 1:[0,2).
void PrintTo(const NotationUnifyMatch& m, std::ostream* os) {
  *os << m.from << "->" << m.to << " " << m.span.block << ":[" << m.span.start << "," << m.span.end << ")";
}
}  // namespace lint_core

namespace notation_unify {
namespace {

using hand_tokens::Piece;
using lint_core::NotationUnifyMatch;
using lint_core::NotationUnifyOutput;
using lint_core::Span;
using Mode = NotationUnifySearchMode;

// Tokens whose features do not matter here.
const std::string kAny = "名詞,一般,*,*,*,*,*,*,*";

// The pieces follow each other without a gap; a test that needs text between tokens writes its
// pieces out with a third field.
std::vector<Piece> words(std::initializer_list<const char*> surfaces) {
  std::vector<Piece> out;
  for (const char* s : surfaces) out.push_back({s, kAny});
  return out;
}

// Runs the lines as one block and returns the matches handed over.
std::vector<NotationUnifyMatch> run(NotationUnifyLint& rule, const std::vector<lint_core::Line>& lines) {
  rule.reset();
  lint_core::LintContext context;
  // A block index other than 0 shows that spans take it from the context.
  context.block_index = 1;
  for (const auto& line : lines) {
    EXPECT_TRUE(rule.check_line(context, line).ok());
    // The extra 1 stands for the line break, so a line of 8 characters puts the next one at offset
    // 9.
    context.char_offset += lint_core::char_count(line.text) + 1;
  }
  EXPECT_TRUE(rule.check_document_end(context).ok());
  // `at` throws if the rule stored nothing, and the cast throws if it stored another type. The
  // matches are copied out before the context is destroyed.
  return std::any_cast<const NotationUnifyOutput&>(context.outputs.at("notation_unify")).matches;
}

std::unique_ptr<NotationUnifyLint> make(std::vector<NotationUnifyRule> rules, Mode mode) {
  auto built = NotationUnifyLint::create(std::move(rules), mode);
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

TEST(NotationUnify, Occurrences) {
  hand_tokens::Builder b;
  const NotationUnifyRule ab{"AB", "ab", "use ab"};
  const NotationUnifyRule abc{"ABC", "abc", "use abc"};
  struct Case {
    const char* what;
    std::vector<NotationUnifyRule> rules;
    Mode mode;
    std::vector<Piece> line;
    std::vector<NotationUnifyMatch> expected;
  };
  // The boundary filter runs after the search. For A|B|CD, leftmost-longest finds ABC, whose end
  // at 3 lies inside CD, and the shorter AB is not tried in its place. For A|BC, the overlapping
  // search finds both, and only AB, ending inside BC, is dropped.
  const Case cases[] = {
      {"overlapping: AB (ends first) then ABC", {ab, abc}, Mode::Overlapping, words({"A", "B", "C"}),
       {{{1, 0, 2}, "AB", "ab", "use ab"}, {{1, 0, 3}, "ABC", "abc", "use abc"}}},
      {"leftmost-longest: only ABC", {ab, abc}, Mode::LeftmostLongest, words({"A", "B", "C"}),
       {{{1, 0, 3}, "ABC", "abc", "use abc"}}},
      {"an occurrence ending inside a token is dropped", {ab, abc}, Mode::Overlapping, words({"A", "BC"}),
       {{{1, 0, 3}, "ABC", "abc", "use abc"}}},
      {"an occurrence starting inside a token is dropped", {{"BC", "bc", "m"}}, Mode::Overlapping,
       words({"AB", "C"}), {}},
      {"leftmost-longest takes ABC even when only AB would stand on boundaries", {ab, abc}, Mode::LeftmostLongest,
       words({"A", "B", "CD"}), {}},
      {"the last rule with a repeated from is reported, once",
       {{"甲", "乙", "first"}, {"丙", "丁", "other"}, {"甲", "戊", "second"}}, Mode::Overlapping,
       words({"甲", "と", "甲"}),
       {{{1, 0, 1}, "甲", "戊", "second"}, {{1, 2, 3}, "甲", "戊", "second"}}},
      {"text between tokens: boundaries are the tokens' own",
       {{"及び", "および", "m"}}, Mode::LeftmostLongest, {{"甲", kAny}, {"及び", kAny, " "}, {"乙", kAny, " "}},
       {{{1, 2, 4}, "及び", "および", "m"}}},
      {"overlapping occurrences of one text", {{"ああ", "x", "m"}}, Mode::Overlapping, words({"あ", "あ", "あ"}),
       {{{1, 0, 2}, "ああ", "x", "m"}, {{1, 1, 3}, "ああ", "x", "m"}}},
      {"the same, leftmost-longest", {{"ああ", "x", "m"}}, Mode::LeftmostLongest, words({"あ", "あ", "あ"}),
       {{{1, 0, 2}, "ああ", "x", "m"}}},
      {"a line without tokens", {ab}, Mode::Overlapping, {}, {}},
  };
  for (const Case& c : cases) {
    // Each case has a rule of its own, so no case depends on the one before.
    auto rule = make(c.rules, c.mode);
    EXPECT_EQ(run(*rule, {b.line(c.line)}), c.expected) << c.what;
  }
}

TEST(NotationUnify, HeadingNumberIsNotSearchedAndLaterLinesCountTheEarlierOnes) {
  hand_tokens::Builder b;
  auto rule = make({{"第3条", "第三条", "漢数字"}, {"甲", "乙", "m"}}, Mode::Overlapping);
  // The same notation stands in the heading number and after it. Only the second copy may be
  // reported, and its start at 4 shows that the three heading characters and the wide space are
  // still counted.
  auto first = b.line({{"第", kAny}, {"3", kAny}, {"条", kAny}, {"第", kAny, "　"}, {"3", kAny}, {"条", kAny}, {"甲", kAny}});
  first.heading_number = std::make_pair(std::uint64_t{0}, std::uint64_t{7});  // "第3条" is 7 bytes
  auto second = b.line({{"甲", kAny}});
  // Line one: 第3条　第3条甲 (8 characters), line two starts at 9.
  EXPECT_EQ(run(*rule, {first, second}),
            (std::vector<NotationUnifyMatch>{{{1, 4, 7}, "第3条", "第三条", "漢数字"},
                                             {{1, 7, 8}, "甲", "乙", "m"},
                                             {{1, 9, 10}, "甲", "乙", "m"}}));
}

TEST(NotationUnify, NoRulesMeansNoAutomatonAndAnEmptyList) {
  hand_tokens::Builder b;
  auto rule = make({}, Mode::LeftmostLongest);
  EXPECT_FALSE(rule->has_automaton());
  // run reads the output with `at`, so this also shows that an empty list is stored and not left
  // out.
  EXPECT_TRUE(run(*rule, {b.line(words({"A"}))}).empty());
}

TEST(NotationUnify, EachRunStartsEmpty) {
  hand_tokens::Builder b;
  auto rule = make({{"A", "a", "m"}}, Mode::Overlapping);
  EXPECT_EQ(run(*rule, {b.line(words({"A"}))}).size(), 1u);
  // The second line holds no A, so a match kept from the first run would make this 1.
  EXPECT_EQ(run(*rule, {b.line(words({"B"}))}).size(), 0u);
}

TEST(NotationUnify, AnEmptyFromFailsTheBuildWithAnErrorEvent) {
  // The capture must be in place before create runs, as the error is logged during the build.
  const auto sink = log_capture::capture_warnings();
  for (Mode mode : {Mode::Overlapping, Mode::LeftmostLongest}) {
    // One valid rule stands beside the empty one: a single bad `from` fails the whole build.
    auto built = NotationUnifyLint::create({{"A", "a", "m"}, {"", "x", "m"}}, mode);
    log_capture::expect_check_error_logged(built, *sink,
                                           "ERROR notation_unify Failed to build DAAC for notation_unify: ");
  }
}

}  // namespace
}  // namespace notation_unify
