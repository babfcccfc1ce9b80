#include "engine/VelmoraAudioProcessor.h"

namespace
{
    juce::String oneDecimal (float value, int /*maximumLength*/)
    {
        return juce::String (value, 1);
    }

    std::unique_ptr<juce::AudioParameterFloat> makeKnob (const char* id, const char* name, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 },
            name,
            juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f),
            defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (oneDecimal));
    }

    std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* id, const char* name, bool defaultValue,
                                                          const char* onText, const char* offText)
    {
        const juce::String on (onText), off (offText);

        return std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { id, 1 },
            name,
            defaultValue,
            juce::AudioParameterBoolAttributes().withStringFromValueFunction (
                [on, off] (bool value, int /*maximumLength*/) { return value ? on : off; }));
    }

    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }
} // namespace

//==============================================================================
VelmoraAudioProcessor::VelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createLayout())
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
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeKnob ("gain", "Gain", 40.0f));
    layout.add (makeKnob ("peak", "Peak Reduction", 35.0f));
    layout.add (makeSwitch ("limit", "Limit", false, "Limit", "Compress"));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "meter", 1 },
        "Meter",
        juce::StringArray { "Gain Reduction", "Output +4", "Output +10" },
        0));
    layout.add (makeSwitch ("power", "Power", true, "On", "Off"));
    layout.add (makeSwitch ("scExternal", "Side-Chain External", false, "External", "Internal"));
    layout.add (makeSwitch ("stereoLink", "Stereo Link", true, "Linked", "Dual Mono"));

    return layout;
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
    sampleRate = newSampleRate;
}

void VelmoraAudioProcessor::releaseResources() {}

void VelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& /*buffer*/, juce::MidiBuffer&)
{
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
int VelmoraAudioProcessor::getNumPrograms() { return 1; }
int VelmoraAudioProcessor::getCurrentProgram() { return 0; }
void VelmoraAudioProcessor::setCurrentProgram (int /*index*/) {}
const juce::String VelmoraAudioProcessor::getProgramName (int /*index*/) { return "Init"; }
void VelmoraAudioProcessor::changeProgramName (int /*index*/, const juce::String& /*newName*/) {}

//==============================================================================
void VelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& /*destData*/) {}
void VelmoraAudioProcessor::setStateInformation (const void* /*data*/, int /*sizeInBytes*/) {}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraAudioProcessor();
}
