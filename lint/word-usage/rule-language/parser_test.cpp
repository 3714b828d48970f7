/*
 * Checks the rule parser by turning what it builds into short text and comparing that with tables
 * of source and expected text. Phrase and condition tables call a single parse method and show
 * either the tree or the error it stopped at. Item tables run parse_items over a whole text, where
 * errors are entries of the result beside the parsed items. The short text leaves out the
 * positions of tree nodes, so these are compared directly in a test of their own. Each table case
 * gets a new parser, so no state passes from one case to the next.
 */
#include "lint/word-usage/rule-language/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace word_usage::rule_language {
namespace {

// The tail of an error message, compared word for word. It turns up not just between items but
// also where a pattern or condition meets a token it cannot use: `phrase p: ;` fails at the
// semicolon with this same list.
constexpr const char* kItemStart = "Include, Set, Message, Enum, Class, Condition, or Phrase";

// A rule text and how it shows once parsed (a tree, items or an error).
struct TextCase {
  const char* text;
  std::string shown;
};

// N is deduced from the table, so cases can be added without keeping a count. A mismatch prints
// the source text of its case and the loop goes on to the next one.
template <class ParseAndShow, std::size_t N>
void expect_shown(ParseAndShow parse_and_show, const TextCase (&cases)[N]) {
  for (const TextCase& c : cases) EXPECT_EQ(parse_and_show(c.text), c.shown) << c.text;
}

// show and show_list call each other, so both overloads have to be visible before the template
// that uses them.
std::string show(const PhrasePattern& p);
std::string show(const ConditionExpr& c);

// name[x,y,...]
template <class Node>
std::string show_list(const char* name, const std::vector<Node>& xs) {
  std::string s = std::string(name) + "[";
  // The comma goes in front of each element but the first, so an empty list gives `name[]` and one
  // element has no comma.
  for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? "," : "") + show(xs[i]);
  return s + "]";
}

// Compact tree forms: Ref(A), Lit(a), Seq[...], Choice[...], Rep0-(x) for
// min 0 without max, Rep0-1(x), Partial(x), Compl(x), Attr(x){k=v,k<-f}.
std::string show(const PhrasePattern& p) {
  using K = PhrasePattern::Kind;
  // Kinds that wrap a single node read it with at(0), which throws when the child is missing, so a
  // malformed tree fails the test instead of reading past the end of the vector.
  switch (p.kind) {
    case K::Literal: return "Lit(" + p.text + ")";
    case K::Reference: return "Ref(" + p.text + ")";
    case K::Head: return "Head";
    case K::Tail: return "Tail";
    case K::Repeat:
      // Without a max nothing follows the dash: `A+` shows as Rep1-(Ref(A)), while `A?` has a max
      // and shows as Rep0-1(Ref(A)).
      return "Rep" + std::to_string(p.min) + "-" + (p.max ? std::to_string(*p.max) : "") + "(" +
             show(p.children.at(0)) + ")";
    case K::Partial: return "Partial(" + show(p.children.at(0)) + ")";
    case K::Complemental: return "Compl(" + show(p.children.at(0)) + ")";
    case K::Sequence: return show_list("Seq", p.children);
    case K::Choice: return show_list("Choice", p.children);
    case K::Attributed: {
      std::string s = "Attr(" + show(p.children.at(0)) + "){";
      bool first = true;
      // Attributes come in the order of their container, not of the source: a block that writes 読み
      // before 品詞1 is shown with 品詞1 first. Expected texts have to follow that order.
      for (const auto& [k, v] : p.attributes) {
        s += (first ? "" : ",") + k + (v.kind == AttributeValue::Kind::Literal ? "=" : "<-") + v.text;
        first = false;
      }
      return s + "}";
    }
  }
  // Reached by a kind that has no case above; the mark then shows up as a mismatch in the table.
  return "?";
}

// Partial and Compl read as they do for phrases, so the two tables can be compared; And, Or and
// Not exist for conditions alone.
std::string show(const ConditionExpr& c) {
  using K = ConditionExpr::Kind;
  switch (c.kind) {
    case K::Literal: return "Lit(" + c.text + ")";
    case K::Reference: return "Ref(" + c.text + ")";
    case K::Not: return "Not(" + show(c.children.at(0)) + ")";
    case K::And: return show_list("And", c.children);
    case K::Or: return show_list("Or", c.children);
    case K::Partial: return "Partial(" + show(c.children.at(0)) + ")";
    case K::Complemental: return "Compl(" + show(c.children.at(0)) + ")";
  }
  return "?";
}

// Parses one item "<head><text>;" with `parse` and shows its `part`, or its
// error.
template <class ItemType, class Part>
std::string parse_one(const char* head, const std::string& text, bool (RuleParser::*parse)(ItemType&),
                      Part ItemType::*part) {
  // The head shifts the positions in expected errors: "phrase p: " puts the text at pos 10, column
  // 11, and "condition c: " at pos 13, column 14. The added semicolon is part of the source, which
  // is why an empty text or an unclosed parenthesis is reported as an unexpected SemiColon.
  const std::string source = head + text + ";";
  RuleParser parser(source);
  ItemType item;
  // The parse method reports failure by returning false and leaves the details in the parser, so
  // the half-filled item is not shown.
  if (!(parser.*parse)(item)) return "error: " + parser.error().display();
  return show(item.*part);
}

std::string phrase(const std::string& text) {
  return parse_one("phrase p: ", text, &RuleParser::parse_phrase, &PhraseItem::pattern);
}

std::string condition(const std::string& text) {
  return parse_one("condition c: ", text, &RuleParser::parse_condition, &ConditionItem::condition);
}

// Terms side by side form a sequence, which binds tighter than `/`. Parentheses leave no node, and
// a sequence inside a sequence or a choice inside a choice is merged into the outer one. A term
// takes one repeat sign: `A+*` fails at the `*`, whereas `(A+)*` nests two repeats. `%A+*` is
// accepted because `+` belongs to the term under the `%` and `*` to the whole. Attribute keys are
// shown without the 親, 自 or 子 before the dot, and when two entries share a key the later value
// stays.
TEST(RuleParser, PhrasePatternTrees) {
  // In the error cases column counts characters and pos counts bytes. In `A {親.品詞 "x"}` the string
  // is at pos 24 but column 19, since the three characters 親品詞 before it take three bytes each,
  // six more than their columns.
  const TextCase cases[] = {
      {"A", "Ref(A)"},
      {"(A)", "Ref(A)"},
      {"\"で\"", "Lit(で)"},
      {"A B / C D", "Choice[Seq[Ref(A),Ref(B)],Seq[Ref(C),Ref(D)]]"},
      {"A (B / C) D", "Seq[Ref(A),Choice[Ref(B),Ref(C)],Ref(D)]"},
      {"A (B C)", "Seq[Ref(A),Ref(B),Ref(C)]"},
      {"(A / B) / C", "Choice[Ref(A),Ref(B),Ref(C)]"},
      {"^ (句点)+ 非行末* $", "Seq[Head,Rep1-(Ref(句点)),Rep0-(Ref(非行末)),Tail]"},
      {"A?", "Rep0-1(Ref(A))"},
      {"(A+)*", "Rep0-(Rep1-(Ref(A)))"},
      {"%A+*", "Rep0-(Partial(Rep1-(Ref(A))))"},
      {"%!使用可能", "Compl(Ref(使用可能))"},
      {"%(A B)", "Partial(Seq[Ref(A),Ref(B)])"},
      {"数無原形 {自.原形: 自.表層形, 自.読み: 自.表層形} / 数全角+ (\"，\" 数全角+ / \"．\" 数全角+)? / 数一般+",
       "Choice[Attr(Ref(数無原形)){原形<-表層形,読み<-表層形},Seq[Rep1-(Ref(数全角)),Rep0-1(Choice[Seq[Lit(，),Rep1-("
       "Ref(数全角))],Seq[Lit(．),Rep1-(Ref(数全角))]])],Rep1-(Ref(数一般))]"},
      // attribute blocks
      {"A {親.品詞: \"x\"}", "Attr(Ref(A)){品詞=x}"},
      {"A {親.品詞: \"x\",}", "Attr(Ref(A)){品詞=x}"},
      {"A {}", "Attr(Ref(A)){}"},
      {"A {親.品詞: \"x\", 自.品詞: \"y\"}", "Attr(Ref(A)){品詞=y}"},
      {"A {子.読み: \"b\", 親.品詞1: \"a\"}", "Attr(Ref(A)){品詞1=a,読み=b}"},
      // errors
      {"A+*", std::string("error: Unexpected token: Token { kind: Asterisk, line: 1, column: 13, pos: 12 }, expected ") +
                  kItemStart},
      {"A {}*", std::string("error: Unexpected token: Token { kind: Asterisk, line: 1, column: 15, pos: 14 }, expected ") +
                    kItemStart},
      {"A -> B", std::string("error: Unexpected token: Token { kind: Arrow, line: 1, column: 13, pos: 12 }, expected ") +
                     kItemStart},
      {"A && B", std::string("error: Unexpected token: Token { kind: LogicalAnd, line: 1, column: 13, pos: 12 }, expected ") +
                     kItemStart},
      {"", std::string("error: Unexpected token: Token { kind: SemiColon, line: 1, column: 11, pos: 10 }, expected ") +
               kItemStart},
      {"(A", std::string("error: Unexpected token: Token { kind: SemiColon, line: 1, column: 13, pos: 12 }, expected ") +
               kItemStart},
      {"(A B) C)", std::string("error: Unexpected token: Token { kind: CloseParen, line: 1, column: 18, pos: 17 }, expected ") +
                     kItemStart},
      {"A {孫.品詞: \"x\"}",
       "error: Unexpected token: Token { kind: Ident(\"孫\"), line: 1, column: 14, pos: 13 }, expected 親, 自, or 子"},
      {"A {\"親\".品詞: \"x\"}",
       "error: Unexpected token: Token { kind: String(\"親\"), line: 1, column: 14, pos: 13 }, expected Identifier"},
      {"A {親 品詞: \"x\"}",
       "error: Unexpected token: Token { kind: Ident(\"品詞\"), line: 1, column: 16, pos: 17 }, expected Dot"},
      {"A {親.品詞 \"x\"}",
       "error: Unexpected token: Token { kind: String(\"x\"), line: 1, column: 19, pos: 24 }, expected Colon"},
      {"A {親.品詞: 1}",
       "error: Unexpected token: Token { kind: Ident(\"1\"), line: 1, column: 20, pos: 25 }, expected 親, 自, or 子"},
      {"A {親.品詞: (}",
       "error: Unexpected token: Token { kind: OpenParen, line: 1, column: 20, pos: 25 }, expected String"},
      {"A {親.品詞: \"x\" 自.読み: \"y\"}",
       "error: Unexpected token: Token { kind: Ident(\"自\"), line: 1, column: 24, pos: 29 }, expected Comma or CloseBrace"},
      {"A \"\\q\"", "error: Lex error: unexpected escape character `\\q` in string literal"},
  };
  expect_shown(phrase, cases);
}

// `!` binds tightest, then `&&`, then `||`. Nested groups of the same operator become one list, on
// either side: `(A && B) && C` and `A && (B && C)` show the same tree. Double negation is kept as
// two nodes.
TEST(RuleParser, ConditionTrees) {
  // The error wording depends on the token found. One that could start another term, such as a
  // name or `!`, gets the message about a missing operator between terms; one that cannot, such as
  // `/` or `*`, gets the general list of item starts.
  const TextCase cases[] = {
      {"A", "Ref(A)"},
      {"!A && B", "And[Not(Ref(A)),Ref(B)]"},
      {"!(A && B)", "Not(And[Ref(A),Ref(B)])"},
      {"A || B && C || D", "Or[Ref(A),And[Ref(B),Ref(C)],Ref(D)]"},
      {"(A || B) && C", "And[Or[Ref(A),Ref(B)],Ref(C)]"},
      {"(A && B) && C", "And[Ref(A),Ref(B),Ref(C)]"},
      {"A && (B && C)", "And[Ref(A),Ref(B),Ref(C)]"},
      {"%\"年\" || %!B", "Or[Partial(Lit(年)),Compl(Ref(B))]"},
      {"!!A", "Not(Not(Ref(A)))"},
      {"助数詞 && !(\"年\" || \"月\" || \"日\" || 条文接尾辞) || 助数詞補遺",
       "Or[And[Ref(助数詞),Not(Or[Lit(年),Lit(月),Lit(日),Ref(条文接尾辞)])],Ref(助数詞補遺)]"},
      // two terms side by side are no condition
      {"A B", "error: Unexpected token: Token { kind: Ident(\"B\"), line: 1, column: 16, pos: 15 }, expected "
              "LogicalAnd or LogicalOr between condition terms"},
      {"A !B", "error: Unexpected token: Token { kind: LogicalNot, line: 1, column: 16, pos: 15 }, expected "
               "LogicalAnd or LogicalOr between condition terms"},
      {"A && B C", "error: Unexpected token: Token { kind: Ident(\"C\"), line: 1, column: 21, pos: 20 }, expected "
                   "LogicalAnd or LogicalOr between condition terms"},
      // operators of the other language
      {"A / B", std::string("error: Unexpected token: Token { kind: Slash, line: 1, column: 16, pos: 15 }, expected ") +
                    kItemStart},
      {"^", std::string("error: Unexpected token: Token { kind: Head, line: 1, column: 14, pos: 13 }, expected ") +
                kItemStart},
      {"A*", std::string("error: Unexpected token: Token { kind: Asterisk, line: 1, column: 15, pos: 14 }, expected ") +
                 kItemStart},
      {"A &&", std::string("error: Unexpected token: Token { kind: SemiColon, line: 1, column: 18, pos: 17 }, expected ") +
                   kItemStart},
  };
  expect_shown(condition, cases);
}

// A span holds start, end, line and column. The start and end are byte offsets, and the end is
// where the next token begins, so blanks after a node count as part of it.
TEST(RuleParser, NodeSpans) {
  // "phrase p: " is 10 bytes; A at 10, ( at 12 ...
  RuleParser parser("phrase p: A (B C)+ %D {親.品詞: \"x\"};");
  PhraseItem item;
  ASSERT_TRUE(parser.parse_phrase(item)) << parser.error().display();
  const PhrasePattern& seq = item.pattern;
  ASSERT_EQ(seq.kind, PhrasePattern::Kind::Sequence);
  // The end, 39, is the position of the semicolon. It counts bytes: the three Japanese characters
  // in the block take nine, so counting characters would give 33.
  EXPECT_EQ(seq.span, (SourceSpan{10, 39, 1, 11}));
  ASSERT_EQ(seq.children.size(), 3u);
  EXPECT_EQ(seq.children[0].span, (SourceSpan{10, 12, 1, 11}));  // A: up to the next token
  EXPECT_EQ(seq.children[1].span, (SourceSpan{12, 19, 1, 13}));  // (B C)+ from its (
  EXPECT_EQ(seq.children[1].children[0].span, (SourceSpan{13, 16, 1, 14}));  // B C: no parentheses
  // the block belongs to D's term, inside the %
  ASSERT_EQ(seq.children[2].kind, PhrasePattern::Kind::Partial);
  EXPECT_EQ(seq.children[2].span, (SourceSpan{19, 39, 1, 20}));
  EXPECT_EQ(seq.children[2].children[0].kind, PhrasePattern::Kind::Attributed);
  EXPECT_EQ(seq.children[2].children[0].span, (SourceSpan{20, 39, 1, 21}));
  // The item runs from its keyword through its semicolon. No token follows, so it ends with the
  // text, at byte 40.
  EXPECT_EQ(item.span, (SourceSpan{0, 40, 1, 1}));

  // Offsets run on across the line break while columns start again. The second line begins at byte
  // 13, so B at byte 22 is in column 10. The whole condition ends at the semicolon, byte 24, but
  // its last child ends at 23, because the dropped closing parenthesis counts for the outer node
  // alone.
  RuleParser conditions("condition c:\n  !A && (B);");
  ConditionItem c;
  ASSERT_TRUE(conditions.parse_condition(c));
  EXPECT_EQ(c.condition.span, (SourceSpan{15, 24, 2, 3}));
  EXPECT_EQ(c.condition.children[0].span, (SourceSpan{15, 18, 2, 3}));  // !A
  EXPECT_EQ(c.condition.children[1].span, (SourceSpan{22, 23, 2, 10}));  // (B) is B
}

// Parentheses and chains of `!` both count as nesting. The test pins 5000 levels as refused and
// 100 as accepted, and looks for a part of the message only, so the exact limit can change between
// those without touching it.
TEST(RuleParser, DeepNestingIsRefused) {
  const std::string deep = std::string(5000, '(') + "A" + std::string(5000, ')');
  EXPECT_NE(phrase(deep).find("nested at most"), std::string::npos);
  EXPECT_NE(condition(std::string(5000, '!') + "A").find("nested at most"), std::string::npos);
  const std::string ok = std::string(100, '(') + "A" + std::string(100, ')');
  EXPECT_EQ(phrase(ok), "Ref(A)");
}

// ---- items ----

std::string show_items(const std::vector<TopLevelItem>& items);

// The visitor needs an overload for each alternative of Item, so a new kind of item does not
// compile here until it has a text form.
std::string show_item(const Item& item) {
  struct V {
    std::string operator()(const EnumItem& e) const {
      std::string s = "enum " + e.name + "[";
      for (std::size_t i = 0; i < e.values.size(); ++i) s += (i ? "," : "") + e.values[i];
      return s + "]";
    }
    std::string operator()(const ClassItem& c) const {
      std::string s = "class " + c.name + "{";
      bool first = true;
      // A key written twice shows once, with its last value: 品詞 given "x" and later "z" appears as
      // 品詞:z. Enum values, by contrast, keep their duplicates.
      for (const auto& [k, v] : c.attributes) {
        s += (first ? "" : ",") + k + ":" + v;
        first = false;
      }
      return s + "}";
    }
    std::string operator()(const ConditionItem& c) const { return "condition " + c.name + "=" + show(c.condition); }
    std::string operator()(const PhraseItem& p) const { return "phrase " + p.name + "=" + show(p.pattern); }
    std::string operator()(const MessageItem& m) const {
      std::string s = "message " + m.name + "=" + show(m.pattern) + "->";
      // text is read only for parts that are not the matched word. The quotes show where each
      // literal ends, so neighbouring strings that stay separate parts can be told from a single
      // joined one.
      for (const auto& part : m.parts) s += part.matched() ? "<matched>" : "'" + *part.text + "'";
      return s;
    }
    std::string operator()(const ConvertItem& c) const {
      // The code is quoted because it may contain blanks, as in 'NH 章', or be empty, as in
      // `convert : 名詞;`.
      std::string s = "convert '" + c.code + "':";
      for (const auto& p : c.pos) s += " " + p;
      return s;
    }
  };
  return std::visit(V{}, item);
}

// Joins the entries with ` | ` in the order parse_items returned them. The last branch uses
// std::get, which throws for an alternative that is neither handled above nor an ItemError.
std::string show_items(const std::vector<TopLevelItem>& items) {
  std::string out;
  for (const auto& top : items) {
    if (!out.empty()) out += " | ";
    if (const auto* p = std::get_if<PlainItem>(&top)) {
      out += show_item(p->item);
    } else if (const auto* inc = std::get_if<IncludeItem>(&top)) {
      out += "include " + inc->path;
    } else if (const auto* set = std::get_if<SetItem>(&top)) {
      // A set without a name shows a bare dash; a name is put in quotes, so the two cannot be
      // confused.
      out += "set " + (set->name ? "'" + *set->name + "'" : std::string("-")) + " {";
      // Public items sit in a list of their own and are shown after the others, so the order
      // between the two groups in the source is not visible here.
      for (const auto& i : set->items) out += " " + show_item(i) + ";";
      for (const auto& i : set->pub_items) out += " pub " + show_item(i) + ";";
      out += " }";
    } else {
      const auto& e = std::get<ItemError>(top);
      // For an unexpected token only the expected part is shown, which keeps the table short; the
      // found token is covered by the test of display below.
      const std::string shown =
          e.error.kind == ParserError::Kind::LexError ? "lex " + e.error.message : "at " + e.error.expected;
      out += "error(" + shown + " " + std::to_string(e.start) + ".." + std::to_string(e.end) + ")";
    }
  }
  return out;
}

// Unlike phrase and condition, which show one error and stop, this can show several errors from
// one text, each at its place among the items.
std::string items(std::string_view text) { return show_items(RuleParser(text).parse_items()); }

// The name of a set runs up to its `{` and may hold blanks and punctuation, with a comma written
// as `\,`. Lists in enums and classes may end with a comma, and a text without tokens gives no
// items.
TEST(RuleParser, Items) {
  const TextCase cases[] = {
      {"", ""},
      {"  \n ", ""},
      {"enum 条文接頭辞 [\"同\", \"前\", \"本\"];", "enum 条文接頭辞[同,前,本]"},
      {"enum e [\"a\", \"b\",];", "enum e[a,b]"},
      {"enum e [];", "enum e[]"},
      {"enum e [\"a\", \"a\"];", "enum e[a,a]"},
      {"class c {\"品詞\": \"x\", \"活用型\": \"y\", \"品詞\": \"z\"};", "class c{品詞:z,活用型:y}"},
      {"class c {};", "class c{}"},
      {"class c {\"a\": \"b\",};", "class c{a:b}"},
      {"message m: A -> \"JsYy9120, \" \"「\" matched \"」\" \"x\";", "message m=Ref(A)->'JsYy9120, ''「'<matched>'」''x'"},
      {"message m: A B -> ;", "message m=Seq[Ref(A),Ref(B)]->"},
      {"convert NH 章: 名詞 条文番号 章;", "convert 'NH 章': 名詞 条文番号 章"},
      {"convert : 名詞;", "convert '': 名詞"},
      {"include common;", "include common"},
      {"include \"rules/common.yy\";", "include rules/common.yy"},
      {"set 句読点が連続しています。 { enum e [\"a\"]; pub phrase p: e; }",
       "set '句読点が連続しています。' { enum e[a]; pub phrase p=Ref(e); }"},
      {"set JsYy9104 文頭に句点「。」があります。 {}", "set 'JsYy9104 文頭に句点「。」があります。' { }"},
      {"set JsYy9202\\, 鉤括弧 {}", "set 'JsYy9202, 鉤括弧' { }"},
      {"set { message m: A -> \"x\"; }", "set - { message m=Ref(A)->'x'; }"},
      // duplicate names are kept; the environment judges them
      {"set s {} set s {} enum e []; enum e [];", "set 's' { } | set 's' { } | enum e[] | enum e[]"},
      // keywords fold case
      {"ENUM E [];", "enum E[]"},
  };
  expect_shown(items, cases);
}

// The two numbers of an error are byte offsets: where the offending token starts and where parsing
// resumes. Recovery skips tokens through the next semicolon, but stops in front of an item keyword
// or a `}`. The end is the start of the following token, so a blank after a skipped semicolon is
// included: in `phrase p: A -> B; enum e [];` the arrow is at 12, the semicolon at 16 and the next
// `enum` at 18, giving 12..18.
TEST(RuleParser, ItemErrorsAndRecovery) {
  // An empty range such as 13..13 means the offending token itself was a keyword, so nothing was
  // skipped and it begins the next item. For a bad token at an item start the range is empty too,
  // but lies behind it: `a\q` takes bytes 0 to 2 and the error reads 4..4, the start of `enum`.
  const TextCase cases[] = {
      // pub is no item start; recovery skips it and parses the class
      {"pub class 名詞 {\"a\": \"b\"};", std::string("error(at ") + kItemStart + " 0..4) | class 名詞{a:b}"},
      {"enum e [x];", "error(at String 8..11)"},
      {"enum e [\"a\" \"b\"];", "error(at Comma or CloseBracket 12..17)"},
      {"enum \"e\" [];", "error(at Identifier 5..12)"},
      // recovery stops in front of the class's }, which then fails on its own
      {"class c {\"a\" \"b\"};", "error(at Colon 13..16) | error(at " + std::string(kItemStart) + " 16..18)"},
      {"class c {\"a\": \"b\" \"c\": \"d\"};", "error(at Comma or CloseBrace 18..26) | error(at " + std::string(kItemStart) + " 26..28)"},
      {"message m: A -> \"x\" other;", std::string("error(at ") + kItemStart + " 20..26)"},
      // a missing ; stops recovery at once at the next keyword
      {"enum e [\"a\"] enum f [];", "error(at SemiColon 13..13) | enum f[]"},
      {"phrase p: A phrase q: B;", std::string("error(at ") + kItemStart + " 12..12) | phrase q=Ref(B)"},
      {"condition c: A condition d: B;", std::string("error(at ") + kItemStart + " 15..15) | condition d=Ref(B)"},
      // a failing item runs on to its ; and is skipped with it
      {"phrase p: A -> B; enum e [];", std::string("error(at ") + kItemStart + " 12..18) | enum e[]"},
      // a stray } is taken into an error, so the parse moves on
      {"} enum e [];", std::string("error(at ") + kItemStart + " 0..2) | enum e[]"},
      {"}}", std::string("error(at ") + kItemStart + " 0..1) | error(at " + kItemStart + " 1..2)"},
      // an error inside a set fails the set; recovery resumes at the next item
      // keyword, and the set's } becomes an error of its own
      {"set s { enum e [x]; enum f []; }",
       "error(at String 16..20) | enum f[] | error(at " + std::string(kItemStart) + " 31..32)"},
      {"set s { include x; }", "error(at " + std::string(kItemStart) + " 8..8) | include x | error(at " +
                                   std::string(kItemStart) + " 19..20)"},
      {"set s { pub pub enum e []; }", "error(at " + std::string(kItemStart) + " 12..16) | enum e[] | error(at " +
                                            std::string(kItemStart) + " 27..28)"},
      {"set s { enum e [];", "error(at " + std::string(kItemStart) + " 18..18)"},
      {"convert N 名詞;", "error(at Identifier 16..17)"},
      {"convert N: ;", "error(at Identifier 11..12)"},
      {"convert N: 名詞 \"x\";", "error(at Identifier 18..22)"},
      {"include ;", "error(at String 8..9)"},
      // lexical errors: at an item start the token is taken, inside an item
      // the item fails
      {"a\\q enum e [];", "error(lex unexpected escape character `\\q` in identifier 4..4) | enum e[]"},
      {"- enum e [];", "error(lex unexpected character `-` 2..2) | enum e[]"},
      {"enum e [\"\\q\"]; enum f [];", "error(lex unexpected escape character `\\q` in string literal 8..15) | enum f[]"},
      {"phrase p: A - B; enum f [];", "error(lex unexpected character `-` 12..17) | enum f[]"},
  };
  expect_shown(items, cases);
}

TEST(RuleParser, ItemErrorCarriesPositionAndDisplay) {
  // The second line begins at byte 7, so the colon at byte 14 is in column 8. Recovery then skips
  // `x` and the semicolon at 17.
  const auto result = RuleParser("enum e\n  [\"a\"]: x;").parse_items();
  ASSERT_EQ(result.size(), 1u);
  const auto& e = std::get<ItemError>(result[0]);
  EXPECT_EQ(e.error.display(),
            "Unexpected token: Token { kind: Colon, line: 2, column: 8, pos: 14 }, expected SemiColon");
  // Line, column and start repeat the position of the offending token as plain numbers; end comes
  // from recovery and is not part of the message.
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.column, 8u);
  EXPECT_EQ(e.start, 14u);
  EXPECT_EQ(e.end, 18u);  // after the skipped ;
}

}  // namespace
}  // namespace word_usage::rule_language
