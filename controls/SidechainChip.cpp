/*
 * Draws a two-way switch with a status dot and keeps it in step with a host parameter. Parameter
 * changes arrive through the attachment, which sets external; a click goes the other way, as one
 * complete gesture on the parameter. A timer polls the two supplied callbacks and stores a
 * decaying peak, a phase and the last key state. Painting works from those stored values and calls
 * neither callback. The timer keeps them current in both states, but asks for a repaint only while
 * external is set.
 */
#include "controls/SidechainChip.h"

#include "controls/ChipDrawing.h"
#include "ui/Style.h"

#include <cmath>

namespace velmora
{
    namespace
    {
        constexpr float floorDb = -60.0f;      // maps to 0
        constexpr float rangeDb = 48.0f;       // -12 dBFS maps to 1
        // A full flash of 1 takes 7 ticks, about 0.23 s, to fall below minimumKeyStrength.
        constexpr float flashDecay = 0.85f;    // per tick
        constexpr double breathingStep = 0.12; // radians per tick, about 1.7 s a breath
        // Keeps the dot lit for a quiet key: once the peak has decayed, levels below about -43
        // dBFS all look the same.
        constexpr float minimumKeyStrength = 0.35f;
        constexpr float dotRadius = 4.2f;  // u
        constexpr float glowRadius = 3.2f; // dot radii
        constexpr int tickMs = 33;
    } // namespace

    const juce::String SidechainChip::offTooltip (
        "Side-chain: OFF. The compressor listens to its own input. Click EXT to key it from your DAW's side-chain.");
    const juce::String SidechainChip::externalTooltip (
        "Side-chain: EXTERNAL. The compressor listens to the side-chain input your DAW sends to this plugin "
        "(amber dot = no side-chain signal arriving, green = key signal arriving; it flashes brighter on each hit).");

    SidechainChip::SidechainChip (juce::RangedAudioParameter& scExternal,
                                  std::function<float()> levelDbToUse,
                                  std::function<bool()> keyPresentToUse)
        : attachment (
              scExternal, [this] (float value)
              {
                  external = value > 0.5f;
                  repaint(); },
              nullptr),
          levelDb (std::move (levelDbToUse)),
          keyPresent (std::move (keyPresentToUse))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Runs the attachment's callback at once, so external holds the parameter's value before
        // the tooltip is chosen from it. This belongs in the body: external is declared after
        // attachment and is not yet initialised while attachment is being built.
        attachment.sendInitialUpdate();
        updateTooltip();
        startTimer (tickMs);
    }

    SidechainChip::~SidechainChip()
    {
        // No tick may run once the callbacks it polls start to be destroyed.
        stopTimer();
    }

    int SidechainChip::widthFor (int height)
    {
        // The width follows from the height alone, so the layout keeps its proportions: a height
        // of 20 gives 128.
        return juce::roundToInt (6.4 * height);
    }

    float SidechainChip::normalisedLevel (float level)
    {
        // For example, -36 dBFS is 24 dB above the floor and gives 24 / 48 = 0.5.
        return juce::jlimit (0.0f, 1.0f, (level - floorDb) / rangeDb);
    }

    void SidechainChip::updateTooltip()
    {
        setTooltip (external ? externalTooltip : offTooltip);
    }

    void SidechainChip::mouseEnter (const juce::MouseEvent&)
    {
        hover = true;
        repaint();
    }

    void SidechainChip::mouseExit (const juce::MouseEvent&)
    {
        hover = false;
        repaint();
    }

    void SidechainChip::mouseUp (const juce::MouseEvent& e)
    {
        // Dragging off the chip before letting go cancels the click.
        if (! getLocalBounds().contains (e.getPosition()))
            return;

        const auto next = chip::stateAfterClick (e.position, static_cast<float> (getWidth()), static_cast<float> (getHeight()), external);

        if (next == external)
            return; // the selected segment: nothing to send, nothing to redraw

        // On the message thread the attachment calls back before this returns, so external already
        // holds the new state when the tooltip is chosen below.
        attachment.setValueAsCompleteGesture (next ? 1.0f : 0.0f);
        updateTooltip();
        repaint();
    }

    void SidechainChip::timerCallback()
    {
        // Either callback may be empty: that reads as no key, or as level 0.
        const auto keyNow = keyPresent != nullptr && keyPresent();
        const auto n = levelDb != nullptr ? normalisedLevel (levelDb()) : 0.0f;

        // A louder level is taken over at once and a quieter one only lets the peak decay, so a
        // short hit stays visible for several ticks.
        flash = n > flash ? n : flash * flashDecay;
        phase += breathingStep;

        if (keyNow != lastKeyPresent)
        {
            lastKeyPresent = keyNow;
            updateTooltip();
        }

        // With the key off the dot does not change from tick to tick, so repainting would be
        // wasted.
        if (external)
            repaint();
    }

    void SidechainChip::paint (juce::Graphics& g)
    {
        const auto W = static_cast<float> (getWidth());
        const auto H = static_cast<float> (getHeight());
        const auto u = H / chip::referenceHeight;
        const auto r = dotRadius * u;
        // Serves as both x and y, which puts the dot in the middle of a square at the left end of
        // the chip.
        const auto centre = H / 2.0f;

        chip::paintBody (g, W, H, hover);

        auto c = juce::Colour (strip::keyDotOff);
        // Strength of the light, 0 to 1. It stays 0 when external is off, which leaves out the
        // glow and keeps the dot in its unlit colour.
        auto p = 0.0f;

        if (external && lastKeyPresent)
        {
            c = juce::Colour (strip::keyPresent);
            p = juce::jlimit (minimumKeyStrength, 1.0f, flash);
        }
        else if (external)
        {
            c = juce::Colour (strip::noKey);
            // Swings between 0.30 and 0.80, so the dot dims but never goes out while it waits for
            // a key.
            p = static_cast<float> (std::sin (phase) * 0.25 + 0.55);
        }

        auto dot = c;

        if (p > 0.0f)
        {
            const auto glow = glowRadius * r;
            // The outer stop is the same colour at zero alpha, so the glow fades without shifting
            // towards another hue.
            g.setGradientFill (juce::ColourGradient (c.withMultipliedAlpha (p * 0.55f), centre, centre,
                                                     c.withAlpha (0.0f), centre + glow, centre, true));
            g.fillEllipse (centre - glow, centre - glow, 2.0f * glow, 2.0f * glow);
            // The weaker the light, the more of the unlit colour is mixed in: at p = 0.35 the dot
            // is 65 % unlit colour.
            dot = c.interpolatedWith (juce::Colour (strip::keyDotOff), 1.0f - p);
        }

        g.setColour (dot);
        g.fillEllipse (centre - r, centre - r, 2.0f * r, 2.0f * r);
        g.setColour (juce::Colours::white.withAlpha (p > 0.0f ? 0.45f : 0.1f));
        // A small reflection in the upper left of the dot, drawn last so that it lies over the
        // colour.
        g.fillEllipse (centre - 0.75f * r, centre - 0.7f * r, 0.9f * r, 0.7f * r);

        chip::paintLabel (g, "SIDECHAIN", centre + r + 9.0f * u, W, H);
        chip::paintSegments (g, W, H, external, "EXT");
    }
} // namespace velmora
