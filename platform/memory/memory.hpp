// What the memory allocator says about the memory a thread holds, so that a
// structure built on one thread can be measured rather than estimated, and
// handing freed memory back to the system at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace platform::memory {

// The bytes this thread has allocated minus those it has freed since it
// started (whoever allocated them), or nothing when the allocator does not count.
std::optional<std::int64_t> thread_balance();

// The bytes the calling thread allocated and did not free between its
// construction and each call of `bytes`: what a structure built in between
// holds, when nothing else was allocated or freed meanwhile. Frees of memory
// allocated elsewhere (an entry another cache dropped) lower it, so callers
// that know a lower bound take the larger of the two.
class Meter {
 public:
  Meter() : start_(thread_balance()) {}
  bool measures() const { return start_.has_value(); }
  // Nothing when the allocator does not count; never negative.
  std::optional<std::uint64_t> bytes() const;

 private:
  std::optional<std::int64_t> start_;
};

// Hands the freed memory the allocator keeps for reuse back to the system
// now (jemalloc: every arena's unused pages; glibc: malloc_trim, which gives back
// the free pages inside each arena as well as the free top of each heap),
// so that a request's peak does not add what an earlier phase of it freed.
void release_free_memory();

namespace detail {

// What the program's operator new and delete follow on the calling thread
// (all zero: the thread's own arena and cache).
struct Route {
  // Flags of new blocks (mallocx): the arena and cache of the owner at work.
  int allocate = 0;
  // Flags of a freed block of that owner (dallocx): its cache.
  int own_free = 0;
  // The slice of the address range that owner's pages come from.
  unsigned slice = 0;
};
extern constinit thread_local Route route;

// Every arena's pages lie in one range of addresses reserved when the first
// arena is made, a slice of kSliceBytes each: a block is an owner's when its
// address lies in the range, and whose by its slice.
inline constexpr std::uintptr_t kSliceBytes = std::uintptr_t{32} << 30;
extern std::atomic<std::uintptr_t> range_begin;
extern std::atomic<std::uintptr_t> range_bytes;

// Blocks of this size and more skip the arenas (jemalloc gives them back to
// the system as soon as they are freed, whoever owns them).
inline constexpr std::size_t kLargeBlock = std::size_t{8} << 20;

}  // namespace detail

// The pages of one owner's memory (jemalloc; none elsewhere): what the owner's
// work allocates through operator new while an Arena::Use of it is alive on
// a thread comes from pages that no other owner shares, so that what the owner
// frees leaves whole pages free for the system instead of holes in pages that
// others keep. Each arena has a cache of freed blocks of its own, which holds
// only the owner's blocks: a block of another owner freed during the owner's
// work goes straight back to its own pages, a block of no owner to the
// thread's cache (which serves only what the thread allocates outside any
// owner's work), and a block of the owner freed outside its work (on any
// thread, at any time) straight back to its own pages. An arena given up is
// reused by the next one made, so there are never more arenas than owners
// alive at once. The program must route operator new and delete through
// `detail::route` (platform_allocator does); without it an arena does nothing.
class Arena {
 public:
  Arena();
  ~Arena();
  Arena(Arena&& other) noexcept
      : index_(std::exchange(other.index_, kNone)), cache_(other.cache_), slice_(other.slice_) {}
  Arena& operator=(Arena&& other) noexcept {
    std::swap(index_, other.index_);
    std::swap(cache_, other.cache_);
    std::swap(slice_, other.slice_);
    return *this;
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Whether the arena isolates anything (jemalloc with routing, and a free
  // range of addresses for it).
  bool isolates() const { return index_ != kNone; }

  // Makes the calling thread allocate from `arena` until it is dropped, then
  // as before. Uses on one thread end in the reverse order they were made
  // (a scope each); one arena serves one thread at a time. At the end the
  // arena's cache of freed blocks is emptied into its pages, so that an idle
  // owner holds no blocks only for reuse.
  class Use {
   public:
    explicit Use(const Arena& arena);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    const Arena* arena_ = nullptr;
    detail::Route previous_;
  };

 private:
  static constexpr unsigned kNone = ~0u;
  unsigned index_ = kNone;
  unsigned cache_ = 0;
  unsigned slice_ = 0;
};


// Whether `block` lies in an owner's pages (any arena's): what is kept by no
// owner (a process-wide cache's entries, the lexicon's words) never does.
bool in_an_arena(const void* block);

// Makes the calling thread allocate as outside any owner's work until it is
// dropped: for the entries of a process-wide cache, which are no owner's and
// are dropped by whichever owner's work meets them.
class NoOwner {
 public:
  NoOwner() : saved_(std::exchange(detail::route, detail::Route{})) {}
  ~NoOwner() { detail::route = saved_; }
  NoOwner(const NoOwner&) = delete;
  NoOwner& operator=(const NoOwner&) = delete;

 private:
  detail::Route saved_;
};

}  // namespace platform::memory
