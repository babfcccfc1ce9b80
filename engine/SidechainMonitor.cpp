#include "engine/SidechainMonitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
float finitePeak (const float* samples, int numSamples) noexcept
{
    constexpr float largest = std::numeric_limits<float>::max();
    float peak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float magnitude = std::abs (samples[i]);

        // NaN fails both comparisons and infinity the second, so neither is heard.
        if (magnitude > peak && magnitude <= largest)
            peak = magnitude;
    }

    return peak;
}
} // namespace

void SidechainMonitor::reset() noexcept
{
    levelDb = floorDb;
    active = false;
    samplesSinceKey = neverHeard;
}

void SidechainMonitor::process (const float* const* keyChannels, int numKeyChannels, int numSamples, double hostSampleRate) noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < numKeyChannels; ++channel)
        peak = std::max (peak, finitePeak (keyChannels[channel], numSamples));

    const float peakDb = peak > 0.0f ? 20.0f * std::log10 (peak) : floorDb;

    if (peakDb > floorDb)
    {
        levelDb = std::max (levelDb - fallPerBlockDb, peakDb);
        samplesSinceKey = peakDb > activeAboveDb ? 0 : samplesSinceKey + numSamples;
    }
    else
    {
        levelDb = std::max (levelDb - fallPerBlockDb, floorDb);
        samplesSinceKey += numSamples;
    }

    active = samplesSinceKey < holdFor (hostSampleRate);
}

std::int64_t SidechainMonitor::holdFor (double hostSampleRate) noexcept
{
    constexpr double largestHold = 4.0e18; // below 2^62, so the conversion is defined

    if (! std::isfinite (hostSampleRate))
        return holdSamples;

    if (hostSampleRate <= 0.0)
        return holdSamples = holdSamplesWithoutRate;

    const double hold = std::floor (holdSeconds * hostSampleRate);
    if (hold < largestHold)
        holdSamples = static_cast<std::int64_t> (hold);

    return holdSamples;
}

void SidechainMonitor::processWithoutKey (bool keyBusEnabled, int numSamples) noexcept
{
    levelDb = std::max (levelDb - fallPerBlockDb, floorDb);
    active = false;

    if (keyBusEnabled && numSamples > 0)
        samplesSinceKey += numSamples;
}
