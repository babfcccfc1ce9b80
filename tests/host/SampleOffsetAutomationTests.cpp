#include "tests/host/HostFixture.h"
#include "tests/support/TemporaryHome.h"

#include "tests/host/Vst3HostSide.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

// Automation the way a VST 3 host sends it: several parameters in one process call, each
// with several points at sample offsets inside the block. JUCE's hosting only ever sends
// one point at the start of a block, so these tests call the module's IAudioProcessor
// themselves, on the component JUCE loaded from the bundle and set up (rate, buses,
// active, processing). Whatever arrives, the output stays finite, is never subnormal and
// stays within a sane bound, and each parameter ends at its queue's last point.
namespace
{
    using namespace Steinberg;
    using namespace velmora::test::vst3;

    // The plain value the plug-in makes of a normalised one.
    double plainFor (const juce::String& id, double normalised)
    {
        const auto clamped = juce::jlimit (0.0, 1.0, normalised);
        if (id == "gain" || id == "peak")
            return clamped * 100.0;
        if (id == "meter")
            return std::round (clamped * 2.0);
        return clamped >= 0.5 ? 1.0 : 0.0;
    }

    struct QueueSpec
    {
        const char* id;
        std::vector<Point> points;
    };

    struct AutomationCase
    {
        const char* what;
        int numSamples;
        std::vector<QueueSpec> queues;
    };

    // Many points, spread over a block, for every parameter.
    std::vector<QueueSpec> densePoints (int numSamples, int pointsPerQueue)
    {
        std::vector<QueueSpec> specs;
        juce::Random random (77);

        for (const auto* id : { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" })
        {
            QueueSpec spec { id, {} };
            for (int p = 0; p < pointsPerQueue; ++p)
                spec.points.push_back ({ static_cast<int32> (p * (numSamples - 1) / juce::jmax (1, pointsPerQueue - 1)), random.nextDouble() });
            spec.points.push_back ({ static_cast<int32> (numSamples - 1), 0.7 });
            specs.push_back (std::move (spec));
        }

        return specs;
    }
} // namespace

class SampleOffsetAutomation : public HostFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (temporaryHome.enter ("velmora-automation-home"));
        HostFixture::SetUp();
        plugin->prepareToPlay (48000.0, maximumBlock);

        component = componentOf (*plugin);
        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->release();
        HostFixture::TearDown();
        temporaryHome.leave();
    }

    // One process call with these changes; stereo main input and side-chain, material in
    // every channel. Returns the first fault in the output, or nothing.
    juce::String process (int numSamples, Changes& changes, float level = 1.0f)
    {
        juce::AudioBuffer<float> main (2, juce::jmax (1, numSamples)), key (2, juce::jmax (1, numSamples)), out (2, juce::jmax (1, numSamples));
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                main.setSample (channel, i, level * std::sin (0.031f * static_cast<float> (i + channel)));
                key.setSample (channel, i, (random.nextFloat() * 2.0f - 1.0f) * level);
            }
        }
        out.clear();

        float* mainChannels[] = { main.getWritePointer (0), main.getWritePointer (1) };
        float* keyChannels[] = { key.getWritePointer (0), key.getWritePointer (1) };
        float* outChannels[] = { out.getWritePointer (0), out.getWritePointer (1) };

        Vst::AudioBusBuffers inputs[2] {};
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = mainChannels;
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers32 = keyChannels;
        Vst::AudioBusBuffers outputs[1] {};
        outputs[0].numChannels = 2;
        outputs[0].channelBuffers32 = outChannels;

        Vst::ProcessContext context {};
        context.sampleRate = 48000.0;
        context.projectTimeSamples = samplePosition;
        context.tempo = 120.0;
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;

        Changes outputChanges;
        outputChanges.queues.reserve (16);

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        data.inputParameterChanges = &changes;
        data.outputParameterChanges = &outputChanges;
        data.processContext = &context;

        if (processor->process (data) != kResultOk)
            return "process() refused the block";
        samplePosition += numSamples;
        ++blocks;

        const float bound = 2.5f + level;
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = out.getSample (channel, i);
                if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL || std::abs (x) > bound)
                    return "channel " + juce::String (channel) + " sample " + juce::String (i) + " is " + juce::String (x, 9);
            }
        }

        return {};
    }

    // The plug-in's own plain values, from the state its component hands a host.
    std::map<juce::String, double> pluginValues()
    {
        std::map<juce::String, double> values;
        IPtr<MemoryStream> stream (new MemoryStream(), false);
        if (component->getState (stream) != kResultOk)
            return values;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (stream->getData(), static_cast<int> (stream->getSize())))
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");

        return values;
    }

    static constexpr int maximumBlock = 4096;
    velmora::test::TemporaryHome temporaryHome;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    juce::Random random { 0x0ff5e7 };
    int64 samplePosition = 0;
    int blocks = 0;
};

TEST_F (SampleOffsetAutomation, PointsInsideABlockLeaveEveryParameterAtItsLastPoint)
{
    const AutomationCase cases[] = {
        { "three points in each of five queues",
          512,
          { { "gain", { { 0, 0.2 }, { 100, 0.5 }, { 511, 0.83 } } },
            { "peak", { { 0, 0.1 }, { 256, 0.9 }, { 300, 0.35 } } },
            { "meter", { { 10, 0.0 }, { 200, 1.0 }, { 400, 0.5 } } },
            { "limit", { { 5, 1.0 }, { 480, 0.0 } } },
            { "stereoLink", { { 0, 0.0 }, { 300, 1.0 }, { 500, 0.0 } } } } },
        { "switches flipping inside the block",
          256,
          { { "power", { { 0, 0.0 }, { 64, 1.0 }, { 128, 0.0 }, { 192, 1.0 } } },
            { "scExternal", { { 1, 1.0 }, { 2, 0.0 }, { 255, 1.0 } } },
            { "stereoLink", { { 17, 1.0 }, { 18, 0.0 } } } } },
        { "one sample, several points at its only offset",
          1,
          { { "gain", { { 0, 0.9 }, { 0, 0.1 }, { 0, 0.44 } } },
            { "peak", { { 0, 0.0 }, { 0, 1.0 } } } } },
        { "no samples: changes only",
          0,
          { { "gain", { { 0, 0.61 }, { 0, 0.62 } } },
            { "meter", { { 0, 1.0 } } },
            { "limit", { { 0, 0.0 }, { 0, 1.0 } } } } },
        { "every parameter, thirty-three points each, in the longest block",
          maximumBlock,
          densePoints (maximumBlock, 32) },
        { "points out of order, past the end and before the start",
          300,
          { { "gain", { { 299, 0.3 }, { 10, 0.6 }, { 5000, 0.7 }, { -4, 0.25 } } },
            { "peak", { { 150, 0.0 }, { 149, 1.0 } } },
            { "power", { { 300, 0.0 }, { 0, 1.0 } } } } },
        { "the ends of the range and beyond them",
          128,
          { { "gain", { { 0, 1.0 }, { 64, 0.0 }, { 127, 1.0 } } },
            { "peak", { { 0, 0.0 }, { 127, 1.5 } } },
            { "meter", { { 3, -0.5 } } },
            { "limit", { { 100, 7.0 } } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Changes changes;
        changes.queues.reserve (c.queues.size());
        for (const auto& spec : c.queues)
            changes.queues.emplace_back (vstId (spec.id), spec.points);

        ASSERT_EQ (process (c.numSamples, changes), juce::String());

        const auto values = pluginValues();
        for (const auto& spec : c.queues)
        {
            ASSERT_EQ (values.count (spec.id), 1u) << spec.id;
            EXPECT_NEAR (values.at (spec.id), plainFor (spec.id, spec.points.back().value), 0.011) << spec.id;
        }

        // The blocks after it run on the values that stayed.
        Changes none;
        for (int block = 0; block < 4; ++block)
            ASSERT_EQ (process (1 + random.nextInt (maximumBlock), none), juce::String()) << "block " << block << " after";
    }

    std::printf ("[ figures  ] %d blocks checked\n", blocks);
}

TEST_F (SampleOffsetAutomation, AutomationOnEveryBlockOfAStreamStaysClean)
{
    // A host playing back dense automation: every block carries a few points for a few
    // parameters, blocks of every size, loud and very quiet material.
    const char* const ids[] = { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" };
    std::map<juce::String, double> last;

    for (int block = 0; block < 400; ++block)
    {
        const int numSamples = random.nextInt (5) == 0 ? random.nextInt (3) : 1 + random.nextInt (maximumBlock);
        Changes changes;
        changes.queues.reserve (std::size (ids));

        for (const auto* id : ids)
        {
            if (! random.nextBool())
                continue;

            std::vector<Point> points;
            int32 offset = 0;
            for (int p = 1 + random.nextInt (6); p > 0; --p)
            {
                points.push_back ({ offset, random.nextDouble() });
                offset = juce::jmin (juce::jmax (0, numSamples - 1), offset + random.nextInt (juce::jmax (1, numSamples)));
            }
            last[id] = points.back().value;
            changes.queues.emplace_back (vstId (id), std::move (points));
        }

        ASSERT_EQ (process (numSamples, changes, random.nextBool() ? 1.0f : 1.0e-4f), juce::String()) << "block " << block;
    }

    const auto values = pluginValues();
    for (const auto& [id, value] : last)
        EXPECT_NEAR (values.at (id), plainFor (id, value), 0.011) << id;

    std::printf ("[ figures  ] %d blocks checked\n", blocks);
}

TEST_F (SampleOffsetAutomation, NonFinitePointsFromAHostLeaveTheParametersAndTheOutputClean)
{
    // No host should send these. NaN leaves each parameter at the value it had, an infinity
    // counts as the end of the range it points to. (The framework takes the last point of
    // a queue, so the value before comes in a block of its own.)
    struct Case
    {
        double value;
        double normalisedAfter;
    };
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0.3 },
        { std::numeric_limits<double>::infinity(), 1.0 },
        { -std::numeric_limits<double>::infinity(), 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 }, // straight after the one before
    };
    const char* const ids[] = { "gain", "peak", "limit", "meter", "power", "scExternal", "stereoLink" };

    for (size_t c = 0; c < std::size (cases); ++c)
    {
        SCOPED_TRACE (juce::String (cases[c].value).toStdString());
        if (c != 3)
        {
            Changes before;
            before.queues.reserve (std::size (ids));
            for (const auto* id : ids)
                before.queues.emplace_back (vstId (id), std::vector<Point> { { 0, 0.3 } });
            ASSERT_EQ (process (64, before), juce::String());
        }

        Changes changes;
        changes.queues.reserve (std::size (ids));
        for (const auto* id : ids)
            changes.queues.emplace_back (vstId (id), std::vector<Point> { { 10, cases[c].value } });

        ASSERT_EQ (process (256, changes), juce::String());

        Changes none;
        for (int block = 0; block < 8; ++block)
            ASSERT_EQ (process (1 + random.nextInt (maximumBlock), none), juce::String()) << "block " << block << " after";

        const auto values = pluginValues();
        for (const auto* id : ids)
            EXPECT_NEAR (values.at (id), plainFor (id, cases[c].normalisedAfter), 0.011) << id;
    }
}
