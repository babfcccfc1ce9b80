#include "tests/realtime/AudioThreadGuard.h"

#include "tools/heap/AllocationHooks.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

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
} // namespace

void AllocationHooks::allocated (void*) noexcept
{
    noteAllocation();
}

void AllocationHooks::releasing (void* block) noexcept
{
    if (block != nullptr)
        noteAllocation();
}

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
// A sanitizer intercepts these itself, and starts before any replacement could run.
#if ! VELMORA_SANITIZER_OWNS_THE_HEAP
extern "C"
{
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
#endif
