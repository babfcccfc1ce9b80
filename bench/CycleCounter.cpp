/*
 * Opens one hardware cycle counter for the constructing thread, keeps its descriptor for the
 * object's lifetime and hands out the running total. A negative descriptor marks a failed open,
 * and the other methods test for it first.
 */
#include "bench/CycleCounter.h"

#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

CycleCounter::CycleCounter()
{
    perf_event_attr attributes;
    std::memset (&attributes, 0, sizeof (attributes));
    attributes.type = PERF_TYPE_HARDWARE;
    attributes.size = sizeof (attributes);
    attributes.config = PERF_COUNT_HW_CPU_CYCLES;
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;

    // Process 0 with CPU -1 follows the calling thread across whichever cores it runs on.
    descriptor = static_cast<int> (syscall (SYS_perf_event_open, &attributes, 0, -1, -1, 0));
    if (descriptor >= 0)
        ioctl (descriptor, PERF_EVENT_IOC_ENABLE, 0);
}

CycleCounter::~CycleCounter()
{
    if (descriptor >= 0)
        close (descriptor);
}

std::uint64_t CycleCounter::read() const noexcept
{
    std::uint64_t count = 0;
    if (descriptor < 0 || ::read (descriptor, &count, sizeof (count)) != static_cast<ssize_t> (sizeof (count)))
        return 0;
    return count;
}
