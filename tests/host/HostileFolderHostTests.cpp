/*
 * Fills the preset folder of a temporary home with awkward entries, then starts a hosted instance
 * and restores a saved state, each step under a time limit. The base fixture's SetUp is held back
 * so that a test can fill the folder before the instance exists. The restored gain is what shows
 * that the state got through. On Windows both tests skip.
 */
#include "tests/host/HostFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TemporaryHome.h"

#include <chrono>
#include <cstdio>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#include <unistd.h>
#endif

// The helpers serve the Linux case only; Windows skips it.
#if ! JUCE_WINDOWS
namespace
{
    using velmora::test::HangGuard;

    constexpr std::chrono::seconds callLimit { 60 }; // a hang guard; each call takes well under a second

    // Wraps XML text in two layers: a small binary block with the text in it, then an outer XML
    // state holding that block as base64. The block is put together by hand, so the text reaches
    // the plug-in byte for byte and isn't reformatted by an XML writer.
    juce::MemoryBlock hostState (const std::string& text)
    {
        juce::MemoryOutputStream component;
        component.writeInt (0x21324356);
        // Counts the text alone, not the zero byte that follows it: ten characters give a length
        // of 10 in a block of 4 + 4 + 10 + 1 = 19 bytes.
        component.writeInt (static_cast<int> (text.size()));
        component.write (text.data(), text.size());
        component.writeByte (0);

        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (component.getMemoryBlock().toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (state, wrapped);
        return wrapped;
    }
} // namespace
#endif

// Files in the preset folder that are no files to read: a pipe, an endless
// device, tens of megabytes. Each new instance reads the folder while the
// host waits for it.
class HostileFolderThroughHost : public HostFixture
{
protected:
    // Leaves out HostFixture::SetUp on purpose. Each test calls it after filling the folder;
    // called from here, it would start the instance beside an empty one.
    void SetUp() override
    {
        ASSERT_TRUE (temporaryHome.enter ("velmora-hostile-home"));
        home = temporaryHome.folder;
    }

    // Reverses the order of the set-up: the base fixture is taken down while the temporary home is
    // still in place.
    void TearDown() override
    {
        HostFixture::TearDown();
        temporaryHome.leave();
    }

    velmora::test::TemporaryHome temporaryHome;
    juce::File home;
};

TEST_F (HostileFolderThroughHost, AnInstanceStartsAndRestoresPromptlyBesideFilesThatAreNoPresets)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the preset folder is shared on Windows";
#else
    const auto folder = home.getChildFile (".config/Quillbrook/Velmora/Presets");
    ASSERT_TRUE (folder.createDirectory());
    // Opening a pipe to read blocks until something opens it to write, and nothing here does, so a
    // plain open would hang.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.velmora").getFullPathName().toRawUTF8(), 0644), 0);
    // This device has no end, so a read up to the end of the file would not return.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("Zero.velmora"), true));
    {
        // The inner scope closes the stream, so the whole file is on disk before the instance
        // starts.
        juce::FileOutputStream huge (folder.getChildFile ("Huge.velmora"));
        const std::string chunk (1 << 20, ' ');
        // 18 is the length of the tag without its terminating zero. The tag is never closed: 30
        // chunks of 1 MiB of spaces follow it.
        huge.write ("<QuillbrookPreset>", 18);
        for (int i = 0; i < 30; ++i)
            huge.write (chunk.data(), chunk.size());
    }
    ASSERT_TRUE (folder.getChildFile ("Good.velmora").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QuillbrookPreset plugin=\"Velmora\" name=\"Good\" version=\"1\">\r\n"
                                                                       "  <PARAM id=\"gain\" value=\"70.0\"/>\r\n</QuillbrookPreset>\r\n"));

    {
        const HangGuard deadline ("creating an instance", callLimit);
        HostFixture::SetUp();
    }
    ASSERT_NE (plugin, nullptr);
    // Four entries lie in the folder, one of them a good preset, and the count is still 31: user
    // presets are not among the host's programs.
    EXPECT_EQ (plugin->getNumPrograms(), 31);

    // The restore reads the folder again and selects the good preset by name.
    const auto state = hostState ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters presetName=\"Good\" presetIsUser=\"1\">"
                                  "<PARAM id=\"gain\" value=\"70.0\"/></Parameters>");
    {
        const HangGuard deadline ("restoring a project", callLimit);
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }
    // The plug-in itself turns "70" into a normalised value, so the test needn't repeat the
    // parameter's range.
    EXPECT_NEAR (parameter ("gain").getValue(), parameter ("gain").getValueForText ("70"), 1.0e-4);

    EXPECT_TRUE (folder.getChildFile ("Pipe.velmora").exists());
    EXPECT_EQ (folder.getChildFile ("Huge.velmora").getSize(), 18 + (30 << 20)) << "left as it was";
#endif
}

TEST_F (HostileFolderThroughHost, AnInstanceStartsAndRestoresBesideTwentyThousandPresetsAndLargeFilesOfDistinctNames)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the preset folder is shared on Windows";
#else
    const auto folder = home.getChildFile (".config/Quillbrook/Velmora/Presets");
    ASSERT_TRUE (folder.createDirectory());
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE (folder.getChildFile ("Preset " + juce::String (i) + ".velmora")
                         .replaceWithText ("<QuillbrookPreset plugin=\"Velmora\" name=\"Preset " + juce::String (i) + "\" version=\"1\"><PARAM id=\"gain\" value=\"61.0\"/></QuillbrookPreset>"));

    // Each name new to the framework's global string pool.
    for (int f = 0; f < 15; ++f)
    {
        std::string text = "<QuillbrookPreset name=\"Large " + std::to_string (f) + "\">";
        // Stopping 64 bytes short leaves room for what is still to come: one last attribute of
        // about 15 bytes, "/>" and the 19-byte closing tag. The file stays just under 1 MiB.
        for (int e = 0; text.size() < (1u << 20) - 64; ++e)
        {
            text += "<p";
            // File, element and attribute numbers make up the name, as in f3e10a5, so no name
            // comes twice in the 15 files.
            for (int a = 0; a < 64 && text.size() < (1u << 20) - 64; ++a)
                text += " f" + std::to_string (f) + "e" + std::to_string (e) + "a" + std::to_string (a) + "=\"\"";
            text += "/>";
        }
        text += "</QuillbrookPreset>";
        ASSERT_TRUE (folder.getChildFile ("Large " + juce::String (f) + ".velmora").replaceWithData (text.data(), text.size()));
    }

    {
        const HangGuard deadline ("creating an instance", callLimit);
        HostFixture::SetUp();
    }
    ASSERT_NE (plugin, nullptr);

    for (const auto* name : { "Preset 19999", "Preset 0", "Large 3" })
    {
        SCOPED_TRACE (name);
        const auto state = hostState (std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters presetName=\"") + name + "\" presetIsUser=\"1\">"
                                                                                                                                    "<PARAM id=\"gain\" value=\"70.0\"/></Parameters>");
        {
            const HangGuard deadline ("restoring a project", callLimit);
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }
        // The numbered presets hold a gain of 61 and the state says 70, so this also shows that
        // the state's value wins over the file's.
        EXPECT_NEAR (parameter ("gain").getValue(), parameter ("gain").getValueForText ("70"), 1.0e-4);
        // Moves the gain away from 70; otherwise the next round would pass even if its restore did
        // nothing.
        parameter ("gain").setValueNotifyingHost (0.1f);
    }
#endif
}
