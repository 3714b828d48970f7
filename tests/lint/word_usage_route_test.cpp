// /lint/youjiyougo through the real server, the embedded dictionary and the
// built-in word-usage rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"

namespace {

using nima_test::ServerProcess;
using nlohmann::json;

class WordUsageRouteTest : public nima_test::SharedServerTest<WordUsageRouteTest> {
 protected:

  static json answer(const json& texts, const std::string& lint_id = "y1") {
    auto r = nima_test::post_json(*server_, "/lint/youjiyougo", json{{"lintId", lint_id}, {"texts", texts}}.dump());
    EXPECT_EQ(r.status, 200) << r.error;
    return json::parse(r.body, nullptr, false);
  }
  // The word-usage findings of a successful answer.
  static json lints(const json& texts) {
    json body = answer(texts);
    EXPECT_EQ(body.value("status", ""), "success") << body.dump();
    const json& output = body["result"]["youjiyougo"];
    return output.is_null() ? output : output["lints"];
  }

};

json finding(const char* name, int block, int start, int end, const std::string& message, const std::string& word) {
  return {{"name", name},
          {"span", {{"block", block}, {"start", start}, {"end", end}}},
          {"level", "Warning"},
          {"message", message},
          {"word", word}};
}

constexpr const char* kHeadPeriod = "JsYy9104, 文頭に句点「。」があります。";
constexpr const char* kBrackets = "JsYy9202, 開きカギ括弧”「”と閉じカギ括弧”」”の数が合っていません。";

TEST_F(WordUsageRouteTest, FullStopAtTheHeadOfALine) {
  json body = answer({"。テスト"});
  ASSERT_EQ(body.value("status", ""), "success") << body.dump();
  const json& result = body["result"];
  ASSERT_EQ(result.size(), 9u) << result.dump();
  for (const auto& [key, value] : result.items()) {
    if (key != "youjiyougo") {
      EXPECT_TRUE(value.is_null()) << key;
    }
  }
  EXPECT_EQ(result["youjiyougo"],
            (json{{"lints", json::array({finding("句点始端チェック", 0, 0, 4, kHeadPeriod, "。テスト")})}}));

  // The same line among other texts: the remembered findings, moved to each
  // block and line.
  EXPECT_EQ(lints({"。テスト", "テスト\n。テスト"}),
            (json::array({finding("句点始端チェック", 0, 0, 4, kHeadPeriod, "。テスト"),
                          finding("句点始端チェック", 1, 4, 8, kHeadPeriod, "。テスト")})));
}

TEST_F(WordUsageRouteTest, EachGivenRuleSetReports) {
  struct Case {
    const char* text;
    json expected;
  };
  const Case cases[] = {
      {"銃一挺を保管する。",
       json::array({finding("誤用語チェック", 0, 1, 3,
                            "JsYy5201, 「一挺」⇒「一丁」 常用漢字表にない漢字を同音の漢字で書きかえます。", "一挺")})},
      {"「甲の規定による。", json::array({finding("鉤括弧チェック", 0, 0, 1, kBrackets, "「")})},
      {"甲の「乙", json::array({finding("鉤括弧チェック", 0, 2, 3, kBrackets, "「")})},
      {"乙は「甲」に通知する",
       json::array({finding("行末チェック", 0, 8, 10, "JsYy9102, 「する」句点「。」が必要です。", "する")})},
      {"世間並みの報酬を支払う。",
       json::array({finding("誤用語チェック", 0, 0, 4,
                            "JsYy1207, 「並み」⇒「並」 読み間違えるおそれのない場合は、送り仮名を省くことができます。",
                            "世間並み")})},
      {"畳表には藺を用いる。",
       json::array({finding("誤用語チェック", 0, 4, 6, "JsYy9401, 「藺」は常用漢字外です。", "藺を")})},
      // Nothing found: the rule's output is left out of the result.
      {"本契約は、甲と乙の間で締結される。", nullptr},
      {"「甲」は「乙」を「丙」と呼ぶ。", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lints({c.text}), c.expected);
  }
}

TEST_F(WordUsageRouteTest, ALineTheMatcherCannotFinishLosesOnlyItsFindings) {
  // 1,000 brackets nested and never closed: past the matcher's depth bound.
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "（甲";
  json body = answer({"「甲の規定による。", deep, "。テスト"}, "deep");
  ASSERT_EQ(body.value("status", ""), "success") << body.dump().substr(0, 300);
  EXPECT_EQ(body["result"]["youjiyougo"]["lints"],
            (json::array({finding("鉤括弧チェック", 0, 0, 1, kBrackets, "「"),
                          finding("句点始端チェック", 2, 0, 4, kHeadPeriod, "。テスト")})));
  EXPECT_TRUE(server_->wait_for_log("WARN word-usage check of a line could not finish; the line has no findings block=1"));
  // The line alone: answered, without findings.
  EXPECT_EQ(lints({deep}), nullptr);
  // The service goes on.
  EXPECT_EQ(lints({"「甲の規定による。"}), (json::array({finding("鉤括弧チェック", 0, 0, 1, kBrackets, "「")})));
}

constexpr const char* kRound = "JsYy9203, 開き括弧”（”と閉じ括弧”）”の数が合っていません。";

std::string outside(const std::string& word) { return "JsYy9401,「" + word + "」は常用漢字外です。"; }

// Correct contract text that the rules once reported, and the reply each line
// gets now: nothing where the text is right, and the finding where it is not.
TEST_F(WordUsageRouteTest, CorrectTextIsSilentAndFaultsStillReported) {
  struct Row {
    std::string text;
    json expected;  // the findings of the line as the only text, or null for none
  };
  const std::string nbsp = "\u00A0";
  const std::string zero_width = "\u200B";
  const Row rows[] = {
      // Brackets counted on every bracket character, wherever the analyser
      // glues it (.（ /） ）①).
      {"XYZ Co., Ltd.（以下「乙」という。）は、本契約を締結する。", nullptr},
      {"当社は、その内容を当社のウェブサイト（https://www.example.co.jp/notice/）に掲載する。", nullptr},
      {"第１項（２）①の障害対応に引き継ぐ。", nullptr},
      {"（「https://www.example.co.jp/terms/」に掲載するもの）", nullptr},
      {"有機緑茶ティーバッグ（20袋入り）　¥480　１ケース24個入り", nullptr},
      // Unbalanced: reported at the bracket where matching stopped.
      {"XYZ Co., Ltd.（以下「乙」という。は、本契約を締結する。",
       json::array({finding("丸括弧チェック", 0, 13, 14, kRound, "（")})},
      {"当社のウェブサイト（https://www.example.co.jp/notice/に掲載する。",
       json::array({finding("丸括弧チェック", 0, 9, 10, kRound, "（")})},
      {"第１項２）①の障害対応に引き継ぐ。", json::array({finding("丸括弧チェック", 0, 4, 5, kRound, "）")})},
      {"「https://www.example.co.jp/terms/に掲載するもの",
       json::array({finding("鉤括弧チェック", 0, 0, 1, kBrackets, "「")})},
      // Names are written as their bearers write them.
      {"代表取締役　髙橋　浩", nullptr},
      {"代表取締役　澤田　淳", nullptr},
      {"連絡窓口　鵜飼　真理子", nullptr},
      {"株式会社𠮷野家", nullptr},
      {"代表取締役　岡﨑　大輔", nullptr},
      // With or without the space between surname and given name.
      {"代表取締役　髙橋一郎", nullptr},
      {"代表取締役　髙橋　一郎", nullptr},
      {"𠮷野健太は、本契約に署名する。", nullptr},
      {"髙橋一郎は、本契約に署名する。", nullptr},
      {"代表取締役　𠮷田一郎", nullptr},
      {"乙　京都府京都市下京区四条通烏丸東入長刀鉾町２０番地", nullptr},
      // Signs, punctuation and Latin letters are not kanji.
      {"単価　¥480（税込¥528）、値引き　△¥20", nullptr},
      {"・第１号 • 第２号", nullptr},
      {"期間：２０２５年４月１日 – ２０２６年３月３１日", nullptr},
      {"本件の範囲 — 別紙のとおり", nullptr},
      {"研究開発部　Ahmed Al‑Rashid", nullptr},
      {"株式会社カフェ・リュミエール（Café Lumière K.K.）", nullptr},
      {"持分を各½とする。", nullptr},
      {"株式会社ABC" + nbsp + "本社", nullptr},
      // Still reported: kanji outside the table in common words, and
      // characters that print nothing.
      {"長良川の鵜飼を見学する。", json::array({finding("常用漢字外チェック", 0, 4, 6, outside("鵜飼"), "鵜飼")})},
      {"契約の雛形を用いる。", json::array({finding("常用漢字外チェック", 0, 3, 5, outside("雛形"), "雛形")})},
      {"窓から覗き込む。", json::array({finding("常用漢字外チェック", 0, 3, 5, outside("覗き"), "覗き")})},
      {"代表取締役　髙橋", json::array({finding("常用漢字外チェック", 0, 6, 8, outside("髙橋"), "髙橋")})},
      {"甲" + zero_width + "は、乙に通知する。",
       json::array({finding("常用漢字外チェック", 0, 1, 2, outside(zero_width), zero_width)})},
      // A wording another pair prescribes is never reported.
      {"三　差押え、仮差押え、仮処分又は競売の申立てがあったとき。", nullptr},
      // Nouns with な, に, だ.
      {"乙は、広汎な権限を有する。",
       json::array({finding("誤用語チェック", 0, 3, 6,
                            "JsYy3311, 「広汎」⇒「広範」 "
                            "常用漢字表により表記ができるようになりましたが、引き続きこちらの表記を用います。",
                            "広汎な")})},
      {"わが国の法令に準拠する。",
       json::array({finding("誤用語チェック", 0, 0, 3,
                            "JsYy2312, 「わが国」⇒「我が国」 この連体詞は、原則として漢字で書きます。", "わが国")})},
      {"肝心な点を確認する。",
       json::array({finding("誤用語チェック", 0, 0, 3,
                            "JsYy3312, 「肝心」⇒「肝腎」 同音同義語は、左記の語に統一して用います。", "肝心な")})},
      {"乙の杜撰な管理による損害",
       json::array({finding("誤用語チェック", 0, 2, 5,
                            "JsYy2112, 「杜撰」⇒「ずさん」 常用漢字表にない漢字です。仮名で書きます。", "杜撰な")})},
      // One line, one advice: 按分 after the statute convention only.
      {"費用は、持分に応じて按分する。",
       json::array({finding("誤用語チェック", 0, 10, 14,
                            "JsYy3314, 「按分」⇒「按（あん）分」 "
                            "常用漢字表にない漢字を用いた専門用語で、そのまま漢字を用いる場合は、振り仮名をつけます。",
                            "按分する")})},
      {"費用は、持分に応じて按（あん）分する。", nullptr},
      // Law titles cited correctly; the old title in running text still reported.
      {"薬事法等の一部を改正する法律（平成２５年法律第８４号）", nullptr},
      {"旧証券取引法の規定による。", nullptr},
      {"甲が行った取得については、旧証券取引法の規定による届出を要しない。", nullptr},
      {"証券取引法の規定による。",
       json::array(
           {finding("誤用語チェック", 0, 0, 5,
                    "JsYy7001, 「証券取引法」⇒「金融商品取引法」 法令に基づいた書き方に改めます。", "証券取引法")})},
      // さる of さる筋 is another word than the 去る of a date; あまり of 一年あまり is no adverb.
      {"さる筋から情報を得た。", nullptr},
      {"さる４月１日に通知した。",
       json::array({finding("誤用語チェック", 0, 0, 4,
                            "JsYy2312, 「さる」⇒「去る」 この連体詞は、原則として漢字で書きます。", "さる４月")})},
      {"一年あまりの間、協議を続けた。", nullptr},
      {"あまり多くない。",
       json::array({finding("誤用語チェック", 0, 0, 3,
                            "JsYy2302, 「あまり」⇒「余り」 この副詞は、原則として漢字で書きます。", "あまり")})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(lints({row.text}), row.expected);
  }
}

// A slip and a word outside the table stay found beside names written with
// and without a space, sent as one text per line or as one text of lines;
// a request sent twice gets the same answer, byte for byte.
TEST_F(WordUsageRouteTest, FindingsAlikeHoweverTheLinesAreSent) {
  const std::vector<std::string> lines = {
      "乙は、本件業務を行なう。", "代表取締役　髙橋一郎", "𠮷野健太は、本契約に署名する。",
      "窓から覗き込む。",         "代表取締役　髙橋　一郎", "髙橋一郎は、業務を行なう。",
  };
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  // Each finding as its line, its place in the line, word and message.
  const auto chars = [](std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  const auto listed = [&](const json& found, const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    if (found.is_null()) return out;
    for (const json& f : found) {
      const std::size_t block = f["span"]["block"].get<std::size_t>();
      std::string_view rest = texts.at(block);
      std::size_t line = block;
      std::size_t start = f["span"]["start"].get<std::size_t>();
      // A text of lines: step over each earlier line and its break.
      for (std::size_t brk = rest.find('\n'); brk != std::string_view::npos && start > chars(rest.substr(0, brk));
           brk = rest.find('\n')) {
        start -= chars(rest.substr(0, brk)) + 1;
        rest.remove_prefix(brk + 1);
        ++line;
      }
      out.push_back(std::to_string(line) + ":" + std::to_string(start) + " " + f["word"].get<std::string>() + " " +
                    f["message"].get<std::string>());
    }
    return out;
  };
  const std::vector<std::string> per_line = listed(lints(lines), lines);
  EXPECT_EQ(per_line, listed(lints({joined}), {joined}));
  const std::string slip = "「行なう」⇒「行う」";
  const std::vector<std::string> words = [&] {
    std::vector<std::string> w;
    for (const std::string& f : per_line) w.push_back(f.substr(0, f.find(' ', f.find(' ') + 1)));
    return w;
  }();
  EXPECT_EQ(words, (std::vector<std::string>{"0:8 行なう", "3:3 覗き", "5:9 行なう"})) << ::testing::PrintToString(per_line);
  for (const std::string& f : per_line) {
    if (f.find("行なう ") != std::string::npos) {
      EXPECT_NE(f.find(slip), std::string::npos) << f;
    }
  }

  const std::string request = json{{"lintId", "y2"}, {"texts", lines}}.dump();
  const auto first = nima_test::post_json(*server_, "/lint/youjiyougo", request);
  const auto second = nima_test::post_json(*server_, "/lint/youjiyougo", request);
  ASSERT_EQ(first.status, 200) << first.error;
  EXPECT_EQ(first.body, second.body);
}

// A correct contract corpus written in the style of real Japanese contracts
// (甲乙, articles with paragraphs and items, appendices, definitions, amounts
// with ¥ and △, URLs and company names in Latin letters, signature blocks
// with real-looking names, numbered lists). At most one finding per 100
// lines, each listed here with why it is right.
TEST_F(WordUsageRouteTest, CorrectContractCorpus) {
  std::ifstream in(WORD_USAGE_CORPUS_FILE);
  ASSERT_TRUE(in) << WORD_USAGE_CORPUS_FILE;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  ASSERT_GE(lines.size(), 1000u);
  struct Expected {
    const char* line_holds;  // a part of the line, unique in the corpus
    const char* word;
    const char* code;
    const char* why;
  };
  const Expected expected[] = {
      {"スレート葺２階建", "葺", "JsYy9401", "葺 is outside the common-use table; the building register's wording"},
      {"焙煎工程", "焙", "JsYy9401", "焙 is outside the table (焙煎); a drafter following it writes ばい煎"},
      {"乙：試料の提供、焙煎条件", "焙", "JsYy9401", "the same word in the research plan"},
      {"両者の間に齟齬がある", "齟齬", "JsYy9401", "齟 and 齬 are outside the table; statutes write そご or 食い違い"},
      {"設計図書に誤謬又は脱漏", "誤謬", "JsYy9401", "謬 is outside the table; the model clause is often rewritten 誤り"},
      {"限定するか否かの別　限定しない", "しない", "JsYy9102",
       "an item ending in a predicate takes a full stop in statute drafting (…限定しない。)"},
      {"第７条（費用の按分）", "按分）", "JsYy3314",
       "the heading is the first use of 按分, which the statute convention writes with its reading, 按（あん）分"},
  };
  json texts = json::array();
  for (const std::string& l : lines) texts.push_back(l);
  json found = lints(texts);
  if (found.is_null()) found = json::array();
  EXPECT_LE(found.size() * 100, lines.size()) << found.dump();
  std::vector<bool> seen(std::size(expected), false);
  for (const json& f : found) {
    const std::size_t block = f["span"]["block"].get<std::size_t>();
    ASSERT_LT(block, lines.size());
    const std::string word = f.value("word", "");
    const std::string message = f.value("message", "");
    bool listed = false;
    for (std::size_t k = 0; k < std::size(expected); ++k) {
      if (lines[block].find(expected[k].line_holds) != std::string::npos && word == expected[k].word &&
          message.rfind(expected[k].code, 0) == 0) {
        listed = !seen[k];
        seen[k] = true;
        break;
      }
    }
    EXPECT_TRUE(listed) << "unexpected finding on line " << block + 1 << ": " << lines[block] << "\n" << f.dump();
  }
  for (std::size_t k = 0; k < std::size(expected); ++k)
    EXPECT_TRUE(seen[k]) << "no longer found: " << expected[k].line_holds << " (" << expected[k].why << ")";
}

}  // namespace
