// A block summary that is a list of small records, held in one allocation
// with the summary itself: most blocks of a long document keep a few dozen
// records or none, and a separate list would cost an allocation and a list
// header more per block.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

#include "lint/core/store.hpp"

namespace word_lint {

template <class Entry>
class FlatSummary final : public lint_core::BlockSummary {
  static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);

 public:
  // A summary holding copies of `entries`; `mark` is the rule's own number
  // (a place among the entries, say).
  static std::unique_ptr<FlatSummary> make(std::span<const Entry> entries, std::uint32_t mark = 0) {
    void* memory = ::operator new(entries_offset() + entries.size() * sizeof(Entry));
    auto* summary = new (memory) FlatSummary(static_cast<std::uint32_t>(entries.size()), mark);
    if (!entries.empty()) std::memcpy(summary->data(), entries.data(), entries.size() * sizeof(Entry));
    return std::unique_ptr<FlatSummary>(summary);
  }
  // What make allocated goes back whole.
  static void operator delete(void* memory) { ::operator delete(memory); }

  std::span<const Entry> entries() const { return {const_cast<FlatSummary*>(this)->data(), count_}; }
  std::uint32_t mark() const { return mark_; }

 private:
  FlatSummary(std::uint32_t count, std::uint32_t mark) noexcept : count_(count), mark_(mark) {}
  static constexpr std::size_t entries_offset() {
    return (sizeof(FlatSummary) + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
  }
  Entry* data() { return reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(this) + entries_offset()); }

  std::uint32_t count_;
  std::uint32_t mark_;
};

}  // namespace word_lint
