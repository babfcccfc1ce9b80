#include "tools/render/DemoSignal.h"

#include <cmath>

namespace velmora::render
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;
        constexpr double beatSeconds = 0.5; // 120 bpm
        constexpr double toneHz = 220.0;
        constexpr double toneLevel = 0.18; // about -15 dBFS under the hits
        constexpr double kickLevel = 0.85;
        constexpr double snareLevel = 0.6;

        // A small integer generator, so the noise is the same on every platform.
        struct Noise
        {
            juce::uint32 state = 0x2545f491u;

            double next() noexcept
            {
                state = state * 1664525u + 1013904223u;
                return static_cast<double> (state >> 8) / 8388608.0 - 1.0;
            }
        };
    } // namespace

    juce::AudioBuffer<float> DemoSignal::make()
    {
        const auto numSamples = static_cast<int> (sampleRate * lengthSeconds);
        juce::AudioBuffer<float> buffer (2, numSamples);
        Noise noise;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto beat = static_cast<int> (t / beatSeconds);
            const auto sinceBeat = t - beat * beatSeconds;

            // The tone swells in over the first second and holds.
            const auto swell = std::fmin (1.0, t);
            const auto tone = toneLevel * swell * (std::sin (twoPi * toneHz * t) + 0.3 * std::sin (twoPi * 2.0 * toneHz * t));

            double hit = 0.0;
            if (beat % 2 == 0)
            {
                // Kick: a falling sine thump.
                const auto pitch = 50.0 + 90.0 * std::exp (-sinceBeat * 30.0);
                hit = kickLevel * std::exp (-sinceBeat * 9.0) * std::sin (twoPi * pitch * sinceBeat);
            }
            else
            {
                // Snare: a short noise burst with a body tone.
                hit = snareLevel * std::exp (-sinceBeat * 18.0) * (0.7 * noise.next() + 0.3 * std::sin (twoPi * 190.0 * sinceBeat));
            }

            const auto left = tone + hit;
            const auto right = 0.9 * tone + hit;
            buffer.setSample (0, i, static_cast<float> (left));
            buffer.setSample (1, i, static_cast<float> (right));
        }

        return buffer;
    }
} // namespace velmora::render
