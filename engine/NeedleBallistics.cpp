#include "engine/NeedleBallistics.h"

#include <cmath>

namespace
{
    // A sine's rectified average is 2/π of its peak; this brings a sine peaking at the
    // reference level to 1.0.
    float outputScaleFor (float referenceDb) noexcept
    {
        constexpr float halfPi = 1.57079632679f;
        return halfPi / std::pow (10.0f, referenceDb / 20.0f);
    }
} // namespace

NeedleBallistics::NeedleBallistics() noexcept
    : plusFourScale (outputScaleFor (plusFourReferenceDb)),
      plusTenScale (outputScaleFor (plusTenReferenceDb))
{
    setTimeStep (1.0 / 44100.0);
}

void NeedleBallistics::prepare (double sampleRate) noexcept
{
    setTimeStep (1.0 / sampleRate);
}

void NeedleBallistics::setTimeStep (double seconds) noexcept
{
    velocityPerError = static_cast<float> (stiffness * seconds);
    velocityKept = static_cast<float> (1.0 - damping * seconds);
    positionPerVelocity = static_cast<float> (seconds * (1.0 - damping * seconds));
    positionPerError = static_cast<float> (stiffness * seconds * seconds);
}
