// The audio itself: main and side-chain samples, block sizes, bus layouts and
// parameter moves, all from the input, block after block through one processor
// as a host would drive it. The output must stay finite whatever arrives.
//
// Each block reads: a layout byte, two bytes of block size (0 to 8192), a count
// of parameter moves with a parameter byte and a value byte each, then as many
// samples as the block needs, four bytes each, repeating the input's bytes when
// they run out (so any bit pattern, NaN and infinity included, can arrive).
// A finite input sample must come out finite; a non-finite one comes out as
// silence, or untouched once the power switch has faded the path out.
#include "fuzz/FuzzSupport.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
    constexpr int largestBlock = 8192;
    constexpr int maximumBlocks = 64;

    class Reader
    {
    public:
        Reader (const uint8_t* dataToRead, size_t sizeToRead)
            : data (dataToRead), size (sizeToRead) {}

        bool atEnd() const noexcept
        {
            return position >= size;
        }

        uint8_t byte() noexcept
        {
            return position < size ? data[position++] : 0;
        }

        float sample() noexcept
        {
            uint8_t bytes[4];
            for (auto& b : bytes)
                b = size > 0 ? data[(sampleCursor++) % size] : 0;

            float value;
            std::memcpy (&value, bytes, sizeof (value));
            return value;
        }

    private:
        const uint8_t* data;
        size_t size;
        size_t position = 0;
        size_t sampleCursor = 0;
    };

    juce::AudioProcessor::BusesLayout layoutFor (uint8_t selector)
    {
        const auto mono = juce::AudioChannelSet::mono();
        const auto stereo = juce::AudioChannelSet::stereo();
        const auto off = juce::AudioChannelSet::disabled();
        const std::array<std::pair<juce::AudioChannelSet, juce::AudioChannelSet>, 6> layouts { { { stereo, stereo }, { stereo, off }, { stereo, mono }, { mono, mono }, { mono, off }, { mono, stereo } } };

        const auto& [main, key] = layouts[selector % layouts.size()];
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (key);
        layout.outputBuses.add (main);
        return layout;
    }

    const double rates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = velmora::fuzz::processor();
    static juce::AudioBuffer<float> buffer (4, largestBlock);
    static juce::AudioBuffer<float> input0 (4, largestBlock);
    juce::MidiBuffer midi;
    Reader input (data, size);

    processor.releaseResources();
    processor.setBusesLayout (layoutFor (0));
    processor.prepareToPlay (48000.0, largestBlock);
    int currentLayout = 0;

    for (int block = 0; block < maximumBlocks && ! input.atEnd(); ++block)
    {
        const auto selector = input.byte();
        const int layout = selector % 6;

        // A new layout or rate arrives the way hosts hand it over: deactivated, then prepared.
        if (layout != currentLayout || (selector & 0x80) != 0)
        {
            processor.releaseResources();
            if (! processor.setBusesLayout (layoutFor (static_cast<uint8_t> (layout))))
                velmora::fuzz::fail ("a layout the plug-in accepts was refused");
            processor.prepareToPlay (rates[(selector >> 3) % std::size (rates)], largestBlock);
            currentLayout = layout;
        }

        const int numSamples = ((input.byte() << 8) | input.byte()) % (largestBlock + 1);

        const int moves = input.byte() % 8;
        const auto& parameters = processor.getParameters();
        for (int m = 0; m < moves; ++m)
        {
            auto* parameter = parameters[input.byte() % parameters.size()];
            parameter->setValueNotifyingHost (static_cast<float> (input.byte()) / 255.0f);
        }

        const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, numSamples);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                view.setSample (channel, i, input.sample());
        for (int channel = 0; channel < channels; ++channel)
            input0.copyFrom (channel, 0, view, channel, 0, numSamples);

        processor.processBlock (view, midi);

        for (int channel = 0; channel < processor.getTotalNumOutputChannels(); ++channel)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float in = input0.getSample (channel, i), out = view.getSample (channel, i);
                const bool passedThrough = std::memcmp (&in, &out, sizeof (in)) == 0;

                if (! std::isfinite (out) && (std::isfinite (in) || ! passedThrough))
                    velmora::fuzz::fail ("a block's output is not finite");
            }
        }

        if (! std::isfinite (processor.needlePosition.load()) || ! std::isfinite (processor.sidechainLevelDb.load()))
            velmora::fuzz::fail ("a published meter value is not finite");
    }

    velmora::fuzz::requireSaneParameters (processor);
    return 0;
}
