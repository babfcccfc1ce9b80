#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora::host
{
    // Loads a VST 3 bundle through JUCE's VST 3 hosting, the way a DAW does:
    // module entry points, factory, component and controller.
    struct PluginLoader
    {
        static std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle,
                                                                double sampleRate,
                                                                int blockSize,
                                                                juce::String& error);

        static std::unique_ptr<juce::PluginDescription> describe (const juce::File& bundle, juce::String& error);

        // The host-side id JUCE's VST 3 wrapper gives a parameter with this id.
        static juce::String hostedParameterId (const juce::String& parameterId);

        static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance,
                                                             const juce::String& parameterId);
    };
} // namespace velmora::host
