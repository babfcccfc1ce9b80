#pragma once

#include "controls/MeterSelector.h"
#include "editor/ArtworkStore.h"
#include "controls/PhotoKnobArt.h"
#include "controls/ToggleSwitch.h"
#include "controls/VintageKnob.h"
#include "controls/LinkChip.h"
#include "controls/SidechainChip.h"
#include "editor/PilotLamp.h"
#include "editor/RepaintFallback.h"
#include "editor/VUNeedle.h"
#include "engine/VelmoraAudioProcessor.h"
#include "presets/PresetBar.h"
#include "ui/Faceplate.h"
#include "ui/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The plug-in window: the preset strip over the panel photograph, every
    control placed in panel pixels, and a 16 ms display timer.

    Only two transforms carry the window's scale (one on the strip, one on the
    panel); the controls never see it. The scale is the width ratio, saved as
    "uiScale" on the parameter tree whenever the window is resized after it
    has opened.
*/
class VelmoraAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer
{
public:
    /** The panel photograph; parent of every panel control. */
    class FaceplateComponent : public juce::Component
    {
    public:
        FaceplateComponent();
        ~FaceplateComponent() override;

        void paint (juce::Graphics&) override;

        juce::SharedResourcePointer<velmora::ArtworkStore> artwork;
        juce::Image panel;

        /** The photograph resampled for the device pixels it was last drawn at, when
            those differ from its own; a repaint copies from it. Made again whenever the
            window's size or the display's scale changes. */
        juce::Image scaledPanel;

    private:
        void makeScaledPanel (float deviceScale, juce::Point<float> offset);

        float scaledPanelScale = 0.0f;
        juce::Point<float> scaledPanelOffset;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceplateComponent)
    };

    /** The framework's V4 look in the panel's colours, with the value bubble above the knob. */
    class LookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getSliderPopupFont (juce::Slider&) override;
        int getSliderPopupPlacement (juce::Slider&) override;

        // Sets the editor's colour scheme, in the order the editor applies it.
        void applyColourScheme();
    };

    static constexpr int fullWidth = Faceplate::editorWidth;
    static constexpr int fullHeight = Faceplate::editorHeight;
    static constexpr int barHeight = Faceplate::stripHeight;
    static constexpr int minWidth = 821;
    static constexpr int minHeight = 282;
    static constexpr float minScale = 0.4f;
    static constexpr float maxScale = 1.0f;
    static constexpr float defaultScale = 0.6f;
    static constexpr int timerIntervalMs = 16;
    static constexpr juce::uint32 bandColour = velmora::panel::edge;

    static inline const juce::Identifier uiScaleProperty { "uiScale" };

    explicit VelmoraAudioProcessorEditor (VelmoraAudioProcessor&);
    ~VelmoraAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** True while nothing on the panel has anything left to do: no block has arrived
        since the last tick, the needle and the lamp rest where the parameters put them,
        and the levers and the selector have stopped. The timer then does nothing. */
    bool isSettled (double nowMs) const;

    /** The scale a stored "uiScale" value opens at: 0.6 when absent, text that is
        no number reads as 0, and the result is limited to 0.4 ... 1.0. */
    static float scaleFromStored (const juce::var& stored);

    /** The scale drawn in a window of this size: the width ratio, unless the
        window is too short for it (a host that ignores the aspect ratio), in
        which case the largest scale that still fits. */
    static float scaleForSize (int width, int height);

    VelmoraAudioProcessor& processorRef;
    juce::SharedResourcePointer<velmora::ArtworkStore> artwork;
    LookAndFeel lookAndFeel;
    PhotoKnobArt gainArt, peakArt, selectorArt;
    ToggleSwitch::Art toggleArt;
    FaceplateComponent faceplate;
    velmora::PresetBar presetBar;
    std::unique_ptr<velmora::SidechainChip> sidechainChip;
    std::unique_ptr<velmora::LinkChip> linkChip;
    VintageKnob gainKnob, peakKnob;
    ToggleSwitch limitSwitch, powerSwitch;
    std::unique_ptr<MeterSelector> meterSelector;
    VUNeedle vuNeedle;
    PilotLamp pilotLamp;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment, peakAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> limitAttachment, powerAttachment;
    float needlePos = 0.0f;
    float needleVel = 0.0f;
    int seenSequence = 0;
    double seenSequenceMs = 0.0;
    double lastTickMs = 0.0;
    float lampLevel = 0.0f;
    bool scaleReady = false;
    velmora::RepaintFallback repaintFallback { *this, juce::Time::getMillisecondCounterHiRes() };

private:
    void fillArtwork();
    void placeKnob (VintageKnob&, const juce::String& parameterId, Faceplate::Point centre, const juce::String& title);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraAudioProcessorEditor)
};
