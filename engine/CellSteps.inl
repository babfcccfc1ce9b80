// The optical cell's steps over a stretch, written once in the lane operations of SimdLanes.h
// and included into each instruction set's namespace after OpticalCell (no include guard).
// Arrays hold a multiple of the lanes.

// The detector input's shares (1 − k) × input for the attack and the release coefficient.
inline void detectorShares (const OpticalCell::Settings& k, const float* inputs, float* attackShares, float* releaseShares,
                            int lanes) noexcept
{
    const Vec attackKeep = splat (1.0f - k.detectorAttack);
    const Vec releaseKeep = splat (1.0f - k.detectorRelease);
    for (int j = 0; j < lanes; j += width)
    {
        const Vec d = load (inputs + j);
        store (attackShares + j, mul_ps (attackKeep, d));
        store (releaseShares + j, mul_ps (releaseKeep, d));
    }
}

// Level, soft knee and ratio, and the memory's shares of the requested reductions. Envelopes
// all below `quiet` ask for none, without the logarithm.
inline void requestReductions (const OpticalCell::Settings& k, const float* envelopes, const float* thresholdsDb,
                               float* requested, float* riseShares, float* fallShares, int lanes, float quiet) noexcept
{
    // Below the knee's lower edge the math below gives +0 to the bit.
    if (allBelow (envelopes, lanes, quiet))
    {
        std::fill (requested, requested + lanes, 0.0f);
        std::fill (riseShares, riseShares + lanes, 0.0f);
        std::fill (fallShares, fallShares + lanes, 0.0f);
        return;
    }

    const Vec decibelsPerOctave = splat (6.0205999133f); // 20 log10 (2)
    const Vec halfKnee = splat (k.kneeDb / 2.0f);
    const Vec minusHalfKnee = splat (-(k.kneeDb / 2.0f));
    const Vec twiceKnee = splat (2.0f * k.kneeDb);
    const Vec slope = splat (k.slope);
    const Vec ceiling = splat (k.maxReductionDb);
    const Vec riseKeep = splat (1.0f - k.memoryRise);
    const Vec fallKeep = splat (1.0f - k.memoryFall);

    for (int j = 0; j < lanes; j += width)
    {
        // max (20 log10 (envelope + 1e-9), −120) dB.
        const Vec octaves = log2 (add_ps (load (envelopes + j), splat (OpticalCell::levelOffset)));
        const Vec level = max_ps (mul_ps (octaves, decibelsPerOctave), splat (OpticalCell::levelFloorDb));

        const Vec overshoot = sub_ps (level, load (thresholdsDb + j));
        const Vec intoKnee = add_ps (overshoot, halfKnee);
        const Vec curve = div_ps (mul_ps (intoKnee, intoKnee), twiceKnee);
        const Vec over = select (cmpge_ps (overshoot, halfKnee), overshoot, and_ps (cmpgt_ps (overshoot, minusHalfKnee), curve));
        const Vec r = min_ps (max_ps (mul_ps (over, slope), setzero_ps()), ceiling);
        store (requested + j, r);
        store (riseShares + j, mul_ps (riseKeep, r));
        store (fallShares + j, mul_ps (fallKeep, r));
    }
}

// 10^(−reduction / 20), or 0 from the cut-off on; exactly 1 at no reduction.
inline void gainsOf (const float* reductionsDb, float* gains, int lanes) noexcept
{
    const Vec toOctaves = splat (-0.16609640474f); // −log2 (10) / 20
    for (int j = 0; j < lanes; j += width)
    {
        const Vec reduction = load (reductionsDb + j);
        const Vec open = cmplt_ps (reduction, splat (OpticalCell::gainCutOffDb));
        store (gains + j, and_ps (open, exp2 (mul_ps (reduction, toOctaves))));
    }
}
