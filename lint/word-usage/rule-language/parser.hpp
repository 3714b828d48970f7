// Syntax tree and parser of the word-usage rule language. The parser reads
// tokens one at a time with one token of look-ahead and never backtracks; a
// failed item becomes an ItemError entry and parsing resumes at the next item,
// so one text can report several errors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lint/word-usage/rule-language/lexer.hpp"

namespace word_usage::rule_language {

// Where a node stands: byte offsets of its first token and of the first token
// after it, and line and column of its first token.
struct SourceSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  bool operator==(const SourceSpan&) const = default;
};

struct ParserError {
  enum class Kind : std::uint8_t { UnexpectedToken, LexError };
  Kind kind = Kind::UnexpectedToken;
  std::string found;     // UnexpectedToken: debug text of the token met
  std::string expected;  // UnexpectedToken: what was expected
  std::string message;   // LexError: the lexer's message

  // "Unexpected token: <found>, expected <expected>" or "Lex error: <message>"
  std::string display() const;
};

// The right-hand side of an attribute assignment.
struct AttributeValue {
  enum class Kind : std::uint8_t { Literal, Derived };
  Kind kind = Kind::Literal;
  std::string text;  // Literal: the text; Derived: the feature name to read
  bool operator==(const AttributeValue&) const = default;
};
// Feature name -> value, ordered byte-wise by name.
using AttributeMap = std::map<std::string, AttributeValue>;

struct PhrasePattern {
  enum class Kind : std::uint8_t {
    Literal,       // text
    Reference,     // text: the name
    Head,
    Tail,
    Repeat,        // children[0], min, max
    Partial,       // children[0]
    Complemental,  // children[0]
    Sequence,      // children: two or more
    Choice,        // children: two or more
    Attributed,    // children[0], attributes
  };
  Kind kind = Kind::Literal;
  SourceSpan span;
  std::string text;
  std::vector<PhrasePattern> children;
  std::uint64_t min = 0;
  std::optional<std::uint64_t> max;
  AttributeMap attributes;
};

struct ConditionExpr {
  enum class Kind : std::uint8_t {
    Literal,       // text
    Reference,     // text: the name
    Not,           // children[0]
    And,           // children: two or more
    Or,            // children: two or more
    Partial,       // children[0]
    Complemental,  // children[0]
  };
  Kind kind = Kind::Literal;
  SourceSpan span;
  std::string text;
  std::vector<ConditionExpr> children;
};

struct EnumItem {
  std::string name;
  std::vector<std::string> values;  // source order, duplicates kept
  SourceSpan span;
};

struct ClassItem {
  std::string name;
  std::map<std::string, std::string> attributes;  // later value of a key wins
  SourceSpan span;
};

struct ConditionItem {
  std::string name;
  ConditionExpr condition;
  SourceSpan span;
};

struct PhraseItem {
  std::string name;
  PhrasePattern pattern;
  SourceSpan span;
};

// A text, or (no text) the matched text.
struct MessagePart {
  std::optional<std::string> text;
  bool matched() const { return !text.has_value(); }
};

struct MessageItem {
  std::string name;
  PhrasePattern pattern;
  std::vector<MessagePart> parts;
  SourceSpan span;
};

struct ConvertItem {
  std::string code;              // the words before the colon, joined by one space
  std::vector<std::string> pos;  // the words after it
  SourceSpan span;
};

using Item = std::variant<EnumItem, ClassItem, ConditionItem, PhraseItem, MessageItem, ConvertItem>;

const SourceSpan& item_span(const Item& item);

// Top-level entries of a parse result.
struct PlainItem {
  Item item;
  SourceSpan span;
};

struct IncludeItem {
  std::string path;
  SourceSpan span;
};

struct SetItem {
  std::optional<std::string> name;  // name words joined by one space
  std::vector<Item> items;          // written without `pub`
  std::vector<Item> pub_items;      // written after `pub`
  SourceSpan span;
};

struct ItemError {
  ParserError error;
  std::uint64_t start = 0;  // where recovery began
  std::uint64_t end = 0;    // where it stopped
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

using TopLevelItem = std::variant<PlainItem, IncludeItem, SetItem, ItemError>;

// Deepest nesting of parentheses and prefix operators a pattern or condition
// may have; deeper input is refused so no text can exhaust the stack.
inline constexpr std::size_t kMaxNesting = 256;

class RuleParser {
 public:
  // The text must outlive the parser.
  explicit RuleParser(std::string_view text);

  // The whole text; syntax errors are ItemError entries.
  std::vector<TopLevelItem> parse_items();

  // The pieces, each with `current` on its first token. On failure they
  // return false and error() tells why.
  bool parse_enum(EnumItem& out);
  bool parse_class(ClassItem& out);
  bool parse_condition(ConditionItem& out);
  bool parse_phrase(PhraseItem& out);
  bool parse_message(MessageItem& out);
  bool parse_pattern(TokenKind end, PhrasePattern& out);
  bool parse_pattern_term(PhrasePattern& out);
  bool parse_attributes(AttributeMap& out);
  bool parse_condition_expr(TokenKind end, ConditionExpr& out);
  bool parse_condition_term(ConditionExpr& out);

  // Consumes `current` when it is of `kind` (a kind without text).
  bool expect(TokenKind kind);
  // Sets the error for `current` (consumes nothing) and returns false.
  bool unexpected(std::string_view expected);

  const Token& current() const { return current_; }
  const ParserError& error() const { return error_; }

 private:
  void bump();       // consumes `current`, logging it
  void read_next();  // replaces `current` without logging
  SourceSpan span_from(const Token& first) const;
  bool read_item_name(std::string& name, TokenKind after);
  bool read_identifier(std::string& out);
  template <class ReadEntry>
  bool read_entries(TokenKind close, ReadEntry read_entry);
  bool end_item(const Token& first, SourceSpan& span);
  bool parse_include(IncludeItem& out);
  bool parse_set(SetItem& out);
  bool parse_convert(ConvertItem& out);
  bool parse_body_item(Item& out);
  template <class T, class Out>
  bool parse_into(Out& out, bool (RuleParser::*parse)(T&));
  bool parse_target();
  // One operator level of a pattern or a condition (`Levels` says which).
  template <class Levels, class Node>
  bool expression_level(int level, TokenKind end, Node& out);
  // The term forms patterns and conditions share.
  template <class Levels, class Node>
  bool shared_term(Node& out);
  bool enter_nesting();

  Lexer lexer_;
  Token current_;
  ParserError error_;
  bool trace_ = false;  // the parser logs every step at TRACE
  std::size_t nesting_ = 0;
};

}  // namespace word_usage::rule_language
