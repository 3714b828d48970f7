/*
 * Checks the table builders on hand-made lexicons and matrices, small enough to work out by hand
 * except where a limit needs some 65,000 entries. The tests feed entries straight to a builder,
 * but for the lookup-mode test, which builds a whole dictionary. Shortcut and dense tables are
 * derived from a trie, so their tests build the trie first and compare the tables with its plain
 * transitions. Where a size limit is tested, both sides of it are tried, one entry apart.
 */
#include "japanese-analyser/index.hpp"

#include <gtest/gtest.h>

#include "japanese-analyser/test_fixture.hpp"

namespace japanese_analyser {
namespace {

LexiconEntry word(std::string_view surface, std::int32_t cost, std::uint16_t left, std::uint16_t right) {
  return {surface, {}, cost, left, right};
}

// Order inside a bucket matters to the lattice: a small lexicon's words are linked in bucket
// order, and ties between equal paths fall by link order.
TEST(FirstByteBuckets, AscendingIndicesPerFirstByte) {
  const std::vector<LexiconEntry> entries = {word("ab", 0, 0, 0), word("", 0, 0, 0), word("b", 0, 0, 0),
                                             word("a", 0, 0, 0)};
  const auto buckets = build_first_byte_buckets(entries);
  EXPECT_EQ(buckets['a'], (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(buckets['b'], (std::vector<std::uint32_t>{2}));
  std::size_t total = 0;
  for (const auto& b : buckets) total += b.size();
  EXPECT_EQ(total, 3u);  // the empty surface is in no bucket
}

// With the fallback, 31 filler words make 32 entries and stay with the buckets, while 32 make 33
// and get the trie's shortcut tables. Lookup turns to the buckets when the trie tables are empty.
TEST(LookupMode, ThirtyTwoEntriesUseBucketsThirtyThreeTheTrie) {
  for (int n : {31, 32}) {  // plus the fallback entry
    testing::Sources s;
    s.lexicon = testing::filler(n);
    const Dictionary d = testing::build(s);
    const bool small = d.entries.size() <= 32;
    EXPECT_EQ(d.two_byte_states.empty(), small) << n;
    EXPECT_EQ(d.code_point_states.empty(), small) << n;
    EXPECT_EQ(d.first_byte_buckets['~'].empty(), !small) << n;
  }
}

TEST(Trie, ValuesAndPrunedCandidates) {
  // Matrix 2 x 2: columns are right ids of the preceding word.
  const I16Table matrix = [] {
    // The row is the word's left id: left id 0 costs 0 after right id 0 and 10 after right id 1,
    // while left id 1 costs 5 after either. The pairs noted beside the entries are word cost plus
    // row, so cost 3 with left id 0 gives (3, 13).
    I16Table m = I16Table::filled(4, 0);
    m.set(0 * 2 + 0, 0);
    m.set(0 * 2 + 1, 10);
    m.set(1 * 2 + 0, 5);
    m.set(1 * 2 + 1, 5);
    return m;
  }();
  const std::vector<LexiconEntry> entries = {
      word("x", 7, 0, 0),
      word("x", 3, 0, 0),   // same ids: lowers the kept candidate's cost
      word("x", 40, 1, 0),  // (45, 45) is dominated by the kept (3, 13): dropped
      word("x", 0, 1, 0),   // (5, 5) against (3, 13): neither dominates, kept
      word("y", 1, 0, 1),   word("y", 0, 1, 1),  // (1, 11) vs (5, 5): neither dominates
      word("z", 0, 0, 1),   word("z", 0, 1, 1),  // (0, 10) vs (5, 5): neither
      word("w", 0, 1, 1),   word("w", -10, 0, 1),  // (-10, 0) dominates (5, 5): replaces it
  };
  auto t = build_trie(entries, 2, matrix);
  ASSERT_TRUE(t.ok());
  const Trie& trie = t.value();
  ASSERT_EQ(trie.states.size(), 5u);  // root, x, y, z, w
  const TrieState& x = trie.states[1];
  ASSERT_EQ(x.value_count(), 4u);
  EXPECT_EQ(trie.values[x.first_value()].word_id, 0u);
  EXPECT_EQ(trie.values[x.first_value() + 1].cost, 3);
  ASSERT_EQ(x.candidate_count(), 2u);
  EXPECT_EQ(trie.candidates[x.first_candidate()].cost, 3);
  EXPECT_EQ(trie.candidates[x.first_candidate() + 1].left_id, 1);
  EXPECT_EQ(trie.candidates[x.first_candidate() + 1].cost, 0);
  EXPECT_EQ(trie.states[2].candidate_count(), 2u);
  const TrieState& w = trie.states[4];
  ASSERT_EQ(w.candidate_count(), 1u);
  EXPECT_EQ(trie.candidates[w.first_candidate()].cost, -10);
  EXPECT_EQ(trie.candidates[w.first_candidate()].left_id, 0);
  // Root transitions sorted by label.
  const TrieState& root = trie.states[0];
  ASSERT_EQ(root.transition_count(), 4u);
  EXPECT_EQ(trie.transitions[0].label, 'w');
  EXPECT_EQ(trie.transitions[3].label, 'z');
}

// The left ids differ, so the entries do not merge by equal ids. With no columns there is no
// preceding right id after which the second could win, so cost 5 stays although 1 is lower.
TEST(Trie, WithoutMatrixColumnsTheFirstSameRightIdWins) {
  const std::vector<LexiconEntry> entries = {word("a", 5, 0, 0), word("a", 1, 1, 0)};
  auto t = build_trie(entries, 0, I16Table());
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->states[1].candidate_count(), 1u);
  EXPECT_EQ(t->candidates[0].cost, 5);
}

// All copies share one surface and so land in one state. The value count is what overflows: 65,536
// fail and 65,535 pass, while candidates with the same ids merge into one.
TEST(Trie, PackingLimitOfValuesPerState) {
  std::vector<LexiconEntry> entries(0x10000, word("a", 0, 0, 0));
  auto t = build_trie(entries, 1, I16Table::filled(1, 0));
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), Error::InvalidDictionary);
  entries.pop_back();
  EXPECT_TRUE(build_trie(entries, 1, I16Table::filled(1, 0)).ok());
}

TEST(UnknownTables, GroupingPruningAndFallback) {
  const I16Table matrix = I16Table::filled(1, 0);
  std::vector<UnknownEntry> unknown = {
      {1, "a", 10, 0, 0},
      {1, "b", 4, 0, 0},  // same ids: replaces the kept value
      {2, "c", 7, 0, 0},
  };
  auto t = build_unknown_tables(3, unknown, 1, matrix);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->by_category[1].size(), 2u);
  ASSERT_EQ(t->candidates_by_category[1].size(), 1u);
  EXPECT_EQ(t->candidates_by_category[1][0], (UnknownValue{1, 4, 0, 0}));
  // Category 0 has no entry: it falls back to unknown entry 0.
  EXPECT_EQ(t->fallback_by_category[0], (UnknownValue{0, 10, 0, 0}));
  EXPECT_EQ(t->fallback_by_category[2], (UnknownValue{2, 7, 0, 0}));

  // Three categories have ids 0 to 2, so 3 is the first one refused, and the whole build fails
  // with it.
  unknown.push_back({3, "d", 1, 0, 0});
  auto bad = build_unknown_tables(3, unknown, 1, matrix);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), Error::InvalidDictionary);
}

TEST(ShortcutTables, TwoByteAndCodePoint) {
  // "é" is C3 A9, "あ" is E3 81 82; "ab" is plain ASCII.
  const std::vector<LexiconEntry> entries = {word("é", 0, 0, 0), word("あい", 0, 0, 0), word("ab", 0, 0, 0)};
  auto t = build_trie(entries, 1, I16Table::filled(1, 0));
  ASSERT_TRUE(t.ok());
  const U32Table two = build_two_byte_states(t->states, t->transitions);
  const U32Table cps = build_code_point_states(t->states, t->transitions);
  // Reference lookup: follows the raw transitions byte by byte with a linear scan, using none of
  // the shortcut tables. It stops at NONE, which cannot index a state.
  auto walk = [&](std::string_view s) {
    std::uint32_t st = 0;
    for (unsigned char c : s) {
      std::uint32_t next = NONE;
      const TrieState& state = t->states[st];
      for (std::uint32_t i = 0; i < state.transition_count(); ++i) {
        if (t->transitions[state.first_transition() + i].label == c) next = t->transitions[state.first_transition() + i].target;
      }
      st = next;
      if (st == NONE) break;
    }
    return st;
  };
  EXPECT_EQ(two['a' * 256 + 'b'], walk("ab"));
  EXPECT_EQ(two[0xC3 * 256 + 0xA9], walk("é"));
  // C3 A9 decodes to 0x03 * 64 + 0x29 = 0xE9, and E3 81 82 to 0x3 * 4096 + 0x01 * 64 + 0x02 =
  // 0x3042.
  EXPECT_EQ(cps[0xE9], walk("é"));
  EXPECT_EQ(cps[0x3042], walk("あ"));
  EXPECT_EQ(cps['a'], NONE);  // ASCII slots stay empty
  EXPECT_EQ(cps[0x3044], NONE);
}

// Entries with two-byte surfaces: states = 1 + distinct first bytes + entries.
std::vector<LexiconEntry> two_byte_words(std::size_t n, std::vector<std::string>& storage) {
  storage.clear();
  // word() gets a view of the string just stored, and strings this short usually lie inside their
  // object: growing the vector would move them and leave earlier views dangling.
  storage.reserve(n);
  std::vector<LexiconEntry> entries;
  for (std::size_t i = 0; i < n; ++i) {
    storage.push_back({static_cast<char>(i / 256), static_cast<char>(i % 256)});
    entries.push_back(word(storage.back(), 0, 0, 0));
  }
  return entries;
}

TEST(DenseTransitions, OnlyForLargeTries) {
  std::vector<std::string> storage;
  {
    // These words use first bytes 0 to 254, so there are 1 + 255 + 65,279 = 65,535 states; one
    // word more, below, reaches the 65,536 at which the tables are built.
    auto t = build_trie(two_byte_words(65279, storage), 1, I16Table::filled(1, 0));
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(t->states.size(), 65535u);
    const DenseTables d = build_dense_transitions(t->states, t->transitions);
    EXPECT_TRUE(d.base.empty());
    EXPECT_TRUE(d.check.empty());
  }
  auto t = build_trie(two_byte_words(65280, storage), 1, I16Table::filled(1, 0));
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->states.size(), 65536u);
  const DenseTables d = build_dense_transitions(t->states, t->transitions);
  ASSERT_EQ(d.base.size(), 65536u);
  const std::size_t size = d.check.size();
  EXPECT_GE(size, 512u);
  EXPECT_EQ(size & (size - 1), 0u);
  EXPECT_EQ(d.next.size(), size);
  // Every placed state finds each of its transitions; leaves are never placed.
  for (std::uint32_t s = 0; s < t->states.size(); ++s) {
    const TrieState& st = t->states[s];
    // Base 0 stands for a state that is not placed, so a placed one starts at 1 or above.
    if (st.transition_count() < 3) {
      EXPECT_EQ(d.base[s], 0u);
      continue;
    }
    ASSERT_NE(d.base[s], 0u);
    for (std::uint32_t i = 0; i < st.transition_count(); ++i) {
      const TrieTransition& tr = t->transitions[st.first_transition() + i];
      EXPECT_EQ(d.check[d.base[s] + tr.label], s);
      const std::uint32_t target = tr.target;  // packed field: compare a copy
      EXPECT_EQ(d.next[d.base[s] + tr.label], target);
    }
  }
  // The first state with the most transitions (256, from label 0) is placed at base 1.
  EXPECT_EQ(d.base[1], 1u);
}

}  // namespace
}  // namespace japanese_analyser
