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

        // What a restore keeps of content the plug-in does not own (attributes of the
        // root, other children and their attributes), in document order while it
        // fits. Even written back with every character as a ten-byte reference, the
        // saved block stays far inside the reader's bounds.
        static constexpr int maximumUnknownAttributes = 16; // on one element
        static constexpr int maximumUnknownChildren = 64;
        static constexpr int maximumUnknownCharacters = 16384; // names, values and tags
        static constexpr int maximumOwnedValueLength = 64;     // "uiScale", "presetIsUser"

    private:
        void restoreFrom (const void* data, int sizeInBytes);
        juce::ValueTree treeFor (const juce::XmlElement& xml) const;

        juce::AudioProcessor& processor;
        juce::AudioProcessorValueTreeState& parameters;
        PresetManager& presetManager;

        static constexpr float changeThreshold = 1.0e-6f; // normalised; closer values are not pushed
    };
} // namespace velmora
