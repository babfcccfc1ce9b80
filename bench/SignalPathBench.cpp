// velmora-bench: cost of the signal path per stereo frame against the floor set by the
// math it must do (one log10 and one pow per active cell, one tanh per channel per sample).
// usage: velmora-bench [FILTER...]  where a filter is a mode name ("linked"), an input
// ("tones", "noise"), a rate or a block size; with none, every combination runs.
//        velmora-bench --peers [OPTIONS]  runs velmora-bench-peers (next to this program): the
// built module side by side with other compressors, through JUCE's plug-in hosting.
//        velmora-bench --editor  runs velmora-bench-editor: the editor's opening time, display
// tick, repaints, idle paints, CPU and memory at its three usual scales.
#include "bench/CycleCounter.h"
#include "bench/HeapMeter.h"
#include "engine/VelmoraAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace
{
struct Mode
{
    const char* name;
    bool dual, limit, external;
    float meter = 1.0f; // the output meter, which also needs the output's peak every sample
};

constexpr Mode modes[] = {
    {"linked", false, false, false},
    {"dual mono", true, false, false},
    {"Limit", false, true, false},
    {"external key", false, false, true},
    {"gain meter", false, false, false, 0.0f},
};

constexpr double rates[] = {44100.0, 48000.0, 96000.0};
constexpr int blockSizes[] = {64, 512};
constexpr double audioSeconds = 1.0; // per run
constexpr int repeats = 9;

double cpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

constexpr const char* materials[] = {"tones", "noise"};

// Programme-like material, so that the cells attack, hold and release: two detuned tones,
// or white noise (which keeps the detector switching between attack and release), under a
// slow swell, louder on the left; the key is a third tone.
juce::AudioBuffer<float> makeSource (const char* material, double rate)
{
    const int length = static_cast<int> (rate); // one second, looped
    const bool noise = std::strcmp (material, "noise") == 0;
    std::uint32_t state = 0x12345678u;
    const auto nextNoise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double> (state >> 8) / 8388608.0 - 1.0;
    };

    juce::AudioBuffer<float> source (4, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double swell = 0.55 + 0.45 * std::sin (6.283185307 * 2.0 * t);
        const double tone = 0.6 * std::sin (6.283185307 * 220.0 * t) + 0.3 * std::sin (6.283185307 * 331.0 * t);
        source.setSample (0, i, static_cast<float> (swell * (noise ? 0.7 * nextNoise() : tone)));
        source.setSample (1, i, static_cast<float> (0.5 * swell * (noise ? 0.7 * nextNoise() : tone)));
        source.setSample (2, i, static_cast<float> (swell * std::sin (6.283185307 * 97.0 * t)));
        source.setSample (3, i, static_cast<float> (0.7 * swell * std::sin (6.283185307 * 97.0 * t)));
    }
    return source;
}

struct Cost
{
    double seconds = 1.0e30; // CPU time
    double cycles = 1.0e30;

    void keepFaster (const Cost& other)
    {
        seconds = std::min (seconds, other.seconds);
        cycles = std::min (cycles, other.cycles);
    }
};

// Runs `process` once over audioSeconds of the looped source, block by block, each
// block first copied in as a host would hand it over.
template <typename Process>
Cost measureOnce (const CycleCounter& counter, const juce::AudioBuffer<float>& source, double rate, int blockSize, Process&& process)
{
    juce::AudioBuffer<float> block (4, blockSize);
    const int total = static_cast<int> (audioSeconds * rate);
    const int sourceLength = source.getNumSamples();
    int readPosition = 0;
    const double start = cpuSeconds();
    const auto startCycles = counter.read();

    for (int done = 0; done < total; done += blockSize)
    {
        if (readPosition + blockSize > sourceLength)
            readPosition = 0;
        for (int c = 0; c < 4; ++c)
            block.copyFrom (c, 0, source, c, readPosition, blockSize);
        readPosition += blockSize;
        process (block);
    }

    return {cpuSeconds() - start, static_cast<double> (counter.read() - startCycles)};
}

void setParameter (VelmoraAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The mandated math alone, in the processor's loop shape (stretches of 32 samples, the
// cells first, then each channel): per sample one log10 and one pow per active cell,
// one tanh per channel.
struct Floor
{
    bool dual;
    float sink = 0.0f;

    void operator() (juce::AudioBuffer<float>& block) noexcept
    {
        constexpr int stretch = 32;
        const juce::ScopedNoDenormals noDenormals;
        float* channels[] = {block.getWritePointer (0), block.getWritePointer (1)};
        const int numSamples = block.getNumSamples();
        float gains[2][stretch];

        for (int first = 0; first < numSamples; first += stretch)
        {
            const int length = std::min (stretch, numSamples - first);

            for (int c = 0; c < (dual ? 2 : 1); ++c)
                for (int j = 0; j < length; ++j)
                    gains[c][j] = std::pow (10.0f, -0.05f * std::log10 (std::abs (channels[c][first + j]) + 1.0e-9f));

            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < length; ++j)
                    channels[c][first + j] = std::tanh (channels[c][first + j] * gains[dual ? c : 0][j]);
        }
        sink += channels[0][numSamples - 1];
    }
};

std::unique_ptr<VelmoraAudioProcessor> makeProcessor (const Mode& mode, double rate, int blockSize)
{
    auto processor = std::make_unique<VelmoraAudioProcessor>();
    setParameter (*processor, "peak", 60.0f);
    setParameter (*processor, "gain", 55.0f);
    setParameter (*processor, "meter", mode.meter);
    setParameter (*processor, "stereoLink", mode.dual ? 0.0f : 1.0f);
    setParameter (*processor, "limit", mode.limit ? 1.0f : 0.0f);
    setParameter (*processor, "scExternal", mode.external ? 1.0f : 0.0f);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

void printMemory()
{
    const auto before = HeapMeter::liveBytes();
    HeapMeter::resetPeak();
    auto processor = makeProcessor (modes[0], 48000.0, 512);
    const auto peak = HeapMeter::peakBytes() - before;
    const auto retained = HeapMeter::liveBytes() - before;

    std::printf ("\nOne prepared instance (48 kHz, block 512): object %zu bytes; heap peak %.1f KiB while "
                 "constructing and preparing, %.1f KiB retained\n",
                 sizeof (VelmoraAudioProcessor), static_cast<double> (peak) / 1024.0,
                 static_cast<double> (retained) / 1024.0);
}
} // namespace

int main (int argc, char** argv)
{
    // Hosting needs a JUCE build of its own, so the side-by-side run is a sibling program.
    if (argc > 1 && (std::strcmp (argv[1], "--peers") == 0 || std::strcmp (argv[1], "--editor") == 0))
    {
        const auto sibling = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getSiblingFile (std::strcmp (argv[1], "--peers") == 0 ? "velmora-bench-peers"
                                                                                        : "velmora-bench-editor")
                                 .getFullPathName();
        argv[0] = const_cast<char*> (sibling.toRawUTF8());
        execv (argv[0], argv);
        std::perror (argv[0]);
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray modeFilters;
    juce::Array<int> numberFilters;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.containsOnly ("0123456789"))
            numberFilters.add (arg.getIntValue());
        else
            modeFilters.add (arg);
    }

    const auto namedAmong = [&] (const char* name, auto first, auto last)
    {
        const bool anyNamed = std::any_of (first, last, [&] (const auto& entry)
                                           { return modeFilters.contains (juce::String (entry)); });
        return ! anyNamed || modeFilters.contains (name);
    };
    juce::StringArray modeNames;
    for (const auto& mode : modes)
        modeNames.add (mode.name);

    const auto wanted = [&] (const Mode& mode, double rate, int blockSize)
    {
        const bool modeWanted = namedAmong (mode.name, modeNames.begin(), modeNames.end());
        const bool rateWanted = !std::any_of (std::begin (rates), std::end (rates), [&] (double r)
                                              { return numberFilters.contains (static_cast<int> (r)); }) ||
                                numberFilters.contains (static_cast<int> (rate));
        const bool blockWanted = !std::any_of (std::begin (blockSizes), std::end (blockSizes), [&] (int b)
                                               { return numberFilters.contains (b); }) ||
                                 numberFilters.contains (blockSize);
        return modeWanted && rateWanted && blockWanted;
    };

    const CycleCounter counter;
    std::printf ("%-13s %-6s %8s %6s %10s %10s %10s %10s %10s %7s\n", "mode", "input", "rate", "block", "ns/frame", "cyc/frame",
                 "x realtime", "floor ns", "floor cyc", "ratio");

    for (const auto& mode : modes)
    for (const char* material : materials)
    {
        if (! namedAmong (material, std::begin (materials), std::end (materials)))
            continue;

        for (const double rate : rates)
        {
            const auto source = makeSource (material, rate);

            for (const int blockSize : blockSizes)
            {
                if (!wanted (mode, rate, blockSize))
                    continue;

                auto processor = makeProcessor (mode, rate, blockSize);
                juce::MidiBuffer midi;
                Floor floor{mode.dual};
                Cost full, bare;

                // Taking turns, so that both see the same machine; the fastest run counts.
                for (int run = 0; run < repeats; ++run)
                {
                    full.keepFaster (measureOnce (counter, source, rate, blockSize, [&] (juce::AudioBuffer<float>& block)
                                                  { processor->processBlock (block, midi); }));
                    bare.keepFaster (measureOnce (counter, source, rate, blockSize, floor));
                }

                const double frames = audioSeconds * rate;
                const double ratio = counter.isAvailable() ? full.cycles / bare.cycles : full.seconds / bare.seconds;
                std::printf ("%-13s %-6s %8.0f %6d %10.2f %10.0f %10.0f %10.2f %10.0f %7.2f\n", mode.name, material, rate, blockSize,
                             1.0e9 * full.seconds / frames, full.cycles / frames, audioSeconds / full.seconds,
                             1.0e9 * bare.seconds / frames, bare.cycles / frames, ratio);
                if (floor.sink == 12345.0f)
                    std::printf (" ");
            }
        }
    }

    std::printf ("\nns and cycles per stereo frame, the fastest of %d runs of %.0f s of audio; x realtime is audio\n"
                 "seconds per CPU second; ratio is full path / floor, in %s.\n",
                 repeats, audioSeconds, counter.isAvailable() ? "cycles" : "CPU time (no cycle counter here)");
    printMemory();
    return 0;
}
