/*
 * Puts obstacles in place of the preset folder or inside it, then checks that the catalogue still
 * works and that refused calls leave files and selection as they were. Each test arranges the disk
 * before building a processor, since construction already reads the folder. Catalogue calls that
 * might block run on a second thread under a time bound, while the test thread keeps dispatching
 * messages.
 */
#include "tests/presets/PresetFixture.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A preset folder that is not what it should be, or holds files no preset
// editor wrote: the catalogue still lists, nothing hangs, failures come back as
// false, and no preset already there is lost or cut.
namespace
{
    // Its gain of 61 differs from the default of 40, so a load that really happened can be told
    // from one that did nothing.
    const juce::String goodPreset = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<QuillbrookPreset plugin=\"Velmora\" name=\"Keep\" version=\"1\">"
                                    "<PARAM id=\"gain\" value=\"61.0\"/><PARAM id=\"peak\" value=\"44.0\"/>"
                                    "<PARAM id=\"limit\" value=\"0.0\"/></QuillbrookPreset>\n";

    // How long the message thread may spend refreshing a hostile folder.
    constexpr std::chrono::seconds refreshBound { 10 };

    // A file that cannot be read gives an empty block, so comparing with the original bytes also
    // fails if the file has vanished.
    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }
} // namespace

class PresetFolderFaults : public PresetFixture
{
protected:
    void TearDown() override
    {
        // The mount must go before the base class deletes the home directory around it. MNT_DETACH
        // detaches it even if something still has a file open there, and the shared processor is
        // still alive at this point.
        if (mounted)
            ::umount2 (presetFolder().getFullPathName().toRawUTF8(), MNT_DETACH);
        PresetFixture::TearDown();
    }

    // Runs a catalogue call on another thread and fails, instead of hanging, if it
    // does not return within the bound; returns the seconds it took.
    double timed (const std::function<void()>& call, const std::function<void()>& unblock = {})
    {
        const auto start = std::chrono::steady_clock::now();
        // The async policy forces a real thread. A deferred call would run inside get() on this
        // thread, where the bound could not interrupt it.
        auto result = std::async (std::launch::async, call);

        // The message thread keeps dispatching meanwhile, as a host's does.
        while (result.wait_for (std::chrono::milliseconds (5)) != std::future_status::ready && std::chrono::steady_clock::now() - start < refreshBound)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        // The loop ends either because the call finished or because the bound passed, so the state
        // is asked once more without waiting.
        if (result.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        {
            // A non-fatal failure lets the function go on to release the call and collect its
            // thread.
            ADD_FAILURE() << "the call did not return within " << refreshBound.count() << " s";
            if (unblock)
                unblock();
        }

        // Waits for the call to end even after a timeout, because it uses the caller's locals by
        // reference, and rethrows an exception it threw. Without an unblock function this takes as
        // long as the call does.
        result.get();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // Set only after a mount has succeeded, so that TearDown does not try to unmount an ordinary
    // folder.
    bool mounted = false;
};

TEST_F (PresetFolderFaults, AFolderThatIsAFileOrCannotBeMadeListsTheFactoryPresetsAndRefusesSaves)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& folder)> arrange;
    };

    const Case cases[] = {
        { "the folder is a file", [] (const juce::File& folder)
          {
              // The parent is made a real directory so that the preset folder's own path is the
              // one thing in the way.
              folder.getParentDirectory().createDirectory();
              folder.replaceWithText ("not a folder");
          } },
        { "the folder is missing and its parent is a file", [] (const juce::File& folder)
          {
              // Here the blocker sits one level higher: the grandparent is made a directory and
              // the parent becomes a plain file.
              folder.getParentDirectory().deleteRecursively();
              folder.getParentDirectory().getParentDirectory().createDirectory();
              folder.getParentDirectory().replaceWithText ("in the way");
          } },
        { "the folder is missing", [] (const juce::File& folder)
          { folder.deleteRecursively(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The shared processor is dropped so that the call to processor() below builds a new one,
        // which meets the folder as this case arranged it.
        main.reset();
        presetFolder().getParentDirectory().deleteRecursively();
        c.arrange (presetFolder());
        // True only for the folder that is merely missing; it decides whether the save succeeds
        // and the catalogue grows from 31 to 32 entries.
        const bool creatable = ! presetFolder().getParentDirectory().existsAsFile() && ! presetFolder().existsAsFile();

        auto& p = processor();
        EXPECT_EQ (p.presetManager.getEntries().size(), 31u);
        EXPECT_TRUE (p.presetManager.load (7));
        EXPECT_EQ (currentName (p), "Bass Glue");

        // Saving makes the folder where it can; elsewhere it fails and keeps the blocker.
        EXPECT_EQ (p.presetManager.saveUser ("Mine"), creatable);
        EXPECT_EQ (p.presetManager.getEntries().size(), creatable ? 32u : 31u);
        EXPECT_EQ (currentName (p), creatable ? "Mine" : "Bass Glue");
        // Index 0 is a factory preset, which must be refused whether or not the folder can be
        // written.
        EXPECT_FALSE (p.presetManager.deleteUser (0));
        if (! creatable)
        {
            EXPECT_TRUE (presetFolder().existsAsFile() || presetFolder().getParentDirectory().existsAsFile());
        }
    }
}

TEST_F (PresetFolderFaults, AReadOnlyFolderRefusesEveryChangeAndKeepsItsPresets)
{
    // Root writes through file modes, so the folder becomes a read-only mount.
    ASSERT_TRUE (presetFolder().createDirectory());
    // Mounting needs privileges that many environments do not grant, so the test is skipped there
    // rather than failed.
    if (::mount ("velmora-presets", presetFolder().getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a small file system is not allowed here: " << std::strerror (errno);
    mounted = true;

    const auto keep = writePreset ("Keep.velmora", goodPreset);
    const auto original = contentsOf (keep);
    ASSERT_EQ (::mount ("velmora-presets", presetFolder().getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
        << std::strerror (errno);

    // Built after the remount, so this instance knows the folder only in its read-only state.
    auto& p = processor();
    ASSERT_EQ (p.presetManager.getEntries().size(), 32u);
    ASSERT_TRUE (p.presetManager.load (31));
    // Moves gain from the loaded 61 to 20, so the preset counts as modified. The final check
    // relies on this: a refused save must not take the new value as its reference.
    setPlain (p, "gain", 20.0f);

    EXPECT_FALSE (p.presetManager.saveUser ("Keep")) << "over the old one";
    EXPECT_FALSE (p.presetManager.saveUser ("New"));
    EXPECT_FALSE (p.presetManager.deleteUser (31));

    EXPECT_EQ (contentsOf (keep), original);
    EXPECT_EQ (folderContents (presetFolder()), "Keep.velmora");
    EXPECT_EQ (p.presetManager.getEntries().size(), 32u);
    EXPECT_EQ (currentName (p), "Keep");
    EXPECT_TRUE (p.presetManager.isModified());
}

TEST_F (PresetFolderFaults, HugeBinaryAndSpecialFilesListWithinTheBoundAndLoadNothing)
{
    ASSERT_TRUE (presetFolder().createDirectory());
    const auto keep = writePreset ("Keep.velmora", goodPreset);
    const auto original = contentsOf (keep);

    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (14);
    const auto bytes = [&random] (size_t size, bool text)
    {
        juce::MemoryBlock block (size);
        auto* data = static_cast<unsigned char*> (block.getData());
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<unsigned char> (text ? 'a' + random.nextInt (26) : random.nextInt (256));
        return block;
    };

    // Tens of megabytes: a preset's text padded out, random bytes, and text with a zero in it.
    juce::MemoryOutputStream padded;
    // The root and parameters are those of a valid preset and only the 40 MiB of trailing spaces
    // differ, yet the loop below expects the load to be refused.
    padded << goodPreset.replace ("Keep", "Padded");
    padded << juce::String::repeatedString (" ", 40 * 1024 * 1024);
    presetFolder().getChildFile ("Padded.velmora").replaceWithData (padded.getData(), padded.getDataSize());
    const auto noise = bytes (30 * 1024 * 1024, false);
    presetFolder().getChildFile ("Noise.velmora").replaceWithData (noise.getData(), noise.getSize());
    auto zeroed = bytes (1000, true);
    // The zero sits in the middle, so code that treats the data as a C string would see only the
    // first 500 characters.
    static_cast<char*> (zeroed.getData())[500] = 0;
    presetFolder().getChildFile ("Zeroed.velmora").replaceWithData (zeroed.getData(), zeroed.getSize());
    const char latin1[] = "<QuillbrookPreset name=\"Caf\xe9\"/>"; // not UTF-8
    // Leaves out the array's terminating zero, which would otherwise become part of the file.
    presetFolder().getChildFile ("Latin1.velmora").replaceWithData (latin1, sizeof (latin1) - 1);

    // Not files at all: a folder, a dangling link, a device and a pipe no one writes to.
    presetFolder().getChildFile ("Folder.velmora").createDirectory();
    presetFolder().getChildFile ("Dangling.velmora").createSymbolicLink (home.getChildFile ("gone"), true);
    // Reading /dev/zero never reaches an end, so code that reads until the end of the file would
    // not return.
    presetFolder().getChildFile ("Device.velmora").createSymbolicLink (juce::File ("/dev/zero"), true);
    const auto pipe = presetFolder().getChildFile ("Pipe.velmora");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto unblockPipe = [&pipe]
    {
        // Opening the write end releases a reader stuck in open(), and closing it gives that
        // reader an end of file. With O_NONBLOCK the open fails at once if no reader is there, so
        // this helper cannot hang itself.
        const int writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
    };

    std::unique_ptr<VelmoraAudioProcessor> p;
    const auto construction = timed ([&]
                                     { p = makeProcessor(); },
                                     unblockPipe);
    ASSERT_NE (p, nullptr);
    const auto refresh = timed ([&]
                                { p->presetManager.refresh(); },
                                unblockPipe);
    std::printf ("[ figures  ] a new instance over the hostile folder: %.3f s, a refresh: %.3f s\n", construction, refresh);

    const auto& entries = p->presetManager.getEntries();
    // Entries from 31 on come from the folder. The loop takes whichever ones were listed and
    // expects only the intact preset to load.
    for (size_t i = 31; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        SCOPED_TRACE (entry.file.getFileName());
        const bool usable = entry.file == keep;
        double took = 0.0;
        bool loaded = false;
        took = timed ([&]
                      { loaded = p->presetManager.load (static_cast<int> (i)); },
                      unblockPipe);

        EXPECT_EQ (loaded, usable);
        // Stricter than the 10 second bound, which is there only to stop a hang.
        EXPECT_LT (took, 2.0);
        EXPECT_TRUE (std::isfinite (plain (*p, "gain")));
    }

    // Dangling, Device and Folder sort before Keep, so finding Keep in the first user slot also
    // shows that none of them was listed.
    ASSERT_TRUE (p->presetManager.load (31));
    EXPECT_EQ (currentName (*p), "Keep");
    EXPECT_EQ (plain (*p, "gain"), 61.0f);
    EXPECT_EQ (contentsOf (keep), original);
}
