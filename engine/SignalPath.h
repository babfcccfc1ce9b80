#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/DcBlocker.h"
#include "engine/OpticalCell.h"
#include "engine/VuNeedle.h"

// The per-sample work of one block: detector, cells, make-up, saturation, DC blockers, power
// mix and needle. The processor owns the state and hands it over by reference.
class SignalPath
{
public:
    // The main channels are processed in place; the key channels are only read.
    struct Channels
    {
        float* left = nullptr;
        float* right = nullptr;          // null for a mono main bus
        const float* keyFirst = nullptr; // both null unless the key is used for detection
        const float* keyLast = nullptr;
        int numSamples = 0;
    };

    struct Switches
    {
        bool dual = false; // two cells; needs a right channel
        bool power = true;
        bool scExternal = false; // with no key channels, the cells hear silence
    };

    struct Shaping
    {
        float dcCoefficient = 0.9995f;
        float driveScale = 0.48f;
        float driveCurve = 0.009f;
    };

    struct State
    {
        OpticalCell (&cells)[2];
        DcBlocker (&dcBlockers)[2];
        juce::SmoothedValue<float>& thresholdDb;
        juce::SmoothedValue<float>& makeupGain;
        juce::SmoothedValue<float>& powerMix;
        VuNeedle& vu;
    };

    static void process (const Channels&, const Switches&, const OpticalCell::Settings&, const Shaping&, State&) noexcept;
};
