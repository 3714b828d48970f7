// In-memory morphological dictionary of the native analyser: lexicon, unknown-word
// templates, character categories and ranges, connection matrix and the derived
// lookup tables (byte trie, shortcut tables, dense transition table).
//
// A dictionary is filled by exactly one loader (binary image, MeCab-format
// sources, combined text file) and is read-only afterwards; any number of
// workers may read it at once.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result/result.hpp"

namespace japanese_analyser {

inline constexpr std::uint32_t NONE = 0xFFFFFFFFu;
inline constexpr std::uint32_t UNKNOWN_FLAG = 0x80000000u;
inline constexpr std::uint32_t START_WORD_ID = 0xFFFFFFFFu;
// Lexicons of this many entries or fewer are searched through first-byte buckets.
inline constexpr std::size_t SMALL_LEXICON = 32;

// The native library's one error set. Names are written into messages as spelled.
enum class Error : std::uint8_t {
  OutOfMemory,
  NoPath,
  InvalidDictionary,
  InputTooLarge,
  Overflow,
  InvalidCharacter,
  StreamTooLong,
  FileNotFound,
  AccessDenied,
  BadPathName,
  NameTooLong,
  IsDir,
  NotDir,
  NoSpaceLeft,
  LockViolation,
  InputOutput,
  Unexpected,
};

std::string_view error_name(Error e);

// Maps an errno value of a failed file operation to its error.
Error error_from_errno(int err);

// Value or Error.
template <class T>
using Result = platform::Result<T, Error>;

// Success or Error.
using Status = platform::Result<void, Error>;

// Little-endian loads and stores at any alignment.
inline std::uint16_t load_u16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  if constexpr (std::endian::native == std::endian::big) v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
  return v;
}
inline std::uint32_t load_u32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline std::uint32_t to_le32(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(v);
  return v;
}
inline std::uint16_t to_le16(std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::big) return static_cast<std::uint16_t>((v >> 8) | (v << 8));
  return v;
}

// A read-only table of little-endian elements that either owns its storage or
// views bytes of a caller's image (borrowed mode). Reads work at any alignment.
template <class T>
class LeTable {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);

 public:
  LeTable() = default;
  LeTable(LeTable&&) noexcept = default;
  LeTable& operator=(LeTable&&) noexcept = default;

  // Owned table of n elements, every one set to fill.
  static LeTable filled(std::size_t n, T fill) {
    LeTable t;
    t.owned_.assign(n, to_le(fill));
    t.data_ = reinterpret_cast<const unsigned char*>(t.owned_.data());
    t.size_ = n;
    return t;
  }
  // Owned copy of n little-endian elements starting at bytes.
  static LeTable copied(const unsigned char* bytes, std::size_t n) {
    LeTable t;
    t.owned_.resize(n);
    if (n) std::memcpy(t.owned_.data(), bytes, n * sizeof(T));
    t.data_ = reinterpret_cast<const unsigned char*>(t.owned_.data());
    t.size_ = n;
    return t;
  }
  // View of n elements starting at bytes (kept alive by the caller).
  static LeTable borrowed(const unsigned char* bytes, std::size_t n) {
    LeTable t;
    t.data_ = bytes;
    t.size_ = n;
    return t;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool owned() const { return !owned_.empty() || size_ == 0; }
  T operator[](std::size_t i) const {
    if constexpr (sizeof(T) == 4) {
      return static_cast<T>(load_u32(data_ + i * 4));
    } else {
      return static_cast<T>(load_u16(data_ + i * 2));
    }
  }
  // Only on owned tables.
  void set(std::size_t i, T v) { owned_[i] = to_le(v); }
  const unsigned char* bytes() const { return data_; }

 private:
  static T to_le(T v) {
    if constexpr (sizeof(T) == 4) {
      return static_cast<T>(to_le32(static_cast<std::uint32_t>(v)));
    } else {
      return static_cast<T>(to_le16(static_cast<std::uint16_t>(v)));
    }
  }
  std::vector<T> owned_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

using U32Table = LeTable<std::uint32_t>;
using I16Table = LeTable<std::int16_t>;

struct LexiconEntry {
  std::string_view surface;
  std::string_view feature;
  std::int32_t cost = 0;
  std::uint16_t left_id = 0;
  std::uint16_t right_id = 0;
};

struct FeatureSpan {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct UnknownEntry {
  std::uint64_t category = 0;
  std::string_view feature;
  std::int32_t cost = 0;
  std::uint16_t left_id = 0;
  std::uint16_t right_id = 0;
};

struct UnknownValue {
  std::uint32_t unknown_index = 0;
  std::int32_t cost = 0;
  std::uint16_t left_id = 0;
  std::uint16_t right_id = 0;
  friend bool operator==(const UnknownValue&, const UnknownValue&) = default;
};

struct CharCategory {
  std::string name;
  std::uint64_t length = 0;
  bool invoke = false;
  bool group = false;
};

struct CodePointRange {
  std::vector<std::uint64_t> category_ids;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

struct CharTable {
  std::vector<CharCategory> categories;
  std::vector<CodePointRange> ranges;
  std::vector<std::uint8_t> invoke_by_code_point;   // 65,536
  std::vector<std::uint32_t> range_by_code_point;   // 65,536, NONE where no range
};

// One trie state packed into two 64-bit words.
struct TrieState {
  std::uint64_t w1 = 0;
  std::uint64_t w2 = 0;

  static constexpr std::uint32_t OFFSET_LIMIT = 0xFFFFFF;
  static constexpr std::uint32_t COUNT_LIMIT = 0xFFFF;

  static TrieState pack(std::uint32_t first_transition, std::uint16_t transition_count, std::uint32_t first_value,
                        std::uint32_t value_count, std::uint32_t first_candidate, std::uint32_t candidate_count) {
    TrieState s;
    s.w1 = (std::uint64_t{first_transition} & 0xFFFFFF) | (std::uint64_t{transition_count} << 24) |
           ((std::uint64_t{first_value} & 0xFFFFFF) << 40);
    s.w2 = (std::uint64_t{value_count} & 0xFFFF) | ((std::uint64_t{first_candidate} & 0xFFFFFF) << 16) |
           ((std::uint64_t{candidate_count} & 0xFFFF) << 40);
    return s;
  }
  std::uint32_t first_transition() const { return static_cast<std::uint32_t>(w1 & 0xFFFFFF); }
  std::uint32_t transition_count() const { return static_cast<std::uint32_t>((w1 >> 24) & 0xFFFF); }
  std::uint32_t first_value() const { return static_cast<std::uint32_t>((w1 >> 40) & 0xFFFFFF); }
  std::uint32_t value_count() const { return static_cast<std::uint32_t>(w2 & 0xFFFF); }
  std::uint32_t first_candidate() const { return static_cast<std::uint32_t>((w2 >> 16) & 0xFFFFFF); }
  std::uint32_t candidate_count() const { return static_cast<std::uint32_t>((w2 >> 40) & 0xFFFF); }
};

#pragma pack(push, 1)
struct TrieTransition {
  std::uint8_t label = 0;
  std::uint32_t target = 0;
};
#pragma pack(pop)
static_assert(sizeof(TrieTransition) == 5);

struct TrieValue {
  std::uint32_t word_id = 0;
  std::int32_t cost = 0;
  std::uint16_t left_id = 0;
  std::uint16_t right_id = 0;
};

struct PathCandidate {
  std::int32_t cost = 0;
  std::uint16_t left_id = 0;
  std::uint16_t right_id = 0;
};

// Byte length of the character whose first byte is b (continuation and
// four-byte lead bytes alike count 4).
inline constexpr std::array<std::uint8_t, 256> kCharLengths = [] {
  std::array<std::uint8_t, 256> a{};
  for (std::size_t b = 0; b < 256; ++b) a[b] = b < 0x80 ? 1 : (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : 4;
  return a;
}();
inline std::size_t char_length(std::uint8_t b) { return kCharLengths[b]; }

// The bytes of one character as the lattice reads it (char_length of the
// first byte), first byte lowest: the key of a character step.
inline std::uint32_t pack_char(const unsigned char* p, std::size_t len) {
  switch (len) {
    case 1: return p[0];
    case 2: return p[0] | (std::uint32_t{p[1]} << 8);
    case 3: return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    default: return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
  }
}

// One node of the trie over whole characters: the character that leads to it
// from its parent (pack_char bytes), its block of children and its words (a
// run of CharTrie::values). A block of a few children holds them one after
// another; a larger one is an open-addressed table of 2^hash_bits slots, the
// free ones keyed kFreeKey.
struct CharNode {
  std::uint32_t key = 0;
  std::uint32_t first_child = 0;
  std::uint32_t first_value = 0;
  std::uint16_t value_count = 0;
  std::uint8_t listed_children = 0;
  std::uint8_t hash_bits = 0;
};
static_assert(sizeof(CharNode) == 16);

// The trie again, one step per character instead of one per byte, so a walk
// costs one lookup per character. Nodes are laid out breadth first, so the
// short prefixes that nearly every walk passes through sit together and each
// node's children share one block; the words of the nodes are copied in the
// same order. Built only when no word ends inside a character (every surface
// is whole characters), which makes the byte walk and the character walk emit
// the same values; empty otherwise, and the lattice walks byte by byte.
struct CharTrie {
  std::vector<CharNode> nodes;        // node 0 is the root; empty when not built
  std::vector<std::uint32_t> states;  // the byte trie's state of each node (NONE: a free slot)
  std::vector<TrieValue> values;

  // Blocks of up to this many children are listed; larger ones are hashed.
  static constexpr std::uint32_t kListedChildren = 8;
  // A first byte below 0x80 is a whole character, so no key has it with
  // another byte set: this one never matches.
  static constexpr std::uint32_t kFreeKey = 0xFF00;

  bool empty() const { return nodes.empty(); }
  static bool has_children(const CharNode& n) { return (n.listed_children | n.hash_bits) != 0; }
  static std::size_t hash_slot(std::uint32_t key, unsigned bits) {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ull) >> (64 - bits));
  }
  // Where the lookup of key among n's children starts (to prefetch it).
  const CharNode* probe_start(const CharNode& n, std::uint32_t key) const {
    const CharNode* c = nodes.data() + n.first_child;
    return n.hash_bits ? c + hash_slot(key, n.hash_bits) : c;
  }
  // The child of n reached by the character key, NONE when there is none.
  std::uint32_t child(const CharNode& n, std::uint32_t key) const {
    if (n.hash_bits) {
      const std::size_t mask = (std::size_t{1} << n.hash_bits) - 1;
      for (std::size_t i = hash_slot(key, n.hash_bits);; i = (i + 1) & mask) {
        const CharNode& c = nodes[n.first_child + i];
        if (c.key == key) return static_cast<std::uint32_t>(n.first_child + i);
        if (c.key == kFreeKey) return NONE;
      }
    }
    const CharNode* c = nodes.data() + n.first_child;
    for (std::uint32_t i = 0; i < n.listed_children; ++i) {
      if (c[i].key == key) return n.first_child + i;
    }
    return NONE;
  }
};

// Category lookup result: primary category and the whole id list.
struct CategoryList {
  std::uint64_t primary = 0;
  const std::uint64_t* ids = nullptr;
  std::size_t count = 0;
};

struct Dictionary {
  Dictionary() = default;
  Dictionary(Dictionary&&) noexcept = default;
  Dictionary& operator=(Dictionary&&) noexcept = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  U32Table three_byte_states;
  std::vector<LexiconEntry> entries;      // full form
  std::vector<FeatureSpan> feature_spans; // compact form
  std::string_view feature_text;
  U32Table dense_next;
  std::vector<UnknownEntry> unknown_entries;
  std::string_view unknown_feature_text;
  U32Table dense_check;
  std::vector<std::vector<UnknownValue>> unknown_by_category;
  std::vector<std::vector<UnknownValue>> unknown_candidates_by_category;
  // One per category; empty when the dictionary has no unknown-word entry at all.
  std::vector<UnknownValue> unknown_fallback_by_category;
  CharTable char_table;
  std::vector<std::uint64_t> default_category_ids{0};
  bool any_category_invokes = false;
  std::uint64_t matrix_rows = 0;
  std::uint64_t matrix_columns = 0;
  I16Table matrix;
  std::array<std::vector<std::uint32_t>, 256> first_byte_buckets;
  std::vector<TrieState> trie_states;
  std::vector<TrieTransition> trie_transitions;
  std::vector<TrieValue> trie_values;
  std::vector<PathCandidate> trie_candidates;
  CharTrie char_trie;
  U32Table dense_base;
  // Shortcut tables of the image format: the state after a character's
  // first two bytes, after a whole character of up to three bytes. A large
  // lexicon has them (the loaders and validation take a non-empty
  // two_byte_states as the mark of one); the lattice walks the character
  // trie, or the byte trie where a word ends inside a character.
  U32Table code_point_states;
  U32Table two_byte_states;
  bool owns_matrix = true;
  bool owns_unknown_feature_text = false;
  bool owns_feature_text = false;
  bool owns_lookup_tables = true;

  // Storage the views above point into when the dictionary owns it: every
  // surface, feature and unknown feature of the source loaders, or the one
  // buffer of a binary load in copy mode.
  std::vector<std::unique_ptr<char[]>> text_blocks;

  // Number of word ids of the lexicon, in whichever form it is held.
  std::size_t word_count() const { return feature_spans.empty() ? entries.size() : feature_spans.size(); }

  // Feature text of a word id (lexicon index or UNKNOWN_FLAG | unknown index).
  // Out-of-range ids give the empty text.
  std::string_view feature_of(std::uint32_t word_id) const {
    if (word_id & UNKNOWN_FLAG) {
      const std::uint32_t i = word_id & ~UNKNOWN_FLAG;
      return i < unknown_entries.size() ? unknown_entries[i].feature : std::string_view();
    }
    if (!feature_spans.empty()) {
      if (word_id >= feature_spans.size()) return {};
      const FeatureSpan& s = feature_spans[word_id];
      return feature_text.substr(s.offset, s.length);
    }
    return word_id < entries.size() ? entries[word_id].feature : std::string_view();
  }

  // Primary category and category id list of a code point.
  CategoryList category_list(std::uint32_t code_point) const;
  // invoke flag of the primary category of a code point.
  bool invokes(std::uint32_t code_point) const;

  // Transition from state s on one byte, NONE when there is none.
  std::uint32_t next_state(std::uint32_t s, std::uint8_t byte) const {
    const TrieState& st = trie_states[s];
    const std::uint32_t count = st.transition_count();
    if (count >= 3 && !dense_base.empty()) {
      const std::uint32_t b = dense_base[s];
      if (b == 0) return NONE;
      const std::size_t slot = std::size_t{b} + byte;
      if (slot >= dense_check.size() || dense_check[slot] != s) return NONE;
      return dense_next[slot];
    }
    const TrieTransition* t = trie_transitions.data() + st.first_transition();
    if (count == 0) return NONE;
    if (count <= 2) {
      if (t[0].label == byte) return t[0].target;
      if (count == 2 && t[1].label == byte) return t[1].target;
      return NONE;
    }
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
      const std::uint32_t probe = lo + (hi - lo) / 2;
      const std::uint8_t label = t[probe].label;
      if (label == byte) return t[probe].target;
      if (label < byte) {
        lo = probe + 1;
      } else {
        hi = probe;
      }
    }
    return NONE;
  }

  // Connection cost of a word with left id l following one with right id r.
  std::int16_t connection(std::uint16_t left, std::uint16_t right) const {
    return matrix[std::size_t{left} * matrix_columns + right];
  }
};

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
// huge pages when they are first touched: the lattice reads the large tables
// (character steps, trie values and states, the matrix) at random, and with
// small pages most of those reads also miss the address translation cache.
// Advice only; nothing changes where it is not taken.
void advise_huge_pages(const void* p, std::size_t bytes);

// Sizes an empty vector to n elements on storage advised as above.
template <class T>
void resize_on_huge_pages(std::vector<T>& v, std::size_t n, const T& fill = T()) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
  v.assign(n, fill);
}

// Fills invoke_by_code_point, range_by_code_point, any_category_invokes and
// default_category_ids from the categories and ranges (category 0 must exist).
void fill_code_point_tables(Dictionary& d);

// Checks the invariants every lookup relies on: at least one category; range
// category ids below the category count and no empty id list; unknown-word
// categories below the category count; every left id below matrix_rows and
// every right id below matrix_columns (entries, unknown entries, trie values,
// candidates); trie runs inside their arrays; transition targets and table
// entries below the state count or NONE; value word ids below the word count;
// table sizes as the lookup expects. InvalidDictionary when one breaks.
Status validate_dictionary(const Dictionary& d);

// The part of validate_dictionary that concerns the read tables only
// (categories, ranges, entries, unknown entries, matrix size); run before
// anything reads the matrix with the records' ids.
Status validate_dictionary_records(const Dictionary& d);

}  // namespace japanese_analyser
