#pragma once

#include <juce_core/juce_core.h>

namespace velmora::probe
{
    /** The processor's parameters as a Markdown table, read from the processor's own definitions:
        identifier, name, range, default and the texts a host shows. */
    juce::String parameterTable();
} // namespace velmora::probe
