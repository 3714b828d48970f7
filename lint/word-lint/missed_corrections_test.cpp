/*
 * Checks the oversight rule from outside: the matching tests build a rule object from small JSON
 * dictionaries, feed it hand-made token lines grouped in blocks, and compare the reported entries
 * and spans with wanted ones. make builds the rule, tokens or hand_tokens::Builder the lines, and
 * run drives the summary pass and turns the output into a comparable Found. The rule object
 * outlives a single run, so tests that loop over cases also depend on each run starting clean. The
 * other tests cover dictionary errors, the built-in dictionaries and english_runs.
 */
#include "lint/word-lint/missed_corrections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/log/log.hpp"
#include "lint/test-support/hand_tokens.hpp"
#include "lint/test-support/log_capture.hpp"
#include "lint/test-support/summary_run.hpp"

namespace word_lint::missed_corrections {
namespace {

using hand_tokens::Piece;
using lint_core::Inconsistency;
using lint_core::InconsistencyOutput;

// An entry as found: key and, per variant, its spans (block, start, end).
using Items = std::map<std::string, std::vector<Span>>;
using Found = std::vector<std::pair<std::string, Items>>;

// Blocks of lines, run as a store runs them.
using Blocks = std::vector<std::vector<lint_core::Line>>;

// Entries stay in the order the rule reports them, so a wanted Found fixes that order too; Items
// is a sorted map, which leaves the order of the variants unchecked.
Found run(MissedCorrectionLint& rule, const Blocks& blocks) {
  lint_core::LintContext context;
  summary_run::run(rule, context, blocks);
  // at() and any_cast throw when the output is absent or of another type, so even a case that
  // expects no finding needs the rule to store an output.
  const auto& out = std::any_cast<const InconsistencyOutput&>(context.outputs.at("oversight"));
  Found found;
  for (const Inconsistency& inconsistency : out.inconsisitencies) {
    Items items;
    std::set<std::string> seen;
    for (const auto& item : inconsistency.items) {
      // Found keeps the spans alone, so the separate count has to be compared here or it would go
      // unchecked.
      EXPECT_EQ(item.count, item.spans.size()) << item.text;
      // The map assignment below would silently overwrite a variant that is listed twice.
      EXPECT_TRUE(seen.insert(item.text).second) << "item given twice: " << item.text;
      items[item.text] = item.spans;
    }
    found.emplace_back(inconsistency.key, std::move(items));
  }
  return found;
}

// A failed build is recorded without ending the test and gives null, so callers check the pointer
// with ASSERT_TRUE before they use it.
std::unique_ptr<MissedCorrectionLint> make(bool english, std::string_view line_json,
                                           std::string_view token_json = "[]") {
  auto built = MissedCorrectionLint::from_dictionaries(english, line_json, token_json);
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().to_string());
  return built.ok() ? std::move(built).value() : nullptr;
}

// Line of tokens, each token a surface (features do not matter here).
lint_core::Line tokens(std::initializer_list<std::string> surfaces, std::string gap = "") {
  hand_tokens::Builder b;
  std::vector<Piece> pieces;
  // The gap goes before each token except the first: canceled and and with a space gap stand at
  // characters 0 and 9.
  for (const auto& s : surfaces) pieces.push_back(Piece{s, "", pieces.empty() ? "" : gap});
  return b.line(pieces);
}

// Entries come in both accepted shapes, object and array, and one carries an extra member that
// decoding has to pass over. 締切 inside 締切り and 〆切 inside 〆切り exercise nested variants, でした。
// belongs to two entries, and 破産 has a single word, so it can never reach the two variants a
// report needs.
constexpr std::string_view kJa = R"([
  {"key": "$/＄", "words": ["$", "＄"]},
  {"key": "、/，", "words": ["、", "，", ","]},
  {"key": "。/．", "words": ["。", "．", "｡"]},
  {"key": "〆切/締切り", "words": ["〆切", "締切り", "〆切り", "締め切り", "締切"]},
  ["ファックス", ["FAX", "fax", "ＦＡＸ"]],
  {"key": "破産", "words": ["破産手続開始"], "note": "ignored member"},
  {"key": "であった。/でした。", "words": ["であった。", "でした。"]},
  {"key": "だった。/でした。", "words": ["だった。", "でした。"]}
])";

struct JaCase {
  const char* name;
  Blocks blocks;
  // Spans are block, start and end, in characters from the block's start; the break between two
  // lines of a block counts as one character.
  Found want;
};

TEST(MissedCorrectionsJa, CountsVariantsOnTokenBoundaries) {
  auto rule = make(false, kJa);
  ASSERT_TRUE(rule);
  // In the FAX case the first line takes six characters and the break one, so the second line
  // starts at 7 and fax is 7 to 10. In the でした。 case the lines start at 0, 6 and 13, which puts
  // だった。, after the two characters of 晴れ, at 15 to 19.
  const std::vector<JaCase> cases = {
      {"＄ and $ as tokens of their own, in two texts",
       {{tokens({"＄", "5"})}, {tokens({"$", "5"})}},
       {{"$/＄", {{"＄", {{0, 0, 1}}}, {"$", {{1, 0, 1}}}}}}},
      {"only 締切り, however often: 締切 inside it is not counted",
       {{tokens({"締切り", "は", "明日", "。"}), tokens({"締切り", "を", "守る", "。"})}},
       {}},
      {"締切 as a word of its own beside 締切り",
       {{tokens({"締切", "は", "明日", "。", "締切り", "を", "守る", "。"})}},
       {{"〆切/締切り", {{"締切", {{0, 0, 2}}}, {"締切り", {{0, 6, 9}}}}}}},
      {"letter case counts: FAX and fax",
       {{tokens({"FAX", "で", "送る"}), tokens({"fax", "で", "送る"})}},
       {{"ファックス", {{"FAX", {{0, 0, 3}}}, {"fax", {{0, 7, 10}}}}}}},
      {"a match that starts or ends inside a token is not counted",
       {{tokens({"AFAXB", "と", "fax"})}},
       {}},
      {"digit separators count no comma; 、 and ， in two sentences do",
       {{tokens({"1", ",", "000", "円", "、", "１", "，", "０００", "円", "，", "１", "．", "５", "倍", "．"})}},
       {{"、/，", {{"、", {{0, 6, 7}}}, {"，", {{0, 13, 14}}}}}}},
      {"a separator at the line's start or end is counted",
       {{tokens({",", "1"}), tokens({"2", "，"})}},
       {{"、/，", {{",", {{0, 0, 1}}}, {"，", {{0, 4, 5}}}}}}},
      {"でした。 stands in two entries and counts in both",
       {{tokens({"雨", "でした。"}), tokens({"雨", "であった。"}), tokens({"晴れ", "だった。"})}},
       {{"であった。/でした。", {{"であった。", {{0, 7, 12}}}, {"でした。", {{0, 1, 5}}}}},
        {"だった。/でした。", {{"だった。", {{0, 15, 19}}}, {"でした。", {{0, 1, 5}}}}}}},
      {"three words of which two occur; a one-word entry never reported",
       {{tokens({"〆切り", "と", "締め切り", "と", "破産手続開始"}), tokens({"破産手続開始"})}},
       {{"〆切/締切り", {{"〆切り", {{0, 0, 3}}}, {"締め切り", {{0, 4, 8}}}}}}},
      {"one variant only gives nothing", {{tokens({"$", "$", "$"})}}, {}},
  };
  // One object serves the cases in turn, so a count left over from one would show up as an
  // unwanted variant in a later one.
  for (const auto& c : cases) {
    EXPECT_EQ(run(*rule, c.blocks), c.want) << c.name;
  }
  // A second run starts from zero.
  EXPECT_EQ(run(*rule, {{tokens({"$"})}, {tokens({"$"})}}), Found{}) << "counts survive a reset";
}

// The surface alone does not decide here: a one-kanji noun piece with a noun directly before and
// after it is part of a compound and must not be set against こと. The other cases each break that
// condition, by a verb before it, a particle after it or a gap before the next noun, and there the
// word counts.
TEST(MissedCorrectionsJa, AOneKanjiPieceOfACompoundNounIsNoVariant) {
  auto rule = make(false, R"([{"key": "事/こと", "words": ["事", "こと"]}, {"key": "頃/ころ", "words": ["頃", "ころ"]}])");
  ASSERT_TRUE(rule);
  hand_tokens::Builder b;
  // The tokens as the analyser gives them.
  const Piece kanji_suffix{"事", "名詞,接尾,一般,*,*,*,事,ゴト,ゴト"};
  // Same surface as kanji_suffix; only the features tell the two apart.
  const Piece formal_noun{"事", "名詞,非自立,一般,*,*,*,事,コト,コト"};
  const Piece koto{"こと", "名詞,非自立,一般,*,*,*,こと,コト,コト"};
  const Piece suru{"する", "動詞,自立,*,*,サ変・スル,基本形,する,スル,スル"};
  const Piece wa{"は", "助詞,係助詞,*,*,*,*,は,ハ,ワ"};
  const Piece no{"の", "助詞,連体化,*,*,*,*,の,ノ,ノ"};
  const Piece kaigi{"会議", "名詞,サ変接続,*,*,*,*,会議,カイギ,カイギ"};
  const Piece roku{"録", "名詞,接尾,一般,*,*,*,録,ロク,ロク"};
  const Piece kyouyaku{"約束", "名詞,サ変接続,*,*,*,*,約束,ヤクソク,ヤクソク"};
  // The numeral is classed as a noun as well, so 頃 does have a noun before it; the particle に
  // after it is what keeps it countable.
  const Piece ji{"３時", "名詞,数,*,*,*,*,*"};
  const Piece goro{"頃", "名詞,接尾,副詞可能,*,*,*,頃,ゴロ,ゴロ"};
  const Piece koro{"ころ", "名詞,非自立,副詞可能,*,*,*,ころ,コロ,コロ"};
  const Piece ni{"に", "助詞,格助詞,一般,*,*,*,に,ニ,ニ"};
  const Piece made{"まで", "助詞,副助詞,*,*,*,*,まで,マデ,マデ"};
  // In the second case 提供する事は takes six characters, so the next line starts at 7 and こと, after する,
  // stands at 9 to 11.
  const std::vector<JaCase> cases = {
      // 取締役会議事録: the analyser cuts 会議|事|録.
      {"事 between 会議 and 録 beside こと",
       {{b.line({{"取締役", "名詞,一般,*,*,*,*,取締役,トリシマリヤク,トリシマリヤク"}, kaigi, kanji_suffix, roku, no}),
         b.line({suru, koto, wa})}},
       {}},
      {"事 as a word of its own beside こと",
       {{b.line({{"提供", "名詞,サ変接続,*,*,*,*,提供,テイキョウ,テイキョー"}, suru, formal_noun, wa}),
         b.line({suru, koto, wa})}},
       {{"事/こと", {{"事", {{0, 4, 5}}}, {"こと", {{0, 9, 11}}}}}}},
      {"a suffix 事 that ends the compound", {{b.line({kyouyaku, kanji_suffix, wa}), b.line({suru, koto})}},
       {{"事/こと", {{"事", {{0, 2, 3}}}, {"こと", {{0, 7, 9}}}}}}},
      {"a suffix 事 with a gap before the next noun",
       {{b.line({kaigi, kanji_suffix, Piece{"録", "名詞,接尾,一般,*,*,*,録,ロク,ロク", "　"}}), b.line({suru, koto})}},
       {{"事/こと", {{"事", {{0, 2, 3}}}, {"こと", {{0, 8, 10}}}}}}},
      {"頃 after a time beside ころ", {{b.line({ji, goro, ni}), b.line({ji, koro, made})}},
       {{"頃/ころ", {{"頃", {{0, 2, 3}}}, {"ころ", {{0, 7, 9}}}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(*rule, c.blocks), c.want) << c.name;
  }
}

TEST(MissedCorrectionsJa, HeadingNumberIsNotScanned) {
  auto rule = make(false, R"([{"key": "1/１", "words": ["1", "１"]}])");
  ASSERT_TRUE(rule);
  lint_core::Line heading = tokens({"第", "1", "条", "１", "つ"});
  // The range is 3 + 1 + 3 bytes, so the ASCII 1 falls inside it and only １ is left: one variant,
  // no report.
  heading.heading_number = std::pair<std::uint64_t, std::uint64_t>{0, 7};  // 第1条, in bytes
  EXPECT_EQ(run(*rule, {{heading}}), Found{});
  // The same tokens without the range prove that the heading alone had hidden the 1.
  heading.heading_number.reset();
  EXPECT_EQ(run(*rule, {{heading}}), (Found{{"1/１", {{"1", {{0, 1, 2}}}, {"１", {{0, 3, 4}}}}}}));
  // A line of text without tokens counts nothing.
  lint_core::Line bare;
  // Boundaries come from the tokens, so without tokens neither character can match on one.
  bare.text = "1 １";
  EXPECT_EQ(run(*rule, {{bare}}), Found{});
}

// Overlapping words of several entries: 乙 in 甲乙 ends where 甲乙 ends.
TEST(MissedCorrectionsJa, OverlappingMatchesOfDifferentEntries) {
  // A longer word takes the place of a shorter one only within its own entry, so 甲乙 may not
  // suppress 甲 or 乙. Entry a is absent from the second result because 甲と乙 does not occur there,
  // although 甲乙 does.
  auto rule = make(false, R"([["a", ["甲乙", "甲と乙"]], ["b", ["乙", "おつ"]], ["c", ["甲", "こう"]]])");
  ASSERT_TRUE(rule);
  // 甲乙 is one token: neither 甲 nor 乙 is alone on token boundaries.
  EXPECT_EQ(run(*rule, {{tokens({"甲乙", "甲と乙", "おつ", "こう"})}}),
            (Found{{"a", {{"甲乙", {{0, 0, 2}}}, {"甲と乙", {{0, 2, 5}}}}}}));
  // Split into tokens, 甲乙 and 甲 and 乙 all count, each for its own entry.
  EXPECT_EQ(run(*rule, {{tokens({"甲", "乙", "おつ", "こう"})}}),
            (Found{{"b", {{"乙", {{0, 1, 2}}}, {"おつ", {{0, 2, 4}}}}}, {"c", {{"甲", {{0, 0, 1}}}, {"こう", {{0, 4, 6}}}}}}));
}

constexpr std::string_view kEnLine = R"([
  {"key": "by-product", "words": ["by-product", "byproduct"]},
  {"key": "good-bye", "words": ["good-bye", "goodbye", "good-by"]}
])";
// cancel begins cancell and program begins programme, so a single token can begin with two
// variants of one entry, and the longer has to win.
constexpr std::string_view kEnToken = R"([
  {"key": "cancel", "words": ["cancel", "cancell"]},
  {"key": "colour", "words": ["colour", "color"]},
  {"key": "programme", "words": ["programme", "program"]}
])";

TEST(MissedCorrectionsEn, SpellingsByTokenBeforeHyphenationsByLine) {
  auto rule = make(true, kEnLine, kEnToken);
  ASSERT_TRUE(rule);
  struct Case {
    const char* name;
    Blocks blocks;
    Found want;
  };
  // Cancelled is 3 bytes longer than cancel and 2 longer than cancell: both are within the limit,
  // yet only cancell may count. colourfully is 5 longer than colour and drops out. A token match
  // spans the whole token, so canceled gives 0 to 8, while a line match spans the matched text and
  // can join good, - and by into 8 to 15.
  const std::vector<Case> cases = {
      {"a token at most 3 bytes longer counts: cancel in canceled, cancell in cancelled",
       {{tokens({"canceled", "and", "Cancelled"}, " ")}},
       {{"cancel", {{"cancel", {{0, 0, 8}}}, {"cancell", {{0, 13, 22}}}}}}},
      {"a longer token does not count: colour in colourfully",
       {{tokens({"colourfully", "color"}, " ")}},
       {}},
      {"Colours and color",
       {{tokens({"Colours"})}, {tokens({"color"})}},
       {{"colour", {{"colour", {{0, 0, 7}}}, {"color", {{1, 0, 5}}}}}}},
      {"only a word that begins the token counts",
       {{tokens({"recolour", "color"}, " ")}},
       {}},
      {"spelling entries come before hyphenation entries",
       {{hand_tokens::Builder().line({{"goodbye", ""}, {"good", "", " "}, {"-", ""}, {"by", ""}, {"colour", "", " "},
                                      {"color", "", " "}})}},
       {{"colour", {{"colour", {{0, 16, 22}}}, {"color", {{0, 23, 28}}}}},
        {"good-bye", {{"goodbye", {{0, 0, 7}}}, {"good-by", {{0, 8, 15}}}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(*rule, c.blocks), c.want) << c.name;
  }
}

TEST(MissedCorrectionsEn, HyphenatedWordOnTokenBoundaries) {
  auto rule = make(true, kEnLine, kEnToken);
  ASSERT_TRUE(rule);
  hand_tokens::Builder b;
  // "The by-product was sold." with by-product as one token, as the English
  // tokenizer gives it; Byproduct lower-cased for matching only.
  auto first = b.line({{"The", ""}, {"by-product", "", " "}, {"was", "", " "}});
  // Placed in a second block, so its characters are counted from 0 again.
  auto second = b.line({{"Byproduct", ""}, {"is", "", " "}});
  EXPECT_EQ(run(*rule, {{first}, {second}}),
            (Found{{"by-product", {{"by-product", {{0, 4, 14}}}, {"byproduct", {{1, 0, 9}}}}}}));
  // good-bye holds good-by: the longest variant at a place is the one counted.
  auto third = b.line({{"good-bye", ""}, {"good-bye", "", " "}});
  // Had good-by been counted inside good-bye, the entry would have two variants and be reported.
  EXPECT_EQ(run(*rule, {{third}}), Found{});
}

TEST(MissedCorrectionsJa, LongerVariantNeedsTokenBoundaries) {
  // 締切 inside 締切り counts when 締切り itself does not sit on token
  // boundaries (cut as 締切|りんご).
  auto rule = make(false, R"([["k", ["締切", "締切り"]]])");
  ASSERT_TRUE(rule);
  // 締切り also matches at 0 to 3, but that match ends inside りんご, so it cannot claim the 締切 at 0 to
  // 2.
  EXPECT_EQ(run(*rule, {{tokens({"締切", "りんご", "締切り"})}}),
            (Found{{"k", {{"締切", {{0, 0, 2}}}, {"締切り", {{0, 5, 8}}}}}}));
  // Cut as 締切|り, 締切り is on boundaries and 締切 inside it belongs to it.
  EXPECT_EQ(run(*rule, {{tokens({"締切", "り", "、", "締切り"})}}), Found{});
}

TEST(MissedCorrectionLint, ConstructionErrors) {
  // The inputs fail in different ways: cut-off JSON, a missing required member, a words value of
  // the wrong type, and an element that is neither object nor array.
  for (const char* bad : {"{", R"([{"key": "k"}])", R"([["k", "not a list"]])", "[1]"}) {
    auto built = MissedCorrectionLint::from_dictionaries(false, bad, "[]");
    ASSERT_FALSE(built.ok()) << bad;
    EXPECT_EQ(built.error().kind(), lint_core::LintError::Kind::JsonConversionError) << bad;
    // The line dictionary is valid here, so the error can only come from the token dictionary.
    auto en = MissedCorrectionLint::from_dictionaries(true, "[]", bad);
    ASSERT_FALSE(en.ok()) << bad;
    EXPECT_EQ(en.error().kind(), lint_core::LintError::Kind::JsonConversionError) << bad;
  }
  // The sink has to be in place before the build, because the message is logged while
  // from_dictionaries runs.
  const auto sink = log_capture::capture_warnings();
  // An empty word is valid JSON, so decoding succeeds and it is the automaton builder that refuses
  // the dictionary.
  auto built = MissedCorrectionLint::from_dictionaries(false, R"([["k", ["a", ""]]])", "[]");
  log_capture::expect_check_error_logged(built, *sink,
                                         "ERROR word_lint::oversight Failed to build DAAC for oversight lint: ");
}

TEST(MissedCorrectionLint, BuiltInObjectsAndFlags) {
  for (bool english : {false, true}) {
    auto built = MissedCorrectionLint::create(english);
    ASSERT_TRUE(built.ok()) << english << " " << (built.ok() ? "" : built.error().to_string());
    const MissedCorrectionLint& rule = *built.value();
    EXPECT_EQ(rule.name(), "oversight");
    EXPECT_TRUE(rule.wants_summaries());
    EXPECT_FALSE(rule.wants_document() || rule.wants_text_block() || rule.wants_text_block_end() ||
                 rule.wants_line() || rule.wants_line_end() || rule.wants_token() || rule.wants_token_end() ||
                 rule.wants_document_end());
    // Only the English object matches spellings by token, so the Japanese one must have nothing in
    // this matcher.
    EXPECT_EQ(rule.token_matcher().empty(), !english);
    EXPECT_FALSE(rule.line_matcher().empty());
  }
}

// Runs of English text: two or more words of two or more letters, with the
// punctuation between them; names and numbers in Japanese text are no run.
TEST(MissedCorrectionsJa, EnglishRuns) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
  };
  // The closing ellipsis is not ASCII but is punctuation English text uses, so the run includes
  // its three bytes.
  const std::string article = "Article 5 (Confidentiality) Each Party shall not disclose, directly or indirectly, \u2026";
  // Ranges are in bytes: 株式会社 takes 12 and ABC Japan nine more, hence 12 to 21. PDF is a single
  // word, and in the numbered list only "and" has two letters, so neither text holds a run.
  const Case cases[] = {
      {article, {{0, article.size()}}},
      {"甲は、乙に対し(1)の通知をする。", {}},
      {"PDF形式で提出する。", {}},
      {"株式会社ABC Japan（東京都）", {{12, 21}}},
      {"1, 2 and 3", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(english_runs(c.text), c.runs) << c.text;
}

}  // namespace
}  // namespace word_lint::missed_corrections
