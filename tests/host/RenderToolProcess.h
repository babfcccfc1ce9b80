#pragma once

#include <juce_core/juce_core.h>

// Runs the built velmora-render as a user would, capturing what it prints.
struct RenderToolProcess
{
    int exitCode = -1;
    juce::String output;

    static RenderToolProcess run (const juce::StringArray& args);
};
