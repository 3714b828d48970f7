/*
 * Checks that the lexer turns rule text into the right tokens, with the right texts, positions and
 * debug output. The kind, escape and position tests are tables that pair a source text with the
 * expected result; their loops give each row a fresh lexer and print its text when a check fails.
 * Kinds and escapes share one helper that renders a token stream as short strings, while positions
 * are compared token by token. These streams stop at the first EOF, and a separate test covers the
 * calls made after it.
 */
#include "lint/word-usage/rule-language/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace word_usage::rule_language {
namespace {

using K = TokenKind;

// Every token up to and including the first EOF, written compactly as
// "Kind" or "Kind(text)".
std::vector<std::string> lex_all(std::string_view text) {
  Lexer lexer(text);
  std::vector<std::string> out;
  // The bound keeps the loop finite should EOF never come. Such a run returns 1000 entries without
  // an "EOF", so the caller's comparison fails instead of the test hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    Token t = lexer.next_token();
    std::string s(kind_name(t.kind));
    // Only kinds with a text get parentheses, so an empty literal shows as `String()` and stays
    // distinct from a kind without text such as `Comma`.
    if (kind_has_text(t.kind)) s += "(" + t.text + ")";
    out.push_back(s);
    if (t.kind == K::Eof) break;
  }
  return out;
}

// `tokens` is in the form lex_all returns, so each row has to end with "EOF". `text` is a C string
// and therefore ends at its first NUL.
struct KindsCase {
  const char* text;
  std::vector<std::string> tokens;
};

// Several rows pin where a word ends. `a&&b` stays one identifier because `&` does not end a word,
// and `&&` is an operator only when it is the whole word; `a->b` is split because `-` does end
// one.
TEST(Lexer, TokenKinds) {
  const KindsCase cases[] = {
      {"", {"EOF"}},
      {" \t\r\n\u3000\u00a0", {"EOF"}},
      {"( ) [ ] { } : ; , = * + ? ^ $ / . !",
       {"OpenParen", "CloseParen", "OpenBracket", "CloseBracket", "OpenBrace", "CloseBrace", "Colon",
        "SemiColon", "Comma", "Equal", "Asterisk", "Plus", "Question", "Head", "Tail", "Slash", "Dot",
        "LogicalNot", "EOF"}},
      // keywords fold ASCII letters only, and must be the whole word
      {"include set enum class condition phrase message pub convert",
       {"Include", "Set", "Enum", "Class", "Condition", "Phrase", "Message", "Pub", "Convert", "EOF"}},
      {"PHRASE Phrase SeT", {"Phrase", "Phrase", "Set", "EOF"}},
      {"ＳＥＴ sets", {"Ident(ＳＥＴ)", "Ident(sets)", "EOF"}},
      {"&& || a&&b &&& a||b", {"LogicalAnd", "LogicalOr", "Ident(a&&b)", "Ident(&&&)", "Ident(a||b)", "EOF"}},
      {"&&!B", {"Ident(&&!B)", "EOF"}},
      // identifiers run up to white space or a special character
      {"JsYy9104 文頭に句点「。」があります。 読点（全角） 数０",
       {"Ident(JsYy9104)", "Ident(文頭に句点「。」があります。)", "Ident(読点（全角）)", "Ident(数０)", "EOF"}},
      {"数全角+", {"Ident(数全角)", "Plus", "EOF"}},
      {"親.品詞", {"Ident(親)", "Dot", "Ident(品詞)", "EOF"}},
      {"x!y 50%", {"Ident(x!y)", "Ident(50%)", "EOF"}},
      {"a\"s\"b", {"Ident(a)", "String(s)", "Ident(b)", "EOF"}},
      // % and %!
      {"%!使用可能", {"Complemental", "Ident(使用可能)", "EOF"}},
      {"%", {"Partial", "EOF"}},
      {"% !x", {"Partial", "LogicalNot", "Ident(x)", "EOF"}},
      {"%%!", {"Partial", "Complemental", "EOF"}},
      // -> and a lone -
      {"->", {"Arrow", "EOF"}},
      {"a->b", {"Ident(a)", "Arrow", "Ident(b)", "EOF"}},
      {"a-b", {"Ident(a)", "Error(unexpected character `-`)", "Ident(b)", "EOF"}},
      {"-", {"Error(unexpected character `-`)", "EOF"}},
      {"- >", {"Error(unexpected character `-`)", "Ident(>)", "EOF"}},
      // a byte-order mark is no white space
      {"\xEF\xBB\xBFset x", {"Ident(\xEF\xBB\xBFset)", "Ident(x)", "EOF"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lex_all(c.text), c.tokens) << c.text;
  }
}

// Recovery differs by token. After a bad escape in an identifier the lexer goes on right behind
// the escape, so `a\qb` gives the error and then `b`; in a string it goes on behind the closing
// quote. In the raw literals `\n` is a backslash and an `n`, not a line break.
TEST(Lexer, Escapes) {
  const KindsCase cases[] = {
      {R"("a\"b")", {"String(a\"b)", "EOF"}},
      {R"("a\\b")", {"String(a\\b)", "EOF"}},
      {"\"line\nbreak\"", {"String(line\nbreak)", "EOF"}},
      {R"("unterminated)", {"String(unterminated)", "EOF"}},
      {R"("")", {"String()", "EOF"}},
      {R"("a\)", {R"(Error(unexpected EOF after `\` in string literal))", "EOF"}},
      // an unknown escape skips the rest of the literal, escaped quotes included
      {R"("a\nb" after)", {R"(Error(unexpected escape character `\n` in string literal))", "Ident(after)", "EOF"}},
      {R"("a\n\"b" after)", {R"(Error(unexpected escape character `\n` in string literal))", "Ident(after)", "EOF"}},
      {R"("\字" x)", {R"(Error(unexpected escape character `\字` in string literal))", "Ident(x)", "EOF"}},
      {R"(a\.b)", {"Ident(a.b)", "EOF"}},
      {R"(a\ b)", {"Ident(a b)", "EOF"}},
      {R"(a\\b)", {"Ident(a\\b)", "EOF"}},
      {R"(JsYy9202\,)", {"Ident(JsYy9202,)", "EOF"}},
      {R"(a\qb)", {R"(Error(unexpected escape character `\q` in identifier))", "Ident(b)", "EOF"}},
      {R"(a\)", {R"(Error(unexpected EOF after `\` in identifier))", "EOF"}},
      // only special characters, a space and a backslash may be escaped
      {R"(s\et)", {R"(Error(unexpected escape character `\e` in identifier))", "Ident(t)", "EOF"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lex_all(c.text), c.tokens) << c.text;
  }
}

struct Position {
  std::uint64_t line, column, pos;
};

// In "数０ x" the first two characters take three bytes each and the space one, so `x` stands at
// column 4 but at byte 7. EOF has a position too, just behind the last character.
TEST(Lexer, PositionsCountCharactersAndBytes) {
  struct Case {
    const char* text;
    std::vector<Position> positions;  // of every token, EOF included
  };
  const Case cases[] = {
      {"", {{1, 1, 0}}},
      {"  \n ", {{2, 2, 4}}},
      // a CR counts as a column, only LF starts a line
      {"a\nb\r\nset", {{1, 1, 0}, {2, 1, 2}, {3, 1, 5}, {3, 4, 8}}},
      // columns count characters, pos counts bytes
      {"数０ x", {{1, 1, 0}, {1, 4, 7}, {1, 5, 8}}},
      {"\t\u3000x", {{1, 3, 4}, {1, 4, 5}}},
      // an error token sits where its token began
      {"ab \"\\q\" c", {{1, 1, 0}, {1, 4, 3}, {1, 9, 8}, {1, 10, 9}}},
      {"%!a -> b", {{1, 1, 0}, {1, 3, 2}, {1, 5, 4}, {1, 8, 7}, {1, 9, 8}}},
  };
  for (const auto& c : cases) {
    Lexer lexer(c.text);
    std::vector<Position> got;
    for (;;) {
      Token t = lexer.next_token();
      got.push_back({t.line, t.column, t.pos});
      if (t.kind == K::Eof) break;
    }
    // This has to be an ASSERT: the loop below indexes both vectors up to got.size(), so it must
    // not run when the lengths differ.
    ASSERT_EQ(got.size(), c.positions.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.positions[i].line) << c.text << " token " << i;
      EXPECT_EQ(got[i].column, c.positions[i].column) << c.text << " token " << i;
      EXPECT_EQ(got[i].pos, c.positions[i].pos) << c.text << " token " << i;
    }
  }
}

// The blanks after `x` are skipped on the way to EOF, which puts it at byte 3, column 4. Further
// calls must not move it.
TEST(Lexer, EofRepeatsAtTheEnd) {
  Lexer lexer("x  ");
  EXPECT_EQ(lexer.next_token().kind, K::Ident);
  for (int i = 0; i < 3; ++i) {
    Token t = lexer.next_token();
    EXPECT_EQ(t.kind, K::Eof);
    EXPECT_EQ(t.pos, 3u);
    EXPECT_EQ(t.column, 4u);
  }
}

TEST(Lexer, DebugText) {
  struct Case {
    Token token;
    const char* text;
  };
  const Case cases[] = {
      {{K::Ident, "名詞", 3, 7, 41}, "Token { kind: Ident(\"名詞\"), line: 3, column: 7, pos: 41 }"},
      {{K::SemiColon, "", 1, 2, 1}, "Token { kind: SemiColon, line: 1, column: 2, pos: 1 }"},
      {{K::Eof, "", 2, 1, 9}, "Token { kind: EOF, line: 2, column: 1, pos: 9 }"},
      {{K::String, "a\"b\\c\td\n\r", 1, 1, 0},
       "Token { kind: String(\"a\\\"b\\\\c\\td\\n\\r\"), line: 1, column: 1, pos: 0 }"},
      {{K::String, std::string("\0\x01\u3000x", 6), 1, 1, 0},
       "Token { kind: String(\"\\0\\u{1}\\u{3000}x\"), line: 1, column: 1, pos: 0 }"},
      {{K::Error, "bad `\\`", 1, 1, 0}, "Token { kind: Error(\"bad `\\\\`\"), line: 1, column: 1, pos: 0 }"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.token), c.text);
}

// Positions differ between the equal pairs to show that they do not take part in the comparison;
// only kind and text decide.
TEST(Lexer, KindEqualityComparesTexts) {
  const Token a{K::Ident, "a", 1, 1, 0};
  EXPECT_TRUE(a.same_kind({K::Ident, "a", 5, 5, 9}));
  EXPECT_FALSE(a.same_kind({K::Ident, "b", 1, 1, 0}));
  EXPECT_FALSE(a.same_kind({K::String, "a", 1, 1, 0}));
  EXPECT_TRUE(Token({K::Comma, "", 1, 1, 0}).same_kind({K::Comma, "", 2, 2, 2}));
}

}  // namespace
}  // namespace word_usage::rule_language
