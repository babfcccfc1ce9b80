#pragma once

#include "presets/FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora
{
    // The catalogue of factory and user presets, the current selection and the
    // snapshot the modified mark compares against. Message thread only.
    class PresetManager
    {
    public:
        struct Entry
        {
            juce::String name;
            juce::String category;
            bool isFactory = true;
            int factoryIndex = -1;
            juce::File file;
        };

        PresetManager (juce::AudioProcessorValueTreeState& parameters,
                       std::vector<FactoryPreset> factoryPresets,
                       juce::String productName,
                       juce::String extension,
                       juce::StringArray excludedIds);
        ~PresetManager();

        // Rebuilds the catalogue from the factory list and the preset folder,
        // keeping the current preset selected if it still exists.
        void refresh();

        bool load (int index);
        bool saveUser (const juce::String& name);
        bool deleteUser (int index);

        // The user preset files with their display names, in catalogue order. Shared by
        // every instance in the module: a file is read again only when its time or size
        // changed, and the folder is not listed again while it has not changed. Any thread.
        // A new instance takes the module's listing only when it is at hand; otherwise a
        // thread of its own reads the folder, and whatever needs the user presets first (the
        // catalogue, a user preset's load, a save, a restore) waits for what is left of that.
        struct UserPreset
        {
            juce::String name;
            juce::File file;
        };
        using UserPresets = std::shared_ptr<const std::vector<UserPreset>>;
        UserPresets listUserPresets() const;
        // The same, or null without waiting while this instance's own reading of the folder
        // goes on. Any thread.
        UserPresets listUserPresetsIfRead() const;

        // After the host replaced the state: selects the preset the tree names. While the
        // folder is still being read, a user preset is selected by whatever needs the
        // catalogue first, which waits for what is left of the reading; the modified mark
        // compares against the restored values at once.
        void syncFromState();
        // The same with a listing taken before, off the message thread's hold; null while
        // the folder is still being read.
        void syncFromState (const UserPresets& listed);

        // False while the catalogue waits for the folder's reading. Does not wait.
        bool isCatalogueComplete() const noexcept
        {
            return ! userPresetsPending;
        }

        // True when the catalogue can be had without waiting: complete, or the folder's
        // reading has ended and only needs joining in. Does not wait.
        bool isCatalogueAtHand() const noexcept
        {
            return ! userPresetsPending || folderReadingEnded;
        }

        // Run by a new instance's folder reading before it starts, on that thread: lets
        // tests hold the reading to see what does not wait for it. Set it while no reading runs.
        static std::function<void()> beforeFolderReading;

        void takeSnapshot();
        bool isModified() const;

        const std::vector<Entry>& getEntries() const;
        int getCurrentIndex() const;
        // The factory preset selected, or 0 while a user preset is: without the user presets,
        // so that a host asking for its program while the folder is read does not wait.
        int getCurrentFactoryIndex() const noexcept;
        const std::vector<FactoryPreset>& getFactoryPresets() const noexcept
        {
            return factoryPresets;
        }
        const juce::String& getProductName() const noexcept
        {
            return productName;
        }
        juce::File getPresetFolder() const
        {
            return presetFolder;
        }

        // How a loaded preset's value reaches a parameter. Unset: one change
        // gesture per parameter, announced through the framework.
        std::function<void (juce::RangedAudioParameter&, float normalisedValue)> applyValue;

        // The current preset's name travels in every saved project. A file's name
        // attribute, or a project's, may be nearly as large as what a restore accepts,
        // which would push the next saved project past it; typed names are far shorter.
        static constexpr int maximumNameLength = 1024; // characters

        // <user application data>/Quillbrook/<product>/Presets
        static juce::File presetFolderFor (const juce::String& productName);

        // The file a preset of this (already trimmed) name is saved to; copies after
        // the first carry a number, for a name whose file holds another preset.
        juce::File fileForName (const juce::String& trimmedName, int copy = 1) const;

        // The name without what XML cannot carry (U+FFFE, U+FFFF, lone surrogates, code
        // points past Unicode): the framework writes those as references every reader
        // refuses, so neither the preset file nor a project holding the name would load.
        static juce::String cleanName (const juce::String& name);

    private:
        struct Selection
        {
            juce::String name;
            bool isUser = false;
        };

        void install (const UserPresets& listed);
        // The user presets into the catalogue, once the folder is read. The catalogue is the
        // same with them, only complete: hence const.
        void completeCatalogue() const;
        std::vector<juce::RangedAudioParameter*> coveredParameters() const;
        void apply (juce::RangedAudioParameter&, float plainValue);
        void selectFirst (const juce::String& name, bool isUser);
        void setTreeSelection (const juce::String& name, bool isUser);

        juce::AudioProcessorValueTreeState& parameters;
        const std::vector<FactoryPreset> factoryPresets;
        const juce::String productName;
        const juce::String extension;
        const juce::StringArray excludedIds;
        std::vector<Entry> entries;
        UserPresets installed;
        std::atomic<bool> userPresetsPending { false }; // the catalogue lists the factory presets only
        std::optional<Selection> pendingSelection;      // a restore's, until the user presets join
        std::atomic<bool> stopReading { false };        // the instance goes: the folder's reading stops
        std::atomic<bool> folderReadingEnded { false };
        std::thread folderReading;
        int currentIndex = 0;
        juce::File presetFolder;
        std::vector<std::pair<juce::String, float>> snapshot; // normalised values

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
    };
} // namespace velmora
