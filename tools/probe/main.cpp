// velmora-probe: figures for the user guide, read from the processor itself (in process).
//   velmora-probe parameters            Markdown table of the parameters
//   velmora-probe needle [MODE PEAKDB]  needle position per block after a tone starts
#include "tools/probe/NeedleTrace.h"
#include "tools/probe/ParameterTable.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args[0] == "parameters" && args.size() == 1)
    {
        std::cout << velmora::probe::parameterTable();
        return 0;
    }

    if (args[0] == "needle" && (args.size() == 1 || args.size() == 3))
    {
        velmora::probe::NeedleTrace trace;
        if (args.size() == 3)
        {
            trace.meterMode = args[1].getIntValue();
            trace.peakDb = args[2].getDoubleValue();
        }
        std::cout << trace.run();
        return 0;
    }

    std::cerr << "usage: velmora-probe parameters | needle [MODE PEAKDB]\n";
    return 2;
}
