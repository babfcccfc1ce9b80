/*
 * Fills the preset folder with files that cannot be loaded, or makes the folder itself unusable,
 * and checks that listing, loading, saving and restoring still end and leave good data alone.
 * hostileFiles describes the bad files, writeHostileFiles puts them on disk, and goodPreset
 * supplies valid ones to find among them. A processor built afterwards reads the folder, so files
 * have to be in place before it is constructed. Calls that might block or run for very long sit in
 * a scope with a HangGuard.
 */
#include "tests/presets/PresetFixture.h"
#include "tests/support/HangGuard.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using velmora::test::HangGuard;

    std::string repeated (const std::string& piece, size_t times)
    {
        std::string result;
        result.reserve (piece.size() * times);
        for (size_t i = 0; i < times; ++i)
            result += piece;
        return result;
    }

    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::string randomBytes (size_t size, juce::int64 seed)
    {
        juce::Random random (seed);
        std::string result (size, '\0');
        for (auto& byte : result)
            byte = static_cast<char> (random.nextInt (256));
        return result;
    }

    // Stops inside the root element's opening tag, after a space. Whoever appends to it adds
    // further attributes and has to close the tag and the element, unless a broken document is
    // wanted.
    const std::string rootStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuillbrookPreset plugin=\"Velmora\" ";

    // Files nothing can load. Each is written under its own name; "make"
    // builds it at a path, for the kinds plain bytes cannot give.
    struct HostileFile
    {
        const char* what;
        std::string bytes;
        // Takes precedence over bytes: when it is set, writeHostileFiles calls it for every copy
        // and ignores bytes.
        std::function<void (const juce::File&)> make = {};
    };

    // Unlike the framework's file write, keeps a file of no bytes.
    void writeRaw (const juce::File& file, const std::string& bytes)
    {
        // O_TRUNC lets the same call replace an existing preset. A failed ASSERT here leaves only
        // this function, so the calling test carries on with the failure recorded.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0) << file.getFullPathName();
        EXPECT_EQ (::write (fd, bytes.data(), bytes.size()), static_cast<ssize_t> (bytes.size()));
        ::close (fd);
    }

    // Returns the kinds in the same order on each call, 27 in all, so the size of the list can be
    // used for expected counts. Only the dangling link uses scratch, and it needs that folder to
    // hold nothing called "nowhere".
    std::vector<HostileFile> hostileFiles (const juce::File& scratch)
    {
        std::vector<HostileFile> files;
        files.push_back ({ "empty", "" });
        files.push_back ({ "binary", randomBytes (64 * 1024, 7) });
        files.push_back ({ "zeros", std::string (4096, '\0') });
        files.push_back ({ "invalid UTF-8 in the name", rootStart + "name=\"\xff\xfe\xc3\x28\" version=\"1\"/>" });
        files.push_back ({ "overlong UTF-8", rootStart + "name=\"\xc0\xaf\xe0\x80\xaf\"/>" });
        files.push_back ({ "a lone surrogate", rootStart + "name=\"\xed\xa0\x80\"/>" });
        files.push_back ({ "a UTF-16 mark and an odd byte", "\xff\xfe<\0Q\0x" });
        files.push_back ({ "a UTF-16 mark alone", "\xfe\xff" });
        // Each entity is ten references to the one before. "a" is 10 characters, a1 is 100, and
        // a11 would be 10^12, so a parser that expands the name in full runs out of memory or
        // time.
        files.push_back ({ "entity expansion",
                           "<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY a \"aaaaaaaaaa\">" + []
                               {
                                   std::string declarations;
                                   for (int i = 1; i < 12; ++i)
                                       declarations += "<!ENTITY a" + std::to_string (i) + " \"" + repeated ("&a" + (i == 1 ? std::string() : std::to_string (i - 1)) + ";", 10) + "\">";
                                   return declarations;
                               }() +
                               "]><QuillbrookPreset name=\"&a11;\"><PARAM id=\"gain\" value=\"90\"/></QuillbrookPreset>" });
        files.push_back ({ "an external entity", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><QuillbrookPreset name=\"&x;\"/>" });
        files.push_back ({ "an undeclared entity", rootStart + "name=\"&lol;\"/>" });
        // The 100000 elements are never closed, so this one is also malformed. The next entry
        // nests 2000 deep and is well formed, so bad syntax is no reason to refuse it.
        files.push_back ({ "deep nesting", "<QuillbrookPreset>" + repeated ("<a>", 100000) });
        files.push_back ({ "deep nesting, closed", "<QuillbrookPreset>" + repeated ("<a>", 2000) + repeated ("</a>", 2000) + "</QuillbrookPreset>" });
        // The names run from a0 to a19999 with no repeats. A parser that compares each new
        // attribute with all earlier ones makes about 200 million comparisons here.
        files.push_back ({ "many attributes", rootStart + []
                                                  {
                                                      std::string attributes;
                                                      for (int i = 0; i < 20000; ++i)
                                                          attributes += "a" + std::to_string (i) + "=\"1\" ";
                                                      return attributes;
                                                  }() +
                                                  "/>" });
        files.push_back ({ "many elements", rootStart + "name=\"Many\">" + repeated ("<PARAM id=\"gain\" value=\"90\"/>", 30000) + "</QuillbrookPreset>" });
        // Holding back 200 bytes leaves room for the markup and keeps the file under the limit of
        // 1 << 20 bytes. Its size therefore cannot get it refused, and the parser has to cope with
        // the missing end.
        files.push_back ({ "a huge attribute value, never closed", rootStart + "junk=\"" + std::string ((1 << 20) - 200, 'x') });
        files.push_back ({ "a huge comment, never closed", "<QuillbrookPreset><!--" + std::string ((1 << 20) - 200, 'c') });
        files.push_back ({ "a duplicate attribute", rootStart + "name=\"A\" name=\"B\"/>" });
        files.push_back ({ "a document that stops in a character reference", rootStart + "name=\"&#x" });
        // The spaces alone fill the limit, so the markup around them takes the file over it. The
        // document is otherwise well formed.
        files.push_back ({ "just over the size limit", rootStart + "name=\"Big\">" + std::string (1 << 20, ' ') + "</QuillbrookPreset>" });
        files.push_back ({ "tens of megabytes", rootStart + "name=\"Huge\">" + std::string (30 << 20, ' ') + "</QuillbrookPreset>" });
        // Opening a pipe for reading normally blocks until something opens it for writing, and
        // nothing here does.
        files.push_back ({ "a named pipe", "", [] (const juce::File& f)
                           { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); } });
        // Reading this to its end never finishes, and a device reports no useful size beforehand,
        // so a check of the file size alone does not catch it.
        files.push_back ({ "a link to an endless device", "", [] (const juce::File& f)
                           { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); } });
        files.push_back ({ "a link to a random device", "", [] (const juce::File& f)
                           { ASSERT_TRUE (juce::File ("/dev/urandom").createSymbolicLink (f, true)); } });
        files.push_back ({ "a dangling link", "", [scratch] (const juce::File& f)
                           { ASSERT_TRUE (scratch.getChildFile ("nowhere").createSymbolicLink (f, true)); } });
        // The target is the bare file name, which is resolved in the link's own folder and so
        // leads back to the link.
        files.push_back ({ "a link to itself", "", [] (const juce::File& f)
                           { ASSERT_EQ (::symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); } });
        // The folder gets the preset extension like everything else. It is the one kind that must
        // not appear in the list, which the expected counts allow for.
        files.push_back ({ "a folder", "", [] (const juce::File& f)
                           { ASSERT_TRUE (f.createDirectory()); } });
        return files;
    }

    // Both arguments go into the markup unescaped, so they must not contain quotes, ampersands or
    // angle brackets. The gain is text, such as "61.0", and is written exactly as passed.
    std::string goodPreset (const std::string& name, const std::string& gain)
    {
        return rootStart + "name=\"" + name + "\" version=\"1\">\r\n  <PARAM id=\"gain\" value=\"" + gain + "\"/>\r\n</QuillbrookPreset>\r\n";
    }
} // namespace

class HostileFolder : public PresetFixture
{
protected:
    void TearDown() override
    {
        // A failed ASSERT can end a test while its small filesystem is still mounted. It has to go
        // before the base class tears down, because a mount point cannot be removed while in use.
        if (mounted != juce::File())
            ::umount (mounted.getFullPathName().toRawUTF8());
        PresetFixture::TearDown();
    }

    juce::File scratch() const
    {
        return home.getChildFile ("scratch");
    }

    // Writes the hostile files into the preset folder, each "copies" times.
    juce::Array<juce::File> writeHostileFiles (int copies)
    {
        juce::Array<juce::File> written;
        scratch().createDirectory();
        presetFolder().createDirectory();

        // Copies of plain files are hard links, which keeps tens of
        // megabytes tens of megabytes on disk.
        int number = 0;
        // The number runs on across kinds and copies, so no two files share a name. With 12 copies
        // the first kind takes 0 to 11 and the second 12 to 23.
        for (const auto& hostile : hostileFiles (scratch()))
        {
            juce::File first;
            for (int copy = 0; copy < copies; ++copy)
            {
                const auto file = presetFolder().getChildFile ("hostile " + juce::String (number++) + ".velmora");
                // Kinds with a make function are built afresh for each copy, since a pipe, link or
                // folder belongs to its own path. Only plain files are hard linked, to the copy
                // written first.
                if (hostile.make)
                    hostile.make (file);
                else if (copy == 0)
                    writeRaw (file, hostile.bytes);
                else
                    EXPECT_EQ (::link (first.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

                if (copy == 0)
                    first = file;
                written.add (file);
            }
        }

        return written;
    }

    // Looks up by file rather than by shown name, which comes from inside the file and need not be
    // unique. Gives -1 when the file is not listed, so a caller's check for at least 31 rules out
    // both a missing entry and a factory preset.
    int indexOf (VelmoraAudioProcessor& p, const juce::File& file)
    {
        const auto& entries = p.presetManager.getEntries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].file == file)
                return static_cast<int> (i);

        return -1;
    }

    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // The folder a filesystem is mounted on at the moment, or an empty File when there is none.
    // TearDown relies on it, so it has to be set right after mounting and cleared right after
    // unmounting.
    juce::File mounted;
};

TEST_F (HostileFolder, EveryGoodPresetListsAndLoadsAmongHostileFiles)
{
    scratch().createDirectory();
    // Needed for its size alone, because writeHostileFiles builds a list of its own.
    const auto hostile = hostileFiles (scratch());
    writeHostileFiles (1);

    // A file name that is not UTF-8 at all.
    const auto rawName = presetFolder().getFullPathName().toStdString() + "/\xff\xfe bad name.velmora";
    {
        // The name goes to the system as raw bytes, without passing through a juce::String on the
        // way.
        const auto fd = ::open (rawName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        const auto text = goodPreset ("Bad Name", "61.0");
        ASSERT_EQ (::write (fd, text.data(), text.size()), static_cast<ssize_t> (text.size()));
        ::close (fd);
    }

    const std::vector<std::pair<std::string, float>> good { { "Alpha", 21.0f }, { "Bravo", 42.0f }, { "Charlie", 63.0f } };
    std::vector<std::pair<juce::File, juce::MemoryBlock>> goodFiles;
    for (const auto& [name, gain] : good)
    {
        // One decimal turns 21.0f into "21.0". The three gains differ, so each load below shows
        // whose values arrived.
        const auto file = writePreset (juce::String (name) + ".velmora", goodPreset (name, juce::String (gain, 1).toStdString()));
        goodFiles.emplace_back (file, contentsOf (file));
    }

    std::unique_ptr<VelmoraAudioProcessor> p;
    {
        const HangGuard guard ("constructing a processor over a hostile preset folder");
        p = makeProcessor();
    }

    const auto& entries = p->presetManager.getEntries();
    // The sum is 31 + 3 + 27 = 61. The file with the broken name adds one entry that neither list
    // holds, and the folder among the hostile kinds takes one away, so the two cancel out.
    EXPECT_EQ (entries.size(), 31u + goodFiles.size() + hostile.size()) << names (*p).joinIntoString ("|").substring (0, 2000)
                                                                        << "\nevery file is listed, the one with a broken name included; the folder is not";

    for (size_t i = 0; i < good.size(); ++i)
    {
        SCOPED_TRACE (good[i].first);
        const auto index = indexOf (*p, goodFiles[i].first);
        ASSERT_GE (index, 31);
        EXPECT_EQ (entries[static_cast<size_t> (index)].name, juce::String (good[i].first));

        const HangGuard guard ("loading " + good[i].first);
        ASSERT_TRUE (p->presetManager.load (index));
        EXPECT_EQ (plain (*p, "gain"), good[i].second);
        EXPECT_EQ (currentName (*p), juce::String (good[i].first));
    }

    // Every hostile entry is refused and changes nothing.
    const auto current = p->presetManager.getCurrentIndex();
    // Charlie was loaded last, so its index and its gain of 63 must survive every refusal. The
    // loop starts after the factory presets and passes over the good files and the one with the
    // broken name.
    for (size_t i = 31; i < entries.size(); ++i)
    {
        // A copy, not a reference, so the name used in the messages stays valid even if a load
        // were to rebuild the list.
        const auto entry = entries[i];
        if (! entry.file.getFileName().startsWith ("hostile"))
            continue;

        SCOPED_TRACE (entry.file.getFileName());
        const HangGuard guard ("loading " + entry.file.getFileName().toStdString());
        HostNotifications log;
        p->addListener (&log);
        EXPECT_FALSE (p->presetManager.load (static_cast<int> (i)));
        // The log lives for one pass only, so it has to be unregistered before the pass ends, or
        // the processor would keep a pointer to a destroyed listener.
        p->removeListener (&log);
        EXPECT_EQ (log.events.size(), 0u);
        EXPECT_EQ (p->presetManager.getCurrentIndex(), current);
        EXPECT_EQ (plain (*p, "gain"), good.back().second);
    }

    {
        const HangGuard guard ("loading the file whose name is not UTF-8");
        for (size_t i = 31; i < entries.size(); ++i)
            if (entries[i].file.getFileName().contains ("bad name"))
                p->presetManager.load (static_cast<int> (i)); // either way, as long as it returns
    }

    for (const auto& [file, contents] : goodFiles)
        EXPECT_EQ (contentsOf (file), contents) << file.getFileName() << " is left as it was";
}

// The name of the current preset travels in the project; one taken whole from
// a file the size of the file limit would make the project's own state too
// large to restore, and the project would come back with nothing restored.
TEST_F (HostileFolder, AnOverlongNameInAFileStillLeavesARestorableProject)
{
    // The markup around the name takes about 150 bytes, so holding back 200 keeps the file just
    // within the limit. It must be accepted there, or the length of the name would never be put to
    // the test.
    const auto longName = std::string ((1 << 20) - 200, 'n');
    const auto file = writePreset ("Long.velmora", goodPreset (longName, "88.0"));
    ASSERT_LE (file.getSize(), 1 << 20);

    auto& p = processor();
    const auto index = indexOf (p, file);
    ASSERT_GE (index, 31);
    EXPECT_TRUE (p.presetManager.getEntries()[static_cast<size_t> (index)].name.startsWith ("nnnn"));
    // The name is already shortened in the list, to 4096 characters at most, so whatever copies it
    // from there stays small.
    EXPECT_LE (p.presetManager.getEntries()[static_cast<size_t> (index)].name.length(), 4096);

    ASSERT_TRUE (p.presetManager.load (index));
    // An edit made after the load, so the restore has to bring back the parameter values as they
    // stand and not merely load the preset again.
    setPlain (p, "peak", 12.0f);

    juce::MemoryBlock state;
    p.getStateInformation (state);

    VelmoraAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (plain (restored, "gain"), 88.0f);
    EXPECT_EQ (plain (restored, "peak"), 12.0f);
    EXPECT_EQ (restored.presetManager.getCurrentIndex(), index);
}

TEST_F (HostileFolder, AnOverlongTypedNameSavesAPresetThatStaysSelectedAndRestorable)
{
    auto& p = processor();
    setPlain (p, "gain", 66.0f);
    // Over a million characters, far beyond the 255 bytes common Linux filesystems allow in a file
    // name. The save must still succeed, so the name has to be shortened on the way.
    ASSERT_TRUE (p.presetManager.saveUser (juce::String::repeatedString ("m", 1 << 20)));
    ASSERT_EQ (p.presetManager.getEntries().size(), 32u);
    EXPECT_EQ (p.presetManager.getCurrentIndex(), 31);
    // The current name must be the shortened one from the list. If the typed name were kept, the
    // current preset and its entry would disagree, and a project saved with it would be as
    // oversized as in the test above.
    EXPECT_EQ (currentName (p), p.presetManager.getEntries()[31].name);
    EXPECT_TRUE (currentName (p).startsWith ("mmmm"));

    juce::MemoryBlock state;
    p.getStateInformation (state);
    VelmoraAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (plain (restored, "gain"), 66.0f);
    EXPECT_EQ (restored.presetManager.getCurrentIndex(), 31);
    EXPECT_FALSE (restored.presetManager.isModified());
}

// The folder a preset was listed from can change before it is loaded.
TEST_F (HostileFolder, AFileThatChangesAfterTheRefreshLoadsAsItIsNow)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> change;
        bool loads;
        // When the load is refused this is 40, the gain the new processor starts with, since
        // nothing else sets it here.
        float gain; // after the load
    };

    // The cut at 60 characters falls inside the root element's opening tag, before the name. The
    // oversized replacement is well formed, so it is only its 20 MiB that gets it refused.
    const std::vector<Case> cases {
        { "deleted", [] (const juce::File& f)
          { ASSERT_TRUE (f.deleteFile()); },
          false, 40.0f },
        { "cut short", [] (const juce::File& f)
          { writeRaw (f, goodPreset ("Changing", "70.0").substr (0, 60)); },
          false, 40.0f },
        { "replaced by a pipe", [] (const juce::File& f)
          { ASSERT_TRUE (f.deleteFile()); ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); },
          false, 40.0f },
        { "replaced by a folder", [] (const juce::File& f)
          { ASSERT_TRUE (f.deleteFile()); ASSERT_TRUE (f.createDirectory()); },
          false, 40.0f },
        { "replaced by tens of megabytes", [] (const juce::File& f)
          { writeRaw (f, rootStart + "name=\"Changing\">" + std::string (20 << 20, ' ') + "</QuillbrookPreset>"); },
          false, 40.0f },
        { "replaced by another preset", [] (const juce::File& f)
          { writeRaw (f, goodPreset ("Other", "33.0")); },
          true, 33.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The file holds a gain of 70 when it is listed, and no case expects 70 afterwards.
        // Contents remembered from the listing would therefore show up as a wrong gain.
        const auto file = writePreset ("Changing.velmora", goodPreset ("Changing", "70.0"));
        auto p = makeProcessor();
        const auto index = indexOf (*p, file);
        // The only user preset, so it comes straight after the 31 factory ones. This holds as long
        // as each pass removes what it left behind.
        ASSERT_EQ (index, 31);

        c.change (file);

        const HangGuard guard (std::string ("loading a file ") + c.what);
        EXPECT_EQ (p->presetManager.load (index), c.loads);
        EXPECT_EQ (plain (*p, "gain"), c.gain);
        EXPECT_EQ (p->presetManager.getCurrentIndex(), c.loads ? index : 0);

        p.reset();
        // By now the path may hold a file, a pipe, a folder or nothing, and a recursive delete
        // deals with a folder as well.
        file.deleteRecursively();
    }
}

// A folder that cannot be written to: saving and deleting report failure, the
// presets already there stay whole and still load.
TEST_F (HostileFolder, AnUnwritableFolderReportsFailureAndKeepsItsPresets)
{
    enum Kind
    {
        folderIsAFile,
        parentIsAFile,
        readOnly,
        full
    };

    struct Case
    {
        const char* what;
        Kind kind;
        bool hasPreset; // a preset was saved there before
    };

    const std::vector<Case> cases {
        { "the folder is a file", folderIsAFile, false },
        { "a parent of the folder is a file", parentIsAFile, false },
        { "the folder is read-only", readOnly, true },
        { "the folder's filesystem is full", full, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto config = home.getChildFile (".config");
        // Every case starts from an empty configuration folder. The mount of the case before must
        // be gone by now, or its mount point could not be deleted.
        config.deleteRecursively();
        ASSERT_TRUE (config.createDirectory());

        juce::MemoryBlock firstVersion;
        const auto keep = presetFolder().getChildFile ("Keep.velmora");

        if (c.kind == folderIsAFile)
        {
            // Only the parent is created, which leaves the folder's own path free for the file.
            ASSERT_TRUE (presetFolder().getParentDirectory().createDirectory());
            writeRaw (presetFolder(), goodPreset ("Not a folder", "50.0"));
        }
        else if (c.kind == parentIsAFile)
        {
            writeRaw (config.getChildFile ("Quillbrook"), "a file where a folder belongs");
        }
        else
        {
            ASSERT_TRUE (presetFolder().createDirectory());
            // Mounting needs privileges the test run may not have, in which case this case is
            // skipped and the loop goes on. The size of 64k lets the filler below use up the space
            // quickly.
            if (::mount ("tmpfs", presetFolder().getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
            {
                std::printf ("[  SKIPPED ] %s: cannot mount a small filesystem here\n", c.what);
                continue;
            }
            // Recorded before any ASSERT that could leave the test, so TearDown knows what to
            // unmount.
            mounted = presetFolder();

            // The preset is saved while the folder still accepts writes. Its gain of 55 and its
            // exact bytes are what the failed saves below must not disturb.
            auto writer = makeProcessor();
            setPlain (*writer, "gain", 55.0f);
            ASSERT_TRUE (writer->presetManager.saveUser ("Keep"));
            firstVersion = contentsOf (keep);

            if (c.kind == readOnly)
            {
                // A remount changes the flags of the mounted filesystem and keeps its files, so
                // "Keep" is still there but can no longer be changed.
                ASSERT_EQ (::mount ("tmpfs", presetFolder().getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
            }
            else
            {
                // Flushing after each chunk sends it to the filesystem at once, so the failure
                // shows in the status as soon as no space is left and the loop ends.
                juce::FileOutputStream filler (presetFolder().getChildFile ("filler"));
                const std::vector<char> chunk (512, 'x');
                while (filler.write (chunk.data(), chunk.size()) && ! filler.getStatus().failed())
                    filler.flush();
            }
        }

        // Taken after the filler and before the processor under test exists, so anything its
        // failed saves leave in the folder shows up as a difference.
        const auto before = folderContents (presetFolder());
        auto p = makeProcessor();
        const auto listed = p->presetManager.getEntries().size();
        EXPECT_EQ (listed, c.hasPreset ? 32u : 31u);

        // 77 differs from the stored 55, so a save that got through to "Keep" would be noticed
        // when it is loaded again.
        setPlain (*p, "gain", 77.0f);
        EXPECT_FALSE (p->presetManager.saveUser ("Keep"));
        EXPECT_FALSE (p->presetManager.saveUser ("Another"));
        EXPECT_EQ (p->presetManager.getEntries().size(), listed);
        EXPECT_EQ (currentName (*p), "Init");

        if (c.hasPreset)
        {
            // Deleting is tried on the read-only folder only. A full filesystem can still remove
            // files, and the checks that follow need the preset to be there.
            if (c.kind == readOnly)
            {
                EXPECT_FALSE (p->presetManager.deleteUser (31));
            }

            EXPECT_EQ (contentsOf (keep), firstVersion);
            ASSERT_TRUE (p->presetManager.load (31));
            EXPECT_EQ (plain (*p, "gain"), 55.0f);
        }

        if (c.kind == folderIsAFile)
        {
            EXPECT_EQ (contentsOf (presetFolder()).toString(), juce::String (goodPreset ("Not a folder", "50.0")));
        }

        EXPECT_EQ (folderContents (presetFolder()), before) << "no copy is left behind";

        // The processor goes first, because an unmount fails while anything in the filesystem is
        // still open.
        p.reset();
        if (mounted != juce::File())
        {
            ::umount (mounted.getFullPathName().toRawUTF8());
            mounted = juce::File();
        }
    }
}

// Hundreds of hostile files, the slowest kinds to read many times over: the
// catalogue still comes back, in a time printed for the record.
TEST_F (HostileFolder, HundredsOfHostileFilesStillRefresh)
{
    // 27 kinds with 12 copies each make 324 entries on disk, 12 of them folders.
    const auto written = writeHostileFiles (12);
    const auto good = writePreset ("Good.velmora", goodPreset ("Good", "64.0"));

    std::unique_ptr<VelmoraAudioProcessor> p;
    {
        // Allows 240 seconds in place of the guard's default, as the large files are all met 12
        // times.
        const HangGuard guard ("constructing a processor over " + std::to_string (written.size()) + " hostile files", std::chrono::seconds (240));
        p = makeProcessor();
    }

    double worst = 0.0;
    // Three rounds, of which the slowest is printed. The time itself is not asserted, so only the
    // guard sets a limit.
    for (int round = 0; round < 3; ++round)
    {
        const HangGuard guard ("refreshing " + std::to_string (written.size()) + " hostile files", std::chrono::seconds (240));
        const auto start = std::chrono::steady_clock::now();
        p->presetManager.refresh();
        worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    std::printf ("refresh of %d hostile files and 1 preset: worst %.3f s of 3\n", written.size(), worst);
    // 31 factory presets, the good one and 324 - 12 = 312 hostile files give 344 entries.
    EXPECT_EQ (p->presetManager.getEntries().size(), 32u + static_cast<size_t> (written.size()) - 12u) << "the 12 folders are not listed";
    const auto index = indexOf (*p, good);
    ASSERT_GE (index, 31);
    ASSERT_TRUE (p->presetManager.load (index));
    EXPECT_EQ (plain (*p, "gain"), 64.0f);
}

TEST_F (HostileFolder, TwentyThousandPresetsAreListedInOrderAndEachLoadsAfterARestore)
{
    constexpr int count = 20000;
    // The file is called "Take" and the preset inside it "Shown", so a listed name reveals where
    // it was read from. The gain is the number modulo 100, which gives 45 for 12345.
    for (int i = 0; i < count; ++i)
        writePreset ("Take " + juce::String (i) + ".velmora", goodPreset ("Shown " + std::to_string (i), std::to_string (i % 100) + ".0"));

    auto p = makeProcessor();
    const auto& entries = p->presetManager.getEntries();
    ASSERT_EQ (entries.size(), 31u + count);
    EXPECT_EQ (entries[31].name, "Shown 0");
    // Plain text order would put "Take 10" straight after "Take 1", at 31 + 2. Counting digits as
    // numbers puts it at 31 + 10, and the lookup of 12345 below depends on that.
    EXPECT_EQ (entries[31 + 10].name, "Shown 10") << "natural order of the file names";
    EXPECT_EQ (entries.back().name, "Shown 19999");

    // A project naming one of them selects it, and it still loads.
    juce::MemoryBlock saved;
    // An empty state must leave the processor usable, since the real state is restored into the
    // same one.
    p->setStateInformation (nullptr, 0);
    // The preset is loaded in a second processor over the same folder. The first never loads it,
    // so its selection and gain can only come from the restored state.
    auto other = makeProcessor();
    ASSERT_TRUE (other->presetManager.load (31 + 12345));
    other->getStateInformation (saved);
    p->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (p->presetManager.getCurrentIndex(), 31 + 12345);
    EXPECT_EQ (currentName (*p), "Shown 12345");
    EXPECT_EQ (plain (*p, "gain"), 45.0f);
    EXPECT_FALSE (p->presetManager.isModified());
}
