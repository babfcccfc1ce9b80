#include "engine/ParameterLayout.h"

#include <cmath>

namespace velmora
{
    namespace
    {
        juce::String oneDecimal (float value, int /*maximumLength*/)
        {
            return juce::String (value, 1);
        }

        // Typed "nan" would reach the host as a NaN value; like any other text
        // that is not a number it reads as 0.
        float knobValueForText (const juce::String& text)
        {
            const auto value = text.getFloatValue();
            return std::isnan (value) ? 0.0f : value;
        }

        std::unique_ptr<juce::AudioParameterFloat> makeKnob (const char* id, const char* name, float defaultValue)
        {
            return std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { id, 1 },
                name,
                juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f),
                defaultValue,
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction (oneDecimal)
                    .withValueFromStringFunction (knobValueForText));
        }

        std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* id, const char* name, bool defaultValue,
                                                              const char* onText, const char* offText)
        {
            const juce::String on (onText), off (offText);

            return std::make_unique<juce::AudioParameterBool> (
                juce::ParameterID { id, 1 },
                name,
                defaultValue,
                juce::AudioParameterBoolAttributes()
                    .withStringFromValueFunction ([on, off] (bool value, int /*maximumLength*/)
                                                  { return value ? on : off; })
                    .withValueFromStringFunction ([on, off] (const juce::String& text)
                                                  { return switchValueForText (text, on, off); }));
        }

        std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                                const juce::StringArray& choices, int defaultIndex)
        {
            return std::make_unique<juce::AudioParameterChoice> (
                juce::ParameterID { id, 1 },
                name,
                choices,
                defaultIndex,
                juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
                    [choices] (const juce::String& text)
                    { return choiceIndexForText (text, choices); }));
        }
    } // namespace

    bool switchValueForText (const juce::String& text, const juce::String& onText, const juce::String& offText)
    {
        const auto typed = text.trim();

        if (typed.equalsIgnoreCase (onText))
            return true;
        if (typed.equalsIgnoreCase (offText))
            return false;

        for (auto* word : { "on", "yes", "true" })
            if (typed.equalsIgnoreCase (word))
                return true;
        for (auto* word : { "off", "no", "false" })
            if (typed.equalsIgnoreCase (word))
                return false;

        return typed.getIntValue() != 0;
    }

    int choiceIndexForText (const juce::String& text, const juce::StringArray& choices)
    {
        return juce::jmax (0, choices.indexOf (text.trim(), true));
    }

    juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        layout.add (makeKnob ("gain", "Gain", 40.0f));
        layout.add (makeKnob ("peak", "Peak Reduction", 35.0f));
        layout.add (makeSwitch ("limit", "Limit", false, "Limit", "Compress"));
        layout.add (makeChoice ("meter", "Meter", { "Gain Reduction", "Output +4", "Output +10" }, 0));
        layout.add (makeSwitch ("power", "Power", true, "On", "Off"));
        layout.add (makeSwitch ("scExternal", "Side-Chain External", false, "External", "Internal"));
        layout.add (makeSwitch ("stereoLink", "Stereo Link", true, "Linked", "Dual Mono"));

        return layout;
    }
} // namespace velmora
