#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{
    // A 32-bit float WAV written next to the target and renamed over it once
    // complete, so a failed render leaves no file.
    class WavSink
    {
    public:
        // Each returns an empty string on success, else the message to print.
        juce::String open (const juce::File& target, double sampleRate, int numChannels);
        juce::String write (const juce::AudioBuffer<float>& buffer, int numSamples);

        // Completes the header, closes the file and puts it in place.
        juce::String commit();

    private:
        juce::String failure() const;

        juce::File file;
        std::unique_ptr<juce::TemporaryFile> temporary; // deletes a file never committed
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };
} // namespace velmora::render
