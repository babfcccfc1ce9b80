/*
 * Counts allocations and locks made while an AudioThreadGuard is alive, to check that processBlock
 * makes none. The first test shows that the counters react to known allocations and locks, which
 * gives the zeros expected by the second their meaning. The second takes one processor through a
 * series of steps: layout, preparation, parameter changes, then blocks of several sizes, with the
 * guard around processBlock alone. Both tests skip themselves when the allocation hooks are not
 * installed.
 */
#include "engine/VelmoraAudioProcessor.h"
#include "tests/realtime/AudioThreadGuard.h"
#include "tools/heap/AllocationHooks.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
    // Keeps the optimiser from dropping an allocation whose result nobody reads.
    void* volatile sink = nullptr;

    // Everything a host may throw at the processor between two blocks.
    struct Step
    {
        int mainChannels;
        int keyChannels; // 0: the side-chain bus is disabled
        // Values in the parameter's own units. Only changes are listed, as the steps share one
        // processor: limit is sent as 1 in the third step and not again until the eighth sends 0.
        std::vector<std::pair<const char*, float>> parameters;
        // No size may exceed largestBlock, the length of the shared storage. Adding or removing a
        // 0 also changes the number subtracted in the last check of the test.
        std::vector<int> blockSizes;
    };

    // Returns void because ASSERT_TRUE can only be used in a function that does.
    void applyLayout (VelmoraAudioProcessor& processor, int mainChannels, int keyChannels)
    {
        const auto main = juce::AudioChannelSet::canonicalChannelSet (mainChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        // A disabled side-chain still needs its entry, since JUCE expects a layout to list every
        // bus the processor has.
        layout.inputBuses.add (keyChannels == 0 ? juce::AudioChannelSet::disabled()
                                                : juce::AudioChannelSet::canonicalChannelSet (keyChannels));
        layout.outputBuses.add (main);
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }
} // namespace

TEST (AudioThreadGuard, CountsTheAllocationsAndLocksItIsMeantToCatch)
{
    if (! AllocationHooks::installed)
        GTEST_SKIP() << "sanitizer build: the sanitizer owns the allocator and the locks, so nothing is counted";
    struct Case
    {
        const char* what;
        std::function<void()> action;
        bool allocates;
        bool locks;
    };

    // Both locks exist before the guard does, so their cases measure only taking and releasing
    // them.
    std::mutex mutex;
    juce::CriticalSection section;

    const Case cases[] = {
        { "operator new", []
          { sink = new int (3); delete static_cast<int*> (sink); },
          true, false },
        { "malloc", []
          { sink = std::malloc (64); std::free (sink); },
          true, false },
        { "a growing juce::Array", []
          { juce::Array<int> a; a.add (1); sink = a.data(); },
          true, false },
        { "juce::HeapBlock", []
          { juce::HeapBlock<float> b (256); sink = b.get(); },
          true, false },
        { "std::mutex", [&]
          { const std::lock_guard<std::mutex> l (mutex); },
          false, true },
        { "juce::CriticalSection", [&]
          { const juce::ScopedLock l (section); },
          false, true },
        { "arithmetic", []
          { volatile float x = 2.0f; x = x * x; },
          false, false },
    };

    for (const auto& c : cases)
    {
        AudioThreadGuard::resetCounts();
        {
            // The inner scope ends the guard before the expectations run, keeping GoogleTest's own
            // work out of the measured part.
            const AudioThreadGuard guard;
            c.action();
        }
        // Only whether something was counted matters, not how often, as one action may reach the
        // hooks more than once.
        EXPECT_EQ (AudioThreadGuard::allocations() > 0, c.allocates) << c.what;
        EXPECT_EQ (AudioThreadGuard::locks() > 0, c.locks) << c.what;
    }
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    if (! AllocationHooks::installed)
        GTEST_SKIP() << "sanitizer build: the sanitizer owns the allocator and the locks, so nothing is counted";
    VelmoraAudioProcessor processor;
    constexpr int largestBlock = 8192;
    constexpr double rate = 48000.0;

    const Step steps[] = {
        { 2, 2, {}, { 512, 1, 2, 3, 64, 100, 511, 8192 } },
        { 2, 2, { { "peak", 90.0f }, { "gain", 80.0f }, { "meter", 1.0f } }, { 7, 4096, 0, 256 } },
        { 2, 2, { { "stereoLink", 0.0f }, { "limit", 1.0f } }, { 1, 1, 1000, 8192 } },
        { 2, 2, { { "scExternal", 1.0f }, { "meter", 2.0f } }, { 333, 2048 } },
        { 2, 1, { { "stereoLink", 1.0f } }, { 64, 0, 5000 } },
        { 2, 0, { { "power", 0.0f } }, { 128, 1, 8192 } },
        { 2, 0, { { "power", 1.0f }, { "stereoLink", 0.0f } }, { 480, 17 } },
        { 1, 1, { { "limit", 0.0f }, { "scExternal", 0.0f } }, { 1024, 3 } },
        { 1, 0, { { "power", 0.0f }, { "peak", 0.0f } }, { 8192, 1 } },
        { 2, 2, { { "power", 1.0f }, { "gain", 0.0f }, { "stereoLink", 1.0f } }, { 6000, 8192, 2 } },
    };

    // The host's buffers exist before the audio thread sees them.
    juce::AudioBuffer<float> storage (4, largestBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);
    long allocations = 0, locks = 0;
    int blocks = 0;

    for (const auto& step : steps)
    {
        applyLayout (processor, step.mainChannels, step.keyChannels);
        // prepareToPlay does not store these itself; this call is what makes getSampleRate() and
        // getBlockSize() report them.
        processor.setRateAndBufferSizeDetails (rate, largestBlock);
        processor.prepareToPlay (rate, largestBlock);

        for (const auto& [id, value] : step.parameters)
        {
            auto* parameter = processor.parameters.getParameter (id);
            // setValueNotifyingHost takes a normalised value from 0 to 1. Sending it after
            // prepareToPlay leaves the change for the step's first block to meet.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        for (const int size : step.blockSizes)
        {
            // Main channels come first, then the key: 2+1 uses storage channels 0 and 1 for main
            // and 2 for the key. The largest case, 2+2, fills all four.
            const int channels = step.mainChannels + step.keyChannels;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < size; ++i)
                    storage.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            // Refers to the storage's samples without copying them, so processBlock works in place
            // on a buffer of exactly this step's channels and size.
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, size);

            AudioThreadGuard::resetCounts();
            {
                const AudioThreadGuard guard;
                processor.processBlock (block, midi);
            }
            allocations += AudioThreadGuard::allocations();
            locks += AudioThreadGuard::locks();
            ++blocks;

            EXPECT_EQ (AudioThreadGuard::allocations(), 0) << "block of " << size << ", " << step.mainChannels << "+" << step.keyChannels << " channels";
            EXPECT_EQ (AudioThreadGuard::locks(), 0) << "block of " << size << ", " << step.mainChannels << "+" << step.keyChannels << " channels";
        }
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    // The steps hold 33 blocks, two of them of size 0 (in the second and fifth steps), so 31 is
    // expected. Blocks run with power at 0 count too.
    EXPECT_EQ (processor.meterSequence.load(), blocks - 2) << "every block with samples was processed";
}
