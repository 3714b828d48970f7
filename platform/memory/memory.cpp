#include "platform/memory/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::memory {

namespace {

// The program's allocator, or null when it has none (see detail::Allocator).
const detail::Allocator* program_allocator() {
  return &detail::program_allocator != nullptr ? &detail::program_allocator : nullptr;
}

// This thread's allocation counters, looked up once per thread.
struct ThreadCounters {
  const std::uint64_t* allocated = nullptr;
  const std::uint64_t* freed = nullptr;
};

ThreadCounters lookup_counters() {
  ThreadCounters counters;
  const detail::Allocator* allocator = program_allocator();
  if (allocator == nullptr || !allocator->thread_counters(&counters.allocated, &counters.freed)) return {};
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
  return static_cast<std::int64_t>(*c.allocated - *c.freed);
}

std::optional<std::uint64_t> Meter::bytes() const {
  if (!start_) return std::nullopt;
  const std::optional<std::int64_t> now = thread_balance();
  if (!now) return std::nullopt;
  return *now > *start_ ? static_cast<std::uint64_t>(*now - *start_) : 0;
}

void release_free_memory() {
  if (const detail::Allocator* allocator = program_allocator()) {
    allocator->release_free_memory();
    return;
  }
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

namespace detail {

constinit thread_local Route route;

std::atomic<std::uintptr_t> OwnerPages::begin_{0};
std::atomic<std::uintptr_t> OwnerPages::bytes_{0};
std::atomic<std::uintptr_t> OwnerPages::marks_[OwnerPages::kMaxSlices] = {};

namespace {

// Where each slice ends: its own end, or its mark once another mapping was
// found there. Guarded by `growing`, as are the marks' changes.
std::uintptr_t slice_ends[OwnerPages::kMaxSlices] = {};
std::mutex growing;

// Room left between the owners' addresses and where the system puts new
// mappings now (it puts later ones further down), and above the heap.
constexpr std::uintptr_t kClearance = OwnerPages::kSliceBytes;
// The lowest address the owners' addresses may begin at.
constexpr std::uintptr_t kLowest = std::uintptr_t{4} << 30;

}  // namespace

// The slices end kClearance below where the system would put a new mapping
// now, and begin no lower than kClearance above the heap's end (when the
// heap lies below). A system that puts new mappings ever further down
// (Linux's usual layout) reaches the slices in use, the lowest, only after
// mapping all the others' addresses. Nothing is mapped.
std::size_t OwnerPages::claim() noexcept {
  static const std::size_t slices = [] {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* probe = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return std::size_t{0};
    ::munmap(probe, page);
    const auto frontier = reinterpret_cast<std::uintptr_t>(probe);
    if (frontier < kLowest + kClearance + kSliceBytes) return std::size_t{0};
    const std::uintptr_t top = (frontier - kClearance) & ~(kSliceBytes - 1);
    std::uintptr_t floor = kLowest;
    const auto heap = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (heap != ~std::uintptr_t{0} && heap < top && heap + kClearance > floor) floor = heap + kClearance;
    if (top <= floor + kSliceBytes) return std::size_t{0};
    const std::size_t count = std::min<std::size_t>(kMaxSlices, (top - floor) / kSliceBytes);
    const std::uintptr_t begin = top - count * kSliceBytes;
    {
      const std::lock_guard lock(growing);
      for (std::size_t i = 0; i < count; ++i) {
        marks_[i].store(begin + i * kSliceBytes, std::memory_order_relaxed);
        slice_ends[i] = begin + (i + 1) * kSliceBytes;
      }
    }
    begin_.store(begin, std::memory_order_relaxed);
    bytes_.store(count * kSliceBytes, std::memory_order_release);
    return count;
  }();
  return slices;
}

void* OwnerPages::take(std::size_t slice, std::size_t size, std::size_t alignment) noexcept {
  const std::lock_guard lock(growing);
  const std::uintptr_t mark = marks_[slice].load(std::memory_order_relaxed);
  const std::uintptr_t end = slice_ends[slice];
  const std::uintptr_t start = (mark + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  if (start < mark || start > end || size > end - start) return nullptr;
  // From the mark, the pages skipped for the alignment too, so that nothing
  // else is ever mapped below it.
  const std::size_t length = start + size - mark;
  void* pages = ::mmap(reinterpret_cast<void*>(mark), length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (pages == MAP_FAILED) {
    // Another mapping lies there: the slice ends at its mark. Otherwise
    // (no memory now) nothing changed.
    if (errno == EEXIST) slice_ends[slice] = mark;
    return nullptr;
  }
  if (pages != reinterpret_cast<void*>(mark)) {
    // A system that does not know MAP_FIXED_NOREPLACE takes the address as a
    // hint, and puts the pages elsewhere when it is taken.
    ::munmap(pages, length);
    slice_ends[slice] = mark;
    return nullptr;
  }
  marks_[slice].store(start + size, std::memory_order_relaxed);
  return reinterpret_cast<void*>(start);
}

bool OwnerPages::give_back(void* at, std::size_t size) noexcept {
  return ::madvise(at, size, MADV_DONTNEED) == 0;
}

}  // namespace detail

namespace {

// Arenas given up, for the next Arena made, and the slices used so far.
struct Spare {
  detail::Owner owner;
  unsigned slice = 0;
  bool cached = false;  // whether the owner has its cache
};
struct Arenas {
  Arenas() {
    // Never grown with the lock held.
    spare.reserve(detail::OwnerPages::kMaxSlices);
    kept_spare.reserve(detail::OwnerPages::kMaxSlices);
  }
  std::mutex mutex;
  std::vector<Spare> spare;
  std::vector<Spare> kept_spare;  // kept arenas whose thread ended
  std::size_t used = 0;
};
Arenas& arenas() {
  static Arenas* all = new Arenas;
  return *all;
}

// An arena from `spare`, or one made on the next slice (`all.mutex` held);
// false when neither can be had.
bool take_arena(Arenas& all, std::vector<Spare>& spare, const detail::Allocator& allocator, Spare& taken) {
  if (!spare.empty()) {
    taken = spare.back();
    spare.pop_back();
    return true;
  }
  if (all.used >= detail::OwnerPages::claim()) return false;  // no addresses left, or none at all
  const auto slice = static_cast<unsigned>(all.used);
  if (!allocator.make_arena(slice, &taken.owner.arena)) return false;
  ++all.used;
  taken.slice = slice;
  return true;
}

}  // namespace

// What is kept beyond any owner's work comes from an arena of the thread's
// own that serves nothing else, on a slice of the owners' addresses like an
// owner's. So what one check makes to keep (its lines' tokens, its parsed
// blocks) lies together, apart from what other checks make at the same time
// and from the blocks the request itself makes and frees (its body's texts
// are the same sizes as the lines kept): when the check's document and the
// caches let go of them, whole pages come free instead of holes among what
// lives on. A block of it, freed on any thread, is known by its address and
// goes straight back to its pages. The arena is the thread's for its life;
// a thread that ends leaves it to the next thread that needs one.
namespace {

constexpr detail::Route kNoKeptArena{0, 0, ~0u};

// Which slices are kept arenas' (set once, before the slice's first block).
std::atomic<bool> kept_slices[detail::OwnerPages::kMaxSlices] = {};

struct KeptArena;
// The calling thread's, once made; null again when its thread ends.
thread_local KeptArena* kept_arena = nullptr;

// The thread's kept arena, with a cache of freed blocks of its own, which
// serves the thread's kept blocks and temporaries while it makes what is kept
// (a line's tokens are made with their lattice) and is emptied into the
// arena's pages when that work ends.
struct KeptArena {
  KeptArena() {
    const detail::Allocator* allocator = program_allocator();
    if (allocator == nullptr) return;
    Arenas& all = arenas();
    const std::lock_guard lock(all.mutex);
    Spare taken;
    if (!take_arena(all, all.kept_spare, *allocator, taken)) return;
    kept_slices[taken.slice].store(true, std::memory_order_relaxed);
    // Without a cache the arena serves as well, a little slower.
    if (!taken.cached) taken.cached = allocator->make_cache(&taken.owner.cache);
    mine = taken;
    route = allocator->kept_route(mine.owner.arena, mine.slice, mine.cached ? &mine.owner.cache : nullptr);
  }
  ~KeptArena() {
    kept_arena = nullptr;
    if (route.allocate == 0) return;
    route = kNoKeptArena;
    if (mine.cached) detail::program_allocator.flush_cache(mine.owner.cache);
    Arenas& all = arenas();
    const std::lock_guard lock(all.mutex);
    all.kept_spare.push_back(mine);
  }
  Spare mine;
  detail::Route route = kNoKeptArena;
};

// Whether the thread's kept cache may hold blocks: it made something kept
// since the cache was last emptied.
constinit thread_local bool kept_cache_used = false;

}  // namespace

detail::Route detail::kept_route() noexcept {
  thread_local KeptArena mine;
  kept_arena = &mine;
  kept_cache_used = true;
  return mine.route;
}

void detail::empty_kept_cache() noexcept {
  if (!kept_cache_used) return;
  kept_cache_used = false;
  if (kept_arena != nullptr && kept_arena->mine.cached && kept_arena->route.allocate != 0) {
    program_allocator.flush_cache(kept_arena->mine.owner.cache);
  }
}

bool in_an_arena(const void* block) {
  const long slice = detail::OwnerPages::slice_of(block);
  return slice >= 0 && !kept_slices[slice].load(std::memory_order_relaxed);
}

Arena::Arena() {
  const detail::Allocator* allocator = program_allocator();
  if (allocator == nullptr) return;
  Arenas& all = arenas();
  const std::lock_guard lock(all.mutex);
  Spare taken;
  if (!take_arena(all, all.spare, *allocator, taken)) return;
  if (!taken.cached) {
    // Without a cache of its own the arena could never be given up: it waits,
    // with its slice, for the next Arena made to try again.
    if (!allocator->make_cache(&taken.owner.cache)) {
      all.spare.push_back(taken);
      return;
    }
    taken.cached = true;
  }
  slice_ = taken.slice;
  owner_ = taken.owner;
  route_ = allocator->route(owner_, slice_);
}

Arena::~Arena() {
  if (slice_ == kNone) return;
  Arenas& all = arenas();
  const std::lock_guard lock(all.mutex);
  all.spare.push_back(Spare{owner_, slice_, true});
}

Arena::Use::Use(const Arena& arena) {
  if (!arena.isolates()) return;
  arena_ = &arena;
  previous_ = std::exchange(detail::route, arena.route_);
}

Arena::Use::~Use() {
  if (arena_ == nullptr) return;
  detail::route = previous_;
  detail::program_allocator.flush_cache(arena_->owner_.cache);
  if (previous_.allocate == 0) detail::empty_kept_cache();
}

}  // namespace platform::memory
