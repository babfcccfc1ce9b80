#include "tests/window/HostedEditor.h"

// Keys reach a knob the user clicked, in the built bundle's window: the knob takes the
// window system's keyboard focus for its own window. (Under a reparenting window manager
// such as openbox that focus goes straight back to the host's window, which keeps the keys
// unless the host hands them on; the plug-in cannot hold it.)
namespace
{
    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output;
    }
} // namespace

class KnobKeys : public HostedEditor
{
protected:
    // The knob's middle on the X screen, wherever a window manager put the window.
    juce::Point<int> gainKnobOnScreen()
    {
        const auto id = juce::String (static_cast<juce::int64> (reinterpret_cast<juce::pointer_sized_int> (editor->getPeer()->getNativeHandle())));
        juce::StringPairArray shell;
        for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", id })))
            shell.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        const auto s = static_cast<float> (editor->getWidth()) / 2054.0f;
        return juce::Point<int> (shell["X"].getIntValue(), shell["Y"].getIntValue()) + (juce::Point<float> (569.5f, 465.5f) * s).roundToInt();
    }

    // Clicks the Gain knob, moves the pointer off it, presses Up five times; the
    // normalised change of "gain".
    float upFiveTimes()
    {
        auto& gain = parameter ("gain");
        const auto before = gain.getValue();
        const auto knob = gainKnobOnScreen();
        xdotool ({ "mousemove", juce::String (knob.x), juce::String (knob.y) });
        pump (100);
        xdotool ({ "click", "1" });
        pump (100);
        // Off the knob, onto bare panel: the keys follow the focus, not the pointer.
        xdotool ({ "mousemove", juce::String (knob.x - 200), juce::String (knob.y - 150) });
        pump (200);
        for (int i = 0; i < 5; ++i)
        {
            xdotool ({ "key", "Up" });
            pump (60);
        }
        pump (200);
        return gain.getValue() - before;
    }
};

TEST_F (KnobKeys, UpStepsAClickedKnobWithoutAWindowManager)
{
    open();
    EXPECT_NEAR (upFiveTimes(), 5.0f * 0.0001f, 2e-5f);
}
