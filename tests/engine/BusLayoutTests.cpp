/*
 * Checks which bus layouts the processor accepts and which buses it declares. The first test
 * passes a table of input and output layouts to isBusesLayoutSupported. The second reads the
 * declared buses back with their names and default layouts. Neither prepares the processor or runs
 * audio through it.
 */
#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    using Set = juce::AudioChannelSet;

    // The position in a list becomes the bus index: input 0 is the main input, input 1 the key. An
    // empty list means that side has no bus, which is a different case from a bus that is present
    // but disabled.
    juce::AudioProcessor::BusesLayout layoutOf (std::initializer_list<Set> inputs, std::initializer_list<Set> outputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (auto& set : inputs)
            layout.inputBuses.add (set);
        for (auto& set : outputs)
            layout.outputBuses.add (set);
        return layout;
    }
} // namespace

TEST (BusLayout, AcceptsMatchingMonoOrStereoMainsWithAnyMonoStereoOrDisabledKey)
{
    VelmoraAudioProcessor processor;

    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    // Together the rows pin one rule: the main input and output are both mono or both stereo, and
    // a key bus, if present, is disabled, mono or stereo. A disabled main is refused although its
    // two sides match.
    const Case cases[] = {
        { "stereo, key disabled", layoutOf ({ Set::stereo(), Set::disabled() }, { Set::stereo() }), true },
        { "stereo, mono key", layoutOf ({ Set::stereo(), Set::mono() }, { Set::stereo() }), true },
        { "stereo, stereo key", layoutOf ({ Set::stereo(), Set::stereo() }, { Set::stereo() }), true },
        { "mono, mono key", layoutOf ({ Set::mono(), Set::mono() }, { Set::mono() }), true },
        { "mono, stereo key", layoutOf ({ Set::mono(), Set::stereo() }, { Set::mono() }), true },
        { "stereo, no key bus", layoutOf ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono in, stereo out", layoutOf ({ Set::mono(), Set::stereo() }, { Set::stereo() }), false },
        { "stereo in, mono out", layoutOf ({ Set::stereo(), Set::stereo() }, { Set::mono() }), false },
        { "three-channel key", layoutOf ({ Set::stereo(), Set::createLCR() }, { Set::stereo() }), false },
        { "quad key", layoutOf ({ Set::stereo(), Set::quadraphonic() }, { Set::stereo() }), false },
        { "no inputs", layoutOf ({}, { Set::stereo() }), false },
        { "no outputs", layoutOf ({ Set::stereo() }, {}), false },
        { "main output disabled", layoutOf ({ Set::disabled() }, { Set::disabled() }), false },
        { "surround main", layoutOf ({ Set::create5point1() }, { Set::create5point1() }), false },
        { "third input bus is not examined", layoutOf ({ Set::stereo(), Set::mono(), Set::create5point1() }, { Set::stereo() }), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

TEST (BusLayout, DeclaresInputOutputAndSidechainBusesEnabledInStereo)
{
    VelmoraAudioProcessor processor;

    // Asserted, because the loop below goes on to fetch input 1 and output 0.
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);

    struct Expected
    {
        bool isInput;
        int index;
        const char* name;
    };

    for (const auto& e : { Expected { true, 0, "Input" }, Expected { false, 0, "Output" }, Expected { true, 1, "Sidechain" } })
    {
        auto* bus = processor.getBus (e.isInput, e.index);
        // Ends the test before a missing bus is dereferenced.
        ASSERT_NE (bus, nullptr);
        EXPECT_EQ (bus->getName(), e.name);
        EXPECT_EQ (bus->getDefaultLayout(), Set::stereo()) << e.name;
        EXPECT_TRUE (bus->isEnabledByDefault()) << e.name;
    }
}
