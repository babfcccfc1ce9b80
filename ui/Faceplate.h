#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

/** Geometry of the panel photograph, in pixels of panel_clean.png (2054 x 656,
    origin top-left, y downward). Angles are bearings in degrees: 0 is straight
    up, positive is clockwise on screen, measured at the stated centre.
*/
namespace Faceplate
{
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    /** One printed mark of the VU scale: where the needle points for a level. */
    struct VuMark
    {
        float level = 0.0f;   // dB
        float bearing = 0.0f; // degrees, seen from the needle pivot
    };

    inline constexpr Point gainCentre { 569.1f, 414.8f };
    inline constexpr Point peakCentre { 1474.9f, 413.1f };

    // Bearings of the printed marks for 0, 10, ..., 100. The printed scales are
    // neither linear nor symmetric, and the two knobs differ.
    inline constexpr std::array<float, 11> gainScale { -140.8f, -110.5f, -81.5f, -52.9f, -25.3f, 3.0f,
                                                       29.4f, 56.8f, 81.7f, 108.5f, 131.5f };
    inline constexpr std::array<float, 11> peakScale { -142.1f, -111.6f, -81.8f, -52.6f, -24.3f, 3.8f,
                                                       30.7f, 58.1f, 82.7f, 109.5f, 131.5f };

    // Pointer bearing for meter modes 0 "Gain Reduction", 1 "Output +4" and
    // 2 "Output +10", seen from the selector art's pivot. Mode 2 is left of vertical.
    inline constexpr std::array<float, 3> selectorAngles { 0.0f, 40.0f, -48.0f };

    // In ascending level; 0 VU sits right of vertical.
    inline constexpr std::array<VuMark, 15> vuScale { {
        { -20.0f, -43.9f },
        { -10.0f, -33.6f },
        { -7.0f, -26.1f },
        { -6.0f, -23.1f },
        { -5.0f, -18.9f },
        { -4.0f, -14.6f },
        { -3.0f, -8.9f },
        { -2.0f, -3.1f },
        { -1.0f, 3.9f },
        { -0.5f, 7.9f },
        { 0.0f, 12.1f },
        { 0.5f, 16.6f },
        { 1.0f, 20.9f },
        { 2.0f, 30.4f },
        { 3.0f, 42.1f },
    } };

    /** The glass window of the VU meter; the needle component has exactly these bounds. */
    inline const juce::Rectangle<int> vuWindow { 826, 167, 403, 215 };
} // namespace Faceplate

namespace Faceplate
{
    // The VU needle turns about a pivot below the window; its visible part runs
    // between these two distances from the pivot.
    inline constexpr Point vuPivot { 1040.7f, 461.0f };
    inline constexpr float vuNeedleInner = 70.0f;
    inline constexpr float vuNeedleTip = 238.0f;

    /** The pilot lamp, centred on panel point (1027, 501). */
    inline const juce::Rectangle<int> pilotLampBounds { 997, 471, 60, 60 };
} // namespace Faceplate

namespace Faceplate
{
    // The photograph's size; the editor at full size is the preset strip above it.
    inline constexpr int panelWidth = 2054;
    inline constexpr int panelHeight = 656;
    inline constexpr int stripHeight = 51;
    inline constexpr int editorWidth = panelWidth;
    inline constexpr int editorHeight = stripHeight + panelHeight;

    /** A knob's bounds: this square, centred on its scale centre. */
    inline constexpr int knobSquare = 288;

    inline juce::Rectangle<int> knobBounds (Point scaleCentre)
    {
        const auto half = static_cast<float> (knobSquare) / 2.0f;
        return juce::Rectangle<float> (scaleCentre.x - half, scaleCentre.y - half, static_cast<float> (knobSquare),
                                       static_cast<float> (knobSquare))
            .getSmallestIntegerContainer();
    }

    inline const juce::Rectangle<int> limitSwitchBounds { 173, 361, 184, 184 };
    inline const juce::Rectangle<int> powerSwitchBounds { 1688, 375, 184, 184 };
    inline const juce::Rectangle<int> meterSelectorBounds =
        juce::Rectangle<float> (1653.7f, 137.8f, 244.0f, 244.0f).getSmallestIntegerContainer();

    /** Where a knob's photographed layers lie (their top-left corners), the centre
        of its shaft the cap turns about, and the pointer tip on the unrotated cap. */
    struct KnobLayers
    {
        Point shadow, skirt, cap, pivot, index;
    };

    inline constexpr KnobLayers gainLayers { { 440.0f, 292.0f }, { 482.0f, 334.0f }, { 465.0f, 317.0f }, { 572.3f, 424.5f }, { 603.8f, 333.5f } };
    inline constexpr KnobLayers peakLayers { { 1350.0f, 292.0f }, { 1392.0f, 334.0f }, { 1384.0f, 326.0f }, { 1481.5f, 423.7f }, { 1498.5f, 336.7f } };
    inline constexpr KnobLayers selectorLayers { { 1659.0f, 143.0f }, { 1701.0f, 185.0f }, { 1685.0f, 169.0f }, { 1775.7f, 259.8f }, { 1766.7f, 180.8f } };

    /** Whether (x, y) lies within radius of the whole-pixel middle of a control of this
        size: on an odd size that is the middle pixel, so the disc reaches equally far in
        every direction. */
    inline bool withinMiddleDisc (int width, int height, int x, int y, float radius) noexcept
    {
        return std::hypot (static_cast<float> (width / 2 - x), static_cast<float> (height / 2 - y)) <= radius;
    }
} // namespace Faceplate
