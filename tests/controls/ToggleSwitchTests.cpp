#include "ControlsTestKit.h"

#include "controls/ToggleSwitch.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace controlstest;

namespace
{
    const juce::Rectangle<int> limitBounds { 173, 361, 184, 184 };
    constexpr float cx = 92.0f, cy = 92.0f; // the middle of 184 x 184

    // A switch on the panel, bound to "limit" as the editor binds it.
    struct BoundSwitch
    {
        explicit BoundSwitch (bool limitOnAtOpening = false)
            : art (toggleArt()), parameter (host.parameter ("limit")), gestures (parameter)
        {
            parameter.setValueNotifyingHost (limitOnAtOpening ? 1.0f : 0.0f);
            window.add (toggle, limitBounds);
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (host.parameters, "limit", toggle);
            toggle.advance (1.0f); // the editor snaps each lever once when it opens
            gestures.begins = gestures.ends = 0;
        }

        juce::Point<float> middle() const
        {
            return limitBounds.getCentre().toFloat();
        }

        ParameterHost host;
        ToggleSwitch::Art art;
        ToggleSwitch toggle { art };
        juce::RangedAudioParameter& parameter;
        GestureCounter gestures;
        PanelWindow window;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    // A switch drawn alone with only some of its parts, to find each part in the pixels.
    juce::Image drawLever (ToggleSwitch::Art parts, float leverPos, float scale = 1.0f)
    {
        ToggleSwitch toggle (parts);
        toggle.setBounds (0, 0, 184, 184);
        toggle.leverPos = leverPos;
        return render (toggle, scale);
    }

    // Where a part is: the centroid of its own opacity, recovered from what it adds over the drawn shadows.
    struct Footprint
    {
        juce::Point<float> centre;
        float area = 0.0f;
    };

    Footprint footprint (const juce::Image& with, const juce::Image& without)
    {
        Footprint f;
        juce::Point<float> sum;
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
            {
                const auto a = with.getPixelAt (x, y).getFloatAlpha(), b = without.getPixelAt (x, y).getFloatAlpha();
                const auto added = b < 1.0f ? std::max (0.0f, (a - b) / (1.0f - b)) : 0.0f; // the part's own opacity
                f.area += added;
                sum += juce::Point<float> (static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f) * added;
            }
        if (f.area > 0.0f)
            f.centre = sum / f.area;
        return f;
    }

    // Opacity a part adds along one column: its drawn length there, in pixels.
    float coverageAlongColumn (const juce::Image& with, const juce::Image& without, int column)
    {
        auto length = 0.0f;
        for (int y = 0; y < with.getHeight(); ++y)
        {
            const auto a = with.getPixelAt (column, y).getFloatAlpha(), b = without.getPixelAt (column, y).getFloatAlpha();
            length += b < 1.0f ? std::max (0.0f, (a - b) / (1.0f - b)) : 0.0f;
        }
        return length;
    }

    // Top and bottom of a part along one column: where its added opacity crosses half.
    std::pair<float, float> extentAlongColumn (const juce::Image& with, const juce::Image& without, int column)
    {
        std::vector<float> added;
        for (int y = 0; y < with.getHeight(); ++y)
        {
            const auto a = with.getPixelAt (column, y).getFloatAlpha(), b = without.getPixelAt (column, y).getFloatAlpha();
            added.push_back (b < 1.0f ? std::max (0.0f, (a - b) / (1.0f - b)) : 0.0f);
        }
        const auto peak = *std::max_element (added.begin(), added.end());
        auto top = -1.0f, bottom = -1.0f;
        for (size_t y = 1; y < added.size(); ++y)
        {
            const auto half = 0.5f * peak, above = added[y - 1], here = added[y];
            if (top < 0.0f && above < half && here >= half)
                top = static_cast<float> (y) - 0.5f + (half - above) / (here - above);
            if (above >= half && here < half)
                bottom = static_cast<float> (y) - 0.5f + (above - half) / (above - here);
        }
        return { top, bottom };
    }
} // namespace

TEST (ToggleSwitch, TakesClicksOnlyWithin62PixelsOfItsMiddle)
{
    const auto art = toggleArt();
    ToggleSwitch toggle (art);
    toggle.setBounds (limitBounds);

    struct Case
    {
        int dx, dy;
        bool hit;
    };

    const Case cases[] = {
        { 0, 0, true },
        { 62, 0, true },
        { -62, 0, true },
        { 0, 62, true },
        { 0, -62, true },
        { 37, -49, true },
        { 63, 0, false },
        { -63, 0, false },
        { 0, 63, false },
        { 0, -63, false },
        { 44, 44, false },
        { 92, 92, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toggle.hitTest (92 + c.dx, 92 + c.dy), c.hit) << c.dx << ", " << c.dy;

    // A real click toggles within one gesture; 63 px out it reaches the panel instead.
    for (auto [offset, toggles] : { std::pair { juce::Point<float> (62.0f, 0.0f), true }, std::pair { juce::Point<float> (0.0f, -62.0f), true },
                                    std::pair { juce::Point<float> (-63.0f, 0.0f), false }, std::pair { juce::Point<float> (0.0f, 63.0f), false } })
    {
        BoundSwitch bound;
        bound.window.click (bound.middle() + offset);
        EXPECT_EQ (bound.toggle.getToggleState(), toggles) << offset.toString();
        EXPECT_EQ (bound.parameter.getValue(), toggles ? 1.0f : 0.0f) << offset.toString();
        EXPECT_EQ (bound.gestures.begins, toggles ? 1 : 0) << offset.toString();
        EXPECT_EQ (bound.gestures.ends, bound.gestures.begins) << offset.toString();
    }
}

TEST (ToggleSwitch, SwingsTheLeverOverSeventyMilliseconds)
{
    struct Case
    {
        const char* name;
        bool from, to;
        std::vector<float> ticks;
        float expected;   // leverPos after the ticks
        bool stillMoving; // what the last tick returned
    };

    const Case cases[] = {
        { "seven 10 ms ticks reach the top", false, true, { 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f }, 1.0f, true },
        { "69 ms is not yet there", false, true, { 0.069f }, 0.069f / 0.07f, true },
        { "half the swing in 35 ms", false, true, { 0.035f }, 0.5f, true },
        { "editor ticks of 16 ms", false, true, { 0.016f, 0.016f, 0.016f }, 0.048f / 0.07f, true },
        { "a long tick does not overshoot", false, true, { 0.05f, 0.1f }, 1.0f, true },
        { "downward the same", true, false, { 0.035f, 0.0175f }, 0.25f, true },
        { "a zero tick moves nothing", false, true, { 0.0f }, 0.0f, true },
        { "at rest nothing moves", true, true, { 0.016f }, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        const auto art = toggleArt();
        ToggleSwitch toggle (art);
        toggle.setToggleState (c.from, juce::dontSendNotification);
        toggle.advance (1.0f);
        toggle.setToggleState (c.to, juce::dontSendNotification);

        auto moving = false;
        for (auto dt : c.ticks)
            moving = toggle.advance (dt);

        EXPECT_NEAR (toggle.leverPos, c.expected, 1.0e-5f) << c.name;
        EXPECT_EQ (moving, c.stillMoving) << c.name;
    }

    // A full swing: 70 ms of ticks, then the lever reports itself at rest.
    const auto art = toggleArt();
    ToggleSwitch toggle (art);
    toggle.setToggleState (true, juce::dontSendNotification);
    auto elapsed = 0.0f;
    while (toggle.advance (0.001f) && elapsed < 1.0f)
        elapsed += 0.001f;
    EXPECT_NEAR (elapsed, 0.07f, 0.0015f);
    EXPECT_EQ (toggle.leverPos, 1.0f);

    // Flipped back mid-swing, it turns round where it is.
    toggle.setToggleState (false, juce::dontSendNotification);
    toggle.advance (0.035f);
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.advance (0.007f);
    EXPECT_NEAR (toggle.leverPos, 0.6f, 1.0e-5f);
}

TEST (ToggleSwitch, DrawsBallAndShaftWhereTheLeverPositionPutsThem)
{
    const auto all = toggleArt();
    const ToggleSwitch::Art none {}, nutOnly { all.nut, {}, {} }, shaftOnly { {}, all.shaft, {} }, ballOnly { {}, {}, all.ball };

    const auto nut = footprint (drawLever (nutOnly, 1.0f), drawLever (none, 1.0f));
    EXPECT_NEAR (nut.centre.x, cx + 0.5f, 0.2f); // 95 px drawn from cx - 47
    EXPECT_NEAR (nut.centre.y, cy + 0.5f, 0.2f);

    struct Case
    {
        float leverPos;
        float ballDy;      // ball centre from the nut centre
        float shaftLength; // drawn along the lever's axis, 0 when hidden
        bool shaftShadow;
    };

    const Case cases[] = {
        { 1.0f, -36.0f, 27.0f, true },  // s = 0.9: the 30 px image is 27 px long, 25.2 of them above the nut centre
        { 0.0f, 36.0f, 27.0f, true },   // the mirror image below
        { 0.5f, 0.0f, 0.0f, false },    // mid-swing: seen end-on, no shaft, no shaft shadow
        { 0.51f, -0.72f, 0.0f, false }, // e = 0.02 still hides it
        { 0.52f, -1.44f, 1.08f, true }, // e = 0.04: about a pixel of shaft
        { 0.25f, 18.0f, 13.5f, true },
    };

    // Where the shaft shadow would begin, inside every ring of the nut and ball shadows.
    const auto shadowAlpha = [&] (float leverPos)
    { return drawLever (none, leverPos).getPixelAt (97, 99).getFloatAlpha(); };
    const auto noShaftShadow = shadowAlpha (0.5f);

    for (const auto& c : cases)
    {
        const auto bare = drawLever (none, c.leverPos);
        const auto ball = footprint (drawLever (ballOnly, c.leverPos), bare);
        const auto tipY = cy + c.ballDy;
        // The ball is drawn at whole pixels from round (tipY - 21); its 43 px centre is half a pixel further.
        EXPECT_NEAR (ball.centre.x, std::round (cx - 21.0f) + 21.5f, 0.2f) << c.leverPos;
        EXPECT_NEAR (ball.centre.y, std::round (tipY - 21.0f) + 21.5f, 0.2f) << c.leverPos;

        const auto withShaft = drawLever (shaftOnly, c.leverPos);
        EXPECT_NEAR (coverageAlongColumn (withShaft, bare, 92), c.shaftLength, 0.3f) << c.leverPos;

        if (c.shaftLength > 20.0f)
        {
            // From the nut centre toward the ball: 25.2 px; the pivot end reaches 1.8 px past the centre.
            const auto [top, bottom] = extentAlongColumn (withShaft, bare, 92);
            const auto tipEnd = c.ballDy < 0.0f ? top : bottom, pivotEnd = c.ballDy < 0.0f ? bottom : top;
            EXPECT_NEAR (std::abs (tipEnd - cy), 25.2f, 0.3f) << c.leverPos;
            EXPECT_NEAR (std::abs (pivotEnd - cy), 1.8f, 0.3f) << c.leverPos;
            EXPECT_EQ (tipEnd < cy, c.ballDy < 0.0f) << c.leverPos;
        }

        if (std::abs (c.leverPos - 0.5f) > 0.05f)
            continue; // the probe lies where the shadow starts, which only the near-middle cases share
        if (c.shaftShadow)
            EXPECT_GT (shadowAlpha (c.leverPos) - noShaftShadow, 0.06f) << c.leverPos;
        else
            EXPECT_NEAR (shadowAlpha (c.leverPos), noShaftShadow, 0.01f) << c.leverPos;
    }

    // Down is a mirror of up, not a half turn: each shaft row keeps its column, so the light stays on the same side.
    const auto up = drawLever (shaftOnly, 1.0f), down = drawLever (shaftOnly, 0.0f), bareUp = drawLever (none, 1.0f);
    auto worst = 0, compared = 0;
    for (int x = 0; x < 184; ++x)
        for (int y = 70; y < 90; ++y)
        {
            const auto a = up.getPixelAt (x, y), b = down.getPixelAt (x, 183 - y);
            if (a.getAlpha() < 250 || b.getAlpha() < 250 || bareUp.getPixelAt (x, y).getAlpha() == 255)
                continue;
            ++compared;
            worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
        }
    EXPECT_GT (compared, 100);
    EXPECT_LE (worst, 12);
}

TEST (ToggleSwitch, HighlightsOnlyWhenPressedOrHoveredWithKeyboardFocus)
{
    BoundSwitch bound;
    juce::Component elsewhere;
    elsewhere.setWantsKeyboardFocus (true);
    bound.window.add (elsewhere, { 10, 10, 40, 40 });

    // On the nut, inside the 48 px highlight disc and clear of ball and shaft.
    const auto probe = [&]
    { return render (bound.toggle).getPixelAt (52, 92); };
    const auto plain = probe();
    const auto lifted = [&] (juce::Colour c, float alpha)
    { return static_cast<float> (plain.getGreen()) + alpha * (255.0f - static_cast<float> (plain.getGreen())) - static_cast<float> (c.getGreen()); };

    bound.window.move (bound.middle());
    EXPECT_FALSE (bound.toggle.hasKeyboardFocus (false));
    EXPECT_TRUE (bound.toggle.isOver());
    EXPECT_EQ (probe().getARGB(), plain.getARGB()) << "hover without keyboard focus highlighted";

    bound.window.press (bound.middle());
    EXPECT_TRUE (bound.toggle.isDown());
    EXPECT_NEAR (lifted (probe(), 0.1f), 0.0f, 2.0f) << "pressing does not show the 0.1 white disc";
    bound.window.release (bound.middle());

    ASSERT_TRUE (bound.toggle.hasKeyboardFocus (false)); // the click took focus
    bound.window.move (bound.middle() + juce::Point<float> (200.0f, 0.0f));
    bound.window.move (bound.middle());
    EXPECT_TRUE (bound.toggle.isOver());
    // The lever moves only with advance(), so the nut area is as before.
    EXPECT_NEAR (lifted (probe(), 0.05f), 0.0f, 2.0f) << "hover with keyboard focus does not show the 0.05 disc";

    bound.window.move (bound.middle() + juce::Point<float> (200.0f, 0.0f));
    EXPECT_EQ (probe().getARGB(), plain.getARGB()) << "the highlight stayed after the mouse left";

    elsewhere.grabKeyboardFocus();
    bound.toggle.setState (juce::Button::buttonDown); // pressed without focus, e.g. by a held key elsewhere
    EXPECT_NEAR (lifted (probe(), 0.1f), 0.0f, 2.0f) << "pressed without focus";
}

TEST (ToggleSwitch, OpensWithLimitOnShowingTheLeverUpWithoutASwing)
{
    BoundSwitch bound (true);
    EXPECT_EQ (bound.toggle.leverPos, 1.0f);
    bound.window.settle();
    EXPECT_FALSE (bound.toggle.advance (0.016f)) << "the lever swung into place";

    const auto all = bound.art;
    const auto image = render (bound.toggle);
    ToggleSwitch::Art withoutBall { all.nut, all.shaft, {} };
    ToggleSwitch reference (withoutBall);
    reference.setBounds (0, 0, 184, 184);
    reference.leverPos = 1.0f;
    const auto noBall = render (reference);
    // The ball sits 36 px above the nut centre, not below.
    EXPECT_NE (image.getPixelAt (92, 56).getARGB(), noBall.getPixelAt (92, 56).getARGB());
    EXPECT_EQ (image.getPixelAt (92, 128).getARGB(), noBall.getPixelAt (92, 128).getARGB());
}

TEST (ToggleSwitch, RepaintsOnlyItsOwnBoundsAndOnlyWhileTheLeverMoves)
{
    BoundSwitch bound;
    bound.window.settle();
    EXPECT_FALSE (bound.toggle.advance (0.016f));
    EXPECT_TRUE (bound.window.flushRepaints().isEmpty()) << "an idle switch repainted on a tick";

    bound.parameter.setValueNotifyingHost (1.0f); // host automation flips it
    int movingTicks = 0;
    for (int tick = 0; tick < 20; ++tick)
    {
        const auto moving = bound.toggle.advance (0.016f);
        movingTicks += moving ? 1 : 0;
        const auto painted = bound.window.flushRepaints();
        EXPECT_TRUE (painted.isEmpty() || limitBounds.contains (painted.getBounds())) << painted.getBounds().toString();
        if (moving)
            EXPECT_FALSE (painted.isEmpty()) << "a moving lever was not drawn at tick " << tick;
        else
            EXPECT_TRUE (painted.isEmpty()) << "a resting lever repainted at tick " << tick;
    }
    EXPECT_EQ (movingTicks, 5); // 70 ms in 16 ms ticks
    EXPECT_EQ (bound.toggle.leverPos, 1.0f);
}

TEST (ToggleSwitch, DrawsTheLeverCrisplyAtEveryScale)
{
    const auto all = toggleArt();
    const ToggleSwitch::Art withoutBall { all.nut, all.shaft, {} };
    VelmoraAudioProcessorEditor::FaceplateComponent faceplate;
    ToggleSwitch toggle (all), reference (withoutBall);
    faceplate.addAndMakeVisible (toggle);
    toggle.setBounds (limitBounds);
    faceplate.addChildComponent (reference);
    reference.setBounds (limitBounds);

    for (auto scale : { 0.4f, 0.6f, 1.0f })
        for (auto [leverPos, name] : { std::pair { 1.0f, "up" }, std::pair { 0.5f, "mid" }, std::pair { 0.0f, "down" } })
        {
            toggle.leverPos = reference.leverPos = leverPos;
            toggle.setVisible (true);
            reference.setVisible (false);
            const auto image = renderArea (faceplate, limitBounds, scale);
            toggle.setVisible (false);
            reference.setVisible (true);
            const auto noBall = renderArea (faceplate, limitBounds, scale);
            savePng (image, juce::String ("switch_") + name + "_at_" + juce::String (scale, 1));

            // The ball is where the lever says, and not on the other side.
            const auto tipY = cy - 36.0f * (2.0f * leverPos - 1.0f);
            const auto at = [&] (const juce::Image& im, float y)
            { return im.getPixelAt (juce::roundToInt (cx * scale), juce::roundToInt (y * scale)); };
            const auto differs = [&] (float y)
            {
                const auto a = at (image, y), b = at (noBall, y);
                return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
            };
            EXPECT_GT (differs (tipY + 10.0f), 30) << name << " at " << scale;
            if (leverPos != 0.5f)
            {
                EXPECT_EQ (differs (2.0f * cy - tipY), 0) << name << " at " << scale;
            }
        }

    toggle.setVisible (true);
    reference.setVisible (false);
    toggle.leverPos = 1.0f;
    toggle.setState (juce::Button::buttonDown);
    savePng (renderArea (faceplate, limitBounds, 1.0f), "switch_pressed_at_1.0");
}
