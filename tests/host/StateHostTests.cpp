#include "tests/host/HostFixture.h"

#include <cstdlib>

namespace
{
    const juce::String bassGlueText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters presetName=\"Bass Glue\" presetIsUser=\"0\">"
        "<PARAM id=\"gain\" value=\"58.0\"/><PARAM id=\"limit\" value=\"0.0\"/><PARAM id=\"meter\" value=\"0.0\"/>"
        "<PARAM id=\"peak\" value=\"50.0\"/><PARAM id=\"power\" value=\"1.0\"/><PARAM id=\"scExternal\" value=\"0.0\"/>"
        "<PARAM id=\"stereoLink\" value=\"1.0\"/></Parameters>";

    // What the plug-in's component hands the host, unwrapped from the hosting
    // side's own container.
    juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
    {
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
        if (component.getSize() < 9 || juce::ByteOrder::littleEndianInt (component.getData()) != 0x21324356)
            return {};

        const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        if (length + 9 > component.getSize())
            return {};

        return juce::MemoryBlock (component.getData(), length + 9);
    }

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
    void SetUp() override
    {
       #if ! JUCE_WINDOWS // there the folder comes from the shell, not from HOME
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home = juce::File::createTempFile ("velmora-host-home");
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
       #endif
        HostFixture::SetUp();
    }

    void TearDown() override
    {
        HostFixture::TearDown();
       #if ! JUCE_WINDOWS
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
       #endif
    }

    std::unique_ptr<juce::AudioPluginInstance> loadAnother()
    {
        juce::String error;
        auto another = velmora::host::PluginLoader::load (builtBundle(), 48000.0, 512, error);
        EXPECT_NE (another, nullptr) << error;
        return another;
    }

    float valueOf (juce::AudioPluginInstance& instance, const char* id)
    {
        auto* found = velmora::host::PluginLoader::findParameter (instance, id);
        return found != nullptr ? found->getValue() : -1.0f;
    }

    juce::File home;
    juce::String previousHome;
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

    ASSERT_GT (block.getSize(), 9u) << "the component state starts with the plug-in's block";
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
    EXPECT_EQ (textOf (block), bassGlueText);
}

TEST_F (HostedState, ProgramSevenSetsBassGlueAndLeavesTheSwitchesAlone)
{
    parameter ("power").setValueNotifyingHost (0.0f);
    parameter ("meter").setValueNotifyingHost (0.5f); // "Output +4"
    parameter ("scExternal").setValueNotifyingHost (1.0f);
    parameter ("stereoLink").setValueNotifyingHost (0.0f);
    parameter ("limit").setValueNotifyingHost (1.0f);
    componentState (*plugin); // hands the queued changes to the plug-in

    plugin->setCurrentProgram (7);
    const auto text = textOf (velmoraBlock (componentState (*plugin)));

    // The host's own copies of the values are not refreshed by a program
    // change in this host, so the plug-in's state is what is checked.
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
    ASSERT_GT (savedBlock.getSize(), 9u);

    auto another = loadAnother();
    ASSERT_NE (another, nullptr);
    another->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (const char* id : { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" })
        EXPECT_EQ (valueOf (*another, id), valueOf (*plugin, id)) << id;

    EXPECT_EQ (velmoraBlock (componentState (*another)), savedBlock);
    EXPECT_EQ (another->getCurrentProgram(), 0);
}

TEST_F (HostedState, ASavedSettingComesBackInAnotherInstance)
{
    plugin->setCurrentProgram (12); // Kick Smooth: peak 40, gain 50
    componentState (*plugin);
    parameter ("gain").setValueNotifyingHost (0.635f);
    parameter ("meter").setValueNotifyingHost (1.0f);
    parameter ("stereoLink").setValueNotifyingHost (0.0f);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto savedBlock = velmoraBlock (componentState (*plugin));
    EXPECT_TRUE (textOf (savedBlock).contains ("presetName=\"Kick Smooth\"")) << textOf (savedBlock);

    auto another = loadAnother();
    ASSERT_NE (another, nullptr);
    another->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    const std::pair<const char*, float> expected[] = { { "gain", 0.635f }, { "peak", 0.40f }, { "limit", 0.0f }, { "meter", 1.0f },
                                                       { "power", 1.0f }, { "scExternal", 0.0f }, { "stereoLink", 0.0f } };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (valueOf (*another, id), value, 1.0e-6f) << id;

    EXPECT_EQ (velmoraBlock (componentState (*another)), savedBlock);
}
