/*
 * Paints a lamp in three layers, glow, lens and highlight, from a single stored level. Setting the
 * level requests a repaint only when the change is large enough to matter. The level is used
 * directly as an alpha factor and a colour mix, so callers must keep it within 0 to 1.
 */
#include "editor/PilotLamp.h"

#include "ui/Style.h"

#include <cmath>

namespace
{
    constexpr float glowThreshold = 0.01f; // at or below this the lamp shows no glow
    constexpr float glowRadius = 27.2f;
    constexpr float glowAlpha = 0.45f;

    constexpr float lensRadius = 8.5f;
    const juce::Point<float> lensHotSpot { -2.0f, -3.0f }; // up and to the left of the centre

    constexpr float highlightAlpha = 0.35f;
} // namespace

PilotLamp::PilotLamp()
{
    setInterceptsMouseClicks (false, false);
}

PilotLamp::~PilotLamp() = default;

void PilotLamp::setLevel (float newLevel)
{
    // Compares with the last level kept, not the last one offered, so small steps in one direction
    // add up until they trigger a repaint.
    if (std::abs (newLevel - level) > 0.002f)
    {
        level = newLevel;
        repaint();
    }
}

void PilotLamp::paint (juce::Graphics& g)
{
    const float cx = (float)getWidth() * 0.5f;
    const float cy = (float)getHeight() * 0.5f;

    if (level > glowThreshold)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (velmora::panel::lampGlowCentre).withAlpha (level * glowAlpha), cx, cy,
                                                 juce::Colour (velmora::panel::lampGlowEdge), cx + glowRadius, cy, true));
        g.fillEllipse (cx - glowRadius, cy - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);
    }

    const auto inner = juce::Colour (velmora::panel::lampInnerDark).interpolatedWith (juce::Colour (velmora::panel::lampInnerLit), level);
    const auto outer = juce::Colour (velmora::panel::lampOuterDark).interpolatedWith (juce::Colour (velmora::panel::lampOuterLit), level);
    // The gradient's radius is about 15.6 and the lens ends at most 12.1 from the hot spot, so
    // even the far rim keeps some of the inner colour.
    g.setGradientFill (juce::ColourGradient (inner, cx + lensHotSpot.x, cy + lensHotSpot.y,
                                             outer, cx + lensRadius, cy + lensRadius, true));
    g.fillEllipse (cx - lensRadius, cy - lensRadius, 2.0f * lensRadius, 2.0f * lensRadius);

    g.setColour (juce::Colours::white.withAlpha (highlightAlpha));
    g.fillEllipse (cx - 4.25f, cy - 5.1f, 5.1f, 3.4f);
}
