/*
 * Splits rule text into tokens, one per next_token call. That call skips white space, stamps the
 * token with its start position and chooses by the first character; longer forms are finished by
 * string_literal and identifier, which take over the stamped token. The cursor, line and column
 * advance together in next_char, while peek looks without moving. Malformed input comes back as an
 * Error token whose text is the message, so the caller can go on asking for tokens. At the end of
 * input nothing moves any more, so further calls return Eof again.
 */
#include "lint/word-usage/rule-language/lexer.hpp"

#include <array>

#include "platform/text/char_class.hpp"
#include "platform/text/debug.hpp"
#include "platform/text/utf8.hpp"

namespace word_usage::rule_language {

namespace {

// Indexed by the numeric value of TokenKind, so the order here must follow the enumerators; a
// swapped pair would still compile and print wrong names.
constexpr std::array<std::string_view, 36> kKindNames = {
    "Include",    "Set",        "Enum",        "Class",      "Condition",  "Phrase",     "Message",
    "Pub",        "Convert",    "String",      "Ident",      "OpenParen",  "CloseParen", "OpenBracket",
    "CloseBracket", "OpenBrace", "CloseBrace", "Colon",      "SemiColon",  "Comma",      "Equal",
    "Arrow",      "LogicalAnd", "LogicalOr",   "LogicalNot", "Asterisk",   "Plus",       "Question",
    "Head",       "Tail",       "Slash",       "Partial",    "Complemental", "Dot",      "Error",
    "EOF",
};

// Characters that always end an identifier.
bool is_special(char32_t c) {
  // '!', '%', '&' and '|' are absent, so inside a word they are ordinary characters: `a&&b` is one
  // identifier, and `a && b` needs its spaces to give three tokens.
  switch (c) {
    case ':': case ';': case ',': case '{': case '}': case '[': case ']': case '(': case ')':
    case '-': case '=': case '*': case '+': case '^': case '$': case '?': case '.': case '/':
    case '"':
      return true;
    default:
      return false;
  }
}

// Punctuation that is a token of its own.
bool single_char_kind(char32_t c, TokenKind& kind) {
  // Writes kind only when it returns true. Each character of is_special is taken either here or by
  // the '-' and '"' branches of next_token; a special character that reached identifier would end
  // it at once with nothing consumed, and the lexer would stop advancing.
  switch (c) {
    case '(': kind = TokenKind::OpenParen; return true;
    case ')': kind = TokenKind::CloseParen; return true;
    case '[': kind = TokenKind::OpenBracket; return true;
    case ']': kind = TokenKind::CloseBracket; return true;
    case '{': kind = TokenKind::OpenBrace; return true;
    case '}': kind = TokenKind::CloseBrace; return true;
    case ':': kind = TokenKind::Colon; return true;
    case ';': kind = TokenKind::SemiColon; return true;
    case ',': kind = TokenKind::Comma; return true;
    case '=': kind = TokenKind::Equal; return true;
    case '*': kind = TokenKind::Asterisk; return true;
    case '+': kind = TokenKind::Plus; return true;
    case '?': kind = TokenKind::Question; return true;
    case '^': kind = TokenKind::Head; return true;
    case '$': kind = TokenKind::Tail; return true;
    case '/': kind = TokenKind::Slash; return true;
    case '.': kind = TokenKind::Dot; return true;
    case '!': kind = TokenKind::LogicalNot; return true;
    default: return false;
  }
}

// Keywords and the two word operators, ASCII letters folded.
TokenKind word_kind(std::string_view text) {
  struct Word {
    std::string_view word;
    TokenKind kind;
  };
  static constexpr Word kWords[] = {
      {"include", TokenKind::Include}, {"set", TokenKind::Set},       {"enum", TokenKind::Enum},
      {"class", TokenKind::Class},     {"condition", TokenKind::Condition}, {"phrase", TokenKind::Phrase},
      {"message", TokenKind::Message}, {"pub", TokenKind::Pub},       {"convert", TokenKind::Convert},
      {"&&", TokenKind::LogicalAnd},   {"||", TokenKind::LogicalOr},
  };
  // The length is in bytes and also guards the buffer below: "condition", the longest word, fills
  // all nine. A longer keyword needs both numbers raised.
  if (text.size() > 9) return TokenKind::Ident;
  char folded[9];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view f(folded, text.size());
  for (const Word& w : kWords) {
    if (w.word == f) return w.kind;
  }
  return TokenKind::Ident;
}

// Keeps the position already stamped on the token and replaces kind and text; without a text
// argument the text becomes empty.
Token with_kind(Token token, TokenKind kind, std::string text = {}) {
  token.kind = kind;
  token.text = std::move(text);
  return token;
}

}  // namespace

std::string_view kind_name(TokenKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string debug_text(const Token& token) {
  std::string out = "Token { kind: ";
  out += kind_name(token.kind);
  if (kind_has_text(token.kind)) {
    out += '(';
    platform::text::append_debug_quoted(out, token.text);
    out += ')';
  }
  out += ", line: ";
  out += std::to_string(token.line);
  out += ", column: ";
  out += std::to_string(token.column);
  // pos is a byte offset from 0, whereas column counts characters from 1: the '[' after 27 ASCII
  // characters on the first line prints column 28, pos 27.
  out += ", pos: ";
  out += std::to_string(token.pos);
  out += " }";
  return out;
}

char32_t Lexer::peek(std::size_t& len) const {
  if (cursor_ >= text_.size()) {
    len = 0;
    return kEnd;
  }
  // A byte that starts no well-formed character counts as one character.
  return platform::text::decode_utf8_or_replacement(text_, cursor_, len);
}

char32_t Lexer::next_char(std::string_view* raw) {
  std::size_t len = 0;
  const char32_t c = peek(len);
  if (c == kEnd) {
    if (raw) *raw = {};
    return c;
  }
  // The raw view holds the source bytes themselves, so text built from it keeps even malformed
  // bytes unchanged.
  if (raw) *raw = text_.substr(cursor_, len);
  cursor_ += len;
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else {
    // One step per character, whatever its byte length: after "「" the column grows by 1 and the
    // cursor by 3.
    ++column_;
  }
  return c;
}

void Lexer::skip_whitespace() {
  std::size_t len = 0;
  while (platform::text::is_white_space(peek(len))) next_char();
}

Token Lexer::next_token() {
  skip_whitespace();
  Token token;
  // Taken after the white space and before anything is consumed, so an Error token too points at
  // the start of its token, not at the offending character.
  token.line = line_;
  token.column = column_;
  token.pos = cursor_;
  std::size_t len = 0;
  const char32_t c = peek(len);
  if (c == kEnd) return with_kind(std::move(token), TokenKind::Eof);
  TokenKind kind;
  if (single_char_kind(c, kind)) {
    next_char();
    return with_kind(std::move(token), kind);
  }
  if (c == '%') {
    next_char();
    // No white space is skipped between the two characters: `%!` is one Complemental token, while
    // `% !` gives Partial and then LogicalNot.
    if (peek(len) == '!') {
      next_char();
      return with_kind(std::move(token), TokenKind::Complemental);
    }
    return with_kind(std::move(token), TokenKind::Partial);
  }
  if (c == '-') {
    next_char();
    if (peek(len) == '>') {
      next_char();
      return with_kind(std::move(token), TokenKind::Arrow);
    }
    // A lone '-' starts no token; taking it into an error keeps the lexer
    // moving.
    return with_kind(std::move(token), TokenKind::Error, "unexpected character `-`");
  }
  if (c == '"') return string_literal(std::move(token));
  return identifier(std::move(token));
}

Token Lexer::string_literal(Token token) {
  next_char();  // the opening quote
  std::string content;
  for (;;) {
    std::string_view raw;
    const char32_t c = next_char(&raw);
    if (c == kEnd || c == '"') return with_kind(std::move(token), TokenKind::String, std::move(content));
    if (c != '\\') {
      content += raw;
      continue;
    }
    const char32_t escaped = next_char(&raw);
    if (escaped == kEnd) {
      return with_kind(std::move(token), TokenKind::Error, "unexpected EOF after `\\` in string literal");
    }
    // Only the quote and the backslash can be escaped; line breaks may stand in the literal as
    // they are.
    if (escaped == '"' || escaped == '\\') {
      content += raw;
      continue;
    }
    std::string message = "unexpected escape character `\\";
    message += raw;
    message += "` in string literal";
    // Skip the rest of the literal; an escaped quote does not end it.
    for (;;) {
      const char32_t s = next_char();
      if (s == kEnd || s == '"') break;
      // Steps over the character after a backslash, so in "a\n\"b" the error covers the text up to
      // the last quote and the next token starts behind it.
      if (s == '\\') next_char();
    }
    return with_kind(std::move(token), TokenKind::Error, std::move(message));
  }
}

Token Lexer::identifier(Token token) {
  std::string text;
  for (;;) {
    std::size_t len = 0;
    const char32_t c = peek(len);
    if (c == kEnd || is_special(c) || platform::text::is_white_space(c)) break;
    std::string_view raw;
    next_char(&raw);
    if (c != '\\') {
      text += raw;
      continue;
    }
    const char32_t escaped = next_char(&raw);
    if (escaped == kEnd) {
      return with_kind(std::move(token), TokenKind::Error, "unexpected EOF after `\\` in identifier");
    }
    // An escape lets a name hold characters that would otherwise end it: `a\.b` becomes the
    // identifier "a.b".
    if (is_special(escaped) || escaped == ' ' || escaped == '\\') {
      text += raw;
      continue;
    }
    std::string message = "unexpected escape character `\\";
    message += raw;
    message += "` in identifier";
    // Unlike in a string, nothing more is skipped: `a\nb` gives this error, then the identifier
    // "b".
    return with_kind(std::move(token), TokenKind::Error, std::move(message));
  }
  // Keywords are recognised only once the whole word is read, so "settings" stays an identifier
  // while "SET" becomes the Set token, with empty text.
  const TokenKind kind = word_kind(text);
  if (kind != TokenKind::Ident) return with_kind(std::move(token), kind);
  return with_kind(std::move(token), TokenKind::Ident, std::move(text));
}

}  // namespace word_usage::rule_language
