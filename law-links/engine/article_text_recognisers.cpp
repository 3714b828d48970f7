#include "law-links/engine/article_text_recognisers.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "law-links/engine/citation.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/numerals/number_matcher.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::article_text_recognisers {

namespace {

namespace text_util = numerals::text_util;
namespace nm = numerals::number_matcher;
using article_text_helpers::rest_from;
using article_notation::NotationReader;

using article_text_helpers::token_at;

std::size_t char_count_of(OffsetTable offsets) { return offsets.empty() ? 0 : offsets.size() - 1; }

// The character index that starts at byte `byte` (a character boundary of
// the table's text).
std::size_t char_index_at(OffsetTable offsets, std::size_t byte) {
  return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), byte) - offsets.begin());
}

// ---- reading a notation without reading the rest of the paragraph ----
//
// The notation reader decodes and scans for numerals the whole text it is
// given, and a candidate may run to the end of a long paragraph. A notation
// at the start of the candidate, and everything the reader looks at to end
// it, lie in a short prefix, so the reader is given growing prefixes until
// the result provably cannot change with more text.

constexpr bool is_heading_char(char32_t c) {
  switch (c) {
    case U'条': case U'項': case U'号': case U'編': case U'章': case U'節': case U'款': case U'目': return true;
    default: return false;
  }
}

// Every character a numeral can hold (digits of all three kinds, 零, the
// units and the digit-group separators).
bool in_numeral_set(char32_t c) {
  return nm::digit_type(c) != nm::DigitType::None || nm::small_unit_value(c) != 0 ||
         nm::myriad_unit_exponent(c) != 0 || c == U'零' || c == U',' || c == U'．';
}

constexpr bool is_lead_mark(char32_t c) { return c == U'第' || c == U'の' || c == U'ノ' || c == U'ﾉ'; }

// Characters read at most by one level of item labels after the label
// start: an opening bracket, a roman numeral of at most fifteen letters, the
// closing character looked at; rounded up.
constexpr std::size_t kLabelReach = 24;
// A label reading without blanks (four levels) stays within this many
// characters.
constexpr std::size_t kLabelsWindow = 4 * kLabelReach + 32;
constexpr std::size_t kFirstWindow = 64;

// For a text starting with "第": the index of the heading character of the
// notation "第 [blanks] number [blanks] heading-character" that starts at
// 0, within `limit` characters; none when the text cannot start with a
// notation (the reader then finds none at 0 either: the number before the
// first heading character must reach back to the 第).
std::optional<std::size_t> heading_index(std::string_view text, std::size_t limit) {
  std::size_t byte = 0;
  std::size_t i = 0;
  auto next = [&]() -> std::optional<char32_t> {
    if (byte >= text.size() || i >= limit) return std::nullopt;
    const text_util::Utf8Char c = text_util::char_at(text, byte);
    byte += c.len;
    ++i;
    return c.cp;
  };
  next();  // 第
  auto c = next();
  while (c && text_util::is_blank_char(*c)) c = next();
  if (!c || !in_numeral_set(*c)) return std::nullopt;
  while (c && in_numeral_set(*c)) c = next();
  while (c && text_util::is_blank_char(*c)) c = next();
  if (!c || !is_heading_char(*c)) return std::nullopt;
  return i - 1;
}

// One past the last character that the reader looks at after a notation
// ending at `end`: a branch number or a lower level ("[第|の] number
// heading-character", blanks between) and, with item labels, one level of
// labels after blanks.
std::size_t reach_after(std::u32string_view w, std::size_t end, bool labels) {
  const std::size_t n = w.size();
  auto skip_blanks = [&](std::size_t i) {
    while (i < n && text_util::is_blank_char(w[i])) ++i;
    return i;
  };
  std::size_t i = skip_blanks(end);
  const std::size_t label_reach = i + kLabelReach;
  if (i < n && is_lead_mark(w[i])) i = skip_blanks(i + 1);
  while (i < n && in_numeral_set(w[i])) ++i;
  i = skip_blanks(i) + 1;
  return labels ? std::max(i, label_reach) : i;
}

// A prefix of a candidate: its bytes and whether it is the whole candidate.
struct Prefix {
  std::string_view text;
  bool whole = false;
};

// Reads the notation at the start of a candidate whose heading character is
// at `head`. `prefix(n)` gives the first n characters (all when fewer).
// The result is the reader's on the whole candidate.
template <class PrefixFn>
bool read_notation_at_start(NotationReader& parser, std::size_t head, const ProvisionLevel& provision_level,
                            const HeadingLevel& heading_level, PrefixFn&& prefix) {
  const bool labels = !parser.orders()[0].empty();
  std::size_t want = std::max(kFirstWindow, 2 * (head + 1));
  for (;;) {
    const Prefix p = prefix(want);
    // The first heading character lies inside every prefix tried, so a
    // failure (read backwards from it) is final.
    if (!parser.parse(p.text, provision_level, heading_level)) return false;
    if (p.whole) return true;
    const std::u32string chars = text_util::decode_chars(p.text);
    if (reach_after(chars, parser.match_start + parser.match_length, labels) < chars.size()) return true;
    want *= 2;
  }
}

// A character of the plain candidate: の, ノ, or one that is neither kana
// nor Japanese punctuation. Below U+3000 and among the unified ideographs no
// character is, so the kana classes are asked only for the others.
bool in_notation_run(char32_t c) {
  if (c < 0x3000 || (c >= 0x4E00 && c <= 0x9FFF)) return true;
  return c == U'の' || c == U'ノ' || utils::string_util::kana_class(c) == 2;
}

// The text from a "第" up to the next exclusion word, and the index of the
// heading character of the notation it starts with.
struct Candidate {
  std::size_t chars = 0;
  std::size_t head = 0;
};
std::optional<Candidate> candidate_at(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                      OffsetTable offsets) {
  // The exclusion-word tokens come in text order, so the first of the list
  // that starts at or after the position is the first by position.
  const auto& words = state.exclude_word_tokens;
  const auto next = std::partition_point(words.begin(), words.end(),
                                         [pos](const ArticleTextToken& t) { return t.offset < pos; });
  const std::size_t chars = char_count_of(offsets);
  const std::size_t end = next != words.end() && next->offset <= chars ? static_cast<std::size_t>(next->offset) : chars;
  const std::string_view cut = text.substr(offsets[pos], offsets[end] - offsets[pos]);
  Candidate c;
  c.chars = end - pos;
  const auto head = heading_index(cut, c.chars);
  if (!head) return std::nullopt;
  c.head = *head;
  return c;
}

// The main reader's notation at `pos`: the candidate is the run of
// kanji-like characters and の / ノ, cut before the next exclusion word.
bool read_main(ArticleTextParser& state, std::string_view text, std::size_t pos, OffsetTable offsets,
               const Candidate& candidate) {
  const std::size_t cut_chars = candidate.chars;
  const std::size_t base = offsets[pos];
  // Run of characters that may stand in a notation, counted lazily.
  std::size_t run = 0;
  bool run_ended = false;
  auto run_upto = [&](std::size_t limit) {
    while (!run_ended && run < limit) {
      if (pos + run >= char_count_of(offsets)) {
        run_ended = true;
        break;
      }
      const char32_t c = text_util::char_at(text, offsets[pos + run]).cp;
      if (!in_notation_run(c)) {
        run_ended = true;
        break;
      }
      ++run;
    }
    return run;
  };
  auto prefix = [&](std::size_t want) {
    const std::size_t a = run_upto(want);
    const std::size_t n = std::min({a, cut_chars, want});
    const bool whole = run_ended ? n == std::min(run, cut_chars) : n == cut_chars;
    return Prefix{text.substr(base, offsets[pos + n] - base), whole};
  };
  const ProvisionLevel provision_level = state.provision_limit();
  const HeadingLevel heading_level = state.heading_limit();
  return read_notation_at_start(state.main_parser, candidate.head, provision_level, heading_level, prefix) &&
         state.main_parser.match_start == 0 &&
         state.main_parser.match_length > 0;
}

// The 29 words one of which must follow a notation re-read with the item
// series (or nothing at all).
bool may_follow_reread(std::string_view rest) {
  static constexpr std::array<std::string_view, 29> kWords = {
      "に", "ニ", "の", "ノ", "を", "ヲ", "が", "ガ", "で", "デ", "から", "カラ", "乃至", "又は", "又ハ",
      "並びに", "並ビニ", "若しくは", "若シクハ", "及", "中", "ただし書", "タダシ書", "前段", "後段", "、", "（", "）",
      "\u3000"};
  if (rest.empty()) return true;
  return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return rest.starts_with(w); });
}

// The token of a notation read at `pos`.
ArticleTextToken notation_token(std::size_t pos, std::size_t covered, std::size_t linked, bool is_provision,
                                const numerals::position_key::PositionDetail* detail) {
  ArticleTextToken t = token_at(pos, covered, linked, TokenKind::Position, TokenKind::Position);
  t.law_part = LawPart::MainProvisions;
  t.position_kind = is_provision ? PositionKind::Provision : PositionKind::Heading;
  if (detail != nullptr && (is_provision ? detail->provision() != nullptr : detail->heading() != nullptr))
    t.position_detail = *detail;
  return t;
}

std::optional<ArticleTextToken> pos_key_plain(ArticleTextParser& state, std::string_view text, std::size_t pos,
                                              OffsetTable offsets, const Candidate& candidate) {
  if (!read_main(state, text, pos, offsets, candidate)) return std::nullopt;
  const NotationReader& p = state.main_parser;
  return notation_token(pos, p.match_length, p.limited_length, p.is_provision, &p.detail);
}

std::optional<ArticleTextToken> pos_key_alternate(ArticleTextParser& state, std::string_view text, std::size_t pos,
                                                  OffsetTable offsets, const Candidate& candidate, bool other_law) {
  if (!read_main(state, text, pos, offsets, candidate)) return std::nullopt;
  const NotationReader& main = state.main_parser;
  const std::size_t main_length = main.match_length;
  const bool main_is_provision = main.is_provision;
  std::optional<numerals::position_key::PositionDetail> main_heading;
  if (!main_is_provision && main.detail.heading() != nullptr) main_heading = main.detail;

  // The candidate up to the next exclusion word, without a "）" that closes
  // nothing opened in it; `dropped` is that character's index when it was
  // taken out of the prefix read.
  const std::size_t cut_chars = candidate.chars;
  constexpr std::size_t kNotDropped = static_cast<std::size_t>(-1);
  std::string buffer;
  std::size_t dropped = kNotDropped;
  auto prefix = [&](std::size_t want) {
    const std::size_t n = std::min(want, cut_chars);
    const std::string_view slice = text.substr(offsets[pos], offsets[pos + n] - offsets[pos]);
    buffer = article_text_helpers::drop_unopened_paren(slice);
    dropped = kNotDropped;
    if (buffer.size() != slice.size()) dropped = char_index_at(offsets, offsets[pos] + slice.find("）")) - pos;
    return Prefix{buffer, n == cut_chars};
  };
  NotationReader& alt = other_law ? state.other_law_parser : state.own_law_parser;
  const ProvisionLevel provision_level = state.provision_limit();
  const HeadingLevel heading_level = state.heading_limit();
  if (!read_notation_at_start(alt, candidate.head, provision_level, heading_level, prefix)) return std::nullopt;

  // Ends in the paragraph's characters: past the dropped "）" when the
  // notation reaches over it.
  auto in_text = [&](std::size_t end) { return dropped != kNotDropped && end > dropped ? end + 1 : end; };
  const std::size_t covered = in_text(alt.match_start + alt.match_length);
  const std::size_t linked = in_text(alt.match_start + alt.limited_length);
  if (alt.match_length <= main_length || covered == 0) return std::nullopt;
  if (!may_follow_reread(rest_from(text, offsets, pos + linked))) return std::nullopt;

  if (main_is_provision) return notation_token(pos, covered, linked, true, alt.is_provision ? &alt.detail : nullptr);
  return notation_token(pos, covered, linked, false, main_heading ? &*main_heading : nullptr);
}

}  // namespace

std::optional<ArticleTextToken> link_parsed_text(const ArticleTextParser& state, const LinkedText& source,
                                                 std::size_t pos, OffsetTable /*offsets*/) {
  const Link* found = nullptr;
  if (state.covered_links.data() == source.links.data() && state.covered_links.size() == source.links.size()) {
    if (pos < state.link_cover.size() && state.link_cover[pos] >= 0) found = &source.links[state.link_cover[pos]];
  } else {
    for (const Link& link : source.links) {
      if (link.offset <= pos && pos < link.offset + link.length) {
        found = &link;
        break;
      }
    }
  }
  if (found == nullptr) return std::nullopt;
  ArticleTextToken t = token_at(pos, found->length, found->length, TokenKind::LinkedText, TokenKind::LinkedText);
  // The link itself when the text's links are held for its tokens; a copy
  // shared by the token's copies otherwise.
  t.law_link = source.owner ? std::shared_ptr<const Link>(source.owner, found) : std::make_shared<const Link>(*found);
  return t;
}

std::optional<ArticleTextToken> quoted_text(const ArticleTextParser& /*state*/, const LinkedText& source,
                                            std::size_t pos, OffsetTable offsets) {
  static constexpr std::string_view kOpen = "「";
  static constexpr std::string_view kClose = "」";
  const std::string_view text = source.text;
  const std::string_view rest = rest_from(text, offsets, pos);
  if (!rest.starts_with(kOpen)) return std::nullopt;
  // Both brackets share their first two bytes; nested quotations count.
  std::size_t end = char_count_of(offsets);
  std::size_t depth = 1;
  for (std::size_t b = offsets[pos] + kOpen.size(); (b = text.find(kOpen.substr(0, 2), b)) != std::string_view::npos;) {
    const std::string_view at = text.substr(b, 3);
    if (at == kOpen) {
      ++depth;
    } else if (at == kClose && --depth == 0) {
      end = char_index_at(offsets, b) + 1;
      break;
    }
    b += 2;
  }
  const std::size_t length = end - pos;
  return token_at(pos, length, length, TokenKind::PlainText, TokenKind::None);
}

std::optional<ArticleTextToken> supplementary(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                              OffsetTable offsets, bool alternate, bool other_law) {
  if (!rest_from(source.text, offsets, pos).starts_with("附則") || pos + 2 >= char_count_of(offsets))
    return std::nullopt;
  const auto inner = pos_key(state, source, pos + 2, offsets, alternate, other_law);
  if (!inner) return std::nullopt;
  ArticleTextToken t =
      token_at(pos, 2 + inner->linked_length, 2 + inner->linked_length, TokenKind::Supplementary, TokenKind::Position);
  t.law_part = LawPart::OriginalSupplementary;
  t.position_detail = inner->position_detail;
  t.position_kind = inner->position_kind;
  t.heading_level = inner->heading_level;
  t.provision_level = inner->provision_level;
  article_text_helpers::each_item_suffix(source.text, t, offsets);
  return t;
}

std::optional<ArticleTextToken> pos_key(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                        OffsetTable offsets, bool alternate, bool other_law) {
  const std::string_view text = source.text;
  if (!article_text_helpers::is_ordinal_mark_at(text, offsets, pos)) return std::nullopt;
  const auto candidate = candidate_at(state, text, pos, offsets);
  if (!candidate) return std::nullopt;
  auto t = alternate ? pos_key_alternate(state, text, pos, offsets, *candidate, other_law)
                     : pos_key_plain(state, text, pos, offsets, *candidate);
  if (t) article_text_helpers::each_item_suffix(text, *t, offsets);
  return t;
}

std::optional<ArticleTextToken> paren(const ArticleTextParser& /*state*/, const LinkedText& source, std::size_t pos,
                                      OffsetTable offsets) {
  const std::string_view rest = rest_from(source.text, offsets, pos);
  if (rest.starts_with("（")) return token_at(pos, 1, 1, TokenKind::OpenParen, TokenKind::None);
  if (rest.starts_with("）")) return token_at(pos, 1, 1, TokenKind::CloseParen, TokenKind::None);
  return std::nullopt;
}

std::optional<ArticleTextToken> proviso(const ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                        OffsetTable offsets, const std::vector<std::string>& words) {
  const std::string_view rest = rest_from(source.text, offsets, pos);
  if (rest.empty()) return std::nullopt;
  auto make = [&](std::size_t length, std::size_t linked) {
    ArticleTextToken t = token_at(pos, length, linked, TokenKind::Proviso, TokenKind::Proviso);
    t.law_part = LawPart::MainProvisions;
    return t;
  };
  for (const std::string& w : words) {
    if (w.empty()) break;
    if (rest.starts_with(w)) {
      const std::size_t n = text_util::char_count(w);
      return make(n, state.suffix_joins_link ? n : 0);
    }
  }
  if (rest.starts_with("の表")) return make(2, 0);
  // A part of an article the configuration does not list narrows the
  // reference before it without joining its link.
  if (const std::size_t part = citation::part_of_article_at(rest); part != 0)
    return make(text_util::char_count(rest.substr(0, part)), 0);
  return std::nullopt;
}

std::optional<ArticleTextToken> other_text(const ArticleTextParser& /*state*/, const LinkedText& source,
                                           std::size_t pos, OffsetTable offsets) {
  if (source.text.empty() || pos >= char_count_of(offsets)) return std::nullopt;
  return token_at(pos, 1, 1, TokenKind::PlainText, TokenKind::None);
}

std::optional<ArticleTextToken> item_continuation(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                                  OffsetTable offsets, std::size_t prev_index, bool other_law,
                                                  std::span<const ArticleTextToken> tokens) {
  const std::size_t chars = char_count_of(offsets);
  if (source.text.empty() || tokens.empty() || pos >= chars || prev_index >= tokens.size()) return std::nullopt;
  const ArticleTextToken* prev = &tokens[prev_index];
  const TokenKind kind = prev->token_type;
  if ((kind == TokenKind::Conjunction || kind == TokenKind::RangeTo || kind == TokenKind::RangeFrom) && prev->inherited_token_index >= 0) {
    const auto named = static_cast<std::size_t>(prev->inherited_token_index);
    if (named >= tokens.size()) return std::nullopt;
    prev = &tokens[named];
  }

  const TokenKind type = prev->token_type;
  bool continues = false;
  if (type == TokenKind::Supplementary || type == TokenKind::Position) {
    const auto* provision = prev->position_detail ? prev->position_detail->provision() : nullptr;
    continues = prev->position_kind == PositionKind::Provision &&
                (provision == nullptr || provision->provision.item_number != 0 || provision->subitem1 != 0 || provision->subitem2 != 0 ||
                 provision->subitem3 != 0 || provision->subitem4 != 0);
  } else if (type == TokenKind::Current || type == TokenKind::Previous || type == TokenKind::Next ||
             type == TokenKind::SameProvision) {
    continues = (!prev->position_kind || prev->position_kind == PositionKind::Provision) &&
                (!prev->provision_level || prev->provision_level == ProvisionLevel::Item);
  }
  if (!continues) return std::nullopt;

  // Labels are read without blanks between them, four levels of at most
  // kLabelReach characters each: a window of the text holds all they read.
  const std::size_t end = std::min(chars, pos + kLabelsWindow);
  const std::u32string window =
      text_util::decode_chars(source.text.substr(offsets[pos], offsets[end] - offsets[pos]));
  NotationReader& parser = other_law ? state.other_law_parser : state.own_law_parser;
  const auto labels = position::read_item_subdivision(window, 0, parser.orders(), state.provision_limit());
  if (!labels) return std::nullopt;
  const auto& d = labels->detail;
  if (d.provision.item_number == 0 && d.subitem1 == 0 && d.subitem2 == 0 && d.subitem3 == 0 && d.subitem4 == 0)
    return std::nullopt;
  ArticleTextToken t = token_at(pos, labels->length, labels->recorded_length, TokenKind::Position, TokenKind::Position);
  t.position_detail = numerals::position_key::PositionDetail{d};
  t.position_kind = PositionKind::Provision;
  t.provision_level = ProvisionLevel::Item;
  t.law_part = LawPart::MainProvisions;
  return t;
}

}  // namespace law_links::article_text_recognisers
