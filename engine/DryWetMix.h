#pragma once

#include "engine/StretchMath.h"

// The power switch's cross-fade x + mix (y − x) of the dry input and the processed output, with
// non-finite input samples passed on as silence.
struct DryWetMix
{
    // The dry input with non-finite samples as silence, and 1 where the input is finite, 0
    // where it is not; `lanes` of each, samples past `length` as silence.
    static void split (const float* channel, float* dry, float* wet, int length, int lanes) noexcept
    {
        using namespace velmora::stretch;

        for (int j = 0; j < lanes; j += 4)
        {
            const Vec x = loadPart (channel, j, length);
            const Vec finite = finiteMask (x);
            store (dry + j, _mm_and_ps (finite, x));
            store (wet + j, _mm_and_ps (finite, velmora::fastmath::splat (1.0f)));
        }
    }

    // One output sample, for the output meters.
    static float mixed (float dry, float wet, float processed, float mix) noexcept
    {
        return wet * (dry + mix * (processed - dry));
    }

    static void write (float* channel, const float* dry, const float* wet, const float* processed, const float* mixes,
                       int length) noexcept
    {
        using namespace velmora::stretch;

        int j = 0;
        for (; j + 4 <= length; j += 4)
        {
            const Vec x = load (dry + j);
            const Vec y = _mm_add_ps (x, _mm_mul_ps (load (mixes + j), _mm_sub_ps (load (processed + j), x)));
            storeUnaligned (channel + j, _mm_and_ps (_mm_cmpneq_ps (load (wet + j), _mm_setzero_ps()), y));
        }
        for (; j < length; ++j)
            channel[j] = wet[j] != 0.0f ? dry[j] + mixes[j] * (processed[j] - dry[j]) : 0.0f;
    }
};
