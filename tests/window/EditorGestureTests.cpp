#include "tests/window/HostedEditor.h"

#include <map>

// Closing the editor while the mouse is still down on a control, the way a host
// closes its window or the user closes it mid-drag: every change gesture the host
// was told of has ended. Counted as the host sees them, from the module's calls
// into the host's component handler (JUCE's hosting turns those into the hosted
// parameters' gesture callbacks).
namespace
{
    struct GestureTally : juce::AudioProcessorParameter::Listener
    {
        explicit GestureTally (juce::AudioPluginInstance& p)
            : plugin (p)
        {
            for (auto* parameter : plugin.getParameters())
                parameter->addListener (this);
        }

        ~GestureTally() override
        {
            for (auto* parameter : plugin.getParameters())
                parameter->removeListener (this);
        }

        void parameterValueChanged (int, float) override {}

        void parameterGestureChanged (int index, bool starting) override
        {
            auto& count = counts[index];
            ++(starting ? count.first : count.second);
        }

        int begins() const
        {
            int n = 0;
            for (const auto& [index, count] : counts)
                n += count.first;
            return n;
        }

        int ends() const
        {
            int n = 0;
            for (const auto& [index, count] : counts)
                n += count.second;
            return n;
        }

        juce::AudioPluginInstance& plugin;
        std::map<int, std::pair<int, int>> counts; // parameter index: begins, ends
    };

    // A point on the strip (y < 51) or on the panel below it, in unscaled editor pixels.
    struct Control
    {
        const char* name;
        juce::Point<float> press;
        juce::Point<int> drag; // screen pixels moved while held
        bool opensAGesture;    // on press or drag, before the button is let go
    };

    // Where the left chip starts: after the bar's title, as the bar lays it out (51 px high, s = 51/54).
    float leftChipX()
    {
        const auto s = 51.0f / 54.0f;
        const auto title = juce::Font (12.5f * s, juce::Font::bold).withExtraKerningFactor (0.3f).getStringWidthFloat ("VELMORA");
        return std::round (26.0f * s + 40.0f * s + title);
    }
} // namespace

class EditorGestures : public HostedEditor
{
protected:
    juce::Point<int> toScreen (juce::Point<float> editorPoint) const
    {
        const auto s = static_cast<float> (editor->getWidth()) / 2054.0f;
        return (editorPoint * s).roundToInt() + editor->getScreenPosition();
    }
};

TEST_F (EditorGestures, ClosingTheEditorMidDragEndsEveryGestureItOpened)
{
    const Control controls[] = {
        { "Gain", { 569.5f, 414.5f + 51.0f }, { 0, -30 }, true },
        { "Peak Reduction", { 1474.5f, 413.5f + 51.0f }, { 25, -10 }, true },
        { "Limit / Compress", { 265.0f, 453.0f + 51.0f }, { 0, 0 }, false },
        { "Power", { 1780.0f, 467.0f + 51.0f }, { 0, 0 }, false },
        { "Meter, pressed on its rim", { 1775.5f + 70.0f, 259.5f + 51.0f }, { 0, 0 }, true },
        { "Meter, dragged from its cap", { 1775.5f, 259.5f + 51.0f }, { 40, 0 }, true },
        { "Side-chain chip", { leftChipX() + 70.0f, 25.0f }, { 0, 0 }, false },
        { "Link chip", { 2054.0f - 25.0f - 248.0f + 70.0f, 25.0f }, { 0, 0 }, false },
    };

    // Each control is pressed in an editor opened just after the last one was closed
    // under a held button: the first press in it must count as a press, not a drag.
    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        open();
        ASSERT_EQ (size(), "1232x424");

        GestureTally tally (*plugin);
        const auto at = toScreen (control.press);
        xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) });
        pump (80);
        xdotool ({ "mousedown", "1" });
        pump (80);
        if (! control.drag.isOrigin())
        {
            // In steps, as a hand moves.
            for (int step = 1; step <= 4; ++step)
            {
                const auto p = at + control.drag * step / 4;
                xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
                pump (40);
            }
        }

        // A busy machine may deliver the press and the moves late: wait for them, bounded.
        if (control.opensAGesture)
            waitUntil ([&tally]
                       { return tally.begins() >= 1; });

        const auto beginsWhileHeld = tally.begins();
        if (control.opensAGesture)
            EXPECT_GE (beginsWhileHeld, 1) << "the drag opened a gesture";
        else
            EXPECT_EQ (beginsWhileHeld, 0) << "this control acts on release";

        close(); // the button is still down
        xdotool ({ "mouseup", "1" });
        pump (50);

        EXPECT_EQ (tally.begins(), beginsWhileHeld) << "nothing began after the close";
        EXPECT_EQ (tally.ends(), tally.begins()) << "begins " << tally.begins() << ", ends " << tally.ends();
    }
}

TEST_F (EditorGestures, AClickOnEachSwitchAndChipSendsOneCompleteGesture)
{
    // The counterpart of the close above: these controls send their gesture on release.
    const Control controls[] = {
        { "Limit / Compress", { 265.0f, 453.0f + 51.0f }, {}, false },
        { "Power", { 1780.0f, 467.0f + 51.0f }, {}, false },
        { "Side-chain chip", { leftChipX() + 70.0f, 25.0f }, {}, false },
        { "Link chip", { 2054.0f - 25.0f - 248.0f + 70.0f, 25.0f }, {}, false },
    };

    open();
    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        GestureTally tally (*plugin);
        const auto at = toScreen (control.press);
        xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) });
        pump (80);
        xdotool ({ "click", "1" });
        for (int i = 0; i < 100 && tally.ends() == 0; ++i)
            pump (10);

        EXPECT_EQ (tally.begins(), 1);
        EXPECT_EQ (tally.ends(), 1);
    }
}
