// What the memory allocator says about the memory a thread holds, so that a
// structure built on one thread can be measured rather than estimated, and
// handing freed memory back to the system at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/memory/routing.hpp"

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
// alive at once. When the owner's pages cannot grow (its addresses are used
// up, or the system gives no memory for them), what its work allocates comes
// from the shared pages. The program must route operator new and delete
// through `detail::route` (platform_allocator does); without it an arena does
// nothing.
class Arena {
 public:
  Arena();
  ~Arena();
  Arena(Arena&& other) noexcept
      : slice_(std::exchange(other.slice_, kNone)), owner_(other.owner_), route_(other.route_) {}
  Arena& operator=(Arena&& other) noexcept {
    std::swap(slice_, other.slice_);
    std::swap(owner_, other.owner_);
    std::swap(route_, other.route_);
    return *this;
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Whether the arena isolates anything (jemalloc with routing, and addresses
  // for its pages).
  bool isolates() const { return slice_ != kNone; }

  // Makes the calling thread allocate from `arena` until it is dropped, then
  // as before. Uses on one thread end in the reverse order they were made
  // (a scope each); one arena serves one thread at a time. At the end the
  // arena's cache of freed blocks is emptied into its pages, so that an idle
  // owner holds no blocks only for reuse (and, for the outermost Use, the
  // thread's cache of what it kept as no owner's; see NoOwner).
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
  unsigned slice_ = kNone;
  detail::Owner owner_;
  detail::Route route_;
};

// Whether `block` lies in an owner's pages (any arena's): what is kept by no
// owner (a process-wide cache's entries, the lexicon's words) never does.
bool in_an_arena(const void* block);

// Makes the calling thread allocate as no owner's until it is dropped: for
// what is kept beyond one owner's work (the entries of a process-wide cache,
// which are dropped by whichever owner's work meets them, the lexicon's
// words). What is made so comes from an arena of the thread's own that
// serves nothing else (jemalloc), with pages of its own: apart from the
// blocks a request makes and frees outside any owner's work, and from what
// other threads keep at the same time, so that when what one check kept is
// let go whole pages come free rather than holes around what lives on.
// Freed on another thread, or during an owner's work, such a block goes
// straight back to those pages; the thread's own work as no owner reuses it
// through a cache of its own, emptied when an owner's work ends on it.
class NoOwner {
 public:
  NoOwner() : saved_(std::exchange(detail::route, detail::kept_route())) {}
  ~NoOwner() { detail::route = saved_; }
  NoOwner(const NoOwner&) = delete;
  NoOwner& operator=(const NoOwner&) = delete;

 private:
  detail::Route saved_;
};

}  // namespace platform::memory
