// Language masks of checked texts: a script test first, then CLD2.
#include <cstdio>  // compact_lang_det.h uses FILE

#include <cld2/public/compact_lang_det.h>

#include <algorithm>
#include <optional>

#include "lint/core/lint.hpp"
#include "lint/core/parse.hpp"
#include "platform/lru/concurrent_lru.hpp"

namespace lint_core {

namespace {

constexpr std::size_t kLanguageCacheCapacity = 8192;

// Decodes the code point at `i` and advances `i`; malformed bytes decode as
// U+FFFD one byte at a time.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = byte(i + k);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  i += extra + 1;
  return cp;
}

inline bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }
inline bool is_cjk_ideograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool statistically_japanese_or_chinese(std::string_view text) {
  bool reliable = false;
  int valid_prefix = 0;
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), 0x7fffffff));
  CLD2::Language lang = CLD2::DetectLanguageCheckUTF8(text.data(), length, true, &reliable, &valid_prefix);
  return lang == CLD2::JAPANESE || lang == CLD2::CHINESE || lang == CLD2::CHINESE_T;
}

std::uint8_t compute_mask(std::string_view text) {
  bool has_ascii_letter = false;
  for (char c : text) {
    if (is_ascii_letter(c)) {
      has_ascii_letter = true;
      break;
    }
  }
  bool has_japanese_script = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    if (is_hiragana(c) || is_cjk_ideograph(c)) {
      has_japanese_script = true;
      break;
    }
  }
  if (has_japanese_script && !has_ascii_letter) return kMaskJapanese;
  if (statistically_japanese_or_chinese(text)) return kMaskJapanese;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    if (is_hiragana(c) || c == 0x3001 || c == 0x3002) return kMaskBoth;
  }
  return kMaskEnglish;
}

struct LanguageEntry {
  parse::TextDigest digest;
  std::uint8_t mask;
};

// Sharded: concurrent checks rarely meet on one lock, and a lock is held only
// around a lookup or a store.
using LanguageCache = platform::ConcurrentLruCache<parse::TextFingerprint, LanguageEntry, parse::TextFingerprintHash>;

LanguageCache& language_cache() {
  static LanguageCache cache(kLanguageCacheCapacity, LanguageCache::kUnbounded, /*shards=*/64);
  return cache;
}

}  // namespace

std::uint8_t detect_language(std::string_view text) { return detect_language(text, parse::identify(text)); }

std::uint8_t detect_language(std::string_view text, const parse::TextIdentity& identity) {
  const parse::TextFingerprint& key = identity.fingerprint;
  const parse::TextDigest& text_digest = identity.digest;
  LanguageCache& cache = language_cache();
  // A miss is computed outside the cache's locks, so concurrent checks
  // detect at the same time.
  std::optional<std::uint8_t> cached;
  cache.read(key, [&](const LanguageEntry& hit) {
    if (hit.digest == text_digest) cached = hit.mask;
  });
  if (cached) return *cached;
  const std::uint8_t mask = compute_mask(text);
  cache.put(key, LanguageEntry{text_digest, mask});
  return mask;
}

}  // namespace lint_core
