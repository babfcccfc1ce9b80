#include "tests/host/HostFixture.h"
#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <map>

// After program changes and state restores, in any order and with blocks in between,
// the host's copy of every parameter equals the plug-in's own value.
namespace
{
    const char* const parameterIds[] = { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" };

    // The plug-in's own values, normalised, read from the state block its component hands the host.
    std::map<juce::String, float> pluginValues (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock outer, component;
        instance.getStateInformation (outer);

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (outer.getData(), static_cast<int> (outer.getSize())))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        std::map<juce::String, float> values;
        if (auto state = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize())))
        {
            for (auto* param : state->getChildWithTagNameIterator ("PARAM"))
            {
                const auto id = param->getStringAttribute ("id");
                const auto plain = static_cast<float> (param->getDoubleAttribute ("value"));
                values[id] = (id == "gain" || id == "peak") ? plain / 100.0f : id == "meter" ? plain / 2.0f
                                                                                             : plain;
            }
        }

        return values;
    }

    // What the plug-in makes of a normalised value a host holds: switches and the
    // meter choice snap, the knobs keep their 0.01 grid (below the tolerance here).
    float asThePluginTakesIt (const juce::String& id, float hostValue)
    {
        if (id == "meter")
            return std::round (hostValue * 2.0f) / 2.0f;
        if (id == "gain" || id == "peak")
            return hostValue;
        return hostValue >= 0.5f ? 1.0f : 0.0f;
    }

    juce::AudioProcessorParameter* programParameter (juce::AudioPluginInstance& instance)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == "Program")
                return parameter;
        return nullptr;
    }
} // namespace

class HostAgreement : public HostFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (temporaryHome.enter ("velmora-agreement-home"));
        home = temporaryHome.folder;
        HostFixture::SetUp();
    }

    void TearDown() override
    {
        HostFixture::TearDown();
        temporaryHome.leave();
    }

    // A few blocks, then the message loop, so that anything the plug-in queued for the
    // host has arrived.
    void settle()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 64);
        juce::MidiBuffer midi;
        for (int block = 0; block < 3; ++block)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    }

    void expectHostAgrees (const std::string& when)
    {
        const auto own = pluginValues (*plugin);
        ASSERT_EQ (own.size(), std::size (parameterIds)) << when;

        for (const auto* id : parameterIds)
            EXPECT_NEAR (asThePluginTakesIt (id, parameter (id).getValue()), own.at (id), 1.0e-4f) << id << " " << when;
    }

    velmora::test::TemporaryHome temporaryHome;
    juce::File home;
};

TEST_F (HostAgreement, HostSeesTheValuesOfEveryProgramAtOnce)
{
    for (int program : { 7, 27, 0, 30, 12 })
    {
        plugin->setCurrentProgram (program);
        expectHostAgrees ("right after program " + std::to_string (program));
        settle();
        expectHostAgrees ("blocks after program " + std::to_string (program));
    }

    EXPECT_NEAR (parameter ("gain").getValue(), 0.50f, 1.0e-4f) << "Kick Smooth";
    EXPECT_NEAR (parameter ("peak").getValue(), 0.40f, 1.0e-4f) << "Kick Smooth";
}

TEST_F (HostAgreement, ARestoreStaysRestoredWhateverCameBeforeIt)
{
    // Sequences a host may send: program changes through the host's program
    // parameter or the program call, values set by the host, restores, blocks.
    enum Step
    {
        program,     // setCurrentProgram (Kick Smooth)
        hostProgram, // the host's program parameter to "Limit Hard"
        randomise,   // every host parameter, the program one included, to a random value
        restore,     // the state saved at the start
        blocks
    };

    const std::vector<std::vector<Step>> sequences = {
        { randomise, restore, blocks },
        { hostProgram, restore, blocks },
        { program, restore, blocks },
        { program, blocks, restore, blocks },
        { restore, program, blocks, restore },
        { randomise, blocks, randomise, restore, restore, blocks },
        { hostProgram, randomise, restore },
    };

    juce::Random random (0x359e151);

    for (size_t s = 0; s < sequences.size(); ++s)
    {
        SCOPED_TRACE ("sequence " + std::to_string (s));
        parameter ("gain").setValueNotifyingHost (0.3f);
        parameter ("stereoLink").setValueNotifyingHost (0.0f);
        settle();

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto savedValues = pluginValues (*plugin);
        bool lastWasRestore = false;

        for (const auto step : sequences[s])
        {
            switch (step)
            {
            case program:
                plugin->setCurrentProgram (12);
                break;
            case hostProgram:
                programParameter (*plugin)->setValueNotifyingHost (27.0f / 30.0f);
                break;
            case randomise:
                for (auto* hosted : plugin->getParameters())
                    if (hosted->isAutomatable() && hosted->getName (64) != "Bypass")
                        hosted->setValueNotifyingHost (random.nextFloat());
                break;
            case restore:
                plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
                break;
            case blocks:
                settle();
                break;
            }

            lastWasRestore = step == restore || (lastWasRestore && step == blocks);
            expectHostAgrees ("after step " + std::to_string (static_cast<int> (step)));
        }

        settle();
        expectHostAgrees ("at the end");

        if (lastWasRestore)
        {
            for (const auto* id : parameterIds)
                EXPECT_NEAR (pluginValues (*plugin).at (id), savedValues.at (id), 1.0e-4f) << id << " restored";
        }
    }
}
