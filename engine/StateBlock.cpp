#include "engine/StateBlock.h"

#include "base/MessageThreadHold.h"
#include "base/XmlReader.h"
#include "engine/ParameterDefinitions.h"

#include <cmath>
#include <map>
#include <set>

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
        try
        {
            // copyState flushes the parameter values into the tree under its lock.
            if (const auto xml = parameters.copyState().createXml())
                juce::AudioProcessor::copyXmlToBinary (*xml, destData);
        }
        catch (...)
        {
        }
    }

    void StateBlock::restore (const void* data, int sizeInBytes)
    {
        // A host has no way to handle a failure here; the state then stays as far as it got.
        try
        {
            restoreFrom (data, sizeInBytes);
        }
        catch (...)
        {
        }
    }

    void StateBlock::restoreFrom (const void* data, int sizeInBytes)
    {
        const auto xml = parse (data, sizeInBytes);
        // The tree's own type is not read here: off the message thread, before the hold.
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Parameters"))
            return;

        const auto hasStereoLink = hasChildWithId (*xml, parameter::stereoLink.id);
        auto tree = treeFor (*xml);

        // Read before the hold, which keeps the host's UI thread waiting while a
        // background thread holds it. Not while the folder's first reading goes on: the
        // values need no folder, and the selection is made once the catalogue is asked for.
        const auto listed = presetManager.listUserPresetsIfRead();

        // From replacing the tree to reading it back, the framework's message thread stays out.
        const MessageThreadHold hold;

        parameters.replaceState (tree);

        // Reconnecting the tree does not announce a value that equals the
        // framework's cached one, nor one set while that cache was stale; pushing
        // each parameter makes every parameter end at the stored value, announced.
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr)
                continue;

            const auto stored = parameters.state.getChildWithProperty ("id", ranged->paramID);
            if (! stored.isValid() || ! stored.hasProperty ("value"))
                continue;

            const auto target = ranged->convertTo0to1 (plainNumber (static_cast<double> (stored.getProperty ("value"))));

            if (! (std::abs (ranged->getValue() - target) <= changeThreshold))
                ranged->setValueNotifyingHost (target);
        }

        // Blocks from before the switch existed restore as linked.
        if (! hasStereoLink)
            if (auto* link = parameters.getParameter (parameter::stereoLink.id))
                link->setValueNotifyingHost (1.0f);

        presetManager.syncFromState (listed);
    }

    juce::ValueTree StateBlock::treeFor (const juce::XmlElement& xml) const
    {
        // The framework's own conversion decodes every attribute named "base64:..."
        // and allocates the size it declares, whatever the block holds. Built here
        // instead: what the plug-in owns is kept, cleaned and cut; what it does not
        // own is kept only within bounds, so that every block saved from the tree,
        // with the preset name and scale added later, reads again.
        juce::ValueTree tree (xml.getTagName());
        auto unknownCharacters = 0;

        const auto keepUnknown = [&unknownCharacters] (juce::ValueTree& target, int& kept, const juce::String& name, const juce::String& value)
        {
            const auto size = name.length() + value.length();
            if (name.startsWith ("base64:") || kept >= maximumUnknownAttributes || unknownCharacters + size > maximumUnknownCharacters)
                return false;

            target.setProperty (name, value, nullptr);
            unknownCharacters += size;
            ++kept;
            return true;
        };

        auto keptOnRoot = 0;
        for (int i = 0; i < xml.getNumAttributes(); ++i)
        {
            const auto name = xml.getAttributeName (i);
            const auto value = xml.getAttributeValue (i);

            if (name == "presetName")
                tree.setProperty (name, PresetManager::cleanName (value.substring (0, PresetManager::maximumNameLength)), nullptr);
            else if (name == "presetIsUser" || name == "uiScale")
                tree.setProperty (name, value.substring (0, maximumOwnedValueLength), nullptr);
            else
                keepUnknown (tree, keptOnRoot, name, value);
        }

        std::set<juce::String> ids;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                ids.insert (ranged->paramID);

        // The framework connects a parameter to the last child with its id; the
        // others before it take no part.
        std::map<juce::String, const juce::XmlElement*> lastWithId;
        for (auto* child : xml.getChildIterator())
            if (const auto id = child->getStringAttribute ("id"); ids.count (id) != 0)
                lastWithId[id] = child;

        auto unknownChildren = 0;
        for (auto* child : xml.getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            const auto owned = ids.count (id) != 0;

            if (owned && lastWithId[id] != child)
                continue;

            if (! owned && unknownChildren >= maximumUnknownChildren)
                continue;

            juce::ValueTree branch (child->getTagName());

            if (! owned)
            {
                // An unknown child is kept whole or not at all.
                auto size = child->getTagName().length();
                auto fits = child->getNumAttributes() <= maximumUnknownAttributes;
                for (int i = 0; i < child->getNumAttributes() && fits; ++i)
                {
                    size += child->getAttributeName (i).length() + child->getAttributeValue (i).length();
                    fits = ! child->getAttributeName (i).startsWith ("base64:");
                }

                if (! fits || unknownCharacters + size > maximumUnknownCharacters)
                    continue;

                for (int i = 0; i < child->getNumAttributes(); ++i)
                    branch.setProperty (child->getAttributeName (i), child->getAttributeValue (i), nullptr);

                unknownCharacters += size;
                ++unknownChildren;
                tree.appendChild (branch, nullptr);
                continue;
            }

            auto kept = 0;
            for (int i = 0; i < child->getNumAttributes(); ++i)
            {
                const auto name = child->getAttributeName (i);
                const auto value = child->getAttributeValue (i);

                if (name == "id")
                {
                    branch.setProperty (name, value, nullptr);
                }
                else if (name == "value")
                {
                    // The value the parameter will hold, as the framework writes it once
                    // the parameter moves: the framework would hand a stored NaN or
                    // infinity straight to the host, and would keep text such as "11.0"
                    // for a switch, so that instances save one state differently.
                    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (id));
                    const auto stored = plainNumber (value.getDoubleValue());

                    if (ranged != nullptr)
                        branch.setProperty (name, static_cast<double> (ranged->convertFrom0to1 (ranged->convertTo0to1 (stored))), nullptr);
                    else
                        branch.setProperty (name, static_cast<double> (stored), nullptr);
                }
                else
                {
                    keepUnknown (branch, kept, name, value);
                }
            }

            tree.appendChild (branch, nullptr);
        }

        // The framework returns a parameter that has no child to its default;
        // a child holding the current value makes it keep that value, unannounced.
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || lastWithId.count (ranged->paramID) != 0)
                continue;

            juce::ValueTree child ("PARAM");
            child.setProperty ("id", ranged->paramID, nullptr);
            child.setProperty ("value", static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())), nullptr);
            tree.appendChild (child, nullptr);
        }

        return tree;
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
