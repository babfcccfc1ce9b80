#pragma once

#include "engine/VelmoraAudioProcessor.h"

// The processor's signal path written out plainly, as the reference for the fast one: one
// sample at a time through every step, scalar float arithmetic, the C library's log10, pow
// and tanh. It reads the parameters and bus layout of the processor it shadows and keeps its
// own state, so feeding both the same blocks must give the same output within rounding.
class PlainSignalPath
{
public:
    explicit PlainSignalPath (const VelmoraAudioProcessor& shadowed);

    void prepare (double sampleRate);
    void process (juce::AudioBuffer<float>& buffer);

    struct Cell
    {
        float envelope = 0.0f, reductionDb = 0.0f, memoryDb = 0.0f;
    };

    Cell cells[2];
    float lastIn[2] = {}, lastOut[2] = {};
    float vuPosition = 0.0f, vuVelocity = 0.0f;
    bool dualMono = false;

private:
    float runCell (Cell& cell, float detectorInput, float thresholdDb, bool limit) const;
    float parameter (const char* id) const;

    const VelmoraAudioProcessor& processor;
    double sampleRate = 44100.0;
    float dcCoefficient = 0.9995f;
    float detectorAttackK = 0, detectorReleaseK = 0, cellAttackK = 0, limitAttackK = 0, cellReleaseK = 0;
    float memoryRiseK = 0, memoryFallK = 0;
    juce::SmoothedValue<float> threshold, makeup, mix;
};
