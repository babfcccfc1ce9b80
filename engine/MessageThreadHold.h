#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace velmora
{
    // The framework's parameter tree is also written by its own timer on the framework's
    // message thread. Until an editor attaches to the host's run loop that is a thread of
    // the wrapper's own, not the host's, and two threads in the tree corrupt it; that
    // thread never waits for the host, so a host call can hold it still while it works on
    // the tree. On the message thread itself, or with an editor open, this does nothing.
    class MessageThreadHold
    {
    public:
        explicit MessageThreadHold (const juce::AudioProcessor& processor)
        {
            if (auto* manager = juce::MessageManager::getInstanceWithoutCreating();
                manager != nullptr && ! manager->isThisTheMessageThread() && processor.getActiveEditor() == nullptr)
                lock.emplace();
        }

    private:
        std::optional<juce::MessageManagerLock> lock;

        JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
    };
} // namespace velmora
