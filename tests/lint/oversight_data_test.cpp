// The built-in variant dictionaries against the real analysers: every word,
// put in a short sentence, must be counted for its entry (a word the
// analyser cuts differently would never be), and the entries must be sound.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lint/vorn-lint/linter.hpp"
#include "lint/word-lint/oversight.hpp"
#include "nima-server/lint_state.hpp"

namespace {

using word_lint::oversight::OversightLint;
using word_lint::oversight::OversightMatcher;

vorn_lint::LinterConfig oversight_only() {
  vorn_lint::LinterConfig c = nima_server::lint_state::general_config();
  c.ng_word = c.unamiously = false;
  c.reference_resolver_ja = c.reference_resolver_en = false;
  c.oversight_ja = c.oversight_en = true;
  return c;
}

// Sentences a dictionary word is tried in; it must count in at least one.
std::vector<std::string> ja_frames(const std::string& w) {
  if (w.size() >= 3 && w.compare(w.size() - 3, 3, "。") == 0) return {"それは雨" + w, "甲は" + w};
  return {"甲" + w + "乙。", "本件の" + w + "について定める。", w + "は有効である。", "甲は" + w + "する。",
          "代金は100" + w + "とする。"};
}
std::vector<std::string> en_frames(const std::string& w) {
  return {"The " + w + " was noted.", "We " + w + " it.", "This is " + w + "."};
}

// Checks every entry of `matcher` with each distinct word in its frames, one
// text per frame, and returns the words the entry's result lacks.
template <class Frames>
std::vector<std::string> uncounted(vorn_lint::Linter& linter, const OversightMatcher& matcher, Frames frames) {
  std::vector<std::string> missing;
  for (const auto& entry : matcher.entries()) {
    std::set<std::string> words(entry.pair.words.begin(), entry.pair.words.end());
    if (words.size() < 2) continue;
    std::vector<std::string> texts;
    for (const auto& w : words) {
      for (auto& t : frames(w)) texts.push_back(std::move(t));
    }
    auto out = vorn_lint::check(linter, texts, std::nullopt);
    if (!out.ok()) {
      missing.push_back(entry.pair.key + ": " + out.error().to_string());
      continue;
    }
    std::set<std::string> counted;
    if (out.value().oversight) {
      for (const auto& inconsistency : out.value().oversight->inconsisitencies) {
        if (inconsistency.key != entry.pair.key) continue;
        for (const auto& item : inconsistency.items) counted.insert(item.text);
      }
    }
    for (const auto& w : words) {
      if (!counted.count(w)) missing.push_back(entry.pair.key + ": " + w);
    }
  }
  return missing;
}

TEST(OversightData, EveryWordIsCountedInASentence) {
  vorn_lint::Linter linter = nima_server::lint_state::create_linter(oversight_only());
  auto ja = OversightLint::create(false);
  auto en = OversightLint::create(true);
  ASSERT_TRUE(ja.ok() && en.ok());
  std::vector<std::string> missing = uncounted(linter, ja.value()->line_matcher(), ja_frames);
  for (auto& m : uncounted(linter, en.value()->line_matcher(), en_frames)) missing.push_back(m);
  for (auto& m : uncounted(linter, en.value()->token_matcher(), en_frames)) missing.push_back(m);
  std::string list;
  for (const auto& m : missing) list += "\n  " + m;
  EXPECT_TRUE(missing.empty()) << "words never counted:" << list;
}

TEST(OversightData, KeysAreUniqueAndEntriesHoldDistinctWords) {
  auto ja = OversightLint::create(false);
  auto en = OversightLint::create(true);
  ASSERT_TRUE(ja.ok() && en.ok());
  const OversightMatcher* matchers[] = {&ja.value()->line_matcher(), &en.value()->line_matcher(),
                                        &en.value()->token_matcher()};
  std::set<std::string> words_in_two;
  for (const OversightMatcher* matcher : matchers) {
    std::set<std::string> keys;
    std::set<std::string> seen;
    for (const auto& entry : matcher->entries()) {
      EXPECT_TRUE(keys.insert(entry.pair.key).second) << "key given twice: " << entry.pair.key;
      std::set<std::string> words(entry.pair.words.begin(), entry.pair.words.end());
      EXPECT_EQ(words.size(), entry.pair.words.size()) << "a word repeats in " << entry.pair.key;
      if (entry.pair.key != "破産宣告/破産手続開始") {
        EXPECT_GE(words.size(), 2u) << "one word only: " << entry.pair.key;
      }
      for (const auto& w : words) {
        if (!seen.insert(w).second) words_in_two.insert(w);
      }
    }
  }
  // Only でした。 stands in two entries.
  EXPECT_EQ(words_in_two, std::set<std::string>{"でした。"});
}

// An English spelling that begins a common unrelated word at most 3 bytes
// longer would count in that word.
TEST(OversightData, EnglishSpellingsDoNotBeginUnrelatedWords) {
  auto en = OversightLint::create(true);
  ASSERT_TRUE(en.ok());
  const std::vector<std::string> unrelated = {"tired", "tires", "programmer", "programmers", "checked",
                                              "storeys", "honorary", "humorous", "vigorous", "licensee"};
  for (const auto& entry : en.value()->token_matcher().entries()) {
    for (const auto& w : entry.pair.words) {
      for (const auto& u : unrelated) {
        EXPECT_FALSE(u.size() > w.size() && u.size() <= w.size() + 3 && u.compare(0, w.size(), w) == 0)
            << w << " begins " << u;
      }
    }
  }
}

}  // namespace
