/*
 * Reads JSON text by moving one cursor, i_, over in_, with the caller asking for each value in
 * turn. A compound value is opened with a begin call, walked with next_key and read_colon or with
 * next_element, and closed with the matching end call, which gives back the nesting level that
 * enter took from depth_left_. A failing step stores one error with its line and column and
 * returns false or Step::Fail; callers stop there and may add keys and indexes to the path on the
 * way out. Strings with escapes are decoded into the shared scratch_, so a view of one lasts only
 * until the next such string. Whole values can be stepped over with skip_value or built with
 * read_value.
 */
#include "platform/json/reader.hpp"

#include "platform/text/debug.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>
#include <utf8proc.h>

namespace platform::json {

// The numeric value of each code is its index into kCodeTexts, so the two lists must keep the same
// order. The first four are the ones syntax_at files under Category::Eof.
enum class Reader::Code : unsigned char {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

namespace {

// Indexed by Reader::Code. The array size is fixed at 20, so a new code needs both a text at its
// own place and a larger size; a list that is too short would leave empty messages.
constexpr std::array<std::string_view, 20> kCodeTexts = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

// Takes an int so that the 0 used for "no byte left" can be passed as well as a byte.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// true when a*10+b would exceed max
inline bool overflows(std::uint64_t a, std::uint64_t b, std::uint64_t max) {
  // Needs b to be a single digit. For the 64-bit maximum 18446744073709551615, max / 10 is
  // 1844674407370955161 and max % 10 is 5: that a with b = 5 still fits and with b = 6 does not. A
  // smaller a is settled by the first comparison alone.
  return a >= max / 10 && (a > max / 10 || b > max % 10);
}

// Powers 1e0 to 1e308, the highest power of ten a double can hold. Each is parsed on its own,
// since multiplying up from 1 would pile up rounding errors. Built once, on first use.
const std::array<double, 309>& pow10_table() {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    char buf[16];
    for (int e = 0; e <= 308; ++e) {
      std::snprintf(buf, sizeof buf, "1e%d", e);
      t[static_cast<std::size_t>(e)] = std::strtod(buf, nullptr);
    }
    return t;
  }();
  return table;
}

int hex_value(unsigned char c) { return platform::text::hex_value(static_cast<char>(c)); }

void push_utf8(std::string& out, std::uint32_t cp) { platform::text::append_utf8(out, static_cast<char32_t>(cp)); }

// Offset of the first quote, backslash or control byte at or after `i` (n
// when there is none). Every byte passed over is or-ed into `seen`, so the
// caller learns whether the run held non-ASCII bytes; bytes of the last block
// beyond the stop may be or-ed in too.
inline std::size_t scan_string_run(const unsigned char* s, std::size_t i, std::size_t n, unsigned& seen) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // SSE2 has no unsigned less-than for bytes, so the test is min(v, 0x1F) == v, true exactly for
  // 0x00 to 0x1F. A line feed (0x0A) is its own minimum and hits; a space (0x20) and a UTF-8 byte
  // such as 0xE3 both give 0x1F and do not.
  const __m128i below_space = _mm_set1_epi8(0x1F);
  __m128i high = _mm_setzero_si128();
  // Only full blocks inside the input are loaded; the last 15 bytes or fewer go through the plain
  // loop below.
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    high = _mm_or_si128(high, v);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    // One bit for each byte, lowest byte first, so the count of trailing zeros is the offset of
    // the first stop in the block.
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      // Only the top bit of seen carries meaning: it is set when a byte of 0x80 or more was among
      // those or-ed in.
      if (_mm_movemask_epi8(high) != 0) seen |= 0x80;
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    i += 16;
  }
  if (_mm_movemask_epi8(high) != 0) seen |= 0x80;
#endif
  for (; i < n; ++i) {
    const unsigned char c = s[i];
    if (c == '"' || c == '\\' || c < 0x20) return i;
    seen |= c;
  }
  return n;
}

// Hex digit values, -1 for any other byte.
constexpr std::array<signed char, 256> kHex = [] {
  std::array<signed char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                     : -1);
  }
  return t;
}();

// The four hex digits at p as a code unit, or -1 when one is not a hex digit.
inline int hex4(const unsigned char* p) {
  // A byte that is not a hex digit gives -1, which has all bits set, so the or of the four is
  // negative exactly when one of them is bad. The digits 3042 give 0x3042.
  const int a = kHex[p[0]], b = kHex[p[1]], c = kHex[p[2]], d = kHex[p[3]];
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// The three-byte UTF-8 form of a code unit in [0x800, 0xFFFF] at p.
inline void put_utf8_3(char* p, unsigned unit) {
  // 0x3042 becomes E3 81 82: the top 4 bits, then 6, then 6. The buffer needs room for three
  // bytes, and the unit must not be a surrogate, which has no UTF-8 form.
  p[0] = static_cast<char>(0xE0 | (unit >> 12));
  p[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  p[2] = static_cast<char>(0x80 | (unit & 0x3F));
}

// Is the unit a character of the Basic Multilingual Plane that takes three
// bytes in UTF-8 (at least 0x800, not a surrogate)? A negative unit (hex4's
// "not hex") is not.
inline bool is_three_byte_unit(int unit) { return unit >= 0x800 && unit <= 0xFFFF && (unit < 0xD800 || unit > 0xDFFF); }

#if defined(__SSE2__)
// Two \uXXXX escapes at p (16 readable bytes) decoded at once: true with
// their units when both are well-formed and take three bytes each in UTF-8,
// the common case of escaped Japanese text; false leaves them to the
// one-by-one path.
inline bool two_wide_escapes(const unsigned char* p, unsigned& first, unsigned& second) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i frame = _mm_setr_epi8('\\', 'u', 0, 0, 0, 0, '\\', 'u', 0, 0, 0, 0, 0, 0, 0, 0);
  // 0xC3 picks bytes 0, 1, 6 and 7, where the two backslashes and the two letters u must stand;
  // the zeros of the frame are not looked at.
  if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, frame)) & 0xC3) != 0xC3) return false;
  // Hex digits: '0'-'9' as 0-9, 'a'-'f' and 'A'-'F' as 10-15.
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  // The subtraction wraps, so a byte below '0' becomes a large number and fails the unsigned test
  // for at most 9, just as one above '9' does.
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  // Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f', so one range test covers both cases.
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  // 0x0F3C picks bytes 2 to 5 and 8 to 11, the eight digits. The last four of the sixteen loaded
  // bytes belong to whatever follows and play no part.
  if ((_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) & 0x0F3C) != 0x0F3C) return false;
  const __m128i value = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                     _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // Each 16-bit lane: its first digit times 16 plus its second.
  const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4),
                                     _mm_srli_epi16(value, 8));
  // Lanes 1 and 2 hold the digits of the first escape, lanes 4 and 5 those of the second. For 3042
  // the lanes are 0x30 and 0x42, joined to 0x3042.
  first = static_cast<unsigned>(_mm_extract_epi16(pairs, 1)) << 8 | static_cast<unsigned>(_mm_extract_epi16(pairs, 2));
  second = static_cast<unsigned>(_mm_extract_epi16(pairs, 4)) << 8 | static_cast<unsigned>(_mm_extract_epi16(pairs, 5));
  // Surrogates and units below 0x800 are turned down here, since the caller writes exactly three
  // bytes for each unit.
  return is_three_byte_unit(static_cast<int>(first)) && is_three_byte_unit(static_cast<int>(second));
}
#endif

// Writes the UTF-8 form of a scalar value at p; returns its length.
inline std::size_t put_utf8(char* p, std::uint32_t cp) {
  // Needs room for up to four bytes at p and a value that is no surrogate. 0x41 takes one byte,
  // 0xE9 two (C3 A9), 0x3042 three, and 0x1F600 four (F0 9F 98 80).
  if (cp < 0x80) {
    p[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    p[0] = static_cast<char>(0xC0 | (cp >> 6));
    p[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    p[0] = static_cast<char>(0xE0 | (cp >> 12));
    p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  p[0] = static_cast<char>(0xF0 | (cp >> 18));
  p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  p[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The byte a one-letter escape stands for, 0 for any other letter.
constexpr std::array<char, 256> kSimpleEscape = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

using platform::text::append_debug_quoted;

// What a refusal shows of a text the client sent (a value, a variant, a
// key on the path): at most kMaxShownBytes of it, cut on a character
// boundary and followed by "..." and its whole length in bytes, so that a
// refusal names the text without growing with it. In debug quotes when
// `quoted`, else as it is.
constexpr std::size_t kMaxShownBytes = 128;

void append_shown(std::string& out, std::string_view text, bool quoted) {
  // The prefix can be a little shorter than 128 bytes, as a character across the limit is left out
  // whole.
  const std::string_view shown = platform::text::prefix_on_char_boundary(text, kMaxShownBytes);
  if (quoted) {
    append_debug_quoted(out, shown);
  } else {
    out += shown;
  }
  // A text of 300 bytes is shown as its first 128 or so, then ...[300 bytes]. The suffix comes
  // after the quoted part, so it can't be taken for the text itself.
  if (shown.size() == text.size()) return;
  out += "...[";
  out += std::to_string(text.size());
  out += " bytes]";
}

}  // namespace

// ---------------------------------------------------------------- texts

std::string Error::positioned() const {
  // Lines count from 1, so 0 is free to mean that the error has no position, as for a value that
  // was parsed beforehand.
  if (line == 0) return message;
  std::string s = message;
  s += " at line ";
  s += std::to_string(line);
  s += " column ";
  s += std::to_string(column);
  return s;
}

std::string Error::text() const {
  // A fault inside the first of several leaves reads leaves[0].name: followed by the message and
  // position.
  if (path.empty()) return positioned();
  return path + ": " + positioned();
}

std::string Expected::text() const {
  std::string s(head);
  s += tail;
  return s;
}

// Gives the shortest digits that read back as the same double, then lays them out: plain with a
// decimal point while the point falls near the digits, with an exponent otherwise. A finite value
// written plainly always shows a point, so 1 gives 1.0 and can't be taken for an integer.
std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::string_view ex = sci.substr(e + 1);
  // std::from_chars takes a minus sign but no plus, and std::to_chars writes exponents as e+02.
  if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  // kk is where the decimal point falls, counted from the first digit. 1.5 has digits 15, k = -1
  // and kk = 1; 100 has digit 1, k = 2 and kk = 3.
  const int kk = length + k;
  // A whole number, filled up with zeros: 100 gives 100.0. At 1e16 kk is 17, so it is written 1e16
  // instead.
  if (0 <= k && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // Small fractions keep up to four zeros after the point: 0.00001 has kk = -4 and stays plain,
    // while 0.000001 has kk = -5 and becomes 1e-6.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    // Several digits with an exponent: digits 15 with kk = -6 give 1.5e-7.
    out.push_back(digits[0]);
    out.push_back('.');
    out.append(digits, 1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Names a value for an error message. Numbers and booleans are shown whole, a string is cut by
// append_shown, and arrays and objects are named by their kind alone.
std::string describe(const Found& f) {
  switch (f.kind) {
    case Found::Kind::Null: return "null";
    case Found::Kind::Bool: return f.boolean ? "boolean `true`" : "boolean `false`";
    case Found::Kind::Unsigned: return "integer `" + std::to_string(f.unsigned_value) + "`";
    case Found::Kind::Signed: return "integer `" + std::to_string(f.signed_value) + "`";
    case Found::Kind::Float: return "floating point `" + format_float(f.float_value) + "`";
    case Found::Kind::String: {
      std::string s = "string ";
      append_shown(s, f.string, true);
      return s;
    }
    case Found::Kind::Sequence: return "sequence";
    case Found::Kind::Map: return "map";
  }
  return {};
}

Found found_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean: return Found::of_bool(v.get<bool>());
    case nlohmann::json::value_t::number_unsigned: return Found::of_unsigned(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer: {
      auto i = v.get<std::int64_t>();
      // nlohmann can hold a non-negative number in its signed kind, for instance one built from an
      // int. Moving it to the unsigned kind leaves Signed for negative numbers only, as
      // parse_number does for text.
      return i >= 0 ? Found::of_unsigned(static_cast<std::uint64_t>(i)) : Found::of_signed(i);
    }
    case nlohmann::json::value_t::number_float: return Found::of_float(v.get<double>());
    case nlohmann::json::value_t::string: return Found::of_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return Found::sequence();
    case nlohmann::json::value_t::object: return Found::map();
    // Every kind without a case of its own, null included, is described as null.
    default: return Found::null();
  }
}

Found Number::found() const {
  switch (kind) {
    case Kind::Unsigned: return Found::of_unsigned(u);
    case Kind::Signed: return Found::of_signed(i);
    case Kind::Float: return Found::of_float(f);
  }
  return {};
}

// The list depends on the count: two names give "expected `light` or `dark`", three give "expected
// one of `a`, `b`, `c`". The offending text is cut to a bounded length; the names are written
// whole.
std::string unknown_variant_message(std::string_view variant, std::span<const std::string_view> names) {
  std::string s = "unknown variant `";
  append_shown(s, variant, false);
  s += "`, expected ";
  auto tick = [&](std::string_view n) {
    s += '`';
    s += n;
    s += '`';
  };
  if (names.empty()) {
    s += "there are no variants";
  } else if (names.size() == 1) {
    tick(names[0]);
  } else if (names.size() == 2) {
    tick(names[0]);
    s += " or ";
    tick(names[1]);
  } else {
    s += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s += ", ";
      tick(names[i]);
    }
  }
  return s;
}

// ---------------------------------------------------------------- errors

void Reader::place(std::size_t offset) {
  std::string_view before = in_.substr(0, offset);
  std::size_t nl = before.rfind('\n');
  std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t lines = 1;
  for (std::size_t k = 0; k < start; ++k)
    if (before[k] == '\n') ++lines;
  error_.line = lines;
  error_.column = offset - start;
}

bool Reader::syntax_at(Code code, std::size_t offset) {
  failed_ = true;
  // Starts from a blank error, so no path is carried over. path_starts_with_index_ needs no reset,
  // because it is looked at only when the path is not empty.
  error_ = Error{};
  switch (code) {
    case Code::EofWhileParsingList:
    case Code::EofWhileParsingObject:
    case Code::EofWhileParsingString:
    case Code::EofWhileParsingValue:
      // Input that ended too early gets its own category, so a caller can tell a cut-off text from
      // a malformed one.
      error_.category = Category::Eof;
      break;
    default:
      error_.category = Category::Syntax;
  }
  error_.message = kCodeTexts[static_cast<std::size_t>(code)];
  place(offset);
  // The result is always false, which lets callers report and leave in one return statement.
  return false;
}

bool Reader::syntax(Code code, bool at_peek) {
  // With at_peek the byte at fault has been looked at but not taken, so one is added to name it;
  // the minimum holds the position at the end of the input when nothing is left. Without at_peek
  // the byte has been taken and i_ is already past it.
  return syntax_at(code, at_peek ? std::min(in_.size(), i_ + 1) : i_);
}

bool Reader::data(std::string message) {
  failed_ = true;
  error_ = Error{};
  error_.category = Category::Data;
  error_.message = std::move(message);
  // The column is that of the last byte taken. An array where a map was wanted is not taken, so in
  // {"size":1,"tags":[]} the fault is at column 17, the colon before it.
  place(i_);
  return false;
}

// For a value of the wrong kind. A number of the right kind that does not fit goes to
// fail_invalid_value instead.
bool Reader::fail_invalid_type(const Found& found, Expected expecting) {
  std::string m = "invalid type: ";
  m += describe(found);
  m += ", expected ";
  m += expecting.head;
  m += expecting.tail;
  return data(std::move(m));
}

bool Reader::fail_invalid_value(const Found& found, Expected expecting) {
  std::string m = "invalid value: ";
  m += describe(found);
  m += ", expected ";
  m += expecting.head;
  m += expecting.tail;
  return data(std::move(m));
}

bool Reader::leave_object_after_error() {
  // Taking the closing brace puts the position after the object: {"x":1} without its required
  // field fails at column 7. When something else comes next, as after a repeated key, only white
  // space is passed.
  if (parse_whitespace() == '}') ++i_;
  return false;
}

bool Reader::fail_missing_field(std::string_view key) {
  leave_object_after_error();
  return data("missing field `" + std::string(key) + "`");
}

bool Reader::fail_duplicate_field(std::string_view key) {
  leave_object_after_error();
  return data("duplicate field `" + std::string(key) + "`");
}

bool Reader::fail_invalid_length(std::size_t length, Expected expecting) {
  // Steps over the closing bracket, or over a comma and the white space after it, before the
  // position is set. With [1, 2] and the cursor after the 1, the comma and the space are taken and
  // the column is 4.
  int c = parse_whitespace();
  if (c == ']') {
    ++i_;
  } else if (c == ',') {
    ++i_;
    parse_whitespace();
  }
  std::string m = "invalid length " + std::to_string(length) + ", expected ";
  m += expecting.head;
  m += expecting.tail;
  return data(std::move(m));
}

// Called after a failure, from the innermost level outwards, each call putting its part in front.
// A fault at name gives "name", then "[0].name" after fail_under_index(0), then "leaves[0].name":
// a dot goes before a key but not before an index. Long keys are cut to a bounded length.
bool Reader::fail_under_key(std::string_view key) {
  std::string& p = error_.path;
  std::string segment;
  append_shown(segment, key, false);
  if (!p.empty() && !path_starts_with_index_) segment += '.';
  p.insert(0, segment);
  path_starts_with_index_ = false;
  return false;
}

bool Reader::fail_under_index(std::size_t index) {
  std::string seg = "[" + std::to_string(index) + "]";
  std::string& p = error_.path;
  // The path so far starts with a key here, so it needs its dot; after another index, as in
  // [1][2], there is none.
  if (!p.empty() && !path_starts_with_index_) p.insert(0, ".");
  p.insert(0, seg);
  path_starts_with_index_ = true;
  return false;
}

// ---------------------------------------------------------------- basics

int Reader::parse_whitespace() {
  const std::size_t n = in_.size();
  while (i_ < n) {
    char c = in_[i_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i_;
    } else {
      // The cast keeps a byte of 0xFF at 255; as a plain char it could come out as -1 and pass for
      // the end of the input.
      return static_cast<unsigned char>(c);
    }
  }
  return -1;
}

int Reader::peek_token() { return parse_whitespace(); }

// Matches the rest of a word whose first letter has been taken. Each byte is taken before it is
// compared, so the column names the first wrong one: for tru} it is that of the brace. What
// follows the word is left to the next read.
bool Reader::parse_ident(const char* rest) {
  for (const char* p = rest; *p; ++p) {
    if (i_ >= in_.size()) return syntax_at(Code::EofWhileParsingValue, i_);
    char c = in_[i_++];
    if (c != *p) return syntax_at(Code::ExpectedSomeIdent, i_);
  }
  return true;
}

bool Reader::enter() {
  // The level is counted before the bracket is taken, so the fault names the bracket. The budget
  // allows one level fewer than its value: starting at 3, two nested openings succeed and the
  // third brings it to 0.
  if (--depth_left_ == 0) return syntax(Code::RecursionLimitExceeded, true);
  ++i_;
  return true;
}

// Called with white space skipped, when the next value is of a kind the caller can't use. A scalar
// is read in full first, so the message can name it and a malformed one is reported as a syntax
// fault instead. Arrays and objects are named by their opening bracket alone, which stays untaken.
bool Reader::peek_invalid_type(Expected expecting) {
  int c = i_ < in_.size() ? static_cast<unsigned char>(in_[i_]) : 0;
  Found found;
  switch (c) {
    case 'n':
      ++i_;
      if (!parse_ident("ull")) return false;
      found = Found::null();
      break;
    case 't':
      ++i_;
      if (!parse_ident("rue")) return false;
      found = Found::of_bool(true);
      break;
    case 'f':
      ++i_;
      if (!parse_ident("alse")) return false;
      found = Found::of_bool(false);
      break;
    case '-': {
      ++i_;
      Number num;
      if (!parse_integer(false, num)) return false;
      found = num.found();
      break;
    }
    case '"': {
      ++i_;
      std::string_view s;
      bool borrowed = false;
      if (!parse_str(s, borrowed)) return false;
      // The view may point into scratch_, so the message has to be built before another string is
      // read, as it is below.
      found = Found::of_string(s);
      break;
    }
    case '[':
      found = Found::sequence();
      break;
    case '{':
      found = Found::map();
      break;
    default:
      if (is_digit(c)) {
        Number num;
        if (!parse_integer(true, num)) return false;
        found = num.found();
        break;
      }
      return syntax(Code::ExpectedSomeValue, true);
  }
  return fail_invalid_type(found, expecting);
}

// ---------------------------------------------------------------- numbers

bool Reader::parse_integer(bool positive, Number& out) {
  if (i_ >= in_.size()) return syntax_at(Code::EofWhileParsingValue, i_);
  const std::size_t n = in_.size();
  unsigned char c = static_cast<unsigned char>(in_[i_++]);
  if (c == '0') {
    // A leading zero must stand alone: 0 and 0.5 pass, 01 fails at the 1.
    if (i_ < n && is_digit(in_[i_])) return syntax(Code::InvalidNumber, true);
    return parse_number(positive, 0, out);
  }
  if (c >= '1' && c <= '9') {
    std::uint64_t significand = c - '0';
    for (;;) {
      if (i_ < n && is_digit(in_[i_])) {
        std::uint64_t digit = static_cast<std::uint64_t>(in_[i_] - '0');
        // The digit that no longer fits is left untaken and the number becomes a float. For
        // 18446744073709551616 the significand stays 1844674407370955161, and parse_long_integer
        // counts the final 6 as one power of ten.
        if (overflows(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
          out.kind = Number::Kind::Float;
          return parse_long_integer(positive, significand, out.f);
        }
        ++i_;
        significand = significand * 10 + digit;
      } else {
        return parse_number(positive, significand, out);
      }
    }
  }
  return syntax_at(Code::InvalidNumber, i_);
}

bool Reader::parse_number(bool positive, std::uint64_t significand, Number& out) {
  int c = i_ < in_.size() ? static_cast<unsigned char>(in_[i_]) : 0;
  if (c == '.') {
    out.kind = Number::Kind::Float;
    return parse_decimal(positive, significand, 0, out.f);
  }
  if (c == 'e' || c == 'E') {
    out.kind = Number::Kind::Float;
    return parse_exponent(positive, significand, 0, out.f);
  }
  if (positive) {
    out.kind = Number::Kind::Unsigned;
    out.u = significand;
  } else {
    // Negated while unsigned, where wrapping is defined. 9223372036854775808 turns into the lowest
    // i64 and stays an integer; 9223372036854775809 wraps to a positive number and 0 stays 0, so
    // both go to the float branch, where minus zero keeps its sign.
    std::int64_t neg = static_cast<std::int64_t>(0 - significand);
    if (neg >= 0) {  // beyond the signed range, or minus zero
      out.kind = Number::Kind::Float;
      out.f = -static_cast<double>(significand);
    } else {
      out.kind = Number::Kind::Signed;
      out.i = neg;
    }
  }
  return true;
}

// Adds the fraction digits to the significand and lowers the exponent by one for each: 1.25 gives
// 125 and -2. exponent_before counts integer digits that parse_long_integer had to drop.
bool Reader::parse_decimal(bool positive, std::uint64_t significand, int exponent_before, double& out) {
  ++i_;  // '.'
  const std::size_t n = in_.size();
  int exponent_after = 0;
  while (i_ < n && is_digit(in_[i_])) {
    std::uint64_t digit = static_cast<std::uint64_t>(in_[i_] - '0');
    // Once 64 bits are full, the remaining fraction digits are passed without touching the
    // exponent, since they lie below the last digit kept.
    if (overflows(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      while (i_ < n && is_digit(in_[i_])) ++i_;
      int exponent = exponent_before + exponent_after;
      if (i_ < n && (in_[i_] == 'e' || in_[i_] == 'E')) return parse_exponent(positive, significand, exponent, out);
      return f64_from_parts(positive, significand, exponent, out);
    }
    ++i_;
    significand = significand * 10 + digit;
    --exponent_after;
  }
  // At least one digit must follow the point: "1." at the end of the input is an unexpected end,
  // "1.x" an invalid number.
  if (exponent_after == 0) {
    if (i_ < n) return syntax(Code::InvalidNumber, true);
    return syntax(Code::EofWhileParsingValue, true);
  }
  int exponent = exponent_before + exponent_after;
  if (i_ < n && (in_[i_] == 'e' || in_[i_] == 'E')) return parse_exponent(positive, significand, exponent, out);
  return f64_from_parts(positive, significand, exponent, out);
}

bool Reader::parse_exponent(bool positive, std::uint64_t significand, int starting_exp, double& out) {
  ++i_;  // 'e'
  const std::size_t n = in_.size();
  bool positive_exp = true;
  if (i_ < n && in_[i_] == '+') {
    ++i_;
  } else if (i_ < n && in_[i_] == '-') {
    ++i_;
    positive_exp = false;
  }
  if (i_ >= n) return syntax_at(Code::EofWhileParsingValue, i_);
  char next = in_[i_++];
  if (!is_digit(next)) return syntax_at(Code::InvalidNumber, i_);
  std::int32_t exp = next - '0';
  while (i_ < n && is_digit(in_[i_])) {
    std::int32_t digit = in_[i_] - '0';
    ++i_;
    if (overflows(static_cast<std::uint64_t>(exp), static_cast<std::uint64_t>(digit),
                  static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))) {
      // The exponent itself exceeds 32 bits. Upwards that is out of range, unless the significand
      // is 0; in the other cases the value is zero, so the remaining digits are passed and the
      // sign is kept.
      if (significand != 0 && positive_exp) return syntax_at(Code::NumberOutOfRange, i_);
      while (i_ < n && is_digit(in_[i_])) ++i_;
      out = positive ? 0.0 : -0.0;
      return true;
    }
    exp = exp * 10 + digit;
  }
  // Added in 64 bits, because the starting exponent and the written one can together leave the
  // 32-bit range; the clamp brings the sum back into an int.
  std::int64_t final_exp = positive_exp ? static_cast<std::int64_t>(starting_exp) + exp
                                        : static_cast<std::int64_t>(starting_exp) - exp;
  final_exp = std::clamp<std::int64_t>(final_exp, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
  return f64_from_parts(positive, significand, static_cast<int>(final_exp), out);
}

// Continues an integer that has outgrown 64 bits. Further digits only raise the exponent by one
// each; their values are dropped.
bool Reader::parse_long_integer(bool positive, std::uint64_t significand, double& out) {
  const std::size_t n = in_.size();
  int exponent = 0;
  for (;;) {
    int c = i_ < n ? static_cast<unsigned char>(in_[i_]) : 0;
    if (is_digit(c)) {
      ++i_;
      ++exponent;
    } else if (c == '.') {
      return parse_decimal(positive, significand, exponent, out);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, exponent, out);
    } else {
      return f64_from_parts(positive, significand, exponent, out);
    }
  }
}

// Scales the significand by a power of ten taken from the table. An exponent below -308 is first
// applied in steps of 1e308: for 1e-310, 1 is divided by 1e308 and then by 1e2.
bool Reader::f64_from_parts(bool positive, std::uint64_t significand, int exponent, double& out) {
  const auto& pow10 = pow10_table();
  double f = static_cast<double>(significand);
  for (;;) {
    // Negated while unsigned, so the lowest int, which has no positive counterpart, still gives
    // its true magnitude.
    std::uint32_t mag = exponent < 0 ? 0u - static_cast<std::uint32_t>(exponent) : static_cast<std::uint32_t>(exponent);
    if (mag < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[mag];
        // The power is in the table but the product need not be finite: 10e308 overflows to
        // infinity and is refused.
        if (std::isinf(f)) return syntax_at(Code::NumberOutOfRange, i_);
      } else {
        f /= pow10[mag];
      }
      break;
    }
    // Ends the loop for very negative exponents, as two divisions bring any 64-bit significand to
    // zero. It also makes 0e999 a plain 0 instead of an out-of-range number.
    if (f == 0.0) break;
    if (exponent >= 0) return syntax_at(Code::NumberOutOfRange, i_);
    f /= 1e308;
    exponent += 308;
  }
  out = positive ? f : -f;
  return true;
}

// ---------------------------------------------------------------- strings

bool Reader::decode_hex_escape(std::uint16_t& out) {
  if (in_.size() - i_ < 4) {
    i_ = in_.size();
    return syntax_at(Code::EofWhileParsingString, i_);
  }
  int v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(static_cast<unsigned char>(in_[i_ + static_cast<std::size_t>(k)]));
    if (h < 0) ok = false;
    v = v * 16 + (h < 0 ? 0 : h);
  }
  i_ += 4;
  if (!ok) return syntax_at(Code::InvalidEscape, i_);
  out = static_cast<std::uint16_t>(v);
  return true;
}

// Decodes one escape whose backslash has been taken. It checks byte by byte, so a fault gets its
// exact place; decode_escape_run leaves the escapes it can't decode to it.
bool Reader::parse_escape(std::string& dst) {
  if (i_ >= in_.size()) return syntax_at(Code::EofWhileParsingString, i_);
  char ch = in_[i_++];
  switch (ch) {
    case '"': dst.push_back('"'); return true;
    case '\\': dst.push_back('\\'); return true;
    case '/': dst.push_back('/'); return true;
    case 'b': dst.push_back('\b'); return true;
    case 'f': dst.push_back('\f'); return true;
    case 'n': dst.push_back('\n'); return true;
    case 'r': dst.push_back('\r'); return true;
    case 't': dst.push_back('\t'); return true;
    case 'u': break;
    default: return syntax_at(Code::InvalidEscape, i_);
  }
  std::uint16_t n1 = 0;
  if (!decode_hex_escape(n1)) return false;
  // 0xDC00 to 0xDFFF is the second half of a surrogate pair and can't come first.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return syntax_at(Code::LoneLeadingSurrogateInHexEscape, i_);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    push_utf8(dst, n1);
    return true;
  }
  if (i_ >= in_.size()) return syntax_at(Code::EofWhileParsingString, i_);
  if (in_[i_++] != '\\') return syntax_at(Code::UnexpectedEndOfHexEscape, i_);
  if (i_ >= in_.size()) return syntax_at(Code::EofWhileParsingString, i_);
  if (in_[i_++] != 'u') return syntax_at(Code::UnexpectedEndOfHexEscape, i_);
  std::uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return syntax_at(Code::LoneLeadingSurrogateInHexEscape, i_);
  // Each half carries 10 bits: D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, and adding 0x10000
  // makes 0x1F600.
  std::uint32_t cp = (((static_cast<std::uint32_t>(n1) - 0xD800) << 10) | (static_cast<std::uint32_t>(n2) - 0xDC00)) + 0x10000;
  push_utf8(dst, cp);
  return true;
}

// Decodes the well-formed escapes of a run starting at the backslash at i_
// straight into `dst`, and stops at the first byte that is not a
// backslash or at an escape that is not well-formed (parse_escape reports
// those, with their exact positions).
void Reader::decode_escape_run(std::string& dst) {
  const auto* s = reinterpret_cast<const unsigned char*>(in_.data());
  const std::size_t n = in_.size();
  std::size_t i = i_;
  char buf[256];
  std::size_t len = 0;
  while (i + 1 < n && s[i] == '\\') {
    // One pass adds at most 6 bytes, two characters of three bytes each, so room for 6 is made
    // sure of before anything is written.
    if (len + 6 > sizeof buf) {
      dst.append(buf, len);
      len = 0;
    }
#if defined(__SSE2__)
    unsigned first, second;
    // Sixteen bytes are loaded for the test but only the twelve of the two escapes are taken.
    if (n - i >= 16 && two_wide_escapes(s + i, first, second)) {
      put_utf8_3(buf + len, first);
      put_utf8_3(buf + len + 3, second);
      len += 6;
      i += 12;
      continue;
    }
#endif
    if (s[i + 1] == 'u' && n - i >= 6) {
      const int unit = hex4(s + i + 2);
      // The common case first: a character of the Basic Multilingual Plane
      // beyond ASCII and Latin, three bytes in UTF-8.
      if (is_three_byte_unit(unit)) {
        put_utf8_3(buf + len, static_cast<unsigned>(unit));
        len += 3;
        i += 6;
        continue;
      }
      if (unit < 0) break;
      if (unit < 0x800) {
        len += put_utf8(buf + len, static_cast<std::uint32_t>(unit));
        i += 6;
        continue;
      }
      // A leading surrogate must be followed by an escaped trailing one.
      if (unit > 0xDBFF || n - i < 12 || s[i + 6] != '\\' || s[i + 7] != 'u') break;
      const int low = hex4(s + i + 8);
      if (low < 0xDC00 || low > 0xDFFF) break;
      const std::uint32_t cp =
          ((static_cast<std::uint32_t>(unit) - 0xD800) << 10 | (static_cast<std::uint32_t>(low) - 0xDC00)) + 0x10000;
      len += put_utf8(buf + len, cp);
      i += 12;
      continue;
    }
    const char c = kSimpleEscape[s[i + 1]];
    if (c == 0) break;
    buf[len++] = c;
    i += 2;
  }
  dst.append(buf, len);
  // The cursor is left on the byte that ended the run, so a backslash found there tells parse_str
  // that an escape could not be decoded.
  i_ = i;
}

// The opening quote has been taken. Raw bytes must be UTF-8; the check is
// reported after the closing quote, so other faults in the string win.
// A string with escapes is unescaped into the scratch buffer, which keeps
// its room from string to string, and then copied to `dst` when the caller
// gives one (one allocation of the final size instead of a string growing
// escape by escape).
bool Reader::parse_str(std::string_view& out, bool& borrowed, std::string* dst) {
  std::string& unescaped = scratch_;
  const auto* s = reinterpret_cast<const unsigned char*>(in_.data());
  const std::size_t n = in_.size();
  std::size_t start = i_;
  bool copied = false;
  bool bad_utf8 = false;
  for (;;) {
    unsigned seen = 0;
    // A run of pure ASCII leaves the top bit of seen clear and skips the UTF-8 check. Bytes or-ed
    // in beyond the stop can at worst cause a check that was not needed.
    i_ = scan_string_run(s, i_, n, seen);
    // Each run between escapes is checked on its own: an escape never splits
    // a well-formed sequence.
    if ((seen & 0x80) != 0 && !bad_utf8 && !platform::text::is_valid_utf8(in_.substr(start, i_ - start))) {
      bad_utf8 = true;
    }
    if (i_ == n) return syntax_at(Code::EofWhileParsingString, i_);
    unsigned char c = s[i_];
    if (c == '"') {
      if (!copied) {
        out = in_.substr(start, i_ - start);
        borrowed = true;
      } else {
        unescaped.append(in_.data() + start, i_ - start);
        if (dst != nullptr) {
          dst->assign(unescaped);
          out = *dst;
        } else {
          out = unescaped;
        }
        borrowed = false;
      }
      // The quote is taken first, so an encoding fault is placed at the end of the string.
      ++i_;
      if (bad_utf8) return syntax_at(Code::InvalidUnicodeCodePoint, i_);
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        // Cleared at the first escape only; the later runs of the same string are added to it.
        unescaped.clear();
        copied = true;
      }
      unescaped.append(in_.data() + start, i_ - start);
      decode_escape_run(unescaped);
      // A backslash still here begins an escape the run could not decode. parse_escape takes it
      // and names the fault.
      if (i_ < n && s[i_] == '\\') {
        ++i_;
        if (!parse_escape(unescaped)) return false;
      }
      start = i_;
      continue;
    }
    // The control byte is taken so that the column names it.
    ++i_;
    return syntax_at(Code::ControlCharacterWhileParsingString, i_);
  }
}

// Checks only the form of an escape: one of the short letters, or u with four hex digits. Nothing
// is decoded or joined into pairs.
bool Reader::ignore_escape() {
  if (i_ >= in_.size()) return syntax_at(Code::EofWhileParsingString, i_);
  char ch = in_[i_++];
  switch (ch) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u': {
      std::uint16_t ignored = 0;
      return decode_hex_escape(ignored);
    }
    default:
      return syntax_at(Code::InvalidEscape, i_);
  }
}

// Passes a string without copying it, from after the opening quote to after the closing one.
bool Reader::ignore_str() {
  const auto* s = reinterpret_cast<const unsigned char*>(in_.data());
  const std::size_t n = in_.size();
  for (;;) {
    unsigned seen = 0;
    i_ = scan_string_run(s, i_, n, seen);
    if (i_ == n) return syntax_at(Code::EofWhileParsingString, i_);
    unsigned char c = s[i_];
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (!ignore_escape()) return false;
      continue;
    }
    return syntax_at(Code::ControlCharacterWhileParsingString, i_);
  }
}

// Follows the same grammar as parse_integer but computes no value, so there is no range to exceed:
// 1e999 is passed over here, while read_number refuses it.
bool Reader::ignore_integer() {
  const std::size_t n = in_.size();
  int c = i_ < n ? static_cast<unsigned char>(in_[i_]) : 0;
  if (i_ < n) ++i_;
  if (c == '0') {
    if (i_ < n && is_digit(in_[i_])) return syntax(Code::InvalidNumber, true);
  } else if (c >= '1' && c <= '9') {
    while (i_ < n && is_digit(in_[i_])) ++i_;
  } else {
    return syntax_at(Code::InvalidNumber, i_);
  }
  if (i_ < n && in_[i_] == '.') return ignore_decimal();
  if (i_ < n && (in_[i_] == 'e' || in_[i_] == 'E')) return ignore_exponent();
  return true;
}

bool Reader::ignore_decimal() {
  const std::size_t n = in_.size();
  ++i_;
  bool digit = false;
  while (i_ < n && is_digit(in_[i_])) {
    ++i_;
    digit = true;
  }
  // As in parse_decimal, a point needs at least one digit after it.
  if (!digit) return syntax(Code::InvalidNumber, true);
  if (i_ < n && (in_[i_] == 'e' || in_[i_] == 'E')) return ignore_exponent();
  return true;
}

bool Reader::ignore_exponent() {
  const std::size_t n = in_.size();
  ++i_;
  if (i_ < n && (in_[i_] == '+' || in_[i_] == '-')) ++i_;
  int c = i_ < n ? static_cast<unsigned char>(in_[i_]) : 0;
  if (i_ < n) ++i_;
  if (!is_digit(c)) return syntax_at(Code::InvalidNumber, i_);
  while (i_ < n && is_digit(in_[i_])) ++i_;
  return true;
}

// ---------------------------------------------------------------- scalars

bool Reader::read_str(std::string_view& out, Expected expecting, bool* borrowed) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c != '"') return peek_invalid_type(expecting);
  ++i_;
  bool b = false;
  if (!parse_str(out, b)) return false;
  if (borrowed) *borrowed = b;
  return true;
}

bool Reader::read_string(std::string& out, Expected expecting) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c != '"') return peek_invalid_type(expecting);
  ++i_;
  std::string_view v;
  bool borrowed = false;
  if (!parse_str(v, borrowed, &out)) return false;
  // A string without escapes is still only a view of the input, and out has not been written yet.
  if (borrowed) out.assign(v.data(), v.size());
  return true;
}

bool Reader::read_bool(bool& out, Expected expecting) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c == 't') {
    ++i_;
    if (!parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    ++i_;
    if (!parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return peek_invalid_type(expecting);
}

bool Reader::read_number(Number& out, Expected expecting) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c == '-') {
    ++i_;
    // The minus sign is taken here, while a first digit is left in place for parse_integer.
    return parse_integer(false, out);
  }
  if (is_digit(c)) return parse_integer(true, out);
  return peek_invalid_type(expecting);
}

template <class T>
bool Reader::read_int(T& out, Expected expecting) {
  Number num;
  if (!read_number(num, expecting)) return false;
  switch (num.kind) {
    case Number::Kind::Unsigned:
      // Compared in 64 bits before the cast, which would otherwise wrap: 4294967296 cast to a u32
      // would be 0.
      if (num.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail_invalid_value(num.found(), expecting);
      out = static_cast<T>(num.u);
      return true;
    case Number::Kind::Signed:
      if constexpr (std::is_unsigned_v<T>) {
        // parse_number uses the signed kind only for negative numbers, so no unsigned type can
        // hold one.
        return fail_invalid_value(num.found(), expecting);
      } else {
        if (num.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            num.i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return fail_invalid_value(num.found(), expecting);
        out = static_cast<T>(num.i);
        return true;
      }
    case Number::Kind::Float:
      return fail_invalid_type(num.found(), expecting);
  }
  return false;
}

// The template is defined here and used through these wrappers, so another integer width needs a
// wrapper of its own.
bool Reader::read_u64(std::uint64_t& out, Expected e) { return read_int(out, e); }
bool Reader::read_i64(std::int64_t& out, Expected e) { return read_int(out, e); }
bool Reader::read_u32(std::uint32_t& out, Expected e) { return read_int(out, e); }
bool Reader::read_i32(std::int32_t& out, Expected e) { return read_int(out, e); }
bool Reader::read_u16(std::uint16_t& out, Expected e) { return read_int(out, e); }

// A look ahead for optional values. When the next value is not null, only white space is taken and
// the result is still true, so the caller goes on to read the value. An ended input is also left
// for that read to report.
bool Reader::read_null(bool& is_null) {
  is_null = false;
  if (parse_whitespace() == 'n') {
    ++i_;
    if (!parse_ident("ull")) return false;
    is_null = true;
  }
  return true;
}

bool Reader::read_unit(Expected expecting) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c == 'n') {
    ++i_;
    return parse_ident("ull");
  }
  return peek_invalid_type(expecting);
}

// Accepts a bare name, "dark", or an object holding the name with null, {"dark":null}. index is
// set only when the name is known.
bool Reader::read_variant(std::span<const std::string_view> names, std::size_t& index) {
  auto find = [&](std::string_view name) {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) {
        index = k;
        return true;
      }
    return false;
  };
  int c = parse_whitespace();
  if (c == '"') {
    ++i_;
    std::string_view name;
    bool borrowed = false;
    if (!parse_str(name, borrowed)) return false;
    if (!find(name)) return data(unknown_variant_message(name, names));
    return true;
  }
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c != '{') return syntax(Code::ExpectedSomeValue, true);
  if (!enter()) return false;
  std::string_view name;
  if (!read_str(name, "variant identifier")) return false;
  if (!find(name)) return data(unknown_variant_message(name, names));
  if (!read_colon()) return false;
  // The path uses names[index], not name: name may view scratch_, which read_unit overwrites when
  // it meets a string with escapes.
  if (!read_unit("unit")) return fail_under_key(names[index]);
  // Gives back the level enter took, as this object is closed here and not through end_object.
  // Only one pair is allowed, so a comma after the null is a fault.
  ++depth_left_;
  int d = parse_whitespace();
  if (d == '}') {
    ++i_;
    return true;
  }
  if (d < 0) return syntax_at(Code::EofWhileParsingObject, i_);
  return syntax_at(Code::ExpectedSomeValue, i_);
}

// ---------------------------------------------------------------- compound

bool Reader::begin_record(Shape& shape, Expected expecting) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c != '{' && c != '[') return peek_invalid_type(expecting);
  if (!enter()) return false;
  shape = c == '{' ? Shape::Object : Shape::Array;
  return true;
}

bool Reader::begin_container(int open, Expected expecting) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  if (c != open) return peek_invalid_type(expecting);
  return enter();
}

bool Reader::begin_object(Expected expecting) { return begin_container('{', expecting); }

bool Reader::begin_array(Expected expecting) { return begin_container('[', expecting); }

// One step through an array or object. For [1,2] the first call finds 1 and clears first, the
// second takes the comma and stops at 2, and the third sees the bracket and returns End. The
// closing byte is not taken; that is left to end_array or end_object.
Step Reader::next_member(bool& first, int close, Code eof_inside, Code missing_comma, int& c) {
  c = parse_whitespace();
  if (c == close) return Step::End;
  if (c < 0) {
    syntax(eof_inside, true);
    return Step::Fail;
  }
  if (c == ',' && !first) {
    ++i_;
    c = parse_whitespace();
  } else if (first) {
    // No comma is expected before the first item. If one stands there, Item is returned all the
    // same, and reading a key or value at the comma fails.
    first = false;
  } else {
    syntax(missing_comma, true);
    return Step::Fail;
  }
  // Reached only after a comma, since a close without one has already returned End: this is [1,].
  if (c == close) {
    syntax(Code::TrailingComma, true);
    return Step::Fail;
  }
  if (c < 0) {
    syntax(Code::EofWhileParsingValue, true);
    return Step::Fail;
  }
  return Step::Item;
}

// Takes the key but not the colon, so read_colon comes next. key.text may view scratch_; a caller
// that needs it after reading the value must copy it first, unless borrowed is true.
Step Reader::next_key(bool& first, Key& key) {
  int c;
  Step step = next_member(first, '}', Code::EofWhileParsingObject, Code::ExpectedObjectCommaOrEnd, c);
  if (step != Step::Item) return step;
  if (c != '"') {
    syntax(Code::KeyMustBeAString, true);
    return Step::Fail;
  }
  ++i_;
  std::string_view text;
  bool borrowed = false;
  if (!parse_str(text, borrowed)) return Step::Fail;
  key.text = text;
  key.borrowed = borrowed;
  return Step::Item;
}

bool Reader::read_colon() {
  int c = parse_whitespace();
  if (c == ':') {
    ++i_;
    return true;
  }
  if (c < 0) return syntax(Code::EofWhileParsingObject, true);
  return syntax(Code::ExpectedColon, true);
}

Step Reader::next_element(bool& first) {
  int c;
  return next_member(first, ']', Code::EofWhileParsingList, Code::ExpectedListCommaOrEnd, c);
}

bool Reader::end_object() {
  // Balances the enter of the matching begin call. A caller that stops before next_key returned
  // End lands in the faults below if members remain.
  ++depth_left_;
  int c = parse_whitespace();
  if (c == '}') {
    ++i_;
    return true;
  }
  if (c == ',') return syntax(Code::TrailingComma, true);
  if (c < 0) return syntax(Code::EofWhileParsingObject, true);
  return syntax(Code::TrailingCharacters, true);
}

bool Reader::end_array() {
  ++depth_left_;
  int c = parse_whitespace();
  if (c == ']') {
    ++i_;
    return true;
  }
  if (c == ',') {
    ++i_;
    int d = parse_whitespace();
    // For a caller that stopped before the end, such as one reading a fixed number of elements:
    // [1,2,] is a trailing comma, [1,2,3] after two elements has trailing characters.
    return syntax(d == ']' ? Code::TrailingComma : Code::TrailingCharacters, true);
  }
  if (c < 0) return syntax(Code::EofWhileParsingList, true);
  return syntax(Code::TrailingCharacters, true);
}

// Called after the outermost value; only white space may remain.
bool Reader::finish() {
  if (parse_whitespace() >= 0) return syntax(Code::TrailingCharacters, true);
  return true;
}

// ---------------------------------------------------------------- any value

bool Reader::skip_value() {
  // Open arrays and objects, innermost last; each holds a nesting level.
  frames_.clear();
  for (;;) {
    int c = parse_whitespace();
    if (c < 0) return syntax(Code::EofWhileParsingValue, true);
    bool opened = false;
    switch (c) {
      case 'n':
        ++i_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++i_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++i_;
        if (!parse_ident("alse")) return false;
        break;
      case '-':
        ++i_;
        if (!ignore_integer()) return false;
        break;
      case '"':
        ++i_;
        if (!ignore_str()) return false;
        break;
      case '[':
      case '{': {
        // In Config mode levels are not counted here. Open brackets are kept in frames_, so deep
        // nesting uses no call stack.
        if (mode_ == Mode::Config) {
          ++i_;
        } else if (!enter()) {
          return false;
        }
        frames_.push_back(static_cast<char>(c));
        opened = true;
        break;
      }
      default:
        if (is_digit(c)) {
          if (!ignore_integer()) return false;
          break;
        }
        return syntax(Code::ExpectedSomeValue, true);
    }
    if (frames_.empty()) return true;
    // Right after an opening bracket a comma is not allowed, but a close or a first item is; after
    // a complete value it is the other way round for the item, which needs a comma first.
    bool accept_comma = !opened;
    char frame = frames_.back();
    for (;;) {
      int d = parse_whitespace();
      if (d == ',' && accept_comma) {
        ++i_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++i_;
        if (mode_ != Mode::Config) ++depth_left_;
        frames_.pop_back();
        if (frames_.empty()) return true;
        frame = frames_.back();
        // The container just closed is itself a complete value of the one around it, so a comma or
        // another close may follow.
        accept_comma = true;
        continue;
      }
      if (d < 0) return syntax(frame == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject, true);
      if (accept_comma)
        return syntax(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd, true);
      break;
    }
    // In an object the key and its colon are passed here, so that the outer loop always starts at
    // a value.
    if (frame == '{') {
      int d = parse_whitespace();
      if (d == '"') {
        ++i_;
      } else if (d < 0) {
        return syntax(Code::EofWhileParsingObject, true);
      } else {
        return syntax(Code::KeyMustBeAString, true);
      }
      if (!ignore_str()) return false;
      if (!read_colon()) return false;
    }
  }
}

// Depth is bounded by the nesting budget, so recursion stays shallow.
bool Reader::read_value(nlohmann::json& out) {
  int c = parse_whitespace();
  if (c < 0) return syntax(Code::EofWhileParsingValue, true);
  switch (c) {
    case 'n':
      ++i_;
      if (!parse_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      ++i_;
      if (!parse_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      ++i_;
      if (!parse_ident("alse")) return false;
      out = false;
      return true;
    case '"': {
      ++i_;
      std::string_view s;
      bool borrowed = false;
      if (!parse_str(s, borrowed)) return false;
      out = std::string(s);
      return true;
    }
    case '[': {
      // Levels are counted here in every mode, unlike in skip_value, since each one is a recursive
      // call.
      if (!enter()) return false;
      out = nlohmann::json::array();
      bool first = true;
      for (;;) {
        Step s = next_element(first);
        if (s == Step::Fail) return false;
        if (s == Step::End) break;
        nlohmann::json item;
        if (!read_value(item)) return false;
        out.push_back(std::move(item));
      }
      return end_array();
    }
    case '{': {
      if (!enter()) return false;
      out = nlohmann::json::object();
      bool first = true;
      for (;;) {
        Key key;
        Step s = next_key(first, key);
        if (s == Step::Fail) return false;
        if (s == Step::End) break;
        // Copied before the value is read, because key.text may view scratch_ and a string inside
        // the value can overwrite it.
        std::string name(key.text);
        if (!read_colon()) return false;
        nlohmann::json item;
        if (!read_value(item)) return false;
        // A repeated key replaces the earlier value: {"a":1,"a":2} gives 2.
        out[std::move(name)] = std::move(item);
      }
      return end_object();
    }
    default:
      break;
  }
  if (c == '-' || is_digit(c)) {
    if (c == '-') ++i_;
    Number num;
    if (!parse_integer(c != '-', num)) return false;
    // The number's kind carries over to the json value: 1 is stored unsigned, -1 signed and 1.0 as
    // a float, which lets found_of describe it as it was written.
    switch (num.kind) {
      case Number::Kind::Unsigned: out = num.u; break;
      case Number::Kind::Signed: out = num.i; break;
      case Number::Kind::Float: out = num.f; break;
    }
    return true;
  }
  return syntax(Code::ExpectedSomeValue, true);
}

}  // namespace platform::json
