#include "engine/SignalPath.h"

#include "engine/FastMath.h"

#include <cstring>
#include <limits>

namespace
{
    namespace fm = velmora::fastmath;
    using fm::Vec;

    constexpr int stretch = 32; // a multiple of the four lanes

    // What one stretch of samples carries from step to step.
    struct Stretch
    {
        int first = 0, length = 0, lanes = 0;
        int processed = 0; // samples before the power-off hold, if it starts in this stretch
        const float* needleGains = nullptr;

        // (1 − k) × input for a fast and a slow coefficient: the detectors' shares of their
        // inputs, later the memories' shares of the requested reductions.
        alignas (16) float fast0[stretch], slow0[stretch], fast1[stretch], slow1[stretch];
        alignas (16) float thresholds[stretch], makeups[stretch], mixes[stretch];
        alignas (16) float envelopes0[stretch], envelopes1[stretch], levels[stretch];
        alignas (16) float requested0[stretch], requested1[stretch], reductions0[stretch], reductions1[stretch];
        alignas (16) float gains0[stretch], gains1[stretch], lowerGains[stretch];
        alignas (16) float dry0[stretch], dry1[stretch], wet0[stretch], wet1[stretch], steps0[stretch], steps1[stretch];
        alignas (16) float blocked0[stretch], blocked1[stretch];
    };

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
            // Masked at the end, off the chain of dependent steps.
            const Vec u = _mm_mul_ps (_mm_mul_ps (loadPart (channel, j, length), load (gains + j)), load (makeups + j));
            const Vec finite = _mm_cmple_ps (_mm_andnot_ps (fm::splat (-0.0f), u), fm::splat (std::numeric_limits<float>::max()));
            const Vec drive = _mm_add_ps (_mm_mul_ps (scale, u), _mm_mul_ps (_mm_mul_ps (curve, u), u));
            store (shaped + j, _mm_and_ps (finite, fm::tanhOver (drive, scale)));
        }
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

    // Silence into a path at rest, with power on and every ramp arrived, comes out as the same
    // silence and moves nothing.
    {
        const bool rampsArrived = ! thresholdRamp.isSmoothing() && ! makeupRamp.isSmoothing() && ! powerRamp.isSmoothing();
        const bool stateAtRest = atRest (cell0) && (! dual || atRest (cell1)) && atRest (blocker0) && (! stereo || atRest (blocker1));
        if (power && rampsArrived && powerRamp.getTargetValue() == 1.0f && stateAtRest
            && allPositiveZero (left, numSamples) && (! stereo || allPositiveZero (right, numSamples))
            && (! externalKey || (allPositiveZero (io.keyFirst, numSamples) && allPositiveZero (io.keyLast, numSamples)))
            && settledAt (needle, needle.inputFor (0.0f, 1.0f)))
            return;
    }

    // A copy the compiler can keep in registers: the stretches' arrays cannot alias it.
    const OpticalCell::Settings cellSettings = settings;
    jassert (OpticalCell::attacksFasterThanItReleases (cellSettings));

    // The block runs in stretches, each step over a whole stretch before the next, so that the
    // math of neighbouring samples runs four at a time. The three serial chains (detectors; memory
    // and cells; DC blockers and needle) work on three neighbouring stretches in one loop, so their
    // latencies overlap; each piece of state still sees every sample in order.
    Stretch slots[3];

    // Detector inputs, ramps, and the detectors' shares of their inputs.
    const auto begin = [&] (Stretch& st, int first)
    {
        st.first = first;
        st.length = std::min (stretch, numSamples - first);
        st.lanes = (st.length + 3) & ~3;
        const int length = st.length;
        const float* const x0 = left + first;
        const float* const x1 = stereo ? right + first : nullptr;
        const Vec attackKeep = fm::splat (1.0f - cellSettings.detectorAttack);
        const Vec releaseKeep = fm::splat (1.0f - cellSettings.detectorRelease);

        for (int j = 0; j < st.lanes; j += 4)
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
            store (st.fast0 + j, _mm_mul_ps (attackKeep, d0));
            store (st.slow0 + j, _mm_mul_ps (releaseKeep, d0));
            store (st.fast1 + j, _mm_mul_ps (attackKeep, d1));
            store (st.slow1 + j, _mm_mul_ps (releaseKeep, d1));
        }

        advance (thresholdRamp, st.thresholds, length);
        advance (makeupRamp, st.makeups, length);
        advance (powerRamp, st.mixes, length);
        for (int j = length; j < st.lanes; ++j)
            st.thresholds[j] = st.makeups[j] = st.mixes[j] = 0.0f;

        // Once power is off and faded out, the cells are held at zero. The mix only falls
        // within a block, so a stretch is either all on, all off, or on up to some sample.
        st.processed = length;
        while (st.processed > 0 && ! (power || st.mixes[st.processed - 1] > 0.0f))
            --st.processed;
    };

    // Peak detectors, one sample; in dual mono the two chains run side by side.
    const auto detect = [&] (Stretch& st, int j)
    {
        cell0.followEnvelope (st.fast0[j], st.slow0[j], cellSettings);
        st.envelopes0[j] = cell0.envelope;
        if (dual)
        {
            cell1.followEnvelope (st.fast1[j], st.slow1[j], cellSettings);
            st.envelopes1[j] = cell1.envelope;
        }
    };

    // Levels, the gain computer, and the memory's shares of the requested reduction.
    const auto compute = [&] (Stretch& st)
    {
        for (int j = st.processed; j < st.lanes; ++j)
            st.envelopes0[j] = st.envelopes1[j] = 0.0f;

        levelsDb (st.envelopes0, st.levels, st.lanes);
        requestedReductions (st.levels, st.thresholds, st.requested0, st.lanes, cellSettings);
        const float riseKeep = 1.0f - cellSettings.memoryRise, fallKeep = 1.0f - cellSettings.memoryFall;
        shares (st.requested0, riseKeep, fallKeep, st.fast0, st.slow0, st.lanes);
        if (dual)
        {
            levelsDb (st.envelopes1, st.levels, st.lanes);
            requestedReductions (st.levels, st.thresholds, st.requested1, st.lanes, cellSettings);
            shares (st.requested1, riseKeep, fallKeep, st.fast1, st.slow1, st.lanes);
        }
    };

    // Memory and cell, one sample.
    const auto reduce = [&] (Stretch& st, int j)
    {
        cell0.followCell (st.requested0[j], st.fast0[j], st.slow0[j], cellSettings);
        st.reductions0[j] = cell0.reductionDb;
        if (dual)
        {
            cell1.followCell (st.requested1[j], st.fast1[j], st.slow1[j], cellSettings);
            st.reductions1[j] = cell1.reductionDb;
        }
    };

    // Gains, saturation, and what the output step needs: the inputs heard as silence where they
    // are not finite, and each blocker's input steps.
    const auto shape = [&] (Stretch& st)
    {
        for (int j = st.processed; j < st.lanes; ++j)
            st.reductions0[j] = st.reductions1[j] = 0.0f;
        if (st.processed < st.length)
        {
            cell0.reset();
            cell1.reset();
        }

        gainsOf (st.reductions0, st.gains0, st.lanes);
        if (dual)
            gainsOf (st.reductions1, st.gains1, st.lanes);

        alignas (16) float shaped0[stretch], shaped1[stretch];
        float* const x0 = left + st.first;
        saturate (x0, st.gains0, st.makeups, shaped0, st.length, shaping.driveScale, shaping.driveCurve);
        const int processedLanes = (st.processed + 3) & ~3;
        prepareOutput (x0, shaped0, blocker0.lastIn, st.dry0, st.wet0, st.steps0, st.processed, processedLanes);
        if (st.processed > 0)
            blocker0.lastIn = shaped0[st.processed - 1];

        if (stereo)
        {
            float* const x1 = right + st.first;
            saturate (x1, dual ? st.gains1 : st.gains0, st.makeups, shaped1, st.length, shaping.driveScale, shaping.driveCurve);
            prepareOutput (x1, shaped1, blocker1.lastIn, st.dry1, st.wet1, st.steps1, st.processed, processedLanes);
            if (st.processed > 0)
                blocker1.lastIn = shaped1[st.processed - 1];
        }

        st.needleGains = dual ? minimumGains (st.gains0, st.gains1, st.lowerGains, processedLanes) : st.gains0;
    };

    // DC blockers, output peak and needle, one sample. Only the output meters need the peak.
    const bool needleHearsOutput = power && needle.showsOutput();
    const auto finish = [&] (Stretch& st, int j)
    {
        blocker0.lastOut = coefficient * blocker0.lastOut + st.steps0[j];
        st.blocked0[j] = blocker0.lastOut;
        if (stereo)
        {
            blocker1.lastOut = coefficient * blocker1.lastOut + st.steps1[j];
            st.blocked1[j] = blocker1.lastOut;
        }

        if (needleHearsOutput)
        {
            float outputPeak = std::abs (st.wet0[j] * (st.dry0[j] + st.mixes[j] * (blocker0.lastOut - st.dry0[j])));
            if (stereo)
                outputPeak = std::max (outputPeak, std::abs (st.wet1[j] * (st.dry1[j] + st.mixes[j] * (blocker1.lastOut - st.dry1[j]))));
            needle.process (needle.inputFor (outputPeak, 0.0f));
        }
        else
        {
            needle.process (power ? st.needleGains[j] : 0.0f);
        }
    };

    // Once power is off and faded out, the input passes untouched.
    const auto write = [&] (Stretch& st)
    {
        for (int j = st.processed; j < st.length; ++j)
            needle.process (0.0f);

        writeOutput (left + st.first, st.dry0, st.wet0, st.blocked0, st.mixes, st.processed);
        if (stereo)
            writeOutput (right + st.first, st.dry1, st.wet1, st.blocked1, st.mixes, st.processed);
    };

    if (numSamples <= 0)
        return;

    const int numStretches = (numSamples + stretch - 1) / stretch;
    Stretch* finishing = nullptr; // the stretch before the current one, shaped, not yet finished

    begin (slots[0], 0);
    for (int j = 0; j < slots[0].processed; ++j)
        detect (slots[0], j);

    for (int s = 0; s < numStretches; ++s)
    {
        Stretch& current = slots[s % 3];
        Stretch* const next = s + 1 < numStretches ? &slots[(s + 1) % 3] : nullptr;

        compute (current);
        if (next != nullptr)
            begin (*next, (s + 1) * stretch);

        // The three chains side by side while all three have samples, then each on its own.
        const int detecting = next != nullptr ? next->processed : 0;
        const int finishingCount = finishing != nullptr ? finishing->processed : 0;
        int j = 0;
        if (next != nullptr && finishing != nullptr)
        {
            const int together = std::min ({ detecting, current.processed, finishingCount });
            for (; j < together; ++j)
            {
                detect (*next, j);
                reduce (current, j);
                finish (*finishing, j);
            }
        }
        for (int k = j; k < detecting; ++k)
            detect (*next, k);
        for (int k = j; k < current.processed; ++k)
            reduce (current, k);
        for (int k = j; k < finishingCount; ++k)
            finish (*finishing, k);

        if (finishing != nullptr)
            write (*finishing);
        shape (current);
        finishing = &current;
    }

    for (int j = 0; j < finishing->processed; ++j)
        finish (*finishing, j);
    write (*finishing);

    state.thresholdDb = thresholdRamp;
    state.makeupGain = makeupRamp;
    state.powerMix = powerRamp;
    state.cells[0] = cell0;
    state.cells[1] = cell1;
    state.dcBlockers[0] = blocker0;
    state.dcBlockers[1] = blocker1;
    state.vu = needle;
}
