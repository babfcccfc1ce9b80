#pragma once

// While one of these lives on a thread, every heap allocation, heap release and lock
// taken on that thread is counted. The hooks behind it replace the global allocation
// functions and the pthread locking calls of the test binary that links this file.
class AudioThreadGuard
{
public:
    AudioThreadGuard() noexcept;
    ~AudioThreadGuard();

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;

    static long allocations() noexcept; // allocations and releases
    static long locks() noexcept;
    static void resetCounts() noexcept;
};
