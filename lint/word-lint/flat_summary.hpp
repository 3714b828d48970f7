// A block summary that is a list of small records, held in one allocation
// with the summary itself (see lint_core::PackedSummary).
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
class FlatSummary final : public lint_core::PackedSummary {
  static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);

 public:
  // A summary holding copies of `entries`; `mark` is the rule's own number
  // (a place among the entries, say).
  static std::unique_ptr<FlatSummary> make(std::span<const Entry> entries, std::uint32_t mark = 0) {
    void* memory = allocate(entries_offset() + entries.size() * sizeof(Entry));
    auto* summary = new (memory) FlatSummary(static_cast<std::uint32_t>(entries.size()), mark);
    if (!entries.empty()) std::memcpy(summary->data(), entries.data(), entries.size() * sizeof(Entry));
    return std::unique_ptr<FlatSummary>(summary);
  }
  std::span<const Entry> entries() const { return {const_cast<FlatSummary*>(this)->data(), count_}; }
  std::uint32_t mark() const { return mark_; }

 private:
  FlatSummary(std::uint32_t count, std::uint32_t mark) noexcept : count_(count), mark_(mark) {}
  static constexpr std::size_t entries_offset() { return aligned_for<Entry>(sizeof(FlatSummary)); }
  Entry* data() { return reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(this) + entries_offset()); }

  std::uint32_t count_;
  std::uint32_t mark_;
};

}  // namespace word_lint
