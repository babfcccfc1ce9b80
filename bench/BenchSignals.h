#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// What the hosted benchmarks share: their programme and how they sum up rounds.
namespace velmora::bench
{
    inline double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
    }

    // Stereo white noise under a slow swell (0.7 Hz), the right channel a little quieter, from a
    // fixed integer generator: the compressors attack, hold and release all the time.
    inline juce::AudioBuffer<float> makeNoise (double seconds, double rate)
    {
        const int length = static_cast<int> (seconds * rate);
        juce::AudioBuffer<float> noise (2, length);
        std::uint32_t state = 0x12345678u;
        const auto next = [&state]
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        };

        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const auto swell = static_cast<float> (0.6 + 0.4 * std::sin (6.283185307 * 0.7 * t));
            noise.setSample (0, i, 0.5f * swell * next());
            noise.setSample (1, i, 0.4f * swell * next());
        }
        return noise;
    }
} // namespace velmora::bench
