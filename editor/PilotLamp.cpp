#include "editor/PilotLamp.h"

#include <cmath>

namespace
{
    constexpr float glowThreshold = 0.01f; // at or below this the lamp shows no glow
    constexpr float glowRadius = 27.2f;
    constexpr float glowAlpha = 0.45f;
    constexpr juce::uint32 glowCentre = 0xFFFF7A2A;
    constexpr juce::uint32 glowEdge = 0x00FF5A1A;

    constexpr float lensRadius = 8.5f;
    constexpr juce::uint32 lensInnerDark = 0xFF3A1208;
    constexpr juce::uint32 lensInnerLit = 0xFFFFD08A;
    constexpr juce::uint32 lensOuterDark = 0xFF120402;
    constexpr juce::uint32 lensOuterLit = 0xFFD2400F;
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
        g.setGradientFill (juce::ColourGradient (juce::Colour (glowCentre).withAlpha (level * glowAlpha), cx, cy,
                                                 juce::Colour (glowEdge), cx + glowRadius, cy, true));
        g.fillEllipse (cx - glowRadius, cy - glowRadius, 2.0f * glowRadius, 2.0f * glowRadius);
    }

    const auto inner = juce::Colour (lensInnerDark).interpolatedWith (juce::Colour (lensInnerLit), level);
    const auto outer = juce::Colour (lensOuterDark).interpolatedWith (juce::Colour (lensOuterLit), level);
    g.setGradientFill (juce::ColourGradient (inner, cx + lensHotSpot.x, cy + lensHotSpot.y,
                                             outer, cx + lensRadius, cy + lensRadius, true));
    g.fillEllipse (cx - lensRadius, cy - lensRadius, 2.0f * lensRadius, 2.0f * lensRadius);

    g.setColour (juce::Colours::white.withAlpha (highlightAlpha));
    g.fillEllipse (cx - 4.25f, cy - 5.1f, 5.1f, 3.4f);
}
