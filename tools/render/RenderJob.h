#pragma once

#include "tools/render/RenderOptions.h"

namespace velmora::render
{
    // One command-line render: read the signals, host the plug-in, render,
    // report. Every failure becomes one message and leaves no output file.
    class RenderJob
    {
    public:
        explicit RenderJob (RenderOptions options);

        // Renders and fills summary; returns an empty string on success.
        juce::String run (juce::String& summary);

    private:
        juce::String list (juce::String& summary);

        RenderOptions options;
    };
} // namespace velmora::render
