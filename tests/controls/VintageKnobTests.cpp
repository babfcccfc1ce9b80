#include "ControlsTestKit.h"
#include "PointerProbe.h"

#include "controls/VintageKnob.h"
#include "editor/Faceplate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace controlstest;

namespace
{
    constexpr float degrees = 0.017453292f;
    constexpr float markRadius = 121.0f; // the printed ticks run from 112 to 130 px from the scale centre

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
        return scale[segment] + fraction * (scale[segment + 1] - scale[segment]);
    }

    juce::Point<float> toPoint (Faceplate::Point p)
    {
        return { p.x, p.y };
    }

    // A knob placed on the panel and bound to its parameter, as the editor does it.
    struct BoundKnob
    {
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

            knob.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()),
                                            juce::ModifierKeys::altModifier);
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (host.parameters, k.id, knob);
        }

        void setValue (float plain)
        {
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
            gestures.begins = gestures.ends = gestures.changes = 0;
        }

        juce::Point<float> middle() const
        {
            return knob.getBounds().toFloat().getCentre();
        }

        float value() const
        {
            return parameter.convertFrom0to1 (parameter.getValue());
        }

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
    struct Case
    {
        double value;
        size_t segment;
        float fraction;
    };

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
        const VintageKnob knob (k->scale, k->centre, art);

        for (const auto& c : cases)
            EXPECT_NEAR (knob.bearingFor (c.value) / degrees, tableBearing (k->scale, c.segment, c.fraction), 2.0e-3f)
                << k->id << " at " << c.value;
    }

    // 95 lies halfway between the printed 90 and 100 marks.
    const auto art = gainArt();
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
        knob.setRange (-50.0, 150.0, 0.01);
        knob.setBounds (k->bounds);
        const auto origin = k->bounds.getPosition().toFloat();
        auto worst = 0.0f;

        for (auto value : { -10.0, 0.0, 7.0, 20.0, 33.3, 50.0, 64.0, 80.0, 95.0, 100.0, 140.0 })
        {
            knob.setValue (value, juce::dontSendNotification);
            const auto clamped = juce::jlimit (0.0, 100.0, value);
            const auto segment = std::min (static_cast<size_t> (clamped / 10.0), size_t { 9 });
            const auto expected = tableBearing (k->scale, segment, static_cast<float> (clamped / 10.0) - static_cast<float> (segment)) * degrees;

            const auto image = render (knob);
            const auto tip = findPointerTip (image, art.pivot - origin, 50.0f, 85.0f);
            ASSERT_TRUE (tip.has_value()) << k->id << " at " << value;

            const auto miss = distanceFromRay (*tip + origin, toPoint (k->centre), expected);
            EXPECT_LT (miss, 0.25f) << k->id << " at " << value << ": tip " << (*tip + origin).toString();
            worst = std::max (worst, miss);
        }

        std::printf ("%s: pointer tip at most %.3f px off the calibrated ray\n", k->id, worst);
    }
}
