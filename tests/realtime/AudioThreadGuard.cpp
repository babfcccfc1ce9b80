#include "tests/realtime/AudioThreadGuard.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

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
thread_local int guardDepth = 0;
std::atomic<long> allocationCount{0};
std::atomic<long> lockCount{0};

void noteAllocation() noexcept
{
    if (guardDepth > 0)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

void noteLock() noexcept
{
    if (guardDepth > 0)
        lockCount.fetch_add (1, std::memory_order_relaxed);
}

template <typename Function>
Function next (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

void* allocateOrThrow (size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
        noteAllocation();
    __libc_free (p);
}
} // namespace

AudioThreadGuard::AudioThreadGuard() noexcept
{
    ++guardDepth;
}
AudioThreadGuard::~AudioThreadGuard()
{
    --guardDepth;
}

long AudioThreadGuard::allocations() noexcept
{
    return allocationCount.load();
}
long AudioThreadGuard::locks() noexcept
{
    return lockCount.load();
}

void AudioThreadGuard::resetCounts() noexcept
{
    allocationCount = 0;
    lockCount = 0;
}

//==============================================================================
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
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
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
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        release (p);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        noteLock();
        return real (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        noteLock();
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        noteLock();
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        noteLock();
        return real (lock);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        noteLock();
        return real (condition, mutex);
    }

    int sem_wait (sem_t* semaphore)
    {
        static const auto real = next<int (*) (sem_t*)> ("sem_wait");
        noteLock();
        return real (semaphore);
    }
}
