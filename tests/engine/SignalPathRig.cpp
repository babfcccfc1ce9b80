/*
 * Drives a processor through generated test signals, block by block, and hands back what its main
 * bus puts out. The constructor fixes the bus layout and prepares the processor; parameters are
 * then set by id, and each run evaluates a signal function per channel and sample index. That
 * index carries on from run to run, so a signal keeps its phase across consecutive calls. The
 * functions in the signals namespace build such inputs and measure the resulting buffers.
 */
#include "tests/engine/SignalPathRig.h"

#include <gtest/gtest.h>

SignalPathRig::SignalPathRig (int mainChannels, Key key, int blockSizeToUse)
    : blockSize (blockSizeToUse)
{
    setLayout (mainChannels, key);
}

void SignalPathRig::setLayout (int mainChannels, Key key)
{
    const auto main = juce::AudioChannelSet::canonicalChannelSet (mainChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (key == Key::disabled ? juce::AudioChannelSet::disabled()
                                                : juce::AudioChannelSet::canonicalChannelSet (key == Key::mono ? 1 : 2));
    layout.outputBuses.add (main);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    // Preparing comes after the layout is set and reads blockSize, which the constructor's
    // initialiser has already filled.
    prepare();
}

void SignalPathRig::prepare()
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

void SignalPathRig::set (const char* parameterId, float value)
{
    auto* parameter = processor.parameters.getParameter (parameterId);
    // ASSERT_NE returns from this function on failure, so an unknown id fails the test without
    // dereferencing null.
    ASSERT_NE (parameter, nullptr) << parameterId;
    // The value is in the parameter's own units; the host call takes it scaled to 0…1.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

int SignalPathRig::mainChannels() const
{
    return processor.getMainBusNumInputChannels();
}

int SignalPathRig::keyChannels() const
{
    return processor.getChannelCountOfBus (true, 1);
}

juce::AudioBuffer<float> SignalPathRig::run (double seconds, const Signal& main, const Signal& key)
{
    return runSamples (static_cast<int> (seconds * rate), main, key);
}

juce::AudioBuffer<float> SignalPathRig::runSamples (int numSamples, const Signal& main, const Signal& key)
{
    const int numMain = mainChannels();
    const int numKey = keyChannels();
    juce::AudioBuffer<float> output (numMain, numSamples);
    juce::AudioBuffer<float> block (numMain + numKey, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int length = std::min (blockSize, numSamples - start);
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. The
        // final true keeps the existing allocation; old contents don't matter, as every sample is
        // written below.
        block.setSize (numMain + numKey, length, false, false, true);

        for (int i = 0; i < length; ++i)
        {
            const auto index = position + i;
            for (int c = 0; c < numMain; ++c)
                block.setSample (c, i, main (c, index));
            // Key channels follow the main ones in the buffer but count from 0 for the signal; an
            // empty key gives silence.
            for (int c = 0; c < numKey; ++c)
                block.setSample (numMain + c, i, key ? key (c, index) : 0.0f);
        }

        processor.processBlock (block, midi);

        for (int c = 0; c < numMain; ++c)
            output.copyFrom (c, start, block, c, 0, length);
        position += length;
    }

    return output;
}

namespace signals
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;

        double phaseOf (float hertz, juce::int64 index)
        {
            return static_cast<double> (hertz) * static_cast<double> (index) / SignalPathRig::rate;
        }
    } // namespace

    SignalPathRig::Signal silence()
    {
        return [] (int, juce::int64)
        { return 0.0f; };
    }

    SignalPathRig::Signal sine (float peak, float hertz)
    {
        return [=] (int, juce::int64 index)
        { return peak * static_cast<float> (std::sin (twoPi * phaseOf (hertz, index))); };
    }

    SignalPathRig::Signal square (float peak, float hertz)
    {
        return [=] (int, juce::int64 index)
        {
            const double phase = phaseOf (hertz, index);
            // The fraction of the phase picks the half cycle: 2.75 leaves 0.75, so −peak.
            return phase - std::floor (phase) < 0.5 ? peak : -peak;
        };
    }

    SignalPathRig::Signal perChannel (std::vector<SignalPathRig::Signal> channels)
    {
        // Channels past the end reuse the last signal, so the list must hold at least one.
        return [channels] (int channel, juce::int64 index)
        { return channels[static_cast<size_t> (std::min (channel, static_cast<int> (channels.size()) - 1))](channel, index); };
    }

    float decibelsToGain (float db)
    {
        return std::pow (10.0f, db / 20.0f);
    }

    float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
    {
        // A negative length means up to the buffer's end.
        if (length < 0)
            length = buffer.getNumSamples() - start;
        return buffer.getMagnitude (channel, start, length);
    }
} // namespace signals
