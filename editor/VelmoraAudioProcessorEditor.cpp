#include "editor/VelmoraAudioProcessorEditor.h"

#include "editor/FontOptions.h"

#include <BinaryData.h>

//==============================================================================
VelmoraAudioProcessorEditor::FaceplateComponent::FaceplateComponent()
    : panel (juce::ImageCache::getFromMemory (BinaryData::panel_clean_png, BinaryData::panel_clean_pngSize))
{
    setSize (panelWidth, panelHeight);
    setOpaque (true);
}

VelmoraAudioProcessorEditor::FaceplateComponent::~FaceplateComponent() = default;

void VelmoraAudioProcessorEditor::FaceplateComponent::paint (juce::Graphics& g)
{
    // The editor scales this component as a whole; the quality setting governs that resampling.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (panel.isNull())
    {
        g.fillAll (juce::Colour (fallbackColour));
        return;
    }

    g.drawImageTransformed (panel, juce::AffineTransform());
}

//==============================================================================
juce::Font VelmoraAudioProcessorEditor::LookAndFeel::getSliderPopupFont (juce::Slider&)
{
    // In panel pixels: the bubble is a child of the faceplate and shrinks with the window.
    return velmora::makeFont (30.0f, juce::Font::bold);
}

int VelmoraAudioProcessorEditor::LookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::above;
}

void VelmoraAudioProcessorEditor::LookAndFeel::applyColourScheme()
{
    const std::pair<int, juce::uint32> scheme[] = {
        { juce::BubbleComponent::backgroundColourId, 0xEE1A1714 },
        { juce::BubbleComponent::outlineColourId, 0xFF8A7A5C },
        { juce::TooltipWindow::textColourId, 0xFFF3E6C8 },
        { juce::TooltipWindow::backgroundColourId, 0xEE1A1714 },
        { juce::PopupMenu::backgroundColourId, 0xF2141B22 },
        { juce::PopupMenu::textColourId, 0xFFE6EBEF },
        { juce::PopupMenu::headerTextColourId, 0xFF9FBAD6 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFF2B3B4B },
        { juce::PopupMenu::highlightedTextColourId, 0xFFFFFFFF },
        { juce::AlertWindow::backgroundColourId, 0xFF17202A },
        { juce::AlertWindow::textColourId, 0xFFE6EBEF },
        { juce::AlertWindow::outlineColourId, 0xFF364554 },
        { juce::TextEditor::backgroundColourId, 0xFF0B1015 },
        { juce::TextEditor::textColourId, 0xFFFFFFFF },
        { juce::TextEditor::outlineColourId, 0xFF364554 },
        { juce::TextEditor::focusedOutlineColourId, 0xFF9FBAD6 },
        { juce::TextButton::buttonColourId, 0xFF222D38 },
        { juce::TextButton::textColourOffId, 0xFFE6EBEF },
    };

    for (const auto& [id, argb] : scheme)
        setColour (id, juce::Colour (argb));
}

//==============================================================================
VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor (VelmoraAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processorRef (processorToUse)
{
    lookAndFeel.applyColourScheme();
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (faceplate);
    setSize (FaceplateComponent::panelWidth, FaceplateComponent::panelHeight);
}

VelmoraAudioProcessorEditor::~VelmoraAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void VelmoraAudioProcessorEditor::paint (juce::Graphics&)
{
    // The opaque faceplate covers the whole editor.
}

void VelmoraAudioProcessorEditor::resized()
{
    faceplate.setTopLeftPosition (0, 0);
}
