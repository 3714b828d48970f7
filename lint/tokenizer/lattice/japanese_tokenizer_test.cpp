/*
 * Runs the Japanese tokenizer over a small dictionary built in memory, whose word ids, costs and
 * feature fields are known, and then over the dictionary embedded in the program. fixture_image
 * encodes the small dictionary, make loads an image, and tokenize and expect_tokens run a text and
 * compare the tokens. The tests follow offsets through the removal of white space, the nine
 * feature fields, the word parts shared between tokenizers and threads, and the state after a
 * failure. The closing test hashes the tokens of a large generated text, so that a change in a
 * single field shows.
 */
#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "japanese-analyser/binary.hpp"
#include "japanese-analyser/embedded.hpp"
#include "japanese-analyser/sources.hpp"

namespace tokenizer_lattice {
namespace {

using lint_core::Token;

// A small dictionary image made from MeCab-format sources. Word ids follow the
// lexicon lines: 0 ab, 1 日本語, 2 長い, 3 短い, then the fallback "―" (whose
// connection ids, 5, need a matrix of at least 6 x 6).
std::string fixture_image(std::string_view unk_def) {
  // After the surface, two connection ids and the cost, the entries carry nine, nine, seventeen
  // and five feature fields. That covers a list that fits, one that is cut and one that is padded.
  const std::string_view lexicon =
      "ab,0,0,10,名詞,一般,*,*,*,*,ab,エービー,エービー\n"
      "日本語,0,0,10,名詞,一般,*,*,*,*,日本語,ニホンゴ,ニホンゴ\n"
      "長い,0,0,10,f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15,f16,f17\n"
      "短い,0,0,10,s1,s2,s3,s4,s5\n";
  // In MeCab's format the three numbers are invoke, group and length. ALPHA groups a run of
  // letters into one unknown word, as "XY" below; KANJI does not group but allows unknown words of
  // up to two characters, which lets 漢字 come out as one token.
  const std::string_view char_def =
      "DEFAULT 0 1 0\n"
      "ALPHA 1 1 0\n"
      "KANJI 0 0 2\n"
      "0x0041..0x005A ALPHA\n"
      "0x0061..0x007A ALPHA\n"
      "0x4E00..0x9FFF KANJI\n";
  auto d = japanese_analyser::build_dictionary_from_sources(lexicon, "6 6\n", char_def, unk_def);
  EXPECT_TRUE(d.ok()) << japanese_analyser::error_name(d.error());
  auto image = japanese_analyser::encode_binary_dictionary(d.value());
  EXPECT_TRUE(image.ok());
  return std::move(image).value();
}

// The order of the lines gives the unknown entry numbers: DEFAULT 0, ALPHA 1, KANJI 2. The cost of
// 1000 against 10 for the lexicon's words makes a known word win over an unknown one of the same
// span. Each line has seven feature fields, so two more are filled with "*".
constexpr std::string_view kUnkDef =
    "DEFAULT,0,0,1000,記号,一般,*,*,*,*,*\n"
    "ALPHA,0,0,1000,名詞,固有名詞,*,*,*,*,*\n"
    "KANJI,0,0,1000,名詞,一般,*,*,*,*,*\n";

// The loader copies what it keeps, so the image may go away once this returns. A rejected image
// gives null besides the recorded failure.
std::unique_ptr<JapaneseTokenizer> make(std::string_view image) {
  auto r = JapaneseTokenizer::from_dictionary_bytes(
      {reinterpret_cast<const unsigned char*>(image.data()), image.size()});
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : nullptr;
}

// Built on first use and shared by the tests, so a word may already have its parts when a later
// test meets it. The tokenizer has one worker and one set of scratch lists and must not be used by
// two threads at once.
JapaneseTokenizer& fixture() {
  static const std::string image = fixture_image(kUnkDef);
  static std::unique_ptr<JapaneseTokenizer> t = make(image);
  return *t;
}

// A failed call records the failure and returns no tokens, so a caller that indexes the result
// should check its size first.
std::vector<Token> tokenize(JapaneseTokenizer& t, std::string_view text) {
  auto r = t.tokenize(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : std::vector<Token>();
}

// Offsets refer to the text as the caller passed it, with the end exclusive; char_start counts
// code points. In "日本 語" the token 語 is bytes 7 to 10 and character 3.
struct Expected {
  std::string_view surface;
  std::uint64_t byte_start, byte_end, char_start;
};

// The size check leaves this helper but not the calling test, whose next lines still run.
void expect_tokens(const std::vector<Token>& tokens, std::initializer_list<Expected> expected) {
  ASSERT_EQ(tokens.size(), expected.size());
  std::size_t i = 0;
  for (const Expected& e : expected) {
    const Token& t = tokens[i];
    EXPECT_EQ(t.surface_text(), e.surface) << i;
    EXPECT_EQ(t.byte_start, e.byte_start) << i;
    EXPECT_EQ(t.byte_end, e.byte_end) << i;
    EXPECT_EQ(t.char_start, e.char_start) << i;
    EXPECT_EQ(t.index, i);
    ++i;
  }
}

TEST(StripAsciiWhitespace, MapsOffsetsBackToTheInput) {
  struct Case {
    std::string_view input, text;
    std::vector<std::uint64_t> start_map, end_map;
  };
  // In "a b" the boundary between the two kept letters has two answers: as the start of "b" it is
  // offset 2, as the end of "a" it is 1. Keeping two maps stops a token from taking in white space
  // next to it. For a multi-byte character each inner byte has an entry too, so the analyser's
  // byte offsets index the maps directly.
  const Case cases[] = {
      {"a b", "ab", {0, 2, 3}, {0, 1, 3}},
      {" a", "a", {1, 2}, {0, 2}},
      {" \t\r\n\f", "", {0}, {0}},
      {"日 本", "日本", {0, 1, 2, 4, 5, 6, 7}, {0, 1, 2, 3, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    auto n = strip_ascii_whitespace(c.input);
    ASSERT_TRUE(n.has_value()) << c.input;
    EXPECT_EQ(n->text, c.text);
    EXPECT_EQ(n->start_map, c.start_map) << c.input;
    EXPECT_EQ(n->end_map, c.end_map) << c.input;
  }
  // Only the five ASCII white-space characters are removed.
  EXPECT_FALSE(strip_ascii_whitespace("日本\u3000語\u00A0\v").has_value());
  // No white space means no result, also for the empty text; the tokenizer then analyses the
  // caller's text itself and needs no maps.
  EXPECT_FALSE(strip_ascii_whitespace("").has_value());
}

TEST(JapaneseTokenizer, EmptyAndWhitespaceOnlyTextsGiveNoTokens) {
  EXPECT_TRUE(tokenize(fixture(), "").empty());
  // Here the analyser is given zero bytes after stripping, and the white space itself yields no
  // token.
  EXPECT_TRUE(tokenize(fixture(), " \t\n").empty());
}

TEST(JapaneseTokenizer, SplitsTokensThatCrossRemovedWhitespace) {
  // The analyser sees "ab" and "日本語", one word each.
  auto ab = tokenize(fixture(), "a b");
  // The one analysed token spans 0 to 2 of "ab" and maps back to 0 to 3 of "a b". That slice holds
  // a space, so it is cut into a token for each run of other characters, with the space counted in
  // the second char_start.
  expect_tokens(ab, {{"a", 0, 1, 0}, {"b", 2, 3, 2}});
  // Both pieces refer to the same feature list, not to equal copies, and both keep the word id of
  // the whole word.
  EXPECT_EQ(ab[0].features().get(), ab[1].features().get());
  EXPECT_EQ(ab[0].word_id, 0u);
  EXPECT_EQ(ab[1].word_id, 0u);
  EXPECT_FALSE(ab[0].unknown);

  auto ja = tokenize(fixture(), "日本 語");
  expect_tokens(ja, {{"日本", 0, 6, 0}, {"語", 7, 10, 3}});
  // A piece keeps the reading of the whole word 日本語; readings are not divided along with the
  // surface.
  EXPECT_EQ((*ja[0].features())[7], "ニホンゴ");

  expect_tokens(tokenize(fixture(), "\nab"), {{"ab", 1, 3, 1}});
  // White space between tokens still counts as characters: 2 for "ab" and 2 for the spaces put 日本語
  // at character 4. The trailing space belongs to no token.
  expect_tokens(tokenize(fixture(), "ab  日本語 "), {{"ab", 0, 2, 0}, {"日本語", 4, 13, 4}});
}

TEST(JapaneseTokenizer, FeatureListsHaveNineFields) {
  struct Case {
    std::string_view text;
    std::vector<std::string> features;
  };
  const Case cases[] = {
      {"長い", {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}},
      {"短い", {"s1", "s2", "s3", "s4", "s5", "*", "*", "*", "*"}},
      {"ab", {"名詞", "一般", "*", "*", "*", "*", "ab", "エービー", "エービー"}},
  };
  for (const Case& c : cases) {
    auto tokens = tokenize(fixture(), c.text);
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(*tokens[0].features(), c.features) << c.text;
  }
}

TEST(JapaneseTokenizer, WordIdsAndUnknownFlag) {
  // "XY" is no word: one grouped unknown word of the ALPHA template (unknown entry 1).
  auto unknown = tokenize(fixture(), "XY");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_TRUE(unknown[0].unknown);
  // The high bit that marks an unknown word is taken off the id, so this 1 is the ALPHA entry and
  // not lexicon word 1, 日本語. The unknown flag tells the two apart.
  EXPECT_EQ(unknown[0].word_id, 1u);
  EXPECT_EQ(*unknown[0].features(),
            (std::vector<std::string>{"名詞", "固有名詞", "*", "*", "*", "*", "*", "*", "*"}));

  auto known = tokenize(fixture(), "短い");
  ASSERT_EQ(known.size(), 1u);
  EXPECT_FALSE(known[0].unknown);
  EXPECT_EQ(known[0].word_id, 3u);
}

// "surface:feature,…" per token, joined with "|".
std::string joined_fields(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += '|';
    out += t.surface_text();
    out += ':';
    for (std::size_t i = 0; i < t.feature_list().size(); ++i) {
      if (i != 0) out += ',';
      out += t.feature_list()[i];
    }
  }
  return out;
}

TEST(JapaneseTokenizer, RepeatedWordsShareSurfaceAndFeatures) {
  auto first = tokenize(fixture(), "ab");
  auto second = tokenize(fixture(), "日本語ab");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  // The pointers are compared, as both tokens must refer to the one set of parts kept in the
  // lexicon. Position and offsets are stored in the token, so "ab" can share its word at the start
  // of one text and the end of another.
  EXPECT_EQ(first[0].word.get(), second[1].word.get());
  EXPECT_EQ(first[0].features().get(), second[1].features().get());
}

TEST(JapaneseTokenizer, BorrowedBytesTokenizeAlike) {
  // Static because the dictionary goes on reading these bytes, which must outlive the tokenizer
  // unchanged.
  static const std::string image = fixture_image(kUnkDef);
  auto borrowed = JapaneseTokenizer::from_borrowed_dictionary_bytes(
      {reinterpret_cast<const unsigned char*>(image.data()), image.size()});
  ASSERT_TRUE(borrowed.ok());
  // The digest depends on the content and length of the image, not on its address, so the copied
  // and the borrowed image share cache entries and word parts.
  EXPECT_EQ(borrowed.value()->cache_settings(), fixture().cache_settings());
  for (std::string_view text : {"a b", "日本 語XY", "長い短い"}) {
    EXPECT_EQ(tokenize(*borrowed.value(), text), tokenize(fixture(), text)) << text;
  }
  // A load that fails returns before anything is remembered for these bytes, so a later call would
  // try again.
  auto rejected = JapaneseTokenizer::from_borrowed_dictionary_bytes({});
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().payload(), "failed to load borrowed binary dictionary bytes: InvalidDictionary");
}

// Tokenizers over the same borrowed bytes share one loaded dictionary, each
// with its own worker: they tokenize alike, also when used at once and when
// one of them is gone; after a line longer than the scratch kept between
// lines, a tokenizer gives back its scratch and goes on tokenizing alike.
TEST(JapaneseTokenizer, TokenizersOverTheSameBorrowedBytesShareOneDictionary) {
  static const std::string image = fixture_image(kUnkDef);
  const std::span<const unsigned char> bytes{reinterpret_cast<const unsigned char*>(image.data()), image.size()};
  auto first = JapaneseTokenizer::from_borrowed_dictionary_bytes(bytes);
  // The first tokenizer is still alive, so this call finds its dictionary by the address and
  // length of the bytes and makes just a worker of its own.
  auto second = JapaneseTokenizer::from_borrowed_dictionary_bytes(bytes);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value()->cache_settings(), second.value()->cache_settings());
  const std::vector<std::string> texts = {"a b", "日本 語XY", "長い短い"};
  std::vector<std::vector<Token>> alone;
  // The expected tokens are made before the thread starts, since fixture() is one tokenizer and
  // cannot serve both threads.
  for (const std::string& text : texts) alone.push_back(tokenize(fixture(), text));
  // Each tokenizer is used by one thread while both run: the dictionary is read in common, but
  // workers and scratch lists have no lock.
  std::thread other([&] {
    for (int round = 0; round < 50; ++round) {
      for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(tokenize(*second.value(), texts[i]), alone[i]);
    }
  });
  for (int round = 0; round < 50; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(tokenize(*first.value(), texts[i]), alone[i]);
  }
  // The main thread uses the second tokenizer further down, so the other thread must have finished
  // with it.
  other.join();
  // Assigning a failed result destroys the first tokenizer. The second holds its own reference to
  // the dictionary, which therefore stays loaded.
  first = JapaneseTokenizer::from_borrowed_dictionary_bytes({});
  // The repeated text is 24 bytes, so the loop stops after 10923 rounds at 262152 bytes, just over
  // the limit of 262144. That makes tokenize drop the scratch lists and replace the worker; the
  // short texts afterwards run on the new one.
  std::string long_line;
  while (long_line.size() <= JapaneseTokenizer::kScratchKeepBytes) long_line += "日本 語XY長い短い";
  EXPECT_EQ(tokenize(*second.value(), long_line), tokenize(fixture(), long_line));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(tokenize(*second.value(), texts[i]), alone[i]);
}

// Tokens refer to word parts kept for the dictionary, not for the tokenizer
// that made them: tokenizers over the same dictionary, meeting every word for
// the first time on several threads at once, hand out the same parts, and the
// tokens stay readable after every tokenizer is gone.
TEST(JapaneseTokenizer, WordPartsAreSharedAcrossThreadsAndOutliveTheTokenizers) {
  // A dictionary no other test uses, so no word has been met before.
  const std::string image = fixture_image(
      "DEFAULT,0,0,1000,記号,一般,*,*,*,*,*\n"
      "ALPHA,0,0,1000,名詞,固有名詞,*,*,*,*,*\n"
      "KANJI,0,0,1000,名詞,一般,*,*,*,*,*,kept-apart\n");
  // The same words come at different places in the texts, whole, split by a space and next to
  // unknown words, so the threads compete to make the same parts.
  const std::vector<std::string_view> texts = {"日本語ab長い", "短い日本 語XY", "ab 長い短い漢字", "XYZ日本語"};
  constexpr int kThreads = 4;
  // Sized before the threads start, so each thread appends to its own element and no lock is
  // needed.
  std::vector<std::vector<std::vector<Token>>> results(kThreads);
  {
    // The inner block destroys the tokenizers before any token is read, which is what shows that
    // tokens do not depend on them.
    std::vector<std::unique_ptr<JapaneseTokenizer>> tokenizers;
    // Each call loads a separate copy of the dictionary. What is shared comes from the lexicon,
    // found by digest and number of slots, and not from a common handle.
    for (int i = 0; i < kThreads; ++i) tokenizers.push_back(make(image));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop changes it while threads are running; the
      // rest is captured by reference and outlives the join below.
      threads.emplace_back([&, i] {
        for (std::string_view text : texts) {
          auto r = tokenizers[i]->tokenize(text);
          // A failed call still adds an entry, so the results stay in line with the texts and the
          // failure shows up as a mismatch below.
          results[i].push_back(r.ok() ? std::move(r).value() : std::vector<Token>());
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  const auto& first = results[0];
  EXPECT_EQ(joined_fields(first[0]),
            "日本語:名詞,一般,*,*,*,*,日本語,ニホンゴ,ニホンゴ|ab:名詞,一般,*,*,*,*,ab,エービー,エービー|"
            "長い:f1,f2,f3,f4,f5,f6,f7,f8,f9");
  EXPECT_EQ(joined_fields(first[1]),
            "短い:s1,s2,s3,s4,s5,*,*,*,*|日本:名詞,一般,*,*,*,*,日本語,ニホンゴ,ニホンゴ|"
            "語:名詞,一般,*,*,*,*,日本語,ニホンゴ,ニホンゴ|XY:名詞,固有名詞,*,*,*,*,*,*,*");
  EXPECT_EQ(joined_fields(first[2]),
            "ab:名詞,一般,*,*,*,*,ab,エービー,エービー|長い:f1,f2,f3,f4,f5,f6,f7,f8,f9|"
            "短い:s1,s2,s3,s4,s5,*,*,*,*|漢字:名詞,一般,*,*,*,*,*,kept-apart,*");
  for (int i = 1; i < kThreads; ++i) {
    // Stops at a mismatch, as the loops below index both results by the sizes of the first.
    ASSERT_EQ(results[i], first) << i;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      for (std::size_t j = 0; j < first[k].size(); ++j) {
        // This holds for unknown words as well: their features belong to the dictionary's
        // template, and only their surface comes from the text.
        EXPECT_EQ(results[i][k][j].features().get(), first[k][j].features().get()) << texts[k] << ' ' << j;
        // Unknown words and the two pieces of the split 日本語 take their surface from the text, so
        // each call makes a new word for them. The remaining tokens must share one.
        if (!first[k][j].unknown && first[k][j].surface_text() != "日本" && first[k][j].surface_text() != "語") {
          EXPECT_EQ(results[i][k][j].word.get(), first[k][j].word.get()) << texts[k] << ' ' << j;
        }
      }
    }
  }
}

// The name is part of the keys of the shared tokenization cache, so it is fixed as a literal and
// need not follow the class name.
TEST(JapaneseTokenizer, TypeName) {
  EXPECT_EQ(fixture().type_name(), "tokenizer_lattice::native::MecabTokenizer");
}

TEST(JapaneseTokenizer, RejectedDictionary) {
  auto r = JapaneseTokenizer::from_dictionary_bytes({});
  ASSERT_FALSE(r.ok());
  // A load failure is reported with the kind Tokenization. The "InvalidDictionary" at the end of
  // the message is text from the native side, carried in the payload.
  EXPECT_EQ(r.error().kind(), JapaneseTokenizerError::Kind::Tokenization);
  EXPECT_EQ(r.error().display(), "tokenization failed: failed to load binary dictionary bytes: InvalidDictionary");
  EXPECT_EQ(r.error().debug(), "Tokenization(\"failed to load binary dictionary bytes: InvalidDictionary\")");
}

TEST(JapaneseTokenizer, FailedAnalysisIsATokenizeError) {
  // Without unknown-word templates a character outside the lexicon has no path.
  static const std::string image = fixture_image("");
  auto t = make(image);
  ASSERT_TRUE(t);
  // "ab" is in the lexicon, but nothing covers the "c" after it, so no path reaches the end and
  // the whole text fails instead of giving a partial result.
  auto r = t->tokenize("abc");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), lint_core::TokenizerError::Kind::TokenizeError);
  EXPECT_EQ(r.error().message(), "tokenization failed: tokenize failed: NoPath");
  // The tokenizer stays usable.
  expect_tokens(tokenize(*t, "ab"), {{"ab", 0, 2, 0}});
}

TEST(JapaneseTokenizer, TextBeyondTheLongestIsATokenizeError) {
  // One byte over the limit. The length is checked before the analyser runs, so the worker is
  // untouched and the next call works as usual.
  const std::string text(lint_core::kLongestTokenizedText + 1, 'a');
  auto r = fixture().tokenize(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), lint_core::TokenizerError::Kind::TokenizeError);
  EXPECT_EQ(r.error().message(), "text too long to tokenize: 16777216 bytes (at most 16777215)");
  expect_tokens(tokenize(fixture(), "ab"), {{"ab", 0, 2, 0}});
}

// The dictionary the program carries.
JapaneseTokenizer& ipadic() {
  // The dictionary is unpacked and loaded once, on first use. make copies what it keeps, so the
  // tokenizer does not need the unpacked bytes after the lambda returns.
  static std::unique_ptr<JapaneseTokenizer> t = [] {
    auto unpacked = japanese_analyser::unpack_embedded_dictionary();
    EXPECT_TRUE(unpacked.ok());
    return make({reinterpret_cast<const char*>(unpacked->bytes.get()), unpacked->size});
  }();
  return *t;
}

std::string joined(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += '|';
    out += t.surface_text();
  }
  return out;
}

TEST(JapaneseTokenizerIpadic, ContractSentenceFeatures) {
  auto tokens = tokenize(ipadic(), "本契約は、代金を支払う。");
  EXPECT_EQ(joined(tokens), "本|契約|は|、|代金|を|支払う|。");
  ASSERT_EQ(tokens.size(), 8u);
  using F = std::vector<std::string>;
  EXPECT_EQ(*tokens[1].features(), (F{"名詞", "サ変接続", "*", "*", "*", "*", "契約", "ケイヤク", "ケイヤク"}));
  // The last two fields are reading and pronunciation. They differ for this particle, written ハ
  // and spoken ワ, so a mix-up of the two would show here.
  EXPECT_EQ(*tokens[2].features(), (F{"助詞", "係助詞", "*", "*", "*", "*", "は", "ハ", "ワ"}));
  EXPECT_EQ(*tokens[3].features(), (F{"記号", "読点", "*", "*", "*", "*", "、", "、", "、"}));
  EXPECT_EQ(*tokens[6].features(),
            (F{"動詞", "自立", "*", "*", "五段・ワ行促音便", "基本形", "支払う", "シハラウ", "シハラウ"}));
  EXPECT_EQ(*tokens[7].features(), (F{"記号", "句点", "*", "*", "*", "*", "。", "。", "。"}));
  for (const Token& t : tokens) {
    EXPECT_EQ(t.features()->size(), 9u);
    EXPECT_FALSE(t.unknown) << t.surface_text();
  }
}

TEST(JapaneseTokenizerIpadic, UnknownKatakanaAndNumbers) {
  auto tokens = tokenize(ipadic(), "第12条 ヌペラポン");
  EXPECT_EQ(joined(tokens), "第|12|条|ヌペラポン");
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_TRUE(tokens[1].unknown);
  EXPECT_EQ((*tokens[1].features())[1], "数");
  // The first three tokens take 3 + 2 + 3 = 8 bytes and 4 characters; the space adds one to each,
  // giving byte 9 and character 5.
  EXPECT_EQ(tokens[3].byte_start, 9u);
  EXPECT_EQ(tokens[3].char_start, 5u);
  EXPECT_TRUE(tokens[3].unknown);
}

TEST(JapaneseTokenizerIpadic, WhitespaceIsRemovedBeforeAnalysis) {
  // "契 約" is analysed as 契約 and handed back in two pieces around the space.
  auto tokens = tokenize(ipadic(), "本契 約は\t有効");
  EXPECT_EQ(joined(tokens), "本|契|約|は|有効");
  // The tab belongs to no token: the end map puts the end of は at 13, while the start map holds 14
  // for the same boundary, where 有効 begins.
  expect_tokens(tokens, {{"本", 0, 3, 0}, {"契", 3, 6, 1}, {"約", 7, 10, 3}, {"は", 10, 13, 4}, {"有効", 14, 20, 6}});
  EXPECT_EQ(tokens[1].features().get(), tokens[2].features().get());
  EXPECT_EQ((*tokens[1].features())[6], "契約");
  // The ideographic space reaches the analyser.
  auto wide = tokenize(ipadic(), "甲\u3000乙");
  // U+3000 is three bytes in UTF-8, none of them ASCII white space, so it is not stripped and
  // comes back as a token.
  EXPECT_EQ(joined(wide), "甲|\u3000|乙");
}


// Contract-like text that does not repeat: sentences drawn from word lists,
// free kanji compounds, katakana names, numbers, ASCII words with spaces and
// tabs, brackets and symbols; one line of about 60,000 characters so the
// lattice is compacted on the way.
std::vector<std::string> generated_contract() {
  static constexpr std::string_view kKanji[] = {
      "契", "約", "業", "務", "委", "託", "料", "支", "払", "期", "限", "損", "害", "賠", "償", "責", "任", "解",
      "除", "通", "知", "書", "面", "承", "諾", "秘", "密", "保", "持", "情", "報", "管", "理", "権", "利", "義",
      "履", "行", "検", "収", "甲", "乙", "丙", "条", "項", "号", "本", "第", "前", "次", "各", "同", "法", "令"};
  static constexpr std::string_view kKana[] = {"ア", "イ", "ウ", "カ", "キ", "サ", "シ", "タ", "テ", "ナ",
                                               "ハ", "マ", "ラ", "リ", "ン", "ー", "ッ", "ヴ", "ョ", "ィ"};
  static constexpr std::string_view kWords[] = {
      "本契約", "は、", "を", "に", "の", "が", "について", "に関する", "に対し、", "ものとする。", "しなければならない。",
      "することができる。", "ただし、", "なお、", "前項の規定にかかわらず、", "遅滞なく", "あらかじめ", "書面により",
      "成果物", "検収", "報酬", "損害賠償", "知的財産権", "個人情報", "再委託", "通知する", "請求する", "支払う",
      "協議の上", "定める", "とき", "こと", "又は", "及び", "若しくは", "並びに", "以下「", "」という。", "（", "）",
      "①", "②", "・", "…", "――", "！", "？", "ａｂｃ", "１２３", "令和６年", "平成", "ヌペラポン", "だろう", "ましょう"};
  static constexpr std::string_view kAscii[] = {"Agreement", "the", "Party", "API", "v2.1", "e-mail", "(a)", "\"Goods\"",
                                                "100", "3,000", "%", "&", "No.5", "Inc.", "x86_64"};
  // The standard fixes the sequence mt19937 gives for a seed, and taking the remainder avoids the
  // library's distributions, whose results may differ between implementations. The expected hash
  // depends on both, and on the order of the draws, so a change to a list or to the order of the
  // calls alters the text.
  std::mt19937 rng(20240401);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto sentence = [&](std::string& out) {
    const std::size_t parts = 4 + pick(12);
    for (std::size_t i = 0; i < parts; ++i) {
      // Of ten equally likely values, two give kanji compounds, one a katakana name, one a number,
      // one an ASCII word and the other five an entry of kWords.
      switch (pick(10)) {
        case 0:
        case 1: {
          const std::size_t n = 1 + pick(4);
          for (std::size_t k = 0; k < n; ++k) out += kKanji[pick(std::size(kKanji))];
          break;
        }
        case 2: {
          const std::size_t n = 2 + pick(6);
          for (std::size_t k = 0; k < n; ++k) out += kKana[pick(std::size(kKana))];
          break;
        }
        case 3: out += std::to_string(pick(100000)); break;
        case 4:
          out += pick(2) ? " " : "\t";
          out += kAscii[pick(std::size(kAscii))];
          // Two times in three a space follows; otherwise the ASCII word runs straight into the
          // next part.
          out += pick(3) ? " " : "";
          break;
        default: out += kWords[pick(std::size(kWords))]; break;
      }
    }
    out += "。";
  };
  std::vector<std::string> lines;
  for (int n = 1; n <= 3000; ++n) {
    // Every seventh line has an ASCII space after its number, which is stripped, and the others an
    // ideographic space, which reaches the analyser.
    std::string line = std::to_string(n) + (n % 7 == 0 ? " " : "\u3000");
    const std::size_t sentences = 1 + pick(3);
    for (std::size_t i = 0; i < sentences; ++i) sentence(line);
    lines.push_back(std::move(line));
  }
  std::string long_line;
  while (long_line.size() < 180000) sentence(long_line);
  lines.push_back(std::move(long_line));
  return lines;
}

// An FNV-1a hash over the stream of token fields, with a count of tokens beside it.
struct StreamDigest {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  std::uint64_t tokens = 0;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
    // Hashing the length after the bytes keeps field borders apart: "ab" then "c" differs from "a"
    // then "bc".
    add(bytes.size());
  }
  void add(std::uint64_t v) {
    // Taking the bytes by shifts, lowest first, makes the hash independent of the machine's byte
    // order.
    for (int i = 0; i < 8; ++i) hash = (hash ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
  }
};

// Every field of every token of the generated contract, against the stream
// the analyser gave when this test was written: a change in segmentation,
// features, word ids or offsets anywhere in several hundred kilobytes shows.
TEST(JapaneseTokenizerIpadic, GeneratedContractStreamIsUnchanged) {
  StreamDigest digest;
  std::size_t bytes = 0;
  for (const std::string& line : generated_contract()) {
    bytes += line.size();
    for (const Token& t : tokenize(ipadic(), line)) {
      ++digest.tokens;
      digest.add(t.surface_text());
      for (const std::string& f : *t.features()) digest.add(f);
      digest.add(t.word_id);
      digest.add(t.index);
      digest.add(t.char_start);
      digest.add(t.byte_start);
      digest.add(t.byte_end);
      digest.add(t.unknown ? 1 : 0);
    }
    // Marks the end of each line, so a line that gives no tokens still changes the hash.
    digest.add(std::uint64_t{0xFFFFFFFF});
  }
  EXPECT_GT(bytes, std::size_t{500000});
  // The count helps to read a failure: if it still holds and the hash does not, the number of
  // tokens is the same and some field or border has changed.
  EXPECT_EQ(digest.tokens, 149143u);
  EXPECT_EQ(digest.hash, 6208393346333409615ull);
}

}  // namespace
}  // namespace tokenizer_lattice
