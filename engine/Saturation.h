#pragma once

#include "engine/StretchMath.h"

// The gentle asymmetric saturation after the cell: tanh (scale u + curve u²) / scale.
class Saturation
{
public:
    void prepare (float driveScale, float driveCurve) noexcept
    {
        scale = driveScale;
        curve = driveCurve;
    }

    // u = x · gain · make-up over a stretch; samples past `length` are shaped from silence.
    void shape (const float* channel, const float* gains, const float* makeups, float* shaped, int length) const noexcept
    {
        velmora::simd::sse2::saturate (scale, curve, channel, gains, makeups, shaped, length);
    }

    float linearTerm() const noexcept { return scale; }
    float squareTerm() const noexcept { return curve; }

private:
    float scale = 0.48f;  // linear term and normaliser
    float curve = 0.009f; // square term
};
