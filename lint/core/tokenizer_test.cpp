/*
 * Exercises shared token parts, token editing and packing, error texts and the process-wide
 * tokenization cache. SimpleTokenizer's calls counter tells hits from misses: a tokenize_cached
 * that leaves it unchanged was answered from the cache. The cache outlives each test and keys
 * entries by implementation name, settings and text, so a test that counts calls needs a text or a
 * settings string that no other test has already stored. The byte-bound test also replaces the
 * cache's limits and puts the defaults back at its end.
 */
#include "lint/core/tokenizer.hpp"

#include <gtest/gtest.h>

#include "lint/core/simple_tokenizer.hpp"

namespace lint_core {
namespace {

using testing::SimpleTokenizer;

TEST(TokenizeCached, SecondCallIsAHitSharingSurfaces) {
  SimpleTokenizer tok;
  auto first = tok.tokenize_cached("cache hit 第一");
  auto second = tok.tokenize_cached("cache hit 第一");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(tok.calls, 1);
  EXPECT_EQ(first.value(), second.value());
  ASSERT_EQ(second->size(), 4u);
  // Comparing addresses rather than texts shows that the hit reuses the same word objects; equal
  // copies would already satisfy the value comparison above.
  EXPECT_EQ(first.value()[0].word.get(), second.value()[0].word.get());
  EXPECT_EQ(first.value()[0].features().get(), second.value()[0].features().get());
}

TEST(TokenizeCached, AHitHandsOutTheCachedListItself) {
  SimpleTokenizer tok;
  auto first = tok.tokenize_cached("one list shared");
  auto second = tok.tokenize_cached("one list shared");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(first->shared());
  EXPECT_EQ(first->shared(), second->shared());
  EXPECT_EQ(first->data(), second->data());
}

TEST(LineTokens, BuildingALineByHandNeverChangesASharedList) {
  SimpleTokenizer tok;
  auto cached = tok.tokenize_cached("shared words");
  ASSERT_TRUE(cached.ok());
  const std::vector<Token> before = cached->list();
  // Copies only the handle, so line and the cache entry now refer to one list. The push_back below
  // therefore has to copy that list before adding to it.
  LineTokens line = cached.value();
  Token extra;
  extra.set_surface("more");
  line.push_back(extra);
  EXPECT_EQ(line.size(), before.size() + 1);
  EXPECT_EQ(line.back().surface_text(), "more");
  // Neither the cache's list nor a later hit sees the token added.
  EXPECT_EQ(cached->list(), before);
  auto again = tok.tokenize_cached("shared words");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->list(), before);
  // A list the line holds alone grows on.
  line.push_back(extra);
  line.push_back(extra);
  EXPECT_EQ(line.size(), before.size() + 3);
  EXPECT_EQ(line[0].surface_text(), before[0].surface_text());
  LineTokens empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
}

TEST(SharedPart, LastingPartsAreNotCountedAndCountedOnesLiveWithTheirLastHolder) {
  using Surface = SharedPart<std::string>;
  static const std::string lasting_text = "lasting";
  const Surface lasting = Surface::lasting(lasting_text);
  EXPECT_FALSE(lasting.is_counted());
  EXPECT_EQ(lasting.get(), &lasting_text);
  Surface copy = lasting;
  EXPECT_EQ(copy, lasting);

  Surface made = Surface::make("made");
  ASSERT_TRUE(made.is_counted());
  const std::string* address = made.get();
  std::vector<Surface> holders(3, made);
  // Drops one holder of four: made plus three copies gave a count of 4, now 3. Erasing two leaves
  // 1, so the value must still be at its first address.
  made = nullptr;
  EXPECT_FALSE(made);
  holders.erase(holders.begin(), holders.begin() + 2);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].get(), address);
  EXPECT_EQ(*holders[0], "made");
  Surface moved = std::move(holders[0]);
  EXPECT_FALSE(holders[0]);
  EXPECT_EQ(*moved, "made");

  // Made many at once: each part lives as long as any holder of the group,
  // also after the Many, and elements never made are simply dropped.
  std::vector<Surface> parts;
  {
    // The group starts at count 1 for the Many itself, and two parts raise it to 3. Leaving the
    // block gives 2, copying parts[1] gives 3, and clearing the vector gives 1, so kept alone
    // holds the whole group. Element 1 was default-constructed with the group, so destroying it
    // unmade is valid.
    Surface::Many many(3);
    parts.push_back(many.make(0, "first"));
    parts.push_back(many.make(2, "third"));
  }
  Surface kept = parts[1];
  parts.clear();
  ASSERT_TRUE(kept.is_counted());
  EXPECT_EQ(*kept, "third");
  // Releases the last counted holder, which frees the group, and switches the same handle to an
  // uncounted part.
  kept = Surface::lasting(lasting_text);
  EXPECT_FALSE(kept.is_counted());

  Token token;
  EXPECT_EQ(token.surface_text(), "");
  EXPECT_TRUE(token.feature_list().empty());
}

TEST(TokenWord, SurfacesKeptInTheGroupLiveWithItsLastPart) {
  std::vector<Token::Word> words;
  {
    // The 7 bytes of text room are exactly "abc" (3) plus "wxyz" (4); the empty surface takes
    // none. One byte more would make keep abort. Elements are filled in the order 0, 2, 1, as the
    // index need not follow the order of the calls.
    Token::Word::Many many(3, 7);
    words.push_back(many.make(0, TokenWord{many.keep("abc"), {}}));
    words.push_back(many.make(2, TokenWord{many.keep(""), {}}));
    words.push_back(many.make(1, TokenWord{many.keep("wxyz"), Token::make_features({"f"})}));
  }
  words.erase(words.begin());
  EXPECT_EQ(words[0]->surface, "");
  EXPECT_EQ(words[1]->surface, "wxyz");
  ASSERT_TRUE(words[1]->features);
  EXPECT_EQ(*words[1]->features, (std::vector<std::string>{"f"}));
}

TEST(TokenWord, SettingOnePartKeepsTheOther) {
  Token token;
  token.word = Token::make_word("契約", Token::make_features({"名詞", "一般"}));
  // Shares the word with token. The setters build a new word instead of editing this one, which is
  // why the copy keeps its old surface and both features.
  const Token shared = token;
  token.set_surface("契約書");
  EXPECT_EQ(token.surface_text(), "契約書");
  EXPECT_EQ(token.feature_list(), (std::vector<std::string>{"名詞", "一般"}));
  EXPECT_EQ(token.features().get(), shared.features().get());
  token.set_features(Token::make_features({"名詞"}));
  EXPECT_EQ(token.surface_text(), "契約書");
  EXPECT_EQ(token.feature_list(), (std::vector<std::string>{"名詞"}));
  // The token it was copied from is untouched.
  EXPECT_EQ(shared.surface_text(), "契約");
  EXPECT_EQ(shared.feature_list().size(), 2u);
  // A surface taken from the token's own word.
  token.set_surface(token.surface_text().substr(0, 3));
  // The view passed in points into the word being replaced. It stays valid because make_word
  // copies the bytes into the new word's allocation before the assignment releases the old one.
  // Three bytes are one character here, so only the first of three remains.
  EXPECT_EQ(token.surface_text(), "契");
}

TEST(TokenizeCached, KeySeparatesImplementationsAndSettings) {
  SimpleTokenizer a;
  SimpleTokenizer same_as_a;
  // Differs from a in the implementation name, while the next tokenizer differs in its settings.
  // Either difference alone must give a separate entry for the same text.
  SimpleTokenizer other_name({}, "other::Tokenizer");
  SimpleTokenizer other_settings("lower=0");
  const std::string_view text = "identity separation";
  ASSERT_TRUE(a.tokenize_cached(text).ok());
  ASSERT_TRUE(same_as_a.tokenize_cached(text).ok());
  ASSERT_TRUE(other_name.tokenize_cached(text).ok());
  ASSERT_TRUE(other_settings.tokenize_cached(text).ok());
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(same_as_a.calls, 0);  // same implementation and settings share entries
  EXPECT_EQ(other_name.calls, 1);
  EXPECT_EQ(other_settings.calls, 1);
}

TEST(TokenizeCached, EvictsLeastRecentlyUsedAfter64) {
  SimpleTokenizer tok("eviction");
  auto text = [](int i) { return "eviction text " + std::to_string(i); };
  // Makes 64 misses, which fill every entry slot and push out whatever earlier tests left. The hit
  // on text 1 adds no call, so text 64 brings the count to 65, and only the evicted text 0 raises
  // it to 66.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(tok.tokenize_cached(text(i)).ok());
  ASSERT_TRUE(tok.tokenize_cached(text(1)).ok());  // hit: text 1 becomes most recent
  ASSERT_TRUE(tok.tokenize_cached(text(64)).ok());  // evicts text 0
  EXPECT_EQ(tok.calls, 65);
  ASSERT_TRUE(tok.tokenize_cached(text(1)).ok());
  EXPECT_EQ(tok.calls, 65);
  ASSERT_TRUE(tok.tokenize_cached(text(0)).ok());
  EXPECT_EQ(tok.calls, 66);
}

TEST(TokenizeCached, FailureIsNotCached) {
  SimpleTokenizer tok("failure");
  tok.fail_marker = "BAD";
  auto r1 = tok.tokenize_cached("a BAD line");
  auto r2 = tok.tokenize_cached("a BAD line");
  ASSERT_FALSE(r1.ok());
  ASSERT_FALSE(r2.ok());
  // Both calls reached the tokenizer; a stored failure would have left the count at 1.
  EXPECT_EQ(tok.calls, 2);
  EXPECT_EQ(r1.error().kind(), TokenizerError::Kind::TokenizeError);
}

TEST(TokenizeCached, ThrowClearsCacheAndLeavesItUsable) {
  SimpleTokenizer tok("throwing");
  tok.throw_marker = "BOOM";
  ASSERT_TRUE(tok.tokenize_cached("kept before the throw").ok());
  EXPECT_THROW((void)tok.tokenize_cached("BOOM"), std::runtime_error);
  // The lock was released and the cache cleared: the earlier entry is tokenized again.
  ASSERT_TRUE(tok.tokenize_cached("kept before the throw").ok());
  // One call for the first line, one for the throwing text and one for the repeat. Had the first
  // entry survived the throw, the repeat would be a hit and the count 2.
  EXPECT_EQ(tok.calls, 3);
}

TEST(SimpleTokenizer, PositionsAreRelativeToTheLine) {
  SimpleTokenizer tok;
  auto r = tok.tokenize("ab 第3条");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 4u);
  const Token& t = r.value()[2];
  EXPECT_EQ(t.surface_text(), "3");
  EXPECT_EQ(t.index, 2u);
  // The characters before "3" are a, b, the space and 第, hence 4. In UTF-8 第 takes three bytes, so
  // the byte offset is 2 + 1 + 3 = 6.
  EXPECT_EQ(t.char_start, 4u);
  EXPECT_EQ(t.byte_start, 6u);
  EXPECT_EQ(t.byte_end, 7u);
}

TEST(Token, PackedNumbersHoldTheirWholeRangesApart) {
  // Each number at its largest, and at its smallest beside the others at
  // theirs: no field spills into its neighbours.
  constexpr std::uint32_t kTop = (1u << 24) - 1;
  constexpr std::uint32_t kTopWord = (1u << 31) - 1;
  struct Case {
    std::uint32_t word_id, index, char_start, byte_start, byte_end;
    bool unknown;
  };
  // The second and third cases set neighbouring numbers to opposite extremes, so a write that is
  // too wide would show up in a field that should be zero. All fields are written before any is
  // read, which also catches a later write damaging an earlier field.
  for (const Case& c : {Case{kTopWord, kTop, kTop, kTop, kTop, true}, Case{0, kTop, 0, kTop, 0, true},
                        Case{kTopWord, 0, kTop, 0, kTop, false}, Case{0, 0, 0, 0, 0, true},
                        Case{kTopWord, 1, 2, 3, 4, false}}) {
    Token token;
    token.word_id = c.word_id;
    token.unknown = c.unknown;
    token.index = c.index;
    token.char_start = c.char_start;
    token.byte_start = c.byte_start;
    token.byte_end = c.byte_end;
    EXPECT_EQ(token.word_id, c.word_id);
    EXPECT_EQ(token.unknown, c.unknown);
    EXPECT_EQ(token.index, c.index);
    EXPECT_EQ(token.char_start, c.char_start);
    EXPECT_EQ(token.byte_start, c.byte_start);
    EXPECT_EQ(token.byte_end, c.byte_end);
  }
}

TEST(SimpleTokenizer, TextBeyondTheLongestIsATokenizeError) {
  SimpleTokenizer tok;
  // One byte past the limit: 2^24 = 16777216 would need 25 bits as an end offset, while 16777215
  // still fits in byte_end.
  auto refused = tok.tokenize(std::string(kLongestTokenizedText + 1, ' '));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), TokenizerError::Kind::TokenizeError);
  EXPECT_EQ(refused.error().message(), "text too long to tokenize: 16777216 bytes (at most 16777215)");
}

TEST(TokenizerError, TextForms) {
  EXPECT_EQ(TokenizerError::cache_lock_error().to_string(), "CacheLockError");
  EXPECT_EQ(TokenizerError::load_error("x").to_string(), "LoadError(\"x\")");
  EXPECT_EQ(TokenizerError::tokenize_error("say \"hi\"\\\n\x01").to_string(),
            "TokenizeError(\"say \\\"hi\\\"\\\\\\n\\u{1}\")");
}

}  // namespace
}  // namespace lint_core

namespace lint_core {
namespace {

TEST(TokenizeCached, ByteBoundKeepsLargeResultsOut) {
  constexpr std::size_t kBound = 16 << 10;
  // Also empties the cache, so the byte count checked below comes from this test's lines alone.
  reset_tokenize_cache(kTokenizeCacheEntries, kBound);
  testing::SimpleTokenizer tok("tokenize-byte-bound");
  // Lines of a growing number of words: the later ones alone pass the bound.
  std::size_t fed = 0;
  for (int words = 1; fed < 10 * kBound; words += 7) {
    std::string line;
    // The word count is part of every word, such as "w8x0 w8x1", so no line repeats an earlier one
    // and each first call is a miss.
    for (int w = 0; w < words; ++w) line += "w" + std::to_string(words) + "x" + std::to_string(w) + " ";
    fed += line.size();
    auto first = tok.tokenize_cached(line);
    ASSERT_TRUE(first.ok());
    const int calls = tok.calls;
    auto second = tok.tokenize_cached(line);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), first.value());
    // An unchanged counter means the second call was a hit, so the first result had been stored.
    const bool kept = tok.calls == calls;
    const std::size_t size = estimated_bytes(first.value());
    // Kept exactly when the result fits (the key adds a little on top).
    if (size + line.size() + 256 < kBound) {
      EXPECT_TRUE(kept) << words;
    } else if (size > kBound) {
      EXPECT_FALSE(kept) << words;
    }
    ASSERT_LE(tokenize_cache_stats().bytes, kBound);
  }
  // Restores the default bounds, since the limits belong to the process and would otherwise apply
  // to later tests.
  reset_tokenize_cache();
}

}  // namespace
}  // namespace lint_core
