// velmora-bench-blocks: what small blocks cost through the module's own IAudioProcessor::process,
// the call a host's audio thread makes, against block 512. The host's side of each call (buffers
// pointing into the signal, an empty parameter queue, a transport) is made before the timing, so
// the figures are the module's: JUCE's VST 3 wrapper and the processor.
// usage: velmora-bench-blocks [--seconds S] [--rounds N] [--cpu C] [--block B] [--against OTHER.vst3]
//        --block B times only that block size (for a profiler); --against interleaves every
//        round with another build of the module (same signal, same thread) and prints both.
#include "bench/BenchSignals.h"
#include "engine/ParameterDefinitions.h"
#include "tests/host/Vst3HostSide.h"
#include "tools/host/PluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{
    using velmora::bench::makeNoise;
    using velmora::bench::median;

    using namespace Steinberg;
    using namespace velmora::test::vst3;

    // The signal, the loader, each prepare and the transport all take this one rate, so a second
    // of signal is 48000 frames.
    constexpr double rate = 48000.0;
    // Ascending, with the reference size last: the ratios divide by the last entry, and the key
    // and output buffers are made exactly that many frames long. A larger size placed anywhere but
    // last would run past them.
    constexpr int sizes[] = { 16, 64, 512 };

    // Time the scheduler gives to other work does not count here, and neither does work done on
    // other threads. The absolute value means nothing; callers subtract two readings.
    double cpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    struct Mode
    {
        const char* name;
        double stereoLink; // normalised
    };

    // A run with --block uses the first entry alone; the full table goes through both.
    constexpr Mode modes[] = { { "linked", 1.0 }, { "dual mono", 0.0 } };

    // One instance of one build, driven straight through its IAudioProcessor: stereo in, a
    // silent stereo key (the side-chain bus on, as JUCE's hosting enables it), stereo out.
    class Subject
    {
    public:
        Subject (const juce::String& bundlePath, const juce::String& labelToUse)
            : label (labelToUse), key (2, sizes[std::size (sizes) - 1]), out (2, sizes[std::size (sizes) - 1]),
              outputChanges (16, 4)
        {
            juce::String error;
            // Loaded for blocks of up to 512 frames; prepare sets the actual size before anything
            // is timed.
            plugin = velmora::host::PluginLoader::load (juce::File (bundlePath), rate, 512, error);
            if (plugin == nullptr)
            {
                // The processor pointer stays null on this path, which is how isLoaded reports the
                // failure to main.
                std::fprintf (stderr, "velmora-bench-blocks: cannot load %s: %s\n", bundlePath.toRawUTF8(), error.toRawUTF8());
                return;
            }
            // process describes two input buses on every audio call, so the key bus has to be
            // active as well as the main one.
            plugin->enableAllBuses();
            // A successful query adds a reference, which the destructor gives back. If there is no
            // component or the query fails, the pointer stays null.
            if (auto* component = componentOf (*plugin))
                component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
            // A new AudioBuffer holds undefined samples, so the key is silent only once it is
            // cleared.
            key.clear();
            noChanges.queues.reserve (1);
        }

        // The body runs before the members are destroyed, so this reference is released while the
        // plug-in instance still exists.
        ~Subject()
        {
            if (processor != nullptr)
                processor->release();
        }

        bool isLoaded() const noexcept
        {
            return processor != nullptr;
        }

        // Set up for this block size, as a host does when its buffer size changes, in this mode.
        void prepare (int block, const Mode& mode)
        {
            // The instance is released before its block size changes and then prepared again. The
            // channel counts are passed back as they are; only rate and block size are being set.
            plugin->releaseResources();
            plugin->setPlayConfigDetails (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels(), rate, block);
            plugin->prepareToPlay (rate, block);

            Changes changes;
            // A single point at sample offset 0. The list need only live until process returns.
            changes.queues.emplace_back (vstId (velmora::parameter::stereoLink.id), std::vector<Point> { { 0, mode.stereoLink } });
            process (nullptr, 0, 0, &changes); // a parameter flush, as hosts send one
        }

        // CPU seconds of this thread for the whole signal in blocks of `block`.
        double seconds (const juce::AudioBuffer<float>& source, int block)
        {
            // Whole blocks only; the tail is left out. One second at block 512 gives 48000 / 512 =
            // 93 blocks, so 47616 frames. Callers must round the same way when they divide by the
            // frame count.
            const int total = source.getNumSamples() / block * block;
            const double start = cpuSeconds();
            for (int first = 0; first < total; first += block)
                process (&source, first, block, &noChanges);
            return cpuSeconds() - start;
        }

        juce::String label;

    private:
        // A null source makes the call a pure parameter flush: no buses, no samples, only the
        // changes. Otherwise numSamples must not exceed the length of the key and output buffers.
        void process (const juce::AudioBuffer<float>* source, int first, int numSamples, Vst::IParameterChanges* changes)
        {
            float* mainChannels[] = { nullptr, nullptr };
            if (source != nullptr)
            {
                // The SDK's bus struct takes non-const pointers even for input. The cast lends the
                // signal without copying it, and the output goes to a separate buffer.
                mainChannels[0] = const_cast<float*> (source->getReadPointer (0, first));
                mainChannels[1] = const_cast<float*> (source->getReadPointer (1, first));
            }
            float* keyChannels[] = { key.getWritePointer (0), key.getWritePointer (1) };
            float* outChannels[] = { out.getWritePointer (0), out.getWritePointer (1) };

            // Main bus first, key second. The zeroed structs leave silenceFlags at 0, so the key's
            // zeros are not announced as silence.
            Vst::AudioBusBuffers inputs[2] {};
            inputs[0].numChannels = 2;
            inputs[0].channelBuffers32 = mainChannels;
            inputs[1].numChannels = 2;
            inputs[1].channelBuffers32 = keyChannels;
            Vst::AudioBusBuffers outputs[1] {};
            outputs[0].numChannels = 2;
            outputs[0].channelBuffers32 = outChannels;

            context.sampleRate = rate;
            context.projectTimeSamples = position;
            context.tempo = 120.0;
            context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
            // Never set back, so the transport keeps moving forward over rounds and block sizes
            // although the signal starts again at its first frame. A flush adds 0.
            position += numSamples;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = source != nullptr ? 2 : 0;
            data.numOutputs = source != nullptr ? 1 : 0;
            data.inputs = source != nullptr ? inputs : nullptr;
            data.outputs = source != nullptr ? outputs : nullptr;
            data.inputParameterChanges = changes;
            data.outputParameterChanges = &outputChanges;
            data.processContext = &context;
            processor->process (data);
            // Points left here would still be in the list at the next call. The count is checked
            // first, so a call that reported nothing skips the clearing.
            if (outputChanges.getParameterCount() > 0)
                outputChanges.clear();
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
        Vst::IAudioProcessor* processor = nullptr;
        juce::AudioBuffer<float> key, out;
        Changes noChanges;
        FixedChanges outputChanges;
        Vst::ProcessContext context {};
        int64 position = 0;
    };

    // Keeps the thread from moving between cores in the middle of a measurement. A negative number
    // means the core it is running on now. If the system refuses, nothing is printed and the run
    // goes on unpinned.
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
} // namespace

// Returns 0 after a complete run, 1 when a module could not be loaded and 2 for bad options.
int main (int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after the plug-in instances.
    const juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 20.0;
    int rounds = 7;
    int cpu = -1;
    int onlyBlock = 0;
    juce::String against;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // An option given last without its value falls through to the unknown option message.
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--rounds" && hasValue)
            rounds = juce::String (argv[++i]).getIntValue();
        else if (arg == "--cpu" && hasValue)
            cpu = juce::String (argv[++i]).getIntValue();
        else if (arg == "--block" && hasValue)
            onlyBlock = juce::String (argv[++i]).getIntValue();
        else if (arg == "--against" && hasValue)
            against = argv[++i];
        else
        {
            std::fprintf (stderr, "velmora-bench-blocks: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // The negated comparison also refuses NaN. At least one second means 48000 frames, so every
    // permitted block size fits at least once and no frame count below is zero. An onlyBlock of 0
    // means no single size was asked for.
    if (! (seconds >= 1.0) || rounds < 1 || onlyBlock < 0 || onlyBlock > 512)
    {
        std::fprintf (stderr, "velmora-bench-blocks: need --seconds >= 1, --rounds >= 1 and --block 1 ... 512\n");
        return 2;
    }

    pinToOneCore (cpu);

    std::vector<std::unique_ptr<Subject>> subjects;
    subjects.push_back (std::make_unique<Subject> (juce::SystemStats::getEnvironmentVariable ("VELMORA_PLUGIN", VELMORA_DEFAULT_PLUGIN),
                                                   "this build"));
    if (against.isNotEmpty())
        subjects.push_back (std::make_unique<Subject> (against, "against"));
    for (const auto& subject : subjects)
        if (! subject->isLoaded())
            return 1;

    const auto source = makeNoise (seconds, rate);

    if (onlyBlock > 0)
    {
        for (auto& subject : subjects)
        {
            // Prepared once per module, outside the timing; the rounds then follow one another
            // without a new setup, so a profile is mostly process calls.
            subject->prepare (onlyBlock, modes[0]);
            double total = 0.0;
            for (int round = 0; round < rounds; ++round)
                total += subject->seconds (source, onlyBlock);
            const double frames = static_cast<double> (rounds) * (source.getNumSamples() / onlyBlock * onlyBlock);
            std::printf ("%-12s %-10s block %4d %8.1f ns/frame\n", subject->label.toRawUTF8(), modes[0].name, onlyBlock, 1.0e9 * total / frames);
        }
        return 0;
    }

    std::printf ("\n%.0f s of stereo noise at %.0f Hz through IAudioProcessor::process, %d interleaved rounds\n", seconds, rate, rounds);
    std::printf ("%-12s %-10s %6s %10s %12s\n", "module", "mode", "block", "ns/frame", "x block 512");
    for (const auto& mode : modes)
    {
        // ns[subject][size], ratios likewise; every round runs each size of each subject in turn.
        std::vector<std::vector<std::vector<double>>> ns (subjects.size(), std::vector<std::vector<double>> (std::size (sizes)));
        // Copied while still empty, just for its shape.
        auto ratios = ns;
        // Rounds are the outer loop, so a slow drift in the machine's speed falls on all modules
        // and sizes alike instead of on whichever ran last.
        for (int round = 0; round < rounds; ++round)
        {
            for (std::size_t s = 0; s < subjects.size(); ++s)
            {
                double perFrame[std::size (sizes)] = {};
                for (std::size_t b = 0; b < std::size (sizes); ++b)
                {
                    subjects[s]->prepare (sizes[b], mode);
                    const double frames = static_cast<double> (source.getNumSamples() / sizes[b] * sizes[b]);
                    // For example, 0.096 s of CPU time over 960000 frames is 100 ns per frame.
                    perFrame[b] = 1.0e9 * subjects[s]->seconds (source, sizes[b]) / frames;
                    ns[s][b].push_back (perFrame[b]);
                }
                // A second loop, because the divisor is the last size timed. With 120 ns at block
                // 16 and 100 ns at block 512, the ratio is 1.20. Dividing within a round cancels
                // whatever slowed that whole round.
                for (std::size_t b = 0; b < std::size (sizes); ++b)
                    ratios[s][b].push_back (perFrame[b] / perFrame[std::size (sizes) - 1]);
            }
        }
        for (std::size_t s = 0; s < subjects.size(); ++s)
            for (std::size_t b = 0; b < std::size (sizes); ++b)
                std::printf ("%-12s %-10s %6d %10.1f %11.2fx\n", subjects[s]->label.toRawUTF8(), mode.name, sizes[b],
                             median (ns[s][b]), median (ratios[s][b]));
    }
    std::printf ("\nns/frame: median over the rounds, CPU time of this thread per stereo frame in the module's process\n"
                 "call; x block 512: median of the ratio to block 512 of the same module in the same round.\n");
    return 0;
}
