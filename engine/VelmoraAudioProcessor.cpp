/*
 * Turns the parameter values and the host's buffer into one call of the signal path per block, and
 * answers the host's questions about buses, programs and saved state. prepareToPlay fixes the
 * sample rate, from which the stages' coefficients and the ramp lengths follow, so it must run
 * before the first block. Each block then reads the parameters as atomics, aims the ramps, sets
 * the modes of the cells and the needle, and hands all of it to SignalPath by reference. The
 * levels go back out through atomics, so a display can read them without a lock. Presets and
 * stored state reach the audio only through the parameters.
 */
#include "engine/VelmoraAudioProcessor.h"

#include "engine/ParameterDefinitions.h"
#include "engine/ParameterLayout.h"
#include "engine/StateBlock.h"

namespace
{
    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    bool isOn (const std::atomic<float>& rawValue) noexcept
    {
        // A switch arrives as a float: above one half is on, and exactly 0.5 is off.
        return rawValue.load (std::memory_order_relaxed) > 0.5f;
    }

    // JUCE 7 restarts a ramp on any change of target; a target within float tolerance of
    // the current one must leave the ramp alone.
    void retarget (juce::SmoothedValue<float>& smoother, float target) noexcept
    {
        // Compared with the target, not with the value the ramp has reached: otherwise a ramp
        // still under way would be restarted by every block.
        const float current = smoother.getTargetValue();
        const float difference = std::abs (target - current);
        const float scale = std::max (std::abs (target), std::abs (current));

        // The tolerance grows with the values: near 1.0 it is about 1.2e-7, near 40 about 4.8e-6.
        // The fixed minimum takes over close to zero, where the scaled one vanishes. A NaN target
        // fails both tests and leaves the ramp as it is.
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
                     { velmora::parameter::power.id, velmora::parameter::meter.id, velmora::parameter::scExternal.id,
                       velmora::parameter::stereoLink.id })
{
    // Looked up once, so that the audio thread needs no search by id. The pointers are used
    // unchecked later, so each of these ids must exist in the layout.
    gainValue = parameters.getRawParameterValue (velmora::parameter::gain.id);
    peakValue = parameters.getRawParameterValue (velmora::parameter::peak.id);
    limitValue = parameters.getRawParameterValue (velmora::parameter::limit.id);
    meterValue = parameters.getRawParameterValue (velmora::parameter::meter.id);
    powerValue = parameters.getRawParameterValue (velmora::parameter::power.id);
    scExternalValue = parameters.getRawParameterValue (velmora::parameter::scExternal.id);
    stereoLinkValue = parameters.getRawParameterValue (velmora::parameter::stereoLink.id);

    // Values a preset sets go through hostEdits, the same object that setIComponentHandler gives
    // the host's handler to.
    presetManager.applyValue = [this] (juce::RangedAudioParameter& parameter, float normalisedValue)
    { hostEdits.edit (parameter, normalisedValue); };

    prepareStages();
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

bool VelmoraAudioProcessor::hasEditor() const { return true; }
// createEditor() is defined with the editor (editor/VelmoraAudioProcessorEditor.cpp), so that
// the engine includes nothing of the editor.

//==============================================================================
void VelmoraAudioProcessor::prepareToPlay (double newSampleRate, int /*maximumBlockSize*/)
{
    // A rate of zero, below it or not a number would turn every time constant and the
    // needle's time step into infinities; such a call keeps the rate it had.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    // Needs the new rate, as its coefficients are computed from sampleRate.
    prepareStages();
    vu.prepare (sampleRate);
    resetSmoothers();
}

void VelmoraAudioProcessor::prepareStages() noexcept
{
    const auto cellSettings = [this] (bool limit)
    {
        OpticalCell::Settings settings;
        settings.detectorAttack = OpticalCell::coefficient (detectorAttack, sampleRate);
        settings.detectorRelease = OpticalCell::coefficient (detectorRelease, sampleRate);
        // Limit mode scales the attack time by limitAttackFactor; the detector, release and memory
        // times are the same in both modes.
        settings.cellAttack = OpticalCell::coefficient (limit ? limitAttackFactor * cellAttack : cellAttack, sampleRate);
        settings.cellRelease = OpticalCell::coefficient (cellRelease, sampleRate);
        settings.memoryRise = OpticalCell::coefficient (memoryRise, sampleRate);
        settings.memoryFall = OpticalCell::coefficient (memoryFall, sampleRate);
        // The limit knee can be narrower than the normal one but never wider.
        settings.kneeDb = limit ? std::min (kneeDb, limitKneeDb) : kneeDb;
        // The share of each decibel over the threshold that is taken away: a ratio of 4 would give
        // 0.75, a ratio of 1 would give 0.
        settings.slope = 1.0f - 1.0f / (limit ? limitRatio : compressRatio);
        settings.maxReductionDb = maxReductionDb;
        settings.memoryShare = memoryShare;
        return settings;
    };

    // Each cell gets both sets in advance, so a block only has to name the mode with setLimit and
    // computes no coefficients.
    for (auto& cell : cells)
        cell.prepare (cellSettings (false), cellSettings (true));
    for (auto& blocker : dcBlockers)
        blocker.prepare (dcCornerHz, sampleRate);
    saturation.prepare (driveScale, driveCurve);
}

void VelmoraAudioProcessor::resetSmoothers() noexcept
{
    // The cast selects the overload that takes a number of steps, rounded down: 0.0105 s at 44100
    // Hz would be 463 steps.
    thresholdDb.reset (static_cast<int> (std::floor (levelRampSeconds * sampleRate)));
    makeupGain.reset (static_cast<int> (std::floor (levelRampSeconds * sampleRate)));
    powerMix.reset (static_cast<int> (std::floor (powerRampSeconds * sampleRate)));

    // Jumps to the present knob positions, so that playback does not begin with a ramp from old
    // values.
    thresholdDb.setCurrentAndTargetValue (thresholdFor (peakValue->load (std::memory_order_relaxed)));
    // makeupGainRaw and makeupTarget form a cache that processBlock relies on; they must change
    // together.
    makeupGainRaw = gainValue->load (std::memory_order_relaxed);
    makeupTarget = makeupFor (makeupGainRaw);
    makeupGain.setCurrentAndTargetValue (makeupTarget);
    powerMix.setCurrentAndTargetValue (isOn (*powerValue) ? 1.0f : 0.0f);
}

float VelmoraAudioProcessor::thresholdFor (float peak) const noexcept
{
    return thresholdBaseDb - peakSlope * peak;
}

float VelmoraAudioProcessor::makeupFor (float gain) noexcept
{
    // The knob at makeupCentre gives 0 dB, a gain of 1; 6 dB gives about 1.995. At or below
    // makeupMuteDb the gain is a true zero, not merely a small number.
    const float db = (gain - makeupCentre) * makeupSlopeDb;
    // In double precision: rounded to float, the C libraries of Linux and Windows agree on it,
    // where their float pow does not always.
    return db <= makeupMuteDb ? 0.0f : static_cast<float> (std::pow (10.0, static_cast<double> (db) / 20.0));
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
        // The buffer may hold fewer channels than the buses promise. With stereo main and key,
        // firstKey is 2: four channels give two key channels, three give one, two give none.
        const int available = std::max (0, numChannels - firstKey);
        numKey = std::min (available, keyBusChannels > 1 ? 2 : keyBusChannels);
    }

    const bool keyPresent = numKey > 0 && numSamples > 0;

    // Runs before any early return and whatever the switches say, so the key's level is shown even
    // while the key is not used for detection.
    if (keyPresent)
        sidechainMonitor.process (buffer.getArrayOfReadPointers() + firstKey, numKey, numSamples, getSampleRate());
    else
        sidechainMonitor.processWithoutKey (keyBusEnabled, numSamples);

    sidechainLevelDb.store (sidechainMonitor.levelDb, std::memory_order_relaxed);
    sidechainActive.store (sidechainMonitor.active, std::memory_order_relaxed);

    const bool scExternal = isOn (*scExternalValue);
    const bool externalKey = keyPresent && scExternal;

    // Narrowed in steps to the channels that may be written. The lower bound of 1 covers a main
    // output that reports no channels.
    int numMain = numChannels;
    if (auto* mainOut = getBus (false, 0))
        numMain = std::min (numMain, std::max (1, mainOut->getNumberOfChannels()));
    // Keeps the key out of the in-place processing: a mono main with a stereo key has three
    // channels and firstKey 1, so only channel 0 is main.
    if (keyBusEnabled)
        numMain = std::min (numMain, firstKey);

    // Restores the caller's floating-point mode on every return.
    const juce::ScopedNoDenormals noDenormals;

    // The path takes two channels at most; any further main channel is silenced instead of passing
    // through unprocessed.
    for (int channel = 2; channel < numMain; ++channel)
        buffer.clear (channel, 0, numSamples);

    // Nothing to process: the ramps, the cells and the meter sequence stay where they were.
    if (numSamples == 0 || numMain <= 0)
        return;

    const bool limit = isOn (*limitValue);
    const bool power = isOn (*powerValue);
    const bool linked = isOn (*stereoLinkValue);

    retarget (thresholdDb, thresholdFor (peakValue->load (std::memory_order_relaxed)));
    // The make-up's power only when the knob has moved, not every block.
    const float gainRaw = gainValue->load (std::memory_order_relaxed);
    if (! (gainRaw == makeupGainRaw))
    {
        makeupGainRaw = gainRaw;
        makeupTarget = makeupFor (gainRaw);
    }
    retarget (makeupGain, makeupTarget);
    // Power moves a mix between 0 and 1 over a ramp, so that switching it makes no sudden step.
    retarget (powerMix, power ? 1.0f : 0.0f);

    vu.setMeterMode (juce::roundToInt (meterValue->load (std::memory_order_relaxed)));

    const bool stereo = numMain >= 2;
    const bool dual = stereo && ! linked;

    if (dual && ! dualMono)
    {
        // Only on the change to two cells: the second starts from the first's state, so both sides
        // begin with equal reduction. Copying in every block would wipe out what the second cell
        // has since built up.
        cells[1] = cells[0];
        dualMono = true;
    }
    else if (! dual && dualMono)
    {
        // Back to one cell, which takes the larger of each value: with 3 dB left and 5 dB right it
        // goes on from 5 dB, so neither side suddenly gets louder.
        cells[0].envelope = std::max (cells[0].envelope, cells[1].envelope);
        cells[0].reductionDb = std::max (cells[0].reductionDb, cells[1].reductionDb);
        cells[0].memoryDb = std::max (cells[0].memoryDb, cells[1].memoryDb);
        dualMono = false;
    }

    // After the copy above, so that both cells hold this block's mode.
    for (auto& cell : cells)
        cell.setLimit (limit);

    SignalPath::Channels io;
    io.left = buffer.getWritePointer (0);
    io.right = stereo ? buffer.getWritePointer (1) : nullptr;
    io.keyFirst = externalKey ? buffer.getReadPointer (firstKey) : nullptr;
    // With a mono key this is the same channel as keyFirst.
    io.keyLast = externalKey ? buffer.getReadPointer (firstKey + numKey - 1) : nullptr;
    io.numSamples = numSamples;

    SignalPath::Switches switches;
    switches.dual = dual;
    switches.power = power;
    // The bare switch, not externalKey: the path must be able to tell a missing key from a key
    // that is switched off.
    switches.scExternal = scExternal;

    SignalPath::State pathState { cells, dcBlockers, saturation, thresholdDb, makeupGain, powerMix, vu };
    SignalPath::process (io, switches, pathState);

    // Stored before the sequence number, whose release store makes both values visible to a reader
    // that acquires the new number.
    needlePosition.store (vu.position, std::memory_order_relaxed);
    needleVelocity.store (vu.velocity, std::memory_order_relaxed);
    // Only the audio thread writes it, so a plain store will do, without a locked add.
    meterSequence.store (meterSequence.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool VelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto mainOut = layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                      : layout.outputBuses.getReference (0);
    if (! isMonoOrStereo (mainOut))
        return false;

    const auto mainIn = layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layout.inputBuses.getReference (0);
    // The main channels are processed in place, so input and output must match; mono in with
    // stereo out is refused.
    if (mainIn != mainOut)
        return false;

    if (layout.inputBuses.size() < 2)
        return true;

    const auto& key = layout.inputBuses.getReference (1);
    // The key's width is independent of the main bus: a mono main may have a stereo key.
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
    // Hosts ask while the instance is made, before the preset folder may have been read.
    return presetManager.getCurrentFactoryIndex();
}

void VelmoraAudioProcessor::setCurrentProgram (int index)
{
    // A number outside the list is ignored, so the current preset stays.
    if (index >= 0 && index < getNumPrograms())
        presetManager.load (index);
}

const juce::String VelmoraAudioProcessor::getProgramName (int index)
{
    const auto& presets = presetManager.getFactoryPresets();
    // Must come before the clamp, whose upper limit would be -1 for an empty list.
    if (presets.empty())
        return {};

    // An index out of range gives the nearest preset's name: with ten presets, 99 reads as 9.
    return presets[static_cast<size_t> (juce::jlimit (0, static_cast<int> (presets.size()) - 1, index))].name;
}

void VelmoraAudioProcessor::changeProgramName (int /*index*/, const juce::String& /*newName*/) {}

void VelmoraAudioProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    hostEdits.setHandler (handler);
}

//==============================================================================
void VelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // StateBlock holds only references, so one is made for each call and keeps nothing between
    // calls.
    velmora::StateBlock (*this, parameters, presetManager).save (destData);
}

void VelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    velmora::StateBlock (*this, parameters, presetManager).restore (data, sizeInBytes);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraAudioProcessor();
}
