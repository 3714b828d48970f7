// The built-in variant dictionaries against the real analysers: every word,
// put in a short sentence, must be counted for its entry (a word the
// analyser cuts differently would never be), and the entries must be sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lint/linter/linter.hpp"
#include "lint/word-lint/missed_correction_lists.hpp"
#include "lint/word-lint/missed_corrections.hpp"
#include "nima-server/lint_state.hpp"
#include "platform/text/utf8_check.hpp"

namespace {

using word_lint::missed_corrections::MissedCorrectionLint;
using word_lint::missed_corrections::VariantMatcher;

linter::LinterConfig missed_corrections_only() {
  linter::LinterConfig c = nima_server::lint_state::general_config();
  c.placeholders = c.consistent_notation = false;
  c.reference_resolver_ja = c.reference_resolver_en = false;
  c.missed_corrections_ja = c.missed_corrections_en = true;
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
std::vector<std::string> uncounted(linter::Linter& linter, const VariantMatcher& matcher, Frames frames) {
  std::vector<std::string> missing;
  for (const auto& entry : matcher.entries()) {
    std::set<std::string> words(entry.pair.words.begin(), entry.pair.words.end());
    if (words.size() < 2) continue;
    std::vector<std::string> texts;
    for (const auto& w : words) {
      for (auto& t : frames(w)) texts.push_back(std::move(t));
    }
    auto out = linter::check(linter, texts, std::nullopt);
    if (!out.ok()) {
      missing.push_back(entry.pair.key + ": " + out.error().to_string());
      continue;
    }
    std::set<std::string> counted;
    if (out.value().missed_corrections) {
      for (const auto& inconsistency : out.value().missed_corrections->inconsisitencies) {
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

TEST(MissedCorrectionData, EveryWordIsCountedInASentence) {
  linter::Linter linter = nima_server::lint_state::create_linter(missed_corrections_only());
  auto ja = MissedCorrectionLint::create(false);
  auto en = MissedCorrectionLint::create(true);
  ASSERT_TRUE(ja.ok() && en.ok());
  std::vector<std::string> missing = uncounted(linter, ja.value()->line_matcher(), ja_frames);
  for (auto& m : uncounted(linter, en.value()->line_matcher(), en_frames)) missing.push_back(m);
  for (auto& m : uncounted(linter, en.value()->token_matcher(), en_frames)) missing.push_back(m);
  std::string list;
  for (const auto& m : missing) list += "\n  " + m;
  EXPECT_TRUE(missing.empty()) << "words never counted:" << list;
}

TEST(MissedCorrectionData, KeysAreUniqueAndEntriesHoldDistinctWords) {
  auto ja = MissedCorrectionLint::create(false);
  auto en = MissedCorrectionLint::create(true);
  ASSERT_TRUE(ja.ok() && en.ok());
  const VariantMatcher* matchers[] = {&ja.value()->line_matcher(), &en.value()->line_matcher(),
                                      &en.value()->token_matcher()};
  std::set<std::string> words_in_two;
  for (const VariantMatcher* matcher : matchers) {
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
TEST(MissedCorrectionData, EnglishSpellingsDoNotBeginUnrelatedWords) {
  auto en = MissedCorrectionLint::create(true);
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

// Entries whose key and words are fixed; the last of them closes the list.
TEST(MissedCorrectionData, FixedJapaneseEntriesStandAsGiven) {
  auto ja = MissedCorrectionLint::create(false);
  ASSERT_TRUE(ja.ok());
  const auto& entries = ja.value()->line_matcher().entries();
  std::map<std::string, std::vector<std::string>> by_key;
  for (const auto& entry : entries) by_key[entry.pair.key] = entry.pair.words;
  const std::map<std::string, std::vector<std::string>> fixed = {
      {"$/＄", {"$", "＄"}},
      {"%/パーセント", {"%", "パーセント", "％"}},
      {"、/，", {"、", "，", ","}},
      {"。/．", {"。", "．", "｡"}},
      {"〆切/締切り", {"〆切", "締切り", "〆切り", "締め切り", "締切"}},
      {"ファックス/ファクシミリ", {"FAX", "facsimile", "fax", "ＦＡＸ", "ｆａｃｓｉｍｉｌｅ", "ｆａｘ"}},
      {"かっこ", {"かっこ", "括弧", "カッコ"}},
      {"破産宣告/破産手続開始", {"破産手続開始"}},
      {"であった。/でした。", {"であった。", "でした。"}},
      {"だった。/でした。", {"だった。", "でした。"}},
      {"となる。/となります。", {"となる。", "となります。"}},
  };
  for (const auto& [key, words] : fixed) {
    auto it = by_key.find(key);
    ASSERT_NE(it, by_key.end()) << "missing entry " << key;
    EXPECT_EQ(it->second, words) << key;
  }
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().pair.key, "$/＄");
  EXPECT_EQ(entries.back().pair.key, "となる。/となります。");
}

// Authoring slips that the JSON reader lets through: a broken byte
// sequence, an empty word, a word or key with a space in it (a word with a
// space never matches a tokenized line the way it was meant to).
TEST(MissedCorrectionData, WordsAndKeysAreCleanText) {
  const std::pair<const char*, std::string_view> raw[] = {
      {"ja", word_lint::missed_correction_lists::missed_corrections_ja()},
      {"en_hyphenation", word_lint::missed_correction_lists::missed_corrections_en_hyphenation()},
      {"en_spelling", word_lint::missed_correction_lists::missed_corrections_en_spelling()},
  };
  for (const auto& [name, text] : raw) {
    EXPECT_TRUE(platform::text::is_valid_utf8(text)) << name << ": ill-formed at byte "
                                                      << platform::text::first_invalid_utf8(text);
  }
  auto ja = MissedCorrectionLint::create(false);
  auto en = MissedCorrectionLint::create(true);
  ASSERT_TRUE(ja.ok() && en.ok());
  const VariantMatcher* matchers[] = {&ja.value()->line_matcher(), &en.value()->line_matcher(),
                                      &en.value()->token_matcher()};
  auto clean = [](const std::string& s) {
    return !s.empty() && s.find_first_of(" \t\r\n") == std::string::npos && s.find("\u3000") == std::string::npos;
  };
  for (const VariantMatcher* matcher : matchers) {
    for (const auto& entry : matcher->entries()) {
      EXPECT_TRUE(clean(entry.pair.key)) << "key [" << entry.pair.key << "]";
      for (const auto& w : entry.pair.words) EXPECT_TRUE(clean(w)) << entry.pair.key << ": word [" << w << "]";
    }
  }
}

// The keys of the entries a check reports, in order.
std::vector<std::string> reported(linter::Linter& linter, const std::vector<std::string>& texts) {
  auto out = linter::check(linter, texts, std::nullopt);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().to_string());
  std::vector<std::string> keys;
  if (out.ok() && out.value().missed_corrections) {
    for (const auto& inconsistency : out.value().missed_corrections->inconsisitencies) {
      keys.push_back(inconsistency.key);
    }
  }
  return keys;
}

// A contract that keeps to one way of writing each word must give nothing:
// words that begin compounds (申込書, 売上高, 見積書, 受取人, 差引残高), 事 inside
// 当事者, 時 of the clock, digits inside numbers, verb forms beside the nouns
// of official writing (明け渡す and 明渡し).
TEST(MissedCorrectionData, ContractWrittenOneWayGivesNothing) {
  linter::Linter linter = nima_server::lint_state::create_linter(missed_corrections_only());
  const std::vector<std::string> contract = {
      "第1条（目的）",
      "本契約は、売主である甲が買主である乙に対し、目的物を売り渡し、乙がこれを買い受けることについて定める。",
      "甲及び乙（以下「当事者」という。）は、信義に従い誠実に本契約を履行する。",
      "乙は、甲所定の申込書により申込みを行う。申込者は、申込期間内に申し込む。",
      "甲は、申込書の受領後、速やかに見積書を乙に交付し、見積りの有効期間は30日とする。",
      "売上高の算定は、甲の営業所において行う。",
      "代金の支払期日は毎月末日とし、乙は、甲の指定する口座に振り込む方法により支払う。振込手数料は乙の負担とする。",
      "受取人は、受領書を発行する。差引残高がある場合には、翌月に繰り越す。",
      "乙は、取扱説明書に従い本製品を使用し、本製品の取扱いに関する注意事項を遵守する。",
      "甲は、午後3時までに納品する。1個当たりの単価は、1,000円とする。",
      "乙は、本物件の明渡しの日までに、本物件を原状に回復して明け渡す。",
      "その他必要な事項は、甲乙協議の上定める。この契約に定めのない事項については、民法その他の法令に従う。",
      "ただし、次の各号のいずれかに該当するものは、この限りでない。",
      "手付金として10万円を支払う。",
      "貸付金の利率は年3％とし、借入金の返済は元利均等による。",
      "甲は、乙からの問合せに対応し、必要に応じて報告を求めることができる。",
      "Ａ社及びＢ社は、共同で事業を行う。",
      "本契約の成立を証するため、本書2通を作成し、甲乙記名押印の上、各1通を保有する。",
  };
  EXPECT_EQ(reported(linter, contract), std::vector<std::string>{});
}

// Pairs of ordinary sentences and the entries they give.
TEST(MissedCorrectionData, SentencesGiveTheirEntries) {
  linter::Linter linter = nima_server::lint_state::create_linter(missed_corrections_only());
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // The noun without and the verb with the okurigana, as statutes write
      // them, are no variants of each other; two noun forms are.
      {{"本件の取扱いは別途定める。", "本品を丁寧に取り扱い、保管する。"}, {}},
      {{"本件の取扱いは別途定める。", "本件の取り扱いは別途定める。"}, {"取扱い/取り扱い"}},
      {{"書面による申出がないときは更新する。", "甲は更新しない旨を申し出た。"}, {}},
      {{"書面による申出がないときは更新する。", "書面による申し出がないときは更新する。"}, {"申出/申し出"}},
      {{"甲は、本物件を明け渡す。", "乙は、本物件を明渡す。"}, {"明け渡す/明渡す"}},
      {{"Ａ社に通知する。", "A社に通知する。"}, {"A/Ａ"}},
      {{"法令を遵守する。", "規則を順守する。"}, {"遵守/順守"}},
      {{"秘密情報を漏えいしない。", "秘密情報の漏洩を防ぐ。"}, {"漏洩/漏えい"}},
      {{"協議する事とする。", "協議することとする。"}, {"事/こと"}},
      {{"当事者は協議する。", "協議することとする。"}, {}},
      {{"1日当たりの金額", "1日当りの金額"}, {"当たり/当り"}},
      {{"デュー・デリジェンスを行う。", "デューデリジェンスを行う。"}, {"デューデリジェンス/デュー・デリジェンス"}},
      {{"（株）甲に通知する。", "㈱乙に通知する。"}, {"（株）/(株)"}},
      {{"面積は150平方メートルとする。", "面積は150㎡とする。"}, {"平方メートル/㎡"}},
      {{"午前10:00に開始する。", "午前10：00に開始する。"}, {":/："}},
      {{"申込書を提出する。", "申込みを受け付ける。"}, {}},
      {{"売上高を報告する。", "売上げを計上する。"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = reported(linter, c.texts);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.texts.front() << " / " << c.texts.back();
  }
}

}  // namespace
