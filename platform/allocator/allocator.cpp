// The memory allocator the program runs on, compiled into each program that
// links platform_allocator (the service and the benchmarks that measure
// it): jemalloc's settings, the program's operator new and delete, and what
// platform/memory asks of the allocator (platform/memory/routing.hpp). The
// one file that speaks to jemalloc.
//
// These programs run on jemalloc instead of glibc's malloc. glibc gives the
// threads that allocate at the same time arenas of their own and keeps what
// is freed in them (it gives back the free top of a heap on its own, the
// free pages inside its arenas only when the program calls malloc_trim), so a service
// whose worker and pool threads meet a few large requests grows toward
// threads × peak and stays there while idle. jemalloc hands freed pages back
// to the system on a timer, whichever thread freed them.
#include <jemalloc/jemalloc.h>

#include <cstddef>
#include <new>

#include "platform/memory/routing.hpp"

// A sanitizer that keeps its own allocator (AddressSanitizer,
// ThreadSanitizer, MemorySanitizer, LeakSanitizer) would then share the
// program with this one: a block one made, the other freed. The build leaves
// this file out of such programs (platform/allocator/CMakeLists.txt).
#include "platform/memory/sanitizer.hpp"
#ifdef NIMA_SANITIZED
#error "platform_allocator is not for sanitizer builds: the sanitizer keeps its own allocator"
#endif

// Read by jemalloc when it starts, before main:
//  * background_thread: a thread of jemalloc's own gives pages back on time,
//    also while no thread of the program allocates (an idle service);
//  * dirty_decay_ms: freed pages are kept for reuse for about a second, then
//    given back; a longer time holds a burst's memory longer, a shorter one
//    makes the next request fault its pages in again;
//  * muzzy_decay_ms 0: pages whose second is over are given back for good
//    (MADV_DONTNEED, which the resident set shows), not only marked as free
//    for the system to take when it runs short (MADV_FREE).
// Blocks of 8 MiB and more (a large body or reply) keep jemalloc's default:
// they are given back as soon as they are freed.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

namespace {

namespace memory = platform::memory::detail;
using memory::OwnerPages;

#define NIMA_TEXT(x) #x
#define NIMA_NUMBER_TEXT(x) NIMA_TEXT(x)

// Every automatic arena made now, while the program starts. jemalloc makes
// one the first time a thread allocates, when the arena that thread is given
// has not been made yet; when the system then gives it no memory (an address
// space limit put on the running service), jemalloc goes on with no arena and
// the thread dies of SIGSEGV in jemalloc's own locks. Made here, before any
// limit can be put on, a thread's first allocation only picks one. Each made
// costs a few pages of jemalloc's records.
[[maybe_unused]] const bool automatic_arenas_made = [] {
  unsigned count = 0;
  std::size_t length = sizeof(count);
  if (mallctl("opt.narenas", &count, &length, nullptr, 0) != 0) return false;
  unsigned home = 0;
  length = sizeof(home);
  if (mallctl("thread.arena", &home, &length, nullptr, 0) != 0) return false;
  bool made = true;
  for (unsigned arena = 0; arena < count; ++arena) {
    // Moving the thread to an arena makes it.
    made = mallctl("thread.arena", nullptr, nullptr, &arena, sizeof(arena)) == 0 && made;
  }
  (void)mallctl("thread.arena", nullptr, nullptr, &home, sizeof(home));
  return made;
}();

// ---- An owner's arena: its pages come from its slice of OwnerPages.

// jemalloc's extent hooks of one slice's arena: how the arena gets the pages
// of its blocks. It takes them from its slice, one after another; the pages
// it has taken it keeps for reuse (jemalloc retains what a hook cannot give
// back: `dalloc` is null) and hands their memory back to the system when it
// purges them.
struct SliceHooks {
  extent_hooks_t hooks;  // first, so that jemalloc's pointer to the hooks is the slice's
  unsigned slice = 0;
};
SliceHooks slice_hooks[OwnerPages::kMaxSlices];

void* take_pages(extent_hooks_t* hooks, void* at, std::size_t size, std::size_t alignment, bool* zero, bool* commit,
                 unsigned /*arena*/) {
  if (at != nullptr) return nullptr;  // no growing in place
  void* pages = OwnerPages::take(reinterpret_cast<SliceHooks*>(hooks)->slice, size,
                                 alignment < 4096 ? 4096 : alignment);
  if (pages == nullptr) return nullptr;
  *zero = true;
  *commit = true;
  return pages;
}

bool give_pages_back(extent_hooks_t*, void* at, std::size_t /*size*/, std::size_t offset, std::size_t length,
                     unsigned) {
  return !OwnerPages::give_back(static_cast<char*>(at) + offset, length);
}

void destroy_pages(extent_hooks_t*, void* at, std::size_t size, bool, unsigned) {
  (void)OwnerPages::give_back(at, size);
}

bool split_pages(extent_hooks_t*, void*, std::size_t, std::size_t, std::size_t, bool, unsigned) { return false; }
bool merge_pages(extent_hooks_t*, void*, std::size_t, void*, std::size_t, bool, unsigned) { return false; }

// ---- What platform/memory asks of the allocator.

bool thread_counters(const std::uint64_t** allocated, const std::uint64_t** freed) noexcept {
  std::uint64_t* a = nullptr;
  std::uint64_t* f = nullptr;
  std::size_t length = sizeof(a);
  if (mallctl("thread.allocatedp", &a, &length, nullptr, 0) != 0) return false;
  length = sizeof(f);
  if (mallctl("thread.deallocatedp", &f, &length, nullptr, 0) != 0) return false;
  *allocated = a;
  *freed = f;
  return true;
}

void release_free_memory() noexcept {
  (void)mallctl("arena." NIMA_NUMBER_TEXT(MALLCTL_ARENAS_ALL) ".purge", nullptr, nullptr, nullptr, 0);
}

bool make_arena(unsigned slice, unsigned* arena) noexcept {
  SliceHooks& mine = slice_hooks[slice];
  mine.slice = slice;
  mine.hooks = extent_hooks_t{take_pages,      nullptr,         destroy_pages, nullptr,    nullptr,
                              nullptr,         give_pages_back, split_pages,   merge_pages};
  extent_hooks_t* hooks = &mine.hooks;
  std::size_t length = sizeof(*arena);
  return mallctl("arenas.create", arena, &length, &hooks, sizeof(hooks)) == 0;
}

bool make_cache(unsigned* cache) noexcept {
  std::size_t length = sizeof(*cache);
  return mallctl("tcache.create", cache, &length, nullptr, 0) == 0;
}

memory::Route owner_route(const memory::Owner& owner, unsigned slice) noexcept {
  return memory::Route{MALLOCX_ARENA(owner.arena) | MALLOCX_TCACHE(owner.cache), MALLOCX_TCACHE(owner.cache), slice};
}

void flush_cache(unsigned cache) noexcept { (void)mallctl("tcache.flush", nullptr, nullptr, &cache, sizeof(cache)); }

// What is kept beyond any owner's work (platform/memory's NoOwner) comes from
// the thread's kept arena, on a slice of its own, through the thread's cache
// for it; a block of it freed elsewhere (on another thread, or during an
// owner's work) goes straight back to its pages (see free_flags).
memory::Route kept_arena_route(unsigned arena, unsigned slice, const unsigned* cache) noexcept {
  const int cached = cache != nullptr ? MALLOCX_TCACHE(*cache) : MALLOCX_TCACHE_NONE;
  return memory::Route{MALLOCX_ARENA(arena) | cached, cached, slice};
}

}  // namespace

const memory::Allocator memory::program_allocator{thread_counters, release_free_memory, make_arena, make_cache,
                                                  owner_route,     flush_cache,         kept_arena_route};

// ---- operator new and delete.
//
// They follow the calling thread's route (see platform/memory: an owner's
// arena and cache while the owner works on the thread), so that what an
// owner allocates lies in its own pages and no owner's blocks are handed to
// another for reuse. Outside any owner's work they are jemalloc's malloc and
// (sized) free, but for an owner's block, which goes straight back to its own
// pages. When an owner's pages cannot grow, its block comes from the shared
// pages (malloc) instead. Replaced here, every replaceable global form:
//   new, new[]                     (size), (size, nothrow)
//   new, new[] aligned             (size, align), (size, align, nothrow)
//   delete, delete[]               (block), (block, nothrow), (block, size)
//   delete, delete[] aligned       (block, align), (block, align, nothrow),
//                                  (block, size, align)
// The aligned forms follow the route as the others do, with the alignment
// in jemalloc's flags.

namespace {

inline void* allocate(std::size_t size) noexcept {
  const memory::Route& r = memory::route;
  if (r.allocate != 0 && size < memory::kLargeBlock) return mallocx(size == 0 ? 1 : size, r.allocate);
  return malloc(size);
}

inline void* allocate(std::size_t size, std::align_val_t alignment) noexcept {
  const memory::Route& r = memory::route;
  const int align = MALLOCX_ALIGN(static_cast<std::size_t>(alignment));
  const int flags = r.allocate != 0 && size < memory::kLargeBlock ? r.allocate | align : align;
  return mallocx(size == 0 ? 1 : size, flags);
}

// After a failed allocation: the shared pages (when the owner's could not
// grow), then the new-handler's turns, as the standard has it.
template <class... Alignment>
[[gnu::noinline]] void* allocate_after_failure(std::size_t size, Alignment... alignment) {
  const int align = (0 | ... | MALLOCX_ALIGN(static_cast<std::size_t>(alignment)));
  for (;;) {
    if (void* block = mallocx(size == 0 ? 1 : size, align)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
    if (void* block = allocate(size, alignment...)) return block;
  }
}

template <class... Alignment>
inline void* allocate_or_throw(std::size_t size, Alignment... alignment) {
  if (void* block = allocate(size, alignment...)) [[likely]] return block;
  return allocate_after_failure(size, alignment...);
}

template <class... Alignment>
void* allocate_or_null(std::size_t size, Alignment... alignment) noexcept {
  try {
    return allocate_or_throw(size, alignment...);
  } catch (...) {
    return nullptr;
  }
}

// The cache the block goes to: the working owner's for its own blocks, none
// for any other owner's block (it goes straight back to that owner's pages),
// the thread's for a block of no owner (0: plain free). A block of no owner
// freed during an owner's work (what the thread made outside it, what a
// helper thread of the check made) may go to the thread's cache: that cache
// serves only what the thread allocates outside any owner's work, so no owner
// is handed it, and its free takes no arena's lock.
inline int free_flags(void* block) noexcept {
  const memory::Route& r = memory::route;
  const long slice = OwnerPages::slice_of(block);
  if (slice < 0) return 0;
  if (r.allocate != 0 && static_cast<unsigned long>(slice) == r.slice) return r.own_free;
  return MALLOCX_TCACHE_NONE;
}

inline void release(void* block) noexcept {
  if (block == nullptr) return;
  const int flags = free_flags(block);
  if (flags == 0) {
    free(block);
  } else {
    dallocx(block, flags);
  }
}

// With the size, jemalloc frees without looking the block up (as its own
// sized operator delete does), whatever the flags.
inline void release(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  sdallocx(block, size == 0 ? 1 : size, free_flags(block));
}

inline void release(void* block, std::align_val_t alignment) noexcept {
  if (block == nullptr) return;
  dallocx(block, free_flags(block) | MALLOCX_ALIGN(static_cast<std::size_t>(alignment)));
}

inline void release(void* block, std::size_t size, std::align_val_t alignment) noexcept {
  if (block == nullptr) return;
  sdallocx(block, size == 0 ? 1 : size, free_flags(block) | MALLOCX_ALIGN(static_cast<std::size_t>(alignment)));
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_or_throw(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_or_throw(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::size_t size) noexcept { release(block, size); }
void operator delete[](void* block, std::size_t size) noexcept { release(block, size); }
void operator delete(void* block, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete[](void* block, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release(block, alignment);
}
void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept {
  release(block, size, alignment);
}
void operator delete[](void* block, std::size_t size, std::align_val_t alignment) noexcept {
  release(block, size, alignment);
}
