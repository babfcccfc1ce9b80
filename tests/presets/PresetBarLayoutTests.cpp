/*
 * Pins the pixel layout of the preset bar: where its zones lie at several sizes, which points hit
 * them, and where the two optional slots go. Lengths scale with the height, s being height / 54,
 * and are rounded before they are placed, so the expected numbers are exact integers. The tests
 * that do not resize the bar rely on its own size of 2054 by 51.
 */
#include "tests/presets/StripFixture.h"

#include "ui/Style.h"

namespace
{
    using Rect = juce::Rectangle<int>;
}

class PresetBarLayout : public StripFixture
{
};

TEST_F (PresetBarLayout, ZonesAtTheEditorsSizeMatchTheWorkedExample)
{
    auto& b = bar();
    ASSERT_EQ (b.getBounds(), Rect (0, 0, 2054, 51)) << "the bar sizes itself";

    // Here s is 51 / 54, so the field is 400 * s = 377.8, rounded to 378 wide, and 38 * s = 35.9,
    // rounded to 36 high. Centred, that gives (2054 - 378) / 2 = 838 and (51 - 36) / 2 = 7 with
    // the half dropped.
    EXPECT_EQ (b.getFieldArea(), Rect (838, 7, 378, 36));
    EXPECT_EQ (b.getPreviousArea(), Rect (789, 5, 42, 40));
    EXPECT_EQ (b.getNextArea(), Rect (1223, 5, 42, 40));
    EXPECT_EQ (b.getSaveArea(), Rect (1286, 9, 94, 32));
}

TEST_F (PresetBarLayout, ZonesFollowTheHeight)
{
    // s = H / 54; R(v) rounds v * s to the nearest integer.
    struct Case
    {
        int width, height;
        Rect field, previous, next, save;
    };
    const Case cases[] = {
        // s = 1: every length as given.
        { 2054, 54, { 827, 8, 400, 38 }, { 775, 6, 44, 42 }, { 1235, 6, 44, 42 }, { 1301, 10, 100, 34 } },
        // s = 0.5, odd width and height: halves truncate (1027 / 2 = 513, 19 / 2 = 9).
        { 1027, 27, { 413, 4, 200, 19 }, { 387, 3, 22, 21 }, { 617, 3, 22, 21 }, { 650, 5, 50, 17 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        bar().setSize (c.width, c.height);
        EXPECT_EQ (bar().getFieldArea(), c.field);
        EXPECT_EQ (bar().getPreviousArea(), c.previous);
        EXPECT_EQ (bar().getNextArea(), c.next);
        EXPECT_EQ (bar().getSaveArea(), c.save);
    }
}

TEST_F (PresetBarLayout, ZonesAreHitFromTheirLeftAndTopEdgesAndNotPastTheirRightAndBottomEdges)
{
    auto& b = bar();
    struct Case
    {
        juce::Point<int> at;
        int zone;
    };
    // A zone covers its left and top edges but not x + width or y + height. The previous arrow
    // starts at 789 and is 42 wide, so 830 is its last column and 831 lies in the gap before the
    // field.
    const Case cases[] = {
        { { 789, 5 }, velmora::PresetBar::previousZone },
        { { 830, 44 }, velmora::PresetBar::previousZone },
        { { 831, 20 }, velmora::PresetBar::noZone },
        { { 789, 45 }, velmora::PresetBar::noZone },
        { { 838, 7 }, velmora::PresetBar::fieldZone },
        { { 1215, 42 }, velmora::PresetBar::fieldZone },
        { { 1216, 20 }, velmora::PresetBar::noZone },
        { { 1223, 5 }, velmora::PresetBar::nextZone },
        { { 1264, 44 }, velmora::PresetBar::nextZone },
        { { 1286, 9 }, velmora::PresetBar::saveZone },
        { { 1379, 40 }, velmora::PresetBar::saveZone },
        { { 1380, 20 }, velmora::PresetBar::noZone },
        { { 10, 25 }, velmora::PresetBar::noZone },
    };

    for (const auto& c : cases)
        EXPECT_EQ (b.zoneAt (c.at), c.zone) << c.at.toString();
}

TEST_F (PresetBarLayout, SlotsSitBesideTheTitleAndAtTheRightEdge)
{
    auto& b = bar();
    EXPECT_EQ (b.getTitleText(), juce::String (juce::CharPointer_UTF8 ("VELMORA  \xc2\xb7  PRESETS")));

    addChips();

    EXPECT_EQ (b.getTitleText(), "VELMORA") << "a left slot replaces the suffix";

    // The left slot starts 26s after the title's end, which is 40s from the edge.
    const auto s = 51.0f / 54.0f;
    const auto titleWidth = velmora::strip::titleFont (s).getStringWidthFloat ("VELMORA");
    const auto leftX = juce::roundToInt (26.0f * s + 40.0f * s + titleWidth);

    EXPECT_EQ (sidechainChip->getParentComponent(), &b);
    EXPECT_TRUE (sidechainChip->isVisible());
    EXPECT_EQ (sidechainChip->getBounds(), Rect (leftX, 7, 230, 36));
    EXPECT_EQ (linkChip->getParentComponent(), &b);
    // The right slot is placed from its right edge, at 2054 - 25 = 2029, so a wider chip grows to
    // the left.
    EXPECT_EQ (linkChip->getBounds(), Rect (2029 - 248, 7, 248, 36));

    // The left chip ends well before the previous arrow.
    EXPECT_LT (sidechainChip->getRight(), b.getPreviousArea().getX());
}

TEST_F (PresetBarLayout, ASlotWithoutAWidthFunctionIsSixTimesItsHeight)
{
    juce::Component plain;
    bar().setRightSlot (&plain, nullptr);
    // With no width function the height decides: 6 * 36 = 216, ending at the same right edge of
    // 2029.
    EXPECT_EQ (plain.getBounds(), Rect (2029 - 216, 7, 216, 36));
    EXPECT_EQ (bar().getTitleText().contains ("PRESETS"), true) << "the right slot leaves the title alone";
}
