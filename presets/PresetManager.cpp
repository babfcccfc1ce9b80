#include "presets/PresetManager.h"

#include "engine/MessageThreadHold.h"
#include "engine/XmlReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora
{
namespace
{
    constexpr int maximumFileNameLength = 80;    // characters, before the extension
    constexpr float changeThreshold = 1.0e-6f;   // normalised; smaller moves are not applied
    constexpr float modifiedThreshold = 1.0e-4f; // normalised

    const juce::String userCategory ("User");
    const juce::String rootTag ("QuillbrookPreset");

    // Text that does not read as a number, NaN included, counts as 0.
    float plainNumber (double value)
    {
        return std::isnan (value) ? 0.0f : static_cast<float> (value);
    }

    bool moveIntoPlace (const juce::File& from, const juce::File& to)
    {
#if JUCE_WINDOWS
        // ReplaceFile keeps the old file whenever the replacement fails; a
        // virus scanner may hold either file for a moment, hence the retries.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (from.replaceFileIn (to))
                return true;

            juce::Thread::sleep (100);
        }

        return false;
#else
        // rename(2) replaces the target atomically. The framework's move falls
        // back to deleting the target and copying, which can lose it.
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
#endif
    }

    // Writes next to the target, reads the copy back, and only then puts it
    // in the target's place, so a failed or short write leaves the old file
    // as it was. The framework's own file write ignores a short write and
    // would install the truncated copy.
    bool replaceFileContents (const juce::File& target, const juce::MemoryBlock& contents)
    {
        // Its name never ends in the preset extension, so a copy left behind
        // by a crash is never listed as a preset. It stays short, since the
        // target's own name may already be as long as the folder allows, and
        // random, so two programs saving at one moment are most unlikely to
        // share one.
        const auto partial = target.getParentDirectory().getNonexistentChildFile (
            ".preset-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), ".partial", false);

        bool written = false;
        {
            juce::FileOutputStream stream (partial);

            if (stream.openedOk() && stream.write (contents.getData(), contents.getSize()))
            {
                stream.flush(); // also syncs the data to disk before the rename
                written = !stream.getStatus().failed();
            }
        }

        juce::MemoryBlock readBack;
        written = written && partial.loadFileAsData (readBack) && readBack == contents;

        if (written && moveIntoPlace (partial, target))
            return true;

        partial.deleteFile();
        return false;
    }
} // namespace

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parametersToUse,
                              std::vector<FactoryPreset> factoryPresetsToUse,
                              juce::String productNameToUse,
                              juce::String extensionToUse,
                              juce::StringArray excludedIdsToUse)
    : parameters (parametersToUse),
      factoryPresets (std::move (factoryPresetsToUse)),
      productName (std::move (productNameToUse)),
      extension (std::move (extensionToUse)),
      excludedIds (std::move (excludedIdsToUse)),
      presetFolder (presetFolderFor (productName))
{
    refresh();
    takeSnapshot();
}

juce::File PresetManager::presetFolderFor (const juce::String& product)
{
    // On Linux the framework takes ~/.config, or the XDG_CONFIG_HOME line of
    // ~/.config/user-dirs.dirs; on Windows the roaming AppData folder.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quillbrook")
        .getChildFile (product)
        .getChildFile ("Presets");
}

juce::File PresetManager::fileForName (const juce::String& trimmedName) const
{
    auto stem = juce::File::createLegalFileName (trimmedName).substring (0, maximumFileNameLength);

#if !JUCE_WINDOWS
    // Eighty characters outside ASCII can be more bytes than a file name may
    // hold; such a name could never be saved, so it loses characters instead.
    constexpr size_t maximumFileNameBytes = 255; // UTF-8, extension included
    while (stem.isNotEmpty() && (stem + extension).getNumBytesAsUTF8() > maximumFileNameBytes)
        stem = stem.dropLastCharacters (1);
#endif

    const auto fileName = stem + extension;

    // Not getChildFile: it reads a leading "~" as a home folder, which would
    // put a preset named "~" outside the preset folder.
    return juce::File (presetFolder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

//==============================================================================
std::vector<juce::RangedAudioParameter*> PresetManager::coveredParameters() const
{
    std::vector<juce::RangedAudioParameter*> covered;

    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (!excludedIds.contains (ranged->paramID))
                covered.push_back (ranged);

    return covered;
}

void PresetManager::apply (juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto target = parameter.convertTo0to1 (plainValue);

    if (std::abs (parameter.getValue() - target) < changeThreshold)
        return;

    if (applyValue)
    {
        applyValue (parameter, target);
        return;
    }

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (target);
    parameter.endChangeGesture();
}

void PresetManager::selectFirst (const juce::String& name, bool isUser)
{
    currentIndex = 0;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].name == name && entries[i].isFactory != isUser)
        {
            currentIndex = static_cast<int> (i);
            return;
        }
    }
}

void PresetManager::setTreeSelection (const juce::String& name, bool isUser)
{
    const MessageThreadHold hold (parameters.processor);
    parameters.state.setProperty ("presetName", name, nullptr);
    parameters.state.setProperty ("presetIsUser", isUser, nullptr);
}

//==============================================================================
void PresetManager::refresh()
{
    auto rememberedName = factoryPresets.empty() ? juce::String() : factoryPresets.front().name;
    auto rememberedIsUser = false;

    if (!entries.empty())
    {
        const auto& current = entries[static_cast<size_t> (currentIndex)];
        rememberedName = current.name;
        rememberedIsUser = !current.isFactory;
    }

    entries.clear();

    for (size_t i = 0; i < factoryPresets.size(); ++i)
        entries.push_back ({factoryPresets[i].name, factoryPresets[i].category, true, static_cast<int> (i), {}});

    if (presetFolder.isDirectory())
    {
        auto files = presetFolder.findChildFiles (juce::File::findFiles, false, "*" + extension);

        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   {
                const auto order = a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false);
                return order != 0 ? order < 0 : a.getFileName() < b.getFileName(); });

        for (const auto& file : files)
        {
            juce::String name = file.getFileNameWithoutExtension();

            if (auto xml = XmlReader::parse (file))
                if (xml->hasAttribute ("name"))
                    name = xml->getStringAttribute ("name").substring (0, maximumNameLength);

            entries.push_back ({name, userCategory, false, -1, file});
        }
    }

    selectFirst (rememberedName, rememberedIsUser);
}

bool PresetManager::load (int index)
{
    if (index < 0 || index >= static_cast<int> (entries.size()))
        return false;

    const auto entry = entries[static_cast<size_t> (index)];
    const auto covered = coveredParameters();
    std::vector<float> values;

    for (auto* parameter : covered)
        values.push_back (parameter->convertFrom0to1 (parameter->getDefaultValue()));

    if (entry.isFactory)
    {
        const auto& preset = factoryPresets[static_cast<size_t> (entry.factoryIndex)];

        for (size_t i = 0; i < covered.size(); ++i)
            for (const auto& [id, value] : preset.values)
                if (id == covered[i]->paramID)
                    values[i] = value;
    }
    else
    {
        const auto xml = XmlReader::parse (entry.file);

        if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (rootTag))
            return false;

        for (size_t i = 0; i < covered.size(); ++i)
            for (auto* child : xml->getChildIterator())
                if (child->getTagName().equalsIgnoreCase ("PARAM") && child->getStringAttribute ("id") == covered[i]->paramID)
                    values[i] = plainNumber (child->getDoubleAttribute ("value", 0.0));
    }

    for (size_t i = 0; i < covered.size(); ++i)
        apply (*covered[i], values[i]);

    currentIndex = index;
    setTreeSelection (entry.name, !entry.isFactory);
    takeSnapshot();
    return true;
}

bool PresetManager::saveUser (const juce::String& name)
{
    // Cut as a name read back from the file would be, so the saved preset is
    // the one selected.
    const auto trimmed = name.trim().substring (0, maximumNameLength).trimEnd();
    if (trimmed.isEmpty())
        return false;

    if (!presetFolder.isDirectory() && presetFolder.createDirectory().failed())
        return false;

    juce::XmlElement root (rootTag);
    root.setAttribute ("plugin", productName);
    root.setAttribute ("name", trimmed);
    root.setAttribute ("version", "1");

    for (auto* parameter : coveredParameters())
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", parameter->paramID);
        child->setAttribute ("value", static_cast<double> (parameter->convertFrom0to1 (parameter->getValue())));
    }

    juce::MemoryOutputStream text;
    root.writeTo (text, juce::XmlElement::TextFormat());

    const auto target = fileForName (trimmed);
    if (!replaceFileContents (target, text.getMemoryBlock()))
        return false;

    refresh();

    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].isFactory && entries[i].file == target)
            currentIndex = static_cast<int> (i);

    setTreeSelection (trimmed, true);
    takeSnapshot();
    return true;
}

bool PresetManager::deleteUser (int index)
{
    if (index < 0 || index >= static_cast<int> (entries.size()) || entries[static_cast<size_t> (index)].isFactory)
        return false;

    const auto current = entries[static_cast<size_t> (currentIndex)];
    const auto deletingCurrent = index == currentIndex;

    if (!entries[static_cast<size_t> (index)].file.deleteFile())
        return false;

    refresh();

    if (deletingCurrent)
    {
        currentIndex = 0;
        setTreeSelection (factoryPresets.empty() ? juce::String() : factoryPresets.front().name, false);
        return true;
    }

    // The last entry of that name, and of the same kind: a factory preset
    // stays selected even when a user preset shares its name.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == current.name && entries[i].isFactory == current.isFactory)
            currentIndex = static_cast<int> (i);

    return true;
}

void PresetManager::syncFromState()
{
    refresh();

    const auto defaultName = factoryPresets.empty() ? juce::String() : factoryPresets.front().name;
    const auto name = parameters.state.getProperty ("presetName", defaultName).toString();
    const auto isUser = static_cast<bool> (parameters.state.getProperty ("presetIsUser", false));

    selectFirst (name, isUser);
    takeSnapshot();
}

//==============================================================================
void PresetManager::takeSnapshot()
{
    snapshot.clear();

    for (auto* parameter : coveredParameters())
        snapshot.emplace_back (parameter->paramID, parameter->getValue());
}

bool PresetManager::isModified() const
{
    for (const auto& [id, value] : snapshot)
        if (auto* parameter = parameters.getParameter (id))
            if (std::abs (parameter->getValue() - value) > modifiedThreshold)
                return true;

    return false;
}
} // namespace velmora
