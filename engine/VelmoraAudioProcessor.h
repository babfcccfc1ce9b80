#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class VelmoraAudioProcessor : public juce::AudioProcessor
{
public:
    VelmoraAudioProcessor();
    ~VelmoraAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Written by the audio thread once per block; position and velocity are
    // stored before the sequence is bumped with release ordering.
    std::atomic<float> needlePosition { 0.0f };
    std::atomic<float> needleVelocity { 0.0f };
    std::atomic<int> meterSequence { 0 };

    std::atomic<float>* gainValue = nullptr;
    std::atomic<float>* peakValue = nullptr;
    std::atomic<float>* limitValue = nullptr;
    std::atomic<float>* meterValue = nullptr;
    std::atomic<float>* powerValue = nullptr;
    std::atomic<float>* scExternalValue = nullptr;
    std::atomic<float>* stereoLinkValue = nullptr;

    std::atomic<float> sidechainLevelDb { -120.0f };
    std::atomic<bool> sidechainActive { false };
    int samplesSinceKey = 1 << 30; // far beyond any two-second hold, so a new instance shows no key

    double sampleRate = 44100.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraAudioProcessor)
};
