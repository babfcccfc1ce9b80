#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora::render
{
    // One command-line render: parse the arguments, load the plug-in, render,
    // report. Every failure becomes one message and leaves no output file.
    class RenderJob
    {
    public:
        struct Options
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
        };

        // Returns an empty string on success, else the message to print.
        static juce::String parse (const juce::StringArray& args, Options& options);
        static juce::String usage();

        explicit RenderJob (Options options);

        // Renders and fills summary; returns an empty string on success.
        juce::String run (juce::String& summary);

    private:
        static juce::String listPrograms (juce::AudioPluginInstance&);
        static juce::String listParameters (juce::AudioPluginInstance&);
        juce::String applyProgram (juce::AudioPluginInstance&);
        juce::String applySettings (juce::AudioPluginInstance&);
        juce::String restoreState (juce::AudioPluginInstance&);
        juce::String saveState (juce::AudioPluginInstance&);

        Options options;
    };
} // namespace velmora::render
