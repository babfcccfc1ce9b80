#include "tests/windows/TwoPlatforms.h"

#include <juce_graphics/juce_graphics.h>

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
} // namespace

TEST (WindowsEditor, OpensFromTheDllAndShowsThePanelPhotograph)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs an X display; tools/test.sh runs the tests under Xvfb";

    const auto folder = juce::File (VELMORA_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());
    const auto png = folder.getChildFile ("windows-editor.png");

    const auto result = TwoPlatforms::onWindows (VELMORA_WINDOWS_PROBE_TOOL,
                                                 {VELMORA_WINDOWS_DLL, "screenshot", png.getFullPathName()});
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
    for (auto [e, s] : {std::pair{expected.getRed(), seen.getRed()}, std::pair{expected.getGreen(), seen.getGreen()},
                        std::pair{expected.getBlue(), seen.getBlue()}})
        EXPECT_NEAR (s, e, 30) << "expected about " << expected.toDisplayString (false) << ", saw " << seen.toDisplayString (false);
}
