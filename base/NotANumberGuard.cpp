#include "base/NotANumberGuard.h"

#include <cmath>

NotANumberGuard::NotANumberGuard (juce::AudioProcessor& processorToGuard)
    : processor (processorToGuard),
      lastNumbers (static_cast<size_t> (processorToGuard.getParameters().size()))
{
    for (auto* parameter : processor.getParameters())
    {
        lastNumbers[static_cast<size_t> (parameter->getParameterIndex())].store (parameter->getValue(), std::memory_order_relaxed);
        parameter->addListener (this);
    }
}

NotANumberGuard::~NotANumberGuard()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void NotANumberGuard::parameterValueChanged (int parameterIndex, float newValue)
{
    if (parameterIndex < 0 || static_cast<size_t> (parameterIndex) >= lastNumbers.size())
        return;

    auto& last = lastNumbers[static_cast<size_t> (parameterIndex)];

    if (! std::isnan (newValue))
    {
        last.store (newValue, std::memory_order_relaxed);
        return;
    }

    // Listeners hear of a change newest first, so the framework's own listeners, added
    // before this one, see the restored value when the NaN reaches them.
    if (auto* parameter = processor.getParameters()[parameterIndex])
        parameter->setValueNotifyingHost (last.load (std::memory_order_relaxed));
}
