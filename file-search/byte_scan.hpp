// The block scan behind the literal search: in one pass, the leftmost
// occurrence of a byte string and the first line feed that may stand inside
// an occurrence broken by line breaks. 32 bytes at a time where the
// processor has AVX2, through the C library's memmem and memchr elsewhere;
// the answers are the same.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace file_search {

// A set of byte values.
class ByteSet {
 public:
  void add(unsigned char b) { bits_[b / 8] = static_cast<unsigned char>(bits_[b / 8] | (1u << (b % 8))); }
  bool contains(unsigned char b) const { return (bits_[b / 8] >> (b % 8)) & 1u; }

 private:
  std::array<unsigned char, 32> bits_{};
};

inline constexpr std::size_t kNoHit = static_cast<std::size_t>(-1);

class LiteralScan {
 public:
  // A line feed counts when its previous byte is in `before` or is a
  // carriage return and its next byte is in `after`, a carriage return or a
  // line feed; one at the first or last byte of a text never counts.
  // `needle` is not empty.
  LiteralScan(std::string needle, const ByteSet& before, const ByteSet& after);

  struct Hits {
    std::size_t occurrence = kNoHit;  // leftmost start of the needle
    std::size_t line_feed = kNoHit;   // first counted line feed
  };

  // Looks at the offsets in [from, to) (an occurrence may run on past `to`)
  // and stops at the first occurrence. `line_feed` is looked for only when
  // `want_line_feed`; the first one before the stop is always found, a later
  // one may be.
  Hits scan(std::string_view text, std::size_t from, std::size_t to, bool want_line_feed) const;

  // The first counted line feed at an offset in [from, to), or kNoHit.
  std::size_t find_line_feed(std::string_view text, std::size_t from, std::size_t to) const;

  bool counts(std::string_view text, std::size_t i) const;

  // Tables for a block test of set membership: a byte b is in the set when
  // low[b & 15] (low_high[b & 15] for b >= 0x80) has bit (b >> 4) & 7.
  struct NibbleTables {
    std::array<unsigned char, 16> low{};
    std::array<unsigned char, 16> low_high{};
  };

 private:
  std::string needle_;
  ByteSet before_;
  ByteSet after_;
  NibbleTables after_tables_;
};

}  // namespace file_search
