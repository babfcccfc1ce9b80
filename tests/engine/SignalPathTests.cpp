/*
 * Checks the numbers the signal path produces: settled reduction against a curve worked by hand,
 * the power fade, key routing, the handover between linked and dual cells, and agreement across
 * block sizes and instruction sets. Tests typically set parameters, run signal and then read both
 * the output and the processor's own cells. Calling prepare after set starts the smoothed values
 * at their targets; leaving it out keeps the ramps in the test. A parameter set between runs acts
 * in the next run, which continues from the same state and position.
 */
#include "tests/engine/SignalPathRig.h"

#include "engine/SignalPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

using namespace signals;
using Key = SignalPathRig::Key;

namespace
{
    float levelDb (float gain)
    {
        return 20.0f * std::log10 (gain);
    }
} // namespace

TEST (SignalPath, SettlesOnTheStaticCurveForASteadyKey)
{
    struct Case
    {
        float peak;
        bool limit;
        float inputDb;    // a square wave, so the detector settles on its peak
        float expectedDb; // threshold 6 − 0.68 × peak, then ratio and knee by hand
    };

    // Past the knee the reduction is overshoot × 2/3, or × 0.9 with Limit; inside it, (overshoot +
    // half the knee)² / (2 × knee) takes the overshoot's place. For peak 50 at −31 dB the
    // threshold is 6 − 34 = −28 and the overshoot −3, so with the 12 dB knee (−3 + 6)² / 24 =
    // 0.375, and × 2/3 gives 0.25 dB.
    const Case cases[] = {
        { 35.0f, false, 0.0f, 11.8667f }, // threshold −17.8: (17.8) × 2/3
        { 0.0f, false, 0.0f, 0.0f },      // threshold +6: overshoot −6 sits on the knee's lower edge
        { 0.0f, true, 0.0f, 0.0f },
        { 50.0f, false, -31.0f, 0.25f }, // threshold −28, inside the knee: 3² / 24 × 2/3
        { 50.0f, false, -22.0f, 4.0f },  // upper knee edge
        { 50.0f, true, -28.0f, 0.225f }, // Limit's 2 dB knee: 1² / 4 × 0.9
        { 100.0f, true, -30.0f, 28.8f }, // threshold −62: 32 × 0.9
        { 100.0f, false, 0.0f, 40.0f },  // 41.3 asked for, the ceiling holds
    };

    for (const auto& c : cases)
    {
        SignalPathRig rig;
        rig.set ("peak", c.peak);
        rig.set ("limit", c.limit ? 1.0f : 0.0f);
        // Without this the threshold would still be ramping from its default when the run starts.
        rig.prepare();
        rig.run (1.5, square (decibelsToGain (c.inputDb)));

        EXPECT_NEAR (rig.processor.cells[0].reductionDb, c.expectedDb, 0.01f) << "peak " << c.peak << ", " << c.inputDb << " dB";
        // With nothing to reduce the result must be exactly 0; the 0.01 dB tolerance above would
        // let a small leak pass.
        if (c.expectedDb == 0.0f)
        {
            EXPECT_EQ (rig.processor.cells[0].reductionDb, 0.0f) << "peak " << c.peak;
        }
    }
}

TEST (SignalPath, DefaultsTakeAFullScaleSineDownByAboutTwelveDb)
{
    // 11.87 dB is the static curve at an envelope of exactly 1.0; a 3 ms attack rides a
    // 1 kHz sine's peaks somewhat below them, and the reduction follows that envelope.
    SignalPathRig rig;
    const auto output = rig.run (2.0, sine (1.0f));
    const int lastTenth = output.getNumSamples() - 4800;
    const auto& cell = rig.processor.cells[0];
    // The straight part of the curve at the default threshold of −17.8 dB. It applies because an
    // envelope above 0.8 lies more than 15 dB over the threshold, past the knee's upper 6 dB. At
    // 0.8 it gives (−1.94 + 17.8) × 2/3 = 10.6 dB.
    const float fromEnvelope = (levelDb (cell.envelope) + 17.8f) * 2.0f / 3.0f;

    EXPECT_GT (cell.envelope, 0.8f);
    EXPECT_NEAR (cell.reductionDb, fromEnvelope, 0.3f);
    EXPECT_GT (cell.reductionDb, 10.5f);
    EXPECT_LT (cell.reductionDb, 11.87f);
    // The input peaks at 0 dB and the default make-up adds no gain, so the output peak in dB is
    // the negated reduction.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (levelDb (peakOf (output, channel, lastTenth)), -cell.reductionDb, 0.3f) << channel;
}

TEST (SignalPath, PowerOffFadesToTheUntouchedInputAndPowerOnFadesBackIn)
{
    SignalPathRig rig;
    const auto input = sine (0.9f, 440.0f);
    const int fade = static_cast<int> (0.02 * SignalPathRig::rate);
    rig.run (1.0, input);
    ASSERT_GT (rig.processor.cells[0].reductionDb, 6.0f);

    // Largest distance between output and dry input on channel 0. `start` is the rig position at
    // which `output` began, needed because the input is a function of the absolute index; `from`
    // counts within the buffer.
    const auto deviationPeak = [&] (const juce::AudioBuffer<float>& output, juce::int64 start, int from, int length)
    {
        float peak = 0.0f;
        for (int i = from; i < from + length; ++i)
            peak = std::max (peak, std::abs (output.getSample (0, i) - input (0, start + i)));
        return peak;
    };

    rig.set ("power", 0.0f);
    auto start = rig.position;
    auto output = rig.runSamples (5 * fade, input);

    // Over 6 dB of reduction leaves less than half of the 0.9 peak, a gap of about 0.45 before the
    // fade narrows it. 120 samples cover a full 440 Hz period, about 109 samples.
    EXPECT_GT (deviationPeak (output, start, 0, 120), 0.4f) << "the fade starts from the processed signal";
    // Exact equality, not a tolerance: once the fade ends, no trace of the processed signal may
    // remain.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = fade; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), input (channel, start + i)) << channel << ", sample " << i;

    // The cells are cleared once the fade is over, so the next power-on cannot resume from old
    // reduction.
    for (const auto& cell : rig.processor.cells)
    {
        EXPECT_EQ (cell.envelope, 0.0f);
        EXPECT_EQ (cell.reductionDb, 0.0f);
        EXPECT_EQ (cell.memoryDb, 0.0f);
    }

    rig.set ("power", 1.0f);
    start = rig.position;
    output = rig.runSamples (5 * fade, input);

    // The processed share grows by 1/fade per sample, from dry; |processed − dry| stays below 3.
    for (int i = 0; i < fade; ++i)
    {
        const float dry = input (0, start + i);
        ASSERT_LE (std::abs (output.getSample (0, i) - dry), 3.0f * static_cast<float> (i + 1) / static_cast<float> (fade)) << i;
    }
    EXPECT_LT (peakOf (output, 0, 4 * fade, fade), 0.6f * 0.9f) << "compressing again";
}

TEST (SignalPath, PowerOnStartsTheCellsFromZero)
{
    SignalPathRig rig (2, Key::stereo, 1);
    rig.set ("power", 0.0f);
    rig.run (0.1, sine (1.0f));
    rig.set ("power", 1.0f);
    rig.runSamples (1, square (1.0f));

    // After a single full-scale sample the attack has barely begun, while the curve asks for 11.87
    // dB. A larger value would mean that state was carried over from before power came on.
    EXPECT_LT (rig.processor.cells[0].reductionDb, 0.05f);
    EXPECT_LT (rig.processor.cells[0].memoryDb, 0.001f);
}

TEST (SignalPath, ExternalKeyDrivesTheCellsForEveryKeyLayout)
{
    // A quiet main signal, 7.6 dB of make-up; key channel 0 at full scale asks for 11.87 dB,
    // key channel 1 at −10 dBFS for 5.2 dB.
    const auto quietMain = sine (decibelsToGain (-40.0f));
    const auto key = perChannel ({ square (1.0f), square (decibelsToGain (-10.0f)) });
    // Gain 40 is the point of no make-up, and each unit adds 0.38 dB.
    const float makeupDb = (60.0f - 40.0f) * 0.38f;

    struct Case
    {
        const char* what;
        Key keyLayout;
        bool linked;
        bool external;
        float cell0Db;
        float cell1Db; // checked in dual mono only
    };

    // The main signal at −40 dB lies below the default knee, which starts at −23.8, so any
    // reduction must come from the key. With a linked stereo key the louder channel sets the
    // shared cell; in dual mono a mono key drives both cells. The −10 dB channel overshoots by
    // 7.8, and 7.8 × 2/3 = 5.2 dB.
    const Case cases[] = {
        { "disabled key, linked", Key::disabled, true, true, 0.0f, 0.0f },
        { "disabled key, dual", Key::disabled, false, true, 0.0f, 0.0f },
        { "mono key, linked", Key::mono, true, true, 11.8667f, 0.0f },
        { "mono key, dual", Key::mono, false, true, 11.8667f, 11.8667f },
        { "stereo key, linked", Key::stereo, true, true, 11.8667f, 0.0f },
        { "stereo key, dual", Key::stereo, false, true, 11.8667f, 5.2f },
        { "stereo key, internal", Key::stereo, true, false, 0.0f, 0.0f },
        { "stereo key, dual, internal", Key::stereo, false, false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SignalPathRig rig (2, c.keyLayout);
        rig.set ("gain", 60.0f);
        rig.set ("stereoLink", c.linked ? 1.0f : 0.0f);
        rig.set ("scExternal", c.external ? 1.0f : 0.0f);
        const auto output = rig.run (1.5, quietMain, key);
        const int lastTenth = output.getNumSamples() - 4800;

        EXPECT_NEAR (rig.processor.cells[0].reductionDb, c.cell0Db, 0.01f) << c.what;
        EXPECT_NEAR (levelDb (peakOf (output, 0, lastTenth)), -40.0f + makeupDb - c.cell0Db, 0.1f) << c.what;

        // When linked, cell 0 turns both channels down, so channel 1 is held to cell 0's figure.
        const float channel1Db = c.linked ? c.cell0Db : c.cell1Db;
        if (! c.linked)
        {
            EXPECT_NEAR (rig.processor.cells[1].reductionDb, c.cell1Db, 0.01f) << c.what;
        }
        EXPECT_NEAR (levelDb (peakOf (output, 1, lastTenth)), -40.0f + makeupDb - channel1Db, 0.1f) << c.what;
    }
}

TEST (SignalPath, SwitchingBetweenLinkedAndDualHandsTheCellOverWithoutAJump)
{
    SignalPathRig rig;
    const auto loudLeft = perChannel ({ sine (1.0f), sine (0.1f) });
    rig.run (1.0, loudLeft);
    const auto linkedCell = rig.processor.cells[0];

    rig.set ("stereoLink", 0.0f);
    // The switch takes effect when the next block is processed, and one sample is too short for
    // the two cells to drift from what the linked cell handed them.
    const auto firstDualSample = rig.runSamples (1, loudLeft);
    ASSERT_TRUE (rig.processor.dualMono);
    for (const auto& cell : rig.processor.cells)
    {
        EXPECT_NEAR (cell.reductionDb, linkedCell.reductionDb, 0.05f);
        EXPECT_NEAR (cell.memoryDb, linkedCell.memoryDb, 0.01f);
    }

    // Dual mono: the quiet right channel's cell lets go; then the channels swap, so the
    // right cell has the larger envelope and reduction while the left keeps the larger memory.
    rig.run (2.0, loudLeft);
    EXPECT_LT (rig.processor.cells[1].reductionDb, 0.5f * rig.processor.cells[0].reductionDb);
    // 1440 samples are enough for the right cell's attack but not for its slower memory to catch
    // up.
    rig.run (0.03, perChannel ({ sine (0.1f), sine (1.0f) }));
    const auto left = rig.processor.cells[0];
    const auto right = rig.processor.cells[1];
    // These conditions put the larger values in different cells. Otherwise copying one whole cell
    // could not be told from taking the larger of each field, which is what the checks after
    // relinking expect.
    ASSERT_GT (right.envelope, left.envelope);
    ASSERT_GT (right.reductionDb, left.reductionDb);
    ASSERT_GT (left.memoryDb, right.memoryDb);

    rig.set ("stereoLink", 1.0f);
    // A single silent sample hardly moves the cell, so the merged values are seen almost
    // unchanged.
    rig.runSamples (1, perChannel ({ silence(), silence() }));
    EXPECT_FALSE (rig.processor.dualMono);
    EXPECT_NEAR (rig.processor.cells[0].envelope, right.envelope, 0.01f * right.envelope);
    EXPECT_NEAR (rig.processor.cells[0].reductionDb, right.reductionDb, 0.05f);
    EXPECT_NEAR (rig.processor.cells[0].memoryDb, left.memoryDb, 0.01f);
}

TEST (SignalPath, SwitchingToDualKeepsTheOutputContinuous)
{
    // The quiet right channel is held down by the loud left one while linked; starting its
    // own cell from zero would make it jump by about 10 dB.
    SignalPathRig rig;
    const auto input = perChannel ({ sine (1.0f, 500.0f), sine (0.1f, 500.0f) });
    const auto before = rig.run (1.0, input);
    rig.set ("stereoLink", 0.0f);
    const auto after = rig.run (0.01, input);

    // One period of 500 Hz at 48 kHz, so each peak is measured over a full cycle just before and
    // just after the switch.
    const int period = 96;
    const int lastPeriod = before.getNumSamples() - period;
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (levelDb (peakOf (after, channel, 0, period)), levelDb (peakOf (before, channel, lastPeriod)), 1.0f) << channel;
}

TEST (SignalPath, MonoMainBusUsesOneCellWhateverTheLinkSwitch)
{
    for (const float link : { 0.0f, 1.0f })
    {
        SignalPathRig rig (1, Key::mono);
        rig.set ("stereoLink", link);
        rig.run (1.5, square (1.0f));

        // The single channel needs one cell, so dualMono stays false even with the link off, and
        // the second cell and DC blocker keep their exact zeros.
        EXPECT_FALSE (rig.processor.dualMono) << link;
        EXPECT_NEAR (rig.processor.cells[0].reductionDb, 11.8667f, 0.01f) << link;
        EXPECT_EQ (rig.processor.cells[1].reductionDb, 0.0f) << link;
        EXPECT_EQ (rig.processor.dcBlockers[1].lastOut, 0.0f) << link;
    }
}

TEST (SignalPath, SilenceInGivesExactSilenceOut)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        int mainChannels;
    };

    const Case cases[] = {
        { "defaults", {}, 2 },
        { "mono", {}, 1 },
        { "Limit, full make-up, most reduction", { { "limit", 1.0f }, { "gain", 100.0f }, { "peak", 100.0f } }, 2 },
        { "dual mono, least make-up", { { "stereoLink", 0.0f }, { "gain", 0.0f } }, 2 },
        { "external key", { { "scExternal", 1.0f } }, 2 },
        { "power off", { { "power", 0.0f } }, 2 },
    };

    for (const auto& c : cases)
    {
        SignalPathRig rig (c.mainChannels, Key::stereo);
        for (const auto& [id, value] : c.settings)
            rig.set (id, value);

        const auto output = rig.run (0.5, silence(), sine (1.0f));
        // The full-scale key drives the reduction in the external-key case, and still nothing may
        // reach the output. A default Range runs from 0 to 0, so minimum and maximum must both be
        // exactly 0.
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            EXPECT_EQ (output.findMinMax (channel, 0, output.getNumSamples()), juce::Range<float>()) << c.what;
    }
}

TEST (SignalPath, KeyChannelsAreOnlyRead)
{
    SignalPathRig rig;
    // Channels 0 and 1 are the main bus, 2 and 3 the key. The block goes straight to the processor
    // because the rig returns only the main output.
    juce::AudioBuffer<float> buffer (4, 256);
    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (channel, i, 0.5f);
    const juce::AudioBuffer<float> original (buffer);

    juce::MidiBuffer midi;
    rig.processor.processBlock (buffer, midi);

    for (int channel = 2; channel < 4; ++channel)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i)) << "key channel " << channel;
}

TEST (SignalPath, OutputDoesNotDependOnTheBlockSize)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
    };

    // Settings changed after prepare, so the ramps run through the first blocks too.
    const Case cases[] = {
        { "linked, ramping to more reduction", { { "peak", 80.0f }, { "gain", 60.0f } } },
        { "dual, Limit", { { "stereoLink", 0.0f }, { "limit", 1.0f } } },
        { "external key, dual", { { "scExternal", 1.0f }, { "stereoLink", 0.0f } } },
        { "fading out", { { "power", 0.0f } } },
    };

    const auto main = perChannel ({ sine (0.9f, 330.0f), sine (0.3f, 1250.0f) });
    const auto key = perChannel ({ square (0.5f, 50.0f), sine (1.0f, 70.0f) });

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> reference;
        float referenceNeedle = 0.0f;

        // 512 comes first and becomes the reference. Blocks of 1, 31 and 33 cannot be split into
        // whole vectors, 32 can, and 4096 does not divide the 9600 samples evenly.
        for (const int blockSize : { 512, 1, 31, 32, 33, 4096 })
        {
            SignalPathRig rig (2, Key::stereo, blockSize);
            for (const auto& [id, value] : c.settings)
                rig.set (id, value);
            const auto output = rig.run (0.2, main, key);

            if (reference.getNumSamples() == 0)
            {
                reference = output;
                referenceNeedle = rig.processor.vu.position;
                continue;
            }

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (channel, i), reference.getSample (channel, i))
                        << c.what << ", blocks of " << blockSize << ": channel " << channel << ", sample " << i;
            EXPECT_EQ (rig.processor.vu.position, referenceNeedle) << c.what << ", blocks of " << blockSize;
        }
    }
}

// The vector steps run in AVX2 with FMA where the processor has both, unless VELMORA_SIMD=sse2
// keeps SSE2 (ctest runs the signal-path suites both ways); the choice is made once.
TEST (SignalPath, UsesAvx2WhereThereIsAvx2UnlessSse2IsAskedFor)
{
    // getenv returns null when the variable is unset, so that is tested before strcmp. A value
    // other than sse2 leaves the automatic choice.
    const char* const forced = std::getenv ("VELMORA_SIMD");
    const bool sse2Asked = forced != nullptr && std::strcmp (forced, "sse2") == 0;
    const auto expected = ! sse2Asked && SignalPath::canUse (SignalPath::InstructionSet::avx2) ? SignalPath::InstructionSet::avx2
                                                                                               : SignalPath::InstructionSet::sse2;
    EXPECT_EQ (SignalPath::instructionSet(), expected);
    EXPECT_TRUE (SignalPath::canUse (SignalPath::InstructionSet::sse2));
    std::cout << "signal path: " << SignalPath::nameOf (SignalPath::instructionSet()) << " (processor has AVX2 and FMA: "
              << (SignalPath::canUse (SignalPath::InstructionSet::avx2) ? "yes" : "no") << ")\n";
}

// The two paths round differently (FMA) but each stays within the plain path's bound, so they
// stay within twice that of each other; the same input, state and switches through each.
TEST (SignalPath, BothInstructionSetsGiveTheSameOutputWithinRounding)
{
    if (! SignalPath::canUse (SignalPath::InstructionSet::avx2))
        GTEST_SKIP() << "no AVX2 and FMA here";

    struct Case
    {
        const char* what;
        bool dual, power, meterOutput;
    };
    const Case cases[] = {
        { "linked", false, true, true },
        { "dual mono", true, true, false },
        { "power off", false, false, false },
    };

    for (const auto& c : cases)
    {
        // The first rig runs SSE2 and the second AVX2, each keeping its own state from block to
        // block, so differences can build up over the whole second.
        SignalPathRig rigs[2];
        for (auto& rig : rigs)
        {
            rig.set ("stereoLink", c.dual ? 0.0f : 1.0f);
            rig.set ("peak", 80.0f);
            rig.set ("meter", c.meterOutput ? 1.0f : 0.0f);
            rig.prepare();
        }

        float worst = 0.0f;
        juce::Random noise (42);
        // 100 samples make 25 groups of four floats, but 12 groups of eight with four left over,
        // so the wider vectors leave a remainder.
        constexpr int blockSize = 100;
        for (int block = 0; block < 480; ++block)
        {
            juce::AudioBuffer<float> buffers[2] = { juce::AudioBuffer<float> (2, blockSize), juce::AudioBuffer<float> (2, blockSize) };
            // 40 blocks of noise, then 56 silent ones, five times over, so attack, release and
            // exact zeros all occur.
            const float level = block % 96 < 40 ? 0.9f : 0.0f; // bursts between digital silence
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffers[0].setSample (ch, i, level * (noise.nextFloat() * 2.0f - 1.0f) / static_cast<float> (ch + 1));
            // Copied before processing, because each path overwrites its buffer in place.
            buffers[1].makeCopyOf (buffers[0]);

            for (int r = 0; r < 2; ++r)
            {
                auto& p = rigs[r].processor;
                float* const channels[] = { buffers[r].getWritePointer (0), buffers[r].getWritePointer (1) };
                // SignalPath::process is called directly rather than through processBlock, so the
                // meter mode and Limit are set by hand.
                p.vu.setMeterMode (c.meterOutput ? 1 : 0);
                for (auto& cell : p.cells)
                    cell.setLimit (false);
                SignalPath::State state { p.cells, p.dcBlockers, p.saturation, p.thresholdDb, p.makeupGain, p.powerMix, p.vu };
                SignalPath::process (r == 0 ? SignalPath::InstructionSet::sse2 : SignalPath::InstructionSet::avx2,
                                     { channels[0], channels[1], nullptr, nullptr, blockSize }, { c.dual, c.power, false }, state);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    worst = std::max (worst, std::abs (buffers[0].getSample (ch, i) - buffers[1].getSample (ch, i)));
        }

        EXPECT_LE (worst, 2.0e-5f) << c.what;
        for (int cell = 0; cell < 2; ++cell)
            EXPECT_NEAR (rigs[0].processor.cells[cell].reductionDb, rigs[1].processor.cells[cell].reductionDb, 2.0e-3f) << c.what;
        EXPECT_NEAR (rigs[0].processor.vu.position, rigs[1].processor.vu.position, 2.0e-4f) << c.what;
    }
}
