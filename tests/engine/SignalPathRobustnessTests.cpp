/*
 * Feeds the processor non-finite samples, extreme levels and unusable sample rates, and checks
 * that neither the output nor the state kept between blocks is damaged. Each case builds fresh
 * rigs, so nothing carries over to the next one. After the output, expectFiniteNormalState
 * inspects the cells, DC blockers and meter needle, because a bad value held there could spoil
 * later samples even if the current output looked right. The poisoned-sample test runs two rigs in
 * step, one fed bad values and one fed zeros, and demands equal results.
 */
#include "tests/engine/SignalPathRig.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace signals;
using Key = SignalPathRig::Key;

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();

    // Zero passes, being classified as FP_ZERO, while 1.0e-40f fails although it is finite.
    // Arithmetic on subnormals can be far slower on common processors.
    bool isFiniteAndNormal (float value)
    {
        return std::isfinite (value) && std::fpclassify (value) != FP_SUBNORMAL;
    }

    // These values carry over to the next sample, so a NaN here could persist after the input
    // recovers, and a decaying value could linger in the subnormal range.
    void expectFiniteNormalState (const VelmoraAudioProcessor& processor, const char* what)
    {
        for (const auto& cell : processor.cells)
            for (const float value : { cell.envelope, cell.reductionDb, cell.memoryDb })
                EXPECT_TRUE (isFiniteAndNormal (value) || value == 0.0f) << what << ": cell " << value;
        for (const auto& blocker : processor.dcBlockers)
            for (const float value : { blocker.lastIn, blocker.lastOut })
                EXPECT_TRUE (isFiniteAndNormal (value) || value == 0.0f) << what << ": DC blocker " << value;
        for (const float value : { processor.vu.position, processor.vu.velocity })
            EXPECT_TRUE (isFiniteAndNormal (value) || value == 0.0f) << what << ": needle " << value;
    }
} // namespace

TEST (SignalPath, NonFiniteSamplesCountAsSilenceWhileProcessing)
{
    enum class Where
    {
        left,
        right,
        key
    };

    enum class Power
    {
        on,
        fading
    };

    struct Case
    {
        const char* what;
        float poison;
        Where where;
        bool linked;
        Power power;
    };

    const Case cases[] = {
        { "NaN left, linked", notANumber, Where::left, true, Power::on },
        { "+Inf right, linked", infinity, Where::right, true, Power::on },
        { "-Inf left, dual", -infinity, Where::left, false, Power::on },
        { "NaN right, dual", notANumber, Where::right, false, Power::on },
        { "NaN key, linked", notANumber, Where::key, true, Power::on },
        { "+Inf key, dual", infinity, Where::key, false, Power::on },
        { "NaN left while fading out", notANumber, Where::left, true, Power::fading },
        { "-Inf key while fading out", -infinity, Where::key, false, Power::fading },
    };

    // Poisoned samples: a lone one, and a run of them, in the second block of the tail.
    const juce::int64 poisonFrom = 24000 + 600;
    // The first run covers samples 0 to 23999, so index 24600 is sample 600 of the second run,
    // inside its second block of 512. The longer stretch, 24700 to 24899, stays in that block too.
    std::set<juce::int64> poisoned { poisonFrom };
    for (juce::int64 i = poisonFrom + 100; i < poisonFrom + 300; ++i)
        poisoned.insert (i);

    for (const auto& c : cases)
    {
        const int poisonedChannel = c.where == Where::right ? 1 : 0;
        // Builds the main or the key signal, with `replacement` only at poisoned indices of the
        // bus and channel under test; key cases use channel 0. The inner lambda refers to the case
        // and channel by reference, so it must not outlive this loop pass.
        const auto signalWith = [&] (bool onMain, float replacement)
        {
            return [&, onMain, replacement] (int channel, juce::int64 index)
            {
                const float clean = sine (0.8f, 220.0f + 110.0f * static_cast<float> (channel)) (channel, index);
                const bool hit = onMain == (c.where != Where::key) && channel == poisonedChannel && poisoned.count (index) > 0;
                return hit ? replacement : clean;
            };
        };

        SignalPathRig poisonedRig, cleanRig;
        // The warm-up ends before the first poisoned index, so both rigs enter the second run in
        // the same state. Power goes off only then: the 20 ms fade lasts 960 samples, and the bad
        // ones, at 600 to 899, fall within it.
        for (auto* rig : { &poisonedRig, &cleanRig })
        {
            rig->set ("stereoLink", c.linked ? 1.0f : 0.0f);
            rig->set ("scExternal", c.where == Where::key ? 1.0f : 0.0f);
            rig->run (0.5, signalWith (true, 0.0f), signalWith (false, 0.0f));
            if (c.power == Power::fading)
                rig->set ("power", 0.0f);
        }

        const auto dirty = poisonedRig.run (0.5, signalWith (true, c.poison), signalWith (false, c.poison));
        const auto clean = cleanRig.run (0.5, signalWith (true, 0.0f), signalWith (false, 0.0f));

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < dirty.getNumSamples(); ++i)
            {
                const auto index = 24000 + i;
                const bool hit = c.where != Where::key && channel == poisonedChannel && poisoned.count (index) > 0;
                // A poisoned main sample must come out as exactly 0, and every other sample must
                // equal that of the rig fed zeros. Key cases expect the clean output throughout.
                const float expected = hit ? 0.0f : clean.getSample (channel, i);
                ASSERT_EQ (dirty.getSample (channel, i), expected) << c.what << ": channel " << channel << ", sample " << index;
            }
        }

        expectFiniteNormalState (poisonedRig.processor, c.what);
        // Equal state shows that the bad samples counted as zeros in detection too, and were not
        // just removed from the output.
        EXPECT_EQ (poisonedRig.processor.cells[0].reductionDb, cleanRig.processor.cells[0].reductionDb) << c.what;
        EXPECT_EQ (poisonedRig.processor.cells[1].memoryDb, cleanRig.processor.cells[1].memoryDb) << c.what;
        EXPECT_EQ (poisonedRig.processor.vu.position, cleanRig.processor.vu.position) << c.what;
        EXPECT_TRUE (std::isfinite (poisonedRig.processor.sidechainLevelDb.load())) << c.what;
    }
}

TEST (SignalPath, NonFiniteSamplesPassUntouchedWithPowerOff)
{
    SignalPathRig rig;
    rig.set ("power", 0.0f);
    // 4800 samples outlast the fade, so the input below meets a processor that is fully off.
    rig.run (0.1, sine (0.5f));

    const auto input = [] (int channel, juce::int64 index)
    { return index % 7 == 0 ? (channel == 0 ? notANumber : -infinity) : 0.25f; };
    const auto start = rig.position;
    const auto output = rig.run (0.1, input);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float in = input (channel, start + i), out = output.getSample (channel, i);
            // NaN never equals itself, so it needs isnan; infinities and 0.25 compare directly.
            ASSERT_TRUE (std::isnan (in) ? std::isnan (out) : out == in) << channel << ", " << i;
        }

    // Switching back on would expose a non-finite value that had slipped into the state while
    // power was off.
    rig.set ("power", 1.0f);
    rig.run (0.1, sine (0.5f));
    expectFiniteNormalState (rig.processor, "power on again");
}

TEST (SignalPath, FiniteInputOfAnyLevelGivesFiniteNormalOutput)
{
    struct Input
    {
        const char* what;
        SignalPathRig::Signal signal;
    };

    // At 24 kHz the square's half period is one sample, so neighbours differ by twice the largest
    // float, which overflows if subtracted directly. 1.0e-40 is already below the smallest normal
    // float, about 1.18e-38.
    const Input inputs[] = {
        { "+200 dBFS sine", sine (1.0e10f) },
        { "largest float square", square (largest) },
        { "largest float at the Nyquist rate", square (largest, 24000.0f) },
        { "full-scale square", square (1.0f) },
        { "full-scale DC", [] (int, juce::int64)
          { return 1.0f; } },
        { "negative DC then silence", [] (int, juce::int64 index)
          { return index < 48000 ? -1.0f : 0.0f; } },
        { "-600 dBFS sine", sine (1.0e-30f) },
        { "subnormal sine", sine (1.0e-40f) },
    };

    struct Setting
    {
        const char* what;
        std::vector<std::pair<const char*, float>> values;
    };

    const Setting settings[] = {
        { "defaults", {} },
        { "Limit, most reduction, most make-up", { { "limit", 1.0f }, { "peak", 100.0f }, { "gain", 100.0f } } },
        { "dual, no reduction, least make-up", { { "stereoLink", 0.0f }, { "peak", 0.0f }, { "gain", 0.0f } } },
    };

    for (const auto& input : inputs)
    {
        for (const auto& setting : settings)
        {
            SignalPathRig rig;
            for (const auto& [id, value] : setting.values)
                rig.set (id, value);

            // Long enough for every decaying state to pass through the subnormal range.
            const auto output = rig.run (6.0, input.signal);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < output.getNumSamples(); ++i)
                {
                    const float out = output.getSample (channel, i);
                    ASSERT_TRUE (isFiniteAndNormal (out) || out == 0.0f)
                        << input.what << ", " << setting.what << ": sample " << i << " is " << out;
                }

            expectFiniteNormalState (rig.processor, input.what);
        }
    }
}

TEST (SignalPath, AnUnusableSampleRateKeepsTheRateItHad)
{
    // NaN fails every ordered comparison and infinity passes a check for a positive rate, so each
    // needs its own case beside zero and a negative rate.
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SignalPathRig rig;
        rig.processor.prepareToPlay (rate, 512);
        EXPECT_EQ (rig.processor.sampleRate, SignalPathRig::rate) << rate;

        // Running on shows that the processor still works after the refused rate. The static curve
        // gives 11.87 dB for full scale, and a sine settles somewhat below that.
        rig.set ("meter", 1.0f);
        const auto output = rig.run (0.5, sine (1.0f));
        EXPECT_NEAR (rig.processor.cells[0].reductionDb, 10.9f, 1.0f) << rate;
        EXPECT_TRUE (std::isfinite (output.getMagnitude (0, 0, output.getNumSamples()))) << rate;
        expectFiniteNormalState (rig.processor, "after an unusable rate");
    }
}
