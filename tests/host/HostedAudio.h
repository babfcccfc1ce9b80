#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <thread>

// Audio through a hosted instance, checked the way every stress test checks it: each
// output sample stays finite, is never subnormal and stays within a sane bound of the input.
namespace velmora::test
{
    // The saturation keeps processed output below 1 / 0.48; power off or a fade passes the
    // input through, so the bound grows with it.
    constexpr float processedBound = 2.5f;

    // A drum-like mix of noise bursts and a tone, in every channel, the key's too.
    inline void fillWithMaterial (juce::AudioBuffer<float>& buffer, int numSamples, juce::Random& random, float level)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);
            const bool burst = random.nextInt (3) == 0;

            for (int i = 0; i < numSamples; ++i)
            {
                const float tone = std::sin (0.05f * static_cast<float> (i + channel * 7));
                const float noise = burst ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
                samples[i] = level * juce::jlimit (-1.0f, 1.0f, 0.6f * tone + 0.4f * noise);
            }
        }
    }

    struct OutputCheck
    {
        int blocks = 0;
        juce::String firstFault;

        void check (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float inputPeak, const juce::String& where)
        {
            ++blocks;
            const float bound = processedBound + inputPeak;

            for (int channel = 0; channel < numChannels && firstFault.isEmpty(); ++channel)
            {
                const auto* samples = buffer.getReadPointer (channel);

                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = samples[i];
                    if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL || std::abs (x) > bound)
                    {
                        firstFault = where + ": channel " + juce::String (channel) + " sample " + juce::String (i) + " is " + juce::String (x, 9);
                        break;
                    }
                }
            }
        }
    };

    // One block of material of this length through the plug-in's current layout.
    inline void processOne (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int numSamples, juce::Random& random,
                            OutputCheck& check, const juce::String& where, float level = 1.0f)
    {
        const int channels = juce::jmax (1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        buffer.setSize (channels, numSamples, false, false, true);
        fillWithMaterial (buffer, numSamples, random, level);

        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        check.check (buffer, plugin.getTotalNumOutputChannels(), numSamples, level, where);
    }

    // Runs blocks on a thread of its own, as a host's audio thread does, until stopped.
    class AudioThread
    {
    public:
        AudioThread (juce::AudioPluginInstance& pluginToRun, int seed)
            : plugin (pluginToRun), random (seed), thread ([this]
                                                           { run(); })
        {
        }

        ~AudioThread()
        {
            stop();
        }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        OutputCheck check;
        std::atomic<int> blocksDone { 0 };

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer;
            while (running)
            {
                processOne (plugin, buffer, 1 + random.nextInt (1024), random, check, "audio thread");
                ++blocksDone;
            }
        }

        juce::AudioPluginInstance& plugin;
        juce::Random random;
        std::atomic<bool> running { true };
        std::thread thread;
    };

} // namespace velmora::test
