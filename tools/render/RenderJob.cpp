/*
 * Carries out one command-line render from start to finish, or prints the plug-in's lists instead.
 * The signals are opened first, since the input's sample rate and channel count decide how the
 * plug-in is loaded and its buses set. The plug-in then takes restored state, program and
 * individual settings in that order, so the more specific choice wins. Audio moves through three
 * reused buffers one stretch at a time: read, measure, process, measure, write. Each step that can
 * fail hands back its message at once, and the output is committed only after the whole loop has
 * succeeded.
 */
#include "tools/render/RenderJob.h"

#include "engine/ParameterDefinitions.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/HostedPlugin.h"
#include "tools/render/RenderProgress.h"
#include "tools/render/SignalSource.h"
#include "tools/render/WavSink.h"

#include <cmath>

namespace velmora::render
{
    namespace
    {
        // A gain of 0 has no finite decibel value, so it is spelled out. The floor of -1000 dB
        // replaces JUCE's default of -100 dB, which would otherwise show for very quiet but
        // non-zero signals. A gain of 0.5 gives "-6.02".
        juce::String levelText (float gain)
        {
            if (gain <= 0.0f)
                return "-inf";

            return juce::String (juce::Decibels::gainToDecibels (gain, -1000.0f), 2);
        }

        // Peak and RMS over all channels, gathered a stretch at a time.
        struct SignalLevels
        {
            float peak = 0.0f;
            // Kept in double because a float sum over millions of samples would stop growing once
            // each new square fell below its precision.
            double sumOfSquares = 0.0;
            double count = 0.0;

            void add (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
            {
                for (int channel = 0; channel < numChannels; ++channel)
                {
                    peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, numSamples));
                    const auto* samples = buffer.getReadPointer (channel);
                    for (int i = 0; i < numSamples; ++i)
                        sumOfSquares += static_cast<double> (samples[i]) * samples[i];
                }

                // Counts samples of all channels together, so the RMS is one average over the
                // channels: 2 channels of 100 samples add 200.
                count += static_cast<double> (numChannels) * numSamples;
            }

            juce::String describe (const char* label) const
            {
                // With nothing added, the count is 0 and the division is skipped; both levels then
                // read "-inf".
                const auto rms = count > 0 ? static_cast<float> (std::sqrt (sumOfSquares / count)) : 0.0f;
                return juce::String (label) + " peak " + levelText (peak) + " dBFS, RMS " + levelText (rms) + " dBFS";
            }
        };

        // Samples per channel read, processed and written at a time.
        constexpr int stretchSamples = 1 << 16;
    } // namespace

    RenderJob::RenderJob (RenderOptions optionsToUse) : options (std::move (optionsToUse)) {}

    juce::String RenderJob::list (juce::String& summary)
    {
        // No signal is opened for a listing, so there is no input rate to follow and a fixed one
        // is used.
        HostedPlugin plugin;
        if (auto error = plugin.load (options.plugin, 48000.0, options.blockSize); error.isNotEmpty())
            return error;

        juce::StringArray lists;
        if (options.listPrograms)
            lists.add (plugin.listPrograms());
        if (options.listParameters)
            lists.add (plugin.listParameters());
        summary = lists.joinIntoString ("\n\n");
        return {};
    }

    juce::String RenderJob::run (juce::String& summary)
    {
        if (options.listPrograms || options.listParameters)
            return list (summary);

        SignalSource input, key;

        if (options.demo)
            input.openGenerated (DemoSignal::make(), DemoSignal::sampleRate);
        else if (auto error = input.open (options.input, "input"); error.isNotEmpty())
            return error;

        const auto useKey = options.key != juce::File();
        if (useKey)
        {
            if (auto error = key.open (options.key, "key"); error.isNotEmpty())
                return error;

            // Both signals are read below at the same sample positions, so with different rates
            // the key would drift away from the input.
            if (key.getSampleRate() != input.getSampleRate())
                return "key file's sample rate (" + juce::String (key.getSampleRate()) + " Hz) differs from the input's (" + juce::String (input.getSampleRate()) + " Hz)";
        }

        // A key is given to be listened to: unless told otherwise, switch the side-chain to it.
        const juce::String sideChain (parameter::scExternal.id);
        // An explicit setting, including 0, is left alone. The addition goes through the same
        // settings as the user's own, so it also overrides a restored state or program.
        if (useKey && ! options.settingOrder.contains (sideChain))
        {
            options.settingOrder.add (sideChain);
            options.settings.set (sideChain, "1");
        }

        const auto sampleRate = input.getSampleRate();
        HostedPlugin plugin;
        if (auto error = plugin.load (options.plugin, sampleRate, options.blockSize); error.isNotEmpty())
            return error;

        const auto mainChannels = input.getNumChannels();
        const auto keyChannels = useKey ? key.getNumChannels() : 0;

        if (auto busError = plugin.setBuses (mainChannels, keyChannels); busError.isNotEmpty())
            return busError;

        if (auto stateError = plugin.restoreState (options.stateToRestore); stateError.isNotEmpty())
            return stateError;

        if (auto programError = plugin.applyProgram (options.program); programError.isNotEmpty())
            return programError;

        plugin.settle();

        if (auto settingsError = plugin.applySettings (options.settingOrder, options.settings); settingsError.isNotEmpty())
            return settingsError;

        // Saved after the settings but before any audio is processed, so the block holds the state
        // the render starts from.
        if (auto saveError = plugin.saveState (options.stateToSave); saveError.isNotEmpty())
            return saveError;

        WavSink output;
        if (auto openError = output.open (options.output, sampleRate, mainChannels); openError.isNotEmpty())
            return openError;

        const auto numSamples = input.getLength();
        plugin.prepare();

        // Whole blocks per stretch, so the plug-in sees the same blocks as from one long buffer.
        const auto blocksPerStretch = juce::jmax (1, stretchSamples / options.blockSize);
        // A block size of 1000 gives 65 blocks and 65000 samples; one of 100000 exceeds the
        // target, so the stretch is a single block.
        const auto stretchLength = blocksPerStretch * options.blockSize;
        // The key buffer has at least one channel because it is passed to process even when there
        // is no key.
        juce::AudioBuffer<float> inputStretch (mainChannels, stretchLength), keyStretch (juce::jmax (1, keyChannels), stretchLength);
        juce::AudioBuffer<float> outputStretch (mainChannels, stretchLength);
        SignalLevels inputLevels, keyLevels, outputLevels;

        RenderProgress progress (numSamples, sampleRate);

        for (juce::int64 stretchStart = 0; stretchStart < numSamples; stretchStart += stretchLength)
        {
            // The last stretch may be shorter. The minimum is taken in 64 bits, so a long
            // remainder is not narrowed to int before it is limited.
            const auto stretch = static_cast<int> (juce::jmin<juce::int64> (stretchLength, numSamples - stretchStart));
            input.read (inputStretch, stretchStart, stretch);
            inputLevels.add (inputStretch, mainChannels, stretch);

            if (useKey)
            {
                // The input's length alone ends the loop, so whatever a longer key has beyond it
                // is never read.
                key.read (keyStretch, stretchStart, stretch);
                keyLevels.add (keyStretch, keyChannels, stretch);
            }

            // Block starts are counted within the stretch, so the stretch's own start is added to
            // get the position in the whole render.
            plugin.process (inputStretch, keyStretch, outputStretch, stretch,
                            [&] (int start)
                            { progress.update (stretchStart + start); });

            outputLevels.add (outputStretch, mainChannels, stretch);
            if (auto writeError = output.write (outputStretch, stretch); writeError.isNotEmpty())
                return writeError;
        }

        progress.finish();
        plugin.release();

        if (auto commitError = output.commit(); commitError.isNotEmpty())
            return commitError;

        summary = inputLevels.describe ("input") + "; ";
        // With a key, the side-chain setting is present by now, from the user or from the default
        // above, so its value tells whether the key was heard.
        if (useKey)
            summary << keyLevels.describe ("key")
                    << (options.settings[sideChain].getFloatValue() > 0.5f
                            ? juce::String ("; ")
                            : " (not listened to: " + sideChain + "=0); ");
        summary << outputLevels.describe ("output");
        return {};
    }
} // namespace velmora::render
