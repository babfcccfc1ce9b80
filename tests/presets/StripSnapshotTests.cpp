#include "tests/presets/StripFixture.h"

#include "editor/VelmoraAudioProcessorEditor.h"
#include "tests/support/ComponentSnapshot.h"

// Pictures of the strip as the editor shows it, for looking at, with a few
// probes where the drawing is specified.
class StripSnapshots : public StripFixture
{
protected:
    void snap (const juce::String& state)
    {
        for (const auto scale : { 0.4f, 0.6f, 1.0f })
            velmora::test::savePng (velmora::test::snapshot (bar(), scale),
                                    "strip-" + state + "-" + juce::String (scale, 1));
    }

    void hover (juce::Point<int> at)
    {
        const auto position = at.toFloat();
        bar().mouseMove (mouseAt (bar(), position, position));
    }
};

TEST_F (StripSnapshots, NewInstanceWithChips)
{
    addChips();
    snap ("init");

    const auto image = velmora::test::snapshot (bar(), 1.0f);
    // No modified mark: the name area right of "Init" is the field's dark fill.
    EXPECT_LT (velmora::test::brightnessAt (image, 990, 25), 0.1f);
    // Link is on by default: its ON segment is filled.
    const auto on = image.getPixelAt (linkChip->getRight() - 40, 25);
    EXPECT_EQ (on, juce::Colour (0xFF2B3B4B)) << on.toString();
}

TEST_F (StripSnapshots, ModifiedUserPresetWithAKeyArrivingAndTheFieldHovered)
{
    addChips();
    ASSERT_TRUE (processor().presetManager.saveUser ("My Vocal"));
    setPlain (processor(), "gain", 63.0f);
    bar().timerCallback();
    keyArriving = true;
    keyLevelDb = -8.0f;
    click (*sidechainChip, { 215.0f, 18.0f });
    sidechainChip->timerCallback();
    hover (bar().getFieldArea().getCentre());
    snap ("user-modified-key");

    ASSERT_TRUE (bar().isShownModified());
    const auto image = velmora::test::snapshot (bar(), 1.0f);
    // The dot: green at full strength, at the centre of the chip's left end (below its highlight).
    const auto dot = image.getPixelAt (sidechainChip->getX() + 18, sidechainChip->getY() + 20);
    EXPECT_GT (dot.getGreen(), 200) << dot.toString();
    EXPECT_LT (dot.getBlue(), 140) << dot.toString();
}

TEST_F (StripSnapshots, FactoryPresetWithoutKeyAndAPressedSaveButton)
{
    addChips();
    ASSERT_TRUE (processor().presetManager.load (23)); // "Mix Bus Glue", Mix & Master
    bar().timerCallback();
    parameter (processor(), "scExternal").setValueNotifyingHost (1.0f);
    parameter (processor(), "stereoLink").setValueNotifyingHost (0.0f);
    for (int i = 0; i < 13; ++i)
        sidechainChip->timerCallback(); // amber near the top of its breath
    hover (bar().getSaveArea().getCentre());
    bar().mouseDown (mouseAt (bar(), bar().getSaveArea().getCentre().toFloat(), bar().getSaveArea().getCentre().toFloat()));
    snap ("factory-nokey-pressed");

    const auto image = velmora::test::snapshot (bar(), 1.0f);
    const auto dot = image.getPixelAt (sidechainChip->getX() + 18, sidechainChip->getY() + 20);
    EXPECT_GT (dot.getRed(), dot.getBlue() + 60) << "amber: " << dot.toString();
}

TEST_F (StripSnapshots, LongNameWithoutSlots)
{
    ASSERT_TRUE (processor().presetManager.saveUser ("An extremely long preset name that cannot fit into the field at all"));
    setPlain (processor(), "peak", 80.0f);
    bar().timerCallback();
    hover (bar().getNextArea().getCentre());
    snap ("long-name-no-slots");

    // The mark is the last bright run along the field's middle row, before
    // the drop-down area; the cut name's ellipsis must not run in under it.
    const auto image = velmora::test::snapshot (bar(), 1.0f);
    const auto field = bar().getFieldArea();
    const auto s = 51.0f / 54.0f;
    const auto middle = field.getCentreY();
    auto x = juce::roundToInt ((float)field.getRight() - 24.0f * s - 22.0f * s);
    while (x > field.getCentreX() && velmora::test::brightnessAt (image, x, middle) < 0.45f)
        --x;
    const auto markRight = x;
    while (x > field.getCentreX() && velmora::test::brightnessAt (image, x, middle) >= 0.45f)
        --x;
    const auto markLeft = x + 1;
    ASSERT_GE (markRight - markLeft + 1, 4) << "a mark about 6 px wide";

    for (int column = markLeft - 2; column <= markRight + 2; ++column)
        for (int row = middle + 4; row < field.getBottom() - 4; ++row)
            EXPECT_LT (velmora::test::brightnessAt (image, column, row), 0.3f) << "text under the mark at " << column << ", " << row;
}

// The menu and the dialog in the editor's colours.
class StripPopupSnapshots : public StripSnapshots
{
protected:
    void SetUp() override
    {
        StripSnapshots::SetUp();
        lookAndFeel.applyColourScheme();
        bar().setLookAndFeel (&lookAndFeel);
    }

    void TearDown() override
    {
        closeAllModals();
        if (strip != nullptr)
            strip->setLookAndFeel (nullptr);
        StripSnapshots::TearDown();
    }

    VelmoraAudioProcessorEditor::LookAndFeel lookAndFeel;
};

TEST_F (StripPopupSnapshots, TheMenuAndTheSaveDialog)
{
    ASSERT_TRUE (processor().presetManager.saveUser ("My Vocal"));
    showInWindow (bar());
    bar().showMenu();
    auto* menu = openMenu(); // before another test's window can take the focus and close it
    ASSERT_NE (menu, nullptr);
    const auto menuImage = velmora::test::snapshot (*menu, 1.0f);
    velmora::test::savePng (menuImage, "strip-menu");
    // The menu takes the editor's dark background.
    EXPECT_LT (velmora::test::brightnessAt (menuImage, 3, menuImage.getHeight() / 2), 0.2f);
    closeAllModals();

    bar().showSaveDialog();
    auto* dialog = openAlert();
    ASSERT_NE (dialog, nullptr);
    velmora::test::savePng (velmora::test::snapshot (*dialog, 1.0f), "strip-save-dialog");

    // A failed save's alert.
    ASSERT_TRUE (presetFolder().moveFileTo (home.getChildFile ("moved")));
    ASSERT_TRUE (presetFolder().replaceWithText ("not a folder"));
    dialog->getTextEditor ("name")->setText ("Anything");
    dialog->triggerButtonClick ("Save");
    pumpUntil ([]
               { return openAlert() != nullptr && openAlert()->getName() == "Preset Not Saved"; });
    ASSERT_NE (openAlert(), nullptr);
    velmora::test::savePng (velmora::test::snapshot (*openAlert(), 1.0f), "strip-save-failed");
}
