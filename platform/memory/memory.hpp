// What the memory allocator says about the memory a thread holds, so that a
// structure built on one thread can be measured rather than estimated, and
// handing freed memory back to the system at once.
#pragma once

#include <cstdint>
#include <optional>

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

}  // namespace platform::memory
