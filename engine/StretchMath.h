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

    inline bool allPositiveZero (const float* samples, int length) noexcept
    {
        std::uint32_t bits = 0;
        for (int j = 0; j < length; ++j)
        {
            std::uint32_t word;
            std::memcpy (&word, samples + j, sizeof (word));
            bits |= word;
        }
        return bits == 0;
    }
} // namespace velmora::stretch
