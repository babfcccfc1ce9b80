/*
 * Checks the bitmaps against the geometry in Faceplate by measuring brightness at computed points.
 * The panel tests turn a bearing and a radius into a pixel position and look for a dark mark at
 * each scale value, and on the knob and VU scales also for light ground between marks. The last
 * test samples each cap picture just inside and just beyond its pointer's end. All positions are
 * in the panel picture's pixels, so changed artwork needs matching numbers here or in Faceplate.
 */
#include "ui/Faceplate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>

// These probe the pictures themselves: a scale printed a few degrees off, or a
// pointer that does not end where the knob expects it, fails here.
namespace
{
    // One degree in radians.
    constexpr float degrees = 0.017453292f;
    constexpr Faceplate::Point needlePivot { 1040.7f, 461.0f };
    constexpr Faceplate::Point selectorPivot { 1775.7f, 259.8f };
    constexpr float knobMarkRadius = 121.0f; // the printed ticks run from 112 to 130
    constexpr float vuMarkRadius = 229.5f;   // clear of the red band, which ends at 226.6
    constexpr float selectorMarkRadius = 91.0f;

    juce::Image decode (const char* data, int size)
    {
        // Data that cannot be decoded gives an invalid image, not an error, so the caller has to
        // check isValid.
        return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
    }

    // Bilinear, with pixel centres at +0.5.
    juce::Colour sample (const juce::Image& image, float x, float y)
    {
        x -= 0.5f;
        y -= 0.5f;
        // At x = 10.5 the shift gives exactly pixel 10, while x = 10.0 gives 9.5, an equal mix of
        // pixels 9 and 10. floor also rounds the right way for positions below zero, where a cast
        // would not.
        const auto x0 = static_cast<int> (std::floor (x)), y0 = static_cast<int> (std::floor (y));
        const auto fx = x - static_cast<float> (x0), fy = y - static_cast<float> (y0);
        const auto top = image.getPixelAt (x0, y0).interpolatedWith (image.getPixelAt (x0 + 1, y0), fx);
        const auto bottom = image.getPixelAt (x0, y0 + 1).interpolatedWith (image.getPixelAt (x0 + 1, y0 + 1), fx);
        return top.interpolatedWith (bottom, fy);
    }

    float luminance (juce::Colour c)
    {
        // The weights add up to 1, so the result runs from 0 to 255. Alpha plays no part, and the
        // cap test checks it separately.
        return 0.2126f * c.getRed() + 0.7152f * c.getGreen() + 0.0722f * c.getBlue();
    }

    juce::Point<float> atBearing (Faceplate::Point centre, float bearing, float radius)
    {
        // Bearing 0 points up and angles grow clockwise. The cosine is subtracted because y grows
        // downwards: bearing 90 with radius 10 lands 10 pixels to the right of the centre.
        return { centre.x + radius * std::sin (bearing * degrees), centre.y - radius * std::cos (bearing * degrees) };
    }

    // The darkest (or lightest) point of a short radial run, so one speck cannot hide a mark.
    float probe (const juce::Image& panel, Faceplate::Point centre, float bearing, float radius, bool darkest, float span)
    {
        // Both starting values lie outside 0 to 255, so the first sample always replaces them.
        auto result = darkest ? 1000.0f : -1.0f;
        for (auto step : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        {
            // The span reaches both ways from the radius: 121 with a span of 3 samples 118, 119.5,
            // 121, 122.5 and 124.
            const auto p = atBearing (centre, bearing, radius + span * step);
            const auto value = luminance (sample (panel, p.x, p.y));
            result = darkest ? std::min (result, value) : std::max (result, value);
        }
        return result;
    }

    const juce::Image& panelImage()
    {
        // Decoded on the first call and then shared by the panel tests.
        static const auto panel = decode (BinaryData::panel_clean_png, BinaryData::panel_clean_pngSize);
        return panel;
    }
} // namespace

TEST (PanelArtwork, KnobScalesArePrintedAtTheirCalibratedBearings)
{
    const auto& panel = panelImage();
    ASSERT_TRUE (panel.isValid());

    struct Scale
    {
        const char* name;
        Faceplate::Point centre;
        const std::array<float, 11>& bearings;
    };

    for (const auto& scale : { Scale { "gain", Faceplate::gainCentre, Faceplate::gainScale },
                               Scale { "peak", Faceplate::peakCentre, Faceplate::peakScale } })
    {
        for (size_t i = 0; i < scale.bearings.size(); ++i)
        {
            // Index 3 stands for the printed value 30. The darkest sample has to be below 70, so
            // the mark need not cover the whole run.
            EXPECT_LT (probe (panel, scale.centre, scale.bearings[i], knobMarkRadius, true, 3.0f), 70.0f)
                << scale.name << ": no mark for " << i * 10;

            if (i + 1 < scale.bearings.size())
            {
                const auto halfway = (scale.bearings[i] + scale.bearings[i + 1]) / 2.0f;
                // Looks at the lightest sample, so this fails only when the whole run between two
                // marks is dark. The pair of checks catches a scale that is turned as well as one
                // that is missing.
                EXPECT_GT (probe (panel, scale.centre, halfway, knobMarkRadius, false, 3.0f), 120.0f)
                    << scale.name << ": a mark halfway between " << i * 10 << " and " << i * 10 + 10;
            }
        }
    }
}

TEST (PanelArtwork, VuScaleIsPrintedAtItsBearingsAroundTheNeedlePivot)
{
    const auto& panel = panelImage();
    const auto& scale = Faceplate::vuScale;
    // The ground's brightness is measured between the first two marks, and the limits below are
    // relative to it. With paper at 200 a mark must be darker than 140 and a gap lighter than 170.
    const auto paper = probe (panel, needlePivot, (scale[0].bearing + scale[1].bearing) / 2.0f, vuMarkRadius, false, 1.5f);

    for (size_t i = 0; i < scale.size(); ++i)
    {
        EXPECT_LT (probe (panel, needlePivot, scale[i].bearing, vuMarkRadius, true, 1.5f), paper - 60.0f)
            << "no mark for " << scale[i].level << " dB";

        if (i + 1 < scale.size())
        {
            const auto halfway = (scale[i].bearing + scale[i + 1].bearing) / 2.0f;
            EXPECT_GT (probe (panel, needlePivot, halfway, vuMarkRadius, false, 1.5f), paper - 30.0f)
                << "a mark halfway between " << scale[i].level << " and " << scale[i + 1].level << " dB";
        }
    }
}

TEST (PanelArtwork, SelectorPositionsAndUnlitLampArePrinted)
{
    const auto& panel = panelImage();

    for (auto bearing : Faceplate::selectorAngles)
        EXPECT_LT (probe (panel, selectorPivot, bearing, selectorMarkRadius, true, 3.0f), 70.0f) << bearing;

    const auto jewel = sample (panel, 1027.0f, 501.0f);
    // Unlit, the lamp must still look red: its red has to exceed green and blue by more than 15
    // each.
    EXPECT_GT (jewel.getRed(), jewel.getGreen() + 15);
    EXPECT_GT (jewel.getRed(), jewel.getBlue() + 15);
}

TEST (PanelArtwork, EachCapPointerEndsAtItsIndexPoint)
{
    struct Cap
    {
        const char* name;
        const char* data;
        int size;
        // All three are in panel pixels, capPosition being where the cap picture's top left corner
        // goes.
        juce::Point<float> capPosition, pivot, index;
    };

    const Cap caps[] = {
        { "gain", BinaryData::gain_cap_png, BinaryData::gain_cap_pngSize, { 465, 317 }, { 572.3f, 424.5f }, { 603.8f, 333.5f } },
        { "peak", BinaryData::peak_cap_png, BinaryData::peak_cap_pngSize, { 1384, 326 }, { 1481.5f, 423.7f }, { 1498.5f, 336.7f } },
        { "selector", BinaryData::sel_cap_png, BinaryData::sel_cap_pngSize, { 1685, 169 }, { 1775.7f, 259.8f }, { 1766.7f, 180.8f } },
    };

    for (const auto& cap : caps)
    {
        const auto image = decode (cap.data, cap.size);
        ASSERT_TRUE (image.isValid()) << cap.name;

        // Moves the index point into the cap's own picture. For gain, 603.8 - 465 and 333.5 - 317
        // give (138.8, 16.5).
        const auto tip = cap.index - cap.capPosition;
        // A vector of length 1 from the pivot to the tip, about (0.33, -0.94) for gain. The
        // multiples below are therefore distances in pixels along the pointer.
        const auto outward = (cap.index - cap.pivot) / cap.index.getDistanceFrom (cap.pivot);
        const auto inside = sample (image, tip.x - outward.x * 1.2f, tip.y - outward.y * 1.2f);
        const auto beyond = sample (image, tip.x + outward.x * 2.5f, tip.y + outward.y * 2.5f);

        EXPECT_GT (inside.getAlpha(), 200) << cap.name << ": pointer tip is not opaque";
        EXPECT_GT (luminance (inside), 140.0f) << cap.name << ": pointer tip is not bright";
        // Past the tip either a mostly transparent or a dark pixel will do, because the pointer
        // may end at the picture's edge or on the dark cap.
        EXPECT_TRUE (beyond.getAlpha() <= 110 || luminance (beyond) <= 60.0f) << cap.name << ": pointer runs past its index point";
    }
}
