#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/PresetManager.h"

#include "engine/DcBlocker.h"
#include "base/HostEditChannel.h"
#include "base/NotANumberGuard.h"
#include "engine/OpticalCell.h"
#include "engine/Saturation.h"
#include "engine/SignalPath.h"
#include "engine/SidechainMonitor.h"
#include "engine/NeedleBallistics.h"

#include <atomic>
#include <memory>

class VelmoraAudioProcessor : public juce::AudioProcessor,
                              public juce::VST3ClientExtensions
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

    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    velmora::PresetManager presetManager; // after parameters: it reads and writes them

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
    SidechainMonitor sidechainMonitor; // holds samplesSinceKey, which starts far beyond the two-second hold

    // Optical-cell tuning: times in seconds, levels in dB.
    const double detectorAttack = 0.003;
    const double detectorRelease = 0.020;
    const double cellAttack = 0.0085; // Compress; Limit uses limitAttackFactor × this
    const double cellRelease = 0.032;
    const double memoryFall = 2.0;   // while the requested reduction is at or below the memory
    const double memoryRise = 1.3;   // while it is above
    const float memoryShare = 0.28f; // part of the memory the cell holds on to while releasing
    const float compressRatio = 3.0f;
    const float limitRatio = 10.0f;
    const float kneeDb = 12.0f; // Compress; Limit narrows it to limitKneeDb
    const float maxReductionDb = 40.0f;
    const float driveScale = 0.48f;  // linear term and normaliser of the saturation
    const float driveCurve = 0.009f; // square term of the saturation
    const float peakSlope = 0.68f;   // dB of threshold per unit of "peak"

    double sampleRate = 44100.0;

    // Signal-path state; only the audio thread and prepareToPlay touch it.
    OpticalCell cells[2];    // cell 1 runs only in dual mono
    bool dualMono = false;   // whether the previous block ran two cells
    DcBlocker dcBlockers[2]; // each with the coefficient for the corner at the current rate
    Saturation saturation;

    juce::SmoothedValue<float> thresholdDb; // dB
    juce::SmoothedValue<float> makeupGain;  // linear
    juce::SmoothedValue<float> powerMix;    // 0 = dry, 1 = processed
    float makeupGainRaw = -1.0f;            // the gain value makeupTarget was worked out from; none is below 0
    float makeupTarget = 1.0f;

    NeedleBallistics vu; // vu.position and vu.velocity are the needle model

    // Fixed numbers of the signal path.
    static constexpr double limitAttackFactor = 0.4;
    static constexpr float limitKneeDb = 2.0f;
    static constexpr float thresholdBaseDb = 6.0f;
    static constexpr float makeupCentre = 40.0f;
    static constexpr float makeupSlopeDb = 0.38f; // per unit of "gain"
    static constexpr float makeupMuteDb = -100.0f;
    static constexpr double dcCornerHz = 3.5;
    static constexpr double levelRampSeconds = 0.03; // threshold and make-up
    static constexpr double powerRampSeconds = 0.02;

    // Preset loads tell the host through it (see HostEditChannel).
    HostEditChannel hostEdits;

    // Built after the parameter tree, so the tree's listeners hear the value it puts back.
    NotANumberGuard notANumberGuard { *this };

    // What the editor keeps while this instance lives (its decoded photographs, so that
    // reopening it is quick); the engine does not know what it holds. Message thread only.
    std::shared_ptr<void> editorResources;

private:
    float thresholdFor (float peak) const noexcept;
    static float makeupFor (float gain) noexcept;
    void resetSmoothers() noexcept;
    // The stages' coefficients for the current rate, worked out from the tuning above.
    void prepareStages() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraAudioProcessor)
};
