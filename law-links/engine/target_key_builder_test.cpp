/*
 * Checks how position keys are built from article-text tokens, how keys are rewritten afterwards,
 * and which tokens count as references. One table of cases completes a token's detail from the
 * paragraph around it, another makes a key from a bare level. Keys are written and compared as
 * text, so a failure shows the digit group that differs. Each test makes its own data; order
 * matters in the last one, where a link and a token list are changed step by step between checks.
 */
#include "law-links/engine/target_key_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "law-links/engine/test_paragraphs.hpp"

namespace law_links::target_key_builder {
namespace {

using numerals::position_key::PositionDetail;
using numerals::position_key::FreeTextDetail;

// Keeps the detail alone. The texts passed here leave the part code empty ("h::::2:…"), so a code
// such as hL30 in a result has to come from the builder.
PositionDetail detail_of(const std::string& key_text) { return PositionKey::from_text(key_text).detail; }

ArticleTextToken token(std::optional<PositionKind> use, std::optional<LawPart> soz,
                       std::optional<PositionDetail> detail = std::nullopt) {
  ArticleTextToken t;
  t.token_type = TokenKind::Position;
  t.position_kind = use;
  t.law_part = soz;
  // Without a detail the field keeps its default, which the annexed table case marked "no detail"
  // relies on to get no key.
  if (detail) t.position_detail = std::move(*detail);
  return t;
}

using test_paragraphs::keyed;

// A missing key becomes "none", so absent and present keys fit the same column of expected texts.
std::string text_of(const std::optional<PositionKey>& k) { return k ? k->to_text() : "none"; }

TEST(PoskeyBuilder, BuildTargetKey) {
  // Paragraph 1 has paragraph 0 as its heading, paragraph 2 has a key but no heading, and
  // paragraph 3 has no key to complete from. The ":1" at the end of paragraph 1's key must not
  // reach the results.
  const std::vector<ParagraphInfo> doc = {
      keyed("h:hK20:::1:0.0.0-3.0.0-0.0.0-0.0-0.0"),
      keyed("h:hL30:::2:2.0.0.0-1.0-0.0.0-0-0-0-0:1", 0),
      keyed("h:hL30:::2:4.0.0.0-1.0-0.0.0-0-0-0-0"),
      keyed(""),
  };
  struct Case {
    std::size_t at;
    ArticleTextToken token;
    std::string want;
  };
  // Levels above the token's own come from the base, and the code follows the deepest level set:
  // section 2 under the heading 3.0.0 gives 3.0.0-2.0.0, and K20 becomes K30.
  const std::vector<Case> cases = {
      // 第三条第一号: paragraph 1 is filled in, no law code.
      {1, token(PositionKind::Provision, LawPart::MainProvisions, detail_of("h::::2:3.0.0.0-0.0-1.0.0-0-0-0-0")),
       "h:hL30:::2:3.0.0.0-1.0-1.0.0-0-0-0-0"},
      // 第二項 alone takes its article from the paragraph.
      {1, token(PositionKind::Provision, LawPart::MainProvisions, detail_of("h::::2:0.0.0.0-2.0-0.0.0-0-0-0-0")),
       "h:hL30:::2:2.0.0.0-2.0-0.0.0-0-0-0-0"},
      {3, token(PositionKind::Provision, LawPart::MainProvisions, detail_of("h::::2:0.0.0.0-2.0-0.0.0-0-0-0-0")), "none"},
      // A heading token from the paragraph's heading, or from the default key.
      {1, token(PositionKind::Heading, LawPart::MainProvisions, detail_of("h::::1:0.0.0-0.0.0-2.0.0-0.0-0.0")),
       "h:hK30:::1:0.0.0-3.0.0-2.0.0-0.0-0.0"},
      {2, token(PositionKind::Heading, LawPart::MainProvisions, detail_of("h::::1:0.0.0-4.0.0-0.0.0-0.0-0.0")),
       "h:hK20:::1:0.0.0-4.0.0-0.0.0-0.0-0.0"},
      // Free-text tokens take the annex code of their part only.
      {1, token(PositionKind::FreeText, LawPart::AnnexedTable, PositionDetail{FreeTextDetail{"別表第一"}}),
       "h:bS10:::3:別表第一"},
      {1, token(PositionKind::FreeText, LawPart::Form, PositionDetail{FreeTextDetail{"様式"}}),
       "h:yT10:::3:様式"},
      {1, token(PositionKind::FreeText, LawPart::Appendix, PositionDetail{FreeTextDetail{"付録"}}),
       "h:fU10:::3:付録"},
      {1, token(PositionKind::FreeText, LawPart::MainProvisions, PositionDetail{FreeTextDetail{"附則"}}),
       "h:h:::3:附則"},
      {1, token(PositionKind::None, LawPart::All, PositionDetail{}), "h:A:::0:"},
      {1, token(PositionKind::FreeText, LawPart::AnnexedTable), "none"},  // no detail
      {1, token(std::nullopt, LawPart::MainProvisions), "none"},
  };
  for (const auto& c : cases) {
    const position::PositionContext context{doc, c.at};
    EXPECT_EQ(text_of(build_target_key(c.token, context)), c.want) << c.want;
  }
  // A heading token whose paragraph has no heading: the default key is the
  // base, and an article base completes no heading.
  EXPECT_EQ(PositionKey::from_text(kDefaultKeyText).to_text(), kDefaultKeyText);
}

TEST(PoskeyBuilder, KeysFromLevel) {
  // Article 5 and paragraph 2 differ from the 1 that a bare level yields, so copied and new
  // numbers can be told apart.
  const PositionKey base = PositionKey::from_text("h:hL30:::2:5.0.0.0-2.0-0.0.0-0-0-0-0");
  struct Case {
    PositionKind use;
    std::optional<ProvisionLevel> jkg;
    std::optional<HeadingLevel> hss;
    bool with_base;
    std::string want;
  };
  const std::vector<Case> cases = {
      {PositionKind::Provision, ProvisionLevel::Article, std::nullopt, false, "h:hL30:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {PositionKind::Provision, ProvisionLevel::Paragraph, std::nullopt, true, "h:hL30:::2:5.0.0.0-1.0-0.0.0-0-0-0-0"},
      {PositionKind::Provision, ProvisionLevel::Item, std::nullopt, true, "h:hL30:::2:5.0.0.0-2.0-1.0.0-0-0-0-0"},
      {PositionKind::Provision, ProvisionLevel::Subitem1, std::nullopt, false, "h:hL30:::2:0.0.0.0-0.0-0.0.0-0-0-0-0"},
      {PositionKind::Heading, std::nullopt, HeadingLevel::Section, false, "h:hK30:::1:0.0.0-0.0.0-1.0.0-0.0-0.0"},
      {PositionKind::Heading, std::nullopt, HeadingLevel::None, false, "h:hK10:::1:0.0.0-0.0.0-0.0.0-0.0-0.0"},
  };
  for (const auto& c : cases) {
    ArticleTextToken t = token(c.use, LawPart::MainProvisions);
    t.provision_level = c.jkg;
    t.heading_level = c.hss;
    // A null base is a valid argument and leaves the levels that it would fill at 0.
    EXPECT_EQ(key_from_level(t, c.with_base ? &base : nullptr).to_text(), c.want);
  }
}

TEST(PoskeyBuilder, SmallRewrites) {
  for (const auto& [code, want] : std::vector<std::pair<std::string, std::string>>{
           {"L20", "L30"}, {"L10", "L10"}, {"K20", "K20"}, {"", ""}}) {
    // A fresh key for each code, since to_l30 changes its argument in place.
    PositionKey k;
    k.set_part_code(code);
    to_l30(k);
    EXPECT_EQ(k.part_code, want);
  }


  EXPECT_TRUE(is_link_token_type(token(PositionKind::Provision, LawPart::MainProvisions)));
  ArticleTextToken other;
  for (const TokenKind type : {TokenKind::SameLaw, TokenKind::Conjunction, TokenKind::LinkedText, TokenKind::None}) {
    other.token_type = type;
    EXPECT_FALSE(is_link_token_type(other)) << name_of(type);
  }
}

TEST(PoskeyBuilder, AnnexKeysAndAnnexArticles) {
  const std::vector<PositionKey> sento = {PositionKey::from_text("h:bS10:::3:別表第一")};
  Link link;
  // The known key's text is the start of this one, so the longer text is replaced by the known
  // key; the provision key on the other side stays as it is.
  link.position_key_from = "h:bS10:::3:別表第一（第三条関係）";
  link.position_key_to = "h:hL30:::2:3.0.0.0-0.0-0.0.0-0-0-0-0";
  resolve_free_text_keys_of(link, sento);
  EXPECT_EQ(link.position_key_from, "h:bS10:::3:別表第一");
  EXPECT_EQ(link.position_key_to, "h:hL30:::2:3.0.0.0-0.0-0.0.0-0-0-0-0");
  // No known key matches 別表第九, so the text must survive unchanged.
  link.position_key_from = "h:bS10:::3:別表第九";
  resolve_free_text_keys_of(link, sento);
  EXPECT_EQ(link.position_key_from, "h:bS10:::3:別表第九");

  std::vector<ArticleTextToken> tokens = {token(PositionKind::FreeText, LawPart::AnnexedTable),
                                      token(PositionKind::Provision, LawPart::MainProvisions)};
  // The provision at index 1 counts because an annexed table token precedes it and the last
  // argument is true; each check below changes one of these conditions.
  EXPECT_TRUE(is_annex_article_ref(tokens, 1, {}, true));
  EXPECT_FALSE(is_annex_article_ref(tokens, 1, {}, false));
  EXPECT_FALSE(is_annex_article_ref(tokens, 0, {}, true));
  tokens[0].law_part = LawPart::MainProvisions;
  EXPECT_FALSE(is_annex_article_ref(tokens, 1, {}, true));
  // Restores the annexed table, so that the next check fails on the token type alone.
  tokens[0].law_part = LawPart::AnnexedTable;
  tokens[1].token_type = TokenKind::SameProvision;
  EXPECT_FALSE(is_annex_article_ref(tokens, 1, {}, true));
}

}  // namespace
}  // namespace law_links::target_key_builder
