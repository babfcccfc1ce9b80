#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velmora
{
    // JUCE 8 builds fonts from juce::FontOptions; JUCE 7 has no such type and
    // takes height and style flags directly. Every font goes through here, so
    // moving to JUCE 8 is a one-line change.
    inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
    {
        return juce::Font (height, styleFlags);
    }
} // namespace velmora
