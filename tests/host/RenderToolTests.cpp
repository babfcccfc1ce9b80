#include "tests/host/HostFixture.h"
#include "tests/host/RenderToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    void writeSine (const juce::File& file, int channels, float peak, double seconds)
    {
        const double rate = 48000.0;
        juce::AudioBuffer<float> buffer (channels, static_cast<int> (rate * seconds));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, peak * std::sin (6.283185307f * 1000.0f * static_cast<float> (i / rate)));

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, static_cast<unsigned int> (channels), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    class RenderTool : public testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("velmora-render-test");
            ASSERT_TRUE (folder.createDirectory());
            input = folder.getChildFile ("in.wav");
            output = folder.getChildFile ("out.wav");
            writeSine (input, 2, 0.5f, 0.5);
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File folder, input, output;
    };
} // namespace

TEST_F (RenderTool, RendersTheDemoAndPrintsOneSummaryLine)
{
    const auto result = RenderToolProcess::run ({ "--demo", output.getFullPathName() });

    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (output.existsAsFile());
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    ASSERT_EQ (lines.size(), 1) << result.output;
    EXPECT_TRUE (lines[0].startsWith ("input peak ")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("; output peak ")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("dBFS, RMS ")) << lines[0];
}

TEST_F (RenderTool, RendersAFileWithParametersAKeyAndABlockSize)
{
    const auto key = folder.getChildFile ("key.wav");
    writeSine (key, 1, 0.25f, 0.25);

    const auto result = RenderToolProcess::run ({ "--set", "gain=55", "--set", "limit=1", "--key", key.getFullPathName(),
                                     "--block", "100", input.getFullPathName(), output.getFullPathName() });

    EXPECT_EQ (result.exitCode, 0) << result.output;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 24000);
    EXPECT_EQ (reader->sampleRate, 48000.0);
}

TEST_F (RenderTool, RefusesBadInputWithOneMessageAndLeavesNoFile)
{
    const auto textFile = folder.getChildFile ("notes.wav");
    textFile.replaceWithText ("this is not audio");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* messagePart;
    };

    const auto in = input.getFullPathName(), out = output.getFullPathName();
    const Case cases[] = {
        { "missing input", { folder.getChildFile ("nope.wav").getFullPathName(), out }, "not found" },
        { "folder as input", { folder.getFullPathName(), out }, "not found" },
        { "not a WAV", { textFile.getFullPathName(), out }, "not a WAV" },
        { "missing key", { "--key", folder.getChildFile ("nokey.wav").getFullPathName(), in, out }, "key file not found" },
        { "unknown parameter", { "--set", "volume=3", in, out }, "unknown parameter 'volume'" },
        { "value not a number", { "--set", "gain=loud", in, out }, "not a number" },
        { "value out of range", { "--set", "gain=150", in, out }, "from 0 to 100" },
        { "set without value", { "--set", "gain", in, out }, "ID=VALUE" },
        { "unknown program", { "--program", "No Such Preset", in, out }, "unknown program" },
        { "program number past the end", { "--program", "4000", in, out }, "unknown program" },
        { "bad block size", { "--block", "0", in, out }, "block size" },
        { "missing plug-in", { "--plugin", folder.getChildFile ("none.vst3").getFullPathName(), in, out }, "plug-in not found" },
        { "unknown option", { "--loud", in, out }, "unknown option" },
        { "no output", { in }, "input and an output" },
    };

    for (const auto& c : cases)
    {
        const auto result = RenderToolProcess::run (c.args);
        EXPECT_NE (result.exitCode, 0) << c.what;
        const auto lines = juce::StringArray::fromLines (result.output.trim());
        EXPECT_EQ (lines.size(), 1) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.messagePart)) << c.what << ": " << result.output;
        EXPECT_FALSE (output.exists()) << c.what;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << c.what << ": stray file";
    }
}

#if ! JUCE_WINDOWS
TEST_F (RenderTool, ShowsProgressOnATerminalAndStaysQuietOtherwise)
{
    const juce::File script ("/usr/bin/script");
    if (! script.existsAsFile())
        GTEST_SKIP() << "no script(1) here to give the tool a terminal";

    writeSine (input, 2, 0.5f, 30.0);
    const auto command = juce::String (VELMORA_RENDER_TOOL).quoted() + " " + input.getFullPathName().quoted() + " "
                         + output.getFullPathName().quoted();

    juce::ChildProcess onTerminal;
    ASSERT_TRUE (onTerminal.start (juce::StringArray { script.getFullPathName(), "-qec", command, "/dev/null" }));
    const auto shown = onTerminal.readAllProcessOutput();
    EXPECT_TRUE (shown.contains ("\rrendering 100 %")) << shown;
    EXPECT_TRUE (shown.contains ("x real time")) << shown;

    const auto piped = RenderToolProcess::run ({ input.getFullPathName(), output.getFullPathName() });
    EXPECT_EQ (piped.exitCode, 0);
    EXPECT_FALSE (piped.output.contains ("rendering")) << piped.output;
}
#endif
