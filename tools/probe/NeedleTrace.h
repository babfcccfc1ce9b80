#pragma once

#include <juce_core/juce_core.h>

namespace velmora::probe
{
    /** The needle's published position while a 1 kHz sine of the given peak level (dBFS) starts
        after a short silence, one line "seconds position" per block. */
    struct NeedleTrace
    {
        int meterMode = 1;     // "Output +4"
        double peakDb = -18.0; // of the input sine; the trace uses a setting without reduction
        double sampleRate = 48000.0;
        int blockSize = 32;
        double leadSeconds = 0.1;
        double seconds = 1.5;

        juce::String run() const;
    };
} // namespace velmora::probe
