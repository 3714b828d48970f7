#include "law-links/numerals/number_matcher.hpp"

#include <limits>

#include "law-links/numerals/text_util.hpp"

namespace numerals::number_matcher {

namespace {

using text_util::char_at;
using text_util::Utf8Char;

constexpr char32_t kZero = 0x96F6;          // 零
constexpr char32_t kFullStop = 0xFF0E;     // ．
constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();

// Arithmetic that stops at the largest signed 64-bit value.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kMax / b ? kMax : a * b;
}
std::uint64_t sat_pow10(unsigned p) {
  std::uint64_t v = 1;
  for (unsigned i = 0; i < p; ++i) {
    v = sat_mul(v, 10);
    if (v == kMax) break;
  }
  return v;
}

bool is_separator(char32_t c) { return c == U',' || c == kFullStop; }
bool is_decimal_point(char32_t c) { return c == U'.' || c == kFullStop; }

// ASCII and full-width digits form one family, kanji digits the other.
enum class Family : std::uint8_t { None, Arabic, Kanji };
Family family_of(DigitType t) {
  switch (t) {
    case DigitType::Ascii:
    case DigitType::FullWidth: return Family::Arabic;
    case DigitType::Kanji: return Family::Kanji;
    case DigitType::None: break;
  }
  return Family::None;
}

NumberNotation notation(DigitType first, NumberNotation ascii, NumberNotation full_width, NumberNotation kanji) {
  switch (first) {
    case DigitType::Ascii: return ascii;
    case DigitType::FullWidth: return full_width;
    default: return kanji;
  }
}

struct Pos {
  std::size_t byte = 0;
  std::size_t chr = 0;
};

// What a reader did: the numeral it recorded, if any, and where the scan
// goes on.
struct Read {
  std::optional<NumberMatch> match;
  Pos next;
};

class Scanner {
 public:
  Scanner(std::string_view text, bool with_fraction) : s_(text), with_fraction_(with_fraction) {}

  // Calls on_match for every numeral until it answers false. Anchored, stops
  // at the first character where no numeral is recorded.
  template <class F>
  void scan(bool anchored, F&& on_match) const {
    bool blank = true;
    for (std::size_t i = 0; i < s_.size() && blank;) {
      const auto c = char_at(s_, i);
      blank = is_unicode_white_space(c.cp);
      i += c.len;
    }
    if (blank) return;
    for (Pos p; !at_end(p);) {
      const auto c = at(p);
      Read r;
      if (c.cp == kZero) {
        r.match = make(p, step(p, c), 0, NumberNotation::Zero);
        r.next = step(p, c);
      } else if (small_unit_value(c.cp) != 0) {
        r = read_units(p);
      } else if (digit_type(c.cp) != DigitType::None) {
        r = read_digits(p, c);
      } else {
        if (anchored) return;
        p = step(p, c);
        continue;
      }
      if (!r.match) {
        if (anchored) return;
      } else if (!on_match(std::move(*r.match))) {
        return;
      }
      p = r.next;
    }
  }

 private:
  bool at_end(Pos p) const { return p.byte >= s_.size(); }
  Utf8Char at(Pos p) const { return char_at(s_, p.byte); }
  static Pos step(Pos p, Utf8Char c) { return {p.byte + c.len, p.chr + 1}; }

  static NumberMatch make(Pos start, Pos end, std::int64_t value, NumberNotation kind) {
    NumberMatch m;
    m.value = value;
    m.char_start = start.chr;
    m.byte_start = start.byte;
    m.char_len = end.chr - start.chr;
    m.byte_len = end.byte - start.byte;
    m.kind = kind;
    return m;
  }

  // Records the numeral [start, end) and reads its fraction after it.
  Read finish(Pos start, Pos end, std::int64_t value, NumberNotation kind, Family family) const {
    Read r{make(start, end, value, kind), end};
    if (!with_fraction_ || at_end(end) || !is_decimal_point(at(end).cp)) return r;
    Pos q = step(end, at(end));
    if (at_end(q)) return r;
    const Family first = family_of(digit_type(at(q).cp));
    if (first == Family::None || (family != Family::None && first != family)) return r;
    std::string digits;
    while (!at_end(q)) {
      const auto c = at(q);
      if (family_of(digit_type(c.cp)) != first) break;
      digits.push_back(static_cast<char>('0' + digit_value(c.cp)));
      q = step(q, c);
    }
    r.match->fraction = std::move(digits);
    r.match->char_len = q.chr - start.chr;
    r.match->byte_len = q.byte - start.byte;
    r.next = q;
    return r;
  }

  // A run of digits of one family and separators, at most 18 digits; a small
  // unit after at most one digit goes to the units reader, a myriad unit after
  // at most four digits starts the run again as a myriad numeral: groups of at
  // most four digits between myriad units, in any order.
  Read read_digits(Pos start, Utf8Char first, bool myriad = false) const {
    // Inside a chain of one-digit groups that an earlier myriad read handed
    // to the units reader, every later start is handed over too: skip the
    // re-read of the chain, which would make a long chain quadratic.
    if (myriad && start.byte > handoff_from_ && start.byte < handoff_at_) return read_units(start);
    const DigitType first_type = digit_type(first.cp);
    const Family family = family_of(first_type);
    Pos p = start;
    Pos end = start;
    int digits = 0;  // in a myriad numeral, those of the current group
    bool earlier_long_group = false;
    bool prev_sep = false;
    bool sep_inside = false;
    while (!at_end(p)) {
      const auto c = at(p);
      if (family_of(digit_type(c.cp)) == family) {
        if (digits == (myriad ? 4 : 18)) break;
        ++digits;
        sep_inside = sep_inside || prev_sep;
        prev_sep = false;
        end = step(p, c);
      } else if (is_separator(c.cp)) {
        if (prev_sep) break;
        prev_sep = true;
      } else if (small_unit_value(c.cp) != 0) {
        if (digits > 1 || earlier_long_group) break;
        if (myriad) {
          handoff_from_ = start.byte;
          handoff_at_ = p.byte;
        }
        return read_units(start);
      } else if (myriad_unit_exponent(c.cp) != 0) {
        if (!myriad) {
          if (digits <= 4) return read_digits(start, first, true);
          break;
        }
        earlier_long_group = earlier_long_group || digits >= 2;
        digits = 0;
        prev_sep = false;
        end = step(p, c);
      } else {
        break;
      }
      p = step(p, c);
    }
    NumberNotation kind;
    if (myriad)
      kind = notation(first_type, NumberNotation::AsciiMyriad, NumberNotation::FullWidthMyriad,
                      NumberNotation::KanjiMyriad);
    else if (sep_inside)
      kind = notation(first_type, NumberNotation::AsciiGrouped, NumberNotation::FullWidthGrouped,
                      NumberNotation::KanjiGrouped);
    else
      kind = notation(first_type, NumberNotation::AsciiDigits, NumberNotation::FullWidthDigits,
                      NumberNotation::KanjiDigits);
    return finish(start, end, digits_value(s_.substr(start.byte, end.byte - start.byte)), kind, family);
  }

  // A kanji-style numeral: one digit 1-9 before each unit and one final
  // digit, small units falling within a group, myriad units falling.
  Read read_units(Pos start) const {
    Pos p = start;
    Pos end = start;
    DigitType first = DigitType::None;
    bool prev_digit = false;
    bool any_small = false;
    unsigned last_small = ~0u;
    unsigned last_myriad = ~0u;
    std::uint64_t total = 0;
    std::uint64_t group = 0;
    std::uint64_t pending = 0;  // the digit not yet followed by a unit
    while (!at_end(p)) {
      const auto c = at(p);
      const DigitType t = digit_type(c.cp);
      if (t != DigitType::None) {
        const int d = digit_value(c.cp);
        if (d == 0 || prev_digit) break;
        if (first != DigitType::None && family_of(t) != family_of(first)) break;
        if (first == DigitType::None) first = t;
        pending = static_cast<std::uint64_t>(d);
        prev_digit = true;
      } else if (const unsigned u = small_unit_value(c.cp); u != 0) {
        if (u >= last_small) break;
        group = sat_add(group, sat_mul(pending != 0 ? pending : 1, u));
        pending = 0;
        last_small = u;
        any_small = true;
        prev_digit = false;
      } else if (const unsigned e = myriad_unit_exponent(c.cp); e != 0) {
        if (e >= last_myriad) break;
        total = sat_add(total, sat_mul(sat_add(group, pending), sat_pow10(e)));
        group = 0;
        pending = 0;
        last_myriad = e;
        last_small = ~0u;
        prev_digit = false;
      } else {
        break;
      }
      end = step(p, c);
      p = end;
    }
    if (end.byte == start.byte) return {std::nullopt, step(start, at(start))};
    const std::uint64_t value = sat_add(total, sat_add(group, pending));
    NumberNotation kind = NumberNotation::KanjiNumerals;
    if (first == DigitType::Ascii) kind = any_small ? NumberNotation::AsciiUnits : NumberNotation::AsciiMyriad;
    if (first == DigitType::FullWidth)
      kind = any_small ? NumberNotation::FullWidthUnits : NumberNotation::FullWidthMyriad;
    return finish(start, end, static_cast<std::int64_t>(value), kind, family_of(first));
  }

  std::string_view s_;
  bool with_fraction_;
  // The last myriad read handed over to the units reader: its start and the
  // small unit where it did.
  mutable std::size_t handoff_from_ = 0;
  mutable std::size_t handoff_at_ = 0;
};

}  // namespace

DigitType digit_type(char32_t c) {
  if (c >= U'0' && c <= U'9') return DigitType::Ascii;
  if (c >= 0xFF10 && c <= 0xFF19) return DigitType::FullWidth;
  switch (c) {
    case 0x3007: case 0x4E00: case 0x4E8C: case 0x4E09: case 0x56DB:
    case 0x4E94: case 0x516D: case 0x4E03: case 0x516B: case 0x4E5D:
      return DigitType::Kanji;
    default:
      return DigitType::None;
  }
}

int digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= 0xFF10 && c <= 0xFF19) return static_cast<int>(c - 0xFF10);
  switch (c) {
    case 0x3007: return 0;  // 〇
    case 0x4E00: return 1;  // 一
    case 0x4E8C: return 2;  // 二
    case 0x4E09: return 3;  // 三
    case 0x56DB: return 4;  // 四
    case 0x4E94: return 5;  // 五
    case 0x516D: return 6;  // 六
    case 0x4E03: return 7;  // 七
    case 0x516B: return 8;  // 八
    case 0x4E5D: return 9;  // 九
    default: return -1;
  }
}

unsigned small_unit_value(char32_t c) {
  switch (c) {
    case 0x5341: return 10;    // 十
    case 0x767E: return 100;   // 百
    case 0x5343: return 1000;  // 千
    default: return 0;
  }
}

unsigned myriad_unit_exponent(char32_t c) {
  switch (c) {
    case 0x4E07: return 4;   // 万
    case 0x5104: return 8;   // 億
    case 0x5146: return 12;  // 兆
    case 0x4EAC: return 16;  // 京
    default: return 0;
  }
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::int64_t digits_value(std::string_view t) {
  if (t.empty() || char_at(t, 0).cp == kZero) return 0;
  std::uint64_t value = 0;
  unsigned place = 0;
  for (std::size_t end = t.size(); end > 0;) {
    const Utf8Char c = text_util::char_before(t, end);
    end -= c.len;
    if (const int d = digit_value(c.cp); d >= 0) {
      value = sat_add(value, sat_mul(static_cast<std::uint64_t>(d), sat_pow10(place)));
      if (place < 64) ++place;
    } else if (const unsigned e = myriad_unit_exponent(c.cp); e != 0) {
      if (place > e) return -1;
      place = e;
    }
  }
  return static_cast<std::int64_t>(value);
}

std::optional<std::vector<NumberMatch>> find_numbers(std::string_view text, bool with_fraction) {
  std::vector<NumberMatch> out;
  Scanner(text, with_fraction).scan(false, [&](NumberMatch&& m) {
    out.push_back(std::move(m));
    return true;
  });
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<NumberMatch> find_first_number(std::string_view text, bool with_fraction, bool anchored) {
  std::optional<NumberMatch> first;
  Scanner(text, with_fraction).scan(anchored, [&](NumberMatch&& m) {
    first = std::move(m);
    return false;
  });
  return first;
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e) {
    const auto c = char_at(text, b);
    if (!is_unicode_white_space(c.cp)) break;
    b += c.len;
  }
  while (e > b) {
    const auto c = text_util::char_before(text, e);
    if (!is_unicode_white_space(c.cp)) break;
    e -= c.len;
  }
  const std::string_view trimmed = text.substr(b, e - b);
  const auto m = find_first_number(trimmed, false, true);
  if (!m || m->value < 0 || m->char_len != text_util::char_count(trimmed)) return std::nullopt;
  return m->value;
}

std::optional<std::int32_t> is_whole_number(std::string_view text) {
  const auto v = parse_whole_number(text);
  if (!v || *v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

}  // namespace numerals::number_matcher
