/*
 * Advances the needle and lamp by one display tick at a time, holding no state of its own: the
 * caller keeps positions, levels and times and passes them in by reference. A new block sequence
 * overrides the local needle; without one the needle first holds, then runs its own ballistics.
 * Time steps are limited before use, so a late or backward clock cannot throw either display.
 */
#include "editor/DisplayModels.h"

#include "engine/NeedleBallistics.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace velmora
{
    namespace
    {
        constexpr float needleSubStep = 0.001f; // seconds
        constexpr float lampRiseSeconds = 0.12f;
        constexpr float lampFallSeconds = 0.25f;

        bool isOn (float rawValue) noexcept
        {
            return rawValue > 0.5f;
        }

        float limitTick (float dt) noexcept
        {
            // NaN fails both comparisons and becomes 0.
            return dt > 0.0f ? std::min (dt, maxTickSeconds) : 0.0f;
        }
    } // namespace

    float tickSeconds (double nowMs, double lastTickMs) noexcept
    {
        return limitTick ((float)((nowMs - lastTickMs) / 1000.0));
    }

    PublishedNeedle readPublishedNeedle (const std::atomic<int>& meterSequence,
                                         const std::atomic<float>& needlePosition,
                                         const std::atomic<float>& needleVelocity) noexcept
    {
        PublishedNeedle published;
        published.sequence = meterSequence.load (std::memory_order_acquire);
        published.position = needlePosition.load (std::memory_order_relaxed);
        published.velocity = needleVelocity.load (std::memory_order_relaxed);
        return published;
    }

    float needleRestTarget (float meterRaw, float powerRaw) noexcept
    {
        const bool showsGainReduction = juce::roundToInt (meterRaw) == 0;
        return showsGainReduction && isOn (powerRaw) ? 1.0f : 0.0f;
    }

    void swingNeedle (float& position, float& velocity, float target, float dt) noexcept
    {
        dt = limitTick (dt);
        // A tick of 0.0333 s gives 34 steps of just under 1 ms. At least one step is taken, so a
        // dt of 0 does not divide by zero.
        const int steps = std::max (1, (int)std::ceil (dt / needleSubStep));

        // Built afresh on each call; position and velocity are what carries over between ticks.
        NeedleBallistics needle;
        needle.setTimeStep ((double)dt / steps);
        needle.position = position;
        needle.velocity = velocity;

        for (int i = 0; i < steps; ++i)
            needle.process (target);

        position = needle.position;
        velocity = needle.velocity;
    }

    void stepNeedleDisplay (float& needlePos, float& needleVel, int& seenSequence, double& seenSequenceMs,
                            const PublishedNeedle& published, double nowMs, float dt,
                            float meterRaw, float powerRaw) noexcept
    {
        // Tested for a difference, not for a larger number, so a counter that restarts or wraps
        // still counts as a new block.
        if (published.sequence != seenSequence)
        {
            seenSequence = published.sequence;
            seenSequenceMs = nowMs;
            needlePos = published.position;
            needleVel = published.velocity;
            return;
        }

        // With the last new block seen at 1000 ms, the needle holds up to and including 1120 ms.
        // Its velocity is kept, so the swing starts from the motion it last had.
        if (nowMs - seenSequenceMs <= needleHoldMs)
            return;

        swingNeedle (needlePos, needleVel, needleRestTarget (meterRaw, powerRaw), dt);
    }

    void stepLampDisplay (float& lampLevel, float dt, float powerRaw) noexcept
    {
        const bool on = isOn (powerRaw);
        const float target = on ? 1.0f : 0.0f;
        const float timeConstant = on ? lampRiseSeconds : lampFallSeconds;
        // The exponential keeps the fraction below 1, so the level cannot overshoot, and makes the
        // speed independent of the tick length. With power on, a 33 ms tick covers about 24 % of
        // the remaining distance.
        lampLevel += (target - lampLevel) * (1.0f - std::exp (-limitTick (dt) / timeConstant));
    }
} // namespace velmora
