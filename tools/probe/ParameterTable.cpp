/*
 * Builds a Markdown table by creating a processor and asking each of its parameters for its range,
 * default and texts. Nothing is prepared or played, so the table follows the parameter definitions
 * without a list of its own to maintain.
 */
#include "tools/probe/ParameterTable.h"

#include "engine/VelmoraAudioProcessor.h"

namespace velmora::probe
{
    namespace
    {
        juce::String plainRange (const juce::RangedAudioParameter& parameter)
        {
            const auto& range = parameter.getNormalisableRange();

            // Only float parameters show a step; the other kinds get the bare range.
            if (dynamic_cast<const juce::AudioParameterFloat*> (&parameter) != nullptr)
                return juce::String (range.start, 0) + " – " + juce::String (range.end, 0) + " (step " + juce::String (range.interval) + ")";

            return juce::String (range.start, 0) + " – " + juce::String (range.end, 0);
        }

        // A switch or a choice lists every text; a knob shows its text at the default.
        juce::String texts (const juce::RangedAudioParameter& parameter)
        {
            if (parameter.isDiscrete())
            {
                juce::StringArray all;
                const auto steps = parameter.getNumSteps();
                // Spreads the steps evenly over 0 to 1, the scale getText expects: four steps ask
                // for 0, 1/3, 2/3 and 1. The jmax avoids a division by zero for a single step.
                for (int i = 0; i < steps; ++i)
                    all.add ("\"" + parameter.getText ((float)i / (float)juce::jmax (1, steps - 1), 64) + "\"");
                return all.joinIntoString (", ");
            }

            return "number with one decimal";
        }
    } // namespace

    juce::String parameterTable()
    {
        VelmoraAudioProcessor processor;
        juce::String table;
        table << "| # | ID | Name | Range | Default | Texts |\n"
              << "|---|---|---|---|---|---|\n";

        int index = 1;
        for (auto* base : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
            // Skipped before the index is raised, so the row numbers stay consecutive.
            if (parameter == nullptr)
                continue;

            // getDefaultValue is on the 0 to 1 scale. The Default column shows it converted to the
            // plain value, with the host's text in brackets.
            const auto defaultPlain = parameter->convertFrom0to1 (parameter->getDefaultValue());
            table << "| " << index++ << " | `" << parameter->getParameterID() << "` | " << parameter->getName (64)
                  << " | " << plainRange (*parameter) << " | " << juce::String (defaultPlain, 1) << " (\""
                  << parameter->getText (parameter->getDefaultValue(), 64) << "\") | " << texts (*parameter) << " |\n";
        }

        return table;
    }
} // namespace velmora::probe
