#include "japanese-analyser/binary.hpp"

#include <gtest/gtest.h>

#include "japanese-analyser/lattice.hpp"
#include "japanese-analyser/test_fixture.hpp"

namespace japanese_analyser {
namespace {

using testing::decode;
using testing::Sources;

// Offsets of the sections of an image.
struct Layout {
  std::size_t entries = 32, unknown = 0, categories = 0, ranges = 0, matrix = 0, index = 0;
};

std::uint32_t u32_at(std::string_view img, std::size_t at) {
  return load_u32(reinterpret_cast<const unsigned char*>(img.data()) + at);
}
void put_u32(std::string& img, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) img[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

Layout layout(std::string_view img) {
  Layout l;
  std::size_t at = 32;
  for (std::uint32_t i = 0; i < u32_at(img, 8); ++i) at += 16 + u32_at(img, at) + u32_at(img, at + 12);
  l.unknown = at;
  for (std::uint32_t i = 0; i < u32_at(img, 12); ++i) at += 16 + u32_at(img, at + 12);
  l.categories = at;
  for (std::uint32_t i = 0; i < u32_at(img, 16); ++i) at += 10 + u32_at(img, at);
  l.ranges = at;
  for (std::uint32_t i = 0; i < u32_at(img, 20); ++i) at += 12 + 4 * u32_at(img, at + 8);
  l.matrix = at;
  at += std::size_t{2} * u32_at(img, 24) * u32_at(img, 28);
  l.index = at;
  return l;
}

Sources small_sources() {
  Sources s;
  s.lexicon = "ab,1,1,10,AB\na,1,1,10,A\nb,1,1,10,B\n";
  s.char_def = "DEFAULT 0 1 0\nALPHA 1 1 0\n0x41..0x5A ALPHA\n";
  s.unk_def = "DEFAULT,0,0,1000,unk\nALPHA,1,1,500,alpha\n";
  return s;
}

Sources large_sources() {
  Sources s = small_sources();
  s.lexicon += testing::filler(29);  // 33 entries with the fallback
  return s;
}

TEST(DecodeBinary, ShortOrForeignImages) {
  const std::string good = testing::image(small_sources());
  for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(decode(good.substr(0, n)).error(), Error::InvalidDictionary) << n;
  EXPECT_EQ(decode(good.substr(0, 31)).error(), Error::InvalidDictionary);
  std::string foreign = good;
  foreign[7] = '3';
  EXPECT_EQ(decode(foreign).error(), Error::InvalidDictionary);
  EXPECT_TRUE(decode(good).ok());
}

TEST(DecodeBinary, EveryCutAndAnAppendedByteAreRefused) {
  const std::string small = testing::image(small_sources());
  for (std::size_t n = 0; n < small.size(); ++n) {
    for (bool copy : {true, false}) {
      auto r = decode(std::string_view(small).substr(0, n), copy);
      ASSERT_FALSE(r.ok()) << n;
      EXPECT_EQ(r.error(), Error::InvalidDictionary) << n;
    }
  }
  EXPECT_EQ(decode(small + '\0').error(), Error::InvalidDictionary);

  // The large image carries two 65,536-entry tables: cut it at every section
  // boundary and around it, and at a spread of other places.
  const std::string large = testing::image(large_sources());
  const Layout l = layout(large);
  std::vector<std::size_t> cuts;
  for (std::size_t at : {l.unknown, l.categories, l.ranges, l.matrix, l.index, l.index + 40, large.size() - 1}) {
    for (std::size_t d = 0; d < 3; ++d) cuts.push_back(at - d);
  }
  for (std::size_t n = 32; n < large.size(); n += 4099) cuts.push_back(n);
  for (std::size_t n : cuts) EXPECT_EQ(decode(std::string_view(large).substr(0, n)).error(), Error::InvalidDictionary) << n;
  EXPECT_EQ(decode(large + '\0').error(), Error::InvalidDictionary);
}

TEST(DecodeBinary, FullFormUpToThirtyTwoEntriesCompactAbove) {
  Sources s;
  s.lexicon = testing::filler(31);
  auto full = decode(testing::image(s));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->entries.size(), 32u);
  EXPECT_TRUE(full->feature_spans.empty());
  EXPECT_EQ(full->first_byte_buckets['~'].size(), 31u);

  s.lexicon = testing::filler(32);
  auto compact = decode(testing::image(s));
  ASSERT_TRUE(compact.ok());
  EXPECT_TRUE(compact->entries.empty());
  EXPECT_EQ(compact->feature_spans.size(), 33u);
  EXPECT_TRUE(compact->first_byte_buckets['~'].empty());
}

TEST(DecodeBinary, CompactFeatureSpansInBothModes) {
  const std::string img = testing::image(large_sources());
  auto borrowed = decode(img, false);
  auto copied = decode(img, true);
  ASSERT_TRUE(borrowed.ok() && copied.ok());
  std::size_t at = 32;
  std::uint32_t running = 0;
  ASSERT_EQ(u32_at(img, 8), 33u);
  for (std::uint32_t w = 0; w < 33; ++w) {
    const std::uint32_t s = u32_at(img, at), f = u32_at(img, at + 12);
    const FeatureSpan b = borrowed->feature_spans[w], c = copied->feature_spans[w];
    EXPECT_EQ(b.offset, at + 16 + s) << w;
    EXPECT_EQ(c.offset, running) << w;
    EXPECT_EQ(b.length, f);
    EXPECT_EQ(borrowed->feature_of(w), copied->feature_of(w));
    running += f;
    at += 16 + s + f;
  }
  EXPECT_EQ(copied->feature_text.size(), running);
  EXPECT_EQ(borrowed->feature_text.data(), img.data());
}

TEST(DecodeBinary, CategoryFlagsAreNonZeroBytes) {
  std::string img = testing::image(small_sources());
  const Layout l = layout(img);
  img[l.categories + 4] = 2;  // DEFAULT's invoke byte
  img[l.categories + 5] = 0;  // DEFAULT's group byte
  auto d = decode(img);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->char_table.categories[0].invoke);
  EXPECT_FALSE(d->char_table.categories[0].group);
  EXPECT_TRUE(d->char_table.invoke_by_code_point['a']);
}

TEST(DecodeBinary, StateFieldLimits) {
  const std::string img = testing::image(small_sources());
  const std::size_t states = layout(img).index + 40;
  // State 1 ("a") ends a word and has one transition; the last state is a leaf.
  const std::uint32_t count = u32_at(img, layout(img).index);
  const std::size_t leaf = states + 22 * (count - 1);
  struct Case {
    std::size_t field;
    std::uint32_t value;
    bool ok;
  };
  const Case cases[] = {
      {0, 0xFFFFFF, true},  {0, 0x1000000, false},   // first transition of a leaf
      {6, 0xFFFFFF, true},  {6, 0x1000000, false},   // first value, no values
      {14, 0xFFFFFF, true}, {14, 0x1000000, false},  // first candidate, no candidates
      {10, 0x10000, false}, {18, 0x10000, false},
  };
  for (const Case& c : cases) {
    std::string patched = img;
    if (c.field == 10 || c.field == 14) {
      // Make the leaf own no values and candidates first.
      put_u32(patched, leaf + 10, 0);
      put_u32(patched, leaf + 18, 0);
    }
    if (c.field == 6) put_u32(patched, leaf + 10, 0);
    if (c.field == 14) put_u32(patched, leaf + 18, 0);
    put_u32(patched, leaf + c.field, c.value);
    auto r = decode(patched);
    EXPECT_EQ(r.ok(), c.ok) << c.field << " " << std::hex << c.value;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), Error::InvalidDictionary);
    }
  }
}

TEST(DecodeBinary, ValidationRefusesBrokenReferences) {
  const std::string img = testing::image(small_sources());
  const Layout l = layout(img);
  const std::uint32_t states = u32_at(img, l.index);
  const std::size_t transitions = l.index + 40 + 22 * states;
  const std::size_t values = transitions + 5 * u32_at(img, l.index + 4);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"unknown category equal to the count", l.unknown, 2},
      {"entry left id outside the matrix", 32 + 4, 6},
      {"transition target outside the states", transitions + 1, states},
      {"value word id outside the lexicon", values, 4},
      {"range naming a missing category", l.ranges + 12, 2},
      {"root transitions outside their array", l.index + 40, u32_at(img, l.index + 4)},
  };
  for (const Case& c : cases) {
    std::string patched = img;
    if (std::string_view(c.what).find("left id") != std::string_view::npos) {
      patched[c.at] = static_cast<char>(c.value);
    } else {
      put_u32(patched, c.at, c.value);
    }
    auto r = decode(patched);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), Error::InvalidDictionary) << c.what;
  }
}

TEST(DecodeBinary, EmptyMatrixAndEmptyTables) {
  // No words, one category, a 0 x 0 matrix and an empty index.
  std::string img = "DLRDIC02";
  for (std::uint32_t v : {0u, 0u, 1u, 0u, 0u, 0u}) img.append(reinterpret_cast<const char*>(&v), 4);
  const char category[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'D'};
  img.append(category, sizeof category);
  img.append(40, '\0');
  auto d = decode(img);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->matrix.empty());
  EXPECT_TRUE(d->two_byte_states.empty());
  NativeWorker w(d.value());
  EXPECT_EQ(w.tokenize("a", 1).error(), Error::NoPath);
}

TEST(DecodeBinary, OversizedMatrix) {
  // 0xFFFFFFFF x 0x80000001 cells is 2^63 plus a little: its byte size wraps.
  std::string img = testing::image(small_sources());
  put_u32(img, 24, 0xFFFFFFFFu);
  put_u32(img, 28, 0x80000001u);
  EXPECT_EQ(decode(img, true).error(), Error::OutOfMemory);
  EXPECT_EQ(decode(img, false).error(), Error::Overflow);
  put_u32(img, 28, 0x7FFFFFFFu);
  EXPECT_EQ(decode(img, false).error(), Error::InvalidDictionary);
}

TEST(DecodeBinary, RangesFillTheCodePointTables) {
  Dictionary src = testing::build(small_sources());
  auto& ranges = src.char_table.ranges;
  ranges.clear();
  ranges.push_back({{1}, 0x61, 0x61});      // empty: marks nothing
  ranges.push_back({{1}, 0x10000, 0x10010});  // beyond the table
  ranges.push_back({{1}, 0xFF00, 0x20000});
  ranges.push_back({{0}, 0x62, 0x64});
  ranges.push_back({{1}, 0x63, 0x65});      // later wins on c
  auto img = encode_binary_dictionary(src);
  ASSERT_TRUE(img.ok());
  auto d = decode(img.value());
  ASSERT_TRUE(d.ok());
  const CharTable& t = d->char_table;
  ASSERT_EQ(t.ranges.size(), 5u);
  EXPECT_EQ(t.range_by_code_point[0x61], NONE);
  EXPECT_EQ(t.range_by_code_point[0x62], 3u);
  EXPECT_EQ(t.range_by_code_point[0x63], 4u);
  EXPECT_EQ(t.range_by_code_point[0xFF00], 2u);
  EXPECT_EQ(t.range_by_code_point[0xFFFF], 2u);
  EXPECT_FALSE(t.invoke_by_code_point[0x62]);
  EXPECT_TRUE(t.invoke_by_code_point[0x63]);
  EXPECT_EQ(d->category_list(0x10005).primary, 1u);
}

std::string segmentation(const Dictionary& d, std::string_view text) {
  NativeWorker w(d);
  EXPECT_TRUE(w.tokenize(text.data(), text.size()).ok());
  std::string out;
  for (const WorkerToken& t : w.tokens()) {
    out += std::to_string(t.start) + "-" + std::to_string(t.end) + ":" + std::to_string(t.word_id) + ":" +
           std::string(t.feature, t.feature_len) + " ";
  }
  return out;
}

TEST(DecodeBinary, ModesAndVersionsTokenizeAlike) {
  for (const Sources& s : {small_sources(), large_sources()}) {
    const std::string v2 = testing::image(s);
    std::string v1 = v2.substr(0, layout(v2).index);
    v1[7] = '1';
    auto copied = decode(v2, true);
    auto borrowed = decode(v2, false);
    auto old = decode(v1, true);
    ASSERT_TRUE(copied.ok() && borrowed.ok() && old.ok());
    EXPECT_EQ(old->trie_states.size(), copied->trie_states.size());
    for (std::string_view text : {"ab", "aab", "ABab", "bXa", "ba"}) {
      const std::string expected = segmentation(copied.value(), text);
      EXPECT_EQ(segmentation(borrowed.value(), text), expected) << text;
      EXPECT_EQ(segmentation(old.value(), text), expected) << text;
    }
  }
}

TEST(EncodeBinary, RecordLayouts) {
  Dictionary d;
  d.char_table.categories.push_back({"DEFAULT", 4294967298ull, true, false});
  d.trie_states.push_back(TrieState::pack(0xFFFFFF, 0xFFFF, 0xFFFFFF, 0xFFFF, 0xFFFFFF, 0xFFFF));
  d.trie_values.push_back({7, -5, 3, 4});
  auto img = encode_binary_dictionary(d);
  ASSERT_TRUE(img.ok());
  const std::string& b = img.value();
  // Header (32), category (10 + 7), index counts (40), one state (22), one value (12).
  ASSERT_EQ(b.size(), 32u + 17 + 40 + 22 + 12);
  EXPECT_EQ(u32_at(b, 32 + 6), 2u);  // the length setting keeps its low 32 bits
  const std::string_view state = std::string_view(b).substr(32 + 17 + 40, 22);
  for (std::size_t i : {3, 9, 12, 13, 17, 20, 21}) EXPECT_EQ(state[i], '\0') << i;
  const std::string_view value = std::string_view(b).substr(b.size() - 12);
  EXPECT_EQ(value, std::string_view("\x07\x00\x00\x00\x03\x00\x04\x00\xFB\xFF\xFF\xFF", 12));
}

TEST(EncodeBinary, DecodingACompiledImageGivesTheSameTables) {
  const Dictionary src = testing::build(large_sources());
  auto img = encode_binary_dictionary(src);
  ASSERT_TRUE(img.ok());
  auto d = decode(img.value());
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->unknown_entries.size(), src.unknown_entries.size());
  for (std::size_t i = 0; i < src.unknown_entries.size(); ++i) {
    EXPECT_EQ(d->unknown_entries[i].feature, src.unknown_entries[i].feature);
  }
  EXPECT_EQ(d->trie_states.size(), src.trie_states.size());
  EXPECT_EQ(d->trie_candidates.size(), src.trie_candidates.size());
  for (std::uint32_t w = 0; w < src.entries.size(); ++w) EXPECT_EQ(d->feature_of(w), src.entries[w].feature);
  // Encoding the decoded full-form dictionary again gives the same bytes.
  auto small_src = testing::build(small_sources());
  auto small_img = encode_binary_dictionary(small_src);
  auto small_dec = decode(small_img.value());
  ASSERT_TRUE(small_dec.ok());
  EXPECT_EQ(encode_binary_dictionary(small_dec.value()).value(), small_img.value());
}

}  // namespace
}  // namespace japanese_analyser
