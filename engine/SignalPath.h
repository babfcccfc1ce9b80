#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/DcBlocker.h"
#include "engine/OpticalCell.h"
#include "engine/Saturation.h"
#include "engine/NeedleBallistics.h"

// The order in which the stages' steps run over one block. The stages own their steps, their
// coefficients and their state; the processor owns the stages and hands them over by reference.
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

    struct State
    {
        OpticalCell (&cells)[2]; // in the block's mode already
        DcBlocker (&dcBlockers)[2];
        const Saturation& saturation;
        juce::SmoothedValue<float>& thresholdDb;
        juce::SmoothedValue<float>& makeupGain;
        juce::SmoothedValue<float>& powerMix;
        NeedleBallistics& vu; // in the block's meter mode already
    };

    // The vector steps' instruction set: AVX2 with FMA where the processor has both, else SSE2,
    // chosen once per process; the environment variable VELMORA_SIMD=sse2 keeps SSE2.
    enum class InstructionSet
    {
        sse2,
        avx2
    };

    static InstructionSet instructionSet() noexcept;
    static bool canUse (InstructionSet) noexcept;
    static const char* nameOf (InstructionSet) noexcept;

    static void process (const Channels&, const Switches&, State&) noexcept;
    // With the given instruction set, which the processor must have (canUse).
    static void process (InstructionSet, const Channels&, const Switches&, State&) noexcept;
};
