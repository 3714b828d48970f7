#include "platform/text/utf8.hpp"

#include <cstring>

#include "platform/text/utf8_check.hpp"

namespace platform::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the maximal subpart starting at s[i] (s[i] >= 0x80): the whole
// sequence when it is well-formed (`complete` set), else the longest prefix
// that could still begin a well-formed sequence, at least one byte.
std::size_t maximal_subpart(std::string_view s, std::size_t i, bool& complete) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    complete = false;
    return 1;
  }
  std::size_t k = 1;
  for (; k < need && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
  }
  complete = k == need;
  return k;
}

}  // namespace

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  std::size_t bad = first_invalid_utf8(bytes);
  if (bad == bytes.size()) {
    out.append(bytes);
    return;
  }
  out.append(bytes.substr(0, bad));
  std::size_t run = bad;  // start of the pending well-formed run
  std::size_t i = bad;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    bool complete = false;
    const std::size_t len = maximal_subpart(bytes, i, complete);
    if (!complete) {
      out.append(bytes.substr(run, i - run));
      out.append(kReplacement);
      run = i + len;
    }
    i += len;
  }
  out.append(bytes.substr(run));
}

std::size_t char_count(std::string_view text) noexcept {
  // Bit 7 set and bit 6 clear marks a continuation byte.
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::size_t continuation = detail::count_by_words(
      text, [](std::uint64_t w) { return detail::bits_set(w & ~(w << 1) & kHigh); },
      [](unsigned char b) -> std::size_t { return (b & 0xC0) == 0x80; });
  return text.size() - continuation;
}

std::string lossy_utf8_per_byte(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    std::size_t len;
    if (decode_utf8(bytes, i, cp, len)) {
      out.append(bytes.data() + i, len);
    } else {
      out.append(kReplacement);
    }
    i += len;
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

}  // namespace platform::text
