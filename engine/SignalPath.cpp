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

    float finiteOrSilence (float sample) noexcept
    {
        return std::isfinite (sample) ? sample : 0.0f;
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
            store (shaped + j, _mm_div_ps (fm::tanh (drive), scale));
        }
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

        // Peak detectors; in dual mono the two chains run side by side.
        for (int j = 0; j < processed; ++j)
        {
            cell0.advanceEnvelope (keys0[j], settings);
            envelopes0[j] = cell0.envelope;
            if (dual)
            {
                cell1.advanceEnvelope (keys1[j], settings);
                envelopes1[j] = cell1.envelope;
            }
        }
        for (int j = processed; j < lanes; ++j)
            envelopes0[j] = envelopes1[j] = 0.0f;

        levelsDb (envelopes0, levels, lanes);
        requestedReductions (levels, thresholds, requested0, lanes, settings);
        if (dual)
        {
            levelsDb (envelopes1, levels, lanes);
            requestedReductions (levels, thresholds, requested1, lanes, settings);
        }

        // Memory and cell.
        for (int j = 0; j < processed; ++j)
        {
            cell0.advanceCell (requested0[j], settings);
            reductions0[j] = cell0.reductionDb;
            if (dual)
            {
                cell1.advanceCell (requested1[j], settings);
                reductions1[j] = cell1.reductionDb;
            }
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

        // The DC blockers and the needle are short serial chains: side by side they overlap.
        const auto finish = [&] (float& sample, DcBlocker& blocker, float shapedSample, float mix)
        {
            const float x = finiteOrSilence (sample);
            const float y = blocker.process (shapedSample, coefficient);
            sample = std::isfinite (sample) ? x + mix * (y - x) : 0.0f;
            return std::abs (sample);
        };

        for (int j = 0; j < length; ++j)
        {
            float outputPeak = 0.0f;

            // Once power is off and faded out, the input passes untouched.
            if (j < processed)
            {
                outputPeak = finish (x0[j], blocker0, shaped0[j], mixes[j]);
                if (stereo)
                    outputPeak = std::max (outputPeak, finish (x1[j], blocker1, shaped1[j], mixes[j]));
            }

            needle.process (power ? needle.inputFor (outputPeak, dual ? std::min (gains0[j], gains1[j]) : gains0[j]) : 0.0f);
        }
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
