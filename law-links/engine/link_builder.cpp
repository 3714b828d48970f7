#include "law-links/engine/link_builder.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "law-links/engine/target_key_builder.hpp"
#include "law-links/engine/unknown_law_names.hpp"
#include "law-links/engine/word_bounds.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::link_builder {

namespace {

namespace text_util = numerals::text_util;

constexpr std::string_view kOriginalSupplementaryLetter = "s";

bool is_type(const ArticleTextToken& t, TokenKind type) { return t.token_type == type; }

bool is_any_type(const ArticleTextToken& t, std::initializer_list<TokenKind> types) {
  return std::find(types.begin(), types.end(), t.token_type) != types.end();
}

// The token index handed in by the caller must name a token of the list.
void check_token_index(std::span<const ArticleTextToken> tokens, std::size_t n, const char* what) {
  if (n >= tokens.size())
    throw std::out_of_range(std::string("link builder: ") + what + " " + std::to_string(n) +
                            " lies outside the token list of " + std::to_string(tokens.size()));
}

void check_context(const position::PositionContext& context) {
  if (context.index >= context.paragraphs.size())
    throw std::out_of_range("link builder: paragraph index " + std::to_string(context.index) +
                            " lies outside the paragraph list of " + std::to_string(context.paragraphs.size()));
}

// `first_index` is the number of links of the walk that left `links` before
// it: a link's index counts every link made before it.
void append(std::vector<Link>& links, Link link, std::size_t first_index) {
  link.index = first_index + links.size();
  links.push_back(std::move(link));
}

const std::string& base_key_text(const Link& link) {
  return link.position_key_to.empty() ? link.position_key_from : link.position_key_to;
}

std::string letter_of(std::string_view key_text) { return PositionKey::from_text(key_text).part_letter; }

std::string with_letter(std::string_view key_text, std::string_view letter) {
  PositionKey key = PositionKey::from_text(key_text);
  key.set_part_letter(letter);
  return key.to_text();
}

// The link names a law, known to the configuration or not.
bool names_a_law(const Link& link) { return !link.law_code.empty() || link.names_unknown_law; }

// The text names one of the entry's law kinds, or its title ends with one of
// the entry's titles. The name of a regulation the configuration does not
// know names the law it is made under too (建築基準法施行令 … 同法).
bool matches_same_law_word(const Link& link, const config::SameLawWord& same_law_word) {
  for (const std::string& f : same_law_word.format)
    if (link.law_kind_name.find(f) != std::string::npos) return true;
  const std::string_view title = link.law_title;
  std::string_view law_of_regulation;
  if (link.names_unknown_law) {
    if (const std::size_t n = word_bounds::regulation_word_ending(title); n != 0)
      law_of_regulation = title.substr(0, title.size() - n);
  }
  for (const std::string& t : same_law_word.title) {
    if (title.ends_with(t)) return true;
    if (!law_of_regulation.empty() && law_of_regulation.ends_with(t)) return true;
  }
  return false;
}

// Characters [from, to) of the paragraph text, through its offset table when
// one for this text is given.
class TextSlices {
 public:
  TextSlices(std::string_view text, OffsetTable offsets)
      : text_(text), offsets_(!offsets.empty() && offsets.back() == text.size() ? offsets : OffsetTable{}) {}

  std::string_view slice(std::size_t from, std::size_t to) const {
    if (offsets_.empty()) return text_util::substring(text_, from, to);
    const std::size_t end = offsets_.size() - 1;
    from = std::min(from, end);
    to = std::clamp(to, from, end);
    return text_.substr(offsets_[from], offsets_[to] - offsets_[from]);
  }

 private:
  std::string_view text_;
  OffsetTable offsets_;
};

// One of the link's own tokens (not text under a law-title link) holds the
// level character.
bool holds_level_char(const TextSlices& text, const Link& l, std::string_view level_char) {
  if (level_char.empty()) return false;
  for (const ArticleTextToken& u : l.component_tokens) {
    if (is_type(u, TokenKind::LinkedText)) continue;
    if (text.slice(u.offset, u.offset + u.length).find(level_char) != std::string_view::npos) return true;
  }
  return false;
}

PositionKey current_key(const position::PositionContext& context) {
  if (auto own = context.key_at(context.index)) return *std::move(own);
  return PositionKey::from_text(target_key_builder::kDefaultKeyText);
}

// ---- process types ----

void build_link_parsed_text(const TextSlices& text, const ArticleTextToken& t, std::vector<Link>& links,
                            std::size_t first_index) {
  if (!t.law_link) return;
  Link link = *t.law_link;
  // One link stands for every name the name finder finds: the copy takes
  // the token's place and name. A title the configuration knows keeps the
  // title its record gives, whatever instrument a number after it names.
  if (t.law_link == unknown_law_names::name_link())
    unknown_law_names::place_link(link, t.offset, t.length, text.slice(t.offset, t.offset + t.length));
  push_token(link, t);
  append(links, std::move(link), first_index);
}

// The link's text runs on to the end of token t's linked characters: it is
// one span of the paragraph, so it never ends inside a word that lies
// between its tokens.
void reach(Link& link, const ArticleTextToken& t) {
  if (t.linked_length == 0) return;
  link.length = std::max<std::uint64_t>(link.length, t.offset + t.linked_length - link.offset);
}

void build_proviso(std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links) {
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);
  if (p == nullptr || links.empty()) return;
  if (!target_key_builder::is_link_token_type(*p) || p->linked_length != p->length) return;
  reach(links.back(), tokens[n]);
  push_token(links.back(), tokens[n]);
}

void build_conn_word_to(std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links) {
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);
  if (p == nullptr) return;
  const auto at = link_with_token(links, p->index);
  if (!at) return;
  Link& link = links[*at];
  const bool ranged = std::any_of(link.component_tokens.begin(), link.component_tokens.end(),
                                  [](const ArticleTextToken& u) { return is_type(u, TokenKind::RangeFrom); });
  if (!ranged) return;
  reach(link, tokens[n]);
  push_token(link, tokens[n]);
}

void build_curr(const position::PositionContext& context, const ArticleTextToken& t, std::vector<Link>& links,
                std::size_t first_index) {
  Link n = new_link(t, nullptr);
  if (!t.position_detail && t.position_kind) {
    const PositionKind kind = *t.position_kind;
    const PositionKey k = context_key(context, kind);
    if (kind == PositionKind::Heading) {
      n.position_key_from = position::cut_heading_below(k, t.heading_level.value_or(HeadingLevel::None)).to_text();
    } else if (kind == PositionKind::Provision) {
      PositionKey cut = position::cut_provision_below(k, t.provision_level.value_or(ProvisionLevel::None));
      target_key_builder::to_l30(cut);
      n.position_key_from = cut.to_text();
    }
  }
  n.marked_for_deletion = n.position_key_from.empty();
  append(links, std::move(n), first_index);
}

// 前条, 次項, 前二条, 前各号, 次の各号 … A token without a use kind makes no link.
void build_prev_next(const position::PositionContext& context, const ArticleTextToken& t, bool prev,
                     std::vector<Link>& links, std::size_t first_index) {
  if (!t.position_kind) return;
  const PositionKind kind = *t.position_kind;
  const ProvisionLevel provision_level = t.provision_level.value_or(ProvisionLevel::None);
  auto step = [&](std::uint64_t count) {
    return prev ? context.nth_prev_position(kind, t.provision_level, t.heading_level, count)
                : context.nth_next_position(kind, t.provision_level, t.heading_level, count);
  };
  const PositionKey current = current_key(context);
  Link n = new_link(t, nullptr);
  std::optional<PositionKey> key;
  const std::uint64_t k = t.relative_pos_count;
  if (k != 0) {
    if (!t.position_detail) {
      if (auto b = step(k)) {
        if (kind == PositionKind::Heading) {
          key = position::cut_heading_below(*b, t.heading_level.value_or(HeadingLevel::None));
        } else if (kind == PositionKind::Provision && position::same_upper_levels(current, *b, provision_level)) {
          key = position::cut_provision_below(*b, provision_level);
          target_key_builder::to_l30(*key);
        }
      }
    }
  } else {
    std::optional<PositionKey> b1;
    if (t.provision_level != ProvisionLevel::Article && t.heading_level != HeadingLevel::Part) b1 = step(1);
    // The key the 各 reference is measured against: the paragraph's own for
    // 前各…, the key of the reference's kind for 次の各….
    PositionKey against = current;
    bool done = false;
    if (!prev) {
      against = context_key(context, kind);
      const auto* art = against.detail.provision();
      if (against.detail_kind == "2" && art != nullptr && art->provision.item_number != 0) {
        ArticleTextToken copy = t;
        copy.position_detail = against.detail;
        key = target_key_builder::key_from_detail(copy, against);
        done = true;
      }
    }
    if (!done) {
      if (!b1) {
        key = target_key_builder::key_from_level(t, nullptr);
      } else if (position::same_upper_levels(*b1, against, provision_level)) {
        key = target_key_builder::key_from_level(t, &*b1);
      }
    }
  }
  if (key) n.position_key_from = key->to_text();
  n.marked_for_deletion = n.position_key_from.empty();
  append(links, std::move(n), first_index);
}

// The last link of the paragraph that the look-back word takes: the links
// the word's kind read before are not read again, and of the links that
// left the list only those kept for look-back words are read.
template <class Takes>
const Link* last_taken(const LookBacks::Word& word, const std::vector<Link>& links, LookBacks* look_backs,
                       const Takes& takes) {
  LookBacks fresh;
  LookBacks& memory = look_backs != nullptr ? *look_backs : fresh;
  LookBacks::Read& read = memory.read_for(word);
  const std::size_t open_from = links.size() > LookBacks::kOpenLinks ? links.size() - LookBacks::kOpenLinks : 0;
  if (read.read > open_from) {  // links left the list unannounced: read again
    read.read = 0;
    read.taken.clear();
  }
  for (; read.read < open_from; ++read.read)
    if (takes(links[read.read])) read.taken.push_back(read.read);
  const Link* in_list = nullptr;
  for (std::size_t i = links.size(); i-- > open_from && in_list == nullptr;)
    if (takes(links[i])) in_list = &links[i];
  if (in_list == nullptr && !read.taken.empty()) in_list = &links[read.taken.back()];
  const std::vector<Link>& left = memory.left();
  if (!read.left_read) {
    read.left_read = true;
    for (std::size_t i = 0; i < left.size(); ++i)
      if ((!read.left_taken || left[i].index > left[*read.left_taken].index) && takes(left[i])) read.left_taken = i;
  }
  const Link* in_left = read.left_taken ? &left[*read.left_taken] : nullptr;
  // Links leave the list from anywhere before its last ones: the later of
  // the two is the last link of the paragraph that the word takes.
  if (in_list == nullptr || (in_left != nullptr && in_left->index > in_list->index)) return in_left;
  return in_list;
}

// 同法, 同法施行規則: the last law link of the paragraph that the same-law
// entry names.
void build_same_law(const ArticleTextToken& t, std::vector<Link>& links, std::size_t first_index,
                    LookBacks* look_backs) {
  const Link* base = nullptr;
  if (t.same_law_word && !t.same_law_word->format.empty()) {
    const LookBacks::Word word{LookBacks::Word::Kind::SameLaw, *t.same_law_word, {}, {}};
    base = last_taken(word, links, look_backs, [&](const Link& l) {
      return names_a_law(l) && l.link_type != LinkType::OutsideLaw && matches_same_law_word(l, *t.same_law_word);
    });
  }
  Link n;
  if (base != nullptr) {
    n = new_link(t, base);
  } else {
    Link none = new_link(t, nullptr);
    none.marked_for_deletion = true;
    n = new_link(t, &none);
  }
  n.position_key_from = position::whole_law_key().to_text();
  // 同法施行令, and a same-law word of an instrument the configuration does
  // not know, are not shown.
  if (is_type(t, TokenKind::SameLawRelated) || n.names_unknown_law) n.marked_for_deletion = true;
  append(links, std::move(n), first_index);
}

// 同編 … 同号: the last earlier reference at that level.
void build_same_provision(const TextSlices& text, std::span<const ArticleTextToken> tokens, std::size_t n,
                          std::vector<Link>& links, std::size_t first_index, LookBacks* look_backs) {
  const ArticleTextToken& t = tokens[n];
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);
  const bool after_same_law = p != nullptr && is_type(*p, TokenKind::SameLaw);
  // The level character: the second character of the token's linked text.
  const std::string_view linked = text.slice(t.offset, t.offset + t.linked_length);
  const std::string_view level_char = text_util::substring(linked, 1, 2);

  // The last link of the word's kind of position (or without a target)
  // holding the level word, and after a same-law word one of that law; it
  // is the base when it has a target.
  LookBacks::Word word{LookBacks::Word::Kind::SameProvision, {}, std::string(level_char), t.position_kind};
  if (after_same_law) {
    word.kind = LookBacks::Word::Kind::SameProvisionOfSameLaw;
    if (p->same_law_word) word.same_law = *p->same_law_word;
  }
  const Link* const taken = last_taken(word, links, look_backs, [&](const Link& l) {
    if (!holds_level_char(text, l, level_char)) return false;
    // A same-law word without its entry names no law, so nothing matches it.
    if (after_same_law && !(p->same_law_word && matches_same_law_word(l, *p->same_law_word))) return false;
    return l.position_key_from.empty() || !t.position_kind ||
           PositionKey::detail_kind_of(l.position_key_from) == position::kind_char(*t.position_kind);
  });
  const Link* base = taken != nullptr && !taken->position_key_from.empty() ? taken : nullptr;
  Link none;
  if (base == nullptr) {
    none = new_link(t, nullptr);
    none.marked_for_deletion = true;
  }
  const Link& b = base != nullptr ? *base : none;

  if (after_same_law) {
    // 同法同条: the same-law link takes the position.
    if (links.empty()) return;
    Link& last = links.back();
    std::string key = base_key_text(b);  // copied first: `b` may be `last`
    last.length += t.linked_length;
    last.position_key_from = std::move(key);
    push_token(last, t);
    return;
  }
  Link link = new_link(t, &b);
  if (!link.position_key_from.empty() && t.position_kind &&
      (*t.position_kind == PositionKind::Heading || *t.position_kind == PositionKind::Provision)) {
    PositionKey k = PositionKey::from_text(base_key_text(b));
    k = *t.position_kind == PositionKind::Heading
            ? position::cut_heading_below(k, t.heading_level.value_or(HeadingLevel::None))
            : position::cut_provision_below(k, t.provision_level.value_or(ProvisionLevel::None));
    target_key_builder::to_l30(k);
    link.position_key_from = k.to_text();
  }
  append(links, std::move(link), first_index);
}

// A numbered reference refining the link of the token before it (第三条
// after 同法, 第二項 after 前条); false when it does not continue one.
bool continue_link(std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links) {
  const ArticleTextToken& t = tokens[n];
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);
  if (p == nullptr || p->linked_length < p->length) return false;
  const bool follows =
      (is_type(t, TokenKind::Supplementary) &&
       is_any_type(*p, {TokenKind::SameLawRelated, TokenKind::SameLaw, TokenKind::LinkedText})) ||
      (is_type(t, TokenKind::Position) &&
       is_any_type(*p, {TokenKind::LinkedText, TokenKind::Current, TokenKind::Previous, TokenKind::Next,
                        TokenKind::SameLaw, TokenKind::SameProvision, TokenKind::SameLawRelated}));
  if (!follows) return false;
  const auto at = link_with_token(links, p->index);
  if (!at) return false;
  Link& l = links[*at];
  l.length += t.linked_length;
  const bool supplementary = !l.position_key_from.empty() && letter_of(l.position_key_from) == kOriginalSupplementaryLetter;
  auto refine = [&](std::string& key_text) {
    PositionKey key = target_key_builder::key_from_detail(t, PositionKey::from_text(key_text));
    if (supplementary) key.set_part_letter(kOriginalSupplementaryLetter);
    key_text = key.to_text();
  };
  if (!l.position_key_to.empty()) {
    refine(l.position_key_to);
  } else if (!l.position_key_from.empty()) {
    refine(l.position_key_from);
  } else if (auto own = target_key_builder::key_from_token(t)) {
    l.position_key_from = own->to_text();
  }
  push_token(l, t);
  return true;
}

// A numbered reference that starts afresh: in the instrument of the
// citation in force, else in the text's own law. In another instrument only
// a reference that names its article (or a heading, a table) has a place
// there; any other is of that instrument but named nowhere, and is not
// shown. None when a reference of the text has no target.
std::optional<Link> fresh_link(const position::PositionContext& context, const ArticleTextToken& t,
                               const citation::InForce* in_force) {
  if (in_force == nullptr || !in_force->base) {
    Link fresh = new_link(t, nullptr);
    if (is_type(t, TokenKind::Supplementary)) {
      if (auto key = target_key_builder::key_from_token(t)) fresh.position_key_from = key->to_text();
    } else {
      auto key = target_key_builder::build_target_key(t, context);
      if (!key) return std::nullopt;
      fresh.position_key_from = key->to_text();
    }
    return fresh;
  }
  Link fresh = new_link(t, in_force->base.get());
  const auto* provision = t.position_detail ? t.position_detail->provision() : nullptr;
  const bool placed = t.position_kind != PositionKind::Provision || (provision != nullptr && provision->provision.article_number != 0);
  std::optional<PositionKey> key = placed ? target_key_builder::key_from_token(t) : std::nullopt;
  if (key) {
    position::item_in_first_paragraph(*key);
    fresh.position_key_from = key->to_text();
  } else {
    fresh.position_key_from.clear();
    fresh.marked_for_deletion = true;
  }
  fresh.position_key_to.clear();
  return fresh;
}

// A numbered reference inheriting the law and the upper levels of the
// reference it refers back to, or, when it refers back to none, of the last
// reference of the citation in force; none when it takes nothing from
// either.
std::optional<Link> inherit_link(const position::PositionContext& context, std::span<const ArticleTextToken> tokens,
                                 std::size_t n, const std::vector<Link>& links, const citation::InForce* in_force) {
  const ArticleTextToken& t = tokens[n];
  const Link* base = nullptr;
  std::size_t o = 0;
  if (t.inherited_token_index >= 0) {
    o = static_cast<std::size_t>(t.inherited_token_index);
    check_token_index(tokens, o, "inherited token index");
    if (const auto at = link_with_token(links, o)) base = &links[*at];
    // A citation that is over leaves nothing to the references after it
    // (地方自治法第三条の規定及び第四条).
    const bool text_in_force = in_force != nullptr && in_force->instrument == citation::Instrument::Text;
    if (base != nullptr && text_in_force && in_force->of_another(*base)) base = nullptr;
  } else if (in_force != nullptr && in_force->base && in_force->token >= 0) {
    o = static_cast<std::size_t>(in_force->token);
    check_token_index(tokens, o, "citation token index");
    base = in_force->base.get();
  }
  if (base == nullptr) return std::nullopt;
  const Link& b = *base;
  const std::string& base_text = base_key_text(b);

  Link n_link = new_link(t, &b);
  if (base_text.empty()) {
    auto key = target_key_builder::build_target_key(t, context);
    if (!key) return std::nullopt;
    n_link.position_key_from = key->to_text();
    return n_link;
  }
  if (t.law_part == LawPart::OriginalSupplementary) {
    auto key = target_key_builder::key_from_token(t);
    if (!key) return std::nullopt;
    key->set_part_code("L30");
    n_link.position_key_from = key->to_text();
    return n_link;
  }
  auto own = target_key_builder::key_from_token(t);
  if (!own) return std::nullopt;
  const PositionKey nk = PositionKey::from_text(n_link.position_key_from);
  const PositionKey bk = PositionKey::from_text(base_text);
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);

  bool fresh = false;
  PositionKey chosen;
  if (!t.position_kind || !position::is_of_kind(nk, *t.position_kind)) {
    if (!names_a_law(n_link))
      fresh = true;
    else
      chosen = *own;
  } else if (p != nullptr && is_any_type(*p, {TokenKind::CloseParen, TokenKind::OpenParen})) {
    chosen = target_key_builder::key_from_detail(t, bk);
  } else if (differs_in_conj_group(t, tokens[o])) {
    chosen = target_key_builder::key_from_detail(t, bk);
  } else if (!position::has_top_level_of(bk, *own)) {
    fresh = true;
  } else {
    position::complete_from(*own, bk);
    if (position::compare_from_top(nk, *own) >= 1)
      fresh = true;
    else
      chosen = target_key_builder::key_from_detail(t, bk);
  }
  if (fresh) {
    auto f = fresh_link(context, t, in_force);
    if (!f || f->position_key_from.empty()) return f;
    n_link = *std::move(f);
    chosen = PositionKey::from_text(n_link.position_key_from);
  }
  // An item named without its paragraph lies in paragraph 1.
  position::item_in_first_paragraph(chosen);
  if (bk.part_letter == kOriginalSupplementaryLetter) chosen.set_part_letter(kOriginalSupplementaryLetter);
  n_link.position_key_from = chosen.to_text();
  if (bk.part_letter == kOriginalSupplementaryLetter && !n_link.position_key_to.empty())
    n_link.position_key_to = with_letter(n_link.position_key_to, bk.part_letter);
  return n_link;
}

// 第三条, 附則第二条, 別表第一: numbered references.
void build_pos_key(const position::PositionContext& context, std::span<const ArticleTextToken> tokens, std::size_t n,
                   std::vector<Link>& links, std::int64_t column, const Link* default_link, std::size_t first_index,
                   const citation::InForce* in_force) {
  const ArticleTextToken& t = tokens[n];
  // An article of an annexed table (別表第一第三条) belongs to the table's link.
  if (target_key_builder::is_annex_article_ref(tokens, n, links, true)) {
    if (const auto at = link_with_token(links, tokens[n - 1].index)) links[*at].length += t.linked_length;
    return;
  }
  // The references of an instrument the configuration does not know are
  // never shown. A name of one whose link is shown (a title whose law number
  // is another's, with its error) keeps its link to itself.
  const bool unknown = in_force != nullptr && in_force->instrument == citation::Instrument::Unknown;
  const bool name_shown = unknown && in_force->base && !in_force->base->marked_for_deletion;
  if (!name_shown && continue_link(tokens, n, links)) return;

  std::optional<Link> made = inherit_link(context, tokens, n, links, in_force);
  if (!made) {
    made = fresh_link(context, t, in_force);
    if (!made) return;
    const bool cites_another = in_force != nullptr && in_force->base;
    if (column == 1 && default_link != nullptr && !cites_another) {
      made->law_code = default_link->law_code;
      made->law_kind_name = default_link->law_kind_name;
      made->law_title = default_link->law_title;
      made->marked_for_deletion = default_link->marked_for_deletion;
    }
  }
  if (unknown) made->marked_for_deletion = true;
  if (t.linked_length != 0) append(links, *std::move(made), first_index);
}

}  // namespace

void build_link(std::string_view text, const position::PositionContext& context,
                std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links, std::int64_t column,
                const Link* default_link, OffsetTable offsets, std::size_t first_index, LookBacks* look_backs,
                const citation::InForce* in_force) {
  check_token_index(tokens, n, "token index");
  check_context(context);
  const ArticleTextToken& t = tokens[n];
  const TokenKind process = t.process_type;
  if (process == TokenKind::LinkedText) {
    build_link_parsed_text(TextSlices(text, offsets), t, links, first_index);
  } else if (process == TokenKind::Proviso) {
    build_proviso(tokens, n, links);
  } else if (process == TokenKind::RangeTo) {
    build_conn_word_to(tokens, n, links);
  } else if (process == TokenKind::Current || process == TokenKind::Previous || process == TokenKind::Next) {
    const std::size_t before = links.size();
    if (process == TokenKind::Current)
      build_curr(context, t, links, first_index);
    else
      build_prev_next(context, t, process == TokenKind::Previous, links, first_index);
    // Inside an amendment, 前条, 次項 and この条 name places of the amended
    // instrument's text, which the text under parse does not hold.
    if (in_force != nullptr && in_force->amended && links.size() > before) links.back().marked_for_deletion = true;
  } else if (process == TokenKind::SameLaw) {
    build_same_law(t, links, first_index, look_backs);
  } else if (process == TokenKind::SameProvision) {
    build_same_provision(TextSlices(text, offsets), tokens, n, links, first_index, look_backs);
  } else if (process == TokenKind::Position) {
    build_pos_key(context, tokens, n, links, column, default_link, first_index, in_force);
  }
}

void merge_range(std::span<const ArticleTextToken> tokens, std::vector<Link>& links, LookBacks* look_backs) {
  if (links.size() < 2) return;
  Link& a = links[links.size() - 2];
  Link& z = links.back();
  if (a.position_key_from.empty() || a.component_tokens.empty() || z.position_key_from.empty() || z.component_tokens.empty())
    return;
  const std::uint64_t k = a.component_tokens.back().index + 1;
  if (k >= tokens.size() || !is_type(tokens[k], TokenKind::RangeFrom) || z.component_tokens.front().index != k + 1)
    return;
  const ArticleTextToken& from_word = tokens[k];
  // The range runs from the first reference's text over what lies between
  // (a part of an article its link holds but does not reach: 第五条第一項
  // ただし書ないし第六条) to the second's end.
  a.length = z.offset + z.length - a.offset;
  a.position_key_to = letter_of(a.position_key_from) == kOriginalSupplementaryLetter
                    ? with_letter(z.position_key_from, kOriginalSupplementaryLetter)
                    : z.position_key_from;
  push_token(a, from_word);
  a.component_tokens.insert(a.component_tokens.end(), std::make_move_iterator(z.component_tokens.begin()),
                           std::make_move_iterator(z.component_tokens.end()));
  links.pop_back();
  if (look_backs != nullptr) look_backs->removed_to(links.size());
}

void rebuild_last_link(std::string_view text, const position::PositionContext& context,
                       std::span<const ArticleTextToken> tokens, std::vector<Link>& links, std::int64_t column,
                       const Link* default_link, OffsetTable offsets, std::size_t first_index,
                       LookBacks* look_backs, const citation::InForce* in_force) {
  if (links.empty()) return;
  const Link removed = std::move(links.back());
  links.pop_back();
  if (look_backs != nullptr) look_backs->removed_to(links.size());
  const std::size_t kept = links.size();
  for (const ArticleTextToken& u : removed.component_tokens) {
    build_link(text, context, tokens, static_cast<std::size_t>(u.index), links, column, default_link, offsets,
               first_index, look_backs, in_force);
    merge_range(tokens, links, look_backs);
  }
  if (links.size() > kept) {
    Link& last = links.back();
    last.marked_for_deletion = removed.marked_for_deletion;
    last.unsuitable_wording = removed.unsuitable_wording;
    last.law_code = removed.law_code;
    last.law_title = removed.law_title;
    last.law_kind_name = removed.law_kind_name;
    last.names_unknown_law = removed.names_unknown_law;
  }
}

void resolve_free_text_keys(std::vector<Link>& links, std::span<const PositionKey> free_text_keys,
                            const std::optional<std::string>& law_code) {
  for (Link& link : links) {
    if (link.law_code.empty() || (law_code && link.law_code == *law_code))
      target_key_builder::resolve_free_text_keys_of(link, free_text_keys);
  }
}

LookBacks::Read& LookBacks::read_for(const Word& word) {
  for (auto& [kind, read] : reads_)
    if (kind == word) return read;
  return reads_.emplace_back(word, Read{}).second;
}

std::size_t LookBacks::TraitsHash::operator()(const Traits& t) const {
  std::size_t h = std::hash<std::string>{}(t.law_kind_name);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(t.law_title));
  mix(std::hash<std::string>{}(t.target_kind));
  mix((static_cast<std::size_t>(t.level_chars) << 2) | (t.names_law ? 2u : 0u) | (t.has_target ? 1u : 0u));
  return h;
}

void LookBacks::leave(std::string_view text, OffsetTable offsets, const std::vector<Link>& links,
                      std::span<const std::size_t> leaving) {
  reads_.clear();
  const TextSlices slices(text, offsets);
  // From the back: a link alike to a later one is never taken.
  static_assert(kLevelChars.size() <= 8, "one bit of Traits::level_chars a level");
  for (std::size_t i = leaving.size(); i-- > 0;) {
    const Link& l = links.at(leaving[i]);
    Traits traits;
    traits.names_law = names_a_law(l) && l.link_type != LinkType::OutsideLaw;
    traits.law_kind_name = l.law_kind_name;
    traits.law_title = l.law_title;
    traits.has_target = !l.position_key_from.empty();
    if (traits.has_target) traits.target_kind = PositionKey::detail_kind_of(l.position_key_from);
    for (std::size_t c = 0; c < kLevelChars.size(); ++c)
      if (holds_level_char(slices, l, kLevelChars[c])) traits.level_chars |= static_cast<std::uint8_t>(1u << c);
    const auto [at, added] = left_slots_.try_emplace(std::move(traits), left_.size());
    if (added)
      left_.push_back(l);
    else if (l.index > left_[at->second].index)
      left_[at->second] = l;
  }
}

void LookBacks::removed_to(std::size_t size) {
  const std::size_t open_from = size > kOpenLinks ? size - kOpenLinks : 0;
  for (auto& [kind, read] : reads_) {
    if (read.read <= open_from) continue;
    read.read = open_from;
    while (!read.taken.empty() && read.taken.back() >= open_from) read.taken.pop_back();
  }
}

Link new_link(const ArticleTextToken& token, const Link* base) {
  Link link;
  if (base != nullptr) {
    link.municipality_code = base->municipality_code;
    link.law_code = base->law_code;
    link.law_kind_name = base->law_kind_name;
    link.law_title = base->law_title;
    link.position_key_from = base->position_key_from;
    link.citation_style = base->citation_style;
    link.marked_for_deletion = base->marked_for_deletion;
    link.inherited_by_table = base->inherited_by_table;
    link.unsuitable_wording = base->unsuitable_wording;
    link.names_unknown_law = base->names_unknown_law;
    link.index = base->index;
    if (!base->law_code.empty()) link.inherited_link_index = base->index;
  }
  link.link_type = LinkType::OutsideLaw;
  link.offset = token.offset;
  link.length = token.linked_length;
  link.component_tokens.push_back(token);
  return link;
}

// The builder gives every token to one link at most, starts each link with
// the token that makes it and appends links in text order: the first tokens
// of the list's links ascend, and a link only gains later tokens. So no link
// made after token i holds it: the search starts at the last link made at or
// before it. From there the walk goes back until a link whose tokens all
// come before i, and the earliest holder met on the way is the answer.
std::optional<std::size_t> link_with_token(const std::vector<Link>& links, std::uint64_t token_index) {
  const auto made_by_then = std::partition_point(links.begin(), links.end(), [&](const Link& l) {
    return l.component_tokens.empty() || l.component_tokens.front().index <= token_index;
  });
  std::optional<std::size_t> found;
  for (auto i = static_cast<std::size_t>(made_by_then - links.begin()); i-- > 0;) {
    const auto& toks = links[i].component_tokens;
    if (toks.empty()) continue;
    bool holds = false;
    std::uint64_t highest = 0;
    for (const ArticleTextToken& u : toks) {
      holds = holds || u.index == token_index;
      highest = std::max<std::uint64_t>(highest, u.index);
    }
    if (holds) found = i;
    else if (highest < token_index) break;
  }
  return found;
}

PositionKey context_key(const position::PositionContext& context, PositionKind kind) {
  if (auto key = context.key_of_kind(kind)) return *std::move(key);
  return PositionKey::from_text(target_key_builder::kDefaultKeyText);
}

bool differs_in_conj_group(const ArticleTextToken& a, const ArticleTextToken& b) {
  if (!a.conjunction_word || !b.conjunction_word) return false;
  const auto& x = *a.conjunction_word;
  const auto& y = *b.conjunction_word;
  if (!x.group || !x.attribute || !y.group || !y.attribute) return false;
  return *x.attribute == *y.attribute && *x.group != *y.group;
}

void push_token(Link& link, const ArticleTextToken& token) { link.component_tokens.push_back(token); }

}  // namespace law_links::link_builder

namespace law_links::article_text_parser_helpers {

const ArticleTextToken* prev_token(std::span<const ArticleTextToken> tokens, std::size_t n) {
  if (n == 0) return nullptr;
  if (n > tokens.size())
    throw std::out_of_range("prev_token: token index " + std::to_string(n) + " lies beyond the token list of " +
                            std::to_string(tokens.size()));
  return &tokens[n - 1];
}

}  // namespace law_links::article_text_parser_helpers
