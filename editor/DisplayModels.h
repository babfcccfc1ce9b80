#pragma once

#include <atomic>

/** What the editor's display timer computes for the VU needle and the pilot lamp,
    as plain functions of the editor's own state, so they run without a timer or a window.
    The timer calls, once per tick and in this order: stepNeedleDisplay, VUNeedle::setValue,
    stepLampDisplay, PilotLamp::setLevel.
*/
namespace velmora
{
    /** The longest step any display model takes, in seconds: a late tick does not jump. */
    inline constexpr float maxTickSeconds = 0.1f;

    /** How long the editor keeps showing the processor's needle after its last block, in ms. */
    inline constexpr double needleHoldMs = 120.0;

    /** Seconds since the previous tick, limited to 0 ... maxTickSeconds. */
    float tickSeconds (double nowMs, double lastTickMs) noexcept;

    /** The processor's needle as of its newest block. */
    struct PublishedNeedle
    {
        int sequence = 0;
        float position = 0.0f;
        float velocity = 0.0f;
    };

    /** Reads the sequence first (acquire, pairing with the audio thread's release), so
        position and velocity belong to that block or a later one.
    */
    PublishedNeedle readPublishedNeedle (const std::atomic<int>& meterSequence,
                                         const std::atomic<float>& needlePosition,
                                         const std::atomic<float>& needleVelocity) noexcept;

    /** Where the needle comes to rest without audio: 0 VU when the meter shows gain
        reduction and the power is on, otherwise the left stop. Raw parameter values.
    */
    float needleRestTarget (float meterRaw, float powerRaw) noexcept;

    /** The audio thread's needle ballistics (NeedleBallistics) run for dt seconds in 1 ms sub-steps, pins included. */
    void swingNeedle (float& position, float& velocity, float target, float dt) noexcept;

    /** One tick of the needle display. While blocks arrive it copies the processor's
        needle; for needleHoldMs after the last block it holds still; after that it
        swings towards needleRestTarget on its own.
    */
    void stepNeedleDisplay (float& needlePos, float& needleVel, int& seenSequence, double& seenSequenceMs,
                            const PublishedNeedle& published, double nowMs, float dt,
                            float meterRaw, float powerRaw) noexcept;

    /** One tick of the lamp: rises towards 1 with power on (0.12 s), falls to 0 without (0.25 s). */
    void stepLampDisplay (float& lampLevel, float dt, float powerRaw) noexcept;
} // namespace velmora
