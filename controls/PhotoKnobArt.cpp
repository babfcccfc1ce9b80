/*
 * Paints a knob from three stacked images, shifting each from panel to component coordinates.
 */
#include "controls/PhotoKnobArt.h"

void PhotoKnobArt::draw (juce::Graphics& g, juce::Point<float> origin, float angle) const
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);

    const auto at = [origin] (juce::Point<float> p)
    { return juce::AffineTransform::translation (p - origin); };

    g.drawImageTransformed (shadow, at (shadowPos));
    g.drawImageTransformed (skirt, at (skirtPos));

    const auto turnAbout = pivot - origin;
    // The shift comes before the turn, so the pivot must be in component coordinates too.
    g.drawImageTransformed (cap, at (capPos).rotated (angle, turnAbout.x, turnAbout.y));
}
