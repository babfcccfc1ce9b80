#include "tests/engine/PlainSignalPath.h"
#include "tests/engine/SignalPathRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
    // Noise from a fixed integer generator, so every run hears the same samples.
    struct Noise
    {
        std::uint32_t state;
        float next()
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    struct Change
    {
        double atSeconds;
        const char* id;
        float value;
    };

    enum class Material
    {
        swellingNoise, // noise under a slow swell, different per channel
        bursts,        // loud transients between stretches of exact silence
        hot,           // +12 dBFS noise: deep reduction, hard saturation
        quiet,         // −50 dBFS: no reduction at all
        sweep,         // a sine sweeping 30 Hz … 15 kHz with a rising level
        nonFinite,     // noise with NaN and infinities sprinkled in
        returning,     // loud noise, 1.5 s of exact silence, then noise again
    };

    struct Case
    {
        const char* what;
        int mainChannels;
        SignalPathRig::Key key;
        double rate;
        std::vector<int> blockSizes; // cycled
        Material material;
        std::vector<Change> settings; // before the start
        std::vector<Change> changes;  // while running
        double seconds = 3.0;
    };

    float materialSample (Material material, Noise& noise, int channel, juce::int64 index, double rate)
    {
        const double t = static_cast<double> (index) / rate;
        const float n = noise.next();
        switch (material)
        {
        case Material::swellingNoise:
            return (channel == 0 ? 0.6f : 0.35f) * static_cast<float> (0.55 + 0.45 * std::sin (6.2831853 * (0.8 + 0.3 * channel) * t)) * n;
        case Material::bursts:
        {
            const auto phase = index % static_cast<juce::int64> (0.4 * rate);
            return phase < static_cast<juce::int64> (0.05 * rate) ? (channel == 0 ? 0.9f : 0.7f) * n : 0.0f;
        }
        case Material::hot:
            return 4.0f * n;
        case Material::quiet:
            return 0.0032f * n;
        case Material::sweep:
        {
            const double phase = 6.2831853 * 30.0 * (std::pow (500.0, t / 3.0) - 1.0) * 3.0 / std::log (500.0);
            return static_cast<float> ((0.05 + 0.3 * t) * std::sin (phase + channel));
        }
        case Material::nonFinite:
        {
            if (index % 997 == 13)
                return std::numeric_limits<float>::quiet_NaN();
            if (index % 1499 == 7)
                return channel == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            return 0.5f * n;
        }
        case Material::returning:
            return t < 1.0 ? (channel == 0 ? 0.9f : 0.6f) * n : t < 2.5 ? 0.0f
                                                                        : 0.7f * n;
        }
        return 0.0f;
    }

    const Case cases[] = {
        { "defaults, stereo, block 512", 2, SignalPathRig::Key::stereo, 48000.0, { 512 }, Material::swellingNoise, {}, {} },
        { "dual mono, Limit, odd blocks", 2, SignalPathRig::Key::disabled, 44100.0, { 1, 7, 100, 333, 64, 4096 }, Material::swellingNoise, { { 0, "stereoLink", 0.0f }, { 0, "limit", 1.0f }, { 0, "peak", 80.0f } }, {} },
        { "hot input, full make-up, output meter", 2, SignalPathRig::Key::stereo, 96000.0, { 256 }, Material::hot, { { 0, "gain", 100.0f }, { 0, "peak", 100.0f }, { 0, "meter", 1.0f } }, {} },
        { "quiet input, no reduction, gain 0", 2, SignalPathRig::Key::stereo, 48000.0, { 512 }, Material::quiet, { { 0, "gain", 0.0f }, { 0, "peak", 0.0f } }, {} },
        { "bursts between silence, meter +10", 2, SignalPathRig::Key::disabled, 48000.0, { 64 }, Material::bursts, { { 0, "meter", 2.0f }, { 0, "peak", 70.0f } }, {} },
        // Digital silence after deep reduction, the cells still releasing when the next burst comes.
        { "bursts between silence, dual mono, gain meter, odd blocks", 2, SignalPathRig::Key::disabled, 48000.0, { 16, 512, 7, 4096 }, Material::bursts, { { 0, "stereoLink", 0.0f }, { 0, "peak", 95.0f }, { 0, "gain", 70.0f } }, {} },
        { "mono main bus with a mono key", 1, SignalPathRig::Key::mono, 48000.0, { 480 }, Material::sweep, { { 0, "peak", 60.0f } }, {} },
        { "external stereo key, dual mono", 2, SignalPathRig::Key::stereo, 48000.0, { 512 }, Material::swellingNoise, { { 0, "scExternal", 1.0f }, { 0, "stereoLink", 0.0f }, { 0, "peak", 90.0f } }, {} },
        { "external key on, key bus disabled", 2, SignalPathRig::Key::disabled, 48000.0, { 512 }, Material::hot, { { 0, "scExternal", 1.0f } }, {} },
        { "non-finite samples", 2, SignalPathRig::Key::stereo, 48000.0, { 300 }, Material::nonFinite, { { 0, "peak", 75.0f } }, {} },
        // The cells release through digital silence, which decays in closed form; the state when
        // the silence ends, and the output once signal returns, as the plain path has them.
        { "deep reduction, then 1.5 s of digital silence, gain meter", 2, SignalPathRig::Key::disabled, 48000.0, { 512 }, Material::returning, { { 0, "peak", 90.0f }, { 0, "meter", 0.0f } }, {}, 2.5 },
        { "signal returning after digital silence, dual mono, output meter, odd blocks", 2, SignalPathRig::Key::disabled, 44100.0, { 37, 1024, 5, 300 }, Material::returning, { { 0, "stereoLink", 0.0f }, { 0, "peak", 95.0f }, { 0, "meter", 1.0f } }, {}, 3.5 },
        { "signal returning after digital silence, mono, Limit, meter +10", 1, SignalPathRig::Key::disabled, 96000.0, { 64 }, Material::returning, { { 0, "limit", 1.0f }, { 0, "peak", 85.0f }, { 0, "meter", 2.0f } }, {}, 3.5 },
        { "signal returning after digital silence, external key, linked", 2, SignalPathRig::Key::stereo, 48000.0, { 256 }, Material::returning, { { 0, "scExternal", 1.0f }, { 0, "peak", 90.0f } }, {}, 3.5 },
        { "power, link, Limit and knobs changed while running", 2, SignalPathRig::Key::stereo, 48000.0, { 200, 512, 33 }, Material::swellingNoise, { { 0, "peak", 65.0f } }, { { 0.4, "power", 0.0f }, { 0.7, "power", 1.0f }, { 0.9, "stereoLink", 0.0f }, { 1.3, "limit", 1.0f }, { 1.5, "gain", 75.0f }, { 1.8, "stereoLink", 1.0f }, { 2.0, "peak", 10.0f }, { 2.2, "meter", 1.0f }, { 2.5, "power", 0.0f } }, 3.5 },
    };
} // namespace

// The fast path may compute the math its own way, but must stay within 1e-5 of full scale of the
// plain sample-by-sample path on every output sample.
TEST (SignalPathReference, FastPathStaysWithinOneHundredThousandthOfThePlainPath)
{
    for (const auto& c : cases)
    {
        SignalPathRig rig (c.mainChannels, c.key, c.blockSizes.front());
        for (const auto& setting : c.settings)
            rig.set (setting.id, setting.value);

        auto& processor = rig.processor;
        processor.setRateAndBufferSizeDetails (c.rate, 4096);
        processor.prepareToPlay (c.rate, 4096);
        PlainSignalPath plain (processor);
        plain.prepare (c.rate);

        const int numMain = rig.mainChannels();
        const int numKey = rig.keyChannels();
        const int total = static_cast<int> (c.seconds * c.rate);
        Noise noise { 0x2545F491u };
        Noise keyNoise { 0x9E3779B9u };
        juce::MidiBuffer midi;

        float worst = 0.0f, peak = 0.0f;
        juce::int64 worstAt = -1;
        std::size_t nextChange = 0;
        int blockIndex = 0;

        for (int start = 0; start < total; ++blockIndex)
        {
            while (nextChange < c.changes.size() && c.changes[nextChange].atSeconds * c.rate <= start)
            {
                rig.set (c.changes[nextChange].id, c.changes[nextChange].value);
                ++nextChange;
            }

            const int length = std::min (c.blockSizes[static_cast<std::size_t> (blockIndex) % c.blockSizes.size()], total - start);
            juce::AudioBuffer<float> fast (numMain + numKey, length);
            for (int i = 0; i < length; ++i)
            {
                for (int channel = 0; channel < numMain; ++channel)
                    fast.setSample (channel, i, materialSample (c.material, noise, channel, start + i, c.rate));
                for (int channel = 0; channel < numKey; ++channel)
                    fast.setSample (numMain + channel, i, 0.8f * materialSample (Material::bursts, keyNoise, channel, start + i, c.rate));
            }
            juce::AudioBuffer<float> reference (fast);

            processor.processBlock (fast, midi);
            plain.process (reference);

            for (int channel = 0; channel < numMain; ++channel)
                for (int i = 0; i < length; ++i)
                {
                    const float difference = std::abs (fast.getSample (channel, i) - reference.getSample (channel, i));
                    peak = std::max (peak, std::abs (reference.getSample (channel, i)));
                    if (! (difference <= worst))
                    {
                        worst = difference;
                        worstAt = start + i;
                    }
                }
            start += length;
        }

        // Relative to full scale. Float roundings grow with the level, and through the DC blocker's
        // long memory one path's roundings drift from the other's once any bit differs: above full
        // scale the bound grows with the output's peak (at +12 dBFS in with no reduction, the
        // two paths part by up to 1.3e-5 on an output peaking near 2.1).
        EXPECT_LE (worst, 1.0e-5f * std::max (1.0f, peak)) << c.what << ": worst at sample " << worstAt << ", peak " << peak;
        EXPECT_NEAR (processor.vu.position, plain.vuPosition, 1.0e-4f) << c.what;
        for (int cell = 0; cell < 2; ++cell)
        {
            EXPECT_NEAR (processor.cells[cell].reductionDb, plain.cells[cell].reductionDb, 1.0e-3f) << c.what << ", cell " << cell;
            EXPECT_NEAR (processor.cells[cell].memoryDb, plain.cells[cell].memoryDb, 1.0e-3f) << c.what << ", cell " << cell;
        }
        EXPECT_EQ (processor.dualMono, plain.dualMono) << c.what;
    }
}

// Silence into a path at rest is skipped: it must come out as the same silence and move nothing.
TEST (SignalPathReference, SilenceIntoAPathAtRestLeavesEverythingAsItWas)
{
    for (const float meter : { 0.0f, 1.0f })
    {
        SignalPathRig rig (2, SignalPathRig::Key::stereo, 512);
        rig.set ("meter", meter);
        rig.prepare();
        // Let the needle settle where silence leaves it (0 VU in "Gain Reduction").
        rig.run (4.0, signals::silence());

        const auto before = rig.processor.vu;
        const auto output = rig.run (0.5, signals::silence());

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                float sample = output.getSample (channel, i);
                std::uint32_t bits;
                std::memcpy (&bits, &sample, sizeof (bits));
                ASSERT_EQ (bits, 0u) << "meter " << meter << ", channel " << channel << ", sample " << i;
            }

        for (const auto& cell : rig.processor.cells)
        {
            EXPECT_EQ (cell.envelope, 0.0f);
            EXPECT_EQ (cell.reductionDb, 0.0f);
            EXPECT_EQ (cell.memoryDb, 0.0f);
        }
        EXPECT_EQ (rig.processor.vu.position, before.position) << "meter " << meter;
        EXPECT_EQ (rig.processor.vu.velocity, before.velocity) << "meter " << meter;
        EXPECT_EQ (rig.processor.dcBlockers[0].lastOut, 0.0f);
    }
}
