/*
 * Checks where the preset folder lies for a given home directory and user-dirs.dirs file. The
 * location is read from a processor built after the files are in place, and saving is expected to
 * create the folder.
 */
#include "tests/presets/PresetFixture.h"

class PresetFolder : public PresetFixture
{
};

TEST_F (PresetFolder, LiesInTheConfigFolderOfTheHome)
{
    auto& p = processor();
    EXPECT_EQ (p.presetManager.getPresetFolder().getFullPathName(),
               home.getFullPathName() + "/.config/Quillbrook/Velmora/Presets");

    ASSERT_TRUE (p.presetManager.saveUser ("First"));
    EXPECT_TRUE (presetFolder().getChildFile ("First.velmora").existsAsFile()) << "saving creates the folder";
}

TEST_F (PresetFolder, FollowsTheConfigLineOfUserDirs)
{
    struct Case
    {
        const char* what;
        juce::String userDirs;
        const char* folderToMake; // relative to HOME, or nullptr
        const char* expectedBase; // relative to HOME
    };

    // The configured folder is used only if it exists as a directory; otherwise the expected base
    // falls back to .config. In the fifth case the first entry names a missing folder, so the
    // search goes on to the second and finds cfg.
    const Case cases[] = {
        { "quoted, with $HOME", "XDG_CONFIG_HOME=\"$HOME/cfg\"\n", "cfg", "cfg" },
        { "unquoted and padded", "# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_CONFIG_HOME = $HOME/cfg  \n", "cfg", "cfg" },
        { "a folder that does not exist", "XDG_CONFIG_HOME=\"$HOME/missing\"\n", nullptr, ".config" },
        { "a file rather than a folder", "XDG_CONFIG_HOME=\"$HOME/plain\"\n", nullptr, ".config" },
        { "the first usable line counts", "XDG_CONFIG_HOME=\"$HOME/missing\"\nXDG_CONFIG_HOME=\"$HOME/cfg\"\n", "cfg", "cfg" },
        { "no such line", "XDG_DESKTOP_DIR=\"$HOME/cfg\"\n", "cfg", ".config" },
    };

    // The environment variable is not what the framework reads.
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("from-environment").getFullPathName().toRawUTF8(), 1);
    // The directory is made for real, so if the variable were consulted it would be a usable
    // answer and the comparison would fail.
    home.getChildFile ("from-environment").createDirectory();
    home.getChildFile ("plain").replaceWithText ("x");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removed before each case, so a folder made for the previous one cannot make a missing
        // folder look present.
        home.getChildFile ("cfg").deleteRecursively();
        if (c.folderToMake != nullptr)
        {
            ASSERT_TRUE (home.getChildFile (c.folderToMake).createDirectory());
        }
        ASSERT_TRUE (home.getChildFile (".config").createDirectory());
        ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").replaceWithText (c.userDirs));

        // A local instance rather than the shared one, because each case needs a processor built
        // after its file was written.
        VelmoraAudioProcessor p;
        EXPECT_EQ (p.presetManager.getPresetFolder(), home.getChildFile (c.expectedBase).getChildFile ("Quillbrook/Velmora/Presets"));
    }

    ::unsetenv ("XDG_CONFIG_HOME");
}
