/*
 * Runs tables of patterns and texts through the RE2 dialect and compares the results with exact
 * byte ranges, so multi-byte characters show at once when an offset is wrong. Patterns pass
 * through a shared helper that compiles them and keeps them alive, after which the tests search
 * once, walk successive matches, read groups or query a set. Further tests feed patterns that must
 * be refused, compare the classes with the shared character table over the whole code point range,
 * and search megabyte inputs.
 */
#include "platform/regex/re2_dialect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace platform::regex {
namespace {

// The returned reference stays good for the rest of the run: each Regex has its own heap
// allocation, so growth of the vector moves only the pointers. A pattern that does not compile
// throws, which fails the running test instead of handing back a dangling reference. The list is
// not locked, so call this from one thread.
const Regex& compiled(const std::string& pattern) {
  // Each case compiles its own pattern; a failure names it.
  static std::vector<std::unique_ptr<Regex>> keep;
  std::string error;
  std::optional<Regex> re = Regex::compile(pattern, &error);
  if (!re) throw std::runtime_error("does not compile: " + pattern + ": " + error);
  keep.push_back(std::make_unique<Regex>(std::move(*re)));
  return *keep.back();
}

// One search and its expected outcome. An empty `first` also means that is_match has to return
// false for the same text.
struct FindCase {
  const char* pattern;
  const char* text;
  std::optional<ByteRange> first;  // first match, or none
};

const ByteRange R(std::size_t s, std::size_t e) { return ByteRange{s, e}; }

// U+3000 ideographic space, U+00A0 no-break space, ３ full-width digit,
// あ hiragana, Ⓐ circled capital A (a symbol with the Alphabetic property).
const FindCase kFindCases[] = {
    // Code point escapes.
    {R"(\u3000)", "a\u3000b", R(1, 4)},
    {R"(a\u{1F600})", "xa\U0001F600", R(1, 6)},
    {R"(\x41\x{3042})", "Aあ", R(0, 4)},
    {R"([\u3041-\u3096]+)", "カあいカ", R(3, 9)},
    // \s against U+3000 and U+00A0, outside and inside (negated) classes.
    {R"(\s)", "\u3000", R(0, 3)},
    {R"(\s)", "\u00A0", R(0, 2)},
    {R"(\s)", "\v", R(0, 1)},
    {R"(\s)", "\u200B", std::nullopt},  // zero-width space is no white space
    {R"(\S)", "\u3000\u00A0", std::nullopt},
    {R"([\s])", "x\u3000", R(1, 4)},
    {R"([^\s])", "\u3000\u00A0", std::nullopt},
    {R"([\S])", "\u3000", std::nullopt},
    {R"([^\S])", "a\u00A0", R(1, 3)},
    {R"([^\S\n]+)", "\n\u3000 \n", R(1, 5)},
    // \d against ３ (Nd) and ² (No).
    {R"(\d)", "３", R(0, 3)},
    {R"(\d)", "²", std::nullopt},
    {R"(\D)", "３", std::nullopt},
    {R"([\d])", "３", R(0, 3)},
    {R"([^\d])", "３", std::nullopt},
    {R"([\D])", "３", std::nullopt},
    {R"([^\D])", "x３", R(1, 4)},
    // \w against あ and Ⓐ; ☺ and 、 are no word characters; ZWJ is.
    {R"(\w+)", "あⒶ", R(0, 6)},
    {R"(\w)", "☺、", std::nullopt},
    {R"(\w)", "\u200D", R(0, 3)},
    {R"(\W)", "あⒶ", std::nullopt},
    {R"(\W)", "あ☺", R(3, 6)},
    {R"([\w])", "Ⓐ", R(0, 3)},
    {R"([^\w])", "あⒶ", std::nullopt},
    {R"([\W])", "Ⓐ", std::nullopt},
    {R"([^\W]+)", "☺あⒶ☺", R(3, 9)},
    {R"([\w\-\s●]+)", "[A ●-b]", R(1, 8)},
    // Repetition of a repetition.
    {R"(x++)", "axxxb", R(1, 4)},
    {R"(x*+y)", "y", R(0, 1)},
    {R"((?:ab)++)", "ababa", R(0, 4)},
    {R"(a{2}+)", "aaaaa", R(0, 4)},
    {R"([一二]++の)", "一二の", R(0, 9)},
    {R"(a+?+)", "aaa", R(0, 3)},
    // Leftmost-first alternation and lazy quantifiers.
    {R"(a|ab)", "ab", R(0, 1)},
    {R"(ab|a)", "ab", R(0, 2)},
    {R"(a+?)", "aaa", R(0, 1)},
    {R"(<.*?>)", "<a><b>", R(0, 3)},
    {R"(a??b)", "ab", R(0, 2)},
    {R"(a{1,3}?)", "aaa", R(0, 1)},
    // "." and line feeds; ^ and $ at the ends of the text.
    {R"(a.b)", "a\nb", std::nullopt},
    {R"(a.b)", "a\u3000b", R(0, 5)},
    {R"((?s)a.b)", "a\nb", R(0, 3)},
    {R"(^b)", "ab", std::nullopt},
    {R"(a$)", "ab", std::nullopt},
    {R"(^a$)", "a\n", std::nullopt},
    {R"((?m)^b$)", "a\nb\nc", R(2, 3)},
    {R"(\Aa\z)", "a", R(0, 1)},
    // Classes: "]" first, "-" first or last, escaped punctuation, POSIX names.
    {R"([]a]+)", "x]a", R(1, 3)},
    {R"([a-]+)", "x-a", R(1, 3)},
    {R"([-a]+)", "x-a", R(1, 3)},
    {R"([\[\{<])", "x{", R(1, 2)},
    {R"(\/\.)", "a/.", R(1, 3)},
    {R"([[:digit:]]+)", "３12", R(3, 5)},
    {R"([^[:^alpha:]]+)", "1ab2", R(1, 3)},
    {R"(\p{Han}+)", "かな漢字", R(6, 12)},
    // Flags.
    {R"((?i)abc)", "xAbC", R(1, 4)},
    {R"((?i:a)b)", "AB", std::nullopt},
    {R"((?U)a+)", "aaa", R(0, 1)},
    // Literal characters the translation leaves alone.
    {"#} ]", "a#} ]", R(1, 5)},
};

// In the repetition rows a trailing plus repeats what stands before it: `a{2}+` on "aaaaa" takes
// two pairs and gives 0-4, where a possessive reading would stop at 2. In `(?i:a)b` the flag ends
// with its group, so "AB" has no match.
TEST(Re2Dialect, FindsWhatTheDialectMeans) {
  for (const FindCase& c : kFindCases) {
    SCOPED_TRACE(c.pattern);
    const Regex& re = compiled(c.pattern);
    std::optional<ByteRange> found = re.find(c.text);
    // The message spells out the range actually found, so a failed row shows what matched instead.
    EXPECT_EQ(found, c.first) << (found ? std::to_string(found->start) + "-" + std::to_string(found->end) : "none");
    // Both entry points have to agree on whether there is a match, whatever its position.
    EXPECT_EQ(re.is_match(c.text), c.first.has_value());
  }
}

TEST(Re2Dialect, RejectsWhatItCannotTranslateExactly) {
  const char* const kBad[] = {
      "(?=a)",     "(?!a)",      "(?<=a)b",   "(?<!a)b",    R"(\bword\b)", R"(\B)",     R"((a)\1)",
      "[a[b]]",    "[a&&b]",     "[a--b]",    "[a~~b]",     R"([\d-z])",   R"([a-\w])", R"([\s-x])",
      "(?x)a b",   "(?-u)a",     "(?u)a",     "(?R)a",      "(?)a",        "(?i-)a",    R"(\Q.\E)",
      R"(\C)",     R"(\uD800)",  R"(\u12)",   R"(\u{110000})", R"(\xZZ)",  "a{",        "a{2,1}",
      "a{,2}",     "*a",         "a|*",       "(*)",        "(",           ")",         "(a))",
      "[a",        "[]",         R"(\)",      R"(\e)",      R"(\<)",       R"(\_)",     "(?<1a>x)",
      "(?<a-b>x)", "(?P<>x)",    "\xff",      R"(\p{NoSuchProperty})", R"(\pé)", "[a-]b-\\",
      "(?P<n>a)(?P<n>b)", "a{1001}",
  };
  for (const char* pattern : kBad) {
    SCOPED_TRACE(pattern);
    std::string error;
    EXPECT_FALSE(Regex::compile(pattern, &error).has_value());
    // A refusal has to come with a reason, so an empty message fails as well.
    EXPECT_FALSE(error.empty());
  }
  // The message also has to locate the problem: in `ab\b` the refused escape starts at byte 2,
  // after the two letters.
  std::string error;
  EXPECT_FALSE(to_re2(R"(ab\b)", &error).has_value());
  EXPECT_NE(error.find("offset 2"), std::string::npos) << error;
  // A pattern given to fixed() has no error result to inspect, so a refusal surfaces as an
  // exception.
  EXPECT_THROW(Regex::fixed("(?=x)"), std::logic_error);
}

// The translated classes hold exactly the code points of the shared table.
TEST(Re2Dialect, PerlClassesAreTheSharedTable) {
  using platform::text::CharClass;
  // `all` and `cps` hold the same code points in the same ascending order, one as UTF-8 text and
  // the other as numbers.
  std::string all;
  std::vector<char32_t> cps;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates have no UTF-8 encoding, so the loop jumps from U+D7FF to U+E000. That leaves
    // 0x110000 - 0x800 = 1,112,064 code points.
    if (cp == 0xD800) cp = 0xE000;
    platform::text::append_utf8(all, cp);
    cps.push_back(cp);
  }
  struct Class {
    const char* pattern;
    // A plain function pointer suffices because the lambdas below capture nothing.
    bool (*member)(char32_t);
  };
  const Class kClasses[] = {
      {R"(\w)", [](char32_t cp) { return platform::text::char_class(cp) == CharClass::Word; }},
      {R"(\s)", [](char32_t cp) { return platform::text::char_class(cp) == CharClass::Space; }},
      {R"(\d)", [](char32_t cp) { return platform::text::is_decimal_digit(cp); }},
      {R"([^\S])", [](char32_t cp) { return platform::text::char_class(cp) == CharClass::Space; }},
  };
  for (const Class& c : kClasses) {
    SCOPED_TRACE(c.pattern);
    std::vector<char32_t> expected;
    for (char32_t cp : cps) {
      if (c.member(cp)) expected.push_back(cp);
    }
    std::vector<char32_t> got;
    // Each pattern consumes one code point per match, so decoding at the start of the match
    // recovers the whole match. The callback returns nothing here, which lets the walk run to the
    // end.
    compiled(c.pattern).for_each(all, [&](const Groups& g) {
      char32_t cp = 0;
      std::size_t len = 0;
      platform::text::decode_utf8(all, g.whole().start, cp, len);
      got.push_back(cp);
    });
    // Matches arrive in text order, which is ascending, so the lists compare without sorting. A
    // code point that is missing, extra or reported twice makes them differ.
    EXPECT_EQ(got, expected);
  }
}

// A pattern with the complete list of its matches in order; an empty list means that nothing
// matches.
struct AllCase {
  const char* pattern;
  const char* text;
  std::vector<ByteRange> matches;
};

// An empty match is dropped when it touches the end of the match before it. With `a*` on "aab" the
// first match is 0-2, the empty one at 2 is passed over, and the next is 3-3 at the end of the
// text. With `a|` on "xa" the empty match at 0 counts, then 1-2, and the empty one at 2 is
// dropped.
TEST(Re2Dialect, SuccessiveMatchesPassOverEmptyMatchesAtThePreviousEnd) {
  const AllCase kCases[] = {
      {"a*", "aab", {R(0, 2), R(3, 3)}},
      {"a*?", "aa", {R(0, 0), R(1, 1), R(2, 2)}},
      {"", "ab", {R(0, 0), R(1, 1), R(2, 2)}},
      {"", "", {R(0, 0)}},
      {"x*", "", {R(0, 0)}},
      {"b*", "あb", {R(0, 0), R(3, 4)}},  // moves on by a whole character
      {"b*", "あ", {R(0, 0), R(3, 3)}},
      {R"(\d+)", "a1b22", {R(1, 2), R(3, 5)}},
      {"^a", "aaa", {R(0, 1)}},  // later searches still see the start of the text
      {"a|", "xa", {R(0, 0), R(1, 2)}},
      {"nothing", "abc", {}},
      {"[a-zA-Z0-9.!#$%&'*+\\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
       "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*",
       "x a_b@ex.com, c@d.org @",
       {R(2, 12), R(14, 21)}},
  };
  for (const AllCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(compiled(c.pattern).find_all(c.text), c.matches);
  }
}

TEST(Re2Dialect, WalkStopsWhenTheCallbackSaysSo) {
  const Regex& re = compiled("a");
  int seen = 0;
  // Returning false ends the walk. The first call gives 1 < 2 and goes on, the second gives 2 < 2
  // and stops, so the other two matches are not visited.
  re.for_each("aaaa", [&seen](const Groups&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

// A group that matched nothing differs from one that took no part: on "b", `(a*)b` gives an empty
// group 1, while `(a)?b` gives none. A group inside a repetition keeps its last participation, so
// `(?:(x)|y)+` on "xy" still reports "x" after the second round took the other branch.
TEST(Re2Dialect, GroupsTellParticipation) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::optional<std::string>> groups;  // none: did not take part
  };
  const Case kCases[] = {
      {"(a)?b", "b", {"b", std::nullopt}},
      {"(a)?b", "ab", {"ab", "a"}},
      {"(a*)b", "b", {"b", ""}},
      {"(x)|(y)", "y", {"y", std::nullopt, "y"}},
      {"(?:(x)|y)+", "xy", {"xy", "x"}},
      {R"(([\[\{<])([\w\-\s●]*?)([\]\}>]))", "[Date>", {"[Date>", "[", "Date", ">"}},
      {"(?<year>\\d{4})-(?P<month>\\d\\d)", "on ２０２４-０１", {"２０２４-０１", "２０２４", "０１"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    const Regex& re = compiled(c.pattern);
    // The expected list starts with the whole match, so group_count() has to include group 0.
    EXPECT_EQ(re.group_count(), c.groups.size());
    Groups g;
    ASSERT_TRUE(re.find(c.text, 0, g));
    // Stops the case here on a wrong size, before the loop indexes both sides together.
    ASSERT_EQ(g.size(), c.groups.size());
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(g.participated(i), c.groups[i].has_value()) << i;
      if (c.groups[i]) {
        EXPECT_EQ(g.text(i), *c.groups[i]) << i;
      }
    }
    // An index one past the last group has to answer false, so callers may ask without checking
    // the size first.
    EXPECT_FALSE(g.participated(c.groups.size()));
  }
  // Both spellings of a named group share one numbering, from 1 in order of appearance, and an
  // unknown name gives -1.
  const Regex& named = compiled("(?<year>\\d{4})-(?P<month>\\d\\d)");
  EXPECT_EQ(named.group_index("year"), 1);
  EXPECT_EQ(named.group_index("month"), 2);
  EXPECT_EQ(named.group_index("day"), -1);
}

TEST(Re2Dialect, FindFromAnOffset) {
  const Regex& re = compiled("a");
  // The start offset moves the search but not the origin of the result: the range still counts
  // from the beginning of the text.
  EXPECT_EQ(re.find("aba", 1), R(2, 3));
  // Offset 3 is the end of the text, a valid place to search that holds no match. Offsets 4 and 9
  // lie beyond it and must give no match rather than fail.
  EXPECT_EQ(re.find("aba", 3), std::nullopt);
  EXPECT_EQ(re.find("aba", 4), std::nullopt);
  Groups g;
  EXPECT_FALSE(re.find("aba", 9, g));
  EXPECT_EQ(compiled("").find("", 0), R(0, 0));
  // A default string_view has a null data pointer, yet it has to behave like any other empty text.
  EXPECT_EQ(compiled("").find(std::string_view(), 0), R(0, 0));
}

TEST(Re2Dialect, SetTellsWhichPatternsMatch) {
  std::string error;
  std::optional<RegexSet> set = RegexSet::compile({R"(\d+個)", "できる", R"(^\s)", "x++"}, &error);
  ASSERT_TRUE(set.has_value()) << error;
  EXPECT_EQ(set->size(), 4u);
  // Results are pattern indexes in ascending order. Here the full-width digit satisfies pattern 0,
  // the hiragana pattern 1 and the leading ideographic space pattern 2.
  EXPECT_EQ(set->matching("\u3000３個できる"), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(set->matching("axx"), (std::vector<int>{3}));
  EXPECT_EQ(set->matching("none"), std::vector<int>{});
  // The set tells which patterns match; positions come from the single regex. The hiragana takes
  // bytes 0-3, the digits 3-5 and the counter 5-8.
  EXPECT_EQ(set->regex(0).find("あ12個"), R(3, 8));
  EXPECT_THROW(set->regex(4), std::out_of_range);

  // A set without patterns is valid and matches nothing, so callers need no special case.
  std::optional<RegexSet> empty = RegexSet::compile({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->matching("anything"), std::vector<int>{});

  EXPECT_FALSE(RegexSet::compile({"a", "(?=b)"}, &error).has_value());
  // rfind with position 0 tests for a prefix. The number is the zero-based index of the refused
  // pattern.
  EXPECT_EQ(error.rfind("pattern 1: ", 0), 0u) << error;
}

TEST(Re2Dialect, CharCounterGivesCharacterOffsets) {
  // The characters take 1, 3, 4 and 1 bytes, so they start at bytes 0, 1, 4 and 8 of a nine-byte
  // text.
  const std::string text = "aあ\U0001F600b";
  CharCounter counter(text);
  EXPECT_EQ(counter.to_chars(R(1, 4)), R(1, 2));
  EXPECT_EQ(counter.to_chars(R(4, 8)), R(2, 3));
  EXPECT_EQ(counter.chars_before(text.size()), 4u);
  EXPECT_EQ(counter.chars_before(0), 0u);  // going back recounts
  EXPECT_EQ(counter.chars_before(1), 1u);
  // An offset past the end yields the total number of characters.
  EXPECT_EQ(counter.chars_before(100), 4u);
}

// Lines of a megabyte that make backtracking engines explode are searched
// to the end with the right answer.
TEST(Re2Dialect, MegabyteLinesOfPathologicalInput) {
  const std::size_t n = 1 << 20;
  const std::string as(n, 'a');
  // A run of letters splits into ones and twos in exponentially many ways, and with no "b" present
  // a backtracking matcher would try them all before giving up.
  EXPECT_FALSE(compiled("(a|aa)*b").is_match(as));
  // Nothing can follow the end of the text, so the final `x` makes each attempt fail after the
  // nested repetition has matched.
  EXPECT_FALSE(compiled(R"((\w+\s?)*$x)").is_match(as));
  const std::string brackets(n, '[');
  // Every position opens a bracket that is never closed.
  EXPECT_TRUE(compiled(R"(([\[\{<])([\w\-\s●]*?)([\]\}>]))").find_all(brackets).empty());
  std::string ats;
  // Each match uses up two of the n / 2 letters: in "@a@a@a@a" they are 1-4 and 5-8, which gives n
  // / 4 in total.
  for (std::size_t i = 0; i < n / 2; ++i) ats += "@a";
  // Every "a@a" is one address; the walk visits them all.
  EXPECT_EQ(compiled(R"([a-z]+@[a-z]+)").find_all(ats).size(), n / 4);
  const std::string empties(n, 'x');
  // There is one empty match before each character and one at the end.
  EXPECT_EQ(compiled("y*").find_all(empties).size(), n + 1);
}

}  // namespace
}  // namespace platform::regex
