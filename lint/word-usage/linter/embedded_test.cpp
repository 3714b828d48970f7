// The built-in rule sources: they compile cleanly, the base definitions merge
// and re-label tokens as intended, and each rule set reports on the lines it
// is written for (hand-built tokens with dictionary-style features).
#include "lint/word-usage/linter/embedded.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "lint/core/outputs.hpp"
#include "lint/word-usage/rule-language/environment.hpp"
#include "lint/word-usage/linter/linter.hpp"
#include "lint/word-usage/matcher/preprocess.hpp"
#include "lint/word-usage/matcher/test_tokens.hpp"

namespace word_usage::linter {
namespace {

using lint_core::Level;
using lint_core::Lint;
using lint_core::LintContext;
using lint_core::Span;
using namespace word_usage::matcher::testing;

// "surface/品詞,品詞1,…" with the nine columns written out.
TokenSpec tok(const std::string& surface, const std::string& columns) {
  TokenSpec spec{surface, {}};
  std::stringstream in(columns);
  std::string column;
  while (std::getline(in, column, ',')) spec.features.push_back(column);
  // Short specs are padded to nine columns, so "名詞,数" becomes 名詞, 数 and seven "*"; columns past
  // the ninth would be dropped.
  spec.features.resize(9, "*");
  return spec;
}

// Where a byte offset of a source falls: "file:line".
std::string place(std::string_view source, std::size_t offset) {
  std::string_view name = "base.yy";
  std::size_t start = 0;
  // The rules are told from the base by the address of their text, so the caller must pass the
  // view embedded_rules() returned; a copy of it would be placed in base.yy.
  if (source.data() == embedded_rules().data()) {
    for (const EmbeddedRuleFile& file : embedded_rule_files()) {
      // Offsets ascend, so the last file that starts at or before the offset wins: with files at
      // 0, 10 and 15, offset 12 falls in the one at 10.
      if (file.offset <= offset) {
        name = file.name;
        start = file.offset;
      }
    }
  }
  std::size_t line = 1 + std::count(source.begin() + start, source.begin() + std::min(offset, source.size()), '\n');
  return std::string(name) + ":" + std::to_string(line);
}

word_usage::rule_language::CompiledEnvironment compile(std::string_view source) {
  return word_usage::rule_language::Environment::compile("", word_usage::rule_language::load_source_text(source));
}

TEST(EmbeddedSources, CompileWithoutErrors) {
  for (std::string_view source : {embedded_base(), embedded_rules()}) {
    word_usage::rule_language::CompiledEnvironment env = compile(source);
    for (const auto& error : env.errors) ADD_FAILURE() << place(source, error.span.start) << ": " << error.message;
  }
  word_usage::rule_language::CompiledEnvironment base = compile(embedded_base());
  // The count is exact, so it has to change along with the phrases of the base.
  EXPECT_EQ(base.phrase_ids.size(), 57u);  // every phrase of the base merges
  // WordUsageLint::build keeps only the phrases, the converter and the arena of the base, so a
  // message rule written there would never report.
  EXPECT_TRUE(base.message_rules.empty());
  EXPECT_FALSE(compile(embedded_rules()).message_rules.empty());
}

TEST(EmbeddedSources, RuleFilesJoinInNameOrder) {
  auto files = embedded_rule_files();
  ASSERT_FALSE(files.empty());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(files[i - 1].name, files[i].name);
    }
    // offset is the sum of the sizes so far, so this holds only when nothing is put between the
    // files: after files of 10 and 5 bytes the third must start at 15.
    EXPECT_EQ(files[i].offset, offset);
    EXPECT_EQ(embedded_rules().substr(offset, files[i].text.size()), files[i].text);
    offset += files[i].text.size();
  }
  EXPECT_EQ(offset, embedded_rules().size());
  // The shared definitions come first, so every later set finds them defined.
  EXPECT_EQ(files[0].name, "00-common.yy");
  EXPECT_EQ(embedded_rules().data(), embedded_rules().data());  // built once
}

TEST(EmbeddedSources, BaseDefinitionsMergeAndRelabel) {
  word_usage::rule_language::CompiledEnvironment base = compile(embedded_base());
  word_usage::matcher::ParseContext context(base.scopes.arena);
  struct Expected {
    std::string surface;
    std::string code;  // features[0] after conversion
  };
  struct Case {
    const char* name;
    std::vector<TokenSpec> tokens;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"two particles joined",
       {tok("で", "助詞,格助詞,一般,*,*,*,で,デ,デ"), tok("の", "助詞,連体化,*,*,*,*,の,ノ,ノ")},
       {{"での", "JK"}}},
      {"article number",
       {tok("第", "接頭詞,数接続,*,*,*,*,第,ダイ,ダイ"), tok("３", "名詞,数,*,*,*,*,３,サン,サン"),
        tok("条", "名詞,接尾,助数詞,*,*,*,条,ジョウ,ジョー"), tok("を", "助詞,格助詞,一般,*,*,*,を,ヲ,ヲ")},
       {{"第３条", "NH 条"}, {"を", "JK"}}},
      {"article reference by prefix",
       {tok("同", "接頭詞,名詞接続,*,*,*,*,同,ドウ,ドー"), tok("項", "名詞,接尾,助数詞,*,*,*,項,コウ,コー")},
       {{"同項", "NH 項"}}},
      {"number and counter", {tok("３", "名詞,数"), tok("個", "名詞,接尾,助数詞")}, {{"３個", "NJ"}}},
      {"a year is a counter, not a date", {tok("５", "名詞,数"), tok("年", "名詞,接尾,助数詞")}, {{"５年", "NJ"}}},
      {"number in parentheses",
       {tok("（", "記号,括弧開"), tok("１", "名詞,数"), tok("）", "記号,括弧閉")},
       {{"（１）", "ｷｺﾞｳ"}}},
      {"noun with its suffix",
       {tok("契約", "名詞,サ変接続"), tok("書", "名詞,接尾,一般"), tok("。", "記号,句点")},
       {{"契約書", "N"}, {"。", "ｷｺﾞｳ"}}},
      {"adjectival noun with its ending",
       {tok("静か", "名詞,形容動詞語幹,*,*,*,*,静か,シズカ,シズカ"),
        tok("な", "助動詞,*,*,*,特殊・ダ,体言接続,だ,ナ,ナ")},
       {{"静かな", "LZ"}}},
      {"verb with its auxiliary",
       {tok("支払っ", "動詞,自立,*,*,五段・ワ行促音便,連用タ接続,支払う,シハラッ,シハラッ"),
        tok("た", "助動詞,*,*,*,特殊・タ,基本形,た,タ,タ")},
       {{"支払った", "D"}}},
      {"a noun before する stays apart",
       {tok("通知", "名詞,サ変接続"), tok("する", "動詞,自立,*,*,サ変・スル,基本形,する,スル,スル")},
       {{"通知", "N"}, {"する", "D"}}},
      {"その with a joined word", {tok("その", "連体詞"), tok("後", "名詞,副詞可能")}, {{"その後", "R"}}},
      {"conjunction", {tok("ただし", "接続詞")}, {{"ただし", "S"}}},
  };
  const std::vector<word_usage::matcher::FirstSet> starts =
      word_usage::matcher::merge_rule_starts(base.phrase_ids, *base.scopes.arena);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<word_usage::matcher::Token> tokens = make_tokens(c.tokens);
    std::vector<std::string> want;
    // Surface and code are compared as one string, so で and の must come out as the single entry
    // での/JK; a missed merge, a wrong label and a wrong order all fail the same comparison.
    for (const Expected& e : c.expected) want.push_back(e.surface + "/" + e.code);
    // Trying each rule only where it can start finds what trying it everywhere finds.
    for (bool filtered : {false, true}) {
      auto out = word_usage::matcher::preprocess(base.phrase_ids, tokens, context, base.converter,
                                               filtered ? std::span(starts) : std::span<const word_usage::matcher::FirstSet>());
      // An ASSERT because *out is read next; it leaves the whole test, so the cases after a failed
      // one are not run.
      ASSERT_TRUE(out.ok()) << out.error().display();
      std::vector<std::string> got;
      for (const auto& t : *out) got.push_back(std::string(t.surface_text()) + "/" + (*t.features())[0]);
      EXPECT_EQ(got, want) << (filtered ? "filtered" : "every position");
    }
  }
}

// check_line creates the output before it adds findings, so at() finds the key for a line without
// findings too. The reference points into the context, which must outlive it.
const std::vector<Lint>& lints_of(const LintContext& context) {
  return std::any_cast<const lint_core::WordUsageOutput&>(context.outputs.at("youjiyougo")).lints;
}

// start and end count characters of the line, with end exclusive: in 甲は乙を通知する the word する is 6 to
// 8. The level is fixed because find() gives each finding Warning.
Lint finding(const char* name, std::uint64_t start, std::uint64_t end, const char* message, const char* word) {
  return {name, Span{0, start, end}, Level::Warning, message, word};
}

TEST(EmbeddedSources, GivenRuleSetsReport) {
  auto built = WordUsageLint::create();
  ASSERT_TRUE(built.ok()) << built.error().to_string();
  WordUsageLint& lint = **built;

  const TokenSpec period = tok("。", "記号,句点");
  const TokenSpec open = tok("「", "記号,括弧開");
  const TokenSpec close = tok("」", "記号,括弧閉");
  const TokenSpec ko = tok("甲", "名詞,一般");
  const TokenSpec otsu = tok("乙", "名詞,一般");
  const TokenSpec no = tok("の", "助詞,連体化");
  const TokenSpec wa = tok("は", "助詞,係助詞");
  const TokenSpec wo = tok("を", "助詞,格助詞,一般");
  const TokenSpec suru = tok("する", "動詞,自立,*,*,サ変・スル,基本形,する,スル,スル");
  // An unclosed and an unopened bracket give the same message, so only the span and the word show
  // which bracket is reported.
  const char* kBrackets = "JsYy9202, 開きカギ括弧”「”と閉じカギ括弧”」”の数が合っていません。";

  struct Case {
    const char* name;
    std::vector<TokenSpec> tokens;
    // Order counts: find() collects findings rule by rule in the order of the compiled rules, not
    // by position. For 。。 both findings span 0 to 2, and 句点句点チェック comes first because its rule
    // does.
    std::vector<Lint> expected;
  };
  // Tokens are given as they stand before the base merges them, while findings cover merged
  // tokens: 支払っ and た are reported once as 支払った, 2 to 6. In 世間並み the message names only 並み, but
  // span and word take in the whole noun, 0 to 4.
  const std::vector<Case> cases = {
      {"full stop at the head", {period, tok("テスト", "名詞,一般")},
       {finding("句点始端チェック", 0, 4, "JsYy9104, 文頭に句点「。」があります。", "。テスト")}},
      {"line of full stops only", {period, period},
       {finding("句点句点チェック", 0, 2, "JsYy9108, 句読点が連続しています。", "。。"),
        finding("句点始端チェック", 0, 2, "JsYy9104, 文頭に句点「。」があります。", "。。")}},
      {"ordinary sentence", {ko, wa, otsu, wo, tok("保管", "名詞,サ変接続"), suru, period}, {}},
      {"verb at the end without a full stop", {ko, wa, otsu, wo, tok("通知", "名詞,サ変接続"), suru},
       {finding("行末チェック", 6, 8, "JsYy9102, 「する」句点「。」が必要です。", "する")}},
      {"merged verb at the end",
       {ko, wa, tok("支払っ", "動詞,自立,*,*,五段・ワ行促音便,連用タ接続,支払う,シハラッ,シハラッ"),
        tok("た", "助動詞,*,*,*,特殊・タ,基本形,た,タ,タ")},
       {finding("行末チェック", 2, 6, "JsYy9102, 「支払った」句点「。」が必要です。", "支払った")}},
      {"noun at the end", {ko, wa, otsu}, {}},
      {"unclosed bracket at the head", {open, ko, no, tok("規定", "名詞,サ変接続"), period},
       {finding("鉤括弧チェック", 0, 1, kBrackets, "「")}},
      {"unclosed bracket inside", {ko, no, open, otsu, period}, {finding("鉤括弧チェック", 2, 3, kBrackets, "「")}},
      {"unopened bracket", {ko, close, period}, {finding("鉤括弧チェック", 1, 2, kBrackets, "」")}},
      {"paired and nested brackets", {open, ko, close, wa, open, open, otsu, close, close, period}, {}},
      {"word pair", {tok("銃", "名詞,一般"), tok("一", "名詞,数,*,*,*,*,一,イチ,イチ"), tok("挺", "名詞,サ変接続"), wo,
                     tok("保管", "名詞,サ変接続"), suru, period},
       {finding("誤用語チェック", 1, 3, "JsYy5201, 「一挺」⇒「一丁」 常用漢字表にない漢字を同音の漢字で書きかえます。",
                "一挺")}},
      {"word inside a merged noun",
       {tok("世間", "名詞,一般"), tok("並み", "名詞,接尾,一般"), no, tok("生活", "名詞,サ変接続"), period},
       {finding("誤用語チェック", 0, 4, "JsYy1207, 「並み」⇒「並」 読み間違えるおそれのない場合は、送り仮名を省くことができます。",
                "世間並み")}},
      {"character outside the table", {tok("藺", "名詞,一般"), wo, tok("刈る", "動詞,自立"), period},
       {finding("誤用語チェック", 0, 2, "JsYy9401, 「藺」は常用漢字外です。", "藺を")}},
      {"character outside the table at the end", {ko, wa, tok("藺", "名詞,一般")},
       {finding("誤用語チェック", 2, 3, "JsYy9401, 「藺」は常用漢字外です。", "藺")}},
      {"excepted neighbour", {tok("藺", "名詞,一般"), tok("草", "名詞,一般"), period}, {}},
      {"empty line", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case, because check_line adds to an output already in the context and
    // findings of earlier cases would still be there.
    LintContext context;
    // Without check_document before it, nothing is matched ahead, so the line goes through the
    // result cache. That cache is keyed by the rules' fingerprint and the line's text, not its
    // tokens: two cases with the same text but different tokens could share one answer, so each
    // case needs a text of its own.
    ASSERT_TRUE(lint.check_line(context, token_line(c.tokens)).ok());
    EXPECT_EQ(lints_of(context), c.expected);
  }
}

}  // namespace
}  // namespace word_usage::linter
