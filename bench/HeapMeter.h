#pragma once

#include <cstddef>

// Live and peak heap bytes of the whole program, from replaced allocation functions
// in the binary that links this file.
class HeapMeter
{
public:
    static std::size_t liveBytes() noexcept;
    static std::size_t peakBytes() noexcept;
    static void resetPeak() noexcept; // the peak restarts from what is live now
};
