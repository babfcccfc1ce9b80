#pragma once

#include "engine/StretchMath.h"

// The power switch's cross-fade x + mix (y − x) of the dry input and the processed output, with
// non-finite input samples passed on as silence; the four-lane steps of SimdSteps.inl.
struct DryWetMix
{
    // The dry input with non-finite samples as silence, and 1 where the input is finite, 0
    // where it is not; `lanes` of each, samples past `length` as silence.
    static void split (const float* channel, float* dry, float* wet, int length, int lanes) noexcept
    {
        velmora::simd::sse2::splitDryWet (channel, dry, wet, length, lanes);
    }

    // One output sample, for the output meters.
    static float mixed (float dry, float wet, float processed, float mix) noexcept
    {
        return velmora::simd::sse2::mixedSample (dry, wet, processed, mix);
    }

    static void write (float* channel, const float* dry, const float* wet, const float* processed, const float* mixes,
                       int length) noexcept
    {
        velmora::simd::sse2::writeMixed (channel, dry, wet, processed, mixes, length);
    }
};
