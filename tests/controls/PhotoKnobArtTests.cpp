#include "ControlsTestKit.h"

#include "controls/PhotoKnobArt.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace controlstest;

namespace
{
    const juce::Point<float> knobOrigin { 425.0f, 270.0f }; // the Gain knob's top-left on the panel

    juce::Image drawArt (const PhotoKnobArt& art, float angle)
    {
        juce::Image image (juce::Image::ARGB, 289, 289, true);
        juce::Graphics g (image);
        art.draw (g, knobOrigin, angle);
        return image;
    }

    int largestDifference (const juce::Image& a, const juce::Image& b)
    {
        auto largest = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                largest = std::max ({ largest, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                      std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
            }
        return largest;
    }
} // namespace

TEST (PhotoKnobArt, DrawsEachLayerUnscaledAtItsPanelPositionAndTurnsOnlyTheCap)
{
    const auto full = gainArt();

    // The shadow and the skirt ignore the angle.
    auto fixedLayers = full;
    fixedLayers.cap = juce::Image();
    EXPECT_EQ (largestDifference (drawArt (fixedLayers, 0.0f), drawArt (fixedLayers, 1.3f)), 0);

    // Unturned, each layer lands pixel for pixel at its position minus the origin.
    for (auto layer : { &PhotoKnobArt::shadow, &PhotoKnobArt::skirt, &PhotoKnobArt::cap })
    {
        PhotoKnobArt only;
        only.shadowPos = full.shadowPos;
        only.skirtPos = full.skirtPos;
        only.capPos = full.capPos;
        only.pivot = full.pivot;
        only.index = full.index;
        only.*layer = full.*layer;
        const auto at = (layer == &PhotoKnobArt::shadow ? full.shadowPos : layer == &PhotoKnobArt::skirt ? full.skirtPos
                                                                                                         : full.capPos) -
                        knobOrigin;

        const auto drawn = drawArt (only, 0.0f);
        juce::Image expected (juce::Image::ARGB, 289, 289, true);
        juce::Graphics (expected).drawImageAt (full.*layer, juce::roundToInt (at.x), juce::roundToInt (at.y));
        EXPECT_LE (largestDifference (drawn, expected), 1);
    }

    // A positive angle turns the cap clockwise on screen about the pivot: a quarter
    // turn carries the pointer tip to the pivot's other side, not the mirror one.
    auto capOnly = full;
    capOnly.shadow = capOnly.skirt = juce::Image();
    const auto turned = drawArt (capOnly, juce::MathConstants<float>::halfPi);
    const auto pivot = full.pivot - knobOrigin, tip = full.index - knobOrigin;
    const auto inward = (pivot - tip) / pivot.getDistanceFrom (tip);
    const auto near = tip + inward * 3.0f - pivot; // just inside the tip
    const juce::Point<float> clockwise { pivot.x - near.y, pivot.y + near.x }, anticlockwise { pivot.x + near.y, pivot.y - near.x };
    EXPECT_GT (brightness (sample (turned, clockwise.x, clockwise.y)), 150.0f);
    EXPECT_LT (brightness (sample (turned, anticlockwise.x, anticlockwise.y)), 100.0f);

    // Missing images draw nothing and break nothing.
    EXPECT_EQ (largestDifference (drawArt (PhotoKnobArt {}, 0.7f), juce::Image (juce::Image::ARGB, 289, 289, true)), 0);
}
