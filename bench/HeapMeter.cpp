/*
 * Keeps the live and peak heap bytes in two atomics, which the allocation hooks update and the
 * meter's functions read.
 */
#include "bench/HeapMeter.h"

#include "tools/heap/AllocationHooks.h"

#include <atomic>
#include <malloc.h>

namespace
{
    std::atomic<std::size_t> live { 0 };
    std::atomic<std::size_t> peak { 0 };
} // namespace

void AllocationHooks::allocated (void* block) noexcept
{
    if (block == nullptr)
        return;

    // The usable size is counted here and again on release, so both sides match.
    const auto size = malloc_usable_size (block);
    const auto now = live.fetch_add (size) + size;
    auto highest = peak.load();
    // A failed exchange reloads the highest value, so the loop ends once another thread has stored
    // a larger peak.
    while (now > highest && ! peak.compare_exchange_weak (highest, now))
    {
    }
}

void AllocationHooks::releasing (void* block) noexcept
{
    if (block != nullptr)
        live.fetch_sub (malloc_usable_size (block));
}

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
