#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{
    // What one command line asks of a render, read and checked before anything is loaded.
    struct RenderOptions
    {
        juce::File plugin;
        juce::File input;
        juce::File output;
        juce::File key;
        juce::File stateToRestore; // a host state block applied before --program and --set
        juce::File stateToSave;    // the block as it stands once the parameters are set
        bool demo = false;
        bool listPrograms = false;
        bool listParameters = false;
        int blockSize = 512;
        juce::String program;
        juce::StringPairArray settings; // parameter id -> value text, in command-line order
        juce::StringArray settingOrder;

        // Returns an empty string on success, else the message to print.
        static juce::String parse (const juce::StringArray& args, RenderOptions& options);
        static juce::String usage();
    };
} // namespace velmora::render
