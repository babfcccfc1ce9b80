/*
 * Plays a full-scale 1 kHz sine through the hosted plug-in and checks the level or the exact
 * samples that come out. Parameters are set on the instance first. renderSine then chooses the bus
 * layout, prepares the plug-in, feeds it block by block and releases it. The tests look only at
 * the later part of the returned audio, once the compressor has settled or the power fade is over.
 */
#include "tests/host/HostFixture.h"

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // Takes the position in the whole render, not in the block, so the phase runs on across block
    // borders and a test can compute the expected sample again.
    float sineAt (juce::int64 index)
    {
        return static_cast<float> (std::sin (6.283185307179586 * 1000.0 * static_cast<double> (index) / rate));
    }

    // A gain of 1 gives 0 dB. Silence gives minus infinity, which fails any finite lower bound.
    float levelDb (float gain)
    {
        return 20.0f * std::log10 (gain);
    }

    // Renders a full-scale 1 kHz sine on a stereo main bus through the hosted plug-in,
    // with a silent key when keyChannels > 0; returns the main output.
    juce::AudioBuffer<float> renderSine (juce::AudioPluginInstance& plugin, int keyChannels, double seconds)
    {
        auto layout = plugin.getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        layout.inputBuses.getReference (1) = keyChannels > 0 ? juce::AudioChannelSet::canonicalChannelSet (keyChannels)
                                                             : juce::AudioChannelSet::disabled();
        EXPECT_TRUE (plugin.setBusesLayout (layout));
        plugin.prepareToPlay (rate, blockSize);

        const int numSamples = static_cast<int> (seconds * rate);
        // processBlock works in place, so the buffer needs room for the larger side: stereo main
        // plus stereo key is 4 inputs against 2 outputs, so 4 channels.
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> output (2, numSamples);
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = juce::jmin (blockSize, numSamples - start);
            // The last block may be short: 48000 samples are 93 blocks of 512 and one of 384. The
            // final argument keeps the memory already allocated.
            block.setSize (channels, length, false, false, true);
            // The buffer still holds the previous block's output. Clearing it also keeps the key
            // channels, from index 2 up, silent.
            block.clear();
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < length; ++i)
                    block.setSample (channel, i, sineAt (start + i));

            plugin.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, start, block, channel, 0, length);
        }

        plugin.releaseResources();
        return output;
    }
} // namespace

using SignalPathThroughHost = HostFixture;

TEST_F (SignalPathThroughHost, CompressesALoudSineUnlessAnExternalKeyIsSilentOrAbsent)
{
    struct Case
    {
        const char* what;
        bool external;
        int keyChannels;
        float lowestDb, highestDb; // output peak once settled
    };

    // About 11 dB of reduction at the defaults; with nothing to listen to, only the
    // saturation's half dB at full scale remains.
    const Case cases[] = {
        { "defaults, no key bus", false, 0, -12.5f, -10.0f },
        { "defaults, silent key", false, 2, -12.5f, -10.0f },
        { "external, no key bus", true, 0, -1.0f, 0.0f },
        { "external, silent stereo key", true, 2, -1.0f, 0.0f },
        { "external, silent mono key", true, 1, -1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        plugin = velmora::host::PluginLoader::load (builtBundle(), rate, blockSize, error); // a fresh instance per case
        ASSERT_NE (plugin, nullptr) << error;
        parameter ("scExternal").setValueNotifyingHost (c.external ? 1.0f : 0.0f);
        const auto output = renderSine (*plugin, c.keyChannels, 1.0);
        // One second is 48000 samples, so measuring starts at 43200. The 4800 samples left hold
        // 100 full cycles of the sine, enough to catch its crest.
        const int lastTenth = output.getNumSamples() - 4800;

        for (int channel = 0; channel < 2; ++channel)
        {
            const float peakDb = levelDb (output.getMagnitude (channel, lastTenth, 4800));
            EXPECT_GT (peakDb, c.lowestDb) << c.what << ", channel " << channel;
            EXPECT_LT (peakDb, c.highestDb) << c.what << ", channel " << channel;
        }
    }
}

TEST_F (SignalPathThroughHost, PowerOffPassesTheInputBitExactAfterTheFade)
{
    parameter ("power").setValueNotifyingHost (0.0f);
    const auto output = renderSine (*plugin, 2, 0.5);

    // The change reaches the processor with the first block; the fade takes 20 ms after it.
    const int exactFrom = blockSize + static_cast<int> (0.02 * rate);
    // The start is 512 + 960 = 1472, out of 24000 samples. The comparison has no tolerance, so
    // even a gain that is off by rounding fails.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = exactFrom; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), sineAt (i)) << channel << ", sample " << i;
}
