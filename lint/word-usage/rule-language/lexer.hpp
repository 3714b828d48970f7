// Tokens of the word-usage rule language. The lexer walks a UTF-8 rule text
// and hands out one token per call; a lexical error is a token of kind Error
// carrying its message, never a failed call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace word_usage::rule_language {

enum class TokenKind : std::uint8_t {
  Include,
  Set,
  Enum,
  Class,
  Condition,
  Phrase,
  Message,
  Pub,
  Convert,
  String,  // text: the unescaped content
  Ident,   // text: the unescaped identifier
  OpenParen,
  CloseParen,
  OpenBracket,
  CloseBracket,
  OpenBrace,
  CloseBrace,
  Colon,
  SemiColon,
  Comma,
  Equal,
  Arrow,
  LogicalAnd,
  LogicalOr,
  LogicalNot,
  Asterisk,
  Plus,
  Question,
  Head,
  Tail,
  Slash,
  Partial,
  Complemental,
  Dot,
  Error,  // text: the message
  Eof,
};

// The kind's name as error messages show it ("SemiColon", "Ident", "EOF").
std::string_view kind_name(TokenKind kind);

// True for the three kinds that carry a text.
constexpr bool kind_has_text(TokenKind kind) {
  return kind == TokenKind::String || kind == TokenKind::Ident || kind == TokenKind::Error;
}

struct Token {
  TokenKind kind = TokenKind::Eof;
  std::string text;        // String, Ident and Error only; empty otherwise
  std::uint64_t line = 1;  // of the first character, from 1
  std::uint64_t column = 1;  // in characters, from 1
  std::uint64_t pos = 0;   // byte offset of the first character

  // Same kind and, for the kinds with a text, the same text.
  bool same_kind(const Token& other) const {
    return kind == other.kind && (!kind_has_text(kind) || text == other.text);
  }
  bool is(TokenKind k) const { return kind == k; }
};

// `Token { kind: Ident("名詞"), line: 3, column: 7, pos: 41 }`
std::string debug_text(const Token& token);

class Lexer {
 public:
  // The text must outlive the lexer.
  explicit Lexer(std::string_view text) : text_(text) {}

  // Skips white space and returns the next token; EOF at the end, again and
  // again.
  Token next_token();

 private:
  static constexpr char32_t kEnd = 0xFFFFFFFF;

  // The character at the cursor (kEnd at the end) and its length in bytes.
  char32_t peek(std::size_t& len) const;
  // Consumes one character and returns it, or kEnd; `raw` receives its bytes.
  char32_t next_char(std::string_view* raw = nullptr);
  void skip_whitespace();

  Token string_literal(Token token);
  Token identifier(Token token);

  std::string_view text_;
  std::size_t cursor_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;  // the byte offset is the cursor
};

}  // namespace word_usage::rule_language
