#include "file-search/byte_scan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FILE_SEARCH_HAVE_AVX2_PATH 1
#else
#define FILE_SEARCH_HAVE_AVX2_PATH 0
#endif

namespace file_search {

namespace {

#if FILE_SEARCH_HAVE_AVX2_PATH

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// The functions below are built for AVX2 and run only where has_avx2() says so.
#define FILE_SEARCH_AVX2 __attribute__((target("avx2")))

// Lanes of `v` whose byte is in the set the tables describe.
FILE_SEARCH_AVX2 inline __m256i in_set(__m256i v, __m256i low, __m256i low_high) {
  const __m256i bit_of_high = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4,
                                               8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // A shuffle index with its top bit set gives zero: `low` answers the bytes
  // below 0x80, `low_high` (indexed with the top bit flipped) the others.
  const __m256i rows = _mm256_or_si256(_mm256_shuffle_epi8(low, v),
                                       _mm256_shuffle_epi8(low_high, _mm256_xor_si256(v, _mm256_set1_epi8(-128))));
  const __m256i high = _mm256_shuffle_epi8(bit_of_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  return _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_and_si256(rows, high), _mm256_setzero_si256()),
                          _mm256_set1_epi8(-1));
}

// Blocks of 32 offsets from i while they fit before `to` and their loads fit
// in the text. An occurrence candidate is an offset where the needle's first
// and last bytes both stand, compared whole; a line-feed candidate is one
// whose next byte may follow it, checked whole. Returns at the first
// occurrence, or (kLineFeed alone, or both) at the end of the block of the
// first line feed, i past that block; else i is left where the blocks
// stopped.
template <bool kOccurrence, bool kLineFeed>
FILE_SEARCH_AVX2 LiteralScan::Hits blocks_avx2(const LiteralScan& scan, std::string_view text, std::string_view needle,
                              const LiteralScan::NibbleTables& after, std::size_t& i, std::size_t to) {
  const char* s = text.data();
  const std::size_t n = text.size();
  const std::size_t k = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[k - 1]);
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i after_low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(after.low.data())));
  const __m256i after_low_high =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(after.low_high.data())));
  const std::size_t reach = 32 + std::max<std::size_t>(kOccurrence ? k - 1 : 1, 1);
  LiteralScan::Hits hits;
  for (; i + 32 <= to && i + reach <= n; i += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    std::uint32_t occurrences = 0;
    std::uint32_t line_feeds = 0;
    if constexpr (kOccurrence) {
      const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + k - 1));
      occurrences = static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(tail, last))));
    }
    if constexpr (kLineFeed) {
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
      const __m256i next_ok =
          _mm256_or_si256(in_set(next, after_low, after_low_high),
                          _mm256_or_si256(_mm256_cmpeq_epi8(next, cr), _mm256_cmpeq_epi8(next, lf)));
      line_feeds = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, lf), next_ok)));
    }
    if ((occurrences | line_feeds) == 0) continue;
    if constexpr (kLineFeed) {
      for (; line_feeds != 0; line_feeds &= line_feeds - 1) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(line_feeds));
        if (at > 0 && scan.counts(text, at)) {
          hits.line_feed = at;
          break;
        }
      }
    }
    if constexpr (kOccurrence) {
      for (; occurrences != 0; occurrences &= occurrences - 1) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(occurrences));
        if (k <= 2 || std::memcmp(s + at + 1, needle.data() + 1, k - 2) == 0) {
          hits.occurrence = at;
          return hits;
        }
      }
    }
    if (hits.line_feed != kNoHit) {
      i += 32;
      return hits;
    }
  }
  return hits;
}

#undef FILE_SEARCH_AVX2

#endif

LiteralScan::NibbleTables nibble_tables(const ByteSet& set) {
  LiteralScan::NibbleTables t;
  for (unsigned b = 0; b < 256; ++b) {
    if (!set.contains(static_cast<unsigned char>(b))) continue;
    auto& row = b < 0x80 ? t.low : t.low_high;
    row[b & 15] = static_cast<unsigned char>(row[b & 15] | (1u << ((b >> 4) & 7)));
  }
  return t;
}

}  // namespace

LiteralScan::LiteralScan(std::string needle, const ByteSet& before, const ByteSet& after)
    : needle_(std::move(needle)), before_(before), after_(after), after_tables_(nibble_tables(after)) {}

bool LiteralScan::counts(std::string_view t, std::size_t i) const {
  if (i == 0 || i + 1 >= t.size() || t[i] != '\n') return false;
  const auto prev = static_cast<unsigned char>(t[i - 1]);
  const auto next = static_cast<unsigned char>(t[i + 1]);
  return (prev == '\r' || before_.contains(prev)) && (next == '\r' || next == '\n' || after_.contains(next));
}

std::size_t LiteralScan::find_line_feed(std::string_view text, std::size_t from, std::size_t to) const {
  to = std::min(to, text.size());
#if FILE_SEARCH_HAVE_AVX2_PATH
  if (has_avx2()) {
    const Hits hits = blocks_avx2<false, true>(*this, text, needle_, after_tables_, from, to);
    if (hits.line_feed != kNoHit) return hits.line_feed;
  }
#endif
  for (std::size_t i = from; i < to; ++i) {
    const void* hit = std::memchr(text.data() + i, '\n', to - i);
    if (hit == nullptr) return kNoHit;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (counts(text, i)) return i;
  }
  return kNoHit;
}

LiteralScan::Hits LiteralScan::scan(std::string_view text, std::size_t from, std::size_t to,
                                    bool want_line_feed) const {
  const std::size_t n = text.size();
  const std::size_t k = needle_.size();
  to = std::min(to, n);
  Hits hits;
#if FILE_SEARCH_HAVE_AVX2_PATH
  if (has_avx2()) {
    if (want_line_feed) {
      hits = blocks_avx2<true, true>(*this, text, needle_, after_tables_, from, to);
      if (hits.occurrence != kNoHit) return hits;
    }
    const Hits more = blocks_avx2<true, false>(*this, text, needle_, after_tables_, from, to);
    if (more.occurrence != kNoHit) {
      hits.occurrence = more.occurrence;
      return hits;
    }
  }
#endif
  // What the blocks left (or everything): an occurrence starting before `to`.
  if (from < to && from + k <= n) {
    const std::size_t end = std::min(n, to + k - 1);
    const void* hit = ::memmem(text.data() + from, end - from, needle_.data(), k);
    if (hit != nullptr) hits.occurrence = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  }
  if (want_line_feed && hits.line_feed == kNoHit) hits.line_feed = find_line_feed(text, from, to);
  return hits;
}

}  // namespace file_search
