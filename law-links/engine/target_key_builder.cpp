/*
 * Turns a reference token into the position key it points to. build_target_key chooses the base by
 * the token's use kind and hands over to key_from_detail, or to key_from_token when no base
 * applies; key_from_level builds a key from a bare level instead of a detail. Where a base is
 * used, the steps run in a fixed order: token detail, completion from the base, part code, then
 * the paragraph fix-up for articles. The remaining functions adjust finished keys or links and
 * classify tokens, without keeping state.
 */
#include "law-links/engine/target_key_builder.hpp"

#include <array>

namespace law_links::target_key_builder {

namespace {

using numerals::position_key::PositionDetail;
using numerals::position_key::HeadingDetail;
using numerals::position_key::FullProvisionDetail;

// Prefix "h", the detail kind of the token's use kind and the letter of its
// part of the law; a token without them leaves those parts empty.
PositionKey common_start(const ArticleTextToken& token) {
  PositionKey key;
  key.set_prefix("h");
  if (token.position_kind) key.set_detail_kind(position::kind_char(*token.position_kind));
  if (token.law_part) key.set_part_letter(law_part_letter(*token.law_part));
  return key;
}

// An empty optional equals no kind, so a token without a use kind fails this test for each kind
// asked and needs no check of its own.
bool is_use(const ArticleTextToken& token, PositionKind kind) { return token.position_kind == kind; }

// The heading code of the detail's deepest level; empty for other details.
std::string_view heading_code_of(const PositionKey& key) {
  if (key.detail.heading() == nullptr) return "";
  return heading_code(position::heading_level_of(key));
}

void set_annex_code(PositionKey& key, const ArticleTextToken& token) {
  // A token with a law part outside the three annex kinds gets an empty code; one without a law
  // part leaves the code untouched.
  if (token.law_part) key.set_part_code(annex_code(*token.law_part));
}

}  // namespace

std::string_view annex_code(LawPart soz) {
  switch (soz) {
    case LawPart::AnnexedTable: return "S10";
    case LawPart::Form: return "T10";
    case LawPart::Appendix: return "U10";
    default: return "";
  }
}

std::optional<PositionKey> build_target_key(const ArticleTextToken& token, const position::PositionContext& context) {
  if (!token.position_kind) return std::nullopt;
  switch (*token.position_kind) {
    case PositionKind::Heading: {
      auto base = context.key_of_kind(PositionKind::Heading);
      // The default is an article key, used here so that a heading token still gets a result in a
      // paragraph under no heading.
      if (!base) base = PositionKey::from_text(kDefaultKeyText);
      return key_from_detail(token, *base);
    }
    case PositionKind::Provision: {
      // `context.index` must name an entry of `context.paragraphs`. Without a key of its own the
      // paragraph cannot supply what the token leaves out, such as the article of a bare ‹第二項›, so
      // no key is built.
      const std::string& own = poskey_of(context.paragraphs[context.index].paragraph);
      if (own.empty()) return std::nullopt;
      return key_from_detail(token, PositionKey::from_text(own));
    }
    default: return key_from_token(token);
  }
}

PositionKey key_from_detail(const ArticleTextToken& token, const PositionKey& base) {
  PositionKey key = common_start(token);
  if (token.position_detail) key.set_detail(*token.position_detail);
  if (is_use(token, PositionKind::Provision)) {
    position::complete_from(key, base);
    // Written after the completion, so the result carries L30 whatever code the base had.
    key.set_part_code("L30");
    position::item_in_first_paragraph(key);
  } else if (is_use(token, PositionKind::Heading)) {
    position::complete_from(key, base);
    // The code depends on the deepest level of the detail, so it is read from the completed key
    // and not from the token.
    key.set_part_code(heading_code_of(key));
  } else {
    set_annex_code(key, token);
  }
  return key;
}

std::optional<PositionKey> key_from_token(const ArticleTextToken& token) {
  // A detail is required here, whereas key_from_detail can go on without one and rely on its base.
  if (!token.position_detail) return std::nullopt;
  PositionKey key = common_start(token);
  key.set_detail(*token.position_detail);
  if (is_use(token, PositionKind::Provision)) {
    key.set_part_code("L30");
  } else if (is_use(token, PositionKind::Heading)) {
    key.set_part_code(heading_code_of(key));
  } else if (is_use(token, PositionKind::FreeText)) {
    set_annex_code(key, token);
  }
  return key;
}

PositionKey key_from_level(const ArticleTextToken& token, const PositionKey* base) {
  PositionKey key = common_start(token);
  if (is_use(token, PositionKind::Provision)) {
    FullProvisionDetail d;
    // A missing level counts as None. None and the levels below Item set no number, leaving the
    // detail as constructed; Paragraph sets just the paragraph number, and the article has to come
    // from the base.
    switch (token.provision_level.value_or(ProvisionLevel::None)) {
      case ProvisionLevel::Article: d.provision.article_number = 1; break;
      case ProvisionLevel::Paragraph: d.provision.paragraph_number = 1; break;
      case ProvisionLevel::Item: d.provision.item_number = 1; break;
      default: break;
    }
    key.detail.value = d;
  } else if (is_use(token, PositionKind::Heading)) {
    HeadingDetail d;
    switch (token.heading_level.value_or(HeadingLevel::None)) {
      case HeadingLevel::Part: d.part_number = 1; break;
      case HeadingLevel::Chapter: d.chapter_number = 1; break;
      case HeadingLevel::Section: d.section_number = 1; break;
      case HeadingLevel::Subsection: d.subsection_number = 1; break;
      case HeadingLevel::Division: d.division_number = 1; break;
      case HeadingLevel::None: break;
    }
    key.detail.value = d;
  }
  // Without a base the key keeps the single 1 set above, and the part code is still filled in
  // below.
  if (base != nullptr) position::complete_from(key, *base);
  if (is_use(token, PositionKind::Provision)) {
    key.set_part_code("L30");
    position::item_in_first_paragraph(key);
  } else if (is_use(token, PositionKind::Heading)) {
    key.set_part_code(heading_code_of(key));
  }
  return key;
}

void to_l30(PositionKey& key) {
  if (key.part_code == "L20") key.set_part_code("L30");
}

void resolve_free_text_keys_of(Link& link, std::span<const PositionKey> free_text_keys) {
  // Pointers let both ends be rewritten in place. They are handled independently, so one may be
  // resolved while the other stays.
  for (std::string* text : {&link.position_key_from, &link.position_key_to}) {
    if (text->empty()) continue;
    const PositionKey key = PositionKey::from_text(*text);
    const auto* sento = key.detail.free_text();
    if (key.detail_kind != "3" || sento == nullptr) continue;
    // When the document has no annex of that name, the text keeps its unresolved free-text key.
    if (auto found = position::find_annex_key(free_text_keys, sento->text)) *text = found->to_text();
  }
}

bool is_annex_article_ref(std::span<const ArticleTextToken> tokens, std::size_t n, const std::vector<Link>& /*links*/,
                          bool flag) {
  // Must come before the indexing below: token 0 has no predecessor, and n may lie past the end.
  if (!flag || n == 0 || n >= tokens.size()) return false;
  const ArticleTextToken& prev = tokens[n - 1];
  const ArticleTextToken& cur = tokens[n];
  // Both optionals are dereferenced in the next statement, so they have to be filled. For the
  // tokens ‹別表第一› and ‹第三条› with n = 1 the answer is true.
  if (!prev.law_part || !cur.position_kind) return false;
  return prev.token_type == TokenKind::Position && *prev.law_part == LawPart::AnnexedTable &&
         cur.token_type == TokenKind::Position && *cur.position_kind == PositionKind::Provision;
}

bool is_link_token_type(const ArticleTextToken& token) {
  // Looks at the type alone: a Position token without a use kind passes here, although
  // build_target_key returns no key for it.
  switch (token.token_type) {
    case TokenKind::Supplementary:
    case TokenKind::Position:
    case TokenKind::Current:
    case TokenKind::Previous:
    case TokenKind::Next:
    case TokenKind::SameProvision: return true;
    default: return false;
  }
}

}  // namespace law_links::target_key_builder
