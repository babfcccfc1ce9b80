#pragma once

#include "controls/PhotoKnobArt.h"
#include "ui/Faceplate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** A rotary slider drawn as a photographed knob whose pointer lands on the
    printed scale mark for its value.

    The printed scale is not linear, so the value maps to a bearing through an
    11-point calibration table (marks 0, 10, ..., 100) measured at the scale's
    centre, which is not the cap's pivot. Shift drags at 15 % speed; clicks
    count only inside a disc around the middle of the bounds.
*/
class VintageKnob : public juce::Slider
{
public:
    static constexpr float hitRadius = 90.0f;
    static constexpr float dragPixelsForFullRange = 260.0f;
    static constexpr float fineDragFactor = 0.15f; // with Shift held
    static constexpr float focusRingDiameter = 180.0f;
    static constexpr float focusRingThickness = 2.0f;

    VintageKnob (const std::array<float, 11>& calibration, Faceplate::Point centre, const PhotoKnobArt& art);
    ~VintageKnob() override;

    /** Bearing in radians, seen from centre, of the scale mark for a value;
        values outside 0...100 draw at the ends of the scale. */
    float bearingFor (double value) const noexcept;

    /** The cap rotation (radians, about the art's pivot) that puts the pointer
        tip at the given bearing from centre. */
    float capAngleFor (float bearing) const noexcept;

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Ends a drag the mouse has not let go of yet, as releasing it would: the
        host's change gesture is closed. Whoever owns the knob's attachment
        calls this before the attachment goes; the knob calls it again on its
        way out. */
    void endDrag();

    bool isDragOpen() const noexcept
    {
        return dragOpen;
    }

    const std::array<float, 11>& calibration;
    const Faceplate::Point centre;
    const PhotoKnobArt& art;
    juce::Point<float> lastMouse;
    juce::Point<float> virtualMouse;

protected:
    void startedDragging() override;
    void stoppedDragging() override;

private:
    bool dragOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VintageKnob)
};
