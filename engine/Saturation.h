#pragma once

#include "engine/StretchMath.h"

#include <algorithm>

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
    // A product out of float range counts as silence: at −∞ the curve's two terms would give ∞ − ∞.
    void shape (const float* channel, const float* gains, const float* makeups, float* shaped, int length) const noexcept
    {
        using namespace velmora::stretch;
        namespace fm = velmora::fastmath;

        // Silence comes out as silence, +0 to the bit, as the math below would give it.
        if (allPositiveZero (channel, length))
        {
            std::fill (shaped, shaped + lanesFor (length), 0.0f);
            return;
        }

        const Vec s = fm::splat (scale);
        const Vec c = fm::splat (curve);
        for (int j = 0; j < length; j += 4)
        {
            // Masked at the end, off the chain of dependent steps.
            const Vec u = _mm_mul_ps (_mm_mul_ps (loadPart (channel, j, length), load (gains + j)), load (makeups + j));
            const Vec drive = _mm_add_ps (_mm_mul_ps (s, u), _mm_mul_ps (_mm_mul_ps (c, u), u));
            store (shaped + j, _mm_and_ps (finiteMask (u), fm::tanhOver (drive, s)));
        }
    }

private:
    float scale = 0.48f;  // linear term and normaliser
    float curve = 0.009f; // square term
};
