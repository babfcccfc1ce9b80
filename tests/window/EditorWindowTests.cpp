/*
 * Opens the plug-in's editor in a real window and checks what a host and its user would meet: the
 * size, the pixels on screen, the response to resizes and mouse clicks, and the state left behind.
 * Most tests go through the same steps: store a scale or keep the default, open, let messages run,
 * capture or read the size, then close and read the plug-in's state. Two pixel systems meet here:
 * panel coordinates start at the photograph's top edge, editor coordinates 51 rows higher at the
 * top of the strip, both counted at the full width of 2054.
 */
#include "tests/window/HostedEditor.h"

// The editor as a host shows it: sizes, host resizes, what the screen shows,
// real mouse clicks.
namespace
{
    // Read from the source tree on each call; a file that can't be loaded gives an invalid image,
    // so a test that relies on its pixels checks isValid first.
    juce::Image panelPhotograph()
    {
        return juce::ImageFileFormat::loadFrom (juce::File (VELMORA_SOURCE_DIR).getChildFile ("resources/panel_clean.png"));
    }

    // The panel as the editor should show it in a window of this width.
    juce::Image expectedPanel (int width, int height)
    {
        // The width alone sets the scale, and the photograph moves down by the scaled strip
        // height. The strip's own rows stay black here, so compare areas of the panel only.
        const auto s = static_cast<float> (width) / 2054.0f;
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (panelPhotograph(), juce::AffineTransform::scale (s).translated (0.0f, 51.0f * s));
        return image;
    }

    // Mean difference per colour channel over an area given in panel pixels.
    double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<float> panelArea, float scale)
    {
        // Adds the strip's 51 rows before scaling: at scale 1 the area { 290, 40, 300, 110 }
        // covers rows 91 to 200. The area must lie inside both images and must not round to
        // nothing, since its size is the divisor below.
        const auto area = juce::Rectangle<float> (panelArea.getX() * scale, (panelArea.getY() + 51.0f) * scale,
                                                  panelArea.getWidth() * scale, panelArea.getHeight() * scale)
                              .toNearestInt();
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            }

        return sum / (3.0 * area.getWidth() * area.getHeight());
    }

    // Signed on purpose: positive means a is brighter than b, which lets a caller tell brightening
    // from mere difference.
    int channelDifference (juce::Colour a, juce::Colour b)
    {
        return (a.getRed() - b.getRed()) + (a.getGreen() - b.getGreen()) + (a.getBlue() - b.getBlue());
    }

    // Areas of the photograph no control draws over: the maker's title and the
    // lettering under the Peak Reduction knob.
    const juce::Rectangle<float> quietAreas[] = { { 290, 40, 300, 110 }, { 1300, 565, 380, 80 } };
} // namespace

TEST_F (HostedEditor, OpensAtTheSizeOfItsStoredScale)
{
    struct Case
    {
        juce::var stored;
        const char* size;
    };
    // Sizes are 2054 x 707 times the scale, rounded. With nothing stored the scale is 0.6, giving
    // 1232.4 x 424.2; 0.25 is raised to 0.4, giving 821.6 x 282.8, hence 822x283; 3.0 is held at
    // 1. Text that is no number ends at the lower limit, not at the default.
    const Case cases[] = {
        { {}, "1232x424" },
        { 1.0, "2054x707" },
        { 0.25, "822x283" },
        { 3.0, "2054x707" },
        { "abc", "822x283" },
    };

    for (const auto& c : cases)
    {
        restoreWithScale (c.stored);
        open();
        EXPECT_EQ (size(), c.size) << "uiScale " << c.stored.toString();
        // The captured picture has to agree as well, so the window on screen is checked and not
        // just the component's idea of its size.
        const auto shot = capture();
        EXPECT_EQ (juce::String (shot.getWidth()) + "x" + juce::String (shot.getHeight()), c.size);
        close();
    }
}

TEST_F (HostedEditor, AHostResizeTo1027StoresHalfAndTheNextEditorOpensThere)
{
    open();
    // 1027 is exactly half of 2054, so the stored scale can be compared without a tolerance; the
    // height of 353.5 rounds to 354.
    editor->setSize (1027, 354);
    pump (200);
    EXPECT_EQ (size(), "1027x354");
    close();

    auto tree = pluginState();
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (tree->getDoubleAttribute ("uiScale"), 0.5);

    open();
    EXPECT_EQ (size(), "1027x354");
}

TEST_F (HostedEditor, OpeningAndClosingWithoutAResizeLeavesTheStateByteIdentical)
{
    for (const auto& stored : { juce::var(), juce::var (0.8) })
    {
        restoreWithScale (stored);
        // Taken after the restore, so the comparison covers just what opening, running and closing
        // the editor might write.
        const auto before = hostState();
        open();
        pump (300);
        close();
        EXPECT_EQ (hostState(), before) << "uiScale " << stored.toString();
    }
}

TEST_F (HostedEditor, ShowsThePanelAtItsScaleUnderTheStrip)
{
    const auto photo = panelPhotograph();
    ASSERT_TRUE (photo.isValid());

    for (const auto stored : { 1.0, 0.6, 0.4 })
    {
        restoreWithScale (stored);
        open();
        const auto shot = capture();
        const auto s = static_cast<float> (editor->getWidth()) / 2054.0f;
        const auto expected = expectedPanel (editor->getWidth(), editor->getHeight());
        SCOPED_TRACE (stored);

        // At full size no resampling takes place, so the pictures must practically match; smaller
        // scales leave room for differences in interpolation.
        for (auto area : quietAreas)
            EXPECT_LT (meanDifference (shot, expected, area, s), stored == 1.0 ? 0.01 : 3.0) << area.toString();
        close();
    }

    // At full size the strip is rows 0 to 50 and the photograph starts on row 51, pixel for pixel.
    restoreWithScale (1.0);
    open();
    const auto shot = capture();
    for (int x : { 500, 700, 1450, 1600 }) // columns between the strip's title, chips and buttons
    {
        for (int y = 0; y <= 50; ++y)
            EXPECT_LT (shot.getPixelAt (x, y).getPerceivedBrightness(), 0.25f) << x << "," << y;
        EXPECT_EQ (shot.getPixelAt (x, 51), photo.getPixelAt (x, 0)) << x;
    }

    // The needle window's top-left corner is editor pixel (826, 218): the glass
    // glint brightens it, and nothing outside the window is touched.
    int inside = 0, outside = 0;
    // Photograph rows are editor rows less 51, so 218 pairs with 167 and 210 with 159. The inside
    // patch sums signed differences over 64 pixels and must come out brighter. The patches just
    // left of and above the window sum absolute values, so a lighter pixel can't cancel a darker
    // one.
    for (int d = 0; d < 8; ++d)
        for (int e = 0; e < 8; ++e)
        {
            inside += channelDifference (shot.getPixelAt (826 + d, 218 + e), photo.getPixelAt (826 + d, 167 + e));
            outside += std::abs (channelDifference (shot.getPixelAt (818 + d, 218 + e), photo.getPixelAt (818 + d, 167 + e)));
            outside += std::abs (channelDifference (shot.getPixelAt (826 + d, 210 + e), photo.getPixelAt (826 + d, 159 + e)));
        }
    EXPECT_GT (inside, 64);
    EXPECT_EQ (outside, 0);
}

TEST_F (HostedEditor, HostResizesStayWithinTheLimitsAtTheAspectRatio)
{
    open();
    const auto photo = panelPhotograph();

    // Too small, too large, too flat, too tall, and one that already fits the ratio to within a
    // pixel.
    for (auto request : { juce::Point<int> (500, 500), juce::Point<int> (3000, 800), juce::Point<int> (1500, 300),
                          juce::Point<int> (1200, 900), juce::Point<int> (1643, 566) })
    {
        editor->setSize (request.x, request.y);
        pump (250);
        const auto w = editor->getWidth(), h = editor->getHeight();
        SCOPED_TRACE (juce::String (request.x) + "x" + juce::String (request.y) + " gave " + size());
        EXPECT_GE (w, 821);
        EXPECT_LE (w, 2054);
        EXPECT_GE (h, 282);
        EXPECT_LE (h, 707);
        // Whole-pixel sizes can't hit the ratio of about 2.905 exactly: 821 x 282 gives 2.911,
        // still within the tolerance.
        EXPECT_NEAR (static_cast<double> (w) / h, 2054.0 / 707.0, 0.01);

        // The editor fills the host's window: its bottom-right corner shows the
        // panel's, not the black behind it.
        const auto shot = capture();
        EXPECT_GT (shot.getPixelAt (w - 30, h - 3).getPerceivedBrightness(), 0.3f);
        EXPECT_GT (shot.getPixelAt (3, h - 3).getPerceivedBrightness(), 0.3f);
    }
}

TEST_F (HostedEditor, DoubleClickOnAKnobReturnsItToItsDefault)
{
    open();
    ASSERT_EQ (size(), "1232x424");

    struct Case
    {
        const char* id;
        juce::Point<float> centre; // of the knob's bounds, in panel pixels
        float defaultValue;        // normalised
    };
    const Case cases[] = { { "gain", { 569.5f, 414.5f }, 0.40f }, { "peak", { 1474.5f, 413.5f }, 0.35f } };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        // Starts away from both defaults, so a double-click that did nothing would fail the check.
        p.setValueNotifyingHost (0.8f);
        pump (300);
        ASSERT_NEAR (p.getValue(), 0.8f, 1e-4f);

        // Uses the width asserted above. For the gain knob, 569.5 and 414.5 + 51 become 342 and
        // 279. No window offset is added, so the editor has to sit at the screen's origin.
        const auto s = 1232.0f / 2054.0f;
        const auto x = juce::roundToInt (c.centre.x * s), y = juce::roundToInt ((c.centre.y + 51.0f) * s);
        xdotool ({ "mousemove", juce::String (x), juce::String (y) });
        pump (100);
        xdotool ({ "click", "--repeat", "2", "--delay", "60", "1" });
        pump (400);
        EXPECT_NEAR (p.getValue(), c.defaultValue, 1e-4f) << c.id;
    }
}

TEST_F (HostedEditor, ClosingMidAnimationLeavesTheParametersUntouched)
{
    open();
    auto& limit = parameter ("limit");
    auto& meter = parameter ("meter");
    limit.setValueNotifyingHost (1.0f);
    meter.setValueNotifyingHost (0.5f); // "Output +4"
    pump (25);                          // levers swing for 70 ms, the pointer longer
    close();
    pump (300);

    EXPECT_EQ (limit.getValue(), 1.0f);
    EXPECT_EQ (meter.getValue(), 0.5f);
    auto tree = pluginState();
    ASSERT_NE (tree, nullptr);
    // The saved tree holds plain values, not normalised ones: meter's 0.5 is the middle of three
    // positions and is saved as 1.0, the same number as limit's upper end.
    for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        if (id == "limit" || id == "meter")
        {
            EXPECT_EQ (param->getDoubleAttribute ("value"), 1.0) << id;
        }
    }
}

TEST_F (HostedEditor, ADesktopScaleDoesNotStackOnTheEditorsOwn)
{
    // A desktop at 192 dpi, as a scaled desktop announces itself to X clients.
    const auto resources = juce::File::createTempFile ("xresources");
    resources.replaceWithText ("Xft.dpi: 192\n");
    juce::ChildProcess xrdb;
    ASSERT_TRUE (xrdb.start (juce::StringArray { "xrdb", "-nocpp", "-load", resources.getFullPathName() }))
        << "xrdb is missing (tools/install-deps.sh test)";
    // The resource has to be in place before the editor opens, and xrdb must have read the file
    // before it is deleted.
    xrdb.waitForProcessToFinish (5000);
    resources.deleteFile();

    open();
    // 192 dpi is twice the usual 96; if that factor were applied on top of the editor's own scale,
    // the window would be 2464 wide.
    EXPECT_EQ (size(), "1232x424");
    const auto shot = capture();
    const auto expected = expectedPanel (editor->getWidth(), editor->getHeight());
    for (auto area : quietAreas)
        EXPECT_LT (meanDifference (shot, expected, area, 1232.0f / 2054.0f), 3.0) << area.toString();
}
