#include "tools/render/RenderJob.h"
#include "tools/render/RenderProgress.h"

#include "engine/ParameterDefinitions.h"
#include "tools/host/PluginLoader.h"
#include "tools/render/DemoSignal.h"
#include "base/XmlReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace velmora::render
{
    namespace
    {
        // Values are given as the user reads them (gain=55, limit=1, meter=2).
        const ParameterDefinition* findDefinition (const juce::String& id)
        {
            return parameter::find (id.toRawUTF8());
        }

        // "0 to 100" for a knob, "0, 1 or 2" for the positions of a switch or the selector.
        juce::String valuesText (const ParameterDefinition& definition)
        {
            if (! definition.isDiscrete())
                return juce::String (definition.minimum) + " to " + juce::String (definition.maximum);

            juce::StringArray positions;
            for (auto position = static_cast<int> (definition.minimum); position <= static_cast<int> (definition.maximum); ++position)
                positions.add (juce::String (position));

            return positions.joinIntoString (", ", 0, positions.size() - 1) + " or " + positions[positions.size() - 1];
        }

        // One line per set of values: "gain, peak: 0 to 100".
        juce::String valuesByParameter (const juce::String& indent)
        {
            juce::StringArray values, lines;
            for (const auto* definition : parameter::all)
            {
                const auto text = valuesText (*definition);
                if (! values.contains (text))
                {
                    values.add (text);
                    juce::StringArray ids;
                    for (const auto* other : parameter::all)
                        if (valuesText (*other) == text)
                            ids.add (other->id);
                    lines.add (indent + ids.joinIntoString (", ") + ": " + text + "\n");
                }
            }

            return lines.joinIntoString ({});
        }

        juce::String knownIds()
        {
            juce::StringArray ids;
            for (const auto* definition : parameter::all)
                ids.add (definition->id);

            return ids.joinIntoString (", ");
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

        // Peak and RMS over all channels, gathered a stretch at a time.
        struct SignalLevels
        {
            float peak = 0.0f;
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

                count += static_cast<double> (numChannels) * numSamples;
            }

            juce::String describe (const char* label) const
            {
                const auto rms = count > 0 ? static_cast<float> (std::sqrt (sumOfSquares / count)) : 0.0f;
                return juce::String (label) + " peak " + levelText (peak) + " dBFS, RMS " + levelText (rms) + " dBFS";
            }
        };

        // Read and write buffers this large keep an hour of audio to a few thousand system
        // calls; the framework's WAV reader alone asks its stream for under 6 KB at a time.
        constexpr int fileBufferBytes = 1 << 20;
        // Samples per channel read, processed and written at a time.
        constexpr int stretchSamples = 1 << 16;

        // An input signal read a stretch at a time: a WAV file, or the generated demo.
        class SignalSource
        {
        public:
            juce::String open (const juce::File& file, const char* role)
            {
                if (! file.existsAsFile())
                    return juce::String (role) + " file not found: " + file.getFullPathName();

                auto stream = file.createInputStream();
                if (stream == nullptr)
                    return juce::String (role) + " file cannot be read: " + file.getFullPathName();

                auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), fileBufferBytes, true);
                juce::WavAudioFormat wav;
                reader.reset (wav.createReaderFor (buffered.release(), true));
                if (reader == nullptr)
                    return juce::String (role) + " file is not a WAV file: " + file.getFullPathName();

                if (reader->numChannels < 1 || reader->numChannels > 2)
                    return juce::String (role) + " file must be mono or stereo: " + file.getFullPathName();

                return {};
            }

            void openGenerated (juce::AudioBuffer<float> samples, double rate)
            {
                generated = std::move (samples);
                generatedRate = rate;
            }

            int getNumChannels() const
            {
                return reader != nullptr ? static_cast<int> (reader->numChannels) : generated.getNumChannels();
            }

            double getSampleRate() const { return reader != nullptr ? reader->sampleRate : generatedRate; }

            juce::int64 getLength() const
            {
                return reader != nullptr ? reader->lengthInSamples : generated.getNumSamples();
            }

            // Fills the first numSamples of each channel of into; zeros past the end.
            void read (juce::AudioBuffer<float>& into, juce::int64 start, int numSamples)
            {
                if (reader != nullptr)
                {
                    reader->read (&into, 0, numSamples, start, true, true);
                    return;
                }

                for (int channel = 0; channel < into.getNumChannels(); ++channel)
                {
                    into.clear (channel, 0, numSamples);
                    const auto available = juce::jlimit<juce::int64> (0, numSamples, generated.getNumSamples() - start);
                    if (available > 0)
                        into.copyFrom (channel, 0, generated, channel, static_cast<int> (start), static_cast<int> (available));
                }
            }

        private:
            std::unique_ptr<juce::AudioFormatReader> reader;
            juce::AudioBuffer<float> generated;
            double generatedRate = 0.0;
        };

        // A 32-bit float WAV written next to the target and renamed over it once
        // complete, so a failed render leaves no file.
        class WavSink
        {
        public:
            juce::String open (const juce::File& target, double sampleRate, int numChannels)
            {
                file = target;
                if (! file.getParentDirectory().isDirectory())
                    return "output folder does not exist: " + file.getParentDirectory().getFullPathName();

                temporary = std::make_unique<juce::TemporaryFile> (file, juce::TemporaryFile::useHiddenFile);
                auto stream = temporary->getFile().createOutputStream (fileBufferBytes);
                if (stream == nullptr)
                    return failure();

                juce::WavAudioFormat wav;
                writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), 32, {}, 0));
                if (writer == nullptr)
                    return failure();

                stream.release(); // the writer owns it now
                return {};
            }

            juce::String write (const juce::AudioBuffer<float>& buffer, int numSamples)
            {
                return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) ? juce::String() : failure();
            }

            // Completes the header, closes the file and puts it in place.
            juce::String commit()
            {
                writer.reset();
                if (! temporary->overwriteTargetFileWithTemporary())
                    return failure();

                return {};
            }

        private:
            juce::String failure() const { return "cannot write output file: " + file.getFullPathName(); }

            juce::File file;
            std::unique_ptr<juce::TemporaryFile> temporary; // deletes a file never committed
            std::unique_ptr<juce::AudioFormatWriter> writer;
        };

        int totalChannelsOf (juce::AudioPluginInstance& plugin)
        {
            return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        }

        // A program change or state restore reaches the plug-in through the
        // host's parameter queues, and the values it sets come back through
        // them with the next block. One silent block settles them, so that
        // they cannot land on top of the --set values.
        void settle (juce::AudioPluginInstance& plugin, double sampleRate, int numChannels)
        {
            constexpr int settleBlockSize = 32;
            juce::AudioBuffer<float> silence (numChannels, settleBlockSize);
            silence.clear();
            juce::MidiBuffer midi;

            juce::MemoryBlock flushed;
            plugin.getStateInformation (flushed); // hands queued changes to the plug-in
            plugin.prepareToPlay (sampleRate, settleBlockSize);
            plugin.processBlock (silence, midi);
            plugin.releaseResources();
        }

        constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"

        // Why the plug-in would ignore this block, or an empty string. The
        // plug-in ignores unusable blocks silently, so the tool checks first.
        juce::String stateBlockProblem (const juce::MemoryBlock& block)
        {
            const auto size = static_cast<int> (juce::jmin (block.getSize(), static_cast<size_t> (std::numeric_limits<int>::max())));
            const auto* bytes = static_cast<const char*> (block.getData());

            if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
                return "is not a Velmora state block";

            const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
            const auto textSize = juce::jmin (size - 8, static_cast<int> (length));
            if (length <= 0)
                return "is a damaged Velmora state block";

            // The plug-in's own reader: the framework's hangs on some damaged text.
            const auto xml = velmora::XmlReader::parse (bytes + 8, static_cast<size_t> (textSize));
            if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Parameters"))
                return "is a damaged Velmora state block";

            return {};
        }

        // The plug-in's own block at the start of its component state: the
        // framework's wrapper appends data of its own after it.
        juce::MemoryBlock leadingStateBlock (const juce::MemoryBlock& componentState)
        {
            if (componentState.getSize() <= 8)
                return {};

            const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (componentState.getData()) + 4);
            if (static_cast<size_t> (length) + 9 > componentState.getSize())
                return {};

            return juce::MemoryBlock (componentState.getData(), static_cast<size_t> (length) + 9);
        }

        // JUCE's VST 3 host keeps the component's state base64-encoded in an
        // XML element of its own.
        const char* const hostStateTag = "VST3PluginState";
        const char* const componentStateTag = "IComponent";
    } // namespace

    //==============================================================================
    juce::String RenderJob::usage()
    {
        const juce::String sideChain (parameter::scExternal.id);
        const auto indent = juce::String::repeatedString (" ", 20);

        return juce::String ("usage: velmora-render [options] INPUT.wav OUTPUT.wav\n"
                             "       velmora-render [options] --demo OUTPUT.wav\n"
                             "       velmora-render --list-programs | --list-parameters [--plugin PATH]\n"
                             "options:\n"
                             "  --plugin PATH     the Velmora.vst3 bundle to load (default: the one built with this tool)\n"
                             "  --key FILE        WAV file fed to the side-chain input; switches ")
               + parameter::scExternal.name + " on\n"
               + indent + "(" + sideChain + "=1) unless --set " + sideChain + "=0 is given, in which case the key\n"
               + indent + "is fed but not listened to. Without --key the side-chain input is disabled.\n"
               + "  --set ID=VALUE    set a parameter before rendering, e.g. --set " + parameter::gain.id + "=55 --set "
               + parameter::limit.id + "=1\n"
               + valuesByParameter (indent)
               + indent + "(--list-parameters says what each value means)\n"
               + "  --program NAME|N  load a factory program before the --set values: a number from 0 (Init)\n"
               "                    to 30, or a name in any case (--list-programs shows them)\n"
               "  --state FILE      restore a saved host state block first (before --program and --set)\n"
               "  --save-state FILE write the host state block once the parameters are set\n"
               "  --block N         block size in samples (default 512)\n"
               "  --list-programs   print the factory programs' numbers and names\n"
               "  --list-parameters print each parameter's id, name, range, default and value texts\n"
               "\n"
               "       velmora-render --screenshot FILE.png [--scale S] [--click X,Y]... [--plugin PATH]\n"
               "  opens the editor in a window (under a private Xvfb when DISPLAY is not set), plays the demo\n"
               "  through the main and side-chain inputs with the side-chain switched to external, and writes\n"
               "  a PNG of the editor's pixels; --scale 0.4 ... 1.0 resizes the window first; each --click\n"
               "  clicks the pointer at editor pixels X,Y (with xdotool) before the picture is taken.\n"
               "  Only --screenshot needs an X display; renders and lists need none.\n";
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
            else if (arg == "--list-programs")
            {
                options.listPrograms = true;
            }
            else if (arg == "--list-parameters")
            {
                options.listParameters = true;
            }
            else if (arg == "--plugin" || arg == "--key" || arg == "--set" || arg == "--program" || arg == "--block"
                     || arg == "--state" || arg == "--save-state")
            {
                if (! needsValue (value))
                    return arg + " needs a value";

                if (arg == "--plugin")
                    options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--key")
                    options.key = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--program")
                    options.program = value;
                else if (arg == "--state")
                    options.stateToRestore = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                else if (arg == "--save-state")
                    options.stateToSave = juce::File::getCurrentWorkingDirectory().getChildFile (value);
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

                    const auto* range = findDefinition (id);
                    if (range == nullptr)
                        return "unknown parameter '" + id + "' (known: " + knownIds() + ")";

                    if (! isNumber (text))
                        return "value for " + id + " is not a number: '" + text + "'";

                    const auto number = text.getFloatValue();
                    if (range->isDiscrete() && (number != std::round (number) || number < range->minimum || number > range->maximum))
                        return "value for " + id + " must be " + valuesText (*range) + ", not " + text
                               + " (--list-parameters shows what each means)";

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

        if (options.listPrograms || options.listParameters)
        {
            if (! positional.isEmpty() || options.demo)
                return "--list-programs and --list-parameters take no files";
            return {};
        }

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

        if (options.stateToRestore != juce::File() && options.stateToRestore == options.output)
            return "the output file must not be the state file";

        if (options.stateToSave != juce::File()
            && (options.stateToSave == options.output || options.stateToSave == options.input || options.stateToSave == options.key))
            return "--save-state must name a file other than the input, key and output files";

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
                if (plugin.getProgramName (i).equalsIgnoreCase (options.program.trim()))
                    chosen = i;
        }

        if (chosen < 0)
            return "unknown program '" + options.program + "': give a number from 0 (" + plugin.getProgramName (0) + ") to "
                   + juce::String (count - 1) + " or a name (velmora-render --list-programs shows them)";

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

            const auto* range = findDefinition (id);
            const auto plain = options.settings[id].getFloatValue();
            const auto normalised = (plain - range->minimum) / (range->maximum - range->minimum);

            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (normalised);
            parameter->endChangeGesture();
        }

        return {};
    }

    juce::String RenderJob::restoreState (juce::AudioPluginInstance& plugin)
    {
        const auto& file = options.stateToRestore;
        if (file == juce::File())
            return {};

        juce::MemoryBlock block;
        if (! file.existsAsFile())
            return "state file not found: " + file.getFullPathName();
        if (! file.loadFileAsData (block))
            return "state file cannot be read: " + file.getFullPathName();
        if (auto problem = stateBlockProblem (block); problem.isNotEmpty())
            return "state file " + problem + ": " + file.getFullPathName();

        juce::XmlElement hostState (hostStateTag);
        hostState.createNewChildElement (componentStateTag)->addTextElement (block.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
        plugin.setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));
        return {};
    }

    juce::String RenderJob::saveState (juce::AudioPluginInstance& plugin)
    {
        const auto& file = options.stateToSave;
        if (file == juce::File())
            return {};

        juce::MemoryBlock wrapped, component;
        plugin.getStateInformation (wrapped);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), static_cast<int> (wrapped.getSize())))
            if (auto* child = xml->getChildByName (componentStateTag))
                component.fromBase64Encoding (child->getAllSubText());

        const auto block = leadingStateBlock (component);
        if (stateBlockProblem (block).isNotEmpty())
            return "the plug-in gave no usable state block";

        if (! file.getParentDirectory().isDirectory())
            return "state folder does not exist: " + file.getParentDirectory().getFullPathName();

        // Next to the target and renamed, so a failed write leaves no file.
        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream stream (temporary.getFile());
            if (! stream.openedOk() || ! stream.write (block.getData(), block.getSize()))
                return "cannot write state file: " + file.getFullPathName();
            stream.flush();
            if (stream.getStatus().failed())
                return "cannot write state file: " + file.getFullPathName();
        }

        if (temporary.getFile().getSize() != static_cast<juce::int64> (block.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
            return "cannot write state file: " + file.getFullPathName();

        return {};
    }

    juce::String RenderJob::listPrograms (juce::AudioPluginInstance& plugin)
    {
        juce::StringArray lines;
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            lines.add (juce::String (i).paddedLeft (' ', 2) + "  " + plugin.getProgramName (i));

        return lines.joinIntoString ("\n");
    }

    juce::String RenderJob::listParameters (juce::AudioPluginInstance& plugin)
    {
        juce::StringArray lines;
        for (const auto* definition : parameter::all)
        {
            const auto& range = *definition;
            auto* parameter = host::PluginLoader::findParameter (plugin, range.id);
            if (parameter == nullptr)
                continue;

            const auto span = range.maximum - range.minimum;
            const auto plainDefault = range.minimum + parameter->getDefaultValue() * span;
            const auto textAt = [&] (float plain)
            { return parameter->getText ((plain - range.minimum) / span, 64).quoted(); };

            auto line = juce::String (range.id).paddedRight (' ', 12) + parameter->getName (64).paddedRight (' ', 22);
            if (range.isDiscrete())
            {
                juce::StringArray positions;
                for (auto position = static_cast<int> (range.minimum); position <= static_cast<int> (range.maximum); ++position)
                    positions.add (juce::String (position) + " " + textAt (static_cast<float> (position)));
                line << positions.joinIntoString (", ");
            }
            else
            {
                line << juce::String (range.minimum) << " to " << juce::String (range.maximum);
            }

            lines.add (line + "; default " + juce::String (plainDefault) + " (" + textAt (plainDefault) + ")");
        }

        return lines.joinIntoString ("\n");
    }

    juce::String RenderJob::run (juce::String& summary)
    {
        if (options.listPrograms || options.listParameters)
        {
            juce::String error;
            auto plugin = host::PluginLoader::load (options.plugin, 48000.0, options.blockSize, error);
            if (plugin == nullptr)
                return error;

            juce::StringArray lists;
            if (options.listPrograms)
                lists.add (listPrograms (*plugin));
            if (options.listParameters)
                lists.add (listParameters (*plugin));
            summary = lists.joinIntoString ("\n\n");
            return {};
        }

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

            if (key.getSampleRate() != input.getSampleRate())
                return "key file's sample rate (" + juce::String (key.getSampleRate()) + " Hz) differs from the input's ("
                       + juce::String (input.getSampleRate()) + " Hz)";
        }

        // A key is given to be listened to: unless told otherwise, switch the side-chain to it.
        if (useKey && ! options.settingOrder.contains (parameter::scExternal.id))
        {
            options.settingOrder.add (parameter::scExternal.id);
            options.settings.set (parameter::scExternal.id, "1");
        }

        const auto sampleRate = input.getSampleRate();
        juce::String error;
        auto plugin = host::PluginLoader::load (options.plugin, sampleRate, options.blockSize, error);
        if (plugin == nullptr)
            return error;

        const auto mainChannels = input.getNumChannels();
        const auto keyChannels = useKey ? key.getNumChannels() : 0;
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

        if (auto stateError = restoreState (*plugin); stateError.isNotEmpty())
            return stateError;

        if (auto programError = applyProgram (*plugin); programError.isNotEmpty())
            return programError;

        settle (*plugin, sampleRate, totalChannelsOf (*plugin));

        if (auto settingsError = applySettings (*plugin); settingsError.isNotEmpty())
            return settingsError;

        if (auto saveError = saveState (*plugin); saveError.isNotEmpty())
            return saveError;

        WavSink output;
        if (auto openError = output.open (options.output, sampleRate, mainChannels); openError.isNotEmpty())
            return openError;

        const auto numSamples = input.getLength();
        const auto totalChannels = totalChannelsOf (*plugin);
        const auto keyOffset = plugin->getChannelIndexInProcessBlockBuffer (true, 1, 0);

        plugin->setNonRealtime (true);
        plugin->prepareToPlay (sampleRate, options.blockSize);

        // Whole blocks per stretch, so the plug-in sees the same blocks as from one long buffer.
        const auto blocksPerStretch = juce::jmax (1, stretchSamples / options.blockSize);
        const auto stretchLength = blocksPerStretch * options.blockSize;
        juce::AudioBuffer<float> inputStretch (mainChannels, stretchLength), keyStretch (juce::jmax (1, keyChannels), stretchLength);
        juce::AudioBuffer<float> outputStretch (mainChannels, stretchLength);
        juce::AudioBuffer<float> block (totalChannels, options.blockSize);
        juce::MidiBuffer midi;
        SignalLevels inputLevels, keyLevels, outputLevels;

        RenderProgress progress (numSamples, sampleRate);

        for (juce::int64 stretchStart = 0; stretchStart < numSamples; stretchStart += stretchLength)
        {
            const auto stretch = static_cast<int> (juce::jmin<juce::int64> (stretchLength, numSamples - stretchStart));
            input.read (inputStretch, stretchStart, stretch);
            inputLevels.add (inputStretch, mainChannels, stretch);

            if (useKey)
            {
                key.read (keyStretch, stretchStart, stretch);
                keyLevels.add (keyStretch, keyChannels, stretch);
            }

            for (int start = 0; start < stretch; start += options.blockSize)
            {
                progress.update (stretchStart + start);
                const auto length = juce::jmin (options.blockSize, stretch - start);
                block.setSize (totalChannels, length, false, false, true);
                block.clear();

                for (int channel = 0; channel < mainChannels; ++channel)
                    block.copyFrom (channel, 0, inputStretch, channel, start, length);

                for (int channel = 0; channel < keyChannels; ++channel)
                    block.copyFrom (keyOffset + channel, 0, keyStretch, channel, start, length);

                plugin->processBlock (block, midi);

                for (int channel = 0; channel < mainChannels; ++channel)
                    outputStretch.copyFrom (channel, start, block, channel, 0, length);
            }

            outputLevels.add (outputStretch, mainChannels, stretch);
            if (auto writeError = output.write (outputStretch, stretch); writeError.isNotEmpty())
                return writeError;
        }

        progress.finish();
        plugin->releaseResources();

        if (auto commitError = output.commit(); commitError.isNotEmpty())
            return commitError;

        summary = inputLevels.describe ("input") + "; ";
        if (useKey)
            summary << keyLevels.describe ("key")
                    << (options.settings[parameter::scExternal.id].getFloatValue() > 0.5f
                            ? juce::String ("; ")
                            : " (not listened to: " + juce::String (parameter::scExternal.id) + "=0); ");
        summary << outputLevels.describe ("output");
        return {};
    }
} // namespace velmora::render
