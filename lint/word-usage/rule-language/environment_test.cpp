#include "lint/word-usage/rule-language/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lint/word-usage/matcher/test_tokens.hpp"
#include "test-support/temp-dir/temp_dir.hpp"

namespace word_usage::rule_language {
namespace {

using matcher::testing::words;

CompiledEnvironment compile(std::string_view text, const std::string& path = "") {
  return Environment::compile(path, load_source_text(text));
}

std::vector<std::string> messages(const CompiledEnvironment& env) {
  std::vector<std::string> out;
  for (const auto& e : env.errors) out.push_back(e.message);
  return out;
}

// Whether the message rule of this name matches the whole line of surfaces
// from its start, or the error text when matching fails.
std::string run(const CompiledEnvironment& env, const std::string& rule, const std::vector<std::string>& line) {
  for (const auto& m : env.message_rules) {
    if (m.name != rule) continue;
    const auto tokens = words(line);
    matcher::ParseContext ctx(env.scopes.arena);
    auto r = matcher::parse_by_id(ctx, tokens, m.parser, 0);
    if (!r) return "error: " + r.error().display();
    return r->matched ? "end " + std::to_string(r->end) : "no";
  }
  return "no rule " + rule;
}

TEST(Environment, ErrorsOfScopesAndNames) {
  struct Case {
    const char* text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"", {}},
      // a set may use a pub name that a later set defines
      {"set a { message m: later -> \"x\"; } set b { pub enum later [\"y\"]; }", {}},
      // duplicates: the label is the set's name, Local(n) or Global
      {"set S { enum x []; enum x []; }", {"Environment error: Variable x already exists in S"}},
      {"set { } set { enum x []; enum x []; }", {"Environment error: Variable x already exists in Local(1)"}},
      {"enum x []; enum x [];", {"Environment error: Variable x already exists in Global"}},
      {"set S { pub enum x []; pub enum x []; }", {"Environment error: Variable x already exists in Global"}},
      {"enum x []; set S { pub enum x []; }", {"Environment error: Variable x already exists in Global"}},
      // the same local name in two sets, the same message name twice
      {"set A { enum x []; } set B { enum x []; }", {}},
      {"set A { message m: \"a\" -> \"1\"; message m: \"b\" -> \"2\"; }", {}},
      // one error per undefined name, in order of first use
      {"message m: undefined1 undefined2 undefined1 -> \"x\";",
       {"Variable 'undefined1' is not defined", "Variable 'undefined2' is not defined"}},
      {"include common;", {"Failed to get parent path"}},
      {"condition c: %!(%\"a\" || \"b\");", {"Cannot contain more than one partial symbol"}},
      {"condition c: %(!%\"a\") && %\"b\";", {"Cannot contain more than one partial symbol"}},
      // a partial part of a referenced condition is no nesting
      {"condition a: %\"x\"; condition b: %!a;", {}},
      // syntax errors come first, in item order
      {"enum x []; enum x []; enum [];",
       {"Unexpected token: Token { kind: OpenBracket, line: 1, column: 28, pos: 27 }, expected Identifier",
        "Environment error: Variable x already exists in Global"}},
  };
  for (const auto& c : cases) EXPECT_EQ(messages(compile(c.text)), c.errors) << c.text;
}

TEST(Environment, ErrorSpans) {
  // an undefined name: the span of its first reference
  auto env = compile("phrase p:\n  x \"a\" x;");
  ASSERT_EQ(env.errors.size(), 1u);
  EXPECT_EQ(env.errors[0].span, (SourceSpan{12, 14, 2, 3}));
  EXPECT_EQ(env.errors[0].kind, 0);
  // a duplicate inside a set: the span of the whole set
  env = compile("enum a [];\nset S { enum x []; enum x []; }");
  ASSERT_EQ(env.errors.size(), 1u);
  EXPECT_EQ(env.errors[0].span, (SourceSpan{11, 42, 2, 1}));
  // a nested partial: the span of the inner node
  // a nested partial: the span of the inner node, whose operand is never
  // compiled (so a is not reported)
  env = compile("condition c: %(%a);");
  ASSERT_EQ(env.errors.size(), 1u);
  EXPECT_EQ(env.errors[0].span, (SourceSpan{15, 17, 1, 16}));
}

TEST(Environment, ResolvingMatchesTheRightDefinition) {
  struct Case {
    const char* text;
    const char* rule;
    std::vector<std::string> line;
    std::string result;
  };
  const Case cases[] = {
      // forward references match like the definition
      {"message m: x -> \"\"; phrase x: \"a\" \"b\";", "m", {"a", "b"}, "end 2"},
      {"message m: x -> \"\"; phrase x: y; phrase y: \"a\";", "m", {"a"}, "end 1"},
      {"message m: x -> \"\"; phrase x: y; enum y [\"a\", \"b\"];", "m", {"b"}, "end 1"},
      // a local definition wins over a global one
      {"enum x [\"g\"]; set S { enum x [\"l\"]; message m: x -> \"\"; }", "m", {"l"}, "end 1"},
      {"enum x [\"g\"]; set S { enum x [\"l\"]; message m: x -> \"\"; }", "m", {"g"}, "no"},
      // a pub item sees its set's local names
      {"set S { enum l [\"a\"]; pub phrase p: l l; } message m: p -> \"\";", "m", {"a", "a"}, "end 2"},
      // another set's local names are out of reach: a placeholder, never filled
      {"set A { enum l [\"a\"]; } set B { message m: l -> \"\"; }", "m", {"a"},
       "error: Dummy parser should be replaced by a real parser"},
      // a later set's local definition fills an earlier placeholder
      {"set A { message m: l -> \"\"; } set B { enum l [\"a\"]; }", "m", {"a"}, "end 1"},
      // a non-pub item that names a pub item of its own set reaches it
      {"set S { message m: p -> \"\"; pub phrase p: \"a\"; }", "m", {"a"}, "end 1"},
      // or (x || y) is a choice, and (x && y) needs both
      {"condition c: \"a\" || \"b\"; message m: c -> \"\";", "m", {"b"}, "end 1"},
      {"class k {\"表層形\": \"a\"}; condition c: k && !\"a\"; message m: c -> \"\";", "m", {"a"}, "no"},
      {"condition c: %\"年\"; message m: c -> \"\";", "m", {"毎年"}, "end 1"},
      // a nested partial leaves a parser that fails when reached
      {"condition c: %(%\"a\"); message m: c -> \"\";", "m", {"a"},
       "error: Dummy parser should be replaced by a real parser"},
      // phrase patterns compile every node
      {"message m: ^ \"a\"+ (\"b\" / \"c\")? %\"d\" %!\"e\" $ -> \"\";", "m", {"a", "a", "c", "xd", "f"}, "end 5"},
      {"message m: \"a\" {親.品詞: \"x\"} -> \"\";", "m", {"a"}, "end 1"},
      // a name defined by its own reference stays a placeholder
      {"phrase p: p; message m: p -> \"\";", "m", {"a"}, "error: Dummy parser should be replaced by a real parser"},
  };
  for (const auto& c : cases) {
    const auto env = compile(c.text);
    EXPECT_EQ(run(env, c.rule, c.line), c.result) << c.text;
  }
}

TEST(Environment, InterningLiteralsAndClasses) {
  const auto env = compile(
      "enum one [\"a\"]; enum two1 [\"a\", \"b\"]; enum two2 [\"a\", \"b\"];"
      "class k1 {\"品詞\": \"名詞\", \"品詞1\": \"一般\"}; class k2 {\"品詞1\": \"一般\", \"品詞\": \"名詞\"};"
      "class k3 {\"品詞\": \"名詞\"};"
      "phrase p1: \"a\"; phrase p2: \"a\" \"a\";");
  ASSERT_TRUE(env.errors.empty());
  const auto& g = env.scopes.global_scope;
  EXPECT_EQ(g.at("one"), g.at("p1"));
  EXPECT_NE(g.at("two1"), g.at("two2"));
  EXPECT_EQ(g.at("k1"), g.at("k2"));
  EXPECT_NE(g.at("k1"), g.at("k3"));
  // the sequence "a" "a" holds the interned literal twice
  const std::string seq = (*env.scopes.arena->get(g.at("p2")))->debug();
  const std::string lit = "Id { idx: " + std::to_string(g.at("one").idx) + " }";
  EXPECT_EQ(seq, "Sequence([" + lit + ", " + lit + "])");
}

TEST(Environment, MessageRulesPhrasesAndConversions) {
  const auto env = compile(
      "message b: \"x\" -> \"JsYy1, \" \"「\" matched \"」\";"
      "set S { message a: \"y\" -> \"first\"; phrase p: \"y\"; message a: \"z\" -> \"second\"; }"
      "phrase q: \"w\"; message c: \"w\" -> ;"
      "convert N: 名詞; convert NF: 名詞 普通名詞; convert N2: 名詞;");
  ASSERT_TRUE(env.errors.empty());
  ASSERT_EQ(env.message_rules.size(), 3u);
  EXPECT_EQ(env.message_rules[0].name, "b");
  EXPECT_EQ(env.message_rules[0].parts,
            (std::vector<std::optional<std::string>>{"JsYy1, ", "「", std::nullopt, "」"}));
  // a later message of the same name in one set replaces the earlier one
  EXPECT_EQ(env.message_rules[1].name, "a");
  EXPECT_EQ(env.message_rules[1].parts, (std::vector<std::optional<std::string>>{"second"}));
  EXPECT_EQ(env.message_rules[2].name, "c");
  EXPECT_TRUE(env.message_rules[2].parts.empty());
  ASSERT_EQ(env.phrase_ids.size(), 2u);
  EXPECT_EQ(env.phrase_ids[0], env.scopes.local_scopes[0].at("p"));
  EXPECT_EQ(env.phrase_ids[1], env.scopes.global_scope.at("q"));

  auto tokens = matcher::testing::make_tokens({{"猫", matcher::testing::features({"名詞", "一般"})},
                                          {"犬", matcher::testing::features({"名詞", "普通名詞"})}});
  EXPECT_EQ((*env.converter.convert(tokens[0]).features())[0], "N2");
  EXPECT_EQ((*env.converter.convert(tokens[1]).features())[0], "NF");
}

TEST(Environment, ArenaIdsAreProcessWide) {
  const auto a = compile("enum x [\"a\"];");
  const auto b = compile("enum x [\"a\"];");
  EXPECT_NE(a.scopes.arena->arena_id(), b.scopes.arena->arena_id());
  // an id of one environment is not valid in the other
  const Id id = a.scopes.global_scope.at("x");
  EXPECT_TRUE(a.scopes.arena->contains(id));
  EXPECT_FALSE(b.scopes.arena->contains(id));
  const std::uint32_t next = next_arena_id();
  EXPECT_EQ(next_arena_id(), next + 1);
}

TEST(Environment, DefineChecksTheArena) {
  auto env = compile("message m: later -> \"\";");
  Scopes& scopes = env.scopes;
  ASSERT_TRUE(scopes.placeholders.contains("later"));
  // an id of another arena cannot fill a placeholder
  auto r = scopes.define(NameScope::global(), "later", Id{0, scopes.arena->arena_id() + 1000});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Environment error: Parser not found in arena");
  auto out_of_bounds = scopes.define(NameScope::set(7), "x", Id{0, scopes.arena->arena_id()});
  ASSERT_FALSE(out_of_bounds.ok());
  EXPECT_EQ(out_of_bounds.error().display(), "Environment error: Local scope index out of bounds");
}

class IncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "rules" / "sub");
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  const nima_test::TempDir temp_{"yy_include"};
  const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(IncludeTest, ReadsFilesBesideTheSource) {
  write("rules/common.yy", "enum c [\"a\"]; include \"sub/more\"; }");
  write("rules/sub/more.yy", "enum d [\"b\"];");
  write("rules/other.txt", "enum e [\"c\"];");
  const auto env = compile("include common; include \"other.txt\"; message m: c d e -> \"\";", path("rules/main.yy"));
  // the included file's syntax error is not reported again
  EXPECT_EQ(messages(env), std::vector<std::string>{});
  EXPECT_EQ(run(env, "m", {"a", "b", "c"}), "end 3");
}

TEST_F(IncludeTest, Failures) {
  write("rules/self.yy", "include self;");
  const auto missing = compile("include nothing;", path("rules/main.yy"));
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_EQ(missing.errors[0].message, "IO error: No such file or directory (os error 2)");
  const auto self = compile("include self;", path("rules/main.yy"));
  ASSERT_EQ(self.errors.size(), 1u);
  EXPECT_EQ(self.errors[0].message.rfind("Environment error: Includes nested more than 16 deep", 0), 0u)
      << self.errors[0].message;
}

TEST(RuleLanguageError, DisplayTexts) {
  ParserError pe{ParserError::Kind::LexError, {}, {}, "bad"};
  struct Case {
    RuleLanguageError error;
    const char* text;
  };
  const Case cases[] = {
      {{RuleLanguageError::Kind::FailedToParseFile, "string: x", {}, {}, {}, {}}, "Failed to parse file: string: x"},
      {{RuleLanguageError::Kind::ParentPath, {}, {}, {}, {}, {}}, "Failed to get parent path"},
      {{RuleLanguageError::Kind::NestedPartial, {}, {}, {}, {}, {}}, "Cannot contain more than one partial symbol"},
      {{RuleLanguageError::Kind::UndefinedVariables, {}, {"a", "b\"c"}, {}, {}, {}},
       "Following variables are not defined: [\"a\", \"b\\\"c\"]"},
      {{RuleLanguageError::Kind::UndefinedVariables, {}, {}, {}, {}, {}}, "Following variables are not defined: []"},
      {{RuleLanguageError::Kind::Io, "denied", {}, {}, {}, {}}, "IO error: denied"},
      {{RuleLanguageError::Kind::ParserFault, {}, {}, pe, {}, {}}, "Parser error: Lex error: bad"},
      {RuleLanguageError::environment("x"), "Environment error: x"},
      {{RuleLanguageError::Kind::UnexpectedTokenFault, {}, {}, {}, "f", "e"}, "Unexpected token: f, expected e"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
  EXPECT_EQ(NameScope::global().debug(), "Global");
  EXPECT_EQ(NameScope::set(3).debug(), "Local(3)");
}

}  // namespace
}  // namespace word_usage::rule_language
