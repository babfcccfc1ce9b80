#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the side-chain and link chips share: the pill body, the two-segment
// selector, the label and the click rule. Sizes are in u = height / 38.
namespace velmora::chip
{
    inline constexpr float referenceHeight = 38.0f;
    inline constexpr float segmentWidth = 46.0f;
    inline constexpr float segmentInset = 5.0f; // from the top, the bottom and the right edge
    inline constexpr float segmentGap = 2.0f;
    inline constexpr float labelGap = 6.0f; // between the label's end and the left segment

    // The left ("OFF") or right segment of a chip of this size.
    juce::Rectangle<float> segmentArea (float width, float height, bool right);

    // The state after a release at this point, given the state before it.
    bool stateAfterClick (juce::Point<float> position, float width, float height, bool state);

    void paintBody (juce::Graphics&, float width, float height, bool hover);
    void paintLabel (juce::Graphics&, const juce::String& label, float left, float width, float height);
    void paintSegments (juce::Graphics&, float width, float height, bool state, const juce::String& onText);
} // namespace velmora::chip
