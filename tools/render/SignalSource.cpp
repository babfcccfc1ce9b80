/*
 * Gives the renderer one way to read samples, whether they come from a WAV file on disk or from a
 * buffer in memory. Either open or openGenerated has to come first. The other methods ask whether
 * a reader exists and use the buffer if not, so an opened file takes precedence over generated
 * samples.
 */
#include "tools/render/SignalSource.h"

namespace velmora::render
{
    namespace
    {
        // A buffer this large keeps an hour of audio to a few thousand system calls; the
        // framework's WAV reader alone asks its stream for under 6 KB at a time.
        constexpr int readBufferBytes = 1 << 20;
    } // namespace

    juce::String SignalSource::open (const juce::File& file, const char* role)
    {
        if (! file.existsAsFile())
            return juce::String (role) + " file not found: " + file.getFullPathName();

        auto stream = file.createInputStream();
        if (stream == nullptr)
            return juce::String (role) + " file cannot be read: " + file.getFullPathName();

        // Ownership moves along the chain: the buffered stream deletes the file stream, and the
        // reader deletes the buffered one. The last true makes createReaderFor delete the stream
        // when it is not a WAV file.
        auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), readBufferBytes, true);
        juce::WavAudioFormat wav;
        reader.reset (wav.createReaderFor (buffered.release(), true));
        if (reader == nullptr)
            return juce::String (role) + " file is not a WAV file: " + file.getFullPathName();

        if (reader->numChannels < 1 || reader->numChannels > 2)
            return juce::String (role) + " file must be mono or stereo: " + file.getFullPathName();

        return {};
    }

    void SignalSource::openGenerated (juce::AudioBuffer<float> samples, double rate)
    {
        generated = std::move (samples);
        generatedRate = rate;
    }

    int SignalSource::getNumChannels() const
    {
        return reader != nullptr ? static_cast<int> (reader->numChannels) : generated.getNumChannels();
    }

    double SignalSource::getSampleRate() const { return reader != nullptr ? reader->sampleRate : generatedRate; }

    juce::int64 SignalSource::getLength() const
    {
        return reader != nullptr ? reader->lengthInSamples : generated.getNumSamples();
    }

    void SignalSource::read (juce::AudioBuffer<float>& into, juce::int64 start, int numSamples)
    {
        if (reader != nullptr)
        {
            // The two flags ask for left and right; JUCE copies a mono file's channel to both
            // sides of a stereo buffer.
            reader->read (&into, 0, numSamples, start, true, true);
            return;
        }

        for (int channel = 0; channel < into.getNumChannels(); ++channel)
        {
            into.clear (channel, 0, numSamples);
            // With 1000 samples, start 900 and 512 wanted, 100 are copied and 412 stay zero. A
            // start of 1200 gives -200, limited to 0, and nothing is copied.
            const auto available = juce::jlimit<juce::int64> (0, numSamples, generated.getNumSamples() - start);
            if (available > 0)
                into.copyFrom (channel, 0, generated, channel, static_cast<int> (start), static_cast<int> (available));
        }
    }
} // namespace velmora::render
