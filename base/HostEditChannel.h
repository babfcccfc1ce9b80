#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wextra-semi", "-Wsign-conversion", "-Wcast-align")
#include <pluginterfaces/base/smartpointer.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <mutex>

namespace Steinberg::Vst
{
    class IComponentHandler;
} // namespace Steinberg::Vst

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
    HostEditChannel();
    ~HostEditChannel();

    // The host's component handler, or null, each time the host sets one (the wrapper
    // also passes null when the controller terminates). Held with a reference of our
    // own, as the SDK holds it: the host may release it as soon as it sets another.
    void setHandler (Steinberg::FUnknown* handler);

    // One complete change gesture to this normalised value. Message thread.
    void edit (juce::RangedAudioParameter& parameter, float normalisedValue);

    // The id JUCE's VST 3 wrapper gives a parameter: its hashed id, top bit clear.
    // JUCE 7.0.5 has no public mapping; the build refuses the options that change it,
    // and the host tests compare these ids with the built controller's.
    static juce::uint32 vstParameterId (const juce::String& parameterId) noexcept;

private:
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> currentHandler() const;

    mutable std::mutex handlerLock; // the host may set a handler while another thread edits
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> handler;

    JUCE_DECLARE_NON_COPYABLE (HostEditChannel)
};
