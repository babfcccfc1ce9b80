/*
 * Checks where user presets are stored on Windows, and that a preset saved by one processor is
 * listed by another. The expected path comes from the APPDATA variable, apart from the preset
 * manager's own answer. The second test writes into the real preset folder, so it uses a random
 * name and removes its file.
 */
#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

// Runs in the Windows build (under wine in CI): the user preset folder is the
// roaming AppData folder the Windows shell reports, not a Linux-style path.
namespace
{
    juce::File roamingAppData()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("APPDATA", {}));
    }

    // Factory entries are skipped even when the name matches; null means no user preset has it.
    const velmora::PresetManager::Entry* findUser (const VelmoraAudioProcessor& processor, const juce::String& name)
    {
        for (const auto& entry : processor.presetManager.getEntries())
            if (! entry.isFactory && entry.name == name)
                return &entry;

        return nullptr;
    }
} // namespace

TEST (WindowsPresetFolder, IsQuillbrookVelmoraPresetsInsideTheRoamingAppDataFolder)
{
    ASSERT_TRUE (roamingAppData().isDirectory()) << roamingAppData().getFullPathName();

    const auto folder = velmora::PresetManager::presetFolderFor ("Velmora");
    EXPECT_EQ (folder, roamingAppData().getChildFile ("Quillbrook\\Velmora\\Presets"));
    EXPECT_TRUE (folder.getFullPathName().endsWithIgnoreCase ("\\AppData\\Roaming\\Quillbrook\\Velmora\\Presets"))
        << folder.getFullPathName();
}

TEST (WindowsPresetFolder, SavesAUserPresetThereAndListsItInEveryNewInstance)
{
    const auto name = "Windows Check " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    const auto expectedFile = velmora::PresetManager::presetFolderFor ("Velmora").getChildFile (name + ".velmora");

    // The destructor also runs when an ASSERT leaves the test early, so the file does not stay
    // behind.
    struct Cleanup
    {
        juce::File file;
        ~Cleanup()
        {
            file.deleteFile();
        }
    } cleanup { expectedFile };

    VelmoraAudioProcessor saver;
    ASSERT_TRUE (saver.presetManager.saveUser (name));
    EXPECT_TRUE (expectedFile.existsAsFile()) << expectedFile.getFullPathName();
    EXPECT_TRUE (expectedFile.loadFileAsString().contains ("QuillbrookPreset"));

    // Must be built after the save: the test covers what a new instance lists.
    VelmoraAudioProcessor reader;
    const auto* listed = findUser (reader, name);
    ASSERT_NE (listed, nullptr);
    EXPECT_EQ (listed->file, expectedFile);
}
