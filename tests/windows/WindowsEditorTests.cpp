#include "tests/windows/TwoPlatforms.h"

#include "ui/Faceplate.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

#include <gtest/gtest.h>

// The editor of the Windows DLL, opened by a host under wine on the X display
// and read back from the screen: it opens, has its size and shows the panel.
namespace
{
    juce::Colour averageColour (const juce::Image& image)
    {
        double r = 0.0, g = 0.0, b = 0.0;
        int count = 0;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed();
                g += c.getGreen();
                b += c.getBlue();
                ++count;
            }

        return juce::Colour (static_cast<juce::uint8> (r / count), static_cast<juce::uint8> (g / count),
                             static_cast<juce::uint8> (b / count));
    }

    // Where a panel pixel lies in a capture of the whole editor: the panel sits
    // below the preset strip, and both are scaled by the window's width ratio.
    struct EditorCapture
    {
        static constexpr float panelWidth = 2054.0f, stripHeight = 51.0f;

        juce::Image shot;
        float scale = static_cast<float> (shot.getWidth()) / panelWidth;

        juce::Colour at (juce::Point<float> panelPoint) const
        {
            return shot.getPixelAt (juce::roundToInt (panelPoint.x * scale), juce::roundToInt ((panelPoint.y + stripHeight) * scale));
        }
    };

    float brightness (juce::Colour c)
    {
        return (static_cast<float> (c.getRed()) + static_cast<float> (c.getGreen()) + static_cast<float> (c.getBlue())) / 3.0f;
    }

    struct NeedleSeen
    {
        float bearing = 0.0f;   // degrees, as Faceplate::vuScale
        float darkening = 0.0f; // mean brightness the needle takes from the meter face along that bearing
    };

    // The needle is the one straight dark line through the pivot that the panel
    // photograph does not have: the bearing along which the capture is darkest
    // against the photograph, over the needle's visible length.
    NeedleSeen findNeedle (const EditorCapture& capture, const juce::Image& panel)
    {
        constexpr float degreesToRadians = juce::MathConstants<float>::pi / 180.0f;
        const auto window = Faceplate::vuWindow.toFloat().reduced (3.0f);
        const juce::Point<float> pivot { Faceplate::vuPivot.x, Faceplate::vuPivot.y };

        NeedleSeen best { 0.0f, -1000.0f };
        for (float bearing = -60.0f; bearing <= 60.0f; bearing += 0.25f)
        {
            const juce::Point<float> direction { std::sin (bearing * degreesToRadians), -std::cos (bearing * degreesToRadians) };
            float sum = 0.0f;
            int count = 0;
            for (float r = Faceplate::vuNeedleInner; r <= Faceplate::vuNeedleTip - 20.0f; r += 1.0f)
            {
                const auto p = pivot + direction * r;
                if (! window.contains (p))
                    continue;

                sum += brightness (panel.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y))) - brightness (capture.at (p));
                ++count;
            }

            if (count > 20 && sum / static_cast<float> (count) > best.darkening)
                best = { bearing, sum / static_cast<float> (count) };
        }

        return best;
    }

    // The lamp's lens, inside its rim: dark red-brown when off, bright orange when lit.
    juce::Colour lensColour (const EditorCapture& capture)
    {
        const auto centre = Faceplate::pilotLampBounds.getCentre().toFloat();
        float r = 0.0f, g = 0.0f, b = 0.0f;
        int count = 0;
        for (float dy = -5.0f; dy <= 5.0f; dy += 1.0f)
            for (float dx = -5.0f; dx <= 5.0f; dx += 1.0f)
                if (dx * dx + dy * dy <= 25.0f)
                {
                    const auto c = capture.at (centre + juce::Point<float> { dx, dy });
                    r += c.getRed();
                    g += c.getGreen();
                    b += c.getBlue();
                    ++count;
                }

        const auto mean = [count] (float sum)
        { return static_cast<juce::uint8> (sum / static_cast<float> (count)); };
        return juce::Colour (mean (r), mean (g), mean (b));
    }
} // namespace

TEST (WindowsEditor, OpensFromTheDllAndShowsThePanelPhotograph)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs an X display; tools/test.sh runs the tests under Xvfb";

    const auto folder = juce::File (VELMORA_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto png = folder.getChildFile ("windows-editor.png");

    const auto result = TwoPlatforms::onWindows (VELMORA_WINDOWS_PROBE_TOOL,
                                                 { VELMORA_WINDOWS_DLL, "screenshot", png.getFullPathName() });
    if (result.exitCode == 3 && result.output.trim() == "no editor")
        GTEST_SKIP() << "the module has no editor yet";

    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto size = result.output.fromFirstOccurrenceOf ("editor ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto shot = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (juce::String (shot.getWidth()) + "x" + juce::String (shot.getHeight()), size.trim());
    EXPECT_GE (shot.getWidth(), 2054 * 4 / 10) << "smaller than the smallest scale";

    // The panel photograph covers most of the window, so on average the
    // capture has its colour; a blank, black or unpainted window does not.
    const auto panel = juce::ImageFileFormat::loadFrom (juce::File (VELMORA_SOURCE_DIR).getChildFile ("resources/panel_clean.png"));
    ASSERT_TRUE (panel.isValid());
    const auto expected = averageColour (panel), seen = averageColour (shot);
    for (auto [e, s] : { std::pair { expected.getRed(), seen.getRed() }, std::pair { expected.getGreen(), seen.getGreen() },
                         std::pair { expected.getBlue(), seen.getBlue() } })
        EXPECT_NEAR (s, e, 30) << "expected about " << expected.toDisplayString (false) << ", saw " << seen.toDisplayString (false);
}

// The editor's display timer runs under wine, but JUCE 7 on Windows puts repaints on
// screen only at a vertical blank, which wine never reports: without the editor's
// fallback the capture kept the first paint, needle on its stop and lamp dark.
TEST (WindowsEditor, NeedleAndLampMoveOnScreenWhileAudioPlays)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs an X display; tools/test.sh runs the tests under Xvfb";

    const auto folder = juce::File (VELMORA_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto png = folder.getChildFile ("windows-editor-playing.png");

    const auto result = TwoPlatforms::onWindows (VELMORA_WINDOWS_PROBE_TOOL,
                                                 { VELMORA_WINDOWS_DLL, "screenshot", png.getFullPathName() });
    if (result.exitCode == 3 && result.output.trim() == "no editor")
        GTEST_SKIP() << "the module has no editor yet";
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const EditorCapture capture { juce::ImageFileFormat::loadFrom (png) };
    ASSERT_TRUE (capture.shot.isValid());
    const auto panel = juce::ImageFileFormat::loadFrom (juce::File (VELMORA_SOURCE_DIR).getChildFile ("resources/panel_clean.png"));
    ASSERT_TRUE (panel.isValid());

    // The needle rests on its stop at -47.5 degrees; the probe's tone (-6 dBFS) drives
    // the default settings into a few dB of gain reduction, which the gain-reduction
    // meter shows left of 0 VU (+12.1 degrees) but well clear of -20 dB (-43.9 degrees).
    const auto needle = findNeedle (capture, panel);
    EXPECT_GT (needle.darkening, 40.0f) << "no needle found in the meter window; see " << png.getFullPathName();
    EXPECT_GT (needle.bearing, -40.0f) << "the needle stayed on its stop; see " << png.getFullPathName();
    EXPECT_LT (needle.bearing, 8.0f) << "the needle shows no gain reduction; see " << png.getFullPathName();

    // Lit, the lens runs from pale orange to deep orange; dark, it is nearly black.
    const auto lens = lensColour (capture);
    EXPECT_GT (static_cast<int> (lens.getRed()), 170) << "the lamp is dark: " << lens.toDisplayString (false) << "; see " << png.getFullPathName();
    EXPECT_GT (static_cast<int> (lens.getRed()) - static_cast<int> (lens.getBlue()), 60)
        << "the lamp is not orange: " << lens.toDisplayString (false);
}
