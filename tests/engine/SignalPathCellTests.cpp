#include "engine/OpticalCell.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

// The processor's tuning, converted the way it converts it.
OpticalCell::Settings settingsFor (bool limit, double sampleRate = rate)
{
    OpticalCell::Settings s;
    s.detectorAttack = OpticalCell::coefficient (0.003, sampleRate);
    s.detectorRelease = OpticalCell::coefficient (0.020, sampleRate);
    s.cellAttack = OpticalCell::coefficient (limit ? 0.4 * 0.0085 : 0.0085, sampleRate);
    s.cellRelease = OpticalCell::coefficient (0.032, sampleRate);
    s.memoryRise = OpticalCell::coefficient (1.3, sampleRate);
    s.memoryFall = OpticalCell::coefficient (2.0, sampleRate);
    s.kneeDb = limit ? 2.0f : 12.0f;
    s.slope = 1.0f - 1.0f / (limit ? 10.0f : 3.0f);
    return s;
}

int samplesIn (double seconds)
{
    return static_cast<int> (seconds * rate);
}

float run (OpticalCell& cell, float detectorInput, float thresholdDb, const OpticalCell::Settings& settings, int numSamples)
{
    float gain = 1.0f;
    for (int i = 0; i < numSamples; ++i)
        gain = cell.process (detectorInput, thresholdDb, settings);
    return gain;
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
        {false, -20.0f, 0.0f},
        {false, -6.0f, 0.0f},  // lower knee edge
        {false, -3.0f, 0.25f}, // 3² / 24 × 2/3
        {false, 0.0f, 1.0f},   // 6² / 24 × 2/3
        {false, 6.0f, 4.0f},   // upper knee edge
        {false, 12.0f, 8.0f},
        {false, 45.0f, 30.0f},
        {false, 75.0f, 40.0f}, // 50 dB asked for, the ceiling holds
        {true, -1.0f, 0.0f},
        {true, -0.5f, 0.05625f}, // 0.5² / 4 × 0.9
        {true, 0.0f, 0.225f},
        {true, 1.0f, 0.9f},
        {true, 10.0f, 9.0f},
        {true, 60.0f, 40.0f}, // 54 asked for
    };

    for (const auto& c : cases)
    {
        const float thresholdDb = -62.0f;
        const auto settings = settingsFor (c.limit);
        OpticalCell cell;
        const float gain = run (cell, std::pow (10.0f, (thresholdDb + c.overshootDb) / 20.0f), thresholdDb, settings, samplesIn (1.0));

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

    for (const auto& c : {Case{false, 0.0085}, Case{true, 0.0034}})
    {
        const auto settings = settingsFor (c.limit);
        OpticalCell cell;

        for (const double t : {0.5, 1.0, 3.0})
        {
            cell.reset();
            const int n = static_cast<int> (t * c.attackSeconds * rate);
            run (cell, 1000.0f, -62.0f, settings, n);
            const double expected = 40.0 * (1.0 - std::exp (-n / (c.attackSeconds * rate)));
            EXPECT_NEAR (cell.reductionDb, expected, 0.01 * expected) << (c.limit ? "Limit " : "Compress ") << t;
        }

        run (cell, 1000.0f, -62.0f, settings, samplesIn (5.0));
        EXPECT_NEAR (cell.reductionDb, 40.0f, 1.0e-3f);
        EXPECT_LE (cell.memoryDb, 40.0f);
    }
}

TEST (OpticalCell, ReleasesFastAfterABurstButHoldsPartOfTheMemoryAfterSustainedCompression)
{
    // The detector lets go at once here, so the cell's own release law shows unblurred.
    auto settings = settingsFor (false);
    settings.detectorRelease = 0.0f;
    const float thresholdDb = -30.0f; // a full-scale key asks for 20 dB

    OpticalCell burst;
    run (burst, 1.0f, thresholdDb, settings, samplesIn (0.05));
    ASSERT_NEAR (burst.reductionDb, 20.0f, 0.1f);
    const float memoryAfterBurst = burst.memoryDb; // 20 × (1 − exp (−0.05 / 1.3)) ≈ 0.75
    EXPECT_NEAR (memoryAfterBurst, 20.0f * (1.0f - std::exp (-0.05f / 1.3f)), 0.05f);

    run (burst, 0.0f, thresholdDb, settings, samplesIn (0.032));
    EXPECT_NEAR (burst.reductionDb, 20.0f / std::exp (1.0f), 0.3f); // one 32 ms time constant
    run (burst, 0.0f, thresholdDb, settings, samplesIn (0.128));
    EXPECT_LT (burst.reductionDb, 0.45f); // five time constants: 0.13 dB plus 28 % of a small memory

    OpticalCell sustained;
    run (sustained, 1.0f, thresholdDb, settings, samplesIn (20.0));
    // Float steps of (1 − k) × (r − memory) vanish within about 0.1 dB of the target.
    ASSERT_NEAR (sustained.memoryDb, 20.0f, 0.15f);
    const float memoryAtDrop = sustained.memoryDb;

    double elapsed = 0.0;
    for (const double t : {0.3, 1.0, 3.0})
    {
        run (sustained, 0.0f, thresholdDb, settings, samplesIn (t - elapsed));
        elapsed = t;

        EXPECT_NEAR (sustained.memoryDb / memoryAtDrop, std::exp (-t / 2.0), 0.005) << t;
        // 28 % of the memory, raised by the 32 ms lag behind a target falling with 2 s.
        EXPECT_NEAR (sustained.reductionDb / sustained.memoryDb, 0.28f / (1.0f - 0.032f / 2.0f), 0.002f) << t;
    }
}

// The branch-free steps the signal path takes must pick what the comparison picks, at every rate
// a host may run, for inputs that keep crossing the state. Quantities relative to 1 (envelope)
// and to 40 dB (memory, reduction).
TEST (OpticalCell, StepsWithoutABranchFollowTheComparisonAtEveryRate)
{
    for (const double sampleRate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (const bool limit : { false, true })
        {
            const auto settings = settingsFor (limit, sampleRate);
            ASSERT_TRUE (OpticalCell::attacksFasterThanItReleases (settings)) << sampleRate;

            OpticalCell compared, followed;
            std::uint32_t noise = 0x2545F491u;
            float worst = 0.0f;
            for (int i = 0; i < 200000; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const float input = static_cast<float> (noise >> 8) / 16777216.0f; // 0 … 1
                const float requested = 30.0f * input * input;

                compared.advanceEnvelope (input, settings);
                followed.followEnvelope ((1.0f - settings.detectorAttack) * input, (1.0f - settings.detectorRelease) * input, settings);
                compared.advanceCell (requested, settings);
                followed.followCell (requested, (1.0f - settings.memoryRise) * requested, (1.0f - settings.memoryFall) * requested, settings);

                worst = std::max ({ worst, std::abs (followed.envelope - compared.envelope),
                                    std::abs (followed.memoryDb - compared.memoryDb) / 40.0f,
                                    std::abs (followed.reductionDb - compared.reductionDb) / 40.0f });
            }
            // A tie picked the other way differs by a rounding, which the slow memory then carries.
            EXPECT_LT (worst, 1.0e-5f) << sampleRate << (limit ? " Limit" : " Compress");
        }
}
