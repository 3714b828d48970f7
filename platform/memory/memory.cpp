#include "platform/memory/memory.hpp"

#include <cstddef>
#include <mutex>
#include <vector>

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

namespace {

// Arenas given up, for the next Arena made.
std::mutex spare_mutex;
std::vector<unsigned>& spare_arenas() {
  static std::vector<unsigned>* spare = new std::vector<unsigned>;
  return *spare;
}

// Turns the calling thread's cache of freed blocks on or off (off empties it).
void use_thread_cache(bool on) { (void)mallctl("thread.tcache.enabled", nullptr, nullptr, &on, sizeof(on)); }

}  // namespace

Arena::Arena() {
  if (mallctl == nullptr) return;
  {
    std::lock_guard lock(spare_mutex);
    if (!spare_arenas().empty()) {
      index_ = spare_arenas().back();
      spare_arenas().pop_back();
      return;
    }
  }
  unsigned index = 0;
  std::size_t length = sizeof(index);
  if (mallctl("arenas.create", &index, &length, nullptr, 0) == 0) index_ = index;
}

Arena::~Arena() {
  if (index_ == kNone) return;
  std::lock_guard lock(spare_mutex);
  spare_arenas().push_back(index_);
}

namespace {

// The calling thread's own arena while Uses are alive on it, and how many are.
struct ThreadArena {
  unsigned home = 0;
  unsigned uses = 0;
};
thread_local ThreadArena thread_arena;

}  // namespace

Arena::Use::Use(const Arena& arena) {
  if (arena.index_ == kNone) return;
  unsigned previous = 0;
  std::size_t length = sizeof(previous);
  unsigned index = arena.index_;
  if (mallctl("thread.arena", &previous, &length, &index, sizeof(index)) != 0) return;
  active_ = true;
  if (thread_arena.uses++ != 0) return;
  thread_arena.home = previous;
  use_thread_cache(false);
}

// The thread goes back to its own arena when its last Use ends, in whatever
// order they end.
Arena::Use::~Use() {
  if (!active_ || --thread_arena.uses != 0) return;
  use_thread_cache(true);
  unsigned home = thread_arena.home;
  (void)mallctl("thread.arena", nullptr, nullptr, &home, sizeof(home));
}

}  // namespace platform::memory
