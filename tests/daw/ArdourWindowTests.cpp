/*
 * Drives Ardour's GUI through up to 30 rounds of opening and closing a plug-in window and counts
 * the rounds it gets through without exiting or logging an X error. SetUp first makes a session
 * with the headless tool, startGui then opens that session from the same home and bundle folder,
 * and survivedCycles does the looping. The session has to exist before startGui runs, and both
 * tests check startProblem and pluginEntry before the first round. The cause of a failure travels
 * as text beside the count, while pictures go to the daw folder under the artefact directory.
 */
#include "tests/daw/ArdourGui.h"
#include "tests/daw/HeadlessArdour.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    constexpr int cycles = 30;
    constexpr double sampleRate = 48000.0;
    constexpr double sessionSeconds = 40.0;

    juce::String lastLines (const juce::String& text, int count = 30)
    {
        auto lines = juce::StringArray::fromLines (text);
        // With 100 lines and a count of 30 the first 70 go. A shorter text makes the number
        // negative, which removes nothing.
        lines.removeRange (0, lines.size() - count);
        return lines.joinIntoString ("\n");
    }

    // Ardour's GUI on a session whose track holds Velmora with audio under it,
    // made beforehand with Ardour's headless tool.
    class ArdourWindow : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Skipping here also keeps the test body from running, so the tests may use ardour and
            // session without checking them.
            if (! HeadlessArdour::isInstalled() || ! ArdourGui::isInstalled())
                GTEST_SKIP() << "Ardour's GUI, Xvfb, openbox, xdotool or wmctrl is not installed";

            ardour = std::make_unique<HeadlessArdour>();
            // The constructor cannot return an error, so a failed copy or scan shows only here. A
            // fatal failure in SetUp keeps the test body from running.
            ASSERT_TRUE (ardour->scanProblem().isEmpty()) << ardour->scanProblem();

            // A tone loud enough for Peak Reduction 60 to move the needle.
            juce::AudioBuffer<float> tone (2, static_cast<int> (sessionSeconds * sampleRate));
            // 40 s at 48000 Hz is 1,920,000 samples in each channel. The phase is computed in
            // double from the index, not added up, so rounding errors do not pile up along the
            // tone.
            for (int i = 0; i < tone.getNumSamples(); ++i)
                for (int channel = 0; channel < 2; ++channel)
                    tone.setSample (channel, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate)));

            const auto file = [this] (const juce::String& name)
            { return ardour->folder().getChildFile (name); };
            ASSERT_TRUE (writeMonoFiles (tone, sampleRate, file ("Main-L.wav"), file ("Main-R.wav")));

            // The job is Lua source text, so each path goes through luaString to keep quotes and
            // backslashes intact. The rate is written out as 48000 and has to stay equal to
            // sampleRate, with which the WAV files were written.
            const auto job = "{ action = \"create\", session = " + HeadlessArdour::luaString (file ("session").getFullPathName()) + ", name = \"velmora\", rate = 48000, samples = " + juce::String (tone.getNumSamples()) + ", preset = " + HeadlessArdour::luaString (HeadlessArdour::exportPreset) + ", output = " + HeadlessArdour::luaString (file ("export").getFullPathName()) + ", tracks = { { name = \"Main\", left = " + HeadlessArdour::luaString (file ("Main-L.wav").getFullPathName()) + ", right = " + HeadlessArdour::luaString (file ("Main-R.wav").getFullPathName()) + " } }" + ", settings = { { \"Peak Reduction\", 0.6 } } }";
            // Only the session and the export are cleared before each attempt. The two WAV files
            // stay out of that list because a retry reads them again.
            const auto made = ardour->runChecked (job, { file ("session"), file ("export") });
            ASSERT_TRUE (made.finished) << made.log;
            session = file ("session/velmora.ardour");
            ASSERT_TRUE (session.existsAsFile());
        }

        // Hands back a GUI object even when startup failed, so the caller must read startProblem
        // before using it. The transport is started only if startup went well and the mixer was
        // shown.
        std::unique_ptr<ArdourGui> startGui (bool destroyGuiOnClose)
        {
            ArdourGui::Options options;
            options.home = ardour->folder().getChildFile ("home");
            // This is the folder that holds the copied bundle, not the bundle itself.
            options.bundles = ardour->bundle().getParentDirectory();
            options.session = session;
            options.destroyGuiOnClose = destroyGuiOnClose;
            auto gui = std::make_unique<ArdourGui> (options);
            if (gui->startProblem().isEmpty() && gui->showMixer())
                gui->startTransport();
            return gui;
        }

        // Open, optionally click inside, close with the frame's button; stops at the
        // first cycle after which Ardour is gone or has logged an X error.
        int survivedCycles (ArdourGui& gui, bool clickInside, juce::String& failure)
        {
            for (int cycle = 1; cycle <= cycles; ++cycle)
            {
                auto window = gui.open (ArdourGui::View::editor);
                if (window.id == 0)
                    failure = "no plug-in window opened";
                else if (! gui.waitUntilDrawn (window))
                {
                    savePng (gui.capture (window.view), "ardour-view-failure.png");
                    failure = "Velmora's view was never drawn (view " + window.view.toString() + " in " + window.bounds.toString() + ")";
                }
                else
                {
                    // One picture is enough, so only the first cycle takes it. A view that does
                    // not look right fails the test there but does not end the cycles.
                    if (cycle == 1)
                        saveScreenshot (gui, window);
                    if (clickInside)
                        gui.clickInside (window);
                    if (! gui.closeWithFrameButton (window))
                        failure = "the frame's close button did not close the window";
                }

                // These checks come after the close, so an exit during closing counts against this
                // cycle. Each one runs only while failure is empty, which keeps the first cause
                // from being overwritten by a later one.
                if (failure.isEmpty() && ! gui.isAlive())
                    failure = "Ardour exited";
                if (failure.isEmpty() && gui.xErrorsLogged() > 0)
                    failure = "Ardour logged an X error";

                if (failure.isNotEmpty())
                {
                    savePng (gui.capture ({ 0, 0, 1920, 1080 }), "ardour-failure.png");
                    // Where Ardour's threads are when it still runs but shows nothing, for a look.
                    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_DAW_BACKTRACE", {}).isNotEmpty() && gui.isAlive())
                    {
                        juce::ChildProcess gdb;
                        // With -batch gdb ends after its one command, and that end is what lets
                        // the read of its output below return.
                        gdb.start ({ "gdb", "-p", juce::String (gui.processId()), "-batch", "-ex", "thread apply all bt" });
                        juce::File (VELMORA_ARTEFACT_DIR).getChildFile ("daw/ardour-backtrace.txt").replaceWithText (gdb.readAllProcessOutput());
                    }
                    failure = "cycle " + juce::String (cycle) + ": " + failure + "\n" + lastLines (gui.log());
                    return cycle - 1;
                }
            }
            return cycles;
        }

        static juce::File savePng (const juce::Image& image, const juce::String& name)
        {
            const auto folder = juce::File (VELMORA_ARTEFACT_DIR).getChildFile ("daw");
            folder.createDirectory();
            const auto file = folder.getChildFile (name);
            // A JUCE output stream on an existing file starts at its end, so a picture left by an
            // earlier run would otherwise stay in front of the new one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
            return file;
        }

        // Takes two captures: the whole window is saved for a look, while only the plug-in's view
        // is compared with the faceplate, so the frame cannot influence the result.
        void saveScreenshot (ArdourGui& gui, const ArdourGui::PluginWindow& window)
        {
            const auto file = savePng (gui.capture (window.bounds), "ardour-velmora-window.png");
            EXPECT_TRUE (ArdourGui::looksLikeTheFaceplate (gui.capture (window.view))) << "see " << file.getFullPathName();
        }

        void report (const char* what, int survived, const ArdourGui& gui, juce::uint32 startedMs)
        {
            // The elapsed time is an unsigned difference, which stays right even if the
            // millisecond counter wraps between the two readings.
            std::cout << what << ": " << survived << " of " << cycles << " cycles survived, " << gui.xErrorsLogged()
                      << " X errors logged, " << gui.undrawnViews << " views drawn only once the pointer moved over them, "
                      << gui.repeatedDoubleClicks << " double-clicks repeated, "
                      << (juce::Time::getMillisecondCounter() - startedMs) / 1000.0 << " s\n";
        }

        // Built in SetUp and not with the fixture, because its constructor already copies and
        // scans the bundle. It outlives the GUI, a local of the test body, so the private folder
        // is still there while the GUI shuts down.
        std::unique_ptr<HeadlessArdour> ardour;
        juce::File session;
    };
} // namespace

TEST_F (ArdourWindow, SurvivesClickingInsideVelmoraThenClosingWithTheFrameButton)
{
    const auto started = juce::Time::getMillisecondCounter();
    auto gui = startGui (false);
    ASSERT_TRUE (gui->startProblem().isEmpty()) << gui->startProblem();
    ASSERT_FALSE (gui->pluginEntry().isOrigin()) << "Velmora's entry was not found in the mixer strip";

    juce::String failure;
    const auto survived = survivedCycles (*gui, true, failure);
    report ("open, click, close", survived, *gui, started);
    // Fatal, unlike the same check in the other test, because the steps below need an Ardour that
    // is still running.
    ASSERT_EQ (survived, cycles) << failure;

    // Ardour's generic controls replace Velmora's view in the same window, and back.
    auto window = gui->moveAwayFromEntry (gui->open (ArdourGui::View::editor));
    ASSERT_NE (window.id, 0u);
    for (int round = 0; round < 3; ++round)
    {
        window = gui->moveAwayFromEntry (gui->open (ArdourGui::View::generic));
        ASSERT_NE (window.id, 0u) << "no generic controls in round " << round << "\n"
                                  << lastLines (gui->log());
        window = gui->open (ArdourGui::View::editor);
        ASSERT_NE (window.id, 0u) << "Velmora's view did not come back in round " << round << "\n"
                                  << lastLines (gui->log());
        ASSERT_TRUE (gui->waitUntilDrawn (window));
        // Keeps the window of the latest round, which is the one closed after the loop.
        window = gui->moveAwayFromEntry (window);
    }
    std::cout << "generic controls and back, 3 times: " << gui->xErrorsLogged() << " X errors logged\n";
    EXPECT_TRUE (gui->isAlive());
    EXPECT_EQ (gui->xErrorsLogged(), 0) << lastLines (gui->log());
    EXPECT_TRUE (gui->closeWithFrameButton (window));

    // Audio ran through Velmora all along: the transport rolled for the whole test.
    const auto playhead = gui->savedPlayhead();
    std::cout << "transport rolled " << playhead / sampleRate << " s\n";
    // The playhead is in samples, so the bound is 480,000. That is ten seconds, well inside the 40
    // s of audio.
    EXPECT_GT (playhead, static_cast<juce::int64> (10.0 * sampleRate));
}

// The same cycles with destroyGuiOnClose set and no click inside. Nothing follows that needs the
// GUI, so a lower count is a plain expectation here.
TEST_F (ArdourWindow, SurvivesOpeningAndClosingWhenArdourDestroysTheViewOnClose)
{
    const auto started = juce::Time::getMillisecondCounter();
    auto gui = startGui (true);
    ASSERT_TRUE (gui->startProblem().isEmpty()) << gui->startProblem();
    ASSERT_FALSE (gui->pluginEntry().isOrigin()) << "Velmora's entry was not found in the mixer strip";

    juce::String failure;
    const auto survived = survivedCycles (*gui, false, failure);
    report ("open, close, view destroyed", survived, *gui, started);
    EXPECT_EQ (survived, cycles) << failure;
}
