/*
 * Records the time of each vertical blank and compares it with the caller's clock on every tick.
 * Both times must come from juce::Time::getMillisecondCounterHiRes, which the vblank callback
 * uses.
 */
#include "editor/RepaintFallback.h"

namespace velmora
{
    RepaintFallback::RepaintFallback (juce::Component& component, double nowMs)
        : watched (component),
          lastVBlankMs (nowMs),
          vblank (&component, [this]
                  { vblankArrived (juce::Time::getMillisecondCounterHiRes()); })
    {
    }

    void RepaintFallback::vblankArrived (double nowMs) noexcept
    {
        lastVBlankMs = nowMs;
    }

    bool RepaintFallback::isStalled (double nowMs) const noexcept
    {
        // A component without a window has no peer, so it does not count as stalled however long
        // ago the last blank was.
        return watched.getPeer() != nullptr && nowMs - lastVBlankMs > stallMs;
    }

    bool RepaintFallback::tick (double nowMs)
    {
        if (! isStalled (nowMs))
            return false;

        // A paint may close a window, so the count is read again each time round.
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();

        return true;
    }
} // namespace velmora
