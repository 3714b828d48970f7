/*
 * Finds the dates and numerals of a Japanese text and turns dates into comparable era date
 * numbers. A search first marks all numerals, then grows a date around each free 年, to the left
 * over the year and an era name and to the right over month and day, and last searches the gaps
 * between dates again for numerals with fractions. The owner of each character is the shared state
 * that keeps tokens from overlapping. An era found in the text is kept in the token; a year
 * without one is matched to its era when the number is asked for.
 */
#include "law-links/numerals/date_matcher.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "law-links/numerals/era_date.hpp"
#include "law-links/numerals/text_util.hpp"

namespace numerals::date_matcher {

namespace {

namespace nm = numerals::number_matcher;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Clamps instead of overflowing. A sum can overflow only when both operands have the same sign, so
// the sign of `b` tells which limit was passed.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}
// Neither operand is zero when a product overflows, so equal signs mean it ran past the top and
// different signs past the bottom.
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) == (b < 0) ? kMax : kMin;
  return r;
}

// Reads the leading digits and answers 0 when there are none, because from_chars leaves `v` alone
// on failure. An empty piece of a short start date therefore counts as 0.
std::int64_t read_int(std::string_view s) {
  std::int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

using text_util::CharText;

// `era` points into the static table of era_table(), which is never changed after it is built. The
// alias is decoded so that it can be compared with the text character by character.
struct EraAlias {
  const DateEra* era;
  std::u32string alias;
};

// Every alias of every era, in the order they are tried.
const std::vector<EraAlias>& era_aliases() {
  // Empty aliases are left out because an alias of length 0 would match before any position, and
  // every year up to 99 would then get that era.
  static const std::vector<EraAlias> aliases = [] {
    std::vector<EraAlias> out;
    for (const DateEra& era : era_table())
      for (const std::string& a : era.aliases)
        if (!a.empty()) out.push_back({&era, text_util::decode_chars(a)});
    return out;
  }();
  return aliases;
}

constexpr std::int32_t kNoToken = -1;

// The working state of one search: the numerals of the first pass, the dates
// made so far, and which token covers each character.
class Matcher {
 public:
  // `owner_` takes its size from `t_`, so `t_` has to stay declared before it: members are
  // initialized in the order of declaration. The first search leaves fractions out; numerals
  // outside dates are searched again with them in add_numerals.
  explicit Matcher(std::string_view text) : t_(text), owner_(t_.size(), kNoToken) {
    if (auto found = nm::find_numbers(text, false)) numerals_ = std::move(*found);
    numeral_alive_.assign(numerals_.size(), true);
    for (std::size_t k = 0; k < numerals_.size(); ++k) {
      const auto& m = numerals_[k];
      std::fill(owner_.begin() + static_cast<std::ptrdiff_t>(m.char_start),
                owner_.begin() + static_cast<std::ptrdiff_t>(std::min(m.char_start + m.char_len, t_.size())),
                static_cast<std::int32_t>(k));
    }
  }

  std::optional<std::vector<DateToken>> run() {
    for (std::size_t i = 0; i < t_.size(); ++i) {
      // A 年 already covered by a numeral or an earlier date is not free and starts nothing.
      if (t_[i] == U'年' && owner_[i] == kNoToken) read_date_at(i);
    }
    if (dates_.empty() && std::none_of(numeral_alive_.begin(), numeral_alive_.end(), [](bool b) { return b; }))
      return std::nullopt;
    // Dates in text order, with the numerals between them found again with
    // their fractions.
    std::sort(dates_.begin(), dates_.end(),
              [](const DateToken& a, const DateToken& b) { return a.char_start < b.char_start; });
    std::vector<DateToken> out;
    // The first character not yet covered by the output. Each date is preceded by the numerals of
    // the gap before it, so the result is in text order. `owner_` is not consulted any more, as
    // sorting and moving the dates breaks its link to their places.
    std::size_t from = 0;
    for (DateToken& d : dates_) {
      add_numerals(from, d.char_start, out);
      from = d.char_start + d.char_len;
      out.push_back(std::move(d));
    }
    add_numerals(from, t_.size(), out);
    if (out.empty()) return std::nullopt;
    return out;
  }

 private:
  bool is_numeral(std::size_t i) const { return owner_[i] >= 0 && owner_[i] < date_base(); }
  bool in_token(std::size_t i) const { return owner_[i] != kNoToken; }
  // Token numbers at and above this one are dates.
  std::int32_t date_base() const { return static_cast<std::int32_t>(numerals_.size()); }

  struct EraFound {
    const DateEra* era;
    std::size_t start;
  };
  // An era alias ending just before `pos`, blanks allowed between.
  std::optional<EraFound> find_era_before(std::size_t pos) const {
    std::size_t end = pos;
    while (end > 0 && t_.blank(end - 1)) --end;
    // An era name has to consist of free characters, so a character of a numeral or of an earlier
    // date ends the search here.
    if (end == 0 || in_token(end - 1)) return std::nullopt;
    // The first alias that fits wins, not the longest, so the order of the era table and of its
    // alias lists decides.
    for (const EraAlias& a : era_aliases()) {
      const std::size_t len = a.alias.size();
      if (end < len) continue;
      const std::size_t from = end - len;
      bool match = true;
      for (std::size_t k = 0; k < len && match; ++k)
        match = t_[from + k] == a.alias[k] && !in_token(from + k);
      if (match) return EraFound{a.era, from};
    }
    return std::nullopt;
  }

  // A numeral of the working list starting at `at` (after blanks) with a
  // value in [1, max], followed (after blanks) by `unit`: the numeral and the
  // unit's index.
  std::optional<std::pair<std::size_t, std::size_t>> part_after(std::size_t from, std::int64_t max,
                                                                char32_t unit) const {
    const std::size_t at = t_.skip_blanks(from);
    if (at >= t_.size() || !is_numeral(at)) return std::nullopt;
    const auto k = static_cast<std::size_t>(owner_[at]);
    const auto& m = numerals_[k];
    // A value out of range ends the date before this part. In 令和5年13月 the date is 令和5年 alone, and
    // 13 is left for the gap search to report as a numeral.
    if (m.value < 1 || m.value > max || m.fraction) return std::nullopt;
    const std::size_t u = t_.skip_blanks(m.char_start + m.char_len);
    if (u >= t_.size() || t_[u] != unit) return std::nullopt;
    return std::make_pair(k, u);
  }

  void read_date_at(std::size_t year_mark_at) {
    std::size_t before = year_mark_at;
    while (before > 0 && t_.blank(before - 1)) --before;
    if (before == 0) return;
    const std::size_t reached = before - 1;

    DateToken d;
    std::size_t start;
    std::size_t year_start;
    if (is_numeral(reached)) {
      const auto k = static_cast<std::size_t>(owner_[reached]);
      const NumberMatch& m = numerals_[k];
      year_start = m.char_start;
      start = m.char_start;
      // Years above 99 are taken as they stand, without looking for an era name in front of them.
      if (m.value <= 99) {
        if (const auto era = find_era_before(m.char_start)) {
          d.era_digit = era->era->era_digit;
          start = era->start;
        }
      }
      d.year = m.value;
      d.kind = m.kind;
      numeral_alive_[k] = false;
    } else {
      // The first year of an era: 元年 after an era name.
      if (t_[reached] != U'元' || in_token(reached)) return;
      const auto era = find_era_before(reached);
      if (!era) return;
      d.era_digit = era->era->era_digit;
      d.year = 1;
      d.kind = NumberNotation::KanjiNumerals;
      year_start = reached;
      start = era->start;
    }
    // Index of the last character of the date so far. It moves on to each unit that is accepted,
    // so the next part is looked for right behind it.
    std::size_t last = year_mark_at;
    d.precision = 1;
    // The month, then (only after a month) the day.
    struct Part {
      std::int64_t max;
      char32_t unit;
      std::int64_t& value;
      std::string& text;
    };
    // The references write straight into `d`. Leaving the loop at the first missing part keeps a
    // day from being taken without its month; precision ends at 1 for a year, 2 with a month and 3
    // with a day.
    for (const Part& part : {Part{12, U'月', d.month, d.month_text}, Part{31, U'日', d.day, d.day_text}}) {
      const auto found = part_after(last + 1, part.max, part.unit);
      if (!found) break;
      const NumberMatch& m = numerals_[found->first];
      part.value = m.value;
      part.text = t_.slice(m.char_start, found->second + 1);
      numeral_alive_[found->first] = false;
      last = found->second;
      ++d.precision;
    }
    d.era_text = t_.slice(start, year_start);
    d.year_text = t_.slice(year_start, year_mark_at + 1);
    d.char_start = start;
    d.char_len = last + 1 - start;
    d.byte_start = t_.byte_at[start];
    // `last + 1` can be the length of the text, so byte_at needs an entry for the end as well.
    d.byte_len = t_.byte_at[last + 1] - d.byte_start;
    // 令和5年3月1日 with era digit 5 gives 5000000 + 50000 + 301 = 5050301; 2024年 without an era gives
    // 20240000. A negative month or day means it was absent and adds 0. The year may be any
    // numeral, hence the saturating steps.
    std::int64_t v = d.era_digit >= 1 ? std::int64_t{d.era_digit} * 1000000 : 0;
    v = sat_add(v, sat_mul(d.year, 10000));
    if (d.month >= 0) v = sat_add(v, d.month * 100 + (d.day >= 0 ? d.day : 0));
    d.value = v;
    // The id has to be taken before push_back, while the size is still this date's index. Marking
    // the whole span keeps a later 年 from using its characters again.
    const auto id = date_base() + static_cast<std::int32_t>(dates_.size());
    std::fill(owner_.begin() + static_cast<std::ptrdiff_t>(start), owner_.begin() + static_cast<std::ptrdiff_t>(last + 1),
              id);
    dates_.push_back(std::move(d));
  }

  // The numerals of characters [from, to), with fractions, positioned in the
  // whole text.
  void add_numerals(std::size_t from, std::size_t to, std::vector<DateToken>& out) const {
    if (from >= to) return;
    // The search sees just the slice, so no numeral can reach into a neighbouring date, and its
    // positions count from the slice's start and are shifted by `from`, in characters and in
    // bytes.
    const auto found = nm::find_numbers(t_.slice(from, to), true);
    if (!found) return;
    for (const NumberMatch& m : *found) {
      DateToken tok = DateToken::from_number(m);
      tok.char_start += from;
      tok.byte_start += t_.byte_at[from];
      out.push_back(std::move(tok));
    }
  }

  CharText t_;
  std::vector<NumberMatch> numerals_;
  std::vector<bool> numeral_alive_;
  std::vector<DateToken> dates_;
  // The token covering each character: a numeral's index, date_base() + a
  // date's index, or kNoToken.
  std::vector<std::int32_t> owner_;
};

}  // namespace

DateToken DateToken::from_number(const NumberMatch& m) {
  DateToken t;
  t.fraction = m.fraction;
  t.value = m.value;
  t.char_start = m.char_start;
  t.byte_start = m.byte_start;
  t.char_len = m.char_len;
  t.byte_len = m.byte_len;
  t.kind = m.kind;
  return t;
}

// Without a day or month the gap is filled with zeros for a start and nines for an end: year 5 of
// era 5 gives 5050000 or 5059999, and its March 5050300 or 5050399. The answer is -1 for a plain
// numeral, a year before the oldest era, or an era year outside 0 to 100.
std::int64_t DateToken::to_era_date_number(bool as_start) const {
  if (precision == 0) return -1;
  std::int64_t digit = era_digit;
  std::int64_t era_year = year;
  if (era_digit < 1) {
    const DateEra* found = nullptr;
    for (const DateEra& e : era_table()) {
      bool begun = year > e.start_year;
      if (year == e.start_year) {
        // In the year an era begins, a missing month or day counts as begun. 2019年 alone falls in
        // 令和, while 2019年4月 comes before its start on 1 May and goes on to 平成, as year 2019 - 1989
        // + 1 = 31.
        begun = month < 0 || month > e.start_month || (month == e.start_month && (day < 0 || day >= e.start_day));
      }
      if (begun) {
        found = &e;
        break;
      }
    }
    if (found == nullptr) return -1;
    digit = found->era_digit;
    era_year = year - found->start_year + 1;
  }
  // A negative year comes from a numeral without a value.
  if (era_year > 100 || era_year < 0) return -1;
  // The era digit stands before the era year's digits: a three-digit era
  // year (100) moves it one place up, as the era date numbers write it.
  std::int64_t v = digit * (era_year >= 100 ? 10000000 : 1000000) + era_year * 10000;
  if (month >= 0)
    v += month * 100 + (day >= 0 ? day : (as_start ? 0 : 99));
  else
    v += as_start ? 0 : 9999;
  return v;
}

const std::vector<DateEra>& era_table() {
  static const std::vector<DateEra> table = [] {
    std::vector<DateEra> out;
    const auto eras = era_date::build_era_table();
    // The list is walked backwards to put the newest era first; to_era_date_number takes the first
    // era that has begun and would pick a wrong one in another order.
    for (auto e = eras.rbegin(); e != eras.rend(); ++e) {
      DateEra h;
      h.name = e->name;
      h.short_name = e->short_name;
      for (const std::string_view a : text_util::split_views(e->aliases, ",", -1)) h.aliases.emplace_back(a);
      const std::string_view ymd = e->start_date;
      h.start_year = read_int(ymd.substr(0, 4));
      // substr throws when its start lies past the end, so the start is held to the length and a
      // short date yields an empty piece. "20190501" splits into 2019, 5 and 1.
      h.start_month = read_int(ymd.substr(std::min<std::size_t>(4, ymd.size()), 2));
      h.start_day = read_int(ymd.substr(std::min<std::size_t>(6, ymd.size()), 2));
      h.era_digit = static_cast<std::int32_t>(read_int(e->era_digit));
      out.push_back(std::move(h));
    }
    return out;
  }();
  return table;
}

std::optional<std::vector<DateToken>> find_dates(std::string_view text) { return Matcher(text).run(); }

}  // namespace numerals::date_matcher
