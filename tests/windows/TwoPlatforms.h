#pragma once

#include <juce_core/juce_core.h>

// Runs a command-line tool built for Linux and its Windows build (under wine)
// with the same arguments. Paths may be given as Linux paths: the Windows
// programs run with a working folder on wine's Z: drive, which maps "/" to
// the Linux root.
struct TwoPlatforms
{
    struct Result
    {
        int exitCode = -1;
        juce::String output; // stdout and stderr
    };

    static Result onLinux (const juce::String& program, const juce::StringArray& args);
    static Result onWindows (const juce::String& program, const juce::StringArray& args);
};
