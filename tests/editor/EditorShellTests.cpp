/*
 * Opens real editors on one processor per test and checks what the user and the host would notice:
 * window size, placement, saved state, popups, animation and idle cost. Input reaches an editor by
 * three routes: the stored scale property read when it opens, parameter changes, and the
 * processor's needle position with its sequence counter. Editors are often opened in an inner
 * block, because what has to be checked is the state they leave behind once closed. Time passes
 * either through the message loop or through direct calls of the timer callback, which give an
 * exact number of ticks.
 */
#include "tests/editor/EditorFixture.h"

#include "tests/support/RepaintRecorder.h"
#include "ui/Faceplate.h"

#include <functional>

namespace
{
    juce::String sizeOf (const juce::Component& c)
    {
        return juce::String (c.getWidth()) + "x" + juce::String (c.getHeight());
    }

    // Where a child's own bounds land in the editor's pixels.
    juce::Rectangle<float> inEditor (VelmoraAudioProcessorEditor& editor, juce::Component& child)
    {
        // The conversion passes through the transforms of the child and of its parents, so the
        // result includes the scale and the strip's offset, which getBounds() would leave out.
        return editor.getLocalArea (&child, child.getLocalBounds().toFloat());
    }

    using EditorShell = EditorFixture;
} // namespace

TEST_F (EditorShell, OpensAtTheSizeOfItsStoredScale)
{
    // A void value stands for an instance that has stored no scale at all, which is different from
    // one that stored 0: the first opens at 0.6, the second at the smallest size.
    struct Case
    {
        juce::var stored;
        const char* size;
    };
    // Both sides are the full size of 2054 by 707 times the scale, rounded to whole pixels: 0.6
    // gives 1232.4 by 424.2, so 1232x424, and 0.4 gives 821.6 by 282.8, so 822x283. Scales above 1
    // are held at 1.
    const Case cases[] = {
        { {}, "1232x424" }, // fresh instance: 0.6
        { 1.0, "2054x707" },
        { 0.25, "822x283" }, // below the smallest scale: 0.4
        { 3.0, "2054x707" },
        { "abc", "822x283" },  // text that is no number reads as 0
        { "0.8", "1643x566" }, // the form the value takes after a state restore
        { "nan", "822x283" },
        { 0.5, "1027x354" },
    };

    for (const auto& c : cases)
    {
        // The cases share one processor, so the property has to be removed, not just left alone,
        // for the void case to hold wherever it stands in the table.
        if (c.stored.isVoid())
            processor->parameters.state.removeProperty (VelmoraAudioProcessorEditor::uiScaleProperty, nullptr);
        else
            setStoredScale (c.stored);

        auto editor = openEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (sizeOf (*editor), c.size) << "stored " << c.stored.toString();
    }
}

TEST_F (EditorShell, OpeningAndClosingWithoutAResizeLeavesTheStateByteIdentical)
{
    // The text "0.3" lies below the smallest scale. The editor opens at 0.4 for it, yet must write
    // back neither the limited value nor a number in place of the text.
    for (const auto& stored : { juce::var(), juce::var (0.8), juce::var ("0.3") })
    {
        if (! stored.isVoid())
            setStoredScale (stored);

        // Taken after the scale is stored and before the editor exists, so a difference can come
        // only from opening, ticking or closing the editor.
        const auto before = state();
        {
            auto editor = openEditor();
            pump (120); // timers tick, the preset bar polls
        }
        EXPECT_EQ (state(), before) << "stored " << stored.toString();
    }

    // Guards the loop itself: had the property not been in the state, the comparisons above would
    // have shown nothing about it.
    EXPECT_TRUE (processor->parameters.state.hasProperty (VelmoraAudioProcessorEditor::uiScaleProperty));
}

TEST_F (EditorShell, AResizeStoresTheWidthRatioAndTheNextEditorOpensThere)
{
    struct Case
    {
        int width, height;
        double stored;
        const char* reopened;
    };
    // The expected ratios are divided in float and then widened, because the comparison below is
    // exact and a division in double would give other last digits. The width 821 gives about
    // 0.3997, which is limited to 0.4 on reopening and so comes back as 822.
    const Case cases[] = {
        { 1027, 354, 0.5, "1027x354" },
        { 2054, 707, 1.0, "2054x707" },
        { 821, 283, 821.0f / 2054.0f, "822x283" }, // the smallest window stores a little under 0.4
        { 1500, 516, 1500.0f / 2054.0f, "1500x516" },
    };

    for (const auto& c : cases)
    {
        {
            // The editor is closed before the property is read, so the test holds whether the
            // scale is stored during the resize or on closing.
            auto editor = openEditor();
            editor->setSize (c.width, c.height);
        }

        const auto stored = processor->parameters.state.getProperty (VelmoraAudioProcessorEditor::uiScaleProperty);
        // A live resize stores a number; the text form belongs to restored states.
        EXPECT_TRUE (stored.isDouble());
        EXPECT_EQ (static_cast<double> (stored), c.stored) << c.width;
        EXPECT_EQ (sizeOf (*openEditor()), c.reopened);
    }
}

TEST_F (EditorShell, TwoTransformsCarryTheScale)
{
    {
        setStoredScale (1.0);
        auto editor = openEditor();
        // The needle's window starts at row 167 of the panel, and the panel starts below the 51
        // rows of the strip: 167 + 51 = 218. At scale 1.0 the figures are whole, so they can be
        // compared exactly.
        EXPECT_EQ (inEditor (*editor, editor->vuNeedle), juce::Rectangle<float> (826, 218, 403, 215));
        EXPECT_EQ (inEditor (*editor, editor->presetBar), juce::Rectangle<float> (0, 0, 2054, 51)) << "rows 0 to 50";
        EXPECT_EQ (inEditor (*editor, editor->faceplate), juce::Rectangle<float> (0, 51, 2054, 656));
    }

    for (const auto stored : { 0.4, 0.5, 0.6, 0.77, 1.0 })
    {
        setStoredScale (stored);
        auto editor = openEditor();
        // The scale is taken from the real width, not from the stored value, since the window is
        // rounded to whole pixels. Stored 0.4 opens 822 wide, which makes s about 0.4002; using
        // 0.4 would put the right edge 0.4 pixels off, far beyond the tolerance.
        const auto s = static_cast<float> (editor->getWidth()) / 2054.0f;
        SCOPED_TRACE (stored);

        // Panel point (x, y) is drawn at editor point (s x, s (y + 51)).
        const auto expectNear = [] (juce::Rectangle<float> seen, juce::Rectangle<float> expected)
        {
            EXPECT_NEAR (seen.getX(), expected.getX(), 1e-3f) << seen.toString();
            EXPECT_NEAR (seen.getY(), expected.getY(), 1e-3f) << seen.toString();
            EXPECT_NEAR (seen.getRight(), expected.getRight(), 1e-3f) << seen.toString();
            EXPECT_NEAR (seen.getBottom(), expected.getBottom(), 1e-3f) << seen.toString();
        };
        expectNear (inEditor (*editor, editor->presetBar), { 0, 0, 2054 * s, 51 * s });
        expectNear (inEditor (*editor, editor->faceplate), { 0, 51 * s, 2054 * s, 656 * s });
        expectNear (inEditor (*editor, editor->vuNeedle), { 826 * s, 218 * s, 403 * s, 215 * s });
        // Width and height are rounded separately, so the drawing may pass the bottom by a
        // fraction: at 1232x424 it ends near 424.06.
        EXPECT_LE (51.0f * s + 656.0f * s, static_cast<float> (editor->getHeight()) + 0.7f) << "rounding only";

        // Children keep their panel coordinates; only the two transforms change.
        EXPECT_EQ (editor->faceplate.getBounds(), juce::Rectangle<int> (0, 0, 2054, 656));
        EXPECT_EQ (editor->presetBar.getBounds(), juce::Rectangle<int> (0, 0, 2054, 51));
        EXPECT_EQ (editor->vuNeedle.getBounds(), Faceplate::vuWindow);
    }
}

TEST_F (EditorShell, PlacesEveryControlWithItsTitleAndTooltip)
{
    // A scale other than 1 shows that the bounds in the table are panel coordinates, which the
    // window's size does not touch.
    setStoredScale (0.7);
    auto editor = openEditor();

    struct Case
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
        juce::String title, tooltip;
    };
    const Case cases[] = {
        { &editor->gainKnob, { 425, 270, 289, 289 }, "Gain", {} },
        { &editor->peakKnob, { 1330, 269, 289, 289 }, "Peak Reduction", {} },
        { &editor->limitSwitch, { 173, 361, 184, 184 }, "Limit / Compress", "Up: Limit   Down: Compress" },
        { &editor->powerSwitch, { 1688, 375, 184, 184 }, "Power", "Power" },
        { editor->meterSelector.get(), { 1653, 137, 245, 245 }, "Meter", "Meter: Gain Reduction / Output +4 / Output +10" },
        { &editor->vuNeedle, { 826, 167, 403, 215 }, {}, {} },
        { &editor->pilotLamp, { 997, 471, 60, 60 }, {}, {} },
    };

    // An exact count catches an extra child as well as a missing one, and stops the test before
    // the loop compares the wrong components.
    ASSERT_EQ (editor->faceplate.getNumChildComponents(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.title);
        // A later child is painted over an earlier one and gets the mouse first where they
        // overlap, so reordering the additions changes behaviour even with equal bounds.
        EXPECT_EQ (editor->faceplate.getChildComponent (i), c.control) << "children in the order they lie on top";
        EXPECT_EQ (c.control->getBounds(), c.bounds);
        EXPECT_TRUE (c.control->isVisible());
        EXPECT_EQ (c.control->getTitle(), c.title);
        // Components that offer no tooltip at all are passed over here.
        if (auto* client = dynamic_cast<juce::TooltipClient*> (c.control))
        {
            EXPECT_EQ (client->getTooltip(), c.tooltip);
        }
    }

    // Editor: the panel, the strip over it, and, always on top although added
    // first and last, the tooltip window and the framework's corner resizer.
    ASSERT_EQ (editor->getNumChildComponents(), 4);
    EXPECT_EQ (editor->getChildComponent (0), &editor->faceplate);
    EXPECT_EQ (editor->getChildComponent (1), &editor->presetBar);
    EXPECT_EQ (editor->getChildComponent (2), &editor->tooltipWindow);
    EXPECT_FALSE (editor->tooltipWindow.isVisible());
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (editor->getChildComponent (3)), nullptr);

    // The chips sit in the strip's slots.
    EXPECT_EQ (editor->sidechainChip->getParentComponent(), &editor->presetBar);
    EXPECT_EQ (editor->linkChip->getParentComponent(), &editor->presetBar);
    EXPECT_LT (editor->sidechainChip->getX(), editor->linkChip->getX());
    // The tooltip is read straight after the change with no message loop in between, so the chip
    // must give the new text at once.
    editor->processorRef.parameters.getParameter ("stereoLink")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (editor->linkChip->getTooltip(), "Stereo link: OFF (dual mono). Each channel compresses on its own, with the same settings.");
    editor->processorRef.parameters.getParameter ("stereoLink")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (editor->linkChip->getTooltip(), "Stereo link: ON. One optical cell is driven by the louder side and turns both channels down together, so the stereo image holds.");

    // Knobs: double-click to the parameter's default, and the bubble on the panel.
    EXPECT_EQ (editor->gainKnob.getDoubleClickReturnValue(), 40.0);
    EXPECT_EQ (editor->peakKnob.getDoubleClickReturnValue(), 35.0);
    EXPECT_TRUE (editor->gainKnob.isDoubleClickReturnEnabled());
}

TEST_F (EditorShell, KeepsItsSizeLimitsAndAspectRatio)
{
    auto editor = openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_TRUE (editor->isResizable());
    // The minimum is rounded down, 821.6 to 821 and 282.8 to 282, while an editor opening at 0.4
    // is rounded to 822x283. The smallest opening size therefore lies inside the limits.
    EXPECT_EQ (constrainer->getMinimumWidth(), 821);
    EXPECT_EQ (constrainer->getMinimumHeight(), 282);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2054);
    EXPECT_EQ (constrainer->getMaximumHeight(), 707);
    // Divided in float first, as the exact comparison needs.
    EXPECT_EQ (constrainer->getFixedAspectRatio(), static_cast<double> (2054.0f / 707.0f));

    // Drags of the corner resizer to any size end inside the limits, at the ratio.
    for (auto request : { juce::Rectangle<int> (0, 0, 300, 100), juce::Rectangle<int> (0, 0, 5000, 300),
                          juce::Rectangle<int> (0, 0, 1111, 1111), juce::Rectangle<int> (0, 0, 4000, 4000) })
    {
        // Unlike setSize, this call goes through the constrainer, as a drag of the corner does.
        editor->setBoundsConstrained (request);
        EXPECT_GE (editor->getWidth(), 821);
        EXPECT_LE (editor->getWidth(), 2054);
        // One pixel of height is 1/707 of the full height, so this allows for whole-pixel rounding
        // and no more.
        EXPECT_NEAR (editor->getWidth() / 2054.0, editor->getHeight() / 707.0, 1.0 / 707.0) << sizeOf (*editor);
    }
}

TEST_F (EditorShell, AWindowOfAnyShapeShowsTheWholeEditorInsideIt)
{
    // Hosts that drag their own frame may hand over sizes the constrainer
    // would not allow: the drawing must still fit inside what the host shows.
    auto editor = openEditor();
    // The shapes cover both limiting sides. At 2054x300 the height decides, 300/707 or about 0.42;
    // at 1800x707 the width does, 1800/2054 or about 0.88. The size 700x240 is below the minimum
    // and must still fit.
    for (auto size : { juce::Point<int> (2054, 300), juce::Point<int> (700, 240), juce::Point<int> (1800, 707),
                       juce::Point<int> (1232, 900) })
    {
        editor->setSize (size.x, size.y);
        const auto window = editor->getLocalBounds().toFloat();
        const auto drawn = inEditor (*editor, editor->presetBar).getUnion (inEditor (*editor, editor->faceplate));
        EXPECT_LE (drawn.getRight(), window.getRight() + 0.7f) << sizeOf (*editor);
        EXPECT_LE (drawn.getBottom(), window.getBottom() + 0.7f) << sizeOf (*editor);
        // Without this, a drawing far too small would pass the two checks above. One of its edges
        // has to come within a pixel of the window's.
        EXPECT_TRUE (drawn.getRight() > window.getRight() - 1.0f || drawn.getBottom() > window.getBottom() - 1.0f)
            << "as large as fits: " << drawn.toString() << " in " << sizeOf (*editor);
    }
}

TEST_F (EditorShell, AHostSendingTheEditorItsOwnSizeStoresNoScale)
{
    // Ardour sends its window's size back once after opening; that is no resize by the
    // user, whether it is the editor's size exactly or a taller window of the same width.
    for (const auto& stored : { juce::var(), juce::var (0.25), juce::var ("0.8") })
    {
        if (stored.isVoid())
            processor->parameters.state.removeProperty (VelmoraAudioProcessorEditor::uiScaleProperty, nullptr);
        else
            setStoredScale (stored);

        const auto before = state();
        {
            auto editor = openEditor();
            const auto w = editor->getWidth(), h = editor->getHeight();
            // The taller sizes come before the exact one, so going back to the opening height is
            // tested as well. The width stays the same throughout.
            for (auto echo : { juce::Point<int> (w, h + 1), juce::Point<int> (w, h + 34), juce::Point<int> (w, h) })
                editor->setSize (echo.x, echo.y);
        }
        EXPECT_EQ (state(), before) << "stored " << stored.toString();
    }

    // A real resize still stores.
    {
        auto editor = openEditor();
        // The loop leaves the text "0.8" stored, which opens 1643 wide, so 1027 is a true change
        // of width and must replace the text with 0.5.
        editor->setSize (1027, 354);
    }
    EXPECT_EQ (static_cast<double> (processor->parameters.state.getProperty (VelmoraAudioProcessorEditor::uiScaleProperty)), 0.5);
}

TEST_F (EditorShell, AWindowOffTheAspectRatioShowsTheStripAndThePanelsEdgeInItsBands)
{
    auto editor = openEditor();
    const auto band = juce::Colour (VelmoraAudioProcessorEditor::bandColour);

    struct Case
    {
        int width, height;
        juce::Point<int> stripBand, panelBand; // a pixel in each, -1: no such band
    };
    // With nothing stored the editor opens at 1232x424, and both cases stretch one side of that.
    // At 1600x424 the drawing ends near x = 1232, so x = 1590 is in the right band: row 12 lies
    // beside the strip, which is about 31 rows high, and row 400 beside the panel. At 1232x640 the
    // drawing ends near row 424, so row 630 is in the lower band.
    const Case cases[] = {
        { 1600, 424, { 1590, 12 }, { 1590, 400 } }, // wider: a band on the right
        { 1232, 640, { -1, -1 }, { 600, 630 } },    // taller: a band below
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        editor->setSize (c.width, c.height);
        juce::Image shot (juce::Image::ARGB, c.width, c.height, true); // transparent: what nobody paints
        {
            juce::Graphics g (shot);
            editor->paintEntireComponent (g, true);
        }
        auto file = juce::File (VELMORA_ARTEFACT_DIR).getChildFile ("editor-bands-" + juce::String (c.width) + "x" + juce::String (c.height) + ".png");
        file.getParentDirectory().createDirectory();
        // A file stream opened on an existing file starts writing at its end, so an image from an
        // earlier run has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (shot, out);

        // Every seventh pixel in both directions is enough to find an unpainted band, and far
        // quicker than reading them all.
        for (int y = 0; y < c.height; y += 7)
        {
            for (int x = 0; x < c.width; x += 7)
            {
                ASSERT_EQ (shot.getPixelAt (x, y).getAlpha(), 255) << x << "," << y << " is left unpainted";
            }
        }

        // A taller window has no band beside the strip, which the table marks with -1. Where there
        // is one, the check asks for darkness rather than an exact colour.
        if (c.stripBand.x >= 0)
        {
            EXPECT_LT (shot.getPixelAt (c.stripBand.x, c.stripBand.y).getPerceivedBrightness(), 0.25f) << "the strip runs on";
        }
        EXPECT_EQ (shot.getPixelAt (c.panelBand.x, c.panelBand.y), band);
    }
}

TEST_F (EditorShell, TheMenuAndTheDialogTakeAHostsZoomButNotTheWindowsScale)
{
    // A host zooming its whole interface (Ardour's GUI scale) sets the editor's scale
    // factor, as JUCE's VST 3 wrapper does for the view's content scale.
    struct Case
    {
        double uiScale;
        float hostZoom, popupScale;
    };
    // The popup scale equals the host's zoom alone. For a window scale of 0.4 zoomed by 2 the menu
    // must report 2, not the product 0.8.
    const Case cases[] = { { 0.4, 1.0f, 1.0f }, { 0.6, 1.0f, 1.0f }, { 1.0, 1.0f, 1.0f }, { 0.4, 2.0f, 2.0f }, { 0.6, 1.5f, 1.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.uiScale) + " zoomed " + juce::String (c.hostZoom));
        setStoredScale (c.uiScale);
        auto editor = openEditor();
        editor->setScaleFactor (c.hostZoom);
        // The editor needs a window of its own on the desktop before it can take the keyboard
        // focus; the pump below gives that window time to appear.
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setWantsKeyboardFocus (true);
        pump (50);
        editor->grabKeyboardFocus(); // a menu closes itself at once when no window of the process has the focus

        editor->presetBar.showMenu();
        juce::Component* menu = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        // The menu is a desktop window of its own and not a child of the editor, so it is looked
        // up by name among the desktop's components.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->getName() == "menu")
                menu = window;
        ASSERT_NE (menu, nullptr);
        EXPECT_FLOAT_EQ (menu->getDesktopScaleFactor(), c.popupScale);
        // The menu is dismissed before the dialog opens, so that the modal component found next is
        // the dialog.
        juce::PopupMenu::dismissAllActiveMenus();

        editor->presetBar.showSaveDialog();
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_FLOAT_EQ (static_cast<juce::Component*> (dialog)->getDesktopScaleFactor(), c.popupScale);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // Cancelled popups finish through the message loop, so it runs once more before the editor
        // is destroyed at the end of the round.
        pump (30);
    }
}

TEST_F (EditorShell, ClosingMidSwingLeavesTheParametersAndTheNextEditorStartsAtRest)
{
    auto* limit = processor->parameters.getParameter ("limit");
    auto* meter = processor->parameters.getParameter ("meter");
    {
        auto editor = openEditor();
        pump (50);
        // Both calls take normalised values. For the three-way meter 1.0 is the last choice, which
        // reads back as index 2 below.
        limit->setValueNotifyingHost (1.0f);
        meter->setValueNotifyingHost (1.0f); // "Output +10"
        // One tick by hand moves the lever part of the way; waiting on the real timer could let
        // the swing finish before the editor closes.
        editor->timerCallback();
        EXPECT_GT (editor->limitSwitch.leverPos, 0.0f);
        EXPECT_LT (editor->limitSwitch.leverPos, 1.0f) << "still swinging when the window closes";
    }

    EXPECT_EQ (parameterValue ("limit"), 1.0f);
    EXPECT_EQ (parameterValue ("meter"), 2.0f);

    auto editor = openEditor();
    // A new editor must place its controls at the parameters' values right away. The lever stands
    // at 1 before any tick, and advance() returning false shows that no swing is pending.
    EXPECT_EQ (editor->limitSwitch.leverPos, 1.0f);
    EXPECT_EQ (editor->powerSwitch.leverPos, 1.0f);
    EXPECT_EQ (editor->meterSelector->getDisplayAngle(), Faceplate::selectorAngles[2]);
    EXPECT_FALSE (editor->limitSwitch.advance (0.016f));
    EXPECT_FALSE (editor->meterSelector->advance (0.016f));
}

TEST_F (EditorShell, TakesOverTheProcessorsNeedleAndReusesTheDecodedImages)
{
    // Set before the editor opens, because the editor has to start from these values instead of
    // moving towards them from a default.
    processor->needlePosition = 0.7f;
    processor->meterSequence = 41;

    auto first = openEditor();
    EXPECT_EQ (first->needlePos, 0.7f);
    // Taking over the counter too means that the reading already there does not count as a new
    // block. The lamp, in contrast, starts dark and fades in.
    EXPECT_EQ (first->seenSequence, 41);
    EXPECT_EQ (first->needleVel, 0.0f);
    EXPECT_EQ (first->lampLevel, 0.0f);
    EXPECT_TRUE (first->scaleReady);

    auto second = openEditor();
    // Equal pointers show that both editors share one set of pixels; comparing colours would also
    // accept a second decoding. The first editor stays open while the second is made.
    EXPECT_EQ (first->gainArt.cap.getPixelData(), second->gainArt.cap.getPixelData());
    EXPECT_EQ (first->faceplate.panel.getPixelData(), second->faceplate.panel.getPixelData());
    for (const auto* art : { &second->gainArt, &second->peakArt, &second->selectorArt })
        EXPECT_TRUE (art->shadow.isValid() && art->skirt.isValid() && art->cap.isValid());
    EXPECT_TRUE (second->toggleArt.nut.isValid() && second->toggleArt.shaft.isValid() && second->toggleArt.ball.isValid());
}

TEST_F (EditorShell, AnIdleEditorRepaintsNothing)
{
    // Lies over the whole panel and counts how often any part of it is painted.
    struct PaintCounter : juce::Component
    {
        PaintCounter()
        {
            // Lets the mouse through, so the overlay does not change how the controls beneath it
            // react.
            setInterceptsMouseClicks (false, false);
        }
        void paint (juce::Graphics&) override
        {
            ++paints;
        }
        int paints = 0;
    };

    auto editor = openEditor();
    PaintCounter panel, strip;
    panel.setBounds (editor->faceplate.getLocalBounds());
    strip.setBounds (editor->presetBar.getLocalBounds());
    editor->faceplate.addAndMakeVisible (panel);
    editor->presetBar.addAndMakeVisible (strip);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Starting up does repaint, so it must be over before counting begins. The checks that follow
    // prove it: the needle is within 0.001 of rest and the lamp almost fully lit.
    pump (1500); // the lamp fades in, the needle comes to rest on 0 VU
    EXPECT_GT (panel.paints, 0) << "the window was painted at all";
    EXPECT_NEAR (editor->needlePos, 1.0f, 1e-3f);
    EXPECT_GT (editor->lampLevel, 0.99f);

    panel.paints = strip.paints = 0;
    pump (1000);
    EXPECT_EQ (panel.paints, 0);
    EXPECT_EQ (strip.paints, 0);

    // A moving needle repaints; its window is all that changes on the panel.
    processor->needlePosition = 0.3f;
    // Raising the counter after writing the position imitates what a processed audio block does,
    // without running audio.
    ++processor->meterSequence;
    pump (100);
    EXPECT_GT (panel.paints, 0);
    EXPECT_EQ (strip.paints, 0);

    // The counters are locals that the editor does not own, so they are taken out before they go
    // out of scope.
    editor->faceplate.removeChildComponent (&panel);
    editor->presetBar.removeChildComponent (&strip);
}

TEST_F (EditorShell, ASettledEditorsTimerDoesNothingUntilABlockOrAParameterArrives)
{
    const auto now = []
    { return juce::Time::getMillisecondCounterHiRes(); };
    auto editor = openEditor();

    // Bounded: the lamp takes about a second to light, the needle less to come to rest.
    const auto waitUntilSettled = [&]
    {
        // Asks again after the loop instead of assuming success, so running out of the 5 seconds
        // is reported as not settled.
        for (int waited = 0; waited < 5000 && ! editor->isSettled (now()); waited += 20)
            pump (20);
        return editor->isSettled (now());
    };

    struct Trigger
    {
        const char* what;
        std::function<void()> apply;
        bool bringsANeedle = false;
    };
    // The order matters, because a trigger has to change something: power goes off before it comes
    // on again, and the meter and the lever leave positions they have held until then. Setting a
    // value already in force would give the editor nothing to do.
    const Trigger triggers[] = {
        { "a block", [&]
          {
              processor->needlePosition = 0.4f;
              ++processor->meterSequence;
          },
          true },
        { "power off", [&]
          { processor->parameters.getParameter ("power")->setValueNotifyingHost (0.0f); } },
        { "power on", [&]
          { processor->parameters.getParameter ("power")->setValueNotifyingHost (1.0f); } },
        { "the meter", [&]
          { processor->parameters.getParameter ("meter")->setValueNotifyingHost (1.0f); } },
        { "the limit lever", [&]
          { processor->parameters.getParameter ("limit")->setValueNotifyingHost (1.0f); } },
    };

    for (const auto& trigger : triggers)
    {
        SCOPED_TRACE (trigger.what);
        ASSERT_TRUE (waitUntilSettled());

        // Settled, ticks leave every display exactly where it is and ask for no paint.
        auto& recorder = velmora::test::RepaintRecorder::attachTo (editor->faceplate);
        recorder.clear(); // attaching it asks for a paint
        const auto needle = editor->needlePos, lamp = editor->lampLevel, lever = editor->limitSwitch.leverPos;
        // The ticks are made by hand with the message loop at rest, so exactly ten happen and no
        // parameter or paint message comes between them.
        for (int tick = 0; tick < 10; ++tick)
            editor->timerCallback();
        EXPECT_EQ (editor->needlePos, needle);
        EXPECT_EQ (editor->needleVel, 0.0f);
        EXPECT_EQ (editor->lampLevel, lamp);
        EXPECT_EQ (editor->limitSwitch.leverPos, lever);
        EXPECT_EQ (recorder.requests, 0);
        // The component owns the recorder, so this deletes it and the reference above must not be
        // used afterwards. The next round attaches a new one.
        editor->faceplate.setCachedComponentImage (nullptr);

        trigger.apply();
        // Checked before any tick or message, so the change must be visible to isSettled() at
        // once; otherwise a timer relying on it could sleep through the change.
        EXPECT_FALSE (editor->isSettled (now()));
        editor->timerCallback();
        if (trigger.bringsANeedle)
        {
            // Exact equality after a single tick: a block's position is taken as it is, not
            // approached in steps.
            EXPECT_EQ (editor->needlePos, 0.4f) << "the block's needle is shown";
        }
    }

    EXPECT_TRUE (waitUntilSettled());
}
