/*
 * Takes hand-tagged text through the whole training path: read_corpus turns word/tag text into
 * sentences, train turns those into three model texts, and PerceptronTagger loads the texts and
 * tags with them. The first tests use short inline corpora, where each expected error, count or
 * tag can be worked out by eye. The later ones train on the full corpus and compare the result
 * with the model built into the program, so they rest on training being repeatable. The last two
 * run that built-in model through EnglishTokenizer, on held-out sentences and on one contract
 * sentence.
 */
#include "lint/tokenizer/english/trainer.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lint/tokenizer/english/built_in_model.hpp"
#include "lint/tokenizer/english/english_test_data.hpp"
#include "lint/tokenizer/english/perceptron.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"

namespace tokenizer_english::trainer {
namespace {

using perceptron::PerceptronTagger;

// A corpus that cannot be read marks the test failed but still returns, with no sentences, so a
// caller that needs some must check for an empty result itself.
std::vector<TaggedSentence> corpus(std::string_view text) {
  auto read = read_corpus(text, "corpus");
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? std::move(read).value() : std::vector<TaggedSentence>{};
}

// Words are parted by single spaces, also before punctuation, as in "the price ." The result
// serves both as the identity of a sentence and as text to tokenize again.
std::string joined(const TaggedSentence& s) {
  std::string out;
  for (const std::string& w : s.words) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

TEST(ReadCorpus, WordsAndTags) {
  // Comment lines, blank lines and lines of white space give no sentence, and the carriage return
  // before a line feed does not end up in the last tag. "//CC" splits at its last slash into the
  // word "/" and the tag CC.
  const auto sentences = corpus(
      "# a comment line\n"
      "\n"
      "The/DT Buyer/NNP '/POS s/POS rights/NNS and/CC //CC or/CC remedies/NNS ./.\r\n"
      "  \t\n"
      "Fees/NNS (/( $/$ 5/CD )/)\n");
  ASSERT_EQ(sentences.size(), 2u);
  EXPECT_EQ(sentences[0].words, (std::vector<std::string>{"The", "Buyer", "'", "s", "rights", "and", "/", "or",
                                                           "remedies", "."}));
  EXPECT_EQ(sentences[0].tags,
            (std::vector<std::string>{"DT", "NNP", "POS", "POS", "NNS", "CC", "CC", "CC", "NNS", "."}));
  // "($" is two tokens to the tokenizer, and only the last slash separates.
  EXPECT_FALSE(read_corpus("Fees/NNS ($/$ 5/CD\n", "c").ok());
  EXPECT_EQ(sentences[1].words, (std::vector<std::string>{"Fees", "(", "$", "5", ")"}));
}

TEST(ReadCorpus, FaultsNameTheLine) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"ok/NN\nno_tag here/NN\n", "c:2: \"no_tag\" is not a word, a slash and a tag"},
      {"word/\n", "c:1: \"word/\" is not a word, a slash and a tag"},
      {"/NN\n", "c:1: \"/NN\" is not a word, a slash and a tag"},
      {"# x\nthe/DT cat/NOUN\n", "c:2: unknown tag \"NOUN\" of \"cat\""},
      {"the/DT Buyer's/NNP\n", "c:1: the tokenizer splits the text differently at word 2 \"Buyer's\""},
      {"e-mail/NN\n", "c:1: the tokenizer splits the text differently at word 1 \"e-mail\""},
  };
  for (const Case& c : cases) {
    auto read = read_corpus(c.text, "c");
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.message);
  }
}

// "notice" is a noun in the fourth sentence and a verb in the fifth, so no table of single tags
// can tag this corpus back; the weights have to use the context.
constexpr std::string_view kSmallCorpus =
    "The/DT Buyer/NNP shall/MD pay/VB the/DT price/NN ./.\n"
    "The/DT Seller/NNP shall/MD deliver/VB the/DT goods/NNS ./.\n"
    "The/DT Seller/NNP may/MD pay/VB the/DT fees/NNS ./.\n"
    "A/DT notice/NN shall/MD be/VB in/IN writing/NN ./.\n"
    "The/DT Buyer/NNP may/MD notice/VB the/DT defects/NNS ./.\n"
    "Payment/NN is/VBZ due/JJ ./.\n";

TEST(Train, ModelLoadsAndTagsItsCorpusBack) {
  const auto sentences = corpus(kSmallCorpus);
  Options options;
  // At 4 few words get into the tag dictionary, so most of the tags checked below come from the
  // trained weights.
  options.dictionary_min_count = 4;
  const ModelTexts texts = train(sentences, options);

  std::string classes;
  // The class names are joined by CR LF with none after the last, in the order of kClasses.
  for (std::string_view c : kClasses) classes += std::string(classes.empty() ? "" : "\r\n") + std::string(c);
  EXPECT_EQ(texts.classes, classes);

  auto tagger = PerceptronTagger::load(texts.weights, texts.classes, texts.tags);
  ASSERT_TRUE(tagger.ok()) << tagger.error();
  EXPECT_EQ(tagger->classes().size(), std::size(kClasses));
  for (const TaggedSentence& s : sentences) {
    // The views point into s.words, which stays unchanged while the tagger reads them.
    std::vector<std::string_view> words(s.words.begin(), s.words.end());
    const auto tagged = tagger->tag(words);
    ASSERT_EQ(tagged.size(), s.tags.size());
    for (std::size_t i = 0; i < tagged.size(); ++i) EXPECT_EQ(tagged[i].tag, s.tags[i]) << joined(s) << " @" << i;
  }
}

TEST(Train, TagDictionaryTakesFrequentSingleTagWords) {
  const auto sentences = corpus(kSmallCorpus);
  Options options;
  options.dictionary_min_count = 4;
  const ModelTexts texts = train(sentences, options);
  // "The" (4 times DT), "the" (5 times DT), "." (6 times) and "shall" (3
  // times, below the count) ; "notice" has two tags.
  EXPECT_EQ(texts.tags, "{\n\".\": \".\",\n\"The\": \"DT\",\n\"the\": \"DT\"\n}\n");

  // "shall" occurs 3 times and now reaches the count. "notice" would just meet the share, one of
  // its two tags being 1/2 = 0.5, but its 2 occurrences stay below 3.
  options.dictionary_min_count = 3;
  options.dictionary_min_share = 0.5;
  const ModelTexts looser = train(sentences, options);
  EXPECT_NE(looser.tags.find("\"shall\": \"MD\""), std::string::npos);
  EXPECT_EQ(looser.tags.find("\"notice\""), std::string::npos);  // two occurrences only
}

// The comparison with the built-in model further down needs this: a training step that hung on
// hash order or an unseeded random order would make that test fail at random.
TEST(Train, SameInputSameModel) {
  const auto sentences = corpus(kSmallCorpus);
  const ModelTexts a = train(sentences, Options{});
  const ModelTexts b = train(sentences, Options{});
  EXPECT_EQ(a.weights, b.weights);
  EXPECT_EQ(a.tags, b.tags);
}

TEST(Train, NoSentencesGiveAModelThatStillLoads) {
  const ModelTexts texts = train({}, Options{});
  EXPECT_EQ(texts.weights, "{\n}\n");
  auto tagger = PerceptronTagger::load(texts.weights, texts.classes, texts.tags);
  ASSERT_TRUE(tagger.ok());
  std::vector<std::string_view> words = {"anything"};
  EXPECT_EQ(tagger->tag(words)[0].tag, "DT");  // every score 0: the last class
}

// The model built into the program is what the trainer makes of the training
// corpus with its default options. When this fails, the corpus or the trainer
// changed without the model being made again (data/english-tagger/README.md).
TEST(BuiltInModel, IsTheTrainerOutputForTheCorpus) {
  const auto sentences = corpus(tokenizer_english_test_data::training_corpus());
  // corpus() returns nothing when reading fails; stopping here avoids three misleading "stale"
  // messages from a model trained on no sentences.
  ASSERT_FALSE(sentences.empty());
  const ModelTexts texts = train(sentences, Options{});
  // Comparing inside EXPECT_TRUE keeps a mismatch to the short message; EXPECT_EQ would print both
  // model texts.
  EXPECT_TRUE(texts.weights == built_in_model::weights()) << "weights.json is stale";
  EXPECT_TRUE(texts.classes == built_in_model::classes()) << "classes.txt is stale";
  EXPECT_TRUE(texts.tags == built_in_model::tags()) << "tags.json is stale";
}

// Sentences count as the same when their words are the same, whatever their tags. One differing
// word is enough to pass.
TEST(BuiltInModel, HeldOutSentencesAreNotTrainedOn) {
  std::unordered_set<std::string> trained;
  for (const auto& s : corpus(tokenizer_english_test_data::training_corpus())) trained.insert(joined(s));
  const auto held_out = corpus(tokenizer_english_test_data::held_out_corpus());
  EXPECT_GE(held_out.size(), 200u);
  for (const auto& s : held_out) EXPECT_FALSE(trained.contains(joined(s))) << joined(s);
}

// Token accuracy of the built-in model, through the tokenizer, on
// hand-tagged sentences kept out of training.
TEST(BuiltInModel, HeldOutAccuracy) {
  EnglishTokenizer tokenizer = EnglishTokenizer::create(/*pos_tagging=*/true, /*lowercase=*/true);
  std::size_t total = 0;
  std::size_t right = 0;
  for (const auto& s : corpus(tokenizer_english_test_data::held_out_corpus())) {
    // The sentence is tokenized afresh from its joined words, and tags are compared by position,
    // so the token count has to match before the loop starts.
    auto tokens = tokenizer.tokenize(joined(s));
    ASSERT_EQ(tokens->size(), s.tags.size()) << joined(s);
    for (std::size_t i = 0; i < s.tags.size(); ++i) {
      ++total;
      if ((*tokens)[i].feature_list()[EnglishTokenizer::kTagFeature] == s.tags[i]) ++right;
    }
  }
  // An unreadable or empty held-out corpus would otherwise divide 0 by 0 below.
  ASSERT_GT(total, 0u);
  const double accuracy = static_cast<double>(right) / static_cast<double>(total);
  std::cout << "held-out token accuracy: " << right << " / " << total << " = " << accuracy * 100.0 << "%\n";
  // RecordProperty also puts the figure in the test report, so a slow decline can be seen while it
  // is still above the limit.
  RecordProperty("held_out_accuracy_percent", std::to_string(accuracy * 100.0));
  EXPECT_GE(accuracy, 0.90);
}

TEST(BuiltInModel, TagsAContractSentence) {
  EnglishTokenizer tokenizer = EnglishTokenizer::create(true, true);
  // The nine written words give ten tags, because the full stop is split from "Purchaser".
  auto tokens = tokenizer.tokenize("The Supplier shall deliver the Goods to the Purchaser.");
  std::vector<std::string> tags;
  for (const auto& t : *tokens) tags.emplace_back(t.feature_list()[EnglishTokenizer::kTagFeature]);
  // A capitalised plural defined term is a plural proper noun.
  EXPECT_EQ(tags, (std::vector<std::string>{"DT", "NNP", "MD", "VB", "DT", "NNPS", "TO", "DT", "NNP", "."}));
}

}  // namespace
}  // namespace tokenizer_english::trainer
