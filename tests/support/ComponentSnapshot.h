#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::test
{
    /** Draws a component (and its children) into an ARGB image at the given scale, the way a window of
        that scale would, without putting it on the desktop. */
    juce::Image snapshot (juce::Component& component, float scale = 1.0f);

    /** The same for one area of the component (in its own coordinates), e.g. a control's
        place on the panel with the panel behind it. */
    juce::Image snapshot (juce::Component& component, juce::Rectangle<int> area, float scale);

    /** Writes an image as PNG under the build tree's test artefacts folder and returns the file, so a
        test run leaves pictures to look at. */
    juce::File savePng (const juce::Image& image, const juce::String& name);

    /** Where test pictures go: <build>/artefacts, created on demand. */
    juce::File artefactFolder();

    /** Brightness of one pixel, 0…1 (mean of r, g and b, ignoring alpha). */
    float brightnessAt (const juce::Image& image, int x, int y);
} // namespace velmora::test
