#include "lint/word-usage/rule-language/parser.hpp"

#include <utility>

#include "platform/log/log.hpp"

namespace word_usage::rule_language {

namespace {

constexpr std::string_view kLogTarget = "youjiyougo_dsl::parser";
constexpr std::string_view kItemStart = "Include, Set, Message, Enum, Class, Condition, or Phrase";

// Tokens at which recovery after a failed item stops.
bool is_sync(TokenKind kind) {
  switch (kind) {
    case TokenKind::Include: case TokenKind::Set: case TokenKind::Enum: case TokenKind::Class:
    case TokenKind::Condition: case TokenKind::Phrase: case TokenKind::Message: case TokenKind::Convert:
    case TokenKind::CloseBrace: case TokenKind::Eof:
      return true;
    default:
      return false;
  }
}

// The operator level of a token in both expression languages.
int operator_level(TokenKind kind) {
  switch (kind) {
    case TokenKind::Slash: return 0;
    case TokenKind::LogicalOr: return 2;
    case TokenKind::LogicalAnd: return 3;
    default: return 1;
  }
}

// Restores the nesting count when a nested parse returns.
struct NestingGuard {
  std::size_t& n;
  ~NestingGuard() { --n; }
};

// Adds `item` to the operator list `list`, splicing in its children when it is
// a list of the same operator, so a chain of one operator stays one flat list.
template <class Node>
void append_flattened(Node& list, Node&& item) {
  if (item.kind == list.kind) {
    for (auto& child : item.children) list.children.push_back(std::move(child));
  } else {
    list.children.push_back(std::move(item));
  }
}

// What sets the two expression languages apart at the operator levels
// (loosest first: 0 `/`, 1 terms side by side, 2 `||`, 3 `&&`; 4 is a term).
//
// Patterns list levels 0 and 1. `&&` and `||` are no pattern operators: no
// level takes them, so they reach the term rule, which refuses them.
struct PatternLevels {
  static bool term(RuleParser& parser, PhrasePattern& out) { return parser.parse_pattern_term(out); }
  static PhrasePattern::Kind list_kind(TokenKind op) {
    return op == TokenKind::Slash ? PhrasePattern::Kind::Choice : PhrasePattern::Kind::Sequence;
  }
  static bool takes_operator(int level) { return level == 0; }  // `/`
  static constexpr int kRefusedLevel = -1;
  static constexpr std::string_view kRefusedExpected = {};
};

// Conditions list levels 2 and 3. `/` is no condition operator and reaches
// the term rule, which refuses it; terms side by side (level 1) form no
// condition and are refused once both are read.
struct ConditionLevels {
  static bool term(RuleParser& parser, ConditionExpr& out) { return parser.parse_condition_term(out); }
  static ConditionExpr::Kind list_kind(TokenKind op) {
    return op == TokenKind::LogicalOr ? ConditionExpr::Kind::Or : ConditionExpr::Kind::And;
  }
  static bool takes_operator(int level) { return level >= 2; }  // `||` or `&&`
  static constexpr int kRefusedLevel = 1;
  static constexpr std::string_view kRefusedExpected = "LogicalAnd or LogicalOr between condition terms";
};

}  // namespace

std::string ParserError::display() const {
  if (kind == Kind::LexError) return "Lex error: " + message;
  std::string out = "Unexpected token: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

const SourceSpan& item_span(const Item& item) {
  return std::visit([](const auto& i) -> const SourceSpan& { return i.span; }, item);
}

RuleParser::RuleParser(std::string_view text)
    : lexer_(text), trace_(platform::log::enabled(platform::log::Level::Trace, kLogTarget)) {
  current_ = lexer_.next_token();
}

void RuleParser::read_next() { current_ = lexer_.next_token(); }

void RuleParser::bump() {
  if (trace_) platform::log::trace(kLogTarget, "Eating " + debug_text(current_));
  read_next();
}

SourceSpan RuleParser::span_from(const Token& first) const {
  return {first.pos, current_.pos, first.line, first.column};
}

bool RuleParser::unexpected(std::string_view expected) {
  if (current_.is(TokenKind::Error)) {
    error_ = {ParserError::Kind::LexError, {}, {}, current_.text};
  } else {
    error_ = {ParserError::Kind::UnexpectedToken, debug_text(current_), std::string(expected), {}};
  }
  return false;
}

bool RuleParser::expect(TokenKind kind) {
  if (current_.is(TokenKind::Error)) return unexpected({});
  if (!current_.is(kind)) return unexpected(kind_name(kind));
  bump();
  return true;
}

bool RuleParser::enter_nesting() {
  if (nesting_ >= kMaxNesting) {
    return unexpected("a term nested at most " + std::to_string(kMaxNesting) + " levels deep");
  }
  ++nesting_;
  return true;
}

// ---- items ----

std::vector<TopLevelItem> RuleParser::parse_items() {
  std::vector<TopLevelItem> out;
  while (!current_.is(TokenKind::Eof)) {
    bool ok = false;
    Token recovery_start;
    bool start_noted = false;
    switch (current_.kind) {
      case TokenKind::Error:
        error_ = {ParserError::Kind::LexError, {}, {}, current_.text};
        read_next();
        break;
      case TokenKind::Include: {
        IncludeItem item;
        if ((ok = parse_include(item))) out.emplace_back(std::move(item));
        break;
      }
      case TokenKind::Set: {
        SetItem item;
        if ((ok = parse_set(item))) out.emplace_back(std::move(item));
        break;
      }
      case TokenKind::Convert: {
        ConvertItem item;
        if ((ok = parse_convert(item))) {
          SourceSpan span = item.span;
          out.emplace_back(PlainItem{std::move(item), span});
        }
        break;
      }
      case TokenKind::Enum: case TokenKind::Class: case TokenKind::Condition: case TokenKind::Phrase:
      case TokenKind::Message: {
        Item item;
        if ((ok = parse_body_item(item))) {
          SourceSpan span = item_span(item);
          out.emplace_back(PlainItem{std::move(item), span});
        }
        break;
      }
      case TokenKind::CloseBrace:
        // A stray `}` (or the end of a set that failed) cannot start an item;
        // taking it into the error keeps the parse moving.
        unexpected(kItemStart);
        recovery_start = current_;
        start_noted = true;
        read_next();
        break;
      default:
        unexpected(kItemStart);
        break;
    }
    if (ok) continue;
    if (!start_noted) recovery_start = current_;
    while (!is_sync(current_.kind)) {
      if (current_.is(TokenKind::SemiColon)) {
        expect(TokenKind::SemiColon);
        break;
      }
      read_next();
    }
    out.emplace_back(ItemError{std::move(error_), recovery_start.pos, current_.pos, recovery_start.line,
                               recovery_start.column});
  }
  return out;
}

bool RuleParser::parse_body_item(Item& out) {
  switch (current_.kind) {
    case TokenKind::Enum: {
      EnumItem item;
      if (!parse_enum(item)) return false;
      out = std::move(item);
      return true;
    }
    case TokenKind::Class: {
      ClassItem item;
      if (!parse_class(item)) return false;
      out = std::move(item);
      return true;
    }
    case TokenKind::Condition: {
      ConditionItem item;
      if (!parse_condition(item)) return false;
      out = std::move(item);
      return true;
    }
    case TokenKind::Phrase: {
      PhraseItem item;
      if (!parse_phrase(item)) return false;
      out = std::move(item);
      return true;
    }
    case TokenKind::Message: {
      MessageItem item;
      if (!parse_message(item)) return false;
      out = std::move(item);
      return true;
    }
    default:
      return unexpected(kItemStart);
  }
}

bool RuleParser::parse_include(IncludeItem& out) {
  const Token first = current_;
  bump();
  // The path is a name, or a string for paths with special characters.
  if (!current_.is(TokenKind::Ident) && !current_.is(TokenKind::String)) return unexpected("String");
  out.path = current_.text;
  bump();
  if (!expect(TokenKind::SemiColon)) return false;
  out.span = span_from(first);
  return true;
}

bool RuleParser::parse_set(SetItem& out) {
  const Token first = current_;
  bump();
  while (current_.is(TokenKind::Ident)) {
    if (out.name) {
      *out.name += ' ';
      *out.name += current_.text;
    } else {
      out.name = current_.text;
    }
    bump();
  }
  if (!expect(TokenKind::OpenBrace)) return false;
  while (!current_.is(TokenKind::CloseBrace)) {
    const bool pub = current_.is(TokenKind::Pub);
    if (pub) bump();
    Item item;
    if (!parse_body_item(item)) return false;
    (pub ? out.pub_items : out.items).push_back(std::move(item));
  }
  if (!expect(TokenKind::CloseBrace)) return false;
  out.span = span_from(first);
  return true;
}

bool RuleParser::parse_convert(ConvertItem& out) {
  const Token first = current_;
  bump();
  for (bool first_word = true; !current_.is(TokenKind::Colon); first_word = false) {
    if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
    if (!first_word) out.code += ' ';
    out.code += current_.text;
    bump();
  }
  if (!expect(TokenKind::Colon)) return false;
  if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
  while (!current_.is(TokenKind::SemiColon)) {
    if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
    out.pos.push_back(current_.text);
    bump();
  }
  if (!expect(TokenKind::SemiColon)) return false;
  out.span = span_from(first);
  return true;
}

bool RuleParser::parse_enum(EnumItem& out) {
  const Token first = current_;
  bump();
  if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
  out.name = current_.text;
  bump();
  if (!expect(TokenKind::OpenBracket)) return false;
  if (!current_.is(TokenKind::CloseBracket)) {
    for (;;) {
      if (!current_.is(TokenKind::String)) return unexpected("String");
      out.values.push_back(current_.text);
      bump();
      if (current_.is(TokenKind::Comma)) {
        bump();
        if (current_.is(TokenKind::CloseBracket)) break;
      } else if (current_.is(TokenKind::CloseBracket)) {
        break;
      } else {
        return unexpected("Comma or CloseBracket");
      }
    }
  }
  if (!expect(TokenKind::CloseBracket) || !expect(TokenKind::SemiColon)) return false;
  out.span = span_from(first);
  return true;
}

bool RuleParser::parse_class(ClassItem& out) {
  const Token first = current_;
  bump();
  if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
  out.name = current_.text;
  bump();
  if (!expect(TokenKind::OpenBrace)) return false;
  if (!current_.is(TokenKind::CloseBrace)) {
    for (;;) {
      if (!current_.is(TokenKind::String)) return unexpected("String");
      std::string key = current_.text;
      bump();
      if (!expect(TokenKind::Colon)) return false;
      if (!current_.is(TokenKind::String)) return unexpected("String");
      out.attributes.insert_or_assign(std::move(key), current_.text);
      bump();
      if (current_.is(TokenKind::Comma)) {
        bump();
        if (current_.is(TokenKind::CloseBrace)) break;
      } else if (current_.is(TokenKind::CloseBrace)) {
        break;
      } else {
        return unexpected("Comma or CloseBrace");
      }
    }
  }
  if (!expect(TokenKind::CloseBrace) || !expect(TokenKind::SemiColon)) return false;
  out.span = span_from(first);
  return true;
}

// `keyword Name :`, the head shared by conditions, phrases and messages.
bool RuleParser::read_item_name(std::string& name) {
  bump();
  if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
  name = current_.text;
  bump();
  return expect(TokenKind::Colon);
}

bool RuleParser::parse_condition(ConditionItem& out) {
  if (trace_) platform::log::trace(kLogTarget, "parse_condition");
  const Token first = current_;
  if (!read_item_name(out.name)) return false;
  if (!parse_condition_expr(TokenKind::SemiColon, out.condition)) return false;
  if (!expect(TokenKind::SemiColon)) return false;
  out.span = span_from(first);
  return true;
}

bool RuleParser::parse_phrase(PhraseItem& out) {
  if (trace_) platform::log::trace(kLogTarget, "parse_phrase");
  const Token first = current_;
  if (!read_item_name(out.name)) return false;
  if (!parse_pattern(TokenKind::SemiColon, out.pattern)) return false;
  if (!expect(TokenKind::SemiColon)) return false;
  out.span = span_from(first);
  return true;
}

bool RuleParser::parse_message(MessageItem& out) {
  const Token first = current_;
  if (!read_item_name(out.name)) return false;
  if (!parse_pattern(TokenKind::Arrow, out.pattern)) return false;
  if (!expect(TokenKind::Arrow)) return false;
  while (!current_.is(TokenKind::SemiColon)) {
    if (current_.is(TokenKind::String)) {
      out.parts.push_back({current_.text});
    } else if (current_.is(TokenKind::Ident) && current_.text == "matched") {
      out.parts.push_back({std::nullopt});
    } else {
      return unexpected(kItemStart);
    }
    bump();
  }
  if (!expect(TokenKind::SemiColon)) return false;
  out.span = span_from(first);
  return true;
}

// ---- phrase patterns ----

bool RuleParser::parse_pattern(TokenKind end, PhrasePattern& out) {
  if (!enter_nesting()) return false;
  NestingGuard guard{nesting_};
  return expression_level<PatternLevels>(0, end, out);
}

// An operand of the next level; when this level's operator follows, a flat
// list of all the operands it joins.
template <class Levels, class Node>
bool RuleParser::expression_level(int level, TokenKind end, Node& out) {
  if (level == 4) return Levels::term(*this, out);
  const Token first = current_;
  Node operand;
  if (!expression_level<Levels>(level + 1, end, operand)) return false;
  if (current_.is(end) || operator_level(current_.kind) != level) {
    out = std::move(operand);
    return true;
  }
  Node list;
  list.kind = Levels::list_kind(current_.kind);
  append_flattened(list, std::move(operand));
  while (!current_.is(end) && operator_level(current_.kind) == level) {
    if (Levels::takes_operator(level)) bump();
    const Token second = current_;
    Node next;
    if (!expression_level<Levels>(level + 1, end, next)) return false;
    if (level == Levels::kRefusedLevel) {
      error_ = {ParserError::Kind::UnexpectedToken, debug_text(second), std::string(Levels::kRefusedExpected), {}};
      return false;
    }
    append_flattened(list, std::move(next));
  }
  list.span = span_from(first);
  out = std::move(list);
  return true;
}

bool RuleParser::parse_pattern_term(PhrasePattern& out) {
  using K = PhrasePattern::Kind;
  const Token first = current_;
  switch (current_.kind) {
    case TokenKind::String:
    case TokenKind::Ident:
      out.kind = current_.is(TokenKind::String) ? K::Literal : K::Reference;
      out.text = current_.text;
      bump();
      out.span = span_from(first);
      break;
    case TokenKind::OpenParen:
      bump();
      if (!parse_pattern(TokenKind::CloseParen, out)) return false;
      if (!expect(TokenKind::CloseParen)) return false;
      break;
    case TokenKind::Head:
    case TokenKind::Tail:
      out.kind = current_.is(TokenKind::Head) ? K::Head : K::Tail;
      bump();
      out.span = span_from(first);
      break;
    case TokenKind::Partial:
    case TokenKind::Complemental: {
      const K kind = current_.is(TokenKind::Partial) ? K::Partial : K::Complemental;
      bump();
      if (!enter_nesting()) return false;
      NestingGuard guard{nesting_};
      PhrasePattern operand;
      if (!parse_pattern_term(operand)) return false;
      out.kind = kind;
      out.children.push_back(std::move(operand));
      out.span = span_from(first);
      break;
    }
    default:
      return unexpected(kItemStart);
  }
  // At most one postfix.
  if (current_.is(TokenKind::OpenBrace)) {
    PhrasePattern wrapped;
    wrapped.kind = K::Attributed;
    if (!parse_attributes(wrapped.attributes)) return false;
    wrapped.children.push_back(std::move(out));
    wrapped.span = span_from(first);
    out = std::move(wrapped);
  } else if (current_.is(TokenKind::Asterisk) || current_.is(TokenKind::Plus) || current_.is(TokenKind::Question)) {
    PhrasePattern wrapped;
    wrapped.kind = K::Repeat;
    wrapped.min = current_.is(TokenKind::Plus) ? 1 : 0;
    if (current_.is(TokenKind::Question)) wrapped.max = 1;
    bump();
    wrapped.children.push_back(std::move(out));
    wrapped.span = span_from(first);
    out = std::move(wrapped);
  }
  return true;
}

// One of the three targets 親, 自 and 子; checked and dropped.
bool RuleParser::parse_target() {
  if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
  if (current_.text != "親" && current_.text != "自" && current_.text != "子") return unexpected("親, 自, or 子");
  bump();
  return true;
}

bool RuleParser::parse_attributes(AttributeMap& out) {
  if (!expect(TokenKind::OpenBrace)) return false;
  if (current_.is(TokenKind::CloseBrace)) {
    bump();
    return true;
  }
  for (;;) {
    if (!parse_target() || !expect(TokenKind::Dot)) return false;
    if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
    std::string feature = current_.text;
    bump();
    if (!expect(TokenKind::Colon)) return false;
    AttributeValue value;
    if (current_.is(TokenKind::String)) {
      value = {AttributeValue::Kind::Literal, current_.text};
      bump();
    } else if (current_.is(TokenKind::Ident)) {
      if (!parse_target() || !expect(TokenKind::Dot)) return false;
      if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
      value = {AttributeValue::Kind::Derived, current_.text};
      bump();
    } else {
      return unexpected("String");
    }
    out.insert_or_assign(std::move(feature), std::move(value));
    if (current_.is(TokenKind::Comma)) {
      bump();
      if (current_.is(TokenKind::CloseBrace)) break;
    } else if (current_.is(TokenKind::CloseBrace)) {
      break;
    } else {
      return unexpected("Comma or CloseBrace");
    }
  }
  return expect(TokenKind::CloseBrace);
}

// ---- conditions ----

bool RuleParser::parse_condition_expr(TokenKind end, ConditionExpr& out) {
  if (!enter_nesting()) return false;
  NestingGuard guard{nesting_};
  return expression_level<ConditionLevels>(0, end, out);
}

bool RuleParser::parse_condition_term(ConditionExpr& out) {
  using K = ConditionExpr::Kind;
  const Token first = current_;
  switch (current_.kind) {
    case TokenKind::String:
    case TokenKind::Ident:
      out.kind = current_.is(TokenKind::String) ? K::Literal : K::Reference;
      out.text = current_.text;
      bump();
      out.span = span_from(first);
      return true;
    case TokenKind::OpenParen:
      bump();
      if (!parse_condition_expr(TokenKind::CloseParen, out)) return false;
      return expect(TokenKind::CloseParen);
    case TokenKind::LogicalNot:
    case TokenKind::Partial:
    case TokenKind::Complemental: {
      const K kind = current_.is(TokenKind::LogicalNot) ? K::Not
                     : current_.is(TokenKind::Partial)  ? K::Partial
                                                        : K::Complemental;
      bump();
      if (!enter_nesting()) return false;
      NestingGuard guard{nesting_};
      ConditionExpr operand;
      if (!parse_condition_term(operand)) return false;
      out.kind = kind;
      out.children.push_back(std::move(operand));
      out.span = span_from(first);
      return true;
    }
    default:
      return unexpected(kItemStart);
  }
}

}  // namespace word_usage::rule_language
