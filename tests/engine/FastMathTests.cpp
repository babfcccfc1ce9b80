/*
 * Measures the SSE log2, exp2 and tanh against the double-precision standard functions, and pins
 * inputs whose results must be exact. Scalars pass through lane0, which widens them to a vector
 * and takes one lane back. The sweeps step through float bit patterns, so tiny magnitudes are
 * sampled as densely as large ones.
 */
#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    namespace fm = velmora::fastmath;

    float lane0 (fm::Vec (*function) (fm::Vec), float x)
    {
        // _mm_store_ps needs a 16-byte aligned address.
        alignas (16) float out[4];
        _mm_store_ps (out, function (_mm_set1_ps (x)));
        return out[0];
    }

    // Error in units of the float spacing at the exact result, which near 1.0 is 2^−23. It is
    // taken from the unrounded double, so even a correctly rounded value can score up to 0.5.
    double ulpsFrom (float value, double exact)
    {
        const auto rounded = static_cast<float> (exact);
        const double ulp = static_cast<double> (std::nextafter (std::abs (rounded), std::numeric_limits<float>::infinity()) - std::abs (rounded));
        return std::abs (static_cast<double> (value) - exact) / ulp;
    }

    // Every 61st float between two values: about a million of them over the ranges below.
    template <typename Check>
    void forFloatsBetween (float low, float high, Check&& check)
    {
        // For positive floats the bit patterns rise with the value, so integer steps visit them in
        // order: from 1.0 the next sample is 1 + 61 × 2^−23. Both bounds must be positive; callers
        // negate x to test negative inputs.
        std::uint32_t from, to;
        std::memcpy (&from, &low, sizeof (from));
        std::memcpy (&to, &high, sizeof (to));
        for (std::uint32_t bits = from; bits <= to; bits += 61)
        {
            float x;
            std::memcpy (&x, &bits, sizeof (x));
            check (x);
        }
    }
} // namespace

TEST (FastMath, LogarithmExponentialAndTanhStayCloseToDoublePrecision)
{
    double worstLog = 0.0, worstExp = 0.0, worstTanh = 0.0;

    // Envelopes from the level offset up to far beyond full scale; the levels in dB are this × 6.02.
    forFloatsBetween (1.0e-9f, 1.0e4f, [&] (float x)
                      { worstLog = std::max (worstLog, std::abs (lane0 (fm::log2, x) - std::log2 (static_cast<double> (x)))); });
    // Gains: 2^x over 0 … −7 octaves (0 … 42 dB of reduction).
    forFloatsBetween (1.0e-30f, 7.0f, [&] (float x)
                      { worstExp = std::max (worstExp, ulpsFrom (lane0 (fm::exp2, -x), std::exp2 (-static_cast<double> (x)))); });
    forFloatsBetween (1.0e-30f, 12.0f, [&] (float x)
                      { worstTanh = std::max (worstTanh, ulpsFrom (lane0 (fm::tanh, x), std::tanh (static_cast<double> (x)))); });

    // Absolute, since log2 crosses zero at 1 and an ulp there shrinks towards nothing. In level
    // terms the limit is 2e-6 × 6.02, about 0.000012 dB.
    EXPECT_LT (worstLog, 2.0e-6) << "log2, absolute";
    EXPECT_LT (worstExp, 2.0) << "exp2, ulp";
    EXPECT_LT (worstTanh, 4.0) << "tanh, ulp";
}

TEST (FastMath, ExactWhereThePathReliesOnIt)
{
    struct Case
    {
        const char* what;
        fm::Vec (*function) (fm::Vec);
        float x, expected;
    };

    constexpr float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "log2 1 (a full-scale envelope)", fm::log2, 1.0f, 0.0f },
        { "log2 2", fm::log2, 2.0f, 1.0f },
        { "log2 0.25", fm::log2, 0.25f, -2.0f },
        { "2^0 (no reduction: gain exactly 1)", fm::exp2, 0.0f, 1.0f },
        { "2^−0", fm::exp2, -0.0f, 1.0f },
        { "2^−3", fm::exp2, -3.0f, 0.125f },
        { "tanh 0 (silence stays silence)", fm::tanh, 0.0f, 0.0f },
        { "tanh 9.5", fm::tanh, 9.5f, 1.0f },
        { "tanh 1e30", fm::tanh, 1.0e30f, 1.0f },
        { "tanh +inf", fm::tanh, infinity, 1.0f },
        { "tanh −inf", fm::tanh, -infinity, -1.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lane0 (c.function, c.x), c.expected) << c.what;

    // The range runs past 9.5, so the saturated part must be exactly odd too.
    forFloatsBetween (1.0e-30f, 20.0f, [] (float x)
                      { ASSERT_EQ (lane0 (fm::tanh, -x), -lane0 (fm::tanh, x)) << x; });
}
