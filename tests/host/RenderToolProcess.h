#pragma once

#include <juce_core/juce_core.h>

// Runs the built velmora-render as a user would, capturing what it prints.
struct RenderToolProcess
{
    int exitCode = -1;
    juce::String output;

    // environment: env(1) arguments put before the command, e.g. { "-u", "DISPLAY" } or { "DISPLAY=:5" }.
    static RenderToolProcess run (const juce::StringArray& args, const juce::StringArray& environment = {});
};
