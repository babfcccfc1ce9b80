#include "editor/VUNeedle.h"

#include "ui/Faceplate.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
    constexpr float degreesToRadians = 0.017453292f;

    // Below -20 dB the scale is not printed; the needle runs linearly from its stop to the -20 mark.
    constexpr float restBearing = -47.5f;
    constexpr float lowSpan = 3.5999985f; // degrees from the stop to the -20 dB mark
    constexpr float lowLevel = 0.1f;      // -20 dB

    // Above +3 dB the last printed segment (+2 to +3 dB) is continued, in linear level:
    // 11.7 degrees over 10^0.15 - 10^0.1.
    constexpr float highLevel = 1.4125376f; // +3 dB
    constexpr float highSlope = 76.16585f;  // degrees per unit of level

    constexpr float shadowAlpha = 0.18f;
    constexpr float shadowWidth = 3.2f;
    const juce::Point<float> shadowOffset { 3.5f, 4.5f };
    constexpr float innerHalfWidth = 1.9f;
    constexpr float tipHalfWidth = 0.55f;
    constexpr float glintAlpha = 0.1f;

    // Panel pixels round a drawn shape: antialiasing reaches a device pixel past its edge,
    // which at the smallest scale is 2.5 panel pixels.
    constexpr float antialiasMargin = 3.0f;
} // namespace

VUNeedle::VUNeedle()
{
    setInterceptsMouseClicks (false, false);
}

VUNeedle::~VUNeedle() = default;

void VUNeedle::setValue (float newValue)
{
    if (std::abs (newValue - value) > 0.00001f)
    {
        const auto before = getDrawnArea (value);
        value = newValue;
        repaint (before.getUnion (getDrawnArea (value)));
    }
}

float VUNeedle::bearingFor (float v) noexcept
{
    if (v <= lowLevel)
    {
        const float t = v / lowLevel;
        return t < 0.0f ? restBearing : restBearing + lowSpan * t;
    }

    if (v >= highLevel)
        return Faceplate::vuScale.back().bearing + highSlope * (v - highLevel);

    const float level = 20.0f * std::log10 (v);

    for (size_t k = 1; k < Faceplate::vuScale.size(); ++k)
    {
        const auto& lower = Faceplate::vuScale[k - 1];
        const auto& upper = Faceplate::vuScale[k];

        if (upper.level >= level)
            return lower.bearing + (level - lower.level) / (upper.level - lower.level) * (upper.bearing - lower.bearing);
    }

    return Faceplate::vuScale.back().bearing;
}

VUNeedle::Shape VUNeedle::shapeFor (float v) const
{
    const float bearing = bearingFor (v) * degreesToRadians;
    const float s = std::sin (bearing);
    const float c = std::cos (bearing);

    const juce::Point<float> pivot { Faceplate::vuPivot.x - (float)getX(), Faceplate::vuPivot.y - (float)getY() };
    const juce::Point<float> direction { s, -c };
    const juce::Point<float> across { c, s };
    const auto inner = pivot + direction * Faceplate::vuNeedleInner;
    const auto tip = pivot + direction * Faceplate::vuNeedleTip;

    Shape shape;
    shape.shadow.startNewSubPath (inner + shadowOffset);
    shape.shadow.lineTo (tip + shadowOffset);

    shape.needle.startNewSubPath (inner + across * innerHalfWidth);
    shape.needle.lineTo (tip + across * tipHalfWidth);
    shape.needle.lineTo (tip - across * tipHalfWidth);
    shape.needle.lineTo (inner - across * innerHalfWidth);
    shape.needle.closeSubPath();
    return shape;
}

juce::Rectangle<int> VUNeedle::getDrawnArea (float v) const
{
    const auto shape = shapeFor (v);
    // The square caps reach half the stroke's width past the line's ends, the sides as far.
    const auto covered = shape.needle.getBounds().getUnion (shape.shadow.getBounds().expanded (shadowWidth / 2.0f));
    return covered.expanded (antialiasMargin).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void VUNeedle::paint (juce::Graphics& g)
{
    const auto shape = shapeFor (value);

    g.reduceClipRegion (getLocalBounds());

    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    g.strokePath (shape.shadow, juce::PathStrokeType (shadowWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::square));

    g.setColour (juce::Colour (velmora::panel::needle));
    g.fillPath (shape.needle);

    {
        const auto w = (float)getWidth();
        const auto h = (float)getHeight();
        juce::Path glint;
        glint.startNewSubPath (0.0f, 0.0f);
        glint.lineTo (0.62f * w, 0.0f);
        glint.lineTo (0.18f * w, h);
        glint.lineTo (0.0f, h);
        glint.closeSubPath();
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (glintAlpha), 0.0f, 0.0f,
                                                 juce::Colours::white.withAlpha (0.0f), 0.45f * w, 0.6f * h, false));
        g.fillPath (glint);
    }
}
