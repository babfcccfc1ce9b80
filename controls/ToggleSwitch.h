#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bat-handle toggle switch of the panel, painted from a photographed nut,
    shaft and ball.

    The lever does not jump: leverPos (0 = down, 1 = up) follows the toggle
    state through advance(), which the editor's timer calls, so the lever
    swings over 70 ms when the state changes.
*/
class ToggleSwitch : public juce::ToggleButton
{
public:
    struct Art
    {
        juce::Image nut;   // 95 x 95, fixed
        juce::Image shaft; // lies along x: the tip end at x = 0, the pivot end at x = 28
        juce::Image ball;  // 43 x 43
    };

    static constexpr float hitRadius = 62.0f;
    static constexpr float swingSeconds = 0.07f;
    static constexpr float leverTravel = 36.0f; // ball centre from the nut centre, at full travel

    explicit ToggleSwitch (const Art& art);
    ~ToggleSwitch() override;

    /** Moves the lever toward the toggle state by dt seconds of its swing.
        Returns true while the lever is still moving. */
    bool advance (float dt);

    bool hitTest (int x, int y) override;

    const Art& art;
    float leverPos = 0.0f;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleSwitch)
};
