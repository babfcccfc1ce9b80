/*
 * Works out the geometry, the click rule and the painting of a pill-shaped chip with two segments
 * at its right end. The functions keep no state: the caller passes size, on/off state and hover
 * each time. Hit testing, the end of the label and the drawn segments all take their place from
 * segmentArea, so they agree. paintBody fills the whole pill, so it has to run before paintLabel
 * and paintSegments or it would cover them.
 */
#include "controls/ChipDrawing.h"

#include "ui/Style.h"

namespace velmora::chip
{
    juce::Rectangle<float> segmentArea (float width, float height, bool right)
    {
        // Sizes follow the height and the segments hang from the right edge, so extra width goes
        // to the left part. At 262 x 38, u is 1: the right segment spans x 211 to 257, the left
        // one 163 to 209, both 28 high from y 5.
        const auto u = height / referenceHeight;
        const auto segmentHeight = height - 2.0f * segmentInset * u;
        const auto rightX = width - (segmentInset + segmentWidth) * u;
        const auto x = right ? rightX : rightX - (segmentGap + segmentWidth) * u;
        return { x, height / 2.0f - segmentHeight / 2.0f, segmentWidth * u, segmentHeight };
    }

    bool stateAfterClick (juce::Point<float> position, float width, float height, bool state)
    {
        // Rectangle::contains takes the left and top edges, not the right and bottom ones.
        if (segmentArea (width, height, false).contains (position))
            return false;
        if (segmentArea (width, height, true).contains (position))
            return true;
        // Label, body and the gap between the segments all toggle; at 262 x 38, x 210 is in that
        // gap.
        return ! state;
    }

    void paintBody (juce::Graphics& g, float width, float height, bool hover)
    {
        const auto u = height / referenceHeight;
        const juce::Rectangle<float> body (0.0f, 0.0f, width, height);
        const auto corner = height / 2.0f;

        g.setColour (juce::Colour (strip::well));
        g.fillRoundedRectangle (body, corner);
        // The shade fades out 7 u below the top edge and leaves the fill beneath that unchanged.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), 0.0f, 0.0f,
                                                 juce::Colours::transparentBlack, 0.0f, 7.0f * u, false));
        g.fillRoundedRectangle (body, corner);
        g.setColour (hover ? juce::Colour (strip::accent).withAlpha (0.75f) : juce::Colour (strip::line));
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), corner, 1.2f * u);
    }

    void paintLabel (juce::Graphics& g, const juce::String& label, float left, float width, float height)
    {
        const auto u = height / referenceHeight;
        // The label ends before the left segment; if left is already past that point, the width
        // becomes 0 rather than negative.
        const auto right = segmentArea (width, height, false).getX() - labelGap * u;
        g.setFont (strip::chipLabelFont (u));
        g.setColour (juce::Colour (strip::accent));
        g.drawText (label, juce::Rectangle<float> (left, 0.0f, juce::jmax (right - left, 0.0f), height),
                    juce::Justification::centredLeft, false);
    }

    void paintSegments (juce::Graphics& g, float width, float height, bool state, const juce::String& onText)
    {
        const auto u = height / referenceHeight;
        g.setFont (strip::chipSegmentFont (u));

        for (const auto right : { false, true })
        {
            const auto area = segmentArea (width, height, right);
            const auto corner = area.getHeight() / 2.0f;
            // False selects the left segment and true the right, so one of the two is lit in
            // either state.
            const auto selected = right == state;

            if (selected)
            {
                g.setColour (juce::Colour (strip::selected));
                g.fillRoundedRectangle (area, corner);
                g.setColour (juce::Colour (strip::accent).withAlpha (0.55f));
                g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f,
                                        juce::jmax (area.getWidth() - 1.0f, 0.0f), juce::jmax (area.getHeight() - 1.0f, 0.0f),
                                        corner, u);
            }

            g.setColour (selected ? juce::Colour (strip::text) : juce::Colour (strip::dim).withAlpha (0.8f));
            g.drawText (right ? onText : juce::String ("OFF"), area, juce::Justification::centred, false);
        }
    }
} // namespace velmora::chip
