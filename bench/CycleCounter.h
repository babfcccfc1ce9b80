#pragma once

#include <cstdint>

// User-space CPU cycles of the calling thread, from the kernel's performance counters.
// Cycles do not move with clock boosts or time stolen by a virtual machine's host, so
// ratios of them are steadier than ratios of times. Unavailable counters read as 0.
class CycleCounter
{
public:
    CycleCounter();
    ~CycleCounter();

    CycleCounter (const CycleCounter&) = delete;
    CycleCounter& operator= (const CycleCounter&) = delete;

    bool isAvailable() const noexcept
    {
        return descriptor >= 0;
    }
    std::uint64_t read() const noexcept;

private:
    int descriptor = -1;
};
