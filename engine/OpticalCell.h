#pragma once

#include "engine/StretchMath.h"

#include <algorithm>

// The detector, gain computer and optical cell of one channel, or of a linked pair. The steps
// over a stretch (SSE2 here; CellSteps.inl has them for every path) take arrays of a multiple of
// four lanes, 16-byte aligned; the serial steps take
// one sample each, so that a caller can run each chain over a stretch interleaved with others
// while each piece of state still sees every sample in order.
class OpticalCell
{
public:
    // The coefficients and curve of one mode, worked out once per sample rate.
    struct Settings
    {
        // One-pole coefficients, exp (-1 / (T × sample rate)).
        float detectorAttack = 0.0f;
        float detectorRelease = 0.0f;
        float cellAttack = 0.0f; // the Compress or the Limit one
        float cellRelease = 0.0f;
        float memoryRise = 0.0f;
        float memoryFall = 0.0f;

        float kneeDb = 12.0f;
        float slope = 2.0f / 3.0f; // 1 − 1 / ratio
        float maxReductionDb = 40.0f;
        float memoryShare = 0.28f; // part of the memory the cell holds on to while releasing
    };

    static constexpr float levelFloorDb = -120.0f;
    static constexpr float levelOffset = 1.0e-9f; // keeps the logarithm away from zero
    static constexpr float gainCutOffDb = 100.0f; // at or beyond this the cell is shut

    // exp (-1 / (seconds × sampleRate)), computed in double precision.
    static float coefficient (double seconds, double sampleRate) noexcept;

    // The branch-free steps below need this of both modes.
    static bool attacksFasterThanItReleases (const Settings& settings) noexcept
    {
        return settings.detectorAttack <= settings.detectorRelease && settings.memoryRise <= settings.memoryFall && settings.cellAttack <= settings.cellRelease;
    }

    // Takes both modes' settings, starts in Compress and at rest.
    void prepare (const Settings& compress, const Settings& limit) noexcept;
    void setLimit (bool limit) noexcept
    {
        settings = limit ? limitSettings : compressSettings;
    }
    void reset() noexcept;

    bool isAtRest() const noexcept
    {
        return envelope == 0.0f && reductionDb == 0.0f && memoryDb == 0.0f;
    }

    // The detector input's shares (1 − k) × input for the attack and the release coefficient.
    void detectorShares (const float* inputs, float* attackShares, float* releaseShares, int lanes) const noexcept;

    // Peak detector, one sample. With attack faster than release for the detector, the memory
    // and the cell, the step a one-pole takes, k state + (1 − k) input with k chosen by whether
    // the input is above the state, is always the larger of its two candidates (they differ by a
    // rounding at most when they tie), and taking the larger leaves no branch to mispredict.
    void followEnvelope (float attackShare, float releaseShare) noexcept
    {
        envelope = follow (envelope, settings.detectorAttack, settings.detectorRelease, attackShare, releaseShare);
    }

    // An envelope below this asks for no reduction at any threshold from lowestThresholdDb up,
    // with 6 dB to spare for the logarithm's rounding; 0 for thresholds too low to say.
    float quietEnvelope (float lowestThresholdDb) const noexcept;

    // Level, soft knee and ratio, and the memory's shares of the requested reductions. Envelopes
    // all below `quiet` (from quietEnvelope) ask for none, without the logarithm.
    void requestReductions (const float* envelopes, const float* thresholdsDb, float* requested, float* riseShares,
                            float* fallShares, int lanes, float quiet = 0.0f) const noexcept;

    // Memory and cell, one sample of requested reduction.
    void followCell (float requested, float riseShare, float fallShare) noexcept
    {
        memoryDb = follow (memoryDb, settings.memoryRise, settings.memoryFall, riseShare, fallShare);

        const float target = std::max (settings.memoryShare * memoryDb, requested);
        reductionDb = follow (reductionDb, settings.cellAttack, settings.cellRelease,
                              (1.0f - settings.cellAttack) * target, (1.0f - settings.cellRelease) * target);
    }

    // 10^(−reduction / 20), or 0 from the cut-off on; exactly 1 at no reduction.
    static void gainsOf (const float* reductionsDb, float* gains, int lanes) noexcept;

    float envelope = 0.0f;    // linear peak level of the key, >= 0
    float reductionDb = 0.0f; // what the cell applies now, >= 0
    float memoryDb = 0.0f;    // slow memory of the requested reduction, >= 0

    Settings settings; // the mode in use

private:
    static float follow (float state, float fast, float slow, float fastShare, float slowShare) noexcept
    {
        return std::max (fast * state + fastShare, slow * state + slowShare);
    }

    Settings compressSettings, limitSettings;
};

namespace velmora::simd::sse2
{
#include "engine/CellSteps.inl"
} // namespace velmora::simd::sse2

// The stretch steps are inline so that the schedule's copies of the state stay its own.
inline void OpticalCell::detectorShares (const float* inputs, float* attackShares, float* releaseShares, int lanes) const noexcept
{
    velmora::simd::sse2::detectorShares (settings, inputs, attackShares, releaseShares, lanes);
}

inline float OpticalCell::quietEnvelope (float lowestThresholdDb) const noexcept
{
    namespace fm = velmora::fastmath;
    constexpr float margin = 6.0f;                      // dB
    constexpr float octavesPerDecibel = 0.16609640474f; // log2 (10) / 20
    const float edgeDb = lowestThresholdDb - settings.kneeDb / 2.0f - margin;
    if (! (edgeDb > levelFloorDb + margin))
        return 0.0f;
    return _mm_cvtss_f32 (fm::exp2 (fm::splat (edgeDb * octavesPerDecibel))) - levelOffset;
}

inline void OpticalCell::requestReductions (const float* envelopes, const float* thresholdsDb, float* requested,
                                            float* riseShares, float* fallShares, int lanes, float quiet) const noexcept
{
    velmora::simd::sse2::requestReductions (settings, envelopes, thresholdsDb, requested, riseShares, fallShares, lanes, quiet);
}

inline void OpticalCell::gainsOf (const float* reductionsDb, float* gains, int lanes) noexcept
{
    velmora::simd::sse2::gainsOf (reductionsDb, gains, lanes);
}
