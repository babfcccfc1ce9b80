/*
 * Checks a panel knob against the faceplate's printed scales: the value-to-bearing mapping, the
 * drawn pointer, the hit area, drags, clicks, keys, wheel, focus ring and repaints. The input
 * tests go through BoundKnob, which joins a parameter, a knob and a window; events sent to the
 * window come back as a parameter value and as counts of gestures. The drawing tests render the
 * knob, alone or on the faceplate, and measure pixels. Positions are in panel pixels unless an
 * image is being read, so the knob's corner is subtracted first. The two tables, gain and peak,
 * supply the expected bearings.
 */
#include "ControlsTestKit.h"
#include "PointerProbe.h"

#include "controls/VintageKnob.h"
#include "ui/Faceplate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace controlstest;

namespace
{
    // Pi over 180: the tables hold degrees, while bearings passed to or returned by the knob are
    // in radians.
    constexpr float degrees = 0.017453292f;
    // The middle of that span, which leaves 9 px of tick on either side. One image pixel at scale
    // 0.4 is 2.5 panel px, so the one-pixel probe around it stays within the tick's length.
    constexpr float markRadius = 121.0f; // the printed ticks run from 112 to 130 px from the scale centre

    // One row of test data for a real knob. The scale is held by reference, so the table must
    // outlive the row. The artwork is a function rather than a value, so each test gets an art
    // struct of its own and can blank layers in it without touching the next test's.
    struct Knob
    {
        const char* id;
        const std::array<float, 11>& scale;
        Faceplate::Point centre;
        PhotoKnobArt (*art)();
        juce::Rectangle<int> bounds; // as the editor places it: 288 px square around the centre
    };

    const Knob gain { "gain", Faceplate::gainScale, Faceplate::gainCentre, gainArt, { 425, 270, 289, 289 } };
    const Knob peak { "peak", Faceplate::peakScale, Faceplate::peakCentre, peakArt, { 1330, 269, 289, 289 } };

    // Expected bearing in degrees from the table alone.
    float tableBearing (const std::array<float, 11>& scale, size_t segment, float fraction)
    {
        // Linear between two neighbouring marks: segment 3 with fraction 0.75 is three quarters of
        // the way from mark 3 to mark 4. The segment may be 9 at most, because the entry after it
        // is read too and the table has 11.
        return scale[segment] + fraction * (scale[segment + 1] - scale[segment]);
    }

    juce::Point<float> atBearing (Faceplate::Point centre, float bearingRadians, float radius)
    {
        // A bearing of 0 points up and grows clockwise. The y axis grows downwards, hence the
        // minus before the cosine: at 90 degrees the point lies to the right of the centre by the
        // radius.
        return { centre.x + radius * std::sin (bearingRadians), centre.y - radius * std::cos (bearingRadians) };
    }

    juce::Point<float> toPoint (Faceplate::Point p)
    {
        return { p.x, p.y };
    }

    // A knob placed on the panel and bound to its parameter, as the editor does it.
    struct BoundKnob
    {
        // Takes a copy of the artwork into the member before the knob is built from it. With
        // inWindow false the knob gets its bounds but no parent, and window stays null, so nothing
        // may be sent through it.
        explicit BoundKnob (const Knob& k, bool inWindow = true)
            : art (k.art()), knob (k.scale, k.centre, art), parameter (host.parameter (k.id)), gestures (parameter)
        {
            if (inWindow)
            {
                window = std::make_unique<PanelWindow>();
                window->add (knob, k.bounds);
            }
            else
            {
                knob.setBounds (k.bounds);
            }

            // The parameter reports its default in the range 0 to 1, while the slider wants it in
            // plain units, hence the conversion.
            knob.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()),
                                            juce::ModifierKeys::altModifier);
            // From here on the slider and the parameter follow each other, and the slider works in
            // the parameter's range.
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (host.parameters, k.id, knob);
        }

        void setValue (float plain)
        {
            // Sets the starting value of a test from the host's side, without a mouse. The
            // counters are cleared after the change, so what they show later comes from the test's
            // own input.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
            gestures.begins = gestures.ends = gestures.changes = 0;
        }

        // The middle pixel: 144 of 289.
        juce::Point<float> middle() const
        {
            // Halved while still in whole numbers: for gain 425 + 144 = 569 and 270 + 144 = 414.
            // Converting to float first would give 569.5 and 414.5, between pixels. The result is
            // in the panel's coordinates, as the window's mouse calls take it.
            return knob.getBounds().getCentre().toFloat();
        }

        float value() const
        {
            return parameter.convertFrom0to1 (parameter.getValue());
        }

        // The order of these members matters. The host comes before the parameter reference taken
        // from it, and the artwork before the knob. Destruction runs backwards, so the attachment
        // lets go while knob and parameter still exist, and the window goes before the knob it
        // shows.
        ParameterHost host;
        PhotoKnobArt art;
        VintageKnob knob;
        std::unique_ptr<PanelWindow> window;
        juce::RangedAudioParameter& parameter;
        GestureCounter gestures;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };
} // namespace

TEST (VintageKnob, MapsValuesToTheCalibratedBearingAndClampsOutsideTheScale)
{
    // The expected bearing is given as a place in the table, so the same cases serve both knobs
    // although their tables differ.
    struct Case
    {
        double value;
        size_t segment;
        float fraction;
    };

    // Marks are 10 apart, so 37.5 is segment 3, fraction 0.75. Values below 0 stay on the first
    // mark and values above 100 on the last, which is written as segment 9, fraction 1, since
    // segment 10 would have no next entry. NaN must give the first mark; it fails ordinary
    // comparisons, so a clamp need not catch it.
    const Case cases[] = {
        { -25.0, 0, 0.0f },
        { -0.01, 0, 0.0f },
        { 0.0, 0, 0.0f },
        { 10.0, 1, 0.0f },
        { 37.5, 3, 0.75f },
        { 50.0, 5, 0.0f },
        { 95.0, 9, 0.5f },
        { 99.99, 9, 0.999f },
        { 100.0, 9, 1.0f },
        { 100.01, 9, 1.0f },
        { 250.0, 9, 1.0f },
        { std::nan (""), 0, 0.0f },
    };

    for (const auto* k : { &gain, &peak })
    {
        const auto art = k->art();
        // The knob gets neither a range nor bounds here: the bearing has to follow from the value
        // and the table alone.
        const VintageKnob knob (k->scale, k->centre, art);

        for (const auto& c : cases)
            EXPECT_NEAR (knob.bearingFor (c.value) / degrees, tableBearing (k->scale, c.segment, c.fraction), 2.0e-3f)
                << k->id << " at " << c.value;
    }

    // 95 lies halfway between the printed 90 and 100 marks.
    const auto art = gainArt();
    // The 120 is written out instead of being read from the table. The loop above would follow a
    // changed table without complaint, while this line would not.
    EXPECT_NEAR (VintageKnob (Faceplate::gainScale, Faceplate::gainCentre, art).bearingFor (95.0) / degrees, 120.0f, 1.0e-4f);
}

TEST (VintageKnob, DrawnPointerTipLiesOnTheCalibratedRayAcrossTheRange)
{
    // The cap turns about its pivot, the scale is printed around another centre:
    // the tip must still land on the ray from the scale centre. Measured on pixels.
    for (const auto* k : { &gain, &peak })
    {
        // Only the cap carries the pointer; the fixed layers' highlights next to
        // the tip would only blur the measurement.
        auto art = k->art();
        art.shadow = art.skirt = juce::Image();
        VintageKnob knob (k->scale, k->centre, art);
        // Wider than the scale, so that the slider lets -10 and 140 through and the knob's own
        // clamping at the ends of the scale is what gets tested.
        knob.setRange (-50.0, 150.0, 0.01);
        knob.setBounds (k->bounds);
        // The rendered image starts at the knob's corner, while pivot and scale centre are panel
        // positions. The corner is taken off before the search and added back to the tip found.
        const auto origin = k->bounds.getPosition().toFloat();
        auto worst = 0.0f;

        for (auto value : { -10.0, 0.0, 7.0, 20.0, 33.3, 50.0, 64.0, 80.0, 95.0, 100.0, 140.0 })
        {
            knob.setValue (value, juce::dontSendNotification);
            const auto clamped = juce::jlimit (0.0, 100.0, value);
            // 33.3 falls into segment 3 with fraction 0.33. For 100 the division gives 10, which
            // is held at 9, and the fraction below then becomes 1.
            const auto segment = std::min (static_cast<size_t> (clamped / 10.0), size_t { 9 });
            const auto expected = tableBearing (k->scale, segment, static_cast<float> (clamped / 10.0) - static_cast<float> (segment)) * degrees;

            const auto image = render (knob);
            const auto tip = findPointerTip (image, art.pivot - origin, 50.0f, 85.0f);
            // The optional is dereferenced below, so a tip that was not found has to end the test
            // here.
            ASSERT_TRUE (tip.has_value()) << k->id << " at " << value;

            const auto miss = distanceFromRay (*tip + origin, toPoint (k->centre), expected);
            EXPECT_LT (miss, 0.25f) << k->id << " at " << value << ": tip " << (*tip + origin).toString();
            worst = std::max (worst, miss);
        }

        // Printed on success too, which shows how much of the 0.25 px limit is used up.
        std::printf ("%s: pointer tip at most %.3f px off the calibrated ray\n", k->id, worst);
    }
}

TEST (VintageKnob, TakesClicksOnlyWithinNinetyPixelsOfItsMiddle)
{
    const auto art = gainArt();
    VintageKnob knob (Faceplate::gainScale, Faceplate::gainCentre, art);
    knob.setBounds (gain.bounds);
    const juce::Point<int> middle { 144, 144 }; // the middle pixel of 289

    struct Case
    {
        int dx, dy;
        bool hit;
    };

    // The limit itself still counts as a hit: 54 and 72 give 2916 + 5184 = 8100, exactly 90
    // squared. 64 and 64 give 8192, about 90.5 px out, and miss although neither offset alone
    // exceeds 90. The last case is the corner pixel of the knob's square bounds.
    const Case cases[] = {
        { 0, 0, true },
        { 90, 0, true },
        { -90, 0, true },
        { 0, 90, true },
        { 0, -90, true },
        { 54, -72, true },
        { 91, 0, false },
        { -91, 0, false },
        { 0, 91, false },
        { 0, -91, false },
        { 64, 64, false },
        { 144, 144, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (knob.hitTest (middle.x + c.dx, middle.y + c.dy), c.hit) << c.dx << ", " << c.dy;

    // Through a real window: a press 91 px out reaches the panel, not the knob.
    BoundKnob bound (gain);
    for (auto [offset, grabs] : { std::pair { juce::Point<float> (-90.0f, 0.0f), true }, std::pair { juce::Point<float> (0.0f, 90.0f), true },
                                  std::pair { juce::Point<float> (-91.0f, 0.0f), false }, std::pair { juce::Point<float> (0.0f, -91.0f), false } })
    {
        // Every press starts from 50 again with cleared counters. A drag of 26 px up is a tenth of
        // the 260 px sweep, so a press that grabs ends at 60 and one that misses leaves 50 and no
        // gesture.
        bound.setValue (50.0f);
        const auto at = bound.middle() + offset;
        bound.window->press (at);
        bound.window->drag (at + juce::Point<float> (0.0f, -26.0f));
        bound.window->release (at + juce::Point<float> (0.0f, -26.0f));
        EXPECT_EQ (bound.gestures.begins, grabs ? 1 : 0) << offset.toString();
        EXPECT_NEAR (bound.value(), grabs ? 60.0f : 50.0f, 0.011f) << offset.toString();
    }
}

TEST (VintageKnob, DragsAtFullAndShiftSpeedWithoutJumps)
{
    // Right and up both turn the knob up; 260 px of combined movement sweep the
    // whole range, and with Shift each step counts 15 %.
    struct Move
    {
        float dx, dy;
        bool shift;
        int times;
    };

    // The moves of a case are made in one drag, from a single press to a single release.
    struct Case
    {
        const char* name;
        float start;
        juce::Point<float> pressOffset; // from the knob's middle; fractions as a scaled window delivers them
        std::vector<Move> moves;
        float expected;
    };

    // One pixel is 100 / 260, about 0.385. Past the end, 52 px up from 90 would reach 110 and 39
    // px back takes off 15, so the expected 95 means the overshoot is remembered; forgetting it
    // would give 85. With Shift pressed mid-drag, 26 px add 10 and 40 px at 15 % add 2.3077, which
    // makes 32.3077 from 20 in either order.
    const Case cases[] = {
        { "130 right and 130 up", 0.0f, {}, { { 10.0f, -10.0f, false, 13 } }, 100.0f },
        { "the same with Shift", 0.0f, {}, { { 10.0f, -10.0f, true, 13 } }, 15.0f },
        { "with Shift in one step", 0.0f, { 0.5f, 0.5f }, { { 130.0f, -130.0f, true, 1 } }, 15.0f },
        { "with Shift from a fractional press", 0.0f, { 0.37f, -0.81f }, { { 13.0f, -13.0f, true, 10 } }, 15.0f },
        { "left and down", 100.0f, {}, { { -13.0f, 13.0f, false, 10 } }, 0.0f },
        { "26 px right", 50.0f, { 0.25f, 0.75f }, { { 26.0f, 0.0f, false, 1 } }, 60.0f },
        { "past the end and back", 90.0f, {}, { { 0.0f, -52.0f, false, 1 }, { 0.0f, 39.0f, false, 1 } }, 95.0f },
        { "Shift pressed mid-drag", 20.0f, {}, { { 13.0f, 0.0f, false, 2 }, { 20.0f, 0.0f, true, 2 } }, 32.3077f },
        { "Shift released mid-drag", 20.0f, {}, { { 20.0f, 0.0f, true, 2 }, { 13.0f, 0.0f, false, 2 } }, 32.3077f },
    };

    for (const auto& c : cases)
    {
        BoundKnob bound (gain);
        bound.setValue (c.start);
        auto at = bound.middle() + c.pressOffset;
        // Holds the modifiers of the latest event. It starts with those of the first move, so the
        // press is already made with them and the first move does not count as a change.
        auto shift = c.moves.front().shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers;
        bound.window->press (at, shift);
        EXPECT_NEAR (bound.value(), c.start, 0.005f) << c.name << ": the press alone moved the knob";

        for (const auto& move : c.moves)
        {
            const auto mods = move.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers;

            if (mods != shift)
            {
                // The first event with the new modifier state moves by its own step only.
                const auto before = bound.value();
                // One pixel to the right with the new modifiers, worth 0.385 at full speed or
                // 0.058 with Shift. A knob that worked the whole distance since the press out
                // again at the new speed would move much further.
                at += { 1.0f, 0.0f };
                bound.window->drag (at, mods);
                EXPECT_NEAR (bound.value(), before + (move.shift ? 0.15f : 1.0f) * 100.0f / 260.0f, 0.011f)
                    << c.name << ": jumped when Shift changed";
                // Steps back with the same modifiers, so the probe cancels out and the expected
                // end value holds.
                at -= { 1.0f, 0.0f };
                bound.window->drag (at, mods);
                shift = mods;
            }

            for (int i = 0; i < move.times; ++i)
            {
                at += { move.dx, move.dy };
                bound.window->drag (at, mods);
            }
        }

        bound.window->release (at, shift);
        // Parameter and slider are compared separately, since the attachment has to keep the two
        // equal.
        EXPECT_NEAR (bound.value(), c.expected, 0.006f) << c.name;
        EXPECT_NEAR (bound.knob.getValue(), c.expected, 0.006) << c.name;
    }
}

TEST (VintageKnob, ClicksResetOrDragAndEveryChangeIsInsideOneGesture)
{
    using M = juce::ModifierKeys;

    struct Case
    {
        const char* name;
        std::function<void (PanelWindow&, juce::Point<float>)> act;
        float expected;
        int gestures;
    };

    // Gain starts at 70 in each case; its default is 40.
    const Case cases[] = {
        { "a drag",
          [] (PanelWindow& w, juce::Point<float> p)
          {
              w.press (p);
              for (int i = 1; i <= 10; ++i)
                  w.drag (p + juce::Point<float> (0.0f, -2.6f * static_cast<float> (i)));
              w.release (p + juce::Point<float> (0.0f, -26.0f));
          },
          80.0f, 1 },
        { "Alt-click", [] (PanelWindow& w, juce::Point<float> p)
          { w.click (p, M::altModifier); },
          40.0f, 1 },
        { "Alt+Shift-click and drag",
          [] (PanelWindow& w, juce::Point<float> p)
          {
              w.press (p, M::altModifier | M::shiftModifier);
              w.drag (p + juce::Point<float> (26.0f, 0.0f), M::altModifier | M::shiftModifier);
              w.release (p + juce::Point<float> (26.0f, 0.0f), M::altModifier | M::shiftModifier);
          },
          71.5f, 1 },
        { "Ctrl+Alt-click (not exactly Alt)", [] (PanelWindow& w, juce::Point<float> p)
          { w.click (p, M::altModifier | M::ctrlModifier); },
          70.0f, 1 },
        { "double-click",
          [] (PanelWindow& w, juce::Point<float> p)
          {
              w.click (p);
              w.click (p);
          },
          40.0f, 3 },
    };

    for (const auto& c : cases)
    {
        BoundKnob bound (gain);
        bound.setValue (70.0f);
        bool changedOutside = false;
        // Notes a value change that arrives while no gesture is open. The flag is never cleared,
        // so one stray change among many is enough to fail the case.
        struct Watch : juce::AudioProcessorParameter::Listener
        {
            GestureCounter& g;
            bool& outside;
            Watch (GestureCounter& gc, bool& o)
                : g (gc), outside (o) {}
            void parameterValueChanged (int, float) override
            {
                outside = outside || ! g.open;
            }
            void parameterGestureChanged (int, bool) override {}
        } watch (bound.gestures, changedOutside);
        // Added after the starting value is set, because that change comes without a gesture and
        // would trip the watch.
        bound.parameter.addListener (&watch);

        c.act (*bound.window, bound.middle());

        // The watch is destroyed before the bound knob, whose parameter would be left with a
        // pointer to it.
        bound.parameter.removeListener (&watch);
        EXPECT_NEAR (bound.value(), c.expected, 0.006f) << c.name;
        EXPECT_EQ (bound.gestures.begins, c.gestures) << c.name;
        EXPECT_EQ (bound.gestures.ends, c.gestures) << c.name;
        EXPECT_FALSE (bound.gestures.open) << c.name;
        EXPECT_FALSE (changedOutside) << c.name << ": a change reached the host outside a gesture";
    }
}

TEST (VintageKnob, ShowsItsFocusRingOnlyWhileItHasKeyboardFocus)
{
    BoundKnob bound (gain);
    juce::Component elsewhere;
    // Without this the component would refuse the focus that it is asked to take at the end of the
    // test.
    elsewhere.setWantsKeyboardFocus (true);
    bound.window->add (elsewhere, { 10, 10, 40, 40 });

    const auto pivot = bound.art.pivot - gain.bounds.getPosition().toFloat();
    // Compares two renderings at 24 points, 15 degrees apart, on a circle around the cap's pivot
    // and returns the largest difference in a colour or alpha channel. Taking the largest makes a
    // result of 0 strict: none of the sampled points changed.
    const auto ringDifference = [&] (const juce::Image& plain, const juce::Image& drawn, float radius)
    {
        auto largest = 0;
        for (int step = 0; step < 24; ++step)
        {
            const auto angle = static_cast<float> (step) * juce::MathConstants<float>::twoPi / 24.0f;
            const auto p = (pivot + juce::Point<float> (std::cos (angle), std::sin (angle)) * radius).roundToInt();
            const auto a = plain.getPixelAt (p.x, p.y), b = drawn.getPixelAt (p.x, p.y);
            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
        }
        return largest;
    };

    // The reference picture has to be taken before the first click, which gives the knob the
    // focus.
    const auto unfocused = render (bound.knob);
    bound.window->move (bound.middle());
    bound.window->move (bound.middle() + juce::Point<float> (5.0f, 5.0f));
    EXPECT_FALSE (bound.knob.hasKeyboardFocus (false));
    EXPECT_EQ (ringDifference (unfocused, render (bound.knob), 90.0f), 0) << "hovering drew the ring";

    bound.window->click (bound.middle());
    ASSERT_TRUE (bound.knob.hasKeyboardFocus (false));
    const auto focused = render (bound.knob);
    EXPECT_GT (ringDifference (unfocused, focused, 90.0f), 20) << "no ring with keyboard focus";
    // Probes 4 px inside and 4 px outside the ring's radius of 90, which also bounds how thick the
    // line may be.
    EXPECT_EQ (ringDifference (unfocused, focused, 86.0f), 0) << "the ring is not 180 px across";
    EXPECT_EQ (ringDifference (unfocused, focused, 94.0f), 0) << "the ring is not 180 px across";

    // Amber at 40 %: over the transparent background beside the skirt it is the colour itself.
    const auto bare = (pivot + juce::Point<float> (0.0f, 90.0f)).roundToInt();
    const auto ring = focused.getPixelAt (bare.x, bare.y);
    EXPECT_GT (ring.getRed(), ring.getBlue() + 40) << ring.toString();

    elsewhere.grabKeyboardFocus();
    EXPECT_EQ (ringDifference (unfocused, render (bound.knob), 90.0f), 0) << "the ring stayed after focus left";
}

TEST (VintageKnob, RepaintsOnlyItsOwnBoundsAndOnlyWhenItsValueChanges)
{
    BoundKnob bound (gain);
    // Painting left over from opening the window has to be done first, or it would be taken for an
    // idle repaint.
    bound.window->settle();
    EXPECT_TRUE (bound.window->flushRepaints().isEmpty()) << "an idle knob repainted";

    bound.parameter.setValueNotifyingHost (bound.parameter.convertTo0to1 (72.0f)); // host automation
    const auto painted = bound.window->flushRepaints();
    EXPECT_FALSE (painted.isEmpty()) << "a new value was not drawn";
    EXPECT_TRUE (gain.bounds.contains (painted.getBounds())) << painted.getBounds().toString();

    // The value is already 72, so nothing on the screen would differ.
    bound.parameter.setValueNotifyingHost (bound.parameter.convertTo0to1 (72.0f));
    EXPECT_TRUE (bound.window->flushRepaints().isEmpty()) << "the same value repainted";
}

TEST (VintageKnob, DrawsItsPointerOnThePrintedMarkAtEveryScale)
{
    VelmoraAudioProcessorEditor::FaceplateComponent faceplate;

    for (const auto* k : { &gain, &peak })
    {
        const auto art = k->art();
        VintageKnob knob (k->scale, k->centre, art);
        // The same range as the scale, set by hand because no attachment supplies it here.
        knob.setRange (0.0, 100.0, 0.01);
        faceplate.addAndMakeVisible (knob);
        knob.setBounds (k->bounds);

        for (auto scale : { 0.4f, 0.6f, 1.0f })
        {
            // Each value is paired with the index of its printed mark, one mark for every 10.
            for (auto [value, mark] : { std::pair { 0.0, 0 }, std::pair { 50.0, 5 }, std::pair { 100.0, 10 }, std::pair { 30.0, 3 } })
            {
                knob.setValue (value, juce::dontSendNotification);
                const auto image = renderArea (faceplate, k->bounds, scale);
                savePng (image, juce::String ("knob_") + k->id + "_" + juce::String (value, 0) + "_at_" + juce::String (scale, 1));

                // From panel to image pixels: at scale 0.4 a point 144 px in from the knob's
                // corner lies at 57.6.
                const auto toImage = [&] (juce::Point<float> panel)
                { return (panel - k->bounds.getPosition().toFloat()) * scale; };
                // Looks at 3 by 3 image pixels around a panel point and keeps the brightest or the
                // darkest, so that smoothing or rounding at small scales does not hide a thin
                // pointer or tick.
                const auto extreme = [&] (juce::Point<float> panel, bool brightest)
                {
                    const auto p = toImage (panel);
                    auto result = brightest ? 0.0f : 1000.0f;
                    for (auto dx : { -1.0f, 0.0f, 1.0f })
                        for (auto dy : { -1.0f, 0.0f, 1.0f })
                        {
                            const auto b = brightness (sample (image, p.x + dx, p.y + dy));
                            result = brightest ? std::max (result, b) : std::min (result, b);
                        }
                    return result;
                };

                // The pointer just inside its tip, and the printed mark further out on the same ray.
                const auto bearing = k->scale[static_cast<size_t> (mark)] * degrees;
                // The bearing is measured at the scale's centre, but the cap turns about its own
                // pivot, so the knob converts one into the other.
                const auto phi = knob.capAngleFor (bearing);
                const auto d = art.index - art.pivot;
                // Rotates the offset from pivot to tip by phi. With y pointing down a positive
                // angle turns clockwise: an offset of (0, -70) turned by 90 degrees becomes (70,
                // 0), from up to right.
                const juce::Point<float> drawnTip { art.pivot.x + d.x * std::cos (phi) - d.y * std::sin (phi),
                                                    art.pivot.y + d.x * std::sin (phi) + d.y * std::cos (phi) };
                // A vector of length 1 from the tip towards the pivot, so the probe below sits 5
                // panel px inside the tip.
                const auto inward = (art.pivot - drawnTip) / art.pivot.getDistanceFrom (drawnTip);
                const auto label = juce::String (k->id) + " " + juce::String (value) + " at " + juce::String (scale);

                EXPECT_GT (extreme (drawnTip + inward * 5.0f, true), 150.0f) << label << ": no pointer at the tip";
                EXPECT_LT (extreme (atBearing (k->centre, bearing, markRadius), false), 90.0f) << label << ": no mark beyond the pointer";
            }
        }

        // The faceplate outlives the knob, which ends with this pass, and the next knob is to be
        // drawn without this one.
        faceplate.removeChildComponent (&knob);
    }
}

TEST (VintageKnob, KeysAndWheelStepTheValueEachInsideOneGestureAndOnlyWhenItChanges)
{
    // The action's result says whether the event was handled as the case expects, not simply
    // whether a key was consumed.
    struct Case
    {
        const char* name;
        float start;
        std::function<bool (PanelWindow&, juce::Point<float>)> act;
        float expected;
        int gestures;
    };

    // Both helpers return a function that runs later, so codes and deltas are captured by value.
    const auto key = [] (int code, int mods = 0)
    { return [code, mods] (PanelWindow& w, juce::Point<float>)
      { return w.key (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }; };
    const auto wheel = [] (float dx, float dy, bool reversed = false)
    { return [=] (PanelWindow& w, juce::Point<float> p)
      { w.wheel (p, dx, dy, reversed); return true; }; };

    // One interval (0.01) per arrow key; the wheel moves 0.15 of the range per unit of delta.
    const Case cases[] = {
        { "up", 50.0f, key (juce::KeyPress::upKey), 50.01f, 1 },
        { "right", 50.0f, key (juce::KeyPress::rightKey), 50.01f, 1 },
        { "down", 50.0f, key (juce::KeyPress::downKey), 49.99f, 1 },
        { "left", 50.0f, key (juce::KeyPress::leftKey), 49.99f, 1 },
        { "up at the top", 100.0f, key (juce::KeyPress::upKey), 100.0f, 0 },
        { "down at the bottom", 0.0f, key (juce::KeyPress::downKey), 0.0f, 0 },
        { "Shift+up", 50.0f, [] (PanelWindow& w, juce::Point<float>)
          { return ! w.key (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)); },
          50.0f, 0 },
        { "wheel up", 50.0f, wheel (0.0f, 0.05f), 50.75f, 1 },
        { "wheel down, reversed", 50.0f, wheel (0.0f, -0.05f, true), 50.75f, 1 },
        { "wheel sideways", 50.0f, wheel (-0.1f, 0.02f), 51.5f, 1 },
        { "a tiny wheel step moves one interval", 50.0f, wheel (0.0f, 0.0001f), 50.01f, 1 },
        { "wheel up at the top", 100.0f, wheel (0.0f, 0.05f), 100.0f, 0 },
    };

    for (const auto& c : cases)
    {
        BoundKnob bound (gain);
        bound.window->click (bound.middle()); // takes keyboard focus
        ASSERT_TRUE (bound.knob.hasKeyboardFocus (false));
        // Comes after the click, which made a gesture of its own; this clears the counters again.
        bound.setValue (c.start);

        bool changedOutside = false;
        struct Watch : juce::AudioProcessorParameter::Listener
        {
            GestureCounter& g;
            bool& outside;
            Watch (GestureCounter& gc, bool& o)
                : g (gc), outside (o) {}
            void parameterValueChanged (int, float) override
            {
                outside = outside || ! g.open;
            }
            void parameterGestureChanged (int, bool) override {}
        } watch (bound.gestures, changedOutside);
        bound.parameter.addListener (&watch);

        EXPECT_TRUE (c.act (*bound.window, bound.middle())) << c.name << ": the key was not consumed";

        bound.parameter.removeListener (&watch);
        // The tolerance is a fifth of one interval, so a missing or doubled step cannot pass.
        EXPECT_NEAR (bound.value(), c.expected, 0.002f) << c.name;
        EXPECT_EQ (bound.gestures.begins, c.gestures) << c.name;
        EXPECT_EQ (bound.gestures.ends, c.gestures) << c.name;
        EXPECT_FALSE (changedOutside) << c.name << ": a change reached the host outside a gesture";
    }
}
