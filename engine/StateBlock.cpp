#include "engine/StateBlock.h"

#include "engine/MessageThreadHold.h"
#include "engine/XmlReader.h"

#include <cmath>

namespace velmora
{
    namespace
    {
        bool hasChildWithId (const juce::XmlElement& root, const juce::String& id)
        {
            for (auto* child : root.getChildIterator())
                if (child->getStringAttribute ("id") == id)
                    return true;

            return false;
        }

        // Text that is not a number, NaN included, reads as 0.
        float plainNumber (double value)
        {
            return std::isnan (value) ? 0.0f : static_cast<float> (value);
        }
    } // namespace

    StateBlock::StateBlock (juce::AudioProcessor& processorToUse,
                            juce::AudioProcessorValueTreeState& parametersToUse,
                            PresetManager& presetManagerToUse)
        : processor (processorToUse),
          parameters (parametersToUse),
          presetManager (presetManagerToUse)
    {
    }

    void StateBlock::save (juce::MemoryBlock& destData) const
    {
        // copyState flushes the parameter values into the tree under its lock.
        if (const auto xml = parameters.copyState().createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, destData);
    }

    void StateBlock::restore (const void* data, int sizeInBytes)
    {
        const auto xml = parse (data, sizeInBytes);
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
            return;

        // From replacing the tree to reading it back, the framework's timer stays out.
        const MessageThreadHold hold (processor);

        const auto hasStereoLink = hasChildWithId (*xml, "stereoLink");

        // Kept as it came, a name near the reader's bound would make the next saved
        // block too large to restore.
        if (xml->hasAttribute ("presetName"))
            xml->setAttribute ("presetName", xml->getStringAttribute ("presetName").substring (0, PresetManager::maximumNameLength));

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr)
                continue;

            // The framework returns a parameter that has no child to its default;
            // a child holding the current value makes it keep that value, unannounced.
            if (! hasChildWithId (*xml, ranged->paramID))
            {
                auto* child = xml->createNewChildElement ("PARAM");
                child->setAttribute ("id", ranged->paramID);
                child->setAttribute ("value", static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())));
                continue;
            }

            // The framework hands a stored NaN or infinity straight to the
            // host while it reconnects the tree; the value it stands for goes
            // in its place.
            for (auto* child : xml->getChildIterator())
            {
                if (child->getStringAttribute ("id") != ranged->paramID || ! child->hasAttribute ("value"))
                    continue;

                const auto stored = child->getDoubleAttribute ("value");
                if (! std::isfinite (stored))
                    child->setAttribute ("value", static_cast<double> (ranged->convertFrom0to1 (ranged->convertTo0to1 (plainNumber (stored)))));
            }
        }

        parameters.replaceState (juce::ValueTree::fromXml (*xml));

        // Reconnecting the tree does not announce a value that equals the
        // framework's cached one, nor one set while that cache was stale; pushing
        // each parameter makes every parameter end at the stored value, announced.
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr)
                continue;

            // The framework connects the last child of an id, so that one counts.
            juce::ValueTree stored;
            for (const auto& child : parameters.state)
                if (child.getProperty ("id").toString() == ranged->paramID)
                    stored = child;

            if (! stored.isValid() || ! stored.hasProperty ("value"))
                continue;

            const auto target = ranged->convertTo0to1 (plainNumber (static_cast<double> (stored.getProperty ("value"))));

            if (! (std::abs (ranged->getValue() - target) <= changeThreshold))
                ranged->setValueNotifyingHost (target);
        }

        // Blocks from before the switch existed restore as linked.
        if (! hasStereoLink)
            if (auto* link = parameters.getParameter ("stereoLink"))
                link->setValueNotifyingHost (1.0f);

        presetManager.syncFromState();
    }

    std::unique_ptr<juce::XmlElement> StateBlock::parse (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magic = 0x21324356; // "VC2!"
        constexpr int headerSize = 8;

        if (data == nullptr || sizeInBytes <= headerSize)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != magic)
            return {};

        const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return {};

        // A length past the end of the data: parse what is there.
        const auto textSize = juce::jmin (sizeInBytes - headerSize, static_cast<int> (length));
        return XmlReader::parse (bytes + headerSize, static_cast<size_t> (textSize));
    }
} // namespace velmora
