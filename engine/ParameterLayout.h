#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora
{
    // The seven parameters of engine/ParameterDefinitions.h, in host order.
    juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

    // What a host's typed text sets a switch to: its own two labels in any letter
    // case, besides the framework's words and numbers.
    bool switchValueForText (const juce::String& text, const juce::String& onText, const juce::String& offText);

    // The choice whose name the text is, ignoring letter case; the first choice otherwise.
    int choiceIndexForText (const juce::String& text, const juce::StringArray& choices);
} // namespace velmora
