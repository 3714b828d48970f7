/*
 * Runs the three annex finders on short texts and compares their tokens, rendered as strings, with
 * the expected ones. A selector picks the finder, so that one table can cover all three, and the
 * renderer shows offset, length and key text together. A second test looks at the fields the
 * rendering leaves out. Offsets and lengths count characters, not bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "law-links/engine/article_text_recognisers.hpp"
#include "law-links/engine/position.hpp"

namespace law_links::article_text_recognisers {
namespace {

enum class Finder { Appendix, AnnexedTable, Form };

std::optional<std::vector<ArticleTextToken>> run(Finder f, std::string_view text, std::span<const ArticleTextToken> avoid) {
  const LinkedText source{text, {}};
  switch (f) {
    case Finder::Appendix: return find_appendix_tokens(source, avoid);
    case Finder::AnnexedTable: return find_annexed_table_tokens(source, avoid);
    case Finder::Form: return find_form_tokens(source, avoid);
  }
  // Reached only if the value is none of the enumerators; the switch returns for each of those.
  return std::nullopt;
}

// offset+length (linked length when it differs) and the detail's text.
std::string shown(const ArticleTextToken& t) {
  // A token for 別表第一甲 at the start of a text reads "0+5 別表第一甲". A linked length that differs would
  // follow a slash after the length.
  std::string s = std::to_string(t.offset) + "+" + std::to_string(t.length);
  if (t.linked_length != t.length) s += "/" + std::to_string(t.linked_length);
  // A token without a detail, or whose detail is not free text, is shown as "(no text)" instead of
  // being dereferenced.
  const auto* free_text = t.position_detail ? t.position_detail->free_text() : nullptr;
  return s + " " + (free_text != nullptr ? free_text->text : "(no text)");
}

std::string shown(const std::optional<std::vector<ArticleTextToken>>& tokens) {
  // A missing list reads "none" while an empty one would read "", so the table can tell the two
  // apart.
  if (!tokens) return "none";
  std::string s;
  for (const ArticleTextToken& t : *tokens) s += (s.empty() ? "" : ", ") + shown(t);
  return s;
}

// A token to avoid. The finder takes its span from the offset and the linked length; the plain
// length is set to the same value.
ArticleTextToken span(std::uint64_t offset, std::uint64_t linked_length) {
  ArticleTextToken t;
  t.offset = offset;
  t.length = t.linked_length = linked_length;
  return t;
}

// In 別表第一及び別表第二の二並びに附表 the first reference takes characters 0 to 3 and 及び two more, so the second
// starts at 6; its six characters and the three of 並びに put 附表 at 15.
TEST(AnnexFinders, TokensOfEachFinder) {
  struct Case {
    Finder finder;
    std::string text;
    std::vector<ArticleTextToken> avoid;
    std::string want;
  };
  // For the avoided spans, take matches at 0, 5 and 10. The spans 10 to 11 and 0 to 6 cover all
  // three, though given out of order. The spans 10 to 10 and 0 to 1 leave the match at 5, and the
  // zero-length one still covers its own start.
  const std::vector<Case> cases = {
      // A trailing 甲 or 乙 belongs to the reference and to its key.
      {Finder::AnnexedTable, "別表第一甲に掲げる", {}, "0+5 別表第一甲"},
      {Finder::AnnexedTable, "別表第二乙", {}, "0+5 別表第二乙"},
      {Finder::AnnexedTable, "別表第一及び別表第二の二並びに附表", {}, "0+4 別表第一, 6+6 別表第二の二, 15+2 附表"},
      {Finder::AnnexedTable, "附則別表第三及び付表", {}, "0+6 附則別表第三, 8+2 付表"},
      {Finder::AnnexedTable, "第三条及び別表第二（第五条関係）", {}, "5+4 別表第二"},
      {Finder::AnnexedTable, "別表第１号様式", {}, "0+7 別表第１号様式"},
      {Finder::Form, "第三条の様式第一号の二による", {}, "4+7 様式第一号の二"},
      {Finder::Form, "別記様式第一（甲）", {}, "0+9 別記様式第一（甲）"},
      {Finder::Form, "第二号様式及び書式第三", {}, "0+5 第二号様式, 7+4 書式第三"},
      {Finder::Appendix, "付録第一号の二及び別記", {}, "0+7 付録第一号の二, 9+2 別記"},
      {Finder::Appendix, "附録第三、付図及び別添", {}, "0+4 附録第三, 5+2 付図, 9+2 別添"},
      // Avoided tokens: a match starting inside one, or right at its end, is
      // passed over; one starting after that is kept.
      {Finder::Form, "別表第一号様式", {span(0, 7)}, "none"},
      {Finder::AnnexedTable, "様式別表第一", {span(0, 2)}, "none"},
      {Finder::AnnexedTable, "様式、別表第一", {span(0, 2)}, "3+4 別表第一"},
      {Finder::Appendix, "別記様式第一及び別記", {span(0, 6)}, "8+2 別記"},
      // Unsorted and overlapping tokens to avoid.
      {Finder::AnnexedTable, "別表第一、別表第二、別表第三", {span(10, 1), span(0, 6)}, "none"},
      {Finder::AnnexedTable, "別表第一、別表第二、別表第三", {span(10, 0), span(0, 1)}, "5+4 別表第二"},
      // No annex wording, or no text: no list at all.
      {Finder::AnnexedTable, "第三条の規定", {}, "none"},
      {Finder::Form, "", {}, "none"},
      {Finder::Appendix, "別表第一", {}, "none"},
      // An ill-formed byte counts as one character.
      {Finder::AnnexedTable, "\xff別表第一", {}, "1+4 別表第一"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(run(c.finder, c.text, c.avoid)), c.want) << c.text;
}

TEST(AnnexFinders, KindsAndKeysOfTheTokens) {
  struct Case {
    Finder finder;
    std::string text;
    LawPart kind;
    // The key function the finder is expected to use. It is applied to the whole text of the row,
    // so that text must be one reference from its first character to its last, a trailing 甲
    // included.
    numerals::position_key::PositionKey (*key_of)(std::string_view);
  };
  const std::vector<Case> cases = {
      {Finder::Appendix, "付録第一", LawPart::Appendix, &position::appendix_key},
      {Finder::AnnexedTable, "別表第一甲", LawPart::AnnexedTable, &position::annexed_table_key},
      {Finder::Form, "様式第一", LawPart::Form, &position::form_key},
  };
  for (const Case& c : cases) {
    const auto tokens = run(c.finder, c.text, {});
    // Asserted rather than expected, since the checks below read the first token.
    ASSERT_TRUE(tokens && tokens->size() == 1) << c.text;
    const ArticleTextToken& t = tokens->front();
    EXPECT_EQ(t.token_type, TokenKind::Position);
    EXPECT_EQ(t.process_type, TokenKind::Position);
    EXPECT_EQ(t.position_kind, PositionKind::FreeText);
    EXPECT_EQ(t.law_part, c.kind);
    EXPECT_EQ(t.position_detail, c.key_of(c.text).detail) << c.text;
    // A free-text position carries no level, link or word marks; these fields must still be unset.
    EXPECT_FALSE(t.provision_level || t.heading_level || t.law_link || t.same_law_word || t.conjunction_word);
    EXPECT_EQ(t.relative_pos_count, 0U);
  }
}

}  // namespace
}  // namespace law_links::article_text_recognisers
