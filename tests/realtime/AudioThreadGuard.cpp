/*
 * Counts heap calls and blocking calls made by threads that hold a guard. The allocation hooks and
 * the wrappers around the pthread, semaphore and sleep functions all end in note(), which ignores
 * a thread without a guard, and otherwise bumps a counter and may capture a stack. Guard depth
 * belongs to a thread, but the counters and both traces are shared by the process. So a caller
 * resets them, runs the guarded code, and reads them once the guard is gone, since firstOffence()
 * builds strings that would themselves be counted.
 */
#include "tests/realtime/AudioThreadGuard.h"

#include "tools/heap/AllocationHooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>

namespace
{
    // A depth and not a flag, so that the end of an inner guard leaves an outer one in force.
    thread_local int guardDepth = 0;
    thread_local bool tracing = false; // backtrace() may itself allocate or lock
    std::atomic<long> allocationCount { 0 };
    std::atomic<long> lockCount { 0 };
    std::atomic<long> tryCount { 0 };
    std::atomic<long> waitCount { 0 };

    constexpr int maxFrames = 24;

    // The first offence of each kind since the counts were reset, as return addresses.
    struct Trace
    {
        // Whoever flips this first owns the plain fields below and fills them; later offenders see
        // true and leave them alone.
        std::atomic<bool> taken { false };
        const char* kind = nullptr;
        void* frames[maxFrames];
        int frameCount = 0;
    };
    Trace allocationTrace, lockTrace;

    // Runs inside malloc and lock calls, so it must not allocate or lock on its own account. A
    // null trace means the event is counted but no stack is kept.
    void note (std::atomic<long>& counter, const char* kind, Trace* trace) noexcept
    {
        if (guardDepth <= 0 || tracing)
            return;

        counter.fetch_add (1, std::memory_order_relaxed);

        if (trace != nullptr && ! trace->taken.exchange (true))
        {
            // If backtrace() allocates or locks, the hooks come back into note() on this thread.
            // The flag makes them return at once, which keeps the count true and stops the
            // recursion.
            tracing = true;
            trace->kind = kind;
            trace->frameCount = backtrace (trace->frames, maxFrames);
            tracing = false;
        }
    }

    std::string describe (const Trace& trace)
    {
        if (trace.kind == nullptr)
            return {};

        std::string text = std::string (trace.kind) + " at\n";
        // Frame 0 is the capture in note() itself, so the listing starts at its caller.
        for (int i = 1; i < trace.frameCount; ++i)
        {
            Dl_info info {};
            std::string name = "?";
            if (dladdr (trace.frames[i], &info) != 0 && info.dli_sname != nullptr)
            {
                int status = 0;
                char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
                // Demangling fails for plain C symbols such as pthread_mutex_lock, and those keep
                // their raw name.
                name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
                std::free (demangled);
            }
            if (name == "?" && info.dli_fname != nullptr)
            {
                // A hidden symbol: where it is, for addr2line -f -C -e MODULE OFFSET.
                char where[64];
                // The offset is the return address less the module's load address: 0x7f0000001234
                // in a module loaded at 0x7f0000000000 prints as +0x1234.
                std::snprintf (where, sizeof (where), "+0x%lx",
                               static_cast<unsigned long> (static_cast<char*> (trace.frames[i]) - static_cast<char*> (info.dli_fbase)));
                name = std::string (info.dli_fname) + where;
            }
            text += "  " + name.substr (0, 160) + "\n";
        }
        return text;
    }

    // RTLD_NEXT finds the definition after this binary's own in the search order. A default lookup
    // would find the wrapper again, and it would call itself without end.
    template <typename Function>
    Function next (const char* name) noexcept
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    // Loads what backtrace() needs before any guard is up, so the first trace taken on an
    // audio thread does not itself allocate.
    [[maybe_unused]] const int warmedUp = []
    {
        void* frames[2];
        return backtrace (frames, 2);
    }();
} // namespace

void AllocationHooks::allocated (void*) noexcept
{
    note (allocationCount, "allocation", &allocationTrace);
}

// Releasing a null pointer does no heap work, so it is not an offence.
void AllocationHooks::releasing (void* block) noexcept
{
    if (block != nullptr)
        note (allocationCount, "release", &allocationTrace);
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
long AudioThreadGuard::tries() noexcept
{
    return tryCount.load();
}
long AudioThreadGuard::waits() noexcept
{
    return waitCount.load();
}

// Clears the counts of all threads, not just the caller's. Each trace is reopened last, so a new
// capture cannot start before the old kind and frame count are wiped.
void AudioThreadGuard::resetCounts() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    tryCount = 0;
    waitCount = 0;
    for (auto* trace : { &allocationTrace, &lockTrace })
    {
        trace->kind = nullptr;
        trace->frameCount = 0;
        trace->taken = false;
    }
}

// Allocation first, then lock or wait: the two stacks are kept apart, so their order here does not
// tell which happened first.
std::string AudioThreadGuard::firstOffence()
{
    return describe (allocationTrace) + describe (lockTrace);
}

//==============================================================================
// A sanitizer intercepts these itself, and starts before any replacement could run.
#if ! VELMORA_SANITIZER_OWNS_THE_HEAP
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // Looked up at the first call and kept. A static inside the function also works when
        // another file's initialiser takes a lock before this file's own statics are set up. The
        // other wrappers do the same.
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        note (lockCount, "pthread_mutex_lock", &lockTrace);
        return real (mutex);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until)
    {
        static const auto real = next<int (*) (pthread_mutex_t*, const struct timespec*)> ("pthread_mutex_timedlock");
        note (lockCount, "pthread_mutex_timedlock", &lockTrace);
        return real (mutex, until);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        note (tryCount, nullptr, nullptr); // never blocks: counted, not an offence
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        note (lockCount, "pthread_rwlock_rdlock", &lockTrace);
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        note (lockCount, "pthread_rwlock_wrlock", &lockTrace);
        return real (lock);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        // Waits have a counter of their own but share the lock trace, which therefore holds
        // whichever came first, a lock or a wait.
        note (waitCount, "pthread_cond_wait", &lockTrace);
        return real (condition, mutex);
    }

    int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
    {
        static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> ("pthread_cond_timedwait");
        note (waitCount, "pthread_cond_timedwait", &lockTrace);
        return real (condition, mutex, until);
    }

    int sem_wait (sem_t* semaphore)
    {
        static const auto real = next<int (*) (sem_t*)> ("sem_wait");
        note (waitCount, "sem_wait", &lockTrace);
        return real (semaphore);
    }

    int sem_timedwait (sem_t* semaphore, const struct timespec* until)
    {
        static const auto real = next<int (*) (sem_t*, const struct timespec*)> ("sem_timedwait");
        note (waitCount, "sem_timedwait", &lockTrace);
        return real (semaphore, until);
    }

    int nanosleep (const struct timespec* duration, struct timespec* remaining)
    {
        static const auto real = next<int (*) (const struct timespec*, struct timespec*)> ("nanosleep");
        note (waitCount, "nanosleep", &lockTrace);
        return real (duration, remaining);
    }

    int clock_nanosleep (clockid_t clock, int flags, const struct timespec* until, struct timespec* remaining)
    {
        static const auto real = next<int (*) (clockid_t, int, const struct timespec*, struct timespec*)> ("clock_nanosleep");
        note (waitCount, "clock_nanosleep", &lockTrace);
        return real (clock, flags, until, remaining);
    }
}
#endif
