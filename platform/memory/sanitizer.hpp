// Whether the program is built with a sanitizer that brings its own allocator
// and shadow memory (AddressSanitizer, ThreadSanitizer, MemorySanitizer,
// HWAddressSanitizer): it then runs on that allocator, with no arenas and no
// counters of jemalloc's, and its resident memory says nothing of what the
// code itself holds. NIMA_SANITIZED is defined in such a build.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NIMA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define NIMA_SANITIZED 1
#endif
#endif
