/*
 * Reads a statement from left to right: date_matcher supplies date and numeral tokens, the first
 * date fixes the start, find_kind matches the law kind after it, and the plain numerals that
 * follow form the law number. The position p passes from step to step and counts characters, as
 * the tokens do. Once a date is found, problems add error marks and parsing goes on. With a kind
 * but no accepted number, the month and day serve as the number if both are known.
 */
#include "law-links/numerals/promulgation_statement.hpp"

#include <algorithm>
#include <limits>

#include "law-links/numerals/date_matcher.hpp"
#include "law-links/numerals/text_util.hpp"

namespace numerals::promulgation_statement {

namespace {

using date_matcher::DateToken;

// ・ and ， are read as 、 in kind names.
constexpr char32_t normalise(char32_t c) { return c == 0x30FB || c == 0xFF0C ? char32_t{0x3001} : c; }

// The half-width ﾉ is not accepted here, so it ends the number phrase.
constexpr bool is_branch_separator(char32_t c) {
  return c == U'-' || c == 0xFF0D || c == 0x2015 || c == 0x2010 || c == U'の' || c == U'ノ';
}

// A numeral's value as a law-code number; values that do not fit saturate,
// so the record's own check refuses them.
std::uint32_t law_number(std::int64_t v) {
  // For example, 99999999999 becomes 4294967295. The comparison comes before the cast, which would
  // otherwise wrap large values.
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return v < 0 || v > std::int64_t{kMax} ? kMax : static_cast<std::uint32_t>(v);
}

}  // namespace

// The root must exist before the loop, as each name starts there. Nodes are linked by index
// because trie_ may reallocate as it grows.
PromulgationStatementParser::PromulgationStatementParser(const std::vector<LawKindEntry>& kinds) : trie_(1) {
  for (const LawKindEntry& k : kinds) {
    std::uint32_t node = 0;
    for (const char32_t c : text_util::decode_chars(k.name)) {
      const auto [it, added] = trie_[node].children.try_emplace(normalise(c), static_cast<std::uint32_t>(trie_.size()));
      if (added) trie_.emplace_back();
      node = it->second;
    }
    // A name given twice ends at the same node, so configuration order decides which code comes
    // first.
    trie_[node].codes.push_back(k.code);
  }
}

// Follows the trie as far as the text allows and keeps the last node that ends a name, so a longer
// name that breaks off falls back to a shorter one. The codes pointer refers into trie_ and must
// not outlive the parser.
std::optional<PromulgationStatementParser::KindFound> PromulgationStatementParser::find_kind(std::u32string_view text,
                                                                                             std::size_t pos) const {
  std::optional<KindFound> found;
  std::uint32_t node = 0;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const auto it = trie_[node].children.find(normalise(text[i]));
    if (it == trie_[node].children.end()) break;
    node = it->second;
    if (!trie_[node].codes.empty()) found = KindFound{i + 1 - pos, &trie_[node].codes};
  }
  return found;
}

std::optional<PromulgationStatementResult> PromulgationStatementParser::parse(std::string_view text) {
  match_start = 0;
  match_length = 0;
  if (text.empty()) return std::nullopt;
  const auto tokens = date_matcher::find_dates(text);
  if (!tokens) return std::nullopt;
  PromulgationStatementResult r;
  // Precision 0 marks a plain numeral, so numerals ahead of the date are passed over.
  const auto date_token =
      std::find_if(tokens->begin(), tokens->end(), [](const DateToken& t) { return t.precision != 0; });
  if (date_token == tokens->end()) {
    r.errors.push_back(kNoDate);
    return r;
  }
  const text_util::CharText t(text);
  const std::size_t n = t.size();

  // The date, then the law kind after it.
  std::int64_t date = date_token->to_era_date_number(false);
  r.start = date_token->char_start;
  match_start = r.start;
  std::size_t p = date_token->char_start + date_token->char_len;
  if (const std::size_t q = t.skip_blanks(p); q < n) p = q;
  auto kind = find_kind(t.chars, p);
  if (!kind && date_token->precision == 2 && p < n && t[p] == U'日') {
    // A blank day (‹１２月　日›) counts as the first.
    p = t.skip_blanks(p + 1);
    kind = find_kind(t.chars, p);
    // An absent day is held as 99, so 5031299 becomes 5031201. The value -1 means there is no era
    // date and is left alone.
    if (date != -1) date -= 98;
  }
  r.date_text = t.slice(r.start, p);
  if (kind) {
    r.kind_codes = *kind->codes;
    if (r.kind_codes.size() > 1) r.errors.push_back(kManyCodes);
    r.law_code.kind_code = r.kind_codes.front();
    r.kind_text = t.slice(p, p + kind->length);
    p += kind->length;
  } else {
    r.errors.push_back(kNoKind);
    r.law_code.kind_code = default_kind_code;
  }

  // The number phrase: the first numeral from p, with 第 before it, 号 after
  // it and branch numbers after - ‐ ― － の ノ.
  std::vector<std::int64_t> numbers;
  // Stays right after the kind unless a number is accepted, so a refused numeral does not lengthen
  // the statement.
  std::size_t end = p;
  const auto first = std::find_if(tokens->begin(), tokens->end(),
                                  [&](const DateToken& tok) { return tok.precision == 0 && tok.char_start >= p; });
  if (first != tokens->end()) {
    bool ordinal_mark_seen = false;
    std::size_t phrase = p;
    if (first->char_start != p) {
      std::size_t i = first->char_start;
      while (i > p && t.blank(i - 1)) --i;
      if (i > p && t[i - 1] == U'第') {
        ordinal_mark_seen = true;
        std::size_t j = i - 1;
        while (j > p && t.blank(j - 1)) --j;
        phrase = j;
      } else if (i > p) {
        // One character of the other text is kept, so 条例により５人 gives り５.
        phrase = i - 1;
      }
    }
    const bool at_kind = phrase == p;
    std::size_t cur_end = first->char_start + first->char_len;
    if (cur_end == n) {
      r.number_text = t.slice(phrase, n);
      if (!ordinal_mark_seen && !at_kind) {
        r.errors.push_back(kBareNumber);
      } else {
        numbers.push_back(first->value);
        end = n;
        if (!at_kind) r.errors.push_back(kTextBeforeNumber);
      }
    } else {
      if (!at_kind) r.errors.push_back(kTextBeforeNumber);
      numbers.push_back(first->value);
      bool number_mark_seen = false;
      std::size_t last = cur_end;
      // Each round tries to attach the next token as a branch number, up to five numbers in all. 号
      // is taken once: in 第１２号の２号 it follows １２, so the phrase ends at ２.
      for (auto cur = first; numbers.size() < 5;) {
        const auto next = cur + 1;
        if (next == tokens->end() || next->precision != 0) {
          if (!number_mark_seen && cur_end < n && t[cur_end] == U'号') number_mark_seen = true, last = cur_end + 1;
          break;
        }
        std::size_t pos = cur_end;
        if (pos < n && t[pos] == U'号') {
          if (number_mark_seen) break;
          number_mark_seen = true;
          last = ++pos;
        }
        if (pos >= n || !is_branch_separator(t[pos]) || next->char_start != pos + 1) break;
        numbers.push_back(next->value);
        cur = next;
        cur_end = last = next->char_start + next->char_len;
      }
      r.number_text = t.slice(phrase, last);
      // Such a numeral is dropped, and the record falls back to the date.
      if (!ordinal_mark_seen && !number_mark_seen && numbers.size() == 1 && !at_kind) {
        r.errors.push_back(kBareNumber);
        numbers.clear();
      } else {
        end = last;
      }
    }
  }
  r.length = end - r.start;
  match_length = r.length;

  // The law-code record.
  law_code::LawCode& code = r.law_code;
  code.era_date = static_cast<std::uint32_t>(date);
  if (!numbers.empty()) {
    code.numbers.clear();
    for (const std::int64_t v : numbers) code.numbers.push_back(law_number(v));
    code.number_type = code.numbers.front() < 10000 ? 1 : 2;
    code.branch = code.number_type == 1 && code.numbers.size() > 1;
  } else if (kind) {
    // The last four digits are month and day, with 99 for an absent one: 5031224 gives the number
    // 1224, while 5031299 is refused.
    if (code.era_date % 100 == 99 || code.era_date / 100 % 100 == 99) {
      r.errors.push_back(kIncompleteDate);
    } else {
      code.set_numbers(code.era_date % 10000, {});
      code.number_type = 3;
    }
  } else {
    r.errors.push_back(kNothingAfterDate);
  }
  return r;
}

// The marks parse adds run from 1 to 7, so for its results this is true exactly when there are
// none.
bool all_zero(const std::vector<std::uint8_t>& marks) {
  return std::all_of(marks.begin(), marks.end(), [](std::uint8_t m) { return m == 0; });
}

}  // namespace numerals::promulgation_statement
