/*
 * Tests the English patterns on single lines and the resolver on whole documents. Pattern tests
 * call a finder directly and compare term texts and character spans. Resolver tests build lines
 * with english_line, which supplies the singular feature the window search reads, and check the
 * spans of later uses. The last tests compare a plain run with other routes to the same answer:
 * text handed over in parts, and summaries kept from earlier documents, both of which must give
 * equal output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/reference-resolver/en_patterns.hpp"
#include "lint/reference-resolver/en_resolver.hpp"
#include "lint/reference-resolver/test_lines.hpp"
#include "lint/tokenizer/english/singular.hpp"

namespace reference_resolver::en {
namespace {

using namespace reference_resolver::testing;
using Finder = void (*)(const Line&, std::uint64_t, std::uint64_t, std::vector<Definition>&);

// An English line as the English tokenizer cuts it: runs of letters and
// digits and single other characters, white space making no token; feature 6
// holds the singular of the lower-cased token.
Line english_line(hand_tokens::Builder& builder, const std::string& text) {
  std::vector<hand_tokens::Piece> pieces;
  // Spaces are collected here and handed to the piece that follows them; spaces at the end of a
  // line belong to no piece.
  std::string gap;
  const auto is_word = [](unsigned char c) { return std::isalnum(c) != 0; };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      gap.push_back(' ');
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (is_word(c)) {
      while (end < text.size() && is_word(static_cast<unsigned char>(text[end]))) ++end;
    } else {
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    const std::string surface = text.substr(i, end - i);
    std::string lower = surface;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Six placeholder fields come first, which puts the singular at index 6.
    pieces.push_back({surface, "*,*,*,*,*,*," + tokenizer_english::singular::singular_form(lower) + ",*", gap});
    gap.clear();
    i = end;
  }
  return builder.line(pieces);
}

// One pattern, one line and the term texts it must yield in text order; an empty list means that
// nothing may be found.
struct TermCase {
  Finder find;
  std::string text;
  std::vector<std::string> expected;
};

// Runs the finder as block 3 so that the check on the referee shows the block number being passed
// through: a definition from a pattern has an empty referee text at the start of that block.
std::vector<std::string> terms_of(Finder find, const Line& line) {
  std::vector<Definition> found;
  find(line, 3, 0, found);
  std::vector<std::string> out;
  for (const Definition& d : found) {
    out.push_back(d.referrer.text);
    EXPECT_EQ(d.referee, (Referee{"", {3, 0, 0}}));
  }
  return out;
}

TEST(EnPatterns, TermsByForm) {
  const TermCase cases[] = {
      {quoted_in_parentheses::find_definitions, "(the \"Buyer\" or \"Purchaser\")", {"Buyer", "Purchaser"}},
      {quoted_in_parentheses::find_definitions, "(\"Buyer\", \"Purchaser\")", {"Buyer"}},
      {quoted_in_parentheses::find_definitions, "[the “Licensed Product”]", {"Licensed Product"}},
      {quoted_in_parentheses::find_definitions, "(the \" Buyer \")", {" Buyer "}},
      // An apostrophe inside a word or after a possessive s is no quote mark.
      {quoted_in_parentheses::find_definitions, "(the Seller's \"Goods\")", {"Goods"}},
      {quoted_in_parentheses::find_definitions, "(the Parties' \"Representatives\")", {"Representatives"}},
      {quoted_in_parentheses::find_definitions,
       "thirty (30) days' notice to the other party's representative (as set out in Exhibit A)", {}},
      {quoted_in_parentheses::find_definitions, "(the 'Goods')", {"Goods"}},
      {quoted_in_parentheses::find_definitions, "(the Buyer)", {}},
      {quoted_in_parentheses::find_definitions, "the \"Buyer\" agrees)", {}},
      {quoted_in_parentheses::find_definitions, "(\"A\") and [\"B\"]", {"A", "B"}},
      {quoted_in_parentheses::find_definitions, "(the \"\")", {""}},
      {defining_phrase::find_definitions, "\"Buyer\" means the person named above.", {"Buyer"}},
      {defining_phrase::find_definitions, "Confidential Information shall have the same meaning as in the Agreement.",
       {"Confidential Information"}},
      {defining_phrase::find_definitions, "Licensed Product shall be deemed to include spare parts.", {"Licensed Product"}},
      // "include" after an unquoted term is the ordinary verb.
      {defining_phrase::find_definitions, "The Provider shall include a summary of the work.", {}},
      {defining_phrase::find_definitions, "Fees include all taxes.", {}},
      {defining_phrase::find_definitions, "\"Fees\" include all taxes.", {"Fees"}},
      {defining_phrase::find_definitions, "The Products are defined in Schedule 1.", {"The Products"}},
      {defining_phrase::find_definitions, "hereinafter referred to as the \"Licensee\"", {"Licensee"}},
      {defining_phrase::find_definitions, "collectively, the \"Parties\"", {"Parties"}},
      {defining_phrase::find_definitions, "the project, known as Project Alpha", {"Project Alpha"}},
      {defining_phrase::find_definitions, "It means that", {}},
      {defining_phrase::find_definitions, "Section means", {}},
      {defining_phrase::find_definitions, "\"The\" means", {}},
      {defining_phrase::find_definitions, "ABC Corp means", {"ABC Corp"}},
      {defining_phrase::find_definitions, "The term \"Buyer \" means", {"Buyer"}},
      {defining_phrase::find_definitions, "“Term” refers to a period; “Fee” equals the sum", {"Term", "Fee"}},
  };
  hand_tokens::Builder b;
  // One builder serves all cases, and the text is printed on failure because the cases have no
  // names.
  for (const TermCase& c : cases) EXPECT_EQ(terms_of(c.find, char_line(b, c.text)), c.expected) << c.text;
}

// The lines are said to start at character 4. In the first, Buyer lies at 10 to 15, giving 14 to
// 19, and the space before the closing quote is left out. In the second, the curly quote takes
// three bytes but one character, so Buyer at 6 to 11 gives 10 to 15.
TEST(EnPatterns, SpansCoverTheTermOnly) {
  hand_tokens::Builder b;
  std::vector<Definition> found;
  defining_phrase::find_definitions(char_line(b, "The term \"Buyer \" means"), 1, 4, found);
  quoted_in_parentheses::find_definitions(char_line(b, "(the “Buyer”)"), 1, 4, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].referrer.span, (Span{1, 14, 19}));
  EXPECT_EQ(found[1].referrer.span, (Span{1, 10, 15}));
}

TEST(EnPatterns, FunctionWordsAreCaseInsensitive) {
  for (const char* word : {"it", "IT", "Section", "wednesday", ",", "]", "the"}) {
    EXPECT_TRUE(defining_phrase::is_function_word(word)) << word;
  }
  // A trailing space is not trimmed, the empty word is no function word, and full-width letters
  // are not folded to ASCII.
  for (const char* word : {"buyer", "sections ", "", "Ｉｔ"}) EXPECT_FALSE(defining_phrase::is_function_word(word)) << word;
}

// A function object in place of a plain function, because ResolverRun takes the line builder as a
// type.
struct EnglishLine {
  Line operator()(hand_tokens::Builder& builder, const std::string& text) const { return english_line(builder, text); }
};
using EnResolverRun = ResolverRun<EnReferenceResolverLint, EnglishLine>;

// The first line has 31 characters and the line break counts as one, so the second starts at 32
// and Buyers lies at 36 to 42.
TEST_F(EnResolverRun, PluralUseOnALaterLine) {
  const ReferenceResolverOutput out = run_texts({{"ABC Corp. (the \"Buyer\") agrees.", "The Buyers shall pay."}});
  ASSERT_EQ(out.definitions.size(), 1u);
  EXPECT_EQ(out.definitions[0].referrer, (Referrer{"Buyer", {0, 16, 21}}));
  EXPECT_EQ(out.definitions[0].referee, (Referee{"", {0, 0, 0}}));
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{0, 36, 42}}));
  EXPECT_TRUE(out.undefined_referrers.empty());
}

// The use in block 0 and the one at 2 in block 1 come before the definition at 14, so neither
// counts. The second line of block 1 starts at 35 + 1, which puts buyers at 36.
TEST_F(EnResolverRun, OnlyUsesAfterTheDefinitionCount) {
  const ReferenceResolverOutput out =
      run_texts({{"Buyer first"}, {"A Buyer (the \"Buyer\") and the Buyer", "buyers"}});
  ASSERT_EQ(out.definitions.size(), 1u);
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{1, 30, 35}, {1, 36, 42}}));
}

TEST_F(EnResolverRun, MultiWordTermsNeedAdjacentTokens) {
  const ReferenceResolverOutput out = run_texts(
      {{"\"Confidential Information\" means data.", "No confidential information, no Confidential-Information."}});
  ASSERT_EQ(out.definitions.size(), 1u);
  // The first line is 38 characters long and the break adds one. The hyphenated form later in the
  // line is no use, since the hyphen is a token between the two words.
  const std::uint64_t at = 38 + 1;
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{0, at + 3, at + 27}}));
}

// The second line also contains Product inside a longer term, yet definition 0 gets only the
// free-standing products at 41 + 22. The last line starts at 88: 41, plus 30 and a break, plus 15
// and a break.
TEST_F(EnResolverRun, LongerTermHidesTheShorterAndRedefinitionWins) {
  const ReferenceResolverOutput out = run_texts({{"(the \"Product\")", "(the \"Licensed Product\")",
                                                  "Licensed Products and products", "(the \"product\")", "Products"}});
  ASSERT_EQ(out.definitions.size(), 3u);
  // Line 3 starts at 15 + 1 + 24 + 1.
  EXPECT_EQ(out.definitions[0].referrer_occurrence, (std::vector<Span>{{0, 41 + 22, 41 + 30}}));
  EXPECT_EQ(out.definitions[1].referrer_occurrence, (std::vector<Span>{{0, 41, 41 + 17}}));
  // Product and product share the key: the later definition takes the uses.
  EXPECT_EQ(out.definitions[2].referrer_occurrence, (std::vector<Span>{{0, 88, 96}}));
}

// A term of two spaces has no words, so it adds no phrase to search for, but its definition must
// still be reported.
TEST_F(EnResolverRun, BlankTermIsKeptButNeverFound) {
  const ReferenceResolverOutput out = run_texts({{"(the \"  \")", "a  b"}});
  ASSERT_EQ(out.definitions.size(), 1u);
  EXPECT_TRUE(out.definitions[0].referrer_occurrence.empty());
}

// Cuts a line as english_line does; counts its calls.
class EnglishLineTokenizer final : public lint_core::Tokenizer {
 public:
  std::string_view type_name() const override { return "reference_resolver::en::EnglishLineTokenizer"; }
  lint_core::TokenizeResult tokenize(std::string_view text) override {
    ++calls;
    return english_line(builder_, std::string(text)).tokens;
  }
  // Lets the test prove that lines really were tokenized again and not taken from somewhere else.
  int calls = 0;

 private:
  hand_tokens::Builder builder_;
};

// The text has a use before any definition, a plural use, a two-word term and a second definition
// of the same phrase, so that a cut can fall between a definition and its uses.
TEST(EnResolverParts, ALongTextInPartsGivesWhatItGivesWhole) {
  hand_tokens::Builder b;
  std::vector<Line> lines;
  for (const char* text : {"Buyers first", "ABC Corp. (the \"Buyer\") agrees.", "The Buyers shall pay.",
                           "\"Confidential Information\" means data.", "No confidential information here.",
                           "(the \"buyer\")", "buyers and Confidential Information"}) {
    lines.push_back(english_line(b, text));
  }
  EnReferenceResolverLint rule;
  EnglishLineTokenizer tokenizer;
  const ReferenceResolverOutput whole = run(rule, {lines});
  ASSERT_EQ(whole.definitions.size(), 3u);
  EXPECT_FALSE(whole.definitions[1].referrer_occurrence.empty());
  // Both ends are included, so the cut also falls before the first line and after the last.
  for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
    tokenizer.calls = 0;
    // Without this, lines tokenized for an earlier cut could be answered from the cache and the
    // call count below would fall short.
    lint_core::reset_tokenize_cache();
    EXPECT_EQ(run_in_parts(rule, lines, {cut}, &tokenizer), whole) << "cut before line " << cut;
    // Without its blocks, the rule cut each line again to find its uses.
    EXPECT_GE(tokenizer.calls, static_cast<int>(lines.size())) << cut;
  }
  // Several cuts in one run, so that a definition and its uses may lie more than one part apart.
  EXPECT_EQ(run_in_parts(rule, lines, {1, 2, 4, 6}, &tokenizer), whole);
}

TEST(SingularCache, LowerCaseSingulars) {
  EXPECT_EQ(singular_form("buyers"), "buyer");
  EXPECT_EQ(singular_form("buyers"), "buyer");  // from the cache
  // A phrase goes through whole: "licensed" stays and only "products" changes.
  EXPECT_EQ(singular_form("licensed products"), "licensed product");
}

TEST(EnResolverKept, KeptSummariesAnswerAsFreshOnesWhenTheTermsChange) {
  hand_tokens::Builder b;
  const std::vector<std::vector<Line>> pool = {
      {english_line(b, "ABC Corp. (the \"Buyer\") agrees.")},
      {english_line(b, "The Buyers and the Seller pay.")},
      {english_line(b, "XYZ Ltd. (the \"Seller\") sells.")},
  };
  // Each document after the first takes some summaries kept from before,
  // whose windows were found for other terms.
  const std::vector<std::vector<std::size_t>> documents = {{0, 1}, {2, 1}, {0, 2, 1}, {1}, {0, 1}};
  EnReferenceResolverLint rule;
  const std::vector<ReferenceResolverOutput> kept = run_kept(rule, pool, documents);
  ASSERT_EQ(kept.size(), documents.size());
  for (std::size_t d = 0; d < documents.size(); ++d) {
    std::vector<std::vector<Line>> blocks;
    for (const std::size_t k : documents[d]) blocks.push_back(pool[k]);
    // A new rule with newly built summaries has no windows from before, which makes its output the
    // yardstick for the kept ones.
    EnReferenceResolverLint fresh;
    EXPECT_EQ(kept[d], run(fresh, blocks)) << "document " << d;
  }
  // Seller is found in the kept block once a document defines it.
  ASSERT_EQ(kept[1].definitions.size(), 1u);
  // Block 1 of the pool stands second in this document, hence block index 1; Seller lies at 19 to
  // 25 of its text.
  EXPECT_EQ(kept[1].definitions[0].referrer_occurrence, (std::vector<Span>{{1, 19, 25}}));
}

}  // namespace
}  // namespace reference_resolver::en
