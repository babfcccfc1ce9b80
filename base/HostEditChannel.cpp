#include "base/HostEditChannel.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wextra-semi", "-Wsign-conversion", "-Wcast-align")
#include <pluginterfaces/vst/ivsteditcontroller.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
    constexpr float unchangedWithin = 1.0e-6f; // normalised

    Steinberg::Vst::IComponentHandler* asComponentHandler (Steinberg::FUnknown* unknown) noexcept
    {
        // The wrapper hands over the IComponentHandler itself, seen through its FUnknown base.
        return static_cast<Steinberg::Vst::IComponentHandler*> (unknown);
    }
} // namespace

void HostEditChannel::setHandler (Steinberg::FUnknown* newHandler)
{
    handler = newHandler;
}

juce::uint32 HostEditChannel::vstParameterId (const juce::String& parameterId) noexcept
{
    return static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu;
}

void HostEditChannel::edit (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    const auto onWrapperThread = juce::MessageManager::existsAndIsCurrentThread();

    if (handler != nullptr && ! onWrapperThread)
    {
        auto* host = asComponentHandler (handler);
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
