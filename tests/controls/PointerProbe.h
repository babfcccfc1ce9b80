#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace controlstest
{
    /** Finds the tip of a bright pointer on a dark cap in a rendered image,
        from the pixels alone: the pointer's centre line is fitted through
        cross-sections between two radii from the pivot, and the tip is where
        the brightness along that line falls to half of the pointer's.
        Coordinates are image pixels. */
    std::optional<juce::Point<float>> findPointerTip (const juce::Image&, juce::Point<float> pivot,
                                                      float innerRadius, float outerRadius);

    /** Distance of a point from the ray leaving centre at a bearing (radians,
        0 up, clockwise); negative along-ray positions count as far away. */
    float distanceFromRay (juce::Point<float> point, juce::Point<float> centre, float bearing);
} // namespace controlstest
