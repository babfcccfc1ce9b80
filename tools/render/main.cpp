/*
 * Turns the command line into an audio render or a screenshot run, and the outcome into an exit
 * code: 2 for arguments that do not parse, 1 for a failed render, 0 for a finished one. Once its
 * arguments parse, a screenshot run returns its job's own code. Error messages from here go to
 * stderr, the summary and usage text to stdout.
 */
#include "tools/render/RenderJob.h"
#include "tools/render/ScreenshotJob.h"

#include <iostream>

namespace
{
    int render (const juce::StringArray& args)
    {
        // Declared first so that JUCE's message manager outlives the job.
        juce::ScopedJuceInitialiser_GUI juce;

        velmora::render::RenderOptions options;
        if (auto error = velmora::render::RenderOptions::parse (args, options); error.isNotEmpty())
        {
            std::cerr << "velmora-render: " << error << "\n";
            return 2;
        }

        juce::String summary;
        if (auto error = velmora::render::RenderJob (options).run (summary); error.isNotEmpty())
        {
            std::cerr << "velmora-render: " << error << "\n";
            return 1;
        }

        std::cout << summary << "\n";
        return 0;
    }

    int screenshot (const juce::StringArray& args, int argc, char* argv[])
    {
        velmora::render::ScreenshotJob::Options options;
        if (auto error = velmora::render::ScreenshotJob::parse (args, options); error.isNotEmpty())
        {
            std::cerr << "velmora-render: " << error << "\n";
            return 2;
        }

        return velmora::render::ScreenshotJob::run (options, argc, argv);
    }
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Checked before any parsing, so --help beside a bad option still returns 0; an empty command
    // line prints the same text but returns 2.
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << velmora::render::RenderOptions::usage();
        return args.isEmpty() ? 2 : 0;
    }

    // A window host has to be a JUCE application; plain renders stay a console program.
    if (velmora::render::ScreenshotJob::wanted (args))
        return screenshot (args, argc, argv);

    return render (args);
}
