/*
 * Tests the needle's motion, the meter modes and the sidechain indicator. NeedleBallistics and
 * SidechainMonitor are first driven directly with constant inputs and hand-made blocks; the
 * Metering tests then run a whole processor through SignalPathRig and read the values it
 * publishes. Needle, monitor and processor keep state from block to block, so within a test the
 * order of the steps matters.
 */
#include "engine/SidechainMonitor.h"
#include "engine/NeedleBallistics.h"
#include "tests/engine/SignalPathRig.h"

#include <gtest/gtest.h>

#include <limits>

using namespace signals;
using Key = SignalPathRig::Key;

namespace
{
    // Runs a prepared needle on a constant input; returns the highest position reached.
    float drive (NeedleBallistics& needle, float input, double seconds, double rate = 48000.0)
    {
        // Starts from where the needle already is, so a needle that only falls returns its
        // starting position.
        float highest = needle.position;
        // The rate only sets the number of steps, 88200 for two seconds at 44.1 kHz, so it must
        // match the rate the needle was prepared with.
        for (int i = 0; i < static_cast<int> (seconds * rate); ++i)
        {
            needle.process (input);
            highest = std::max (highest, needle.position);
        }
        return highest;
    }
} // namespace

TEST (NeedleBallistics, StepSettlesOnItsInputWithAboutOnePointFivePercentOvershoot)
{
    // Natural frequency 13.4 rad/s with damping 0.8: overshoot exp (−0.8π / 0.6) = 1.52 %.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        NeedleBallistics needle;
        needle.prepare (rate);
        // The swing dies away as exp (−0.8 × 13.4 t), about 5e-10 after two seconds, so what the
        // checks below see is the float residue.
        const float highest = drive (needle, 1.0f, 2.0, rate);

        EXPECT_NEAR (highest, 1.0152f, 0.001f) << rate;
        // Float steps of velocity × dt vanish this close to rest.
        EXPECT_NEAR (needle.position, 1.0f, 1.0e-3f) << rate;
        EXPECT_NEAR (needle.velocity, 0.0f, 1.0e-2f) << rate;
    }
}

TEST (NeedleBallistics, StopsAtThePinsWithoutBouncing)
{
    NeedleBallistics needle;
    needle.prepare (48000.0);

    // An input beyond the pin keeps pushing for the whole test, so the needle is held there rather
    // than just touching it.
    drive (needle, 3.0f, 0.3);
    ASSERT_EQ (needle.position, NeedleBallistics::rightPin);
    for (int i = 0; i < 48000; ++i)
    {
        needle.process (3.0f);
        ASSERT_EQ (needle.position, NeedleBallistics::rightPin) << i;
        // Outward velocity left in place would build up while the needle is held and delay its
        // return when the input drops.
        ASSERT_LE (needle.velocity, 0.0f) << i;
    }

    // Dropping from the pin to zero input undershoots below rest, so the left pin catches it.
    for (int i = 0; i < 2 * 48000; ++i)
    {
        needle.process (0.0f);
        ASSERT_GE (needle.position, 0.0f) << i;
    }
    // Exact, because the needle comes to rest on the clamp instead of approaching zero from above.
    EXPECT_EQ (needle.position, 0.0f);
    EXPECT_GE (needle.velocity, 0.0f);
}

TEST (Metering, OutputModesPutZeroVuAtTheirReferenceSineLevels)
{
    // Peak 0 keeps an output sine at −18 dBFS uncompressed, and gain 40 adds nothing.
    struct Case
    {
        int mode;
        float outputDb;
        float settlesAt;
    };

    // An output 6 dB under the mode's reference settles at 10^(−6/20) = 0.501.
    const Case cases[] = {
        { 1, -18.0f, 1.0f },
        { 2, -18.0f, 0.501f }, // 6 dB below the −12 dBFS reference
        { 2, -12.0f, 1.0f },
        { 1, -24.0f, 0.501f },
    };

    for (const auto& c : cases)
    {
        SignalPathRig rig;
        rig.set ("peak", 0.0f);
        rig.set ("meter", static_cast<float> (c.mode));
        rig.prepare();
        const auto input = sine (decibelsToGain (c.outputDb));

        float highest = 0.0f;
        for (int block = 0; block < 150; ++block) // 1.6 s
        {
            rig.runSamples (512, input);
            // The position is seen only at block ends, 10.7 ms apart, so the true peak can fall
            // between two readings. The motion is nearly flat there, and the loss is far below the
            // 0.003 tolerance.
            highest = std::max (highest, rig.processor.needlePosition.load());
        }

        EXPECT_NEAR (rig.processor.needlePosition.load(), c.settlesAt, 0.005f) << c.mode << ", " << c.outputDb;
        // Dividing by the resting position gives the same 1.5 % overshoot for needles that settle
        // at 0.501 and at 1.0.
        EXPECT_NEAR (highest / rig.processor.needlePosition.load(), 1.015f, 0.003f) << "overshoot, mode " << c.mode << ", " << c.outputDb;
    }
}

TEST (Metering, GainReductionModeFollowsTheLinearCellGain)
{
    struct Case
    {
        const char* what;
        float inputDb;
        float peak;
        // The linear gain of the reduction: 6 dB gives 10^(−6/20) = 0.5012, 12 dB gives 0.2512.
        float settlesAt;
    };

    // A −8.8 dBFS square is 9 dB over the default −17.8 dB threshold: 6 dB of reduction.
    const Case cases[] = {
        { "no reduction", -30.0f, 35.0f, 1.0f },
        { "6 dB of reduction", -8.8f, 35.0f, 0.5012f },
        { "12 dB of reduction", 0.0f, 35.29f, 0.2512f }, // threshold −18.0: 18 × 2/3
    };

    for (const auto& c : cases)
    {
        SignalPathRig rig;
        rig.set ("peak", c.peak);
        // A square has a constant magnitude, so the detector settles on its peak level without the
        // ripple a sine would cause. Three seconds leave time for both the cell and the needle to
        // settle.
        rig.run (3.0, square (decibelsToGain (c.inputDb)));

        EXPECT_NEAR (rig.processor.needlePosition.load(), c.settlesAt, 0.005f) << c.what;
    }
}

TEST (Metering, FullScaleOutputRestsOnTheRightPin)
{
    SignalPathRig rig;
    rig.set ("peak", 0.0f);
    rig.set ("gain", 100.0f);
    // With the scale PlainSignalPath uses for this mode, (π/2) / 0.2512 = 6.25, an output
    // magnitude above about 0.25 already aims past a pin at 1.55.
    rig.set ("meter", 2.0f);
    rig.run (0.5, sine (1.0f));

    // Only the instants around the output's zero crossings let go of the pin, by a hair.
    for (int block = 0; block < 50; ++block)
    {
        rig.runSamples (512, sine (1.0f));
        ASSERT_NEAR (rig.processor.needlePosition.load(), NeedleBallistics::rightPin, 1.0e-4f) << block;
        ASSERT_NEAR (rig.processor.needleVelocity.load(), 0.0f, 0.01f) << block;
    }
}

TEST (Metering, PowerOffDropsTheNeedleToRestInEveryMode)
{
    for (const int mode : { 0, 1, 2 })
    {
        SignalPathRig rig;
        rig.set ("meter", static_cast<float> (mode));
        rig.run (1.0, sine (0.5f));
        ASSERT_GT (rig.processor.needlePosition.load(), 0.2f) << mode;

        // Mode 0 rests at 1 when there is no reduction, so there the needle falls only if power
        // off replaces the gain reading with zero.
        rig.set ("power", 0.0f);
        rig.run (1.5, sine (0.5f));
        EXPECT_EQ (rig.processor.needlePosition.load(), 0.0f) << mode;
        // Another half second shows that the needle stays at rest and was not just passing through
        // zero.
        rig.run (0.5, sine (0.5f));
        EXPECT_EQ (rig.processor.needlePosition.load(), 0.0f) << mode;
    }
}

TEST (Metering, PublishesTheNeedleOncePerBlockWithSamplesAndNeverForEmptyBlocks)
{
    SignalPathRig rig;
    juce::MidiBuffer midi;

    struct Block
    {
        int channels;
        int samples;
        bool publishes;
    };

    // The third case is a host that hands over no channels at all.
    const Block blocks[] = { { 4, 256, true }, { 4, 0, false }, { 0, 64, false }, { 4, 1, true }, { 2, 0, false } };

    for (const auto& b : blocks)
    {
        juce::AudioBuffer<float> buffer (b.channels, b.samples);
        for (int c = 0; c < b.channels; ++c)
            for (int i = 0; i < b.samples; ++i)
                buffer.setSample (c, i, 0.5f);

        const int before = rig.processor.meterSequence.load();
        // A copy, so it still holds the old state after processBlock has run.
        const auto cell = rig.processor.cells[0];
        const float thresholdBefore = rig.processor.thresholdDb.getCurrentValue();
        rig.set ("peak", 80.0f - static_cast<float> (before)); // a new target every block

        rig.processor.processBlock (buffer, midi);

        EXPECT_EQ (rig.processor.meterSequence.load(), before + (b.publishes ? 1 : 0)) << b.channels << " × " << b.samples;
        // Also checked for blocks that publish nothing: the published pair must still match the
        // needle's own state.
        EXPECT_EQ (rig.processor.needlePosition.load(), rig.processor.vu.position);
        EXPECT_EQ (rig.processor.needleVelocity.load(), rig.processor.vu.velocity);
        // A block without samples or channels must leave the detector and the threshold ramp where
        // they were. Otherwise a host's empty calls would shift the sound of the next real block.
        if (! b.publishes)
        {
            EXPECT_EQ (rig.processor.cells[0].envelope, cell.envelope);
            EXPECT_EQ (rig.processor.cells[0].reductionDb, cell.reductionDb);
            EXPECT_EQ (rig.processor.thresholdDb.getCurrentValue(), thresholdBefore);
        }
    }
}

TEST (SidechainMonitor, HoldsTheKeyLevelAndLightsForTwoSecondsAfterTheLastLoudBlock)
{
    // 512-sample blocks at 48 kHz: the two-second hold is 96000 samples, 187.5 blocks.
    struct Step
    {
        const char* what;
        float keyDb; // below −200 means digital silence
        int blocks;
        // The held level after the row's last block: the larger of that block's peak and the
        // previous level less 3 dB, with a floor of −120.
        float levelDb;
        bool active;
    };

    // The rows share one monitor and build on each other. The hold counts from the −65 dBFS block:
    // 1 + 100 + 86 = 187 later blocks make 95744 samples, still lit; one more makes 96256, past
    // 96000, and the light goes out.
    const Step steps[] = {
        { "a −60 dBFS key", -60.0f, 3, -60.0f, true },
        { "first silent block", -300.0f, 1, -63.0f, true },
        { "three dB per block", -300.0f, 9, -90.0f, true },
        { "a −65 dBFS block is held", -65.0f, 1, -65.0f, true },
        { "a louder one than the held level falling", -80.0f, 1, -68.0f, true },
        { "floor", -300.0f, 100, -120.0f, true },
        { "last block within two seconds", -300.0f, 86, -120.0f, true },
        { "two seconds after the last block above −70", -300.0f, 1, -120.0f, false },
        { "a −80 dBFS key shows but never lights", -80.0f, 400, -80.0f, false },
    };

    SidechainMonitor monitor;
    std::vector<float> key (512);
    // Both channels read the same buffer, so a single fill sets the whole key.
    const float* channels[] = { key.data(), key.data() };

    for (const auto& s : steps)
    {
        std::fill (key.begin(), key.end(), 0.0f);
        // One negative sample carries the level, so the monitor has to find a peak of the
        // magnitude; an average or a signed maximum would miss it.
        if (s.keyDb > -200.0f)
            key[100] = -std::pow (10.0f, s.keyDb / 20.0f);

        for (int b = 0; b < s.blocks; ++b)
            monitor.process (channels, 2, 512, 48000.0);

        EXPECT_NEAR (monitor.levelDb, s.levelDb, 0.01f) << s.what;
        EXPECT_EQ (monitor.active, s.active) << s.what;
    }
}

TEST (SidechainMonitor, HoldsForNinetySixThousandSamplesWithoutAHostRateAndIgnoresNonFiniteSamples)
{
    SidechainMonitor monitor;
    std::vector<float> key (1000, 0.0f);
    // If either of these counted, the level could not come out at the −60 dB of the one ordinary
    // sample.
    key[10] = std::numeric_limits<float>::quiet_NaN();
    key[20] = std::numeric_limits<float>::infinity();
    key[30] = 0.001f; // −60 dBFS
    const float* channels[] = { key.data() };

    monitor.process (channels, 1, 1000, 0.0);
    EXPECT_NEAR (monitor.levelDb, -60.0f, 0.01f);
    EXPECT_TRUE (monitor.active);

    std::fill (key.begin(), key.end(), 0.0f);
    // The hold runs from the end of the loud block: 95 silent blocks make 95000 samples, and the
    // 96th reaches 96000 and ends it.
    for (int b = 0; b < 95; ++b)
        monitor.process (channels, 1, 1000, 0.0);
    EXPECT_TRUE (monitor.active);
    monitor.process (channels, 1, 1000, 0.0);
    EXPECT_FALSE (monitor.active);
}

TEST (SidechainMonitor, HoldStaysDefinedForAnyReportedRate)
{
    // In this order: each row's hold follows from the rows before it.
    struct Case
    {
        double rate;
        std::int64_t hold;
    };

    // An infinite, NaN or too large rate keeps the previous hold, while a finite rate of zero or
    // below returns to 96000. Negative infinity therefore belongs to the first group. 1e17 still
    // fits: its two seconds, 2e17, are below the 64-bit limit of about 9.2e18, but the 1e19 for
    // 5e18 is not.
    const Case cases[] = {
        { 48000.0, 96000 },
        { std::numeric_limits<double>::infinity(), 96000 }, // keeps the previous one
        { 192000.0, 384000 },
        { std::numeric_limits<double>::quiet_NaN(), 384000 },
        { -std::numeric_limits<double>::infinity(), 384000 },
        { 1.0e300, 384000 },
        { 5.0e18, 384000 }, // two seconds of it would not fit the counter
        { 0.0, 96000 },     // no rate at all
        { -44100.0, 96000 },
        { std::numeric_limits<double>::max(), 96000 },
        { 8000.0, 16000 },
        { 1.0e17, 200000000000000000 },
    };

    SidechainMonitor monitor;
    for (const auto& c : cases)
        EXPECT_EQ (monitor.holdFor (c.rate), c.hold) << c.rate;

    // The indicator keeps the 192 kHz hold while the host reports an infinite rate.
    std::vector<float> key (1000, 0.0f);
    const float* channels[] = { key.data() };
    // Called for its effect: it stores the hold that the infinite rate below then keeps.
    monitor.holdFor (192000.0);
    key[0] = 0.01f;
    monitor.process (channels, 1, 1000, std::numeric_limits<double>::infinity());
    key[0] = 0.0f;
    // 383 silent blocks make 383000 samples, one block short of the 384000 hold.
    for (int b = 0; b < 383; ++b)
        monitor.process (channels, 1, 1000, std::numeric_limits<double>::infinity());
    EXPECT_TRUE (monitor.active);
    monitor.process (channels, 1, 1000, std::numeric_limits<double>::infinity());
    EXPECT_FALSE (monitor.active);
}

TEST (Metering, SidechainIndicatorFollowsTheKeyBus)
{
    SignalPathRig rig;
    const auto key = sine (0.001f); // −60 dBFS

    rig.run (0.1, sine (0.5f), key);
    EXPECT_NEAR (rig.processor.sidechainLevelDb.load(), -60.0f, 0.1f);
    EXPECT_TRUE (rig.processor.sidechainActive.load());

    // Disabled at once; the level falls 3 dB per block to the floor.
    rig.setLayout (2, Key::disabled);
    rig.runSamples (512, sine (0.5f));
    EXPECT_FALSE (rig.processor.sidechainActive.load());
    EXPECT_NEAR (rig.processor.sidechainLevelDb.load(), -63.0f, 0.1f);
    // From −63 the floor is 57 dB down, 19 blocks at 3 dB each, so 30 blocks get there and the
    // exact comparison holds.
    rig.runSamples (512 * 30, sine (0.5f));
    EXPECT_EQ (rig.processor.sidechainLevelDb.load(), -120.0f);

    // Back on: the key is heard again; an empty block then counts as no key.
    rig.setLayout (2, Key::stereo);
    rig.runSamples (512, sine (0.5f), key);
    EXPECT_TRUE (rig.processor.sidechainActive.load());
    juce::AudioBuffer<float> empty (4, 0);
    juce::MidiBuffer midi;
    // With no samples to measure, the level still takes one 3 dB step down, from −60 to −63.
    rig.processor.processBlock (empty, midi);
    EXPECT_FALSE (rig.processor.sidechainActive.load());
    EXPECT_NEAR (rig.processor.sidechainLevelDb.load(), -63.0f, 0.1f);
}
