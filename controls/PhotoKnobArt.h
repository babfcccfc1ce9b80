#pragma once

#include <juce_graphics/juce_graphics.h>

/** The photographed layers of one knob and the panel points needed to turn its cap.

    Only the cap rotates; the shadow and the skirt stay put, so the photograph's
    highlights and shadow do not travel with the pointer. All positions are panel
    pixels, and every layer is drawn at its native size.
*/
struct PhotoKnobArt
{
    juce::Image shadow;
    juce::Image skirt;
    juce::Image cap;
    juce::Point<float> shadowPos;
    juce::Point<float> skirtPos;
    juce::Point<float> capPos; // top-left of the unrotated cap
    juce::Point<float> pivot;  // centre of the knob's shaft
    juce::Point<float> index;  // pointer tip on the unrotated cap

    /** Draws the three layers into a component whose top-left corner lies at
        origin (panel pixels), with the cap turned by angle radians about the
        pivot, clockwise on screen. A null image draws nothing.
    */
    void draw (juce::Graphics& g, juce::Point<float> origin, float angle) const;
};
