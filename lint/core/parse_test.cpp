/*
 * Checks how texts become shared blocks of lines: the hashes that identify a text, the splitting
 * and cutting of lines, and parse_blocks with its cache, its reuse of a previous parse, its
 * failures and cancellation. The parsing tests run on SimpleTokenizer, whose call counter shows
 * whether lines were tokenized or reused, and compare block pointers to tell a shared block from a
 * rebuilt one. The block cache outlives a test, so the settings string of a tokenizer, being part
 * of the cache key, keeps one test's blocks from answering in another.
 */
#include "lint/core/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "lint/core/simple_tokenizer.hpp"

namespace lint_core::parse {
namespace {

using lint_core::testing::SimpleTokenizer;

TEST(Fingerprint, KnownValues) {
  // The second word for the empty text is the first with its 32-bit halves swapped; the third
  // field is the length, 0 here and 3 for "abc".
  EXPECT_EQ(fingerprint(""), (TextFingerprint{0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0}));
  EXPECT_EQ(fingerprint("abc"), (TextFingerprint{0xe71fa2190541574bULL, 0x4548e8f56f9a0d6cULL, 3}));
  EXPECT_NE(fingerprint("abc"), fingerprint("abd"));
}

TEST(Digest, SipHash128ReferenceVector) {
  // Key 00..0f, empty message: a3 81 7f 04 ba 25 a8 e6 6d f6 72 14 c7 55 02 93.
  TextDigest d = siphash128("", 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  // lo is the first eight digest bytes read little-endian, a3 81 up to e6 giving
  // 0xe6a825ba047f81a3, and hi the last eight; the key halves above are packed the same way, byte
  // 00 lowest.
  EXPECT_EQ(d.lo, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(d.hi, 0x930255c71472f66dULL);
  EXPECT_EQ(digest("same text"), digest("same text"));
  EXPECT_NE(digest("same text"), digest("same text."));
}

TEST(Digest, SipHash64ReferenceVectors) {
  // Key 00..0f, messages 00 01 02 … of the given lengths (SipHash-2-4, 64-bit).
  struct Case {
    std::size_t length;
    std::uint64_t expected;
  };
  const Case cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {15, 0xa129ca6149be45e5ULL}};
  for (const Case& c : cases) {
    std::string message;
    for (std::size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
    TextDigest d = siphash(message, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, SipRounds{2, 4}, false);
    EXPECT_EQ(d.lo, c.expected) << c.length;
    EXPECT_EQ(d.hi, 0u);
  }
  // The round counts are honoured: 1-3 differs from 2-4 on the same input.
  EXPECT_NE(siphash("abc", 0, 0, SipRounds{1, 3}, false), siphash("abc", 0, 0, SipRounds{2, 4}, false));
}

TEST(SplitLines, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A newline ends a line rather than separating two, so "ab\n" is one line and the empty text
  // none. A carriage return is removed only directly before a newline: "ab\rcd" and "ab\r" keep
  // theirs.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"ab", {"ab"}},
      {"ab\n", {"ab"}},
      {"ab\ncd", {"ab", "cd"}},
      {"ab\r\ncd", {"ab", "cd"}},
      {"ab\rcd", {"ab\rcd"}},
      {"ab\r", {"ab\r"}},
      {"\n\nx", {"", "", "x"}},
      {"ab\r\n\r\n", {"ab", ""}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = split_lines(c.text);
    std::vector<std::string> lines(got.begin(), got.end());
    EXPECT_EQ(lines, c.lines);
  }
}

std::vector<std::string> texts_of(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// A long line's parts as "text" (checked) or "-length" (left unchecked).
std::vector<std::string> parts_of(std::string_view line) {
  std::vector<std::string> out;
  for (const LinePart& part : cut_line(line)) {
    out.push_back(part.checked ? std::string(part.text) : "-" + std::to_string(part.text.size()));
  }
  return out;
}

// Fills up to bytes with whole units and never splits one: repeated("word ", 12) gives two units,
// 10 bytes, so a multi-byte character stays intact. The unit must not be empty, since the loop
// ends only when the text has grown to the limit.
std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string out;
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

TEST(CutLine, Table) {
  // The 300 bytes left free are room for the short tails that the cases below append to the last
  // sentence without starting another piece.
  const std::string sentence = repeated("あ", kLongestPiece - 300) + "。";               // one piece's worth
  const std::string quoted = repeated("い", kLongestPiece - 300) + "。」）";            // closing marks go with it
  const std::string words = repeated("word ", kLongestPiece);  // spaces only, the last in reach at its end
  const std::string dotted = repeated("1.5", kLongestPiece);                              // a '.' not before a space
  const std::string solid = repeated("う", kLongestPiece + 3000);                        // no place to cut
  struct Case {
    std::string name;
    std::string line;
    std::vector<std::string> parts;
  };
  const auto times = [](const std::string& part, std::size_t n) {
    std::vector<std::string> out(n, part);
    return out;
  };
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
  };
  auto with_tail = [](std::vector<std::string> parts, const std::string& tail) {
    parts.back() += tail;
    return parts;
  };
  // In the last case the unchecked stretch runs through the '、' and the second solid run to the
  // next '。'; the 6 added bytes are those two marks of 3 bytes each.
  const std::vector<Case> cases = {
      {"a line up to the limit stays whole", repeated("え", kLongestWholeLine), {repeated("え", kLongestWholeLine)}},
      {"cut after sentence ends", joined(times(sentence, 5)) + "end", with_tail(times(sentence, 5), "end")},
      {"closing brackets stay with their sentence", joined(times(quoted, 5)) + "x", with_tail(times(quoted, 5), "x")},
      {"spaces when no sentence ends", joined(times(words, 5)) + "tail", [&] {
         auto parts = times(words, 5);
         parts.push_back("tail");  // the last piece in reach ends with a space
         return parts;
       }()},
      {"a stretch without a cut, up to the next one", sentence + solid + "、" + solid + "。" + sentence + sentence,
       {sentence, "-" + std::to_string(2 * solid.size() + 6), sentence, sentence}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: apart from the first case, a line within kLongestWholeLine would
    // stay whole and the expected parts would not exercise the cutting.
    ASSERT_GT(c.line.size(), c.name == cases[0].name ? 0 : kLongestWholeLine);
    EXPECT_EQ(parts_of(c.line), c.parts);
  }
  // Decimal points are no sentence ends: the line is unchecked but for its last piece.
  const std::vector<std::string> decimal = parts_of(dotted + dotted + dotted + dotted + dotted + dotted);
  ASSERT_EQ(decimal.size(), 1u);
  EXPECT_EQ(decimal[0], "-" + std::to_string(6 * dotted.size()));
}

TEST(ParseBlocks, LongLineInPiecesKeepsItsCharacters) {
  // Pieces run on without a break; an unchecked stretch is carried by the
  // line before it, so that every line after starts where it did.
  const std::string sentence = repeated("あ", kLongestPiece - 300) + "。";
  const std::string solid = repeated("う", kLongestPiece + 3000);
  const std::string text = sentence + sentence + solid + "。" + sentence + "\nnext";
  SimpleTokenizer tokenizer;
  const std::vector<std::string> texts{text};
  const std::vector<std::uint8_t> masks{kMaskJapanese};
  auto document = parse_blocks(texts, masks, tokenizer, Language::Ja, false);
  ASSERT_TRUE(document.ok());
  const Block& block = *document.value().blocks[0];
  // The solid stretch and its '。' make no line of their own: the four lines are three sentences
  // and "next".
  ASSERT_EQ(block.lines.size(), 4u);
  const std::uint64_t sentence_chars = char_count(sentence);
  // chars_after is what lies between a line's last character and the next line: nothing between
  // two pieces, the stretch plus '。' after the second sentence, and the newline after the third.
  EXPECT_EQ(block.lines[0].chars_after, 0u);
  EXPECT_EQ(block.lines[1].chars_after, char_count(solid) + 1);
  EXPECT_EQ(block.lines[2].chars_after, 1u);
  EXPECT_EQ(block.lines[3].text, "next");
  std::uint64_t offset = 0;
  // Adding up the first three lines must land just past the newline, where "next" starts, although
  // the unchecked characters appear in no line's text.
  for (std::size_t i = 0; i < 3; ++i) offset = next_line_offset(block.lines[i], offset);
  EXPECT_EQ(offset, char_count(text.substr(0, text.find('\n') + 1)));
  EXPECT_EQ(next_line_offset(block.lines[0], 0), sentence_chars);
}

// The texts parsed with their masks (of which only as many as there are texts
// count) for a store of `language`.
LintResult<Document> parse_texts(std::initializer_list<const char*> texts, std::vector<std::uint8_t> masks,
                                 SimpleTokenizer& tokenizer, Language language, bool mixed) {
  // The strings made here are gone once the call returns, while callers go on reading line text
  // from the document, so the blocks have to own their text.
  return parse_blocks(texts_of(texts), masks, tokenizer, language, mixed);
}

// A store's tokenizer and language.
struct StoreSetting {
  SimpleTokenizer& tokenizer;
  Language language;
};

// The block one text (of `mask`) gets when parsed for one store and then for
// another; null where a parse failed.
std::pair<std::shared_ptr<const Block>, std::shared_ptr<const Block>> blocks_for_two_stores(
    const char* text, std::uint8_t mask, StoreSetting first, StoreSetting second) {
  const auto texts = texts_of({text});
  const std::vector<std::uint8_t> masks{mask};
  // The order matters: the first store's parse fills the cache that the second may answer from.
  auto a = parse_blocks(texts, masks, first.tokenizer, first.language, false);
  auto b = parse_blocks(texts, masks, second.tokenizer, second.language, false);
  // EXPECT, not ASSERT: a fatal gtest assertion returns void and cannot be used in a function with
  // a result. A failed parse therefore gives two null pointers, which callers must test first.
  EXPECT_TRUE(a.ok());
  EXPECT_TRUE(b.ok());
  if (!a.ok() || !b.ok()) return {};
  return {a->blocks[0], b->blocks[0]};
}

TEST(ParseBlocks, SameTextGivesTheSameSharedBlock) {
  SimpleTokenizer tok("parse-shared");
  const auto [a, b] = blocks_for_two_stores("共有される段落\n二行目", 1, {tok, Language::Ja}, {tok, Language::Ja});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(tok.calls, 2);  // two lines, tokenized once each
  ASSERT_EQ(a->lines.size(), 2u);
  EXPECT_EQ(a->language, 1);
}

TEST(ParseBlocks, ALineMetAgainSharesItsTokensWithTheFirst) {
  SimpleTokenizer tok("parse-line-shared");
  auto doc = parse_texts({"共有される行", "別の行\n共有される行"}, {1, 1}, tok, Language::Ja, false);
  ASSERT_TRUE(doc.ok());
  const Line& first = doc->blocks[0]->lines[0];
  const Line& again = doc->blocks[1]->lines[1];
  // Two empty token lists could compare equal below without any sharing, so the line must have
  // tokens.
  ASSERT_FALSE(first.tokens.empty());
  EXPECT_EQ(first.tokens.shared(), again.tokens.shared());
  // Three lines are parsed but two distinct ones tokenized; the sharing reaches across blocks.
  EXPECT_EQ(tok.calls, 2);
}

TEST(ParseBlocks, JapaneseAndEnglishStoresGetDifferentBlocks) {
  SimpleTokenizer tok("parse-languages");
  const auto [ja, en] = blocks_for_two_stores("\u3000第3条 目的", 1, {tok, Language::Ja}, {tok, Language::En});
  ASSERT_TRUE(ja && en);
  EXPECT_NE(ja.get(), en.get());
  const Line& ja_line = ja->lines[0];
  ASSERT_TRUE(ja_line.heading_number.has_value());
  // The number is 3, and 10 is where the heading mark ends in bytes: 3 for the ideographic space,
  // 3 for 第, 1 for the digit and 3 for 条.
  EXPECT_EQ(*ja_line.heading_number, (std::pair<std::uint64_t, std::uint64_t>{3, 10}));
  EXPECT_FALSE(en->lines[0].heading_number.has_value());
}

TEST(ParseBlocks, TokenizerIdentityIsPartOfTheKey) {
  SimpleTokenizer a("parse-identity-a");
  SimpleTokenizer b("parse-identity-b");
  const auto [pa, pb] = blocks_for_two_stores("identity text", 2, {a, Language::En}, {b, Language::En});
  ASSERT_TRUE(pa && pb);
  EXPECT_NE(pa.get(), pb.get());
  EXPECT_EQ(b.calls, 1);
}

TEST(ParseBlocks, MixedRunGivesOtherLanguageLinesOnly) {
  SimpleTokenizer tok("parse-mixed");
  auto doc = parse_texts({"An English line\nand another", "日本語の行"}, {2, 1}, tok, Language::Ja, true);
  ASSERT_TRUE(doc.ok());
  const Block& english = *doc->blocks[0];
  ASSERT_EQ(english.lines.size(), 2u);
  for (const Line& line : english.lines) {
    // In a mixed run, a text whose mask (2) lacks the store's own language (1) is split into lines
    // but neither tokenized nor given a heading number.
    EXPECT_TRUE(line.tokens.empty());
    EXPECT_FALSE(line.heading_number.has_value());
  }
  EXPECT_EQ(english.lines[1].text, "and another");
  EXPECT_EQ(tok.calls, 1);  // only the Japanese text was tokenized
  EXPECT_FALSE(doc->blocks[1]->lines[0].tokens.empty());
}

TEST(ParseBlocks, UnmixedRunTokenizesEveryText) {
  SimpleTokenizer tok("parse-unmixed");
  auto doc = parse_texts({"English words", "日本語"}, {2, 1}, tok, Language::Ja, false);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->blocks[0]->lines[0].tokens.size(), 2u);
  EXPECT_EQ(tok.calls, 2);
}

TEST(ParseBlocks, ProcessesOnlyTheShorterOfTextsAndMasks) {
  SimpleTokenizer tok("parse-shorter");
  auto doc = parse_texts({"one", "two", "three"}, {2, 2}, tok, Language::En, false);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->blocks.size(), 2u);
}

TEST(ParseBlocks, FailureStopsButEarlierTextsStayCached) {
  SimpleTokenizer tok("parse-failure");
  tok.fail_marker = "BAD";
  auto texts = texts_of({"first text", "line one\nline two\nBAD third"});
  std::vector<std::uint8_t> masks{2, 2};
  auto doc = parse_blocks(texts, masks, tok, Language::En, false);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().kind(), LintError::Kind::TokenizationFailed);
  EXPECT_EQ(doc.error().tokenizer_error().kind(), TokenizerError::Kind::TokenizeError);
  // Four by now: the first text, two good lines, and the failing one, which SimpleTokenizer counts
  // before it looks for the marker.
  const int calls = tok.calls;
  auto again = parse_blocks(std::span<const std::string>(texts).first(1), masks, tok, Language::En, false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(tok.calls, calls);  // the first text's block came from the cache
}

TEST(ParseBlocks, UnchangedTextsTakeThePreviousBlocks) {
  SimpleTokenizer tok("parse-previous");
  auto texts = texts_of({"alpha", "beta", "gamma"});
  const auto ids = identify_all(texts);
  std::vector<std::uint8_t> masks{2, 2, 2};
  auto first = parse_blocks(texts, ids, masks, tok, Language::Ja, true);
  ASSERT_TRUE(first.ok());
  const std::vector<std::shared_ptr<const Block>>& blocks = first->blocks;
  const PreviousParse previous{ids, masks, true, blocks};
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<std::uint8_t> masks;
    bool mixed;
    std::vector<int> taken;  // per text: the previous block it takes, or -1
  };
  // Blocks are matched from both ends. With "new" inserted, alpha matches from the front and gamma
  // and beta from the back, giving 0, -1, 1, 2; the rotated list matches at neither end and takes
  // nothing, though all three texts are known.
  const Case cases[] = {
      {"the same", {"alpha", "beta", "gamma"}, {2, 2, 2}, true, {0, 1, 2}},
      {"one changed", {"alpha", "BETA", "gamma"}, {2, 2, 2}, true, {0, -1, 2}},
      {"one inserted", {"alpha", "new", "beta", "gamma"}, {2, 2, 2, 2}, true, {0, -1, 1, 2}},
      {"one deleted", {"alpha", "gamma"}, {2, 2}, true, {0, 2}},
      {"moved texts are not looked for", {"gamma", "alpha", "beta"}, {2, 2, 2}, true, {-1, -1, -1}},
      // A Japanese store's mixed run keeps English texts without tokens: the
      // unmixed run must not take those blocks.
      {"no longer mixed", {"alpha", "beta", "gamma"}, {2, 2, 2}, false, {-1, -1, -1}},
      {"another mask", {"alpha", "beta", "gamma"}, {2, 3, 2}, true, {0, -1, 2}},
  };
  reset_block_cache();  // what is taken cannot come from the cache
  for (const Case& c : cases) {
    const std::vector<std::string>& now = c.texts;
    auto doc = parse_blocks(now, identify_all(now), c.masks, tok, Language::Ja, c.mixed, NeverCancelled{}, previous);
    ASSERT_TRUE(doc.ok()) << c.what;
    ASSERT_EQ(doc->blocks.size(), c.texts.size()) << c.what;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      const std::shared_ptr<const Block>& block = doc->blocks[i];
      if (c.taken[i] >= 0) {
        EXPECT_EQ(block, blocks[static_cast<std::size_t>(c.taken[i])]) << c.what << " " << i;
      } else {
        // first still owns the old blocks, so a newly built block cannot reappear at an old
        // address and be mistaken for a taken one.
        EXPECT_TRUE(std::find(blocks.begin(), blocks.end(), block) == blocks.end()) << c.what << " " << i;
        EXPECT_EQ(block->lines[0].text, c.texts[i]) << c.what << " " << i;
      }
    }
  }
}

TEST(ParseBlocks, EmptyTextHasNoLines) {
  SimpleTokenizer tok("parse-empty");
  auto doc = parse_texts({"", "\n"}, {2, 2}, tok, Language::En, false);
  ASSERT_TRUE(doc.ok());
  // An empty text still has its block, so block positions keep matching text positions.
  EXPECT_TRUE(doc->blocks[0]->lines.empty());
  ASSERT_EQ(doc->blocks[1]->lines.size(), 1u);
  EXPECT_TRUE(doc->blocks[1]->lines[0].text.empty());
}

}  // namespace
}  // namespace lint_core::parse

namespace lint_core::parse {
namespace {

// Two texts whose fingerprints collide: the second text carries the first
// text's fingerprint and its own digest.
TEST(FingerprintCollision, NeverHandsOutAnotherTextsBlockOrLanguage) {
  SimpleTokenizer tok("collision");
  std::vector<std::string> first{"最初の段落です。"};
  std::vector<std::string> second{"An entirely different paragraph."};
  const TextIdentity first_id = identify(first[0]);
  // Only the digest tells the two texts apart, so a lookup that relied on the fingerprint alone
  // would return the Japanese block for the English text.
  const TextIdentity forged{first_id.fingerprint, digest(second[0])};
  std::vector<std::uint8_t> masks{1};

  auto a = parse_blocks(first, std::span<const TextIdentity>(&first_id, 1), masks, tok, Language::Ja, false);
  auto b = parse_blocks(second, std::span<const TextIdentity>(&forged, 1), masks, tok, Language::Ja, false);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->blocks[0]->lines[0].text, first[0]);
  EXPECT_EQ(b->blocks[0]->lines[0].text, second[0]);

  EXPECT_EQ(detect_language(first[0], first_id), 1);
  EXPECT_EQ(detect_language(second[0], forged), 2);
  // Asked again after the forged identity, to show that the second text's answer did not replace
  // the first's.
  EXPECT_EQ(detect_language(first[0], first_id), 1);
}

}  // namespace
}  // namespace lint_core::parse

namespace lint_core::parse {
namespace {

// Gives the block cache small bounds for one test and the usual ones after.
class SmallBlockCache : public ::testing::Test {
 protected:
  // gtest runs this even after a fatal failure in the test body, so small bounds cannot leak into
  // later tests.
  void TearDown() override { reset_block_cache(); }
};

// Every line ends with a newline, so the text splits into exactly `lines` lines, and different n
// give texts that share no line.
std::string numbered_paragraph(int n, int lines) {
  std::string text;
  for (int l = 0; l < lines; ++l) {
    text += "paragraph " + std::to_string(n) + " line " + std::to_string(l) + " with a few more words\n";
  }
  return text;
}

TEST_F(SmallBlockCache, AccountedBytesNeverPassTheBound) {
  constexpr std::size_t kBound = 64 << 10;
  reset_block_cache(kBlockCacheEntries, kBound);
  SimpleTokenizer tok("parse-byte-bound");
  std::vector<std::uint8_t> masks(3, 2);
  std::size_t fed = 0;
  int n = 0;
  std::size_t most = 0;
  while (fed < 10 * kBound) {
    std::vector<std::string> texts{numbered_paragraph(n, 3), numbered_paragraph(n + 1, 5), numbered_paragraph(n + 2, 1)};
    n += 3;
    for (const auto& t : texts) fed += t.size();
    ASSERT_TRUE(parse_blocks(texts, masks, tok, Language::En, false).ok());
    const CacheStats stats = block_cache_stats();
    ASSERT_LE(stats.bytes, kBound) << "after " << fed << " bytes of text";
    most = std::max(most, stats.bytes);
  }
  // The cache is in use, not merely refusing: it fills to near its bound and
  // answers the latest text, while the first one has been evicted.
  EXPECT_GT(most, kBound / 2);
  // n - 1 is the last paragraph of the final round, made with one line as it was there; another
  // line count would be another text.
  const int calls = tok.calls;
  std::vector<std::string> last{numbered_paragraph(n - 1, 1)};
  ASSERT_TRUE(parse_blocks(last, std::vector<std::uint8_t>{2}, tok, Language::En, false).ok());
  EXPECT_EQ(tok.calls, calls);
  std::vector<std::string> first{numbered_paragraph(0, 3)};
  ASSERT_TRUE(parse_blocks(first, std::vector<std::uint8_t>{2}, tok, Language::En, false).ok());
  EXPECT_GT(tok.calls, calls);
}

TEST_F(SmallBlockCache, BlockLargerThanTheBoundIsUsedButNotKept) {
  reset_block_cache(kBlockCacheEntries, 4 << 10);
  SimpleTokenizer tok("parse-oversized");
  // The first paragraph has 8,490 bytes of text alone, over twice the bound of 4,096, so its block
  // can never fit.
  std::vector<std::string> texts{numbered_paragraph(7, 200), "small"};
  std::vector<std::uint8_t> masks{2, 2};
  auto doc = parse_blocks(texts, masks, tok, Language::En, false);
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->blocks[0]->lines.size(), 200u);
  EXPECT_EQ(doc->blocks[0]->lines[199].text, "paragraph 7 line 199 with a few more words");
  const CacheStats stats = block_cache_stats();
  EXPECT_EQ(stats.entries, 1u);  // only "small"
  EXPECT_LE(stats.bytes, stats.byte_capacity);
  auto again = parse_blocks(texts, masks, tok, Language::En, false);
  ASSERT_TRUE(again.ok());
  // doc still holds the first block, so a different pointer proves a second build.
  EXPECT_NE(again->blocks[0].get(), doc->blocks[0].get());  // built anew
  EXPECT_EQ(again->blocks[1].get(), doc->blocks[1].get());  // from the cache
}

// Answers true from its n-th question on (1-based).
struct CancelAt : CancelCheck {
  explicit CancelAt(int n) : n(n) {}
  bool is_cancelled() const override { return ++asked >= n; }
  int n;
  // mutable because is_cancelled is const yet has to count. The count only rises, so once
  // cancelled the check stays cancelled.
  mutable int asked = 0;
};

TEST(ParseBlocks, CancelledParseStopsAndCachesNothingOfTheCutText) {
  // Questions: text 0, its lines a and b, text 1, its line c.
  std::vector<std::string> texts{"a\nb", "c"};
  std::vector<std::uint8_t> masks{2, 2};
  struct Case {
    int cancel_at;
    int tokenized;
    std::size_t cached;  // blocks the cancelled parse left in the cache
  };
  // Cancelling at question 3 comes after line a is tokenized and before b: one call, nothing
  // cached. At 4, text 0 is complete, so two calls and one block; at 5, line c is refused before
  // it is tokenized, which leaves the same counts.
  const Case cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 2, 1}, {5, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancel_at);
    // Each case needs a tokenizer identity of its own, or blocks cached by an earlier case would
    // change the counts.
    SimpleTokenizer tok("parse-cancel-" + std::to_string(c.cancel_at));
    const std::size_t before = block_cache_stats().entries;
    CancelAt cancel(c.cancel_at);
    auto doc = parse_blocks(texts, masks, tok, Language::En, false, cancel);
    ASSERT_FALSE(doc.ok());
    EXPECT_TRUE(doc.error().is_cancelled());
    EXPECT_EQ(tok.calls, c.tokenized);
    EXPECT_EQ(block_cache_stats().entries - before, c.cached);
  }
}

}  // namespace
}  // namespace lint_core::parse
