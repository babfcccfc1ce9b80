/*
 * Runs the command-line render tool as a separate process and judges it by its exit code, its
 * printed text and the files it leaves. Each test gets a fresh folder with a short sine as input,
 * and small helpers write, read and compare WAV files. Renders are compared byte for byte or by
 * level, so the tests also rely on equal settings giving equal files. A fake display server shows
 * whether a render tries to reach a display.
 */
#include "tests/host/HostFixture.h"
#include "tests/host/RenderToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

namespace
{
    // Writes the same 1 kHz sine to each channel at 48 kHz with 32 bits per sample. Half a second
    // gives 24000 samples per channel.
    void writeSine (const juce::File& file, int channels, float peak, double seconds)
    {
        const double rate = 48000.0;
        juce::AudioBuffer<float> buffer (channels, static_cast<int> (rate * seconds));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, peak * std::sin (6.283185307f * 1000.0f * static_cast<float> (i / rate)));

        // An output stream on an existing file starts at its end, so without this a test that
        // writes its input anew would append to the old one.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the stream and finishes the file when it is destroyed, so the file
        // is complete once this function returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, static_cast<unsigned int> (channels), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // Gives an empty buffer when the file can't be read as a WAV; rmsOf turns that into a level of
    // 0.
    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // A file that can't be loaded gives an empty block, and two empty blocks are equal. The tests
    // therefore assert the exit codes before they compare.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Measures the first channel. The length is tested first because an empty buffer has no
    // channel 0 to measure.
    float rmsOf (const juce::AudioBuffer<float>& buffer)
    {
        return buffer.getNumSamples() > 0 ? buffer.getRMSLevel (0, 0, buffer.getNumSamples()) : 0.0f;
    }

    // A TCP port that an X client would take for a display, which accepts each
    // connection and closes it at once: a server that dies as soon as it is used.
    class DeadXServer
    {
    public:
        // Display N over TCP means port 6000 + N, so display 40 listens on 6040. Numbers from 40
        // to 99 are tried, and the first port that can be bound ends the loop.
        DeadXServer()
        {
            for (int number = 40; number < 100 && display.isEmpty(); ++number)
                if (listener.createListener (6000 + number, "127.0.0.1"))
                    display = "127.0.0.1:" + juce::String (number);

            // Started last, once the listener is set up and the members it uses are initialised.
            thread = std::thread ([this]
                                  {
                // Waits at most 50 ms at a time, so the loop soon sees running turn false. The
                // accepted socket lives just for this if statement, which closes the connection as
                // soon as it has been counted.
                while (running)
                    if (listener.waitUntilReady (true, 50) == 1)
                        if (std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() })
                            ++connections; });
        }

        // The flag must be cleared before the join, or the join would wait for ever. Destroying a
        // thread that is still joinable would end the program.
        ~DeadXServer()
        {
            running = false;
            thread.join();
        }

        juce::String display; // empty when no port was free
        std::atomic<int> connections { 0 };

    private:
        juce::StreamingSocket listener;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    class RenderTool : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile picks an unused name without creating anything; the next line makes
            // it a folder.
            folder = juce::File::createTempFile ("velmora-render-test");
            ASSERT_TRUE (folder.createDirectory());
            input = folder.getChildFile ("in.wav");
            // A name only at this point. The file is not created here, so its presence later shows
            // that the tool wrote it.
            output = folder.getChildFile ("out.wav");
            writeSine (input, 2, 0.5f, 0.5);
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File folder, input, output;
    };
} // namespace

// The demo takes no input file, just a place for the output.
TEST_F (RenderTool, RendersTheDemoAndPrintsOneSummaryLine)
{
    const auto result = RenderToolProcess::run ({ "--demo", output.getFullPathName() });

    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (output.existsAsFile());
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    // Standard output and standard error are captured together, so a stray warning on either would
    // break the count of one line.
    ASSERT_EQ (lines.size(), 1) << result.output;
    EXPECT_TRUE (lines[0].startsWith ("input peak ")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("; output peak ")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("dBFS, RMS ")) << lines[0];
}

TEST_F (RenderTool, RendersAFileWithParametersAKeyAndABlockSize)
{
    const auto key = folder.getChildFile ("key.wav");
    // The key is mono and half as long as the input, 12000 samples against 24000. The checks below
    // expect the output to follow the input in channels and length, not the key.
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
    // The name ends in .wav but the content is text, so the refusal has to come from reading the
    // file.
    textFile.replaceWithText ("this is not audio");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* messagePart;
    };

    const auto in = input.getFullPathName(), out = output.getFullPathName();
    // Besides unusable files, the table covers values at the edges: program 31 is one past the
    // last of 31 programs counted from 0, and 0.5 and 1.5 lie inside the range of a stepped
    // parameter but between its positions.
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
        { "program one past the last", { "--program", "31", in, out }, "from 0 (Init) to 30" },
        { "switch between its positions", { "--set", "limit=0.5", in, out }, "limit must be 0 or 1, not 0.5" },
        { "selector between its positions", { "--set", "meter=1.5", in, out }, "meter must be 0, 1 or 2, not 1.5" },
        { "list with files", { "--list-programs", in, out }, "take no files" },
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
        // The two are in.wav and notes.wav. A partial or temporary file left behind by a failed
        // run would make three.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << c.what << ": stray file";
    }
}

#if ! JUCE_WINDOWS
TEST_F (RenderTool, ShowsProgressOnATerminalAndStaysQuietOtherwise)
{
    const juce::File script ("/usr/bin/script");
    if (! script.existsAsFile())
        GTEST_SKIP() << "no script(1) here to give the tool a terminal";

    // Replaces the half-second input with 30 seconds, 1440000 samples per channel.
    writeSine (input, 2, 0.5f, 30.0);
    // script hands this to a shell as one string, so the paths are quoted in case they contain
    // spaces.
    const auto command = juce::String (VELMORA_RENDER_TOOL).quoted() + " " + input.getFullPathName().quoted() + " " + output.getFullPathName().quoted();

    juce::ChildProcess onTerminal;
    // script(1) runs the command on a pseudo-terminal, which the tool sees as a real one. Its own
    // record of the session goes to /dev/null, while the same text arrives here through the pipe.
    ASSERT_TRUE (onTerminal.start (juce::StringArray { script.getFullPathName(), "-qec", command, "/dev/null" }));
    const auto shown = onTerminal.readAllProcessOutput();
    // The carriage return takes the cursor back to the start of the line, so each progress figure
    // overwrites the last one on a terminal.
    EXPECT_TRUE (shown.contains ("\rrendering 100 %")) << shown;
    EXPECT_TRUE (shown.contains ("x real time")) << shown;

    // The same render with its output going to a pipe, where progress text would end up in logs.
    const auto piped = RenderToolProcess::run ({ input.getFullPathName(), output.getFullPathName() });
    EXPECT_EQ (piped.exitCode, 0);
    EXPECT_FALSE (piped.output.contains ("rendering")) << piped.output;
}
#endif

TEST_F (RenderTool, AKeySwitchesTheSideChainToItUnlessScExternalIsSetToZero)
{
    // A quiet main signal the detector leaves alone, and a loud key.
    writeSine (input, 2, 0.05f, 0.5);
    const auto key = folder.getChildFile ("key.wav");
    writeSine (key, 2, 0.9f, 0.5);
    const auto in = input.getFullPathName(), keyPath = key.getFullPathName();
    const auto unkeyed = folder.getChildFile ("unkeyed.wav"), ignored = folder.getChildFile ("ignored.wav");

    // The baseline without a key; the other two runs differ from it in the key and the scExternal
    // setting.
    const auto plain = RenderToolProcess::run ({ in, unkeyed.getFullPathName() });
    const auto keyed = RenderToolProcess::run ({ "--key", keyPath, in, output.getFullPathName() });
    const auto keyOff = RenderToolProcess::run ({ "--key", keyPath, "--set", "scExternal=0", in, ignored.getFullPathName() });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    ASSERT_EQ (keyed.exitCode, 0) << keyed.output;
    ASSERT_EQ (keyOff.exitCode, 0) << keyOff.output;

    // The level without the key over the level with it, so a positive figure is reduction. Above 6
    // dB means the keyed output has fallen to about half or less.
    const auto reduction = juce::Decibels::gainToDecibels (rmsOf (readWav (unkeyed)) / rmsOf (readWav (output)));
    EXPECT_GT (reduction, 6.0f) << "the key did not reduce the signal";
    // The key's peak is 0.9, and 20 * log10 (0.9) is about -0.915, printed as -0.92.
    EXPECT_TRUE (keyed.output.contains ("; key peak -0.92 dBFS")) << keyed.output;

    // With the side-chain set back to internal the key must have no effect at all, so the files
    // are compared byte for byte and not by level.
    EXPECT_TRUE (bytesOf (ignored) == bytesOf (unkeyed)) << "a key not listened to changed the output";
    EXPECT_TRUE (keyOff.output.contains ("(not listened to: scExternal=0)")) << keyOff.output;
}

TEST_F (RenderTool, TakesProgramsByNumberOrByNameInAnyCase)
{
    const auto byName = folder.getChildFile ("by-name.wav"), byNumber = folder.getChildFile ("by-number.wav");
    const auto in = input.getFullPathName();

    ASSERT_EQ (RenderToolProcess::run ({ "--program", "bass GLUE", in, byName.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (RenderToolProcess::run ({ "--program", "7", in, byNumber.getFullPathName() }).exitCode, 0);
    // The third render guards the comparison below: if the tool ignored --program, the two Bass
    // Glue files would still match each other, but they would match this one too.
    ASSERT_EQ (RenderToolProcess::run ({ "--program", "0", in, output.getFullPathName() }).exitCode, 0);

    EXPECT_TRUE (bytesOf (byName) == bytesOf (byNumber));
    EXPECT_FALSE (bytesOf (byName) == bytesOf (output)) << "Bass Glue rendered like Init";
}

TEST_F (RenderTool, ListsTheProgramsAndTheParametersFromThePlugIn)
{
    const auto programs = RenderToolProcess::run ({ "--list-programs" });
    ASSERT_EQ (programs.exitCode, 0) << programs.output;
    const auto programLines = juce::StringArray::fromLines (programs.output.trim());
    // The program number is also the line's index, from 0 for Init to 30.
    ASSERT_EQ (programLines.size(), 31) << programs.output;
    EXPECT_EQ (programLines[0].trim(), "0  Init");
    EXPECT_EQ (programLines[7].trim(), "7  Bass Glue");
    EXPECT_TRUE (programLines[30].trim().startsWith ("30  ")) << programLines[30];

    const auto parameters = RenderToolProcess::run ({ "--list-parameters" });
    ASSERT_EQ (parameters.exitCode, 0) << parameters.output;
    const auto parameterLines = juce::StringArray::fromLines (parameters.output.trim());
    // Seven are the plug-in's own parameters; the bypass and program parameters that the wrapper
    // adds must not be listed.
    ASSERT_EQ (parameterLines.size(), 7) << parameters.output;

    struct Row
    {
        const char* id;
        const char* says;
    };

    for (const auto& row : { Row { "gain", "0 to 100; default 40 (\"40.0\")" },
                             Row { "limit", "0 \"Compress\", 1 \"Limit\"; default 0" },
                             Row { "meter", "0 \"Gain Reduction\", 1 \"Output +4\", 2 \"Output +10\"" },
                             Row { "scExternal", "0 \"Internal\", 1 \"External\"; default 0" } })
    {
        auto found = false;
        // The space after the ID makes the match exact, so an ID that merely begins with the same
        // letters isn't taken for it. A missing line leaves found false and fails like a wrong
        // text.
        for (const auto& candidate : parameterLines)
            if (candidate.startsWith (juce::String (row.id) + " "))
                found = candidate.contains (row.says);
        EXPECT_TRUE (found) << row.id << ": " << parameters.output;
    }

    // The one entry is in.wav from SetUp.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "a list wrote a file";
}

#if JUCE_LINUX
// A render needs no display: neither the tool nor the plug-in it hosts may
// connect to one (a server that goes away would take the render with it).
TEST_F (RenderTool, RendersWithoutADisplayAndNeverConnectsToOne)
{
    const auto key = folder.getChildFile ("key.wav");
    writeSine (key, 1, 0.5f, 0.5);
    const juce::StringArray render { "--program", "Bass Glue", "--key", key.getFullPathName(), input.getFullPathName(),
                                     output.getFullPathName() };

    // First with the variable removed altogether, then below with one that names a server which
    // closes each connection at once.
    const auto unset = RenderToolProcess::run (render, { "-u", "DISPLAY" });
    EXPECT_EQ (unset.exitCode, 0) << unset.output;
    EXPECT_TRUE (output.existsAsFile());

    DeadXServer server;
    ASSERT_TRUE (server.display.isNotEmpty()) << "no free port for a display";
    // The second set asks for both lists in one run, so listing is held to the same rule as
    // rendering.
    for (const auto& args : { render, juce::StringArray { "--list-programs", "--list-parameters" } })
    {
        const auto dead = RenderToolProcess::run (args, { "DISPLAY=" + server.display });
        EXPECT_EQ (dead.exitCode, 0) << dead.output;
        // The exit code alone would miss a tool that connects and survives the loss, so the
        // connections are counted too. The count runs on across both rounds and must still be zero
        // after the second.
        EXPECT_EQ (server.connections.load(), 0) << args.joinIntoString (" ") << " connected to the display";
    }
}
#endif
