#pragma once

#include "engine/VelmoraAudioProcessor.h"

#include <functional>

// One prepared processor at 48 kHz with a chosen bus layout, fed block by block
// from signal functions, the way a host would.
class SignalPathRig
{
public:
    static constexpr double rate = 48000.0;

    enum class Key
    {
        disabled,
        mono,
        stereo
    };

    // Sample `index` (counted from the rig's start) of one channel.
    using Signal = std::function<float (int channel, juce::int64 index)>;

    explicit SignalPathRig (int mainChannels = 2, Key key = Key::stereo, int blockSize = 512);

    void setLayout (int mainChannels, Key key);
    void prepare();                                  // as the host does: the cells restart and the smoothers jump to their targets
    void set (const char* parameterId, float value); // in the parameter's own units

    // Renders the next stretch of signal and returns the main output.
    juce::AudioBuffer<float> run (double seconds, const Signal& main, const Signal& key = {});
    juce::AudioBuffer<float> runSamples (int numSamples, const Signal& main, const Signal& key = {});

    int mainChannels() const;
    int keyChannels() const;

    VelmoraAudioProcessor processor;
    int blockSize;
    juce::int64 position = 0;
};

namespace signals
{
    SignalPathRig::Signal silence();
    SignalPathRig::Signal sine (float peak, float hertz = 1000.0f);
    // Constant magnitude, so a peak detector settles exactly on `peak`.
    SignalPathRig::Signal square (float peak, float hertz = 1000.0f);
    // A different signal per channel.
    SignalPathRig::Signal perChannel (std::vector<SignalPathRig::Signal> channels);

    float decibelsToGain (float db);
    float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int length = -1);
} // namespace signals
