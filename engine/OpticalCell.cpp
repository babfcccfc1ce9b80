#include "engine/OpticalCell.h"

float OpticalCell::coefficient (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}

void OpticalCell::reset() noexcept
{
    envelope = 0.0f;
    reductionDb = 0.0f;
    memoryDb = 0.0f;
}
