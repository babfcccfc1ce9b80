/*
 * Works out the feedback coefficient and clears the history, so the next stretch's first step is
 * measured from zero.
 */
#include "engine/DcBlocker.h"

#include <cmath>

void DcBlocker::prepare (double cornerHz, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;
    coefficient = static_cast<float> (std::exp (-twoPi * cornerHz / sampleRate));
    reset();
}

void DcBlocker::reset() noexcept
{
    lastIn = 0.0f;
    lastOut = 0.0f;
}
