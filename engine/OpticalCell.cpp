/*
 * Turns time constants into one-pole coefficients, takes both modes' settings and clears the three
 * states they drive.
 */
#include "engine/OpticalCell.h"

#include <juce_core/juce_core.h>

#include <cmath>

float OpticalCell::coefficient (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}

void OpticalCell::prepare (const Settings& compress, const Settings& limit) noexcept
{
    jassert (attacksFasterThanItReleases (compress) && attacksFasterThanItReleases (limit));
    compressSettings = compress;
    limitSettings = limit;
    settings = compress;
    reset();
}

// Leaves the settings alone, so the mode last chosen by setLimit stays in use.
void OpticalCell::reset() noexcept
{
    envelope = 0.0f;
    reductionDb = 0.0f;
    memoryDb = 0.0f;
}
