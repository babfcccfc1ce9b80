/*
 * Builds the host's parameters from the definition table, one framework object per entry.
 * makeParameterLayout picks a builder by kind, and each builder attaches the function that turns
 * typed text back into a value. Switches and choices use the two parsers further down, which
 * accept any text and fall back to a fixed result when nothing matches.
 */
#include "engine/ParameterLayout.h"

#include "engine/ParameterDefinitions.h"

#include <cmath>

namespace velmora
{
    namespace
    {
        // Typed "nan" would reach the host as a NaN value; like any other text
        // that is not a number it reads as 0.
        float knobValueForText (const juce::String& text)
        {
            // The leading number counts and what follows it is ignored, so "12.5 dB" gives 12.5.
            const auto value = text.getFloatValue();
            return std::isnan (value) ? 0.0f : value;
        }

        std::unique_ptr<juce::AudioParameterFloat> makeKnob (const ParameterDefinition& definition)
        {
            // The formatter outlives this call, so it captures this copy of the number.
            const auto decimals = definition.textDecimals;

            return std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { definition.id, parameter::idVersion },
                definition.name,
                juce::NormalisableRange<float> (definition.minimum, definition.maximum, definition.step),
                definition.defaultValue,
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction ([decimals] (float value, int /*maximumLength*/)
                                                  { return juce::String (value, decimals); })
                    .withValueFromStringFunction (knobValueForText));
        }

        std::unique_ptr<juce::AudioParameterBool> makeSwitch (const ParameterDefinition& definition)
        {
            // The table lists off first, but switchValueForText takes on first; swapping the two
            // would invert typed labels. Both lambdas hold their own copies of the strings.
            const juce::String on (definition.textAt (1)), off (definition.textAt (0));

            return std::make_unique<juce::AudioParameterBool> (
                juce::ParameterID { definition.id, parameter::idVersion },
                definition.name,
                definition.defaultValue > 0.5f,
                juce::AudioParameterBoolAttributes()
                    .withStringFromValueFunction ([on, off] (bool value, int /*maximumLength*/)
                                                  { return value ? on : off; })
                    .withValueFromStringFunction ([on, off] (const juce::String& text)
                                                  { return switchValueForText (text, on, off); }));
        }

        std::unique_ptr<juce::AudioParameterChoice> makeChoice (const ParameterDefinition& definition)
        {
            juce::StringArray choices;
            // The order must stay that of the table: an index in this list is the parameter's
            // value, and the text parser searches the same list.
            for (int i = 0; i < definition.numTexts; ++i)
                choices.add (definition.textAt (i));

            return std::make_unique<juce::AudioParameterChoice> (
                juce::ParameterID { definition.id, parameter::idVersion },
                definition.name,
                choices,
                juce::roundToInt (definition.defaultValue),
                juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
                    [choices] (const juce::String& text)
                    { return choiceIndexForText (text, choices); }));
        }
    } // namespace

    bool switchValueForText (const juce::String& text, const juce::String& onText, const juce::String& offText)
    {
        const auto typed = text.trim();

        // The labels are tried before the general words, so a parameter's own texts decide first:
        // for `limit`, "compress" is false and "LIMIT" is true.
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

        // Text without a leading integer reads as 0, so "2" turns the switch on, while "0.7" and
        // "maybe" turn it off.
        return typed.getIntValue() != 0;
    }

    int choiceIndexForText (const juce::String& text, const juce::StringArray& choices)
    {
        // indexOf gives −1 when no name matches, which the maximum turns into 0; for `meter`, "
        // output +10 " gives 2.
        return juce::jmax (0, choices.indexOf (text.trim(), true));
    }

    juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        // The order of adding is the order of the host's parameter positions.
        for (const auto* definition : parameter::all)
        {
            switch (definition->kind)
            {
            case ParameterDefinition::Kind::knob:
                layout.add (makeKnob (*definition));
                break;
            case ParameterDefinition::Kind::toggle:
                layout.add (makeSwitch (*definition));
                break;
            case ParameterDefinition::Kind::choice:
                layout.add (makeChoice (*definition));
                break;
            }
        }

        return layout;
    }
} // namespace velmora
