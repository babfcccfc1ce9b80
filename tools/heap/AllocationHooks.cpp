/*
 * Replaces the program's allocation functions and tells the two AllocationHooks observers about
 * each block. Requests go to glibc's __libc_ functions, because calling malloc or free here would
 * come straight back into the replacements. Allocations are reported after the call and releases
 * before it. The observers run inside the allocation itself, so one that allocates memory enters
 * these functions again.
 */
#include "tools/heap/AllocationHooks.h"

#include <cstddef>
#include <new>

#if ! VELMORA_SANITIZER_OWNS_THE_HEAP

extern "C"
{
    // glibc's own entry points, so the replacements below need no lookup.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    void* allocate (size_t size) noexcept
    {
        // operator new must not return null for a zero-byte request, so 0 is raised to 1.
        auto* block = __libc_malloc (size == 0 ? 1 : size);
        AllocationHooks::allocated (block);
        return block;
    }

    void* allocateAligned (size_t size, std::align_val_t alignment) noexcept
    {
        auto* block = __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size);
        AllocationHooks::allocated (block);
        return block;
    }

    // Turns a failed allocation into the exception that plain operator new must throw. The nothrow
    // forms skip this step and return the null. In both cases the observer has already been told
    // about the null block.
    void* orThrow (void* block)
    {
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }

    void release (void* block) noexcept
    {
        // Reported first, while the block still belongs to the caller and its address cannot have
        // been handed out again.
        AllocationHooks::releasing (block);
        __libc_free (block);
    }
} // namespace

void* operator new (size_t size) { return orThrow (allocate (size)); }
void* operator new[] (size_t size) { return orThrow (allocate (size)); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment)); }
void* operator new[] (size_t size, std::align_val_t alignment) { return orThrow (allocateAligned (size, alignment)); }

// All delete forms can share release(), since __libc_free takes blocks from both __libc_malloc and
// __libc_memalign and needs neither size nor alignment.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p); }

extern "C"
{
    void* malloc (size_t size)
    {
        auto* block = __libc_malloc (size);
        AllocationHooks::allocated (block);
        return block;
    }

    void* calloc (size_t count, size_t size)
    {
        auto* block = __libc_calloc (count, size);
        AllocationHooks::allocated (block);
        return block;
    }

    void* realloc (void* p, size_t size)
    {
        // A resize counts as a release of the old block followed by a new allocation, even if the
        // address stays the same. With a null p it acts as malloc, and the observer sees a null
        // release.
        AllocationHooks::releasing (p);
        auto* block = __libc_realloc (p, size);
        AllocationHooks::allocated (block);
        return block;
    }

    void free (void* p)
    {
        release (p);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        auto* block = __libc_memalign (alignment, size);
        AllocationHooks::allocated (block);
        return block;
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        *result = __libc_memalign (alignment, size);
        AllocationHooks::allocated (*result);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif
