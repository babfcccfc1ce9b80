// The floor's pass over one block (SignalPathBench.cpp), in the lane operations of
// engine/SimdLanes.h, included once per instruction set after the engine's steps.

inline float floorPass (const OpticalCell::Settings& k, float scale, float curve, bool dual, float* const* channels,
                        int numSamples) noexcept
{
    constexpr int stretch = maxLength;
    alignas (32) float inputs[2][stretch], fast[2][stretch], slow[2][stretch], requested[2][stretch], gains[2][stretch];
    alignas (32) float shaped[stretch], dry[stretch], wet[stretch], thresholds[stretch], makeups[stretch], mixes[stretch];
    std::fill (std::begin (thresholds), std::end (thresholds), -30.0f);
    std::fill (std::begin (makeups), std::end (makeups), 1.5f);
    std::fill (std::begin (mixes), std::end (mixes), 1.0f);

    for (int first = 0; first < numSamples; first += stretch)
    {
        const int length = std::min (stretch, numSamples - first);
        const int lanes = lanesFor (length);
        for (int j = 0; j < lanes; j += width)
        {
            const auto d0 = finiteMagnitude (loadPart (channels[0] + first, j, length));
            const auto d1 = finiteMagnitude (loadPart (channels[1] + first, j, length));
            store (inputs[0] + j, dual ? d0 : max_ps (d0, d1));
            store (inputs[1] + j, d1);
        }

        const int cells = dual ? 2 : 1;
        for (int c = 0; c < cells; ++c)
        {
            detectorShares (k, inputs[c], fast[c], slow[c], lanes);
            requestReductions (k, fast[c], thresholds, requested[c], fast[c], slow[c], lanes, 0.0f);
            gainsOf (requested[c], gains[c], lanes);
        }

        for (int c = 0; c < 2; ++c)
        {
            float* const x = channels[c] + first;
            saturate (scale, curve, x, gains[dual ? c : 0], makeups, shaped, length);
            splitDryWet (x, dry, wet, length, lanes);
            writeMixed (x, dry, wet, shaped, mixes, length);
        }
    }
    return channels[0][numSamples - 1];
}
