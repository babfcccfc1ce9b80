#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The VU meter's needle, with its shadow and a glint on the glass, drawn over the
    photographed meter face. Its bounds are Faceplate::vuWindow; the pivot lies below
    the window. It takes no mouse clicks: they go to the faceplate.
*/
class VUNeedle : public juce::Component
{
public:
    VUNeedle();
    ~VUNeedle() override;

    /** A linear level, 1.0 = 0 VU; 0 and below rest the needle on its left stop. */
    void setValue (float newValue);
    float getValue() const noexcept
    {
        return value;
    }

    /** Where the needle points for a value: a bearing in degrees seen from the pivot,
        0 straight up, positive clockwise, following the printed scale.
    */
    static float bearingFor (float value) noexcept;

    /** What the needle and its shadow cover at a value, in this component's pixels, with a
        margin for antialiasing at any scale; the glint does not move. A new value repaints
        the old and the new area only. */
    juce::Rectangle<int> getDrawnArea (float value) const;

    void paint (juce::Graphics&) override;

private:
    struct Shape
    {
        juce::Path shadow; // a centre line, stroked shadowWidth wide
        juce::Path needle;
    };
    Shape shapeFor (float value) const;

    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUNeedle)
};
