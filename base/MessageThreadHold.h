#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace velmora
{
    // The framework's parameter tree is also written on the framework's message thread
    // (its own timer, an editor's attachments). That thread is one for the whole module,
    // whichever instance's editor made it the host's: a call from any other thread holds
    // it still for as long as the call works on the tree. Keep the span short (no file
    // reading inside): while the host's UI thread is the message thread, it waits too.
    class MessageThreadHold
    {
    public:
        MessageThreadHold()
        {
            if (auto* manager = juce::MessageManager::getInstanceWithoutCreating();
                manager != nullptr && ! manager->currentThreadHasLockedMessageManager())
                lock.emplace();
        }

    private:
        std::optional<juce::MessageManagerLock> lock;

        JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
    };
} // namespace velmora
