#include "tarn-plus/mirel/lumo_sint_order.hpp"

#include "platform/text/utf8.hpp"

namespace mirel::lumo::sys::sint {

namespace {

using platform::text::append_utf8;
using util::pavo_order::detail::append_decimal;

// The value of c in a run of `count` glyphs from `first`, else 0.
std::uint64_t in_run(char32_t c, char32_t first, std::uint64_t count) {
  return c >= first && c - first < count ? c - first + 1 : 0;
}

}  // namespace

// ---- numbers ----

std::int32_t NumberOrder::parse_at(std::u32string_view text, std::size_t pos) {
  const char32_t c = text[pos];
  std::uint64_t v = in_run(c, 0xFF11, 9);  // １ .. ９
  if (v == 0) {
    v = in_run(c, kNumberTwoDigitFirst, 90);
    if (v != 0) v += 9;
  }
  if (v == 0) return -1;
  value_ = v;
  return static_cast<std::int32_t>(pos);
}

void NumberOrder::format_valid(std::string& out) const {
  append_utf8(out, value_ < 10 ? 0xFF10 + static_cast<char32_t>(value_)
                               : kNumberTwoDigitFirst + static_cast<char32_t>(value_ - 10));
}

std::string NumberOrder::to_text() const {
  std::string out;
  format(out);
  return out;
}

// ---- bracketed glyphs ----

std::size_t KakkoGlyphOrder::match_at(std::u32string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const std::uint64_t v = glyph_value(text[pos]);
  if (v == 0) return 0;
  value_ = v;
  style_ = 0;
  width_ = 1;
  letter_case_ = 0;
  return 1;
}

std::string KakkoGlyphOrder::to_text() const {
  std::string out;
  if (is_valid())
    append_utf8(out, glyph(value_));
  else
    write_out_of_range(out);
  return out;
}

std::uint64_t KakkoNumberOrder::glyph_value(char32_t c) const { return in_run(c, kKakkoNumberFirst, 99); }
char32_t KakkoNumberOrder::glyph(std::uint64_t v) const { return kKakkoNumberFirst + static_cast<char32_t>(v - 1); }
void KakkoNumberOrder::write_out_of_range(std::string& out) const {
  out.push_back('(');
  append_decimal(out, value_);
  out.push_back(')');
}

std::uint64_t KakkoRomanOrder::glyph_value(char32_t c) const { return in_run(c, kKakkoRomanFirst, 20); }
char32_t KakkoRomanOrder::glyph(std::uint64_t v) const { return kKakkoRomanFirst + static_cast<char32_t>(v - 1); }
void KakkoRomanOrder::write_out_of_range(std::string& out) const {
  out.push_back('(');
  util::pavo_order::pavo_order_roman::write_roman(out, value_, 1, 1);
  out.push_back(')');
}

std::uint64_t KakkoAlphabetOrder::glyph_value(char32_t c) const { return in_run(c, kKakkoAlphabetFirst, 26); }
char32_t KakkoAlphabetOrder::glyph(std::uint64_t v) const {
  return kKakkoAlphabetFirst + static_cast<char32_t>(v - 1);
}
void KakkoAlphabetOrder::write_out_of_range(std::string& out) const { append_decimal(out, value_); }

std::uint64_t KakkoGojuonKataOrder::glyph_value(char32_t c) const {
  if (const std::uint64_t v = in_run(c, kKakkoKataFirst, 44); v != 0) return v;
  switch (c) {
    case kKakkoKataWi: return 45;
    case kKakkoKataWe: return 46;
    case kKakkoKataWo: return 47;
    case kKakkoKataN: return 48;
    default: return 0;
  }
}
char32_t KakkoGojuonKataOrder::glyph(std::uint64_t v) const {
  switch (v) {
    case 45: return kKakkoKataWi;
    case 46: return kKakkoKataWe;
    case 47: return kKakkoKataWo;
    case 48: return kKakkoKataN;
    default: return kKakkoKataFirst + static_cast<char32_t>(v - 1);
  }
}
void KakkoGojuonKataOrder::write_out_of_range(std::string& out) const { append_decimal(out, value_); }

}  // namespace mirel::lumo::sys::sint
