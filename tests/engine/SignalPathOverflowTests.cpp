#include "tests/engine/SignalPathRig.h"

#include <gtest/gtest.h>

#include <limits>

using namespace signals;

TEST (SignalPath, FiniteInputThatOverflowsTheMakeUpGainStaysFinite)
{
    // Before the cell has reacted, a sample this large times the make-up gain is beyond the
    // float range; the saturation must still give a finite value, whatever the sign.
    constexpr float largest = std::numeric_limits<float>::max();

    struct Case
    {
        const char* what;
        float spike;
        float gain;
        bool linked;
        int channel;
    };

    const Case cases[] = {
        { "−largest float, full make-up, linked", -largest, 100.0f, true, 0 },
        { "−3e37, full make-up, dual, right channel", -3.0e37f, 100.0f, false, 1 },
        { "−largest float, 7.6 dB of make-up", -largest, 60.0f, true, 0 },
        { "+largest float, full make-up", largest, 100.0f, true, 1 },
    };

    for (const auto& c : cases)
    {
        SignalPathRig rig;
        rig.set ("gain", c.gain);
        rig.set ("stereoLink", c.linked ? 1.0f : 0.0f);
        rig.prepare();

        const auto quiet = sine (0.01f, 220.0f);
        rig.run (0.2, quiet);

        const auto spikeAt = rig.position + 100;
        const auto input = [&] (int channel, juce::int64 index)
        { return channel == c.channel && index == spikeAt ? c.spike : quiet (channel, index); };
        const auto output = rig.run (1.0, input);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (channel, i))) << c.what << ": channel " << channel << ", sample " << i;

        for (const auto& blocker : rig.processor.dcBlockers)
        {
            EXPECT_TRUE (std::isfinite (blocker.lastIn)) << c.what;
            EXPECT_TRUE (std::isfinite (blocker.lastOut)) << c.what;
        }

        // The quiet sine still comes through, at the gain its cell now applies.
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& cell = rig.processor.cells[c.linked ? 0 : channel];
            const float expected = 0.01f * decibelsToGain ((c.gain - 40.0f) * 0.38f - cell.reductionDb);
            EXPECT_NEAR (peakOf (output, channel, output.getNumSamples() - 4800), expected, 0.05f * expected) << c.what << ", channel " << channel;
        }
    }
}
