/*
 * Measures each block's key peak, turns it into a falling display level and counts the samples
 * since the key was last loud enough. A block calls either process or processWithoutKey, and both
 * continue the same level and count. The key shows as active while that count is below a hold
 * derived from the host's sample rate.
 */
#include "engine/SidechainMonitor.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace
{
    float finitePeak (const float* samples, int numSamples) noexcept
    {
        constexpr float largest = std::numeric_limits<float>::max();

        // Four at a time: NaN fails the comparison and infinity exceeds the largest float, so
        // neither is heard. Four running peaks, so that the maxima do not wait on each other.
        const __m128 signBit = _mm_set1_ps (-0.0f), limit = _mm_set1_ps (largest);
        const auto finiteMagnitude = [&] (int at)
        {
            const __m128 magnitude = _mm_andnot_ps (signBit, _mm_loadu_ps (samples + at));
            // A failed comparison masks its lane to 0, which cannot raise a running peak.
            return _mm_and_ps (magnitude, _mm_cmple_ps (magnitude, limit));
        };
        __m128 running[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
        int i = 0;
        // 37 samples take two rounds of sixteen, one of four and one single sample.
        for (; i + 16 <= numSamples; i += 16)
            for (int k = 0; k < 4; ++k)
                running[k] = _mm_max_ps (running[k], finiteMagnitude (i + 4 * k));
        __m128 peaks = _mm_max_ps (_mm_max_ps (running[0], running[1]), _mm_max_ps (running[2], running[3]));
        for (; i + 4 <= numSamples; i += 4)
            peaks = _mm_max_ps (peaks, finiteMagnitude (i));

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, peaks);
        float peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));

        for (; i < numSamples; ++i)
        {
            const float magnitude = std::abs (samples[i]);
            if (magnitude > peak && magnitude <= largest)
                peak = magnitude;
        }

        return peak;
    }
} // namespace

void SidechainMonitor::process (const float* const* keyChannels, int numKeyChannels, int numSamples, double hostSampleRate) noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < numKeyChannels; ++channel)
        peak = std::max (peak, finitePeak (keyChannels[channel], numSamples));

    // Silence goes straight to the floor, since the logarithm of 0 is minus infinity.
    const float peakDb = peak > 0.0f ? 20.0f * std::log10 (peak) : floorDb;

    if (peakDb > floorDb)
    {
        // Rises at once but falls by at most 3 dB a block: from −10 dB, a −20 dB peak gives −13
        // dB.
        levelDb = std::max (levelDb - fallPerBlockDb, peakDb);
        // A key between −120 and −70 dB moves the level but still counts as unheard.
        samplesSinceKey = peakDb > activeAboveDb ? 0 : samplesSinceKey + numSamples;
    }
    else
    {
        levelDb = std::max (levelDb - fallPerBlockDb, floorDb);
        samplesSinceKey += numSamples;
    }

    // At 48 kHz the hold is 96000 samples: with quiet blocks of 512, the 187th (95744) is still
    // active and the 188th (96256) is not.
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

    // The count stands still while the bus is off, so a quiet key can show as active again if the
    // bus returns within the hold.
    if (keyBusEnabled && numSamples > 0)
        samplesSinceKey += numSamples;
}
