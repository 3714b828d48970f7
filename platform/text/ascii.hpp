// ASCII helpers for protocol texts (header names and values, URL schemes,
// environment settings, document attributes): letter case, the blanks and
// white space around a value and decimal numbers. Letters outside A-Z/a-z and every byte above
// 0x7F are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// The lower-case form of an ASCII letter; any other byte as it is.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with its ASCII letters lower-cased.
inline std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// True when `a` and `b` are equal ignoring ASCII letter case.
inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// True when `s` begins with `prefix`, ignoring ASCII letter case.
inline bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// True when every byte is below 0x80; eight bytes are looked at a time.
inline bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) & 0x80) return false;
  }
  return true;
}

// True for the blanks of a header value: space and horizontal tab.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `s` without the spaces and tabs at either end.
inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// `s` without the spaces and tabs at its start and the spaces, tabs, CRs and
// LFs at its end: a header line as received, with its line end.
inline std::string_view trim_blanks_and_line_end(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// True for the white space of C's isspace in the "C" locale: space, tab, LF,
// VT, FF and CR.
inline bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `s` without the ASCII white space (space, tab, LF, VT, FF, CR) at either
// end; every byte above 0x7F, U+3000 among them, stays.
inline std::string_view trim_ascii_white_space(std::string_view s) {
  while (!s.empty() && is_ascii_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_white_space(s.back())) s.remove_suffix(1);
  return s;
}

// As trim_ascii_white_space, but a vertical tab stays: `s` without the
// spaces, tabs, LFs, FFs and CRs at either end.
inline std::string_view trim_ascii_white_space_except_vertical_tab(std::string_view s) {
  auto white = [](char c) { return c != '\v' && is_ascii_white_space(c); };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number as a signed 32-bit value: an optional sign, then one or
// more ASCII digits and nothing else; none for anything else or a value out
// of range.
inline std::optional<std::int32_t> parse_int32(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// A decimal number as an unsigned 32-bit value: an optional '+', then one or
// more ASCII digits and nothing else; none for anything else or a value out
// of range.
inline std::optional<std::uint32_t> parse_uint32(std::string_view s) {
  std::size_t i = !s.empty() && s[0] == '+' ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (v > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace platform::text
