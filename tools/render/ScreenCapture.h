#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velmora::render
{
    // Reads what the X server shows in an area of the screen (physical pixels),
    // child windows included: a plug-in draws into a window of its own, which
    // the host's components cannot see. Linux only; elsewhere a null image.
    struct ScreenCapture
    {
        static juce::Image grab (juce::Rectangle<int> area, juce::String& error);
        static juce::Rectangle<int> screenSize();
    };
} // namespace velmora::render
