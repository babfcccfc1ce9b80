/*
 * Drives a preset bar with parameter changes and simulated mouse input, then compares the name,
 * category and modified mark it shows with the preset manager behind it. The bar picks up outside
 * changes by polling, so a test either pumps the message loop until an expected state appears, or
 * pumps for a fixed time to show that nothing happens. Clicks on the bar are aimed at the centres
 * of the zones it reports itself, so they follow its layout.
 */
#include "tests/presets/StripFixture.h"

class PresetBarDisplay : public StripFixture
{
protected:
    // Converts to float before halving, so an odd width keeps its half pixel: a zone 5 wide
    // starting at 0 gives 2.5, not 2.
    juce::Point<float> centreOf (juce::Rectangle<int> zone)
    {
        return zone.toFloat().getCentre();
    }
};

TEST_F (PresetBarDisplay, ANewInstanceShowsInitWithoutTheModifiedMark)
{
    auto& b = bar();
    EXPECT_EQ (b.getShownCategory(), "Init");
    EXPECT_EQ (b.getShownName(), "Init");
    EXPECT_FALSE (b.isShownModified());
}

TEST_F (PresetBarDisplay, OnlyParametersThatPresetsCoverShowTheMarkWithinOnePoll)
{
    struct Case
    {
        const char* id;
        float plainValue;
        bool marked;
    };
    // Gain runs 0..100, so the 1e-4 normalised threshold is 0.01.
    const Case cases[] = {
        { "gain", 40.02f, true },
        { "gain", 40.005f, false },
        { "peak", 60.0f, true },
        { "limit", 1.0f, true },
        { "power", 0.0f, false },
        { "meter", 2.0f, false },
        { "scExternal", 1.0f, false },
        { "stereoLink", 0.0f, false },
    };

    // Init holds gain 40, so 40.02 is 0.0002 away in normalised terms, twice the threshold, while
    // 40.005 is only 0.00005 away and must stay unmarked.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.plainValue));
        // A new processor and bar per case keep one case's mark from satisfying the next. The bar
        // is declared second, so it is destroyed while the manager it was built on still exists.
        auto p = makeProcessor();
        velmora::PresetBar b (p->presetManager);
        ASSERT_FALSE (b.isShownModified());

        setPlain (*p, c.id, c.plainValue);
        // An expected mark ends the wait as soon as it shows; an absent one can only be shown by
        // letting enough polls pass.
        if (c.marked)
            pumpUntil ([&b]
                       { return b.isShownModified(); });
        else
            pump (300); // three polls

        EXPECT_EQ (b.isShownModified(), c.marked);
        EXPECT_EQ (b.getShownName(), "Init");
    }
}

TEST_F (PresetBarDisplay, ClickingTheChipsNeverMarksThePresetModified)
{
    addChips();
    click (*sidechainChip, { 215.0f, 18.0f }); // EXT
    click (*linkChip, { 170.0f, 18.0f });      // OFF
    pump (300);

    // These two checks prove that the clicks reached the parameters; without them an unmodified
    // bar would also pass when the clicks missed.
    EXPECT_EQ (plain (processor(), "scExternal"), 1.0f);
    EXPECT_EQ (plain (processor(), "stereoLink"), 0.0f);
    EXPECT_FALSE (bar().isShownModified());
}

TEST_F (PresetBarDisplay, ArrowsStepThroughTheCatalogueAndWrapAround)
{
    struct Case
    {
        std::vector<const char*> userPresets;
        int clicks; // negative: previous arrow
        const char* expected;
    };
    const Case cases[] = {
        { {}, -1, "Fader Rider" },
        { {}, 1, "Lead Vocal Classic" },
        { {}, 31, "Init" },
        { { "Alpha", "Beta" }, -1, "Beta" },
        { { "Alpha", "Beta" }, -2, "Alpha" },
        { { "Alpha", "Beta" }, 31, "Alpha" },
        { { "Alpha", "Beta" }, 33, "Init" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.clicks) + " clicks, " + juce::String ((int)c.userPresets.size()) + " user presets");
        // The folder must be emptied before the processor is built, because a new instance lists
        // what it finds there.
        presetFolder().deleteRecursively();
        auto p = makeProcessor();
        for (auto* name : c.userPresets)
            ASSERT_TRUE (p->presetManager.saveUser (name));
        // Saving makes the new preset current, so Init is loaded again to start at index 0. With
        // two user presets the catalogue has 33 entries: one step back lands on 32, Beta, and 33
        // steps forward return to Init.
        ASSERT_TRUE (p->presetManager.load (0));

        velmora::PresetBar b (p->presetManager);
        const auto arrow = centreOf (c.clicks < 0 ? b.getPreviousArea() : b.getNextArea());
        for (int i = 0; i < std::abs (c.clicks); ++i)
            click (b, arrow);

        EXPECT_EQ (currentName (*p), c.expected);
        EXPECT_EQ (b.getShownName(), c.expected) << "the bar polls right after its own action";
    }
}

TEST_F (PresetBarDisplay, APressReleasedOnAnotherZoneDoesNothing)
{
    auto& b = bar();
    struct Case
    {
        juce::Rectangle<int> from, to;
    };
    const Case cases[] = {
        { b.getNextArea(), b.getSaveArea() },
        { b.getPreviousArea(), b.getFieldArea() },
        { b.getFieldArea(), b.getNextArea() },
        { b.getSaveArea(), juce::Rectangle<int> (5, 5, 10, 10) },
    };

    for (const auto& c : cases)
    {
        click (b, centreOf (c.from), centreOf (c.to));
        // Gives a menu or dialog that opens asynchronously time to appear before the checks look
        // for it.
        pump (30);
        EXPECT_EQ (processor().presetManager.getCurrentIndex(), 0);
        EXPECT_EQ (openAlert(), nullptr) << "no save dialog";
        // The call returns true if a menu was open and closes it as well, so a failing case leaves
        // no menu over the next one.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false) << "no menu";
    }
}

TEST_F (PresetBarDisplay, ItRepaintsOnlyWhenWhatItShowsChanges)
{
    auto& b = bar();
    // JUCE ignores repaint requests of a hidden component, so the counts would stay at zero
    // without this.
    b.setVisible (true);
    auto& repaints = RepaintCounter::attachTo (b);

    pump (450); // four polls with nothing new
    EXPECT_EQ (repaints.areas.size(), 0u);

    setPlain (processor(), "gain", 70.0f);
    pumpUntil ([&]
               { return ! repaints.areas.empty(); });
    EXPECT_EQ (repaints.areas.size(), 1u) << "the mark appears";
    EXPECT_TRUE (b.isShownModified());

    repaints.areas.clear();
    const auto field = b.getFieldArea().getCentre().toFloat();
    // The first move enters the field and accounts for the single repaint; the second is 5 pixels
    // further right in the same zone and must add none.
    b.mouseMove (mouseAt (b, field, field));
    b.mouseMove (mouseAt (b, field + juce::Point<float> (5, 0), field));
    EXPECT_EQ (repaints.areas.size(), 1u) << "moving within a zone changes nothing";

    // The chips repaint their own bounds only, and the side-chain chip only while external.
    addChips();
    repaints.areas.clear();
    // The key level is set while the side-chain is still internal, so the zero count below comes
    // from the parameter and not from a missing signal.
    keyArriving = true;
    keyLevelDb = -20.0f;
    pump (300);
    EXPECT_EQ (repaints.areas.size(), 0u) << "nothing moves while the side-chain is off";

    parameter (processor(), "scExternal").setValueNotifyingHost (1.0f);
    // Drops whatever the switch itself repainted, so the areas awaited next come from the running
    // display.
    repaints.areas.clear();
    EXPECT_TRUE (pumpUntil ([&]
                            { return repaints.areas.size() >= 4; }));
    for (const auto& area : repaints.areas)
        EXPECT_EQ (area, sidechainChip->getBounds());
}
