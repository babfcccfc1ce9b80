#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora::render
{
    // velmora-render --screenshot: opens the plug-in's editor the way a host
    // does (through its VST 3 view, in a real window), plays the demo through
    // the main and side-chain inputs meanwhile, and writes a PNG of exactly the
    // editor's pixels.
    class ScreenshotJob
    {
    public:
        static constexpr float minimumScale = 0.4f;
        static constexpr float maximumScale = 1.0f;

        struct Options
        {
            juce::File plugin;
            juce::File output;
            float scale = 0.0f;                   // 0: the size the editor opens at
            juce::Array<juce::Point<int>> clicks; // editor pixels, clicked in order before the capture
        };

        // True when the arguments ask for a screenshot.
        static bool wanted (const juce::StringArray& args);

        // Returns an empty string on success, else the message to print.
        static juce::String parse (const juce::StringArray& args, Options& options);

        // Runs the whole job as a JUCE application (a window host must be one)
        // and returns the process's exit status. Messages go to stdout/stderr.
        static int run (const Options& options, int argc, char* argv[]);
    };
} // namespace velmora::render
