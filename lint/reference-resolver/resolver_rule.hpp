// What the English and the Japanese reference resolvers share as lint rules:
// the output name, block summaries taken a part at a time and held in one
// allocation with their records, where each summarised line lies in its
// text, a summary's definitions placed in their block, the definition sites
// met line by line, and handing the output over.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lint/core/store.hpp"
#include "lint/reference-resolver/line_items.hpp"

namespace reference_resolver {

// A block summary held in one allocation with its records, laid out behind
// it: its definitions, then its line records, then what the rule `Derived`
// keeps of its own from `extra_offset()` on. Most blocks of a long document
// define nothing and have a line or two, and a separate list for each kind
// of record would cost an allocation and a list header more per block.
template <class Derived, class LineRecord>
class PackedFindings : public lint_core::PackedSummary {
  static_assert(std::is_trivially_copyable_v<LineRecord>);

 public:
  PackedFindings(const PackedFindings&) = delete;
  PackedFindings& operator=(const PackedFindings&) = delete;
  ~PackedFindings() override { std::destroy_n(definitions_data(), definition_count_); }

  std::span<const Definition> definitions() const { return {definitions_data(), definition_count_}; }
  std::span<LineRecord> lines() { return {lines_data(), line_count_}; }
  std::span<const LineRecord> lines() const { return {lines_data(), line_count_}; }

 protected:
  PackedFindings() = default;

  // A summary of `definitions` (moved from) and `lines`, with `extra` more
  // bytes from extra_offset() on, uninitialised, for the rule's own arrays.
  static std::unique_ptr<Derived> make(std::vector<Definition>& definitions, std::span<const LineRecord> lines,
                                       std::size_t extra) {
    void* memory = allocate(extra_offset_for(definitions.size(), lines.size()) + extra);
    Derived* made = new (memory) Derived();
    std::uninitialized_move(definitions.begin(), definitions.end(), made->definitions_data());
    made->definition_count_ = static_cast<std::uint32_t>(definitions.size());
    if (!lines.empty()) std::memcpy(made->lines_data(), lines.data(), lines.size() * sizeof(LineRecord));
    made->line_count_ = static_cast<std::uint32_t>(lines.size());
    return std::unique_ptr<Derived>(made);
  }
  // Where the rule's own bytes begin, in a summary of so many definitions and lines.
  static constexpr std::size_t extra_offset_for(std::size_t definitions, std::size_t lines) {
    return lines_offset(definitions) + lines * sizeof(LineRecord);
  }
  std::size_t extra_offset() const { return extra_offset_for(definition_count_, line_count_); }
  unsigned char* memory() const { return reinterpret_cast<unsigned char*>(const_cast<PackedFindings*>(this)); }

 private:
  static constexpr std::size_t definitions_offset() { return aligned_for<Definition>(sizeof(Derived)); }
  static constexpr std::size_t lines_offset(std::size_t definitions) {
    return aligned_for<LineRecord>(definitions_offset() + definitions * sizeof(Definition));
  }
  Definition* definitions_data() const {
    return std::launder(reinterpret_cast<Definition*>(memory() + definitions_offset()));
  }
  LineRecord* lines_data() const { return reinterpret_cast<LineRecord*>(memory() + lines_offset(definition_count_)); }

 protected:
  std::uint32_t definition_count_ = 0;
  std::uint32_t line_count_ = 0;
};

// Records a summary has refreshed by check_summaries when the texts it
// looks for change, held at their exact count (none: no allocation), and the
// generation of the texts they were found for (0: none yet).
template <class T>
class RefreshedRecords {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  std::span<const T> items() const { return {items_.get(), size_}; }
  std::uint64_t generation() const { return generation_; }
  // Takes copies of `fresh`, found for `generation`, in place of the records
  // held; the summary's count of bytes follows.
  void replace(std::span<const T> fresh, std::uint64_t generation, lint_core::BlockSummary& summary) {
    const std::size_t before = size_ * sizeof(T);
    items_.reset();
    size_ = 0;
    if (!fresh.empty()) {
      items_ = std::make_unique_for_overwrite<T[]>(fresh.size());
      std::memcpy(items_.get(), fresh.data(), fresh.size() * sizeof(T));
      size_ = static_cast<std::uint32_t>(fresh.size());
    }
    generation_ = generation;
    if (summary.bytes != 0) summary.bytes = summary.bytes - std::min(summary.bytes, before) + size_ * sizeof(T);
  }

 private:
  std::unique_ptr<T[]> items_;
  std::uint64_t generation_ = 0;
  std::uint32_t size_ = 0;
};

// A text of at most 16 bytes read as two words of 8 that together cover
// every byte of it (the first and the last eight, overlapping; zeros where
// a shorter text has none), and its length: two texts are equal when these are.
struct ShortText {
  static constexpr std::size_t kLongest = 16;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::size_t size = 0;

  [[gnu::always_inline]] static ShortText of(std::string_view text) {
    ShortText t;
    const std::size_t n = t.size = text.size();
    if (n >= 8) {
      std::memcpy(&t.first, text.data(), 8);
      std::memcpy(&t.last, text.data() + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a = 0;
      std::uint32_t b = 0;
      std::memcpy(&a, text.data(), 4);
      std::memcpy(&b, text.data() + n - 4, 4);
      t.first = a;
      t.last = b;
    } else if (n > 0) {
      t.first = static_cast<unsigned char>(text[0]) | std::uint64_t{static_cast<unsigned char>(text[n / 2])} << 8 |
                std::uint64_t{static_cast<unsigned char>(text[n - 1])} << 16;
    }
    return t;
  }
  bool operator==(const ShortText&) const = default;
  std::size_t hash() const {
    std::uint64_t h = (first ^ (size * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
    h = (h ^ (h >> 31) ^ last) * 0x94D049BB133111EBu;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// A text's hash, quick for the short texts a contract defines and uses
// (most terms are a few characters), a longer one hashed whole as usual.
inline std::size_t text_hash(std::string_view text) {
  if (text.size() > ShortText::kLongest) return std::hash<std::string_view>{}(text);
  return ShortText::of(text).hash();
}

// Hashing for a table of texts looked up by views of a block's text.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return text_hash(text); }
};

// Marks beside a table of texts, one a hash: a text whose mark is not set is
// in no table of them, known without a lookup (most words of a contract
// start no defined term). Added to and cleared with its table.
class TextSieve {
 public:
  void add(std::string_view text) { set(text_hash(text)); }
  bool may_hold(std::string_view text) const { return test(text_hash(text)); }
  void clear() { bits_.fill(0); }

 private:
  static constexpr unsigned kSlotBits = 12;
  void set(std::size_t hash) {
    const std::size_t at = hash >> (64 - kSlotBits);
    bits_[at / 64] |= std::uint64_t{1} << (at % 64);
  }
  bool test(std::size_t hash) const {
    const std::size_t at = hash >> (64 - kSlotBits);
    return (bits_[at / 64] >> (at % 64) & 1) != 0;
  }
  std::array<std::uint64_t, (std::size_t{1} << kSlotBits) / 64> bits_{};
};

// Texts with a number each, looked up by views of a block's text: open
// addressing over the texts' quick hashes, for the few texts a document
// defines, which most of its words are looked up in.
class TextIndex {
 public:
  void clear() {
    entries_.clear();
    slots_.clear();
  }
  std::size_t size() const { return entries_.size(); }

  // The number of `text`, or null.
  [[gnu::always_inline]] const std::size_t* find(std::string_view text) const {
    if (entries_.empty()) return nullptr;
    const bool is_short = text.size() <= ShortText::kLongest;
    const ShortText key = is_short ? ShortText::of(text) : ShortText{};
    const std::size_t hash = is_short ? key.hash() : text_hash(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) return nullptr;
      const Entry& entry = entries_[slot - 1];
      if (entry.hash == hash && (is_short ? entry.key == key : entry.text == text)) return &entry.value;
    }
  }
  bool contains(std::string_view text) const { return find(text) != nullptr; }
  std::size_t at(std::string_view text) const {
    const std::size_t* value = find(text);
    if (value == nullptr) throw std::out_of_range("no such text");
    return *value;
  }
  void insert_or_assign(std::string_view text, std::size_t value) {
    if (std::size_t* known = const_cast<std::size_t*>(find(text))) {
      *known = value;
      return;
    }
    // At most half the slots taken.
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const std::size_t hash = text_hash(text);
    // A longer text's key is its length alone, which no short text's equals.
    const ShortText key = text.size() <= ShortText::kLongest ? ShortText::of(text) : ShortText{0, 0, text.size()};
    entries_.push_back(Entry{std::string(text), key, hash, value});
    place(hash, static_cast<std::uint32_t>(entries_.size()));
  }

 private:
  struct Entry {
    std::string text;
    ShortText key;  // compared instead of a text of at most 16 bytes
    std::size_t hash;
    std::size_t value;
  };
  void place(std::size_t hash, std::uint32_t slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
  void grow() {
    slots_.assign(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(entries_[i].hash, static_cast<std::uint32_t>(i + 1));
  }

  std::vector<Entry> entries_;
  // Each an entry's number plus one, or 0 for an empty slot.
  std::vector<std::uint32_t> slots_;
};

class ResolverRule : public lint_core::LintRule {
 public:
  std::string_view name() const final { return kOutputName; }
  bool wants_summaries() const final { return true; }
  bool summaries_in_parts() const final { return true; }

  // Clears what the base keeps of a run; a rule's own reset calls it.
  void reset() override {
    line_items_.clear();
    referrer_index_.clear();
  }

 protected:
  // Where one summarised line lies in its text. Its definitions lie in the
  // summary's list after the previous line's and up to `definitions_end`.
  // Its places fit 32 bits: a checked text is far below 4 GiB (the body limit).
  struct SummaryLine {
    std::uint32_t line_offset = 0;  // characters of the text before the line
    std::uint32_t text_start = 0;   // the line's first byte in the text
    std::uint32_t text_size = 0;    // its bytes
    std::uint32_t definitions_end = 0;

    static SummaryLine of(const lint_core::Line& line, std::uint64_t line_offset, std::size_t definitions_end) {
      return {static_cast<std::uint32_t>(line_offset), static_cast<std::uint32_t>(line.text_start),
              static_cast<std::uint32_t>(line.text.size()), static_cast<std::uint32_t>(definitions_end)};
    }
    // The line's text in the text of its block.
    std::string_view text_in(std::string_view text) const { return text.substr(text_start, text_size); }
  };

  // Appends to `definitions` a definition found in the summary of block
  // number `block`, its spans placed in that block.
  static Definition& add_in_block(std::vector<Definition>& definitions, const Definition& found, std::uint64_t block) {
    Definition& d = definitions.emplace_back(found);
    d.referrer.span.block = block;
    d.referee.span.block = block;
    return d;
  }

  // Registers definition number `index` as the latest of its referrer text,
  // its referrer's span a definition site of the line being resolved.
  void register_definition(const Definition& definition, std::size_t index) {
    referrer_index_.insert_or_assign(definition.referrer.text, index);
    line_items_.push_back(LineItem::site(definition.referrer.span));
  }

  static void hand_over(lint_core::LintContext& context, ReferenceResolverOutput output) {
    context.outputs.insert_or_assign(std::string(kOutputName), std::move(output));
  }

  // The items of the line being resolved.
  std::vector<LineItem> line_items_;
  // Referrer text -> the number of its latest definition registered so far.
  TextIndex referrer_index_;
  // Whether `text` is the referrer text of a definition registered so far.
  bool is_referrer_text(std::string_view text) const {
    return referrer_index_.contains(text);
  }
};

}  // namespace reference_resolver
