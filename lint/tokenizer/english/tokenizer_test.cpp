/*
 * Runs EnglishTokenizer on fixed and random texts and checks where tokens begin and end, their
 * feature fields, the caches behind them and the tagging. The helper tokenize builds a fresh
 * tokenizer for each call, but the singular-form cache belongs to the process and outlives it.
 * Tests that count cache misses therefore compare the counter before and after, and use made-up
 * words that no other test has already put in the cache. Tagged results are compared with untagged
 * ones of the same text, so that field 0 is the only difference allowed.
 */
#include "lint/tokenizer/english/tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lint/tokenizer/english/trainer.hpp"

namespace tokenizer_english {
namespace {

using lint_core::Token;

// byte_end is one past the last byte. char_start counts code points, so it falls behind byte_start
// after the first character longer than one byte.
struct Expected {
  std::string_view surface;
  std::uint64_t byte_start;
  std::uint64_t byte_end;
  std::uint64_t char_start;
};

// The tokenizer is destroyed on return, so the callers also rely on tokens that hold their own
// words and feature lists. A test that expects a refusal cannot use this helper, because it
// demands success.
std::vector<Token> tokenize(std::string_view text, bool lowercase = true) {
  EnglishTokenizer tokenizer(lowercase);
  auto result = tokenizer.tokenize(text);
  EXPECT_TRUE(result.ok());
  return std::move(result).value();
}

// Copies the text out of the tokens, so the result stays usable when the tokens were only a
// temporary of the calling expression.
std::vector<std::string> surfaces(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens) out.emplace_back(t.surface_text());
  return out;
}

// The last text is a no-break space and an ideographic space, which have to be decoded before they
// count as white space. With nothing pending, tokenize returns early, before tagging and before
// any word is made.
TEST(EnglishTokenizer, NoTokensFromEmptyOrBlankText) {
  for (std::string_view text : {"", " ", " \t \t", "\xc2\xa0\xe3\x80\x80"}) {
    EXPECT_TRUE(tokenize(text).empty()) << text;
  }
}

TEST(EnglishTokenizer, OffsetsInBytesAndCharacters) {
  // Some literals are written in two parts because a hex escape takes in each hex digit that
  // follows: with "\x8d" directly before "b", the "b" would become part of the escape.
  struct Case {
    std::string_view text;
    std::vector<Expected> tokens;
  } cases[] = {
      {"Hello,  world", {{"Hello", 0, 5, 0}, {",", 5, 6, 5}, {"world", 8, 13, 8}}},
      {"Caf\xc3\xa9 au lait", {{"Caf\xc3\xa9", 0, 5, 0}, {"au", 6, 8, 5}, {"lait", 9, 13, 8}}},
      // A leading run of white space moves both counters.
      {"\t\xe3\x80\x80x", {{"x", 4, 5, 2}}},
      // A four-byte symbol is one character and one token.
      {"a\xf0\x9f\x91\x8d" "b", {{"a", 0, 1, 0}, {"\xf0\x9f\x91\x8d", 1, 5, 1}, {"b", 5, 6, 2}}},
      // A byte that is not UTF-8 is one character of its own.
      {"a\xff" "b", {{"a", 0, 1, 0}, {"\xff", 1, 2, 1}, {"b", 2, 3, 2}}},
      {"\xe5\xa5\x91\xe7\xb4\x84\xe3\x80\x82" "OK", {{"\xe5\xa5\x91\xe7\xb4\x84", 0, 6, 0},
                                                     {"\xe3\x80\x82", 6, 9, 2},
                                                     {"OK", 9, 11, 3}}},  // 契約。OK
  };
  // In the second text the first word has 4 characters in 5 bytes, so after one space "au" starts
  // at byte 6 but at character 5.
  for (const Case& c : cases) {
    const auto tokens = tokenize(c.text);
    // Has to stop the test, since the loop below indexes the expected tokens by the actual count.
    ASSERT_EQ(tokens.size(), c.tokens.size()) << c.text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      SCOPED_TRACE(std::string(c.text) + " token " + std::to_string(i));
      EXPECT_EQ(tokens[i].surface_text(), c.tokens[i].surface);
      EXPECT_EQ(tokens[i].byte_start, c.tokens[i].byte_start);
      EXPECT_EQ(tokens[i].byte_end, c.tokens[i].byte_end);
      EXPECT_EQ(tokens[i].char_start, c.tokens[i].char_start);
      // index counts tokens, so skipped white space leaves no gap in it. word_id and unknown get
      // the same value in each token.
      EXPECT_EQ(tokens[i].index, i);
      EXPECT_EQ(tokens[i].word_id, 0u);
      EXPECT_FALSE(tokens[i].unknown);
      EXPECT_EQ(tokens[i].feature_list().size(), 8u);
    }
  }
}

// Word characters join into runs while other characters stand alone even when repeated, so "((a))"
// gives five tokens. The full stop splits "3.5", but the underscore is a connector and keeps
// "co_op" whole.
TEST(EnglishTokenizer, WordsPunctuationAndSymbols) {
  using S = std::vector<std::string>;
  struct Case {
    std::string_view text;
    S tokens;
  } cases[] = {
      {"don't", S{"don", "'", "t"}},
      {"don\xe2\x80\x99t", S{"don", "\xe2\x80\x99", "t"}},  // right single quotation mark
      {"state-of-the-art", S{"state", "-", "of", "-", "the", "-", "art"}},
      {"U.S.A.", S{"U", ".", "S", ".", "A", "."}},
      {"3.5", S{"3", ".", "5"}},
      {"co_op", S{"co_op"}},
      {"2024", S{"2024"}},
      {"$1,000.00!", S{"$", "1", ",", "000", ".", "00", "!"}},
      {"((a))", S{"(", "(", "a", ")", ")"}},
      {"e-mail:\tfoo@bar", S{"e", "-", "mail", ":", "foo", "@", "bar"}},
      // Japanese without spaces is one run of word characters.
      {"\xe5\xa3\xb2\xe4\xb8\xbb\xe3\x81\xaf\xe8\xb2\xb7\xe4\xb8\xbb\xe3\x81\xab",
       S{"\xe5\xa3\xb2\xe4\xb8\xbb\xe3\x81\xaf\xe8\xb2\xb7\xe4\xb8\xbb\xe3\x81\xab"}},  // 売主は買主に
      // Combining marks, join controls, Arabic-Indic digits, Roman numerals and
      // circled letters are word characters.
      {"e\xcc\x81t\xc3\xa9", S{"e\xcc\x81t\xc3\xa9"}},
      {"a\xe2\x80\x8d" "b", S{"a\xe2\x80\x8d" "b"}},
      {"\xd9\xa3\xd9\xa4", S{"\xd9\xa3\xd9\xa4"}},
      {"\xe2\x85\xab" "x", S{"\xe2\x85\xab" "x"}},
      {"\xe2\x92\xb6" "b", S{"\xe2\x92\xb6" "b"}},
      {"x\xe2\x80\xbfy", S{"x\xe2\x80\xbfy"}},  // U+203F undertie, a connector
      // Superscript digits and zero-width space are neither word nor white space.
      {"m\xc2\xb2", S{"m", "\xc2\xb2"}},
      {"a\xe2\x80\x8b" "b", S{"a", "\xe2\x80\x8b", "b"}},
      // Unicode white space separates words and makes no token.
      {"a\xc2\xa0" "b\xe2\x80\x83" "c\xe2\x80\xa8" "d\xc2\x85" "e\x0b" "f", S{"a", "b", "c", "d", "e", "f"}},
      // Control characters other than the white-space ones are tokens.
      {"a\x1c" "b", S{"a", "\x1c", "b"}},
  };
  // Comparing whole vectors checks the number and order of the tokens along with their text.
  for (const Case& c : cases) EXPECT_EQ(surfaces(tokenize(c.text)), c.tokens) << c.text;
}

// Class of the first character of `s` and its length in bytes.
CharClass first_class(std::string_view s, std::size_t* len) {
  // Reads the first byte at once, so s must not be empty; the callers pass only positions before
  // the end of a text or token.
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    *len = 1;
    return char_class(b);
  }
  char32_t cp;
  *len = detail::decode_slow(s, 0, &cp);
  // ASCII has returned above, so length 1 here means a byte that starts no valid sequence. Its
  // value must not be classified: 0xff would be taken for U+00FF, a letter, and the stray byte
  // would count as a word character.
  return *len == 1 ? CharClass::Other : char_class(cp);
}

// Rebuilds the split from the text alone: gaps between tokens hold only white space, a token is
// one other character or a run of word characters, and no run stops early. Only one list of tokens
// meets all of this for a given text.
TEST(EnglishTokenizer, TokensAndWhiteSpaceCoverRandomText) {
  // Pieces of every class, in one to four bytes, plus stray bytes.
  const std::vector<std::string> pieces = {
      "a", "Z", "0", "_", " ", "\t", "\v", ",", "'", "-", ".", "\x1c", "\xc3\xa9", "\xc2\xa0", "\xcc\x81",
      "\xe3\x80\x80", "\xe5\xa5\x91", "\xe2\x80\x8d", "\xe2\x80\x8b", "\xe3\x80\x82",
      "\xf0\x9f\x91\x8d", "\xf0\x9d\x90\x80", "\xce\xa3", "\xff", "\xc3", "\xe3\x80", "\x80"};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  EnglishTokenizer tokenizer(true);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Gives 0 to 23 pieces, so empty texts occur as well.
    const int n = static_cast<int>(rng() % 24);
    // Neighbouring pieces can merge into a new character: "\xc3" before "\x80" is a letter, and
    // "\xe3\x80" before "\x80" is an ideographic space. The checks below therefore classify the
    // finished text, not the pieces.
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    auto result = tokenizer.tokenize(text);
    ASSERT_TRUE(result.ok());
    const auto& tokens = *result;

    // Everything before at has been accounted for, and chars is the number of characters in it.
    // Both must move together, or the comparison with char_start fails.
    std::size_t at = 0;
    std::size_t chars = 0;
    // An ASSERT in a lambda leaves only the lambda. The comparison of byte_start with at after the
    // call is what ends the test when a gap holds something other than white space or a character
    // reaches past the gap.
    auto skip_space_to = [&](std::size_t end) {
      while (at < end) {
        std::size_t len;
        ASSERT_EQ(first_class(std::string_view(text).substr(at), &len), CharClass::Space) << text;
        at += len;
        ++chars;
      }
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      ASSERT_EQ(t.index, i);
      // Catches overlapping tokens; for a start before at, the skipping loop would simply not run.
      ASSERT_GE(t.byte_start, at) << text;
      skip_space_to(t.byte_start);
      ASSERT_EQ(t.byte_start, at) << text;
      ASSERT_EQ(t.char_start, chars) << text;
      ASSERT_EQ(t.surface_text(), std::string_view(text).substr(t.byte_start, t.byte_end - t.byte_start));
      // One character that is neither word nor space, or a maximal run of word characters.
      std::size_t len;
      const CharClass cls = first_class(t.surface_text(), &len);
      ASSERT_NE(cls, CharClass::Space) << text;
      if (cls == CharClass::Other) {
        ASSERT_EQ(len, t.surface_text().size()) << text;
        ++chars;
      } else {
        // The step uses the len that first_class has just written in the loop body, so k moves by
        // whole characters and chars counts each of them.
        for (std::size_t k = 0; k < t.surface_text().size(); k += len, ++chars) {
          ASSERT_EQ(first_class(t.surface_text().substr(k), &len), CharClass::Word) << text;
        }
        // A run must not end in front of another word character. Looking forward is enough: a run
        // that started too late would follow a token, whose own check here would fail.
        if (t.byte_end < text.size()) {
          ASSERT_NE(first_class(std::string_view(text).substr(t.byte_end), &len), CharClass::Word) << text;
        }
      }
      at = t.byte_end;
    }
    // Covers the white space after the last token, and the whole text when there are no tokens.
    skip_space_to(text.size());
  }
}

TEST(EnglishTokenizer, SingularFormOfTheLowerCasedToken) {
  struct Case {
    std::string_view text;
    std::vector<std::string> singulars;
  } cases[] = {
      {"THE AGREEMENTS", {"the", "agreement"}},
      {"The Buyers' Obligations", {"the", "buyer", "'", "obligation"}},
      {"Companies, parties", {"company", ",", "party"}},
      {"CHILDREN", {"child"}},
      // Full lower-case mapping: final sigma, dotted capital I.
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", {"\xce\xbf\xce\xb4\xce\xbf\xcf\x82"}},             // ΟΔΟΣ -> οδος
      {"\xce\xa3\xce\x91", {"\xcf\x83\xce\xb1"}},                                             // ΣΑ -> σα
      {"\xce\xa3", {"\xcf\x83"}},                                                             // Σ alone -> σ
      {"\xc4\xb0stanbul", {"i\xcc\x87stanbul"}},                                              // İstanbul
      {"CAF\xc3\x89S", {"caf\xc3\xa9"}},                                                      // CAFÉS -> café
      {"\xe5\xa5\x91\xe7\xb4\x84\xe6\x9b\xb8", {"\xe5\xa5\x91\xe7\xb4\x84\xe6\x9b\xb8"}},  // 契約書
  };
  for (const Case& c : cases) {
    const auto tokens = tokenize(c.text);
    ASSERT_EQ(tokens.size(), c.singulars.size()) << c.text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const auto& f = tokens[i].feature_list();
      // The size and position are written as numbers, so moving the field through the tokenizer's
      // constants fails here.
      ASSERT_EQ(f.size(), 8u);
      EXPECT_EQ(f[6], c.singulars[i]) << c.text << " token " << i;
      for (std::size_t k = 0; k < 8; ++k) {
        if (k != 6) {
          EXPECT_EQ(f[k], "*") << c.text << " feature " << k;
        }
      }
    }
  }
}

// With lower-casing off, each token gets the shared list of stars and the singular rules are not
// run, so even "Agreements" has no singular form.
TEST(EnglishTokenizer, WithoutLowerCasingEveryFeatureIsStar) {
  const auto tokens = tokenize("THE Agreements", false);
  ASSERT_EQ(tokens.size(), 2u);
  for (const Token& t : tokens) EXPECT_EQ(t.feature_list(), std::vector<std::string>(8, "*"));
}

TEST(EnglishTokenizer, CaseVariantsShareOneCacheEntry) {
  // The word must be new to the process-wide cache: the first spelling then counts one miss, and
  // the other two find the entry under the same lower-cased key.
  const auto before = detail::singular_cache_misses();
  const auto tokens = tokenize("Zorbagreements zorbagreements ZORBAGREEMENTS");
  EXPECT_EQ(detail::singular_cache_misses() - before, 1u);
  for (const Token& t : tokens) EXPECT_EQ(t.feature_list()[6], "zorbagreement");
}

TEST(EnglishTokenizer, SingularCacheEvictsTheLeastRecentlyUsedEntry) {
  // 4097 distinct words: the first one is evicted, the cache stays at 4096.
  std::string line;
  // Counting from 0 to 4096 inclusive makes 4097 words, one more than the cache has room for.
  for (int i = 0; i <= 4096; ++i) line += "evictword" + std::to_string(i) + "s ";
  const auto before = detail::singular_cache_misses();
  const auto tokens = tokenize(line);
  ASSERT_EQ(tokens.size(), 4097u);
  EXPECT_EQ(detail::singular_cache_misses() - before, 4097u);
  // Holds whatever earlier tests left in the cache, because these words alone are enough to fill
  // it.
  EXPECT_EQ(detail::singular_cache_size(), 4096u);

  // The last word is still cached; the first comes back through the rules
  // with the same result.
  const auto mid = detail::singular_cache_misses();
  EXPECT_EQ(tokenize("evictword4096s")[0].feature_list()[6], "evictword4096");
  EXPECT_EQ(detail::singular_cache_misses(), mid);
  EXPECT_EQ(tokenize("evictword0s")[0].feature_list()[6], "evictword0");
  // The added miss shows that the first word was really dropped and its form worked out again, not
  // just that the answer is right.
  EXPECT_EQ(detail::singular_cache_misses(), mid + 1);
}

TEST(EnglishTokenizer, SingularCacheIsBoundedByBytes) {
  // Words of 1.5 MiB: three fit the bound together, the fourth evicts the
  // oldest; a word larger than the bound is never kept.
  const std::size_t bound = EnglishTokenizer::kSingularCacheBytes;
  for (char c : std::string("bcde")) {
    // 3 << 19 is 1572864 bytes. An entry is charged for its key and for its feature fields, and
    // the singular form of such a word is as long as the word itself.
    const std::string word(3 << 19, c);
    ASSERT_EQ(tokenize(word).size(), 1u);
    EXPECT_LE(detail::singular_cache_bytes(), bound);
    // The key alone costs more than the length of the word, so a total above that length shows
    // that the word was stored.
    EXPECT_GT(detail::singular_cache_bytes(), std::size_t{3} << 19);
  }
  // At 4194305 bytes the key already exceeds the bound, so singular_features returns the list
  // without storing it, and the second round has to miss again.
  const std::string huge(bound + 1, 'f');
  for (int i = 0; i < 2; ++i) {
    const auto before = detail::singular_cache_misses();
    const auto tokens = tokenize(huge);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].feature_list()[6].size(), huge.size());
    EXPECT_EQ(detail::singular_cache_misses() - before, 1u);  // computed again each time
    EXPECT_LE(detail::singular_cache_bytes(), bound);
  }
}

// The limit is 16777215 bytes. The four letters fill the last places, so the token starts at
// 16777211, and since the text is pure ASCII the byte and character positions agree.
TEST(EnglishTokenizer, PositionsReachTheLongestTextAndNoFurther) {
  // A word at the very end of the longest text keeps its exact places.
  std::string text(lint_core::kLongestTokenizedText - 4, ' ');
  text += "fees";
  const std::vector<Token> tokens = tokenize(text);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].byte_start, text.size() - 4);
  EXPECT_EQ(tokens[0].byte_end, text.size());
  EXPECT_EQ(tokens[0].char_start, text.size() - 4);
  EXPECT_EQ(tokens[0].surface_text(), "fees");
  // One byte more is refused, not cut short.
  text += ' ';
  EnglishTokenizer tokenizer(true);
  // The length is checked before any splitting, so the added space causes a refusal although it
  // would make no token.
  const auto refused = tokenizer.tokenize(text);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), lint_core::TokenizerError::Kind::TokenizeError);
  EXPECT_EQ(refused.error().message(), "text too long to tokenize: 16777216 bytes (at most 16777215)");
}

TEST(EnglishTokenizer, NameAndSettings) {
  EnglishTokenizer lower(true);
  EnglishTokenizer plain(false);
  EXPECT_EQ(lower.type_name(), "english_tokenizer::EnglishTokenizer");
  // The name is a fixed string and differs from the C++ namespace, so renaming the namespace does
  // not change it.
  EXPECT_EQ(lower.type_name().size(), 35u);
  EXPECT_EQ(plain.type_name(), lower.type_name());
  EXPECT_NE(plain.cache_settings(), lower.cache_settings());
  // Separate instances with equal options must give the same settings text,
  // "lowercase=1;tagging=off" here; that lets them share cached results.
  EXPECT_EQ(EnglishTokenizer(true).cache_settings(), lower.cache_settings());
  EXPECT_FALSE(lower.pos_tagging());
}

// The text is the same for both tokenizers, so only the settings can keep the results apart;
// otherwise the second call would return the singular form made for the first.
TEST(EnglishTokenizer, CachedTokenizationKeepsSettingsApart) {
  EnglishTokenizer lower(true);
  EnglishTokenizer plain(false);
  const std::string text = "Cached settings agreements";
  auto a = lower.tokenize_cached(text);
  auto b = plain.tokenize_cached(text);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->at(2).feature_list()[6], "agreement");
  EXPECT_EQ(b->at(2).feature_list()[6], "*");
  // Another instance with the same settings is answered from the cache.
  EnglishTokenizer other(true);
  auto c = other.tokenize_cached(text);
  ASSERT_TRUE(c.ok());
  // Equal addresses show that the word is shared and was not made a second time. The comparison is
  // sound because a still holds its tokens, so the address cannot have been reused.
  EXPECT_EQ(c->at(0).word.get(), a->at(0).word.get());
}

TEST(EnglishTokenizer, OneInstanceServesSeveralThreads) {
  // Lines whose words are new to the cache, so the threads fill it together.
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    // The numbered word is new on each line, while the other words repeat, so the threads mix
    // stores with lookups of the same entries.
    lines.push_back("Threadword" + std::to_string(i) + "s and Caf\xc3\xa9s of " + std::to_string(i % 7) + " parties");
  }
  EnglishTokenizer shared(true);
  // Sized before the threads start, and each thread appends only to its own element, so the
  // results need no lock. What the threads do share is the tokenizer and the singular-form cache.
  std::vector<std::vector<std::vector<Token>>> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (const auto& line : lines) results[t].push_back(std::move(shared.tokenize(line)).value());
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Computed on one thread after the joins, as the reference for all four threads.
    const auto expected = tokenize(lines[i]);
    ASSERT_EQ(expected[0].feature_list()[6], "threadword" + std::to_string(i));
    for (const auto& r : results) ASSERT_EQ(r[i], expected) << lines[i];
  }
}

// A model small enough to follow by hand: "The" and the comma have fixed tags, "agreements" gets
// NN from the word itself and from the DT before it, and "pending" gets VB from its suffix.
perceptron::PerceptronTagger small_model() {
  auto model = perceptron::PerceptronTagger::load(
      R"({"i word agreements": {"NN": 1}, "i-1 tag DT": {"NN": 2}, "i suffix ing": {"VB": 1}})", "NN\nVB\nDT",
      R"({"The": "DT", ",": ","})");
  EXPECT_TRUE(model.ok());
  return std::move(model).value();
}

// The tagger sees the words as written, not lower-cased, so "The" matches the model's entry with
// its capital. White space makes no token, so the double space does not part "agreements" from the
// DT before it.
TEST(EnglishTokenizer, TaggingFillsFeatureZeroOnly) {
  EnglishTokenizer tagging(small_model(), true);
  EXPECT_TRUE(tagging.pos_tagging());
  EXPECT_NE(tagging.cache_settings(), EnglishTokenizer(true).cache_settings());

  const std::string_view text = "The  agreements, pending";
  auto tagged = tagging.tokenize(text);
  ASSERT_TRUE(tagged.ok());
  const auto plain = tokenize(text);
  ASSERT_EQ(tagged->size(), plain.size());
  const std::vector<std::string> expected_tags = {"DT", "NN", ",", "VB"};
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto& f = (*tagged)[i].feature_list();
    EXPECT_EQ(f[0], expected_tags[i]) << i;
    // tokenize copies a feature list before writing the tag, so the other seven fields must equal
    // those of the untagged run.
    for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(f[k], plain[i].feature_list()[k]) << i << " " << k;
    EXPECT_EQ((*tagged)[i].byte_start, plain[i].byte_start);
    EXPECT_EQ((*tagged)[i].char_start, plain[i].char_start);
  }
  // Tagging leaves the shared singular-form lists untouched.
  EXPECT_EQ(tokenize("agreements")[0].feature_list()[0], "*");

  // Tagging does not depend on lower-casing: field 0 is filled while field 6 keeps its star.
  EnglishTokenizer tagging_plain(small_model(), false);
  auto t2 = tagging_plain.tokenize("The pending");
  ASSERT_TRUE(t2.ok());
  EXPECT_EQ((*t2)[0].feature_list()[0], "DT");
  EXPECT_EQ((*t2)[1].feature_list()[6], "*");
}

TEST(EnglishTokenizer, CreateLoadsTheBuiltInModelOnlyForTagging) {
  for (bool lowercase : {true, false}) {
    SCOPED_TRACE(lowercase);
    EnglishTokenizer plain = EnglishTokenizer::create(/*pos_tagging=*/false, lowercase);
    EXPECT_FALSE(plain.pos_tagging());
    EXPECT_EQ(plain.lowercase(), lowercase);
    // Without tagging, create must be interchangeable with the plain constructor, cached results
    // included.
    EXPECT_EQ(plain.cache_settings(), EnglishTokenizer(lowercase).cache_settings());

    EnglishTokenizer tagging = EnglishTokenizer::create(/*pos_tagging=*/true, lowercase);
    EXPECT_TRUE(tagging.pos_tagging());
    EXPECT_NE(tagging.cache_settings(), plain.cache_settings());

    const std::string_view text = "The Buyers shall pay the FEES.";
    auto tagged = tagging.tokenize(text);
    auto untagged = plain.tokenize(text);
    // Has to stop the test, because the loop reads both results with one index.
    ASSERT_EQ(tagged->size(), untagged->size());
    EXPECT_EQ((*tagged)[0].feature_list()[0], "DT");
    EXPECT_EQ((*tagged)[2].feature_list()[0], "MD");
    const auto& classes = trainer::kClasses;
    for (std::size_t i = 0; i < tagged->size(); ++i) {
      const auto& f = (*tagged)[i].feature_list();
      // Each tag the built-in model gives, the one for the full stop too, must be among the
      // trainer's classes.
      EXPECT_NE(std::find(std::begin(classes), std::end(classes), f[0]), std::end(classes)) << i << " " << f[0];
      EXPECT_EQ((*untagged)[i].feature_list()[0], "*");
      for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(f[k], (*untagged)[i].feature_list()[k]) << i << " " << k;
    }
  }
}

}  // namespace
}  // namespace tokenizer_english
