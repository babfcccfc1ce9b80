/*
 * Feeds broken state blocks and preset files to the built plug-in, both in-process and through the
 * render tool, and checks that each call ends in time. A document's text travels through
 * velmoraBlock, which frames it as the component's own state, and hostState, which adds the host's
 * container, before setStateInformation gets it; componentText undoes both layers so that results
 * can be compared as text. In-process calls that might hang run under a HangGuard, and tool runs
 * have a time limit of their own. The temporary HOME must be entered, and the preset files
 * written, before createInstance loads the plug-in.
 */
#include "tests/host/HostFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/DamagedDocuments.h"

#include <chrono>
#include <cstdio>

namespace
{
    using velmora::test::HangGuard;

    constexpr std::chrono::seconds callLimit { 20 }; // each call takes milliseconds

    // Ends the test program when a call has not returned in time, naming it,
    // rather than holding the whole suite until ctest gives up on it.

    juce::MemoryBlock velmoraBlock (const std::string& text)
    {
        // The frame is built by hand in the layout that copyXmlToBinary uses: a marker word, the
        // text's byte count, the text and a closing zero. Going through XmlElement would only
        // allow well-formed text, and here the text must arrive damaged as it is.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // The hosting side's container around a component state, as it stores it.
    juce::MemoryBlock hostState (const juce::MemoryBlock& component)
    {
        // The component bytes travel as base64 text inside an XML element, so any byte of a
        // damaged document, zeros included, survives the outer container unchanged.
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (state, wrapped);
        return wrapped;
    }

    juce::String componentText (juce::AudioPluginInstance& instance)
    {
        // Reads the raw text instead of parsing it, so that tests can look for exact attributes
        // and compare two states character by character. A container that does not parse, or has
        // no component, leaves the block empty and gives an empty string.
        juce::MemoryBlock outer, component;
        instance.getStateInformation (outer);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (outer.getData(), static_cast<int> (outer.getSize())))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        // The marker and the length take 8 bytes, so with fewer than 9 there is no text to read.
        if (component.getSize() < 9)
            return {};

        // The declared length is capped by what is really there, so a wrong one cannot read past
        // the block. For 100 bytes of text the block holds 109: the smaller of 101 and 100 leaves
        // out the closing zero. Without the marker the length is 0 and the result is empty.
        const auto length = juce::ByteOrder::littleEndianInt (component.getData()) == 0x21324356
                                ? juce::jmin (component.getSize() - 8, static_cast<size_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4)))
                                : 0;
        return juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8, static_cast<int> (length));
    }

    // The most this process has held resident so far.
    long peakResidentKilobytes()
    {
        // VmHWM is the kernel's high-water mark, so it still shows memory that a call took and
        // gave back before returning. Where no such line can be read the result is 0, and a
        // difference of two readings is 0 as well.
        const auto status = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
        for (const auto& line : status)
            if (line.startsWith ("VmHWM:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return 0;
    }

    // The defaults describe a tool that never started or was killed: not finished, exit code -1,
    // no output. Check finished before trusting the other two.
    struct ToolRun
    {
        bool finished = false;
        int exitCode = -1;
        juce::String output;
    };

    // The render tool as a user runs it, stopped if it has not ended in time.
    ToolRun runRenderTool (const juce::StringArray& args)
    {
        juce::StringArray command { VELMORA_RENDER_TOOL };
        command.addArray (args);

        // Error output is collected along with standard output, so a failing exit code can be
        // reported with what the tool printed.
        juce::ChildProcess process;
        ToolRun run;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return run;

        // Its few lines of output fit the pipe, so it can end before they are read.
        run.finished = process.waitForProcessToFinish (static_cast<int> (callLimit.count()) * 1000);
        // The limit of 20 seconds is passed as 20000 milliseconds. A tool still running then is
        // killed, so that it does not outlive the test, and its output is not read, as that could
        // block.
        if (! run.finished)
        {
            process.kill();
            return run;
        }

        run.output = process.readAllProcessOutput();
        run.exitCode = static_cast<int> (process.getExitCode());
        return run;
    }
} // namespace

// An empty HOME of its own, set before the instance is created. Windows
// takes the preset folder from the shell, which all suites share there, so the
// tests that fill it run on Linux only.
class DamagedInputThroughHost : public HostFixture
{
protected:
    // Does not call the base SetUp, so plugin stays null until a test calls createInstance. That
    // leaves time to fill the preset folder first, and tests of the render tool need no instance
    // at all.
    void SetUp() override
    {
        ASSERT_TRUE (temporaryHome.enter ("velmora-damaged-home"));
        home = temporaryHome.folder;
    }

    // The instance goes before its HOME does. Without an instance the base call only resets a null
    // pointer.
    void TearDown() override
    {
        HostFixture::TearDown();
        temporaryHome.leave();
    }

    // The qualified call runs the loading step that SetUp above leaves out. A failed assertion in
    // there returns only from that function, so callers check plugin for null themselves before
    // using it.
    void createInstance()
    {
        const HangGuard deadline ("creating an instance", callLimit);
        HostFixture::SetUp();
    }

    juce::File presetFolder() const
    {
        return home.getChildFile (".config/Quillbrook/Velmora/Presets");
    }

    // Writes the bytes by count, so zeros or broken UTF-8 reach the file as they are. A failed
    // assertion ends this helper but not the test that called it.
    void writePresetFile (const juce::String& fileName, const std::string& bytes)
    {
        ASSERT_TRUE (presetFolder().createDirectory());
        ASSERT_TRUE (presetFolder().getChildFile (fileName).replaceWithData (bytes.data(), bytes.size()));
    }

    velmora::test::TemporaryHome temporaryHome;
    juce::File home;
};

TEST_F (DamagedInputThroughHost, EveryStateBlockReturnsPromptlyAndAnUnusableOneChangesNothing)
{
    createInstance();
    ASSERT_NE (plugin, nullptr);

    for (const auto& document : damagedDocuments ("Parameters"))
    {
        SCOPED_TRACE (document.what);
        // Each document starts from the same known state: program 12 with the link switched off. A
        // usable document must leave the link at 1.0, so a restore that did nothing would be
        // noticed.
        plugin->setCurrentProgram (12);
        parameter ("stereoLink").setValueNotifyingHost (0.0f);
        const auto before = componentText (*plugin);
        // The starting state must carry a preset name, so that the comparison for an unusable
        // document also shows that the name was kept.
        ASSERT_TRUE (before.contains ("presetName=\"Kick Smooth\"")) << before;

        const auto state = hostState (velmoraBlock (document.text));
        {
            const HangGuard deadline (std::string ("restoring ") + document.what, callLimit);
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }

        const auto after = componentText (*plugin);
        // A usable document is judged by one value, an unusable one by the whole saved text, which
        // must be the same to the last character.
        if (document.usable)
            EXPECT_TRUE (after.contains ("<PARAM id=\"stereoLink\" value=\"1.0\"/>")) << after;
        else
            EXPECT_EQ (after, before);
    }

    // Still a working instance.
    plugin->setCurrentProgram (7);
    EXPECT_TRUE (componentText (*plugin).contains ("presetName=\"Bass Glue\""));
}

TEST_F (DamagedInputThroughHost, EveryBlockThatRestoresSavesOneThatRestoresInANewInstanceWithoutAllocatingWhatItDeclares)
{
    createInstance();
    ASSERT_NE (plugin, nullptr);

    for (const auto& document : damagedDocuments ("Parameters"))
    {
        if (! document.usable)
            continue;

        SCOPED_TRACE (document.what);
        // Taken before the block is built, so the growth measured below covers building and
        // restoring it. The limit of 64 * 1024 kB is 64 MB, far below the two billion bytes that
        // an attribute may declare.
        const auto peakBefore = peakResidentKilobytes();
        const auto state = hostState (velmoraBlock (document.text));
        {
            const HangGuard deadline (std::string ("restoring ") + document.what, callLimit);
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }

        // Whatever it declares, no attribute costs more than the block holds.
        EXPECT_LT (peakResidentKilobytes() - peakBefore, 64 * 1024) << "kB";

        // A program load adds the preset's name and kind to what is saved next.
        plugin->setCurrentProgram (7);
        const auto saved = componentText (*plugin);
        ASSERT_TRUE (saved.contains ("presetName=\"Bass Glue\"")) << saved.substring (0, 200);
        // JUCE marks a binary attribute with the prefix base64: when it writes a property to XML.
        // Neither that nor U+FFFF, which XML 1.0 does not allow, may be carried over from the
        // restored block into the next save.
        EXPECT_FALSE (saved.contains ("base64:"));
        EXPECT_FALSE (saved.contains ("&#65535;"));

        juce::MemoryBlock outer;
        plugin->getStateInformation (outer);
        juce::String error;
        // A new instance has nothing left over from the first one, so equal text means that the
        // saved block alone carries the state.
        auto other = velmora::host::PluginLoader::load (builtBundle(), 48000.0, 512, error);
        ASSERT_NE (other, nullptr) << error;
        other->setStateInformation (outer.getData(), static_cast<int> (outer.getSize()));
        EXPECT_EQ (componentText (*other), saved);
    }
}

TEST_F (DamagedInputThroughHost, TheRenderToolRestoresStatesWithBinaryAttributesWithoutDying)
{
    // JUCE's base64 form puts the byte count before a dot. These two declare a negative count and
    // one of about 2 GB, with no data following either.
    for (const auto* declared : { "-1.", "2000000000." })
    {
        SCOPED_TRACE (declared);
        const auto file = home.getChildFile ("binary.state");
        const auto block = velmoraBlock (std::string ("<Parameters base64:x=\"") + declared + "\"><PARAM id=\"gain\" value=\"70.0\"/></Parameters>");
        // The file holds the component block without the host's container, unlike the states given
        // to setStateInformation.
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

        const auto run = runRenderTool ({ "--state", file.getFullPathName(), "--demo", home.getChildFile ("out.wav").getFullPathName() });
        ASSERT_TRUE (run.finished) << "still running after " << callLimit.count() << " s";
        EXPECT_EQ (run.exitCode, 0) << run.output;
    }
}

TEST_F (DamagedInputThroughHost, AnInstanceStartsPromptlyBesideDamagedPresetFilesAndRestoresTheGoodOne)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the preset folder is shared on Windows";
#endif
    // The files have to be in place before createInstance, because its time limit is meant to
    // cover a start with the damaged folder present.
    const auto documents = damagedDocuments ("QuillbrookPreset");
    for (size_t i = 0; i < documents.size(); ++i)
        writePresetFile ("Damaged " + juce::String (i) + ".velmora", documents[i].text);
    writePresetFile ("Good.velmora", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QuillbrookPreset plugin=\"Velmora\" name=\"Good\" version=\"1\">\r\n"
                                     "  <PARAM id=\"gain\" value=\"70.0\"/>\r\n</QuillbrookPreset>\r\n");

    createInstance();
    ASSERT_NE (plugin, nullptr);
    // The indices run from 0 to 30. None of the files adds a program, not even the good one.
    EXPECT_EQ (plugin->getNumPrograms(), 31);

    // A project that names the good user preset: the restore reads the whole
    // folder again, and the block's values come back.
    const std::string project = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters presetName=\"Good\" presetIsUser=\"1\">"
                                "<PARAM id=\"gain\" value=\"70.0\"/><PARAM id=\"stereoLink\" value=\"0.0\"/></Parameters>";
    const auto state = hostState (velmoraBlock (project));
    {
        const HangGuard deadline ("restoring beside damaged preset files", callLimit);
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    const auto text = componentText (*plugin);
    EXPECT_TRUE (text.contains ("<PARAM id=\"gain\" value=\"70.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("presetName=\"Good\" presetIsUser=\"1\"")) << text;

    // Program 7 moves gain from the restored 70.0 to 58.0, which shows that the instance still
    // takes changes after the restore.
    plugin->setCurrentProgram (7);
    EXPECT_TRUE (componentText (*plugin).contains ("<PARAM id=\"gain\" value=\"58.0\"/>"));
}

TEST_F (DamagedInputThroughHost, TheRenderToolEndsPromptlyOnDamagedStateFilesAndPresetFolders)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "the preset folder is shared on Windows";
#endif
    // Writes the block and returns its path, so the table below can name its files in place. All
    // of them are written while the table is built, before the first run.
    const auto stateFile = [this] (const char* name, const std::string& text)
    {
        const auto file = home.getChildFile (name);
        const auto block = velmoraBlock (text);
        file.replaceWithData (block.getData(), block.getSize());
        return file.getFullPathName();
    };

    struct Case
    {
        const char* what;
        juce::StringArray args;
        // The expected result: 0 where the tool should finish its render, 1 where it should refuse
        // the state.
        int exitCode;
    };

    const auto output = home.getChildFile ("out.wav").getFullPathName();
    // The nested state is taken by position, as entry 3 of damagedDocuments, so a change to the
    // order of that list changes what this case tests. The case with damaged preset files comes
    // last because those files stay in the folder once written.
    const Case cases[] = {
        { "a well-formed state with an instruction", { "--state", stateFile ("pi.state", "<Parameters><?x?>b</Parameters>"), "--demo", output }, 0 },
        { "a state cut inside a reference", { "--state", stateFile ("ref.state", "<Parameters>&#x"), "--demo", output }, 1 },
        { "a deeply nested state", { "--state", stateFile ("deep.state", damagedDocuments ("Parameters")[3].text), "--demo", output }, 1 },
        { "damaged preset files", { "--demo", output }, 0 },
    };

    const auto documents = damagedDocuments ("QuillbrookPreset");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Only the case without --state has two arguments, the others have four. A further case
        // with two arguments would get the damaged preset files as well.
        if (c.args.size() == 2)
            for (size_t i = 0; i < documents.size(); ++i)
                writePresetFile ("Damaged " + juce::String (i) + ".velmora", documents[i].text);

        const auto run = runRenderTool (c.args);
        ASSERT_TRUE (run.finished) << "still running after " << callLimit.count() << " s";
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    }
}
