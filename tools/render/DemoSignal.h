#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmora::render
{
    // A few seconds of drum-like hits over a sustained tone, made here so the
    // demo needs nothing downloaded. Deterministic: same samples every run.
    struct DemoSignal
    {
        static constexpr double sampleRate = 48000.0;
        static constexpr double lengthSeconds = 6.0;

        static juce::AudioBuffer<float> make();
    };
} // namespace velmora::render
