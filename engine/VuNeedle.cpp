#include "engine/VuNeedle.h"

#include <cmath>

void VuNeedle::prepare (double sampleRate) noexcept
{
    setTimeStep (1.0 / sampleRate);
}

void VuNeedle::setTimeStep (double seconds) noexcept
{
    velocityPerError = static_cast<float> (stiffness * seconds);
    velocityKept = static_cast<float> (1.0 - damping * seconds);
    positionPerVelocity = static_cast<float> (seconds * (1.0 - damping * seconds));
    positionPerError = static_cast<float> (stiffness * seconds * seconds);
}

void VuNeedle::reset() noexcept
{
    position = 0.0f;
    velocity = 0.0f;
}

void VuNeedle::setMeterMode (int meterMode) noexcept
{
    mode = meterMode;

    // A sine's rectified average is 2/π of its peak; this brings a sine peaking at the
    // reference level to 1.0.
    constexpr float halfPi = 1.57079632679f;
    const float referenceDb = meterMode <= 1 ? plusFourReferenceDb : plusTenReferenceDb;
    outputScale = halfPi / std::pow (10.0f, referenceDb / 20.0f);
}
