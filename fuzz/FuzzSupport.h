#pragma once

#include "engine/VelmoraAudioProcessor.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's entry points, which each target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// Shared by the fuzz targets: each input runs on this (the message) thread
// against one processor, which lives as long as the run, as in a host.
namespace velmora::fuzz
{
    // JUCE's message manager, and a fresh, empty HOME, so that the preset
    // folder is a temporary one. Call once, before any processor exists.
    void setUp();

    juce::File presetFolder();

    // The one processor of the run, built on first use.
    VelmoraAudioProcessor& processor();

    // Ends the run with a report that libFuzzer records as a crash.
    [[noreturn]] void fail (const char* what);

    // Every parameter holds a finite normalised value in 0–1.
    void requireSaneParameters (VelmoraAudioProcessor&);

    // Records whether the processor announced a value that is not finite.
    class NonFiniteWatch : public juce::AudioProcessorListener
    {
    public:
        explicit NonFiniteWatch (VelmoraAudioProcessor&);
        ~NonFiniteWatch() override;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    private:
        VelmoraAudioProcessor& watched;
    };
} // namespace velmora::fuzz
