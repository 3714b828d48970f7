#include "platform/memory/memory.hpp"

#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// jemalloc's control interface, present only when the program runs on
// jemalloc (Debian's build exports it without a prefix); null otherwise.
extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_length, void* new_value,
                       std::size_t new_length) __attribute__((weak));

namespace platform::memory {

namespace {

// This thread's allocation counters, looked up once per thread.
struct ThreadCounters {
  std::uint64_t* allocated = nullptr;
  std::uint64_t* deallocated = nullptr;
};

ThreadCounters lookup_counters() {
  ThreadCounters counters;
  if (mallctl == nullptr) return counters;
  std::size_t length = sizeof(std::uint64_t*);
  if (mallctl("thread.allocatedp", &counters.allocated, &length, nullptr, 0) != 0) return {};
  length = sizeof(std::uint64_t*);
  if (mallctl("thread.deallocatedp", &counters.deallocated, &length, nullptr, 0) != 0) return {};
  return counters;
}

const ThreadCounters& counters() {
  thread_local const ThreadCounters mine = lookup_counters();
  return mine;
}

}  // namespace

bool counts_threads() { return counters().allocated != nullptr; }

std::optional<std::int64_t> thread_balance() {
  const ThreadCounters& c = counters();
  if (c.allocated == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(*c.allocated - *c.deallocated);
}

std::optional<std::uint64_t> Meter::bytes() const {
  if (!start_) return std::nullopt;
  const std::optional<std::int64_t> now = thread_balance();
  if (!now) return std::nullopt;
  return *now > *start_ ? static_cast<std::uint64_t>(*now - *start_) : 0;
}

void release_free_memory() {
  if (mallctl != nullptr) {
    // "arena.<MALLCTL_ARENAS_ALL>.purge": every arena's unused dirty pages.
    (void)mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    return;
  }
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace platform::memory
