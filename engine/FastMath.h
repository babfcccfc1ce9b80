#pragma once

// Four-lane versions of the signal path's logarithm, power and hyperbolic tangent in SSE2,
// which every x86-64 processor has. They use only adds, multiplies, divides, compares and bit
// moves, so every build of this source gives the same bits whatever its C library. Accuracy
// is checked against double precision in tests/engine/FastMathTests.cpp.
#include <emmintrin.h>

namespace velmora::fastmath
{
    using Vec = __m128;

    inline Vec splat (float value) noexcept
    {
        return _mm_set1_ps (value);
    }

    inline Vec select (Vec mask, Vec whenSet, Vec otherwise) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whenSet), _mm_andnot_ps (mask, otherwise));
    }

    // x rounded to the nearest whole number, for |x| < 2^22, and 2^that number for results in
    // −126 … 127. Adding 1.5 × 2^23 leaves the rounded value in the low bits of the sum, so both
    // come from two adds instead of two conversions (in the default rounding mode, which hosts
    // keep).
    struct Rounded
    {
        Vec whole;
        Vec powerOfTwo;
    };

    inline Rounded roundedWithPowerOfTwo (Vec x) noexcept
    {
        constexpr float shifter = 12582912.0f; // 1.5 × 2^23, bits 0x4b400000
        const Vec shifted = _mm_add_ps (x, splat (shifter));
        const __m128i exponent = _mm_sub_epi32 (_mm_castps_si128 (shifted), _mm_set1_epi32 (0x4b400000 - 127));
        return { _mm_sub_ps (shifted, splat (shifter)), _mm_castsi128_ps (_mm_slli_epi32 (exponent, 23)) };
    }

    // 2^r − 1 for |r| <= 0.5, the Taylor series of e^(r ln 2) to the 7th power (the next term is
    // below 6e-9). Without the 1, small results keep their relative precision. The terms are
    // summed in pairs (Estrin's scheme) rather than one after another, so the chain of
    // dependent steps is three multiply-adds long instead of seven.
    inline Vec exp2MinusOneNear0 (Vec r) noexcept
    {
        const Vec r2 = _mm_mul_ps (r, r);
        const Vec r4 = _mm_mul_ps (r2, r2);
        const Vec q01 = _mm_add_ps (splat (6.9314718056e-01f), _mm_mul_ps (splat (2.4022650696e-01f), r));
        const Vec q23 = _mm_add_ps (splat (5.5504108665e-02f), _mm_mul_ps (splat (9.6181291076e-03f), r));
        const Vec q45 = _mm_add_ps (splat (1.3333558146e-03f), _mm_mul_ps (splat (1.5403530393e-04f), r));
        const Vec q0123 = _mm_add_ps (q01, _mm_mul_ps (q23, r2));
        const Vec q456 = _mm_add_ps (q45, _mm_mul_ps (splat (1.5252733804e-05f), r2));
        return _mm_mul_ps (_mm_add_ps (q0123, _mm_mul_ps (q456, r4)), r);
    }

    // 2^x for −126 < x < 127; exactly 1 at x = 0.
    inline Vec exp2 (Vec x) noexcept
    {
        const auto n = roundedWithPowerOfTwo (x);
        const Vec r = _mm_sub_ps (x, n.whole); // exact
        return _mm_mul_ps (_mm_add_ps (exp2MinusOneNear0 (r), splat (1.0f)), n.powerOfTwo);
    }

    // log2 x for positive, normal, finite x; exactly 0 at x = 1.
    inline Vec log2 (Vec x) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x);
        Vec exponent = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127)));
        Vec mantissa = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                                       _mm_set1_epi32 (0x3f800000)));

        // Into √½ … √2, where the series below converges fastest.
        const Vec high = _mm_cmpgt_ps (mantissa, splat (1.41421356f));
        mantissa = select (high, _mm_mul_ps (mantissa, splat (0.5f)), mantissa);
        exponent = _mm_add_ps (exponent, _mm_and_ps (high, splat (1.0f)));

        // log2 m = (2 / ln 2) · atanh t with t = (m − 1) / (m + 1), |t| <= 0.1716; the first
        // term left out is below 1e-9.
        const Vec t = _mm_div_ps (_mm_sub_ps (mantissa, splat (1.0f)), _mm_add_ps (mantissa, splat (1.0f)));
        const Vec t2 = _mm_mul_ps (t, t);
        const Vec t4 = _mm_mul_ps (t2, t2);
        const Vec q01 = _mm_add_ps (splat (2.8853900818f), _mm_mul_ps (splat (0.96179669393f), t2));
        const Vec q23 = _mm_add_ps (splat (0.57707801636f), _mm_mul_ps (splat (0.41219858311f), t2));
        const Vec q0123 = _mm_add_ps (q01, _mm_mul_ps (q23, t4));
        const Vec p = _mm_add_ps (q0123, _mm_mul_ps (splat (0.32059889798f), _mm_mul_ps (t4, t4)));
        return _mm_add_ps (exponent, _mm_mul_ps (p, t));
    }

    // tanh (x) / divisor for any x that is not a NaN and a positive divisor, with one division;
    // odd, exactly 0 at 0 and exactly ±1 / divisor from |x| = 9.5 on.
    inline Vec tanhOver (Vec x, Vec divisor) noexcept
    {
        const Vec signBit = splat (-0.0f);
        const Vec magnitude = _mm_min_ps (_mm_andnot_ps (signBit, x), splat (9.5f));

        // e^(−2|x|) − 1 = 2^n (1 + q) − 1 with y = −2|x| log2 e = n + r.
        const Vec y = _mm_mul_ps (magnitude, splat (-2.8853900818f));
        const auto n = roundedWithPowerOfTwo (y);
        const Vec q = exp2MinusOneNear0 (_mm_sub_ps (y, n.whole));
        const Vec scale = n.powerOfTwo;
        const Vec m = _mm_add_ps (_mm_mul_ps (scale, q), _mm_sub_ps (scale, splat (1.0f)));

        // tanh |x| = −m / (2 + m), then the sign of x.
        const Vec result = _mm_div_ps (_mm_andnot_ps (signBit, m), _mm_mul_ps (_mm_add_ps (splat (2.0f), m), divisor));
        return _mm_or_ps (result, _mm_and_ps (signBit, x));
    }

    // tanh x for any x that is not a NaN; odd, exactly 0 at 0 and exactly ±1 from |x| = 9.5 on.
    inline Vec tanh (Vec x) noexcept
    {
        return tanhOver (x, splat (1.0f));
    }
} // namespace velmora::fastmath
