#pragma once

// What the signal path's stages share for their steps over a stretch of samples: four-lane
// loads and stores, and reading short stretches and non-finite samples as silence. Arrays a
// stage owns are 16-byte aligned and padded to a multiple of four lanes; the host's buffers are
// neither.
#include "engine/FastMath.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace velmora::stretch
{
    using fastmath::Vec;

    constexpr int maxLength = 32; // a multiple of the four lanes

    inline int lanesFor (int length) noexcept
    {
        return (length + 3) & ~3;
    }

    inline Vec load (const float* p) noexcept
    {
        return _mm_load_ps (p);
    }

    inline Vec loadUnaligned (const float* p) noexcept
    {
        return _mm_loadu_ps (p);
    }

    inline void store (float* p, Vec v) noexcept
    {
        _mm_store_ps (p, v);
    }

    inline void storeUnaligned (float* p, Vec v) noexcept
    {
        _mm_storeu_ps (p, v);
    }

    // Samples past the end of a short stretch are read as silence.
    inline Vec loadPart (const float* p, int j, int length) noexcept
    {
        if (j + 4 <= length)
            return loadUnaligned (p + j);

        alignas (16) float part[4] = {};
        std::memcpy (part, p + j, static_cast<size_t> (length - j) * sizeof (float));
        return load (part);
    }

    // All ones where |x| is finite, all zeros where x is a NaN or an infinity.
    inline Vec finiteMask (Vec x) noexcept
    {
        return _mm_cmple_ps (_mm_andnot_ps (fastmath::splat (-0.0f), x), fastmath::splat (std::numeric_limits<float>::max()));
    }

    // |x|, with a NaN or an infinity counting as silence.
    inline Vec finiteMagnitude (Vec x) noexcept
    {
        const Vec magnitude = _mm_andnot_ps (fastmath::splat (-0.0f), x);
        return _mm_and_ps (magnitude, _mm_cmple_ps (magnitude, fastmath::splat (std::numeric_limits<float>::max())));
    }

    // Whether every sample is +0 to the bit; most stretches of signal answer at the first sample.
    inline bool allPositiveZero (const float* samples, int length) noexcept
    {
        std::uint32_t word = 0;
        if (length > 0)
            std::memcpy (&word, samples, sizeof (word));
        if (word != 0)
            return false;

        __m128i bits = _mm_setzero_si128();
        int j = 0;
        for (; j + 4 <= length; j += 4)
            bits = _mm_or_si128 (bits, _mm_castps_si128 (loadUnaligned (samples + j)));
        for (; j < length; ++j)
        {
            std::uint32_t tail;
            std::memcpy (&tail, samples + j, sizeof (tail));
            word |= tail;
        }
        return word == 0 && _mm_movemask_epi8 (_mm_cmpeq_epi32 (bits, _mm_setzero_si128())) == 0xffff;
    }

    // Whether every one of `lanes` values is below the bound.
    inline bool allBelow (const float* values, int lanes, float bound) noexcept
    {
        Vec highest = load (values);
        for (int j = 4; j < lanes; j += 4)
            highest = _mm_max_ps (highest, load (values + j));
        return _mm_movemask_ps (_mm_cmplt_ps (highest, fastmath::splat (bound))) == 0xf;
    }

} // namespace velmora::stretch
