// velmora-bench: cost of the signal path per stereo frame, against the plain path the tests keep
// as the reference (sample by sample, the C library's functions) and against a floor: the same
// stages' stretch steps with the serial chains (detectors, memory and cells, DC blockers, needle)
// left out, which no reordering of those chains can go below.
// usage: velmora-bench [FILTER...]  where a filter is a mode name ("linked"), an input
// ("tones", "noise"), a rate or a block size; with none, every combination runs.
//        velmora-bench silence  prints only the cost of digital silence after signal.
//        velmora-bench --peers [OPTIONS]  runs velmora-bench-peers (next to this program): the
// built module side by side with other compressors, through JUCE's plug-in hosting.
//        velmora-bench --editor  runs velmora-bench-editor: the editor's opening time, display
// tick, repaints, idle paints, CPU and memory at its three usual scales.
#include "bench/CycleCounter.h"
#include "bench/HeapMeter.h"
#include "engine/DryWetMix.h"
#include "engine/SignalPath.h"
#include "engine/ParameterDefinitions.h"
#include "engine/VelmoraAudioProcessor.h"
#include "tests/engine/PlainSignalPath.h"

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
        { "linked", false, false, false },
        { "dual mono", true, false, false },
        { "Limit", false, true, false },
        { "external key", false, false, true },
        { "gain meter", false, false, false, 0.0f },
    };

    constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
    constexpr int blockSizes[] = { 16, 64, 512 };
    constexpr double audioSeconds = 1.0; // per run
    constexpr int repeats = 9;

    double cpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    constexpr const char* materials[] = { "tones", "noise" };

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

        return { cpuSeconds() - start, static_cast<double> (counter.read() - startCycles) };
    }

    void setParameter (VelmoraAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

} // namespace

// The floor's pass, once per instruction set, from the engine's own steps.
namespace velmora::simd::sse2
{
#include "bench/FloorSteps.inl"
} // namespace velmora::simd::sse2

#if VELMORA_AVX2_PATH
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace velmora::simd::avx2
{
#include "engine/SimdSteps.inl"
#include "engine/CellSteps.inl"
#include "bench/FloorSteps.inl"
} // namespace velmora::simd::avx2
#pragma GCC pop_options
#endif

namespace
{
    // The floor: the prepared processor's own stages over stretches of 32 samples, every vector step
    // the path takes (detector inputs and shares, level, knee and memory shares, gains, saturation,
    // dry and wet, output), with each serial chain replaced by passing its input through; in the
    // instruction set the path uses.
    struct Floor
    {
        Floor (const VelmoraAudioProcessor& processor, bool dualMono)
            : cell (processor.cells[0]), saturation (processor.saturation), dual (dualMono)
        {
        }

        void operator() (juce::AudioBuffer<float>& block) noexcept
        {
            const juce::ScopedNoDenormals noDenormals;
            float* const channels[] = { block.getWritePointer (0), block.getWritePointer (1) };
#if VELMORA_AVX2_PATH
            if (SignalPath::instructionSet() == SignalPath::InstructionSet::avx2)
            {
                sink += velmora::simd::avx2::floorPass (cell.settings, saturation.linearTerm(), saturation.squareTerm(), dual, channels,
                                                        block.getNumSamples());
                return;
            }
#endif
            sink += velmora::simd::sse2::floorPass (cell.settings, saturation.linearTerm(), saturation.squareTerm(), dual, channels,
                                                    block.getNumSamples());
        }

        OpticalCell cell;
        Saturation saturation;
        bool dual;
        float sink = 0.0f;
    };

    std::unique_ptr<VelmoraAudioProcessor> makeProcessor (const Mode& mode, double rate, int blockSize)
    {
        auto processor = std::make_unique<VelmoraAudioProcessor>();
        setParameter (*processor, velmora::parameter::peak.id, 60.0f);
        setParameter (*processor, velmora::parameter::gain.id, 55.0f);
        setParameter (*processor, velmora::parameter::meter.id, mode.meter);
        setParameter (*processor, velmora::parameter::stereoLink.id, mode.dual ? 0.0f : 1.0f);
        setParameter (*processor, velmora::parameter::limit.id, mode.limit ? 1.0f : 0.0f);
        setParameter (*processor, velmora::parameter::scExternal.id, mode.external ? 1.0f : 0.0f);
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        return processor;
    }

    // In-process: the first second of digital silence right after two seconds of noise, and its
    // second half, against the second of noise before it; the fastest of `repeats` runs each.
    void printSilence (const CycleCounter& counter)
    {
        std::printf ("\nDigital silence after signal (48 kHz, block 512, noise), in-process:\n");
        std::printf ("%-13s %14s %12s %12s %10s %10s\n", "mode", "signal ns", "silence ns", "0.5-1 s ns", "x signal", "x at 0.5 s");
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        const auto source = makeSource ("noise", rate);
        juce::AudioBuffer<float> silence (4, static_cast<int> (rate));
        silence.clear();
        juce::AudioBuffer<float> halfSilence (4, static_cast<int> (rate / 2));
        halfSilence.clear();

        for (const auto& mode : modes)
        {
            Cost signal, quiet, settled;
            for (int run = 0; run < repeats; ++run)
            {
                auto processor = makeProcessor (mode, rate, blockSize);
                juce::MidiBuffer midi;
                const auto process = [&] (juce::AudioBuffer<float>& block)
                { processor->processBlock (block, midi); };
                measureOnce (counter, source, rate, blockSize, process);
                signal.keepFaster (measureOnce (counter, source, rate, blockSize, process));
                quiet.keepFaster (measureOnce (counter, silence, rate, blockSize, process));

                auto again = makeProcessor (mode, rate, blockSize);
                const auto processAgain = [&] (juce::AudioBuffer<float>& block)
                { again->processBlock (block, midi); };
                measureOnce (counter, source, rate, blockSize, processAgain);
                measureOnce (counter, source, rate, blockSize, processAgain);
                auto first = measureOnce (counter, halfSilence, rate / 2, blockSize, processAgain);
                settled.keepFaster (measureOnce (counter, halfSilence, rate / 2, blockSize, processAgain));
                juce::ignoreUnused (first);
            }
            std::printf ("%-13s %14.2f %12.2f %12.2f %10.2f %10.2f\n", mode.name, 1.0e9 * signal.seconds / rate,
                         1.0e9 * quiet.seconds / rate, 2.0e9 * settled.seconds / rate, quiet.seconds / signal.seconds,
                         2.0 * settled.seconds / signal.seconds);
        }

        // Power switched off under signal: the input passes untouched and only the needle falls.
        Cost signal, off, settled;
        for (int run = 0; run < repeats; ++run)
        {
            auto processor = makeProcessor (modes[0], rate, blockSize);
            juce::MidiBuffer midi;
            const auto process = [&] (juce::AudioBuffer<float>& block)
            { processor->processBlock (block, midi); };
            measureOnce (counter, source, rate, blockSize, process);
            signal.keepFaster (measureOnce (counter, source, rate, blockSize, process));
            setParameter (*processor, velmora::parameter::power.id, 0.0f);
            auto first = measureOnce (counter, source, rate / 2, blockSize, process);
            settled.keepFaster (measureOnce (counter, source, rate / 2, blockSize, process));
            off.keepFaster ({ first.seconds + settled.seconds, first.cycles + settled.cycles });
        }
        std::printf ("%-13s %14.2f %12.2f %12.2f %10.2f %10.2f\n", "power off", 1.0e9 * signal.seconds / rate, 1.0e9 * off.seconds / rate,
                     2.0e9 * settled.seconds / rate, off.seconds / signal.seconds, 2.0 * settled.seconds / signal.seconds);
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

    // A filter that matches nothing would silently run the whole table.
    {
        juce::StringArray known (modeNames);
        for (const char* material : materials)
            known.add (material);
        known.add ("silence");
        juce::StringArray knownNumbers;
        for (const double rate : rates)
            knownNumbers.addIfNotAlreadyThere (juce::String (static_cast<int> (rate)));
        for (const int blockSize : blockSizes)
            knownNumbers.addIfNotAlreadyThere (juce::String (blockSize));

        bool refused = false;
        for (const auto& name : modeFilters)
            refused |= ! known.contains (name);
        for (const int number : numberFilters)
            refused |= ! knownNumbers.contains (juce::String (number));

        if (refused)
        {
            std::fprintf (stderr, "velmora-bench: unknown filter; the filters are the modes %s, the inputs %s, "
                                  "and the rates and block sizes %s (or --peers, --editor)\n",
                          modeNames.joinIntoString (", ").toRawUTF8(),
                          juce::StringArray (materials, static_cast<int> (std::size (materials))).joinIntoString (", ").toRawUTF8(),
                          knownNumbers.joinIntoString (", ").toRawUTF8());
            return 2;
        }
    }

    const auto wanted = [&] (const Mode& mode, double rate, int blockSize)
    {
        const bool modeWanted = namedAmong (mode.name, modeNames.begin(), modeNames.end());
        const bool rateWanted = ! std::any_of (std::begin (rates), std::end (rates), [&] (double r)
                                               { return numberFilters.contains (static_cast<int> (r)); }) ||
                                numberFilters.contains (static_cast<int> (rate));
        const bool blockWanted = ! std::any_of (std::begin (blockSizes), std::end (blockSizes), [&] (int b)
                                                { return numberFilters.contains (b); }) ||
                                 numberFilters.contains (blockSize);
        return modeWanted && rateWanted && blockWanted;
    };

    const CycleCounter counter;
    const bool cycles = counter.isAvailable();
    const bool silenceOnly = modeFilters == juce::StringArray ("silence");
    std::printf ("signal path: %s (VELMORA_SIMD=sse2 keeps SSE2)\n", SignalPath::nameOf (SignalPath::instructionSet()));
    std::printf ("%-13s %-6s %8s %6s %10s", "mode", "input", "rate", "block", "ns/frame");
    if (cycles)
        std::printf (" %10s", "cyc/frame");
    std::printf (" %10s %10s %9s %10s %9s\n", "x realtime", "plain ns", "x plain", "floor ns", "x floor");

    for (const auto& mode : modes)
        if (! silenceOnly)
            for (const char* material : materials)
            {
                if (! namedAmong (material, std::begin (materials), std::end (materials)))
                    continue;

                for (const double rate : rates)
                {
                    const auto source = makeSource (material, rate);

                    for (const int blockSize : blockSizes)
                    {
                        if (! wanted (mode, rate, blockSize))
                            continue;

                        auto processor = makeProcessor (mode, rate, blockSize);
                        auto shadowed = makeProcessor (mode, rate, blockSize);
                        PlainSignalPath plainPath (*shadowed);
                        plainPath.prepare (rate);
                        juce::MidiBuffer midi;
                        Floor floor (*processor, mode.dual);
                        Cost full, plain, bare;

                        // Taking turns, so that all three see the same machine; the fastest run counts.
                        for (int run = 0; run < repeats; ++run)
                        {
                            full.keepFaster (measureOnce (counter, source, rate, blockSize, [&] (juce::AudioBuffer<float>& block)
                                                          { processor->processBlock (block, midi); }));
                            plain.keepFaster (measureOnce (counter, source, rate, blockSize, [&] (juce::AudioBuffer<float>& block)
                                                           { plainPath.process (block); }));
                            bare.keepFaster (measureOnce (counter, source, rate, blockSize, floor));
                        }

                        const double frames = audioSeconds * rate;
                        const auto ratio = [&] (const Cost& slower, const Cost& faster)
                        { return cycles ? slower.cycles / faster.cycles : slower.seconds / faster.seconds; };
                        std::printf ("%-13s %-6s %8.0f %6d %10.2f", mode.name, material, rate, blockSize, 1.0e9 * full.seconds / frames);
                        if (cycles)
                            std::printf (" %10.0f", full.cycles / frames);
                        std::printf (" %10.0f %10.2f %9.2f %10.2f %9.2f\n", audioSeconds / full.seconds, 1.0e9 * plain.seconds / frames,
                                     ratio (plain, full), 1.0e9 * bare.seconds / frames, ratio (full, bare));
                        if (floor.sink == 12345.0f)
                            std::printf (" ");
                    }
                }
            }

    std::printf ("\nns%s per stereo frame, the fastest of %d runs of %.0f s of audio; x realtime is audio seconds per\n"
                 "CPU second. plain: the tests' reference path, one sample at a time with the C library's log10, pow\n"
                 "and tanh; x plain is how many times faster the shipped path is. floor: the same stages' vector steps\n"
                 "with the serial chains left out; x floor is the shipped path over it. Ratios in %s.\n",
                 cycles ? " and cycles" : "", repeats, audioSeconds,
                 cycles ? "cycles" : "CPU time (no cycle counter on this machine)");
    if (silenceOnly || (modeFilters.isEmpty() && numberFilters.isEmpty()))
        printSilence (counter);
    printMemory();
    return 0;
}
