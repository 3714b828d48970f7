// The word-pair rules against the real analyser: the generated file matches
// its table, and every word-pair message of the built-in rules reports a line
// holding its found wording and stays quiet on the suggested one.
#include "lint/word-usage/pairs/pairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "lint/core/outputs.hpp"
#include "lint/word-usage/rule-language/environment.hpp"
#include "lint/word-usage/linter/embedded.hpp"
#include "lint/word-usage/linter/linter.hpp"

namespace word_usage::pairs {
namespace {

constexpr const char* kTable = WORD_USAGE_DATA_DIR "/word-pairs.tsv";
constexpr const char* kKanji = WORD_USAGE_DATA_DIR "/joyo-kanji.txt";
constexpr std::string_view kGeneratedName = "JsYy-word-pairs.yy";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Analyser& analyser() {
  static std::unique_ptr<Analyser> a = [] {
    auto created = Analyser::create();
    if (!created.ok()) {
      ADD_FAILURE() << created.error();
      std::abort();
    }
    return std::move(created).value();
  }();
  return *a;
}

TEST(PairTable, ParsesRowsAndRejectsBadOnes) {
  auto ok = parse_pair_table("# comment\n\nJsYy2303\t矢張り\tやはり\t説明\t出典\r\n");
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].found, "矢張り");
  EXPECT_EQ((*ok)[0].line, 3u);
  EXPECT_EQ(pair_message((*ok)[0]), "JsYy2303, 「矢張り」⇒「やはり」 説明");
  auto wide = parse_pair_table("JsYy1214\t押え\t押さえ\t説明\t出典\n");
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(pair_message((*wide)[0]), "JsYy1214, 「押え」⇒「押さえ」　説明");
  struct Bad {
    const char* text;
    const char* error;
  };
  for (const Bad& bad : {Bad{"JsYy2303\t矢張り\tやはり\t説明\n", "line 1: expected 5 or 6 tab-separated cells, got 4"},
                         Bad{"JsYy1214\t押える\t押さえる\t説明\t出典\t押え\n", "line 1: forms cell is not CODE:form ..."},
                         Bad{"JsYy1214\t押える\t押さえる\t説明\t出典\tD: \n", "line 1: forms cell names no form"},
                         Bad{"JsYy1214\t押える\t押さえる\t説明\t出典\tD:押さ\n", "line 1: no form occurs in the found wording"},
                         Bad{"JsYy2303\t\tやはり\t説明\t出典\n", "line 1: empty cell"},
                         Bad{"\nYy2303\t矢張り\tやはり\t説明\t出典\n", "line 2: not a code: Yy2303"},
                         Bad{"JsYy2303\tやはり\tやはり\t説明\t出典\n", "line 1: found and suggested wording are the same"},
                         Bad{"JsYy3302\t引き渡し\t引渡し\t説明\t出典\t> \n", "line 1: follower cell names no word"},
                         Bad{"JsYy7001\t薬事法\t新法\t説明\t出典\t~旧\n", "line 1: surrounding has no _ at either end: 旧"},
                         Bad{"JsYy7001\t薬事法\t新法\t説明\t出典\t~ \n", "line 1: surroundings cell names none"},
                         Bad{"JsYy7001\t薬事法\t新法\t説明\t出典\t~_\n", "line 1: surrounding names no word"}}) {
    auto r = parse_pair_table(bad.text);
    ASSERT_FALSE(r.ok()) << bad.text;
    EXPECT_EQ(r.error(), bad.error);
  }
}

TEST(PairTable, GeneratedRulesAreUpToDate) {
  auto rows = parse_pair_table(read_file(kTable));
  ASSERT_TRUE(rows.ok()) << rows.error();
  auto text = generated_rules_text(*rows, analyser(), parse_table_kanji(read_file(kKanji)));
  ASSERT_TRUE(text.ok()) << text.error();
  std::string embedded;
  for (const auto& file : word_usage::linter::embedded_rule_files())
    if (file.name == kGeneratedName) embedded = std::string(file.text);
  EXPECT_EQ(embedded, *text) << "rerun: word_usage_pair_rules data/word-usage/word-pairs.tsv "
                                "data/word-usage/joyo-kanji.txt data/word-usage/rules/JsYy-word-pairs.yy";
  // Every row names its convention; the same pair is not written twice.
  std::map<std::string, std::size_t> seen;
  for (const PairRow& row : *rows) {
    EXPECT_FALSE(row.source.empty());
    EXPECT_TRUE(seen.emplace(row.code + "\t" + row.found, row.line).second) << "line " << row.line;
  }
}

TEST(PairTable, EveryCutOfTheFoundWordingIsMatched) {
  // On its own the analyser reads 移り変り as one word; before を it cuts it in two.
  auto rows = parse_pair_table("JsYy1209\t移り変り\t移り変わり\t説明\t出典\n");
  ASSERT_TRUE(rows.ok());
  auto text = pair_rules_text(*rows, analyser());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_NE(text->find("phrase 誤用語組合せ: \"移り変り\" / (\"移り\" \"変り\");"), std::string::npos) << *text;
}

// Lines for pairs whose found wording only reports in a sentence.
const std::map<std::string, std::string>& context_lines() {
  static const std::map<std::string, std::string> lines = {
      {"並み", "世間並みの生活"},
      // Conjunctions: the same letters elsewhere in a sentence are another word.
      {"又", "又、甲は乙に通知する。"},
      {"従って", "従って、甲は乙に通知する。"},
      // Cut otherwise before を.
      {"賜わる", "御指導を賜わる。"},
      // An adnominal only before a date; elsewhere the same letters are a noun.
      {"さる", "さる三月一日に解除の通知をした。"},
      // A verb taking に: before を the analyser reads other words.
      {"かんがみる", "前項の趣旨にかんがみると、次のとおりである。"},
      // The adverb; the suffix of 一年あまり is another word.
      {"あまり", "あまり多くない。"},
  };
  return lines;
}

// The findings of one line, as the linter gives them.
std::vector<lint_core::Lint> findings_on(word_usage::linter::WordUsageLint& lint, const std::string& text) {
  auto tokens = analyser().raw_tokens(text);
  EXPECT_TRUE(tokens.ok()) << text;
  lint_core::Line line;
  line.text = text;
  if (tokens.ok()) line.tokens = std::move(tokens).value();
  lint_core::LintContext context;
  EXPECT_TRUE(lint.check_line(context, line).ok()) << text;
  return std::any_cast<const lint_core::WordUsageOutput&>(context.outputs.at("youjiyougo")).lints;
}

std::vector<std::string> messages_on(word_usage::linter::WordUsageLint& lint, const std::string& text) {
  std::vector<std::string> messages;
  for (const auto& l : findings_on(lint, text)) messages.push_back(l.message);
  return messages;
}

bool contains(const std::vector<std::string>& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(PairTable, SurroundingsSilenceTheWording) {
  auto rows = parse_pair_table("JsYy7001\t薬事法\t新法\t説明\t出典\t~旧_ _等 _の+一部\n");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ((*rows)[0].silent_before, (std::vector<std::vector<std::string>>{{"旧"}}));
  EXPECT_EQ((*rows)[0].silent_after, (std::vector<std::vector<std::string>>{{"等"}, {"の", "一部"}}));
  auto text = pair_rules_text(*rows, analyser());
  ASSERT_TRUE(text.ok()) << text.error();
  auto lint = word_usage::linter::WordUsageLint::build(*text, word_usage::linter::embedded_base());
  ASSERT_TRUE(lint.ok());
  const std::string message = "JsYy7001, 「薬事法」⇒「新法」 説明";
  struct Case {
    const char* line;
    bool reported;
  };
  for (const Case& c : {Case{"薬事法の規定による。", true}, Case{"甲は、薬事法の規定による。", true},
                        Case{"旧薬事法の規定による。", false}, Case{"甲は、旧薬事法の規定による。", false},
                        Case{"薬事法等の一部を改正する法律", false}, Case{"薬事法の一部を改正する法律", false}}) {
    EXPECT_EQ(contains(messages_on(**lint, c.line), message), c.reported) << c.line;
  }
}

TEST(PairTable, NounWordingMatchedWithItsEnding) {
  auto rows = parse_pair_table("JsYy3311\t広汎\t広範\t説明\t出典\nJsYy1214\t押える\t押さえる\t説明\t出典\tD:押え\n"
                               "JsYy3302\t差し押さえ\t差押え\t説明\t出典\n");
  ASSERT_TRUE(rows.ok()) << rows.error();
  auto text = pair_rules_text(*rows, analyser());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_NE(text->find("\"広汎\" / \"広汎な\" / \"広汎に\" / \"広汎だ\""), std::string::npos) << *text;
  // Another pair's suggested wording is never the inflecting word.
  EXPECT_NE(text->find("enum 正用語 [\"差押え\"];"), std::string::npos) << *text;
}

TEST(PairTable, OutsideCharacterReportedOnceWhereverItStands) {
  const std::set<std::string> table = parse_table_kanji(read_file(kKanji));
  EXPECT_EQ(outside_ideographs("火焔と気焔、叡智。", table), (std::vector<std::string>{"焔", "叡", "智"}));
  auto rows = parse_pair_table(
      "JsYy5201\t火焔\t火炎\t説明\t出典\n"
      "JsYy5201\t気焔\t気炎\t説明\t出典\n"
      // The analyser cuts 巡廻 as 巡 and 廻: the character stands in a later token.
      "JsYy5201\t巡廻\t巡回\t説明\t出典\n");
  ASSERT_TRUE(rows.ok()) << rows.error();
  auto text = generated_rules_text(*rows, analyser(), table);
  ASSERT_TRUE(text.ok()) << text.error();
  const std::string own = "JsYy9401, 「焔」は常用漢字外です。";
  // One rule for the character, whatever the number of wordings holding it.
  std::size_t rules = 0;
  for (std::size_t at = text->find(own); at != std::string::npos; at = text->find(own, at + 1)) ++rules;
  EXPECT_EQ(rules, 1u) << *text;
  auto lint = word_usage::linter::WordUsageLint::build(*text, word_usage::linter::embedded_base());
  ASSERT_TRUE(lint.ok());
  const std::string fire = "JsYy5201, 「火焔」⇒「火炎」 説明", spirit = "JsYy5201, 「気焔」⇒「気炎」 説明";
  const std::string round = "JsYy5201, 「巡廻」⇒「巡回」 説明", own_round = "JsYy9401, 「廻」は常用漢字外です。";
  EXPECT_NE(text->find("phrase 後続除外語: \"巡\" \"廻\";"), std::string::npos) << *text;
  struct Case {
    const char* line;
    std::vector<std::string> messages;
  };
  for (const Case& c : {Case{"火焔", {fire}}, Case{"甲は、火焔を確認する。", {fire}}, Case{"気焔を上げる。", {spirit}},
                        Case{"焔", {own}}, Case{"焔が上がる。", {own}}, Case{"火焔の中の焔", {fire, own}},
                        Case{"火炎", {}}, Case{"巡廻", {round}}, Case{"警察官が巡廻する。", {round}},
                        // Alone, the analyser reads 廻 as a place name, which is not reported.
                        Case{"廻", {}}, Case{"廻る", {own_round}}, Case{"巡", {}}, Case{"巡廻の後に廻る", {round, own_round}}}) {
    EXPECT_EQ(messages_on(**lint, c.line), c.messages) << c.line;
  }
  // A wording with such a character is matched as written, without forms or followers.
  auto inflected = parse_pair_table("JsYy5201\t焔える\t燃える\t説明\t出典\tD:焔え\n");
  ASSERT_TRUE(inflected.ok());
  auto refused = outside_character_rules(*inflected, analyser(), table);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "line 1: 焔 is outside the common-use table; such a wording takes no forms cell or followers required");
}

TEST(PairTable, InflectingWordMatchesItsFormsOnTokensOfItsCode) {
  auto rows = parse_pair_table("JsYy1214\t押える\t押さえる\t説明\t出典\tD:押え\n");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ((*rows)[0].forms, std::vector<std::string>{"押え"});
  auto text = pair_rules_text(*rows, analyser());
  ASSERT_TRUE(text.ok()) << text.error();
  auto lint = word_usage::linter::WordUsageLint::build(*text, word_usage::linter::embedded_base());
  ASSERT_TRUE(lint.ok());
  const std::string message = "JsYy1214, 「押える」⇒「押さえる」　説明";
  for (const char* line : {"押える", "書類を押えた。", "財産を差し押えて、", "押えれば"}) {
    SCOPED_TRACE(line);
    auto found = messages_on(**lint, line);
    EXPECT_EQ(std::count(found.begin(), found.end(), message), 1);
  }
  // The noun of the same letters is not the verb.
  for (const char* line : {"押さえる", "財産の差押えを行う。"}) EXPECT_TRUE(messages_on(**lint, line).empty()) << line;
}

TEST(PairTable, FollowedWordingReportsOnlyBeforeItsFollowers) {
  auto rows = parse_pair_table("JsYy3302\t引き渡し\t引渡し\t説明\t出典\t>を が の\n");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ((*rows)[0].followers, (std::vector<std::string>{"を", "が", "の"}));
  auto text = pair_rules_text(*rows, analyser());
  ASSERT_TRUE(text.ok()) << text.error();
  auto lint = word_usage::linter::WordUsageLint::build(*text, word_usage::linter::embedded_base());
  ASSERT_TRUE(lint.ok());
  for (const char* line : {"甲は、物件の引き渡しを受ける。", "引き渡しの日から起算する。", "引き渡しが遅れた。"})
    EXPECT_EQ(messages_on(**lint, line).size(), 1u) << line;
  for (const char* line : {"乙は、目的物を引き渡し、代金を受領する。", "引き渡し", "物件の引渡しを受ける。"})
    EXPECT_TRUE(messages_on(**lint, line).empty()) << line;
}

TEST(PairTable, WordingWithItsReadingAfterItIsNotReported) {
  const std::set<std::string> table = parse_table_kanji(read_file(kKanji));
  auto rows = parse_pair_table("JsYy3314\t暗渠\t暗渠（きょ）\t説明\t出典\t!（\n");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE((*rows)[0].followers_excluded);
  auto text = generated_rules_text(*rows, analyser(), table);
  ASSERT_TRUE(text.ok()) << text.error();
  auto lint = word_usage::linter::WordUsageLint::build(*text, word_usage::linter::embedded_base());
  ASSERT_TRUE(lint.ok());
  const std::string pair = "JsYy3314, 「暗渠」⇒「暗渠（きょ）」 説明", own = "JsYy9401, 「渠」は常用漢字外です。";
  struct Case {
    const char* line;
    std::vector<std::string> messages;
  };
  for (const Case& c : {Case{"暗渠", {pair}}, Case{"暗渠を設ける。", {pair}}, Case{"暗渠（きょ）を設ける。", {}},
                        Case{"渠", {own}}}) {
    EXPECT_EQ(messages_on(**lint, c.line), c.messages) << c.line;
  }
}

TEST(PairTable, WholeFormsMatchOnlyThoseWords) {
  auto rows = parse_pair_table("JsYy2311\t又\tまた\t説明\t出典\tS=又\n");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE((*rows)[0].whole_forms);
  auto text = pair_rules_text(*rows, analyser());
  ASSERT_TRUE(text.ok()) << text.error();
  auto lint = word_usage::linter::WordUsageLint::build(*text, word_usage::linter::embedded_base());
  ASSERT_TRUE(lint.ok());
  EXPECT_EQ(messages_on(**lint, "又、甲は乙に通知する。").size(), 1u);
  // 又は is a conjunction of its own; 又 as an adverb is another word class.
  for (const char* line : {"甲又は乙", "甲は又来る。"}) EXPECT_TRUE(messages_on(**lint, line).empty()) << line;
}

TEST(PairRules, FoundWordingReportsAndSuggestedDoesNot) {
  auto built = word_usage::linter::WordUsageLint::create();
  ASSERT_TRUE(built.ok());
  word_usage::rule_language::CompiledEnvironment env = word_usage::rule_language::Environment::compile(
      "", word_usage::rule_language::load_source_text(word_usage::linter::embedded_rules()));
  // Wordings that report only before a given word (nouns whose letters are
  // also a verb's stem form).
  auto rows = parse_pair_table(read_file(kTable));
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::set<std::string> followed;
  for (const PairRow& row : *rows)
    if (!row.followers.empty() && !row.followers_excluded) followed.insert(row.found);
  std::size_t checked = 0;
  for (const auto& rule : env.message_rules) {
    if (rule.parts.size() != 1 || !rule.parts[0]) continue;
    const std::string& message = *rule.parts[0];
    const std::size_t open = message.find("「");
    const std::size_t arrow = message.find("」⇒「");
    if (open == std::string::npos || arrow == std::string::npos) continue;
    const std::string found = message.substr(open + 3, arrow - open - 3);
    const std::size_t close = message.find("」", arrow + 9);
    ASSERT_NE(close, std::string::npos) << message;
    const std::string suggested = message.substr(arrow + 9, close - arrow - 9);
    SCOPED_TRACE(message);
    const auto context = context_lines().find(found);
    const std::string line = context == context_lines().end() ? found : context->second;
    if (followed.count(found) != 0) {
      // The verb's stem form before a comma, and the wording alone, are not the noun.
      for (const std::string& verb : {line, "甲は、" + found + "、乙に通知する。"})
        EXPECT_FALSE(contains(messages_on(**built, verb), message)) << verb;
    } else {
      EXPECT_TRUE(contains(messages_on(**built, line), message)) << line;
    }
    // The suggested wording is not reported, by this pair or by any other.
    const std::string fixed = replaced(line, found, suggested);
    for (const std::string& m : messages_on(**built, fixed)) EXPECT_EQ(m.find("」⇒「"), std::string::npos) << fixed;
    if (context == context_lines().end()) {
      // Inside a sentence, where the analyser may cut the wording otherwise.
      const std::string sentence = "甲は、" + found + "を確認する。";
      EXPECT_TRUE(contains(messages_on(**built, sentence), message)) << sentence;
      for (const std::string& m : messages_on(**built, replaced(sentence, found, suggested)))
        EXPECT_EQ(m.find("」⇒「"), std::string::npos) << sentence;
    }
    // The catch-all never reports the same wording again.
    for (const std::string& m : messages_on(**built, line)) EXPECT_NE(m.rfind("JsYy9401,", 0), 0u) << m;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}


std::uint64_t chars_of(std::string_view text) { return lint_core::char_count(text); }

// Running text around a wording: it follows 甲は、 and is followed by a
// particle or a mark, then the rest of a sentence.
struct RunningFrame {
  std::string_view after;
  std::string_view rest;
};
constexpr RunningFrame kRunning[] = {{"、", "乙に通知する。"}, {"。", ""},    {"を", "確認する。"}, {"が", "ある。"},
                                     {"の", "規定による。"},   {"は", "ない。"}, {"に", "よる。"}};

// Whether the analyser ends a token where the wording ends (else the wording
// and what follows read as another word: また + は is または).
// With `merged`, the tokens after the base definitions merged them (に + は
// is one token には).
bool ends_a_token(const std::string& line, std::size_t byte_end, bool merged = false) {
  auto tokens = merged ? analyser().tokens(line) : analyser().raw_tokens(line);
  if (!tokens.ok()) return false;
  std::size_t at = 0;
  for (const auto& t : *tokens) {
    at += t.surface_text().size();
    if (at == byte_end) return true;
  }
  return false;
}

TEST(PairRules, NoRuleReportsASuggestedWordingInRunningText) {
  auto built = word_usage::linter::WordUsageLint::create();
  ASSERT_TRUE(built.ok());
  auto rows = parse_pair_table(read_file(kTable));
  ASSERT_TRUE(rows.ok()) << rows.error();
  const std::string lead = "甲は、";
  std::set<std::string> found;
  for (const PairRow& row : *rows) found.insert(row.found);
  std::size_t checked = 0;
  for (const PairRow& row : *rows) {
    for (const RunningFrame& frame : kRunning) {
      const std::string after = row.suggested + std::string(frame.after) + std::string(frame.rest);
      const std::string line = lead + after;
      if (!ends_a_token(line, lead.size() + row.suggested.size())) continue;
      // The wording and what follows spell a found wording (また + は is または).
      if (std::any_of(found.begin(), found.end(), [&](const std::string& f) {
            return f.size() > row.suggested.size() && after.rfind(f, 0) == 0;
          }))
        continue;
      ++checked;
      const std::uint64_t start = chars_of(lead);
      const std::uint64_t end = start + chars_of(row.suggested);
      for (const lint_core::Lint& l : findings_on(**built, line)) {
        // The punctuation rules judge the marks the frame puts after a word
        // (ただし takes a comma), not the word.
        if (l.message.rfind("JsYy91", 0) == 0 || l.message.rfind("JsYy92", 0) == 0) continue;
        EXPECT_FALSE(l.span.start < end && l.span.end > start) << line << ": " << l.message << " on " << l.word;
      }
    }
  }
  EXPECT_GT(checked, rows->size() * 5);
}

// Whether the analyser reads a wording on its own as a noun or an adjectival noun.
bool noun_wording(const std::string& wording) {
  auto tokens = analyser().tokens(wording);
  if (!tokens.ok() || tokens->empty() || tokens->back().feature_list().empty()) return false;
  const std::string& code = tokens->back().feature_list()[0];
  return !code.empty() && (code[0] == 'N' || code[0] == 'L');
}

TEST(PairRules, EveryFoundWordingReportsInRunningText) {
  auto built = word_usage::linter::WordUsageLint::create();
  ASSERT_TRUE(built.ok());
  auto rows = parse_pair_table(read_file(kTable));
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::size_t checked = 0;
  for (const PairRow& row : *rows) {
    if (context_lines().count(row.found) != 0) continue;  // reported only in its own sentence (above)
    const std::string message = pair_message(row);
    // A noun takes every particle; any other word is tried before を and a comma.
    const bool noun = row.forms.empty() && noun_wording(row.found);
    for (const RunningFrame& frame : kRunning) {
      if (!noun && frame.after != "を" && frame.after != "、") continue;
      const bool listed = std::find(row.followers.begin(), row.followers.end(), frame.after) != row.followers.end();
      if (!row.followers.empty() && listed == row.followers_excluded) continue;
      const std::string line = "甲は、" + row.found + std::string(frame.after) + std::string(frame.rest);
      if (!ends_a_token(line, std::string("甲は、").size() + row.found.size(), true)) continue;
      EXPECT_TRUE(contains(messages_on(**built, line), message)) << line;
      ++checked;
    }
  }
  EXPECT_GT(checked, rows->size() * 2);
}

TEST(PairRules, CorrectLegalWritingReportsNoPair) {
  auto built = word_usage::linter::WordUsageLint::create();
  ASSERT_TRUE(built.ok());
  // Verbs whose stem forms are letters of a reported noun, the official
  // spellings themselves, and words that share letters with a found wording.
  for (const char* line : {
           "甲は、乙に対し、本契約を取り消し、又は解除することができる。",
           "乙は、代金を指定の口座に払い込み、その旨を甲に通知する。",
           "甲は、帳簿を事務所に備え付け、乙の求めに応じて閲覧させる。",
           "乙は、甲から預かった物品を善良な管理者の注意をもって取り扱い、保管する。",
           "甲は、本件業務を引き受け、誠実に遂行する。",
           "甲は、裁判所に申し立て、その決定を得る。",
           "甲及び乙は、協議の上、細目を取り決め、書面に記載する。",
           "乙は、第三者に対し、権利を譲り渡し、又は担保に供してはならない。",
           "甲は、乙の事業所に立ち入り、検査することができる。",
           "甲は、事情を物語る資料を提出する。",
           "乙は、申込書に記名押印し、見積書とともに提出する。",
           "前項の手続は、書面により行い、未払の賃金及び前払金を精算する。",
           "甲は、取消し、取扱い、引受け又は払込みについて定める。",
           "当該申出があったときは、遅滞なく対応する。",
           "甲は、乙と共に調査を行い、両者は共に誠実に協議する。",
           "何人も、これを妨げてはならない。",
           "そのほかの事項は、現在のところ定めない。",
           "乙は、来る三月一日に説明会を開催し、去る二月一日の通知を撤回する。",
           "甲は、損害が生じるおそれがあるときは、直ちに通知する。",
           "これらの規定は、前項の場合に準用する。",
           "隣の土地の所有者及び隣り合う土地の所有者と協議する。",
           "甲は、南を向いている。",
           "乙は、甲の代わりに出席し、甲の居所を調査する。",
           "甲が出来高に応じて支払い、乙は出来上がった成果物を納入する。",
           "甲は、相手方の居住地を管轄する裁判所に訴えを提起する。",
           "意味が二様にとれる。",
           "成年被後見人、被保佐人、看護師及び保育士",
           "破産手続開始の決定を受け、又は金融商品取引法に違反したとき",
           "甲は、当該株式を買い取り、又は買い戻し、端数を切り捨て、期日を繰り上げる。",
           "乙は、工事を請け負い、手形を割り引き、設備を据え付け、従業員を雇い入れる。",
           "前項の趣旨に鑑み、本契約は締結日に遡って適用する。",
           "心がけるべき事項、崖崩れのおそれ、膝及び肘の保護",
           "拘禁刑以上の刑、特別支援学校、女性相談支援センター、介護老人保健施設",
           "国家公務員の育児休業等に関する法律",
       }) {
    for (const std::string& m : messages_on(**built, line)) EXPECT_EQ(m.find("」⇒「"), std::string::npos) << line << "\n" << m;
  }
}

bool has_code(const std::vector<std::string>& messages, const std::string& code) {
  for (const std::string& m : messages)
    if (m.rfind(code + ",", 0) == 0) return true;
  return false;
}

TEST(PunctuationRules, EachCodeOnItsLinesOnly) {
  auto built = word_usage::linter::WordUsageLint::create();
  ASSERT_TRUE(built.ok());
  struct Case {
    const char* code;
    std::vector<std::string> reported;
    std::vector<std::string> quiet;
  };
  const std::vector<Case> cases = {
      {"JsYy9104", {"。甲は乙に通知する。"}, {"甲は乙に通知する。"}},
      // A line ending in a verb without 。; headings and lists end otherwise.
      {"JsYy9102", {"甲は乙に通知する", "乙は代金を支払った"}, {"甲は乙に通知する。", "第一条（目的）", "甲及び乙"}},
      {"JsYy9105", {"、甲は乙に通知する。", "、、"}, {"甲は、乙に通知する。"}},
      {"JsYy9114", {"，甲は乙に通知する。"}, {"甲は乙に通知する。", "、甲は乙に通知する。"}},
      {"JsYy9106", {"甲は（。乙）に通知する。", "「。」"}, {"甲は（乙）に通知する。"}},
      {"JsYy9108", {"甲は乙に通知する。。", "甲は、、乙に通知する。", "甲は、。", "甲は。、乙"},
       {"甲は、乙に通知する。"}},
      {"JsYy9113", {"甲は乙に通知し、"}, {"甲は乙に通知し、丙に報告する。", "甲は乙に通知する。"}},
      {"JsYy9116", {"甲は乙に通知し，"}, {"甲は乙に通知し、", "甲は乙に通知し，丙に報告する。"}},
      {"JsYy9109", {"甲は乙に通知する事。", "通知した時。", "甲は乙に通知する事"},
       {"甲は乙に通知すること。", "通知したとき。", "甲は工事の時期を通知する。", "その時。"}},
      {"JsYy9117", {"甲，乙及び丙"}, {"甲、乙及び丙", "金１，０００円"}},
      // Written so that it never reports (its classes test no feature of a token).
      {"JsYy9120", {}, {"金１、０００円", "１、２"}},
      {"JsYy9122", {"ただし甲は乙に通知する。"}, {"ただし、甲は乙に通知する。", "前項ただし書の規定"}},
      {"JsYy9123", {"この場合において甲は乙に通知する。"},
       {"この場合において、甲は乙に通知する。", "この場合においては、甲は乙に通知する。"}},
      {"JsYy9124", {"この場合においては甲は乙に通知する。"}, {"この場合においては、甲は乙に通知する。"}},
      {"JsYy9112", {"甲は（乙、）に通知する。"}, {"甲は（乙）、丙に通知する。"}},
      {"JsYy9115", {"甲は（乙，）に通知する。"}, {"甲は（乙、）に通知する。"}},
      {"JsYy9202", {"甲は「乙に通知する。", "甲は乙」に通知する。"}, {"甲は「乙」に「丙「丁」」を通知する。"}},
      {"JsYy9203", {"甲は（乙に通知する。", "甲は乙）に通知する。", "（（甲）"},
       {"甲は（乙（丙））に通知する。", "（１）甲は乙に通知する。"}},
      {"JsYy9204", {"甲は〔乙に通知する。", "甲は乙〕に通知する。"}, {"甲は〔乙〔丙〕〕に通知する。"}},
      {"JsYy9205", {"甲は｛乙に通知する。", "甲は乙｝に通知する。"}, {"甲は｛乙｛丙｝｝に通知する。"}},
      {"JsYy9201", {"甲は（）に通知する。", "「」", "〔〕", "｛｝"}, {"甲は（乙）に通知する。", "「甲」"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (const std::string& line : c.reported) EXPECT_TRUE(has_code(messages_on(**built, line), c.code)) << line;
    for (const std::string& line : c.quiet) EXPECT_FALSE(has_code(messages_on(**built, line), c.code)) << line;
  }
}

TEST(PunctuationRules, DeepBracketsGetNoFindings) {
  auto built = word_usage::linter::WordUsageLint::create();
  ASSERT_TRUE(built.ok());
  for (const char* open : {"（", "〔", "｛"}) {
    SCOPED_TRACE(open);
    // Each bracket a token of its own, as a run of marks would be one token.
    std::vector<word_usage::matcher::Token> tokens;
    auto one = analyser().raw_tokens(std::string(open) + "甲");
    ASSERT_TRUE(one.ok());
    lint_core::Line line;
    for (int i = 0; i < 100000; ++i) {
      line.text += std::string(open) + "甲";
      for (const auto& t : *one) {
        word_usage::matcher::Token copy = t;
        copy.index = line.tokens.size();
        line.tokens.push_back(std::move(copy));
      }
    }
    // The matcher cannot finish the line: no findings, and no failure.
    lint_core::LintContext context;
    ASSERT_TRUE((*built)->check_line(context, line).ok());
    EXPECT_TRUE(std::any_cast<const lint_core::WordUsageOutput&>(context.outputs.at("youjiyougo")).lints.empty());
  }
}

}  // namespace
}  // namespace word_usage::pairs
