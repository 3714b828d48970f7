/*
 * Runs tables of short Japanese texts through the three definition parsers and the scope splitter
 * and compares the results field by field. The parser tables start from a record preset by
 * untouched(), so a refused text shows as unchanged values. Expected scopes are written as S
 * trees, which expect_scopes walks alongside the parsed ones. Separate tests cover the nesting
 * limit and the debug text.
 */
#include "law-links/engine/abbreviation_definitions.hpp"

#include <gtest/gtest.h>

#include "law-links/engine/law_title_parser.hpp"

namespace law_links::parser::abbreviation_definitions {
namespace {

using numerals::text_util::CharText;

// A scope written as its three texts and its exclusions.
struct S {
  std::string text;
  std::string from;
  std::string to;
  std::vector<S> excluded;
};

// The fatal size check leaves this function before got is indexed past its end, but the calling
// test goes on to its next case. The recursion ends at empty exclusion lists.
void expect_scopes(const std::vector<Scope>& got, const std::vector<S>& want, const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].scope_text, want[i].text) << where << " #" << i;
    EXPECT_EQ(got[i].scope_text_from, want[i].from) << where << " #" << i;
    EXPECT_EQ(got[i].scope_text_to, want[i].to) << where << " #" << i;
    // Parsing fills only the three texts and the exclusions, so positions and levels must still
    // have their defaults.
    EXPECT_TRUE(got[i].pos.empty() && got[i].pos_from.empty() && got[i].pos_to.empty());
    EXPECT_EQ(got[i].provision_level, ProvisionLevel::None);
    // The label grows by one word per level, so a failure message tells how deep the mismatch
    // lies.
    expect_scopes(got[i].exclude_list, want[i].excluded, where + " excluded");
  }
}

// The parsers under test never set None, so finding it with 前 afterwards shows that nothing was
// written.
LawTitleMatch untouched() {
  LawTitleMatch m;
  m.abbreviation = "前";
  m.scope_info.scope_type = ScopeType::None;
  return m;
}

TEST(AbbreviationDefinitions, Kind1) {
  struct Case {
    std::string text;
    std::string name;  // "前" with kind 0: unchanged
    ScopeType type;
    std::vector<S> scopes;
    std::string message;
  };
  // The message goes on with the trimmed scope text and a closing bracket, which the cases append.
  const std::string no_end = "法令名略称の適用範囲の終わりを示す文字列が無い[";
  // Two cases are easy to misread. A bare において yields one empty place and so Multiple, and この章
  // keeps its trailing space because only the outer ends of the scope text are trimmed.
  const std::vector<Case> cases = {
      {"以下「法」という。", "法", ScopeType::From, {}, ""},
      {"以下、「法」という", "法", ScopeType::From, {}, ""},
      {"以下この条において「甲」という。", "甲", ScopeType::Single, {{"この条", "", "", {}}}, ""},
      {"以下第三条から第五条までにおいて「甲」という", "甲", ScopeType::Multiple, {{"", "第三条", "第五条", {}}}, ""},
      {"以下この条及び次条において「甲」という", "甲", ScopeType::Multiple,
       {{"この条", "", "", {}}, {"次条", "", "", {}}}, ""},
      {"以下第二章（第十条を除く。）において「甲」という", "甲", ScopeType::Single,
       {{"第二章", "", "", {{"第十条を除く。", "", "", {}}}}}, ""},
      {"以下第五条までにおいて「甲」という", "甲", ScopeType::Multiple, {{"", "", "第五条", {}}}, ""},
      {"以下この条「甲」という", "甲", ScopeType::From, {}, no_end + "この条]"},
      {"以下　「甲」という", "甲", ScopeType::From, {}, ""},
      {"以下 この章 において「甲」という", "甲", ScopeType::Single, {{"この章 ", "", "", {}}}, ""},
      {"以下法という", "法", ScopeType::From, {}, ""},
      {"以下において「甲」という", "甲", ScopeType::Multiple, {{"", "", "", {}}}, ""},
      {"以下「」という。", "", ScopeType::From, {}, ""},
      {"「法」という", "法", ScopeType::From, {}, ""},
      // Not a definition: the record keeps its old values.
      {"以下同じ。", "前", ScopeType::None, {}, ""},
      {"", "前", ScopeType::None, {}, ""},
      {"という。", "前", ScopeType::None, {}, ""},
      {"以下法」という", "前", ScopeType::None, {}, ""},
      {"以下」「法」という", "法", ScopeType::From, {}, no_end + "」]"},
  };
  for (const Case& c : cases) {
    LawTitleMatch m = untouched();
    parse_bracketed_definition(c.text, m);
    EXPECT_EQ(m.abbreviation, c.name) << c.text;
    // 前 doubles as the mark of a refused text, so no accepted case may define that name.
    EXPECT_EQ(m.abbreviation_definition_kind, c.name == "前" ? 0 : 1) << c.text;
    EXPECT_EQ(m.scope_info.scope_type, c.type) << c.text;
    EXPECT_EQ(m.scope_info.error_message, c.message) << c.text;
    expect_scopes(m.scope_info.scope_list, c.scopes, c.text);
  }
}

TEST(AbbreviationDefinitions, ScopeList) {
  struct Case {
    std::string text;
    std::vector<S> scopes;
  };
  // からまで fails the range form, which needs a character before から, and falls to the end form,
  // leaving から as the end. まで alone fits neither and stays a place.
  const std::vector<Case> cases = {
      {"第一条、、第二条", {{"第一条", "", "", {}}, {"", "", "", {}}, {"第二条", "", "", {}}}},
      {"第一条、", {{"第一条", "", "", {}}}},
      {"", {{"", "", "", {}}}},
      {"第一条（第二項", {{"第一条（第二項", "", "", {}}}},
      {"第一条、（第二項", {{"第一条", "", "", {}}}},
      {"第一条、第二条（第三項", {{"第一条", "", "", {}}, {"第二条（第三項", "", "", {}}}},
      {"第一条及び第二条並びに第三条,第四条ならびに第五条および第六条",
       {{"第一条", "", "", {}}, {"第二条", "", "", {}}, {"第三条", "", "", {}}, {"第四条", "", "", {}},
        {"第五条", "", "", {}}, {"第六条", "", "", {}}}},
      // Nothing inside parentheses splits; what follows the ） is dropped.
      {"第二章（第十条及び第十一条）後", {{"第二章", "", "", {{"第十条", "", "", {}}, {"第十一条", "", "", {}}}}}},
      {"（第十条）第二章", {{"（第十条）第二章", "", "", {}}}},
      {"第二章）第十条（", {{"第二章）第十条（", "", "", {}}}},
      {"第一条から第三条まで", {{"", "第一条", "第三条", {}}}},
      {"第一条から第三条からまで", {{"", "第一条", "第三条から", {}}}},
      {"第一条から第二条から第三条まで", {{"", "第一条から第二条", "第三条", {}}}},
      {"第一条まで第二条まで", {{"", "", "第一条まで第二条", {}}}},
      {"からまで", {{"", "", "から", {}}}},
      {"まで", {{"まで", "", "", {}}}},
      {"前条からこの条まで（第二項から第四項までを除く。）",
       {{"", "前条", "この条", {{"", "第二項", "第四項", {}}}}}},
  };
  for (const Case& c : cases) expect_scopes(parse_scope_list(c.text), c.scopes, c.text);
}

TEST(AbbreviationDefinitions, ScopeDepthIsBounded) {
  // Every level has a place before its parenthesis, so each one nests.
  std::string text;
  // Far more levels than kMaxScopeDepth, so the limit and not the text must end the recursion.
  for (int i = 0; i < 10000; ++i) text += "第一条（";
  text += "第二条";
  // All the closing marks come last, so at each level the first （ and the last ） form the
  // outermost remaining pair.
  for (int i = 0; i < 10000; ++i) text += "）";
  const std::vector<Scope> list = parse_scope_list(text);
  ASSERT_EQ(list.size(), 1u);
  // Counts lists as the parser does, with the outermost as 1.
  std::size_t depth = 1;
  const Scope* s = &list.front();
  while (!s->exclude_list.empty()) {
    // The text has no separators, so every level must hold exactly one place.
    ASSERT_EQ(s->exclude_list.size(), 1u);
    EXPECT_EQ(s->scope_text, "第一条");
    s = &s->exclude_list.front();
    ++depth;
  }
  // Levels 1 to 31 each take off one pair and level 32 takes none, which leaves 9969 pairs in the
  // deepest text.
  EXPECT_EQ(depth, kMaxScopeDepth);
  // The deepest place keeps its parentheses as text.
  EXPECT_TRUE(s->scope_text.starts_with("第一条（第一条（"));
  EXPECT_TRUE(s->scope_text.ends_with("））"));

  // The same through a definition.
  LawTitleMatch m;
  // The exclusions are cut off before the type is chosen, so one plain place remains and the scope
  // is Single.
  parse_bracketed_definition("以下" + text + "において「法」という。", m);
  EXPECT_EQ(m.abbreviation, "法");
  EXPECT_EQ(m.scope_info.scope_type, ScopeType::Single);
}

TEST(AbbreviationDefinitions, Kind2) {
  struct Case {
    std::string before;
    std::string after;
    std::string name;  // empty: unchanged
  };
  const std::vector<Case> cases = {
      {"一　法　", "をいう。", "法"},
      {"一　法とは、", "をいう。", "法"},
      {"一　「法」とは", "をいう。", "法"},
      {"一　法　", "", "法"},
      {"一　法　", "をいう。ただし書を除く。", ""},
      {"一　法　", "をいい", ""},
      {"一　　", "をいう。", ""},    // nothing between the two spaces
      {"法　", "をいう。", ""},      // no space before the name
      {"一　「」とは", "をいう。", ""},
      {"一　法とは", "をいう。", ""},
      {"　とは、", "をいう。", ""},
      {"一　略称　とは、", "をいう。", ""},  // the nearest space stands right before とは
  };
  const std::string title = "地方自治法";
  for (const Case& c : cases) {
    const std::string whole = c.before + title + c.after;
    const CharText t(whole);
    // Offsets are characters, not bytes, so the prefix is measured through CharText; the title
    // itself has five.
    const std::size_t start = CharText(c.before).size();
    LawTitleMatch m = untouched();
    parse_item_definition(t, start, start + 5, m);
    // Empty stands for a refused text here, which works because this form never records an empty
    // name.
    const std::string want = c.name.empty() ? "前" : c.name;
    EXPECT_EQ(m.abbreviation, want) << c.before << title << c.after;
    EXPECT_EQ(m.abbreviation_definition_kind, c.name.empty() ? 0 : 2) << c.before;
    EXPECT_EQ(m.scope_info.scope_type, c.name.empty() ? ScopeType::None : ScopeType::All) << c.before;
  }
}

TEST(AbbreviationDefinitions, Kind3) {
  struct Case {
    std::string before;
    std::string after;
    std::vector<std::string> kinds;
    std::string name;  // "前": unchanged
  };
  const std::vector<std::string> kinds = {"条例", "規則"};
  // The kind name after この must be in the case's list, so 規則 is refused when only 条例 is given. An
  // empty 「」 is accepted with an empty name, unlike in the item form, and the two long names stand
  // on either side of kMaxArticleDefinitionChars.
  const std::vector<Case> cases = {
      {"第二条　この規則において「法」とは、", "をいう。", kinds, "法"},
      {"第二条　この規則において「法」とは、", "をいう。", {"条例"}, "前"},
      {"第二条　この規則において「法」とは、", "をいう。", {}, "前"},
      {"第二条　この規則において法とは", "をいい、", kinds, "法"},
      {"第二条　この規則において、「法」とは", "をいう。", kinds, "法"},
      {"第二条　この規則において,法とは", "をいう。", kinds, "法"},
      {"第二条　この規則において「法」とは、", "の規定", kinds, "前"},
      {"第二条この規則において「法」とは、", "をいう。", kinds, "前"},  // no ideographic space
      {"第二条　この規則において法", "をいう。", kinds, "前"},          // no とは
      {"第二条　この規則において、法」とは", "をいう。", kinds, "前"},  // 」 without 「
      {"第二条　この規則において「」とは", "をいう。", kinds, ""},
      {"第二条　この規則において" + std::string(64, 'x') + "とは", "をいう。",
       kinds, std::string(64, 'x')},
      {"第二条　この規則において" + std::string(65, 'x') + "とは", "をいう。", kinds, "前"},  // too long for a name
  };
  const std::string title = "地方自治法";
  for (const Case& c : cases) {
    const std::string whole = c.before + title + c.after;
    const CharText t(whole);
    const std::size_t start = CharText(c.before).size();
    LawTitleMatch m = untouched();
    parse_article_definition(t, start, start + 5, c.kinds, m);
    EXPECT_EQ(m.abbreviation, c.name) << c.before;
    // The searches through an index of the text give the same.
    const BackwardIndex index(t.chars);
    // A fresh record, so that a refusal on the indexed path is seen by itself and not hidden by
    // the first call's values.
    LawTitleMatch indexed = untouched();
    parse_article_definition(t, start, start + 5, c.kinds, indexed, &index);
    // Compared with the scanning result, which the table has already checked, so the two search
    // paths are held to each other.
    EXPECT_EQ(indexed.abbreviation, m.abbreviation) << c.before;
    EXPECT_EQ(indexed.abbreviation_definition_kind, m.abbreviation_definition_kind) << c.before;
    EXPECT_EQ(m.abbreviation_definition_kind, c.name == "前" ? 0 : 3) << c.before;
    EXPECT_EQ(m.scope_info.scope_type, c.name == "前" ? ScopeType::None : ScopeType::All) << c.before;
  }
}

TEST(AbbreviationDefinitions, DebugText) {
  LawTitleMatch m;
  parse_bracketed_definition("以下この条において「甲」という。", m);
  // The whole string is fixed, so a change to the order, the keys or the quoting in append_scope
  // shows up here.
  EXPECT_EQ(debug_text(m.scope_info),
            "ScopeInfo { scope_type: Single, scope_list: [Scope { scope_text: \"この条\", scope_text_from: \"\", "
            "scope_text_to: \"\", pos: \"\", pos_from: \"\", pos_to: \"\", jkg_level: None, hss_level: None, "
            "jkg_level_from: None, jkg_level_to: None, hss_level_from: None, hss_level_to: None, exclude_list: [] }], "
            "error_message: \"\" }");
}

}  // namespace
}  // namespace law_links::parser::abbreviation_definitions
