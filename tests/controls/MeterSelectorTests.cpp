/*
 * Checks a three-position rotary selector from input to parameter to drawing. Each test builds a
 * SelectorOnPanel, acts on it by mouse, wheel, key, accessibility action or host change, then
 * compares the parameter's position and the gesture counts with what that input should cause.
 * Positions 0, 1 and 2 sit at 0, +40 and -48 degrees, so the clockwise order is 2, 0, 1; clicks
 * cycle in numeric order, while wheel and arrow keys step clockwise or back and stop at the ends.
 * The pointer's glide moves only when a test calls advance, which keeps its timing exact. The
 * drawing tests measure the painted pointer and the focus ring in snapshots.
 */
#include "controls/MeterSelector.h"
#include "ui/Faceplate.h"
#include "tests/controls/ControlsTestKit.h"
#include "tests/controls/PointerProbe.h"
#include "tests/support/ComponentSnapshot.h"
#include "tests/support/RepaintRecorder.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace controlstest;

namespace
{
    // Where the editor puts the selector: the square around the art's pivot.
    const juce::Rectangle<int> selectorBounds { 1653, 137, 245, 245 };
    // The middle of the 245 px square, (1775.5, 259.5). It is the reference for mouse positions;
    // the art's own pivot is about 0.4 px away and serves the drawing tests.
    const juce::Point<double> selectorCentre { 1653.0 + 122.5, 137.0 + 122.5 };

    // The index is 9 px left of the pivot and 79 above it: about 79.5 px out, at a bearing of
    // about -6.5 degrees.
    PhotoKnobArt selectorArt()
    {
        PhotoKnobArt art;
        art.shadow = juce::ImageCache::getFromMemory (BinaryData::sel_shadow_png, BinaryData::sel_shadow_pngSize);
        art.skirt = juce::ImageCache::getFromMemory (BinaryData::sel_skirt_png, BinaryData::sel_skirt_pngSize);
        art.cap = juce::ImageCache::getFromMemory (BinaryData::sel_cap_png, BinaryData::sel_cap_pngSize);
        art.shadowPos = { 1659.0f, 143.0f };
        art.skirtPos = { 1701.0f, 185.0f };
        art.capPos = { 1685.0f, 169.0f };
        art.pivot = { 1775.7f, 259.8f };
        art.index = { 1766.7f, 180.8f };
        return art;
    }

    // Panel point at a bearing (degrees) and distance from the selector's centre.
    juce::Point<float> around (double bearingDegrees, double distance)
    {
        // Bearings run clockwise from straight up. The y term is subtracted because panel y grows
        // downwards: around (90, 80) is (1855.5, 259.5), straight right.
        const double radians = bearingDegrees * juce::MathConstants<double>::pi / 180.0;
        return { (float)(selectorCentre.x + distance * std::sin (radians)), (float)(selectorCentre.y - distance * std::cos (radians)) };
    }

    // Has to stay below selectorCentre, since constants in one file are initialised in the order
    // they are written.
    const juce::Point<float> cap = around (0.0, 0.0);

    // A selector on the panel in a real window, bound to the real "meter" parameter.
    struct SelectorOnPanel
    {
        // The order matters: the parameter is set before the selector exists, so the selector
        // starts there without a glide, and the counter comes last, so none of the setup is
        // counted.
        explicit SelectorOnPanel (int startPosition = 0)
        {
            setPosition (startPosition);
            selector = std::make_unique<MeterSelector> (meter, art);
            window.add (*selector, selectorBounds);
            gestures = std::make_unique<GestureCounter> (meter);
        }

        // The counter stops listening first, then the selector leaves while the window, the art
        // and the parameter it uses are still alive.
        ~SelectorOnPanel()
        {
            gestures.reset();
            selector.reset();
        }

        int parameterPosition() const
        {
            // Converts the normalised value back to the parameter's own range; rounding takes out
            // any float error from the conversion.
            return juce::roundToInt (meter.convertFrom0to1 (meter.getValue()));
        }
        void setPosition (int p)
        {
            // Acts as a host would: the value changes with no gesture around it, so a counter sees
            // a change but no begin.
            meter.setValueNotifyingHost (meter.convertTo0to1 ((float)p));
        }

        void wheel (float deltaX, float deltaY, bool reversed = false)
        {
            juce::MouseWheelDetails details {};
            details.deltaX = deltaX;
            details.deltaY = deltaY;
            details.isReversed = reversed;
            window.move (cap);
            // A clock of its own, starting far ahead of the window's, which grows by only 20 ms
            // per event; wheel events are therefore 50 ms apart and later than the pointer moves
            // before them.
            wheelTimeMs += 50;
            window.faceplate.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, cap, wheelTimeMs, details);
        }

        // Declaration order is part of the setup: meter refers into host, and the selector is
        // given meter and art, so each must be built before its user and destroyed after it.
        ParameterHost host;
        juce::RangedAudioParameter& meter = host.parameter ("meter");
        PhotoKnobArt art = selectorArt();
        PanelWindow window;
        std::unique_ptr<MeterSelector> selector;
        std::unique_ptr<GestureCounter> gestures;
        juce::int64 wheelTimeMs = 100000;
    };
} // namespace

TEST (MeterSelector, StartsAtTheParametersPositionWithThePointerAtRest)
{
    for (const int p : { 0, 1, 2 })
    {
        SelectorOnPanel s (p);
        EXPECT_EQ (s.selector->getSelectedPosition(), p);
        EXPECT_EQ (s.selector->getDisplayAngle(), Faceplate::selectorAngles[(size_t)p]);
        // False means the pointer is already at rest on its mark, with no glide from 0 to
        // positions 1 and 2.
        EXPECT_FALSE (s.selector->advance (0.016f));
    }

    SelectorOnPanel s;
    EXPECT_EQ (s.selector->getTitle(), "Meter");
    EXPECT_EQ (s.selector->getTooltip(), "Meter: Gain Reduction / Output +4 / Output +10");
    EXPECT_TRUE (s.selector->getWantsKeyboardFocus());
    // Neither count can be negative, so a sum of 0 proves both are 0: building the selector sends
    // nothing to the host.
    EXPECT_EQ (s.gestures->begins + s.gestures->changes, 0);
}

TEST (MeterSelector, ClicksOnTheCapCycleWithOneCompleteGestureEach)
{
    SelectorOnPanel s;
    // Clicks run in numeric order and wrap from 2 to 0, unlike the wheel and the arrow keys, which
    // stop at the ends.
    const int expected[] = { 1, 2, 0, 1 };

    for (int i = 0; i < 4; ++i)
    {
        s.window.click (cap); // 20 ms apart: the second and third are double and triple clicks
        EXPECT_EQ (s.parameterPosition(), expected[i]) << "click " << i + 1;
        EXPECT_EQ (s.selector->getSelectedPosition(), expected[i]);
        EXPECT_EQ (s.gestures->begins, i + 1);
        EXPECT_EQ (s.gestures->ends, i + 1);
        EXPECT_EQ (s.gestures->changes, i + 1);
        EXPECT_FALSE (s.gestures->open);
    }

    // Wiggling on the cap is not a click, and without reaching 12 px it is no drag either.
    s.window.press (cap);
    s.window.drag (cap + juce::Point<float> (6.0f, 0.0f));
    s.window.release (cap + juce::Point<float> (6.0f, 0.0f));
    // Still the position left by the fourth click; one more click would have made it 2.
    EXPECT_EQ (s.parameterPosition(), 1);
    EXPECT_EQ (s.gestures->begins, 4);
}

TEST (MeterSelector, PressPicksTheNearestPositionWithTiesGoingLow)
{
    struct Case
    {
        double bearing;
        int position;
    };

    // Positions at 0, +40 and -48 degrees; no wrap-around at 180.
    const Case cases[] = {
        { 20.0, 0 },
        { 20.01, 1 },
        { -24.0, 0 },
        { -24.01, 2 },
        { 39.0, 1 },
        { -47.0, 2 },
        { 170.0, 1 },
        { -170.0, 2 },
        { 180.0, 1 },
        { -90.0, 2 },
        { 90.0, 1 },
        { 3.0, 0 },
    };

    for (const auto& c : cases)
    {
        // The ties are the midpoints, 20 and -24. The case at 180 shows the missing wrap-around:
        // it is 140 from +40 and 228 from -48, so position 1 wins, although going round the back
        // -48 would be only 132 away.
        EXPECT_EQ (MeterSelector::nearestPosition ((float)c.bearing), c.position) << c.bearing;

        // The same through the window, from a position that differs from the expected one.
        const int start = (c.position + 1) % 3;
        SelectorOnPanel s (start);
        // 80 px lies between the cap's edge and the rim of the disc, so the press itself picks a
        // position and opens the gesture, which stays open until the release.
        s.window.press (around (c.bearing, 80.0));
        EXPECT_EQ (s.parameterPosition(), c.position) << c.bearing;
        EXPECT_EQ (s.gestures->begins, 1);
        EXPECT_TRUE (s.gestures->open);
        s.window.release (around (c.bearing, 80.0));
        EXPECT_EQ (s.gestures->ends, 1);
        EXPECT_EQ (s.gestures->changes, 1) << "a press sends its position once";
    }
}

TEST (MeterSelector, OnlyPressesBeyondTheCapStartAGesture)
{
    // Straight right (90 degrees) is nearest to Output +4.
    {
        SelectorOnPanel s;
        // The cap's edge falls between 28.8 and 28.9 px. Both presses end at position 1, one by a
        // click's step from 0 and the other by nearest bearing, so what tells them apart is when
        // the gesture begins.
        s.window.press (around (90.0, 28.8));
        EXPECT_EQ (s.gestures->begins, 0);
        EXPECT_EQ (s.parameterPosition(), 0);
        s.window.release (around (90.0, 28.8)); // ...so it was a click on the cap
        EXPECT_EQ (s.parameterPosition(), 1);
        EXPECT_EQ (s.gestures->begins, 1);
        EXPECT_EQ (s.gestures->ends, 1);
    }
    {
        SelectorOnPanel s;
        s.window.press (around (90.0, 28.9));
        EXPECT_EQ (s.gestures->begins, 1);
        EXPECT_EQ (s.parameterPosition(), 1);
        s.window.release (around (90.0, 28.9)); // ends the gesture; no extra click step
        // Had the release also counted as a click, this would be 2.
        EXPECT_EQ (s.parameterPosition(), 1);
        EXPECT_EQ (s.gestures->ends, 1);
        EXPECT_EQ (s.gestures->changes, 1);
    }

    // Only the disc of radius 106 takes the mouse; outside it the press goes to the panel.
    for (const auto& [distance, taken] : { std::pair { 105.5, true }, std::pair { 106.6, false } })
    {
        SelectorOnPanel s;
        // At 135 degrees, 106.6 px is about 75 px right of and below the centre, still well inside
        // the square, so it is the disc and not the component's bounds that turns the press away.
        s.window.press (around (135.0, distance));
        s.window.release (around (135.0, distance));
        EXPECT_EQ (s.gestures->begins, taken ? 1 : 0) << distance;
        EXPECT_EQ (s.parameterPosition(), taken ? 1 : 0) << distance;
    }
}

TEST (MeterSelector, DragOutOfTheCapOpensTheGestureTwelvePixelsOut)
{
    SelectorOnPanel s;
    // Pressing at the exact centre makes the distance from the press and the distance from the
    // centre the same in this test.
    s.window.press (cap);

    // Towards Output +10 (-48 degrees).
    for (const double distance : { 4.0, 8.0, 11.9 })
    {
        s.window.drag (around (-48.0, distance));
        EXPECT_EQ (s.gestures->begins, 0) << distance;
    }

    // Exactly 12 px already counts. The gesture opens and the position under the mouse is sent in
    // the same event.
    s.window.drag (around (-48.0, 12.0));
    EXPECT_EQ (s.gestures->begins, 1);
    EXPECT_TRUE (s.gestures->open);
    EXPECT_EQ (s.parameterPosition(), 2);

    // The pointer follows the mouse round, inside the one gesture; back near the centre nothing changes.
    s.window.drag (around (40.0, 60.0));
    EXPECT_EQ (s.parameterPosition(), 1);
    // By bearing alone this would be position 2; so close to the centre a small movement would
    // swing the bearing widely, and the last choice holds.
    s.window.drag (around (-100.0, 5.0));
    EXPECT_EQ (s.parameterPosition(), 1);
    s.window.drag (around (10.0, 100.0));
    EXPECT_EQ (s.parameterPosition(), 0);
    // Beyond the 106 px disc, but a drag under way keeps following the mouse there.
    s.window.drag (around (10.0, 120.0));
    // One change each for positions 2, 1 and 0. The last drag stayed at 0 and sent nothing more.
    EXPECT_EQ (s.gestures->changes, 3);

    s.window.release (around (10.0, 120.0));
    EXPECT_EQ (s.gestures->begins, 1);
    EXPECT_EQ (s.gestures->ends, 1);
    EXPECT_EQ (s.parameterPosition(), 0) << "the end of a drag is no click";
}

TEST (MeterSelector, ClosingTheWindowMidDragClosesTheGesture)
{
    SelectorOnPanel s;
    s.window.press (around (40.0, 60.0));
    EXPECT_TRUE (s.gestures->open);
    // Destroys the selector with the button still down. The counter listens to the parameter, not
    // to the selector, so it is still there to see the gesture end.
    s.selector.reset();
    EXPECT_FALSE (s.gestures->open);
    EXPECT_EQ (s.gestures->begins, 1);
    EXPECT_EQ (s.gestures->ends, 1);
    // The choice made by the press stands; closing does not take it back.
    EXPECT_EQ (s.parameterPosition(), 1);
}

TEST (MeterSelector, WheelAccumulatesToAStepAndAnEndStopUsesItUp)
{
    SelectorOnPanel s;

    s.wheel (0.0f, 0.05f);
    s.wheel (0.0f, 0.05f);
    EXPECT_EQ (s.parameterPosition(), 0) << "0.10 is not yet a step";
    s.wheel (0.0f, 0.05f);
    EXPECT_EQ (s.parameterPosition(), 1) << "0.15 is one clockwise step";
    EXPECT_EQ (s.gestures->begins, 1);
    EXPECT_EQ (s.gestures->ends, 1);

    // Output +4 is the clockwise end: the step is used up and nothing is sent...
    s.wheel (0.0f, 0.15f);
    EXPECT_EQ (s.parameterPosition(), 1);
    EXPECT_EQ (s.gestures->begins, 1);

    // ...and the sum starts again from 0: 0.15 - 0.14 would not be a step, -0.14 is.
    s.wheel (0.0f, -0.07f);
    // One notch of -0.07 is below the step size, which these cases place above 0.10 and at no more
    // than 0.14.
    EXPECT_EQ (s.parameterPosition(), 1);
    s.wheel (0.0f, -0.07f);
    EXPECT_EQ (s.parameterPosition(), 0);

    // Sideways the wheel counts negated; a reversed wheel turns the other way.
    s.wheel (0.2f, 0.05f);
    // 0.05 up less 0.2 sideways is -0.15: one step anticlockwise, from 0 to 2.
    EXPECT_EQ (s.parameterPosition(), 2);
    s.wheel (0.0f, -0.2f, true);
    // Reversed, -0.2 counts as +0.2, which is one clockwise step from 2 back to 0.
    EXPECT_EQ (s.parameterPosition(), 0);
    // One gesture for each real move: 0 to 1, 1 to 0, 0 to 2 and 2 to 0. The wheel turn against
    // the end stop added none.
    EXPECT_EQ (s.gestures->begins, 4);
    EXPECT_EQ (s.gestures->ends, 4);
}

TEST (MeterSelector, ArrowKeysStepAndEndStopsConsumeThemSilently)
{
    struct Case
    {
        int key;
        int from;
        int to; // clockwise order 2, 0, 1
    };

    // Up and right go clockwise, down and left anticlockwise. Rows where from equals to are the
    // end stops.
    const Case cases[] = {
        { juce::KeyPress::upKey, 2, 0 },
        { juce::KeyPress::upKey, 0, 1 },
        { juce::KeyPress::upKey, 1, 1 },
        { juce::KeyPress::rightKey, 0, 1 },
        { juce::KeyPress::rightKey, 1, 1 },
        { juce::KeyPress::downKey, 1, 0 },
        { juce::KeyPress::downKey, 0, 2 },
        { juce::KeyPress::downKey, 2, 2 },
        { juce::KeyPress::leftKey, 0, 2 },
        { juce::KeyPress::leftKey, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SelectorOnPanel s (c.from);
        const bool shift = c.from == 0; // modifiers are not looked at
        // Called directly, so keyboard focus plays no part. The key counts as used even at an end
        // stop, which keeps it from being passed on to another component.
        EXPECT_TRUE (s.selector->keyPressed (juce::KeyPress (c.key, shift ? juce::ModifierKeys::shiftModifier : 0, 0)));
        EXPECT_EQ (s.parameterPosition(), c.to) << c.key << " from " << c.from;
        EXPECT_EQ (s.gestures->begins, c.from == c.to ? 0 : 1);
        EXPECT_EQ (s.gestures->ends, c.from == c.to ? 0 : 1);
        EXPECT_EQ (s.gestures->changes, c.from == c.to ? 0 : 1);
    }

    SelectorOnPanel s;
    // Keys it has no use for must return false, so that other components or the host can still
    // have them.
    for (const auto& other : { juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress ('a'),
                               juce::KeyPress (juce::KeyPress::pageUpKey) })
        EXPECT_FALSE (s.selector->keyPressed (other)) << other.getTextDescription();
    EXPECT_EQ (s.parameterPosition(), 0);
}

TEST (MeterSelector, PointerGlidesStraightToAHostsChoiceAndSettles)
{
    SelectorOnPanel s;
    auto& repaints = velmora::test::RepaintRecorder::attachTo (s.window.faceplate);

    s.setPosition (2); // the host moves the meter from Gain Reduction to Output +10
    // No message loop runs after the change, so the selector must take over the new position at
    // once; only the drawn angle lags behind.
    EXPECT_EQ (s.selector->getSelectedPosition(), 2);
    EXPECT_EQ (s.selector->getDisplayAngle(), 0.0f) << "the pointer glides; it does not jump";
    EXPECT_EQ (s.gestures->begins, 0) << "a host change is not sent back";

    float previous = 0.0f;
    int ticks = 0;
    // advance returns true while the pointer is still moving and false on the tick that puts it on
    // the mark, so that last tick is not counted. The first one covers 48 x (1 - e^-0.64), about
    // 22.7 degrees.
    while (s.selector->advance (0.016f))
    {
        ++ticks;
        const float angle = s.selector->getDisplayAngle();
        ASSERT_LT (angle, previous) << "straight towards -48, never by way of +40";
        ASSERT_GT (angle, -48.0f);
        previous = angle;
        // Keeps a pointer that never settles from hanging the test.
        ASSERT_LT (ticks, 100);
    }

    // 48 e^(-t / 25 ms) falls below 0.05 after ln (48 / 0.05) x 25 ms = 0.17 s: the 11th tick
    // (0.176 s) lands within 0.05 and the 12th snaps onto the mark.
    EXPECT_EQ (ticks, 11);
    // Exact equality holds because the final tick sets the mark's own angle instead of coming ever
    // closer to it.
    EXPECT_EQ (s.selector->getDisplayAngle(), -48.0f);

    // At rest the selector repaints nothing, however often it is ticked.
    repaints.clear();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (s.selector->advance (0.016f));
    EXPECT_EQ (repaints.requests, 0);

    // A change repaints the selector's own square only.
    s.window.click (cap);
    // The click took the meter from 2 on to 0, so there is a new glide of 48 degrees for this tick
    // to draw.
    s.selector->advance (0.016f);
    EXPECT_GT (repaints.requests, 0);
    EXPECT_TRUE (selectorBounds.contains (repaints.areas.getBounds())) << repaints.areas.getBounds().toString();
}

TEST (MeterSelector, GlideTicksAreClampedLikeTheEditorsTimer)
{
    SelectorOnPanel s;
    s.setPosition (1);
    // No time passes, so the angle stays, yet the answer is true because the mark is still 40
    // degrees away.
    EXPECT_TRUE (s.selector->advance (0.0f));
    EXPECT_EQ (s.selector->getDisplayAngle(), 0.0f);
    EXPECT_TRUE (s.selector->advance (0.1f)); // 4 time constants
    // e^-4 is about 0.018, so the pointer stands at about 39.27 degrees, still short of 40.
    EXPECT_NEAR (s.selector->getDisplayAngle(), 40.0f * (1.0f - std::exp (-4.0f)), 1.0e-3f);
}

TEST (MeterSelector, AccessibilityAnnouncesAComboBoxWithAReadOnlyValue)
{
    SelectorOnPanel s;
    auto* handler = s.selector->getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (handler->getTitle(), "Meter");

    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_TRUE (value->isReadOnly());

    const char* const names[] = { "Output +4", "Output +10", "Gain Reduction" };
    for (int i = 0; i < 3; ++i)
    {
        // The press action does what a click on the cap does: it cycles 0, 1, 2, 0 with one
        // complete gesture each, hence the order of the names.
        EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        EXPECT_EQ (value->getCurrentValueAsString(), names[i]);
        EXPECT_EQ (s.gestures->begins, i + 1);
        EXPECT_EQ (s.gestures->ends, i + 1);
    }

    EXPECT_FALSE (handler->getActions().contains (juce::AccessibilityActionType::showMenu));
    // Asks for a position other than the current one, so a write that got through would show in
    // the checks below.
    value->setValueAsString ("Output +10");
    EXPECT_EQ (s.parameterPosition(), 0);
    EXPECT_EQ (value->getCurrentValueAsString(), "Gain Reduction");
}

TEST (MeterSelectorDrawing, PointerLiesAtEachPositionsBearingAtEveryScale)
{
    SelectorOnPanel s;
    // The art is placed in panel pixels but a snapshot of the selector starts at its own corner;
    // subtracting or adding this offset converts between the two.
    const auto origin = selectorBounds.getPosition().toFloat();

    for (const int p : { 0, 1, 2 })
    {
        s.setPosition (p);
        // The glide must finish before anything is drawn, or the pointer would be caught between
        // two marks.
        s.selector->advance (1.0f);
        while (s.selector->advance (0.1f))
        {
        }

        for (const float scale : { 0.4f, 0.6f, 1.0f })
        {
            // These pictures are saved for looking at; the measurements below use a separate
            // image.
            const auto image = velmora::test::snapshot (s.window.faceplate, selectorBounds, scale);
            velmora::test::savePng (image, "selector-" + juce::String (p) + "-at-" + juce::String (juce::roundToInt (scale * 100.0f)));
        }

        // Measured on the cap alone, whose white line is the pointer.
        auto capOnly = s.art;
        capOnly.shadow = capOnly.skirt = juce::Image();
        // Built after the parameter has its position, so this second selector starts on its mark
        // and needs no ticks.
        MeterSelector bare (s.meter, capOnly);
        bare.setBounds (selectorBounds);
        const auto image = velmora::test::snapshot (bare, 1.0f);
        const auto tip = findPointerTip (image, s.art.pivot - origin, 30.0f, 70.0f);
        ASSERT_TRUE (tip.has_value()) << p;

        // The factor is pi / 180, turning the position's angle into radians.
        const float bearing = Faceplate::selectorAngles[(size_t)p] * 0.017453292f;
        EXPECT_LT (distanceFromRay (*tip + origin, s.art.pivot, bearing), 0.5f) << "position " << p << ": tip " << (*tip + origin).toString();
        // The two checks complement each other: the one above fixes the direction, this one the
        // length, which must be within 3 px of the index's 79.5 px from the pivot.
        EXPECT_NEAR (tip->getDistanceFrom (s.art.pivot - origin), s.art.index.getDistanceFrom (s.art.pivot), 3.0f) << p;
        std::printf ("position %d: tip %.3f px off the ray, %.2f px from the pivot\n", p, distanceFromRay (*tip + origin, s.art.pivot, bearing), tip->getDistanceFrom (s.art.pivot - origin));
    }
}

TEST (MeterSelectorDrawing, FocusRingOnlyWithKeyboardFocus)
{
    SelectorOnPanel s;
    // 78 px right of the pivot in the selector's own pixels: (200.7, 122.8), cut down to (200,
    // 122).
    const auto ringPoint = (s.art.pivot + juce::Point<float> (78.0f, 0.0f) - selectorBounds.getPosition().toFloat()).toInt();

    // Taken before the focus is grabbed, as the reference for both pixel comparisons below.
    const auto unfocused = velmora::test::snapshot (*s.selector, 1.0f);
    s.selector->grabKeyboardFocus();
    // Stops here if the window did not get the focus, since the comparisons would then fail for a
    // reason that has nothing to do with the drawing.
    ASSERT_TRUE (s.selector->hasKeyboardFocus (false));
    const auto focused = velmora::test::snapshot (s.window.faceplate, selectorBounds, 1.0f);
    velmora::test::savePng (focused, "selector-focused");
    // Drawn without the faceplate, like the unfocused picture, so that focus is the only
    // difference between the two.
    const auto focusedAlone = velmora::test::snapshot (*s.selector, 1.0f);

    const auto ring = focusedAlone.getPixelAt (ringPoint.x, ringPoint.y);
    EXPECT_NE (ring, unfocused.getPixelAt (ringPoint.x, ringPoint.y));
    EXPECT_GT (ring.getFloatRed(), ring.getFloatBlue()) << "amber";
    // Six pixels further out nothing may change, so the ring is a narrow line and not a glow over
    // the surroundings.
    EXPECT_EQ (focusedAlone.getPixelAt (ringPoint.x + 6, ringPoint.y), unfocused.getPixelAt (ringPoint.x + 6, ringPoint.y));
}
