#include "japanese-analyser/lattice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "japanese-analyser/test_fixture.hpp"

namespace japanese_analyser {
namespace {

using testing::Sources;

std::string surfaces(const NativeWorker& w, std::string_view text) {
  std::string out;
  for (const WorkerToken& t : w.tokens()) {
    if (!out.empty()) out += '|';
    out.append(text.substr(t.start, t.end - t.start));
  }
  return out;
}

// Every dictionary is tried in bucket mode (few words) and in trie mode
// (filler words push it past 32 entries); both must agree.
std::vector<Dictionary> both_modes(Sources s) {
  std::vector<Dictionary> out;
  out.push_back(testing::build(s));
  s.lexicon += testing::filler(40);
  out.push_back(testing::build(s));
  EXPECT_TRUE(out[0].two_byte_states.empty());
  EXPECT_FALSE(out[1].two_byte_states.empty());
  return out;
}

TEST(Lattice, TiesBetweenEqualPaths) {
  // a+b and ab both cost 10 up to position 2, with different right ids.
  Sources s;
  s.lexicon = "a,0,1,5,A\nab,0,2,10,AB\nb,0,3,5,B\nc,0,0,1,C\n";
  for (const Dictionary& d : both_modes(s)) {
    NativeWorker w(d);
    // The later-added predecessor (b) wins in tokenize ...
    ASSERT_TRUE(w.tokenize("abc", 3).ok());
    EXPECT_EQ(surfaces(w, "abc"), "a|b|c");
    // ... the earlier-added one (ab) in the best-path-only search.
    EXPECT_EQ(w.best_path_token_count("abc", 3), 2u);
    // Two equal final nodes: tokenize ends at the later one.
    ASSERT_TRUE(w.tokenize("ab", 2).ok());
    EXPECT_EQ(surfaces(w, "ab"), "a|b");
    EXPECT_EQ(w.tokens().back().cost, 10);
  }
}

TEST(Lattice, ConnectionCostsDecide) {
  // Right id 1 followed by left id 2 costs 100, so "a" then "bc" loses to "ab" then "c".
  Sources s;
  s.lexicon = "a,0,1,1,A\nbc,2,0,1,BC\nab,0,0,5,AB\nc,0,0,5,C\n";
  s.matrix = "6 6\n1 2 100\n";
  for (const Dictionary& d : both_modes(s)) {
    NativeWorker w(d);
    ASSERT_TRUE(w.tokenize("abc", 3).ok());
    EXPECT_EQ(surfaces(w, "abc"), "ab|c");
    EXPECT_EQ(w.tokens().back().cost, 10);
  }
}

TEST(Lattice, PathCostsDoNotWrap) {
  // Two words of cost 2e9 sum beyond 32 bits; the single word must still win.
  Sources s;
  s.lexicon = "a,0,0,2000000000,A\nb,0,0,2000000000,B\nab,0,0,2100000000,AB\n";
  for (const Dictionary& d : both_modes(s)) {
    NativeWorker w(d);
    ASSERT_TRUE(w.tokenize("ab", 2).ok());
    EXPECT_EQ(surfaces(w, "ab"), "ab");
    EXPECT_EQ(w.best_path_token_count("ab", 2), 1u);
  }
}

// Categories for the unknown-word tests: UPPER invokes, groups and adds
// candidates of up to 2 characters; LOWER (n..z) does neither but adds up to
// 2; DIGIT neither groups nor has a length; MARK has no unknown entry.
Sources unknown_sources() {
  Sources s;
  s.lexicon = "AB,0,0,1,word-AB\nno,0,0,1,word-no\n";
  s.char_def =
      "DEFAULT 0 1 0\n"
      "UPPER 1 1 2\n"
      "LOWER 0 0 2\n"
      "DIGIT 0 0 0\n"
      "MARK 0 1 0\n"
      "0x41..0x5A UPPER\n"
      "0x6E..0x7A LOWER\n"
      "0x30..0x39 DIGIT\n"
      "0x21 MARK\n"
      "0x5A UPPER DIGIT\n";
  s.unk_def =
      "DEFAULT,0,0,100,unk-default\n"
      "UPPER,0,0,100,unk-upper\n"
      "UPPER,0,0,200,unk-upper-2\n"
      "LOWER,0,0,100,unk-lower\n"
      "DIGIT,0,0,100,unk-digit\n";
  return s;
}

using NodeSet = std::set<std::tuple<std::uint32_t, std::uint32_t, std::string>>;

NodeSet lattice_nodes(const Dictionary& d, std::string_view text) {
  NativeWorker w(d);
  EXPECT_TRUE(w.tokenize(text.data(), text.size()).ok()) << text;
  NodeSet out;
  for (std::size_t i = 1; i < w.nodes().size(); ++i) {
    const LatticeNode& n = w.nodes()[i];
    out.insert({n.start, n.end, std::string(d.feature_of(n.word_id))});
  }
  return out;
}

TEST(Lattice, UnknownWordCandidates) {
  struct Case {
    std::string_view text;
    NodeSet nodes;
  };
  const Case cases[] = {
      // A run of three UPPER characters: the whole run, and 1 and 2 characters,
      // from every position; a span equal to the group is added once per template.
      {"CDE",
       {{0, 3, "unk-upper"}, {0, 1, "unk-upper"}, {0, 2, "unk-upper"},
        {0, 3, "unk-upper-2"}, {0, 1, "unk-upper-2"}, {0, 2, "unk-upper-2"},
        {1, 3, "unk-upper"}, {1, 2, "unk-upper"}, {1, 3, "unk-upper-2"}, {1, 2, "unk-upper-2"},
        {2, 3, "unk-upper"}, {2, 3, "unk-upper-2"}}},
      // UPPER invokes even where a word starts.
      {"AB",
       {{0, 2, "word-AB"}, {0, 2, "unk-upper"}, {0, 1, "unk-upper"}, {0, 2, "unk-upper-2"},
        {0, 1, "unk-upper-2"}, {1, 2, "unk-upper"}, {1, 2, "unk-upper-2"}}},
      // LOWER neither invokes nor groups: 1 and 2 characters where no word starts.
      {"pqr",
       {{0, 1, "unk-lower"}, {0, 2, "unk-lower"}, {1, 2, "unk-lower"}, {1, 3, "unk-lower"}, {2, 3, "unk-lower"}}},
      // Where "no" starts, none; position 1 is never reached.
      {"nop", {{0, 2, "word-no"}, {2, 3, "unk-lower"}}},
      // DIGIT adds nothing itself: the one-character fallback applies.
      {"12", {{0, 1, "unk-digit"}, {1, 2, "unk-digit"}}},
      // MARK has no template of its own: the fallback is unknown entry 0.
      {"!", {{0, 1, "unk-default"}}},
      // Z (UPPER and DIGIT) continues an UPPER run.
      {"YZ",
       {{0, 2, "unk-upper"}, {0, 1, "unk-upper"}, {0, 2, "unk-upper-2"}, {0, 1, "unk-upper-2"},
        {1, 2, "unk-upper"}, {1, 2, "unk-upper-2"}}},
      // Runs of three lists of categories met in turn: Y's run stops before
      // the digit, Z's takes it, and the second Z is inside the first one's.
      {"YZ1Z",
       {{0, 2, "unk-upper"}, {0, 1, "unk-upper"}, {0, 2, "unk-upper-2"}, {0, 1, "unk-upper-2"},
        {1, 4, "unk-upper"}, {1, 2, "unk-upper"}, {1, 3, "unk-upper"},
        {1, 4, "unk-upper-2"}, {1, 2, "unk-upper-2"}, {1, 3, "unk-upper-2"},
        {2, 3, "unk-digit"}, {3, 4, "unk-upper"}, {3, 4, "unk-upper-2"}}},
  };
  for (const Dictionary& d : both_modes(unknown_sources())) {
    for (const Case& c : cases) EXPECT_EQ(lattice_nodes(d, c.text), c.nodes) << c.text;
  }
}

TEST(Lattice, LongRunsStayLinear) {
  // One group candidate per position over a long run; each run is scanned once.
  const Dictionary d = testing::build(unknown_sources());
  NativeWorker w(d);
  const std::string text(50000, 'Q');
  ASSERT_TRUE(w.tokenize(text.data(), text.size()).ok());
  ASSERT_EQ(w.tokens().size(), 1u);
  EXPECT_EQ(w.tokens()[0].end, text.size());
}

// Compacting at every chance keeps every tie-break of the whole lattice:
// equal-cost paths that stay apart, then meet, over and over.
TEST(Lattice, CompactionKeepsTiesAndTokens) {
  Sources ties;
  ties.lexicon = "a,0,1,5,A\nab,0,2,10,AB\nb,0,3,5,B\nc,0,0,1,C\n";
  struct Case {
    Sources sources;
    std::string unit;
  };
  const Case cases[] = {{ties, "abc"}, {ties, "ab"}, {unknown_sources(), "CDEnop12!YZAB"}};
  for (const Case& c : cases) {
    for (const Dictionary& d : both_modes(c.sources)) {
      NativeWorker whole(d);
      whole.set_compaction_threshold(std::size_t{1} << 40);
      NativeWorker compacting(d);
      compacting.set_compaction_threshold(1);
      std::string text;
      for (int i = 0; i < 40; ++i) {
        text += c.unit;
        ASSERT_TRUE(whole.tokenize(text.data(), text.size()).ok()) << text;
        ASSERT_TRUE(compacting.tokenize(text.data(), text.size()).ok()) << text;
        ASSERT_EQ(surfaces(compacting, text), surfaces(whole, text));
        ASSERT_EQ(compacting.tokens().size(), whole.tokens().size());
        for (std::size_t t = 0; t < whole.tokens().size(); ++t) {
          EXPECT_EQ(compacting.tokens()[t].cost, whole.tokens()[t].cost);
          EXPECT_EQ(compacting.tokens()[t].word_id, whole.tokens()[t].word_id);
        }
      }
    }
  }
}

// The walk a character at a time meets the same words, in the same order, as
// the walk a byte at a time: every node of the lattice agrees, ids and links
// included. Twenty words after 本 give a node whose children are hashed (as are
// the root's); others end in a leaf, share prefixes or use four-byte characters.
TEST(Lattice, CharacterWalkMatchesByteWalk) {
  Sources s = unknown_sources();
  const char* kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ",
                        "さ", "し", "す", "せ", "そ", "た", "ち", "つ", "て", "と"};
  int cost = 10;
  for (const char* k : kana) s.lexicon += std::string("本") + k + ",0,1," + std::to_string(cost++) + ",hon-" + k + "\n";
  s.lexicon +=
      "本,0,2,5,hon\n契,0,0,9,kei\n契約,0,3,4,keiyaku\n契約書,0,1,6,keiyakusho\n契約,1,0,4,keiyaku-2\n"
      "\xF0\x9F\x98\x80,0,0,3,emoji\n\xF0\x9F\x98\x80本,0,0,3,emoji-hon\nこ,0,4,2,ko\nの,0,4,1,no\n";
  s.lexicon += testing::filler(40);
  s.matrix = "6 6\n1 2 100\n3 1 -50\n4 0 7\n2 4 -3\n";
  const Dictionary by_character = testing::build(s);
  Dictionary by_byte = testing::build(s);
  ASSERT_FALSE(by_character.char_trie.empty());
  by_byte.char_trie = CharTrie();
  std::string every_child;
  for (const char* k : kana) every_child += std::string("本") + k + "の";
  const std::string_view texts[] = {
      every_child, "本この契約書の本と本す本ABC", "契約契約書本と\xF0\x9F\x98\x80本こ", "本", "本\xE3\x81", "\x80本あ本ん本と",
      "AB本ちのこ契\xF0\x9F\x98\x80",
  };
  for (std::string_view text : texts) {
    NativeWorker a(by_character);
    NativeWorker b(by_byte);
    const Status sa = a.tokenize(text.data(), text.size());
    const Status sb = b.tokenize(text.data(), text.size());
    ASSERT_EQ(sa.ok(), sb.ok()) << text;
    ASSERT_EQ(a.nodes().size(), b.nodes().size()) << text;
    for (std::size_t i = 0; i < a.nodes().size(); ++i) {
      const LatticeNode& x = a.nodes()[i];
      const LatticeNode& y = b.nodes()[i];
      EXPECT_EQ(std::tie(x.word_id, x.start, x.end, x.prev, x.next_same_end, x.right_id, x.cost),
                std::tie(y.word_id, y.start, y.end, y.prev, y.next_same_end, y.right_id, y.cost))
          << text << " node " << i;
    }
    EXPECT_EQ(a.best_path_token_count(text.data(), text.size()), b.best_path_token_count(text.data(), text.size()))
        << text;
  }
}

// A word that ends inside a character stops the character trie from being
// built; the byte walk then lists it like the small-lexicon scan does, even
// where a longer word runs through the whole character.
TEST(Lattice, WordEndingInsideACharacter) {
  Sources s = unknown_sources();
  s.lexicon += "\xE3\x81,0,0,1,cut\n\xE3\x81\x82,0,0,5,a\n";
  for (const Dictionary& d : both_modes(s)) {
    EXPECT_TRUE(d.char_trie.empty());
    EXPECT_EQ(lattice_nodes(d, "\xE3\x81\x82"), (NodeSet{{0, 2, "cut"}, {0, 3, "a"}}));
  }
}

TEST(Lattice, OffsetsAndErrors) {
  Sources s = unknown_sources();
  s.lexicon += "\xE3,0,0,1,lead-byte-only\n";
  for (const Dictionary& d : both_modes(s)) {
    NativeWorker w(d);
    // Empty text: no tokens, no count.
    ASSERT_TRUE(w.tokenize("", 0).ok());
    EXPECT_TRUE(w.tokens().empty());
    EXPECT_EQ(w.best_path_token_count("", 0), 0u);
    // A four-byte character counts four bytes.
    const std::string emoji = "\xF0\x9F\x98\x80" "AB";
    ASSERT_TRUE(w.tokenize(emoji.data(), emoji.size()).ok());
    ASSERT_EQ(w.tokens().size(), 2u);
    EXPECT_EQ(w.tokens()[0].end, 4u);
    EXPECT_EQ(w.tokens()[1].word_id, 0u);
    // A truncated character where unknown words are tried.
    EXPECT_EQ(w.tokenize("A\xE3\x81", 3).error(), Error::InvalidDictionary);
    EXPECT_TRUE(w.tokens().empty());
    // The only word at the start ends inside a character: no path.
    EXPECT_EQ(w.tokenize("\xE3\x81\x82", 3).error(), Error::NoPath);
    EXPECT_EQ(w.best_path_token_count("\xE3\x81\x82", 3), 0u);
    // The worker is reusable after a failure.
    ASSERT_TRUE(w.tokenize("AB", 2).ok());
    EXPECT_EQ(surfaces(w, "AB"), "AB");
  }
}

}  // namespace
}  // namespace japanese_analyser
