#include "bench/HeapMeter.h"

#include <atomic>
#include <malloc.h>
#include <new>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* added (void* p) noexcept
{
    if (p != nullptr)
    {
        const auto now = live.fetch_add (malloc_usable_size (p)) + malloc_usable_size (p);
        auto highest = peak.load();
        while (now > highest && !peak.compare_exchange_weak (highest, now))
        {
        }
    }
    return p;
}

void removed (void* p) noexcept
{
    if (p != nullptr)
        live.fetch_sub (malloc_usable_size (p));
}

void* allocateOrThrow (size_t size)
{
    if (void* p = added (__libc_malloc (size == 0 ? 1 : size)))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    if (void* p = added (__libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size)))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    removed (p);
    __libc_free (p);
}
} // namespace

std::size_t HeapMeter::liveBytes() noexcept
{
    return live.load();
}
std::size_t HeapMeter::peakBytes() noexcept
{
    return peak.load();
}
void HeapMeter::resetPeak() noexcept
{
    peak = live.load();
}

void* operator new (size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (size_t size)
{
    return allocateOrThrow (size);
}
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    return added (__libc_malloc (size == 0 ? 1 : size));
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    return added (__libc_malloc (size == 0 ? 1 : size));
}
void* operator new (size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}
void* operator new[] (size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    release (p);
}

extern "C"
{
    void* malloc (size_t size)
    {
        return added (__libc_malloc (size));
    }
    void* calloc (size_t count, size_t size)
    {
        return added (__libc_calloc (count, size));
    }

    void* realloc (void* p, size_t size)
    {
        removed (p);
        return added (__libc_realloc (p, size));
    }

    void free (void* p)
    {
        release (p);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        return added (__libc_memalign (alignment, size));
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        *result = added (__libc_memalign (alignment, size));
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}
