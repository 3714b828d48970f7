/*
 * Text helpers that work partly on UTF-8 bytes and partly on UTF-32 characters: kana classes,
 * bracket matching, searches with signed positions, and comma replacement. The UTF-32 searches
 * take and return std::int32_t positions, with -1 for no result and a negative start read as 0.
 * Brackets can be paired in two ways: match_bracket scans from one opening, while Brackets pairs a
 * whole text in one pass. Both count brackets of one kind without regard to the others.
 */
#include "law-links/engine/string_util.hpp"

#include <algorithm>
#include <array>

#include "law-links/numerals/text_util.hpp"
#include "platform/text/utf8.hpp"

namespace law_links::utils::string_util {

namespace text_util = numerals::text_util;

namespace {

// The katakana and punctuation of class 1, as one sorted table.
constexpr auto kKanaSet = [] {
  // The size must equal the number of characters added below, 63 in all. A spare slot would stay 0
  // and make U+0000 a member of the set.
  std::array<char32_t, 8 + (0x30AB - 0x30A1 + 1) + 15 + (0x30CF - 0x30CA + 1) + 4 + (0x30ED - 0x30DE + 1) + 3> set{};
  std::size_t n = 0;
  for (char32_t c : {U'、', U'。', U'「', U'」', U'゛', U'゜', U'・', U'ー'}) set[n++] = c;
  for (char32_t c = 0x30A1; c <= 0x30AB; ++c) set[n++] = c;
  for (char32_t c : {U'キ', U'ク', U'ケ', U'コ', U'サ', U'シ', U'ス', U'セ', U'ソ', U'タ', U'チ', U'ッ', U'ツ', U'テ', U'ト'})
    set[n++] = c;
  for (char32_t c = 0x30CA; c <= 0x30CF; ++c) set[n++] = c;
  for (char32_t c : {U'ヒ', U'フ', U'ヘ', U'ホ'}) set[n++] = c;
  for (char32_t c = 0x30DE; c <= 0x30ED; ++c) set[n++] = c;
  for (char32_t c : {U'ワ', U'ヲ', U'ン'}) set[n++] = c;
  // The groups are not added in code order (ー comes before ァ), and the binary search needs them
  // sorted.
  std::sort(set.begin(), set.end());
  return set;
}();

// A text of exactly one character of the kana set.
bool in_kana_set(std::string_view one) {
  std::size_t i = 0;
  char32_t cp = 0;
  std::size_t len = 0;
  // A length short of the whole text means more than one character, which is refused like
  // undecodable input.
  if (one.empty() || !platform::text::decode_utf8(one, i, cp, len) || len != one.size()) return false;
  return std::binary_search(kKanaSet.begin(), kKanaSet.end(), cp);
}

// A voiced or semi-voiced hiragana from か to ぽ without its mark.
char32_t without_voicing(char32_t c) {
  // Plain and voiced letters alternate from か (304B), so an odd distance marks a voiced one: が is
  // 1 away and becomes か, き is 2 away and stays.
  if (c >= 0x304C && c <= 0x3062) return (c - 0x304B) % 2 == 1 ? c - 1 : c;     // が … ぢ
  // The small っ at 3063 shifts the alternation, so these three are listed by hand.
  if (c == 0x3065 || c == 0x3067 || c == 0x3069) return c - 1;                   // づ で ど
  // Here letters come in threes from は (306F): ぱ is 2 away and steps back 2 to は, while ひ is 3
  // away and stays.
  if (c >= 0x3070 && c <= 0x307D) return c - (c - 0x306F) % 3;                   // ば ぱ … ぼ ぽ
  return c;
}

char32_t closing_of(char32_t open) {
  switch (open) {
    case U'(': return U')';
    case U'「': return U'」';
    case U'『': return U'』';
    case U'〔': return U'〕';
    case U'（': return U'）';
    case U'［': return U'］';
    case U'｛': return U'｝';
    default: return 0;
  }
}

std::int32_t index_or_none(std::size_t i) {
  return i == std::u32string_view::npos ? -1 : static_cast<std::int32_t>(i);
}

}  // namespace

// Returns 1 for characters of the set, 0 for those that enter it once converted from hiragana, and
// 2 for the rest. が loses its mark first, is not in the set as か, but is as カ, and so gives 0.
int kana_class(char32_t c) {
  std::string one;
  platform::text::append_utf8(one, without_voicing(c));
  if (in_kana_set(text_util::half_width_kana_to_full_width(one))) return 1;
  if (in_kana_set(text_util::hiragana_to_katakana(one))) return 0;
  return 2;
}

std::int32_t match_bracket(std::u32string_view text, std::int32_t start, char32_t open) {
  const char32_t close = closing_of(open);
  if (close == 0) return -1;
  const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
  std::size_t c = text.find(close, from);
  if (c == std::u32string_view::npos) return -1;
  // Openings strictly between `start` and the first closing.
  const std::size_t counted_from = start < 0 ? 0 : from + 1;
  auto opens_between = [&](std::size_t a, std::size_t b) {
    // When text[start] is itself the closing, a lies past b, and the count would get a reversed
    // range.
    return a >= b ? std::size_t{0} : static_cast<std::size_t>(std::count(text.begin() + a, text.begin() + b, open));
  };
  std::size_t n = opens_between(counted_from, c);
  // n is the number of inner openings still to be closed before c can be the match. In "(a(b)c)"
  // from 0, the first closing is at 4 with n = 1; the next, at 6, brings n to 0 and is the result.
  while (n > 0) {
    const std::size_t next = text.find(close, c + 1);
    if (next == std::u32string_view::npos) return -1;
    n += opens_between(c + 1, next);
    c = next;
    --n;
  }
  return static_cast<std::int32_t>(c);
}

std::int32_t find_from(std::u32string_view text, std::u32string_view word, std::int32_t start) {
  const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
  // Handled apart because find would accept an empty word at the very end of the text, where this
  // returns -1.
  if (word.empty()) return from < text.size() ? static_cast<std::int32_t>(from) : -1;
  return index_or_none(text.find(word, from));
}

std::int32_t rfind_until(std::u32string_view text, std::u32string_view word, std::int32_t end) {
  if (end < 0 || text.empty()) return -1;
  // end is inclusive and bounds the whole match, not just its start: "ab" in "ababab" with end 3
  // is found at 2. The empty text was turned away above, so size() - 1 cannot wrap.
  const std::size_t last = std::min(static_cast<std::size_t>(end), text.size() - 1);
  if (word.empty()) return static_cast<std::int32_t>(last);
  return index_or_none(text.substr(0, last + 1).rfind(word));
}

std::int32_t find_char_from(std::u32string_view text, std::int32_t start, char32_t c) {
  return index_or_none(text.find(c, start < 0 ? 0 : static_cast<std::size_t>(start)));
}

std::string commas_to_ideographic(std::string_view text) {
  constexpr std::string_view kIdeographicComma = "、";
  constexpr std::string_view kWideComma = "，";
  std::string out;
  // Both replacements write three bytes, but an ASCII comma occupied one, so the result can
  // outgrow the input.
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ',') {
      out += kIdeographicComma;
      ++i;
    } else if (text.substr(i).starts_with(kWideComma)) {
      out += kIdeographicComma;
      i += kWideComma.size();
    } else {
      // Copying byte by byte keeps other characters whole, since in UTF-8 neither comma can match
      // in the middle of another character.
      out += text[i++];
    }
  }
  return out;
}

bool starts_with_any(std::string_view text, const std::vector<std::string>& words) {
  // An empty text gives false even if words holds an empty string, which would match any other
  // text.
  if (text.empty()) return false;
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return text.starts_with(w); });
}

// Entries are written at the position of an opening; closings, unclosed openings and other
// characters keep -1.
Brackets::Brackets(std::u32string_view text) : match_(text.size(), -1) {
  // One stack per kind lets different kinds cross: in "(「)」" 0 pairs with 2 and 1 with 3.
  std::vector<std::int32_t> round, full, quote, inner_quote, shell, square, curly;
  const auto close = [this](std::vector<std::int32_t>& open, std::int32_t at) {
    // A closing with nothing open is ignored and does not disturb later pairs.
    if (open.empty()) return;
    match_[static_cast<std::size_t>(open.back())] = at;
    open.pop_back();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto at = static_cast<std::int32_t>(i);
    switch (text[i]) {
      case U'(': round.push_back(at); break;
      case U'（': full.push_back(at); break;
      case U'「': quote.push_back(at); break;
      case U'『': inner_quote.push_back(at); break;
      case U'〔': shell.push_back(at); break;
      case U'［': square.push_back(at); break;
      case U'｛': curly.push_back(at); break;
      case U')': close(round, at); break;
      case U'）': close(full, at); break;
      case U'」': close(quote, at); break;
      case U'』': close(inner_quote, at); break;
      case U'〕': close(shell, at); break;
      case U'］': close(square, at); break;
      case U'｝': close(curly, at); break;
      default: break;
    }
  }
}

}  // namespace law_links::utils::string_util
