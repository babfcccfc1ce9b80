#pragma once

// What the signal path's stages share for their steps over a stretch of samples: loads and
// stores, and reading short stretches and non-finite samples as silence (in SimdSteps.inl).
#include "engine/FastMath.h"

namespace velmora
{
    namespace stretch = simd::sse2;
} // namespace velmora

namespace velmora::simd::sse2
{
    using simd::maxLength;
} // namespace velmora::simd::sse2
