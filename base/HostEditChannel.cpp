#include "base/HostEditChannel.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wextra-semi", "-Wsign-conversion", "-Wcast-align")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// The two options by which the wrapper's parameter ids would differ from vstParameterId.
#if defined(JUCE_FORCE_USE_LEGACY_PARAM_IDS) && JUCE_FORCE_USE_LEGACY_PARAM_IDS
#error "vstParameterId assumes hashed VST 3 parameter ids"
#endif
#if defined(JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS) && ! JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS
#error "vstParameterId assumes VST 3 parameter ids with the top bit clear"
#endif

namespace
{
    constexpr float unchangedWithin = 1.0e-6f; // normalised
} // namespace

HostEditChannel::HostEditChannel() = default;
HostEditChannel::~HostEditChannel() = default;

void HostEditChannel::setHandler (Steinberg::FUnknown* newHandler)
{
    // The wrapper hands over the IComponentHandler itself, seen through its FUnknown base
    // (not queried: the interface ids live in the wrapper, not in the shared code).
    // Taking it adds the reference this channel holds.
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> held (static_cast<Steinberg::Vst::IComponentHandler*> (newHandler));

    {
        const std::lock_guard<std::mutex> guard (handlerLock);
        std::swap (handler, held);
    }
    // The old one is released here, outside the lock: its last release may call into the host.
}

Steinberg::IPtr<Steinberg::Vst::IComponentHandler> HostEditChannel::currentHandler() const
{
    const std::lock_guard<std::mutex> guard (handlerLock);
    return handler;
}

juce::uint32 HostEditChannel::vstParameterId (const juce::String& parameterId) noexcept
{
    return static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu;
}

void HostEditChannel::edit (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    const auto onWrapperThread = juce::MessageManager::existsAndIsCurrentThread();

    // Kept for the whole gesture: the host may hand over another handler meanwhile.
    const auto host = onWrapperThread ? Steinberg::IPtr<Steinberg::Vst::IComponentHandler>() : currentHandler();

    if (host != nullptr)
    {
        const auto id = static_cast<Steinberg::Vst::ParamID> (vstParameterId (parameter.paramID));

        host->beginEdit (id);
        host->performEdit (id, static_cast<Steinberg::Vst::ParamValue> (normalisedValue));
        host->endEdit (id);

        // A host that handed the value to the controller has set the parameter by now.
        if (std::abs (parameter.getValue() - normalisedValue) <= unchangedWithin)
            return;
    }

    // The framework's own way: through the wrapper, or queued for the next block.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
