#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The red-orange power lamp: a lens with a soft glow whose strength follows a level
    from 0 (dark) to 1 (fully lit). It takes no mouse clicks: they go to the faceplate.
*/
class PilotLamp : public juce::Component
{
public:
    PilotLamp();
    ~PilotLamp() override;

    void setLevel (float newLevel);
    float getLevel() const noexcept
    {
        return level;
    }

    void paint (juce::Graphics&) override;

private:
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PilotLamp)
};
