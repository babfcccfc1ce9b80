// What a host may type into a parameter's field: VST 3 hands it over as
// UTF-16, and the framework asks each parameter for the value of that text.
// The first four bytes are also used as any normalised value to be shown.
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Two terminating units: the framework's decoder takes the unit after a
    // lone high surrogate as its pair, even a terminator.
    std::vector<juce::CharPointer_UTF16::CharType> units (size / 2 + 2, 0);
    std::memcpy (units.data(), data, size / 2 * 2);
    const juce::String text (juce::CharPointer_UTF16 (units.data()));

    float shown = 0.0f;
    if (size >= sizeof (shown))
        std::memcpy (&shown, data, sizeof (shown));

    for (auto* parameter : velmora::fuzz::processor().getParameters())
    {
        const auto value = parameter->getValueForText (text);
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            velmora::fuzz::fail ("text reads as a value outside 0-1");

        // The text a host shows for it is typed back as well.
        const auto again = parameter->getValueForText (parameter->getText (value, 1024));
        if (! std::isfinite (again) || again < 0.0f || again > 1.0f)
            velmora::fuzz::fail ("a parameter's own text reads as a value outside 0-1");

        parameter->getText (shown, 1024);
        parameter->getText (shown, 4);
    }

    return 0;
}
