#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace velmora
{
    // A setting the plug-in ships with. Values are plain (denormalised)
    // parameter values, in the order peak, gain, limit; Init has none, so
    // loading it returns every preset-controlled parameter to its default.
    struct FactoryPreset
    {
        juce::String name;
        juce::String category;
        std::vector<std::pair<juce::String, float>> values;
    };

    // One row of the compiled-in table.
    struct FactoryPresetRow
    {
        const char* name;
        const char* category;
        float peak;
        float gain;
        bool limit;
    };

    // "Init" followed by the table rows; position in the list is the host
    // program number. Built fresh on each call.
    std::vector<FactoryPreset> makeFactoryPresets();
} // namespace velmora
