/*
 * Streams float audio into a hidden temporary file, then swaps that file in for the target. The
 * calls run in order: open, the writes, one commit. Both write and commit dereference what open
 * creates, so they need an open that returned an empty string.
 */
#include "tools/render/WavSink.h"

namespace velmora::render
{
    namespace
    {
        // Like the reader's buffer: an hour of audio in a few thousand system calls.
        constexpr int writeBufferBytes = 1 << 20;
    } // namespace

    juce::String WavSink::open (const juce::File& target, double sampleRate, int numChannels)
    {
        file = target;
        if (! file.getParentDirectory().isDirectory())
            return "output folder does not exist: " + file.getParentDirectory().getFullPathName();

        temporary = std::make_unique<juce::TemporaryFile> (file, juce::TemporaryFile::useHiddenFile);
        auto stream = temporary->getFile().createOutputStream (writeBufferBytes);
        if (stream == nullptr)
            return failure();

        juce::WavAudioFormat wav;
        // 32 bits selects float samples in JUCE's WAV writer. On a null result the local pointer
        // still owns the stream and deletes it.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), 32, {}, 0));
        if (writer == nullptr)
            return failure();

        stream.release(); // the writer owns it now
        return {};
    }

    juce::String WavSink::write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) ? juce::String() : failure();
    }

    juce::String WavSink::commit()
    {
        // Destroying the writer flushes and closes the file, which has to happen before the
        // rename.
        writer.reset();
        if (! temporary->overwriteTargetFileWithTemporary())
            return failure();

        return {};
    }

    juce::String WavSink::failure() const { return "cannot write output file: " + file.getFullPathName(); }
} // namespace velmora::render
