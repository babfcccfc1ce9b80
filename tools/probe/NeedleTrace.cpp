/*
 * Runs the processor offline on a silence followed by a sine and writes down the needle position
 * after each block. Parameters and bus layout are set before prepareToPlay, and the blocks then
 * follow one another without a gap, so the trace depends on the settings and not on real time.
 */
#include "tools/probe/NeedleTrace.h"

#include "engine/ParameterDefinitions.h"
#include "engine/VelmoraAudioProcessor.h"

namespace velmora::probe
{
    namespace
    {
        void setPlain (VelmoraAudioProcessor& processor, const ParameterDefinition& definition, float plain)
        {
            auto* parameter = processor.parameters.getParameter (definition.id);
            jassert (parameter != nullptr);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        }
    } // namespace

    juce::String NeedleTrace::run() const
    {
        VelmoraAudioProcessor processor;
        // Peak 0 puts the threshold at +6 dBFS and gain 40 the make-up at 0 dB, so the needle sees the
        // input tone through the output stage alone.
        setPlain (processor, parameter::peak, 0.0f);
        setPlain (processor, parameter::gain, 40.0f);
        setPlain (processor, parameter::meter, (float)meterMode);

        auto layout = processor.getBusesLayout();
        // Switches off the second input bus, so the two-channel block below carries the main input
        // alone. The layout must have at least two input buses.
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // The default of -18 dBFS gives an amplitude of about 0.126.
        const auto amplitude = (float)juce::Decibels::decibelsToGain (peakDb);
        // With the defaults this is 72000 samples, or 2250 blocks of 32, of which the first 4800
        // samples (150 blocks) are silent. A length that is no multiple of the block size is
        // rounded up to a whole block.
        const auto total = (juce::int64) (seconds * sampleRate);
        const auto lead = (juce::int64) (leadSeconds * sampleRate);

        juce::String out;
        out << "# seconds needlePosition (meter " << meterMode << ", sine peak " << peakDb << " dBFS from "
            << leadSeconds << " s)\n";

        for (juce::int64 start = 0; start < total; start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto n = start + i;
                // The phase counts from the end of the silence, so the tone starts at zero without
                // a jump.
                const auto x = n < lead ? 0.0f
                                        : amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double)(n - lead) / sampleRate);
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }

            processor.processBlock (block, midi);
            // The time is that of the block's end, when the position was published: the first line
            // says 0.00067.
            const auto elapsed = (double)(start + blockSize) / sampleRate;
            out << juce::String (elapsed, 5) << " " << juce::String (processor.needlePosition.load(), 6) << "\n";
        }

        return out;
    }
} // namespace velmora::probe
