// velmora-bench --peers: Velmora and the compressors a Linux user already has, in one process
// through JUCE's plug-in hosting, on the same signal, rate, block size and core.
// usage: velmora-bench --peers (or velmora-bench-peers) [--seconds S] [--rounds N] [--cpu C] [--no-instances] [--csv FILE]
//        velmora-bench --peers --small-blocks [--seconds S] [--rounds N]: Velmora alone, blocks 16, 64 and 512
//        through the module's VST 3 entry point, each against block 512.
#include "bench/CycleCounter.h"
#include "bench/HeapMeter.h"
#include "bench/BenchSignals.h"
#include "engine/ParameterDefinitions.h"
#include "tools/host/PluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace
{
    using velmora::bench::makeNoise;
    using velmora::bench::median;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // CPU time of the calling thread, so time lost to other processes is not counted, and neither
    // is work that a plug-in does on threads of its own.
    double cpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    // Elapsed time, used for loading, where waiting for the disk is part of the cost and CPU time
    // would not show it.
    double wallSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    // The second field of statm is the resident page count. If the file cannot be opened or
    // parsed, the result is 0.
    std::size_t residentBytes()
    {
        long pages = 0, resident = 0;
        if (auto* file = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (file, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (file);
        }
        return static_cast<std::size_t> (resident) * static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    }

    // One row of the comparison. A null threshold name means that the plug-in is not tuned, and a
    // null fixed name that no extra setting is made.
    struct Peer
    {
        const char* name;
        const char* format;                  // "VST3" or "LV2"
        juce::String identifier;             // bundle path or URI
        const char* thresholdName = nullptr; // the parameter tuned to match Velmora's reduction
        const char* fixedName = nullptr;     // one more setting, where the default does not compress
        float fixedValue = 0.0f;             // normalised
    };

    // Returns a pointer that the manager still owns, or null if no format has that name.
    juce::AudioPluginFormat* formatFor (juce::AudioPluginFormatManager& formats, const char* name)
    {
        for (auto* format : formats.getFormats())
            if (format->getName() == name)
                return format;
        return nullptr;
    }

    // A VST3 identifier is a path and is checked on disk first; an LV2 identifier is a URI and
    // goes to the format as it is. Of several types found, the first is taken. Null means that the
    // plug-in is not there.
    std::unique_ptr<juce::PluginDescription> describe (juce::AudioPluginFormat& format, const juce::String& identifier)
    {
        const bool isFile = format.getName() == "VST3";
        if (isFile && ! juce::File (identifier).exists())
            return {};

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, isFile ? juce::File (identifier).getFullPathName() : identifier);
        return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found.getFirst());
    }

    // Creates an instance and prepares it for the common rate and block size. On failure the error
    // text is dropped and null is returned, which callers treat as a plug-in that cannot be used.
    std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);
        if (instance == nullptr)
            return {};

        // Main stereo in and out; a key bus, where there is one, stays as the plug-in sets it.
        instance->enableAllBuses();
        // Keeps the channel counts that result from enabling the buses and sets only rate and
        // block size. Both must be set before prepareToPlay.
        instance->setPlayConfigDetails (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(), rate, blockSize);
        instance->prepareToPlay (rate, blockSize);
        return instance;
    }

    // Looks for an exact match and returns null if there is none, so a parameter that a plug-in
    // renames shows up as missing instead of selecting another one.
    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const char* name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    // One instance with its own buffer, fed block by block from the source as a host would.
    struct Runner
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        explicit Runner (std::unique_ptr<juce::AudioPluginInstance> p, int block)
            : instance (std::move (p))
        {
            // At least two channels, because processBlock fills channels 0 and 1 and reductionDb
            // reads them back. A stereo plug-in with a stereo key input gets four.
            const int channels = std::max ({ 2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels() });
            buffer.setSize (channels, block);
        }

        // Processes in place: afterwards the buffer holds the plug-in's output, which reductionDb
        // reads. The source needs two channels and at least start + length samples.
        void processBlock (const juce::AudioBuffer<float>& source, int start, int length)
        {
            // The last argument keeps the memory already allocated when the length shrinks, so no
            // allocation falls into the timed part.
            buffer.setSize (buffer.getNumChannels(), length, false, false, true);
            // The plug-in wrote its last output into this buffer, so it is cleared to keep
            // channels beyond the first two, such as a key input, silent.
            buffer.clear();
            buffer.copyFrom (0, 0, source, 0, start, length);
            buffer.copyFrom (1, 0, source, 1, start, length);
            instance->processBlock (buffer, midi);
        }

        // Level taken off, dB: input RMS over output RMS, after the first second.
        double reductionDb (const juce::AudioBuffer<float>& source, int block)
        {
            // Clears what the previous run left behind, so that each measurement starts from the
            // same state.
            instance->reset();
            double in = 0.0, out = 0.0;
            // Blocks that start within the first 48000 samples are processed but not counted. With
            // blocks of 512 the first one counted starts at sample 48128.
            const int settle = static_cast<int> (rate);
            for (int start = 0; start + block <= source.getNumSamples(); start += block)
            {
                processBlock (source, start, block);
                if (start < settle)
                    continue;
                for (int c = 0; c < 2; ++c)
                {
                    const float* x = source.getReadPointer (c, start);
                    const float* y = buffer.getReadPointer (c);
                    for (int i = 0; i < block; ++i)
                    {
                        in += static_cast<double> (x[i]) * x[i];
                        out += static_cast<double> (y[i]) * y[i];
                    }
                }
            }
            // Four times as much energy in as out gives about 6.02 dB. Silent output would divide
            // by zero, so 999 stands for it and compares as more reduction than a target asks for.
            return out > 0.0 ? 10.0 * std::log10 (in / out) : 999.0;
        }

        // CPU time for one pass over the source. A remainder shorter than a block is left out, so
        // callers that divide by frames must round the length down in the same way. The plug-in is
        // not reset, and its state carries over from the pass before.
        double seconds (const juce::AudioBuffer<float>& source, int block)
        {
            const double start = cpuSeconds();
            for (int first = 0; first + block <= source.getNumSamples(); first += block)
                processBlock (source, first, block);
            return cpuSeconds() - start;
        }
    };

    // Finds the threshold that takes off `targetDb`, by bisection on the normalised value.
    std::optional<double> calibrate (Runner& runner, juce::AudioProcessorParameter& threshold,
                                     const juce::AudioBuffer<float>& probe, double targetDb)
    {
        // Each trial sets the parameter and runs the whole probe, and the parameter keeps the last
        // value tried.
        const auto reductionAt = [&] (float value)
        {
            threshold.setValue (value);
            return runner.reductionDb (probe, blockSize);
        };

        float low = 0.0f, high = 1.0f;
        const double atLow = reductionAt (low), atHigh = reductionAt (high);
        // The same sign at both ends means that the target lies outside the range, and bisection
        // would have nothing to close in on. The parameter then stays at 1.0, the end that was
        // tried last.
        if ((atLow - targetDb) * (atHigh - targetDb) > 0.0)
            return {};
        // Some thresholds compress more as the value rises and others less; the bisection takes
        // the direction from the two ends.
        const bool risesWithValue = atHigh > atLow;

        double reached = 0.0;
        for (int step = 0; step < 20; ++step)
        {
            const float middle = 0.5f * (low + high);
            reached = reductionAt (middle);
            // Suppose the target is 6 dB, the reduction falls as the value rises, and 0.5 gives 8
            // dB. Both sides are then false, so low moves up to 0.5 and the next trial is 0.75,
            // with less reduction.
            if ((reached < targetDb) == risesWithValue)
                low = middle;
            else
                high = middle;
            // Stops within 0.05 dB of the target. Otherwise twenty halvings narrow the interval to
            // about a millionth of the range.
            if (std::abs (reached - targetDb) < 0.05)
                break;
        }
        threshold.setValue (0.5f * (low + high));
        return reached;
    }

    // Everything kept about one loaded plug-in. The description is held on to so that
    // instancesPerCore can create more instances later, and the format pointer belongs to the
    // manager in main.
    struct Contender
    {
        Peer peer;
        juce::AudioPluginFormat* format = nullptr;
        std::unique_ptr<juce::PluginDescription> description;
        std::unique_ptr<Runner> runner;
        double loadSeconds = 0.0, secondInstanceSeconds = 0.0;
        double heapKiB = 0.0, residentKiB = 0.0;
        double reductionDb = 0.0;
        juce::String setting;
        std::vector<double> nsPerFrame;
        std::vector<double> velmoraRatio; // Velmora's real-time factor over this one's, per round
    };

    // A negative number means the core that the thread is on now. Staying on one core keeps
    // migrations and cold caches out of the timings. If the system refuses, the run goes on
    // unpinned and the message is not printed.
    void pinToOneCore (int cpu)
    {
        if (cpu < 0)
            cpu = sched_getcpu();
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (static_cast<std::size_t> (cpu), &set);
        if (sched_setaffinity (0, sizeof (set), &set) == 0)
            std::printf ("pinned to CPU %d\n", cpu);
    }

    // Instances per core: 64 instances of one plug-in processing together, each its own buffer.
    double instancesPerCore (Contender& contender, const juce::AudioBuffer<float>& source, int block, double seconds)
    {
        constexpr int count = 64;
        std::vector<std::unique_ptr<Runner>> runners;

        for (int n = 0; n < count; ++n)
        {
            auto instance = instantiate (*contender.format, *contender.description);
            if (instance == nullptr)
                return 0.0;
            // instantiate prepared the instance for blocks of 512, so it is prepared again for the
            // size tested here.
            instance->setPlayConfigDetails (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(), rate, block);
            instance->prepareToPlay (rate, block);
            // The same settings as the measured instance.
            auto& from = contender.runner->instance->getParameters();
            auto& to = instance->getParameters();
            // Both instances come from the same description, so parameters are paired by index.
            // Only automatable ones are copied, and the smaller count limits the loop.
            for (int p = 0; p < std::min (from.size(), to.size()); ++p)
                if (from[p]->isAutomatable())
                    to[p]->setValue (from[p]->getValue());
            runners.push_back (std::make_unique<Runner> (std::move (instance), block));
        }

        // Rounds down to whole blocks and never past the end of the source: 10 s is 480000 frames,
        // which 64 divides evenly, while 512 leaves 479744.
        const int total = std::min (source.getNumSamples(), static_cast<int> (seconds * rate)) / block * block;
        const double start = cpuSeconds();
        // Every instance handles a block before any moves on to the next, as in a host's callback.
        // The instances therefore compete for the cache, which running them one after another
        // would hide.
        for (int first = 0; first < total; first += block)
            for (auto& runner : runners)
                runner->processBlock (source, first, block);
        const double used = cpuSeconds() - start;
        // Audio seconds processed by all instances over CPU seconds used: 64 instances times 10 s
        // in 2 s of CPU is 320 per core.
        return count * (total / rate) / used;
    }
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager, which plug-in hosting needs. Declared first, it is destroyed
    // last, after the plug-ins and formats.
    const juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 60.0;
    int rounds = 9;
    int cpu = -1;
    bool instances = true;
    bool smallBlocks = false;
    juce::String csvPath;

    // An option that needs a value but stands last matches none of its branches and ends up as
    // unknown, with exit code 2. The --peers switch itself is accepted and has no effect here.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--rounds" && hasValue)
            rounds = juce::String (argv[++i]).getIntValue();
        else if (arg == "--cpu" && hasValue)
            cpu = juce::String (argv[++i]).getIntValue();
        else if (arg == "--no-instances")
            instances = false;
        else if (arg == "--small-blocks")
            smallBlocks = true;
        else if (arg == "--csv" && hasValue)
            csvPath = argv[++i];
        else if (arg != "--peers")
        {
            std::fprintf (stderr, "velmora-bench --peers: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // Written as a negation so that NaN fails as well; text that is not a number reads as 0 and
    // fails too. Two seconds are the minimum because reductionDb discards the first one and the
    // silence test copies almost two from the source.
    if (! (seconds >= 2.0) || rounds < 1)
    {
        std::fprintf (stderr, "velmora-bench --peers: need --seconds >= 2 and --rounds >= 1\n");
        return 2;
    }

    // Pinned before any plug-in is loaded, because threads started later inherit the affinity.
    pinToOneCore (cpu);

    const juce::String velmoraBundle = juce::SystemStats::getEnvironmentVariable ("VELMORA_PLUGIN", VELMORA_DEFAULT_PLUGIN);
    // The order matters: Velmora at its defaults must be the first row, since the code below takes
    // the front entry as the reference.
    const Peer peers[] = {
        { "Velmora", "VST3", velmoraBundle },
        { "Velmora (dual mono)", "VST3", velmoraBundle, nullptr, velmora::parameter::stereoLink.name, 0.0f },
        { "LSP Compressor Stereo", "LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo", "Attack threshold" },
        { "ZamCompX2 (LV2)", "LV2", "urn:zamaudio:ZamCompX2", "Threshold" },
        { "ZamCompX2 (VST3)", "VST3", "/usr/lib/vst3/ZamCompX2.vst3", "Threshold" },
        { "Calf Compressor", "LV2", "http://calf.sourceforge.net/plugins/Compressor", "Threshold" },
        { "x42 Dynamic Range Compressor", "LV2", "http://gareus.org/oss/lv2/darc#stereo", "Threshold", "Ratio", 1.0f },
    };

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    // Creating the LV2 format is timed on its own, so that this cost is not charged to the first
    // LV2 plug-in in the list.
    const double lv2Start = wallSeconds();
    formats.addFormat (new juce::LV2PluginFormat());
    const double lv2Scan = wallSeconds() - lv2Start;

    const auto source = makeNoise (seconds, rate);
    // Calibration runs the probe up to 22 times per plug-in, two ends and twenty steps, so it is
    // capped at 8 s however long the measured source is.
    const auto probe = makeNoise (std::min (seconds, 8.0), rate);
    std::vector<Contender> contenders;

    for (const auto& peer : peers)
    {
        // Compares bundles and not names, so both Velmora rows stay in.
        if (smallBlocks && peer.identifier != velmoraBundle)
            continue;
        Contender contender;
        contender.peer = peer;
        contender.format = formatFor (formats, peer.format);
        // The load time covers finding the plug-in as well as creating and preparing its first
        // instance.
        const double loadStart = wallSeconds();
        if (contender.format != nullptr)
            contender.description = describe (*contender.format, peer.identifier);
        std::unique_ptr<juce::AudioPluginInstance> first;
        if (contender.description != nullptr)
            first = instantiate (*contender.format, *contender.description);
        if (first == nullptr)
        {
            std::printf ("skipped %s: not installed (%s %s)\n", peer.name, peer.format, peer.identifier.toRawUTF8());
            continue;
        }
        contender.loadSeconds = wallSeconds() - loadStart;

        // One more instance, created and prepared: its time, heap and resident memory.
        const auto heapBefore = HeapMeter::liveBytes();
        const auto residentBefore = residentBytes();
        const double secondStart = wallSeconds();
        // The first instance is still alive here, so the module and the data it shares are already
        // loaded and the growth belongs to the second instance alone.
        auto second = instantiate (*contender.format, *contender.description);
        contender.secondInstanceSeconds = wallSeconds() - secondStart;
        // Converted to double before subtracting, because the unsigned difference would wrap
        // around if memory had shrunk.
        contender.heapKiB = (static_cast<double> (HeapMeter::liveBytes()) - static_cast<double> (heapBefore)) / 1024.0;
        contender.residentKiB = (static_cast<double> (residentBytes()) - static_cast<double> (residentBefore)) / 1024.0;
        // Released only after the second instance exists, so the module is not unloaded between
        // the two. The second one goes on to be measured.
        first.reset();

        contender.runner = std::make_unique<Runner> (std::move (second), blockSize);
        contenders.push_back (std::move (contender));
    }

    // A skipped first row would leave another plug-in or the dual mono mode at the front, and
    // every ratio would be taken against the wrong reference.
    if (contenders.empty() || std::strcmp (contenders.front().peer.name, "Velmora") != 0)
    {
        std::fprintf (stderr, "velmora-bench --peers: cannot load Velmora from %s\n", velmoraBundle.toRawUTF8());
        return 1;
    }

    if (smallBlocks)
    {
        // Interleaved rounds of each block size, per mode; the ratio is against block 512 in the same round.
        constexpr int sizes[] = { 16, 64, 512 };
        std::printf ("\n%.0f s of stereo noise at %.0f Hz through the VST 3 entry point, %d interleaved rounds\n", seconds, rate, rounds);
        std::printf ("%-30s %7s %10s %12s\n", "plug-in", "block", "ns/frame", "x block 512");
        for (auto& contender : contenders)
        {
            // Sets the dual mono row apart from the default one; without it both rows would
            // measure the same thing.
            if (contender.peer.fixedName != nullptr)
                if (auto* parameter = parameterNamed (*contender.runner->instance, contender.peer.fixedName))
                    parameter->setValue (contender.peer.fixedValue);

            std::vector<double> ns[std::size (sizes)], ratios[std::size (sizes)];
            for (int round = 0; round < rounds; ++round)
            {
                double perFrame[std::size (sizes)] = {};
                // All sizes run within one round, so a slow change in clock speed touches them
                // alike and largely cancels in the ratio.
                for (std::size_t b = 0; b < std::size (sizes); ++b)
                {
                    const int block = sizes[b];
                    auto& instance = *contender.runner->instance;
                    // The plug-in has to be told about the new maximum block size before it
                    // processes blocks of it.
                    instance.setPlayConfigDetails (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), rate, block);
                    instance.prepareToPlay (rate, block);
                    // Rounds like Runner::seconds, so the time is divided by the frames really
                    // processed: 96000 samples in blocks of 512 count as 95744.
                    const double frames = static_cast<double> (source.getNumSamples() / block * block);
                    perFrame[b] = 1.0e9 * contender.runner->seconds (source, block) / frames;
                    ns[b].push_back (perFrame[b]);
                }
                // The last entry is the reference, so 512 must stay at the end of the list; its
                // own ratio is 1.
                for (std::size_t b = 0; b < std::size (sizes); ++b)
                    ratios[b].push_back (perFrame[b] / perFrame[std::size (sizes) - 1]);
            }
            for (std::size_t b = 0; b < std::size (sizes); ++b)
                std::printf ("%-30s %7d %10.1f %11.2fx\n", contender.peer.name, sizes[b], median (ns[b]), median (ratios[b]));

            // The first second of digital silence right after signal, against a second of that signal.
            auto& instance = *contender.runner->instance;
            instance.setPlayConfigDetails (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), rate, blockSize);
            instance.prepareToPlay (rate, blockSize);
            // A second cut to whole blocks: 93 blocks of 512, or 47616 frames. The borders between
            // signal and silence therefore fall on block borders.
            const int second = static_cast<int> (rate) / blockSize * blockSize;
            juce::AudioBuffer<float> signalThenSilence (2, 3 * second);
            // Cleared in full and then filled for two thirds, which leaves the last third as exact
            // zeros.
            signalThenSilence.clear();
            for (int c = 0; c < 2; ++c)
                signalThenSilence.copyFrom (c, 0, source, c, 0, 2 * second);
            std::vector<double> silentNs, silentRatios, settledNs, settledRatios;
            for (int round = 0; round < rounds; ++round)
            {
                double signalSeconds = 0.0, silenceSeconds = 0.0, settledSeconds = 0.0;
                for (int first = 0; first < 3 * second; first += blockSize)
                {
                    // Each block is timed by itself, so that its time can be added to the part of
                    // the signal it belongs to.
                    const double start = cpuSeconds();
                    contender.runner->processBlock (signalThenSilence, first, blockSize);
                    const double used = cpuSeconds() - start;
                    // The first second counts nowhere: it follows the silence of the round before
                    // and only brings the plug-in back to working on signal.
                    if (first >= second && first < 2 * second)
                        signalSeconds += used;
                    else if (first >= 2 * second)
                        silenceSeconds += used;
                    // A separate test and not another branch, because these blocks belong to the
                    // whole second of silence as well.
                    if (first >= 2 * second + second / 2)
                        settledSeconds += used;
                }
                silentNs.push_back (1.0e9 * silenceSeconds / second);
                silentRatios.push_back (silenceSeconds / signalSeconds);
                // Only half a second is collected, so the factor 2 scales it up to compare with a
                // full second of signal.
                settledNs.push_back (2.0e9 * settledSeconds / second);
                settledRatios.push_back (2.0 * settledSeconds / signalSeconds);
            }
            std::printf ("%-30s %7s %10.1f %11.2fx\n", contender.peer.name, "silence", median (silentNs), median (silentRatios));
            std::printf ("%-30s %7s %10.1f %11.2fx\n", contender.peer.name, "  0.5-1s", median (settledNs), median (settledRatios));
        }
        std::printf ("\nns/frame: median over the rounds, CPU time of this thread per stereo frame; x block 512: median of\n"
                     "the ratio to block 512 in the same round; silence: block 512, the first second of digital silence\n"
                     "after two seconds of signal, against the second of signal before it; 0.5-1s: the second half of\n"
                     "that second of silence.\n");
        return 0;
    }

    // Velmora at its defaults sets the reduction; each peer's threshold is tuned to match it.
    auto& velmora = contenders.front();
    // This is the target that calibrate aims for. The list of contenders no longer grows, so the
    // reference to its front stays valid.
    velmora.reductionDb = velmora.runner->reductionDb (probe, blockSize);
    velmora.setting = "defaults (Peak Reduction 35, Gain 40: make-up 0 dB, Compress)";

    for (auto& contender : contenders)
    {
        if (&contender == &velmora)
            continue;

        juce::String fixed;
        // Set before the threshold is tuned, because a setting such as the ratio changes how much
        // a given threshold takes off.
        if (contender.peer.fixedName != nullptr)
            if (auto* parameter = parameterNamed (*contender.runner->instance, contender.peer.fixedName))
            {
                parameter->setValue (contender.peer.fixedValue);
                fixed = juce::String (contender.peer.fixedName) + " " + parameter->getText (parameter->getValue(), 40);
            }

        juce::String tuned;
        if (contender.peer.thresholdName != nullptr)
        {
            auto* threshold = parameterNamed (*contender.runner->instance, contender.peer.thresholdName);
            // A missing parameter and a target out of reach both give an empty result; the checks
            // below tell them apart by the pointer.
            const auto reached = threshold != nullptr ? calibrate (*contender.runner, *threshold, probe, velmora.reductionDb) : std::nullopt;
            const juce::String name (contender.peer.thresholdName);
            if (threshold == nullptr)
                tuned = "no threshold parameter found";
            else if (reached)
                tuned = name + " " + threshold->getText (threshold->getValue(), 40);
            else
                tuned = name + " cannot reach the reduction";
        }

        contender.setting = "defaults" + (fixed.isEmpty() ? juce::String() : ", " + fixed) + (tuned.isEmpty() ? juce::String() : ", " + tuned);
        // Measured on the settings as they finally stand, so the table also has a figure for
        // plug-ins that were not tuned or could not reach the target.
        contender.reductionDb = contender.runner->reductionDb (probe, blockSize);
    }
    velmora.reductionDb = velmora.runner->reductionDb (probe, blockSize);

    // Interleaved rounds: Velmora right before each peer, so each ratio compares back-to-back runs.
    const double frames = static_cast<double> (source.getNumSamples() / blockSize * blockSize);
    for (auto& contender : contenders)
        contender.runner->seconds (probe, blockSize); // warm-up

    for (int round = 0; round < rounds; ++round)
    {
        // The lower limit of 2 lets the loop run once even when Velmora is alone, so that it still
        // gets a time in each round. With six others loaded, Velmora runs six times per round and
        // collects 54 samples in 9 rounds, against 9 for each of them.
        for (std::size_t p = 1; p < std::max<std::size_t> (contenders.size(), 2); ++p)
        {
            const double velmoraSeconds = velmora.runner->seconds (source, blockSize);
            velmora.nsPerFrame.push_back (1.0e9 * velmoraSeconds / frames);
            if (p >= contenders.size())
                break;
            auto& peer = contenders[p];
            const double peerSeconds = peer.runner->seconds (source, blockSize);
            peer.nsPerFrame.push_back (1.0e9 * peerSeconds / frames);
            // Above 1 means that the other plug-in needs more time: 300 ns against Velmora's 100
            // gives 3.
            peer.velmoraRatio.push_back (peerSeconds / velmoraSeconds);
        }
    }

    std::printf ("\n%.0f s of stereo noise at %.0f Hz in blocks of %d, %d interleaved rounds; LV2 world scan %.0f ms\n",
                 seconds, rate, blockSize, rounds, 1000.0 * lv2Scan);
    std::printf ("%-30s %9s %9s %9s %11s %11s %9s %9s %10s %10s\n", "plug-in", "reduction", "ns/frame", "spread",
                 "x realtime", "Velmora x", "load ms", "2nd ms", "heap KiB", "RSS KiB");

    // If the file cannot be opened, the pointer is null and the CSV is left out, while the printed
    // table is unaffected.
    std::FILE* csv = csvPath.isNotEmpty() ? std::fopen (csvPath.toRawUTF8(), "w") : nullptr;
    if (csv != nullptr)
        std::fprintf (csv, "plugin,reduction_db,ns_per_frame,realtime_factor,velmora_ratio\n");

    for (auto& contender : contenders)
    {
        const double ns = median (contender.nsPerFrame);
        // The iterators can be dereferenced because at least one round is required, so each
        // contender has a sample.
        const auto [lowest, highest] = std::minmax_element (contender.nsPerFrame.begin(), contender.nsPerFrame.end());
        const double spread = 100.0 * (*highest - *lowest) / ns;
        // At 100 ns per frame, a second of 48000 frames takes 4.8 ms, which is about 208 times
        // real time.
        const double realtime = 1.0e9 / (ns * rate);
        // Velmora is not compared with itself and has no ratios, so it shows as 1.
        const double ratio = contender.velmoraRatio.empty() ? 1.0 : median (contender.velmoraRatio);
        std::printf ("%-30s %6.2f dB %9.1f %8.1f%% %11.0f %10.2fx %9.1f %9.1f %10.1f %10.0f\n", contender.peer.name,
                     contender.reductionDb, ns, spread, realtime, ratio, 1000.0 * contender.loadSeconds,
                     1000.0 * contender.secondInstanceSeconds, contender.heapKiB, contender.residentKiB);
        if (csv != nullptr)
            std::fprintf (csv, "\"%s\",%.2f,%.2f,%.1f,%.3f\n", contender.peer.name, contender.reductionDb, ns, realtime, ratio);
    }
    if (csv != nullptr)
        std::fclose (csv);

    std::printf ("\nreduction: level taken off (input RMS / output RMS) after the first second; ns/frame and x realtime:\n"
                 "median over the rounds, CPU time of this thread per stereo frame; spread: (slowest - fastest) / median;\n"
                 "Velmora x: median over the rounds of this plug-in's time / Velmora's time in the same round (for Velmora in\n"
                 "dual mono: its time / linked Velmora's, the cost of the second cell);\n"
                 "load: module load and first instance (wall time); 2nd: one more instance; heap and RSS: growth for that\n"
                 "instance, created and prepared.\nSettings:\n");
    for (auto& contender : contenders)
        std::printf ("  %-30s %s\n", contender.peer.name, contender.setting.toRawUTF8());

    if (instances)
    {
        std::printf ("\n64 instances processing together, instances per core at %.0f Hz (10 s of audio):\n", rate);
        std::printf ("%-30s %12s %12s\n", "plug-in", "block 64", "block 512");
        for (auto& contender : contenders)
        {
            // Runs after the comparison, so the new instances copy the calibrated settings and
            // their memory does not disturb the figures above.
            const double small = instancesPerCore (contender, source, 64, 10.0);
            const double large = instancesPerCore (contender, source, 512, 10.0);
            std::printf ("%-30s %12.0f %12.0f\n", contender.peer.name, small, large);
        }
    }
    return 0;
}
