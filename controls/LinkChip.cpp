/*
 * Shows an on/off parameter as a clickable pill and changes it when the mouse is released. The
 * parameter holds the truth: mouseUp sends a new value through the attachment, and the
 * attachment's callback, which also runs for changes made by the host, sets linked, the tooltip
 * and a repaint. The shared chip functions supply body, label, segments and click rule, while the
 * rings and their glow are drawn here.
 */
#include "controls/LinkChip.h"

#include "controls/ChipDrawing.h"
#include "ui/Style.h"

namespace velmora
{
    namespace
    {
        constexpr float iconOffset = 2.0f;    // u, icon centre right of the rounded end's centre
        constexpr float ringSpacing = 3.6f;   // u, each ring's centre from the icon centre
        constexpr float ringRadius = 5.2f;    // u
        constexpr float ringThickness = 1.9f; // u
        constexpr float glowRadius = 16.0f;   // u
        // This is the gap on the label's left; chip::labelGap is the one on its right.
        constexpr float labelGap = 9.0f;      // u, after the icon
    }                                         // namespace

    LinkChip::LinkChip (juce::RangedAudioParameter& stereoLink, juce::String onTextToUse, juce::String offTextToUse)
        : attachment (
              stereoLink, [this] (float value)
              {
                  linked = value > 0.5f;
                  updateTooltip();
                  repaint(); },
              nullptr),
          onText (std::move (onTextToUse)),
          offText (std::move (offTextToUse))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Runs the callback once, so linked and the tooltip match the parameter from the start.
        // Both texts are already constructed by then.
        attachment.sendInitialUpdate();
    }

    LinkChip::~LinkChip() = default;

    int LinkChip::widthFor (int height)
    {
        // Keeps the pill's proportions: a height of 38 gives 262.2, rounded to 262.
        return juce::roundToInt (6.9 * height);
    }

    void LinkChip::updateTooltip()
    {
        setTooltip (linked ? onText : offText);
    }

    void LinkChip::mouseEnter (const juce::MouseEvent&)
    {
        hover = true;
        repaint();
    }

    void LinkChip::mouseExit (const juce::MouseEvent&)
    {
        hover = false;
        repaint();
    }

    void LinkChip::mouseUp (const juce::MouseEvent& e)
    {
        // The release point decides, so dragging off the chip before letting go cancels the click.
        if (! getLocalBounds().contains (e.getPosition()))
            return;

        const auto next = chip::stateAfterClick (e.position, static_cast<float> (getWidth()), static_cast<float> (getHeight()), linked);

        if (next == linked)
            return; // the selected segment: nothing to send, nothing to redraw

        attachment.setValueAsCompleteGesture (next ? 1.0f : 0.0f);
        updateTooltip();
        repaint();
    }

    void LinkChip::paint (juce::Graphics& g)
    {
        const auto W = static_cast<float> (getWidth());
        const auto H = static_cast<float> (getHeight());
        const auto u = H / chip::referenceHeight;
        const auto cx = H / 2.0f + iconOffset * u;
        const auto cy = H / 2.0f;
        const auto ring = ringRadius * u;

        chip::paintBody (g, W, H, hover);

        const auto ringColour = juce::Colour (linked ? strip::linkOn : strip::linkOff);

        if (linked)
        {
            const auto glow = glowRadius * u;
            // At u = 1 the glow is centred at x 21 and reaches zero alpha at radius 16, the edge
            // of the ellipse, so no rim shows. The rings are drawn over it.
            g.setGradientFill (juce::ColourGradient (ringColour.withAlpha (0.35f), cx, cy,
                                                     ringColour.withAlpha (0.0f), cx + glow, cy, true));
            g.fillEllipse (cx - glow, cy - glow, 2.0f * glow, 2.0f * glow);
        }

        g.setColour (ringColour);
        for (const auto side : { -1.0f, 1.0f })
        {
            const auto ringX = cx + side * ringSpacing * u;
            g.drawEllipse (ringX - ring, cy - ring, 2.0f * ring, 2.0f * ring, ringThickness * u);
        }

        // At u = 1 the label starts at 21 + 3.6 + 5.2 + 9 = 38.8.
        chip::paintLabel (g, "STEREO LINK", cx + ringSpacing * u + ring + labelGap * u, W, H);
        chip::paintSegments (g, W, H, linked, "ON");
    }
} // namespace velmora
