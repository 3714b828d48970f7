// The walk of the article-text parser over one text (a paragraph's or a
// table cell's): tokens are read one at a time, tied to the token they refer
// back to and handed to the link builder; an item-level reference is read
// again with the item series (第二条第一号イ, 前号ロ), labels that continue an
// item list are read after a conjunction (第二条第一号イ及びロ). After the walk
// come the free-text targets, the law-less links, the self references and the
// table-inheritance mark. The paragraph link pass runs the walk over a text
// paragraph or over the chosen cells of a table and checks the targets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/article_text_recognisers.hpp"
#include "law-links/engine/article_text_tokenizer.hpp"
#include "law-links/engine/citation.hpp"
#include "law-links/engine/link_builder.hpp"
#include "law-links/engine/parser_util.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/target_key_builder.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::article_text_parser {

namespace {

using numerals::position_key::PositionKey;
using position::PositionContext;

constexpr std::string_view kDefaultKey = target_key_builder::kDefaultKeyText;

bool is_type(const ArticleTextToken& t, TokenKind type) { return t.token_type == type; }

bool is_position_token(const ArticleTextToken& t) { return target_key_builder::is_link_token_type(t); }

// The paragraph record the context points at; a context outside its records
// is a caller's slip.
const ParagraphInfo& current_record(const PositionContext& context) {
  if (context.index >= context.paragraphs.size())
    throw std::out_of_range("paragraph index " + std::to_string(context.index) + " outside " +
                            std::to_string(context.paragraphs.size()) + " paragraph records");
  return context.paragraphs[context.index];
}

// What one walk keeps besides its token and link lists: the PAREN_START
// tokens not closed yet, innermost last. Matching a "）" with the innermost
// open "（" is the same as walking back from it and counting "）" up and "（"
// down until the count reaches 0 (a "）" that closed nothing leaves no open
// "（" behind it, so the count walking back never reaches 0 across it), but
// costs nothing per token.
struct Walk {
  explicit Walk(const std::optional<std::string>& law_code) : citation(law_code) {}
  std::vector<ArticleTextToken> tokens;
  std::vector<Link> links;
  std::vector<std::uint32_t> open_parens;
  // What 同法, 同条 … found among `links`, told of every link removed.
  link_builder::LookBacks look_backs;
  // Which instrument the tokens so far cite.
  citation::Tracker citation;
};

// A link that left the walk before its end and that the reply never holds:
// what the self-reference marks after the walk still need of it.
struct DroppedLink {
  std::uint64_t index = 0;
  std::optional<std::uint64_t> inherited_link_index;
  std::size_t kept_before = 0;  // links of the paragraph kept whole that came before it
  bool marked_for_deletion = false;
  bool other_law = false;        // of a law other than the one under parse: never marked
  bool names_own_place = false;  // a target is the paragraph or what holds it
};

// The links that left the walk's list before its end, because no later token
// can reach them: those the reply may hold, whole and in order, and those it
// never holds, as records. Without them a paragraph of many references holds
// every link it ever made until its end.
struct SettledLinks {
  std::vector<Link> kept;
  std::vector<DroppedLink> dropped;
  std::size_t count = 0;  // kept and dropped
  std::size_t cost = 0;   // the least reply cost of those that may reach it
};

// The antecedent of a "）": that of the "（" it closes, -1 when it closes
// none.
std::int32_t matching_paren_start(Walk& walk) {
  if (walk.open_parens.empty()) return -1;
  const std::size_t start = walk.open_parens.back();
  walk.open_parens.pop_back();
  return walk.tokens[start].inherited_token_index;
}

// The characters of token t.
std::string_view token_text(const LinkedText& source, article_text_helpers::OffsetTable offsets,
                            const ArticleTextToken& t) {
  const std::size_t end = std::min<std::size_t>(t.offset + t.length, offsets.size() - 1);
  return std::string_view(source.text).substr(offsets[t.offset], offsets[end] - offsets[t.offset]);
}

// The token that token c refers back to (its antecedent), or -1. Words that
// continue or narrow a reference (an unlisted joiner, ないし, ただし書) pass
// it on as a conjunction does.
void set_inherited_token_index(const LinkedText& source, article_text_helpers::OffsetTable offsets, Walk& walk,
                               std::size_t c) {
  ArticleTextToken& t = walk.tokens[c];
  t.inherited_token_index = -1;
  const bool opens = is_type(t, TokenKind::OpenParen);
  if (is_type(t, TokenKind::CloseParen)) {
    t.inherited_token_index = matching_paren_start(walk);
    return;
  }
  if (c > 0) {
    const ArticleTextToken& q = walk.tokens[c - 1];
    const auto own_or_inherited = [&](bool own) {
      return own ? static_cast<std::int32_t>(q.index) : q.inherited_token_index;
    };
    if (opens || is_type(t, TokenKind::Supplementary) || is_type(t, TokenKind::Position) || is_type(t, TokenKind::Proviso)) {
      t.inherited_token_index = own_or_inherited(is_position_token(q) || is_type(q, TokenKind::LinkedText) ||
                                               is_type(q, TokenKind::SameLaw) ||
                                               is_type(q, TokenKind::SameLawRelated));
    } else if (is_type(t, TokenKind::Conjunction) || is_type(t, TokenKind::RangeTo) || is_type(t, TokenKind::RangeFrom) ||
               (is_type(t, TokenKind::PlainText) && citation::continues_reference(token_text(source, offsets, t)))) {
      t.inherited_token_index = own_or_inherited(is_position_token(q));
    }
  }
  if (opens) walk.open_parens.push_back(static_cast<std::uint32_t>(c));
}

// The conjunction in force at token c.
OptionalBox<config::ConjunctionWord> conjunction_config_of(const Walk& walk, std::size_t c) {
  const ArticleTextToken& t = walk.tokens[c];
  if (c == 0 || is_type(t, TokenKind::Conjunction)) return t.conjunction_word;
  const ArticleTextToken& q = walk.tokens[c - 1];
  if (is_type(q, TokenKind::Conjunction)) return q.conjunction_word;
  return {};
}

// Ties token c (just placed in the list) to its antecedent and conjunction.
void settle_token(const LinkedText& source, article_text_helpers::OffsetTable offsets, Walk& walk, std::size_t c) {
  walk.tokens[c].index = c;
  set_inherited_token_index(source, offsets, walk, c);
  walk.tokens[c].conjunction_word = conjunction_config_of(walk, c);
}

// The link holding token o, when token o is a position token.
const Link* holding_link(const Walk& walk, std::size_t o) {
  const auto at = link_builder::link_with_token(walk.links, o);
  return at ? &walk.links.at(*at) : nullptr;
}

// Token o is a position token whose link already reaches an item.
bool needs_rereading(const Walk& walk, std::size_t o) {
  if (!is_position_token(walk.tokens[o])) return false;
  const Link* link = holding_link(walk, o);
  if (link == nullptr) return false;
  const PositionKey key = PositionKey::from_text(link->position_key_from);
  const auto* provision = key.detail.provision();
  return provision != nullptr && provision->provision.item_number != 0;
}

// Which alternate reader re-reads a notation or reads the labels that
// follow one: the other-law one without a request law code, or while the
// citation in force names another instrument than the text.
bool read_as_other_law(const ArticleTextParser& state, const Walk& walk) {
  return !state.law_code() || walk.citation.cites_another();
}

// A paragraph of key `key`, right after a paragraph of an amendment that
// began in the paragraph of key `amending`, goes on with the amendment
// unless it is the text's own next place: a later paragraph of the amending
// article, an article numbered after it (第五条の二) or the next article
// (第六条, its caption too), or a heading. The rest is the amendment's: the
// later lines of the amending paragraph (its instructions, one a line) and
// the new text they give the amended instrument, whatever numbers it bears
// (第七条を次のように改める。 and the article 第七条 after it).
bool goes_on_amending(const PositionKey& amending, const PositionKey& key) {
  if (key.detail_kind != "2" || amending.detail_kind != "2") return false;
  const auto* a = amending.detail.provision();
  const auto* k = key.detail.provision();
  if (a == nullptr || k == nullptr) return false;
  const auto branches = [](const numerals::position_key::ProvisionDetail& d) {
    return std::tuple(d.article_branch1, d.article_branch2, d.article_branch3);
  };
  const auto& x = a->provision;
  const auto& y = k->provision;
  if (y.article_number == x.article_number + 1) return false;
  if (y.article_number == x.article_number) {
    if (branches(y) > branches(x)) return false;
    if (branches(y) == branches(x) && y.paragraph_number > x.paragraph_number) return false;
  }
  return true;
}

// Tells the citation in force of token c, whose links are built.
void cite(const LinkedText& source, article_text_helpers::OffsetTable offsets, Walk& walk, std::size_t c) {
  const ArticleTextToken& t = walk.tokens[c];
  walk.citation.after(t, citation::Tracker::reads_holder(t.token_type) ? holding_link(walk, c) : nullptr,
                      token_text(source, offsets, t));
}

// Token o read again, reaching its item labels, or none.
std::optional<ArticleTextToken> reread_token(ArticleTextParser& state, const LinkedText& source,
                                             article_text_helpers::OffsetTable offsets, const Walk& walk,
                                             std::size_t o) {
  const ArticleTextToken& t = walk.tokens[o];
  const bool other_law = read_as_other_law(state, walk);
  if (is_type(t, TokenKind::Position)) {
    auto r = article_text_recognisers::pos_key(state, source, t.offset, offsets, true, other_law);
    if (r) r->index = t.index;
    return r;
  }
  if (is_type(t, TokenKind::Supplementary))
    return article_text_recognisers::supplementary(state, source, t.offset, offsets, true, other_law);
  if (!is_type(t, TokenKind::Previous) && !is_type(t, TokenKind::Next) &&
      !is_type(t, TokenKind::SameProvision))
    return std::nullopt;

  const auto u = article_text_recognisers::item_continuation(state, source, t.offset + t.length, offsets, o, other_law,
                                                             walk.tokens);
  if (!u) return std::nullopt;
  const Link* link = holding_link(walk, o);
  if (link == nullptr) return std::nullopt;
  const PositionKey base = PositionKey::from_text(link->position_key_from);
  const PositionKey key = target_key_builder::key_from_detail(*u, base);
  ArticleTextToken r = t;
  r.position_detail = key.detail;
  r.length += u->length;
  r.linked_length += u->linked_length;
  if (!link->position_key_from.empty() && base.part_letter == "s") r.law_part = LawPart::OriginalSupplementary;
  r.token_type = TokenKind::Position;
  r.process_type = TokenKind::Position;
  return r;
}

// Item labels that continue the reference before token o (ロ in
// 第二条第一号イ及びロ), or none.
std::optional<ArticleTextToken> follow_on_token(ArticleTextParser& state, const LinkedText& source,
                                                article_text_helpers::OffsetTable offsets, const Walk& walk,
                                                std::size_t o) {
  const ArticleTextToken& t = walk.tokens[o];
  if (is_type(t, TokenKind::PlainText) || is_position_token(t)) return std::nullopt;
  return article_text_recognisers::item_continuation(state, source, t.offset + t.length, offsets, o,
                                                     read_as_other_law(state, walk), walk.tokens);
}

// Whether the key text names the current paragraph (key `current`), or the
// article or heading that holds it.
bool is_self_reference(std::string_view text, const PositionKey& current, const PositionContext& context) {
  if (text.empty()) return false;
  const PositionKey q = PositionKey::from_text(text);
  if (position::same_position(current, q)) return true;
  PositionKey b = current;
  if (b.detail_kind == "3") return false;
  if (q.detail_kind == "2") {
    if (b.detail_kind != "2") return false;
    b = position::cut_provision_below(b, position::provision_level_up_to_item(q));
  }
  if (q.detail_kind == "1") {
    HeadingLevel level = HeadingLevel::None;
    if (const auto* h = q.detail.heading()) {
      level = h->division_number != 0   ? HeadingLevel::Division
              : h->subsection_number != 0  ? HeadingLevel::Subsection
              : h->section_number != 0 ? HeadingLevel::Section
              : h->chapter_number != 0 ? HeadingLevel::Chapter
                                 : HeadingLevel::Part;
    }
    const ParagraphInfo& info = current_record(context);
    if (!info.heading_index) return false;
    // A governing heading without a key names no position: nothing is its
    // own.
    const auto heading = context.key_at(*info.heading_index);
    if (!heading) return false;
    b = position::cut_heading_below(*heading, level);
  }
  return q.detail_kind == b.detail_kind && position::same_position(b, q);
}

// The paragraph's own key, when the links of the law under parse that point
// at the paragraph are marked at all (a law code, a key of a heading, an
// article or a free-text position, a numbering style).
std::optional<PositionKey> self_reference_key(const ArticleTextParser& state, const PositionContext& context) {
  if (!state.law_code()) return std::nullopt;
  const std::string& own = position_key_of(current_record(context).paragraph);
  PositionKey current = PositionKey::from_text(own.empty() ? kDefaultKey : std::string_view(own));
  if (current.detail_kind == "0") return std::nullopt;
  if (state.style() == NumberingStyle::NoneVertical || state.style() == NumberingStyle::NoneHorizontal)
    return std::nullopt;
  return current;
}

bool points_at_own_place(const Link& l, const PositionKey& current, const PositionContext& context) {
  return is_self_reference(l.position_key_from, current, context) || is_self_reference(l.position_key_to, current, context);
}

// Marks the links into the law under parse that point at the paragraph that
// holds them, and the links that inherit from a marked link. The dropped
// links stand among the links as they came, and count as the links did.
void mark_self_references(const ArticleTextParser& state, std::vector<Link>& links,
                          std::span<const DroppedLink> dropped, const PositionContext& context) {
  if (links.empty()) return;
  const std::optional<PositionKey> current = self_reference_key(state, context);
  if (!current) return;

  // Marked links by their index (indexes repeat after a merge removed a link).
  std::unordered_map<std::uint64_t, std::size_t> marked;
  for (const DroppedLink& l : dropped)
    if (l.marked_for_deletion) ++marked[l.index];
  for (const Link& l : links)
    if (l.marked_for_deletion) ++marked[l.index];
  const auto inherits_mark = [&](const std::optional<std::uint64_t>& from) {
    if (!from) return false;
    const auto it = marked.find(*from);
    return it != marked.end() && it->second > 0;
  };
  const auto mark_dropped = [&](const DroppedLink& l) {
    if (l.other_law || l.marked_for_deletion) return;
    if (inherits_mark(l.inherited_link_index) || l.names_own_place) ++marked[l.index];
  };
  std::size_t next_dropped = 0;
  for (std::size_t k = 0; k < links.size(); ++k) {
    for (; next_dropped < dropped.size() && dropped[next_dropped].kept_before == k; ++next_dropped)
      mark_dropped(dropped[next_dropped]);
    Link& l = links[k];
    if (!l.law_code.empty() && l.law_code != *state.law_code()) continue;
    const bool was = l.marked_for_deletion;
    if (inherits_mark(l.inherited_link_index)) l.marked_for_deletion = true;
    if (points_at_own_place(l, *current, context)) l.marked_for_deletion = true;
    if (!was && l.marked_for_deletion) ++marked[l.index];
  }
  for (; next_dropped < dropped.size(); ++next_dropped) mark_dropped(dropped[next_dropped]);
}

// The text before character `end` ends with `word`.
bool text_before_ends_with(std::string_view text, article_text_helpers::OffsetTable offsets, std::uint64_t end,
                           std::string_view word) {
  const std::size_t chars = offsets.size() - 1;
  const std::string_view before = text.substr(0, offsets[std::min<std::uint64_t>(end, chars)]);
  return before.ends_with(word);
}

// Whether a link of the walk may still reach the reply: none of the steps
// after the walk is yet known to remove it (the law-less links of a table or
// of a text without key, a mark for deletion, a target of the law under parse
// that the request does not hold, a reference to the whole law under parse).
bool may_reach_reply(const ArticleTextParser& state, const Link& l, bool cells, bool keyless) {
  if (l.law_code.empty() && (keyless || (cells && l.link_type == LinkType::OutsideLaw))) return false;
  if (parser_util::removed_by_filter(l, false, state.law_code(), state.config().municipality_code)) return false;
  if (!l.law_code.empty() && !(state.law_code() && l.law_code == *state.law_code())) return true;
  if (!l.position_key_from.empty()) return state.checker().check(PositionKey::from_text(l.position_key_from));
  return l.position_key_to.empty() || state.checker().check(PositionKey::from_text(l.position_key_to));
}

// Whether the link is left out of the reply whatever the rest of the walk
// finds: marked for deletion, or a link of the law under parse (or without
// a law) whose target the request does not hold. Free-text targets are read
// against the document's free-text keys only after the walk: such links are
// not judged here.
bool never_in_reply(const ArticleTextParser& state, const Link& l) {
  const auto free_text = [](const std::string& key) {
    return !key.empty() && PositionKey::detail_kind_of(key) == "3";
  };
  if (free_text(l.position_key_from) || free_text(l.position_key_to)) return false;
  if (l.marked_for_deletion) return true;
  if (!l.law_code.empty() && !(state.law_code() && l.law_code == *state.law_code())) return false;
  const auto missing = [&](const std::string& key) {
    return !key.empty() && !state.checker().check(PositionKey::from_text(key));
  };
  return missing(l.position_key_from) || missing(l.position_key_to);
}

// What a hand-over of finished links reads once per paragraph.
struct SettlingPlace {
  std::optional<PositionKey> self_key;  // see self_reference_key
};

// Hands the links of the walk's list that no later token can reach over to
// `settled`. A later token finds links by itself, by the token before it and
// by the tokens these refer back to: the last token's, and the one before
// each open bracket, which its closing bracket hands on to the token after
// it. Re-reading a token builds the last link again from its tokens; 同条,
// 同項 … and the same-law words look back over all links, and the
// look-back memory keeps a copy of each leaving link they could take. So any
// link leaves but the last links and one holding a token that the last
// token, an open bracket or the tokens of the last links refer to.
void settle_finished_links(const ArticleTextParser& state, const SettlingPlace& place, const PositionContext& context,
                           std::string_view text, article_text_helpers::OffsetTable offsets, Walk& walk,
                           SettledLinks& settled) {
  constexpr std::size_t kLastLinksKept = 4;
  if (walk.links.size() <= kLastLinksKept || walk.tokens.empty()) return;
  std::vector<std::uint64_t> reachable;
  const auto reach = [&](std::int64_t token) {
    if (token >= 0) reachable.push_back(static_cast<std::uint64_t>(token));
  };
  // A token, the one before it and the one it refers back to.
  const auto reach_around = [&](std::int64_t token) {
    if (token < 0 || static_cast<std::size_t>(token) >= walk.tokens.size()) return;
    reach(token);
    reach(token - 1);
    reach(walk.tokens[static_cast<std::size_t>(token)].inherited_token_index);
  };
  const ArticleTextToken& last = walk.tokens.back();
  reach(last.index);
  reach(last.inherited_token_index);
  const std::size_t kept_from = walk.links.size() - kLastLinksKept;
  for (std::size_t k = kept_from; k < walk.links.size(); ++k)
    for (const ArticleTextToken& u : walk.links[k].component_tokens) reach_around(u.index);
  for (const std::uint32_t open : walk.open_parens) {
    reach(open);
    reach_around(walk.tokens[open].inherited_token_index);
  }
  std::sort(reachable.begin(), reachable.end());
  const auto reached = [&](const Link& l) {
    return std::any_of(l.component_tokens.begin(), l.component_tokens.end(), [&](const ArticleTextToken& u) {
      return std::binary_search(reachable.begin(), reachable.end(), std::uint64_t{u.index});
    });
  };
  std::vector<std::size_t> leaving;
  for (std::size_t k = 0; k < kept_from; ++k)
    if (!reached(walk.links[k])) leaving.push_back(k);
  if (leaving.empty()) return;
  walk.look_backs.leave(text, offsets, walk.links, leaving);
  for (const std::size_t k : leaving) {
    Link& l = walk.links[k];
    if (!state.link_budget.unlimited() && may_reach_reply(state, l, false, false))
      settled.cost += state.link_budget.cost_of(l);
    if (!never_in_reply(state, l)) {
      settled.kept.push_back(std::move(l));
      continue;
    }
    DroppedLink d;
    d.index = l.index;
    d.inherited_link_index = l.inherited_link_index;
    d.marked_for_deletion = l.marked_for_deletion;
    if (place.self_key) {
      d.other_law = !l.law_code.empty() && l.law_code != *state.law_code();
      d.names_own_place = !d.other_law && !d.marked_for_deletion && points_at_own_place(l, *place.self_key, context);
    }
    settled.dropped.push_back(d);
  }
  // The links that stay close up, in order.
  std::size_t to = leaving.front();
  for (std::size_t from = leaving.front(), next = 0; from < walk.links.size(); ++from) {
    if (next < leaving.size() && leaving[next] == from) {
      ++next;
      continue;
    }
    if (to != from) walk.links[to] = std::move(walk.links[from]);
    ++to;
  }
  walk.links.erase(walk.links.begin() + static_cast<std::ptrdiff_t>(to), walk.links.end());
  settled.count += leaving.size();
}

// The links of the walk, in the order they were made: those that left it
// early and those it ended with. Each dropped link learns how many of them
// came before it.
std::vector<Link> links_in_order(std::vector<Link> remaining, SettledLinks& settled) {
  const auto by_index = [](const auto& a, const auto& b) { return a.index < b.index; };
  std::vector<Link> links = std::move(remaining);
  if (!settled.kept.empty()) {
    settled.kept.insert(settled.kept.end(), std::make_move_iterator(links.begin()),
                        std::make_move_iterator(links.end()));
    links = std::move(settled.kept);
    if (!std::is_sorted(links.begin(), links.end(), by_index)) std::sort(links.begin(), links.end(), by_index);
  }
  if (!std::is_sorted(settled.dropped.begin(), settled.dropped.end(), by_index))
    std::sort(settled.dropped.begin(), settled.dropped.end(), by_index);
  std::size_t before = 0;
  for (DroppedLink& d : settled.dropped) {
    while (before < links.size() && links[before].index < d.index) ++before;
    d.kept_before = before;
  }
  return links;
}

}  // namespace

std::vector<Link> parse_paragraph(ArticleTextParser& state, const LinkedText& source, std::size_t start,
                                  const PositionContext& context, std::int64_t column, const Link* table_link,
                                  const citation::InForce* resumed, std::optional<citation::InForce>* amendment_left) {
  if (amendment_left != nullptr) *amendment_left = resumed != nullptr ? std::optional(*resumed) : std::nullopt;
  if (source.text.empty()) return {};
  const ParagraphInfo& info = current_record(context);
  const std::vector<std::size_t> table = article_text_helpers::offset_table(source.text);
  const article_text_helpers::OffsetTable offsets(table);
  const std::size_t chars = table.size() - 1;
  state.prepare_paragraph(source, state.style());

  Walk walk(state.law_code());
  if (resumed != nullptr) walk.citation.resume(*resumed);
  // Every token covers at least one character of its own, so the text from
  // `start` bounds the token count. Reserving it spares the copies (and the
  // old and new blocks side by side) of a growing list; the pages of a large
  // reservation that no token reaches are never touched.
  if (start < chars) walk.tokens.reserve(chars - start);
  std::size_t p = start;
  std::size_t next_budget_check = 64;
  const bool cells = std::holds_alternative<CellGroup>(info.paragraph);
  const bool keyless = position_key_of(info.paragraph).empty();
  // Finished links leave the list as it doubles past the batch. Only in a
  // text paragraph with its key: no link of it is removed after the walk for
  // want of a law.
  const std::size_t batch = state.settling_batch;
  SettledLinks settled;
  std::optional<SettlingPlace> place;
  std::size_t next_settling = (cells || keyless || batch == 0) ? SIZE_MAX : batch;
  while (p < chars) {
    std::optional<ArticleTextToken> t = article_text_tokenizer::next_token_merged(state, source, p, offsets);
    if (!t) {
      ++p;
      continue;
    }
    const std::uint64_t t_length = t->length;
    const std::size_t o = walk.tokens.size();
    walk.tokens.push_back(std::move(*t));
    settle_token(source, offsets, walk, o);
    // The citation in force before the token: what it and its re-reading
    // are built in.
    const citation::InForce in_force = walk.citation.in_force();
    link_builder::build_link(source.text, context, walk.tokens, o, walk.links, column, table_link, offsets,
                             settled.count, &walk.look_backs, &in_force);
    if (!walk.links.empty() && walk.links.back().length == 0) {
      walk.links.pop_back();
      walk.look_backs.removed_to(walk.links.size());
    }
    cite(source, offsets, walk, o);

    std::uint64_t advance = t_length;
    if (needs_rereading(walk, o)) {
      if (std::optional<ArticleTextToken> r = reread_token(state, source, offsets, walk, o)) {
        advance = r->length;
        walk.tokens[o] = std::move(*r);
        settle_token(source, offsets, walk, o);
        link_builder::rebuild_last_link(source.text, context, walk.tokens, walk.links, column, table_link, offsets,
                                        settled.count, &walk.look_backs, &in_force);
        cite(source, offsets, walk, o);
      } else {
        link_builder::merge_range(walk.tokens, walk.links, &walk.look_backs);
      }
    } else if (std::optional<ArticleTextToken> f = follow_on_token(state, source, offsets, walk, o)) {
      advance += f->length;
      const std::size_t n = walk.tokens.size();
      walk.tokens.push_back(std::move(*f));
      settle_token(source, offsets, walk, n);
      const citation::InForce follow_in_force = walk.citation.in_force();
      link_builder::build_link(source.text, context, walk.tokens, n, walk.links, column, table_link, offsets,
                               settled.count, &walk.look_backs, &follow_in_force);
      link_builder::merge_range(walk.tokens, walk.links, &walk.look_backs);
      cite(source, offsets, walk, n);
    } else {
      link_builder::merge_range(walk.tokens, walk.links, &walk.look_backs);
    }
    // The budget is asked as the links double, so its sums cost no more
    // than the walk.
    const std::size_t made = settled.count + walk.links.size();
    if (!state.link_budget.unlimited() && made >= next_budget_check) {
      if (state.link_budget.exceeded_by(
              walk.links, [&](const Link& l) { return may_reach_reply(state, l, cells, keyless); }, settled.cost))
        throw LinkLimitExceeded{};
      next_budget_check = made * 2;
    }
    if (walk.links.size() >= next_settling) {
      if (!place)
        place = SettlingPlace{self_reference_key(state, context)};
      settle_finished_links(state, *place, context, source.text, offsets, walk, settled);
      // Links that stay (an open bracket's) are read again only once half as
      // many more have come: the hand-overs cost no more than the walk.
      next_settling = walk.links.size() + std::max(batch, walk.links.size() / 2);
    }
    // Every token covers at least one character; a position never repeats.
    p += std::max<std::uint64_t>(advance, 1);
  }

  if (amendment_left != nullptr) *amendment_left = walk.citation.amendment();
  walk.tokens = {};
  walk.open_parens = {};
  state.release_paragraph();
  std::vector<Link> links = links_in_order(std::move(walk.links), settled);
  parser_util::cut_notes_around_places(links);
  link_builder::resolve_free_text_keys(links, state.free_text_keys(), state.law_code());

  if (std::holds_alternative<CellGroup>(info.paragraph))
    std::erase_if(links, [](const Link& l) { return l.law_code.empty() && l.link_type == LinkType::OutsideLaw; });
  if (position_key_of(info.paragraph).empty()) std::erase_if(links, [](const Link& l) { return l.law_code.empty(); });

  if (state.law_code()) mark_self_references(state, links, settled.dropped, context);

  if (column == -1 && !links.empty()) {
    Link& last = links.back();
    last.inherited_by_table = !last.law_code.empty() &&
                      (text_before_ends_with(source.text, offsets, last.offset, "次の表の上欄に掲げる") ||
                       text_before_ends_with(source.text, offsets, last.offset, "次の表の左欄に掲げる"));
  }
  return links;
}

void ArticleTextParser::link_paragraph_text(ParagraphInfo& info) {
  const PositionContext context{paragraphs_, static_cast<std::size_t>(info.index)};
  current_record(context);  // an index outside the records is refused before any work

  // Links without a law belong to the law under parse; targets inside it
  // (or without a law) must exist in the request.
  const auto settle_links = [&](std::vector<Link>& links) {
    for (Link& l : links) {
      if (l.law_code.empty() && law_code_) {
        l.municipality_code = config_.municipality_code;
        l.law_code = *law_code_;
      }
    }
    for (Link& l : links) {
      if (!l.law_code.empty() && !(law_code_ && l.law_code == *law_code_)) continue;
      if (!l.position_key_from.empty() && !checker_.check(PositionKey::from_text(l.position_key_from)))
        l.marked_for_deletion = true;
      else if (!l.position_key_to.empty() && !checker_.check(PositionKey::from_text(l.position_key_to)))
        l.marked_for_deletion = true;
    }
  };

  if (auto* t = std::get_if<TextParagraph>(&info.paragraph)) {
    // An amendment goes on over the paragraphs that carry it on. The key is
    // read only where an amendment is in force, before or after the walk.
    const std::string& key_text = position_key_of(info.paragraph);
    std::optional<PositionKey> read_key;
    const auto key = [&]() -> const PositionKey& {
      if (!read_key) read_key = key_text.empty() ? PositionKey{} : PositionKey::from_text(key_text);
      return *read_key;
    };
    // A line that goes on the paragraph before it (the amendment's
    // instructions, one a line) goes on with the amendment; a place of its
    // own only where the amendment's last instruction gave new text.
    bool on_line = false;
    if (amendment_ && !key_text.empty() && info.index == amendment_index_ + 1 &&
        goes_on_amending(amendment_key_, key())) {
      const std::string& before = position_key_of(paragraphs_[amendment_index_].paragraph);
      on_line = !before.empty() && position::same_position(PositionKey::from_text(before), key());
      if (!on_line && !new_text_given_) amendment_.reset();
    } else {
      amendment_.reset();
    }
    const bool resumed = amendment_.has_value();
    // The links found so far are held for the tokens that lie under them.
    const auto held = std::make_shared<const std::vector<Link>>(std::move(t->link_info_list));
    std::optional<citation::InForce> left;
    std::vector<Link> links = parse_paragraph(*this, LinkedText{t->text, *held, held}, t->offset, context, -1, nullptr,
                                              amendment_ ? &*amendment_ : nullptr, &left);
    amendment_ = std::move(left);
    amendment_index_ = info.index;
    // The amendment's place stays that of the paragraph it began in.
    if (amendment_ && !resumed) amendment_key_ = key();
    // What the amending sentence or an instruction line says gives new text
    // or none; the new text's own places and lines (an annex's rows, an
    // item of it) go on giving it.
    if (amendment_ && (!resumed || (on_line && citation::is_instruction(t->text))))
      new_text_given_ = citation::gives_new_text(t->text);
    // New text the amendment gives (not a line of the amending paragraph) is
    // no place of the text's own.
    amended_text_ = resumed && !(key().detail_kind == "2" && position::same_position(amendment_key_, key()));
    settle_links(links);
    t->link_info_list = std::move(links);
    return;
  }
  amendment_.reset();
  amended_text_ = false;
  const Link* table_link = info.table_inherited_link ? &*info.table_inherited_link : nullptr;
  for (TableRow& tr : std::get<CellGroup>(info.paragraph).row_list) {
    for (Cell& cell : tr.cell_list) {
      std::int64_t start = -1;
      if (!cell.text.empty() && !cell.link_info_list.empty())
        start = static_cast<std::int64_t>(cell.link_info_list.front().offset);
      if (cell.column_no == 1 && start < 0) start = 0;
      if (start < 0) continue;
      const auto held = std::make_shared<const std::vector<Link>>(std::move(cell.link_info_list));
      std::vector<Link> links = parse_paragraph(*this, LinkedText{cell.text, *held, held},
                                                static_cast<std::size_t>(start), context,
                                                static_cast<std::int64_t>(cell.column_no), table_link);
      settle_links(links);
      cell.link_info_list = std::move(links);
    }
  }
}

}  // namespace law_links::article_text_parser
