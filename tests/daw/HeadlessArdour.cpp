/*
 * Sets up a throwaway home for Ardour, has its scanner index a copy of the plug-in bundle, and
 * runs Lua jobs whose results are read back from their logs. Scan and jobs both go through
 * runChild, which waits for the program, enforces a time limit and leaves the output in a file.
 * The constructor does the copy and the scan and keeps any error in scanError, so scanProblem
 * should be read before the first run. The functions at the end write, read and compare the audio
 * that goes in and comes out.
 */
#include "tests/daw/HeadlessArdour.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    // Three minutes for one attempt. runChecked makes up to three, so one job can take about nine.
    constexpr int runTimeoutMs = 180000;

    // The export format and preset the session script names, in Ardour's own
    // files, so the test does not depend on the formats a distribution ships.
    const char* const exportFormat = R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Velmora test float" id="8e0f4a52-61d7-4b1e-a3c9-2f5d7e9b0c14" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
)";

    // Two ids tie things together: ExportFormat names the id of the format above, and the preset's
    // own id equals HeadlessArdour::exportPreset, which jobs pass to the script. Changing one
    // means changing its partner too. Of the file name fields only the label is enabled.
    const char* const exportPresetText = R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="5b1e7d0c-3f6a-4e8b-9c2d-7a4f1e6b8d30" name="Velmora test float">
  <ExportFormat id="8e0f4a52-61d7-4b1e-a3c9-2f5d7e9b0c14"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)";

    struct ChildResult
    {
        // Stays false only when fork fails. A program that could not be executed still counts as
        // started and shows up as exit code 127, or 126 if its log or input could not be opened.
        bool started = false;
        bool timedOut = false;
        // The raw value from waitpid, to be taken apart with macros such as WIFSIGNALED. It stays
        // -1 if no status was ever collected.
        int status = -1;
    };

    // Runs a program in a new process group with the given environment
    // changes, output into the log file; afterwards the whole group is killed,
    // so that nothing it started keeps running.
    ChildResult runChild (const juce::StringArray& command, const juce::StringPairArray& environment,
                          const juce::File& log, int timeoutMs)
    {
        const ChildCommandLine commandLine (command, environment);

        // Made before fork as well, so that the child only has to read the finished text.
        const auto logPath = log.getFullPathName().toStdString();
        ChildResult result;

        const auto child = fork();
        if (child < 0)
            return result;

        if (child == 0)
        {
            // Parent and child both set the group. Whichever runs first, the group exists before
            // the parent signals it by its negative id.
            setpgid (0, 0);
            // Also gone if the test itself is killed, say by ctest's timeout.
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            // The log is emptied on each start, so after a retry it holds the output of the last
            // attempt only.
            const auto output = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const auto input = open ("/dev/null", O_RDONLY);
            // _exit leaves without running the exit handlers or flushing the buffered output that
            // the child inherited from the test process.
            if (output < 0 || input < 0)
                _exit (126);
            dup2 (input, 0);
            dup2 (output, 1);
            dup2 (output, 2);
            // execve does not search PATH, so the first argument must be the path of the program.
            // It returns only on failure, which leads to the 127 below.
            execve (commandLine.arguments()[0], commandLine.arguments(), commandLine.variables());
            _exit (127);
        }

        setpgid (child, child);
        result.started = true;

        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        for (;;)
        {
            // WNOHANG makes this a poll: zero means the child still runs, and the loop sleeps 20
            // ms before asking again. An interrupted call is retried, and any other error ends the
            // wait.
            const auto done = waitpid (child, &result.status, WNOHANG);
            if (done == child || (done < 0 && errno != EINTR))
                break;

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                result.timedOut = true;
                kill (-child, SIGKILL);
                // After the kill this wait may block, since the child is about to end, and it
                // collects the child so that no zombie remains. The status then reports SIGKILL,
                // which is why run looks at timedOut before it speaks of a crash.
                waitpid (child, &result.status, 0);
                break;
            }

            juce::Thread::sleep (20);
        }

        kill (-child, SIGKILL);
        return result;
    }
} // namespace

// Copies all texts first and takes pointers to them afterwards. Adding a string later could move
// the others and leave argv or envp pointing at freed memory.
ChildCommandLine::ChildCommandLine (const juce::StringArray& command, const juce::StringPairArray& environment)
{
    for (const auto& argument : command)
        argumentTexts.push_back (argument.toStdString());

    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const juce::String entry (*variable);
        // An inherited variable that is about to be replaced is left out, so the child does not
        // see two entries of one name. For "HOME=/home/me" the name compared is "HOME".
        if (! environment.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
            variableTexts.push_back (entry.toStdString());
    }
    for (const auto& key : environment.getAllKeys())
        variableTexts.push_back ((key + "=" + environment[key]).toStdString());

    for (auto& text : argumentTexts)
        argv.push_back (text.data());
    // execve finds the end of both lists by a null pointer, not by a count.
    argv.push_back (nullptr);
    for (auto& text : variableTexts)
        envp.push_back (text.data());
    envp.push_back (nullptr);
}

// The first matching line wins. With the prefix a, b the line a, b, 0.5 gives just 0.5. An empty
// result means either that no line matched or that the matching line had nothing after the prefix.
juce::StringArray HeadlessArdour::Run::fieldsAfter (const juce::StringArray& prefix) const
{
    for (const auto& line : results)
    {
        auto fields = juce::StringArray::fromTokens (line, "\t", "");
        // A line with fewer fields than the prefix cannot match, so it is passed over before the
        // comparison.
        if (fields.size() < prefix.size())
            continue;

        bool matches = true;
        for (int i = 0; i < prefix.size() && matches; ++i)
            matches = fields[i] == prefix[i];

        if (matches)
        {
            fields.removeRange (0, prefix.size());
            return fields;
        }
    }

    return {};
}

// The random part of the folder name keeps tests that run at the same time out of each other's
// files. The folders and export files are made before installBundle, which copies into one and
// scans with the other as its home.
HeadlessArdour::HeadlessArdour()
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-daw-" + juce::Uuid().toString()))
{
    root.createDirectory();
    home = folder().getChildFile ("home");
    bundles = folder().getChildFile ("vst3");
    home.getChildFile (".config/ardour7/export").createDirectory();
    bundles.createDirectory();
    home.getChildFile (".config/ardour7/export/velmora-test.format").replaceWithText (exportFormat);
    home.getChildFile (".config/ardour7/export/velmora-test.preset").replaceWithText (exportPresetText);
    installBundle();
}

HeadlessArdour::~HeadlessArdour()
{
    // A variable that is set but empty counts as not set, and the folder is deleted.
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_KEEP_DAW_FILES", {}).isEmpty())
        root.deleteRecursively();
}

// Ardour finds its configuration and plug-in cache through these as well as HOME.
juce::StringPairArray HeadlessArdour::privateHome() const
{
    juce::StringPairArray environment;
    // The XDG folders are the usual places below HOME, so a program finds the same files whichever
    // of the variables it follows. installBundle relies on this when it looks for the cache under
    // .cache.
    environment.set ("HOME", home.getFullPathName());
    environment.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
    environment.set ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName());
    environment.set ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName());
    return environment;
}

bool HeadlessArdour::isInstalled()
{
    return juce::File (VELMORA_ARDOUR_LUA).existsAsFile() && juce::File (VELMORA_ARDOUR_SCANNER).existsAsFile();
}

// Ardour's headless tools read the plug-in cache and never scan, and take a
// cache as valid only when the module is older than it by whole seconds. A
// copy of its own also keeps a rebuild during the test out of the session.
void HeadlessArdour::installBundle()
{
    // VELMORA_DAW_BUNDLE runs the suite on another build's bundle, an older one say.
    const juce::File built (juce::SystemStats::getEnvironmentVariable ("VELMORA_DAW_BUNDLE", VELMORA_TEST_PLUGIN));
    // Remembered before the copy, so bundle() names the intended place even when copying fails.
    const auto bundle = installedBundle = bundles.getChildFile (built.getFileName());

    if (! built.copyDirectoryTo (bundle))
    {
        scanError = "cannot copy " + built.getFullPathName();
        return;
    }

    // Five seconds back leaves a clear gap of whole seconds: a copy made at 12:00:10 is dated
    // 12:00:05, and a cache written after that is newer.
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (5.0);
    for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFilesAndDirectories))
        entry.getFile().setLastModificationTime (past);
    // The iterator visits what is inside the bundle but not the bundle folder itself, so that gets
    // its date here.
    bundle.setLastModificationTime (past);

    auto environment = privateHome();
    // Lets the scanner find shared libraries that lie beside it. This replaces any inherited value
    // instead of adding to it.
    environment.set ("LD_LIBRARY_PATH", juce::File (VELMORA_ARDOUR_SCANNER).getParentDirectory().getFullPathName());

    const auto log = folder().getChildFile ("scan.log");
    const auto cache = home.getChildFile (".cache/ardour7/vst");

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto scan = runChild ({ VELMORA_ARDOUR_SCANNER, "-f", bundle.getFullPathName() }, environment, log, 60000);
        // Success is judged by an index file in the cache, not by the scanner's exit status. The
        // home is new for this object, so a file found here cannot come from an earlier test.
        if (! cache.findChildFiles (juce::File::findFiles, false, "*.v3i").isEmpty())
        {
            if (attempt > 0)
                std::cout << "Ardour's scanner indexed the bundle on attempt " << attempt + 1 << "; before: " << scanError << "\n";
            scanError.clear();
            return;
        }

        // Holds the log of the latest failed attempt, since the next one overwrites the file. A
        // later success prints and clears it, while after the third failure it stays for
        // scanProblem.
        scanError = "Ardour's VST 3 scanner did not index the bundle (status " + juce::String (scan.status) + (scan.timedOut ? ", timed out" : "") + "):\n" + log.loadFileAsString();
    }
}

juce::String HeadlessArdour::luaString (const juce::String& text)
{
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash added
    // before each quote would be doubled too and the quote would end the Lua string early.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

HeadlessArdour::Run HeadlessArdour::run (const juce::String& job)
{
    // The number gives each run its own script and log, so the logs of failed attempts stay beside
    // that of the last one.
    ++runs;
    const auto script = folder().getChildFile ("run" + juce::String (runs) + ".lua");
    const auto log = folder().getChildFile ("run" + juce::String (runs) + ".log");
    const auto driver = juce::File (VELMORA_SOURCE_DIR).getChildFile ("tests/daw/session.lua");
    // The job is assigned ahead of the driver's text, so it is already set when the driver's first
    // statement runs.
    script.replaceWithText ("job = " + job + "\n" + driver.loadFileAsString());

    auto environment = privateHome();
    environment.set ("VST3_PATH", bundles.getFullPathName());
    // Without other plug-in folders Ardour starts in seconds instead of scanning
    // whatever else the machine has.
    environment.set ("LV2_PATH", folder().getChildFile ("none").getFullPathName());
    environment.set ("LADSPA_PATH", folder().getChildFile ("none").getFullPathName());

    const auto child = runChild ({ VELMORA_ARDOUR_LUA, script.getFullPathName() }, environment, log, runTimeoutMs);

    Run result;
    result.exitStatus = child.status;
    // The status is examined only if the child started and did not time out: without a start it is
    // still -1, and after a timeout the signal was our own.
    result.crashed = child.started && ! child.timedOut && WIFSIGNALED (child.status);
    result.log = log.loadFileAsString();

    // Picks the script's lines out of everything else in the log. The line "velmora", tab, "done"
    // becomes "done".
    for (const auto& line : juce::StringArray::fromLines (result.log))
        if (line.startsWith ("velmora\t"))
            result.results.add (line.fromFirstOccurrenceOf ("\t", false, false));

    // Independent of the exit status: a run that prints its last line and then crashes is both
    // finished and crashed, and runChecked accepts it.
    result.finished = result.results.contains ("done");
    if (result.crashed)
        ++crashes;

    return result;
}

HeadlessArdour::Run HeadlessArdour::runChecked (const juce::String& job, const juce::Array<juce::File>& freshFolders)
{
    Run result;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        for (const auto& folderToClear : freshFolders)
            folderToClear.deleteRecursively();

        result = run (job);
        if (result.finished)
            break;
    }
    // After three failures this is the last attempt, so its log can still explain what went wrong.
    return result;
}

//==============================================================================
bool writeWav (const juce::AudioBuffer<float>& signal, double sampleRate, const juce::File& file)
{
    // The stream would otherwise open an existing file at its end and add a second WAV behind the
    // first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (signal.getNumChannels()), 32, {}, 0));
    // Without a writer the stream still belongs to its own pointer and is freed there, so
    // ownership is given up only after this check.
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    // The WAV header gets its final length when the writer is destroyed, which happens as this
    // function returns.
    return writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
}

bool writeMonoFiles (const juce::AudioBuffer<float>& signal, double sampleRate, const juce::File& left, const juce::File& right)
{
    juce::AudioBuffer<float> one (1, signal.getNumSamples());
    bool written = true;

    for (auto [channel, file] : { std::pair { 0, left }, std::pair { 1, right } })
    {
        // A mono signal has channel 0 as its last channel, so both files get the same audio. A
        // signal with no channels is not allowed.
        one.copyFrom (0, 0, signal, juce::jmin (channel, signal.getNumChannels() - 1), 0, signal.getNumSamples());
        written = written && writeWav (one, sampleRate, file);
    }

    return written;
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& signal, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    // The length is a 64-bit count while the buffer takes an int, so a longer file is refused
    // before the casts below. Until then the caller's buffer and rate are untouched.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    signal.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    sampleRate = reader->sampleRate;
    return reader->read (&signal, 0, signal.getNumSamples(), 0, true, true);
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Infinity exceeds any finite tolerance, so a render of the wrong length cannot pass as equal.
    // Two buffers of the same shape without samples differ by 0.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float largest = 0.0f;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return largest;
}
