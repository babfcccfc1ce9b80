/*
 * These tests run a probe tool against the Linux and the Windows build of the plug-in and compare
 * the state files and the printed settings. Both tests save through the fixture, which creates a
 * temporary folder per test and deletes it afterwards. The first compares the two saved blocks
 * byte by byte; the second opens a block on the platform that did not write it and expects the
 * same printed text as at the save.
 */
#include "tests/windows/TwoPlatforms.h"

#include <gtest/gtest.h>

// A project saved on one platform opens on the other: the host state block of
// the Windows module is the Linux module's, byte for byte, and restores there.
namespace
{
    enum class Platform
    {
        linuxModule,
        windowsModule
    };

    // The plug-in module goes first in the argument list, followed by the command and its own
    // arguments. Module and probe tool are chosen by the same platform value, so they cannot be
    // mixed.
    TwoPlatforms::Result probe (Platform platform, const juce::StringArray& args)
    {
        juce::StringArray all { platform == Platform::windowsModule ? VELMORA_WINDOWS_DLL : VELMORA_TEST_PLUGIN };
        all.addArray (args);
        return platform == Platform::windowsModule ? TwoPlatforms::onWindows (VELMORA_WINDOWS_PROBE_TOOL, all)
                                                   : TwoPlatforms::onLinux (VELMORA_PROBE_TOOL, all);
    }

    struct Settings
    {
        const char* what;
        juce::StringArray typed;
    };

    // RestoresOnTheOtherPlatform takes the moved settings by index 1, so keep that entry in second
    // place.
    const Settings settings[] = {
        { "defaults", {} },
        { "every parameter moved",
          { "gain=72.5", "peak=12.3", "limit=1", "meter=Output +10", "power=0", "scExternal=1", "stereoLink=0" } },
    };

    class WindowsState : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name; the folder exists once createDirectory has
            // run.
            folder = juce::File::createTempFile ("velmora-windows-state");
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        // Saves on one platform; returns what the probe showed after setting.
        juce::String save (Platform platform, const juce::File& state, const juce::StringArray& typed)
        {
            juce::StringArray args { "save", state.getFullPathName() };
            args.addArray (typed);
            const auto result = probe (platform, args);
            // A fatal ASSERT cannot be used in a function that returns a value, so a failed probe
            // is recorded here and the test goes on.
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return result.output.trim();
        }

        juce::File folder;
    };
} // namespace

TEST_F (WindowsState, IsTheLinuxStateBlockByteForByte)
{
    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.what);
        const auto onLinux = folder.getChildFile ("linux.state"), onWindows = folder.getChildFile ("windows.state");
        const auto shownOnLinux = save (Platform::linuxModule, onLinux, s.typed);
        const auto shownOnWindows = save (Platform::windowsModule, onWindows, s.typed);

        EXPECT_EQ (shownOnWindows, shownOnLinux);
        juce::MemoryBlock linuxBlock, windowsBlock;
        ASSERT_TRUE (onLinux.loadFileAsData (linuxBlock));
        ASSERT_TRUE (onWindows.loadFileAsData (windowsBlock));
        // Two empty blocks would compare equal, so this keeps the next check from passing on
        // nothing.
        EXPECT_GT (linuxBlock.getSize(), 0u);
        EXPECT_TRUE (windowsBlock == linuxBlock) << windowsBlock.getSize() << " bytes from Windows, "
                                                 << linuxBlock.getSize() << " from Linux";
    }
}

TEST_F (WindowsState, RestoresOnTheOtherPlatform)
{
    struct Direction
    {
        const char* what;
        Platform savedOn, openedOn;
    };

    const Direction directions[] = {
        { "saved on Windows, opened on Linux", Platform::windowsModule, Platform::linuxModule },
        { "saved on Linux, opened on Windows", Platform::linuxModule, Platform::windowsModule },
    };

    const auto& moved = settings[1];
    for (const auto& d : directions)
    {
        SCOPED_TRACE (d.what);
        const auto state = folder.getChildFile ("project.state");
        const auto shownWhenSaved = save (d.savedOn, state, moved.typed);
        // Proves that the typed values took effect. Otherwise a save that ignored them could match
        // a restore that did nothing, both showing defaults.
        ASSERT_TRUE (shownWhenSaved.contains ("gain=72.5")) << shownWhenSaved;
        ASSERT_TRUE (shownWhenSaved.contains ("meter=Output +10")) << shownWhenSaved;

        const auto opened = probe (d.openedOn, { "show", state.getFullPathName() });
        EXPECT_EQ (opened.exitCode, 0) << opened.output;
        EXPECT_EQ (opened.output.trim(), shownWhenSaved);
    }
}
