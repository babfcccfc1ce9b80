/*
 * Finds the plug-in in a VST 3 bundle, creates an instance of it and looks up its parameters by
 * the plug-in's own ids. load() builds on describe(), and both return null with a text in error
 * when they fail. findParameter() translates the id first, because the hosted instance knows its
 * parameters by the hashed form.
 */
#include "tools/host/PluginLoader.h"

namespace velmora::host
{
    std::unique_ptr<juce::PluginDescription> PluginLoader::describe (const juce::File& bundle, juce::String& error)
    {
        if (! bundle.exists())
        {
            error = "plug-in not found: " + bundle.getFullPathName();
            return {};
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
        {
            error = "not a loadable VST 3 plug-in: " + bundle.getFullPathName();
            return {};
        }

        // Copied, because the array owns its descriptions and deletes them on return. If the
        // bundle holds several types, the first one is used.
        return std::make_unique<juce::PluginDescription> (*found.getFirst());
    }

    std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load (const juce::File& bundle,
                                                                   double sampleRate,
                                                                   int blockSize,
                                                                   juce::String& error)
    {
        auto description = describe (bundle, error);
        if (description == nullptr)
            return {};

        juce::VST3PluginFormat format;
        auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);

        // Fills in a message if JUCE gave none, so a null result comes with a reason that callers
        // can test for.
        if (instance == nullptr && error.isEmpty())
            error = "could not create an instance of " + bundle.getFullPathName();

        return instance;
    }

    // The result is a decimal string: a hash of -1 is 0xffffffff as unsigned, and the mask turns
    // it into "2147483647".
    juce::String PluginLoader::hostedParameterId (const juce::String& parameterId)
    {
        // JUCE's wrapper hashes the id and clears the top bit for hosts that
        // dislike negative ids.
        return juce::String (static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu);
    }

    // Returns null if no parameter has the id. The instance owns the result, so the pointer must
    // not outlive it.
    juce::AudioProcessorParameter* PluginLoader::findParameter (juce::AudioPluginInstance& instance,
                                                                const juce::String& parameterId)
    {
        const auto hostedId = hostedParameterId (parameterId);

        for (auto* parameter : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (hosted->getParameterID() == hostedId)
                    return parameter;

        return nullptr;
    }
} // namespace velmora::host
