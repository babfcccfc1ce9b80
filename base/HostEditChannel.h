#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Changes a parameter on the plug-in's own initiative (a program change, a preset load)
// so that the host hears of it at once. JUCE 7's VST 3 wrapper tells the host only from
// its own message thread; on Linux that is an internal thread until an editor attaches
// to the host's run loop, so a change made from a host call would reach the host only as
// an output value of the next processed block, and a state the host restores before that
// block would then be overwritten by the stale value. Through the host's component
// handler the change takes the path of a host edit instead: host, controller and
// processor agree when the call returns, and nothing is left queued.
class HostEditChannel
{
public:
    HostEditChannel() = default;

    // The wrapper's component handler (an IComponentHandler), or null. Message thread.
    // Not reference-counted here: the controller holds it for as long as it can call us,
    // and the processor never reaches for it on the way down.
    void setHandler (Steinberg::FUnknown* handler);

    // One complete change gesture to this normalised value. Message thread.
    void edit (juce::RangedAudioParameter& parameter, float normalisedValue);

    // The id JUCE's VST 3 wrapper gives a parameter: its hashed id, top bit clear.
    static juce::uint32 vstParameterId (const juce::String& parameterId) noexcept;

private:
    Steinberg::FUnknown* handler = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HostEditChannel)
};
