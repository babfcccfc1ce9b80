#pragma once

#include <algorithm>
#include <cmath>

// The detector, gain computer and optical cell of one channel, or of a linked pair.
// process() runs once per sample, so it lives here where the caller's loop can inline it.
class OpticalCell
{
public:
    // What the cell reads but does not own; fixed for one block.
    struct Settings
    {
        // One-pole coefficients, exp (-1 / (T × sample rate)).
        float detectorAttack = 0.0f;
        float detectorRelease = 0.0f;
        float cellAttack = 0.0f; // already the Compress or the Limit one
        float cellRelease = 0.0f;
        float memoryRise = 0.0f;
        float memoryFall = 0.0f;

        float kneeDb = 12.0f;
        float slope = 2.0f / 3.0f; // 1 − 1 / ratio
        float maxReductionDb = 40.0f;
        float memoryShare = 0.28f; // part of the memory the cell holds on to while releasing
    };

    static constexpr float levelFloorDb = -120.0f;
    static constexpr float levelOffset = 1.0e-9f; // keeps log10 away from zero
    static constexpr float gainCutOffDb = 100.0f; // at or beyond this the cell is shut

    // exp (-1 / (seconds × sampleRate)), computed in double precision.
    static float coefficient (double seconds, double sampleRate) noexcept;

    void reset() noexcept;

    // The gain the gain computer asks for at this key level, before the cell's ballistics.
    static float requestedReductionDb (float levelDb, float thresholdDb, const Settings& settings) noexcept
    {
        const float overshoot = levelDb - thresholdDb;
        const float knee = settings.kneeDb;
        const float halfKnee = knee / 2.0f;

        float over = 0.0f;
        if (overshoot >= halfKnee)
            over = overshoot;
        else if (overshoot > -halfKnee)
            over = (overshoot + halfKnee) * (overshoot + halfKnee) / (2.0f * knee);

        return std::clamp (over * settings.slope, 0.0f, settings.maxReductionDb);
    }

    // One sample. The steps are public so that a caller can run each over a stretch of
    // samples before the next: each step's own state still sees the samples in order.
    float process (float detectorInput, float thresholdDb, const Settings& settings) noexcept
    {
        advanceEnvelope (detectorInput, settings);
        advanceReduction (levelDbOf (envelope), thresholdDb, settings);
        return gainOf (reductionDb);
    }

    // Peak detector, one sample of detector input (linear, >= 0).
    void advanceEnvelope (float detectorInput, const Settings& settings) noexcept
    {
        const float k = detectorInput > envelope ? settings.detectorAttack : settings.detectorRelease;
        envelope = k * envelope + (1.0f - k) * detectorInput;
    }

    // The processor's constants make attack faster than release for the detector, the memory and
    // the cell. Then the step a one-pole takes, k state + (1 − k) input with k chosen by whether
    // the input is above the state, is always the larger of its two candidates (they differ by a
    // rounding at most when they tie), and taking the larger leaves no branch to mispredict. The
    // shares are (1 − k) × input for the fast and the slow coefficient.
    static float follow (float state, float fast, float slow, float fastShare, float slowShare) noexcept
    {
        return std::max (fast * state + fastShare, slow * state + slowShare);
    }

    static bool attacksFasterThanItReleases (const Settings& settings) noexcept
    {
        return settings.detectorAttack <= settings.detectorRelease && settings.memoryRise <= settings.memoryFall
               && settings.cellAttack <= settings.cellRelease;
    }

    // advanceEnvelope without a branch, given the input's shares for the attack and release
    // coefficients; needs attacksFasterThanItReleases.
    void followEnvelope (float attackShare, float releaseShare, const Settings& settings) noexcept
    {
        envelope = follow (envelope, settings.detectorAttack, settings.detectorRelease, attackShare, releaseShare);
    }

    static float levelDbOf (float envelopeValue) noexcept
    {
        return std::max (20.0f * std::log10 (envelopeValue + levelOffset), levelFloorDb);
    }

    // Gain computer, memory and cell, one sample of key level.
    void advanceReduction (float levelDb, float thresholdDb, const Settings& settings) noexcept
    {
        advanceCell (requestedReductionDb (levelDb, thresholdDb, settings), settings);
    }

    // Memory and cell, one sample of requested reduction.
    void advanceCell (float requested, const Settings& settings) noexcept
    {
        const float memoryK = requested > memoryDb ? settings.memoryRise : settings.memoryFall;
        memoryDb = memoryK * memoryDb + (1.0f - memoryK) * requested;

        const float target = std::max (settings.memoryShare * memoryDb, requested);
        const float cellK = target > reductionDb ? settings.cellAttack : settings.cellRelease;
        reductionDb = cellK * reductionDb + (1.0f - cellK) * target;
    }

    // advanceCell without a branch, given the requested reduction's shares for the memory's rise
    // and fall coefficients; needs attacksFasterThanItReleases.
    void followCell (float requested, float riseShare, float fallShare, const Settings& settings) noexcept
    {
        memoryDb = follow (memoryDb, settings.memoryRise, settings.memoryFall, riseShare, fallShare);

        const float target = std::max (settings.memoryShare * memoryDb, requested);
        reductionDb = follow (reductionDb, settings.cellAttack, settings.cellRelease,
                              (1.0f - settings.cellAttack) * target, (1.0f - settings.cellRelease) * target);
    }

    static float gainOf (float reduction) noexcept
    {
        return reduction < gainCutOffDb ? std::pow (10.0f, -reduction / 20.0f) : 0.0f;
    }

    float envelope = 0.0f;    // linear peak level of the key, >= 0
    float reductionDb = 0.0f; // what the cell applies now, >= 0
    float memoryDb = 0.0f;    // slow memory of the requested reduction, >= 0
};
