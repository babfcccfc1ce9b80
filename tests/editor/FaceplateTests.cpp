/*
 * Paints the panel component into images without opening an editor and compares pixels, first at
 * native size and then at window and display scales, where a resampled copy is kept between
 * paints. The reference for the scaled cases is the same picture drawn directly through the
 * combined transform. The remaining tests pin the popup font and colours and a few entries of the
 * geometry tables that the controls are laid out by.
 */
#include "ui/Faceplate.h"
#include "editor/VelmoraAudioProcessorEditor.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    juce::Image paintToImage (juce::Component& component)
    {
        // Cleared to transparent, so a pixel the component leaves out differs from an opaque one.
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
    // Fetched from the embedded file and not from the component, so the reference does not depend
    // on what the component holds.
    const auto panel = juce::ImageCache::getFromMemory (BinaryData::panel_clean_png, BinaryData::panel_clean_pngSize);

    // The points include the first and the last pixel, (0, 0) and (2053, 655), so a shift by one
    // or a scaled drawing shows up. At native size no resampling is involved and the colours must
    // match exactly.
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 2053, 655 }, std::pair { 1027, 501 }, std::pair { 569, 414 }, std::pair { 300, 100 } })
        EXPECT_EQ (painted.getPixelAt (x, y).getARGB(), panel.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (FaceplateComponent, FillsWithWarmGreyWhenThePanelCannotBeDecoded)
{
    VelmoraAudioProcessorEditor::FaceplateComponent faceplate;
    // A null image takes the place of a failed decoding. The component claims to be opaque, so it
    // must still cover its whole area.
    faceplate.panel = juce::Image();

    const auto painted = paintToImage (faceplate);
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 1000, 300 }, std::pair { 2053, 655 } })
        EXPECT_EQ (painted.getPixelAt (x, y).getARGB(), 0xFFB9B9B6u);
}

TEST (FaceplateComponent, SecondFaceplateReusesTheCachedPanel)
{
    VelmoraAudioProcessorEditor::FaceplateComponent first, second;
    // Compares the shared pixel storage, not the colours: a second decoding would look the same
    // and fail here.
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
    // The two knob scales differ at the same index, 3.0 against 3.8, so one table cannot serve for
    // both.
    EXPECT_EQ (Faceplate::gainScale[5], 3.0f);
    EXPECT_EQ (Faceplate::peakScale[5], 3.8f);
    EXPECT_EQ (Faceplate::vuScale[10].level, 0.0f);
    EXPECT_EQ (Faceplate::vuScale[10].bearing, 12.1f);
    EXPECT_EQ (Faceplate::vuWindow, juce::Rectangle<int> (826, 167, 403, 215));
}

namespace
{
    // The faceplate placed as the editor places it, under the window's scale and the
    // display's (a desktop scale above 1 draws more device pixels per editor pixel).
    struct ScaledPanel
    {
        float scale = 1.0f;
        float displayScale = 1.0f;
    };

    juce::Image paintThroughEditorTransform (VelmoraAudioProcessorEditor::FaceplateComponent& faceplate, juce::Component& holder,
                                             const ScaledPanel& c)
    {
        // The image is in device pixels and the holder in editor pixels. For scale 0.6 on a
        // display of 2 the image is 2465 wide (2464.8 rounded) while the holder stays 1232 wide.
        const auto width = juce::roundToInt (2054.0f * c.scale * c.displayScale);
        const auto height = juce::roundToInt (707.0f * c.scale * c.displayScale);
        holder.setSize (juce::roundToInt (2054.0f * c.scale), juce::roundToInt (707.0f * c.scale));
        // Scaling comes first, so the offset for the strip has to be scaled as well: at 0.6 the
        // panel starts at 30.6. The rows above it stay black here and in the reference alike.
        faceplate.setTransform (juce::AffineTransform::scale (c.scale).translated (0.0f, 51.0f * c.scale));

        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (c.displayScale));
        holder.paintEntireComponent (g, true);
        return image;
    }

    // What drawing the photograph straight through the same transform gives.
    juce::Image paintDirectly (const juce::Image& panel, const ScaledPanel& c, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        // The same steps as above joined into one transform, with the display's scale last.
        // Another order would move the panel by a wrong offset.
        g.addTransform (juce::AffineTransform::scale (c.scale).translated (0.0f, 51.0f * c.scale).scaled (c.displayScale));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (panel, juce::AffineTransform());
        return image;
    }
} // namespace

TEST (FaceplateComponent, DrawsAtEverySizeThePixelsOfThePhotographThroughItsScaleResamplingOncePerSize)
{
    juce::Component holder;
    VelmoraAudioProcessorEditor::FaceplateComponent faceplate;
    // One faceplate goes through all the sizes, so a copy left over from the previous size must be
    // replaced, or dropped when the next case is 1.0.
    holder.addAndMakeVisible (faceplate);

    // Includes an enlargement, 1.0 on a display of 2, and 0.5 on 1.5, where only the product 0.75
    // gives the true device scale.
    const ScaledPanel cases[] = { { 0.4f, 1.0f }, { 0.6f, 1.0f }, { 0.77f, 1.0f }, { 1.0f, 1.0f }, { 0.6f, 2.0f }, { 1.0f, 2.0f }, { 0.5f, 1.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("scale " + juce::String (c.scale) + ", display " + juce::String (c.displayScale));
        const auto painted = paintThroughEditorTransform (faceplate, holder, c);
        const auto expected = paintDirectly (faceplate.panel, c, painted.getWidth(), painted.getHeight());

        // The copy is made with the same resampling, so a pixel differs by rounding at most.
        int worst = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
            {
                const auto a = painted.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()) });
            }
        // Two steps out of 255 in the worst channel of the worst pixel, so a local fault is not
        // averaged away.
        EXPECT_LE (worst, 2);

        juce::PNGImageFormat png;
        const auto file = juce::File (VELMORA_ARTEFACT_DIR).getChildFile ("faceplate-" + juce::String (c.scale) + "-display-" + juce::String (c.displayScale) + ".png");
        file.getParentDirectory().createDirectory();
        // The stream opens at the end of an existing file, so it is rewound and cut to nothing
        // first. The image is there for people to look at, and failing to write it does not fail
        // the test.
        if (auto out = file.createOutputStream(); out != nullptr && out->setPosition (0) && out->truncate().wasOk())
            png.writeImageToStream (painted, *out);

        // A repaint at the same size copies from the same resampled pixels; at 1.0 there are none.
        const auto* made = faceplate.scaledPanel.isValid() ? faceplate.scaledPanel.getPixelData() : nullptr;
        // The product decides, not the window's scale alone: 1.0 on a display of 2 still needs a
        // copy.
        EXPECT_EQ (made == nullptr, c.scale * c.displayScale == 1.0f);
        // The second paint changes nothing in size or scale, so the pointer has to stay the same;
        // a new one would mean resampling on each repaint.
        paintThroughEditorTransform (faceplate, holder, c);
        EXPECT_EQ (faceplate.scaledPanel.isValid() ? faceplate.scaledPanel.getPixelData() : nullptr, made);
    }
}
