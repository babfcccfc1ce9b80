/*
 * Makes a preset save fail partway, once by capping the size of written files and once by filling
 * a small mounted filesystem, and checks that the earlier version survives. Both tests save Keep
 * at gain 55, move the live gain to 77, try a second save under the fault and lift the fault
 * before comparing file, folder, preset list and live state.
 */
#include "tests/presets/PresetFixture.h"

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

namespace
{
    // Caps the size of any file this process writes, so a write past the cap
    // is cut short and the next one fails, as on a disk that fills up.
    class FileSizeCap
    {
    public:
        explicit FileSizeCap (rlim_t bytes)
        {
            // The default action of SIGXFSZ ends the process; with the signal ignored, the write
            // returns an error instead.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &previous);
            rlimit capped = previous;
            // Only the soft limit drops, because a process without privileges may raise it again
            // up to the untouched hard limit, as the destructor does.
            capped.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &capped);
        }

        ~FileSizeCap()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };
} // namespace

class PresetSaveFailure : public PresetFixture
{
protected:
    void TearDown() override
    {
        // Unmounting comes before the base teardown, which then meets an ordinary directory again.
        if (mounted != juce::File())
            ::umount (mounted.getFullPathName().toRawUTF8());
        PresetFixture::TearDown();
    }

    juce::File mounted;

    // Saves "Keep" with Gain 55, then moves Gain to 77 for the save that fails.
    juce::MemoryBlock saveTheFirstVersion()
    {
        auto& p = processor();
        setPlain (p, "gain", 55.0f);
        EXPECT_TRUE (p.presetManager.saveUser ("Keep"));
        setPlain (p, "gain", 77.0f);

        juce::MemoryBlock contents;
        presetFolder().getChildFile ("Keep.velmora").loadFileAsData (contents);
        return contents;
    }

    void expectNothingChanged (const juce::MemoryBlock& firstVersion)
    {
        auto& p = processor();
        juce::MemoryBlock contents;
        ASSERT_TRUE (presetFolder().getChildFile ("Keep.velmora").loadFileAsData (contents));
        EXPECT_EQ (contents, firstVersion);
        EXPECT_EQ (folderContents (presetFolder()).removeCharacters ("|"), "Keep.velmora") << "no copy is left behind";
        EXPECT_EQ (p.presetManager.getEntries().size(), 32u);
        EXPECT_EQ (currentName (p), "Keep");
        EXPECT_TRUE (p.presetManager.isModified()) << "the snapshot is still the first version";

        // Comes last because loading replaces the live gain of 77. The built-in presets take 0 to
        // 30, so 31 is Keep.
        ASSERT_TRUE (p.presetManager.load (31));
        EXPECT_EQ (plain (p, "gain"), 55.0f);
    }
};

TEST_F (PresetSaveFailure, AWriteCutShortLeavesTheOldFileWhole)
{
    const auto firstVersion = saveTheFirstVersion();
    // A preset of more than 100 bytes cannot fit under the 64-byte cap below, so the second save
    // has to hit it.
    ASSERT_GT (firstVersion.getSize(), 100u);

    bool saved = true;
    {
        const FileSizeCap cap (64);
        saved = processor().presetManager.saveUser ("Keep");
    }

    EXPECT_FALSE (saved);
    expectNothingChanged (firstVersion);
}

TEST_F (PresetSaveFailure, AFullFilesystemLeavesTheOldFileWhole)
{
    ASSERT_TRUE (presetFolder().createDirectory());

    // Needs the right to mount; a tmpfs of 16 pages is quick to fill.
    if (::mount ("tmpfs", presetFolder().getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small filesystem here";
    // Set only after the mount succeeded, so a skipped test unmounts nothing.
    mounted = presetFolder();

    const auto firstVersion = saveTheFirstVersion();

    const auto filler = presetFolder().getChildFile ("filler");
    {
        juce::FileOutputStream stream (filler);
        const std::vector<char> chunk (512, 'x');
        // Each chunk is flushed at once, since a write that only reaches the stream's buffer would
        // succeed on a full disk.
        while (stream.write (chunk.data(), chunk.size()) && ! stream.getStatus().failed())
            stream.flush();
    }

    const auto saved = processor().presetManager.saveUser ("Keep");
    filler.deleteFile();

    EXPECT_FALSE (saved);
    expectNothingChanged (firstVersion);
}
