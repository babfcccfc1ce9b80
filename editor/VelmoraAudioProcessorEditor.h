#pragma once

#include "engine/VelmoraAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VelmoraAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    /** The panel photograph; parent of every panel control. */
    class FaceplateComponent : public juce::Component
    {
    public:
        static constexpr int panelWidth = 2054;
        static constexpr int panelHeight = 656;
        static constexpr juce::uint32 fallbackColour = 0xFFB9B9B6; // shown when the panel cannot be decoded

        FaceplateComponent();
        ~FaceplateComponent() override;

        void paint (juce::Graphics&) override;

        juce::Image panel;

    private:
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

    explicit VelmoraAudioProcessorEditor (VelmoraAudioProcessor&);
    ~VelmoraAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    VelmoraAudioProcessor& processorRef;
    LookAndFeel lookAndFeel;
    FaceplateComponent faceplate;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraAudioProcessorEditor)
};
