// What the memory allocator says about the memory a thread holds, so that a
// structure built on one thread can be measured rather than estimated, and
// handing freed memory back to the system at once.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace platform::memory {

// Whether the allocator the program runs on counts each thread's bytes
// (jemalloc does; the sanitizers' allocators and glibc's do not).
bool counts_threads();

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
// now (jemalloc: every arena's unused pages; glibc: the free top of its heaps),
// so that a request's peak does not add what an earlier phase of it freed.
void release_free_memory();

// An allocator arena of its own for the memory of one owner (jemalloc; none
// elsewhere): what the owner's work allocates while an Arena::Use of it is
// alive on a thread comes from pages that no other owner shares, so that what
// the owner frees leaves whole pages free for the system instead of holes in
// pages that others keep. Memory may still be freed on any thread at any
// time, whichever arena it came from. An arena given up is reused by the
// next one made, so there are never more arenas than owners alive at once.
class Arena {
 public:
  Arena();
  ~Arena();
  Arena(Arena&& other) noexcept : index_(std::exchange(other.index_, kNone)) {}
  Arena& operator=(Arena&& other) noexcept {
    std::swap(index_, other.index_);
    return *this;
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Makes the calling thread allocate from `arena` until it is dropped, then
  // from the thread's own arena again (when Uses overlap on one thread, the
  // latest made decides until the last ends). Meanwhile the thread keeps no cache
  // of freed blocks: such a cache would hand blocks that other owners freed
  // (in their own pages) to this owner, and this owner's freed blocks to the
  // next work of the thread.
  class Use {
   public:
    explicit Use(const Arena& arena);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    bool active_ = false;
  };

 private:
  static constexpr unsigned kNone = ~0u;
  unsigned index_ = kNone;
};

}  // namespace platform::memory
