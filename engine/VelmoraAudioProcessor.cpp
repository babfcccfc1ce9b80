#include "engine/VelmoraAudioProcessor.h"

#include "engine/ParameterLayout.h"

namespace
{
    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    bool isOn (const std::atomic<float>& rawValue) noexcept
    {
        return rawValue.load (std::memory_order_relaxed) > 0.5f;
    }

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

    // Gentle, asymmetric; the square term adds even harmonics.
    float saturate (float u, float scale, float curve) noexcept
    {
        return std::tanh (scale * u + curve * u * u) / scale;
    }

    float finiteOrSilence (float sample) noexcept
    {
        return std::isfinite (sample) ? sample : 0.0f;
    }

    // JUCE 7 restarts a ramp on any change of target; a target within float tolerance of
    // the current one must leave the ramp alone.
    void retarget (juce::SmoothedValue<float>& smoother, float target) noexcept
    {
        const float current = smoother.getTargetValue();
        const float difference = std::abs (target - current);
        const float scale = std::max (std::abs (target), std::abs (current));

        if (difference > std::numeric_limits<float>::min() && difference > std::numeric_limits<float>::epsilon() * scale)
            smoother.setTargetValue (target);
    }
} // namespace

//==============================================================================
VelmoraAudioProcessor::VelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createLayout()),
      presetManager (parameters, velmora::makeFactoryPresets(), "Velmora", ".velmora",
                     { "power", "meter", "scExternal", "stereoLink" })
{
    gainValue = parameters.getRawParameterValue ("gain");
    peakValue = parameters.getRawParameterValue ("peak");
    limitValue = parameters.getRawParameterValue ("limit");
    meterValue = parameters.getRawParameterValue ("meter");
    powerValue = parameters.getRawParameterValue ("power");
    scExternalValue = parameters.getRawParameterValue ("scExternal");
    stereoLinkValue = parameters.getRawParameterValue ("stereoLink");
}

VelmoraAudioProcessor::~VelmoraAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VelmoraAudioProcessor::createLayout()
{
    return velmora::makeParameterLayout();
}

//==============================================================================
const juce::String VelmoraAudioProcessor::getName() const { return "Velmora"; }
bool VelmoraAudioProcessor::acceptsMidi() const { return false; }
bool VelmoraAudioProcessor::producesMidi() const { return false; }
bool VelmoraAudioProcessor::isMidiEffect() const { return false; }
double VelmoraAudioProcessor::getTailLengthSeconds() const { return 0.0; }

bool VelmoraAudioProcessor::hasEditor() const { return false; }
juce::AudioProcessorEditor* VelmoraAudioProcessor::createEditor() { return nullptr; }

//==============================================================================
void VelmoraAudioProcessor::prepareToPlay (double newSampleRate, int /*maximumBlockSize*/)
{
    // A rate of zero, below it or not a number would turn every time constant and the
    // needle's time step into infinities; such a call keeps the rate it had.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    for (auto& cell : cells)
        cell.reset();
    for (auto& blocker : dcBlockers)
        blocker.reset();

    detectorAttackCoefficient = OpticalCell::coefficient (detectorAttack, sampleRate);
    detectorReleaseCoefficient = OpticalCell::coefficient (detectorRelease, sampleRate);
    cellAttackCoefficient = OpticalCell::coefficient (cellAttack, sampleRate);
    limitAttackCoefficient = OpticalCell::coefficient (limitAttackFactor * cellAttack, sampleRate);
    cellReleaseCoefficient = OpticalCell::coefficient (cellRelease, sampleRate);
    memoryRiseCoefficient = OpticalCell::coefficient (memoryRise, sampleRate);
    memoryFallCoefficient = OpticalCell::coefficient (memoryFall, sampleRate);
    dcCoefficient = DcBlocker::coefficientFor (dcCornerHz, sampleRate);

    vu.prepare (sampleRate);
    resetSmoothers();
}

void VelmoraAudioProcessor::resetSmoothers() noexcept
{
    thresholdDb.reset (static_cast<int> (std::floor (levelRampSeconds * sampleRate)));
    makeupGain.reset (static_cast<int> (std::floor (levelRampSeconds * sampleRate)));
    powerMix.reset (static_cast<int> (std::floor (powerRampSeconds * sampleRate)));

    thresholdDb.setCurrentAndTargetValue (thresholdFor (peakValue->load (std::memory_order_relaxed)));
    makeupGain.setCurrentAndTargetValue (makeupFor (gainValue->load (std::memory_order_relaxed)));
    powerMix.setCurrentAndTargetValue (isOn (*powerValue) ? 1.0f : 0.0f);
}

float VelmoraAudioProcessor::thresholdFor (float peak) const noexcept
{
    return thresholdBaseDb - peakSlope * peak;
}

float VelmoraAudioProcessor::makeupFor (float gain) noexcept
{
    const float db = (gain - makeupCentre) * makeupSlopeDb;
    return db <= makeupMuteDb ? 0.0f : std::pow (10.0f, db / 20.0f);
}

void VelmoraAudioProcessor::releaseResources() {}

void VelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Key channels: read only, at most two.
    auto* keyBus = getBusCount (true) >= 2 ? getBus (true, 1) : nullptr;
    const int keyBusChannels = keyBus != nullptr ? keyBus->getNumberOfChannels() : 0;
    const bool keyBusEnabled = keyBusChannels > 0;
    int firstKey = 0;
    int numKey = 0;

    if (keyBusEnabled)
    {
        firstKey = keyBus->getChannelIndexInProcessBlockBuffer (0);
        const int available = std::max (0, numChannels - firstKey);
        numKey = std::min (available, keyBusChannels > 1 ? 2 : keyBusChannels);
    }

    const bool keyPresent = numKey > 0 && numSamples > 0;

    if (keyPresent)
        sidechainMonitor.process (buffer.getArrayOfReadPointers() + firstKey, numKey, numSamples, getSampleRate());
    else
        sidechainMonitor.processWithoutKey (keyBusEnabled, numSamples);

    sidechainLevelDb.store (sidechainMonitor.levelDb, std::memory_order_relaxed);
    sidechainActive.store (sidechainMonitor.active, std::memory_order_relaxed);

    const bool scExternal = isOn (*scExternalValue);
    const bool externalKey = keyPresent && scExternal;

    int numMain = numChannels;
    if (auto* mainOut = getBus (false, 0))
        numMain = std::min (numMain, std::max (1, mainOut->getNumberOfChannels()));
    if (keyBusEnabled)
        numMain = std::min (numMain, firstKey);

    // Restores the caller's floating-point mode on every return.
    const juce::ScopedNoDenormals noDenormals;

    for (int channel = 2; channel < numMain; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numSamples == 0 || numMain <= 0)
        return;

    const bool limit = isOn (*limitValue);
    const bool power = isOn (*powerValue);
    const bool linked = isOn (*stereoLinkValue);

    retarget (thresholdDb, thresholdFor (peakValue->load (std::memory_order_relaxed)));
    retarget (makeupGain, makeupFor (gainValue->load (std::memory_order_relaxed)));
    retarget (powerMix, power ? 1.0f : 0.0f);

    vu.setMeterMode (juce::roundToInt (meterValue->load (std::memory_order_relaxed)));

    const bool stereo = numMain >= 2;
    const bool dual = stereo && ! linked;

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

    OpticalCell::Settings settings;
    settings.detectorAttack = detectorAttackCoefficient;
    settings.detectorRelease = detectorReleaseCoefficient;
    settings.cellAttack = limit ? limitAttackCoefficient : cellAttackCoefficient;
    settings.cellRelease = cellReleaseCoefficient;
    settings.memoryRise = memoryRiseCoefficient;
    settings.memoryFall = memoryFallCoefficient;
    settings.kneeDb = limit ? std::min (kneeDb, limitKneeDb) : kneeDb;
    settings.slope = 1.0f - 1.0f / (limit ? limitRatio : compressRatio);
    settings.maxReductionDb = maxReductionDb;
    settings.memoryShare = memoryShare;

    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;
    const float* keyFirst = externalKey ? buffer.getReadPointer (firstKey) : nullptr;
    const float* keyLast = externalKey ? buffer.getReadPointer (firstKey + numKey - 1) : nullptr;

    // Locals, so that writing the buffer cannot be taken to alias the state.
    auto thresholdRamp = thresholdDb;
    auto makeupRamp = makeupGain;
    auto powerRamp = powerMix;
    auto cell0 = cells[0];
    auto cell1 = cells[1];
    auto blocker0 = dcBlockers[0];
    auto blocker1 = dcBlockers[1];
    auto needle = vu;
    const float coefficient = dcCoefficient;
    const float scale = driveScale;
    const float curve = driveCurve;

    // The cells never hear the output and the channels never hear each other, so each stretch
    // runs one step at a time over all its samples: every piece of state still sees its samples
    // in order, and the long chains through log10, pow and tanh of neighbouring samples overlap.
    constexpr int stretch = 32;
    float keys0[stretch], keys1[stretch], thresholds[stretch], makeups[stretch], mixes[stretch];
    float gains0[stretch], gains1[stretch];

    for (int first = 0; first < numSamples; first += stretch)
    {
        const int length = std::min (stretch, numSamples - first);

        for (int j = 0; j < length; ++j)
        {
            const int i = first + j;
            // A non-finite sample counts as silence.
            float d0 = std::abs (finiteOrSilence (left[i]));
            float d1 = 0.0f;

            if (stereo)
            {
                const float d = std::abs (finiteOrSilence (right[i]));
                if (dual)
                    d1 = d;
                else
                    d0 = std::max (d0, d);
            }

            if (externalKey)
            {
                const float kFirst = std::abs (finiteOrSilence (keyFirst[i]));
                const float kLast = std::abs (finiteOrSilence (keyLast[i]));

                if (dual)
                {
                    d0 = kFirst;
                    d1 = kLast;
                }
                else
                {
                    d0 = std::max (kFirst, kLast);
                }
            }
            else if (scExternal)
            {
                d0 = 0.0f;
                d1 = 0.0f;
            }

            keys0[j] = d0;
            keys1[j] = d1;
        }

        advance (thresholdRamp, thresholds, length);
        advance (makeupRamp, makeups, length);
        advance (powerRamp, mixes, length);

        // Once power is off and faded out, the cells are held at zero.
        const auto processing = [&] (int j) { return power || mixes[j] > 0.0f; };
        const auto runCell = [&] (OpticalCell& cell, const float* keys, float* gains)
        {
            float levels[stretch];

            for (int j = 0; j < length; ++j)
            {
                if (processing (j))
                {
                    cell.advanceEnvelope (keys[j], settings);
                    levels[j] = OpticalCell::levelDbOf (cell.envelope);
                }
                else
                {
                    cell.envelope = 0.0f;
                }
            }

            for (int j = 0; j < length; ++j)
            {
                if (processing (j))
                {
                    cell.advanceReduction (levels[j], thresholds[j], settings);
                    gains[j] = OpticalCell::gainOf (cell.reductionDb);
                }
                else
                {
                    cell.memoryDb = 0.0f;
                    cell.reductionDb = 0.0f;
                    gains[j] = 1.0f;
                }
            }
        };

        runCell (cell0, keys0, gains0);
        if (dual)
            runCell (cell1, keys1, gains1);
        else if (! processing (length - 1))
            cell1.reset(); // held at zero with cell 0 (the fade only falls within a block)
        const float* channel1Gains = dual ? gains1 : gains0;

        float shaped0[stretch], shaped1[stretch];
        // A huge sample times the make-up gain can overflow, and at −∞ the curve's two terms give
        // ∞ − ∞: a product out of range counts as silence, as a non-finite sample does.
        const auto shape = [&] (const float* channel, const float* gains, float* shaped)
        {
            for (int j = 0; j < length; ++j)
                if (processing (j))
                    shaped[j] = saturate (finiteOrSilence (channel[first + j] * gains[j] * makeups[j]), scale, curve);
        };

        shape (left, gains0, shaped0);
        if (stereo)
            shape (right, channel1Gains, shaped1);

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
            const int i = first + j;
            float outputPeak = 0.0f;

            // Once power is off and faded out, the input passes untouched.
            if (processing (j))
            {
                outputPeak = finish (left[i], blocker0, shaped0[j], mixes[j]);
                if (stereo)
                    outputPeak = std::max (outputPeak, finish (right[i], blocker1, shaped1[j], mixes[j]));
            }

            needle.process (power ? needle.inputFor (outputPeak, dual ? std::min (gains0[j], gains1[j]) : gains0[j]) : 0.0f);
        }
    }

    thresholdDb = thresholdRamp;
    makeupGain = makeupRamp;
    powerMix = powerRamp;
    cells[0] = cell0;
    cells[1] = cell1;
    dcBlockers[0] = blocker0;
    dcBlockers[1] = blocker1;
    vu = needle;

    needlePosition.store (vu.position, std::memory_order_relaxed);
    needleVelocity.store (vu.velocity, std::memory_order_relaxed);
    meterSequence.fetch_add (1, std::memory_order_release);
}

bool VelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto mainOut = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                      : layout.outputBuses.getReference (0);
    if (! isMonoOrStereo (mainOut))
        return false;

    const auto mainIn = layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layout.inputBuses.getReference (0);
    if (mainIn != mainOut)
        return false;

    if (layout.inputBuses.size() < 2)
        return true;

    const auto& key = layout.inputBuses.getReference (1);
    return key.isDisabled() || isMonoOrStereo (key);
}

//==============================================================================
// Programs are the factory presets; the catalogue lists them first, in
// factory order, so a program number is also a catalogue index.
int VelmoraAudioProcessor::getNumPrograms()
{
    return static_cast<int> (presetManager.getFactoryPresets().size());
}

int VelmoraAudioProcessor::getCurrentProgram()
{
    const auto& entries = presetManager.getEntries();
    if (entries.empty())
        return 0;

    const auto& current = entries[static_cast<size_t> (presetManager.getCurrentIndex())];
    return current.isFactory ? current.factoryIndex : 0;
}

void VelmoraAudioProcessor::setCurrentProgram (int index)
{
    if (index >= 0 && index < getNumPrograms())
        presetManager.load (index);
}

const juce::String VelmoraAudioProcessor::getProgramName (int index)
{
    const auto& presets = presetManager.getFactoryPresets();
    if (presets.empty())
        return {};

    return presets[static_cast<size_t> (juce::jlimit (0, static_cast<int> (presets.size()) - 1, index))].name;
}

void VelmoraAudioProcessor::changeProgramName (int /*index*/, const juce::String& /*newName*/) {}

//==============================================================================
void VelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes the parameter values into the tree under its lock.
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
    bool hasChildWithId (const juce::XmlElement& root, const juce::String& id)
    {
        for (auto* child : root.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return true;

        return false;
    }
} // namespace

void VelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    const auto hasStereoLink = hasChildWithId (*xml, "stereoLink");

    // The framework returns a parameter that has no child to its default; a
    // child holding the current value makes it keep that value, unannounced.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ! hasChildWithId (*xml, ranged->paramID))
        {
            auto* child = xml->createNewChildElement ("PARAM");
            child->setAttribute ("id", ranged->paramID);
            child->setAttribute ("value", static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())));
        }
    }

    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    // Reconnecting the tree does not announce a value that equals the
    // framework's cached one, nor one set while that cache was stale; pushing
    // each parameter makes every parameter end at the stored value, announced.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        // The framework connects the last child of an id, so that one counts.
        juce::ValueTree stored;
        for (const auto& child : parameters.state)
            if (child.getProperty ("id").toString() == ranged->paramID)
                stored = child;

        if (! stored.isValid() || ! stored.hasProperty ("value"))
            continue;

        const auto plain = static_cast<double> (stored.getProperty ("value"));
        const auto target = ranged->convertTo0to1 (std::isnan (plain) ? 0.0f : static_cast<float> (plain));

        if (! (std::abs (ranged->getValue() - target) <= stateChangeThreshold))
            ranged->setValueNotifyingHost (target);
    }

    // Blocks from before the switch existed restore as linked.
    if (! hasStereoLink)
        if (auto* link = parameters.getParameter ("stereoLink"))
            link->setValueNotifyingHost (1.0f);

    presetManager.syncFromState();
}

std::unique_ptr<juce::XmlElement> VelmoraAudioProcessor::parseStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // A length past the end of the data: parse what is there. The text is
    // checked first because the framework's decoder reads past the end of a
    // block cut inside a multi-byte character.
    const auto textSize = juce::jmin (sizeInBytes - headerSize, static_cast<int> (length));
    if (! juce::CharPointer_UTF8::isValidString (bytes + headerSize, textSize))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (bytes + headerSize, textSize));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraAudioProcessor();
}
