#pragma once

// The signal path's logarithm, power and hyperbolic tangent, and its stretch steps, in the
// four lanes of SSE2 (velmora::fastmath and velmora::stretch name the same functions). The
// AVX2 copies of the same source are SignalPath's own; see SimdLanes.h.
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velmora::simd::sse2
{
#include "engine/SimdSteps.inl"
} // namespace velmora::simd::sse2

namespace velmora
{
    namespace fastmath = simd::sse2;
} // namespace velmora
