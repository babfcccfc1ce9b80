#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

// A parameter given NaN, by a host's automation or edit, goes back to its last value. The
// framework stores whatever value arrives: a switch would hold NaN (read as off), a knob's
// value would be NaN in the next saved project, and NaN would come back as 0 on reopening.
// Runs on whichever thread sets the parameter, the audio thread included: no allocation,
// no lock of its own.
class NotANumberGuard final : private juce::AudioProcessorParameter::Listener
{
public:
    // After every parameter of the processor exists.
    explicit NotANumberGuard (juce::AudioProcessor& processor);
    ~NotANumberGuard() override;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    std::vector<std::atomic<float>> lastNumbers; // normalised, by parameter index

    JUCE_DECLARE_NON_COPYABLE (NotANumberGuard)
};
