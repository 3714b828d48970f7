/*
 * Turns rule text into a list of top-level entries by recursive descent over a single current
 * token. Each parse method starts with its first token current, consumes what it accepts and
 * returns true; on failure it records the reason in the shared error slot and returns false, which
 * its callers pass straight up. The item loop then stores that error and skips ahead to a place
 * where an item can start. Patterns and conditions run through the same level-by-level operator
 * code, steered by two small policy types, and share one nesting count that limits recursion.
 */
#include "lint/word-usage/rule-language/parser.hpp"

#include <optional>
#include <utility>

#include "platform/log/log.hpp"

namespace word_usage::rule_language {

namespace {

constexpr std::string_view kLogTarget = "youjiyougo_dsl::parser";
constexpr std::string_view kItemStart = "Include, Set, Message, Enum, Class, Condition, or Phrase";

// Tokens at which recovery after a failed item stops.
bool is_sync(TokenKind kind) {
  // `;` is absent because the recovery loop treats it separately: a semicolon is consumed, while
  // the tokens listed here stay current for the item loop to look at. Eof must be listed, or
  // recovery would not end on a text without a further item.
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
  // Level 1 is the fallback for every token that is no operator, even one that cannot start a
  // term. In `"a" : "b"` the colon is thus taken as the start of a second term, and the term rule
  // reports it.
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
  // Create the guard only after enter_nesting has succeeded. A refused entry is not counted, so
  // undoing it would make the count too low.
  ~NestingGuard() { --n; }
};

// Adds `item` to the operator list `list`, splicing in its children when it is
// a list of the same operator, so a chain of one operator stays one flat list.
template <class Node>
void append_flattened(Node& list, Node&& item) {
  // Matters for parentheses, which leave no node of their own: `a / (b / c)` becomes one Choice of
  // three. In `(a b)+ c` the first operand is a Repeat, so it stays a single child.
  if (item.kind == list.kind) {
    for (auto& child : item.children) list.children.push_back(std::move(child));
  } else {
    list.children.push_back(std::move(item));
  }
}

// What sets the two expression languages apart: their prefix operators and
// bare marks, and the operator levels they list (loosest first: 0 `/`,
// 1 terms side by side, 2 `||`, 3 `&&`; 4 is a term).
//
// Patterns list levels 0 and 1. `&&` and `||` are no pattern operators: no
// level takes them, so they reach the term rule, which refuses them.
struct PatternLevels {
  using Kind = PhrasePattern::Kind;
  static bool term(RuleParser& parser, PhrasePattern& out) { return parser.parse_pattern_term(out); }
  static bool expression(RuleParser& parser, TokenKind end, PhrasePattern& out) {
    return parser.parse_pattern(end, out);
  }
  static std::optional<Kind> prefix_kind(TokenKind op) {
    if (op == TokenKind::Partial) return Kind::Partial;
    if (op == TokenKind::Complemental) return Kind::Complemental;
    return std::nullopt;
  }
  static std::optional<Kind> mark_kind(TokenKind token) {
    if (token == TokenKind::Head) return Kind::Head;
    if (token == TokenKind::Tail) return Kind::Tail;
    return std::nullopt;
  }
  // Also called for operators that patterns refuse. `&&` yields Sequence here, but that list is
  // dropped when the term rule fails on the `&&`.
  static Kind list_kind(TokenKind op) {
    return op == TokenKind::Slash ? Kind::Choice : Kind::Sequence;
  }
  static bool takes_operator(int level) { return level == 0; }  // `/`
  // Levels run from 0 to 4, so -1 never matches and the expected text below goes unused.
  static constexpr int kRefusedLevel = -1;
  static constexpr std::string_view kRefusedExpected = {};
};

// Conditions list levels 2 and 3. `/` is no condition operator and reaches
// the term rule, which refuses it; terms side by side (level 1) form no
// condition and are refused once both are read.
struct ConditionLevels {
  using Kind = ConditionExpr::Kind;
  static bool term(RuleParser& parser, ConditionExpr& out) { return parser.parse_condition_term(out); }
  static bool expression(RuleParser& parser, TokenKind end, ConditionExpr& out) {
    return parser.parse_condition_expr(end, out);
  }
  static std::optional<Kind> prefix_kind(TokenKind op) {
    if (op == TokenKind::LogicalNot) return Kind::Not;
    if (op == TokenKind::Partial) return Kind::Partial;
    if (op == TokenKind::Complemental) return Kind::Complemental;
    return std::nullopt;
  }
  // With no marks here, `^` and `$` in a condition fall through to the term rule's error.
  static std::optional<Kind> mark_kind(TokenKind) { return std::nullopt; }
  static Kind list_kind(TokenKind op) {
    return op == TokenKind::LogicalOr ? Kind::Or : Kind::And;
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
  // The lambda spells out its reference return type, as a deduced one would return a copy and
  // leave the caller with a dangling reference. The result is valid only as long as `item` is.
  return std::visit([](const auto& i) -> const SourceSpan& { return i.span; }, item);
}

// The log level is looked up once, so a later change does not affect a running parser. Reading the
// first token here is what lets every parse method assume that a current token exists.
RuleParser::RuleParser(std::string_view text)
    : lexer_(text), trace_(platform::log::enabled(platform::log::Level::Trace, kLogTarget)) {
  current_ = lexer_.next_token();
}

void RuleParser::read_next() { current_ = lexer_.next_token(); }

void RuleParser::bump() {
  // Has to come before the read, which overwrites the token. The debug text is built only when
  // tracing is on.
  if (trace_) platform::log::trace(kLogTarget, "Eating " + debug_text(current_));
  read_next();
}

SourceSpan RuleParser::span_from(const Token& first) const {
  // The end is the start of the current token, so call this after the node's last token is
  // consumed. White space before the next token is included: in `ab  c` the span of `ab` is 0 to
  // 4.
  return {first.pos, current_.pos, first.line, first.column};
}

bool RuleParser::unexpected(std::string_view expected) {
  // A lexical error wins over whatever the caller expected, so the lexer's own message reaches the
  // user from any point of the grammar.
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
  // An expression takes one level for itself and one for each parenthesis or prefix operator
  // around the current place. With the limit of 256, a pattern can therefore hold 255 parentheses
  // inside each other; the next one is refused.
  if (nesting_ >= kMaxNesting) {
    return unexpected("a term nested at most " + std::to_string(kMaxNesting) + " levels deep");
  }
  ++nesting_;
  return true;
}

// ---- items ----

std::vector<TopLevelItem> RuleParser::parse_items() {
  std::vector<TopLevelItem> out;
  // Each round moves forward, which is what ends the loop: item methods consume their keyword
  // before they can fail, Error and CloseBrace are read here, and the default case leaves a token
  // that recovery skips.
  while (!current_.is(TokenKind::Eof)) {
    bool ok = false;
    Token recovery_start;
    bool start_noted = false;
    switch (current_.kind) {
      case TokenKind::Error:
        // The message has to be saved before the next read replaces the token. Recovery is then
        // noted as starting at the token after the bad one.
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
          // Copied out first, so that nothing is read from the item once it has been moved.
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
    // A set that fails is dropped whole, and what follows the failure is read as top-level text.
    // In `set x { phrase a: ; phrase b: "x"; }` recovery eats the first `;`, `phrase b` becomes a
    // plain item, and the `}` gives a second error. Lexical errors in the skipped stretch are not
    // reported.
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

// Parses one item of type `T` with `parse` and, when it succeeds, stores it in `out`.
template <class T, class Out>
bool RuleParser::parse_into(Out& out, bool (RuleParser::*parse)(T&)) {
  // Parsing into a local leaves `out` untouched on failure. For an Item, the type `T` then selects
  // the variant's alternative.
  T item;
  if (!(this->*parse)(item)) return false;
  out = std::move(item);
  return true;
}

bool RuleParser::parse_body_item(Item& out) {
  // `include`, `set` and `convert` have no case here, so a set, which reads its entries through
  // this method, refuses them and cannot contain another set.
  switch (current_.kind) {
    case TokenKind::Enum: return parse_into(out, &RuleParser::parse_enum);
    case TokenKind::Class: return parse_into(out, &RuleParser::parse_class);
    case TokenKind::Condition: return parse_into(out, &RuleParser::parse_condition);
    case TokenKind::Phrase: return parse_into(out, &RuleParser::parse_phrase);
    case TokenKind::Message: return parse_into(out, &RuleParser::parse_message);
    default: return unexpected(kItemStart);
  }
}

bool RuleParser::parse_include(IncludeItem& out) {
  const Token first = current_;
  bump();
  // The path is a name, or a string for paths with special characters.
  if (!current_.is(TokenKind::Ident) && !current_.is(TokenKind::String)) return unexpected("String");
  out.path = current_.text;
  bump();
  return end_item(first, out.span);
}

bool RuleParser::parse_set(SetItem& out) {
  const Token first = current_;
  bump();
  // No word at all leaves the name unset, which differs from an empty name. The loop stops at the
  // first token that is no identifier, and expect then checks that it is `{`.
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
  // A missing `}` cannot loop forever: at Eof parse_body_item fails.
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
  // Words are joined until the colon: `convert a b: c d;` gives the code "a b" and the list c, d.
  // Any other token, Eof included, ends the loop with an error.
  for (bool first_word = true; !current_.is(TokenKind::Colon); first_word = false) {
    if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
    if (!first_word) out.code += ' ';
    out.code += current_.text;
    bump();
  }
  if (!expect(TokenKind::Colon)) return false;
  // Requires at least one word after the colon. The loop below would accept `convert a: ;` with an
  // empty list.
  if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
  while (!current_.is(TokenKind::SemiColon)) {
    if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
    out.pos.push_back(current_.text);
    bump();
  }
  return end_item(first, out.span);
}

bool RuleParser::parse_enum(EnumItem& out) {
  const Token first = current_;
  if (!read_item_name(out.name, TokenKind::OpenBracket)) return false;
  const bool listed = read_entries(TokenKind::CloseBracket, [&] {
    if (!current_.is(TokenKind::String)) return unexpected("String");
    out.values.push_back(current_.text);
    bump();
    return true;
  });
  return listed && end_item(first, out.span);
}

bool RuleParser::parse_class(ClassItem& out) {
  const Token first = current_;
  if (!read_item_name(out.name, TokenKind::OpenBrace)) return false;
  const bool listed = read_entries(TokenKind::CloseBrace, [&] {
    if (!current_.is(TokenKind::String)) return unexpected("String");
    // The key needs its own copy because the next read replaces the current token. A repeated key
    // then overwrites: `{"k": "a", "k": "b"}` keeps "b".
    std::string key = current_.text;
    bump();
    if (!expect(TokenKind::Colon)) return false;
    if (!current_.is(TokenKind::String)) return unexpected("String");
    out.attributes.insert_or_assign(std::move(key), current_.text);
    bump();
    return true;
  });
  return listed && end_item(first, out.span);
}

// `keyword Name` and the token after it (`:`, `[` or `{`), the head every
// named item starts with.
bool RuleParser::read_item_name(std::string& name, TokenKind after) {
  // Consumes the keyword unchecked; the caller must already be on it.
  bump();
  return read_identifier(name) && expect(after);
}

bool RuleParser::read_identifier(std::string& out) {
  if (!current_.is(TokenKind::Ident)) return unexpected("Identifier");
  out = current_.text;
  bump();
  return true;
}

// Entries separated by commas (a trailing comma allowed) up to and with the
// `close` token; `read_entry` reads one and returns false on an error.
template <class ReadEntry>
bool RuleParser::read_entries(TokenKind close, ReadEntry read_entry) {
  // An empty list passes, since `close` is tested before the first entry. `["a", "b",]` passes as
  // well, while `["a",,]` fails because the second comma is handed to read_entry. On success the
  // closing token is consumed.
  while (!current_.is(close)) {
    if (!read_entry()) return false;
    if (current_.is(TokenKind::Comma)) {
      bump();
    } else if (!current_.is(close)) {
      return unexpected("Comma or " + std::string(kind_name(close)));
    }
  }
  return expect(close);
}

// The `;` that ends an item; `span` then covers the item from `first`.
bool RuleParser::end_item(const Token& first, SourceSpan& span) {
  if (!expect(TokenKind::SemiColon)) return false;
  span = span_from(first);
  return true;
}

bool RuleParser::parse_condition(ConditionItem& out) {
  if (trace_) platform::log::trace(kLogTarget, "parse_condition");
  const Token first = current_;
  if (!read_item_name(out.name, TokenKind::Colon)) return false;
  // The expression stops in front of the `;`, which stays current for end_item to consume.
  if (!parse_condition_expr(TokenKind::SemiColon, out.condition)) return false;
  return end_item(first, out.span);
}

bool RuleParser::parse_phrase(PhraseItem& out) {
  if (trace_) platform::log::trace(kLogTarget, "parse_phrase");
  const Token first = current_;
  if (!read_item_name(out.name, TokenKind::Colon)) return false;
  if (!parse_pattern(TokenKind::SemiColon, out.pattern)) return false;
  return end_item(first, out.span);
}

bool RuleParser::parse_message(MessageItem& out) {
  const Token first = current_;
  if (!read_item_name(out.name, TokenKind::Colon)) return false;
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
  return end_item(first, out.span);
}

// ---- phrase patterns ----

bool RuleParser::parse_pattern(TokenKind end, PhrasePattern& out) {
  // The opening for every pattern, including one in parentheses, so each parenthesis is counted
  // here and need not be counted by the term rule.
  if (!enter_nesting()) return false;
  NestingGuard guard{nesting_};
  return expression_level<PatternLevels>(0, end, out);
}

// An operand of the next level; when this level's operator follows, a flat
// list of all the operands it joins.
template <class Levels, class Node>
bool RuleParser::expression_level(int level, TokenKind end, Node& out) {
  // Each level reads its operands from the next one up, so higher levels bind tighter: `a b / c`
  // is a Choice of the Sequence a b and c. On success the current token is `end` or belongs to a
  // lower level; a successful call at level 0 therefore always stops on `end`.
  if (level == 4) return Levels::term(*this, out);
  const Token first = current_;
  Node operand;
  if (!expression_level<Levels>(level + 1, end, operand)) return false;
  // `end` must be tested by itself, because closing tokens such as `;` and `)` have level 1 and
  // would otherwise be read as another term. Without an operator the operand is passed up
  // unwrapped, so a list has at least two children.
  if (current_.is(end) || operator_level(current_.kind) != level) {
    out = std::move(operand);
    return true;
  }
  Node list;
  list.kind = Levels::list_kind(current_.kind);
  append_flattened(list, std::move(operand));
  while (!current_.is(end) && operator_level(current_.kind) == level) {
    // Terms side by side have no operator token to skip. An operator the language refuses stays
    // current on purpose, so that the term rule fails on it.
    if (Levels::takes_operator(level)) bump();
    // Kept because the error for a refused level is raised only after the operand is read, when
    // the current token has moved on. For the condition `a b` the error names `b`.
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

// The term forms the two languages share: a literal or a reference, an
// expression in parentheses, a prefix operator before a term, and a bare
// mark (patterns' head and tail).
template <class Levels, class Node>
bool RuleParser::shared_term(Node& out) {
  using K = typename Node::Kind;
  const Token first = current_;
  if (current_.is(TokenKind::String) || current_.is(TokenKind::Ident)) {
    out.kind = current_.is(TokenKind::String) ? K::Literal : K::Reference;
    out.text = current_.text;
    bump();
    out.span = span_from(first);
    return true;
  }
  if (current_.is(TokenKind::OpenParen)) {
    bump();
    // Only the inner expression is returned, and its span leaves out the parentheses.
    return Levels::expression(*this, TokenKind::CloseParen, out) && expect(TokenKind::CloseParen);
  }
  if (const std::optional<K> prefix = Levels::prefix_kind(current_.kind)) {
    bump();
    // A chain such as `%%%a` recurses through the term rule without opening a new expression, so
    // prefixes have to be counted here.
    if (!enter_nesting()) return false;
    NestingGuard guard{nesting_};
    Node operand;
    // The operand is one term, so `!a && b` negates only `a`. A pattern term brings its postfix
    // along: `%a+` is a Partial around a Repeat.
    if (!Levels::term(*this, operand)) return false;
    out.kind = *prefix;
    out.children.push_back(std::move(operand));
    out.span = span_from(first);
    return true;
  }
  if (const std::optional<K> mark = Levels::mark_kind(current_.kind)) {
    out.kind = *mark;
    bump();
    out.span = span_from(first);
    return true;
  }
  return unexpected(kItemStart);
}

bool RuleParser::parse_pattern_term(PhrasePattern& out) {
  using K = PhrasePattern::Kind;
  const Token first = current_;
  if (!shared_term<PatternLevels>(out)) return false;
  // At most one postfix, which wraps the term.
  const auto wrap = [&](PhrasePattern& wrapped) {
    // The order matters: the finished term moves into the wrapper before the wrapper replaces it
    // in `out`. Both callers have consumed the postfix by now, so the span runs from the term's
    // first token, an opening parenthesis included, to behind the postfix.
    wrapped.children.push_back(std::move(out));
    wrapped.span = span_from(first);
    out = std::move(wrapped);
  };
  if (current_.is(TokenKind::OpenBrace)) {
    PhrasePattern wrapped;
    wrapped.kind = K::Attributed;
    if (!parse_attributes(wrapped.attributes)) return false;
    wrap(wrapped);
  } else if (current_.is(TokenKind::Asterisk) || current_.is(TokenKind::Plus) || current_.is(TokenKind::Question)) {
    PhrasePattern wrapped;
    wrapped.kind = K::Repeat;
    // The bounds come from the operator token and must be read before it is consumed: `*` is 0 and
    // up, `+` is 1 and up, `?` is 0 to 1. An unset max means no upper limit.
    wrapped.min = current_.is(TokenKind::Plus) ? 1 : 0;
    if (current_.is(TokenKind::Question)) wrapped.max = 1;
    bump();
    wrap(wrapped);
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
  return read_entries(TokenKind::CloseBrace, [&] {
    std::string feature;
    if (!parse_target() || !expect(TokenKind::Dot) || !read_identifier(feature)) return false;
    if (!expect(TokenKind::Colon)) return false;
    // A string is stored as it is; a target, dot and name give the feature to read from. `{自.品詞:
    // 親.活用}` stores under 品詞 a Derived value with the text 活用.
    AttributeValue value;
    if (current_.is(TokenKind::String)) {
      value = {AttributeValue::Kind::Literal, current_.text};
      bump();
    } else if (current_.is(TokenKind::Ident)) {
      value.kind = AttributeValue::Kind::Derived;
      if (!parse_target() || !expect(TokenKind::Dot) || !read_identifier(value.text)) return false;
    } else {
      return unexpected("String");
    }
    out.insert_or_assign(std::move(feature), std::move(value));
    return true;
  });
}

// ---- conditions ----

bool RuleParser::parse_condition_expr(TokenKind end, ConditionExpr& out) {
  if (!enter_nesting()) return false;
  NestingGuard guard{nesting_};
  return expression_level<ConditionLevels>(0, end, out);
}

// Unlike a pattern term, a condition term takes no postfix. In `a+` the plus counts as a second
// term and is refused.
bool RuleParser::parse_condition_term(ConditionExpr& out) { return shared_term<ConditionLevels>(out); }

}  // namespace word_usage::rule_language
