/*
 * Runs a command as a child process and returns its output and exit code; the Windows variant puts
 * the wine launcher in front and strips carriage returns, so both outputs compare as text.
 */
#include "tests/windows/TwoPlatforms.h"

namespace
{
    TwoPlatforms::Result run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        TwoPlatforms::Result result;
        // A command that cannot start keeps the defaults: exit code -1, no output.
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;

        // This blocks until the output ends; the five-minute limit counts from then.
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (300000);
        result.exitCode = static_cast<int> (process.getExitCode());
        return result;
    }
} // namespace

TwoPlatforms::Result TwoPlatforms::onLinux (const juce::String& program, const juce::StringArray& args)
{
    juce::StringArray command { program };
    command.addArray (args);
    return run (command);
}

TwoPlatforms::Result TwoPlatforms::onWindows (const juce::String& program, const juce::StringArray& args)
{
    juce::StringArray command { VELMORA_WINE_RUN, "--prefix", VELMORA_WINE_PREFIX, program };
    command.addArray (args);
    auto result = run (command);
    result.output = result.output.removeCharacters ("\r"); // Windows ends its lines with CR LF
    return result;
}
