/*
 * Drives the VST 3 module's process call on a separate thread and fails if that call allocates,
 * locks or waits. For each bus arrangement the fixture restarts the plug-in, HostBlocks prepares
 * the host's data, and an audio thread sends 400 blocks while a worker changes programs and
 * restores state, and the message thread keeps the open editor alive. Only the process call itself
 * is under a guard, so what the worker, the editor and the host's side do is left out of the
 * counts. The results are read after the threads have been joined.
 */
#include "tests/host/HostFixture.h"
#include "tests/host/Vst3HostSide.h"
#include "tests/realtime/AudioThreadGuard.h"
#include "tests/support/TemporaryHome.h"
#include "tools/heap/AllocationHooks.h"

#include <atomic>
#include <thread>

// What a host's audio thread really runs: the module's own IAudioProcessor::process, with
// JUCE's VST 3 wrapper around the processor, on a thread whose allocations, locks and
// waits are counted. The host's side (buffers, parameter queues, output queues) is made
// before the thread starts, so whatever is counted is the module's.
namespace
{
    using namespace Steinberg;
    using namespace velmora::test::vst3;

    constexpr double rate = 48000.0;
    // Must be at least the largest entry in blockSizes: the buffers are made at this length and
    // the plug-in is prepared for it.
    constexpr int largestBlock = 4096;
    const int blockSizes[] = { 1, 64, 512, 4096 };
    const char* const parameterIds[] = { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" };

    struct Arrangement
    {
        const char* what;
        int mainChannels;
        int keyChannels; // 0: the side-chain bus is off
    };

    struct Counts
    {
        long blocks = 0, allocations = 0, locks = 0, tries = 0, waits = 0;
        std::string firstOffence;

        // Sums the counts but keeps the earliest description, so a failure message points at the
        // first block that offended.
        void add (const Counts& other)
        {
            blocks += other.blocks;
            allocations += other.allocations;
            locks += other.locks;
            tries += other.tries;
            waits += other.waits;
            if (firstOffence.empty())
                firstOffence = other.firstOffence;
        }
    };

    // The host's buffers and queues for one arrangement, all made up front.
    class HostBlocks
    {
    public:
        explicit HostBlocks (const Arrangement& arrangementToUse)
            : arrangement (arrangementToUse),
              main (2, largestBlock), key (2, largestBlock), out (2, largestBlock),
              outputChanges (16, 64)
        {
            // The fixed seed gives each run the same key signal and the same automation values.
            juce::Random random (11);
            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = 0; i < largestBlock; ++i)
                {
                    // A sine peaking at 0.8, with the second channel seven samples ahead so that
                    // the two sides differ.
                    main.setSample (channel, i, 0.8f * std::sin (0.013f * static_cast<float> (i + 7 * channel)));
                    key.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
                }
            }

            // Every other block brings points for every parameter, inside the block.
            for (int variant = 0; variant < 8; ++variant)
            {
                auto& changes = automation.emplace_back();
                changes.queues.reserve (std::size (parameterIds));
                for (const auto* id : parameterIds)
                {
                    std::vector<Point> points;
                    for (int p = 0; p < 4; ++p)
                        points.push_back ({ static_cast<int32> (p * 37 % 64), random.nextDouble() });
                    changes.queues.emplace_back (vstId (id), std::move (points));
                }
            }
        }

        // One block through the module; the counts of the call itself.
        Counts process (Vst::IAudioProcessor& processor, int numSamples, int blockIndex)
        {
            float* mainChannels[] = { main.getWritePointer (0), main.getWritePointer (1) };
            float* keyChannels[] = { key.getWritePointer (0), key.getWritePointer (1) };
            float* outChannels[] = { out.getWritePointer (0), out.getWritePointer (1) };

            Vst::AudioBusBuffers inputs[2] {};
            // The key bus is still passed when it is off, with no channels and a null buffer list,
            // because numInputs stays 2 for all arrangements.
            inputs[0].numChannels = arrangement.mainChannels;
            inputs[0].channelBuffers32 = mainChannels;
            inputs[1].numChannels = arrangement.keyChannels;
            inputs[1].channelBuffers32 = arrangement.keyChannels > 0 ? keyChannels : nullptr;
            Vst::AudioBusBuffers outputs[1] {};
            outputs[0].numChannels = arrangement.mainChannels;
            outputs[0].channelBuffers32 = outChannels;

            Vst::ProcessContext context {};
            context.sampleRate = rate;
            context.projectTimeSamples = position;
            context.tempo = 120.0;
            context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;

            // Emptied before the guard goes up, since this is the host's work and not the
            // module's.
            outputChanges.clear();
            // The prepared sets repeat every eight blocks: blocks 2, 10 and 18 all get set 2.
            auto& changes = automation[static_cast<size_t> (blockIndex) % automation.size()];

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = inputs;
            data.outputs = outputs;
            // Even blocks carry automation and odd ones an empty list, so both paths through the
            // wrapper are run.
            data.inputParameterChanges = blockIndex % 2 == 0 ? &changes : &noChanges;
            data.outputParameterChanges = &outputChanges;
            data.processContext = &context;

            // Resetting for each block ties the counts and the stack to that block alone.
            AudioThreadGuard::resetCounts();
            tresult result;
            {
                // The inner scope holds nothing but the call. The guard must be gone before the
                // results are collected below, because copying the description allocates.
                const AudioThreadGuard guard;
                result = processor.process (data);
            }
            // The song position runs on from block to block: after blocks of 1, 64, 512 and 4096
            // samples it stands at 4673.
            position += numSamples;

            Counts counts;
            counts.blocks = 1;
            counts.allocations = AudioThreadGuard::allocations();
            counts.locks = AudioThreadGuard::locks();
            counts.tries = AudioThreadGuard::tries();
            counts.waits = AudioThreadGuard::waits();
            counts.firstOffence = AudioThreadGuard::firstOffence();
            if (result != kResultOk && counts.firstOffence.empty())
                counts.firstOffence = "process() refused the block";
            return counts;
        }

    private:
        Arrangement arrangement;
        juce::AudioBuffer<float> main, key, out;
        std::vector<Changes> automation;
        Changes noChanges;
        FixedChanges outputChanges;
        int64 position = 0;
    };
} // namespace

// Holds the module's raw VST 3 interfaces beside the hosted plug-in, so that a test can call
// process, setState and getState without JUCE's hosting layer in between.
class HostedRealtime : public HostFixture
{
protected:
    void SetUp() override
    {
        if (! AllocationHooks::installed)
            GTEST_SKIP() << "sanitizer build: the sanitizer owns the allocator and the locks, so nothing is counted";
        // The temporary home is entered before the base fixture starts and left after it ends, so
        // the plug-in's whole life falls inside it.
        ASSERT_TRUE (temporaryHome.enter ("velmora-realtime-home"));
        HostFixture::SetUp();

        component = componentOf (*plugin);
        ASSERT_NE (component, nullptr);
        // A successful query adds a reference, which TearDown() gives back.
        ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown() even when SetUp() skipped or failed, and then the pointer may
        // still be null.
        if (processor != nullptr)
            processor->release();
        HostFixture::TearDown();
        temporaryHome.leave();
    }

    // Stops the plug-in, changes its buses as a host does between runs, and starts it again.
    void arrange (const Arrangement& arrangement)
    {
        plugin->releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        const auto main = juce::AudioChannelSet::canonicalChannelSet (arrangement.mainChannels);
        layout.inputBuses.add (main);
        // A bus that is off stays in the list as a disabled set, so the layout has two input buses
        // in all cases.
        layout.inputBuses.add (arrangement.keyChannels == 0 ? juce::AudioChannelSet::disabled()
                                                            : juce::AudioChannelSet::canonicalChannelSet (arrangement.keyChannels));
        layout.outputBuses.add (main);
        ASSERT_TRUE (plugin->setBusesLayout (layout)) << arrangement.what;
        plugin->prepareToPlay (rate, largestBlock);
    }

    static void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // As a host restores a project on a thread of its own, straight into the component
    // (JUCE's hosting would hold its own message thread meanwhile, which the plug-in shares).
    void restore (const juce::MemoryBlock& state)
    {
        // The stream reads the caller's memory in place, so the block must outlive the call. The
        // cast is there only because the constructor takes a non-const pointer. Passing false to
        // IPtr adopts the reference a new object is born with; true would add one and leak the
        // stream.
        IPtr<MemoryStream> stream (new MemoryStream (const_cast<void*> (state.getData()), static_cast<TSize> (state.getSize())), false);
        component->setState (stream);
    }

    // Returns a copy of the bytes, as the stream dies here. A refusal gives an empty block, which
    // the test rejects by its size.
    juce::MemoryBlock componentState()
    {
        IPtr<MemoryStream> stream (new MemoryStream(), false);
        if (component->getState (stream) != kResultOk)
            return {};
        return { stream->getData(), static_cast<size_t> (stream->getSize()) };
    }

    velmora::test::TemporaryHome temporaryHome;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
};

TEST_F (HostedRealtime, TheModulesProcessCallNeverAllocatesLocksOrWaits)
{
    const Arrangement arrangements[] = {
        { "stereo, side-chain on", 2, 2 },
        { "stereo, side-chain off", 2, 0 },
        { "mono, mono side-chain", 1, 1 },
        { "mono, side-chain off", 1, 0 },
        { "stereo, mono side-chain", 2, 1 },
    };

    // The editor is open throughout, its timer reading what the audio thread publishes.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (200);

    // Taken once, before any arrangement is set, and then only read, so the worker threads can
    // restore from it without a lock.
    const auto savedState = componentState();
    ASSERT_GT (savedState.getSize(), 0u);

    Counts total;

    for (const auto& arrangement : arrangements)
    {
        SCOPED_TRACE (arrangement.what);
        arrange (arrangement);
        // Made anew for each arrangement, after the plug-in is prepared and before the thread
        // starts. The song position therefore begins at zero each time.
        HostBlocks host (arrangement);

        std::atomic<bool> audioDone { false };
        // A plain object is enough: only the audio thread writes it, and it is read after join().
        Counts counts;
        std::thread audio ([&]
                           {
            for (int block = 0; block < 400; ++block)
            {
                // The sizes take turns, so 400 blocks give 100 of each: 467300 samples, or about
                // 9.7 seconds of sound at 48 kHz.
                const auto one = host.process (*processor, blockSizes[static_cast<size_t> (block) % std::size (blockSizes)], block);
                // A thread's first call into the module makes glibc allocate the module's
                // thread-local storage for that thread; a host's audio thread does it once.
                if (block > 0)
                    counts.add (one);
            }
            // Set once all blocks are through; it ends both the worker's loop and the message loop
            // below.
            audioDone = true; });

        // A host's other threads: program changes and state restores while audio runs.
        std::thread worker ([&]
                            {
            for (int step = 0; ! audioDone.load(); ++step)
            {
                // Even steps change the program and odd steps restore the state, with a short
                // sleep between, so both kinds of change land among the running blocks.
                if (step % 2 == 0)
                    plugin->setCurrentProgram (step % plugin->getNumPrograms());
                else
                    restore (savedState);
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            } });

        // Joining straight away would block the message thread, and the editor's timer and the
        // plug-in's posted messages would not run while audio does.
        while (! audioDone.load())
            pump (5);

        audio.join();
        worker.join();

        // Try-locks are not checked here because they never block; they appear only in the printed
        // figures.
        EXPECT_EQ (counts.allocations, 0) << counts.firstOffence;
        EXPECT_EQ (counts.locks, 0) << counts.firstOffence;
        EXPECT_EQ (counts.waits, 0) << counts.firstOffence;
        total.add (counts);
    }

    // The editor is closed in steps with the message loop run after each, so that messages still
    // pending are handled before the plug-in is torn down.
    editor->setVisible (false);
    pump (20);
    editor.reset();
    pump (30);

    // The total leaves out each audio thread's first block: five arrangements of 399 make 1995.
    std::printf ("[ figures  ] %ld blocks through the module: %ld allocations and releases, %ld locks, %ld try-locks, %ld waits\n",
                 total.blocks, total.allocations, total.locks, total.tries, total.waits);
}
