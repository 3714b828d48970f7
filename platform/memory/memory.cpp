#include "platform/memory/memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <array>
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

namespace detail {
constinit thread_local Route route;
std::atomic<std::uintptr_t> range_begin{0};
std::atomic<std::uintptr_t> range_bytes{0};
}  // namespace detail

bool in_an_arena(const void* block) {
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(block) -
                                detail::range_begin.load(std::memory_order_relaxed);
  return offset < detail::range_bytes.load(std::memory_order_acquire);
}

namespace {

// jemalloc's flags for a block's arena and cache (its public header's forms).
constexpr int arena_flag(unsigned index) { return static_cast<int>((index + 1) << 20); }
constexpr int cache_flag(unsigned cache) { return static_cast<int>((cache + 2) << 8); }

// How many arenas the range of addresses holds (256 slices of 32 GiB: 8 TiB of
// addresses, no memory until an arena's pages are made).
constexpr std::size_t kSlices = 256;

// jemalloc's extent hooks (its public header's struct of nine functions):
// how an arena gets the pages of its blocks. Each slice's arena takes them
// from its own slice of the range, one after another; the pages it has
// taken it keeps for reuse (jemalloc retains what a hook cannot give back)
// and hands their memory back to the system when it purges them.
struct ExtentHooks {
  void* (*alloc)(ExtentHooks*, void*, std::size_t, std::size_t, bool*, bool*, unsigned);
  bool (*dalloc)(ExtentHooks*, void*, std::size_t, bool, unsigned);
  void (*destroy)(ExtentHooks*, void*, std::size_t, bool, unsigned);
  bool (*commit)(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, unsigned);
  bool (*decommit)(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, unsigned);
  bool (*purge_lazy)(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, unsigned);
  bool (*purge_forced)(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, unsigned);
  bool (*split)(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, bool, unsigned);
  bool (*merge)(ExtentHooks*, void*, std::size_t, void*, std::size_t, bool, unsigned);
};

struct Slice {
  ExtentHooks hooks;  // first, so that jemalloc's pointer to the hooks is the slice's
  std::atomic<std::uintptr_t> next{0};
  std::uintptr_t end = 0;
};

void* take_pages(ExtentHooks* hooks, void* at, std::size_t size, std::size_t alignment, bool* zero, bool* commit,
                 unsigned /*arena*/) {
  if (at != nullptr) return nullptr;  // no growing in place
  auto* slice = reinterpret_cast<Slice*>(hooks);
  alignment = std::max<std::size_t>(alignment, 4096);
  std::uintptr_t start = 0;
  std::uintptr_t next = slice->next.load(std::memory_order_relaxed);
  do {
    start = (next + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (start < next || start + size > slice->end || start + size < start) return nullptr;
  } while (!slice->next.compare_exchange_weak(next, start + size, std::memory_order_relaxed));
  void* pages = ::mmap(reinterpret_cast<void*>(start), size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (pages == MAP_FAILED) return nullptr;  // those addresses stay unused
  *zero = true;
  *commit = true;
  return pages;
}

bool give_pages_back(ExtentHooks*, void* at, std::size_t /*size*/, std::size_t offset, std::size_t length,
                     unsigned) {
  return ::madvise(static_cast<char*>(at) + offset, length, MADV_DONTNEED) != 0;
}

void destroy_pages(ExtentHooks* hooks, void* at, std::size_t size, bool, unsigned arena) {
  (void)give_pages_back(hooks, at, size, 0, size, arena);
}

bool split_pages(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, bool, unsigned) { return false; }
bool merge_pages(ExtentHooks*, void*, std::size_t, void*, std::size_t, bool, unsigned) { return false; }

// Arenas given up, for the next Arena made, and the slices used so far.
struct Arenas {
  std::mutex mutex;
  std::vector<std::array<unsigned, 3>> spare;  // arena, cache, slice
  Slice* slices = nullptr;
  std::size_t used = 0;
  bool reserved = false;
};
Arenas& arenas() {
  static Arenas* all = new Arenas;
  return *all;
}

// Reserves the range of addresses (no memory) the first time; false when
// the system refuses it.
bool reserve_range(Arenas& all) {
  if (all.reserved) return all.slices != nullptr;
  all.reserved = true;
  const std::size_t bytes = kSlices * detail::kSliceBytes;
  void* range = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (range == MAP_FAILED) return false;
  all.slices = new Slice[kSlices];
  const auto begin = reinterpret_cast<std::uintptr_t>(range);
  for (std::size_t i = 0; i < kSlices; ++i) {
    Slice& slice = all.slices[i];
    slice.hooks = ExtentHooks{take_pages,      nullptr,         destroy_pages, nullptr,    nullptr,
                              nullptr,         give_pages_back, split_pages,   merge_pages};
    slice.next = begin + i * detail::kSliceBytes;
    slice.end = begin + (i + 1) * detail::kSliceBytes;
  }
  detail::range_begin.store(begin, std::memory_order_relaxed);
  detail::range_bytes.store(bytes, std::memory_order_release);
  return true;
}

}  // namespace

Arena::Arena() {
  if (mallctl == nullptr) return;
  Arenas& all = arenas();
  std::lock_guard lock(all.mutex);
  if (!all.spare.empty()) {
    const auto [index, cache, slice] = all.spare.back();
    all.spare.pop_back();
    index_ = index;
    cache_ = cache;
    slice_ = slice;
    return;
  }
  if (!reserve_range(all) || all.used == kSlices) return;
  Slice& slice = all.slices[all.used];
  ExtentHooks* hooks = &slice.hooks;
  unsigned index = 0;
  std::size_t length = sizeof(index);
  if (mallctl("arenas.create", &index, &length, &hooks, sizeof(hooks)) != 0) return;
  unsigned cache = 0;
  length = sizeof(cache);
  // Without a cache of its own the arena would never be given up; it is
  // simply not used (its slice stays taken).
  if (mallctl("tcache.create", &cache, &length, nullptr, 0) != 0) return;
  index_ = index;
  cache_ = cache;
  slice_ = static_cast<unsigned>(all.used++);
}

Arena::~Arena() {
  if (index_ == kNone) return;
  Arenas& all = arenas();
  std::lock_guard lock(all.mutex);
  all.spare.push_back({index_, cache_, slice_});
}

Arena::Use::Use(const Arena& arena) {
  if (!arena.isolates()) return;
  arena_ = &arena;
  detail::Route& route = detail::route;
  previous_ = route;
  route.allocate = arena_flag(arena.index_) | cache_flag(arena.cache_);
  route.own_free = cache_flag(arena.cache_);
  route.slice = arena.slice_;
}

Arena::Use::~Use() {
  if (arena_ == nullptr) return;
  detail::route = previous_;
  unsigned cache = arena_->cache_;
  (void)mallctl("tcache.flush", nullptr, nullptr, &cache, sizeof(cache));
}

}  // namespace platform::memory
