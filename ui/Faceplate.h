#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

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
}

namespace Faceplate
{
    // The VU needle turns about a pivot below the window; its visible part runs
    // between these two distances from the pivot.
    inline constexpr Point vuPivot { 1040.7f, 461.0f };
    inline constexpr float vuNeedleInner = 70.0f;
    inline constexpr float vuNeedleTip = 238.0f;

    /** The pilot lamp, centred on panel point (1027, 501). */
    inline const juce::Rectangle<int> pilotLampBounds { 997, 471, 60, 60 };
}
