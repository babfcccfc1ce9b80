#include "engine/SignalPath.h"

#include "engine/FastMath.h"

#include <cstring>
#include <limits>

namespace
{
    namespace fm = velmora::fastmath;
    using fm::Vec;

    constexpr int stretch = 32; // a multiple of the four lanes

    // The ramp's next values; a ramp that has arrived gives its target without a step each.
    void advance (juce::SmoothedValue<float>& ramp, float* values, int length) noexcept
    {
        if (ramp.isSmoothing())
        {
            for (int j = 0; j < length; ++j)
                values[j] = ramp.getNextValue();
        }
        else
        {
            std::fill (values, values + length, ramp.getTargetValue());
        }
    }

    // |x|, with a NaN or an infinity counting as silence.
    Vec finiteMagnitude (Vec x) noexcept
    {
        const Vec magnitude = _mm_andnot_ps (fm::splat (-0.0f), x);
        return _mm_and_ps (magnitude, _mm_cmple_ps (magnitude, fm::splat (std::numeric_limits<float>::max())));
    }

    Vec load (const float* p) noexcept
    {
        return _mm_load_ps (p);
    }
    Vec loadUnaligned (const float* p) noexcept
    {
        return _mm_loadu_ps (p);
    }
    void store (float* p, Vec v) noexcept
    {
        _mm_store_ps (p, v);
    }
    void storeUnaligned (float* p, Vec v) noexcept
    {
        _mm_storeu_ps (p, v);
    }

    // Samples past the end of a short stretch are read as silence.
    Vec loadPart (const float* p, int j, int length) noexcept
    {
        if (j + 4 <= length)
            return loadUnaligned (p + j);

        alignas (16) float part[4] = {};
        std::memcpy (part, p + j, static_cast<size_t> (length - j) * sizeof (float));
        return load (part);
    }

    bool allPositiveZero (const float* samples, int length) noexcept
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

    // max (20 log10 (envelope + 1e-9), −120) dB.
    void levelsDb (const float* envelopes, float* levels, int lanes) noexcept
    {
        const Vec decibelsPerOctave = fm::splat (6.0205999133f);
        for (int j = 0; j < lanes; j += 4)
        {
            const Vec level = fm::log2 (_mm_add_ps (load (envelopes + j), fm::splat (OpticalCell::levelOffset)));
            store (levels + j, _mm_max_ps (_mm_mul_ps (level, decibelsPerOctave), fm::splat (OpticalCell::levelFloorDb)));
        }
    }

    // The gain computer's soft knee, as OpticalCell::requestedReductionDb.
    void requestedReductions (const float* levels, const float* thresholds, float* requested, int lanes,
                              const OpticalCell::Settings& settings) noexcept
    {
        const Vec halfKnee = fm::splat (settings.kneeDb / 2.0f);
        const Vec minusHalfKnee = fm::splat (-(settings.kneeDb / 2.0f));
        const Vec twiceKnee = fm::splat (2.0f * settings.kneeDb);
        const Vec slope = fm::splat (settings.slope);
        const Vec ceiling = fm::splat (settings.maxReductionDb);

        for (int j = 0; j < lanes; j += 4)
        {
            const Vec overshoot = _mm_sub_ps (load (levels + j), load (thresholds + j));
            const Vec intoKnee = _mm_add_ps (overshoot, halfKnee);
            const Vec curve = _mm_div_ps (_mm_mul_ps (intoKnee, intoKnee), twiceKnee);
            const Vec over = fm::select (_mm_cmpge_ps (overshoot, halfKnee), overshoot,
                                         _mm_and_ps (_mm_cmpgt_ps (overshoot, minusHalfKnee), curve));
            store (requested + j, _mm_min_ps (_mm_max_ps (_mm_mul_ps (over, slope), _mm_setzero_ps()), ceiling));
        }
    }

    // 10^(−reduction / 20), or 0 from the cut-off on. At no reduction the gain is exactly 1.
    void gainsOf (const float* reductions, float* gains, int lanes) noexcept
    {
        const Vec toOctaves = fm::splat (-0.16609640474f); // −log2 (10) / 20
        for (int j = 0; j < lanes; j += 4)
        {
            const Vec reduction = load (reductions + j);
            const Vec open = _mm_cmplt_ps (reduction, fm::splat (OpticalCell::gainCutOffDb));
            store (gains + j, _mm_and_ps (open, fm::exp2 (_mm_mul_ps (reduction, toOctaves))));
        }
    }

    // tanh (scale u + curve u²) / scale with u = x · gain · make-up. A product out of float range
    // counts as silence: at −∞ the curve's two terms would give ∞ − ∞.
    void saturate (const float* channel, const float* gains, const float* makeups, float* shaped, int length,
                   float driveScale, float driveCurve) noexcept
    {
        const Vec scale = fm::splat (driveScale);
        const Vec curve = fm::splat (driveCurve);
        for (int j = 0; j < length; j += 4)
        {
            const Vec u0 = _mm_mul_ps (_mm_mul_ps (loadPart (channel, j, length), load (gains + j)), load (makeups + j));
            const Vec u = _mm_and_ps (u0, _mm_cmple_ps (_mm_andnot_ps (fm::splat (-0.0f), u0),
                                                        fm::splat (std::numeric_limits<float>::max())));
            const Vec drive = _mm_add_ps (_mm_mul_ps (scale, u), _mm_mul_ps (_mm_mul_ps (curve, u), u));
            store (shaped + j, fm::tanhOver (drive, scale));
        }
    }

    // A one-pole that follows with the faster of two coefficients while its input is above it,
    // the slower one otherwise: k state + (1 − k) input. The faster follower's step is then the
    // larger one, so the larger of the two candidates is the one the comparison would pick (the
    // two differ by a rounding at most when they tie), and no branch can be mispredicted.
    // shareFast and shareSlow are (1 − k) × input for each coefficient.
    float follow (float state, float fast, float slow, float shareFast, float shareSlow) noexcept
    {
        return std::max (fast * state + shareFast, slow * state + shareSlow);
    }

    // (1 − k) × input for a fast and a slow coefficient, given as 1 − k.
    void shares (const float* inputs, float fastShare, float slowShare, float* fast, float* slow, int lanes) noexcept
    {
        const Vec f = fm::splat (fastShare), sl = fm::splat (slowShare);
        for (int j = 0; j < lanes; j += 4)
        {
            const Vec x = load (inputs + j);
            store (fast + j, _mm_mul_ps (f, x));
            store (slow + j, _mm_mul_ps (sl, x));
        }
    }

    // For the output step: the dry input with non-finite samples as silence, 1 where the input
    // is finite and 0 where it is not, and the DC blocker's input steps w[j] − w[j − 1].
    void prepareOutput (const float* channel, const float* shapedSamples, float lastIn, float* dry, float* wet,
                        float* steps, int length, int lanes) noexcept
    {
        for (int j = 0; j < lanes; j += 4)
        {
            const Vec x = loadPart (channel, j, length);
            const Vec finite = _mm_cmple_ps (_mm_andnot_ps (fm::splat (-0.0f), x), fm::splat (std::numeric_limits<float>::max()));
            store (dry + j, _mm_and_ps (finite, x));
            store (wet + j, _mm_and_ps (finite, fm::splat (1.0f)));
        }
        if (length > 0)
            steps[0] = shapedSamples[0] - lastIn;
        for (int j = 1; j < length; ++j)
            steps[j] = shapedSamples[j] - shapedSamples[j - 1];
    }

    // x + mix (y − x), and silence where the input was not finite.
    void writeOutput (float* channel, const float* dry, const float* wet, const float* blocked, const float* mixes,
                      int length) noexcept
    {
        int j = 0;
        for (; j + 4 <= length; j += 4)
        {
            const Vec x = load (dry + j);
            const Vec y = _mm_add_ps (x, _mm_mul_ps (load (mixes + j), _mm_sub_ps (load (blocked + j), x)));
            storeUnaligned (channel + j, _mm_and_ps (_mm_cmpneq_ps (load (wet + j), _mm_setzero_ps()), y));
        }
        for (; j < length; ++j)
            channel[j] = wet[j] != 0.0f ? dry[j] + mixes[j] * (blocked[j] - dry[j]) : 0.0f;
    }

    const float* minimumGains (const float* a, const float* b, float* lower, int lanes) noexcept
    {
        for (int j = 0; j < lanes; j += 4)
            store (lower + j, _mm_min_ps (load (a + j), load (b + j)));
        return lower;
    }

    bool atRest (const OpticalCell& cell) noexcept
    {
        return cell.envelope == 0.0f && cell.reductionDb == 0.0f && cell.memoryDb == 0.0f;
    }

    bool atRest (const DcBlocker& blocker) noexcept
    {
        return blocker.lastIn == 0.0f && blocker.lastOut == 0.0f;
    }

    // Whether one more step towards this input leaves the needle exactly where it is.
    bool settledAt (const VuNeedle& needle, float input) noexcept
    {
        auto trial = needle;
        trial.process (input);
        return trial.position == needle.position && trial.velocity == needle.velocity;
    }
} // namespace

void SignalPath::process (const Channels& io, const Switches& switches, const OpticalCell::Settings& settings,
                          const Shaping& shaping, State& state) noexcept
{
    float* const left = io.left;
    float* const right = io.right;
    const bool stereo = right != nullptr;
    const bool dual = switches.dual && stereo;
    const bool power = switches.power;
    const bool externalKey = io.keyFirst != nullptr;
    const bool keyMissing = switches.scExternal && ! externalKey;
    const int numSamples = io.numSamples;

    // Locals, so that writing the buffer cannot be taken to alias the state.
    auto thresholdRamp = state.thresholdDb;
    auto makeupRamp = state.makeupGain;
    auto powerRamp = state.powerMix;
    auto cell0 = state.cells[0];
    auto cell1 = state.cells[1];
    auto blocker0 = state.dcBlockers[0];
    auto blocker1 = state.dcBlockers[1];
    auto needle = state.vu;
    const float coefficient = shaping.dcCoefficient;

    // Power off and faded out: the input passes untouched and the cells are held at zero; only
    // the needle moves, until it rests.
    if (! power && ! powerRamp.isSmoothing() && powerRamp.getTargetValue() <= 0.0f && ! thresholdRamp.isSmoothing() && ! makeupRamp.isSmoothing())
    {
        state.cells[0].reset();
        state.cells[1].reset();
        for (int i = 0; i < numSamples && ! settledAt (needle, 0.0f); ++i)
            needle.process (0.0f);
        state.vu = needle;
        return;
    }

    alignas (16) float keys0[stretch], keys1[stretch], thresholds[stretch], makeups[stretch], mixes[stretch];
    alignas (16) float envelopes0[stretch], envelopes1[stretch], levels[stretch], requested0[stretch], requested1[stretch];
    alignas (16) float reductions0[stretch], reductions1[stretch], gains0[stretch], gains1[stretch];
    alignas (16) float shaped0[stretch], shaped1[stretch];
    alignas (16) float dry0[stretch], dry1[stretch], wet0[stretch], wet1[stretch], steps0[stretch], steps1[stretch];
    alignas (16) float blocked0[stretch], blocked1[stretch], lowerGains[stretch];
    alignas (16) float fastShares0[stretch], slowShares0[stretch], fastShares1[stretch], slowShares1[stretch];

    // Silence into a path at rest, with power on and every ramp arrived, comes out as the same
    // silence and moves nothing.
    const auto silentAtRest = [&] (int first, int length)
    {
        const bool rampsArrived = ! thresholdRamp.isSmoothing() && ! makeupRamp.isSmoothing() && ! powerRamp.isSmoothing();
        const bool stateAtRest = atRest (cell0) && (! dual || atRest (cell1)) && atRest (blocker0) && (! stereo || atRest (blocker1));
        if (! (power && rampsArrived && powerRamp.getTargetValue() == 1.0f && stateAtRest))
            return false;

        const bool silentIn = allPositiveZero (left + first, length) && (! stereo || allPositiveZero (right + first, length));
        const bool keySilent = ! externalKey || (allPositiveZero (io.keyFirst + first, length) && allPositiveZero (io.keyLast + first, length));
        return silentIn && keySilent && settledAt (needle, needle.inputFor (0.0f, 1.0f));
    };

    // The cells never hear the output and the channels never hear each other, so each stretch
    // runs one step at a time over all its samples: every piece of state still sees its samples
    // in order, and the math of neighbouring samples runs four at a time.
    for (int first = 0; first < numSamples; first += stretch)
    {
        const int length = std::min (stretch, numSamples - first);
        const int lanes = (length + 3) & ~3;
        float* const x0 = left + first;
        float* const x1 = stereo ? right + first : nullptr;

        if (silentAtRest (first, length))
            continue;

        // Detector inputs.
        for (int j = 0; j < lanes; j += 4)
        {
            Vec d0, d1 = _mm_setzero_ps();
            if (externalKey)
            {
                const Vec kFirst = finiteMagnitude (loadPart (io.keyFirst + first, j, length));
                const Vec kLast = finiteMagnitude (loadPart (io.keyLast + first, j, length));
                d0 = dual ? kFirst : _mm_max_ps (kFirst, kLast);
                d1 = dual ? kLast : d1;
            }
            else if (keyMissing)
            {
                d0 = _mm_setzero_ps();
            }
            else
            {
                d0 = finiteMagnitude (loadPart (x0, j, length));
                if (stereo)
                {
                    const Vec d = finiteMagnitude (loadPart (x1, j, length));
                    d1 = dual ? d : d1;
                    d0 = dual ? d0 : _mm_max_ps (d0, d);
                }
            }
            store (keys0 + j, d0);
            store (keys1 + j, d1);
        }

        advance (thresholdRamp, thresholds, length);
        advance (makeupRamp, makeups, length);
        advance (powerRamp, mixes, length);
        for (int j = length; j < lanes; ++j)
            thresholds[j] = makeups[j] = mixes[j] = 0.0f;

        // Once power is off and faded out, the cells are held at zero. The mix only falls
        // within a block, so a stretch is either all on, all off, or on up to some sample.
        const auto processing = [&] (int j)
        { return power || mixes[j] > 0.0f; };
        int processed = length;
        while (processed > 0 && ! processing (processed - 1))
            --processed;

        // Peak detectors; in dual mono the two chains run side by side. Attack is faster than
        // release, so each step is the larger of the two candidates.
        const float attack = settings.detectorAttack, release = settings.detectorRelease;
        shares (keys0, 1.0f - attack, 1.0f - release, fastShares0, slowShares0, lanes);
        if (dual)
            shares (keys1, 1.0f - attack, 1.0f - release, fastShares1, slowShares1, lanes);

        float envelope0 = cell0.envelope, envelope1 = cell1.envelope;
        for (int j = 0; j < processed; ++j)
        {
            envelope0 = follow (envelope0, attack, release, fastShares0[j], slowShares0[j]);
            envelopes0[j] = envelope0;
            if (dual)
            {
                envelope1 = follow (envelope1, attack, release, fastShares1[j], slowShares1[j]);
                envelopes1[j] = envelope1;
            }
        }
        cell0.envelope = envelope0;
        cell1.envelope = envelope1;
        for (int j = processed; j < lanes; ++j)
            envelopes0[j] = envelopes1[j] = 0.0f;

        levelsDb (envelopes0, levels, lanes);
        requestedReductions (levels, thresholds, requested0, lanes, settings);
        if (dual)
        {
            levelsDb (envelopes1, levels, lanes);
            requestedReductions (levels, thresholds, requested1, lanes, settings);
        }

        // Memory and cell. The memory rises faster than it falls and the cell attacks faster than
        // it releases, so each step is again the larger candidate.
        const float rise = settings.memoryRise, fall = settings.memoryFall;
        const float cellAttack = settings.cellAttack, cellRelease = settings.cellRelease;
        const float attackShare = 1.0f - cellAttack, releaseShare = 1.0f - cellRelease;
        const float memoryShare = settings.memoryShare;

        shares (requested0, 1.0f - rise, 1.0f - fall, fastShares0, slowShares0, lanes);
        if (dual)
            shares (requested1, 1.0f - rise, 1.0f - fall, fastShares1, slowShares1, lanes);

        const auto advanceCell = [&] (OpticalCell& cell, float requested, float fastShare, float slowShare)
        {
            cell.memoryDb = follow (cell.memoryDb, rise, fall, fastShare, slowShare);
            const float target = std::max (memoryShare * cell.memoryDb, requested);
            cell.reductionDb = follow (cell.reductionDb, cellAttack, cellRelease, attackShare * target, releaseShare * target);
            return cell.reductionDb;
        };

        for (int j = 0; j < processed; ++j)
        {
            reductions0[j] = advanceCell (cell0, requested0[j], fastShares0[j], slowShares0[j]);
            if (dual)
                reductions1[j] = advanceCell (cell1, requested1[j], fastShares1[j], slowShares1[j]);
        }
        for (int j = processed; j < lanes; ++j)
            reductions0[j] = reductions1[j] = 0.0f;

        if (processed < length)
        {
            cell0.reset();
            cell1.reset();
        }

        gainsOf (reductions0, gains0, lanes);
        if (dual)
            gainsOf (reductions1, gains1, lanes);
        const float* channel1Gains = dual ? gains1 : gains0;

        saturate (x0, gains0, makeups, shaped0, length, shaping.driveScale, shaping.driveCurve);
        if (stereo)
            saturate (x1, channel1Gains, makeups, shaped1, length, shaping.driveScale, shaping.driveCurve);

        // The inputs heard as silence where they are not finite, and each blocker's input
        // steps, four at a time; what is left per sample is the blockers' and the needle's short
        // chains, side by side so that they overlap.
        const int processedLanes = (processed + 3) & ~3;
        prepareOutput (x0, shaped0, blocker0.lastIn, dry0, wet0, steps0, processed, processedLanes);
        if (stereo)
            prepareOutput (x1, shaped1, blocker1.lastIn, dry1, wet1, steps1, processed, processedLanes);
        if (processed > 0)
        {
            blocker0.lastIn = shaped0[processed - 1];
            if (stereo)
                blocker1.lastIn = shaped1[processed - 1];
        }

        const float* const needleGains = dual ? minimumGains (gains0, gains1, lowerGains, processedLanes) : gains0;
        float out0 = blocker0.lastOut, out1 = blocker1.lastOut;
        for (int j = 0; j < processed; ++j)
        {
            out0 = coefficient * out0 + steps0[j];
            blocked0[j] = out0;
            float outputPeak = std::abs (wet0[j] * (dry0[j] + mixes[j] * (out0 - dry0[j])));
            if (stereo)
            {
                out1 = coefficient * out1 + steps1[j];
                blocked1[j] = out1;
                outputPeak = std::max (outputPeak, std::abs (wet1[j] * (dry1[j] + mixes[j] * (out1 - dry1[j]))));
            }
            needle.process (power ? needle.inputFor (outputPeak, needleGains[j]) : 0.0f);
        }
        blocker0.lastOut = out0;
        blocker1.lastOut = out1;

        // Once power is off and faded out, the input passes untouched.
        for (int j = processed; j < length; ++j)
            needle.process (0.0f);

        writeOutput (x0, dry0, wet0, blocked0, mixes, processed);
        if (stereo)
            writeOutput (x1, dry1, wet1, blocked1, mixes, processed);
    }

    state.thresholdDb = thresholdRamp;
    state.makeupGain = makeupRamp;
    state.powerMix = powerRamp;
    state.cells[0] = cell0;
    state.cells[1] = cell1;
    state.dcBlockers[0] = blocker0;
    state.dcBlockers[1] = blocker1;
    state.vu = needle;
}
