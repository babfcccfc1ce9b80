#include "editor/DisplayModels.h"
#include "editor/PilotLamp.h"
#include "editor/VUNeedle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double tickMs = 16.0;

    // The editor's needle state, driven tick by tick as its timer would.
    struct NeedleDisplay
    {
        float needlePos = 0.0f;
        float needleVel = 0.0f;
        int seenSequence = 0;
        double seenSequenceMs = 0.0;
        double nowMs = 1000.0;

        velmora::PublishedNeedle published;

        void tick (float meterRaw, float powerRaw, double elapsedMs = tickMs)
        {
            const double lastMs = nowMs;
            nowMs += elapsedMs;
            velmora::stepNeedleDisplay (needlePos, needleVel, seenSequence, seenSequenceMs, published, nowMs,
                                        velmora::tickSeconds (nowMs, lastMs), meterRaw, powerRaw);
        }

        void deliverBlock (float position, float velocity)
        {
            ++published.sequence;
            published.position = position;
            published.velocity = velocity;
        }
    };

    // Step response of the needle's spring (13.4 rad/s, damping 0.8), from rest at 0 towards 1.
    double springStepResponse (double t)
    {
        const double omega = 13.4, zeta = 0.8;
        const double damped = omega * std::sqrt (1.0 - zeta * zeta);
        return 1.0 - std::exp (-zeta * omega * t) * (std::cos (damped * t) + zeta / std::sqrt (1.0 - zeta * zeta) * std::sin (damped * t));
    }
} // namespace

TEST (VUNeedle, BearingFollowsThePrintedScale)
{
    struct Case
    {
        float value;
        float bearing;
    };

    const Case cases[] = {
        { 0.0f, -47.5f },  // left stop
        { -0.3f, -47.5f }, // below 0 rests like 0
        { -1.0e-6f, -47.5f },
        { 0.05f, -45.7f },      // halfway from the stop to the -20 dB mark
        { 0.1f, -43.9f },       // -20 dB mark
        { 0.5f, -23.1618f },    // -6.02 dB: 0.9794 of the way from the -7 mark (-26.1) to the -6 mark (-23.1)
        { 0.70794578f, -8.9f }, // -3 dB mark
        { 1.0f, 12.1f },        // 0 VU
        { 1.3335214f, 36.25f }, // +2.5 dB: halfway between the +2 (30.4) and +3 (42.1) marks
        { 1.4125376f, 42.1f },  // +3 dB mark
        { 1.55f, 52.5700f },    // the last segment continued: 42.1 + 76.16585 x 0.1374624
    };

    for (const auto& c : cases)
        EXPECT_NEAR (VUNeedle::bearingFor (c.value), c.bearing, 0.001f) << "value " << c.value;
}

TEST (VUNeedle, BearingRisesWithTheLevelAcrossEveryMark)
{
    float previous = VUNeedle::bearingFor (0.0f);
    for (float v = 0.001f; v <= 1.55f; v += 0.001f)
    {
        const float bearing = VUNeedle::bearingFor (v);
        ASSERT_GT (bearing, previous) << "value " << v;
        previous = bearing;
    }
}

TEST (MeterDisplays, IgnoreTheMouseAndKeepSmallChangesToThemselves)
{
    VUNeedle needle;
    PilotLamp lamp;

    for (juce::Component* display : { (juce::Component*)&needle, (juce::Component*)&lamp })
    {
        bool self = true, children = true;
        display->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
        EXPECT_FALSE (display->isOpaque());
    }

    needle.setValue (0.000009f);
    EXPECT_EQ (needle.getValue(), 0.0f);
    needle.setValue (0.00002f);
    EXPECT_EQ (needle.getValue(), 0.00002f);

    lamp.setLevel (0.0019f);
    EXPECT_EQ (lamp.getLevel(), 0.0f);
    lamp.setLevel (0.0021f);
    EXPECT_EQ (lamp.getLevel(), 0.0021f);
}

TEST (NeedleDisplay, CopiesTheProcessorsNeedleWhileBlocksArrive)
{
    // Whatever the meter mode and power, and however far the needle jumps, a delivered
    // block is shown as it is: the editor never runs its own ballistics meanwhile.
    NeedleDisplay display;
    const std::vector<std::pair<float, float>> blocks { { 0.2f, 5.0f }, { 1.55f, 0.0f }, { 0.0f, -2.0f }, { 0.9f, 40.0f }, { 0.9f, 40.0f } };

    for (const auto& [meter, power] : { std::pair { 0.0f, 1.0f }, std::pair { 2.0f, 0.0f } })
    {
        for (const auto& [position, velocity] : blocks)
        {
            display.deliverBlock (position, velocity);
            display.tick (meter, power);
            EXPECT_EQ (display.needlePos, position);
            EXPECT_EQ (display.needleVel, velocity);
            EXPECT_EQ (display.seenSequence, display.published.sequence);
            EXPECT_EQ (display.seenSequenceMs, display.nowMs);
        }
    }
}

TEST (NeedleDisplay, HoldsTheLastBlocksNeedleFor120Milliseconds)
{
    NeedleDisplay display;
    display.deliverBlock (0.7f, 2.0f);
    display.tick (0.0f, 1.0f);
    const double blockMs = display.nowMs;

    while (display.nowMs + 10.0 <= blockMs + velmora::needleHoldMs)
    {
        display.tick (0.0f, 1.0f, 10.0);
        ASSERT_EQ (display.needlePos, 0.7f) << "at " << display.nowMs - blockMs << " ms";
        ASSERT_EQ (display.needleVel, 2.0f);
    }

    display.tick (0.0f, 1.0f, 10.0); // 130 ms after the block
    EXPECT_GT (display.needlePos, 0.7f);

    // A block after the silence takes over again at once.
    display.deliverBlock (0.3f, 0.0f);
    display.tick (0.0f, 1.0f);
    EXPECT_EQ (display.needlePos, 0.3f);
    EXPECT_EQ (display.needleVel, 0.0f);
}

TEST (NeedleDisplay, WithoutBlocksSettlesOnZeroVuOnlyInGainReductionWithPowerOn)
{
    struct Case
    {
        float meter;
        float power;
        float start;
        float startVelocity;
        float rest;
    };

    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, 0.0f, 1.0f },
        { 0.0f, 1.0f, 1.55f, 3.0f, 1.0f },
        { 0.4f, 0.51f, 0.3f, -1.0f, 1.0f }, // raw values round to "Gain Reduction" and count as on
        { 1.0f, 1.0f, 1.2f, 0.0f, 0.0f },   // "Output +4"
        { 2.0f, 1.0f, 1.55f, 0.0f, 0.0f },  // "Output +10"
        { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },   // power off
        { 0.0f, 0.5f, 0.8f, -6.0f, 0.0f },  // 0.5 is not on
        { 0.6f, 1.0f, 1.0f, 0.0f, 0.0f },   // 0.6 rounds to "Output +4"
    };

    for (const auto& c : cases)
    {
        NeedleDisplay display;
        display.deliverBlock (c.start, c.startVelocity);
        display.tick (c.meter, c.power);

        bool reachedStop = false;
        float previous = c.start;
        for (int i = 0; i < 250; ++i) // 4 s
        {
            display.tick (c.meter, c.power);
            const float pos = display.needlePos;
            ASSERT_GE (pos, 0.0f);
            ASSERT_LE (pos, 1.55f);

            if (c.rest == 0.0f && c.startVelocity <= 0.0f)
            {
                // Falling to the stop: never rises again, and once there stays there.
                ASSERT_LE (pos, previous) << "tick " << i;
                if (reachedStop)
                {
                    ASSERT_EQ (pos, 0.0f) << "bounced off the stop at tick " << i;
                }
                reachedStop = reachedStop || pos == 0.0f;
            }
            previous = pos;
        }

        EXPECT_NEAR (display.needlePos, c.rest, 0.001f) << "meter " << c.meter << " power " << c.power << " from " << c.start;
        if (c.rest == 0.0f)
        {
            EXPECT_EQ (display.needlePos, 0.0f);
        }
    }
}

TEST (NeedleDisplay, OwnSwingIsTheProcessorsSpring)
{
    // From rest with no blocks at all, the needle rises to 0 VU on the spring's step response,
    // with its small overshoot (about 1.5 % at damping 0.8), starting 120 ms after the editor opened.
    NeedleDisplay display;
    display.seenSequenceMs = display.nowMs;
    const double openedMs = display.nowMs;
    double firstSwingTickMs = -1.0;
    float peak = 0.0f;

    for (int i = 0; i < 200; ++i)
    {
        display.tick (0.0f, 1.0f);
        if (firstSwingTickMs < 0.0 && display.needlePos > 0.0f)
            firstSwingTickMs = display.nowMs;
        peak = std::max (peak, display.needlePos);

        if (firstSwingTickMs >= 0.0)
        {
            // The first swinging tick simulates its own 16 ms.
            const double t = (display.nowMs - firstSwingTickMs + tickMs) / 1000.0;
            ASSERT_NEAR (display.needlePos, springStepResponse (t), 0.01) << "at " << t << " s";
        }
    }

    EXPECT_EQ (firstSwingTickMs, openedMs + 128.0); // the first tick more than 120 ms after opening
    EXPECT_GT (peak, 1.01f);
    EXPECT_LT (peak, 1.02f);
}

TEST (NeedleDisplay, PinsStopTheNeedleWithoutBouncing)
{
    float position = 1.5f, velocity = 20.0f;
    velmora::swingNeedle (position, velocity, 1.0f, 0.1f);
    EXPECT_LE (position, 1.55f);
    EXPECT_LE (velocity, 0.0f);

    position = 0.05f;
    velocity = -20.0f;
    velmora::swingNeedle (position, velocity, 0.0f, 0.1f);
    EXPECT_EQ (position, 0.0f);
    EXPECT_EQ (velocity, 0.0f);
}

TEST (NeedleDisplay, LateTickAdvancesOnlyATenthOfASecond)
{
    EXPECT_FLOAT_EQ (velmora::tickSeconds (1016.0, 1000.0), 0.016f);
    EXPECT_EQ (velmora::tickSeconds (2000.0, 1000.0), 0.1f);
    EXPECT_EQ (velmora::tickSeconds (1000.0, 2000.0), 0.0f);

    // A second's delay, whether clamped by the caller or not, moves the models by 0.1 s only.
    for (const float dt : { 0.1f, 1.0f, 30.0f })
    {
        float position = 0.0f, velocity = 0.0f;
        velmora::swingNeedle (position, velocity, 1.0f, dt);
        EXPECT_NEAR (position, springStepResponse (0.1), 0.01) << dt;

        float lamp = 0.0f;
        velmora::stepLampDisplay (lamp, dt, 1.0f);
        EXPECT_NEAR (lamp, 1.0f - std::exp (-0.1f / 0.12f), 1.0e-6f) << dt;
    }

    NeedleDisplay late;
    late.seenSequenceMs = late.nowMs - 1000.0;
    late.tick (0.0f, 1.0f, 1000.0);
    EXPECT_NEAR (late.needlePos, springStepResponse (0.1), 0.01);
}

TEST (LampDisplay, FadesUpAndDownWithItsTimeConstants)
{
    struct Case
    {
        float power;
        float start;
        float seconds;
        float expected;
    };

    const Case cases[] = {
        { 1.0f, 0.0f, 0.12f, 0.6321f }, // 1 - 1/e after one rise time
        { 1.0f, 0.0f, 1.0f, 0.99976f }, // 1 - e^(-1/0.12)
        { 0.0f, 1.0f, 0.25f, 0.3679f }, // 1/e after one fall time
        { 0.5f, 1.0f, 0.25f, 0.3679f }, // 0.5 is not on
        { 0.51f, 0.0f, 0.12f, 0.6321f },
        { 0.0f, 0.0f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        float level = c.start;
        const int ticks = (int)std::lround (c.seconds / 0.01f);
        for (int i = 0; i < ticks; ++i)
            velmora::stepLampDisplay (level, 0.01f, c.power);
        EXPECT_NEAR (level, c.expected, 0.0005f) << "power " << c.power << " after " << c.seconds << " s";
    }

    // The fade does not depend on how the time is cut into ticks.
    float even = 0.0f, uneven = 0.0f;
    for (int i = 0; i < 12; ++i)
        velmora::stepLampDisplay (even, 0.01f, 1.0f);
    for (const float dt : { 0.016f, 0.017f, 0.0f, 0.05f, 0.037f })
        velmora::stepLampDisplay (uneven, dt, 1.0f);
    EXPECT_NEAR (even, uneven, 1.0e-5f);
}

TEST (PublishedNeedle, ReadsTheProcessorsHandOff)
{
    std::atomic<int> sequence { 41 };
    std::atomic<float> position { 0.75f }, velocity { -1.5f };
    const auto published = velmora::readPublishedNeedle (sequence, position, velocity);
    EXPECT_EQ (published.sequence, 41);
    EXPECT_EQ (published.position, 0.75f);
    EXPECT_EQ (published.velocity, -1.5f);
}
