/*
 * Runs the Japanese definition patterns on single hand-built lines and compares what they find
 * with tables of expected results. Most tables go through pairs_of, which reduces definitions to
 * their texts, so they check wording and order; a separate test checks block numbers and character
 * positions. Lines are built either with one token per character or from pieces with chosen
 * features, the latter to test the trimming of leading function words. The steps of the definition
 * list are called directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "lint/reference-resolver/test_lines.hpp"

namespace reference_resolver::ja {
namespace {

using namespace reference_resolver::testing;
using Pairs = std::vector<std::pair<std::string, std::string>>;  // (referrer, referee)
using Finder = void (*)(const Line&, std::uint64_t, std::uint64_t, std::vector<Definition>&);

// Runs the finder with block 0 and offset 0 and keeps only the texts, so spans are not compared
// here. The order of the result is the order in which the finder appended.
Pairs pairs_of(Finder find, const Line& line) {
  std::vector<Definition> found;
  find(line, 0, 0, found);
  Pairs out;
  for (const Definition& d : found) {
    out.emplace_back(d.referrer.text, d.referee.text);
    // A finder only records where a term is defined; the occurrence lists are filled later, when
    // the resolver goes through the uses in each line.
    EXPECT_TRUE(d.referrer_occurrence.empty() && d.referee_occurrence.empty());
  }
  return out;
}

// One table row: a finder, the line it reads and the pairs it must append, in that order. An empty
// list means the line defines nothing.
struct Case {
  Finder find;
  std::string text;
  Pairs expected;
};

// Lines whose tokens do not matter: one symbol token per character.
TEST(JaPatterns, DefinitionsByForm) {
  // Several rows pin down less obvious results. A社又はB社 gives 乙 before 甲, because terms are taken
  // from the last, and both get the whole segment, because 又は does not separate segments. B社 with
  // それぞれ and two terms gives only 乙, since no text is left for 甲. とB keeps its と, because the
  // tokens here are symbols and not particles.
  const Case cases[] = {
      // text followed by （以下「term」という。）
      {hereinafter::find_definitions, "売買契約（以下「本契約」という。）", {{"本契約", "売買契約"}}},
      {hereinafter::find_definitions, "（以下「本契約」という。）", {}},
      {hereinafter::find_definitions, "締結する。（以下「本契約」という。）", {}},
      {hereinafter::find_definitions, "売主、（以下「甲」という。）", {{"甲", "売主"}}},
      {hereinafter::find_definitions, "売主　（以下「甲」という。）", {{"甲", "売主"}}},
      {hereinafter::find_definitions, "株式会社A（東京都）（以下「甲」という。）", {{"甲", "株式会社A"}}},
      {hereinafter::find_definitions, "A社又はB社（以下「甲」又は「乙」という。）",
       {{"乙", "A社又はB社"}, {"甲", "A社又はB社"}}},
      {hereinafter::find_definitions, "A社、B社（以下それぞれ「甲」、「乙」という。）",
       {{"乙", "B社"}, {"甲", "A社"}}},
      {hereinafter::find_definitions, "B社（以下それぞれ「甲」、「乙」という。）", {{"乙", "B社"}}},
      {hereinafter::find_definitions, "A社（以下「甲」及び「乙」という。）", {{"乙", "A社"}}},
      {hereinafter::find_definitions, "「売主」（以下「甲」という。）", {{"甲", "「売主」"}}},
      {hereinafter::find_definitions, "A（以下「甲」という。）とB（以下「乙」という。）",
       {{"甲", "A"}, {"乙", "とB"}}},
      {hereinafter::find_definitions, "売買契約（以下 本契約 という。）", {}},
      // term followed by （text をいう。）
      {meaning_in_parentheses::find_definitions, "甲（東京都千代田区所在の株式会社Aをいう。以下同じ。）",
       {{"甲", "東京都千代田区所在の株式会社A"}}},
      {meaning_in_parentheses::find_definitions, "（Aをいう。）", {}},
      {meaning_in_parentheses::find_definitions, "甲、（Aをいう。）", {}},
      {meaning_in_parentheses::find_definitions, "甲。（Aをいう。）", {}},
      {meaning_in_parentheses::find_definitions, "甲 （Aをいう。）", {{"甲", "A"}}},
      {meaning_in_parentheses::find_definitions, "甲（注）（Aをいう。）", {{"甲", "A"}}},
      {meaning_in_parentheses::find_definitions, "甲（A）をいう", {}},
      {meaning_in_parentheses::find_definitions, "甲（Aをいう。）、乙（Bをいいます。）", {{"甲", "A"}, {"乙", "B"}}},
      // 「term」とは text をいう。
      {term_means::find_definitions, "「本契約」とは、本売買契約をいう。", {{"本契約", "本売買契約"}}},
      {term_means::find_definitions, "「対象製品」とは、別紙に記載する製品及びその部品の総称をいう。",
       {{"対象製品", "別紙に記載する製品及びその部品の総称"}}},
      {term_means::find_definitions, "「本件商品」とは、別紙記載の商品を意味する。",
       {{"本件商品", "別紙記載の商品を意味"}}},
      {term_means::find_definitions, "「秘密情報」とは次のものをいいます。", {{"秘密情報", "次のもの"}}},
      {term_means::find_definitions, "｢甲｣とは、売主をいう。", {{"甲", "売主"}}},
      {term_means::find_definitions, "「甲｣とは、売主をいう。", {{"甲", "売主"}}},
      {term_means::find_definitions, "「」とは何かをいう。", {{"", "何か"}}},
      {term_means::find_definitions, "「本契約」とは、本売買契約である。", {}},
      {term_means::find_definitions, "「甲」とは売主をいう。「乙」とは買主をいう。",
       {{"甲", "売主"}, {"乙", "買主"}}},
      // numbered definition items
      {definition_list::find_definitions, "一　本製品　別紙に記載する製品をいう。", {{"本製品", "別紙に記載する製品"}}},
      {definition_list::find_definitions, "(1) 本製品 別紙記載の製品をいいます。", {{"本製品", "別紙記載の製品"}}},
      {definition_list::find_definitions, "１．　本製品　　別紙記載の製品をいう。", {{"本製品", "別紙記載の製品"}}},
      {definition_list::find_definitions, "2.1 本件業務 Aをいう。", {{"本件業務", "A"}}},
      {definition_list::find_definitions, "十の二　本件　本件取引をいう", {{"本件", "本件取引"}}},
      {definition_list::find_definitions, "①　甲　売主をいう。", {{"甲", "売主"}}},
      {definition_list::find_definitions, "(ii) 対象物 X及びYをいう。", {{"対象物", "X及びY"}}},
      {definition_list::find_definitions, "（ア）　本製品　別紙記載の製品をいう。", {{"本製品", "別紙記載の製品"}}},
      {definition_list::find_definitions, "本製品　別紙記載の製品をいう。", {}},
      // parties named by letters
      {party_letters::find_definitions, "売主を甲、買主を乙とし、次のとおり契約を締結する。",
       {{"甲", "売主"}, {"乙", "買主"}}},
      {party_letters::find_definitions, "株式会社Aを甲とし、株式会社Bを乙として、",
       {{"甲", "株式会社A"}, {"乙", "株式会社B"}}},
      {party_letters::find_definitions, "株式会社A（本店所在地：東京都）を甲とし", {{"甲", "株式会社A"}}},
      {party_letters::find_definitions, "株式会社A（以下「売主」という。）を甲、株式会社Bを乙とする。",
       {{"甲", "株式会社A"}, {"乙", "株式会社B"}}},
      {party_letters::find_definitions, "委託者　株式会社Aを甲とし", {{"甲", "株式会社A"}}},
      {party_letters::find_definitions, "「売主」を甲とし", {{"甲", "「売主」"}}},
      {party_letters::find_definitions, "甲及び乙は、", {}},
      {party_letters::find_definitions, "、を甲とし", {}},
  };
  hand_tokens::Builder builder;
  for (const Case& c : cases) {
    // Pairs are compared as a vector, so a changed order fails as well as a changed text. The line
    // is printed because all rows share this loop.
    EXPECT_EQ(pairs_of(c.find, char_line(builder, c.text)), c.expected) << c.text;
  }
}

TEST(JaPatterns, SpansAreBlockCharactersFromTheLineOffset) {
  hand_tokens::Builder builder;
  std::vector<Definition> found;
  // Block 2 and offset 10 differ from zero so that a finder that dropped either would fail.
  hereinafter::find_definitions(char_line(builder, "売買契約（以下「本契約」という。）"), 2, 10, found);
  // Stops the test when the count is wrong, since the next lines index found[0].
  ASSERT_EQ(found.size(), 1u);
  // 本契約 follows 売買契約, （, 以下 and 「, which are 4 + 1 + 2 + 1 = 8 characters, so it runs from 10 + 8
  // = 18 to 21.
  EXPECT_EQ(found[0].referrer.span, (Span{2, 18, 21}));
  // 売買契約 is 4 characters but 12 bytes in UTF-8; the end at 14 shows that spans count characters.
  EXPECT_EQ(found[0].referee.span, (Span{2, 10, 14}));
}

// A segment loses its leading particles and conjunctions, by the tokens'
// first feature; a segment made only of them is kept whole.
TEST(JaPatterns, LeadingFunctionWordsAreTrimmed) {
  hand_tokens::Builder b;
  // Each piece is a token's text with its feature, so a row decides which words count as particles
  // or conjunctions.
  struct TrimCase {
    Finder find;
    std::vector<hand_tokens::Piece> pieces;
    Pairs expected;
  };
  // The trimmed side is the text before the parenthesis or before を: the referee for hereinafter
  // and party_letters, but the referrer for meaning_in_parentheses, where 及び甲 becomes 甲. The
  // patterns match on the text, so a whole parenthesis can be one token.
  const TrimCase cases[] = {
      {hereinafter::find_definitions,
       {{"なお", kConjunction}, {"売買", kNoun}, {"契約", kNoun}, {"（以下「本契約」という。）", kSymbol}},
       {{"本契約", "売買契約"}}},
      {hereinafter::find_definitions,
       {{"を", kParticle}, {"の", kParticle}, {"（以下「本契約」という。）", kSymbol}},
       {{"本契約", "をの"}}},
      {meaning_in_parentheses::find_definitions,
       {{"及び", kConjunction}, {"甲", kNoun}, {"（売主をいう。）", kSymbol}},
       {{"甲", "売主"}}},
      {party_letters::find_definitions,
       {{"なお", kConjunction}, {"株式会社", kNoun}, {"A", kNoun}, {"を", kParticle}, {"甲", kNoun},
        {"とし", kVerb}},
       {{"甲", "株式会社A"}}},
      // a token without features stops the trimming
      {party_letters::find_definitions,
       {{"なお", ""}, {"A", kNoun}, {"を", kParticle}, {"甲", kNoun}, {"とし", kVerb}},
       {{"甲", "なおA"}}},
  };
  for (const TrimCase& c : cases) {
    const Line line = b.line(c.pieces);
    EXPECT_EQ(pairs_of(c.find, line), c.expected) << line.text;
  }
}

TEST(JaPatterns, DefinitionBlockLines) {
  hand_tokens::Builder b;
  EXPECT_TRUE(definition_list::is_list_lead(
      char_line(b, "この契約において、次に掲げる用語は、それぞれ次に定義する意味を有するものとする。")));
  // Both phrases are present but in the wrong order. The resolver tests for each phrase before it
  // calls is_list_lead, so rejecting this line is left to the pattern.
  EXPECT_FALSE(definition_list::is_list_lead(char_line(b, "次に定義する意味を有する。次に掲げる用語は")));

  // One row for either step of a two-line list item: the line with the number and term, or the
  // line with the text that defines it.
  struct TermCase {
    bool term;  // find_term, else find_definition_text
    std::string text;
    std::optional<TermText> expected;
  };
  // In the first row （ア） and the space take 4 characters, so 本製品 spans 4 to 7. A space inside or
  // after the term, or a missing number, gives no term. A definition text keeps its leading space,
  // which makes 10 characters, and ends before the first をいう, so AをいうBをいう gives A.
  const TermCase cases[] = {
      {true, "（ア）　本製品", TermText{"本製品", Span{0, 4, 7}}},
      {true, "（ア）　本 製品", std::nullopt},
      {true, "（ア）　本製品　", std::nullopt},
      {true, "本製品", std::nullopt},
      {false, "　別紙に記載する製品をいいます。", TermText{"　別紙に記載する製品", Span{0, 0, 10}}},
      {false, "AをいうBをいう", TermText{"A", Span{0, 0, 1}}},
      {false, "別紙に記載する製品", std::nullopt},
  };
  for (const TermCase& c : cases) {
    const Line line = char_line(b, c.text);
    const auto found =
        c.term ? definition_list::find_term(line, 0, 0) : definition_list::find_definition_text(line, 0, 0);
    // TermText compares text and span together, so a right text at a wrong place fails too.
    EXPECT_EQ(found, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace reference_resolver::ja
