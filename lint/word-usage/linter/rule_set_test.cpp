// The built-in rule set as a whole: the given sets stay as written, every
// message has the form its code prescribes, and the catch-all reports exactly
// the characters outside the allowed list.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lint/core/outputs.hpp"
#include "lint/word-usage/rule-language/environment.hpp"
#include "lint/word-usage/linter/embedded.hpp"
#include "lint/word-usage/linter/linter.hpp"
#include "lint/word-usage/matcher/test_tokens.hpp"
#include "platform/text/utf8.hpp"

namespace word_usage::linter {
namespace {

using lint_core::Lint;
using lint_core::LintContext;
using namespace word_usage::matcher::testing;

// How a code's messages read after "code, ".
enum class Form {
  Fixed,    // the text alone
  // joined() writes the `matched` part as the byte \x01, so a rule of this form reads "「\x01」" and
  // then the row's first text. A word spelled out between the brackets does not count as this
  // form.
  Matched,  // "「" matched "」" and the text
  // The space is an ideographic one for JsYy1214 and JsYy1705 and an ASCII one for the other
  // codes. form_problem makes that choice from the code; the row does not carry it.
  Pair,     // 「found」⇒「suggested」, a space and one of the texts
  Word,     // 「word」 and the text
};

// One code and what its messages may say. Fixed, Pair and Word accept any entry of `texts`, as a
// whole; Matched reads texts[0] alone, so `texts` must not be empty there.
struct CodeRow {
  const char* code;
  Form form;
  std::vector<std::string> texts;
};

// The form each code prescribes, one row a code. The vector is built on the first call and then
// lives unchanged to the end of the process, which lets the form test keep pointers to its rows.
// That test also expects exactly 82 distinct codes, so adding or removing a row means changing the
// number there.
const std::vector<CodeRow>& code_table() {
  static const std::vector<CodeRow> rows = {
      {"JsYy9104", Form::Fixed, {"文頭に句点「。」があります。"}},
      {"JsYy9105", Form::Fixed, {"文頭に読点「、」があります。"}},
      {"JsYy9106", Form::Fixed, {"開き括弧の直後に句点「。」があります。"}},
      {"JsYy9108", Form::Fixed, {"句読点が連続しています。"}},
      {"JsYy9113", Form::Fixed, {"文章が読点「、」で終わっています。"}},
      {"JsYy9114", Form::Fixed, {"「，」文頭に読点「，」があります。"}},
      {"JsYy9116", Form::Fixed, {"「，」文章が読点「，」で終わっています。"}},
      {"JsYy9109", Form::Fixed, {"文末の「こと」、「とき」はひらがなで書いてください。"}},
      {"JsYy9117", Form::Fixed, {"「，」読点として「、」ではなく「，」が使用されています。"}},
      {"JsYy9120", Form::Matched, {"桁区切り字句の読点として「，」ではなく「、」が使用されています。"}},
      {"JsYy9122", Form::Fixed, {"「ただし」接続詞「ただし」の後に読点が必要です。"}},
      {"JsYy9123", Form::Fixed, {"「この場合において」接続詞「この場合において」の後に読点が必要です。"}},
      {"JsYy9124", Form::Fixed, {"「この場合においては」接続詞「この場合においては」の後に読点が必要です。"}},
      {"JsYy9102", Form::Matched, {"句点「。」が必要です。"}},
      {"JsYy9101", Form::Matched, {"句点「。」が不要です。"}},
      {"JsYy9112", Form::Fixed, {"読点「、」は閉じ括弧の後ろに付けてください。"}},
      {"JsYy9115", Form::Fixed, {"「，」読点「，」は閉じ括弧の後ろに付けてください。"}},
      {"JsYy9202", Form::Fixed, {"開きカギ括弧”「”と閉じカギ括弧”」”の数が合っていません。"}},
      {"JsYy9203", Form::Fixed, {"開き括弧”（”と閉じ括弧”）”の数が合っていません。"}},
      {"JsYy9204", Form::Fixed, {"開き亀甲括弧”〔”と閉じ亀甲括弧”〕”の数が合っていません。"}},
      {"JsYy9205", Form::Fixed, {"開き中括弧”｛”と閉じ中括弧”｝”の数が合っていません。"}},
      {"JsYy9201", Form::Fixed, {"括弧の中が空です。"}},
      {"JsYy1205", Form::Pair, {"活用のある語から転じていない名詞は送り仮名を付けません。"}},
      {"JsYy1206", Form::Pair, {"活用のある語から転じた名詞及び活用のある語に「さ」「み」「げ」などの接尾語が付いて名詞になったものは、もとの語の送り仮名の付け方によって送ります。"}},
      {"JsYy1207", Form::Pair, {"読み間違えるおそれのない場合は、送り仮名を省くことができます。"}},
      {"JsYy1208", Form::Pair, {"副詞・連体詞・接続詞は、最後の音節を送ります。"}},
      {"JsYy1209", Form::Pair, {"複合の語の送り仮名は、その複合の語を書き表す漢字の、それぞれの音訓を用いた単独の語の送り仮名の付け方によります。"}},
      {"JsYy1211", Form::Pair, {"複合の語ですが、慣例に従って、送り仮名は付けません。"}},
      {"JsYy1212", Form::Pair, {"２字又は３字送ります。"}},
      {"JsYy1213", Form::Pair, {"送り仮名を付けません。"}},
      {"JsYy1214", Form::Pair, {"左記のように送り仮名を付けます。"}},
      {"JsYy1705", Form::Pair, {"活用のある語から転じていない名詞は送り仮名を付けません。"}},
      {"JsYy2101", Form::Pair, {"日常一般に使われている言葉を用います。"}},
      {"JsYy2102", Form::Pair, {"使い方の古い言葉を使わず、一般に使われている言葉を用います。"}},
      {"JsYy2103", Form::Pair, {"言いにくい言葉を使わず、口調のよい言葉を用います。"}},
      {"JsYy2104", Form::Pair, {"音読する言葉はなるべく避け、耳で聞いて意味のすぐわかる言葉を用います。"}},
      {"JsYy2105", Form::Pair, {"音読する言葉で、意味が二様にとれるものは、なるべく避けます。"}},
      {"JsYy2106", Form::Pair, {"複数の漢語でできている長い言葉は、無理のない略し方にします。"}},
      {"JsYy2108", Form::Pair, {"外国の地名・人名及び外来語は、カタカナ書きにします。"}},
      {"JsYy2110", Form::Pair, {"常用漢字表にない動植物の名称です。"}},
      {"JsYy9401", Form::Word, {"は常用漢字外です。"}},
      {"JsYy2112", Form::Pair, {"常用漢字表にない漢字です。仮名で書きます。"}},
      {"JsYy2113", Form::Pair, {"常用漢字表にない漢字です。意味の似た漢字で書きかえます。"}},
      {"JsYy2114", Form::Pair, {"常用漢字表にない漢字です。同じ意味の漢語を用います。"}},
      {"JsYy2115", Form::Pair, {"常用漢字表にない漢字です。日常一般に使われている言葉で言いかえます。"}},
      {"JsYy2301", Form::Pair, {"この代名詞は、原則として漢字で書きます。"}},
      {"JsYy2302", Form::Pair, {"この副詞は、原則として漢字で書きます。"}},
      {"JsYy2303", Form::Pair, {"この副詞は、原則として仮名で書きます。"}},
      {"JsYy2304", Form::Pair, {"この接頭語が付く語を漢字で書く場合は、原則として漢字で書きます。"}},
      {"JsYy2305", Form::Pair, {"この接頭語が付く語を仮名で書く場合は、原則として仮名で書きます。"}},
      {"JsYy2306", Form::Pair, {"この接尾語は、原則として仮名で書きます。"}},
      {"JsYy2307", Form::Pair, {"この接続詞は、原則として仮名で書きます。"}},
      {"JsYy2308", Form::Pair, {"この接続詞は、原則として漢字で書きます。"}},
      {"JsYy2309", Form::Pair, {"この助動詞及び助詞は、仮名で書きます。"}},
      {"JsYy2310", Form::Pair, {"このような用い方のときは、原則として仮名で書きます。"}},
      {"JsYy2311", Form::Pair, {"接続詞として用いる場合は、原則としてひらがなで書きます。"}},
      {"JsYy2312", Form::Pair, {"この連体詞は、原則として漢字で書きます。"}},
      {"JsYy3301", Form::Pair, {"表に記入したり記号的に用いたりする場合には、原則として送り仮名を省きます。"}},
      {"JsYy3302", Form::Pair, {"活用のない語で読み間違えるおそれのない語については、送り仮名を省きます。"}},
      {"JsYy3303", Form::Pair, {"慣用語ですので、送り仮名は付けません。"}},
      {"JsYy3310", Form::Pair, {"常用漢字表により漢字で表記することとなりました。"}},
      {"JsYy3311", Form::Pair, {"常用漢字表により表記ができるようになりましたが、引き続きこちらの表記を用います。"}},
      {"JsYy3312", Form::Pair, {"同音同義語は、左記の語に統一して用います。"}},
      {"JsYy3313", Form::Pair, {"常用漢字表にあるものであっても、仮名で表記するものとされています。"}},
      {"JsYy3314", Form::Pair, {"常用漢字表にない漢字を用いた専門用語で、そのまま漢字を用いる場合は、振り仮名をつけます。"}},
      {"JsYy3315", Form::Pair, {"常用漢字表にない漢字です。仮名で表記するものとされています。"}},
      {"JsYy3316", Form::Pair, {"常用漢字表にない漢字を同音の漢字で書きかえます。仮名書きにする際、一部分だけを仮名に改める方法はできるだけ避けます。"}},
      {"JsYy3317", Form::Pair, {"漢字を用いた方がわかりやすい部分は漢字にします。"}},
      {"JsYy3320", Form::Pair, {"「法令における漢字使用等について」では、特別な理由がある場合以外は用いないとされています。"}},
      {"JsYy4201", Form::Pair, {"このように送り仮名を付けます。出典文献名：昭和五十六年　文部省公用文送り仮名用例集"}},
      {"JsYy4301", Form::Pair, {"常用漢字表にない漢字のため、標準的な書き方に改めます。"}},
      {"JsYy4101", Form::Pair, {"常用漢字表にない漢字のため、標準的な書き方に改めます。", "常用漢字表にない音訓が使用されているため、標準的な書き方に改めます。"}},
      {"JsYy4102", Form::Pair, {"常用漢字表にない音訓が使用されているため、標準的な書き方に改めます。", "常用漢字表にない漢字及び音訓のため、標準的な書き方に改めます。"}},
      {"JsYy4304", Form::Pair, {"ひらがなに改めます。"}},
      {"JsYy4306", Form::Pair, {"「文部省用字用語例」の「書き表し方」に拠ります。"}},
      {"JsYy5201", Form::Pair, {"常用漢字表にない漢字を同音の漢字で書きかえます。"}},
      {"JsYy6101", Form::Pair, {"「特殊な語句に関する例規」で改め例が記述されています。出典文献名：法令審査事務提要（内閣法制局）"}},
      {"JsYy6203", Form::Pair, {"漢字で書きます。出典文献名：法令審査事務提要（内閣法制局）"}},
      {"JsYy6205", Form::Pair, {"一つの語を繰り返して用いるときは、繰返し符号「々」を用います。出典文献名：法令審査事務提要（内閣法制局）"}},
      {"JsYy6301", Form::Pair, {"「法令における当用漢字の音訓使用及び送り仮名の付け方」に関する質疑応答の改め例です。出典文献名：法令審査事務提要（内閣法制局）"}},
      {"JsYy6502", Form::Pair, {"当用漢字表及び同音訓表にないときは、同音の漢字に書きかえます。出典文献名：法令審査事務提要（内閣法制局）"}},
      {"JsYy7001", Form::Pair, {"法令に基づいた書き方に改めます。"}},
  };
  return rows;
}

// The sets every later rule builds on, exactly as they were given.
const std::vector<std::pair<std::string, std::string>>& given_files() {
  // Each raw string starts right after its opening parenthesis and runs to the line break before
  // the closing one. Indentation, the final line break and the backslash in `\,` are therefore all
  // part of what is compared with the embedded text.
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"00-common.yy", R"yy(set 共通定義 {
    pub enum 句点 ["。"];
    pub enum 読点 ["、"];
    pub enum 読点（全角） ["，"];
    pub class 行頭 { "品詞": "BOS" };
    pub class 行末 { "品詞": "EOS" };
    pub condition 非行末: !行末;
    pub condition 非句点: !句点;
    pub condition 非句点非行末: !句点 && !行末;
    pub condition 非読点: !読点;
    pub condition 非読点非行末: !読点 && !行末;
    pub condition 非読点全角: !読点（全角）;
    pub condition 非読点全角非行末: !読点（全角） && !行末;
}
)yy"},
      {"01-adverb-forms.yy", R"yy(set {
    class 副詞 { "品詞": "N" };
    enum 活用 ["届け出", "届け出て"];
    pub condition 副詞活用: 副詞 && 活用;
}
)yy"},
      {"JsYy1207.yy", R"yy(set {
    enum 特定用語 ["並み"];
    condition 特定漢字: %特定用語;
    phrase 誤用語組合せ: 特定漢字;
    message 誤用語チェック: 誤用語組合せ -> "JsYy1207, 「並み」⇒「並」 読み間違えるおそれのない場合は、送り仮名を省くことができます。";
}
)yy"},
      {"JsYy5201.yy", R"yy(set {
    phrase 誤用語組合せ: "一" "挺";
    message 誤用語チェック: 誤用語組合せ -> "JsYy5201, 「一挺」⇒「一丁」 常用漢字表にない漢字を同音の漢字で書きかえます。";
}
)yy"},
      {"JsYy9102.yy", R"yy(set JsYy9102 句点「。」が必要です。 {
    class 動詞する { "品詞": "D" };
    condition 非句読点終端動詞: 非句点非行末 && 動詞する;
    phrase 非句点終端: 非句読点終端動詞+ $;
    message 行末チェック: 非句点終端 -> "JsYy9102, " "「" matched "」" "句点「。」が必要です。";
}
)yy"},
      {"JsYy9104.yy", R"yy(set JsYy9104 文頭に句点「。」があります。 {
    phrase 句点始端: ^ (句点)+ 非行末* $;
    message 句点始端チェック: 句点始端 -> "JsYy9104, 文頭に句点「。」があります。";
}
)yy"},
      {"JsYy9202.yy", R"yy(set JsYy9202\, 開きカギ括弧”「”と閉じカギ括弧”」”の数が合っていません。 {
    enum 鉤括弧 ["「", "」"];
    condition 非鉤括弧: !鉤括弧 && 非行末;
    phrase 鉤括弧対応: 非鉤括弧* "「" 鉤括弧対応+ "」" 非鉤括弧* / 非鉤括弧*;
    phrase 鉤括弧対応行: ^ 鉤括弧対応+ $;
    phrase 行頭開始: ^;
    condition 鉤括弧非対応行: !鉤括弧対応行 && 行頭開始;
    message 鉤括弧チェック: 鉤括弧非対応行 -> "JsYy9202, 開きカギ括弧”「”と閉じカギ括弧”」”の数が合っていません。";
}
)yy"},
      {"JsYy9401.yy", R"yy(set {
    enum 特定漢字（草） ["草"];
    condition 特定漢字以外: !特定漢字（草）;
    phrase 誤用語組合せ: "藺"+ 特定漢字以外;
    message 誤用語チェック: 誤用語組合せ -> "JsYy9401, 「藺」は常用漢字外です。";
}
)yy"},
  };
  return files;
}

// Flattens a message's parts into one string to compare. A part without text stands for `matched`
// and becomes \x01, which keeps it apart from written words. The JsYy9102 rule, for example, is
// written in several pieces and comes out as "JsYy9102, 「\x01」句点「。」が必要です。".
std::string joined(const word_usage::matcher::MessageRule& rule) {
  std::string text;
  for (const auto& part : rule.parts) text += part ? *part : std::string("\x01");  // \x01 marks `matched`
  return text;
}

// substr clamps its length to what is there, so an `s` shorter than the prefix compares unequal
// instead of throwing. An empty `s` is handled the same way.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Checks one message against its code's row; returns what is wrong, or "".
std::string form_problem(const CodeRow& row, std::string_view text) {
  // The space after the comma belongs to the head: "JsYy5201,「一挺」…" is rejected here, before its
  // form is looked at.
  const std::string head = std::string(row.code) + ", ";
  if (!starts_with(text, head)) return "does not start with \"" + head + "\"";
  // This substr cannot throw, since the check above has shown that `text` is at least as long as
  // the head. `rest` is a view into the caller's text, and the steps below shorten it from the
  // front as they accept each piece.
  std::string_view rest = text.substr(head.size());
  // Compares the whole remainder, so extra characters after an otherwise right explanation fail as
  // well.
  auto one_of_texts = [&](std::string_view tail) {
    for (const std::string& t : row.texts)
      if (tail == t) return true;
    return false;
  };
  // "「" word "」" at the front of rest; the word must be plain text.
  auto bracketed = [](std::string_view& s, std::string& word) {
    // On failure `s` stays as it was; on success it is moved past the closing bracket, which is
    // how the Pair case reads two words one after the other.
    if (!starts_with(s, "「")) return false;
    const std::size_t close = s.find("」");
    // Each bracket takes three bytes in UTF-8, so a closing bracket at byte 3 means there is
    // nothing between them. For 「一丁」 the closing bracket is at byte 9: the word is the six bytes
    // from 3, and twelve bytes are removed from `s`.
    if (close == std::string_view::npos || close == 3) return false;
    word = std::string(s.substr(3, close - 3));
    // The search above stops at the first closing bracket, so a nested opening one would end up
    // inside the word; that is refused. So is \x01, because Pair and Word messages must name their
    // words literally and not through `matched`.
    if (word.find("「") != std::string::npos || word.find('\x01') != std::string::npos) return false;
    s.remove_prefix(close + 3);
    return true;
  };
  std::string found, suggested;
  // Each case returns, and Pair and Word take the message apart strictly from left to right. The
  // first piece that is out of place decides the text returned, so a message with two faults shows
  // only the earlier one.
  switch (row.form) {
    case Form::Fixed:
      return one_of_texts(rest) ? "" : "not the code's fixed text";
    case Form::Matched:
      return rest == "「\x01」" + row.texts[0] ? "" : "not 「matched」 and the code's text";
    case Form::Word:
      if (!bracketed(rest, found)) return "no 「word」";
      return one_of_texts(rest) ? "" : "not the code's text after the word";
    case Form::Pair: {
      if (!bracketed(rest, found)) return "no 「found」";
      if (!starts_with(rest, "⇒")) return "no ⇒";
      rest.remove_prefix(std::string_view("⇒").size());
      if (!bracketed(rest, suggested)) return "no 「suggested」";
      // A suggestion equal to the word found would tell the writer to change nothing.
      if (found == suggested) return "found and suggested are the same";
      // row.code is a plain character pointer. The string_view on the other side makes this
      // compare the characters; two bare pointers would compare addresses.
      const bool wide = row.code == std::string_view("JsYy1214") || row.code == std::string_view("JsYy1705");
      // The ideographic space is three bytes long and the ASCII one a single byte, so the removal
      // below goes by space.size() and not by a constant.
      const std::string_view space = wide ? "　" : " ";
      if (!starts_with(rest, space)) return wide ? "no ideographic space" : "no space";
      rest.remove_prefix(space.size());
      return one_of_texts(rest) ? "" : "not one of the code's explanations";
    }
  }
  // Reached only with a value outside the enumerators, since each case above returns. A new Form
  // without a case of its own ends here and fails the test for its messages.
  return "unknown form";
}

// The catch-all's message as joined() gives it. It has no space after the comma, unlike "JsYy9401,
// 「X」…" of the rules for single characters, and that difference is what tells the two kinds apart
// throughout these tests.
constexpr std::string_view kCatchAll = "JsYy9401,「\x01」は常用漢字外です。";

// Looks only at the names listed in given_files(), so further embedded files may be added freely.
// A changed byte in a listed one fails, and the remaining ones are still compared.
TEST(EmbeddedRuleSet, GivenSetsUnchanged) {
  std::map<std::string, std::string_view> files;
  for (const EmbeddedRuleFile& file : embedded_rule_files()) files[std::string(file.name)] = file.text;
  for (const auto& [name, text] : given_files()) {
    SCOPED_TRACE(name);
    // Asked before the lookup below, because operator[] would insert an empty text for an unknown
    // name and the failure would then look like changed content. An absent name ends the whole
    // test here.
    ASSERT_TRUE(files.count(name));
    EXPECT_EQ(files[name], text);
  }
}

// Compiles the built-in rules, flattens each message and holds it against the row of its first
// eight characters. Compile errors and bad messages are recorded without stopping, so one run
// lists them all; only the two ASSERTs end it early.
TEST(EmbeddedRuleSet, EveryMessageHasItsCodesForm) {
  word_usage::rule_language::CompiledEnvironment env =
      word_usage::rule_language::Environment::compile("", word_usage::rule_language::load_source_text(embedded_rules()));
  for (const auto& error : env.errors) ADD_FAILURE() << error.message;
  // Holds pointers into the static table, not copies. Two rows with the same code would collapse
  // into one entry here, which the count below would show.
  std::map<std::string, const CodeRow*> rows;
  for (const CodeRow& row : code_table()) rows[row.code] = &row;
  ASSERT_EQ(rows.size(), 82u);

  std::map<std::string, int> counts;
  int catch_all = 0;
  for (const auto& rule : env.message_rules) {
    const std::string text = joined(rule);
    SCOPED_TRACE(text);
    // Must come before the code lookup. The catch-all also begins with JsYy9401, which has a row
    // of its own, and form_problem would reject it there for the space it lacks.
    if (text == kCatchAll) {
      ++catch_all;
      continue;
    }
    ASSERT_GE(text.size(), 8u);
    const std::string code = text.substr(0, 8);
    auto row = rows.find(code);
    if (row == rows.end()) {
      ADD_FAILURE() << "code outside the table";
      continue;
    }
    // Counted before the form is checked, so the printed figures include messages whose form is
    // wrong.
    ++counts[code];
    EXPECT_EQ(form_problem(*row->second, text), "");
  }
  // A reworded catch-all no longer equals kCatchAll: it goes on to the table check, fails there,
  // and leaves this count at 0. A second copy of the rule gives 2.
  EXPECT_EQ(catch_all, 1);
  // The counts are for the record, not a target.
  for (const CodeRow& row : code_table()) std::printf("%s %d\n", row.code, counts[row.code]);
}

// Tests the checker itself, since form_problem accepting too much would make the test above pass
// for nothing. The rejected texts each change one piece of a good one: the kind of space, the
// space after the comma, an empty or repeated suggestion, the explanation, the brackets, or
// `matched` replaced by a literal word.
TEST(EmbeddedRuleSet, FormCheckRejectsMalformedMessages) {
  const CodeRow pair{"JsYy1214", Form::Pair, {"左記のように送り仮名を付けます。"}};
  // Differs from `pair` in needing an ASCII space: JsYy5201 is not among the two wide codes. The
  // same two spacings therefore appear below with opposite expectations.
  const CodeRow pair_narrow{"JsYy5201", Form::Pair, {"常用漢字表にない漢字を同音の漢字で書きかえます。"}};
  const CodeRow word{"JsYy9401", Form::Word, {"は常用漢字外です。"}};
  const CodeRow matched{"JsYy9102", Form::Matched, {"句点「。」が必要です。"}};
  struct Case {
    const CodeRow* row;
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {&pair, "JsYy1214, 「押え」⇒「押さえ」　左記のように送り仮名を付けます。", true},
      {&pair, "JsYy1214, 「押え」⇒「押さえ」 左記のように送り仮名を付けます。", false},
      {&pair_narrow, "JsYy5201, 「一挺」⇒「一丁」 常用漢字表にない漢字を同音の漢字で書きかえます。", true},
      {&pair_narrow, "JsYy5201, 「一挺」⇒「一丁」　常用漢字表にない漢字を同音の漢字で書きかえます。", false},
      {&pair_narrow, "JsYy5201,「一挺」⇒「一丁」 常用漢字表にない漢字を同音の漢字で書きかえます。", false},
      {&pair_narrow, "JsYy5201, 「一挺」⇒「」 常用漢字表にない漢字を同音の漢字で書きかえます。", false},
      {&pair_narrow, "JsYy5201, 「一挺」⇒「一挺」 常用漢字表にない漢字を同音の漢字で書きかえます。", false},
      {&pair_narrow, "JsYy5201, 「一挺」⇒「一丁」 常用漢字表にない漢字です。", false},
      {&word, "JsYy9401, 「藺」は常用漢字外です。", true},
      {&word, "JsYy9401, 藺は常用漢字外です。", false},
      {&matched, "JsYy9102, 「\x01」句点「。」が必要です。", true},
      {&matched, "JsYy9102, 「する」句点「。」が必要です。", false},
  };
  // Compares only whether a problem was found, not which one, so the wording of form_problem's
  // answers can change without touching the cases.
  for (const Case& c : cases) EXPECT_EQ(form_problem(*c.row, c.text).empty(), c.ok) << c.text;
}

// Returns a reference into the context's output, valid only as long as the context lives and its
// record stays in place. `at` throws when the linter has left no record, and any_cast throws when
// the record has another type.
const std::vector<Lint>& lints_of(const LintContext& context) {
  return std::any_cast<const lint_core::WordUsageOutput&>(context.outputs.at("youjiyougo")).lints;
}

// A token has nine feature columns here; those after 名詞 and 一般 are filled with "*". Such a noun
// carries no base form or reading and no mark of being a name.
TokenSpec noun(std::string surface) {
  TokenSpec spec{std::move(surface), {"名詞", "一般"}};
  spec.features.resize(9, "*");
  return spec;
}

// Uses a fresh context for each call, so the result holds the findings of this line alone, with
// spans counted from 0. It returns a copy, because the context that owns the findings ends with
// the function.
std::vector<Lint> check(WordUsageLint& lint, const std::vector<TokenSpec>& specs) {
  LintContext context;
  EXPECT_TRUE(lint.check_line(context, token_line(specs)).ok());
  return lints_of(context);
}

std::string utf8(char32_t cp) {
  std::string s;
  platform::text::append_utf8(s, cp);
  return s;
}

// Reads one character a line into a set, so repeated lines count once. If the file cannot be
// opened the set is empty, and the count of 2,140 asserted in the first of the fixture's tests
// fails.
std::set<std::string> joyo_kanji() {
  std::ifstream in(WORD_USAGE_DATA_DIR "/joyo-kanji.txt");
  std::set<std::string> kanji;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) kanji.insert(line);
  return kanji;
}

// The words of the enum 使用可能 as the committed rule file writes them.
std::vector<std::string> allowed_list() {
  // Reads the rule file's text directly instead of the compiled rules, as the test needs the words
  // of one enum. A file that cannot be opened and an enum that is not found both give an empty
  // list.
  std::ifstream in(WORD_USAGE_DATA_DIR "/rules/zz-allowed-characters.yy");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::size_t open = s.find("enum 使用可能 [");
  std::vector<std::string> words;
  if (open == std::string::npos) return words;
  // The scan ends at the first ] outside quotes. A quoted "]" is consumed whole by the inner loop
  // and so does not end the list early. Commas, spaces and line breaks between the words are
  // skipped one byte at a time.
  for (std::size_t i = s.find('[', open) + 1; i < s.size() && s[i] != ']';) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    std::string word;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\') ++i;
      word += s[i];
    }
    words.push_back(word);
    // Steps over the closing quotation mark, which the outer loop would otherwise take for the
    // start of another word.
    ++i;
  }
  return words;
}

// Wider than unified_ideographs(): it also takes in the compatibility block at F900 and the whole
// of planes 2 and 3, assigned or not. Marks such as 々 (U+3005) and 〇 (U+3007) fall outside, so
// they do not count as ideographs in the allowed list.
bool is_ideograph(char32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0x20000 && cp <= 0x3FFFF);
}

// Every CJK unified ideograph of the installed Unicode data (the main block
// and its extensions, given there as first and last of each range).
std::vector<char32_t> unified_ideographs() {
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  std::vector<char32_t> out;
  char32_t first = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t semi = line.find(';');
    // Requires the name field, right after the first semicolon, to begin with "<CJK Ideograph".
    // This takes the main block and the extensions, and leaves out compatibility ideographs, which
    // the data lists one by one under names without the angle bracket.
    if (semi == std::string::npos || line.find(";<CJK Ideograph") != semi) continue;
    const char32_t cp = static_cast<char32_t>(std::stoul(line.substr(0, semi), nullptr, 16));
    if (line.find(", First>") != std::string::npos) {
      // Kept until the matching Last line, which follows directly in the data. The range below
      // then includes both ends.
      first = cp;
    } else if (line.find(", Last>") != std::string::npos) {
      for (char32_t c = first; c <= cp; ++c) out.push_back(c);
    }
  }
  return out;
}

// The characters with a JsYy9401 rule of their own: 「X」 of a message
// "JsYy9401, 「X」は常用漢字外です。".
std::set<std::string> own_rule_characters() {
  // Takes the characters from the compiled messages, not from a list kept here, so a newly added
  // rule of this kind is covered by the tests without further change.
  word_usage::rule_language::CompiledEnvironment env =
      word_usage::rule_language::Environment::compile("", word_usage::rule_language::load_source_text(embedded_rules()));
  std::set<std::string> out;
  const std::string head = "JsYy9401, 「", tail = "」は常用漢字外です。";
  for (const auto& rule : env.message_rules) {
    const std::string text = joined(rule);
    // The strict > leaves room for at least one byte between head and tail, so the two cannot
    // overlap and the character is not empty. For 藺 the head is 13 bytes and the tail 30; the
    // message has 46, and the three bytes from 13 are taken. The catch-all lacks the space in the
    // head and is passed over.
    if (text.size() > head.size() + tail.size() && starts_with(text, head) &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
      out.insert(text.substr(head.size(), text.size() - head.size() - tail.size()));
  }
  return out;
}

// Runs the tests below on one linter made from the built-in sources. Compiling them once for the
// suite spares each test that work; what a test wants to vary it passes in through the line or the
// context. The helpers turn surfaces into noun tokens and pick out findings.
class AllowedCharacters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = WordUsageLint::create();
    ASSERT_TRUE(built.ok()) << built.error().to_string();
    // Takes the linter out of its unique_ptr, so from here the fixture owns it through a plain
    // pointer and TearDownTestSuite must delete it.
    lint_ = std::move(*built).release();
  }
  static void TearDownTestSuite() {
    delete lint_;
    lint_ = nullptr;
  }
  // The catch-all's findings on a line of one noun per surface.
  static std::vector<std::string> catch_all(const std::vector<std::string>& surfaces) {
    // Chosen by rule name, so findings of other rules on the same surfaces do not disturb the
    // comparison. The messages come in the order of the findings and already have the matched word
    // filled in.
    std::vector<std::string> found;
    for (const Lint& l : all_findings(surfaces))
      if (l.name == "常用漢字外チェック") found.push_back(l.message);
    return found;
  }
  static std::vector<Lint> all_findings(const std::vector<std::string>& surfaces) {
    std::vector<TokenSpec> specs;
    for (const std::string& s : surfaces) specs.push_back(noun(s));
    return check(*lint_, specs);
  }
  static inline WordUsageLint* lint_ = nullptr;
};

TEST_F(AllowedCharacters, EveryKanjiOfTheTableIsAllowed) {
  const std::set<std::string> kanji = joyo_kanji();
  // 2,136 entries and the four forms the table prints in place of theirs.
  ASSERT_EQ(kanji.size(), 2140u);
  for (const char* printed : {"剝", "𠮟", "塡", "頰", "剥", "叱", "填", "頬"}) EXPECT_TRUE(kanji.count(printed)) << printed;
  // Each character is checked as a line of its own, so a failure names the one concerned.
  for (const std::string& k : kanji) EXPECT_EQ(catch_all({k}), std::vector<std::string>{}) << k;
}

// Holds two lists that are kept by hand in step. A character allowed without a rule of its own
// would go unreported, and one with a rule but not allowed would be reported by the catch-all as
// well. Comparing the two sets catches both slips.
TEST_F(AllowedCharacters, IdeographsBeyondTheTableAreThoseWithARuleOfTheirOwn) {
  const std::set<std::string> kanji = joyo_kanji();
  const std::set<std::string> own_rule = own_rule_characters();
  EXPECT_TRUE(own_rule.count("藺") && own_rule.count("挺"));
  std::set<std::string> beyond;
  for (const std::string& word : allowed_list()) {
    char32_t cp = 0;
    std::size_t len = 0;
    // `len == word.size()` keeps only words that are a single code point; longer words of the list
    // are passed over here.
    if (platform::text::decode_utf8(word, 0, cp, len) && len == word.size() && is_ideograph(cp) && !kanji.count(word))
      beyond.insert(word);
  }
  EXPECT_EQ(beyond, own_rule);
  // Each is reported once in a word that no pair names, by its rule and not
  // by the catch-all.
  for (const std::string& c : own_rule) {
    // Collects the findings of all rules, not only the catch-all's, so comparing the whole vector
    // also shows a second report of the same character.
    std::vector<std::string> messages;
    for (const Lint& l : all_findings({"甲" + c})) messages.push_back(l.message);
    EXPECT_EQ(messages, std::vector<std::string>{"JsYy9401, 「" + c + "」は常用漢字外です。"}) << c;
  }
}

TEST_F(AllowedCharacters, EveryOtherUnifiedIdeographIsReported) {
  const std::vector<char32_t> ideographs = unified_ideographs();
  // Unicode 15.0: 20,992 in the main block and 76,688 in extensions A to H.
  ASSERT_GE(ideographs.size(), 97000u) << "/usr/share/unicode/UnicodeData.txt missing (unicode-data, scripts/setup)";
  const std::set<std::string> kanji = joyo_kanji();
  const std::set<std::string> own_rule = own_rule_characters();
  std::size_t reported = 0, allowed = 0;
  // Lines of 128 ideographs, one token each.
  std::vector<std::string> line, expected;
  // Checks one collected line against the messages expected for it, in document order, and empties
  // both vectors. They must be cleared together, since each surface pushed to `line` has its
  // message at the same index of `expected`.
  auto flush = [&] {
    EXPECT_EQ(catch_all(line), expected) << line.front() << "…";
    line.clear();
    expected.clear();
  };
  for (char32_t cp : ideographs) {
    const std::string c = utf8(cp);
    // Left out of the lines altogether: these must not be reported by the catch-all, and the two
    // tests above already check them.
    if (kanji.count(c) || own_rule.count(c)) {
      ++allowed;
      continue;
    }
    line.push_back(c);
    expected.push_back("JsYy9401,「" + c + "」は常用漢字外です。");
    ++reported;
    if (line.size() == 128) flush();
  }
  // The last line usually holds fewer than 128 characters. The check for empty matters because
  // flush names a failing line by its first surface, which an empty vector does not have.
  if (!line.empty()) flush();
  // Holds only if no character is in both sets and each one is a unified ideograph of the
  // installed data. A stray entry in either set, such as a kana or a compatibility form, makes the
  // sum too large.
  EXPECT_EQ(allowed, kanji.size() + own_rule.size());
  // 20,992 and 76,688 make 97,680; less the 2,140 of the table that is 95,540, from which the
  // characters with their own rule are still to be taken. The bound leaves room for those.
  EXPECT_GT(reported, 94000u);
  // A word is reported once, whole, wherever the outside character stands.
  EXPECT_EQ(catch_all({"契約", "鬮", "書"}), std::vector<std::string>{"JsYy9401,「鬮」は常用漢字外です。"});
  // The message carries the whole token, not just the character that is outside the list.
  EXPECT_EQ(catch_all({"鬮引"}), std::vector<std::string>{"JsYy9401,「鬮引」は常用漢字外です。"});
  // A compatibility ideograph.
  EXPECT_EQ(catch_all({"﨑"}).size(), 1u);
}

TEST_F(AllowedCharacters, KanaAsciiFullWidthAndPunctuationNeverReported) {
  // Both ends of each range are included. The gaps between them, such as U+3004 or U+3008 to
  // U+300B, are left out on purpose of the claim: nothing is said here about whether those are
  // reported.
  std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x20, 0x7E},      // ASCII
      {0x3041, 0x3096},  // hiragana
      {0x309B, 0x309E},  // sound and iteration marks
      {0x30A1, 0x30FE},  // katakana
      {0xFF01, 0xFF9F},  // full-width and half-width forms
      {0x3000, 0x3003},  // 　、。〃
      {0x3005, 0x3007},  // 々〆〇
      {0x300C, 0x3011},  // 「」『』【】
      {0x3014, 0x3015},  // 〔〕
  };
  for (auto [first, last] : ranges) {
    std::vector<std::string> line;
    // One token for each character, the whole range in a single line. A failure prints the start
    // of the range in hexadecimal and the messages name the characters.
    for (char32_t cp = first; cp <= last; ++cp) line.push_back(utf8(cp));
    EXPECT_EQ(catch_all(line), std::vector<std::string>{}) << std::hex << static_cast<std::uint32_t>(first);
  }
  // Signs, Latin letters and punctuation of real contracts: JIS X 0208 and
  // JIS X 0213 rows, Latin-1, general punctuation, currency signs.
  for (const char* symbol : {"・", "※", "〒", "×", "÷", "±", "°", "→", "①", "⑳", "─", "α", "Я", "¥", "•", "–", "—",
                             "‑", "é", "½", "\u00A0", "€", "Ł", "㈱", "℃", "№", "Müller", "José", "Åberg", "O’Brien",
                             "…", "‰", "′", "\u3000", "△", "▲"})
    EXPECT_EQ(catch_all({symbol}), std::vector<std::string>{}) << symbol;
  // What a reviewer wants to see: an ideograph outside the table, pictographs,
  // and characters that print nothing (zero-width space, byte-order mark,
  // soft hyphen, direction mark, line separator), private use, damage.
  for (const char* outside : {"仝", "☺", "😀", "\u200B", "\uFEFF", "\u00AD", "\u200E", "\u2028", "\uE000", "\uFFFD"})
    EXPECT_EQ(catch_all({outside}).size(), 1u) << outside;
}

TEST_F(AllowedCharacters, NamesAreNotReported) {
  // Pads the features to nine columns like noun(), but lets each case choose the part of speech,
  // which is what decides here whether a word counts as part of a name.
  const auto spec = [](const char* s, std::vector<std::string> features) {
    features.resize(9, "*");
    return TokenSpec{s, std::move(features)};
  };
  // The fourth feature tells a surname (姓) from a given name (名); the cases put the unlisted word
  // before the one or after the other.
  const auto person = [&](const char* s, const char* part) { return spec(s, {"名詞", "固有名詞", "人名", part}); };
  const TokenSpec space = spec("　", {"記号", "空白"});
  const TokenSpec place = spec("野家", {"名詞", "固有名詞", "地域", "一般"});
  struct Case {
    const char* name;
    std::vector<TokenSpec> tokens;
    std::size_t reported;
  };
  const std::vector<Case> cases = {
      {"a name the analyser marks", {person("髙橋", "姓")}, 0},
      {"a surname it does not know before a given name", {noun("代表"), space, noun("髙橋"), space, person("浩", "名")}, 0},
      {"a variant form after a surname", {person("岡", "姓"), noun("﨑"), space, person("大輔", "名")}, 0},
      {"a given name after a surname", {person("澤田", "姓"), space, noun("淳")}, 0},
      {"a company name", {noun("株式会社"), spec("𠮷", {"記号", "一般"}), place}, 0},
      {"a place in an address", {spec("下京区", {"名詞", "固有名詞", "地域", "一般"}), noun("長刀鉾町")}, 0},
      // Pieces between the word and the given name after it stop before the name.
      {"a surname in pieces before a given name",
       {spec("𠮷", {"記号", "一般"}), noun("野"), person("健太", "名"), spec("は", {"助詞", "係助詞"})}, 0},
      {"a surname in pieces before a given name, spaced", {spec("𠮷", {"記号", "一般"}), noun("野"), space,
                                                           person("健太", "名")}, 0},
      {"two given names after the pieces", {spec("𠮷", {"記号", "一般"}), noun("野"), person("健", "名"),
                                            person("太", "名")}, 0},
      {"pieces with no name after them", {spec("𠮷", {"記号", "一般"}), noun("野"), spec("は", {"助詞", "係助詞"})}, 1},
      // The same characters in a word that is not a name stay reported.
      {"a common noun", {noun("長良川"), spec("の", {"助詞", "連体化"}), noun("鵜飼")}, 1},
      {"no name beside it", {noun("代表"), space, noun("髙橋")}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // check() sets no tokenizer in its context, so these cases are decided from the tokens as
    // given. Reading a name again is the subject of the next test.
    std::size_t reported = 0;
    for (const Lint& l : check(*lint_, c.tokens))
      if (l.name == "常用漢字外チェック") ++reported;
    EXPECT_EQ(reported, c.reported);
  }
}

// Reads the texts it is given as a table says, and counts what it was asked.
class TableTokenizer final : public lint_core::Tokenizer {
 public:
  explicit TableTokenizer(std::map<std::string, std::vector<TokenSpec>> readings) : readings_(std::move(readings)) {}
  std::string_view type_name() const override { return "word_usage::linter::TableTokenizer"; }
  lint_core::TokenizeResult tokenize(std::string_view text) override {
    // Recorded before the lookup, so a text without a reading is counted too. The tests compare
    // this list exactly, in order, to see both what was read again and what was not.
    asked.emplace_back(text);
    auto it = readings_.find(std::string(text));
    if (it == readings_.end())
      return platform::Failure(lint_core::TokenizerError::tokenize_error("no reading of " + std::string(text)));
    return make_tokens(it->second);
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, std::vector<TokenSpec>> readings_;
};

TEST_F(AllowedCharacters, NameAfterAWordTheDictionaryLacksReadAsAfterASpace) {
  // `unknown` marks a word the dictionary lacks. The cases set it on the word before the possible
  // name, and the one with a known 覗 shows that without it nothing is read again.
  const auto spec = [](const char* s, std::vector<std::string> features, bool unknown = false) {
    features.resize(9, "*");
    return TokenSpec{s, std::move(features), unknown};
  };
  const auto given = [&](const char* s) { return spec(s, {"名詞", "固有名詞", "人名", "名"}); };
  const auto number = [&](const char* s) { return spec(s, {"名詞", "数"}); };
  // Writes out all nine features, with the surface as base form and a reading, as for a word found
  // in the dictionary.
  const auto known = [&](const char* s) { return spec(s, {"名詞", "一般", "*", "*", "*", "*", s, "ヨミ", "ヨミ"}); };
  const TokenSpec space = spec("　", {"記号", "空白"});
  const TokenSpec wa = spec("は", {"助詞", "係助詞"});
  // How the analyser reads the ideographs after the word on their own.
  const std::map<std::string, std::vector<TokenSpec>> readings = {
      {"一郎", {given("一郎")}},
      {"田一郎", {known("田"), number("一"), known("郎")}},
      {"込", {known("込")}},
      {"書", {spec("書", {"名詞", "接尾", "一般"})}},
  };
  struct Case {
    const char* name;
    std::vector<TokenSpec> tokens;
    std::size_t reported;
    std::vector<std::string> asked;  // the texts read again
  };
  // In the first case 一 and 郎 after the unknown 髙橋 are joined and read as "一郎", which the table
  // gives as a given name, so 髙橋 is not reported. For 𠮷田一郎 the reading of "田一郎" has no name in it,
  // and "一郎" is tried next, one token further on; `asked` lists both in that order.
  const std::vector<Case> cases = {
      {"a signature without a space",
       {known("代表"), known("取締役"), space, spec("髙橋", {"名詞", "一般"}, true), number("一"), known("郎")},
       0,
       {"一郎"}},
      {"a name in running text",
       {spec("髙橋", {"名詞", "一般"}, true), number("一"), known("郎"), wa},
       0,
       {"一郎"}},
      {"the given name further on",
       {spec("𠮷", {"記号", "一般"}, true), known("田"), number("一"), known("郎")},
       0,
       {"田一郎", "一郎"}},
      // Read as a name already: nothing is read again.
      {"the given name read as one", {spec("髙橋", {"名詞", "一般"}, true), given("一郎")}, 0, {}},
      // Still reported: no name comes out of the reading, a word the
      // dictionary knows, the surname alone, a space between.
      {"no name in the reading", {spec("鬮", {"名詞", "一般"}, true), spec("書", {"名詞", "接尾", "一般"})}, 1, {"書"}},
      {"a word the dictionary knows", {known("覗"), number("一"), known("郎")}, 1, {}},
      {"the surname alone", {known("代表"), space, spec("髙橋", {"名詞", "一般"}, true)}, 1, {}},
      {"a space before the ideographs", {spec("髙橋", {"名詞", "一般"}, true), space, number("一"), known("郎")}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tokenizer for each case, so `asked` starts empty. The context holds only a pointer to
    // it, so it has to outlive the check.
    TableTokenizer tokenizer(readings);
    LintContext context;
    context.tokenizer = &tokenizer;
    ASSERT_TRUE(lint_->check_line(context, token_line(c.tokens)).ok());
    std::size_t reported = 0;
    for (const Lint& l : lints_of(context))
      if (l.name == "常用漢字外チェック") ++reported;
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(tokenizer.asked, c.asked);
  }
  // The same lines in one document, matched ahead of the line hook: their
  // names are read again first, by the caller's tokenizer, and each line
  // gets what it gets alone. (A linter of its own, so that no line comes
  // from the result cache.)
  {
    // The added line break leaves the rules as they are but changes the fingerprint of the
    // sources, which keys the entries of the shared result cache.
    auto ahead = WordUsageLint::build(std::string(embedded_rules()) + "\n", embedded_base());
    ASSERT_TRUE(ahead.ok());
    lint_core::Document document;
    auto block = std::make_shared<lint_core::Block>();
    std::vector<std::string> asked;
    for (const Case& c : cases) {
      block->lines.push_back(token_line(c.tokens));
      // Expected in document order: the questions of the first line, then those of the second, and
      // so on, just as the cases ask them one by one.
      asked.insert(asked.end(), c.asked.begin(), c.asked.end());
    }
    document.blocks.push_back(block);
    TableTokenizer tokenizer(readings);
    LintContext context;
    context.tokenizer = &tokenizer;
    ASSERT_TRUE((*ahead)->check_document(context, document).ok());
    EXPECT_EQ(tokenizer.asked, asked);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE(cases[k].name);
      // The findings of all lines gather in one record of this context, so each line's own are
      // those from `before` on. Until the first check_line there may be no record, and lints_of
      // would throw.
      const std::size_t before = context.outputs.contains("youjiyougo") ? lints_of(context).size() : 0;
      // Passes the very Line object that check_document saw. The findings matched ahead are kept
      // by the line's address, so a copy with the same text would not find them.
      ASSERT_TRUE((*ahead)->check_line(context, block->lines[k]).ok());
      std::size_t reported = 0;
      for (std::size_t f = before; f < lints_of(context).size(); ++f)
        if (lints_of(context)[f].name == "常用漢字外チェック") ++reported;
      EXPECT_EQ(reported, cases[k].reported);
    }
    // Nothing was read again by the line hook.
    EXPECT_EQ(tokenizer.asked, asked);
  }
  // A line of many such names reads a bounded number of them again.
  {
    TableTokenizer tokenizer(readings);
    LintContext context;
    context.tokenizer = &tokenizer;
    std::vector<TokenSpec> many;
    // Forty times 髙橋一郎は, each of which calls for one reading of "一郎". Only 32 are made, which is
    // the bound for one line.
    for (int k = 0; k < 40; ++k) {
      for (const TokenSpec& t : {spec("髙橋", {"名詞", "一般"}, true), number("一"), known("郎"), wa}) many.push_back(t);
    }
    ASSERT_TRUE(lint_->check_line(context, token_line(many)).ok());
    EXPECT_EQ(tokenizer.asked.size(), 32u);
  }
  // The finding's place and word come from the line, whatever was read again.
  TableTokenizer tokenizer(readings);
  LintContext context;
  context.tokenizer = &tokenizer;
  const lint_core::Line line =
      token_line({spec("髙橋", {"名詞", "一般"}, true), number("一"), known("郎"), wa, known("鬮")});
  ASSERT_TRUE(lint_->check_line(context, line).ok());
  ASSERT_EQ(lints_of(context).size(), 1u);
  EXPECT_EQ(lints_of(context)[0].word, "鬮");
  // Spans count characters: 髙橋 takes 0 and 1, 一郎 2 and 3, は 4, so 鬮 is the span from 5 to 6. It is
  // the token at index 4 and starts at byte 15, so a mix-up of units would show here.
  EXPECT_EQ(lints_of(context)[0].span.start, 5u);
  EXPECT_EQ(lints_of(context)[0].span.end, 6u);
}

TEST_F(AllowedCharacters, CharactersWithTheirOwnRuleReportedOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> messages;
  };
  // The lines are given already split into tokens, because the split decides the outcome. 一
  // followed by 挺 matches the pair rule and must silence the single-character rule for 挺; 藺
  // followed by 草 is accepted, as is 藺草 in one token, while 藺座 is reported either way.
  const std::vector<Case> cases = {
      {"counter written with 挺", {"銃", "一", "挺", "を"},
       {"JsYy5201, 「一挺」⇒「一丁」 常用漢字表にない漢字を同音の漢字で書きかえます。"}},
      {"挺 elsewhere", {"挺", "身"}, {"JsYy9401, 「挺」は常用漢字外です。"}},
      {"挺 after another word", {"銃", "挺"}, {"JsYy9401, 「挺」は常用漢字外です。"}},
      {"藺 alone", {"藺", "を"}, {"JsYy9401, 「藺」は常用漢字外です。"}},
      {"藺 in 藺草", {"藺", "草"}, {}},
      {"藺草 as one word", {"藺草"}, {}},
      {"藺 inside another word", {"藺", "座"}, {"JsYy9401, 「藺」は常用漢字外です。"}},
      {"藺 inside a longer token", {"藺座"}, {"JsYy9401, 「藺」は常用漢字外です。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TokenSpec> specs;
    for (const std::string& w : c.words) specs.push_back(noun(w));
    std::vector<std::string> messages;
    // Takes the messages of all rules, so the comparison fails on an additional finding from the
    // catch-all as well as on one that does not appear.
    for (const Lint& l : check(*lint_, specs)) messages.push_back(l.message);
    EXPECT_EQ(messages, c.messages);
  }
}

}  // namespace
}  // namespace word_usage::linter
