#include "platform/automaton/automaton.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace platform::automaton {
namespace {

Automaton built(const std::vector<std::string>& patterns, MatchKind kind) {
  std::string error;
  std::optional<Automaton> a = Automaton::build(patterns, kind, &error);
  if (!a) throw std::runtime_error(error);
  return std::move(*a);
}

bool ends_on_boundary(const std::string& text, std::size_t end) {
  return end >= text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
}

// Plain scanning references.
std::vector<Match> overlapping_reference(const std::vector<std::string>& patterns, const std::string& text) {
  std::vector<std::uint32_t> by_length(patterns.size());
  for (std::uint32_t i = 0; i < patterns.size(); ++i) by_length[i] = i;
  std::stable_sort(by_length.begin(), by_length.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return patterns[a].size() > patterns[b].size(); });
  std::vector<Match> out;
  for (std::size_t end = 1; end <= text.size(); ++end) {
    if (!ends_on_boundary(text, end)) continue;
    for (std::uint32_t id : by_length) {
      const std::string& p = patterns[id];
      if (p.size() <= end && text.compare(end - p.size(), p.size(), p) == 0) out.push_back({end - p.size(), end, id});
    }
  }
  return out;
}

std::optional<Match> leftmost_longest_reference(const std::vector<std::string>& patterns, const std::string& text,
                                                std::size_t from) {
  for (std::size_t start = from; start < text.size(); ++start) {
    std::optional<Match> best;
    for (std::uint32_t id = 0; id < patterns.size(); ++id) {
      const std::string& p = patterns[id];
      if (text.compare(start, p.size(), p) != 0 || !ends_on_boundary(text, start + p.size())) continue;
      if (!best || p.size() > best->end - best->start) best = Match{start, start + p.size(), id};
    }
    if (best) return best;
  }
  return std::nullopt;
}

std::vector<Match> leftmost_longest_all_reference(const std::vector<std::string>& patterns, const std::string& text) {
  std::vector<Match> out;
  std::size_t from = 0;
  while (auto m = leftmost_longest_reference(patterns, text, from)) {
    out.push_back(*m);
    from = m->end;
  }
  return out;
}

TEST(Automaton, BothKindsAgreeWithPlainScanningOnGeneratedInput) {
  // Pieces of one to three bytes; the last two are stray bytes of ill-formed text.
  const std::vector<std::string> letters = {"a", "b", "あ", "い", "é"};
  const std::vector<std::string> stray = {"\x81", "\xE3"};
  std::mt19937 rng(20240601);
  auto word = [&](std::size_t max_len, bool with_stray) {
    std::string w;
    const std::size_t len = 1 + rng() % max_len;
    for (std::size_t k = 0; k < len; ++k) {
      if (with_stray && rng() % 10 == 0) {
        w += stray[rng() % stray.size()];
      } else {
        w += letters[rng() % letters.size()];
      }
    }
    return w;
  };
  for (int round = 0; round < 400; ++round) {
    std::set<std::string> distinct;
    const std::size_t count = 1 + rng() % 12;
    while (distinct.size() < count) distinct.insert(word(5, false));
    std::vector<std::string> patterns(distinct.begin(), distinct.end());
    std::shuffle(patterns.begin(), patterns.end(), rng);
    const Automaton overlapping = built(patterns, MatchKind::Overlapping);
    const Automaton leftmost = built(patterns, MatchKind::LeftmostLongest);
    for (int t = 0; t < 10; ++t) {
      const std::string text = rng() % 4 == 0 ? std::string() : word(40, t % 3 == 0);
      SCOPED_TRACE(text);
      EXPECT_EQ(overlapping.find_all(text), overlapping_reference(patterns, text));
      EXPECT_EQ(leftmost.find_all(text), leftmost_longest_all_reference(patterns, text));
      const std::size_t from = text.empty() ? 0 : rng() % (text.size() + 1);
      EXPECT_EQ(leftmost.find_leftmost_longest(text, from), leftmost_longest_reference(patterns, text, from));
    }
  }
}

TEST(Automaton, KindsOnOverlappingPatterns) {
  struct Case {
    std::vector<std::string> patterns;
    const char* text;
    std::vector<Match> overlapping;
    std::vector<Match> leftmost_longest;
  };
  const Case kCases[] = {
      {{"AB", "ABC"}, "ABC", {{0, 2, 0}, {0, 3, 1}}, {{0, 3, 1}}},
      // Longest first at one end.
      {{"c", "bc", "abc"}, "abc", {{0, 3, 2}, {1, 3, 1}, {2, 3, 0}}, {{0, 3, 2}}},
      // Leftmost wins over longest.
      {{"bcd", "ab"}, "abcd", {{0, 2, 1}, {1, 4, 0}}, {{0, 2, 1}}},
      {{"abcd", "bc"}, "abce", {{1, 3, 1}}, {{1, 3, 1}}},
      {{"締切", "締切り"}, "締切りと締切", {{0, 6, 0}, {0, 9, 1}, {12, 18, 0}}, {{0, 9, 1}, {12, 18, 0}}},
      {{"aa"}, "aaaa", {{0, 2, 0}, {1, 3, 0}, {2, 4, 0}}, {{0, 2, 0}, {2, 4, 0}}},
      {{"x"}, "", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(built(c.patterns, MatchKind::Overlapping).find_all(c.text), c.overlapping);
    EXPECT_EQ(built(c.patterns, MatchKind::LeftmostLongest).find_all(c.text), c.leftmost_longest);
  }
}

TEST(Automaton, SearchesFromAPositionAndStopsOnRequest) {
  const Automaton a = built({"ab", "b"}, MatchKind::LeftmostLongest);
  EXPECT_EQ(a.find_leftmost_longest("abab", 1), (Match{1, 2, 1}));
  EXPECT_EQ(a.find_leftmost_longest("abab", 4), std::nullopt);
  EXPECT_EQ(a.find_leftmost_longest("abab", 9), std::nullopt);
  std::vector<Match> seen;
  a.for_each_leftmost_longest("abab", [&](const Match& m) { seen.push_back(m); }, 1);
  EXPECT_EQ(seen, (std::vector<Match>{{1, 2, 1}, {2, 4, 0}}));
  int calls = 0;
  a.for_each_overlapping("ababab", [&](const Match&) { return ++calls < 3; });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(a.pattern_count(), 2u);
  EXPECT_EQ(a.pattern_length(0), 2u);
}

TEST(Automaton, BadPatternListsFailTheBuild) {
  struct Case {
    std::vector<std::string> patterns;
    const char* error;
  };
  const Case kCases[] = {
      {{"a", ""}, "empty pattern (number 1)"},
      {{"あ", "b", "あ"}, "pattern 2 repeats pattern 0"},
      {{"ok", "\xE3\x81"}, "pattern 1 is not well-formed UTF-8"},
  };
  for (const Case& c : kCases) {
    for (MatchKind kind : {MatchKind::Overlapping, MatchKind::LeftmostLongest}) {
      std::string error;
      EXPECT_FALSE(Automaton::build(c.patterns, kind, &error).has_value());
      EXPECT_EQ(error, c.error);
    }
  }
  // No pattern at all is a valid automaton that finds nothing.
  std::optional<Automaton> none = Automaton::build(std::vector<std::string>{}, MatchKind::Overlapping);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->find_all("anything").empty());
}

// A megabyte of text that makes every position a partial match.
TEST(Automaton, MegabyteOfRepetitiveText) {
  const std::string text(1 << 20, 'a');
  const Automaton overlapping = built({"a", "aa", "aab"}, MatchKind::Overlapping);
  std::size_t count = 0;
  overlapping.for_each(text, [&count](const Match&) { ++count; });
  EXPECT_EQ(count, text.size() + text.size() - 1);
  const Automaton leftmost = built({"a", "aaaaaaab"}, MatchKind::LeftmostLongest);
  count = 0;
  leftmost.for_each(text, [&count](const Match& m) { count += m.end - m.start; });
  EXPECT_EQ(count, text.size());
}

}  // namespace
}  // namespace platform::automaton
