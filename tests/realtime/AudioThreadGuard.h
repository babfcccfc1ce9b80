#pragma once

#include <string>

// While one of these lives on a thread, every heap allocation, heap release, lock and
// wait on that thread is counted. The hooks behind it replace the global allocation
// functions and the pthread locking and waiting calls of the test binary that links this
// file; a plug-in module the binary loads calls them too.
class AudioThreadGuard
{
public:
    AudioThreadGuard() noexcept;
    ~AudioThreadGuard();

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;

    static long allocations() noexcept; // allocations and releases
    static long locks() noexcept;       // locks that may block: mutexes, read-write locks
    static long tries() noexcept;       // try-locks, which never block
    static long waits() noexcept;       // condition variables, semaphores, sleeps
    static void resetCounts() noexcept;

    // Where the first allocation and the first lock or wait since resetCounts() came
    // from, one frame per line; empty while there was none.
    static std::string firstOffence();
};
