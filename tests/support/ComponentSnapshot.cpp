/*
 * Renders components to images in memory for tests, saves such images as PNG files and reads the
 * brightness of single pixels. Both snapshot functions size an image by the scale, then paint
 * through a matching transform.
 */
#include "tests/support/ComponentSnapshot.h"

namespace velmora::test
{
    juce::Image snapshot (juce::Component& component, float scale)
    {
        // At least one pixel, so an empty component still gives a valid image.
        const auto width = juce::jmax (1, juce::roundToInt ((float)component.getWidth() * scale));
        const auto height = juce::jmax (1, juce::roundToInt ((float)component.getHeight() * scale));
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
        return image;
    }

    juce::Image snapshot (juce::Component& component, juce::Rectangle<int> area, float scale)
    {
        const auto width = juce::jmax (1, juce::roundToInt ((float)area.getWidth() * scale));
        const auto height = juce::jmax (1, juce::roundToInt ((float)area.getHeight() * scale));
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Moves first, then scales: with the area at (100, 50) and scale 2, component point (110,
        // 60) lands on pixel (20, 20).
        g.addTransform (juce::AffineTransform::translation (area.getPosition().toFloat() * -1.0f).scaled (scale));
        component.paintEntireComponent (g, true);
        return image;
    }

    juce::File artefactFolder()
    {
        const auto folder = juce::File (VELMORA_ARTEFACT_DIR);
        folder.createDirectory();
        return folder;
    }

    juce::File savePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = artefactFolder().getChildFile (name.endsWithIgnoreCase (".png") ? name : name + ".png");
        // FileOutputStream appends to an existing file, so an earlier picture must go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
        // Returned even if the stream could not be opened, so the file may not exist.
        return file;
    }

    float brightnessAt (const juce::Image& image, int x, int y)
    {
        const auto colour = image.getPixelAt (x, y);
        return (colour.getFloatRed() + colour.getFloatGreen() + colour.getFloatBlue()) / 3.0f;
    }
} // namespace velmora::test
