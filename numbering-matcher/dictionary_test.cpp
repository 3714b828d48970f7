#include "numbering-matcher/dictionary.hpp"

#include <gtest/gtest.h>

namespace numbering_matcher::dictionary {
namespace {

using List = std::vector<std::string_view>;

TEST(DictionaryTest, EmbeddedLists) {
  EXPECT_EQ(load_terms(JA_TERM_LISTS, "ja.external_document", "terms"),
            (List{"覚書", "合意書", "ガイドライン", "方針", "ポリシー"}));
  EXPECT_EQ(load_terms(JA_TERM_LISTS, "ja.self_reference", "terms"),
            (List{"本契約", "本書", "本規約", "本規程", "本合意書", "本覚書"}));
  EXPECT_EQ(load_terms(EN_TERM_LISTS, "en.external_document", "terms"),
            (List{"Agreement", "Policy", "Bylaws", "Certificate", "Instrument"}));
  EXPECT_TRUE(load_terms(JA_TERM_LISTS, "ja.unknown", "terms").empty());
  EXPECT_TRUE(load_terms(JA_TERM_LISTS, "ja.self_reference", "term").empty());
  EXPECT_EQ(ja_self_reference_terms().size(), 6u);
  EXPECT_EQ(ja_external_document_terms().front(), "覚書");
}

TEST(DictionaryTest, FormatEdges) {
  struct Case {
    std::string_view text;
    List want;
  };
  const Case cases[] = {
      {"  [s]  \nterms = [\"a\"]", {"a"}},                    // header with blanks, last line without LF
      {"[s]\r\nterms =[\"a\", \"b\"\r\n", {}},                 // no closing bracket
      {"[s]\nterms = []\n", {}},                               // empty list
      {"[s]\nterms = [\"a\", \"b]\n", {"a"}},                  // unterminated last item
      {"[t]\nterms = [\"x\"]\n[s]\nterms = [\"y\"]\n", {"y"}},  // another section's list first
      {"[s]\nterms = [\"a\"]\nterms = [\"b\"]\n", {"a"}},       // only the first key line
      {"[s]\nother = [\"a\"]\nterms = [\"b\"]\n", {"b"}},
      {"terms = [\"a\"]\n[s]\n", {}},                           // list before the header
      {"[s]\nterms = \"a\"\n", {}},                             // no brackets at all
  };
  for (const auto& c : cases) EXPECT_EQ(load_terms(c.text, "s", "terms"), c.want) << c.text;
}

}  // namespace
}  // namespace numbering_matcher::dictionary
