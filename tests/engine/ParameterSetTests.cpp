/*
 * Compares the processor's parameters with the expected tables: order, IDs, names, default texts,
 * knob ranges and the effect of typed text. Each test creates its own processor, so values changed
 * in one cannot disturb the defaults read in another.
 */
#include "engine/VelmoraAudioProcessor.h"
#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>

namespace
{
    // The reference points into the processor, which must outlive it.
    juce::RangedAudioParameter& parameter (VelmoraAudioProcessor& processor, const char* id)
    {
        auto* found = processor.parameters.getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }
} // namespace

TEST (ParameterSet, FreshInstanceHasTheDocumentedOrderNamesAndDefaults)
{
    VelmoraAudioProcessor processor;

    const auto& expected = expectedParameters;

    const auto& all = processor.getParameters();
    // Asserted first, because the loop indexes the expected table by the parameter's position. Two
    // swapped parameters would fail at both positions.
    ASSERT_EQ (all.size(), static_cast<int> (std::size (expected)));

    for (int i = 0; i < all.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected[i].id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), expected[i].name);
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected[i].defaultText) << expected[i].id;
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST (ParameterSet, KnobsAreLinearZeroToHundredInHundredthSteps)
{
    VelmoraAudioProcessor processor;

    for (auto* id : { "gain", "peak" })
    {
        const auto& range = parameter (processor, id).getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, 100.0f);
        // 0.01 has no exact float form, so this allows a few ulps; the other range values are
        // exact.
        EXPECT_FLOAT_EQ (range.interval, 0.01f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
    }

    // The audio thread's view: plain values through the raw pointers.
    EXPECT_EQ (processor.gainValue->load(), 40.0f);
    EXPECT_EQ (processor.peakValue->load(), 35.0f);
    EXPECT_EQ (processor.meterValue->load(), 0.0f);
    EXPECT_EQ (processor.powerValue->load(), 1.0f);
    EXPECT_EQ (processor.stereoLinkValue->load(), 1.0f);
}

TEST (ParameterSet, TypedTextSelectsSwitchLabelsAndChoiceNamesInAnyCase)
{
    VelmoraAudioProcessor processor;

    // One processor serves all rows, so a row starts from the values the earlier ones left.
    for (const auto& c : typedTextCases)
    {
        auto& p = parameter (processor, c.id);
        // getValueForText returns the normalised 0 … 1 value that setValueNotifyingHost expects.
        p.setValueNotifyingHost (p.getValueForText (c.typed));
        EXPECT_EQ (p.getCurrentValueAsText(), c.shownAfter) << c.id << " <- '" << c.typed << "'";
    }
}
