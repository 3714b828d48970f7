#include "scour/text.hpp"

#include <cstdint>

#include <utf8proc.h>

#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"

namespace scour::search::text {

namespace {

// Length of the valid prefix of a sequence starting at `pos` (at least one
// byte is consumed by the caller when the result is zero).
std::size_t valid_prefix_length(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + n >= s.size()) return n;  // truncated: prefix is maximal
    const unsigned char b = byte(pos + n);
    if (k == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return n;
    ++n;
  }
  return n;  // complete
}

}  // namespace

bool decode(std::string_view s, std::size_t& pos, char32_t& cp) {
  if (pos >= s.size()) return false;
  const unsigned char b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  }
  const std::size_t n = valid_prefix_length(s, pos);
  const std::size_t want = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (n != want) return false;
  char32_t v = b0 & (want == 2 ? 0x1F : want == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < want; ++k) v = (v << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  cp = v;
  pos += want;
  return true;
}

void append_utf8(std::string& out, char32_t cp) { platform::text::append_utf8(out, cp); }

void append_lossy(std::string& out, std::string_view bytes) { platform::text::append_lossy_utf8(out, bytes); }

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy(out, bytes);
  return out;
}

std::string to_lower(std::string_view s) { return platform::text::to_lowercase(s); }

}  // namespace scour::search::text
