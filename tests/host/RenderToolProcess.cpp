/*
 * Runs the render tool as a child process, through env(1) when environment arguments are given,
 * and gathers its printed output and exit code. If the process can't start, the exit code stays
 * -1.
 */
#include "tests/host/RenderToolProcess.h"

RenderToolProcess RenderToolProcess::run (const juce::StringArray& args, const juce::StringArray& environment)
{
    juce::StringArray command;
    if (! environment.isEmpty())
    {
        command.add ("/usr/bin/env");
        command.addArray (environment);
    }
    command.add (VELMORA_RENDER_TOOL);
    command.addArray (args);

    juce::ChildProcess process;
    RenderToolProcess result;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Reads to the end before waiting: a child blocked on a full pipe would not exit.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}
