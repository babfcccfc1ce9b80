#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velmora::render
{
    // The built module, loaded through JUCE's VST 3 hosting the way a DAW loads it,
    // set up as the command line asks and run a block at a time. Each call that can
    // fail returns an empty string on success, else the message to print.
    class HostedPlugin
    {
    public:
        juce::String load (const juce::File& module, double sampleRate, int blockSize);

        juce::String listPrograms();
        juce::String listParameters();

        // The main bus takes the input's channels; no key channels disable the side-chain input.
        juce::String setBuses (int mainChannels, int keyChannels);

        // Each does nothing when given no file or no program.
        juce::String restoreState (const juce::File& file);
        juce::String applyProgram (const juce::String& program);
        juce::String saveState (const juce::File& file);

        // A program change or state restore reaches the plug-in through the host's
        // parameter queues, and the values it sets come back through them with the
        // next block. One silent block settles them, so that they cannot land on
        // top of the values set after.
        void settle();

        // Plain values, as the user reads them, set in the given order.
        juce::String applySettings (const juce::StringArray& order, const juce::StringPairArray& settings);

        void prepare();

        // Runs the first numSamples of main and key through the plug-in a block at a
        // time into output, telling beforeBlock where each block starts.
        void process (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& key,
                      juce::AudioBuffer<float>& output, int numSamples, const std::function<void (int)>& beforeBlock);

        void release();

    private:
        int totalChannels() const;

        std::unique_ptr<juce::AudioPluginInstance> plugin;
        double sampleRate = 0.0;
        int blockSize = 0;
        int mainChannels = 0;
        int keyChannels = 0;
        int keyOffset = 0;
        int blockChannels = 0;
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;
    };
} // namespace velmora::render
