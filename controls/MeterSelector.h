#pragma once

#include "controls/PhotoKnobArt.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The three-position rotary switch that chooses what the VU meter shows. Positions
    are the choice indices of velmora::parameter::meter, named by its texts, drawn at
    the pointer bearings Faceplate::selectorAngles. Clockwise
    they lie in the order 2, 0, 1. The pointer glides to a new position in advance().
*/
class MeterSelector : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    MeterSelector (juce::RangedAudioParameter& meterParameter, const PhotoKnobArt& selectorArt);
    ~MeterSelector() override;

    /** Moves by n slots in clockwise order (positive = clockwise), stopping at the ends,
        and sends the new position to the host as one complete gesture if it changed.
    */
    void stepClockwise (int n);

    /** Glides the pointer towards its position's bearing; dt in seconds. True while moving. */
    bool advance (float dt);

    // Not getPosition: that is the component's place in its parent.
    int getSelectedPosition() const noexcept
    {
        return position;
    }
    float getDisplayAngle() const noexcept
    {
        return displayAngle;
    }

    /** The position nearest to a pointer bearing in degrees; ties go to the lower position. */
    static int nearestPosition (float bearingDegrees) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void click();
    float distanceFromCentre (juce::Point<float>) const noexcept;
    float bearingOf (juce::Point<float>) const noexcept;
    void moveTowards (juce::Point<float>);

    const PhotoKnobArt& art;
    juce::ParameterAttachment attachment;
    int position = 0;
    float displayAngle = 0.0f; // degrees
    bool dragging = false;
    float wheelAccum = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterSelector)
};
