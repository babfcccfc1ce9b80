/*
 * Redraws a single status line on standard error while a render runs. The constructor notes the
 * start time and whether standard error is a terminal; update limits how often the line is drawn,
 * and finish draws it a last time at 100 % and ends it. Both go through print, and both do nothing
 * without a terminal.
 */
#include "tools/render/RenderProgress.h"

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velmora::render
{
    namespace
    {
        bool standardErrorIsATerminal()
        {
#if JUCE_WINDOWS
            return _isatty (_fileno (stderr)) != 0;
#else
            return isatty (fileno (stderr)) != 0;
#endif
        }
    } // namespace

    RenderProgress::RenderProgress (juce::int64 total, double rate)
        : totalSamples (juce::jmax<juce::int64> (1, total)),
          sampleRate (rate),
          enabled (standardErrorIsATerminal()),
          startMs (juce::Time::getMillisecondCounterHiRes())
    {
    }

    // lastPrintMs starts far in the past, so the first call draws at once; later calls within 100
    // ms of the last drawing are dropped.
    void RenderProgress::update (juce::int64 samplesDone)
    {
        if (enabled && juce::Time::getMillisecondCounterHiRes() - lastPrintMs >= printIntervalMs)
            print (samplesDone);
    }

    void RenderProgress::finish()
    {
        if (! enabled)
            return;

        print (totalSamples);
        std::cerr << "\n";
    }

    void RenderProgress::print (juce::int64 samplesDone)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        lastPrintMs = now;

        // The constructor keeps totalSamples at 1 or more, so an empty render cannot divide by
        // zero. With 24000 of 96000 samples done this gives 25.
        const auto percent = juce::roundToInt (100.0 * (double)samplesDone / (double)totalSamples);
        const auto elapsedSeconds = (now - startMs) / 1000.0;
        const auto audioSeconds = (double)samplesDone / sampleRate;

        juce::String line;
        line << "rendering " << juce::String (percent).paddedLeft (' ', 3) << " %";
        if (elapsedSeconds > 0.0 && samplesDone > 0)
            line << ", " << juce::String (juce::roundToInt (audioSeconds / elapsedSeconds)) << "x real time";

        // Blanks after the text wipe what a longer earlier line left behind.
        std::cerr << "\r" << line.paddedRight (' ', 40) << std::flush;
    }
} // namespace velmora::render
