// How the program's operator new and delete follow the owners of
// platform/memory: the one interface between platform_memory, which decides
// whose memory a thread makes and where an owner's pages lie, and the
// program's allocator (platform_allocator, the one file that speaks to
// jemalloc), which follows it. Nothing here is for other code.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform::memory::detail {

// What operator new and delete follow on the calling thread. The flags are
// the allocator's own (made by `Allocator::route`); all zero: no owner at
// work, the thread's own arena and cache.
struct Route {
  // Flags of a new block: the arena and cache of the owner at work.
  int allocate = 0;
  // Flags of a freed block of that owner: its cache.
  int own_free = 0;
  // The slice of the owners' addresses that owner's pages come from.
  unsigned slice = 0;
};
extern constinit thread_local Route route;

// Blocks of this size and more skip the owners' arenas (jemalloc gives them
// back to the system as soon as they are freed, whoever owns them).
inline constexpr std::size_t kLargeBlock = std::size_t{8} << 20;

// The addresses owners' pages come from: up to kMaxSlices slices of
// kSliceBytes each, one an owner, side by side from `begin`. Nothing is
// reserved: a slice's pages are mapped when its arena grows, one after
// another from the slice's start (never on top of another mapping), and
// never unmapped, so the addresses below a slice's mark are that owner's
// pages and nothing else, and whose a block is takes two comparisons. The
// addresses are chosen far below where the system puts new mappings, so
// that other mappings do not come into the slices in use; one that does ends
// its slice there (the owner's arena can no longer grow, and what it makes
// then comes from the shared pages).
class OwnerPages {
 public:
  static constexpr std::uintptr_t kSliceBytes = std::uintptr_t{32} << 30;
  static constexpr std::size_t kMaxSlices = 256;

  // The slice whose pages hold `block`, or -1 for a block of no owner.
  static long slice_of(const void* block) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t bytes = bytes_.load(std::memory_order_acquire);  // then the begin and the marks
    const std::uintptr_t offset = at - begin_.load(std::memory_order_relaxed);
    if (offset >= bytes) return -1;
    const std::size_t slice = offset / kSliceBytes;
    if (at >= marks_[slice].load(std::memory_order_relaxed)) return -1;
    return static_cast<long>(slice);
  }

  // Chooses the addresses (once; later calls return the first answer) and
  // returns how many slices there are: 0 when no addresses can be had.
  static std::size_t claim() noexcept;

  // Maps `size` bytes at `alignment` (a power of two, at least a page) at the
  // mark of `slice` and moves the mark past them: read-write, zero-filled.
  // Null when the slice is full or the system gives no memory now.
  static void* take(std::size_t slice, std::size_t size, std::size_t alignment) noexcept;

  // Hands the memory of pages taken before back to the system (they stay the
  // slice's, and read as zeros). False when the system gave them back.
  static bool give_back(void* at, std::size_t size) noexcept;

 private:
  static std::atomic<std::uintptr_t> begin_;
  static std::atomic<std::uintptr_t> bytes_;
  static std::atomic<std::uintptr_t> marks_[kMaxSlices];
};

// An owner as the allocator knows it.
struct Owner {
  unsigned arena = 0;
  unsigned cache = 0;
};

// What the program's allocator does for platform_memory. platform_allocator
// defines `program_allocator` (jemalloc); in a program without it (a
// sanitizer build, a unit test of a library) its address is null: nothing is
// counted, freed memory is trimmed with the C library's own call, and arenas
// isolate nothing.
struct Allocator {
  // The calling thread's counters of bytes allocated and freed; false when
  // the allocator has none.
  bool (*thread_counters)(const std::uint64_t** allocated, const std::uint64_t** freed) noexcept;
  // Gives every arena's unused pages back to the system.
  void (*release_free_memory)() noexcept;
  // Makes an arena whose pages come from `slice` (OwnerPages::take); false
  // when the allocator cannot.
  bool (*make_arena)(unsigned slice, unsigned* arena) noexcept;
  // Makes a cache of freed blocks; false when the allocator cannot.
  bool (*make_cache)(unsigned* cache) noexcept;
  // The route of an owner's work.
  Route (*route)(const Owner& owner, unsigned slice) noexcept;
  // Empties an owner's cache into its pages.
  void (*flush_cache)(unsigned cache) noexcept;
  // The route of what is kept beyond any owner's work (see NoOwner) on one
  // thread, in `arena` (made by `make_arena` on `slice`) with that thread's
  // `cache` (null: none).
  Route (*kept_route)(unsigned arena, unsigned slice, const unsigned* cache) noexcept;
};
extern const Allocator program_allocator __attribute__((weak));

// The route of NoOwner on the calling thread (platform/memory gives each
// thread a kept arena the first time it asks); without the allocator or an
// arena, no owner's route with a slice that is none.
Route kept_route() noexcept;
// Empties the calling thread's kept cache into its arena's pages when it may
// hold blocks: at the end of an owner's work (the outermost Use), so that an
// idle thread keeps no blocks only for reuse. What is kept outside any
// owner's work (rarer: a cache's first shards, an engine built to make what
// all share) may leave a few in it until then, as many as a cache holds.
void empty_kept_cache() noexcept;

}  // namespace platform::memory::detail
