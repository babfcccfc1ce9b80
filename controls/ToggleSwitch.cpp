#include "controls/ToggleSwitch.h"

#include "ui/Faceplate.h"

#include <cmath>

namespace
{
    constexpr float restingTolerance = 0.0001f;
    constexpr float shaftHiddenBelow = 0.02f; // the lever seen end-on mid-swing shows no shaft
    constexpr float nutHalf = 47.0f;
    constexpr float ballHalf = 21.0f;
    constexpr float shaftHalfWidth = 14.0f;
    constexpr float shaftPivotEnd = 28.0f; // image column that sits on the nut centre
    constexpr float shaftLengthPerTravel = 1.0f / 40.0f;
    constexpr float highlightRadius = 48.0f;
} // namespace

ToggleSwitch::ToggleSwitch (const Art& switchArt)
    : art (switchArt)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    leverPos = getToggleState() ? 1.0f : 0.0f;
}

ToggleSwitch::~ToggleSwitch() = default;

bool ToggleSwitch::advance (float dt)
{
    const auto target = getToggleState() ? 1.0f : 0.0f;

    if (std::abs (target - leverPos) < restingTolerance)
    {
        leverPos = target;
        return false;
    }

    const auto step = dt / swingSeconds;
    leverPos = target > leverPos ? std::min (target, leverPos + step) : std::max (target, leverPos - step);
    repaint();
    return true;
}

bool ToggleSwitch::hitTest (int x, int y)
{
    return Faceplate::withinMiddleDisc (getWidth(), getHeight(), x, y, hitRadius);
}

void ToggleSwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto cx = static_cast<float> (getWidth()) * 0.5f;
    const auto cy = static_cast<float> (getHeight()) * 0.5f;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Soft nut shadow, offset down and to the right: rings shrink as they darken.
    for (int n = 5; n >= 1; --n)
    {
        const auto t = static_cast<float> (n) / 5.0f;
        const auto r = 9.0f * t + 40.0f;
        g.setColour (juce::Colours::black.withAlpha ((1.0f - t) * 0.1f + 0.025f));
        g.fillEllipse (cx - r + 3.0f, cy - r + 6.0f, 2.0f * r, 2.0f * r);
    }

    g.setOpacity (1.0f);
    g.drawImageAt (art.nut, juce::roundToInt (cx - nutHalf), juce::roundToInt (cy - nutHalf));

    const auto d = 2.0f * leverPos - 1.0f;
    const auto e = std::abs (d);
    const auto length = leverTravel * e;
    const auto tipY = d >= 0.0f ? cy - length : cy + length;
    const auto showShaft = e > shaftHiddenBelow;

    if (showShaft)
    {
        juce::Path shaftShadow;
        shaftShadow.addLineSegment ({ cx + 4.0f, cy + 7.0f, cx + 6.0f, tipY + 10.0f }, 13.0f);
        g.setColour (juce::Colours::black.withAlpha (0.16f));
        g.fillPath (shaftShadow);
    }

    g.setColour (juce::Colours::black.withAlpha (0.05f));
    for (int n = 4; n >= 1; --n)
    {
        const auto r = 2.5f * static_cast<float> (n) + 19.3f;
        g.fillEllipse (cx + 5.0f - r, tipY + 9.0f - r, 2.0f * r, 2.0f * r);
    }

    if (showShaft)
    {
        // Image rows run across the lever; its x axis runs from the ball (x = 0)
        // to the nut centre (x = 28), shortened by s. Down is a mirror image,
        // not a half turn, so the light stays on the same side of the shaft.
        const auto s = length * shaftLengthPerTravel;
        const auto along = d > 0.0f ? s : -s;
        g.setOpacity (1.0f);
        g.drawImageTransformed (art.shaft,
                                juce::AffineTransform (0.0f, 1.0f, cx - shaftHalfWidth,
                                                       along, 0.0f, cy - shaftPivotEnd * along));
    }

    g.setOpacity (1.0f);
    g.drawImageAt (art.ball, juce::roundToInt (cx - ballHalf), juce::roundToInt (tipY - ballHalf));

    const auto highlight = juce::Rectangle<float> (2.0f * highlightRadius, 2.0f * highlightRadius).withCentre ({ cx, cy });

    if (shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillEllipse (highlight);
    }
    else if (shouldDrawButtonAsHighlighted && hasKeyboardFocus (false))
    {
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillEllipse (highlight);
    }
}
