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
  // Bit 7 set and bit 6 clear marks a continuation byte; one bit a
  // continuation byte, moved to the bottom of its byte, then summed over the
  // eight bytes by one multiplication.
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t continuation = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const std::uint64_t marks = (w & ~(w << 1) & kHigh) >> 7;
    continuation += static_cast<std::size_t>((marks * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i) continuation += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  return text.size() - continuation;
}

namespace {

// Number of bytes of `high_bits` with bit 7 set (no other bit may be set).
std::size_t bits_set(std::uint64_t high_bits) {
  return static_cast<std::size_t>(((high_bits >> 7) * 0x0101010101010101ULL) >> 56);
}

}  // namespace

std::size_t utf16_length(std::string_view text) noexcept {
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    // Bit 7 of each byte: set unless the byte is 10xxxxxx.
    const std::uint64_t not_continuation = (~v | (v << 1)) & kHighs;
    // Bit 7 of each byte: set when the byte is 1111xxxx.
    const std::uint64_t four_byte_lead = v & (v << 1) & (v << 2) & (v << 3) & kHighs;
    n += bits_set(not_continuation) + bits_set(four_byte_lead);
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) ++n;
    if (b >= 0xF0) ++n;
  }
  return n;
}

std::size_t count_byte(std::string_view text, char c) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    const std::uint64_t x = v ^ pattern;  // zero bytes where the text holds c
    // Bit 7 of each byte: set exactly when the byte of x is zero.
    const std::uint64_t zero = ~(((x & kLows) + kLows) | x | kLows);
    n += bits_set(zero);
  }
  for (; i < text.size(); ++i) n += text[i] == c ? 1 : 0;
  return n;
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
