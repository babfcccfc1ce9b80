/*
 * Runs Ardour's headless tools on a session holding the plug-in and checks the audio they export
 * and the parameter values they report. A test writes its input tracks, describes the work as the
 * text of a Lua table, hands that to the fixture's HeadlessArdour and reads the result back from
 * WAV files and from the fields the run printed. Where audio is compared with a reference, the
 * render tool loads the same bundle with the same settings. The files of a test share one folder,
 * so their names must differ within it, and a session has to be created there before it can be
 * reopened.
 */
#include "presets/FactoryPreset.h"
#include "tests/daw/HeadlessArdour.h"
#include "tests/host/RenderToolProcess.h"
#include "tools/render/DemoSignal.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    // Renders through Ardour and through velmora-render differ by no more than
    // the rounding of a float sample near full scale.
    constexpr float floatRounding = 1.0e-6f;

    // One parameter as both sides need it: Ardour's script gets the label with the normalised
    // value, the render tool gets the id with the plain value. The two numbers must mean the same
    // position, as 72.5 and 0.725 do for Gain or 2 and 1.0 for Meter; otherwise the two renders
    // would be made with different settings.
    struct Setting
    {
        const char* label; // as Ardour names the parameter
        const char* id;
        float plain;
        float normalised;
    };

    // Everything a user would change first: Gain, Peak Reduction, Limit, Stereo Link off.
    constexpr Setting sessionSettings[] = {
        { "Gain", "gain", 72.5f, 0.725f },
        { "Peak Reduction", "peak", 60.0f, 0.6f },
        { "Limit", "limit", 1.0f, 1.0f },
        { "Stereo Link", "stereoLink", 0.0f, 0.0f },
    };

    // Gain is left out on purpose: it stays at its default of 40, so a drop in level can be read
    // as reduction.
    constexpr Setting keySettings[] = {
        { "Peak Reduction", "peak", 60.0f, 0.6f },
        { "Side-Chain External", "scExternal", 1.0f, 1.0f },
    };

    // What a program must leave alone, and a Gain that Init has to undo.
    constexpr Setting programSettings[] = {
        { "Gain", "gain", 90.0f, 0.9f },
        { "Meter", "meter", 2.0f, 1.0f },
        { "Power", "power", 0.0f, 0.0f },
        { "Side-Chain External", "scExternal", 1.0f, 1.0f },
        { "Stereo Link", "stereoLink", 0.0f, 0.0f },
    };

    // Gives a Lua list of label and value pairs, such as { { "Gain", 0.725000 }, { "Limit",
    // 1.000000 } }. Taking the array by reference lets the compiler deduce its length, so a table
    // can grow without a count to keep in step.
    template <size_t n>
    juce::String luaSettings (const Setting (&settings)[n])
    {
        juce::StringArray rows;
        for (const auto& s : settings)
            rows.add ("{ " + HeadlessArdour::luaString (s.label) + ", " + juce::String (s.normalised, 6) + " }");
        return "{ " + rows.joinIntoString (", ") + " }";
    }

    // Adds two arguments for each setting, for example "--set" followed by "gain=72.5", with the
    // plain value and not the normalised one.
    template <size_t n>
    juce::StringArray renderToolSettings (const Setting (&settings)[n])
    {
        juce::StringArray args;
        for (const auto& s : settings)
            args.addArray ({ "--set", juce::String (s.id) + "=" + juce::String (s.plain) });
        return args;
    }

    // A value that was never printed comes back as NaN, which equals nothing and is near nothing,
    // so the check on it fails. Returning 0 instead would let a missing line pass for a switch
    // that is off.
    float reportedValue (const HeadlessArdour::Run& run, const juce::String& what, const juce::String& label)
    {
        const auto fields = run.fieldsAfter ({ what, label });
        return fields.isEmpty() ? std::numeric_limits<float>::quiet_NaN() : fields[0].getFloatValue();
    }

    // Takes the mean square over both time and channels, then converts it to decibels. A sine of
    // amplitude 0.5 has a mean square of 0.125, about -9 dB. The tiny constant keeps the logarithm
    // finite, so silence reads -300 dB. The time range must lie inside the signal, as it isn't
    // clamped here.
    double rmsDb (const juce::AudioBuffer<float>& signal, double fromSeconds, double toSeconds, double sampleRate)
    {
        const auto start = static_cast<int> (fromSeconds * sampleRate);
        const auto length = static_cast<int> ((toSeconds - fromSeconds) * sampleRate);
        double sum = 0.0;
        for (int channel = 0; channel < signal.getNumChannels(); ++channel)
            for (int i = start; i < start + length; ++i)
                sum += static_cast<double> (signal.getSample (channel, i)) * signal.getSample (channel, i);

        return 10.0 * std::log10 (sum / (length * signal.getNumChannels()) + 1.0e-30);
    }

    // The length is that of the whole signal, not of the tone: starting at 2 with a length of 4
    // gives two silent seconds and two of tone. Both channels are the same. The phase counts from
    // sample 0, not from where the tone starts.
    juce::AudioBuffer<float> sine (double frequency, float amplitude, double fromSeconds, double seconds, double sampleRate)
    {
        juce::AudioBuffer<float> signal (2, static_cast<int> (seconds * sampleRate));
        signal.clear();
        for (int i = static_cast<int> (fromSeconds * sampleRate); i < signal.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                signal.setSample (channel, i, amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)));
        return signal;
    }

    class ArdourSession : public testing::Test
    {
    protected:
        // Sessions, input files and level measurements share this rate, so renders can be compared
        // sample by sample.
        static constexpr double sampleRate = velmora::render::DemoSignal::sampleRate;

        void SetUp() override
        {
            // Skipping here returns before the fixture's Ardour exists and keeps the test body
            // from running, so only TearDown has to cope with a null pointer.
            if (! HeadlessArdour::isInstalled())
                GTEST_SKIP() << "Ardour's headless tools are not installed";

            ardour = std::make_unique<HeadlessArdour>();
            ASSERT_TRUE (ardour->scanProblem().isEmpty()) << ardour->scanProblem();
        }

        void TearDown() override
        {
            // Crashes are only reported, not counted as failures. The count must be read before
            // the reset destroys the object that holds it.
            if (ardour != nullptr && ardour->crashesSeen() > 0)
                std::cout << "Ardour crashed on its way out " << ardour->crashesSeen() << " time(s); checked runs were repeated\n";
            ardour.reset();
        }

        juce::File file (const juce::String& name) const
        {
            return ardour->folder().getChildFile (name);
        }

        // A job for the session script; the session lives in the test's folder.
        juce::String job (const juce::String& action, const juce::String& output, int samples, const juce::String& more) const
        {
            // Every job names the same session folder, which is how a later job in a test finds
            // the session an earlier one created. The extra fields go in as Lua text, with the
            // comma added only when there are some.
            return "{ action = " + HeadlessArdour::luaString (action) + ", session = " + HeadlessArdour::luaString (file ("session").getFullPathName()) + ", name = \"velmora\", rate = " + juce::String (static_cast<int> (sampleRate)) + ", samples = " + juce::String (samples) + ", preset = " + HeadlessArdour::luaString (HeadlessArdour::exportPreset) + ", output = " + HeadlessArdour::luaString (file (output).getFullPathName()) + (more.isEmpty() ? juce::String() : ", " + more) + " }";
        }

        // A stereo track for the job's track list, its signal written as Ardour keeps it: one file per channel.
        juce::String track (const juce::String& name, const juce::AudioBuffer<float>& signal) const
        {
            // The files are written as a side effect while the job text is being put together, so
            // they exist by the time the job runs. The track name is also the file name, so two
            // tracks in a test need different names.
            const auto left = file (name + "-L.wav"), right = file (name + "-R.wav");
            EXPECT_TRUE (writeMonoFiles (signal, sampleRate, left, right));
            return "{ name = " + HeadlessArdour::luaString (name) + ", left = " + HeadlessArdour::luaString (left.getFullPathName()) + ", right = " + HeadlessArdour::luaString (right.getFullPathName()) + " }";
        }

        // The one file Ardour exported into this folder.
        juce::AudioBuffer<float> exported (const HeadlessArdour::Run& run, const juce::String& output) const
        {
            // A function that returns a value can't use the ASSERT macros, so a failed run gives
            // an empty buffer here. Callers therefore check the number of samples before they
            // compare.
            juce::AudioBuffer<float> render;
            EXPECT_TRUE (run.finished) << run.log;
            EXPECT_EQ (run.fieldsAfter ({ "exported" }), juce::StringArray { "1" }) << run.log;

            const auto files = file (output).findChildFiles (juce::File::findFiles, false, "*.wav");
            EXPECT_EQ (files.size(), 1) << run.log;
            double rate = 0.0;
            if (files.size() == 1)
            {
                EXPECT_TRUE (readWav (files[0], render, rate));
                EXPECT_EQ (rate, sampleRate);
            }
            return render;
        }

        // The caller's arguments, ending with the input if it is a file, go between the bundle and
        // the output path, which comes last.
        juce::AudioBuffer<float> renderTool (const juce::StringArray& args, const juce::String& name) const
        {
            juce::StringArray command { "--plugin", ardour->bundle().getFullPathName() };
            command.addArray (args);
            command.add (file (name).getFullPathName());

            const auto tool = RenderToolProcess::run (command);
            EXPECT_EQ (tool.exitCode, 0) << tool.output;

            juce::AudioBuffer<float> render;
            double rate = 0.0;
            EXPECT_TRUE (readWav (file (name), render, rate)) << tool.output;
            return render;
        }

        // The list at the end names the session as well as the export because this job creates
        // both. The reopening job lists only its export, since the session is its input.
        HeadlessArdour::Run createDemoSession (const juce::String& output)
        {
            const auto demo = velmora::render::DemoSignal::make();
            return ardour->runChecked (job ("create", output, demo.getNumSamples(),
                                            "tracks = { " + track ("Main", demo) + " }, settings = " + luaSettings (sessionSettings)),
                                       { file ("session"), file (output) });
        }

        std::unique_ptr<HeadlessArdour> ardour;
    };
} // namespace

TEST_F (ArdourSession, RendersWhatVelmoraRenderRendersWithTheSameSettings)
{
    const auto run = createDemoSession ("first");
    const auto ardourRender = exported (run, "first");

    auto args = renderToolSettings (sessionSettings);
    args.add ("--demo");
    const auto reference = renderTool (args, "reference.wav");

    ASSERT_EQ (ardourRender.getNumChannels(), 2);
    ASSERT_EQ (ardourRender.getNumSamples(), reference.getNumSamples());
    EXPECT_LE (largestDifference (ardourRender, reference), floatRounding);

    // Not a render of silence or of the dry signal.
    EXPECT_GT (ardourRender.getMagnitude (0, ardourRender.getNumSamples()), 0.1f);
    EXPECT_GT (largestDifference (ardourRender, velmora::render::DemoSignal::make()), 0.01f);
}

TEST_F (ArdourSession, ReopenedSessionRendersTheSameAndReadsBackItsSettings)
{
    const auto first = exported (createDemoSession ("first"), "first");

    const auto demoLength = velmora::render::DemoSignal::make().getNumSamples();
    // No settings are passed this time, so the values read back below have to come from the saved
    // session.
    const auto reopened = ardour->runChecked (job ("reopen", "again", demoLength, {}), { file ("again") });
    const auto again = exported (reopened, "again");

    ASSERT_EQ (again.getNumSamples(), demoLength);
    // Both renders come from Ardour, so they must match exactly, without the rounding allowed
    // against the render tool.
    EXPECT_EQ (largestDifference (again, first), 0.0f);

    for (const auto& s : sessionSettings)
        EXPECT_NEAR (reportedValue (reopened, "loaded", s.label), s.normalised, 1.0e-6) << s.label;

    // The parameters the session never touched come back at their defaults.
    EXPECT_EQ (reportedValue (reopened, "loaded", "Meter"), 0.0f);
    EXPECT_EQ (reportedValue (reopened, "loaded", "Power"), 1.0f);
    EXPECT_EQ (reportedValue (reopened, "loaded", "Side-Chain External"), 0.0f);
}

// A steady tone on the main track; the key track is silent for two seconds,
// then loud. Reduction must follow the key, not the tone.
TEST_F (ArdourSession, KeyFromASecondTrackDrivesTheReduction)
{
    constexpr double seconds = 4.0;
    const auto main = sine (300.0, 0.5f, 0.0, seconds, sampleRate);
    const auto key = sine (100.0, 0.5f, 2.0, seconds, sampleRate);
    const auto samples = main.getNumSamples();

    const auto run = ardour->runChecked (job ("create", "keyed", samples,
                                              "tracks = { " + track ("Main", main) + ", " + track ("Key", key) + " }, settings = " + luaSettings (keySettings)),
                                         { file ("session"), file ("keyed") });
    const auto ardourRender = exported (run, "keyed");
    ASSERT_EQ (ardourRender.getNumSamples(), samples);

    ASSERT_TRUE (writeWav (main, sampleRate, file ("main.wav")));
    ASSERT_TRUE (writeWav (key, sampleRate, file ("key.wav")));
    auto args = renderToolSettings (keySettings);
    args.addArray ({ "--key", file ("key.wav").getFullPathName(), file ("main.wav").getFullPathName() });
    EXPECT_LE (largestDifference (ardourRender, renderTool (args, "keyed-reference.wav")), floatRounding);

    // Gain is at 40, no make-up: any loss of level is reduction.
    const auto input = rmsDb (main, 1.0, 2.0, sampleRate);
    // The input measures about -9 dB, so the output must stay above about -10 dB here and fall
    // below about -15 dB once the key sounds. The second window opens a full second after the key
    // starts, which gives the reduction time to build up.
    EXPECT_LT (input - rmsDb (ardourRender, 1.0, 2.0, sampleRate), 1.0) << "reduced while the key was silent";
    EXPECT_GT (input - rmsDb (ardourRender, 3.0, 4.0, sampleRate), 6.0) << "not reduced by the key";

    // The same tone on the plug-in's own detector is reduced from the start.
    auto internal = renderToolSettings (keySettings);
    // The settings already contain scExternal=1, so this relies on the later --set winning. The
    // window is the one in which the keyed render lost less than 1 dB.
    internal.addArray ({ "--set", "scExternal=0", file ("main.wav").getFullPathName() });
    EXPECT_GT (input - rmsDb (renderTool (internal, "internal.wav"), 1.0, 2.0, sampleRate), 6.0);
}

TEST_F (ArdourSession, FactoryProgramsLoadThroughArdoursPresets)
{
    const auto presets = velmora::makeFactoryPresets();
    ASSERT_EQ (presets.size(), 31u);

    struct Expected
    {
        float gain = 40.0f, peak = 35.0f, limit = 0.0f; // Init's: the defaults
    };

    // A preset's list may leave out any of the three controls, and what it leaves out is expected
    // at the default. Values with other ids are ignored here.
    std::vector<Expected> expected;
    juce::StringArray rows;
    for (const auto& preset : presets)
    {
        Expected e;
        for (const auto& [id, value] : preset.values)
        {
            if (id == "gain")
                e.gain = value;
            if (id == "peak")
                e.peak = value;
            if (id == "limit")
                e.limit = value;
        }
        expected.push_back (e);
        // Gain and Peak Reduction run from 0 to 100, so 40 becomes 0.400000; Limit is already 0 or
        // 1.
        rows.add ("{ " + HeadlessArdour::luaString (preset.name) + ", " + juce::String (e.gain / 100.0f, 6) + ", " + juce::String (e.peak / 100.0f, 6) + ", " + juce::String (e.limit, 1) + " }");
    }

    // Zero samples and an output folder named "unused": this job only loads programs and reports
    // values, so no export is read afterwards.
    const auto run = ardour->runChecked (job ("programs", "unused", 0,
                                              "settings = " + luaSettings (programSettings) + ", programs = { " + rows.joinIntoString (", ") + " }"),
                                         { file ("session") });
    ASSERT_TRUE (run.finished) << run.log;

    for (int n = 0; n < static_cast<int> (presets.size()); ++n)
    {
        SCOPED_TRACE (presets[static_cast<size_t> (n)].name);
        const auto what = "program " + juce::String (n);

        EXPECT_EQ (run.fieldsAfter ({ "program", juce::String (n) }), juce::StringArray { presets[static_cast<size_t> (n)].name });
        EXPECT_NEAR (reportedValue (run, what, "Gain"), expected[static_cast<size_t> (n)].gain / 100.0f, 1.0e-6);
        EXPECT_NEAR (reportedValue (run, what, "Peak Reduction"), expected[static_cast<size_t> (n)].peak / 100.0f, 1.0e-6);
        EXPECT_EQ (reportedValue (run, what, "Limit"), expected[static_cast<size_t> (n)].limit);

        for (const auto& kept : programSettings)
        {
            // Gain is skipped because the programs do set it; it was checked above against the
            // preset's own value.
            if (juce::String (kept.id) != "gain")
            {
                EXPECT_EQ (reportedValue (run, what, kept.label), kept.normalised) << kept.label;
            }
        }
    }

    // Past the last program there is none; the last one is found by its name too.
    EXPECT_EQ (run.fieldsAfter ({ "beyond" }), juce::StringArray { "none" });
    // Programs count from 0, so the last of 31 is number 30, padded to four digits in the label.
    // Adding a preset means changing this and the count at the top together.
    EXPECT_TRUE (run.fieldsAfter ({ "label" }).joinIntoString ("").endsWith (":0030")) << run.log;
}
