/*
 * Checks that the plug-in's settings survive saving and restoring, both between hosted instances
 * and through the render tool's state files. In the hosted tests the host's state goes through
 * componentState, velmoraBlock and textOf, which peel off one layer each until the XML text is
 * left. The render tool's files hold that inner block directly, so those tests read them with
 * textOf alone. Hosted changes are queued, and asking for the state is what passes them on, so
 * some tests call componentState just for that effect.
 */
#include "tests/host/HostFixture.h"
#include "tests/support/TemporaryHome.h"
#include "tests/host/RenderToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace
{
    // Compared as a whole string, so the order of the parameters, the spacing and the number
    // format all count. Values are plain ones, such as 58.0 for gain, not normalised.
    const juce::String bassGlueText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters presetName=\"Bass Glue\" presetIsUser=\"0\">"
        "<PARAM id=\"gain\" value=\"58.0\"/><PARAM id=\"limit\" value=\"0.0\"/><PARAM id=\"meter\" value=\"0.0\"/>"
        "<PARAM id=\"peak\" value=\"50.0\"/><PARAM id=\"power\" value=\"1.0\"/><PARAM id=\"scExternal\" value=\"0.0\"/>"
        "<PARAM id=\"stereoLink\" value=\"1.0\"/></Parameters>";

    // What the plug-in's component hands the host, unwrapped from the hosting
    // side's own container.
    juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
    {
        // Comes back empty if the container can't be parsed or has no such child. velmoraBlock and
        // textOf then return empty results too, so the failure shows up in the test's own checks.
        juce::MemoryBlock outer, component;
        instance.getStateInformation (outer);

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (outer.getData(), static_cast<int> (outer.getSize())))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        return component;
    }

    // The plug-in's own block at the start of the component state: magic,
    // length L, L bytes of text, a zero byte.
    juce::MemoryBlock velmoraBlock (const juce::MemoryBlock& component)
    {
        // Nine bytes are the smallest possible block: 4 of magic, 4 of length and the closing
        // zero. The size is tested first, so the magic is read only when it is there.
        if (component.getSize() < 9 || juce::ByteOrder::littleEndianInt (component.getData()) != 0x21324356)
            return {};

        const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        if (length + 9 > component.getSize())
            return {};

        // A text of 100 bytes makes a block of 109. Whatever follows it in the component state is
        // left out, so blocks from two instances can be compared whole.
        return juce::MemoryBlock (component.getData(), length + 9);
    }

    // A missing file gives an empty block rather than an error.
    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // Skips the 8 header bytes and drops the closing zero, so a block of 109 bytes gives 100 bytes
    // of text. It checks neither the magic nor the stored length; callers do that where it
    // matters.
    juce::String textOf (const juce::MemoryBlock& block)
    {
        if (block.getSize() < 9)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
    }

} // namespace

// Each test with its own HOME, so the plug-in sees an empty preset folder.
class HostedState : public HostFixture
{
protected:
    // The temporary HOME has to be in place before the base set-up runs. If entering it fails, the
    // assertion ends the set-up and GoogleTest skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE (temporaryHome.enter ("velmora-host-home"));
        home = temporaryHome.folder;
        HostFixture::SetUp();
    }

    // Reverse order of SetUp: the base fixture is taken down while the temporary HOME is still
    // there.
    void TearDown() override
    {
        HostFixture::TearDown();
        temporaryHome.leave();
    }

    // Can return null. A fatal assertion isn't possible in a function that returns a value, so
    // callers assert on the result before using it.
    std::unique_ptr<juce::AudioPluginInstance> loadAnother()
    {
        juce::String error;
        auto another = velmora::host::PluginLoader::load (builtBundle(), 48000.0, 512, error);
        EXPECT_NE (another, nullptr) << error;
        return another;
    }

    // Normalised value. The -1 for an unknown id lies outside 0 to 1, so it can't be taken for a
    // real setting.
    float valueOf (juce::AudioPluginInstance& instance, const char* id)
    {
        auto* found = velmora::host::PluginLoader::findParameter (instance, id);
        return found != nullptr ? found->getValue() : -1.0f;
    }

    velmora::test::TemporaryHome temporaryHome;
    juce::File home;
};

TEST_F (HostedState, ProgramsAreTheThirtyOneFactoryPresets)
{
    ASSERT_EQ (plugin->getNumPrograms(), 31);
    EXPECT_EQ (plugin->getProgramName (0), "Init");
    EXPECT_EQ (plugin->getProgramName (7), "Bass Glue");
    EXPECT_EQ (plugin->getProgramName (29), "Tube Warmth Only");
    EXPECT_EQ (plugin->getProgramName (30), "Fader Rider");
}

TEST_F (HostedState, ComponentStateOfAFreshInstanceOnBassGlueCarriesTheDocumentedBlock)
{
    plugin->setCurrentProgram (7);
    const auto component = componentState (*plugin);
    const auto block = velmoraBlock (component);

    // Must be fatal: with an empty block, the index of the last byte below would wrap around.
    ASSERT_GT (block.getSize(), 9u) << "the component state starts with the plug-in's block";
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
    EXPECT_EQ (textOf (block), bassGlueText);
}

TEST_F (HostedState, ProgramSevenSetsBassGlueAndLeavesTheSwitchesAlone)
{
    // All five values differ from those in Bass Glue, so the check can tell what the preset
    // writes. Limit must go from 1 back to 0, while the other four must stay as set here; meter
    // 0.5 reads back as plain 1.0.
    parameter ("power").setValueNotifyingHost (0.0f);
    parameter ("meter").setValueNotifyingHost (0.5f); // "Output +4"
    parameter ("scExternal").setValueNotifyingHost (1.0f);
    parameter ("stereoLink").setValueNotifyingHost (0.0f);
    parameter ("limit").setValueNotifyingHost (1.0f);
    componentState (*plugin); // hands the queued changes to the plug-in

    plugin->setCurrentProgram (7);
    const auto text = textOf (velmoraBlock (componentState (*plugin)));

    // The plug-in's own state: what a restored project would get.
    for (const auto* expected : { "id=\"gain\" value=\"58.0\"", "id=\"peak\" value=\"50.0\"", "id=\"limit\" value=\"0.0\"",
                                  "id=\"power\" value=\"0.0\"", "id=\"meter\" value=\"1.0\"", "id=\"scExternal\" value=\"1.0\"",
                                  "id=\"stereoLink\" value=\"0.0\"", "presetName=\"Bass Glue\" presetIsUser=\"0\"" })
        EXPECT_TRUE (text.contains (expected)) << expected << " in " << text;

    EXPECT_EQ (plugin->getCurrentProgram(), 7);
}

TEST_F (HostedState, AFreshSaveRestoredIntoAFreshInstanceChangesNothing)
{
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto savedBlock = velmoraBlock (componentState (*plugin));
    // Without this, two empty blocks would compare equal at the end and the test would pass on
    // nothing.
    ASSERT_GT (savedBlock.getSize(), 9u);

    auto another = loadAnother();
    ASSERT_NE (another, nullptr);
    // The restore takes the host's whole container, not the plug-in's block cut out of it.
    another->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (const char* id : { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" })
        EXPECT_EQ (valueOf (*another, id), valueOf (*plugin, id)) << id;

    EXPECT_EQ (velmoraBlock (componentState (*another)), savedBlock);
    EXPECT_EQ (another->getCurrentProgram(), 0);
}

TEST_F (HostedState, ASavedSettingComesBackInAnotherInstance)
{
    plugin->setCurrentProgram (12); // Kick Smooth: peak 40, gain 50
    // Passes the program change on first, so that the three edits below land on top of the preset.
    componentState (*plugin);
    parameter ("gain").setValueNotifyingHost (0.635f);
    parameter ("meter").setValueNotifyingHost (1.0f);
    parameter ("stereoLink").setValueNotifyingHost (0.0f);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto savedBlock = velmoraBlock (componentState (*plugin));
    // Editing parameters after choosing a preset doesn't clear its name from the state.
    EXPECT_TRUE (textOf (savedBlock).contains ("presetName=\"Kick Smooth\"")) << textOf (savedBlock);

    auto another = loadAnother();
    ASSERT_NE (another, nullptr);
    another->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    // Gain, meter and stereoLink come from the edits. Peak comes from the preset, where plain 40
    // is 0.40 normalised.
    const std::pair<const char*, float> expected[] = { { "gain", 0.635f }, { "peak", 0.40f }, { "limit", 0.0f }, { "meter", 1.0f }, { "power", 1.0f }, { "scExternal", 0.0f }, { "stereoLink", 0.0f } };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (valueOf (*another, id), value, 1.0e-6f) << id;

    EXPECT_EQ (velmoraBlock (componentState (*another)), savedBlock);
}

//==============================================================================
class RenderState : public HostedState
{
protected:
    // Files go into the test's own temporary HOME, so tests don't find each other's output.
    juce::File file (const char* name) const
    {
        return home.getChildFile (name);
    }
    juce::String path (const char* name) const
    {
        return file (name).getFullPathName();
    }
};

TEST_F (RenderState, ASavedStateRendersTheSameAsTheSettingsThatMadeIt)
{
    // The settings are applied on top of the program: gain ends at 63 instead of the preset's 58.
    // They are plain values, as the saved text shows.
    const auto first = RenderToolProcess::run ({ "--program", "Bass Glue", "--set", "gain=63", "--set", "meter=2",
                                                 "--save-state", path ("first.state"), "--demo", path ("first.wav") });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    const auto saved = contentsOf (file ("first.state"));
    const auto text = textOf (saved);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (saved.getData()), 0x21324356u);
    EXPECT_TRUE (text.contains ("presetName=\"Bass Glue\"")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"gain\" value=\"63.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"meter\" value=\"2.0\"/>")) << text;

    const auto second = RenderToolProcess::run ({ "--state", path ("first.state"), "--save-state", path ("second.state"),
                                                  "--demo", path ("second.wav") });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    // Loading and saving again must give back the same bytes, preset name included.
    EXPECT_EQ (contentsOf (file ("second.state")), saved);
    EXPECT_EQ (second.output, first.output) << "same levels";

    // The WAV headers match too, so the files must be equal byte for byte.
    EXPECT_EQ (contentsOf (file ("second.wav")), contentsOf (file ("first.wav")));

    // A setting given along with a state file changes only that parameter; meter keeps the 2 from
    // the file.
    const auto tweaked = RenderToolProcess::run ({ "--state", path ("first.state"), "--set", "gain=40", "--save-state", path ("third.state"),
                                                   "--demo", path ("third.wav") });
    ASSERT_EQ (tweaked.exitCode, 0) << tweaked.output;
    EXPECT_TRUE (textOf (contentsOf (file ("third.state"))).contains ("<PARAM id=\"gain\" value=\"40.0\"/>"));
    EXPECT_TRUE (textOf (contentsOf (file ("third.state"))).contains ("<PARAM id=\"meter\" value=\"2.0\"/>"));
}

TEST_F (RenderState, RefusesAStateFileItCannotUseAndWritesNothing)
{
    // Shows that the tool can save and render here at all, and supplies the valid block that the
    // damaged ones are made from.
    ASSERT_EQ (RenderToolProcess::run ({ "--save-state", path ("good.state"), "--demo", path ("good.wav") }).exitCode, 0);
    const auto good = contentsOf (file ("good.state"));

    // Returns the path, so the table below can create each file in the row that uses it.
    const auto write = [this] (const char* name, const juce::MemoryBlock& data)
    {
        file (name).replaceWithData (data.getData(), data.getSize());
        return path (name);
    };

    // A block with correct magic, length and closing zero, whose XML root alone is wrong. The
    // length is counted after the replacement, because the new name is longer and the old length
    // would no longer fit.
    juce::MemoryOutputStream foreignRoot;
    {
        const auto text = textOf (good).replace ("Parameters", "QuillbrookPreset");
        foreignRoot.writeInt (0x21324356);
        foreignRoot.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
        foreignRoot << text;
        foreignRoot.writeByte (0);
    }

    struct Case
    {
        const char* what;
        juce::String stateFile;
        const char* messagePart;
    };

    // Without the magic, a file is "not a Velmora state block". With it but with bad contents, it
    // is "damaged": the truncated file keeps the full length in its header but only half of the
    // bytes.
    const Case cases[] = {
        { "missing", path ("none.state"), "state file not found" },
        { "a folder", home.getFullPathName(), "state file not found" },
        { "text", write ("text.state", juce::MemoryBlock ("gain=55", 7)), "not a Velmora state block" },
        { "empty", file ("empty.state").create() ? path ("empty.state") : juce::String(), "not a Velmora state block" },
        { "truncated", write ("cut.state", juce::MemoryBlock (good.getData(), good.getSize() / 2)), "damaged" },
        { "another root", write ("root.state", foreignRoot.getMemoryBlock()), "damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = RenderToolProcess::run ({ "--state", c.stateFile, "--save-state", path ("out.state"), "--demo", path ("out.wav") });
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains (c.messagePart)) << result.output;
        // The refusal is a single line, with no level figures after it.
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        // Each case uses the same two output names, so a file left behind by one would also fail
        // the cases after it.
        EXPECT_FALSE (file ("out.wav").exists());
        EXPECT_FALSE (file ("out.state").exists());
    }

    // State and audio aimed at one path is an error in the command line itself, with exit code 2
    // instead of the 1 for an unusable state file, and nothing is written.
    const auto clash = RenderToolProcess::run ({ "--save-state", path ("same.wav"), "--demo", path ("same.wav") });
    EXPECT_EQ (clash.exitCode, 2) << clash.output;
    EXPECT_FALSE (file ("same.wav").exists());
}
