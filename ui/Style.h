#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour (ARGB) and font of the editor, its controls and the preset strip.
// Font heights are in the drawing's own units: panel pixels, or strip pixels times
// the strip's scale s, or chip units u = height / 38.
namespace velmora
{
    // JUCE 8 builds fonts from juce::FontOptions; JUCE 7 has no such type and
    // takes height and style flags directly. Every font goes through here, so
    // moving to JUCE 8 is a one-line change.
    inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
    {
        return juce::Font (height, styleFlags);
    }

    namespace strip
    {
        inline constexpr juce::uint32 text = 0xFFE9EEF2;
        inline constexpr juce::uint32 dim = 0xFF8D9AA6;
        inline constexpr juce::uint32 accent = 0xFF9FBAD6;
        inline constexpr juce::uint32 line = 0xFF364554;
        inline constexpr juce::uint32 top = 0xFF222D38; // the background's gradient
        inline constexpr juce::uint32 bottom = 0xFF121920;
        inline constexpr juce::uint32 well = 0xFF0B1015;     // the preset field and the chips' bodies
        inline constexpr juce::uint32 selected = 0xFF2B3B4B; // a chip's chosen segment

        inline constexpr juce::uint32 linkOn = 0xFF6FC3FF;
        inline constexpr juce::uint32 linkOff = 0xFF4A5663;
        inline constexpr juce::uint32 keyDotOff = 0xFF2A333C;
        inline constexpr juce::uint32 keyPresent = 0xFF53E06A;
        inline constexpr juce::uint32 noKey = 0xFFE0A030;

        // The default sans-serif face; kerning is the framework's extra kerning factor.
        inline juce::Font font (float height, bool bold, float kerning)
        {
            return makeFont (height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (kerning);
        }

        inline juce::Font titleFont (float s)
        {
            return font (12.5f * s, true, 0.3f);
        }
        inline juce::Font categoryFont (float s)
        {
            return font (12.5f * s, true, 0.18f);
        }
        inline juce::Font nameFont (float s)
        {
            return font (19.0f * s, false, 0.02f);
        }
        inline juce::Font saveFont (float s)
        {
            return font (13.5f * s, true, 0.22f);
        }
        inline juce::Font chipLabelFont (float u)
        {
            return font (12.0f * u, true, 0.18f);
        }
        inline juce::Font chipSegmentFont (float u)
        {
            return font (11.5f * u, true, 0.14f);
        }
    } // namespace strip

    // The menus, dialogs, tooltips and value bubbles of the editor's look-and-feel.
    namespace popup
    {
        inline constexpr juce::uint32 bubbleBackground = 0xEE1A1714;
        inline constexpr juce::uint32 bubbleOutline = 0xFF8A7A5C;
        inline constexpr juce::uint32 tooltipText = 0xFFF3E6C8;
        inline constexpr juce::uint32 menuBackground = 0xF2141B22;
        inline constexpr juce::uint32 text = 0xFFE6EBEF;
        inline constexpr juce::uint32 highlightedText = 0xFFFFFFFF;
        inline constexpr juce::uint32 dialogBackground = 0xFF17202A;

        // How long a knob's value bubble stays after the pointer leaves, in ms.
        inline constexpr int hoverTimeoutMs = 1200;

        // In panel pixels: the bubble is a child of the faceplate and shrinks with the window.
        inline juce::Font bubbleFont()
        {
            return makeFont (30.0f, juce::Font::bold);
        }
    } // namespace popup

    namespace panel
    {
        inline constexpr juce::uint32 edge = 0xFF9E9C98;     // the photograph's edge, for bands off the aspect ratio
        inline constexpr juce::uint32 fallback = 0xFFB9B9B6; // shown when the photograph cannot be decoded
        inline constexpr juce::uint32 focusRing = 0x66D8B46A;
        inline constexpr juce::uint32 needle = 0xFF17140F;

        inline constexpr juce::uint32 lampGlowCentre = 0xFFFF7A2A;
        inline constexpr juce::uint32 lampGlowEdge = 0x00FF5A1A;
        inline constexpr juce::uint32 lampInnerDark = 0xFF3A1208;
        inline constexpr juce::uint32 lampInnerLit = 0xFFFFD08A;
        inline constexpr juce::uint32 lampOuterDark = 0xFF120402;
        inline constexpr juce::uint32 lampOuterLit = 0xFFD2400F;
    } // namespace panel
} // namespace velmora
