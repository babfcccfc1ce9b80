/*
 * Writes generated WAV files to a temporary folder, sends them through both render tools with
 * equal options and compares the results sample by sample. Each case runs twice, with VELMORA_SIMD
 * unset and then set to sse2. Both runs use the same output names, so each pair is read back
 * before the next run, and the Linux samples are kept in memory. Where the processor has AVX2 and
 * FMA, the two kept renders are then compared with each other.
 */
#include "tests/windows/TwoPlatforms.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

// The Windows module (under wine) and the Linux module render the same WAV
// file; both are built from the same sources with the same compiler, and the
// signal path computes its logarithms, powers and tanh itself, so the two
// renders must be identical to the bit, on each of its instruction sets.
namespace
{

    struct Wav
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    bool read (const juce::File& file, Wav& wav)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return false;

        wav.sampleRate = reader->sampleRate;
        // Sized from the file itself, so renders of different length are noticed and not padded to
        // match.
        wav.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        return reader->read (&wav.samples, 0, wav.samples.getNumSamples(), 0, true, true);
    }

    // Returns void because the ASSERT macros need it; a failed one ends only this helper, not its
    // caller.
    void write (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
    {
        // JUCE opens an existing file for writing at its end, so an old file has to go first.
        file.deleteFile();
        juce::WavAudioFormat format;
        // At 32 bits JUCE writes floating-point samples, so the input is not rounded to integers
        // on its way to the tools.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            file.createOutputStream().release(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }

    // Silence, then tone bursts at several levels, different on each side,
    // with a little noise: attack, release, memory and the saturation all act.
    juce::AudioBuffer<float> programme (double rate)
    {
        const float levels[] = { 0.0f, 0.5f, 0.03f, 0.9f, 0.1f, 0.7f };
        // At 44100 Hz a section is 11025 samples and the six make 66150, or 1.5 s. Sample 11025 is
        // the first with level 0.5, and the last, 66149, still gives index 5.
        const int section = static_cast<int> (rate * 0.25);
        juce::AudioBuffer<float> buffer (2, section * static_cast<int> (std::size (levels)));
        // The fixed seed gives the same noise on every run.
        juce::Random noise (20261220);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto level = levels[i / section];
            const auto t = static_cast<double> (i) / rate;
            // Stays within 0.005 of zero and is present in the level 0 section too; the right
            // channel gets it with the opposite sign.
            const auto hiss = 0.01f * (noise.nextFloat() - 0.5f);
            buffer.setSample (0, i, level * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)) + hiss);
            buffer.setSample (1, i, 0.5f * level * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 660.0 * t)) - hiss);
        }

        return buffer;
    }

    // A mono kick-like key: 60 Hz bursts four times a second.
    juce::AudioBuffer<float> keySignal (double rate)
    {
        // One second at any rate, so the key file ends half a second before the programme does.
        juce::AudioBuffer<float> buffer (1, static_cast<int> (rate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            // Restarts at every hit. After 0.1 s the envelope is 0.8 * exp(-3), about 0.04, and
            // just before the next hit it is below 0.001, so the bursts stay separate.
            const auto sinceHit = std::fmod (t, 0.25);
            buffer.setSample (0, i, static_cast<float> (0.8 * std::exp (-sinceHit * 30.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * sinceHit)));
        }

        return buffer;
    }

    struct Difference
    {
        float largest = 0.0f;
        int differing = 0;
        // Counts every channel: two channels of 66150 samples give 132300.
        int total = 0;
    };

    // The first buffer sets the range, so the second needs at least as many channels and samples.
    Difference compare (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        Difference d;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                const auto delta = std::abs (a.getSample (c, i) - b.getSample (c, i));
                d.largest = std::max (d.largest, delta);
                // A NaN in either buffer counts as differing, because NaN is unequal to zero, but
                // std::max leaves it out of the largest difference.
                d.differing += delta != 0.0f ? 1 : 0;
                ++d.total;
            }

        return d;
    }

    class WindowsRender : public testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("velmora-windows-render");
            ASSERT_TRUE (folder.createDirectory());
            input = folder.getChildFile ("in.wav");
            key = folder.getChildFile ("key.wav");
            write (input, programme (44100.0), 44100.0);

            // The programme, then digital silence while the cells release.
            const auto music = programme (44100.0);
            // The extra 66150 samples are 1.5 s, which doubles the length to 3 s.
            juce::AudioBuffer<float> thenSilence (music.getNumChannels(), music.getNumSamples() + 66150);
            // A new AudioBuffer is not zeroed, and the copy below fills only the first half.
            thenSilence.clear();
            for (int c = 0; c < music.getNumChannels(); ++c)
                thenSilence.copyFrom (c, 0, music, c, 0, music.getNumSamples());
            inputThenSilence = folder.getChildFile ("in-silence.wav");
            write (inputThenSilence, thenSilence, 44100.0);
            write (key, keySignal (44100.0), 44100.0);
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        juce::File folder, input, inputThenSilence, key;
    };
} // namespace

TEST_F (WindowsRender, MatchesTheLinuxRenderOfTheSameInput)
{
    struct Case
    {
        const char* what;
        juce::StringArray settings;
        bool thenSilence = false;
    };

    const auto keyPath = key.getFullPathName();
    // In the external key case, blocks of 100 do not divide the 66150 samples: 661 full blocks
    // leave 50 over.
    const Case cases[] = {
        { "defaults", {} },
        { "limit, deep reduction, loud make-up", { "--set", "limit=1", "--set", "peak=85", "--set", "gain=70" } },
        { "external key, unlinked, odd block size",
          { "--set", "scExternal=1", "--set", "stereoLink=0", "--set", "peak=70", "--key", keyPath, "--block", "100" } },
        { "power switched off", { "--set", "power=0" } },
        { "factory program", { "--program", "Bass Glue" } },
        { "digital silence after signal, unlinked, output meter", { "--set", "stereoLink=0", "--set", "meter=1", "--set", "peak=80" }, true },
        { "digital silence after signal, gain meter, odd block size", { "--set", "peak=80", "--block", "100" }, true },
    };

    // Each instruction set of the signal path gives the same bits on both platforms;
    // VELMORA_SIMD=sse2 in the environment, which wine passes on, keeps the SSE2 path.
    const char* const paths[] = { "default", "sse2" };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> byPath[2];
        for (int p = 0; p < 2; ++p)
        {
            SCOPED_TRACE (juce::String (c.what) + ", path " + paths[p]);
            // Set in the test's own environment, which both child processes inherit.
            if (p == 1)
                setenv ("VELMORA_SIMD", "sse2", 1);
            else
                unsetenv ("VELMORA_SIMD");

            const auto linuxOut = folder.getChildFile ("linux.wav"), windowsOut = folder.getChildFile ("windows.wav");

            auto args = c.settings;
            args.addArray ({ (c.thenSilence ? inputThenSilence : input).getFullPathName(), linuxOut.getFullPathName() });
            const auto onLinux = TwoPlatforms::onLinux (VELMORA_RENDER_TOOL, args);
            // The output path is the last argument, so only that one changes. For power=0 the list
            // is --set, power=0, input, output, and index 3 is replaced.
            args.set (args.size() - 1, windowsOut.getFullPathName());
            const auto onWindows = TwoPlatforms::onWindows (VELMORA_WINDOWS_RENDER_TOOL, args);
            // Cleared before the assertions, since a failed one leaves the test and would pass the
            // setting on to later tests.
            unsetenv ("VELMORA_SIMD");

            ASSERT_EQ (onLinux.exitCode, 0) << onLinux.output;
            ASSERT_EQ (onWindows.exitCode, 0) << onWindows.output;
            EXPECT_EQ (onWindows.output.trim(), onLinux.output.trim());

            Wav fromLinux, fromWindows;
            ASSERT_TRUE (read (linuxOut, fromLinux));
            ASSERT_TRUE (read (windowsOut, fromWindows));
            // The format has to match before compare, which indexes both buffers with the same
            // channel and sample numbers.
            ASSERT_EQ (fromWindows.sampleRate, fromLinux.sampleRate);
            ASSERT_EQ (fromWindows.samples.getNumChannels(), fromLinux.samples.getNumChannels());
            ASSERT_EQ (fromWindows.samples.getNumSamples(), fromLinux.samples.getNumSamples());

            const auto d = compare (fromLinux.samples, fromWindows.samples);
            std::cout << c.what << ", path " << paths[p] << ": largest difference " << d.largest << ", " << d.differing << " of "
                      << d.total << " samples differ\n";
            EXPECT_EQ (d.differing, 0) << "largest difference " << d.largest;
            // The Linux render stands for this path; the check above has already compared the
            // Windows one with it.
            byPath[p].makeCopyOf (fromLinux.samples);
        }

        // With AVX2 and FMA the default path is the AVX2 one, whose FMA rounds differently:
        // the switch was heard. Power off passes the input through on either path.
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && std::strcmp (c.what, "power switched off") != 0)
        {
            const auto d = compare (byPath[0], byPath[1]);
            std::cout << c.what << ", AVX2 against SSE2: largest difference " << d.largest << ", " << d.differing << " of "
                      << d.total << " samples differ\n";
            EXPECT_GT (d.differing, 0);
            // 2.0e-5 is about -94 dB relative to full scale: room for rounding, not for a
            // different sound.
            EXPECT_LE (d.largest, 2.0e-5f);
        }
    }
}
