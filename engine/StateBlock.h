#pragma once

#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora
{
    // The block a host keeps in its project for one instance: the framework's
    // XML block ("VC2!", length, text, zero byte) holding the parameter tree.
    class StateBlock
    {
    public:
        StateBlock (juce::AudioProcessor& processor,
                    juce::AudioProcessorValueTreeState& parameters,
                    PresetManager& presetManager);

        void save (juce::MemoryBlock& destData) const;

        // A block that cannot be used changes nothing.
        void restore (const void* data, int sizeInBytes);

        // The XML of a block, or nothing when the block is unusable.
        static std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

    private:
        juce::AudioProcessor& processor;
        juce::AudioProcessorValueTreeState& parameters;
        PresetManager& presetManager;

        static constexpr float changeThreshold = 1.0e-6f; // normalised; closer values are not pushed
    };
} // namespace velmora
