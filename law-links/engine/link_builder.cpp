#include "law-links/engine/link_builder.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "law-links/engine/target_key_builder.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::link_builder {

namespace {

namespace str = numerals::text_util;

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
  return link.poskey_to.empty() ? link.poskey_from : link.poskey_to;
}

std::string letter_of(std::string_view key_text) { return PositionKey::from_text(key_text).soz_bunrui; }

std::string with_letter(std::string_view key_text, std::string_view letter) {
  PositionKey key = PositionKey::from_text(key_text);
  key.set_soz_bunrui(letter);
  return key.to_text();
}

// The text names one of the entry's law kinds, or its title ends with one of
// the entry's titles.
bool matches_same_law_word(const Link& link, const config::SameLawWord& douhou) {
  for (const std::string& f : douhou.format)
    if (link.hou_sbt_name.find(f) != std::string::npos) return true;
  for (const std::string& t : douhou.title)
    if (std::string_view(link.hou_name).ends_with(t)) return true;
  return false;
}

// Characters [from, to) of the paragraph text, through its offset table when
// one for this text is given.
class TextSlices {
 public:
  TextSlices(std::string_view text, OffsetTable offsets)
      : text_(text), offsets_(!offsets.empty() && offsets.back() == text.size() ? offsets : OffsetTable{}) {}

  std::string_view slice(std::size_t from, std::size_t to) const {
    if (offsets_.empty()) return str::substring(text_, from, to);
    const std::size_t end = offsets_.size() - 1;
    from = std::min(from, end);
    to = std::clamp(to, from, end);
    return text_.substr(offsets_[from], offsets_[to] - offsets_[from]);
  }

 private:
  std::string_view text_;
  OffsetTable offsets_;
};

PositionKey current_key(const position::PositionContext& context) {
  if (auto own = context.key_at(context.index)) return *std::move(own);
  return PositionKey::from_text(target_key_builder::kDefaultKeyText);
}

// ---- process types ----

void build_link_parsed_text(const ArticleTextToken& t, std::vector<Link>& links, std::size_t first_index) {
  if (!t.hou_link) return;
  Link link = *t.hou_link;
  push_token(link, t);
  append(links, std::move(link), first_index);
}

void build_proviso(std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links) {
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);
  if (p == nullptr || links.empty()) return;
  if (!target_key_builder::is_link_token_type(*p) || p->linked_length != p->length) return;
  links.back().length += tokens[n].linked_length;
  push_token(links.back(), tokens[n]);
}

void build_conn_word_to(std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links) {
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);
  if (p == nullptr) return;
  const auto at = link_with_token(links, p->index);
  if (!at) return;
  Link& link = links[*at];
  const bool ranged = std::any_of(link.comp_token_list.begin(), link.comp_token_list.end(),
                                  [](const ArticleTextToken& u) { return is_type(u, TokenKind::RangeFrom); });
  if (!ranged) return;
  link.length += tokens[n].linked_length;
  push_token(link, tokens[n]);
}

void build_curr(const position::PositionContext& context, const ArticleTextToken& t, std::vector<Link>& links,
                std::size_t first_index) {
  Link n = new_link(t, nullptr);
  if (!t.poskey_detail && t.poskey_use_kbn) {
    const PositionKind kind = *t.poskey_use_kbn;
    const PositionKey k = context_key(context, kind);
    if (kind == PositionKind::Heading) {
      n.poskey_from = position::cut_heading_below(k, t.hss_level.value_or(HeadingLevel::None)).to_text();
    } else if (kind == PositionKind::Provision) {
      PositionKey cut = position::cut_provision_below(k, t.jkg_level.value_or(ProvisionLevel::None));
      target_key_builder::to_l30(cut);
      n.poskey_from = cut.to_text();
    }
  }
  n.delete_flg = n.poskey_from.empty();
  append(links, std::move(n), first_index);
}

// 前条, 次項, 前二条, 前各号, 次の各号 … A token without a use kind makes no link.
void build_prev_next(const position::PositionContext& context, const ArticleTextToken& t, bool prev,
                     std::vector<Link>& links, std::size_t first_index) {
  if (!t.poskey_use_kbn) return;
  const PositionKind kind = *t.poskey_use_kbn;
  const ProvisionLevel jkg = t.jkg_level.value_or(ProvisionLevel::None);
  auto step = [&](std::uint64_t count) {
    return prev ? context.nth_prev_position(kind, t.jkg_level, t.hss_level, count)
                : context.nth_next_position(kind, t.jkg_level, t.hss_level, count);
  };
  const PositionKey current = current_key(context);
  Link n = new_link(t, nullptr);
  std::optional<PositionKey> key;
  const std::uint64_t k = t.relative_pos_count;
  if (k != 0) {
    if (!t.poskey_detail) {
      if (auto b = step(k)) {
        if (kind == PositionKind::Heading) {
          key = position::cut_heading_below(*b, t.hss_level.value_or(HeadingLevel::None));
        } else if (kind == PositionKind::Provision && position::same_upper_levels(current, *b, jkg)) {
          key = position::cut_provision_below(*b, jkg);
          target_key_builder::to_l30(*key);
        }
      }
    }
  } else {
    std::optional<PositionKey> b1;
    if (t.jkg_level != ProvisionLevel::Article && t.hss_level != HeadingLevel::Part) b1 = step(1);
    // The key the 各 reference is measured against: the paragraph's own for
    // 前各…, the key of the reference's kind for 次の各….
    PositionKey against = current;
    bool done = false;
    if (!prev) {
      against = context_key(context, kind);
      const auto* art = against.detail.provision();
      if (against.detail_kind == "2" && art != nullptr && art->jkg.gou_oya != 0) {
        ArticleTextToken copy = t;
        copy.poskey_detail = against.detail;
        key = target_key_builder::key_from_detail(copy, against);
        done = true;
      }
    }
    if (!done) {
      if (!b1) {
        key = target_key_builder::key_from_level(t, nullptr);
      } else if (position::same_upper_levels(*b1, against, jkg)) {
        key = target_key_builder::key_from_level(t, &*b1);
      }
    }
  }
  if (key) n.poskey_from = key->to_text();
  n.delete_flg = n.poskey_from.empty();
  append(links, std::move(n), first_index);
}

// The last link of the list that the look-back word takes: the links the
// word's kind read before are not read again.
template <class Takes>
std::optional<std::size_t> last_taken(const LookBacks::Word& word, const std::vector<Link>& links,
                                      LookBacks* look_backs, const Takes& takes) {
  LookBacks fresh;
  LookBacks::Read& read = (look_backs != nullptr ? *look_backs : fresh).read_for(word);
  const std::size_t open_from = links.size() > LookBacks::kOpenLinks ? links.size() - LookBacks::kOpenLinks : 0;
  if (read.read > open_from) {  // links left the list unannounced: read again
    read.read = 0;
    read.taken.clear();
  }
  for (; read.read < open_from; ++read.read)
    if (takes(links[read.read])) read.taken.push_back(read.read);
  for (std::size_t i = links.size(); i-- > open_from;)
    if (takes(links[i])) return i;
  if (read.taken.empty()) return std::nullopt;
  return read.taken.back();
}

// 同法, 同法施行規則: the last law link of the paragraph that the same-law
// entry names.
void build_same_law(const ArticleTextToken& t, std::vector<Link>& links, std::size_t first_index,
                    LookBacks* look_backs) {
  std::optional<std::size_t> base;
  if (!links.empty() && t.douhou && !t.douhou->format.empty()) {
    const LookBacks::Word word{LookBacks::Word::Kind::SameLaw, *t.douhou, {}, {}};
    base = last_taken(word, links, look_backs, [&](const Link& l) {
      return !l.hou_cd.empty() && l.link_type != LinkType::OutsideLaw && matches_same_law_word(l, *t.douhou);
    });
  }
  Link n;
  if (base) {
    n = new_link(t, &links[*base]);
  } else {
    Link none = new_link(t, nullptr);
    none.delete_flg = true;
    n = new_link(t, &none);
  }
  n.poskey_from = position::whole_law_key().to_text();
  if (is_type(t, TokenKind::SameLawRelated)) n.delete_flg = true;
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
  const std::string_view level_char = str::substring(linked, 1, 2);

  auto holds_level_word = [&](const Link& l) {
    if (level_char.empty()) return false;
    for (const ArticleTextToken& u : l.comp_token_list) {
      if (is_type(u, TokenKind::LinkedText)) continue;
      if (text.slice(u.offset, u.offset + u.length).find(level_char) != std::string_view::npos) return true;
    }
    return false;
  };

  // The last link of the word's kind of position (or without a target)
  // holding the level word, and after a same-law word one of that law; it
  // is the base when it has a target.
  LookBacks::Word word{LookBacks::Word::Kind::SameProvision, {}, std::string(level_char), t.poskey_use_kbn};
  if (after_same_law) {
    word.kind = LookBacks::Word::Kind::SameProvisionOfSameLaw;
    if (p->douhou) word.same_law = *p->douhou;
  }
  const std::optional<std::size_t> taken = last_taken(word, links, look_backs, [&](const Link& l) {
    if (!holds_level_word(l)) return false;
    // A same-law word without its entry names no law, so nothing matches it.
    if (after_same_law && !(p->douhou && matches_same_law_word(l, *p->douhou))) return false;
    return l.poskey_from.empty() || !t.poskey_use_kbn ||
           position::is_of_kind(PositionKey::from_text(l.poskey_from), *t.poskey_use_kbn);
  });
  std::optional<std::size_t> base;
  if (taken && !links[*taken].poskey_from.empty()) base = taken;
  Link none;
  if (!base) {
    none = new_link(t, nullptr);
    none.delete_flg = true;
  }
  const Link& b = base ? links[*base] : none;

  if (after_same_law) {
    // 同法同条: the same-law link takes the position.
    if (links.empty()) return;
    Link& last = links.back();
    std::string key = base_key_text(b);  // copied first: `b` may be `last`
    last.length += t.linked_length;
    last.poskey_from = std::move(key);
    push_token(last, t);
    return;
  }
  Link link = new_link(t, &b);
  if (!link.poskey_from.empty() && t.poskey_use_kbn &&
      (*t.poskey_use_kbn == PositionKind::Heading || *t.poskey_use_kbn == PositionKind::Provision)) {
    PositionKey k = PositionKey::from_text(base_key_text(b));
    k = *t.poskey_use_kbn == PositionKind::Heading
            ? position::cut_heading_below(k, t.hss_level.value_or(HeadingLevel::None))
            : position::cut_provision_below(k, t.jkg_level.value_or(ProvisionLevel::None));
    target_key_builder::to_l30(k);
    link.poskey_from = k.to_text();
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
  const bool supplementary = !l.poskey_from.empty() && letter_of(l.poskey_from) == kOriginalSupplementaryLetter;
  auto refine = [&](std::string& key_text) {
    PositionKey key = target_key_builder::key_from_detail(t, PositionKey::from_text(key_text));
    if (supplementary) key.set_soz_bunrui(kOriginalSupplementaryLetter);
    key_text = key.to_text();
  };
  if (!l.poskey_to.empty()) {
    refine(l.poskey_to);
  } else if (!l.poskey_from.empty()) {
    refine(l.poskey_from);
  } else if (auto own = target_key_builder::key_from_token(t)) {
    l.poskey_from = own->to_text();
  }
  push_token(l, t);
  return true;
}

// A numbered reference inheriting the law and the upper levels of the
// reference it refers back to; none when it takes nothing from it.
std::optional<Link> inherit_link(const position::PositionContext& context, std::span<const ArticleTextToken> tokens,
                                 std::size_t n, const std::vector<Link>& links) {
  const ArticleTextToken& t = tokens[n];
  if (t.keisyou_token_index < 0) return std::nullopt;
  const auto o = static_cast<std::size_t>(t.keisyou_token_index);
  check_token_index(tokens, o, "inherited token index");
  const auto at = link_with_token(links, o);
  if (!at) return std::nullopt;
  const Link& b = links[*at];
  const std::string& base_text = base_key_text(b);

  Link n_link = new_link(t, &b);
  if (base_text.empty()) {
    auto key = target_key_builder::build_target_key(t, context);
    if (!key) return std::nullopt;
    n_link.poskey_from = key->to_text();
    return n_link;
  }
  if (t.poskey_soz_bunrui == LawPart::OriginalSupplementary) {
    auto key = target_key_builder::key_from_token(t);
    if (!key) return std::nullopt;
    key->set_soz_code("L30");
    n_link.poskey_from = key->to_text();
    return n_link;
  }
  auto own = target_key_builder::key_from_token(t);
  if (!own) return std::nullopt;
  const PositionKey nk = PositionKey::from_text(n_link.poskey_from);
  const PositionKey bk = PositionKey::from_text(base_text);
  const ArticleTextToken* p = article_text_parser_helpers::prev_token(tokens, n);

  bool fresh = false;
  PositionKey chosen;
  if (!t.poskey_use_kbn || !position::is_of_kind(nk, *t.poskey_use_kbn)) {
    if (n_link.hou_cd.empty())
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
    n_link = new_link(t, nullptr);
    auto key = target_key_builder::build_target_key(t, context);
    if (!key) return std::nullopt;
    chosen = *std::move(key);
  }
  // An item named without its paragraph lies in paragraph 1.
  position::item_in_first_paragraph(chosen);
  if (bk.soz_bunrui == kOriginalSupplementaryLetter) chosen.set_soz_bunrui(kOriginalSupplementaryLetter);
  n_link.poskey_from = chosen.to_text();
  if (bk.soz_bunrui == kOriginalSupplementaryLetter && !n_link.poskey_to.empty())
    n_link.poskey_to = with_letter(n_link.poskey_to, bk.soz_bunrui);
  return n_link;
}

// 第三条, 附則第二条, 別表第一: numbered references.
void build_pos_key(const position::PositionContext& context, std::span<const ArticleTextToken> tokens, std::size_t n,
                   std::vector<Link>& links, std::int64_t column, const Link* default_link, std::size_t first_index) {
  const ArticleTextToken& t = tokens[n];
  // An article of an annexed table (別表第一第三条) belongs to the table's link.
  if (target_key_builder::is_annex_article_ref(tokens, n, links, true)) {
    if (const auto at = link_with_token(links, tokens[n - 1].index)) links[*at].length += t.linked_length;
    return;
  }
  if (continue_link(tokens, n, links)) return;

  std::optional<Link> made = inherit_link(context, tokens, n, links);
  if (!made) {
    Link fresh = new_link(t, nullptr);
    if (is_type(t, TokenKind::Supplementary)) {
      if (auto key = target_key_builder::key_from_token(t)) fresh.poskey_from = key->to_text();
    } else {
      auto key = target_key_builder::build_target_key(t, context);
      if (!key) return;
      fresh.poskey_from = key->to_text();
    }
    if (column == 1 && default_link != nullptr) {
      fresh.hou_cd = default_link->hou_cd;
      fresh.hou_sbt_name = default_link->hou_sbt_name;
      fresh.hou_name = default_link->hou_name;
      fresh.delete_flg = default_link->delete_flg;
    }
    made = std::move(fresh);
  }
  if (t.linked_length != 0) append(links, *std::move(made), first_index);
}

}  // namespace

void build_link(std::string_view text, const position::PositionContext& context,
                std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links, std::int64_t column,
                const Link* default_link, OffsetTable offsets, std::size_t first_index, LookBacks* look_backs) {
  check_token_index(tokens, n, "token index");
  check_context(context);
  const ArticleTextToken& t = tokens[n];
  const TokenKind process = t.process_type;
  if (process == TokenKind::LinkedText) {
    build_link_parsed_text(t, links, first_index);
  } else if (process == TokenKind::Proviso) {
    build_proviso(tokens, n, links);
  } else if (process == TokenKind::RangeTo) {
    build_conn_word_to(tokens, n, links);
  } else if (process == TokenKind::Current) {
    build_curr(context, t, links, first_index);
  } else if (process == TokenKind::Previous || process == TokenKind::Next) {
    build_prev_next(context, t, process == TokenKind::Previous, links, first_index);
  } else if (process == TokenKind::SameLaw) {
    build_same_law(t, links, first_index, look_backs);
  } else if (process == TokenKind::SameProvision) {
    build_same_provision(TextSlices(text, offsets), tokens, n, links, first_index, look_backs);
  } else if (process == TokenKind::Position) {
    build_pos_key(context, tokens, n, links, column, default_link, first_index);
  }
}

void merge_range(std::span<const ArticleTextToken> tokens, std::vector<Link>& links, LookBacks* look_backs) {
  if (links.size() < 2) return;
  Link& a = links[links.size() - 2];
  Link& z = links.back();
  if (a.poskey_from.empty() || a.comp_token_list.empty() || z.poskey_from.empty() || z.comp_token_list.empty())
    return;
  const std::uint64_t k = a.comp_token_list.back().index + 1;
  if (k >= tokens.size() || !is_type(tokens[k], TokenKind::RangeFrom) || z.comp_token_list.front().index != k + 1)
    return;
  const ArticleTextToken& from_word = tokens[k];
  a.length += z.length + from_word.length;
  a.poskey_to = letter_of(a.poskey_from) == kOriginalSupplementaryLetter
                    ? with_letter(z.poskey_from, kOriginalSupplementaryLetter)
                    : z.poskey_from;
  push_token(a, from_word);
  a.comp_token_list.insert(a.comp_token_list.end(), std::make_move_iterator(z.comp_token_list.begin()),
                           std::make_move_iterator(z.comp_token_list.end()));
  links.pop_back();
  if (look_backs != nullptr) look_backs->removed_to(links.size());
}

void rebuild_last_link(std::string_view text, const position::PositionContext& context,
                       std::span<const ArticleTextToken> tokens, std::vector<Link>& links, std::int64_t column,
                       const Link* default_link, OffsetTable offsets, std::size_t first_index,
                       LookBacks* look_backs) {
  if (links.empty()) return;
  const Link removed = std::move(links.back());
  links.pop_back();
  if (look_backs != nullptr) look_backs->removed_to(links.size());
  const std::size_t kept = links.size();
  for (const ArticleTextToken& u : removed.comp_token_list) {
    build_link(text, context, tokens, static_cast<std::size_t>(u.index), links, column, default_link, offsets,
               first_index, look_backs);
    merge_range(tokens, links, look_backs);
  }
  if (links.size() > kept) {
    Link& last = links.back();
    last.delete_flg = removed.delete_flg;
    last.futekikaku = removed.futekikaku;
    last.hou_cd = removed.hou_cd;
    last.hou_name = removed.hou_name;
    last.hou_sbt_name = removed.hou_sbt_name;
  }
}

void resolve_free_text_keys(std::vector<Link>& links, std::span<const PositionKey> free_text_keys,
                            const std::optional<std::string>& hou_cd) {
  for (Link& link : links) {
    if (link.hou_cd.empty() || (hou_cd && link.hou_cd == *hou_cd))
      target_key_builder::resolve_free_text_keys_of(link, free_text_keys);
  }
}

LookBacks::Read& LookBacks::read_for(const Word& word) {
  for (auto& [kind, read] : reads_)
    if (kind == word) return read;
  return reads_.emplace_back(word, Read{}).second;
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
    link.jtt_cd = base->jtt_cd;
    link.hou_cd = base->hou_cd;
    link.hou_sbt_name = base->hou_sbt_name;
    link.hou_name = base->hou_name;
    link.poskey_from = base->poskey_from;
    link.inyou_sys_kbn = base->inyou_sys_kbn;
    link.delete_flg = base->delete_flg;
    link.hyo_keisyo = base->hyo_keisyo;
    link.futekikaku = base->futekikaku;
    link.index = base->index;
    if (!base->hou_cd.empty()) link.keisyo_link_index = base->index;
  }
  link.link_type = LinkType::OutsideLaw;
  link.offset = token.offset;
  link.length = token.linked_length;
  link.comp_token_list.push_back(token);
  return link;
}

// The builder gives every token to one link at most and appends links in
// text order, so the links holding token i, if any, are at the end of the
// list: the walk from the back stops at the first link whose tokens all come
// before i, and the earliest holder met on the way is the answer.
std::optional<std::size_t> link_with_token(const std::vector<Link>& links, std::uint64_t token_index) {
  std::optional<std::size_t> found;
  for (std::size_t i = links.size(); i-- > 0;) {
    const auto& toks = links[i].comp_token_list;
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
  if (!a.setsuzokugo_conf || !b.setsuzokugo_conf) return false;
  const auto& x = *a.setsuzokugo_conf;
  const auto& y = *b.setsuzokugo_conf;
  if (!x.group || !x.attribute || !y.group || !y.attribute) return false;
  return *x.attribute == *y.attribute && *x.group != *y.group;
}

void push_token(Link& link, const ArticleTextToken& token) { link.comp_token_list.push_back(token); }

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
