// The signal path's vector math and stretch steps, written once in the lane operations of
// SimdLanes.h and included into each instruction set's namespace there (no include guard; this
// file includes nothing). `Vec` has `width` lanes.

// ---- Math -------------------------------------------------------------------
// The logarithm, power and hyperbolic tangent use only adds, multiplies, divides, compares and
// bit moves, so every build of this source gives the same bits whatever its C library. Accuracy
// is checked against double precision in tests/engine/FastMathTests.cpp.

inline Vec splat (float value) noexcept
{
    return set1_ps (value);
}

inline Vec select (Vec mask, Vec whenSet, Vec otherwise) noexcept
{
    return or_ps (and_ps (mask, whenSet), andnot_ps (mask, otherwise));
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
    const Vec shifted = add_ps (x, splat (shifter));
    const IVec exponent = sub_epi32 (castps_si (shifted), set1_epi32 (0x4b400000 - 127));
    return { sub_ps (shifted, splat (shifter)), castsi_ps (slli_epi32_23 (exponent)) };
}

// 2^r − 1 for |r| <= 0.5, the Taylor series of e^(r ln 2) to the 7th power (the next term is
// below 6e-9). Without the 1, small results keep their relative precision. The terms are
// summed in pairs (Estrin's scheme) rather than one after another, so the chain of
// dependent steps is three multiply-adds long instead of seven.
inline Vec exp2MinusOneNear0 (Vec r) noexcept
{
    const Vec r2 = mul_ps (r, r);
    const Vec r4 = mul_ps (r2, r2);
    const Vec q01 = fmadd_ps (splat (2.4022650696e-01f), r, splat (6.9314718056e-01f));
    const Vec q23 = fmadd_ps (splat (9.6181291076e-03f), r, splat (5.5504108665e-02f));
    const Vec q45 = fmadd_ps (splat (1.5403530393e-04f), r, splat (1.3333558146e-03f));
    const Vec q0123 = fmadd_ps (q23, r2, q01);
    const Vec q456 = fmadd_ps (splat (1.5252733804e-05f), r2, q45);
    return mul_ps (fmadd_ps (q456, r4, q0123), r);
}

// 2^x for −126 < x < 127; exactly 1 at x = 0.
inline Vec exp2 (Vec x) noexcept
{
    const auto n = roundedWithPowerOfTwo (x);
    const Vec r = sub_ps (x, n.whole); // exact
    return mul_ps (add_ps (exp2MinusOneNear0 (r), splat (1.0f)), n.powerOfTwo);
}

// log2 x for positive, normal, finite x; exactly 0 at x = 1.
inline Vec log2 (Vec x) noexcept
{
    const IVec bits = castps_si (x);
    Vec exponent = cvtepi32_ps (sub_epi32 (srli_epi32_23 (bits), set1_epi32 (127)));
    Vec mantissa = castsi_ps (or_si (and_si (bits, set1_epi32 (0x007fffff)), set1_epi32 (0x3f800000)));

    // Into √½ … √2, where the series below converges fastest.
    const Vec high = cmpgt_ps (mantissa, splat (1.41421356f));
    mantissa = select (high, mul_ps (mantissa, splat (0.5f)), mantissa);
    exponent = add_ps (exponent, and_ps (high, splat (1.0f)));

    // log2 m = (2 / ln 2) · atanh t with t = (m − 1) / (m + 1), |t| <= 0.1716; the first
    // term left out is below 1e-9.
    const Vec t = div_ps (sub_ps (mantissa, splat (1.0f)), add_ps (mantissa, splat (1.0f)));
    const Vec t2 = mul_ps (t, t);
    const Vec t4 = mul_ps (t2, t2);
    const Vec q01 = fmadd_ps (splat (0.96179669393f), t2, splat (2.8853900818f));
    const Vec q23 = fmadd_ps (splat (0.41219858311f), t2, splat (0.57707801636f));
    const Vec q0123 = fmadd_ps (q23, t4, q01);
    const Vec p = fmadd_ps (splat (0.32059889798f), mul_ps (t4, t4), q0123);
    return fmadd_ps (p, t, exponent);
}

// tanh (x) / divisor for any x that is not a NaN and a positive divisor, with one division;
// odd, exactly 0 at 0 and exactly ±1 / divisor from |x| = 9.5 on.
inline Vec tanhOver (Vec x, Vec divisor) noexcept
{
    const Vec signBit = splat (-0.0f);
    const Vec magnitude = min_ps (andnot_ps (signBit, x), splat (9.5f));

    // e^(−2|x|) − 1 = 2^n (1 + q) − 1 with y = −2|x| log2 e = n + r.
    const Vec y = mul_ps (magnitude, splat (-2.8853900818f));
    const auto n = roundedWithPowerOfTwo (y);
    const Vec q = exp2MinusOneNear0 (sub_ps (y, n.whole));
    const Vec scale = n.powerOfTwo;
    const Vec m = fmadd_ps (scale, q, sub_ps (scale, splat (1.0f)));

    // tanh |x| = −m / (2 + m), then the sign of x.
    const Vec result = div_ps (andnot_ps (signBit, m), mul_ps (add_ps (splat (2.0f), m), divisor));
    return or_ps (result, and_ps (signBit, x));
}

// tanh x for any x that is not a NaN; odd, exactly 0 at 0 and exactly ±1 from |x| = 9.5 on.
inline Vec tanh (Vec x) noexcept
{
    return tanhOver (x, splat (1.0f));
}

// ---- Stretches --------------------------------------------------------------
// Arrays a stage owns are 16-byte aligned and padded to a multiple of the lanes; the host's
// buffers are neither.

inline int lanesFor (int length) noexcept
{
    return (length + width - 1) & ~(width - 1);
}

inline Vec load (const float* p) noexcept
{
    return load_ps (p);
}

inline Vec loadUnaligned (const float* p) noexcept
{
    return loadu_ps (p);
}

inline void store (float* p, Vec v) noexcept
{
    store_ps (p, v);
}

inline void storeUnaligned (float* p, Vec v) noexcept
{
    storeu_ps (p, v);
}

// Samples past the end of a short stretch are read as silence.
inline Vec loadPart (const float* p, int j, int length) noexcept
{
    if (j + width <= length)
        return loadUnaligned (p + j);

    alignas (32) float part[width] = {};
    std::memcpy (part, p + j, static_cast<size_t> (length - j) * sizeof (float));
    return load (part);
}

// All ones where |x| is finite, all zeros where x is a NaN or an infinity.
inline Vec finiteMask (Vec x) noexcept
{
    return cmple_ps (andnot_ps (splat (-0.0f), x), splat (std::numeric_limits<float>::max()));
}

// |x|, with a NaN or an infinity counting as silence.
inline Vec finiteMagnitude (Vec x) noexcept
{
    const Vec magnitude = andnot_ps (splat (-0.0f), x);
    return and_ps (magnitude, cmple_ps (magnitude, splat (std::numeric_limits<float>::max())));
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
        bits = _mm_or_si128 (bits, _mm_castps_si128 (_mm_loadu_ps (samples + j)));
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
    for (int j = width; j < lanes; j += width)
        highest = max_ps (highest, load (values + j));
    return allSet (cmplt_ps (highest, splat (bound)));
}

// ---- Saturation -------------------------------------------------------------

// tanh (scale u + curve u²) / scale with u = x · gain · make-up over a stretch; samples past
// `length` are shaped from silence. A product out of float range counts as silence: at −∞ the
// curve's two terms would give ∞ − ∞.
inline void saturate (float scale, float curve, const float* channel, const float* gains, const float* makeups, float* shaped,
                      int length) noexcept
{
    // Silence comes out as silence, +0 to the bit, as the math below would give it.
    if (allPositiveZero (channel, length))
    {
        std::fill (shaped, shaped + lanesFor (length), 0.0f);
        return;
    }

    const Vec s = splat (scale);
    const Vec c = splat (curve);
    for (int j = 0; j < length; j += width)
    {
        // Masked at the end, off the chain of dependent steps.
        const Vec u = mul_ps (mul_ps (loadPart (channel, j, length), load (gains + j)), load (makeups + j));
        const Vec drive = add_ps (mul_ps (s, u), mul_ps (mul_ps (c, u), u));
        store (shaped + j, and_ps (finiteMask (u), tanhOver (drive, s)));
    }
}

// ---- Dry and wet ------------------------------------------------------------
// The power switch's cross-fade x + mix (y − x) of the dry input and the processed output, with
// non-finite input samples passed on as silence.

// The dry input with non-finite samples as silence, and 1 where the input is finite, 0 where it
// is not; `lanes` of each, samples past `length` as silence.
inline void splitDryWet (const float* channel, float* dry, float* wet, int length, int lanes) noexcept
{
    for (int j = 0; j < lanes; j += width)
    {
        const Vec x = loadPart (channel, j, length);
        const Vec finite = finiteMask (x);
        store (dry + j, and_ps (finite, x));
        store (wet + j, and_ps (finite, splat (1.0f)));
    }
}

// One output sample, for the output meters.
inline float mixedSample (float dry, float wet, float processed, float mix) noexcept
{
    return wet * (dry + mix * (processed - dry));
}

inline void writeMixed (float* channel, const float* dry, const float* wet, const float* processed, const float* mixes,
                        int length) noexcept
{
    int j = 0;
    for (; j + width <= length; j += width)
    {
        const Vec x = load (dry + j);
        const Vec y = add_ps (x, mul_ps (load (mixes + j), sub_ps (load (processed + j), x)));
        storeUnaligned (channel + j, and_ps (cmpneq_ps (load (wet + j), setzero_ps()), y));
    }
    for (; j < length; ++j)
        channel[j] = wet[j] != 0.0f ? dry[j] + mixes[j] * (processed[j] - dry[j]) : 0.0f;
}
