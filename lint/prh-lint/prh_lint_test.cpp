/*
 * Checks the proofreading rule end to end: decoding a JSON rule file, numbering its sources,
 * refusing patterns at compile time, and checking lines. Most checking cases go through run_text,
 * which compiles the JSON with build and hands one line to run. A run resets the rule, feeds it
 * lines in order while moving the context's character offset, ends the document and reads the
 * findings back from the context. Tokens are cut at byte offsets, whereas expected spans count
 * characters.
 */
#include "lint/prh-lint/prh_lint.hpp"

#include <gtest/gtest.h>

#include <any>

namespace prh_lint {
namespace {

namespace core = lint_core;

ProofreadRules rules_of(std::string_view json) {
  auto rules = decode_rules(json);
  EXPECT_TRUE(rules) << json;
  return rules ? std::move(*rules) : ProofreadRules{};
}

// Google Test's fatal assertions need a function returning void, so a compile failure is recorded
// with ADD_FAILURE and null is returned.
std::unique_ptr<PrhLint> build(std::string_view json) {
  auto lint = PrhLint::create(rules_of(json));
  if (!lint) {
    ADD_FAILURE() << json << ": " << lint.error().to_string();
    return nullptr;
  }
  return std::move(lint).value();
}

// A line with tokens cut at the given byte offsets (none: no tokens).
core::Line line_of(std::string text, std::vector<std::uint64_t> cuts = {}) {
  core::Line line;
  line.text = std::move(text);
  // Each neighbouring pair of cuts makes one token: {0, 3, 9, 12} gives 0-3, 3-9 and 9-12. The k +
  // 1 form keeps an empty list from wrapping round to a huge bound.
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    core::Token token;
    token.index = k;
    token.byte_start = cuts[k];
    token.byte_end = cuts[k + 1];
    line.tokens.push_back(token);
  }
  return line;
}

struct Outcome {
  bool ok = true;
  std::string error;
  PrhLintOutput output;
};

// One store run over the lines of block 0, as the store drives the rule.
Outcome run(PrhLint& lint, const std::vector<core::Line>& lines) {
  core::LintContext context;
  // Several tests reuse one rule for more than one run, so the findings of the previous run must
  // be cleared first.
  lint.reset();
  Outcome out;
  for (const core::Line& line : lines) {
    auto status = lint.check_line(context, line);
    if (!status) {
      out.ok = false;
      out.error = status.error().to_string();
      // The document end is not reached on this path, so nothing has been handed to the context
      // and the findings are read from the rule itself.
      out.output = lint.results();
      return out;
    }
    // The extra one stands for the line break: after a line of 10 characters the next one starts
    // at 11.
    context.char_offset += core::char_count(line.text) + 1;
  }
  EXPECT_TRUE(lint.check_document_end(context));
  // Both at() and the cast throw on a missing entry or another type, so even a run without
  // findings must hand over a list.
  out.output = std::any_cast<const PrhLintOutput&>(context.outputs.at("PrhLint"));
  return out;
}

Outcome run_text(std::string_view json, std::string text) {
  auto lint = build(json);
  if (!lint) return Outcome{false, "no rule", {}};
  return run(*lint, {line_of(std::move(text))});
}

// ---- the rule file

TEST(PrhRules, DecodesFieldsDefaultsAndNulls) {
  auto rules = rules_of(
      R"({"other":1,"rules":[{},)"
      R"({"expected":"e","pattern":null,"patterns":["a","b"],"regexpMustEmpty":null,"message":null,"x":[1]},)"
      R"({"pattern":"","patterns":["z"],"regexpMustEmpty":"$1","options":{"wordBoundary":true,"y":0},"prh":"m"}]})");
  ASSERT_EQ(rules.rules.size(), 3u);
  const ProofreadItem& empty = rules.rules[0];
  EXPECT_EQ(empty.expected, "");
  EXPECT_FALSE(empty.pattern || empty.regexp_must_empty || empty.message);
  EXPECT_TRUE(empty.patterns.empty());
  EXPECT_FALSE(empty.options.word_boundary);
  EXPECT_EQ(rules.rules[1].expected, "e");
  EXPECT_FALSE(rules.rules[1].pattern);
  EXPECT_EQ(rules.rules[1].patterns, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(rules.rules[1].message);
  // An empty string is a value of its own here: only null or a left-out key leaves `pattern`
  // unset.
  EXPECT_EQ(rules.rules[2].pattern, std::optional<std::string>(""));
  EXPECT_EQ(rules.rules[2].regexp_must_empty, std::optional<std::string>("$1"));
  EXPECT_TRUE(rules.rules[2].options.word_boundary);
  EXPECT_EQ(rules.rules[2].message, std::optional<std::string>("m"));
  EXPECT_TRUE(decode_rules(R"({"rules":[]} )" "\n\t\r"));
}

TEST(PrhRules, RefusesWhatIsNotARuleFile) {
  // `message` and `prh` fill the same field, so giving both is a duplicate in either order.
  // `options` may be left out, but once present it must be an object with a boolean
  // `wordBoundary`.
  const char* cases[] = {
      "\xEF\xBB\xBF{\"rules\":[]}",  // byte-order mark
      R"({"rules":[{"message":"a","prh":"b"}]})",
      R"({"rules":[{"prh":"a","message":"b"}]})",
      R"({"rules":[{"expected":"a","expected":"b"}]})",
      R"({"rules":[],"rules":[]})",
      R"({"rules":[{"options":null}]})",
      R"({"rules":[{"options":{}}]})",
      R"({"rules":[{"options":{"wordBoundary":1}}]})",
      R"({"rules":[{"options":[true]}]})",
      R"({})",
      R"({"rules":null})",
      R"({"rules":{}})",
      R"([[]])",
      R"({"rules":[]} x)",
      R"({"rules":[]}{})",
      R"({"rules":[1]})",
      R"({"rules":[{"expected":null}]})",
      R"({"rules":[{"expected":1}]})",
      R"({"rules":[{"pattern":1}]})",
      R"({"rules":[{"patterns":"a"}]})",
      R"({"rules":[{"patterns":null}]})",
      R"({"rules":[{"patterns":[null]}]})",
      R"({"rules":[{"regexpMustEmpty":1}]})",
      R"({"rules":[{"message":false}]})",
      R"({"rules":[{"prh":2}]})",
      R"({"rules":[)",
      "",
  };
  for (const char* text : cases) EXPECT_FALSE(decode_rules(text)) << text;
}

// ---- compilation

TEST(PrhSources, PatternAndExpectedSources) {
  struct Case {
    bool from_expected;
    std::string_view in;
    std::string_view source;
  };
  // Slashes delimit a pattern only as its first and last characters, and as two separate ones:
  // "//" gives an empty source, while "/" and "/a/i" are taken literally. In an expected text,
  // full-width ＪＳ yields letter classes too, but é stays literal.
  const Case cases[] = {
      {false, "/(で|て)きる/", "(で|て)きる"},
      {false, "a.b", "a\\.b"},
      {false, "/a/i", "/a/i"},
      {false, "//", ""},
      {false, "/", "/"},
      {false, "", ""},
      {false, "\\.+*?()|[]{}^$#&-~ /x", "\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\#\\&\\-\\~ /x"},
      {true, "PDF", "[pPｐＰ][dDｄＤ][fFｆＦ]"},
      {true, "e-mail", "[eEｅＥ]\\-[mMｍＭ][aAａＡ][iIｉＩ][lLｌＬ]"},
      {true, "No. 5", "[nNｎＮ][oOｏＯ]\\. 5"},
      {true, "ＪＳ", "[jJｊＪ][sSｓＳ]"},
      {true, "a+b", "[aAａＡ]\\+[bBｂＢ]"},
      {true, "第1条", "第1条"},
      {true, "zZ", "[zZｚＺ][zZｚＺ]"},
      {true, "Ωé", "Ωé"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.from_expected ? expected_pattern(c.in) : pattern_source(c.in), c.source) << c.in;
  }
}

// Escaping must not change what a source matches, so each text has to be found whole by both of
// its sources.
TEST(PrhSources, LiteralAndExpectedSourcesMatchTheirOwnText) {
  for (std::string_view text : {"\\.+*?()|[]{}^$#&-~ /x", "PDF", "e-mail", "No. 5", "ＪＳ", "第1条", "Ωéｱー", "/"}) {
    auto literal = platform::regex::Regex::compile(pattern_source(text));
    ASSERT_TRUE(literal) << text;
    EXPECT_EQ(literal->find(text), (platform::regex::ByteRange{0, text.size()})) << text;
    auto generated = platform::regex::Regex::compile(expected_pattern(text));
    ASSERT_TRUE(generated) << text;
    EXPECT_EQ(generated->find(text), (platform::regex::ByteRange{0, text.size()})) << text;
  }
}

// A non-null `pattern` wins over `patterns`, and `expected` is used only when neither supplies a
// source. The four rules give 3 + 1 + 1 + 1 = 6: "e" is dropped beside "d", and "y" beside the
// empty pattern, which still counts as given.
TEST(PrhCompile, SourcesAreNumberedByRuleAndPattern) {
  auto lint = build(R"({"rules":[{"patterns":["a","b","c"]},{"pattern":"d","patterns":["e"]},)"
                    R"({"pattern":null,"patterns":[],"expected":"x"},{"pattern":"","patterns":["y"]}]})");
  ASSERT_TRUE(lint);
  ASSERT_EQ(lint->source_count(), 6u);
  const std::string_view sources[] = {"a", "b", "c", "d", "[xXｘＸ]", ""};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(lint->source(i), sources[i]) << i;
  // Comparing addresses shows that the sources of one rule share a single item instead of holding
  // copies.
  EXPECT_EQ(&lint->item(0), &lint->item(2));
  EXPECT_NE(&lint->item(2), &lint->item(3));
  EXPECT_EQ(lint->item(4).expected, "x");
}

TEST(PrhCompile, RefusesWhatTheEngineCannotRunExactly) {
  struct Case {
    std::string_view pattern;
    std::string_view message;  // the start of the construct's message
  };
  const Case cases[] = {
      {"/(?<=a)b/", "look-around is not supported"},
      {"/(?<!a)b/", "look-around is not supported"},
      {"/a(?=b)/", "look-around is not supported"},
      {"/a(?!b)/", "look-around is not supported"},
      {"/(a)\\1/", ""},
      {"/\\bword/", "word-boundary assertions are not supported"},
      {"/\\Bx/", "word-boundary assertions are not supported"},
      {"/[a&&b]/", "class set operations are not supported"},
      {"/[a--b]/", "class set operations are not supported"},
      {"/[a~~b]/", "class set operations are not supported"},
      {"/[a[b]]/", "nested classes are not supported"},
      {"/(a/", ""},
      {"/a{2,1}/", ""},
  };
  for (const Case& c : cases) {
    // The faulty pattern is the second one of the third rule, so the reported 3 has to be the
    // rule's number. dump() escapes the backslashes for JSON.
    const std::string json = R"({"rules":[{"expected":"ok"},{},{"patterns":["fine",)" +
                             nlohmann::json(std::string(c.pattern)).dump() + "]}]}";
    auto lint = PrhLint::create(rules_of(json));
    ASSERT_FALSE(lint) << c.pattern;
    const std::string text = lint.error().to_string();
    const std::string head = "rule 3, pattern \"" + std::string(c.pattern) + "\": ";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.substr(head.size(), c.message.size()), c.message) << text;
    EXPECT_GT(text.size(), head.size()) << text;
  }
}

TEST(PrhCompile, TranslatedConstructsMatchAsTheDialectSays) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    std::string_view word;  // the first reported word; empty for none
  };
  // The ideographic space counts as \s and full-width digits count as \d. Earlier alternatives are
  // preferred, so "a|ab" reports "a" from "ab", and the lazy "a+?" stops after one character.
  const Case cases[] = {
      {"/a\\u3000b/", "xa　b", "a　b"},
      {"/a\\sb/", "a　b", "a　b"},
      {"/\\d+/", "第３条", "３"},
      {"/\\w+/", "あい、", "あい"},
      {"/[\\s\\d]+/", "x３　y", "３　"},
      {"/[^\\D]/", "x３", "３"},
      {"/x++/", "axxxb", "xxx"},
      {"/(?<n>a)b/", "ab", "ab"},
      {"/(?i)pdf/", "PdF", "PdF"},
      {"/a.b/", "a\nb", ""},
      {"/^b/", "ab", ""},
      {"/a|ab/", "ab", "a"},
      {"/a+?/", "aaa", "a"},
  };
  for (const Case& c : cases) {
    const std::string json = R"({"rules":[{"pattern":)" + nlohmann::json(std::string(c.pattern)).dump() + "}]}";
    Outcome r = run_text(json, std::string(c.text));
    ASSERT_TRUE(r.ok) << c.pattern << r.error;
    if (c.word.empty()) {
      EXPECT_TRUE(r.output.empty()) << c.pattern;
    } else {
      ASSERT_FALSE(r.output.empty()) << c.pattern;
      EXPECT_EQ(r.output[0].word, c.word) << c.pattern;
    }
  }
}

// ---- checking

struct Found {
  std::string word;
  std::uint64_t start;
  std::uint64_t end;
  std::string expected;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.word << " " << f.start << "-" << f.end << " " << f.expected << "}";
}
std::vector<Found> found(const PrhLintOutput& output) {
  std::vector<Found> out;
  for (const PrhLintResult& r : output) out.push_back({r.word, r.span.start, r.span.end, r.expected});
  return out;
}

// With `regexpMustEmpty`, a match is dropped when the group it names captured text: for /(a)?b/
// and "$1", "ab" is dropped and "b" is reported. A group the pattern lacks counts as empty ("$7"),
// while "$0" drops any match that is not empty.
TEST(PrhCheck, FindsSkipsAndCorrects) {
  struct Case {
    std::string_view rules;
    std::string_view text;
    // Findings are listed by source, not by position: rules "b" then "a" over "ab" give b at 1-2
    // before a at 0-1.
    std::vector<Found> want;
  };
  const Case cases[] = {
      {R"([{"expected":"PDF"}])", "pdfとPDFとＰＤＦ", {{"pdf", 0, 3, "PDF"}, {"ＰＤＦ", 8, 11, "PDF"}}},
      {R"([{"pattern":"/a*/"}])", "aab", {{"aa", 0, 2, ""}}},
      {R"([{}])", "abc", {}},
      {R"([{"pattern":"/(a)?b/","regexpMustEmpty":"$1"}])", "ab", {}},
      {R"([{"pattern":"/(a)?b/","regexpMustEmpty":"$1"}])", "b", {{"b", 0, 1, ""}}},
      {R"([{"pattern":"/(a)?b/","regexpMustEmpty":"$1","message":"m"}])", "あb", {{"b", 1, 2, ""}}},
      {R"([{"pattern":"/(a)?b/","regexpMustEmpty":"$1"}])", "あab", {}},
      {R"([{"pattern":"/(a)(b)/","regexpMustEmpty":"x$2y"}])", "ab", {}},
      {R"([{"pattern":"/(a)(b)?/","regexpMustEmpty":"$2"}])", "ab a", {{"a", 3, 4, ""}}},
      {R"([{"pattern":"/(a)/","regexpMustEmpty":"$7"}])", "a", {{"a", 0, 1, ""}}},
      {R"([{"pattern":"/(a)/","regexpMustEmpty":"$0"}])", "a", {}},
      {R"([{"pattern":"/(\\d+)個/","expected":"$1つ"}])", "3個", {{"3個", 0, 2, "3つ"}}},
      {R"([{"pattern":"/(a)|(b)/","expected":"[$1][$2]"}])", "b", {{"b", 0, 1, "[$1][b]"}}},
      {R"([{"pattern":"/(a)/","expected":"$10$0$1"}])", "a", {{"a", 0, 1, "a0$0a"}}},
      {R"([{"pattern":"/(a)(b)/","expected":"$2$1"}])", "ab", {{"ab", 0, 2, "ba"}}},
      {R"([{"pattern":"/(b)(a)/","expected":"$2"}])", "ba", {{"ba", 0, 2, "a"}}},
      {R"([{"pattern":"/(で|て)きる/","expected":"$1きる"}])", "できる", {{"できる", 0, 3, "できる"}}},
      {R"([{"patterns":["ab","/a./"]}])", "ab", {{"ab", 0, 2, ""}, {"ab", 0, 2, ""}}},
      {R"([{"pattern":"b"},{"pattern":"a"}])", "ab", {{"b", 1, 2, ""}, {"a", 0, 1, ""}}},
      {R"([{"pattern":"x","regexpMustEmpty":"1","expected":"x"}])", "x", {}},
      {R"([{"pattern":"/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/","expected":"$10$1"}])", "abcdefghij",
       {{"abcdefghij", 0, 10, "a0a"}}},
  };
  for (const Case& c : cases) {
    Outcome r = run_text(R"({"rules":)" + std::string(c.rules) + "}", std::string(c.text));
    ASSERT_TRUE(r.ok) << c.rules << r.error;
    EXPECT_EQ(found(r.output), c.want) << c.rules << " over " << c.text;
  }
}

TEST(PrhCheck, ResultCarriesMessageNameAndLevel) {
  Outcome r = run_text(R"({"rules":[{"pattern":"a","message":"m"},{"pattern":"b"}]})", "ab");
  ASSERT_EQ(r.output.size(), 2u);
  EXPECT_EQ(r.output[0].message, std::optional<std::string>("m"));
  EXPECT_FALSE(r.output[1].message);
  for (const PrhLintResult& result : r.output) {
    EXPECT_EQ(result.name, "PrhLint");
    EXPECT_EQ(result.level, core::Level::Warning);
  }
}

TEST(PrhCheck, MalformedGroupReferenceFailsOnlyWhenAMatchNeedsIt) {
  struct Case {
    std::string_view must_empty;
    std::string_view text;
    bool fails;
  };
  // A present but empty reference is malformed as well. 18446744073709551615 is 2^64 - 1, which
  // still fits; it names no group, so the run succeeds.
  const Case cases[] = {
      {"1", "x", true},      {"$", "ax", true},      {"", "x", true},
      {"$18446744073709551616", "x", true},  // beyond 64 bits
      {"$18446744073709551615", "x", false},
      {"1", "y", false},     {"1", "ok", false},     // no match, or only the expected text
  };
  for (const Case& c : cases) {
    // Rule 1 lets "y" match without involving the second rule, and "ok" equals the expected text,
    // so it is skipped before the malformed reference matters.
    const std::string json = R"({"rules":[{"pattern":"y"},{"pattern":"/x|ok/","expected":"ok","regexpMustEmpty":)" +
                             nlohmann::json(std::string(c.must_empty)).dump() + "}]}";
    Outcome r = run_text(json, std::string(c.text));
    EXPECT_EQ(!r.ok, c.fails) << c.must_empty << " " << c.text;
    if (c.fails) {
      EXPECT_EQ(r.error, R"(CheckError(CheckError("regex_must_empty must be in the form of $1")))");
    }
  }
  // Findings made before the failure stay with the rule until the next run.
  auto lint = build(R"({"rules":[{"pattern":"a"},{"pattern":"x","regexpMustEmpty":"1"}]})");
  // Rule 1 has already stored its "a" when rule 2 matches "x" in the same line and fails.
  Outcome r = run(*lint, {line_of("ax")});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(found(r.output), (std::vector<Found>{{"a", 0, 1, ""}}));
}

TEST(PrhCheck, WordBoundaryNeedsBothEndsOnTokenBoundaries) {
  auto lint = build(R"({"rules":[{"pattern":"/契約/","options":{"wordBoundary":true}},{"pattern":"書"}]})");
  // 本契約書 cut as 本|契約|書 and as 本|契約書 (契約 ends inside a token).
  const std::string text = "本契約書";
  // The cuts are bytes and each of these characters takes three, so 契約 covers bytes 3-9, both of
  // which are cuts here, and is reported as characters 1-3.
  Outcome split = run(*lint, {line_of(text, {0, 3, 9, 12})});
  EXPECT_EQ(found(split.output), (std::vector<Found>{{"契約", 1, 3, ""}, {"書", 3, 4, ""}}));
  // Byte 9 is no longer a cut, so 契約 is dropped, while the rule without the option still reports
  // 書, which also starts inside the token.
  Outcome compound = run(*lint, {line_of(text, {0, 3, 12})});
  EXPECT_EQ(found(compound.output), (std::vector<Found>{{"書", 3, 4, ""}}));
  Outcome no_tokens = run(*lint, {line_of(text)});
  EXPECT_EQ(found(no_tokens.output), (std::vector<Found>{{"書", 3, 4, ""}}));
}

TEST(PrhCheck, SpansCountCharactersOfTheBlockAndRunsStartAfresh) {
  auto lint = build(R"({"rules":[{"pattern":"/う+/"}]})");
  // The second line starts at character 11 of its block.
  Outcome first = run(*lint, {line_of("0123456789"), line_of("あいううえ")});
  // The match begins two characters into the second line, so its span starts at 11 + 2 = 13.
  EXPECT_EQ(found(first.output), (std::vector<Found>{{"うう", 13, 15, ""}}));
  Outcome second = run(*lint, {line_of("う")});
  EXPECT_EQ(found(second.output), (std::vector<Found>{{"う", 0, 1, ""}}));
  Outcome none = run(*lint, {line_of("")});
  EXPECT_TRUE(none.output.empty());  // still handed over, empty
}

TEST(PrhCheck, EmptyRuleListFindsNothing) {
  Outcome r = run_text(R"({"rules":[]})", "anything");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.output.empty());
}

TEST(PrhCheck, AsksForLinesAndTheDocumentEnd) {
  auto lint = build(R"({"rules":[{"expected":"PDF"}]})");
  ASSERT_TRUE(lint);
  EXPECT_TRUE(lint->wants_line());
  EXPECT_TRUE(lint->wants_document_end());
  EXPECT_FALSE(lint->wants_token() || lint->wants_document() || lint->wants_text_block() || lint->wants_line_end());
  EXPECT_EQ(lint->name(), "PrhLint");
}

}  // namespace
TEST(PrhCompile, GroupsUsedByTheCorrection) {
  struct Case {
    std::string_view expected;
    std::size_t group_count;  // group 0 included
    std::size_t highest;
  };
  // A reference takes as many digits as still give a number below group_count: "$12" of 5 reads as
  // group 1 and a literal 2, and the row of nines stops at 9999 because 99999 is beyond 20001. A
  // number cannot start with 0.
  const Case cases[] = {
      {"PDF", 5, 0},        {"$1つ", 2, 1},   {"$2$1", 3, 2},      {"[$1][$2]", 3, 2},
      {"$3", 3, 0},         // no such group: left as written
      {"$10$0$1", 2, 1},    // "$10" is taken by group 1 when there are fewer than 10
      {"$10$1", 11, 10},    {"$12", 5, 1},    {"$01", 5, 0},       {"$", 5, 0},
      {"$$2", 3, 2},        {"$99999999999999999999999", 20001, 9999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(highest_group_used(c.expected, c.group_count), c.highest) << c.expected << " of " << c.group_count;
  }
}

TEST(PrhCompile, MatchingBeyondTheMemoryBudgetIsRefused) {
  // 20,000 groups nested around "a": asking for the innermost would make each
  // match hold every group for each state of the program.
  const std::string pattern = "/" + std::string(20000, '(') + "a" + std::string(20000, ')') + "/";
  auto rules = [&](std::string_view expected, std::string_view must_empty) {
    nlohmann::json rule = {{"pattern", pattern}, {"expected", expected}};
    if (!must_empty.empty()) rule["regexpMustEmpty"] = must_empty;
    // In nlohmann's brace lists, a list made only of pairs that start with a string becomes an
    // object and any other an array, so the inner braces matter.
    return nlohmann::json{{"rules", {{{"expected", "ok"}}, rule}}}.dump();
  };
  // The deep group is needed once by the correction and once by `regexpMustEmpty`; either is
  // enough to exceed the budget.
  for (const auto& [expected, must_empty] :
       {std::pair<std::string_view, std::string_view>{"$20000", ""}, {"x", "$19999"}}) {
    auto lint = PrhLint::create(rules_of(rules(expected, must_empty)));
    ASSERT_FALSE(lint) << expected << must_empty;
    const std::string text = lint.error().to_string();
    EXPECT_EQ(text.rfind("rule 2, pattern \"" + pattern + "\": matching with the ", 0), 0u) << text.substr(0, 100);
    EXPECT_NE(text.find(" MiB, more than the 64 MiB allowed"), std::string::npos) << text.substr(pattern.size());
  }
  // Using only the outer groups, the same pattern is fine, and its matches
  // carry the groups the correction needs.
  auto lint = PrhLint::create(rules_of(rules("<$1|$2>", "")));
  ASSERT_TRUE(lint) << lint.error().to_string().substr(pattern.size());
  Outcome r = run(*lint.value(), {line_of("xa")});
  ASSERT_TRUE(r.ok) << r.error;
  // The groups are nested around the same "a", so both references are filled with it; the leading
  // x puts the match at 1-2.
  EXPECT_EQ(found(r.output), (std::vector<Found>{{"a", 1, 2, "<a|a>"}}));
}

}  // namespace prh_lint
