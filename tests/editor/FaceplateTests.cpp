#include "ui/Faceplate.h"
#include "editor/VelmoraAudioProcessorEditor.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
    juce::Image paintToImage (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }
} // namespace

TEST (FaceplateComponent, PaintsThePanelPixelForPixelAtItsNativeSize)
{
    VelmoraAudioProcessorEditor::FaceplateComponent faceplate;
    EXPECT_EQ (faceplate.getWidth(), 2054);
    EXPECT_EQ (faceplate.getHeight(), 656);
    EXPECT_TRUE (faceplate.isOpaque());
    ASSERT_FALSE (faceplate.panel.isNull());

    const auto painted = paintToImage (faceplate);
    const auto panel = juce::ImageCache::getFromMemory (BinaryData::panel_clean_png, BinaryData::panel_clean_pngSize);

    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 2053, 655 }, std::pair { 1027, 501 }, std::pair { 569, 414 }, std::pair { 300, 100 } })
        EXPECT_EQ (painted.getPixelAt (x, y).getARGB(), panel.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (FaceplateComponent, FillsWithWarmGreyWhenThePanelCannotBeDecoded)
{
    VelmoraAudioProcessorEditor::FaceplateComponent faceplate;
    faceplate.panel = juce::Image();

    const auto painted = paintToImage (faceplate);
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 1000, 300 }, std::pair { 2053, 655 } })
        EXPECT_EQ (painted.getPixelAt (x, y).getARGB(), 0xFFB9B9B6u);
}

TEST (FaceplateComponent, SecondFaceplateReusesTheCachedPanel)
{
    VelmoraAudioProcessorEditor::FaceplateComponent first, second;
    EXPECT_EQ (first.panel.getPixelData(), second.panel.getPixelData());
}

TEST (EditorLookAndFeel, PutsTheBoldThirtyPixelBubbleAboveEveryKnob)
{
    VelmoraAudioProcessorEditor::LookAndFeel lookAndFeel;
    juce::Slider slider;

    const auto font = lookAndFeel.getSliderPopupFont (slider);
    EXPECT_EQ (font.getHeight(), 30.0f);
    EXPECT_TRUE (font.isBold());
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (lookAndFeel.getSliderPopupPlacement (slider), juce::BubbleComponent::above);
}

TEST (EditorLookAndFeel, DressesThePopupsInThePanelColours)
{
    VelmoraAudioProcessorEditor::LookAndFeel lookAndFeel;
    lookAndFeel.applyColourScheme();

    struct Case
    {
        int id;
        juce::uint32 argb;
    };

    const Case cases[] = {
        { juce::BubbleComponent::backgroundColourId, 0xEE1A1714 },
        { juce::BubbleComponent::outlineColourId, 0xFF8A7A5C },
        { juce::TooltipWindow::textColourId, 0xFFF3E6C8 },
        { juce::PopupMenu::headerTextColourId, 0xFF9FBAD6 },
        { juce::PopupMenu::highlightedTextColourId, 0xFFFFFFFF },
        { juce::AlertWindow::outlineColourId, 0xFF364554 },
        { juce::TextEditor::focusedOutlineColourId, 0xFF9FBAD6 },
        { juce::TextButton::textColourOffId, 0xFFE6EBEF },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;

    // Colours not in the scheme keep the V4 defaults.
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId),
               juce::LookAndFeel_V4().findColour (juce::Slider::thumbColourId));
}

TEST (FaceplateGeometry, TablesKeepTheirAsymmetries)
{
    EXPECT_EQ (Faceplate::selectorAngles[2], -48.0f);
    EXPECT_EQ (Faceplate::gainScale[5], 3.0f);
    EXPECT_EQ (Faceplate::peakScale[5], 3.8f);
    EXPECT_EQ (Faceplate::vuScale[10].level, 0.0f);
    EXPECT_EQ (Faceplate::vuScale[10].bearing, 12.1f);
    EXPECT_EQ (Faceplate::vuWindow, juce::Rectangle<int> (826, 167, 403, 215));
}
