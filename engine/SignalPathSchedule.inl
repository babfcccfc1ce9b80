// The signal path's schedule, written once in the lane operations of SimdLanes.h and included
// into each instruction set's namespace in SignalPath.cpp (no include guard), after the steps of
// SimdSteps.inl and CellSteps.inl.

constexpr int stretch = maxLength;

alignas (32) constexpr float noGains[stretch] = {}; // what the needle hears with power off

// The ramp's next values; a ramp that has arrived gives its target without a step each.
inline void advance (juce::SmoothedValue<float>& ramp, float* values, int length) noexcept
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

// What one stretch of samples carries from step to step.
struct Stretch
{
    int first = 0, length = 0, lanes = 0;
    int processed = 0; // samples before the power-off hold, if it starts in this stretch
    const float* needleGains = nullptr;

    // The detectors' shares of their inputs, later the memories' shares of the requests.
    alignas (32) float fast0[stretch], slow0[stretch];
    alignas (32) float thresholds[stretch], makeups[stretch], mixes[stretch];
    alignas (32) float envelopes0[stretch]; // first the detector inputs
    alignas (32) float requested0[stretch], reductions0[stretch];
    alignas (32) float gains0[stretch], gains1[stretch], lowerGains[stretch];
    alignas (32) float dry0[stretch], dry1[stretch], wet0[stretch], wet1[stretch], steps0[stretch], steps1[stretch];
    alignas (32) float blocked0[stretch], blocked1[stretch];
    alignas (32) float inputs1[stretch]; // cell 1's detector inputs in dual mono

    // In dual mono the two cells' samples side by side, cell 0 first, so that one register
    // carries both serial chains; the same roles as above.
    alignas (32) float pairFast[2 * stretch], pairSlow[2 * stretch], pairEnvelopes[2 * stretch];
    alignas (32) float pairThresholds[2 * stretch], pairRequested[2 * stretch], pairReductions[2 * stretch];
    alignas (32) float pairGains[2 * stretch];
};

// Both cells' serial state in dual mono, cell 0 in lane 0, in a 128-bit register on every path.
using Pair = __m128;

// Two floats into the low lanes, the others zero, and back.
Pair loadPair (const float* p) noexcept
{
    return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
}

void storePair (float* p, Pair v) noexcept
{
    _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v));
}

// a0 b0 a1 b1 …, `lanes` of each.
void interleave (float* pairs, const float* a, const float* b, int lanes) noexcept
{
    for (int j = 0; j < lanes; j += 4)
    {
        const __m128 x = _mm_load_ps (a + j), y = _mm_load_ps (b + j);
        _mm_store_ps (pairs + 2 * j, _mm_unpacklo_ps (x, y));
        _mm_store_ps (pairs + 2 * j + 4, _mm_unpackhi_ps (x, y));
    }
}

// And back.
void deinterleave (const float* pairs, float* a, float* b, int lanes) noexcept
{
    for (int j = 0; j < lanes; j += 4)
    {
        const __m128 x = _mm_load_ps (pairs + 2 * j), y = _mm_load_ps (pairs + 2 * j + 4);
        _mm_store_ps (a + j, _mm_shuffle_ps (x, y, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_store_ps (b + j, _mm_shuffle_ps (x, y, _MM_SHUFFLE (3, 1, 3, 1)));
    }
}

// max (fast state + fastShare, slow state + slowShare), lane by lane, as OpticalCell's steps.
Pair follow (Pair state, Pair fast, Pair slow, Pair fastShare, Pair slowShare) noexcept
{
    return _mm_max_ps (_mm_add_ps (_mm_mul_ps (fast, state), fastShare), _mm_add_ps (_mm_mul_ps (slow, state), slowShare));
}

// The block runs in stretches, each step over a whole stretch before the next, so that the
// math of neighbouring samples runs a register's lanes at a time. The three serial chains (detectors; memory
// and cells; DC blockers and needle) work on three neighbouring stretches in one loop, so their
// latencies overlap; each piece of state still sees every sample in order. The state is copied
// in, so that writing the buffer cannot be taken to alias it. One schedule per layout and
// meter, so that no sample asks which.
template <bool dual, bool stereo, bool needleHearsOutput>
class Schedule
{
    static_assert (stereo || ! dual, "two cells need two channels");

public:
    Schedule (const SignalPath::Channels& channels, const SignalPath::Switches& switches, const SignalPath::State& state) noexcept
        : io (channels),
          power (switches.power),
          externalKey (channels.keyFirst != nullptr),
          keyMissing (switches.scExternal && ! externalKey),
          thresholdRamp (state.thresholdDb),
          makeupRamp (state.makeupGain),
          powerRamp (state.powerMix),
          cell0 (state.cells[0]),
          cell1 (state.cells[1]),
          blocker0 (state.dcBlockers[0]),
          blocker1 (state.dcBlockers[1]),
          saturation (state.saturation),
          needle (state.vu),
          pairEnvelope (_mm_setr_ps (cell0.envelope, cell1.envelope, 0.0f, 0.0f)),
          pairMemory (_mm_setr_ps (cell0.memoryDb, cell1.memoryDb, 0.0f, 0.0f)),
          pairReduction (_mm_setr_ps (cell0.reductionDb, cell1.reductionDb, 0.0f, 0.0f)),
          // The ramp runs straight from where it is to its target within the block.
          quietEnvelope (cell0.quietEnvelope (std::min (thresholdRamp.getCurrentValue(), thresholdRamp.getTargetValue())))
    {
    }

    // Power off and faded out: the input passes untouched and the cells are held at zero.
    bool isHeld() const noexcept
    {
        return ! power && ! powerRamp.isSmoothing() && powerRamp.getTargetValue() <= 0.0f && ! thresholdRamp.isSmoothing() && ! makeupRamp.isSmoothing();
    }

    // Silence into a path at rest, with power on and every ramp arrived, comes out as the
    // same silence and moves nothing.
    bool passesSilenceUnchanged() const noexcept
    {
        const int n = io.numSamples;
        const bool rampsArrived = ! thresholdRamp.isSmoothing() && ! makeupRamp.isSmoothing() && ! powerRamp.isSmoothing();
        const bool stateAtRest = cell0.isAtRest() && (! dual || cell1.isAtRest()) && blocker0.isAtRest() && (! stereo || blocker1.isAtRest());
        return power && rampsArrived && powerRamp.getTargetValue() == 1.0f && stateAtRest && allPositiveZero (io.left, n) && (! stereo || allPositiveZero (io.right, n)) && (! externalKey || (allPositiveZero (io.keyFirst, n) && allPositiveZero (io.keyLast, n))) && needle.isSettledAt (needle.inputFor (0.0f, 1.0f));
    }

    // Only the needle moves, until it rests.
    void runHeld (SignalPath::State& state) noexcept;

    // Digital silence in and out of the detection, power on and every ramp arrived, each cell's
    // envelope below the knee and the cell at or above the part of the memory it holds on to:
    // every step is then a one-pole release with no input (the cell's driven by the memory's),
    // which decays in closed form.
    bool decaysInSilence() const noexcept
    {
        const int n = io.numSamples;
        const bool rampsArrived = ! thresholdRamp.isSmoothing() && ! makeupRamp.isSmoothing() && ! powerRamp.isSmoothing();
        const auto releasing = [this] (const OpticalCell& cell)
        { return cell.envelope < quietEnvelope && cell.reductionDb >= cell.settings.memoryShare * cell.memoryDb; };
        return power && rampsArrived && powerRamp.getTargetValue() == 1.0f && cell0.settings.memoryFall != cell0.settings.cellRelease && releasing (cell0) && (! dual || releasing (cell1)) && allPositiveZero (io.left, n) && (! stereo || allPositiveZero (io.right, n)) && (! externalKey || (allPositiveZero (io.keyFirst, n) && allPositiveZero (io.keyLast, n)));
    }

    void runSilent() noexcept;

    void run() noexcept;
    void save (SignalPath::State& state) const noexcept;

private:
    void begin (Stretch&, int first) noexcept;
    void detect (Stretch&, int j) noexcept;
    void compute (Stretch&) noexcept;
    void reduce (Stretch&, int j) noexcept;
    void shape (Stretch&) noexcept;
    void finish (Stretch&, int j) noexcept;
    void write (Stretch&) noexcept;

    const SignalPath::Channels io;
    const bool power, externalKey, keyMissing;
    juce::SmoothedValue<float> thresholdRamp, makeupRamp, powerRamp;
    OpticalCell cell0, cell1;
    DcBlocker blocker0, blocker1;
    const Saturation saturation;
    NeedleBallistics needle;
    Pair pairEnvelope, pairMemory, pairReduction; // both cells' state in dual mono, cell 0 in lane 0
    const float quietEnvelope;                    // envelopes below it ask for no reduction this block
    Stretch slots[3];
};

// Detector inputs, ramps, and the detectors' shares of their inputs.
template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::begin (Stretch& st, int first) noexcept
{
    st.first = first;
    st.length = std::min (stretch, io.numSamples - first);
    st.lanes = lanesFor (st.length);
    const int length = st.length;
    const float* const x0 = io.left + first;
    const float* const x1 = stereo ? io.right + first : nullptr;

    for (int j = 0; j < st.lanes; j += width)
    {
        Vec d0, d1 = setzero_ps();
        if (externalKey)
        {
            const Vec kFirst = finiteMagnitude (loadPart (io.keyFirst + first, j, length));
            const Vec kLast = finiteMagnitude (loadPart (io.keyLast + first, j, length));
            d0 = dual ? kFirst : max_ps (kFirst, kLast);
            d1 = dual ? kLast : d1;
        }
        else if (keyMissing)
        {
            d0 = setzero_ps();
        }
        else
        {
            d0 = finiteMagnitude (loadPart (x0, j, length));
            if (stereo)
            {
                const Vec d = finiteMagnitude (loadPart (x1, j, length));
                d1 = dual ? d : d1;
                d0 = dual ? d0 : max_ps (d0, d);
            }
        }
        store (st.envelopes0 + j, d0);
        if (dual)
            store (st.inputs1 + j, d1);
    }
    // Both cells run in the block's mode, so cell 0's coefficients serve the pair.
    if (dual)
    {
        interleave (st.pairEnvelopes, st.envelopes0, st.inputs1, st.lanes);
        detectorShares (cell0.settings, st.pairEnvelopes, st.pairFast, st.pairSlow, 2 * st.lanes);
    }
    else
    {
        detectorShares (cell0.settings, st.envelopes0, st.fast0, st.slow0, st.lanes);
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
}

// Peak detectors, one sample; in dual mono the two chains run side by side.
template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::detect (Stretch& st, int j) noexcept
{
    if (dual)
    {
        const auto& k = cell0.settings;
        pairEnvelope = follow (pairEnvelope, _mm_set1_ps (k.detectorAttack), _mm_set1_ps (k.detectorRelease),
                               loadPair (st.pairFast + 2 * j), loadPair (st.pairSlow + 2 * j));
        storePair (st.pairEnvelopes + 2 * j, pairEnvelope);
    }
    else
    {
        cell0.followEnvelope (st.fast0[j], st.slow0[j]);
        st.envelopes0[j] = cell0.envelope;
    }
}

template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::compute (Stretch& st) noexcept
{
    if (dual)
    {
        std::fill (st.pairEnvelopes + 2 * st.processed, st.pairEnvelopes + 2 * st.lanes, 0.0f);
        interleave (st.pairThresholds, st.thresholds, st.thresholds, st.lanes);
        requestReductions (cell0.settings, st.pairEnvelopes, st.pairThresholds, st.pairRequested, st.pairFast, st.pairSlow, 2 * st.lanes,
                           quietEnvelope);
    }
    else
    {
        std::fill (st.envelopes0 + st.processed, st.envelopes0 + st.lanes, 0.0f);
        requestReductions (cell0.settings, st.envelopes0, st.thresholds, st.requested0, st.fast0, st.slow0, st.lanes, quietEnvelope);
    }
}

// Memory and cell, one sample.
template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::reduce (Stretch& st, int j) noexcept
{
    if (dual)
    {
        const auto& k = cell0.settings;
        pairMemory = follow (pairMemory, _mm_set1_ps (k.memoryRise), _mm_set1_ps (k.memoryFall), loadPair (st.pairFast + 2 * j),
                             loadPair (st.pairSlow + 2 * j));
        const Pair target = _mm_max_ps (_mm_mul_ps (_mm_set1_ps (k.memoryShare), pairMemory), loadPair (st.pairRequested + 2 * j));
        pairReduction = follow (pairReduction, _mm_set1_ps (k.cellAttack), _mm_set1_ps (k.cellRelease),
                                _mm_mul_ps (_mm_set1_ps (1.0f - k.cellAttack), target),
                                _mm_mul_ps (_mm_set1_ps (1.0f - k.cellRelease), target));
        storePair (st.pairReductions + 2 * j, pairReduction);
    }
    else
    {
        cell0.followCell (st.requested0[j], st.fast0[j], st.slow0[j]);
        st.reductions0[j] = cell0.reductionDb;
    }
}

// Gains, saturation, and what the output step needs: the inputs heard as silence where they
// are not finite, and each blocker's input steps.
template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::shape (Stretch& st) noexcept
{
    if (st.processed < st.length)
    {
        cell0.reset();
        cell1.reset();
        pairEnvelope = pairMemory = pairReduction = _mm_setzero_ps();
    }

    if (dual)
    {
        std::fill (st.pairReductions + 2 * st.processed, st.pairReductions + 2 * st.lanes, 0.0f);
        gainsOf (st.pairReductions, st.pairGains, 2 * st.lanes);
        deinterleave (st.pairGains, st.gains0, st.gains1, st.lanes);
    }
    else
    {
        std::fill (st.reductions0 + st.processed, st.reductions0 + st.lanes, 0.0f);
        gainsOf (st.reductions0, st.gains0, st.lanes);
    }

    alignas (32) float shaped[stretch];
    const int processedLanes = lanesFor (st.processed);
    float* const x0 = io.left + st.first;
    saturate (saturation.linearTerm(), saturation.squareTerm(), x0, st.gains0, st.makeups, shaped, st.length);
    splitDryWet (x0, st.dry0, st.wet0, st.processed, processedLanes);
    blocker0.inputSteps (shaped, st.steps0, st.processed);

    if (stereo)
    {
        float* const x1 = io.right + st.first;
        saturate (saturation.linearTerm(), saturation.squareTerm(), x1, dual ? st.gains1 : st.gains0, st.makeups, shaped,
                  st.length);
        splitDryWet (x1, st.dry1, st.wet1, st.processed, processedLanes);
        blocker1.inputSteps (shaped, st.steps1, st.processed);
    }

    if (! power)
    {
        st.needleGains = noGains;
    }
    else if (dual)
    {
        for (int j = 0; j < processedLanes; j += width)
            store (st.lowerGains + j, min_ps (load (st.gains0 + j), load (st.gains1 + j)));
        st.needleGains = st.lowerGains;
    }
    else
    {
        st.needleGains = st.gains0;
    }
}

// DC blockers, output peak and needle, one sample.
// Flattened: the needle's step, in another header, is the chain's; a call per sample would
// cost more than the step.
template <bool dual, bool stereo, bool needleHearsOutput>
[[gnu::always_inline, gnu::flatten]] inline void Schedule<dual, stereo, needleHearsOutput>::finish (Stretch& st, int j) noexcept
{
    st.blocked0[j] = blocker0.follow (st.steps0[j]);
    if (stereo)
        st.blocked1[j] = blocker1.follow (st.steps1[j]);

    if (needleHearsOutput)
    {
        float outputPeak = std::abs (mixedSample (st.dry0[j], st.wet0[j], st.blocked0[j], st.mixes[j]));
        if (stereo)
            outputPeak = std::max (outputPeak, std::abs (mixedSample (st.dry1[j], st.wet1[j], st.blocked1[j], st.mixes[j])));
        needle.process (needle.inputFor (outputPeak, 0.0f));
    }
    else
    {
        needle.process (st.needleGains[j]);
    }
}

// Once power is off and faded out, the input passes untouched.
template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::write (Stretch& st) noexcept
{
    for (int j = st.processed; j < st.length; ++j)
        needle.process (0.0f);

    writeMixed (io.left + st.first, st.dry0, st.wet0, st.blocked0, st.mixes, st.processed);
    if (stereo)
        writeMixed (io.right + st.first, st.dry1, st.wet1, st.blocked1, st.mixes, st.processed);
}

// The needle's step is linear between its pins: (position, velocity) ← A (position, velocity)
// + B input. A whole stretch of `stretch` samples is then one step, A^stretch on the state and a
// weighted sum of the inputs, where the needle stays clear of both pins: provably so when it is
// far enough from them for its largest speed over the stretch, or when it rests on or rises from
// the left pin (within a stretch every power of A and every weight is positive); else where each
// sample's position, worked out from the stretch's start, is between them. Elsewhere it steps
// sample by sample.
struct NeedleStretches
{
    static constexpr double speedLimit = 20.0; // positions per second at the stretch's start
    static constexpr float inputLimit = 2.0f;
    static constexpr float restLimit = 1.0e-5f; // position and input near enough the left pin to rest there

    explicit NeedleStretches (const NeedleBallistics& needle) noexcept
    {
        // The step's coefficients, exactly, from two steps away from the pins.
        NeedleBallistics probe = needle;
        probe.position = probe.velocity = 0.0f;
        probe.process (1.0f);
        const double positionPerError = probe.position, velocityPerError = probe.velocity;
        probe.position = 0.0f;
        probe.velocity = 1.0f;
        probe.process (0.0f);
        const double positionPerVelocity = probe.position, velocityKept = probe.velocity;

        const double a[2][2] = { { 1.0 - positionPerError, positionPerVelocity }, { -velocityPerError, velocityKept } };
        double power[2][2] = { { 1.0, 0.0 }, { 0.0, 1.0 } }; // A^i
        bool positive = true;
        std::fill (std::begin (impulse), std::end (impulse), 0.0f);
        for (int i = 0; i < stretch; ++i)
        {
            // The input i + 1 samples before the end comes in through A^i B.
            const int m = stretch - 1 - i;
            const double toPosition = power[0][0] * positionPerError + power[0][1] * velocityPerError;
            positionWeights[m] = static_cast<float> (toPosition);
            impulse[stretch + i] = static_cast<float> (toPosition);
            velocityWeights[m] = static_cast<float> (power[1][0] * positionPerError + power[1][1] * velocityPerError);
            const double next[2][2] = { { a[0][0] * power[0][0] + a[0][1] * power[1][0], a[0][0] * power[0][1] + a[0][1] * power[1][1] },
                                        { a[1][0] * power[0][0] + a[1][1] * power[1][0], a[1][0] * power[0][1] + a[1][1] * power[1][1] } };
            std::memcpy (power, next, sizeof (power));
            positive = positive && toPosition >= 0.0 && power[0][0] >= 0.0 && power[0][1] >= 0.0;
            fromPosition[i] = static_cast<float> (power[0][0]);
            fromVelocity[i] = static_cast<float> (power[0][1]);
        }
        std::memcpy (whole, power, sizeof (whole));
        risesFromThePin = positive;

        // Over the stretch the speed grows by at most its duration times the largest pull.
        duration = stretch * positionPerVelocity / velocityKept;
        const double pull = NeedleBallistics::stiffness * (inputLimit + NeedleBallistics::rightPin) + NeedleBallistics::damping * 2.0 * speedLimit;
        usable = duration * pull <= speedLimit; // so the speed stays within twice the limit
        pullUp = NeedleBallistics::stiffness * inputLimit + NeedleBallistics::damping * 2.0 * speedLimit;
    }

    // Bounds on the position over the stretch from the largest pulls up and down (the one down
    // from how high it can get, as the spring pulls down at most with the position), with 10%
    // to spare for the steps being discrete.
    bool provablyClear (double p, double v) const noexcept
    {
        if (! usable || ! (std::abs (v) <= speedLimit) || ! (p >= 0.0))
            return false;
        const double rising = std::max (v, 0.0) + 1.1 * duration * pullUp;
        const double upper = p + duration * rising;
        const double pullDown = NeedleBallistics::stiffness * upper + NeedleBallistics::damping * rising;
        const double lower = p + duration * (std::min (v, 0.0) - 1.1 * duration * pullDown);
        return upper <= NeedleBallistics::rightPin && (lower >= 0.0 || (risesFromThePin && v >= 0.0));
    }

    // `length` samples of input, at most `stretch`.
    void run (NeedleBallistics& needle, const float* inputs, int length) const noexcept
    {
        const double p = needle.position, v = needle.velocity;
        if (length == stretch)
        {
            const bool clear = provablyClear (p, v);
            Vec inRange = cmpge_ps (load (inputs), setzero_ps());
            Vec faint = inRange;
            Vec toPosition = setzero_ps(), toVelocity = setzero_ps();
            for (int j = 0; j < stretch; j += width)
            {
                const Vec u = load (inputs + j);
                inRange = and_ps (inRange, and_ps (cmpge_ps (u, setzero_ps()), cmple_ps (u, splat (inputLimit))));
                faint = and_ps (faint, and_ps (cmpge_ps (u, setzero_ps()), cmple_ps (u, splat (restLimit))));
                toPosition = add_ps (toPosition, mul_ps (load (positionWeights + j), u));
                toVelocity = add_ps (toVelocity, mul_ps (load (velocityWeights + j), u));
            }
            // Resting against the left pin under a faint input the needle stays within a few
            // hundred-thousandths of it, touching it or not: the linear step, then the pin.
            const bool resting = std::abs (p) <= restLimit && std::abs (v) <= 1.0e-3 && allSet (faint);
            if ((clear && allSet (inRange)) || resting || staysBetweenThePins (needle, inputs))
            {
                const double drive[2] = { sum_ps (toPosition), sum_ps (toVelocity) };
                needle.position = static_cast<float> (whole[0][0] * p + whole[0][1] * v + drive[0]);
                needle.velocity = static_cast<float> (whole[1][0] * p + whole[1][1] * v + drive[1]);
                if (needle.position < 0.0f)
                {
                    needle.position = 0.0f;
                    needle.velocity = std::max (needle.velocity, 0.0f);
                }
                return;
            }
        }
        for (int i = 0; i < length; ++i)
            needle.process (inputs[i]);
    }

    // Each sample's position from the stretch's start: A^(i+1) on the state, and the inputs
    // through A^k B, k samples on (0 for k < 0, so that loads at any offset read the right ones).
    bool staysBetweenThePins (const NeedleBallistics& needle, const float* inputs) const noexcept
    {
        const Vec p = splat (needle.position), v = splat (needle.velocity);
        Vec inside = cmpge_ps (p, setzero_ps());
        for (int first = 0; first < stretch; first += width)
        {
            Vec position = add_ps (mul_ps (load (fromPosition + first), p), mul_ps (load (fromVelocity + first), v));
            for (int m = 0; m < first + width; ++m)
                position = add_ps (position, mul_ps (loadUnaligned (impulse + stretch + first - m), splat (inputs[m])));
            inside = and_ps (inside, and_ps (cmpge_ps (position, setzero_ps()), cmple_ps (position, splat (NeedleBallistics::rightPin))));
        }
        return allSet (inside);
    }

    alignas (32) float positionWeights[stretch], velocityWeights[stretch];
    alignas (32) float fromPosition[stretch], fromVelocity[stretch], impulse[2 * stretch];
    double whole[2][2]; // A^stretch
    double duration = 0.0, pullUp = 0.0;
    bool usable = false, risesFromThePin = false;
};

template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::runHeld (SignalPath::State& state) noexcept
{
    state.cells[0].reset();
    state.cells[1].reset();
    if (! needle.isSettledAt (0.0f))
    {
        alignas (32) constexpr float zeros[stretch] = {};
        int i = 0;
        if (io.numSamples >= stretch)
        {
            const NeedleStretches stretches (needle);
            for (; i + stretch <= io.numSamples && ! needle.isSettledAt (0.0f); i += stretch)
                stretches.run (needle, zeros, stretch);
        }
        for (; i < io.numSamples && ! needle.isSettledAt (0.0f); ++i)
            needle.process (0.0f);
    }
    state.vu = needle;
}

template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::runSilent() noexcept
{
    const int n = io.numSamples;
    const auto& k = cell0.settings;
    const double detectorDecay = k.detectorRelease, fall = k.memoryFall, release = k.cellRelease, share = k.memoryShare;
    const double blocking = blocker0.coefficient;

    // Per lane i: the cell's release after i + 1 steps, its drive by the memory (fall^(i+1) −
    // release^(i+1)), and the blocker's decay after i steps; then the same over a whole chunk.
    alignas (32) float releasePowers[width], drivePowers[width], blockerPowers[width];
    double releaseChunk = 1.0, fallChunk = 1.0, blockerChunk = 1.0, envelopeChunk = 1.0;
    // The same per sample count, for the last chunk; products, not the C library's pow, so that
    // every platform gives the same bits.
    double releaseAt[width + 1], fallAt[width + 1], blockerAt[width + 1], envelopeAt[width + 1];
    releaseAt[0] = fallAt[0] = blockerAt[0] = envelopeAt[0] = 1.0;
    for (int i = 0; i < width; ++i)
    {
        blockerPowers[i] = static_cast<float> (blockerChunk);
        releaseChunk *= release;
        fallChunk *= fall;
        blockerChunk *= blocking;
        envelopeChunk *= detectorDecay;
        releaseAt[i + 1] = releaseChunk;
        fallAt[i + 1] = fallChunk;
        blockerAt[i + 1] = blockerChunk;
        envelopeAt[i + 1] = envelopeChunk;
        releasePowers[i] = static_cast<float> (releaseChunk);
        drivePowers[i] = static_cast<float> (fallChunk - releaseChunk);
    }
    // The memory's part in the cell's step, per unit of memory at the chunk's start.
    const double drivePerMemory = (1.0 - release) * share * fall / (fall - release);

    OpticalCell* const cells[2] = { &cell0, &cell1 };
    constexpr int numCells = dual ? 2 : 1;
    double envelopes[2], memories[2], reductions[2];
    for (int c = 0; c < numCells; ++c)
    {
        envelopes[c] = cells[c]->envelope;
        memories[c] = cells[c]->memoryDb;
        reductions[c] = cells[c]->reductionDb;
    }

    DcBlocker* const blockers[2] = { &blocker0, &blocker1 };
    float* const outputs[2] = { io.left, io.right };
    constexpr int numChannels = stereo ? 2 : 1;
    double blocked[2]; // the output at the chunk's first sample
    for (int c = 0; c < numChannels; ++c)
    {
        blocked[c] = blockers[c]->follow (-blockers[c]->lastIn);
        blockers[c]->lastIn = 0.0f;
    }

    std::optional<NeedleStretches> stretches;
    if (n >= stretch)
        stretches.emplace (needle);
    const float outputScale = needle.inputFor (1.0f, 0.0f);
    const Vec toOctaves = splat (-0.16609640474f); // −log2 (10) / 20
    alignas (32) float needleInputs[stretch];

    for (int first = 0; first < n; first += width)
    {
        const int length = std::min (width, n - first);
        float* const inputs = needleInputs + first % stretch;

        Vec peak = setzero_ps();
        for (int c = 0; c < numChannels; ++c)
        {
            const Vec y = mul_ps (splat (static_cast<float> (blocked[c])), load (blockerPowers));
            if (length == width)
            {
                storeUnaligned (outputs[c] + first, y);
            }
            else
            {
                alignas (32) float samples[width];
                store (samples, y);
                std::memcpy (outputs[c] + first, samples, static_cast<size_t> (length) * sizeof (float));
            }
            blockers[c]->lastOut = outputs[c][first + length - 1];
            blocked[c] *= blockerAt[length];
            peak = max_ps (peak, andnot_ps (splat (-0.0f), y));
        }

        if (needleHearsOutput)
        {
            store (inputs, mul_ps (splat (outputScale), peak));
        }
        else
        {
            const auto gainOf = [&] (int c)
            {
                const Vec r = add_ps (mul_ps (load (releasePowers), splat (static_cast<float> (reductions[c]))),
                                      mul_ps (load (drivePowers), splat (static_cast<float> (drivePerMemory * memories[c]))));
                return and_ps (cmplt_ps (r, splat (OpticalCell::gainCutOffDb)), exp2 (mul_ps (r, toOctaves)));
            };
            store (inputs, dual ? min_ps (gainOf (0), gainOf (1)) : gainOf (0));
        }

        const int filled = first % stretch + length;
        if (filled == stretch || first + length == n)
        {
            if (stretches)
                stretches->run (needle, needleInputs, filled);
            else
                for (int i = 0; i < filled; ++i)
                    needle.process (needleInputs[i]);
        }

        for (int c = 0; c < numCells; ++c)
        {
            reductions[c] = releaseAt[length] * reductions[c] + drivePerMemory * memories[c] * (fallAt[length] - releaseAt[length]);
            memories[c] *= fallAt[length];
            envelopes[c] *= envelopeAt[length];
        }
    }

    // Below the smallest normal float the serial steps would have flushed to zero.
    const auto flushed = [] (double x)
    { return x < static_cast<double> (std::numeric_limits<float>::min()) ? 0.0f : static_cast<float> (x); };
    for (int c = 0; c < numCells; ++c)
    {
        cells[c]->envelope = flushed (envelopes[c]);
        cells[c]->memoryDb = flushed (memories[c]);
        cells[c]->reductionDb = flushed (reductions[c]);
    }
    for (int c = 0; c < numChannels; ++c)
        if (std::abs (blockers[c]->lastOut) < std::numeric_limits<float>::min())
            blockers[c]->lastOut = 0.0f;
    pairEnvelope = _mm_setr_ps (cell0.envelope, cell1.envelope, 0.0f, 0.0f);
    pairMemory = _mm_setr_ps (cell0.memoryDb, cell1.memoryDb, 0.0f, 0.0f);
    pairReduction = _mm_setr_ps (cell0.reductionDb, cell1.reductionDb, 0.0f, 0.0f);
}

template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::run() noexcept
{
    const int numStretches = (io.numSamples + stretch - 1) / stretch;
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
}

template <bool dual, bool stereo, bool needleHearsOutput>
inline void Schedule<dual, stereo, needleHearsOutput>::save (SignalPath::State& state) const noexcept
{
    state.thresholdDb = thresholdRamp;
    state.makeupGain = makeupRamp;
    state.powerMix = powerRamp;
    state.cells[0] = cell0;
    state.cells[1] = cell1;
    if (dual)
    {
        alignas (16) float envelopes[4], memories[4], reductions[4];
        _mm_store_ps (envelopes, pairEnvelope);
        _mm_store_ps (memories, pairMemory);
        _mm_store_ps (reductions, pairReduction);
        for (int c = 0; c < 2; ++c)
        {
            state.cells[c].envelope = envelopes[c];
            state.cells[c].memoryDb = memories[c];
            state.cells[c].reductionDb = reductions[c];
        }
    }
    state.dcBlockers[0] = blocker0;
    state.dcBlockers[1] = blocker1;
    state.vu = needle;
}

template <bool dual, bool stereo, bool needleHearsOutput>
void runSchedule (const SignalPath::Channels& io, const SignalPath::Switches& switches, SignalPath::State& state) noexcept
{
    Schedule<dual, stereo, needleHearsOutput> schedule (io, switches, state);

    if (schedule.isHeld())
    {
        schedule.runHeld (state);
        return;
    }

    if (schedule.passesSilenceUnchanged() || io.numSamples <= 0)
        return;

    if (schedule.decaysInSilence())
    {
        schedule.runSilent();
        schedule.save (state);
        return;
    }

    schedule.run();
    schedule.save (state);
}

template <bool dual, bool stereo>
void runSchedule (bool needleHearsOutput, const SignalPath::Channels& io, const SignalPath::Switches& switches,
                  SignalPath::State& state) noexcept
{
    if (needleHearsOutput)
        runSchedule<dual, stereo, true> (io, switches, state);
    else
        runSchedule<dual, stereo, false> (io, switches, state);
}

// One schedule per layout and meter.
void processBlock (const SignalPath::Channels& io, const SignalPath::Switches& switches, SignalPath::State& state) noexcept
{
    const bool stereo = io.right != nullptr;
    // Only the output meters need the output's peak.
    const bool needleHearsOutput = switches.power && state.vu.showsOutput();

    if (stereo && switches.dual)
        runSchedule<true, true> (needleHearsOutput, io, switches, state);
    else if (stereo)
        runSchedule<false, true> (needleHearsOutput, io, switches, state);
    else
        runSchedule<false, false> (needleHearsOutput, io, switches, state);
}
