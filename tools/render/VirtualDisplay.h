#pragma once

#include <juce_core/juce_core.h>

namespace velmora::render
{
    // An X display for windows: the one in DISPLAY, or else a private Xvfb
    // started here and stopped with this object. Linux only.
    class VirtualDisplay
    {
    public:
        VirtualDisplay() = default;
        ~VirtualDisplay();

        // Returns an empty string when a display is ready, else the reason there is none.
        juce::String open (int width, int height);

        bool startedOwnServer() const noexcept
        {
            return serverPid > 0;
        }

        // Stops the server started here, if any; the destructor does the same.
        void stop();

    private:
        int serverPid = -1;

        JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
    };
} // namespace velmora::render
