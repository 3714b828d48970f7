// ASCII helpers for protocol texts (header names and values, URL schemes,
// environment settings): letter case and the blanks around a value. Letters
// outside A-Z/a-z and every byte above 0x7F are left as they are.
#pragma once

#include <cstddef>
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

}  // namespace platform::text
