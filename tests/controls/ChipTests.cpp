/*
 * Drives a side-chain chip and a link chip through synthetic clicks, parameter changes and timer
 * ticks, then checks the state they report, the events the host received, the pixels drawn and the
 * areas repainted. Both are laid out 38 px high before each test, which makes the fixed
 * coordinates valid. Host events pile up in one recorder that heardAbout reads and empties, so a
 * test empties it after preparing a state and before the click it observes.
 */
#include "tests/presets/StripFixture.h"

#include "controls/ChipDrawing.h"
#include "tests/support/ComponentSnapshot.h"

#include <cmath>

namespace
{
    using RectF = juce::Rectangle<float>;

    constexpr juce::uint32 dotOff = 0xFF2A333C;
    constexpr juce::uint32 green = 0xFF53E06A;
    constexpr juce::uint32 amber = 0xFFE0A030;

    // Channel-wise distance, so anti-aliasing and rounding may differ by a step or two.
    int distance (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
    }
} // namespace

class Chips : public StripFixture
{
protected:
    void SetUp() override
    {
        StripFixture::SetUp();
        processor().addListener (&notifications);
        sidechainChip = makeSidechainChip();
        linkChip = makeLinkChip();
        sidechainChip->setSize (velmora::SidechainChip::widthFor (38), 38);
        linkChip->setSize (velmora::LinkChip::widthFor (38), 38);
    }

    void TearDown() override
    {
        // The processor holds a plain pointer to the recorder, so it is removed while both still
        // exist, before the base tears down.
        processor().removeListener (&notifications);
        StripFixture::TearDown();
    }

    int indexOf (const char* id)
    {
        return parameter (processor(), id).getParameterIndex();
    }

    // What the host heard about one parameter, e.g. "begin change(1) end".
    juce::String heardAbout (const char* id)
    {
        juce::StringArray heard;
        for (const auto& e : notifications.events)
            if (e.index == indexOf (id))
                heard.add (e.kind == HostNotifications::Event::gestureBegin ? "begin"
                           : e.kind == HostNotifications::Event::gestureEnd ? "end"
                                                                            : "change(" + juce::String (e.value) + ")");
        // Events of other parameters are dropped here too, so a second call finds nothing,
        // whatever its id.
        notifications.events.clear();
        return heard.joinIntoString (" ");
    }

    // The dot's own colour, below its highlight.
    juce::Colour dotColour()
    {
        const auto image = velmora::test::snapshot (*sidechainChip, 1.0f);
        return image.getPixelAt (19, 21);
    }

    HostNotifications notifications;
};

TEST_F (Chips, WidthsFollowTheHeight)
{
    struct Case
    {
        int height, sidechain, link;
    };
    // The widths fit 6.4 and 6.9 times the height, rounded: 38 gives 243.2 and 262.2, and 15 gives
    // 96 and 103.5, which goes up to 104.
    const Case cases[] = { { 38, 243, 262 }, { 36, 230, 248 }, { 15, 96, 104 }, { 0, 0, 0 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (velmora::SidechainChip::widthFor (c.height), c.sidechain) << c.height;
        EXPECT_EQ (velmora::LinkChip::widthFor (c.height), c.link) << c.height;
    }
}

TEST_F (Chips, SegmentsSitAtTheRightEndAt38Pixels)
{
    // 46 x 28, the right one 51 px from the right edge, the left one 99 px.
    EXPECT_EQ (velmora::chip::segmentArea (243.0f, 38.0f, false), RectF (144.0f, 5.0f, 46.0f, 28.0f));
    EXPECT_EQ (velmora::chip::segmentArea (243.0f, 38.0f, true), RectF (192.0f, 5.0f, 46.0f, 28.0f));
    EXPECT_EQ (velmora::chip::segmentArea (262.0f, 38.0f, false), RectF (163.0f, 5.0f, 46.0f, 28.0f));
    EXPECT_EQ (velmora::chip::segmentArea (262.0f, 38.0f, true), RectF (211.0f, 5.0f, 46.0f, 28.0f));

    // The selected segment is filled; the other shows the body through.
    const auto image = velmora::test::snapshot (*sidechainChip, 1.0f);
    velmora::test::savePng (image, "chip-sidechain-off-38");
    // OFF covers x 144 to 190 and EXT 192 to 238, so 150 and 198 lie 6 px inside their segments
    // and 191 in the gap.
    EXPECT_LT (distance (image.getPixelAt (150, 19), juce::Colour (0xFF2B3B4B)), 3) << "OFF is selected";
    EXPECT_LT (distance (image.getPixelAt (198, 19), juce::Colour (0xFF0B1015)), 3);
    EXPECT_LT (distance (image.getPixelAt (191, 19), juce::Colour (0xFF0B1015)), 3) << "the gap between the segments";
}

// A click on a segment selects it; elsewhere on the chip it toggles. Left and top edges belong to
// a segment but the right edge does not: (144, 5) selects OFF, while x = 190 toggles off to
// external. A release beyond the chip, such as y = 40 at a height of 38, cancels the click.
TEST_F (Chips, AClickSelectsItsSegmentOrTogglesAndSendsOneGesturePerChange)
{
    struct Case
    {
        const char* what;
        juce::Point<float> down, up;
        bool before, after;
    };
    // At 243 x 38: OFF spans x 144..190, EXT 192..238.
    const Case cases[] = {
        { "EXT while external", { 200, 19 }, { 200, 19 }, true, true },
        { "OFF while off", { 150, 19 }, { 150, 19 }, false, false },
        { "EXT while off", { 200, 19 }, { 200, 19 }, false, true },
        { "OFF while external", { 144, 5 }, { 144, 5 }, true, false },
        { "right edge of OFF", { 190, 19 }, { 190, 19 }, false, true },
        { "bottom edge of EXT", { 200, 33 }, { 200, 33 }, false, true },
        { "label", { 80, 19 }, { 80, 19 }, false, true },
        { "label while external", { 80, 19 }, { 80, 19 }, true, false },
        { "dot", { 19, 19 }, { 19, 19 }, true, false },
        { "released outside", { 200, 19 }, { 200, 40 }, false, false },
        { "released left of the chip", { 80, 19 }, { -1, 19 }, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Preparing the state this way makes host events of its own; the heardAbout call below
        // discards them, its result unused.
        parameter (processor(), "scExternal").setValueNotifyingHost (c.before ? 1.0f : 0.0f);
        ASSERT_EQ (sidechainChip->isExternal(), c.before);
        heardAbout ("scExternal");

        click (*sidechainChip, c.down, c.up);

        EXPECT_EQ (sidechainChip->isExternal(), c.after);
        EXPECT_EQ (plain (processor(), "scExternal"), c.after ? 1.0f : 0.0f);
        // Choosing what is already selected must not even open an empty gesture. A real change is
        // exactly one begin, one value and one end.
        EXPECT_EQ (heardAbout ("scExternal"), c.after == c.before ? "" : juce::String ("begin change(") + (c.after ? "1" : "0") + ") end");
    }
}

// x = 210 falls into the gap between the segments, 209 to 211, and toggles like the label at 100;
// counted as ON, it would have stayed linked.
TEST_F (Chips, TheLinkChipFollowsTheSameClickRules)
{
    struct Case
    {
        float x;
        bool before, after;
    };
    // At 262 x 38: OFF spans x 163..209, ON 211..257.
    const Case cases[] = {
        { 220, true, true },
        { 170, false, false },
        { 170, true, false },
        { 220, false, true },
        { 100, true, false },
        { 100, false, true },
        { 210, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        parameter (processor(), "stereoLink").setValueNotifyingHost (c.before ? 1.0f : 0.0f);
        heardAbout ("stereoLink");
        click (*linkChip, { c.x, 19.0f });
        EXPECT_EQ (linkChip->isLinked(), c.after);
        EXPECT_EQ (heardAbout ("stereoLink"), c.after == c.before ? "" : juce::String ("begin change(") + (c.after ? "1" : "0") + ") end");
    }
}

TEST_F (Chips, TooltipsExplainTheState)
{
    EXPECT_EQ (sidechainChip->getTooltip(), velmora::SidechainChip::offTooltip);
    EXPECT_TRUE (velmora::SidechainChip::offTooltip.startsWith ("Side-chain: OFF. "));
    click (*sidechainChip, { 200, 19 });
    EXPECT_EQ (sidechainChip->getTooltip(), velmora::SidechainChip::externalTooltip);
    EXPECT_TRUE (velmora::SidechainChip::externalTooltip.startsWith ("Side-chain: EXTERNAL. "));

    // The link chip follows the parameter from any side; the default is linked.
    EXPECT_EQ (linkChip->getTooltip(), linkOnText);
    parameter (processor(), "stereoLink").setValueNotifyingHost (0.0f);
    EXPECT_EQ (linkChip->getTooltip(), linkOffText);
    click (*linkChip, { 220, 19 });
    EXPECT_EQ (linkChip->getTooltip(), linkOnText);
}

TEST_F (Chips, KeyLevelMapsFromMinus60ToMinus12Decibels)
{
    struct Case
    {
        float db, n;
    };
    // The level's share of a 48 dB range, clamped: -36 dB is 24 above the bottom, so 24 / 48 =
    // 0.5; -24 dB gives 36 / 48 = 0.75.
    const Case cases[] = { { -120.0f, 0.0f }, { -60.0f, 0.0f }, { -36.0f, 0.5f }, { -24.0f, 0.75f }, { -12.0f, 1.0f }, { 6.0f, 1.0f } };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (velmora::SidechainChip::normalisedLevel (c.db), c.n) << c.db;

        // Through the timer: the flash rises at once to n.
        auto chip = makeSidechainChip();
        // A new chip for each level carries no flash over from the one before.
        keyLevelDb = c.db;
        chip->timerCallback();
        EXPECT_FLOAT_EQ (chip->getFlash(), c.n) << c.db;
    }
}

TEST_F (Chips, TheDotIsGreenWithAKeyAmberWithoutAndGreyWhenNotExternal)
{
    // A loud key while the chip is off: grey, whatever the key does.
    keyArriving = true;
    keyLevelDb = -6.0f;
    sidechainChip->timerCallback();
    EXPECT_LT (distance (dotColour(), juce::Colour (dotOff)), 3);

    // No tick follows this click, so the full green comes from the tick made while the chip was
    // off: the flash is kept up to date in that state, though not shown.
    click (*sidechainChip, { 200, 19 });
    ASSERT_TRUE (sidechainChip->isExternal());
    EXPECT_LT (distance (dotColour(), juce::Colour (green)), 3) << "full green at -12 dBFS and louder";

    // The key stops but is still reported present: the flash decays by 15 %
    // a tick and the dot never drops below 0.35.
    keyLevelDb = -120.0f;
    // From a full flash, tick 2 leaves 0.85 * 0.85 = 0.7225 and tick 6 about 0.377, both above the
    // floor. At tick 7 it would be 0.321, so the floor holds from there on, which tick 40 checks.
    for (int tick = 1; tick <= 40; ++tick)
    {
        sidechainChip->timerCallback();
        if (tick == 2 || tick == 6 || tick == 40)
        {
            const auto p = std::max (0.35f, std::pow (0.85f, (float)tick));
            EXPECT_LT (distance (dotColour(), juce::Colour (green).interpolatedWith (juce::Colour (dotOff), 1.0f - p)), 3) << tick;
        }
    }

    // Once the flag drops, amber breathing: sin(phase) * 0.25 + 0.55, 0.12 rad a tick.
    keyArriving = false;
    for (int tick = 1; tick <= 26; ++tick)
    {
        sidechainChip->timerCallback();
        if (tick == 1 || tick == 13 || tick == 26)
        {
            // The phase also advances while the dot is grey or green, so the one tick while off
            // and the 40 green ones count: an extra tick earlier would shift the result. Tick 1
            // gives sin(5.04) and p of about 0.31, near the dimmest; tick 26 gives about 0.80,
            // near the brightest.
            const auto phase = 0.12 * (41 + tick);
            const auto p = (float)(std::sin (phase) * 0.25 + 0.55);
            EXPECT_LT (distance (dotColour(), juce::Colour (amber).interpolatedWith (juce::Colour (dotOff), 1.0f - p)), 3) << tick;
        }
    }
}

TEST_F (Chips, WhileOffTheSideChainChipIsNotRepaintedByItsTimer)
{
    // A component that is not visible passes no repaints on, so a count of zero would prove
    // nothing.
    sidechainChip->setVisible (true);
    auto& repaints = RepaintCounter::attachTo (*sidechainChip);
    keyArriving = true;
    keyLevelDb = -10.0f;

    pump (400); // about twelve ticks
    EXPECT_EQ (repaints.areas.size(), 0u);

    parameter (processor(), "scExternal").setValueNotifyingHost (1.0f);
    // Drops what the parameter change itself repainted, leaving the four repaints awaited to the
    // timer. The key stays at -10 dBFS, so they do not depend on a changing level.
    repaints.areas.clear();
    EXPECT_TRUE (pumpUntil ([&]
                            { return repaints.areas.size() >= 4; }))
        << "external: the dot animates";
}

TEST_F (Chips, HoverAndChangesRepaintTheChipAndNothingElseDoes)
{
    for (juce::Component* chip : { static_cast<juce::Component*> (sidechainChip.get()), static_cast<juce::Component*> (linkChip.get()) })
    {
        chip->setVisible (true);
        auto& repaints = RepaintCounter::attachTo (*chip);
        const auto at = juce::Point<float> (60, 19);
        chip->mouseEnter (mouseAt (*chip, at, at));
        EXPECT_EQ (repaints.areas.size(), 1u);
        chip->mouseExit (mouseAt (*chip, at, at));
        EXPECT_EQ (repaints.areas.size(), 2u);

        // A click on the selected segment changes nothing on screen either.
        const auto right = juce::Point<float> ((float)chip->getWidth() - 20.0f, 19.0f);
        // 20 px from the right edge is x = 223 or 242, inside the right segment of either chip.
        // This first click makes sure that segment is selected, whatever the state before; only
        // the second one is measured.
        click (*chip, right);
        repaints.areas.clear();
        click (*chip, right);
        EXPECT_EQ (repaints.areas.size(), 0u);
    }
}
