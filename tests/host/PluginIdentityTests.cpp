/*
 * Checks what a host learns about the plug-in. The first two tests work on the built bundle,
 * loading its binary directly and scanning it as a host does; the others question an instance that
 * HostFixture has made. They compare names, buses, layouts and parameters with fixed expectations,
 * so a change to one of these fails here before it upsets saved projects.
 */
#include "tests/host/HostFixture.h"
#include "tests/support/ExpectedParameters.h"

namespace
{
#if JUCE_WINDOWS
    // On Windows the built plug-in is already the DLL inside the bundle.
    juce::File binaryInside (const juce::File& dll) { return dll; }
    // VST 3 names the optional start and end functions differently on each platform;
    // GetPluginFactory is common to both lists.
    const char* const entryPoints[] = { "GetPluginFactory", "InitDll", "ExitDll" };
#else
    // On Linux the bundle is a folder and the library lies inside it, under a subfolder named for
    // the architecture. The path is fixed to x86_64.
    juce::File binaryInside (const juce::File& bundle)
    {
        return bundle.getChildFile ("Contents/x86_64-linux/Velmora.so");
    }
    const char* const entryPoints[] = { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
#endif
} // namespace

// Opens the library without JUCE's VST 3 hosting, so a missing export is reported by its symbol
// name and not just as a failed scan.
TEST (PluginModule, ExportsTheVst3EntryPoints)
{
    juce::DynamicLibrary module;
    ASSERT_TRUE (module.open (binaryInside (HostFixture::builtBundle()).getFullPathName()));

    for (auto* symbol : entryPoints)
        EXPECT_NE (module.getFunction (symbol), nullptr) << symbol;
}

TEST (PluginModule, FactoryDescribesOneDynamicsEffectFromQuillbrook)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, HostFixture::builtBundle().getFullPathName());

    // Must stop the test on a mismatch: getFirst gives a null pointer for an empty array, and the
    // next line dereferences it.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "Velmora");
    EXPECT_EQ (d.manufacturerName, "Quillbrook");
    EXPECT_EQ (d.category, "Fx|Dynamics");
    EXPECT_EQ (d.version, VELMORA_VERSION);
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 4); // stereo main plus stereo side-chain
    EXPECT_EQ (d.numOutputChannels, 2);
}

using HostedPlugin = HostFixture;

TEST_F (HostedPlugin, ReportsItsNameAndNoMidi)
{
    EXPECT_EQ (plugin->getName(), "Velmora");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_F (HostedPlugin, HasInputOutputAndSidechainBusesInStereo)
{
    // The counts are asserted first because getBus returns null for an index past the end, and its
    // result is dereferenced below.
    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");

    for (auto [isInput, index] : { std::pair { true, 0 }, std::pair { false, 0 }, std::pair { true, 1 } })
        EXPECT_EQ (plugin->getChannelLayoutOfBus (isInput, index), juce::AudioChannelSet::stereo());
}

// checkBusesLayoutSupported asks about a layout without applying it, so the cases don't depend on
// each other or on their order.
TEST_F (HostedPlugin, AcceptsAndRejectsLayoutsAsTheHostAsksForThem)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* what;
        Set main, mainOut, key;
        bool accepted;
    };

    // The accepted rows have the same mono or stereo set on main input and output, with a key that
    // is off, mono or stereo. Each refused row breaks one of these rules: the main buses differ,
    // the key has three channels, or the main is wider than stereo.
    const Case cases[] = {
        { "stereo, key disabled", Set::stereo(), Set::stereo(), Set::disabled(), true },
        { "stereo, mono key", Set::stereo(), Set::stereo(), Set::mono(), true },
        { "stereo, stereo key", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "mono, mono key", Set::mono(), Set::mono(), Set::mono(), true },
        { "mono, key disabled", Set::mono(), Set::mono(), Set::disabled(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::stereo(), false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::stereo(), false },
        { "three-channel key", Set::stereo(), Set::stereo(), Set::createLCR(), false },
        { "5.1 main", Set::create5point1(), Set::create5point1(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Position gives a bus its role: input 0 is the main signal and input 1 the key, as in the
        // bus test above.
        layout.inputBuses.add (c.main);
        layout.inputBuses.add (c.key);
        layout.outputBuses.add (c.mainOut);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

TEST_F (HostedPlugin, ShowsSevenParametersInOrderWithTheirNamesAndDefaults)
{
    const auto& expected = expectedParameters;

    // The wrapper adds its own bypass and program parameters after ours.
    const auto& all = plugin->getParameters();
    // A lower bound, since the hosted list is longer than the expected one. It also keeps the
    // index below in range.
    ASSERT_GE (all.size(), static_cast<int> (std::size (expected)));

    for (int i = 0; i < static_cast<int> (std::size (expected)); ++i)
    {
        // The parameter ID is asked of the hosted parameter class, hence the cast from the base
        // type in the list.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (all[i]);
        ASSERT_NE (hosted, nullptr);
        // The ID seen through the host is not the plug-in's own text ID, so the loader's
        // conversion is applied to the expected one first.
        EXPECT_EQ (hosted->getParameterID(), velmora::host::PluginLoader::hostedParameterId (expected[i].id));
        EXPECT_EQ (hosted->getName (100), expected[i].name);
        EXPECT_EQ (hosted->getCurrentValueAsText(), expected[i].defaultText) << expected[i].id;
        EXPECT_TRUE (hosted->isAutomatable());
    }
}

TEST_F (HostedPlugin, ConvertsTypedSwitchLabelsAndChoiceNamesInAnyCase)
{
    for (const auto& c : typedTextCases)
    {
        auto& p = parameter (c.id);
        // Goes the way of text typed in a host: text to normalised value, value to the parameter,
        // then back to the text shown. The cases share one instance, so each starts from the value
        // the last one left.
        p.setValueNotifyingHost (p.getValueForText (c.typed));
        EXPECT_EQ (p.getCurrentValueAsText(), c.shownAfter) << c.id << " <- '" << c.typed << "'";
    }
}
