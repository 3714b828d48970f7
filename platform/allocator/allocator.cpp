// The memory allocator's settings, compiled into each program that links
// platform_allocator: the service and the benchmarks that measure it.
//
// These programs run on jemalloc instead of glibc's malloc. glibc gives the
// threads that allocate at the same time arenas of their own and keeps what
// is freed in them (it gives back the free top of a heap on its own, the
// free pages inside its arenas only when the program calls malloc_trim), so a service
// whose worker and pool threads meet a few large requests grows toward
// threads × peak and stays there while idle. jemalloc hands freed pages back
// to the system on a timer, whichever thread freed them.
#include <jemalloc/jemalloc.h>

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

// operator new and delete follow the calling thread's route (see
// platform/memory: an owner's arena and cache while the owner works on the
// thread), so that what an owner allocates lies in its own pages and no
// owner's blocks are handed to another for reuse. Outside any owner's work
// they are jemalloc's malloc and (sized) free, but for an owner's block,
// which goes straight back to its own pages.
#include <new>

#include "platform/memory/memory.hpp"

namespace {

namespace route = platform::memory::detail;

// The slice of an owner's block, or -1 for any other block.
inline long owner_slice(void* block) {
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(block) - route::range_begin.load(std::memory_order_relaxed);
  if (offset >= route::range_bytes.load(std::memory_order_relaxed)) return -1;
  return static_cast<long>(offset / route::kSliceBytes);
}

inline void* allocate(std::size_t size) noexcept {
  const route::Route& r = route::route;
  if (r.allocate != 0 && size < route::kLargeBlock) return mallocx(size == 0 ? 1 : size, r.allocate);
  return malloc(size);
}

void* allocate_or_throw(std::size_t size) {
  for (;;) {
    if (void* block = allocate(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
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
  const route::Route& r = route::route;
  const long slice = owner_slice(block);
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

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate_or_throw(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t size) noexcept { release(block, size); }
void operator delete[](void* block, std::size_t size) noexcept { release(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
