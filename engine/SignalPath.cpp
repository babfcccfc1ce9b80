#include "engine/SignalPath.h"

#include "engine/StretchMath.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

// The same schedule once per instruction set. The AVX2 copies of the steps and the schedule are
// compiled for that target alone; whatever else they call keeps the default one.
namespace velmora::simd::sse2
{
    namespace
    {
#include "engine/SignalPathSchedule.inl"
    } // namespace
} // namespace velmora::simd::sse2

#if VELMORA_AVX2_PATH
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace velmora::simd::avx2
{
    namespace
    {
#include "engine/SimdSteps.inl"
#include "engine/CellSteps.inl"
#include "engine/SignalPathSchedule.inl"
    } // namespace
} // namespace velmora::simd::avx2

#pragma GCC pop_options
#endif

namespace
{
    bool processorHasAvx2() noexcept
    {
#if VELMORA_AVX2_PATH
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
        return false;
#endif
    }

    // Once per process, before any block: VELMORA_SIMD=sse2 keeps the SSE2 path (for tests).
    SignalPath::InstructionSet choose() noexcept
    {
        const char* const forced = std::getenv ("VELMORA_SIMD");
        if (forced != nullptr && std::strcmp (forced, "sse2") == 0)
            return SignalPath::InstructionSet::sse2;
        return processorHasAvx2() ? SignalPath::InstructionSet::avx2 : SignalPath::InstructionSet::sse2;
    }

    const SignalPath::InstructionSet chosen = choose();
} // namespace

SignalPath::InstructionSet SignalPath::instructionSet() noexcept
{
    return chosen;
}

bool SignalPath::canUse (InstructionSet set) noexcept
{
    return set == InstructionSet::sse2 || processorHasAvx2();
}

const char* SignalPath::nameOf (InstructionSet set) noexcept
{
    return set == InstructionSet::avx2 ? "avx2" : "sse2";
}

void SignalPath::process (const Channels& io, const Switches& switches, State& state) noexcept
{
    process (chosen, io, switches, state);
}

void SignalPath::process (InstructionSet set, const Channels& io, const Switches& switches, State& state) noexcept
{
#if VELMORA_AVX2_PATH
    if (set == InstructionSet::avx2)
    {
        velmora::simd::avx2::processBlock (io, switches, state);
        return;
    }
#else
    juce::ignoreUnused (set);
#endif
    velmora::simd::sse2::processBlock (io, switches, state);
}
