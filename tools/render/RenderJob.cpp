#include "tools/render/RenderJob.h"

#include "tools/host/PluginLoader.h"
#include "tools/render/DemoSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace velmora::render
{
    namespace
    {
        struct ParameterRange
        {
            const char* id;
            float minimum, maximum;
        };

        // Plain ranges of the plug-in's parameters, so values can be given as
        // the user reads them (gain=55, limit=1, meter=2).
        constexpr ParameterRange parameterRanges[] = {
            { "gain", 0.0f, 100.0f },
            { "peak", 0.0f, 100.0f },
            { "limit", 0.0f, 1.0f },
            { "meter", 0.0f, 2.0f },
            { "power", 0.0f, 1.0f },
            { "scExternal", 0.0f, 1.0f },
            { "stereoLink", 0.0f, 1.0f },
        };

        const ParameterRange* findRange (const juce::String& id)
        {
            for (auto& range : parameterRanges)
                if (id == range.id)
                    return &range;

            return nullptr;
        }

        bool isNumber (const juce::String& text)
        {
            const auto trimmed = text.trim();
            if (trimmed.isEmpty())
                return false;

            const auto* start = trimmed.toRawUTF8();
            char* end = nullptr;
            const auto value = std::strtod (start, &end);
            return end != start && *end == 0 && std::isfinite (value);
        }

        juce::String levelText (float gain)
        {
            if (gain <= 0.0f)
                return "-inf";

            return juce::String (juce::Decibels::gainToDecibels (gain, -1000.0f), 2);
        }

        juce::String describeLevels (const char* label, const juce::AudioBuffer<float>& buffer, int numChannels)
        {
            float peak = 0.0f;
            double sumOfSquares = 0.0;

            for (int channel = 0; channel < numChannels; ++channel)
            {
                peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    sumOfSquares += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);
            }

            const auto count = static_cast<double> (numChannels) * buffer.getNumSamples();
            const auto rms = count > 0 ? static_cast<float> (std::sqrt (sumOfSquares / count)) : 0.0f;

            return juce::String (label) + " peak " + levelText (peak) + " dBFS, RMS " + levelText (rms) + " dBFS";
        }

        struct WavFile
        {
            juce::AudioBuffer<float> samples;
            double sampleRate = 0.0;
        };

        juce::String readWav (const juce::File& file, const char* role, WavFile& result)
        {
            if (! file.existsAsFile())
                return juce::String (role) + " file not found: " + file.getFullPathName();

            auto stream = file.createInputStream();
            if (stream == nullptr)
                return juce::String (role) + " file cannot be read: " + file.getFullPathName();

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
            if (reader == nullptr)
                return juce::String (role) + " file is not a WAV file: " + file.getFullPathName();

            if (reader->numChannels < 1 || reader->numChannels > 2)
                return juce::String (role) + " file must be mono or stereo: " + file.getFullPathName();

            if (reader->lengthInSamples > std::numeric_limits<int>::max())
                return juce::String (role) + " file is too long: " + file.getFullPathName();

            const auto length = static_cast<int> (reader->lengthInSamples);
            result.samples.setSize (static_cast<int> (reader->numChannels), length);
            result.sampleRate = reader->sampleRate;

            if (! reader->read (&result.samples, 0, length, 0, true, true))
                return juce::String (role) + " file cannot be read: " + file.getFullPathName();

            return {};
        }

        // Writes next to the target and renames, so a failed write leaves no file.
        juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, int numChannels, double sampleRate)
        {
            if (! file.getParentDirectory().isDirectory())
                return "output folder does not exist: " + file.getParentDirectory().getFullPathName();

            juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
            {
                auto stream = temporary.getFile().createOutputStream();
                if (stream == nullptr)
                    return "cannot write output file: " + file.getFullPathName();

                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), 32, {}, 0));
                if (writer == nullptr)
                    return "cannot write output file: " + file.getFullPathName();

                stream.release(); // the writer owns it now
                if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
                    return "cannot write output file: " + file.getFullPathName();
            }

            if (! temporary.overwriteTargetFileWithTemporary())
                return "cannot write output file: " + file.getFullPathName();

            return {};
        }
    } // namespace

    //==============================================================================
    juce::String RenderJob::usage()
    {
        return "usage: velmora-render [options] INPUT.wav OUTPUT.wav\n"
               "       velmora-render [options] --demo OUTPUT.wav\n"
               "options:\n"
               "  --plugin PATH     the Velmora.vst3 bundle to load (default: the one built with this tool)\n"
               "  --key FILE        WAV file fed to the side-chain input (without it the side-chain is disabled)\n"
               "  --set ID=VALUE    set a parameter before rendering, e.g. --set gain=55 --set limit=1\n"
               "  --program NAME|N  load a factory program by name or number before the --set values\n"
               "  --block N         block size in samples (default 512)\n";
    }

    juce::String RenderJob::parse (const juce::StringArray& args, Options& options)
    {
        options.plugin = juce::File (VELMORA_DEFAULT_PLUGIN);
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            const auto needsValue = [&] (juce::String& value) -> bool
            {
                if (i + 1 >= args.size())
                    return false;
                value = args[++i];
                return true;
            };

            juce::String value;

            if (arg == "--demo")
            {
                options.demo = true;
            }
            else if (arg == "--plugin" || arg == "--key" || arg == "--set" || arg == "--program" || arg == "--block")
            {
                if (! needsValue (value))
                    return arg + " needs a value";

                if (arg == "--plugin")
                    options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--key")
                    options.key = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--program")
                    options.program = value;
                else if (arg == "--block")
                {
                    if (! value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 6 || value.getIntValue() < 1)
                        return "block size must be a whole number from 1 to 999999, not '" + value + "'";
                    options.blockSize = value.getIntValue();
                }
                else
                {
                    const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
                    const auto text = value.fromFirstOccurrenceOf ("=", false, false).trim();

                    if (! value.contains ("=") || id.isEmpty())
                        return "--set needs ID=VALUE, not '" + value + "'";

                    const auto* range = findRange (id);
                    if (range == nullptr)
                        return "unknown parameter '" + id + "' (known: gain, peak, limit, meter, power, scExternal, stereoLink)";

                    if (! isNumber (text))
                        return "value for " + id + " is not a number: '" + text + "'";

                    const auto number = text.getFloatValue();
                    if (number < range->minimum || number > range->maximum)
                        return "value for " + id + " must be from " + juce::String (range->minimum) + " to "
                               + juce::String (range->maximum) + ", not " + text;

                    if (! options.settingOrder.contains (id))
                        options.settingOrder.add (id);
                    options.settings.set (id, text);
                }
            }
            else if (arg.startsWith ("--"))
            {
                return "unknown option " + arg;
            }
            else
            {
                positional.add (arg);
            }
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (options.demo)
        {
            if (positional.size() != 1)
                return "--demo needs exactly one output file";
            options.output = cwd.getChildFile (positional[0]);
        }
        else
        {
            if (positional.size() != 2)
                return "need an input and an output file";
            options.input = cwd.getChildFile (positional[0]);
            options.output = cwd.getChildFile (positional[1]);

            if (options.input == options.output)
                return "the output file must not be the input file";
        }

        if (options.key != juce::File() && options.key == options.output)
            return "the output file must not be the key file";

        return {};
    }

    //==============================================================================
    RenderJob::RenderJob (Options optionsToUse) : options (std::move (optionsToUse)) {}

    juce::String RenderJob::applyProgram (juce::AudioPluginInstance& plugin)
    {
        if (options.program.isEmpty())
            return {};

        const auto count = plugin.getNumPrograms();
        int chosen = -1;

        if (options.program.containsOnly ("0123456789"))
        {
            chosen = options.program.getIntValue();
            if (options.program.length() > 6 || chosen >= count)
                chosen = -1;
        }
        else
        {
            for (int i = 0; i < count && chosen < 0; ++i)
                if (plugin.getProgramName (i) == options.program)
                    chosen = i;
        }

        if (chosen < 0)
            return "unknown program '" + options.program + "'";

        plugin.setCurrentProgram (chosen);
        return {};
    }

    juce::String RenderJob::applySettings (juce::AudioPluginInstance& plugin)
    {
        for (const auto& id : options.settingOrder)
        {
            auto* parameter = host::PluginLoader::findParameter (plugin, id);
            if (parameter == nullptr)
                return "the plug-in has no parameter '" + id + "'";

            const auto* range = findRange (id);
            const auto plain = options.settings[id].getFloatValue();
            const auto normalised = (plain - range->minimum) / (range->maximum - range->minimum);

            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (normalised);
            parameter->endChangeGesture();
        }

        return {};
    }

    juce::String RenderJob::run (juce::String& summary)
    {
        WavFile input, key;

        if (options.demo)
        {
            input.samples = DemoSignal::make();
            input.sampleRate = DemoSignal::sampleRate;
        }
        else if (auto error = readWav (options.input, "input", input); error.isNotEmpty())
        {
            return error;
        }

        const auto useKey = options.key != juce::File();
        if (useKey)
        {
            if (auto error = readWav (options.key, "key", key); error.isNotEmpty())
                return error;

            if (key.sampleRate != input.sampleRate)
                return "key file's sample rate (" + juce::String (key.sampleRate) + " Hz) differs from the input's ("
                       + juce::String (input.sampleRate) + " Hz)";
        }

        juce::String error;
        auto plugin = host::PluginLoader::load (options.plugin, input.sampleRate, options.blockSize, error);
        if (plugin == nullptr)
            return error;

        const auto mainChannels = input.samples.getNumChannels();
        const auto keyChannels = useKey ? key.samples.getNumChannels() : 0;
        const auto mainSet = juce::AudioChannelSet::canonicalChannelSet (mainChannels);

        auto layout = plugin->getBusesLayout();
        if (layout.inputBuses.size() < 2 || layout.outputBuses.isEmpty())
            return "the plug-in does not have a main and a side-chain input";

        layout.inputBuses.getReference (0) = mainSet;
        layout.outputBuses.getReference (0) = mainSet;
        layout.inputBuses.getReference (1) = useKey ? juce::AudioChannelSet::canonicalChannelSet (keyChannels)
                                                    : juce::AudioChannelSet::disabled();

        if (! plugin->setBusesLayout (layout))
            return "the plug-in refused a " + mainSet.getDescription() + " main bus with "
                   + (useKey ? juce::String (keyChannels) + "-channel key" : juce::String ("no key"));

        if (auto programError = applyProgram (*plugin); programError.isNotEmpty())
            return programError;

        if (auto settingsError = applySettings (*plugin); settingsError.isNotEmpty())
            return settingsError;

        const auto numSamples = input.samples.getNumSamples();
        const auto totalChannels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        const auto keyOffset = plugin->getChannelIndexInProcessBlockBuffer (true, 1, 0);

        plugin->setNonRealtime (true);
        plugin->prepareToPlay (input.sampleRate, options.blockSize);

        juce::AudioBuffer<float> output (mainChannels, numSamples);
        juce::AudioBuffer<float> block (totalChannels, options.blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += options.blockSize)
        {
            const auto length = juce::jmin (options.blockSize, numSamples - start);
            block.setSize (totalChannels, length, false, false, true);
            block.clear();

            for (int channel = 0; channel < mainChannels; ++channel)
                block.copyFrom (channel, 0, input.samples, channel, start, length);

            if (useKey)
            {
                const auto keyLength = juce::jlimit (0, length, key.samples.getNumSamples() - start);
                for (int channel = 0; channel < keyChannels && keyLength > 0; ++channel)
                    block.copyFrom (keyOffset + channel, 0, key.samples, channel, start, keyLength);
            }

            plugin->processBlock (block, midi);

            for (int channel = 0; channel < mainChannels; ++channel)
                output.copyFrom (channel, start, block, channel, 0, length);
        }

        plugin->releaseResources();

        if (auto writeError = writeWav (options.output, output, mainChannels, input.sampleRate); writeError.isNotEmpty())
            return writeError;

        summary = describeLevels ("input", input.samples, mainChannels) + "; "
                + describeLevels ("output", output, mainChannels);
        return {};
    }
} // namespace velmora::render
