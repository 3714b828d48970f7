/*
 * Checks the tagger bottom up: first the free functions that build feature texts, then loading of
 * the three model texts, then tagging itself. Nearly all tests past the feature functions use one
 * tiny model whose weights are small enough to add up by hand, so each expected tag can be derived
 * from the scores. The feature texts fixed in the first half are also the keys of that model, so a
 * change in their spelling makes weights stop matching and shows up as wrong tags later on.
 */
#include "lint/tokenizer/english/perceptron.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test-support/temp-dir/temp_dir.hpp"

namespace tokenizer_english::perceptron {
namespace {

using Words = std::vector<std::string_view>;

// A small model: three classes (CR LF lines), a few weights and a tag dictionary.
constexpr std::string_view kClasses = "NN\r\nVB\r\nDT";
// Keys must equal the generated feature texts byte for byte. "bias" has no weights here, so a word
// that matches nothing else scores 0 for every class.
constexpr std::string_view kWeights = R"({
  "bias": {},
  "i word dog": {"NN": 2.5, "VB": -1},
  "i-1 tag DT": {"NN": 1.0},
  "i suffix ing": {"VB": 3, "XX": "not a class, so not read"},
  "i word run": {"NN": 1, "VB": 1},
  "i word The": {"NN": 0.25},
  "i-1 tag NN": {"VB": 0.5},
  "i+1 word !YEAR": {"NN": 0.125, "DT": 0.125}
})";
// "IN" is not in kClasses: a dictionary tag need not be one of the scored classes.
constexpr std::string_view kTags = R"({"the": "DT", "Until": "IN"})";

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
PerceptronTagger load_model() {
  auto model = PerceptronTagger::load(kWeights, kClasses, kTags);
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  return std::move(model).value();
}

// Copies the tags into strings, since the views in TaggedWord depend on the tagger staying alive.
std::vector<std::string> tags_of(const PerceptronTagger& tagger, const Words& words) {
  std::vector<std::string> out;
  for (const TaggedWord& t : tagger.tag(words)) out.emplace_back(t.tag);
  return out;
}

// Matches a whole feature text, not a part of it, so "i word " is found only for an empty word.
bool has(const std::vector<std::string>& features, std::string_view f) {
  return std::find(features.begin(), features.end(), f) != features.end();
}

// A hyphen counts anywhere but in first place, so "a-" changes while "-5" and "-" stay. The year
// form goes by length and a leading plus is part of it: "+123" is four bytes and qualifies, "+12"
// is too short, and "++12" has the length but is no integer.
TEST(Normalize, Forms) {
  struct Case {
    std::string_view word;
    std::string_view form;
  } cases[] = {
      {"co-op", "!HYPHEN"}, {"a-", "!HYPHEN"}, {"-5", "-5"},       {"-", "-"},
      {"1990", "!YEAR"},    {"+123", "!YEAR"}, {"1990s", "!DIGITS"}, {"4th", "!DIGITS"},
      {"12", "!DIGITS"},    {"12345", "!DIGITS"}, {"+12", "+12"},  {"++12", "++12"},
      {"A1", "A1"},         {"The", "The"},    {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize(c.word), c.form) << c.word;
}

// The result can be longer than three bytes. In the nine-byte "ab契約c" the cut would fall at offset
// 6, inside 約 (offsets 5 to 7), so the suffix becomes the seven bytes of 契約c.
TEST(Suffix3, LastThreeBytesOfLongerTexts) {
  struct Case {
    std::string_view text;
    std::string_view suffix;
  } cases[] = {
      {"", ""},
      {"ab", ""},
      {"abc", ""},
      {"abcd", "bcd"},
      {"-START2-", "T2-"},
      {"-END-", "ND-"},
      {"caf\xc3\xa9", "f\xc3\xa9"},                             // the cut falls on a character start
      {"a\xc3\xa9\xc3\xa9", "a\xc3\xa9\xc3\xa9"},               // aéé: the cut splits é, so the last three characters
      {"\xe5\xa5\x91\xe7\xb4\x84", "\xe7\xb4\x84"},             // 契約: the last three bytes are one character
      {"ab\xe5\xa5\x91\xe7\xb4\x84" "c", "\xe5\xa5\x91\xe7\xb4\x84" "c"},  // ab契約c: the cut splits 約
  };
  for (const Case& c : cases) EXPECT_EQ(suffix3(c.text), c.suffix) << c.text;
}

TEST(FeatureTexts, FirstMiddleAndLastWord) {
  const Words words = {"The", "co-op", "abcd"};

  // The start markers run in opposite orders for tags and words: the nearest tag is -START-, but
  // the nearest word is -START2-, which is why the previous suffix is "T2-". "The" has just three
  // bytes, so its suffix is empty and the feature text keeps its trailing space.
  const auto first = feature_texts(words, 0, kStart, kStart2);
  const std::vector<std::string> expected_first = {
      "bias",
      "i suffix ",
      "i pref1 T",
      "i-1 tag -START-",
      "i-2 tag -START2-",
      "i tag+i-2 tag -START- -START2-",
      "i word The",
      "i-1 tag+i word -START- The",
      "i-1 word -START2-",
      "i-2 word -START-",
      "i+1 word !HYPHEN",
      "i+2 word abcd",
      "i+1 suffix HEN",
      "i-1 suffix T2-",
  };
  // Compares the whole list, so the order and number of features are fixed too.
  EXPECT_EQ(first, expected_first);

  const auto second = feature_texts(words, 1, "DT", kStart);
  EXPECT_TRUE(has(second, "i-1 tag DT"));
  EXPECT_TRUE(has(second, "i-2 tag -START-"));
  EXPECT_TRUE(has(second, "i word !HYPHEN"));
  EXPECT_TRUE(has(second, "i suffix -op"));  // from the word as passed in, not its normalised form
  EXPECT_TRUE(has(second, "i pref1 c"));
  EXPECT_TRUE(has(second, "i-1 word The"));
  EXPECT_TRUE(has(second, "i-2 word -START2-"));

  // Neighbours are seen in their normalised form, so the suffix of "co-op" is "HEN" here, although
  // the word's own suffix feature was "-op".
  const auto last = feature_texts(words, 2, "NN", "DT");
  EXPECT_TRUE(has(last, "i suffix bcd"));
  EXPECT_TRUE(has(last, "i+1 word -END-"));
  EXPECT_TRUE(has(last, "i+2 word -END2-"));
  EXPECT_TRUE(has(last, "i+1 suffix ND-"));
  EXPECT_TRUE(has(last, "i-1 suffix HEN"));
  EXPECT_TRUE(has(last, "i tag+i-2 tag NN DT"));
}

// The prefix is a whole character: É takes two bytes. An empty word still gets its features, with
// nothing after the space.
TEST(FeatureTexts, FirstCharacterAndEmptyWord) {
  const Words words = {"\xc3\x89t\xc3\xa9", ""};  // Été
  EXPECT_TRUE(has(feature_texts(words, 0, kStart, kStart2), "i pref1 \xc3\x89"));
  const auto empty = feature_texts(words, 1, "NN", kStart);
  EXPECT_TRUE(has(empty, "i pref1 "));
  EXPECT_TRUE(has(empty, "i suffix "));
  EXPECT_TRUE(has(empty, "i word "));
}

// Blank lines and surrounding white space are dropped from the class list. The count of 8 includes
// "bias", although it has no weights.
TEST(Load, ClassListAndSizes) {
  auto model = PerceptronTagger::load(kWeights, " NN \n\nVB\r\n  DT\r\n\r\n", kTags);
  ASSERT_TRUE(model.ok()) << model.error();
  EXPECT_EQ(model->classes(), (std::vector<std::string>{"NN", "VB", "DT"}));
  EXPECT_EQ(model->feature_count(), 8u);
  EXPECT_EQ(model->tag_dictionary_size(), 2u);
}

// 1e400 is beyond even a double and fails as JSON, while 1e300 parses and is refused only when
// narrowed to a float. The bytes ED A0 80 encode a surrogate, which UTF-8 forbids.
TEST(Load, MalformedModelsAreRefused) {
  struct Case {
    std::string_view weights;
    std::string_view classes;
    std::string_view tags;
    std::string_view message;
  } cases[] = {
      {"{", kClasses, kTags, "Could not convert weights.json to json::Value"},
      {"{} x", kClasses, kTags, "Could not convert weights.json to json::Value"},
      // The whole text must be JSON before its shape is looked at.
      {R"({"bias": 1, )", kClasses, kTags, "Could not convert weights.json to json::Value"},
      {R"({"bias": {"VB": 1e400}})", kClasses, kTags, "Could not convert weights.json to json::Value"},
      {kWeights, kClasses, "[1,", "Could not convert tags.json to json::Value"},
      {"[]", kClasses, kTags, "weights.json: the root is not a JSON object"},
      {R"({"bias": 1})", kClasses, kTags, "weights.json: the value of feature \"bias\" is not a JSON object"},
      {R"({"bias": {"VB": "1"}})", kClasses, kTags,
       "weights.json: the weight of feature \"bias\" for class \"VB\" is not a number"},
      {R"({"bias": {"VB": 1e300}})", kClasses, kTags,
       "weights.json: the weight of feature \"bias\" for class \"VB\" does not fit a 32-bit float"},
      {kWeights, kClasses, "\"DT\"", "tags.json: the root is not a JSON object"},
      {kWeights, kClasses, R"({"the": 3})", "tags.json: the tag of word \"the\" is not a JSON string"},
      {"{\"\xff\": {}}", kClasses, kTags, "weights.json is not valid UTF-8"},
      {kWeights, "NN\n\xc3", kTags, "the class list is not valid UTF-8"},
      {kWeights, kClasses, "{\"\xed\xa0\x80\": \"DT\"}", "tags.json is not valid UTF-8"},
      {kWeights, " \r\n\r\n", kTags, "the class list is empty"},
  };
  for (const Case& c : cases) {
    auto model = PerceptronTagger::load(c.weights, c.classes, c.tags);
    ASSERT_FALSE(model.ok()) << c.message;
    // Only the start of the message is compared, which leaves room for details after it.
    EXPECT_EQ(model.error().substr(0, c.message.size()), c.message);
  }
}

// The array under "ZZ" passes because values of unknown classes are not checked.
TEST(Load, NumbersOfEveryKindAndUnknownClassesAreAccepted) {
  auto model = PerceptronTagger::load(R"({"bias": {"NN": -2, "VB": 0.5e1, "ZZ": [1]}, "empty": {}})", kClasses,
                                      "{}");
  ASSERT_TRUE(model.ok()) << model.error();
  // bias: NN -2, VB 5, DT 0.
  EXPECT_EQ(tags_of(*model, {"x"}), std::vector<std::string>{"VB"});
}

// The later object replaces the earlier one whole. Were they merged, NN with 5 would beat VB with
// 1 for "y".
TEST(Load, RepeatedKeysKeepTheirLastValue) {
  auto model = PerceptronTagger::load(R"({"bias": {"NN": 5}, "bias": {"VB": 1}})", kClasses,
                                      R"({"x": "NN", "x": "DT"})");
  ASSERT_TRUE(model.ok()) << model.error();
  EXPECT_EQ(model->feature_count(), 1u);
  EXPECT_EQ(tags_of(*model, {"y", "x"}), (std::vector<std::string>{"VB", "DT"}));
}

TEST(Load, FromFiles) {
  const nima_test::TempDir temp("perceptron_test");
  const std::filesystem::path& dir = temp.path();
  auto write = [&](const char* name, std::string_view text) {
    // Binary mode keeps the CR LF pairs unchanged on every platform, which the fingerprint
    // comparison needs. The temporary stream closes at the end of the statement, so the text is on
    // disk before loading.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const auto weights = write("weights.json", kWeights);
  const auto classes = write("classes.txt", kClasses);
  const auto tags = write("tags.json", kTags);

  auto model = PerceptronTagger::load_files(weights, classes, tags);
  ASSERT_TRUE(model.ok()) << model.error();
  EXPECT_EQ(model->fingerprint(), load_model().fingerprint());
  EXPECT_EQ(tags_of(*model, {"the", "dog"}), (std::vector<std::string>{"DT", "NN"}));

  auto missing = PerceptronTagger::load_files((dir / "nope.json").string(), classes, tags);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("nope.json"), std::string::npos) << missing.error();
}

TEST(Tag, EmptyListGivesEmptyResult) { EXPECT_TRUE(load_model().tag({}).empty()); }

// Scores for the first case: "dog" gets NN 2.5 + 1.0 = 3.5 against VB -1, then "running" gets VB 3
// + 0.5 = 3.5 against NN 0.
TEST(Tag, Predictions) {
  const PerceptronTagger tagger = load_model();
  struct Case {
    Words words;
    std::vector<std::string> tags;
  } cases[] = {
      // Dictionary word, then a word whose own weight and the previous tag choose NN,
      // then a suffix feature that chooses VB.
      {{"the", "dog", "running"}, {"DT", "NN", "VB"}},
      // The dictionary is case-sensitive: The is scored (its own weight gives NN).
      {{"The"}, {"NN"}},
      {{"Until", "the"}, {"IN", "DT"}},
      // No feature has weights: every score is 0 and the last class wins.
      {{"xyz"}, {"DT"}},
      // Equal top scores (NN 1, VB 1) go to the later class.
      {{"run"}, {"VB"}},
      // The next word's normalised form is a feature: NN 0.125 and DT 0.125 tie, DT is
      // later; then the previous tag DT gives NN.
      {{"xyz", "2024"}, {"DT", "NN"}},
  };
  for (const Case& c : cases) {
    auto tagged = tagger.tag(c.words);
    ASSERT_EQ(tagged.size(), c.words.size());
    // The tagged word keeps its original spelling, even where scoring used a form such as !YEAR.
    for (std::size_t i = 0; i < tagged.size(); ++i) EXPECT_EQ(tagged[i].word, c.words[i]);
    EXPECT_EQ(tags_of(tagger, c.words), c.tags) << c.words[0];
  }
}

TEST(Tag, DictionaryTagMovesTheHistory) {
  // The tag of the word before is a feature: "i-1 tag DT" gives NN, "i-1 tag NN" gives VB.
  const PerceptronTagger tagger = load_model();
  EXPECT_EQ(tags_of(tagger, {"the", "xyz"}), (std::vector<std::string>{"DT", "NN"}));
  // The first word scores 0 throughout and takes the last class, DT; that tag gives the second NN
  // 1.0, and NN in turn gives the third VB 0.5.
  EXPECT_EQ(tags_of(tagger, {"xyz", "xyz", "xyz"}), (std::vector<std::string>{"DT", "NN", "VB"}));
  EXPECT_EQ(tags_of(tagger, {"the", "dog", "xyz"}), (std::vector<std::string>{"DT", "NN", "VB"}));
}

// The two models differ only in the tag dictionary, so that text must enter the fingerprint as
// well.
TEST(Tag, FingerprintFollowsTheTexts) {
  auto a = PerceptronTagger::load(kWeights, kClasses, kTags);
  auto b = PerceptronTagger::load(kWeights, kClasses, R"({"the": "DT"})");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->fingerprint(), b->fingerprint());
}

}  // namespace
}  // namespace tokenizer_english::perceptron
