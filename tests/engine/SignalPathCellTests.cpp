#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 48000.0;

    // A cell as the processor prepares it for this rate, in the given mode.
    OpticalCell preparedCell (bool limit, double sampleRate = rate)
    {
        VelmoraAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 512);
        auto cell = processor.cells[0];
        cell.setLimit (limit);
        return cell;
    }

    int samplesIn (double seconds)
    {
        return static_cast<int> (seconds * rate);
    }

    // A steady detector input through the steps the signal path runs, one sample at a time;
    // returns the last gain.
    float run (OpticalCell& cell, float detectorInput, float thresholdDb, int numSamples)
    {
        constexpr int lanes = 4;
        alignas (16) float inputs[lanes], thresholds[lanes], attackShares[lanes], releaseShares[lanes];
        alignas (16) float envelopes[lanes] = {}, requested[lanes], riseShares[lanes], fallShares[lanes];
        alignas (16) float reductions[lanes] = {}, gains[lanes] = { 1.0f };
        std::fill (std::begin (inputs), std::end (inputs), detectorInput);
        std::fill (std::begin (thresholds), std::end (thresholds), thresholdDb);
        cell.detectorShares (inputs, attackShares, releaseShares, lanes);

        for (int i = 0; i < numSamples; ++i)
        {
            cell.followEnvelope (attackShares[0], releaseShares[0]);
            envelopes[0] = cell.envelope;
            cell.requestReductions (envelopes, thresholds, requested, riseShares, fallShares, lanes);
            cell.followCell (requested[0], riseShares[0], fallShares[0]);
            reductions[0] = cell.reductionDb;
            OpticalCell::gainsOf (reductions, gains, lanes);
        }
        return gains[0];
    }
} // namespace

TEST (OpticalCell, SettlesOnTheStaticCurveThroughTheKneeInBothModes)
{
    struct Case
    {
        bool limit;
        float overshootDb; // key level above the threshold
        float expectedDb;  // worked out by hand from ratio and knee
    };

    const Case cases[] = {
        { false, -20.0f, 0.0f },
        { false, -6.0f, 0.0f },  // lower knee edge
        { false, -3.0f, 0.25f }, // 3² / 24 × 2/3
        { false, 0.0f, 1.0f },   // 6² / 24 × 2/3
        { false, 6.0f, 4.0f },   // upper knee edge
        { false, 12.0f, 8.0f },
        { false, 45.0f, 30.0f },
        { false, 75.0f, 40.0f }, // 50 dB asked for, the ceiling holds
        { true, -1.0f, 0.0f },
        { true, -0.5f, 0.05625f }, // 0.5² / 4 × 0.9
        { true, 0.0f, 0.225f },
        { true, 1.0f, 0.9f },
        { true, 10.0f, 9.0f },
        { true, 60.0f, 40.0f }, // 54 asked for
    };

    for (const auto& c : cases)
    {
        const float thresholdDb = -62.0f;
        auto cell = preparedCell (c.limit);
        const float gain = run (cell, std::pow (10.0f, (thresholdDb + c.overshootDb) / 20.0f), thresholdDb, samplesIn (1.0));

        EXPECT_NEAR (cell.reductionDb, c.expectedDb, 0.002f) << (c.limit ? "Limit " : "Compress ") << c.overshootDb;
        EXPECT_NEAR (gain, std::pow (10.0f, -c.expectedDb / 20.0f), 1.0e-4f) << c.overshootDb;
        EXPECT_LE (cell.memoryDb, c.expectedDb + 1.0e-4f) << c.overshootDb;
    }
}

TEST (OpticalCell, LimitAttacksTwoAndAHalfTimesFaster)
{
    // A key 60 dB over the threshold asks for the 40 dB ceiling from the first sample on,
    // so the reduction follows 40 × (1 − exp (−t / T)) with the cell's attack time T.
    struct Case
    {
        bool limit;
        double attackSeconds;
    };

    for (const auto& c : { Case { false, 0.0085 }, Case { true, 0.0034 } })
    {
        auto cell = preparedCell (c.limit);

        for (const double t : { 0.5, 1.0, 3.0 })
        {
            cell.reset();
            const int n = static_cast<int> (t * c.attackSeconds * rate);
            run (cell, 1000.0f, -62.0f, n);
            const double expected = 40.0 * (1.0 - std::exp (-n / (c.attackSeconds * rate)));
            EXPECT_NEAR (cell.reductionDb, expected, 0.01 * expected) << (c.limit ? "Limit " : "Compress ") << t;
        }

        run (cell, 1000.0f, -62.0f, samplesIn (5.0));
        EXPECT_NEAR (cell.reductionDb, 40.0f, 1.0e-3f);
        EXPECT_LE (cell.memoryDb, 40.0f);
    }
}

TEST (OpticalCell, ReleasesFastAfterABurstButHoldsPartOfTheMemoryAfterSustainedCompression)
{
    // The detector is let go at once here (its envelope set to silence as the key stops), so
    // the cell's own release law shows unblurred.
    const float thresholdDb = -30.0f; // a full-scale key asks for 20 dB

    auto burst = preparedCell (false);

    run (burst, 1.0f, thresholdDb, samplesIn (0.05));
    ASSERT_NEAR (burst.reductionDb, 20.0f, 0.1f);
    const float memoryAfterBurst = burst.memoryDb; // 20 × (1 − exp (−0.05 / 1.3)) ≈ 0.75
    EXPECT_NEAR (memoryAfterBurst, 20.0f * (1.0f - std::exp (-0.05f / 1.3f)), 0.05f);

    burst.envelope = 0.0f;
    run (burst, 0.0f, thresholdDb, samplesIn (0.032));
    EXPECT_NEAR (burst.reductionDb, 20.0f / std::exp (1.0f), 0.3f); // one 32 ms time constant
    run (burst, 0.0f, thresholdDb, samplesIn (0.128));
    EXPECT_LT (burst.reductionDb, 0.45f); // five time constants: 0.13 dB plus 28 % of a small memory

    auto sustained = preparedCell (false);
    run (sustained, 1.0f, thresholdDb, samplesIn (20.0));
    // Float steps of (1 − k) × (r − memory) vanish within about 0.1 dB of the target.
    ASSERT_NEAR (sustained.memoryDb, 20.0f, 0.15f);
    const float memoryAtDrop = sustained.memoryDb;
    sustained.envelope = 0.0f;

    double elapsed = 0.0;
    for (const double t : { 0.3, 1.0, 3.0 })
    {
        run (sustained, 0.0f, thresholdDb, samplesIn (t - elapsed));
        elapsed = t;

        EXPECT_NEAR (sustained.memoryDb / memoryAtDrop, std::exp (-t / 2.0), 0.005) << t;
        // 28 % of the memory, raised by the 32 ms lag behind a target falling with 2 s.
        EXPECT_NEAR (sustained.reductionDb / sustained.memoryDb, 0.28f / (1.0f - 0.032f / 2.0f), 0.002f) << t;
    }
}

// The branch-free steps the signal path takes must pick what the comparison of each one-pole
// picks, at every rate a host may run, for inputs that keep crossing the state. Quantities
// relative to 1 (envelope) and to 40 dB (memory, reduction).
TEST (OpticalCell, StepsWithoutABranchFollowTheComparisonAtEveryRate)
{
    const auto onePole = [] (float state, float input, float attack, float release)
    {
        const float k = input > state ? attack : release;
        return k * state + (1.0f - k) * input;
    };

    for (const double sampleRate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (const bool limit : { false, true })
        {
            auto followed = preparedCell (limit, sampleRate);
            const auto& s = followed.settings;
            ASSERT_TRUE (OpticalCell::attacksFasterThanItReleases (s)) << sampleRate;

            float envelope = 0.0f, memoryDb = 0.0f, reductionDb = 0.0f;
            std::uint32_t noise = 0x2545F491u;
            float worst = 0.0f;
            for (int i = 0; i < 200000; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const float input = static_cast<float> (noise >> 8) / 16777216.0f; // 0 … 1
                const float requested = 30.0f * input * input;

                envelope = onePole (envelope, input, s.detectorAttack, s.detectorRelease);
                memoryDb = onePole (memoryDb, requested, s.memoryRise, s.memoryFall);
                reductionDb = onePole (reductionDb, std::max (s.memoryShare * memoryDb, requested), s.cellAttack, s.cellRelease);

                followed.followEnvelope ((1.0f - s.detectorAttack) * input, (1.0f - s.detectorRelease) * input);
                followed.followCell (requested, (1.0f - s.memoryRise) * requested, (1.0f - s.memoryFall) * requested);

                worst = std::max ({ worst, std::abs (followed.envelope - envelope),
                                    std::abs (followed.memoryDb - memoryDb) / 40.0f,
                                    std::abs (followed.reductionDb - reductionDb) / 40.0f });
            }
            // A tie picked the other way differs by a rounding, which the slow memory then carries.
            EXPECT_LT (worst, 1.0e-5f) << sampleRate << (limit ? " Limit" : " Compress");
        }
}
