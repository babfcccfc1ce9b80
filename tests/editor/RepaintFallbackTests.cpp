#include "editor/RepaintFallback.h"

#include <gtest/gtest.h>

// The fallback through real windows on the X display: whether a tick paints what
// was repainted at once, or leaves it to the window's own vertical blank.
namespace
{
    struct CountingWindow : juce::Component
    {
        explicit CountingWindow (int x)
        {
            setOpaque (true);
            setBounds (x, 0, 120, 80);
            addToDesktop (0);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            ++paints;
        }

        int paints = 0;
    };

    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
} // namespace

TEST (RepaintFallback, PaintsEveryWindowAtOnceOnlyWhileTheVerticalBlankIsMissing)
{
    struct Case
    {
        const char* what;
        double sinceVBlankMs;
        bool paintsAtOnce;
    };
    const Case cases[] = {
        { "a vertical blank one frame ago", 16.0, false },
        { "a vertical blank just inside the limit", velmora::RepaintFallback::stallMs - 1.0, false },
        { "no vertical blank for longer than the limit", velmora::RepaintFallback::stallMs + 1.0, true },
        { "no vertical blank for seconds", 5000.0, true },
    };

    CountingWindow editor (0), menu (200); // the watched window, and another of the module's
    velmora::RepaintFallback fallback (editor, juce::Time::getMillisecondCounterHiRes());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        pump (100); // earlier paints reach the screen
        const auto editorBefore = editor.paints, menuBefore = menu.paints;

        // No message is handled from here on, so no vertical blank of the window itself paints them.
        editor.repaint();
        menu.repaint();
        const auto vblankMs = juce::Time::getMillisecondCounterHiRes();
        fallback.vblankArrived (vblankMs);
        EXPECT_EQ (fallback.tick (vblankMs + c.sinceVBlankMs), c.paintsAtOnce);

        EXPECT_EQ (editor.paints - editorBefore, c.paintsAtOnce ? 1 : 0);
        EXPECT_EQ (menu.paints - menuBefore, c.paintsAtOnce ? 1 : 0);
    }

    // Where vertical blanks do arrive, the windows still paint on their own.
    editor.repaint();
    const auto before = editor.paints;
    pump (200);
    EXPECT_GT (editor.paints, before);
}

TEST (RepaintFallback, AComponentInNoWindowNeverCountsAsStalled)
{
    juce::Component component;
    velmora::RepaintFallback fallback (component, 0.0);
    EXPECT_FALSE (fallback.isStalled (10000.0));
    EXPECT_FALSE (fallback.tick (10000.0));
}
