#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{
    // One updating line on a terminal: percent done and speed as a multiple of real time.
    // Says nothing when standard error is not a terminal, so scripts and logs stay clean.
    class RenderProgress
    {
    public:
        RenderProgress (juce::int64 totalSamples, double sampleRate);

        void update (juce::int64 samplesDone);
        void finish();

    private:
        void print (juce::int64 samplesDone);

        const juce::int64 totalSamples;
        const double sampleRate;
        const bool enabled;
        const double startMs;
        double lastPrintMs = -1.0e9;

        static constexpr double printIntervalMs = 100.0;
    };
} // namespace velmora::render
