/*
 * Drives the loaded plug-in through layout changes, restarts, odd block sizes and rates, bypass,
 * restores, automation and many instances at once. Most blocks go through processOne, which is
 * handed the fixture's buffer, random source and check, and a text saying where the test stands.
 * Where audio has to run beside the test, an AudioThread processes the plug-in and keeps a check
 * of its own, which is taken over after stop(). Each test ends in expectClean, so a fault is
 * reported there and does not cut the run short.
 */
#include "tests/host/HostFixture.h"
#include "tests/host/HostedAudio.h"
#include "tests/support/TemporaryHome.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

// What hosts do to a plug-in beyond a single render, through the built bundle. Whatever
// happens, every output sample stays finite, is never subnormal and stays within a sane
// bound of the input.
namespace
{
    using velmora::test::AudioThread;
    using velmora::test::fillWithMaterial;
    using velmora::test::OutputCheck;
    using velmora::test::processOne;

    using Layout = juce::AudioProcessor::BusesLayout;

    // The main set serves as input and output alike, and the key is always the second input bus. A
    // disabled key stays in the list without channels, so bus index 1 can still be asked for.
    Layout layoutOf (const juce::AudioChannelSet& main, const juce::AudioChannelSet& key)
    {
        Layout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (key);
        layout.outputBuses.add (main);
        return layout;
    }

    // Looking them up by id leaves out the Program and Bypass parameters, which the host also
    // lists. A sweep over these therefore changes neither the program nor the bypass. The pointers
    // belong to the plug-in and must not be used after it is gone.
    std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> own;
        for (const auto* id : { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" })
            own.push_back (velmora::host::PluginLoader::findParameter (plugin, id));
        return own;
    }

    // Goes by the displayed name, of which at most 64 characters are asked for. The first match
    // wins, and no match gives null, which callers have to check.
    juce::AudioProcessorParameter* hostParameterNamed (juce::AudioPluginInstance& plugin, const char* name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;
        return nullptr;
    }

    // Returns the base64 text without decoding it, since equal text already means equal bytes.
    // Anything else in the host's container stays out of the comparison. A container that does not
    // parse gives an empty string, so a caller must rule that out before it compares two results.
    juce::String componentStateOf (const juce::MemoryBlock& hostState)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
            if (auto* child = xml->getChildByName ("IComponent"))
                return child->getAllSubText();
        return {};
    }

    // Tests run on the message thread, so what the plug-in or its host wrapper posts there is
    // delivered only while this loop runs.
    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
} // namespace

// Every test gets a fresh fixture, and so a new instance, an empty check and a random source that
// starts from the same seed.
class HostStress : public HostFixture
{
protected:
    // HOME is switched before the load, so that the plug-in starts with the empty temporary
    // folder. TearDown goes the other way round.
    void SetUp() override
    {
        ASSERT_TRUE (temporaryHome.enter ("velmora-stress-home"));
        home = temporaryHome.folder;
        HostFixture::SetUp();
    }

    void TearDown() override
    {
        HostFixture::TearDown();
        temporaryHome.leave();
        std::printf ("[ figures  ] %d blocks checked\n", check.blocks);
    }

    // The block count guards against a test that passes because nothing was checked.
    void expectClean()
    {
        EXPECT_GT (check.blocks, 0);
        EXPECT_TRUE (check.firstFault.isEmpty()) << check.firstFault;
    }

    velmora::test::TemporaryHome temporaryHome;
    juce::File home;
    // A fixed seed gives the same sizes, layouts and values in each run, so a fault can be
    // reproduced. Only the test's own thread may draw from it, as juce::Random is not made for
    // sharing.
    juce::Random random { 0x5eed };
    juce::AudioBuffer<float> buffer;
    OutputCheck check;
};

TEST_F (HostStress, BusArrangementsChangeBetweenBlocksIncludingTheSideChain)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    const Layout layouts[] = {
        layoutOf (stereo, stereo),
        layoutOf (stereo, off),
        layoutOf (stereo, mono),
        layoutOf (mono, mono),
        layoutOf (mono, off),
        layoutOf (mono, stereo),
    };

    // Layouts are drawn at random, so the same one may follow itself, and a change may touch the
    // main buses, the key or both.
    for (int change = 0; change < 36; ++change)
    {
        const auto& layout = layouts[random.nextInt (static_cast<int> (std::size (layouts)))];
        const auto where = "main " + layout.getMainInputChannelSet().getDescription() + ", key " + layout.getChannelSet (true, 1).getDescription();

        // The order matters: buses may be rearranged only while the plug-in is not active, and
        // prepareToPlay must follow so that it is set up for the new channels before the next
        // block.
        plugin->releaseResources();
        ASSERT_TRUE (plugin->setBusesLayout (layout)) << where;
        plugin->prepareToPlay (48000.0, 1024);

        // The two switches are drawn without regard to the layout, so an external key is also
        // asked for with the key bus off, and the stereo link with a mono signal.
        parameter ("scExternal").setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
        parameter ("stereoLink").setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);

        // nextInt (1024) gives 0 to 1023, so sizes run from 1 to 1024 and stay within what was
        // prepared.
        for (int block = 0; block < 8; ++block)
            processOne (*plugin, buffer, 1 + random.nextInt (1024), random, check, where);
    }

    // The host's own switches: every bus on, then only the main ones.
    plugin->releaseResources();
    plugin->enableAllBuses();
    plugin->prepareToPlay (44100.0, 512);
    processOne (*plugin, buffer, 512, random, check, "all buses");
    plugin->releaseResources();
    plugin->disableNonMainBuses();
    plugin->prepareToPlay (44100.0, 512);
    processOne (*plugin, buffer, 512, random, check, "main buses only");

    expectClean();
}

TEST_F (HostStress, ActivationAndProcessingCyclesKeepTheOutputClean)
{
    for (int cycle = 0; cycle < 60; ++cycle)
    {
        const auto where = "cycle " + juce::String (cycle);

        // Three kinds of restart take turns, 20 times each in 60 cycles. Cycle 0 prepares for 48
        // kHz and 256, cycle 1 resets at that setting, cycle 2 goes to 96 kHz and 512, and cycle 3
        // returns. Blocks of 256 fit both settings.
        if (cycle % 3 == 0)
        {
            plugin->releaseResources();
            plugin->prepareToPlay (48000.0, 256);
        }
        else if (cycle % 3 == 1)
        {
            plugin->reset(); // processing off and on, deactivated and activated
        }
        else
        {
            plugin->prepareToPlay (96000.0, 512); // again, without a release
        }

        for (int block = 0; block < 3; ++block)
            processOne (*plugin, buffer, 256, random, check, where);
    }

    expectClean();
}

TEST_F (HostStress, BlockSizesFromZeroToEightThousandChangeFromBlockToBlock)
{
    plugin->releaseResources();
    // Prepared once for the largest block. The sizes below then vary without another
    // prepareToPlay.
    plugin->prepareToPlay (48000.0, 8192);

    // Mostly powers of two and their neighbours, where code that works in fixed chunks has its
    // remainders. The zeros come first, twice in a row and right before a block of one sample.
    const int sizes[] = { 0, 1, 2, 3, 16, 17, 31, 32, 33, 63, 64, 65, 127, 511, 512, 513, 1000, 4095, 4096, 8191, 8192, 0, 0, 1 };
    for (const int size : sizes)
        processOne (*plugin, buffer, size, random, check, "block of " + juce::String (size));

    for (int block = 0; block < 200; ++block)
    {
        // About one block in five is empty on purpose. The others run from 0 to 8192, as the bound
        // of nextInt is not included.
        const int size = random.nextInt (5) == 0 ? 0 : random.nextInt (8193);
        processOne (*plugin, buffer, size, random, check, "block of " + juce::String (size));
    }

    expectClean();
}

TEST_F (HostStress, SampleRatesFromEightToThreeHundredEightyFourKilohertzPreparedMidStream)
{
    const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

    for (int round = 0; round < 2; ++round)
    {
        for (const double rate : rates)
        {
            const auto where = juce::String (rate) + " Hz";
            // The first round releases before each new rate, the second leaves that out, so both
            // ways of changing the rate are covered for every step in the list.
            if (round == 0)
                plugin->releaseResources();
            plugin->prepareToPlay (rate, 2048); // in round two, straight from processing

            for (int block = 0; block < 10; ++block)
                processOne (*plugin, buffer, 1 + random.nextInt (2048), random, check, where);
        }
    }

    // Rates no host should report: each keeps the one before.
    const double unusable[] = { std::numeric_limits<double>::infinity(), 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1.0e300 };
    // Besides infinity, zero, a negative rate and NaN there is 1.0e300, which is finite and
    // positive, so a test for those two properties alone would let it through.
    for (const double rate : unusable)
    {
        plugin->releaseResources();
        plugin->prepareToPlay (rate, 512);
        for (int block = 0; block < 4; ++block)
            processOne (*plugin, buffer, 512, random, check, "reported rate " + juce::String (rate));
    }

    expectClean();
}

TEST_F (HostStress, HostBypassPassesTheInputAndComesBackClean)
{
    auto* bypass = hostParameterNamed (*plugin, "Bypass");
    ASSERT_NE (bypass, nullptr);

    for (int round = 0; round < 4; ++round)
    {
        bypass->setValueNotifyingHost (1.0f);
        for (int block = 0; block < 6; ++block)
        {
            const int size = 1 + random.nextInt (1024);
            // processBlock works in place, so the buffer needs as many channels as the larger of
            // the two sides.
            juce::AudioBuffer<float> input (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), size);
            fillWithMaterial (input, size, random, 0.8f);
            // The plug-in overwrites buffer, so input keeps the samples to compare with. The
            // comparison is exact: a bypass that scaled or delayed the signal by even one sample
            // would fail.
            buffer.makeCopyOf (input);
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);

            // The first bypassed block carries the change; from the next one the input passes.
            for (int channel = 0; block > 0 && channel < plugin->getTotalNumOutputChannels(); ++channel)
                for (int i = 0; i < size; ++i)
                    ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i)) << "bypassed, channel " << channel;
        }

        // Processing resumes on a plug-in that has just sat out several blocks, and the blocks
        // that follow go through the usual check.
        bypass->setValueNotifyingHost (0.0f);
        for (int block = 0; block < 6; ++block)
            processOne (*plugin, buffer, 1 + random.nextInt (1024), random, check, "after bypass");
    }

    expectClean();
}

TEST_F (HostStress, ProgramChangesAndStateRestoresWhileAudioRuns)
{
    plugin->prepareToPlay (48000.0, 1024);

    // States to restore: factory programs with the switches moved.
    std::vector<juce::MemoryBlock> states;
    // With 31 programs this takes 0, 3, 6 and so on up to 30, which makes 11 states. The stereo
    // link alternates between them: on for program 0, off for 3, on for 6.
    for (int program = 0; program < plugin->getNumPrograms(); program += 3)
    {
        plugin->setCurrentProgram (program);
        parameter ("meter").setValueNotifyingHost (static_cast<float> (program % 3) / 2.0f);
        parameter ("stereoLink").setValueNotifyingHost (program % 2 == 0 ? 1.0f : 0.0f);
        states.emplace_back();
        plugin->getStateInformation (states.back());
    }

    // The host still holds its copies of the last program's values for the next block. Were
    // that block to start before the first restore and end after it, it would bring them
    // back over the restored ones; so they go now, as after every program change below.
    processOne (*plugin, buffer, 64, random, check, "before the audio thread");

    int restores = 0, programChanges = 0;
    {
        AudioThread audio (*plugin, 7);

        for (int step = 0; step < 300; ++step)
        {
            if (random.nextBool())
            {
                plugin->setCurrentProgram (random.nextInt (plugin->getNumPrograms()));
                ++programChanges;

                // The host hands its copies of the new values to the processor with the next
                // block; a restore racing that block would lose to the host's own values.
                const int blocks = audio.blocksDone.load();
                // Two blocks, because one may already be under way when the count is read. If it
                // reads 10 during the eleventh block, 11 only ends that block, while 12 ends one
                // that began after the change. The wait needs the audio thread to be running, so
                // it cannot be moved behind stop().
                while (audio.blocksDone.load() < blocks + 2)
                    std::this_thread::yield();
            }
            else
            {
                const auto& state = states[static_cast<size_t> (random.nextInt (static_cast<int> (states.size())))];
                plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                ++restores;

                // What the host reads back is what it restored, audio or not.
                juce::MemoryBlock readBack;
                plugin->getStateInformation (readBack);
                // Two containers that both failed to parse would compare as equal, so the saved
                // one must not be empty.
                ASSERT_FALSE (componentStateOf (state).isEmpty());
                EXPECT_EQ (componentStateOf (readBack), componentStateOf (state)) << "step " << step;
            }

            // The message loop runs only now and then, so most steps follow each other with
            // messages still waiting.
            if (step % 10 == 0)
                pumpMessages (2);
        }

        // The thread is stopped before its figures are read, so they no longer change. They are
        // added to the fixture's check, which already holds the block processed before the thread
        // began, and an earlier fault is kept over a later one.
        audio.stop();
        check.blocks += audio.check.blocks;
        if (check.firstFault.isEmpty())
            check.firstFault = audio.check.firstFault;
    }

    std::printf ("[ figures  ] %d restores and %d program changes while processing\n", restores, programChanges);
    expectClean();
}

TEST_F (HostStress, ParametersChangedFromABackgroundThreadWhileAudioRuns)
{
    plugin->prepareToPlay (44100.0, 1024);
    // Collected before the threads start, so the automation thread only reads the list.
    const auto own = ownParameters (*plugin);

    {
        AudioThread audio (*plugin, 11);
        std::atomic<bool> done { false };

        // The thread has a random source of its own and uses the list and the flag by reference.
        // Both outlive it, because it is joined before this scope ends.
        std::thread automation ([&]
                                {
                                    juce::Random r (3);
                                    for (int change = 0; change < 4000; ++change)
                                        own[static_cast<size_t> (r.nextInt (static_cast<int> (own.size())))]->setValueNotifyingHost (r.nextFloat());
                                    done = true; });

        // The test's thread keeps delivering messages while the values change elsewhere. Simply
        // waiting in join would hold them all back until the end.
        while (! done)
            pumpMessages (5);

        automation.join();
        // Audio is still running here, so messages left from the last changes are handled beside
        // it before the thread stops.
        pumpMessages (50);
        audio.stop();
        check = audio.check;
    }

    expectClean();
}

TEST_F (HostStress, AHundredInstancesLiveSideBySideAndGoAgain)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    for (int i = 0; i < 100; ++i)
    {
        juce::String error;
        instances.push_back (velmora::host::PluginLoader::load (builtBundle(), 48000.0, 256, error));
        ASSERT_NE (instances.back(), nullptr) << "instance " << i << ": " << error;
        // Spreads the programs over the instances: with 31 of them, instance 31 starts again at
        // program 0.
        instances.back()->setCurrentProgram (i % instances.back()->getNumPrograms());
    }

    // Processing begins only when all hundred are loaded, beside the fixture's own instance, so
    // anything they share is in use by all of them.
    for (auto& instance : instances)
        processOne (*instance, buffer, 256, random, check, "one of a hundred");

    // Released in an order a host may choose: every other one first.
    for (size_t i = 0; i < instances.size(); i += 2)
        instances[i].reset();
    // The fifty with odd indices are left. They must still work after their neighbours have gone,
    // which would fail if an instance took shared data with it.
    for (auto& instance : instances)
        if (instance != nullptr)
            processOne (*instance, buffer, 64, random, check, "a survivor");
    instances.clear();

    expectClean();
}

TEST_F (HostStress, EveryParameterSweptThroughItsRangeInRandomOrder)
{
    plugin->prepareToPlay (48000.0, 512);
    const auto own = ownParameters (*plugin);

    // Seven parameters with 101 values each, from 0.00 to 1.00, make 707 settings.
    std::vector<std::pair<size_t, float>> settings;
    for (size_t p = 0; p < own.size(); ++p)
        for (int step = 0; step <= 100; ++step)
            settings.emplace_back (p, static_cast<float> (step) / 100.0f);

    // Shuffled with a fixed seed. Every setting stays in force until the same parameter comes up
    // again, so each block also meets a new mixture of the other values, which a sweep in order
    // would not give.
    std::shuffle (settings.begin(), settings.end(), std::mt19937 (42));

    for (const auto& [index, value] : settings)
    {
        own[index]->setValueNotifyingHost (value);
        // The name and value go with the block, so a fault tells which setting brought it out.
        const auto where = own[index]->getName (32) + " at " + juce::String (value);
        processOne (*plugin, buffer, 128, random, check, where, random.nextBool() ? 1.0f : 1.0e-3f);
    }

    expectClean();
}
