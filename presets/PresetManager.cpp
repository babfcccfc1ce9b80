#include "presets/PresetManager.h"

#include "base/MessageThreadHold.h"
#include "base/XmlReader.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace velmora
{
    namespace
    {
        constexpr int maximumFileNameLength = 80;    // characters, before the extension
        constexpr float changeThreshold = 1.0e-6f;   // normalised; smaller moves are not applied
        constexpr float modifiedThreshold = 1.0e-4f; // normalised
        constexpr int maximumCopies = 1000;          // files for names that share one file name

        const juce::String userCategory ("User");
        const juce::String rootTag ("QuillbrookPreset");

        // Text that does not read as a number, NaN included, counts as 0.
        float plainNumber (double value)
        {
            return std::isnan (value) ? 0.0f : static_cast<float> (value);
        }

        // What the module last saw in each preset folder. A file or folder changed this
        // recently may change again within its time stamp's resolution (two seconds on
        // FAT), so it is looked at again next time.
        const juce::RelativeTime settleTime = juce::RelativeTime::seconds (2.0);

        struct FileRecord
        {
            juce::int64 size = 0;
            juce::Time modified;
            juce::String name;
        };

        struct FolderRecord
        {
            bool existed = false;
            juce::Time modified, listed;
            PresetManager::UserPresets presets;
            std::vector<std::string> order;                    // file names of presets, as sorted
            std::unordered_map<std::string, FileRecord> files; // by file name, settled files only
        };

        struct FolderCache
        {
            std::mutex lock;
            std::unordered_map<std::string, FolderRecord> folders; // by full path
        };

        FolderCache& folderCache()
        {
            static FolderCache cache;
            return cache;
        }

        bool isSettled (juce::Time modified, juce::Time now)
        {
            return now - modified > settleTime;
        }

        // The catalogue name of a user file: its root's "name", else its file name.
        juce::String displayNameOf (const juce::File& file, int maximumLength)
        {
            if (auto xml = XmlReader::parseRoot (file))
                if (xml->hasAttribute ("name"))
                    return PresetManager::cleanName (xml->getStringAttribute ("name").substring (0, maximumLength));

            return file.getFileNameWithoutExtension();
        }

        bool isCurrent (const FolderRecord& record, bool exists, juce::Time modified)
        {
            return record.presets != nullptr && record.existed == exists && record.modified == modified && (! exists || isSettled (modified, record.listed));
        }

        // The module's listing if no one is listing the folder and it has not changed since, else null.
        PresetManager::UserPresets listingAtHand (const juce::File& folder)
        {
            auto& cache = folderCache();
            const std::unique_lock<std::mutex> guard (cache.lock, std::try_to_lock);
            if (! guard.owns_lock())
                return nullptr;

            const auto found = cache.folders.find (folder.getFullPathName().toStdString());
            if (found == cache.folders.end())
                return nullptr;

            const auto exists = folder.isDirectory();
            return isCurrent (found->second, exists, exists ? folder.getLastModificationTime() : juce::Time())
                       ? found->second.presets
                       : nullptr;
        }

        // Null when stopped before the end: the module's record is then left as it was.
        PresetManager::UserPresets listFolder (const juce::File& folder, const juce::String& extension, int maximumNameLength,
                                               const std::atomic<bool>* stop = nullptr)
        {
            const auto stopped = [stop]
            { return stop != nullptr && stop->load (std::memory_order_relaxed); };

            auto& cache = folderCache();
            const std::lock_guard<std::mutex> guard (cache.lock);
            if (stopped())
                return nullptr;

            auto& record = cache.folders[folder.getFullPathName().toStdString()];

            const auto now = juce::Time::getCurrentTime();
            const auto exists = folder.isDirectory();
            const auto modified = exists ? folder.getLastModificationTime() : juce::Time();

            if (isCurrent (record, exists, modified))
                return record.presets;

            struct Listed
            {
                std::string fileName;
                juce::String stem;
                PresetManager::UserPreset preset;
            };

            std::vector<Listed> listed;
            std::vector<size_t> unread;
            std::vector<std::pair<juce::int64, juce::Time>> modifiedTimes; // size and time of each listed file
            std::unordered_map<std::string, FileRecord> files;

            const auto add = [&] (const juce::File& file, const std::string& fileName, juce::int64 size, juce::Time fileModified)
            {
                const auto known = record.files.find (fileName);
                const auto unchanged = known != record.files.end() && known->second.size == size && known->second.modified == fileModified;

                if (! unchanged)
                    unread.push_back (listed.size());

                listed.push_back ({ fileName, file.getFileNameWithoutExtension(), { unchanged ? known->second.name : juce::String(), file } });
                modifiedTimes.push_back ({ size, fileModified });
            };

            if (exists)
            {
#if JUCE_WINDOWS
                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*" + extension, juce::File::findFiles))
                    add (entry.getFile(), entry.getFile().getFileName().toStdString(), entry.getFileSize(), entry.getModificationTime());
#else
                // As the framework's iteration lists them (every entry but folders, hidden
                // ones included, the extension in any case), without its per-file access(2)
                // and wildcard matching, which cost more than the rest together.
                const auto folderPath = folder.getFullPathName();
                const auto extensionBytes = extension.toStdString();

                if (auto* directory = ::opendir (folderPath.toRawUTF8()))
                {
                    const auto descriptor = ::dirfd (directory);

                    while (const auto* item = ::readdir (directory))
                    {
                        if (stopped())
                            break;

                        const std::string fileName (item->d_name);
                        if (fileName == "." || fileName == ".." || fileName.size() < extensionBytes.size() || ! juce::String (fileName.substr (fileName.size() - extensionBytes.size())).equalsIgnoreCase (extension))
                            continue;

                        struct stat info
                        {
                        };
                        const auto found = ::fstatat (descriptor, item->d_name, &info, 0) == 0;
                        if (found && S_ISDIR (info.st_mode))
                            continue;

                        const auto size = found ? static_cast<juce::int64> (info.st_size) : 0;
                        const auto fileModified = found ? juce::Time (static_cast<juce::int64> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000)
                                                        : juce::Time();
                        add (juce::File (folderPath + "/" + juce::String::fromUTF8 (item->d_name)), fileName, size, fileModified);
                    }

                    ::closedir (directory);
                }
#endif
            }

            if (stopped())
                return nullptr;

            for (const auto i : unread)
            {
                if (stopped())
                    return nullptr;

                listed[i].preset.name = displayNameOf (listed[i].preset.file, maximumNameLength);
            }

            for (size_t i = 0; i < listed.size(); ++i)
                if (isSettled (modifiedTimes[i].second, now))
                    files[listed[i].fileName] = { modifiedTimes[i].first, modifiedTimes[i].second, listed[i].preset.name };

            const auto before = [] (const Listed& a, const Listed& b)
            {
                const auto order = a.stem.compareNatural (b.stem, false);
                return order != 0 ? order < 0 : a.preset.file.getFileName() < b.preset.file.getFileName();
            };

            // Files listed last time keep their order; only the new ones are sorted and merged in.
            std::unordered_map<std::string, size_t> position;
            for (size_t i = 0; i < listed.size(); ++i)
                position[listed[i].fileName] = i;

            std::vector<Listed> kept, fresh;
            std::vector<bool> taken (listed.size(), false);
            for (const auto& fileName : record.order)
            {
                if (const auto found = position.find (fileName); found != position.end() && ! taken[found->second])
                {
                    taken[found->second] = true;
                    kept.push_back (std::move (listed[found->second]));
                }
            }
            for (size_t i = 0; i < listed.size(); ++i)
                if (! taken[i])
                    fresh.push_back (std::move (listed[i]));

            std::sort (fresh.begin(), fresh.end(), before);
            std::vector<Listed> sorted;
            sorted.reserve (kept.size() + fresh.size());
            std::merge (std::make_move_iterator (kept.begin()), std::make_move_iterator (kept.end()),
                        std::make_move_iterator (fresh.begin()), std::make_move_iterator (fresh.end()),
                        std::back_inserter (sorted), before);

            auto presets = std::make_shared<std::vector<PresetManager::UserPreset>>();
            presets->reserve (sorted.size());
            record.order.clear();
            for (auto& item : sorted)
            {
                record.order.push_back (item.fileName);
                presets->push_back (std::move (item.preset));
            }

            record.existed = exists;
            record.modified = modified;
            record.listed = now;
            record.presets = std::move (presets);
            record.files = std::move (files);
            return record.presets;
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
                    written = ! stream.getStatus().failed();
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
        if (const auto listed = listingAtHand (presetFolder))
        {
            install (listed);
        }
        else
        {
            // The factory presets now; the folder's listing joins them when something needs it.
            install (nullptr);
            userPresetsPending = true;

            try
            {
                // Into the module's record only: the catalogue is the message thread's.
                folderReading = std::thread ([this, folder = presetFolder, extensionToList = extension]
                                             {
                                             if (beforeFolderReading)
                                                 beforeFolderReading();

                                             listFolder (folder, extensionToList, maximumNameLength, &stopReading);
                                             folderReadingEnded = true; });
            }
            catch (const std::system_error&)
            {
                refresh(); // no thread to be had: read here
            }
        }

        takeSnapshot();
    }

    PresetManager::~PresetManager()
    {
        stopReading = true;
        if (folderReading.joinable())
            folderReading.join();
    }

    std::function<void()> PresetManager::beforeFolderReading;

    juce::File PresetManager::presetFolderFor (const juce::String& product)
    {
        // On Linux the framework takes ~/.config, or the XDG_CONFIG_HOME line of
        // ~/.config/user-dirs.dirs; on Windows the roaming AppData folder.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Quillbrook")
            .getChildFile (product)
            .getChildFile ("Presets");
    }

    juce::String PresetManager::cleanName (const juce::String& name)
    {
        const auto carried = [] (juce::juce_wchar c)
        {
            const auto code = static_cast<juce::uint32> (c);
            return (code >= 1 && code < 0xd800) || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
        };

        auto all = true;
        for (auto t = name.getCharPointer(); ! t.isEmpty() && all;)
            all = carried (t.getAndAdvance());

        if (all)
            return name;

        juce::String cleaned;
        cleaned.preallocateBytes (name.getNumBytesAsUTF8());
        for (auto t = name.getCharPointer(); ! t.isEmpty();)
            if (const auto c = t.getAndAdvance(); carried (c))
                cleaned += juce::String::charToString (c);

        return cleaned;
    }

    juce::File PresetManager::fileForName (const juce::String& trimmedName, int copy) const
    {
        const auto suffix = copy > 1 ? " " + juce::String (copy) : juce::String();
        auto stem = juce::File::createLegalFileName (trimmedName).substring (0, maximumFileNameLength - suffix.length()) + suffix;

#if ! JUCE_WINDOWS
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
                if (! excludedIds.contains (ranged->paramID))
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
        const MessageThreadHold hold;
        parameters.state.setProperty ("presetName", name, nullptr);
        parameters.state.setProperty ("presetIsUser", isUser, nullptr);
    }

    //==============================================================================
    PresetManager::UserPresets PresetManager::listUserPresets() const
    {
        return listFolder (presetFolder, extension, maximumNameLength);
    }

    PresetManager::UserPresets PresetManager::listUserPresetsIfRead() const
    {
        return userPresetsPending ? nullptr : listUserPresets();
    }

    void PresetManager::refresh()
    {
        install (listUserPresets());
    }

    void PresetManager::completeCatalogue() const
    {
        if (userPresetsPending)
            const_cast<PresetManager*> (this)->install (listUserPresets());
    }

    const std::vector<PresetManager::Entry>& PresetManager::getEntries() const
    {
        completeCatalogue();
        return entries;
    }

    int PresetManager::getCurrentIndex() const
    {
        completeCatalogue();
        return currentIndex;
    }

    int PresetManager::getCurrentFactoryIndex() const noexcept
    {
        // Without the user presets the selection is a factory preset's: they come first.
        if (currentIndex < 0 || static_cast<size_t> (currentIndex) >= entries.size())
            return 0;

        const auto& current = entries[static_cast<size_t> (currentIndex)];
        return current.isFactory ? current.factoryIndex : 0;
    }

    void PresetManager::install (const UserPresets& listed)
    {
        auto rememberedName = factoryPresets.empty() ? juce::String() : factoryPresets.front().name;
        auto rememberedIsUser = false;

        if (pendingSelection.has_value())
        {
            rememberedName = pendingSelection->name;
            rememberedIsUser = pendingSelection->isUser;
        }
        else if (! entries.empty())
        {
            const auto& current = entries[static_cast<size_t> (currentIndex)];
            rememberedName = current.name;
            rememberedIsUser = ! current.isFactory;
        }

        if (entries.empty() || listed != installed)
        {
            entries.clear();
            entries.reserve (factoryPresets.size() + (listed != nullptr ? listed->size() : 0));

            for (size_t i = 0; i < factoryPresets.size(); ++i)
                entries.push_back ({ factoryPresets[i].name, factoryPresets[i].category, true, static_cast<int> (i), {} });

            if (listed != nullptr)
                for (const auto& preset : *listed)
                    entries.push_back ({ preset.name, userCategory, false, -1, preset.file });

            installed = listed;
        }

        userPresetsPending = false;
        pendingSelection.reset();
        selectFirst (rememberedName, rememberedIsUser);
    }

    bool PresetManager::load (int index)
    {
        // A factory preset's index is the same with the user presets listed or not.
        if (index < 0 || static_cast<size_t> (index) >= factoryPresets.size())
            completeCatalogue();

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

            if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag))
                return false;

            for (size_t i = 0; i < covered.size(); ++i)
                for (auto* child : xml->getChildIterator())
                    if (child->getTagName().equalsIgnoreCase ("PARAM") && child->getStringAttribute ("id") == covered[i]->paramID)
                        values[i] = plainNumber (child->getDoubleAttribute ("value", 0.0));
        }

        for (size_t i = 0; i < covered.size(); ++i)
            apply (*covered[i], values[i]);

        currentIndex = index;
        pendingSelection.reset(); // a restore's selection, not yet made, is replaced
        setTreeSelection (entry.name, ! entry.isFactory);
        takeSnapshot();
        return true;
    }

    bool PresetManager::saveUser (const juce::String& name)
    {
        completeCatalogue();

        // Cut as a name read back from the file would be, so the saved preset is
        // the one selected.
        const auto trimmed = cleanName (name.substring (0, 4 * maximumNameLength)).trim().substring (0, maximumNameLength).trimEnd();
        if (trimmed.isEmpty())
            return false;

        if (! presetFolder.isDirectory() && presetFolder.createDirectory().failed())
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

        // A file that holds another preset's name (two names can make one file name)
        // is kept, and this one takes the next free number.
        auto target = fileForName (trimmed);
        for (int copy = 2; target.exists() && displayNameOf (target, maximumNameLength) != trimmed; ++copy)
        {
            if (copy > maximumCopies)
                return false;

            target = fileForName (trimmed, copy);
        }

        if (! replaceFileContents (target, text.getMemoryBlock()))
            return false;

        refresh();

        for (size_t i = 0; i < entries.size(); ++i)
            if (! entries[i].isFactory && entries[i].file == target)
                currentIndex = static_cast<int> (i);

        setTreeSelection (trimmed, true);
        takeSnapshot();
        return true;
    }

    bool PresetManager::deleteUser (int index)
    {
        completeCatalogue();

        if (index < 0 || index >= static_cast<int> (entries.size()) || entries[static_cast<size_t> (index)].isFactory)
            return false;

        const auto current = entries[static_cast<size_t> (currentIndex)];
        const auto deletingCurrent = index == currentIndex;

        if (! entries[static_cast<size_t> (index)].file.deleteFile())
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
        syncFromState (listUserPresetsIfRead());
    }

    void PresetManager::syncFromState (const UserPresets& listed)
    {
        // Null: the folder is still being read, or was read since the listing was asked for.
        if (listed != nullptr)
            install (listed);

        const auto defaultName = factoryPresets.empty() ? juce::String() : factoryPresets.front().name;
        const auto name = parameters.state.getProperty ("presetName", defaultName).toString();
        const auto isUser = static_cast<bool> (parameters.state.getProperty ("presetIsUser", false));

        takeSnapshot();

        // A factory preset is in the catalogue already; a user preset may not be yet. Until it
        // is, the selection is the first factory preset's, as when the name is not found.
        if (isUser && userPresetsPending)
        {
            pendingSelection = Selection { name, isUser };
            currentIndex = 0;
            return;
        }

        pendingSelection.reset();
        selectFirst (name, isUser);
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
