#pragma once

#include "ui/FontOptions.h"

#include <juce_graphics/juce_graphics.h>

// Colours and type of the preset strip, shared by its chips and by the
// editor's menu and dialog colours.
namespace velmora::strip
{
    inline constexpr juce::uint32 text = 0xFFE9EEF2;
    inline constexpr juce::uint32 dim = 0xFF8D9AA6;
    inline constexpr juce::uint32 accent = 0xFF9FBAD6;
    inline constexpr juce::uint32 line = 0xFF364554;

    // The default sans-serif face; kerning is the framework's extra kerning factor.
    inline juce::Font font (float height, bool bold, float kerning)
    {
        return makeFont (height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (kerning);
    }
} // namespace velmora::strip
