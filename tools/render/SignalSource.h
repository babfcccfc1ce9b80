#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::render
{
    // An input signal read a stretch at a time: a WAV file, or the generated demo.
    class SignalSource
    {
    public:
        // Returns an empty string on success, else the message to print; role names
        // the file in it ("input", "key").
        juce::String open (const juce::File& file, const char* role);
        void openGenerated (juce::AudioBuffer<float> samples, double rate);

        int getNumChannels() const;
        double getSampleRate() const;
        juce::int64 getLength() const;

        // Fills the first numSamples of each channel of into; zeros past the end.
        void read (juce::AudioBuffer<float>& into, juce::int64 start, int numSamples);

    private:
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioBuffer<float> generated;
        double generatedRate = 0.0;
    };
} // namespace velmora::render
