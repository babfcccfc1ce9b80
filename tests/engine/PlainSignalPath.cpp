/*
 * Computes the compressor one sample at a time with standard library maths, taking its parameters
 * and bus layout from the processor it is given. The key or main signal drives a gain cell; the
 * main signal then passes through that gain, makeup, a tanh stage and a DC blocker, is mixed with
 * the dry input and written back in place. The needle model runs at the end of each sample.
 * prepare must come before process, since it sets the coefficients and ramps.
 */
#include "tests/engine/PlainSignalPath.h"

#include <cmath>
#include <limits>

namespace
{
    // The share of the old value kept per sample; after the given time 1/e of the gap remains. 3
    // ms at 48 kHz is 144 samples, so exp (−1/144) = 0.9931.
    float onePole (double seconds, double rate)
    {
        return static_cast<float> (std::exp (-1.0 / (seconds * rate)));
    }

    // Gain 40 is unity; 0 gives −15.2 dB and 100 gives +22.8 dB.
    float makeupFactor (float gain)
    {
        const float db = (gain - 40.0f) * 0.38f;
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    // process calls this for each block with samples. A target that differs only by rounding is
    // ignored, so a ramp under way keeps its course.
    void retarget (juce::SmoothedValue<float>& ramp, float target)
    {
        const float current = ramp.getTargetValue();
        const float difference = std::abs (target - current);
        if (difference > std::numeric_limits<float>::min() && difference > std::numeric_limits<float>::epsilon() * std::max (std::abs (target), std::abs (current)))
            ramp.setTargetValue (target);
    }

    float silenceIfNotFinite (float x)
    {
        return std::isfinite (x) ? x : 0.0f;
    }
} // namespace

PlainSignalPath::PlainSignalPath (const VelmoraAudioProcessor& shadowed)
    : processor (shadowed) {}

float PlainSignalPath::parameter (const char* id) const
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void PlainSignalPath::prepare (double rate)
{
    sampleRate = rate;
    for (auto& cell : cells)
        cell = {};
    for (int c = 0; c < 2; ++c)
        lastIn[c] = lastOut[c] = 0.0f;

    detectorAttackK = onePole (0.003, rate);
    detectorReleaseK = onePole (0.020, rate);
    cellAttackK = onePole (0.0085, rate);
    limitAttackK = onePole (0.4 * 0.0085, rate);
    cellReleaseK = onePole (0.032, rate);
    memoryRiseK = onePole (1.3, rate);
    memoryFallK = onePole (2.0, rate);
    dcCoefficient = static_cast<float> (std::exp (-2.0 * juce::MathConstants<double>::pi * 3.5 / rate));

    threshold.reset (static_cast<int> (std::floor (0.03 * rate)));
    makeup.reset (static_cast<int> (std::floor (0.03 * rate)));
    mix.reset (static_cast<int> (std::floor (0.02 * rate)));
    // Set at once, so the first block starts on the current settings instead of gliding to them.
    // Peak 35 gives a threshold of 6 − 23.8 = −17.8 dB.
    threshold.setCurrentAndTargetValue (6.0f - 0.68f * parameter ("peak"));
    makeup.setCurrentAndTargetValue (makeupFactor (parameter ("gain")));
    mix.setCurrentAndTargetValue (parameter ("power") > 0.5f ? 1.0f : 0.0f);
}

// Turns one detector sample into a linear gain. Steady at −8.8 dB with a −17.8 dB threshold, the
// overshoot is 9 dB, past the knee; 9 × 2/3 = 6 dB of reduction, a gain of 0.501.
float PlainSignalPath::runCell (Cell& cell, float d, float thresholdDb, bool limit) const
{
    const float k = d > cell.envelope ? detectorAttackK : detectorReleaseK;
    cell.envelope = k * cell.envelope + (1.0f - k) * d;

    // The offset keeps log10 away from zero: silence gives −180 dB, which the floor raises to
    // −120.
    float level = 20.0f * std::log10 (cell.envelope + 1.0e-9f);
    if (level <= -120.0f)
        level = -120.0f;

    const float overshoot = level - thresholdDb;
    const float knee = limit ? 2.0f : 12.0f;
    const float half = knee / 2.0f;
    // The quadratic meets both straight parts: 0 at −half and exactly half at +half. In the 12 dB
    // knee an overshoot of 0 gives 36 / 24 = 1.5 dB.
    float y = 0.0f;
    if (overshoot >= half)
        y = overshoot;
    else if (overshoot > -half)
        y = (overshoot + half) * (overshoot + half) / (2.0f * knee);

    const float requested = std::clamp (y * (1.0f - 1.0f / (limit ? 10.0f : 3.0f)), 0.0f, 40.0f);

    const float memoryK = requested > cell.memoryDb ? memoryRiseK : memoryFallK;
    cell.memoryDb = memoryK * cell.memoryDb + (1.0f - memoryK) * requested;

    // The slow memory puts a floor under the release: after a long 10 dB request the target drops
    // only to 2.8 dB, then fades as the memory does.
    const float target = std::max (0.28f * cell.memoryDb, requested);
    const float cellK = target > cell.reductionDb ? (limit ? limitAttackK : cellAttackK) : cellReleaseK;
    cell.reductionDb = cellK * cell.reductionDb + (1.0f - cellK) * target;

    return cell.reductionDb < 100.0f ? std::pow (10.0f, -cell.reductionDb / 20.0f) : 0.0f;
}

void PlainSignalPath::process (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    const auto* keyBus = processor.getBusCount (true) >= 2 ? processor.getBus (true, 1) : nullptr;
    const int keyBusChannels = keyBus != nullptr ? keyBus->getNumberOfChannels() : 0;
    int firstKey = 0, numKey = 0;
    if (keyBusChannels > 0)
    {
        firstKey = keyBus->getChannelIndexInProcessBlockBuffer (0);
        // At most two key channels are used, and no more than the buffer really holds.
        numKey = std::min (std::max (0, numChannels - firstKey), keyBusChannels > 1 ? 2 : keyBusChannels);
    }
    const bool scExternal = parameter ("scExternal") > 0.5f;
    const bool externalKey = numKey > 0 && numSamples > 0 && scExternal;

    // Main channels are limited by the output bus and end where the key starts, so the key is not
    // processed as main audio.
    int numMain = numChannels;
    if (const auto* mainOut = processor.getBus (false, 0))
        numMain = std::min (numMain, std::max (1, mainOut->getNumberOfChannels()));
    if (keyBusChannels > 0)
        numMain = std::min (numMain, firstKey);

    const juce::ScopedNoDenormals noDenormals;
    for (int channel = 2; channel < numMain; ++channel)
        buffer.clear (channel, 0, numSamples);
    // Leaves before the ramps, cells or needle are touched, so an empty block changes none of
    // them.
    if (numSamples == 0 || numMain <= 0)
        return;

    const bool limit = parameter ("limit") > 0.5f;
    const bool power = parameter ("power") > 0.5f;
    retarget (threshold, 6.0f - 0.68f * parameter ("peak"));
    retarget (makeup, makeupFactor (parameter ("gain")));
    retarget (mix, power ? 1.0f : 0.0f);

    const int meterMode = juce::roundToInt (parameter ("meter"));
    // The needle averages the rectified output, and a sine averages 2/π of its peak. The π/2
    // undoes that, so a sine at the reference level reads 1.0.
    const float outputScale = 1.57079632679f / std::pow (10.0f, (meterMode <= 1 ? -18.0f : -12.0f) / 20.0f);
    const float dt = static_cast<float> (1.0 / sampleRate);

    const bool stereo = numMain >= 2;
    const bool dual = stereo && parameter ("stereoLink") <= 0.5f;
    // On unlinking, both channels start from the shared cell's state, so neither jumps. On
    // linking, the larger value of each field is kept, so the reduction does not suddenly drop.
    if (dual && ! dualMono)
    {
        cells[1] = cells[0];
        dualMono = true;
    }
    else if (! dual && dualMono)
    {
        cells[0].envelope = std::max (cells[0].envelope, cells[1].envelope);
        cells[0].reductionDb = std::max (cells[0].reductionDb, cells[1].reductionDb);
        cells[0].memoryDb = std::max (cells[0].memoryDb, cells[1].memoryDb);
        dualMono = false;
    }

    float* main[2] = { buffer.getWritePointer (0), stereo ? buffer.getWritePointer (1) : nullptr };
    const float* keyFirst = externalKey ? buffer.getReadPointer (firstKey) : nullptr;
    // Equals keyFirst when there is one key channel, which then feeds both detectors.
    const float* keyLast = externalKey ? buffer.getReadPointer (firstKey + numKey - 1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        float d0 = std::abs (silenceIfNotFinite (main[0][i])), d1 = 0.0f;
        if (stereo)
        {
            const float d = std::abs (silenceIfNotFinite (main[1][i]));
            d0 = dual ? d0 : std::max (d0, d);
            d1 = dual ? d : 0.0f;
        }
        if (externalKey)
        {
            const float first = std::abs (silenceIfNotFinite (keyFirst[i]));
            const float last = std::abs (silenceIfNotFinite (keyLast[i]));
            d0 = dual ? first : std::max (first, last);
            d1 = dual ? last : d1;
        }
        else if (scExternal)
        {
            // External key selected but not available: the detector hears silence rather than
            // falling back to the main signal.
            d0 = d1 = 0.0f;
        }

        const float thr = threshold.getNextValue();
        const float mk = makeup.getNextValue();
        const float pm = mix.getNextValue();

        float gains[2] = { 1.0f, 1.0f };
        // After power off, processing continues until the mix ramp reaches zero, which fades the
        // effect out. From then on samples pass unchanged and the cells are cleared, so power on
        // starts without old reduction.
        const bool processing = power || pm > 0.0f;
        if (processing)
        {
            gains[0] = runCell (cells[0], d0, thr, limit);
            gains[1] = dual ? runCell (cells[1], d1, thr, limit) : gains[0];
        }
        else
        {
            cells[0] = cells[1] = {};
        }

        float outputPeak = 0.0f;
        for (int c = 0; c < (stereo ? 2 : 1) && processing; ++c)
        {
            // A non-finite sample is heard as silence and passed on as silence.
            float& sample = main[c][i];
            const bool finite = std::isfinite (sample);
            const float x = finite ? sample : 0.0f;
            const float u = silenceIfNotFinite (x * gains[c] * mk);
            // The squared term makes the curve asymmetric and so creates an offset, which the DC
            // blocker on the next line removes. Dividing by 0.48 brings small signals back to
            // about unity gain.
            const float w = std::tanh (0.48f * u + 0.009f * u * u) / 0.48f;
            const float y = dcCoefficient * lastOut[c] + (w - lastIn[c]);
            lastIn[c] = w;
            lastOut[c] = y;
            sample = finite ? x + pm * (y - x) : 0.0f;
            outputPeak = std::max (outputPeak, std::abs (sample));
        }

        float v = 0.0f;
        // With power off v stays 0 and the needle falls to rest. Unlinked, mode 0 shows the
        // channel with more reduction.
        if (power)
            v = meterMode >= 1 ? outputScale * outputPeak : (dual ? std::min (gains[0], gains[1]) : gains[0]);
        // A damped spring: 179.56 = 13.4² and 21.44 = 2 × 0.8 × 13.4. Position uses the velocity
        // just updated; swapping the two steps would change the motion.
        const float a = 179.56f * (v - vuPosition) - 21.44f * vuVelocity;
        vuVelocity += a * dt;
        vuPosition += vuVelocity * dt;
        // At a pin only velocity pointing into it is removed, so the needle can leave at once.
        if (vuPosition < 0.0f)
        {
            vuPosition = 0.0f;
            vuVelocity = std::max (vuVelocity, 0.0f);
        }
        else if (vuPosition > 1.55f)
        {
            vuPosition = 1.55f;
            vuVelocity = std::min (vuVelocity, 0.0f);
        }
    }
}
