#include "engine/DcBlocker.h"

#include <cmath>

float DcBlocker::coefficientFor (double cornerHz, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;
    return static_cast<float> (std::exp (-twoPi * cornerHz / sampleRate));
}

void DcBlocker::reset() noexcept
{
    lastIn = 0.0f;
    lastOut = 0.0f;
}
