#pragma once

// Linking AllocationHooks.cpp into a program replaces its global allocation
// functions (operator new/delete in all forms, malloc, calloc, realloc, free,
// aligned_alloc, posix_memalign) with glibc's own, reporting each call to the
// two observers below, which the program itself defines. Linux only.
//
// Under AddressSanitizer, ThreadSanitizer or MemorySanitizer the allocator and
// the locking calls belong to the sanitizer: nothing is replaced, and
// AllocationHooks::installed is false.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_SANITIZER_OWNS_THE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELMORA_SANITIZER_OWNS_THE_HEAP 1
#endif
#endif
#ifndef VELMORA_SANITIZER_OWNS_THE_HEAP
#define VELMORA_SANITIZER_OWNS_THE_HEAP 0
#endif

namespace AllocationHooks
{
    inline constexpr bool installed = ! VELMORA_SANITIZER_OWNS_THE_HEAP;

    void allocated (void* block) noexcept; // after every allocation; block may be null
    void releasing (void* block) noexcept; // before every release; block may be null
} // namespace AllocationHooks
