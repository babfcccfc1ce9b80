#include "editor/DisplayModels.h"
#include "ui/Faceplate.h"
#include "editor/PilotLamp.h"
#include "editor/VUNeedle.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "tests/support/ComponentSnapshot.h"
#include "tests/support/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

using velmora::test::brightnessAt;
using velmora::test::savePng;
using velmora::test::snapshot;

namespace
{
    constexpr float scales[] = { 0.4f, 0.6f, 1.0f };

    juce::String scaleName (float scale)
    {
        return juce::String (juce::roundToInt (scale * 100.0f));
    }

    // The needle and the lamp where the editor puts them, on the real panel photograph.
    struct PanelWithDisplays
    {
        PanelWithDisplays()
        {
            needle.setBounds (Faceplate::vuWindow);
            lamp.setBounds (Faceplate::pilotLampBounds);
            faceplate.addAndMakeVisible (needle);
            faceplate.addAndMakeVisible (lamp);
        }

        VelmoraAudioProcessorEditor::FaceplateComponent faceplate;
        VUNeedle needle;
        PilotLamp lamp;
    };

    // Panel point along the needle, from its pivot at a bearing in degrees.
    juce::Point<float> alongNeedle (float bearingDegrees, float distance)
    {
        const float radians = bearingDegrees * 0.017453292f;
        return { Faceplate::vuPivot.x + distance * std::sin (radians), Faceplate::vuPivot.y - distance * std::cos (radians) };
    }

    // Pixel of a snapshot of `area` at `scale` that contains the panel point.
    juce::Point<int> pixelOf (juce::Point<float> panelPoint, juce::Rectangle<int> area, float scale)
    {
        const auto p = (panelPoint - area.getPosition().toFloat()) * scale;
        return { (int)std::floor (p.x), (int)std::floor (p.y) };
    }

    float maxChannelDifference (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs (a.getFloatRed() - b.getFloatRed()), std::abs (a.getFloatGreen() - b.getFloatGreen()),
                           std::abs (a.getFloatBlue() - b.getFloatBlue()), std::abs (a.getFloatAlpha() - b.getFloatAlpha()) });
    }
} // namespace

TEST (VUNeedleDrawing, TipIsDarkWhereTheScaleSaysAtEveryScale)
{
    // Bearings from the printed scale, not from the needle's own mapping.
    const std::pair<float, float> marks[] = {
        { 0.0f, -47.5f },
        { 0.1f, -43.9f },
        { 0.5f, -23.1618f },
        { 1.0f, 12.1f },
        { 1.4125376f, 42.1f },
        { 1.55f, 52.57f },
    };

    PanelWithDisplays panel;
    const auto area = Faceplate::vuWindow;

    for (const float scale : scales)
    {
        for (const auto& [value, bearing] : marks)
        {
            // Reference: the same window with the needle far away, so only the needle itself differs.
            panel.needle.setValue (value < 0.5f ? 1.4125376f : 0.0f);
            const auto reference = snapshot (panel.faceplate, area, scale);
            panel.needle.setValue (value);
            const auto image = snapshot (panel.faceplate, area, scale);
            savePng (image, "needle-" + juce::String (value, 4) + "-at-" + scaleName (scale));

            // 2 px inside the tip, where the needle is still 1.1 px wide: at 0.4 that is under half
            // an image pixel, so it greys the cream face (brightness about 0.85) rather than blackening it.
            // The tip lies on the printed scale line, which is dark too, so the shaft is checked
            // against the cream face as well.
            const auto tip = pixelOf (alongNeedle (bearing, 236.0f), area, scale);
            float darkest = 1.0f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    darkest = std::min (darkest, brightnessAt (image, tip.x + dx, tip.y + dy));
            EXPECT_LT (darkest, scale < 0.5f ? 0.6f : 0.4f) << "value " << value << " at scale " << scale;

            const auto shaft = pixelOf (alongNeedle (bearing, 180.0f), area, scale);
            EXPECT_LT (brightnessAt (image, shaft.x, shaft.y), brightnessAt (reference, shaft.x, shaft.y) - (scale < 0.5f ? 0.25f : 0.4f))
                << "value " << value << " at scale " << scale;

            // Nothing is drawn past the tip nor beside it.
            for (const auto& clear : { alongNeedle (bearing, 244.0f), alongNeedle (bearing - 2.0f, 236.0f) })
            {
                const auto p = pixelOf (clear, area, scale);
                if (juce::isPositiveAndBelow (p.x, image.getWidth()) && juce::isPositiveAndBelow (p.y, image.getHeight()))
                {
                    EXPECT_LT (maxChannelDifference (image.getPixelAt (p.x, p.y), reference.getPixelAt (p.x, p.y)), 0.02f)
                        << "value " << value << " at scale " << scale;
                }
            }
        }
    }
}

TEST (VUNeedleDrawing, AMoveChangesNoPixelOutsideTheAreaItRepaints)
{
    // Old value, new value: small and large moves, onto and off both stops.
    const std::pair<float, float> moves[] = { { 0.0f, 0.8f }, { 0.8f, 0.81f }, { 1.0f, 1.6f }, { 0.3f, 0.0f }, { 0.05f, 1.0f } };
    PanelWithDisplays panel;
    const auto area = Faceplate::vuWindow;

    for (const float scale : scales)
    {
        for (const auto& [from, to] : moves)
        {
            panel.needle.setValue (from);
            const auto before = snapshot (panel.faceplate, area, scale);
            panel.needle.setValue (to);
            const auto after = snapshot (panel.faceplate, area, scale);

            const auto repainted = panel.needle.getDrawnArea (from).getUnion (panel.needle.getDrawnArea (to));
            const auto inPixels = (repainted.toFloat() * scale).getSmallestIntegerContainer();
            int changedOutside = 0, changed = 0;
            for (int y = 0; y < after.getHeight(); ++y)
                for (int x = 0; x < after.getWidth(); ++x)
                    if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    {
                        ++changed;
                        changedOutside += inPixels.contains (x, y) ? 0 : 1;
                    }
            EXPECT_GT (changed, 0) << from << " to " << to << " at " << scale;
            EXPECT_EQ (changedOutside, 0) << from << " to " << to << " at " << scale;
        }
    }
}

TEST (VUNeedleDrawing, NegativeValueDrawsExactlyLikeZero)
{
    PanelWithDisplays panel;
    panel.needle.setValue (0.0f);
    const auto atZero = snapshot (panel.faceplate, Faceplate::vuWindow, 1.0f);
    panel.needle.setValue (-0.4f);
    const auto negative = snapshot (panel.faceplate, Faceplate::vuWindow, 1.0f);

    for (int y = 0; y < atZero.getHeight(); ++y)
        for (int x = 0; x < atZero.getWidth(); ++x)
            ASSERT_EQ (atZero.getPixelAt (x, y).getARGB(), negative.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (VUNeedleDrawing, StaysInsideTheGlassWithItsShadowAndGlint)
{
    // The needle against the right pin and its offset shadow would reach past the window;
    // nothing may change outside it.
    PanelWithDisplays panel;
    const auto around = Faceplate::vuWindow.expanded (20);
    panel.needle.setVisible (false);
    const auto bare = snapshot (panel.faceplate, around, 1.0f);
    panel.needle.setVisible (true);
    panel.needle.setValue (1.55f);
    const auto drawn = snapshot (panel.faceplate, around, 1.0f);
    savePng (drawn, "needle-window-at-pin");

    int changedInside = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
    {
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const bool inside = Faceplate::vuWindow.contains (around.getX() + x, around.getY() + y);
            const bool changed = drawn.getPixelAt (x, y) != bare.getPixelAt (x, y);
            if (! inside)
            {
                ASSERT_FALSE (changed) << "panel pixel " << around.getX() + x << "," << around.getY() + y;
            }
            changedInside += changed ? 1 : 0;
        }
    }
    EXPECT_GT (changedInside, 1000);

    // The glint brightens the glass towards its top-left corner and leaves the right side alone.
    const auto w = Faceplate::vuWindow.getWidth(), h = Faceplate::vuWindow.getHeight();
    const auto corner = juce::Point<int> { 6, 6 } + (Faceplate::vuWindow.getPosition() - around.getPosition());
    const auto right = juce::Point<int> { (int)(0.8f * (float)w), (int)(0.9f * (float)h) } + (Faceplate::vuWindow.getPosition() - around.getPosition());
    EXPECT_GT (brightnessAt (drawn, corner.x, corner.y), brightnessAt (bare, corner.x, corner.y) + 0.02f);
    EXPECT_EQ (drawn.getPixelAt (right.x, right.y), bare.getPixelAt (right.x, right.y));
}

TEST (PilotLampDrawing, GlowsWithItsLevelAndShowsNoGlowWhenDark)
{
    PanelWithDisplays panel;
    const auto area = Faceplate::pilotLampBounds;
    panel.lamp.setVisible (false);
    const auto bare = snapshot (panel.faceplate, area, 1.0f);
    panel.lamp.setVisible (true);

    const juce::Point<int> centre { 30, 30 }, hotSpot { 28, 27 }, glow { 44, 30 }, highlight { 28, 26 };
    float previousHotSpot = -1.0f, previousGlow = -1.0f;

    for (const float level : { 0.0f, 0.01f, 0.05f, 0.5f, 1.0f })
    {
        panel.lamp.setLevel (level);
        EXPECT_EQ (panel.lamp.getLevel(), level);

        for (const float scale : scales)
            savePng (snapshot (panel.faceplate, area.expanded (10), scale), "lamp-" + juce::String (level, 2) + "-at-" + scaleName (scale));

        const auto image = snapshot (panel.faceplate, area, 1.0f);
        const float glowDifference = maxChannelDifference (image.getPixelAt (glow.x, glow.y), bare.getPixelAt (glow.x, glow.y));

        if (level <= 0.01f)
        {
            // No glow: the panel is untouched outside the 17 px lens.
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (juce::Point<int> (x, y).getDistanceFrom (centre) > 10.0f)
                    {
                        ASSERT_EQ (image.getPixelAt (x, y), bare.getPixelAt (x, y)) << "level " << level << " at " << x << "," << y;
                    }

            const auto lens = image.getPixelAt (centre.x + 3, centre.y + 3);
            EXPECT_GT (lens.getFloatRed(), lens.getFloatBlue()) << "a dark lens is still dark red";
            EXPECT_LT (lens.getPerceivedBrightness(), 0.25f);
        }
        else
        {
            const auto lit = image.getPixelAt (glow.x, glow.y);
            EXPECT_GT (glowDifference, 0.0f) << level;
            EXPECT_GT (glowDifference, previousGlow) << level;
            EXPECT_GE (lit.getFloatRed(), bare.getPixelAt (glow.x, glow.y).getFloatRed()) << "the glow is red-orange";
        }

        const float spot = brightnessAt (image, hotSpot.x, hotSpot.y);
        EXPECT_GT (spot, previousHotSpot) << "the lens brightens with the level";
        previousHotSpot = spot;
        previousGlow = glowDifference;

        // The glassy highlight shows at every level.
        EXPECT_GT (brightnessAt (image, highlight.x, highlight.y), brightnessAt (image, centre.x + 4, centre.y + 4)) << level;
    }
}

namespace
{
    // The panel with the needle and the lamp, with every repaint request that reaches the
    // panel recorded, and the display tick the editor's timer runs.
    struct RecordedPanel
    {
        RecordedPanel()
        {
            needle.setBounds (Faceplate::vuWindow);
            lamp.setBounds (Faceplate::pilotLampBounds);
            faceplate.addAndMakeVisible (needle);
            faceplate.addAndMakeVisible (lamp);
            faceplate.setVisible (true);
            repaints.clear(); // showing the panel repaints it all
        }

        void tick (float meterRaw, float powerRaw)
        {
            const double lastMs = nowMs;
            nowMs += 16.0;
            const float dt = velmora::tickSeconds (nowMs, lastMs);
            velmora::stepNeedleDisplay (needlePos, needleVel, seenSequence, seenSequenceMs, published, nowMs, dt, meterRaw, powerRaw);
            needle.setValue (needlePos);
            velmora::stepLampDisplay (lampLevel, dt, powerRaw);
            lamp.setLevel (lampLevel);
        }

        VelmoraAudioProcessorEditor::FaceplateComponent faceplate;
        velmora::test::RepaintRecorder& repaints = velmora::test::RepaintRecorder::attachTo (faceplate);
        VUNeedle needle;
        PilotLamp lamp;

        float needlePos = 0.0f, needleVel = 0.0f, lampLevel = 0.0f;
        int seenSequence = 0;
        double seenSequenceMs = 0.0, nowMs = 10000.0;
        velmora::PublishedNeedle published;
    };
} // namespace

TEST (MeterDisplayRepaints, NeedleAtRestAndDarkLampRepaintNothing)
{
    // Power off on an output scale: the needle lies on its stop and the lamp stays dark.
    RecordedPanel panel;
    for (int i = 0; i < 30; ++i)
        panel.tick (1.0f, 0.0f);
    EXPECT_EQ (panel.repaints.requests, 0);

    // Blocks that leave the needle where it is cost nothing either.
    panel.published = { 7, 0.0f, 0.0f };
    panel.tick (1.0f, 0.0f);
    panel.published = { 8, 0.000005f, 0.0f };
    panel.tick (1.0f, 0.0f);
    EXPECT_EQ (panel.repaints.requests, 0);

    // Nor does a needle settled on 0 VU by the editor's own swing.
    for (int i = 0; i < 300; ++i)
        panel.tick (0.0f, 0.0f);
    panel.needlePos = 1.0f;
    panel.needleVel = 0.0f;
    panel.needle.setValue (1.0f);
    panel.repaints.clear();
    for (int i = 0; i < 30; ++i)
    {
        float pos = panel.needlePos, vel = panel.needleVel;
        velmora::swingNeedle (pos, vel, 1.0f, 0.016f);
        panel.needle.setValue (pos);
    }
    EXPECT_EQ (panel.repaints.requests, 0);
}

TEST (MeterDisplayRepaints, MovingDisplaysRepaintOnlyTheirOwnBounds)
{
    RecordedPanel panel;

    panel.published = { 1, 0.8f, 0.0f };
    panel.tick (1.0f, 0.0f);
    EXPECT_EQ (panel.repaints.requests, 1);
    const auto swept = panel.needle.getDrawnArea (0.0f).getUnion (panel.needle.getDrawnArea (0.8f)) + Faceplate::vuWindow.getPosition();
    EXPECT_EQ (panel.repaints.areas.getBounds().toString(), swept.toString()) << "where the needle was and is";
    EXPECT_TRUE (Faceplate::vuWindow.contains (swept));

    panel.repaints.clear();
    panel.tick (1.0f, 1.0f); // power on: the lamp starts to light; the needle holds
    EXPECT_EQ (panel.repaints.requests, 1);
    EXPECT_EQ (panel.repaints.areas.getBounds().toString(), Faceplate::pilotLampBounds.toString());

    // A lamp that stays lit and a held needle stop repainting.
    for (int i = 0; i < 200; ++i)
        panel.tick (1.0f, 1.0f);
    panel.published = { 2, panel.needlePos, 0.0f };
    panel.tick (1.0f, 1.0f);
    panel.repaints.clear();
    for (int i = 0; i < 5; ++i)
        panel.tick (1.0f, 1.0f);
    EXPECT_EQ (panel.repaints.requests, 0);
}
