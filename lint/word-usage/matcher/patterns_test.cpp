/*
 * Exercises the matcher from its smallest parts up: word-list and feature tests on single tokens,
 * parsers combined in an arena, the start analyses read off those parsers, and the memo a parse
 * writes to. Most tests are tables of input and expected result walked by a loop that names the
 * row in a trace. The combinator tests go through a fixture that owns one arena, hands out ids for
 * the parsers added to it and parses by id in a fresh context. Several tests work by comparison
 * instead: a long list against a plain scan, or a planned arena against results taken before
 * planning, so there the reference results must be collected first.
 */
#include "lint/word-usage/matcher/patterns.hpp"

#include <gtest/gtest.h>

#include "lint/word-usage/matcher/test_tokens.hpp"

namespace word_usage::matcher {
namespace {

using namespace testing;
using Kind = Capture::Kind;

// Goes through words() so that the token is built as in a whole line; the one-element list
// guarantees that front() has something to return, even for an empty surface.
Token token_of(const std::string& surface) { return words({surface}).front(); }

// --- token tests ---------------------------------------------------------

struct EnumCase {
  std::vector<std::string> list;
  MatchMode mode;
  std::string surface;
  bool expected;
};

// Exact wants the surface to equal a listed word and Partial wants a listed word inside it.
// Complemental is true when the words, laid end to end from the left, cannot cover the surface:
// with the list ab, "ababab" is covered and gives false, while "aba" leaves an "a" over and gives
// true.
TEST(EnumTest, ModesOverSingleWordsAndLists) {
  // An empty surface has nothing left uncovered, so Complemental answers false for it, and an
  // empty word covers nothing, so "x" stays uncovered by it. An empty list gives no Exact match
  // even for an empty surface.
  const std::vector<EnumCase> cases = {
      {{"年"}, MatchMode::Exact, "年", true},
      {{"年"}, MatchMode::Exact, "毎年", false},
      {{"年"}, MatchMode::Partial, "毎年", true},
      {{"年"}, MatchMode::Partial, "月", false},
      {{""}, MatchMode::Partial, "", true},
      {{"年"}, MatchMode::Complemental, "", false},
      {{""}, MatchMode::Complemental, "x", true},
      {{"ab"}, MatchMode::Complemental, "ababab", false},
      {{"ab"}, MatchMode::Complemental, "aba", true},
      {{"a", "ab", "b"}, MatchMode::Exact, "ab", true},
      {{"a", "ab", "b"}, MatchMode::Exact, "abb", false},
      {{"x", "y"}, MatchMode::Partial, "zyz", true},
      {{"x", "y"}, MatchMode::Partial, "zzz", false},
      // The cover takes the longest word at each point: ab then b.
      {{"a", "ab", "b"}, MatchMode::Complemental, "abb", false},
      {{"a", "ab", "b"}, MatchMode::Complemental, "abc", true},
      {{"a", "ab", "b"}, MatchMode::Complemental, "", false},
      {{}, MatchMode::Complemental, "x", true},
      {{}, MatchMode::Exact, "", false},
      {{"", "a"}, MatchMode::Complemental, "ab", true},
      {{"甲", "乙"}, MatchMode::Complemental, "甲乙甲", false},
      {{"甲", "乙"}, MatchMode::Complemental, "甲丙", true},
  };
  for (const EnumCase& c : cases) {
    // Many rows differ only in list or mode, so the trace carries the surface and mode to tell a
    // failing row apart.
    SCOPED_TRACE(c.surface + " in mode " + std::string(mode_name(c.mode)));
    EXPECT_EQ(make_enum(c.list)->matches(token_of(c.surface), c.mode), c.expected);
  }
}

TEST(EnumTest, LongListsAgreeWithPlainLists) {
  // 33 words (searched by automaton) against the same words checked one by
  // one: 32 of them, plus the extra word tested alone.
  std::vector<std::string> list = {"a", "ab", "b", "甲", "乙乙"};
  // Five words are there already, so the loop adds w0 to w27 to reach 33. Surfaces such as "w3w32"
  // therefore hold w3 but no listed w32, which makes them tests of overlapping prefixes.
  for (int i = 0; list.size() < 33; ++i) list.push_back("w" + std::to_string(i));
  // The first 32 entries end with w26; the one left out, w27, is tested through its own list
  // below. Together the two lists hold the same words as the long one.
  std::vector<std::string> head(list.begin(), list.begin() + 32);
  const auto big = make_enum(list);
  const auto small = make_enum(head);
  const auto last = make_enum({list.back()});
  for (const char* surface : {"ab", "abb", "abc", "x", "甲乙乙", "乙", "w3", "w3w32", "zw32z", "w320"}) {
    for (MatchMode mode : {MatchMode::Exact, MatchMode::Partial, MatchMode::Complemental}) {
      SCOPED_TRACE(std::string(surface) + " in mode " + std::string(mode_name(mode)));
      Token t = token_of(surface);
      // Exact and Partial split over a list: it matches when either of its parts matches, so the
      // two short lists can stand for the long one. Complemental does not split this way, because
      // a cover may need words from both parts, so its expected value comes from the scan below.
      bool expected = mode == MatchMode::Complemental
                          ? make_enum(list)->matches(t, mode)  // compared below with a plain cover
                          : small->matches(t, mode) || last->matches(t, mode);
      if (mode == MatchMode::Complemental) {
        // Plain-list cover over the same 33 words.
        std::string_view s = surface;
        std::size_t at = 0;
        expected = false;
        // Greedy cover by byte offset. For "w3w32" the longest word at 0 is w3, at 2 it is w3
        // again, and at 4 only "2" is left, which starts no word, so the cover fails and
        // Complemental is expected to be true. A surface used up completely leaves the expectation
        // false.
        while (at < s.size()) {
          std::size_t longest = 0;
          for (const std::string& w : list) {
            // Requiring a size above the longest so far makes the result independent of the order
            // of the list: at "abb" the word ab wins over a wherever it stands.
            if (!w.empty() && w.size() > longest && s.substr(at).starts_with(w)) longest = w.size();
          }
          if (longest == 0) {
            expected = true;
            break;
          }
          at += longest;
        }
      }
      EXPECT_EQ(big->matches(t, mode), expected);
    }
  }
}

TEST(EnumTest, LongListsOfCharactersAgreeWithTheCover) {
  // 40 single characters (kept as a character set) and the same characters
  // with one two-character word (searched by automaton only).
  std::vector<std::string> chars = {"a", "b", "甲", "乙", "𠀋"};
  // This adds 24 letters to the five characters above, giving 29. The next loop needs 11 more, so
  // it takes the ten digits and then the colon, the next ASCII character after 9.
  for (char c = 'c'; c <= 'z'; ++c) chars.push_back(std::string(1, c));
  for (char c = '0'; chars.size() < 40; ++c) chars.push_back(std::string(1, c));
  std::vector<std::string> mixed = chars;
  // The one longer word is what separates the two lists. Its characters are deliberately not
  // listed alone, so 丙 without 丁 is still outside both.
  mixed.push_back("丙丁");
  const auto set = make_enum(chars);
  const auto automaton = make_enum(mixed);
  struct Case {
    std::string surface;
    bool outside;  // a character outside the 40
  };
  // Broken UTF-8 counts as outside: a lone lead byte or a stray continuation byte belongs to none
  // of the characters, and must not be skipped or joined with its neighbour. The literals are
  // split after the hex escape because a following "a" or "b" would otherwise be read as further
  // hex digits.
  const std::vector<Case> cases = {
      {"ab甲乙𠀋", false}, {"a丙", true}, {"丙a", true}, {"Z", true}, {"\xE3", true},
      {"a\xE3", true},     {"\xE3" "a", true}, {"a\x80" "b", true}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface);
    const Token t = token_of(c.surface);
    EXPECT_EQ(set->matches(t, MatchMode::Complemental), c.outside && !c.surface.empty());
    // Without the extra word's characters in the surface, the mixed list answers the same.
    EXPECT_EQ(automaton->matches(t, MatchMode::Complemental), set->matches(t, MatchMode::Complemental));
  }
  // Here the lists must part: the mixed list covers a and then 丙丁 and leaves nothing over, while
  // the character set finds no entry for 丙.
  EXPECT_FALSE(automaton->matches(token_of("a丙丁"), MatchMode::Complemental));
  EXPECT_TRUE(set->matches(token_of("a丙丁"), MatchMode::Complemental));
}

// Shows what a list past the short-list size does with repeats, with an empty word and with an
// empty surface.
TEST(EnumTest, LongListEdgeCases) {
  std::vector<std::string> list;
  // The remainder runs from 0 to 34, so the last five rounds repeat w0 to w4 and 35 distinct words
  // are left.
  for (int i = 0; i < 40; ++i) list.push_back("w" + std::to_string(i % 35));  // repeats dropped
  list.push_back("");
  const auto e = make_enum(list);
  // An empty surface never matches the automaton form, whatever the mode.
  for (MatchMode mode : {MatchMode::Exact, MatchMode::Partial, MatchMode::Complemental}) {
    // This differs from the short form: the one-word list holding the empty word answers true for
    // Partial on an empty surface in the first table.
    EXPECT_FALSE(e->matches(token_of(""), mode));
  }
  EXPECT_TRUE(e->matches(token_of("w34"), MatchMode::Exact));
  EXPECT_TRUE(e->matches(token_of("zz"), MatchMode::Partial));  // the empty word occurs everywhere
  // w1 and then w2 cover the whole surface, so nothing is left over; in the next line the x after
  // w1 is left over.
  EXPECT_FALSE(e->matches(token_of("w1w2"), MatchMode::Complemental));
  EXPECT_TRUE(e->matches(token_of("w1x"), MatchMode::Complemental));
  // 35 distinct numbered words and the empty word; a count of 41 would mean that repeats had been
  // kept.
  EXPECT_EQ(e->first_set().words.size(), 36u);
}

// A class holds when each named feature has its value, so a class with no names holds for the noun
// here. Japanese and English names reach the same columns, and one unknown name makes the class
// fail even if the other pair fits.
TEST(ClassTest, FeatureValues) {
  const Token noun = make_tokens({{"甲", features({"名詞", "一般"})}}).front();
  const Token short_token = make_tokens({{"x", {"名詞"}}}).front();
  struct Case {
    std::map<std::string, std::string> source;
    // Points at the tokens declared above the table, which must therefore outlive it.
    const Token* token;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{{"品詞", "名詞"}}, &noun, true},
      {{{"pos", "名詞"}, {"pos1", "一般"}}, &noun, true},
      {{{"pos", "名詞"}, {"pos1", "固有名詞"}}, &noun, false},
      {{{"表層形", "甲"}}, &noun, true},
      {{{"surface", "乙"}}, &noun, false},
      {{}, &noun, true},
      {{{"品詞1", "一般"}}, &short_token, false},  // a column the token lacks
      {{{"品詞4", "名詞"}}, &noun, false},          // not a feature name
      {{{"品詞", "名詞"}, {"品詞4", "x"}}, &noun, false},
  };
  for (const Case& c : cases) {
    auto test = make_class(c.source);
    // Complemental does not turn a class round as it does a word list: both modes are expected to
    // give the same answer.
    for (MatchMode mode : {MatchMode::Exact, MatchMode::Complemental}) {
      SCOPED_TRACE(test->debug());
      EXPECT_EQ(test->matches(*c.token, mode), c.expected);
    }
  }
}

// Names map to columns 0 to 8, and the surface answers to index 9, one past the feature columns,
// with its value read from the token's surface. Names are case-sensitive, so "Pos" is unknown and
// gives neither index nor value.
TEST(FeatureNames, IndexesAndReads) {
  const Token t = make_tokens({{"第", features({"接頭詞", "数接続", "*", "*", "*", "*", "第", "ダイ", "ダイ"})}})
                      .front();
  const std::vector<std::tuple<std::string, std::optional<std::size_t>, std::optional<std::string>>> cases = {
      {"pos", 0, "接頭詞"},  {"品詞0", 0, "接頭詞"}, {"品詞1", 1, "数接続"}, {"inf_type", 4, "*"},
      {"活用形", 5, "*"},     {"lemma", 6, "第"},       {"読み", 7, "ダイ"},     {"pron", 8, "ダイ"},
      {"表層形", 9, "第"},    {"Pos", std::nullopt, std::nullopt},              {"品詞4", std::nullopt, std::nullopt},
  };
  for (const auto& [name, index, value] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(feature_index(name), index);
    std::optional<std::string_view> got = token_feature(t, name);
    // The view is copied into a string so that both sides of the comparison have the same optional
    // type; an absent feature stays absent and is not turned into an empty string.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, value);
  }
  // The name is known but the token has only one column, so a known index does not guarantee a
  // value. Callers have to check the optional.
  EXPECT_FALSE(token_feature(make_tokens({{"x", {"名詞"}}}).front(), "読み"));
}

// --- combinators -----------------------------------------------------------

// An arena with the one-word tests over the given words, reachable by name.
class Fixture {
 public:
  // The arena id becomes part of each Id handed out, so a test that needs two arenas must give
  // them different numbers.
  explicit Fixture(std::uint32_t arena_id = 7) : arena_(std::make_shared<ParserArena>(arena_id)) {}
  Id word(const std::string& w) { return arena_->add(make_symbol(make_enum({w}))); }
  Id add(ParserPtr p) { return arena_->add(std::move(p)); }
  ParserArena& arena() { return *arena_; }
  // Each context starts with a memo of its own while sharing the arena, so entries replaced in the
  // arena are seen by contexts made later and no result leaks from one run to the next.
  ParseContext context() const { return ParseContext(arena_); }

  // Besides returning the result, this checks that the parse left the context as it found it, with
  // the mode back at Exact and the depth back at zero. The checks run for matches, mismatches and
  // errors alike, so a combinator that forgets to restore either on one path is caught by tests
  // about something else.
  ParseResult run(Id id, const std::vector<Token>& tokens, std::size_t position = 0) {
    ParseContext ctx = context();
    ParseResult r = parse_by_id(ctx, tokens, id, position);
    EXPECT_EQ(ctx.mode, MatchMode::Exact);
    EXPECT_EQ(ctx.depth, 0u);
    return r;
  }

 private:
  std::shared_ptr<ParserArena> arena_;
};

struct Expect {
  bool matched;
  // In the table of combinator cases, a failed match has its start position here, whatever its
  // children had taken before the failure.
  std::size_t end;
  Kind kind;
  // Compared in order, since a sequence may list positions that do not rise along the line.
  std::vector<std::size_t> positions;
};

// The first check is an ASSERT because the lines after it read the output, which an error result
// does not have. It leaves only this helper, so the calling test goes on with its next row.
void expect_output(const ParseResult& r, const Expect& e) {
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->matched, e.matched);
  EXPECT_EQ(r->end, e.end);
  EXPECT_EQ(r->capture->kind, e.kind);
  EXPECT_EQ(r->capture->positions, e.positions);
}

// Fixes the rules of each combinator on short lines: which token the end points at, what a failed
// match still captures, and what happens at or beyond the end of the line.
TEST(Combinators, Semantics) {
  Fixture f;
  const Id de = f.word("で"), no = f.word("の"), x = f.word("x"), y = f.word("y");
  const Id de_no = f.add(make_sequence({de, no}));
  const Id x_or_xy = f.add(make_choice({x, f.add(make_sequence({x, y}))}));
  const Id x_star = f.add(make_repeat(x, 0, std::nullopt));
  // Written to fail on a run of x: the repetition takes tokens 0 and 1 of "x x y", the last x then
  // meets y at 2, and no token is given back to make it fit.
  const Id x_star_x = f.add(make_sequence({x_star, x}));
  const Id x_plus = f.add(make_repeat(x, 1, std::nullopt));
  const Id x_opt = f.add(make_repeat(x, 0, 1));
  const Id head = f.add(make_head()), tail = f.add(make_tail());
  // The head test succeeds without taking a token, so a repetition that did not stop on lack of
  // progress would go round forever at position 0.
  const Id head_star = f.add(make_repeat(head, 0, std::nullopt));
  const Id not_x = f.add(make_logical_not(x));
  const Id and_tail_x = f.add(make_logical_and({tail, x_plus}));
  const Id empty_seq = f.add(make_sequence({}));
  const Id empty_choice = f.add(make_choice({}));
  const Id x3 = f.add(make_repeat(x, 3, std::nullopt));
  const Id seq_x_x_plus = f.add(make_sequence({x, x_plus}));

  // The table holds pointers to these lines, so they have to stay alive until its loop has ended.
  const auto de_no_tokens = words({"で", "の"});
  const auto de_ha_tokens = words({"で", "は"});
  const auto xxy = words({"x", "x", "y"});
  const auto five = words({"a", "b", "c", "d", "e"});
  const auto xxz = words({"x", "x", "z"});
  // On "x x z" the first x takes token 0. The inner x y then starts at 1 and fails on z at 2, so
  // the negation succeeds, takes token 1 and passes on the capture of token 2: the end is 2 but
  // the positions are 0 and 2.
  const Id x_then_not_xy = f.add(make_sequence({x, f.add(make_logical_not(f.add(make_sequence({x, y}))))}));
  struct Case {
    const char* name;
    Id id;
    const std::vector<Token>* tokens;
    std::size_t position;
    Expect expect;
  };
  // Two rows are easy to misread. A negation at the end of a three-token line ends at 4, one past
  // the line, and the tail test fails beyond the end, so an end may not be used as an index
  // unchecked. With a minimum of 3, the failed repetition captures token 1, its last matching
  // round, and not token 2 where it stopped.
  const std::vector<Case> cases = {
      {"sequence matches", de_no, &de_no_tokens, 0, {true, 2, Kind::Indices, {0, 1}}},
      {"sequence fails with the failing child's capture", de_no, &de_ha_tokens, 0, {false, 0, Kind::Index, {1}}},
      {"symbol past the end", x, &xxy, 3, {false, 3, Kind::None, {}}},
      {"symbol mismatch keeps its token", y, &xxy, 0, {false, 0, Kind::Index, {0}}},
      {"ordered choice keeps the first alternative", x_or_xy, &xxy, 1, {true, 2, Kind::Index, {1}}},
      {"repetition is greedy and never gives back", x_star_x, &xxy, 0, {false, 0, Kind::Index, {2}}},
      {"repetition of two", x_star, &xxy, 0, {true, 2, Kind::Indices, {0, 1}}},
      {"repetition of one", x_star, &xxy, 1, {true, 2, Kind::Index, {1}}},
      {"repetition of none", x_star, &xxy, 2, {true, 2, Kind::None, {}}},
      {"optional stops at its maximum", x_opt, &xxy, 0, {true, 1, Kind::Index, {0}}},
      {"plus below its minimum", x_plus, &xxy, 2, {false, 2, Kind::None, {}}},
      {"minimum above 1 not reached", x3, &xxy, 0, {false, 0, Kind::Index, {1}}},
      {"nested repetition flattens", seq_x_x_plus, &xxy, 0, {true, 2, Kind::Indices, {0, 1}}},
      // The negation's capture is the token where x y failed.
      {"sequence lists positions out of line order", x_then_not_xy, &xxz, 0, {true, 2, Kind::Indices, {0, 2}}},
      {"repetition of a token-less match stops", head_star, &xxy, 0, {true, 0, Kind::None, {}}},
      {"negation takes one token", not_x, &xxy, 2, {true, 3, Kind::Index, {2}}},
      {"negation fails on its token", not_x, &xxy, 0, {false, 0, Kind::Index, {0}}},
      {"negation at the end of the line", not_x, &xxy, 3, {true, 4, Kind::None, {}}},
      {"head at 0", head, &five, 0, {true, 0, Kind::None, {}}},
      {"head elsewhere", head, &five, 3, {false, 3, Kind::Index, {3}}},
      {"tail at the end", tail, &five, 5, {true, 5, Kind::None, {}}},
      {"tail inside", tail, &five, 3, {false, 3, Kind::Index, {3}}},
      {"tail past the end", tail, &five, 6, {false, 6, Kind::None, {}}},
      {"and fails with the failing child's capture", and_tail_x, &xxy, 2, {false, 2, Kind::Index, {2}}},
      {"empty sequence", empty_seq, &xxy, 1, {true, 1, Kind::Indices, {}}},
      {"empty choice", empty_choice, &xxy, 1, {false, 1, Kind::None, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_output(f.run(c.id, *c.tokens, c.position), c.expect);
  }

  // The end of a conjunction is that of its first child to take tokens.
  const Id and_head_xx = f.add(make_logical_and({head, x_star, x}));
  // The head ends at 0, the repetition at 2 and the single x at 1, so the answer is 2, neither the
  // end of the last child nor that of the first. The capture stays None although two of the
  // children took tokens.
  expect_output(f.run(and_head_xx, xxy, 0), {true, 2, Kind::None, {}});
}

// A wrapper changes how the word tests below it read a surface: 年 alone fails on 毎年 in Exact, but
// matches when wrapped as Partial, and also as Complemental because 年 does not cover 毎.
TEST(Combinators, ModeWrapperSwitchesAndRestoresTheMode) {
  Fixture f;
  const Id year = f.word("年");
  const Id partial = f.add(make_mode_wrapper(year, MatchMode::Partial));
  const Id complemental = f.add(make_mode_wrapper(year, MatchMode::Complemental));
  // Inside the wrapper the same test at the same position is memoised apart.
  const Id both = f.add(make_sequence({partial, f.add(make_logical_not(year))}));
  const auto line = words({"毎年"});
  expect_output(f.run(partial, line), {true, 1, Kind::Index, {0}});
  expect_output(f.run(year, line), {false, 0, Kind::Index, {0}});
  expect_output(f.run(complemental, line), {true, 1, Kind::Index, {0}});
  expect_output(f.run(both, words({"毎年", "月"})), {true, 2, Kind::Indices, {0, 1}});

  // An error inside the wrapper still puts the mode back.
  const Id broken = f.add(make_mode_wrapper(f.add(make_dummy()), MatchMode::Partial));
  // The context is made here and not inside run() so that its mode can be read after the parse has
  // failed with an error.
  ParseContext ctx = f.context();
  EXPECT_FALSE(parse_by_id(ctx, line, broken, 0).ok());
  EXPECT_EQ(ctx.mode, MatchMode::Exact);
}

// An error is kept apart from a mismatch: it ends the whole parse and carries a kind and a text.
// The sequence row shows one passing up unchanged from a child reached after another child had
// matched.
TEST(Combinators, Errors) {
  Fixture f(3);
  Fixture other(4);
  // This is entry 0 of the other arena, and entry 0 also exists in the first one. Only a lookup
  // that compares arena ids as well as indexes can report it as not found.
  const Id foreign = other.add(make_head());
  const Id dummy = f.add(make_dummy());
  // The missing child is given the right arena id, so the index alone is at fault. A wrapper
  // reports this with a kind of its own, not with the one used for an unknown id parsed directly.
  const Id wrapper = f.add(make_mode_wrapper(Id{99, 3}, MatchMode::Partial));
  const Id seq = f.add(make_sequence({f.add(make_head()), dummy}));
  struct Case {
    Id id;
    ParseError::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {foreign, ParseError::Kind::ParserNotFound, "Parser with ID Id { idx: 0 } not found in arena"},
      {Id{42, 3}, ParseError::Kind::ParserNotFound, "Parser with ID Id { idx: 42 } not found in arena"},
      {dummy, ParseError::Kind::DummyParserUsed, "Dummy parser should be replaced by a real parser"},
      {wrapper, ParseError::Kind::ModeWrapperNotFound, "Mode wrapper parser with ID Id { idx: 99 } not found"},
      {seq, ParseError::Kind::DummyParserUsed, "Dummy parser should be replaced by a real parser"},
  };
  const auto line = words({"a"});
  for (const Case& c : cases) {
    ParseContext ctx = f.context();
    ParseResult r = parse_by_id(ctx, line, c.id, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().display(), c.text);
    // Errors are not remembered.
    EXPECT_EQ(ctx.memo.count(MemoKey{c.id.idx, c.id.arena_id, MatchMode::Exact, 0}), 0u);
  }
  EXPECT_EQ(ParseError::invalid_feature_name("品詞4").display(), "Invalid feature name: 品詞4");
  EXPECT_EQ(ParseError::invalid_configuration().display(), "Invalid parser configuration");
  EXPECT_EQ(ParseError::other("x").display(), "Other parse error: x");
}

TEST(Combinators, PlaceholderFilledLater) {
  Fixture f;
  const Id slot = f.add(make_dummy());
  const Id uses = f.add(make_sequence({slot, f.word("の")}));
  const Id def = f.word("で");
  // Replacing changes what the id stands for and not the id itself, so the sequence built earlier
  // finds the real parser without being rebuilt. The same parser can then be reached under both
  // ids.
  ASSERT_TRUE(f.arena().replace(slot, *f.arena().get(def)));
  // The index is valid but the arena id is not, so the replacement is refused and the entry stays
  // as it was, which the parse below relies on.
  EXPECT_FALSE(f.arena().replace(Id{slot.idx, 99}, make_head()));
  expect_output(f.run(uses, words({"で", "の"})), {true, 2, Kind::Indices, {0, 1}});
}

TEST(Combinators, LeftRecursionAnswersNotMatched) {
  // A = A x / x
  Fixture f;
  const Id x = f.word("x");
  const Id slot = f.add(make_dummy());
  // Run from a, the sequence asks for the slot at 0, which runs this same choice under its own id.
  // That inner run meets the sequence still in progress at 0, gets no match and falls back to x on
  // token 0. The outer sequence then adds x on token 1, giving an end of 2 on a line of three.
  const Id a = f.add(make_choice({f.add(make_sequence({slot, x})), x}));
  ASSERT_TRUE(f.arena().replace(slot, *f.arena().get(a)));
  // The reference through the slot is another key, so one level of A runs
  // inside it before the same key comes round again and answers no match.
  expect_output(f.run(a, words({"x", "x", "x"})), {true, 2, Kind::Indices, {0, 1}});
  // Starting at the slot loses that one level: the sequence asks for the slot at 0 while it is
  // already running, so only the plain x is left and the end is 1.
  expect_output(f.run(slot, words({"x", "x", "x"})), {true, 1, Kind::Index, {0}});
  // Directly on itself.
  const Id self = f.add(make_dummy());
  ASSERT_TRUE(f.arena().replace(self, make_sequence({self, x})));
  // There is no other alternative to fall back on, so the parse ends as an ordinary mismatch with
  // nothing captured, not as an error and not in endless recursion.
  expect_output(f.run(self, words({"x"})), {false, 0, Kind::None, {}});
}

TEST(Combinators, DepthBoundStopsDeepNesting) {
  // B = 「 B? 」: one nested parse per bracket.
  Fixture f;
  const Id open = f.word("「"), close = f.word("」");
  const Id slot = f.add(make_dummy());
  // The optional middle lets the innermost pair close. Each outer pair goes through the slot again
  // at the next position, so the nesting of the parse grows with that of the line.
  const Id b = f.add(make_sequence({open, f.add(make_repeat(slot, 0, 1)), close}));
  ASSERT_TRUE(f.arena().replace(slot, *f.arena().get(b)));
  // A depth of 2 gives 「「」」, so a line has twice as many tokens as its depth and a full match ends
  // at that count.
  auto nested = [](std::size_t depth) {
    std::vector<std::string> s(depth, "「");
    s.insert(s.end(), depth, "」");
    return words(s);
  };
  ParseResult shallow = f.run(b, nested(200));
  ASSERT_TRUE(shallow.ok());
  EXPECT_TRUE(shallow->matched);
  EXPECT_EQ(shallow->end, 400u);
  EXPECT_EQ(shallow->capture->positions.size(), 400u);

  // Nesting beyond the bound must come back as an error value. Answering "not matched" would be
  // wrong for a balanced line, and recursing on could exhaust the stack. run() also checks that
  // the depth is back at zero after unwinding.
  ParseResult deep = f.run(b, nested(100000));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().display(), "Other parse error: recursion limit exceeded");
}

// A repetition of a condition on one token takes the run of tokens that meet
// the condition, which the line's memo keeps once scanned: wherever and in
// whatever order repetitions start in one line, in either mode, and from line
// to line of one context, each gives what the repetition gives round by round.
TEST(Combinators, RepetitionsOfAConditionAgreeWithRoundByRound) {
  Fixture f;
  const Id x = f.word("x"), y = f.word("y"), de = f.word("で");
  const Id noun = f.add(make_symbol(make_class({{"品詞", "名詞"}})));
  const Id not_x = f.add(make_logical_not(x));
  const Id noun_not_x = f.add(make_logical_and({noun, not_x}));
  // Which tokens meet it depends on the mode.
  const Id de_or_y = f.add(make_choice({de, y}));
  std::vector<Id> ids;
  // The order counts: the first entry is the open star and the second the open plus, and both are
  // picked out by index below.
  const std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> bounds = {
      {0, std::nullopt}, {1, std::nullopt}, {0, 1}, {2, std::nullopt}, {1, 3}, {3, std::nullopt}, {0, 0}};
  for (Id condition : {not_x, noun_not_x, de_or_y}) {
    for (const auto& [min, max] : bounds) ids.push_back(f.add(make_repeat(condition, min, max)));
  }
  // Each condition fills a block of seven ids, one for each bound. Index 1 is therefore the plus
  // of the first condition, 7 the star of the second and 14 the star of the third. Pushing other
  // ids before these blocks would shift them all.
  const Id not_x_plus = ids[1];
  const Id noun_not_x_star = ids[bounds.size()];
  const Id de_or_y_star = ids[2 * bounds.size()];
  // Under Partial, tokens such as までに and での meet the condition because they contain で, while in
  // Exact they break the run. A scanned run kept without its mode would give wrong ends here.
  ids.push_back(f.add(make_mode_wrapper(de_or_y_star, MatchMode::Partial)));
  // As the rules use them: a run, then what must follow it.
  ids.push_back(f.add(make_sequence({not_x_plus, y})));
  ids.push_back(f.add(make_sequence({noun, noun_not_x_star, x})));

  const auto n = [](const char* s) { return TokenSpec{s, features({"名詞"})}; };
  const std::vector<std::vector<Token>> lines = {
      make_tokens({n("甲"), n("乙"), {"x", {}}, n("丙"), n("丁"), n("戊"), {"までに", {}}, {"で", {}}, {"y", {}},
                   {"x", {}}, n("己"), {"で", {}}}),
      make_tokens({{"x", {}}, n("甲"), {"y", {}}, {"y", {}}, {"での", {}}, n("乙")}),
      make_tokens({n("甲")}),
  };
  // Round by round: before the plan, each parse in a context of its own.
  std::vector<std::vector<ParseResult>> expected(lines.size());
  // Results are stored id by id and, within an id, position by position, up to one past the last
  // token. The loops after the plan take the same flat index apart again, so both must use this
  // order.
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (Id id : ids) {
      for (std::size_t p = 0; p <= lines[l].size(); ++p) expected[l].push_back(f.run(id, lines[l], p));
    }
  }
  // Planning comes after the reference results are taken; done earlier, both sides of the
  // comparison would use the kept runs and could be wrong together.
  f.arena().plan_runs();
  for (Id condition : {not_x, noun_not_x, de_or_y}) {
    EXPECT_EQ(f.arena().run_of(condition.idx), ParserArena::Run::Condition);
  }

  // A single context serves all that follows, unlike the reference parses, so that kept runs are
  // in fact reused between repetitions, positions and modes.
  ParseContext context = f.context();
  for (const char* order : {"ascending", "descending", "scattered"}) {
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::size_t positions = lines[l].size() + 1;
      // Memo keys hold a position but nothing that names the line, so what was kept for one line
      // would be taken as an answer for the next.
      context.memo.clear();
      for (std::size_t k = 0; k < ids.size() * positions; ++k) {
        std::size_t at = k;
        if (std::string_view(order) == "descending") at = ids.size() * positions - 1 - k;
        // The multiplier is a prime that does not divide the count, so each index comes up once,
        // in mixed order. The first line has 12 tokens and so 13 positions, which with 24 ids
        // makes 312 parses: k = 1 gives 7919 mod 312 = 119, that is id 9 at position 2.
        if (std::string_view(order) == "scattered") at = (k * 7919) % (ids.size() * positions);
        const Id id = ids[at / positions];
        const std::size_t p = at % positions;
        SCOPED_TRACE(std::string(order) + " line " + std::to_string(l) + ": " + f.arena().get(id)->get()->debug() +
                     " at " + std::to_string(p));
        const ParseResult& was = expected[l][at];
        ASSERT_TRUE(was.ok());
        expect_output(parse_by_id(context, lines[l], id, p),
                      {was->matched, was->end, was->capture->kind, was->capture->positions.to_vector()});
        EXPECT_EQ(context.mode, MatchMode::Exact);
      }
    }
  }
}

// How a complete arena runs its entries, and that each runs to the result the
// parser itself gives.
TEST(Combinators, PlannedRunsGiveTheParsersOwnResults) {
  Fixture f;
  const Id x = f.word("x"), y = f.word("y"), de = f.word("で");
  const Id noun = f.add(make_symbol(make_class({{"品詞", "名詞"}})));
  const Id not_x = f.add(make_logical_not(x));
  const Id x_or_y = f.add(make_choice({x, y}));
  const Id noun_not_x = f.add(make_logical_and({noun, not_x}));
  const Id partial_de = f.add(make_mode_wrapper(de, MatchMode::Partial));
  const Id nested = f.add(make_choice({f.add(make_logical_not(x_or_y)), partial_de}));
  const Id x_then_y = f.add(make_sequence({x, y}));
  const Id not_x_star = f.add(make_repeat(not_x, 0, std::nullopt));
  const Id head = f.add(make_head());
  const Id and_head = f.add(make_logical_and({head, x}));  // takes no token at the head
  const Id empty_and = f.add(make_logical_and({}));
  // A = x A / y reaches itself.
  const Id slot = f.add(make_dummy());
  const Id recursive = f.add(make_choice({f.add(make_sequence({x, slot})), y}));
  ASSERT_TRUE(f.arena().replace(slot, *f.arena().get(recursive)));
  // Wider than an entry run again may be.
  std::vector<Id> many(kMaxUnrememberedParsers, x);
  // The children alone already number the limit, and the sequence itself comes on top of them.
  const Id wide = f.add(make_sequence(many));

  const auto line = make_tokens({{"x", {}}, {"y", {}}, {"まで", {}}, {"甲", features({"名詞"})}, {"x", {}}});
  const std::vector<Id> ids = {x,        not_x, x_or_y,     noun_not_x, partial_de, nested, x_then_y,
                               not_x_star, head, and_head, empty_and,  recursive,  wide};
  // Results before the plan, at every position and one past the end.
  std::vector<ParseResult> before;
  // Filled in the order of the ids and then of the positions. The comparison after the plan counts
  // k through the same two loops, so the id list must not change in between.
  for (Id id : ids) {
    for (std::size_t p = 0; p <= line.size(); ++p) before.push_back(f.run(id, line, p));
  }

  f.arena().plan_runs();
  using Run = ParserArena::Run;
  // Tests of a single token built from other such tests are expected as Condition, also through a
  // choice or a mode wrapper. The two-token sequence and the repetition are not, since they do not
  // come down to a test of one token. Entries on a cycle, the slot included, and the one that is
  // too wide stay Remembered.
  const std::vector<std::pair<Id, Run>> runs = {
      {x, Run::Direct},           {noun, Run::Direct},          {not_x, Run::Condition},
      {x_or_y, Run::Condition},   {noun_not_x, Run::Condition}, {partial_de, Run::Condition},
      {nested, Run::Condition},   {x_then_y, Run::Guarded},     {not_x_star, Run::Guarded},
      {head, Run::Direct},    {and_head, Run::Guarded},     {empty_and, Run::Guarded},
      {recursive, Run::Remembered}, {slot, Run::Remembered},    {wide, Run::Remembered},
  };
  for (const auto& [id, run] : runs) {
    SCOPED_TRACE(f.arena().get(id)->get()->debug());
    EXPECT_EQ(f.arena().run_of(id.idx), run);
  }
  std::size_t k = 0;
  for (Id id : ids) {
    for (std::size_t p = 0; p <= line.size(); ++p, ++k) {
      SCOPED_TRACE(f.arena().get(id)->get()->debug() + " at " + std::to_string(p));
      const ParseResult& was = before[k];
      ASSERT_TRUE(was.ok());
      expect_output(f.run(id, line, p),
                    {was->matched, was->end, was->capture->kind, was->capture->positions.to_vector()});
    }
  }

  // A condition's first test is the condition itself.
  FirstTestsMemo memo;
  const FirstTests tests = first_tests_by_id(f.arena(), memo, noun_not_x, MatchMode::Exact);
  ASSERT_FALSE(tests.any);
  ASSERT_EQ(tests.tests.size(), 1u);
  // Compares pointers: the analysis is to hand out the test the arena already holds for the entry,
  // not an equal copy of it.
  EXPECT_EQ(tests.tests.front().first, f.arena().condition_test(noun_not_x.idx));
  // Token 3 is a noun other than x and meets both halves of the conjunction; token 0 is the x
  // without the noun feature.
  EXPECT_TRUE(tests.met_by(line[3]));
  EXPECT_FALSE(tests.met_by(line[0]));
  EXPECT_EQ(f.arena().condition_test(x_then_y.idx), nullptr);

  // A later entry undoes the plan.
  f.add(make_head());
  // Adding an entry drops the condition tests and the plan together, so planning has to be
  // repeated after the last addition if it is to have effect. Parsing still works without it, as
  // the last line shows.
  EXPECT_EQ(f.arena().condition_test(noun_not_x.idx), nullptr);
  EXPECT_FALSE(f.arena().planned());
  EXPECT_EQ(f.arena().run_of(not_x.idx), Run::Remembered);
  expect_output(f.run(not_x, line, 1), {true, 2, Kind::Index, {1}});
}

// A repetition of a condition counts each round as a parse: a long run of
// such tokens still reaches the cancellation.
TEST(Combinators, RoundsOfAConditionAreCountedParses) {
  class CountingCancel final : public lint_core::CancelCheck {
   public:
    explicit CountingCancel(bool answer) : answer_(answer) {}
    bool is_cancelled() const override {
      ++asked;
      return answer_;
    }
    // Mutable because the question is asked through a const method, yet the test has to count how
    // often it was put.
    mutable int asked = 0;

   private:
    bool answer_;
  };
  Fixture f;
  const Id not_x = f.add(make_logical_not(f.word("x")));
  const Id run = f.add(make_repeat(not_x, 0, std::nullopt));
  f.arena().plan_runs();
  ASSERT_EQ(f.arena().run_of(not_x.idx), ParserArena::Run::Condition);
  // Each token is y, so the negation of x holds for the whole line and the repetition has no
  // earlier place to stop.
  const std::vector<Token> line = words(std::vector<std::string>(5 * kCancelInterval, "y"));
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    const CountingCancel cancel(answer);
    // The context holds only a pointer to the check, which is declared before it and so outlives
    // the parse.
    ParseContext ctx = f.context();
    ctx.cancel = &cancel;
    ParseResult r = parse_by_id(ctx, line, run, 0);
    if (answer) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, ParseError::Kind::Cancelled);
      // The first yes must end the parse at once; a second question would mean that rounds went on
      // after the cancellation.
      EXPECT_EQ(cancel.asked, 1);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->end, line.size());
      EXPECT_EQ(cancel.asked, 5);  // one parse and 5 × 1,024 rounds, asked every 1,024 parses
    }
  }
}

// --- first sets --------------------------------------------------------------

TEST(FirstSets, Analysis) {
  Fixture f;
  const Id maru = f.word("。"), x = f.word("x"), y = f.word("y");
  const Id cls = f.add(make_symbol(make_class({{"品詞", "名詞"}})));
  const Id head = f.add(make_head()), tail = f.add(make_tail());
  const Id slot = f.add(make_dummy());
  const Id self = f.add(make_sequence({slot, x}));
  // The slot now holds the sequence that begins with the slot, so its start can never be settled;
  // the answer expected for it is unrestricted.
  ASSERT_TRUE(f.arena().replace(slot, *f.arena().get(self)));
  struct Case {
    const char* name;
    Id id;
    std::unordered_set<std::string> words;
    // An empty word set does not by itself say that nothing can start a match. A class has no
    // words but is unrestricted, and the empty conjunction has none but is nullable, so the flags
    // have to be read along with the words.
    bool unrestricted, line_head, nullable;
  };
  const std::vector<Case> cases = {
      {"head, 。+, x", f.add(make_sequence({head, f.add(make_repeat(maru, 1, std::nullopt)), x})), {"。"}, false,
       true, false},
      {"x? y", f.add(make_sequence({f.add(make_repeat(x, 0, 1)), y})), {"x", "y"}, false, false, false},
      {"x / y", f.add(make_choice({x, y})), {"x", "y"}, false, false, false},
      {"class", cls, {}, true, false, false},
      {"negation", f.add(make_logical_not(x)), {}, true, false, false},
      {"mode wrapper", f.add(make_mode_wrapper(x, MatchMode::Partial)), {}, true, false, false},
      {"and", f.add(make_logical_and({x, cls})), {"x"}, false, false, false},
      {"empty and", f.add(make_logical_and({})), {}, false, false, true},
      // ^? takes no token: the next child decides where the conjunction starts.
      {"optional head and x y", f.add(make_logical_and({f.add(make_repeat(head, 0, 1)), f.add(make_sequence({x, y}))})),
       {"x"}, false, false, false},
      {"head and x", f.add(make_logical_and({head, x})), {}, false, true, true},
      {"optional x and x?", f.add(make_logical_and({f.add(make_repeat(x, 0, 1)), f.add(make_repeat(y, 0, 1))})), {},
       true, false, true},
      {"tail", tail, {}, true, false, true},
      {"head alone", f.add(make_sequence({head, f.add(make_repeat(x, 0, std::nullopt))})), {"x"}, false, true, true},
      {"attribute block", f.add(make_convert_layer({{"品詞", AttributeValue::literal("N")}}, y)), {"y"}, false, false,
       false},
      {"self at its start", self, {}, true, false, false},
      {"unknown id", Id{999, 7}, {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new memo for each row keeps a row's answer from depending on those before it.
    FirstSetMemo memo;
    FirstSet fs = first_set_by_id(f.arena(), memo, c.id);
    EXPECT_EQ(fs.words, c.words);
    EXPECT_EQ(fs.unrestricted, c.unrestricted);
    EXPECT_EQ(fs.line_head, c.line_head);
    EXPECT_EQ(fs.nullable, c.nullable);
  }
}

// --- start needs -------------------------------------------------------------

TEST(StartNeeds, ReadOffTheParsersAndHeldOverTokenLines) {
  Fixture f;
  const Id de = f.word("で"), no = f.word("の"), x = f.word("x");
  const Id rat = f.word("鼠");
  const Id verb = f.add(make_symbol(make_class({{"品詞", "D"}})));
  const Id surface_x = f.add(make_symbol(make_class({{"表層形", "x"}, {"品詞", "N"}})));
  const Id bad_class = f.add(make_symbol(make_class({{"品詞4", "N"}})));
  const Id forms = f.add(make_symbol(make_enum({"落さ", "落し"})));
  const Id head = f.add(make_head()), tail = f.add(make_tail()), dummy = f.add(make_dummy());
  const auto partial = [&](Id id) { return f.add(make_mode_wrapper(id, MatchMode::Partial)); };
  const Id has_rat = partial(rat);
  // A phrase that reaches itself again.
  const Id loop = f.add(make_dummy());
  // The choice names itself as its second alternative, so following it never ends; the expected
  // answer is that any token may start it.
  ASSERT_TRUE(f.arena().replace(loop, make_choice({has_rat, loop})));
  // Nested deeper than the needs are followed.
  Id deep = has_rat;
  for (int i = 0; i < 70; ++i) deep = f.add(make_repeat(deep, 1, std::nullopt));

  struct Case {
    const char* name;
    Id id;
    TokenNeeds match;  // depth not compared
    // True when the needs for an error are empty, meaning that no token can lead to one. It says
    // nothing about mismatches. Rows that can reach a placeholder leave it false.
    bool never_fails = false;
  };
  const TokenNeeds any = TokenNeeds::anything();
  const auto equals = [](std::set<std::string> w) { return TokenNeeds::surface_equals(std::move(w)); };
  const auto contains = [](std::set<std::string> w) { return TokenNeeds::surface_contains(std::move(w)); };
  // Needs add up as alternatives: a token is enough if it equals a word of the first set or
  // contains one of the second.
  const auto both = [](std::set<std::string> e, std::set<std::string> c) {
    TokenNeeds n = TokenNeeds::surface_equals(std::move(e));
    n.add(TokenNeeds::surface_contains(std::move(c)));
    return n;
  };
  // The order of children decides much here. With 鼠 tested first, a placeholder after it is
  // reached only at tokens containing 鼠; with the placeholder first, any token may give an error.
  // After the tail test a placeholder is not reached from a token at all, so that row has no needs
  // that can be met and never fails.
  const std::vector<Case> cases = {
      {"literal", de, equals({"で"}), true},
      {"partial literal", has_rat, contains({"鼠"}), true},
      {"complemental literal", f.add(make_mode_wrapper(rat, MatchMode::Complemental)), any, true},
      {"partial empty word", partial(f.word("")), any, true},
      {"exact empty word", f.word(""), any, true},
      {"empty word list", f.add(make_symbol(make_enum({}))), TokenNeeds::nothing(), true},
      {"class", verb, any, true},
      {"class of the surface", surface_x, equals({"x"}), true},
      {"class with a bad name", bad_class, TokenNeeds::nothing(), true},
      {"verb holding a form", f.add(make_logical_and({verb, partial(forms)})), contains({"落さ", "落し"}), true},
      {"partial sequence", partial(f.add(make_sequence({de, no}))), contains({"で"})},
      {"and, placeholder after", f.add(make_logical_and({has_rat, f.add(make_logical_not(dummy))})),
       contains({"鼠"})},
      {"and, placeholder before", f.add(make_logical_and({dummy, has_rat})), any},
      {"and, negation before", f.add(make_logical_and({f.add(make_logical_not(x)), has_rat})), contains({"鼠"}),
       true},
      {"choice", f.add(make_choice({de, has_rat})), both({"で"}, {"鼠"}), true},
      {"choice with a class", f.add(make_choice({de, verb})), any, true},
      {"empty choice", f.add(make_choice({})), TokenNeeds::nothing(), true},
      {"one or more", f.add(make_repeat(de, 1, std::nullopt)), equals({"で"}), true},
      {"none or more", f.add(make_repeat(de, 0, std::nullopt)), any, true},
      {"sequence", f.add(make_sequence({has_rat, dummy})), contains({"鼠"})},
      {"head, class", f.add(make_sequence({head, verb})), TokenNeeds::at_line_head()},
      {"head, partial", f.add(make_sequence({head, f.add(make_sequence({partial(x), dummy}))})),
       TokenNeeds::at_line_head()},
      {"tail", f.add(make_sequence({tail, dummy})), TokenNeeds::nothing(), true},
      // The bracket check: a line that is not balanced, tested at its head.
      {"not balanced, at the head",
       f.add(make_logical_and({f.add(make_logical_not(f.add(make_sequence({head, dummy, tail})))), head})),
       TokenNeeds::at_line_head()},
      {"negation", f.add(make_logical_not(de)), any, true},
      {"attribute block", f.add(make_convert_layer({{"品詞", AttributeValue::literal("N")}}, has_rat)),
       contains({"鼠"})},
      {"reaches itself", loop, any},
      {"too deep", deep, any},
      {"unknown id", Id{999, 7}, any},
      {"placeholder", dummy, any},
  };
  const std::vector<std::vector<Token>> lines = {
      words({"で", "の", "x", "鼠"}),
      words({"鼠の", "x", "で", "落し"}),
      make_tokens({{"落さ", features({"D"})}, {"落す", features({"D"})}, {"x", features({"N"})}, {"", {}}}),
      make_tokens({{"x", features({"D"})}, {"大鼠", features({"D"})}, {"落し物", features({"D"})}}),
  };
  // One memo serves all rows, unlike in the first-set test, so each answer must also be right when
  // parts of it were remembered from an earlier row.
  StartNeedsMemo memo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StartNeeds needs = start_needs_by_id(f.arena(), memo, c.id, MatchMode::Exact);
    TokenNeeds got = needs.match;
    // The nesting depth is part of the comparison but depends on how the parser was put together,
    // so it is cleared before comparing the needs themselves.
    got.depth = 0;
    EXPECT_EQ(got, c.match);
    EXPECT_EQ(!needs.error.any && needs.error.width() == 0, c.never_fails);
    // At a token that does not meet them, the parse does what they promise.
    for (const std::vector<Token>& line : lines) {
      for (std::size_t p = 0; p < line.size(); ++p) {
        SCOPED_TRACE(std::string(line[p].surface_text()) + " at " + std::to_string(p));
        const bool head_position = p == 0;
        // Only a token that meets both kinds of need is passed over, because nothing is promised
        // there. If it fails either, the parse must end without an error, and if it fails the
        // needs for a match it must not match.
        if (needs.match.met_by(line[p].surface_text(), head_position) &&
            needs.error.met_by(line[p].surface_text(), head_position))
          continue;
        ParseContext ctx = f.context();
        const ParseResult r = parse_by_id(ctx, line, c.id, p);
        ASSERT_TRUE(r.ok()) << r.error().display();
        if (!needs.match.met_by(line[p].surface_text(), head_position)) {
          EXPECT_FALSE(r->matched);
        }
      }
    }
  }
}

TEST(StartNeeds, TokenNeedsMetAndJoined) {
  TokenNeeds n = TokenNeeds::surface_equals({"で"});
  n.add(TokenNeeds::surface_contains({"鼠"}));
  EXPECT_TRUE(n.met_by("で", false));
  EXPECT_FALSE(n.met_by("での", false));
  EXPECT_TRUE(n.met_by("大鼠", false));
  EXPECT_FALSE(n.met_by("", true));
  n.add(TokenNeeds::at_line_head());
  EXPECT_TRUE(n.met_by("", true));
  EXPECT_FALSE(n.met_by("", false));
  // One word to equal, one to contain and the line head count as one each.
  EXPECT_EQ(n.width(), 3u);
  n.add(TokenNeeds::anything());
  EXPECT_TRUE(n.any);
  EXPECT_TRUE(TokenNeeds::anything().met_by("", false));
  EXPECT_FALSE(TokenNeeds::nothing().met_by("x", true));
  // Needs nested deeper than followed are no needs.
  TokenNeeds deep = TokenNeeds::surface_equals({"x"});
  // Both calls work on the same needs, and the depth adds up: going down by the full limit still
  // keeps them, and the one further step turns them into "any".
  EXPECT_FALSE(deep.deeper(kMaxNeedsDepth).any);
  EXPECT_TRUE(deep.deeper().any);
}

TEST(DebugTexts, Parsers) {
  Fixture f;
  // These two must be the first entries of the arena, since the expected texts spell out their
  // indexes 0 and 1.
  const Id a = f.word("a");
  const Id b = f.add(make_symbol(make_enum({"b", "c\"d"})));
  struct Case {
    ParserPtr parser;
    std::string text;
  };
  // The names of classes and attributes come out in sorted order, not in the order written: pos
  // before pos1, and 品詞 before 読み. Quotes inside a word are escaped, and an open maximum prints as
  // None.
  const std::vector<Case> cases = {
      {make_sequence({a, b}), "Sequence([Id { idx: 0 }, Id { idx: 1 }])"},
      {make_choice({}), "Choice([])"},
      {make_symbol(make_enum({"b", "c\"d"})), R"(Symbol(Enum(["b", "c\"d"])))"},
      {make_symbol(make_class({{"pos1", "一般"}, {"pos", "名詞"}})), R"(Symbol(Class({"pos": "名詞", "pos1": "一般"})))"},
      {make_repeat(a, 0, std::nullopt), "Repeat(0, None, Id { idx: 0 })"},
      {make_repeat(a, 0, 1), "Repeat(0, Some(1), Id { idx: 0 })"},
      {make_logical_and({a}), "LogicalAnd([Id { idx: 0 }])"},
      {make_logical_not(b), "LogicalNot(Id { idx: 1 })"},
      {make_mode_wrapper(a, MatchMode::Complemental), "ModeWrapper { parser: Id { idx: 0 }, mode: Complemental }"},
      {make_convert_layer({{"読み", AttributeValue::derived("表層形")}, {"品詞", AttributeValue::literal("名詞")}}, a),
       R"(ConvertLayer { attributes: {"品詞": Literal("名詞"), "読み": Derived("表層形")}, parser: Id { idx: 0 } })"},
      {make_head(), "Head"},
      {make_tail(), "Tail"},
      {make_dummy(), "DummyParser"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.parser->debug(), c.text);
}

}  // namespace
}  // namespace word_usage::matcher

namespace word_usage::matcher {
namespace {

TEST(Memo, EntriesArePerPositionAndForgottenBehindTheRun) {
  Memo memo;
  // The fields are parser index, arena id, mode and position. The three keys share index and arena
  // and differ only in mode or position, so mixing up either would merge two of them.
  const MemoKey a{1, 0, MatchMode::Exact, 0};
  const MemoKey a_partial{1, 0, MatchMode::Partial, 0};
  const MemoKey b{1, 0, MatchMode::Exact, 5};
  auto [slot, inserted] = memo.try_emplace(a);
  ASSERT_TRUE(inserted);
  // The slot is written before the next insertion, because the table may be rebuilt as it grows.
  slot->end = 3;
  // Later entries, far positions included (enough to grow the table), keep
  // the earlier ones.
  EXPECT_TRUE(memo.try_emplace(b).second);
  EXPECT_TRUE(memo.try_emplace(a_partial).second);
  for (std::uint64_t idx = 2; idx < 200; ++idx) memo.try_emplace({idx, 0, MatchMode::Exact, 9});
  ASSERT_NE(memo.find(a), nullptr);
  EXPECT_EQ(memo.find(a)->end, 3u);
  EXPECT_FALSE(memo.try_emplace(a).second);
  // Three entries from the keys above and 198 from indexes 2 to 199; the repeated insertion of the
  // first key must not add to the count.
  EXPECT_EQ(memo.size(), 3u + 198u);

  // The bound itself is kept: entries at 0 go, while the one at 5 and the 198 at 9 stay.
  memo.forget_before(5);
  EXPECT_EQ(memo.count(a), 0u);
  EXPECT_EQ(memo.count(a_partial), 0u);
  EXPECT_EQ(memo.count(b), 1u);
  EXPECT_EQ(memo.size(), 1u + 198u);
  // Going back to a forgotten position works; it starts empty.
  EXPECT_TRUE(memo.try_emplace(a).second);
  memo.erase(b);
  EXPECT_EQ(memo.count(b), 0u);
  memo.clear();
  EXPECT_EQ(memo.size(), 0u);
  EXPECT_EQ(memo.count(a), 0u);
  EXPECT_TRUE(memo.try_emplace(b).second);
}

// A run along a long line: whatever is forgotten makes room, and the entries
// ahead of the run keep their values however often the table is rebuilt.
TEST(Memo, ForgottenEntriesMakeRoomAndLiveOnesSurviveRebuilds) {
  Memo memo;
  constexpr std::size_t kPositions = 20000;
  constexpr std::uint64_t kPerPosition = 8;
  for (std::size_t p = 0; p < kPositions; ++p) {
    for (std::uint64_t idx = 0; idx < kPerPosition; ++idx) {
      // Each position also holds an entry two positions ahead of the run.
      auto [slot, inserted] = memo.try_emplace({idx, 0, MatchMode::Exact, p + 2});
      if (inserted) slot->end = p + 2 + idx;
      // The entry two ahead was put in when the run stood two positions earlier, so from position
      // 2 on this insertion finds it present. Only positions 0 and 1 had no such earlier step and
      // are new.
      ASSERT_TRUE(memo.try_emplace({idx, 0, MatchMode::Exact, p}).second == (p < 2)) << p;
    }
    for (std::uint64_t idx = 0; idx < kPerPosition; ++idx) {
      const ParseOutput* ahead = memo.find(MemoKey{idx, 0, MatchMode::Exact, p + 2});
      ASSERT_NE(ahead, nullptr);
      ASSERT_EQ(ahead->end, p + 2 + idx);
    }
    // After step 0 only the 8 entries at position 2 remain, since nothing has been stored at 1
    // yet. After each later step the 16 at the next two positions remain, so the size stays flat
    // however long the line is.
    memo.forget_before(p + 1);
    // What lies ahead: the next position and the one after.
    ASSERT_EQ(memo.size(), (p == 0 ? 1 : 2) * kPerPosition);
  }
  // The last step forgets everything before 20000, so 19999 is gone while 20000, stored as an
  // entry ahead, is still there.
  EXPECT_EQ(memo.count(MemoKey{0, 0, MatchMode::Exact, kPositions - 1}), 0u);
  EXPECT_EQ(memo.count(MemoKey{0, 0, MatchMode::Exact, kPositions}), 1u);
}

// These answers are a cache that may drop entries: a lost answer only means testing the token
// again, but a wrong one would change results.
TEST(Memo, ConditionAnswersHoldForTheirLineOnly) {
  Memo memo;
  memo.clear();
  // What is tested is whether there is an answer at all, not whether the answer is false. A
  // remembered false is a filled optional, which is why the stored values are compared with full
  // optionals below.
  EXPECT_FALSE(memo.condition(3, 5, MatchMode::Exact));
  memo.remember_condition(3, 5, MatchMode::Exact, true);
  memo.remember_condition(4, 5, MatchMode::Exact, false);
  EXPECT_EQ(memo.condition(3, 5, MatchMode::Exact), std::optional<bool>(true));
  EXPECT_EQ(memo.condition(4, 5, MatchMode::Exact), std::optional<bool>(false));
  // Another position, mode or condition is not answered.
  EXPECT_FALSE(memo.condition(3, 6, MatchMode::Exact));
  EXPECT_FALSE(memo.condition(3, 5, MatchMode::Partial));
  EXPECT_FALSE(memo.condition(5, 5, MatchMode::Exact));
  // Many answers: each is the one given, or none (taken by a newer one).
  for (std::uint32_t node = 0; node < 50; ++node) {
    // The value changes with both node and position, so an answer handed out under the wrong key
    // is likely to show up as a wrong value among the 5,000 given.
    for (std::size_t p = 0; p < 100; ++p) memo.remember_condition(node, p, MatchMode::Exact, (node + p) % 3 == 0);
  }
  std::size_t kept = 0;
  for (std::uint32_t node = 0; node < 50; ++node) {
    for (std::size_t p = 0; p < 100; ++p) {
      if (std::optional<bool> met = memo.condition(node, p, MatchMode::Exact)) {
        ++kept;
        EXPECT_EQ(*met, (node + p) % 3 == 0) << node << " at " << p;
      }
    }
  }
  // Without this, a memo that forgot everything would pass, as the comparison in the loop would
  // never run.
  EXPECT_GT(kept, 0u);
  // A new line forgets them all, also after the table was rebuilt for a long one.
  memo.clear();
  EXPECT_FALSE(memo.condition(0, 0, MatchMode::Exact));
  for (std::size_t p = 0; p < 40000; ++p) memo.try_emplace({1, 0, MatchMode::Exact, p});
  // Stored after the 40,000 insertions, so that the clearing is tested on the table as it stands
  // once it has grown.
  memo.remember_condition(7, 1, MatchMode::Exact, true);
  memo.clear();
  EXPECT_FALSE(memo.condition(7, 1, MatchMode::Exact));
}

}  // namespace
}  // namespace word_usage::matcher
