// The memory allocator's settings, compiled into each program that links
// platform_allocator: the service and the benchmarks that measure it.
//
// These programs run on jemalloc instead of glibc's malloc. glibc gives the
// threads that allocate at the same time arenas of their own and keeps what
// is freed in them (a trim returns only the free top of a heap), so a service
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
