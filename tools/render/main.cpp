#include "tools/render/RenderJob.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << velmora::render::RenderJob::usage();
        return args.isEmpty() ? 2 : 0;
    }

    velmora::render::RenderJob::Options options;
    if (auto error = velmora::render::RenderJob::parse (args, options); error.isNotEmpty())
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
