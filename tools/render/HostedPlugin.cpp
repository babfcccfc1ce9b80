/*
 * Drives the plug-in as a host would: it loads the module, sets its buses, restores or saves
 * state, picks programs, applies parameter values and processes audio in blocks. Methods that
 * return a string give an empty one on success and the reason otherwise. load() must succeed
 * before any other method, since they use the instance without checking it. setBuses() fixes the
 * channel counts that prepare() and process() rely on, and prepare() must come before process().
 * State passes through the XML wrapper of JUCE's VST 3 host in both directions.
 */
#include "tools/render/HostedPlugin.h"

#include "base/XmlReader.h"
#include "engine/ParameterDefinitions.h"
#include "tools/host/PluginLoader.h"

namespace velmora::render
{
    namespace
    {
        constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"

        // Why the plug-in would ignore this block, or an empty string. The
        // plug-in ignores unusable blocks silently, so the tool checks first.
        juce::String stateBlockProblem (const juce::MemoryBlock& block)
        {
            // Limited to the int range before the cast, so a huge block cannot turn into a
            // negative size.
            const auto size = static_cast<int> (juce::jmin (block.getSize(), static_cast<size_t> (std::numeric_limits<int>::max())));
            const auto* bytes = static_cast<const char*> (block.getData());

            // The size is tested first, so that both 4-byte header fields can be read. The text
            // starts at byte 8.
            if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
                return "is not a Velmora state block";

            // Read as signed, so a stored length of 0x80000000 or more becomes negative and is
            // refused below.
            const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
            // A length beyond the end is cut to the bytes present: a 50-byte block that claims 100
            // has 42 parsed.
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
            // The 9 is the 8-byte header plus the zero that ends the text, so a length of 100
            // means 109 bytes. The length is widened before the addition, because in 32 bits
            // 0xffffffff + 9 would wrap to 8 and pass. An empty result is then refused by
            // stateBlockProblem().
            if (static_cast<size_t> (length) + 9 > componentState.getSize())
                return {};

            return juce::MemoryBlock (componentState.getData(), static_cast<size_t> (length) + 9);
        }

        // JUCE's VST 3 host keeps the component's state base64-encoded in an
        // XML element of its own.
        const char* const hostStateTag = "VST3PluginState";
        const char* const componentStateTag = "IComponent";
    } // namespace

    juce::String HostedPlugin::load (const juce::File& module, double sampleRateToUse, int blockSizeToUse)
    {
        sampleRate = sampleRateToUse;
        blockSize = blockSizeToUse;

        juce::String error;
        plugin = host::PluginLoader::load (module, sampleRate, blockSize, error);
        // PluginLoader::load leaves a text in error whenever it returns null, so an empty string
        // here does mean success.
        return plugin == nullptr ? error : juce::String();
    }

    juce::String HostedPlugin::listPrograms()
    {
        juce::StringArray lines;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            lines.add (juce::String (i).paddedLeft (' ', 2) + "  " + plugin->getProgramName (i));

        return lines.joinIntoString ("\n");
    }

    juce::String HostedPlugin::listParameters()
    {
        juce::StringArray lines;
        for (const auto* definition : parameter::all)
        {
            const auto& range = *definition;
            auto* parameter = host::PluginLoader::findParameter (*plugin, range.id);
            // A parameter the plug-in does not offer is left out of the list rather than reported.
            if (parameter == nullptr)
                continue;

            const auto span = range.maximum - range.minimum;
            // Plain values are linear between minimum and maximum: in a range of 0 to 100 a
            // default of 0.4 is 40. textAt goes the other way to ask for the text.
            const auto plainDefault = range.minimum + parameter->getDefaultValue() * span;
            const auto textAt = [&] (float plain)
            { return parameter->getText ((plain - range.minimum) / span, 64).quoted(); };

            auto line = juce::String (range.id).paddedRight (' ', 12) + parameter->getName (64).paddedRight (' ', 22);
            if (range.isDiscrete())
            {
                juce::StringArray positions;
                // Both ends are included, so a range of 0 to 2 lists three positions.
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

    juce::String HostedPlugin::setBuses (int mainChannelsToUse, int keyChannelsToUse)
    {
        // Stored before the plug-in has accepted the layout, so do not go on to process() after an
        // error.
        mainChannels = mainChannelsToUse;
        keyChannels = keyChannelsToUse;
        const auto useKey = keyChannels > 0;
        const auto mainSet = juce::AudioChannelSet::canonicalChannelSet (mainChannels);

        auto layout = plugin->getBusesLayout();
        // Both input buses and the output bus are indexed below, so they must exist.
        if (layout.inputBuses.size() < 2 || layout.outputBuses.isEmpty())
            return "the plug-in does not have a main and a side-chain input";

        // Input and output get the same set, because process() copies the main channels back one
        // to one.
        layout.inputBuses.getReference (0) = mainSet;
        layout.outputBuses.getReference (0) = mainSet;
        layout.inputBuses.getReference (1) = useKey ? juce::AudioChannelSet::canonicalChannelSet (keyChannels)
                                                    : juce::AudioChannelSet::disabled();

        if (! plugin->setBusesLayout (layout))
            return "the plug-in refused a " + mainSet.getDescription() + " main bus with " + (useKey ? juce::String (keyChannels) + "-channel key" : juce::String ("no key"));

        return {};
    }

    juce::String HostedPlugin::restoreState (const juce::File& file)
    {
        // A default File means that no state was asked for, which counts as success.
        if (file == juce::File())
            return {};

        juce::MemoryBlock stateBlock;
        if (! file.existsAsFile())
            return "state file not found: " + file.getFullPathName();
        if (! file.loadFileAsData (stateBlock))
            return "state file cannot be read: " + file.getFullPathName();
        if (auto problem = stateBlockProblem (stateBlock); problem.isNotEmpty())
            return "state file " + problem + ": " + file.getFullPathName();

        // Rebuilds the form in which the host stores its state: the block as base64 in a child
        // element, the XML then turned into binary. saveState() undoes the same steps.
        juce::XmlElement hostState (hostStateTag);
        hostState.createNewChildElement (componentStateTag)->addTextElement (stateBlock.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
        plugin->setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));
        return {};
    }

    juce::String HostedPlugin::applyProgram (const juce::String& program)
    {
        if (program.isEmpty())
            return {};

        const auto count = plugin->getNumPrograms();
        int chosen = -1;

        // Digits alone are taken as a number, so a program whose name is all digits can only be
        // reached by its index.
        if (program.containsOnly ("0123456789"))
        {
            chosen = program.getIntValue();
            // More than six digits are refused whatever their value, which also covers numbers too
            // large for an int.
            if (program.length() > 6 || chosen >= count)
                chosen = -1;
        }
        else
        {
            // Stops at the first match, so of several programs with the same name the lowest index
            // wins.
            for (int i = 0; i < count && chosen < 0; ++i)
                if (plugin->getProgramName (i).equalsIgnoreCase (program.trim()))
                    chosen = i;
        }

        if (chosen < 0)
            return "unknown program '" + program + "': give a number from 0 (" + plugin->getProgramName (0) + ") to " + juce::String (count - 1) + " or a name (velmora-render --list-programs shows them)";

        plugin->setCurrentProgram (chosen);
        return {};
    }

    juce::String HostedPlugin::saveState (const juce::File& file)
    {
        if (file == juce::File())
            return {};

        juce::MemoryBlock wrapped, component;
        plugin->getStateInformation (wrapped);
        // If the XML or its child is absent, component stays empty and the check below returns the
        // error.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), static_cast<int> (wrapped.getSize())))
            if (auto* child = xml->getChildByName (componentStateTag))
                component.fromBase64Encoding (child->getAllSubText());

        const auto stateBlock = leadingStateBlock (component);
        if (stateBlockProblem (stateBlock).isNotEmpty())
            return "the plug-in gave no usable state block";

        // The temporary file is created in this same folder, so it has to exist first.
        if (! file.getParentDirectory().isDirectory())
            return "state folder does not exist: " + file.getParentDirectory().getFullPathName();

        // Next to the target and renamed, so a failed write leaves no file.
        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
        {
            // The inner scope closes the stream before the file is measured and renamed.
            juce::FileOutputStream stream (temporary.getFile());
            if (! stream.openedOk() || ! stream.write (stateBlock.getData(), stateBlock.getSize()))
                return "cannot write state file: " + file.getFullPathName();
            stream.flush();
            if (stream.getStatus().failed())
                return "cannot write state file: " + file.getFullPathName();
        }

        // The size check catches a short write before the target is replaced. On failure,
        // TemporaryFile removes its file when it goes out of scope.
        if (temporary.getFile().getSize() != static_cast<juce::int64> (stateBlock.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
            return "cannot write state file: " + file.getFullPathName();

        return {};
    }

    // Runs one silent block so that a restored state or chosen program reaches the processing
    // side. It leaves the plug-in released, so prepare() is still needed before process().
    void HostedPlugin::settle()
    {
        constexpr int settleBlockSize = 32;
        juce::AudioBuffer<float> silence (totalChannels(), settleBlockSize);
        silence.clear();
        juce::MidiBuffer noMidi;

        juce::MemoryBlock flushed;
        plugin->getStateInformation (flushed); // hands queued changes to the plug-in
        plugin->prepareToPlay (sampleRate, settleBlockSize);
        plugin->processBlock (silence, noMidi);
        plugin->releaseResources();
    }

    // Applies the values in the sequence given by order. An unknown id ends the loop, and the
    // settings before it stay applied.
    juce::String HostedPlugin::applySettings (const juce::StringArray& order, const juce::StringPairArray& settings)
    {
        for (const auto& id : order)
        {
            auto* parameter = host::PluginLoader::findParameter (*plugin, id);
            const auto* definition = parameter::find (id.toRawUTF8());
            if (parameter == nullptr || definition == nullptr)
                return "the plug-in has no parameter '" + id + "'";

            const auto plain = settings[id].getFloatValue();
            // Maps the plain value to 0 to 1: 72.5 in a range of 0 to 100 becomes 0.725. Values
            // outside the range are not limited here.
            const auto normalised = (plain - definition->minimum) / (definition->maximum - definition->minimum);

            // The begin and end calls mark the change as one complete edit for listeners.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (normalised);
            parameter->endChangeGesture();
        }

        return {};
    }

    void HostedPlugin::prepare()
    {
        blockChannels = totalChannels();
        // The key follows the main input in the shared buffer: with a stereo main bus it starts at
        // channel 2.
        keyOffset = plugin->getChannelIndexInProcessBlockBuffer (true, 1, 0);

        // Set before prepareToPlay, so the plug-in is already in offline mode when it is prepared.
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (sampleRate, blockSize);
        block.setSize (blockChannels, blockSize);
    }

    // main and output need mainChannels channels, key needs keyChannels, each with at least
    // numSamples samples. The block size must be above zero, or the loop would not advance.
    void HostedPlugin::process (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& key,
                                juce::AudioBuffer<float>& output, int numSamples, const std::function<void (int)>& beforeBlock)
    {
        for (int start = 0; start < numSamples; start += blockSize)
        {
            // Gets the position of the block's first sample and runs before processBlock, so
            // changes made there can apply to this block.
            beforeBlock (start);
            // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488.
            // setSize then reuses the memory from prepare().
            const auto length = juce::jmin (blockSize, numSamples - start);
            block.setSize (blockChannels, length, false, false, true);
            // The buffer still holds the previous output, which would otherwise remain in channels
            // that receive no input.
            block.clear();

            for (int channel = 0; channel < mainChannels; ++channel)
                block.copyFrom (channel, 0, main, channel, start, length);

            for (int channel = 0; channel < keyChannels; ++channel)
                block.copyFrom (keyOffset + channel, 0, key, channel, start, length);

            plugin->processBlock (block, midi);

            for (int channel = 0; channel < mainChannels; ++channel)
                output.copyFrom (channel, start, block, channel, 0, length);
        }
    }

    void HostedPlugin::release() { plugin->releaseResources(); }

    // processBlock uses one buffer for input and output, so it needs the larger count: a stereo
    // main bus with a mono key has 3 inputs and 2 outputs, hence 3 channels.
    int HostedPlugin::totalChannels() const
    {
        return juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    }
} // namespace velmora::render
