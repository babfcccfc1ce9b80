#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// A command and its environment (this process's, with these variables set or replaced)
// as execve takes them; made before fork, since the child must not allocate.
class ChildCommandLine
{
public:
    ChildCommandLine (const juce::StringArray& command, const juce::StringPairArray& environment);

    char* const* arguments() const noexcept
    {
        return argv.data();
    }
    char* const* variables() const noexcept
    {
        return envp.data();
    }

private:
    std::vector<std::string> argumentTexts, variableTexts;
    std::vector<char*> argv, envp;
};

// A private Ardour installation for one test: its own HOME, the built bundle
// copied in and scanned, and Ardour's headless Lua tool run as a child in a
// process group of its own, so that nothing it starts outlives the run.
class HeadlessArdour
{
public:
    struct Run
    {
        bool finished = false;     // the script printed its last line
        int exitStatus = -1;       // as waitpid reports it
        bool crashed = false;      // ended by a signal
        juce::StringArray results; // the script's "velmora" lines, without that word
        juce::String log;

        // The values of the result lines that start with these fields.
        juce::StringArray fieldsAfter (const juce::StringArray& prefix) const;
    };

    HeadlessArdour();
    ~HeadlessArdour();

    static bool isInstalled();

    // Kept after the test when VELMORA_KEEP_DAW_FILES is set, for a look at the logs.
    juce::File folder() const
    {
        return root;
    }
    juce::String scanProblem() const
    {
        return scanError;
    }
    juce::File bundle() const
    {
        return installedBundle;
    }

    // Runs the session script with `job` set to this Lua table constructor.
    Run run (const juce::String& job);

    // As run, again while the script does not reach its end, up to three times:
    // Ardour 7.3 has been seen to crash while closing a session. Each attempt starts
    // without the given folders (the session, the export), so a half-written one
    // cannot stand in for a result.
    Run runChecked (const juce::String& job, const juce::Array<juce::File>& freshFolders);

    int crashesSeen() const
    {
        return crashes;
    }

    static juce::String luaString (const juce::String& text);

    // The export preset the script hands Ardour: 32-bit float WAV, no dither,
    // no normalising, at the session's rate.
    static constexpr const char* exportPreset = "5b1e7d0c-3f6a-4e8b-9c2d-7a4f1e6b8d30";

private:
    void installBundle();
    juce::StringPairArray privateHome() const;

    juce::File root;
    juce::File home, bundles, installedBundle;
    juce::String scanError;
    int crashes = 0;
    int runs = 0;
};

// Writes one mono 32-bit float WAV file per channel of the buffer.
bool writeMonoFiles (const juce::AudioBuffer<float>& signal, double sampleRate, const juce::File& left, const juce::File& right);
bool writeWav (const juce::AudioBuffer<float>& signal, double sampleRate, const juce::File& file);
bool readWav (const juce::File& file, juce::AudioBuffer<float>& signal, double& sampleRate);

// The largest difference between two renders, or infinity if their shapes differ.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
