/*
 * Matches fixed wording at one position of a paragraph and turns it into a token. Each recogniser
 * cuts the text at the position through the offset table, compares its start with literal words, a
 * pattern or a given list, and returns nothing when none fits. Words that name a level go through
 * one shared step that fills in the level, applies the parser's limits and sets the law part.
 * Sizes of the cut text are UTF-8 bytes, three for each kanji or kana, while token lengths are
 * characters. The parser state is only read, so the caller decides the order of the attempts.
 */
#include "law-links/engine/relative_reference_recognisers.hpp"

#include <algorithm>
#include <array>

#include "law-links/numerals/number_matcher.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::relative_reference_recognisers {

namespace {

namespace text_util = numerals::text_util;
using article_text_helpers::rest_from;
using article_notation::apply_heading_level;

// A blank token at `pos` covering `length` characters.
ArticleTextToken token_at(std::size_t pos, std::size_t length, TokenKind type, TokenKind process) {
  // The length is passed twice, so the token's length and linked length start out equal.
  return article_text_helpers::token_at(pos, length, length, type, process);
}

// Only these two styles allow 前…, 次…, この… and 本…. The recognisers for 同…, range words and
// conjunctions do not ask, so they work in every style.
bool style_reads_relative(const ArticleTextParser& state) {
  return state.style() == NumberingStyle::Other || state.style() == NumberingStyle::Horizontal;
}

// Level fields from the word's last character, the limit check and the part
// of the law every relative reference names.
std::optional<ArticleTextToken> leveled(const ArticleTextParser& state, ArticleTextToken token, std::string_view word) {
  // Must come before the limit check, which reads the kind and level set here; a token still
  // without them would pass any limit. Despite the function's name it serves provision levels too:
  // 前条 becomes a Provision token at Article.
  apply_heading_level(token, word);
  if (!within_level_limit(state, token)) return std::nullopt;
  token.law_part = LawPart::MainProvisions;
  return token;
}

// The first of the words that `rest` starts with.
template <std::size_t N>
std::optional<std::string_view> first_prefix(std::string_view rest, const std::array<std::string_view, N>& words) {
  // Table order decides, so a word that begins another one would have to stand after it. In the
  // tables used here no word begins another. The view returned points at the table's literal, not
  // at the text.
  for (std::string_view w : words)
    if (rest.starts_with(w)) return w;
  return std::nullopt;
}

}  // namespace

const platform::regex::Regex& prev_next_pattern() {
  // Compiled on the first call and kept for the life of the program, so the reference handed out
  // stays valid.
  static const platform::regex::Regex re = platform::regex::Regex::fixed(PREV_NEXT_PATTERN);
  return re;
}

// A deeper level compares greater. With the provision limit at Paragraph, 前項 passes and 前号 (Item)
// is dropped. Each family is checked against its own limit only, and a token without a kind or
// level passes.
bool within_level_limit(const ArticleTextParser& state, const ArticleTextToken& token) {
  if (token.position_kind == PositionKind::Heading && token.heading_level)
    return state.heading_limit() >= *token.heading_level;
  if (token.position_kind == PositionKind::Provision && token.provision_level)
    return state.provision_limit() >= *token.provision_level;
  return true;
}

std::optional<ArticleTextToken> prev_next_each(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                               OffsetTable offsets) {
  if (!style_reads_relative(state)) return std::nullopt;
  const std::string_view rest = rest_from(text, offsets, pos);
  // Nine bytes are three characters, the length of 前各号. 次の各号 has four, hence the separate test for
  // 12 below.
  if (rest.size() < 9) return std::nullopt;
  static constexpr std::array<std::string_view, 3> kPrev = {"前各条", "前各項", "前各号"};
  static constexpr std::array<std::string_view, 1> kNext = {"次の各号"};
  auto word = first_prefix(rest, kPrev);
  if (!word && rest.size() >= 12) word = first_prefix(rest, kNext);
  if (!word) return std::nullopt;
  const bool prev = word->starts_with("前");
  const TokenKind type = prev ? TokenKind::Previous : TokenKind::Next;
  ArticleTextToken t = token_at(pos, text_util::char_count(*word), type, type);
  // Count 0 marks the 各 forms, as against 1 for a plain 前条. prev_next_count cannot take these
  // words as well, since neither 各 nor の fits its pattern after the first character.
  t.relative_pos_count = 0;
  return leveled(state, std::move(t), *word);
}

std::optional<ArticleTextToken> prev_next_count(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                                OffsetTable offsets) {
  if (!style_reads_relative(state)) return std::nullopt;
  const std::string_view rest = rest_from(text, offsets, pos);
  // This cheap test spares the pattern at the positions that start with neither character, which
  // matters because the recogniser is tried at position after position.
  if (rest.size() < 3 || !(rest.starts_with("前") || rest.starts_with("次"))) return std::nullopt;
  platform::regex::Groups groups;
  if (!prev_next_pattern().find(rest, 0, groups)) return std::nullopt;
  const std::string_view whole = groups.text(0);
  const TokenKind type = rest.starts_with("前") ? TokenKind::Previous : TokenKind::Next;
  ArticleTextToken t = token_at(pos, text_util::char_count(whole), type, type);
  // With no numeral written the count is 1. For 前二条 group 1 is 二, which gives count 2 and length
  // 3. A numeral that is_whole_number cannot read leaves the count at 1, and the token is still
  // made.
  t.relative_pos_count = 1;
  if (groups.participated(1)) {
    if (const auto n = numerals::number_matcher::is_whole_number(groups.text(1)))
      t.relative_pos_count = static_cast<std::uint64_t>(*n);
  }
  auto out = leveled(state, std::move(t), groups.text(2));
  // Runs after the limit check, so the limit has been applied to the level of 条 and not to the 号
  // of the suffix. 前条各号 grows from 2 to 4 characters and stays at Article.
  if (out) article_text_helpers::each_item_suffix(text, *out, offsets);
  return out;
}

std::optional<ArticleTextToken> same_law(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                         OffsetTable offsets, const std::vector<std::string>& words) {
  const std::string_view rest = rest_from(text, offsets, pos);
  if (rest.empty()) return std::nullopt;
  const std::string* word = nullptr;
  for (const std::string& w : words) {
    // Every text starts with the empty string, so an empty word would match with length 0. It ends
    // the search instead, and words after it are not tried.
    if (w.empty()) return std::nullopt;
    if (rest.starts_with(w)) {
      word = &w;
      break;
    }
  }
  if (word == nullptr) return std::nullopt;
  static constexpr std::array<std::string_view, 3> kRelatedSuffixes = {"施行令", "施行規則", "施行細則"};
  // The suffix has to follow the word directly. 同法施行規則 is 2 + 4 = 6 characters and becomes
  // SameLawRelated; the process type is SameLaw with or without a suffix.
  const auto suffix = first_prefix(rest.substr(word->size()), kRelatedSuffixes);
  const std::size_t length = text_util::char_count(*word) + (suffix ? text_util::char_count(*suffix) : 0);
  ArticleTextToken t = token_at(pos, length, suffix ? TokenKind::SameLawRelated : TokenKind::SameLaw,
                                TokenKind::SameLaw);
  t.law_part = LawPart::MainProvisions;
  for (const config::SameLawWord& d : state.same_law_word_list()) {
    // Compares the exact spelling, so a record written with spaces around its word is not found by
    // the trimmed word. The token is then returned without a record.
    if (d.linked_text == *word) {
      t.same_law_word = d;
      break;
    }
  }
  return t;
}

std::optional<ArticleTextToken> same_provision(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                               OffsetTable offsets) {
  const std::string_view rest = rest_from(text, offsets, pos);
  if (rest.size() < 6) return std::nullopt;
  // 同 and a level character: 同編 … 同号.
  const std::string_view word = rest.substr(0, 6);
  // The six bytes are two characters: 同 and, from byte 3, the one that must be a level character.
  // 同意 fails here.
  if (!word.starts_with("同") || std::find(kLevelChars.begin(), kLevelChars.end(), word.substr(3)) == kLevelChars.end())
    return std::nullopt;
  auto out = leveled(state, token_at(pos, 2, TokenKind::SameProvision, TokenKind::SameProvision), word);
  if (out) article_text_helpers::each_item_suffix(text, *out, offsets);
  return out;
}

std::optional<ArticleTextToken> curr(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                     OffsetTable offsets) {
  if (!state.recognise_current_references || !style_reads_relative(state)) return std::nullopt;
  const std::string_view rest = rest_from(text, offsets, pos);
  static constexpr std::array<std::string_view, 8> kThisWords = {"この編", "この章", "この節", "この款",
                                                            "この目", "この条", "この項", "この号"};
  static constexpr std::array<std::string_view, 8> kPresentWords = {"本編", "本章", "本節", "本款",
                                                           "本目", "本条", "本項", "本号"};
  std::optional<std::string_view> word;
  // The この words take nine bytes and the 本 words six, so 本条 at the very end of a text is still
  // tried. No 各号 suffix is read here: 本号各号 gives a token for 本号 alone.
  if (rest.size() >= 9) word = first_prefix(rest, kThisWords);
  if (!word && rest.size() >= 6) word = first_prefix(rest, kPresentWords);
  if (!word) return std::nullopt;
  return leveled(state, token_at(pos, text_util::char_count(*word), TokenKind::Current, TokenKind::Current), *word);
}

std::optional<ArticleTextToken> range_word(const ArticleTextParser& /*state*/, std::string_view text, std::size_t pos,
                                           OffsetTable offsets) {
  const std::string_view rest = rest_from(text, offsets, pos);
  if (rest.size() < 6) return std::nullopt;
  // A range start carries no process type, unlike まで, whose process type is RangeTo as well.
  if (rest.starts_with("から") || rest.starts_with("乃至")) return token_at(pos, 2, TokenKind::RangeFrom, TokenKind::None);
  // 乃至 in kana; ないしは is "or", a joiner.
  if (rest.starts_with("ないし") && !rest.substr(std::string_view("ないし").size()).starts_with("は"))
    return token_at(pos, 3, TokenKind::RangeFrom, TokenKind::None);
  if (rest.starts_with("まで")) return token_at(pos, 2, TokenKind::RangeTo, TokenKind::RangeTo);
  return std::nullopt;
}

std::optional<ArticleTextToken> conjunction_word(const ArticleTextParser& /*state*/, std::string_view text,
                                                 std::size_t pos, OffsetTable offsets,
                                                 const std::vector<config::ConjunctionWord>& list) {
  auto found = article_text_helpers::find_conjunction(text, pos, list, offsets);
  if (!found) return std::nullopt;
  // The length has to be counted before the record is moved into the token, because the move may
  // leave its text empty.
  ArticleTextToken t = token_at(pos, text_util::char_count(found->text), TokenKind::Conjunction, TokenKind::None);
  t.conjunction_word = std::move(*found);
  return t;
}

}  // namespace law_links::relative_reference_recognisers
