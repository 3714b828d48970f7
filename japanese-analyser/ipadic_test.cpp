// Checks the dictionary the program carries: the compiled image's figures,
// that compiling again gives the same bytes, that the embedded frame unpacks
// to that image, and segmentation of ordinary contract sentences.
#include <gtest/gtest.h>

#include <string>

#include "japanese-analyser/binary.hpp"
#include "japanese-analyser/embedded.hpp"
#include "japanese-analyser/lattice.hpp"
#include "japanese-analyser/sources.hpp"

namespace japanese_analyser {
namespace {

const std::string kPrepared = NIMA_IPADIC_PREPARED;

// A failed read is recorded and gives an empty string. ASSERT_TRUE cannot be used here, as it
// returns without a value from a function that must return one.
std::string read_file(const std::string& path) {
  auto r = read_source_file(path.c_str());
  EXPECT_TRUE(r.ok()) << path;
  return r.ok() ? std::move(r).value() : std::string();
}

const std::string& image() {
  static const std::string bytes = read_file(kPrepared + "/ipadic.dic");
  return bytes;
}

// Decoded once and shared by the tests. image() finishes its own static during this
// initialisation, so at exit the dictionary is destroyed before the bytes it was decoded from.
const Dictionary& dictionary() {
  static const Dictionary d = [] {
    auto r = decode_binary_dictionary(reinterpret_cast<const unsigned char*>(image().data()), image().size(), false);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }();
  return d;
}

// Some figures check each other: a tree has one transition fewer than states, each of the 392,127
// words is one trie value, and pruning leaves 378,916 candidates. The entries are empty, as lookup
// in this image goes through the trie.
TEST(Ipadic, CompiledImageHasTheCarriedFigures) {
  ASSERT_EQ(image().size(), 89352677u);
  ASSERT_EQ(image().substr(0, 8), "DLRDIC02");
  const Dictionary& d = dictionary();
  EXPECT_EQ(d.feature_spans.size(), 392127u);
  EXPECT_TRUE(d.entries.empty());
  EXPECT_EQ(d.unknown_entries.size(), 40u);
  EXPECT_EQ(d.char_table.categories.size(), 11u);
  EXPECT_EQ(d.char_table.ranges.size(), 85u);
  EXPECT_EQ(d.matrix_rows, 1316u);
  EXPECT_EQ(d.matrix_columns, 1316u);
  EXPECT_EQ(d.trie_states.size(), 1029423u);
  EXPECT_EQ(d.trie_transitions.size(), 1029422u);
  EXPECT_EQ(d.trie_values.size(), 392127u);
  EXPECT_EQ(d.trie_candidates.size(), 378916u);
  EXPECT_EQ(d.two_byte_states.size(), 65536u);
  EXPECT_EQ(d.code_point_states.size(), 65536u);
  EXPECT_TRUE(d.three_byte_states.empty());
  EXPECT_EQ(d.dense_base.size(), d.trie_states.size());
  EXPECT_EQ(d.dense_check.size(), 524288u);
  EXPECT_EQ(d.dense_next.size(), 524288u);
  // A used slot is one transition of a placed state, so this counts those transitions; they take
  // about 52 percent of the 524,288 slots.
  std::size_t in_use = 0;
  for (std::size_t i = 0; i < d.dense_check.size(); ++i) in_use += d.dense_check[i] != NONE;
  EXPECT_EQ(in_use, 272658u);
  // The fallback "―" entry is the last word.
  EXPECT_EQ(d.feature_of(392126), "記号,一般,*,*,*,*,―,―,―");
}

// Byte equality needs the builders and the encoder to be deterministic, down to candidate order
// and dense slots. A change to what they produce fails here until the image is compiled anew.
TEST(Ipadic, CompilingAgainGivesTheSameBytes) {
  auto lexicon = read_source_file((kPrepared + "/lexicon.csv").c_str());
  auto matrix = read_source_file((kPrepared + "/matrix.def").c_str());
  auto char_def = read_source_file((kPrepared + "/char.def").c_str());
  auto unk_def = read_source_file((kPrepared + "/unk.def").c_str());
  ASSERT_TRUE(lexicon.ok() && matrix.ok() && char_def.ok() && unk_def.ok());
  auto d = build_dictionary_from_sources(lexicon.value(), matrix.value(), char_def.value(), unk_def.value());
  ASSERT_TRUE(d.ok());
  auto encoded = encode_binary_dictionary(d.value());
  ASSERT_TRUE(encoded.ok());
  EXPECT_TRUE(encoded.value() == image());
}

TEST(Ipadic, EmbeddedFrameUnpacksToTheImage) {
  auto r = unpack_embedded_dictionary();
  ASSERT_TRUE(r.ok());
  const UnpackedDictionary& u = r.value();
  EXPECT_EQ(u.capacity, UNPACK_CAPACITY);
  ASSERT_EQ(u.size, image().size());
  EXPECT_EQ(std::memcmp(u.bytes.get(), image().data(), u.size), 0);
}

// A true start that stops short and bytes that are no frame must both come back as an error, with
// the same message.
TEST(Ipadic, UnpackRefusesABrokenFrame) {
  const auto frame = embedded_dictionary_frame();
  // Cut in the middle: the stream ends before the frame does.
  auto cut = unpack_dictionary_frame(frame.subspan(0, frame.size() / 2));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message, "Failed to decompress embedded MeCab dictionary");
  const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto bad = unpack_dictionary_frame(garbage);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Failed to decompress embedded MeCab dictionary");
}

// U+4E00 is 一, both a numeral and a kanji. The primary category picks the grouping and the
// unknown-word templates; the second lets a run go on over plain kanji, as scan_category_run needs
// just one shared category.
TEST(Ipadic, KanjiNumeralRangeFollowsKanji) {
  const CategoryList cl = dictionary().category_list(0x4E00);
  ASSERT_EQ(cl.count, 2u);
  EXPECT_EQ(dictionary().char_table.categories[cl.primary].name, "KANJINUMERIC");
  EXPECT_EQ(dictionary().char_table.categories[cl.ids[1]].name, "KANJI");
}

std::string segment(NativeWorker& w, std::string_view text) {
  EXPECT_TRUE(w.tokenize(text.data(), text.size()).ok());
  std::string out;
  for (const WorkerToken& t : w.tokens()) {
    if (!out.empty()) out += '|';
    out.append(text.substr(t.start, t.end - t.start));
  }
  return out;
}

TEST(Ipadic, SegmentsContractSentences) {
  NativeWorker w(dictionary());
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"本契約は、甲乙間の取引に適用する。", "本|契約|は|、|甲乙|間|の|取引|に|適用|する|。"},
      {"乙は、甲に対し、代金を支払うものとする。", "乙|は|、|甲|に対し|、|代金|を|支払う|もの|と|する|。"},
      {"第1条（目的）", "第|1|条|（|目的|）"},
      {"秘密情報を第三者に開示してはならない。", "秘密|情報|を|第三者|に|開示|し|て|は|なら|ない|。"},
  };
  for (const Case& c : cases) EXPECT_EQ(segment(w, c.text), c.expected) << c.text;
}

// The count comes from a separate search that keeps one state per end and right id and uses merged
// candidates, so it agrees with tokenize only while both settle ties alike. The first text gives
// 12 tokens either way.
TEST(Ipadic, BestPathCountMatchesTokenize) {
  NativeWorker w(dictionary());
  const std::string_view texts[] = {"本契約は、甲乙間の取引に適用する。", "アカウントマネージャーが対応します。",
                                    "2024年4月1日から効力を生じる。"};
  for (std::string_view t : texts) {
    ASSERT_TRUE(w.tokenize(t.data(), t.size()).ok());
    EXPECT_EQ(w.best_path_token_count(t.data(), t.size()), w.tokens().size()) << t;
  }
}

}  // namespace
}  // namespace japanese_analyser

namespace japanese_analyser {
namespace {

// Features are compared as pointers, which works only for workers on the same dictionary. The cost
// is the path total up to the token, so a compaction that altered earlier totals would show.
bool same_tokens(const std::vector<WorkerToken>& a, const std::vector<WorkerToken>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].word_id != b[i].word_id ||
        a[i].cost != b[i].cost || a[i].feature != b[i].feature || a[i].feature_len != b[i].feature_len) {
      return false;
    }
  }
  return true;
}

// Compacting the lattice at every chance gives the tokens of one whole
// lattice, on text whose paths meet at once and on text where they stay apart
// for long (katakana and digit runs, symbols, mixed scripts, spaces).
TEST(Ipadic, CompactedLatticeGivesTheSameTokens) {
  const std::string_view pieces[] = {
      "本契約は、甲乙間の取引に適用する。",
      "アカウントマネージャーサポートセンターが対応します。",
      "2024年4月1日から効力を生じる。金1,234,567円",
      "ＡＢＣ株式会社 and XYZ Corp. (the \"Parties\")",
      "（1）「秘密情報」とは、――別紙記載の情報をいう。",
      "ａｂｃ１２３漢字かなカナ、。・…！？",
  };
  NativeWorker whole(dictionary());
  // Above the 32-bit limit on nodes, so this worker never compacts.
  whole.set_compaction_threshold(std::size_t{1} << 40);
  NativeWorker compacting(dictionary());
  // Compacts at the first chance. Later ones wait until no word reaches past the position and the
  // lattice has doubled: after keeping 3 nodes, the next needs at least 6.
  compacting.set_compaction_threshold(1);
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (std::string_view piece : pieces) {
      text += piece;
      SCOPED_TRACE(text);
      ASSERT_TRUE(whole.tokenize(text.data(), text.size()).ok());
      ASSERT_TRUE(compacting.tokenize(text.data(), text.size()).ok());
      EXPECT_TRUE(same_tokens(whole.tokens(), compacting.tokens()));
      // Shows that compaction did drop nodes; otherwise the test would compare two whole lattices.
      EXPECT_LT(compacting.nodes().size(), whole.nodes().size());
    }
  }
}

}  // namespace
}  // namespace japanese_analyser
