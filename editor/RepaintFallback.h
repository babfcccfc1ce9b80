#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora
{
    /** JUCE 7's Windows windows put what was repainted on screen only when the display
        reports a vertical blank (DXGI's WaitForVBlank). Where none comes, a window keeps
        its first paint and shows nothing newer: wine 8 leaves WaitForVBlank unimplemented,
        so every host running the Windows module under wine would show a dead meter.

        The editor's display timer ticks this. While the watched component's window has
        seen no vertical blank for stallMs, each tick paints what is waiting to be painted
        in every window of this module (the editor, its menus, dialogs and tooltips).
        Where vertical blanks arrive it does nothing, and the windows keep painting in
        step with the display.
    */
    class RepaintFallback
    {
    public:
        /** Longer than a frame of any display (24 Hz is 42 ms), and a few display ticks. */
        static constexpr double stallMs = 100.0;

        /** Starts counting from nowMs, as if a vertical blank had just arrived. */
        RepaintFallback (juce::Component& watched, double nowMs);

        /** The watched component's window reported a vertical blank. */
        void vblankArrived (double nowMs) noexcept;

        /** True while the watched component is in a window that has reported no
            vertical blank for stallMs. */
        bool isStalled (double nowMs) const noexcept;

        /** Paints the pending repaints of this module's windows when stalled;
            true when it did. */
        bool tick (double nowMs);

    private:
        juce::Component& watched;
        double lastVBlankMs;
        juce::VBlankAttachment vblank;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepaintFallback)
    };
} // namespace velmora
