#pragma once

// The lane operations the signal path's vector steps are written in, once per instruction set:
// four lanes of SSE2, which every x86-64 processor has, and eight lanes of AVX2 with FMA.
// The steps' source (SimdSteps.inl, CellSteps.inl, SignalPathSchedule.inl) is included once into
// each namespace below, so both paths come from the same code; the AVX2 copies are compiled for
// that target only, and SignalPath picks one per process from what the processor has. The
// compiler fuses no multiply and add (SignalPath.cpp is built with -ffp-contract=off): only
// fmadd_ps does, in the polynomials, so the serial steps round as the plain path does.
#include <immintrin.h>

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
#define VELMORA_AVX2_PATH 1
#else
#define VELMORA_AVX2_PATH 0
#endif

namespace velmora::simd
{
    constexpr int maxLength = 32; // samples per stretch, a multiple of every path's lanes

    namespace sse2
    {
        using Vec = __m128;
        using IVec = __m128i;
        constexpr int width = 4;

        inline Vec set1_ps (float v) noexcept { return _mm_set1_ps (v); }
        inline Vec setzero_ps() noexcept { return _mm_setzero_ps(); }
        inline Vec load_ps (const float* p) noexcept { return _mm_load_ps (p); }
        inline Vec loadu_ps (const float* p) noexcept { return _mm_loadu_ps (p); }
        inline void store_ps (float* p, Vec v) noexcept { _mm_store_ps (p, v); }
        inline void storeu_ps (float* p, Vec v) noexcept { _mm_storeu_ps (p, v); }
        inline Vec add_ps (Vec a, Vec b) noexcept { return _mm_add_ps (a, b); }
        inline Vec sub_ps (Vec a, Vec b) noexcept { return _mm_sub_ps (a, b); }
        inline Vec mul_ps (Vec a, Vec b) noexcept { return _mm_mul_ps (a, b); }
        inline Vec div_ps (Vec a, Vec b) noexcept { return _mm_div_ps (a, b); }
        // a b + c, rounded twice.
        inline Vec fmadd_ps (Vec a, Vec b, Vec c) noexcept { return _mm_add_ps (_mm_mul_ps (a, b), c); }
        inline Vec min_ps (Vec a, Vec b) noexcept { return _mm_min_ps (a, b); }
        inline Vec max_ps (Vec a, Vec b) noexcept { return _mm_max_ps (a, b); }
        inline Vec and_ps (Vec a, Vec b) noexcept { return _mm_and_ps (a, b); }
        inline Vec or_ps (Vec a, Vec b) noexcept { return _mm_or_ps (a, b); }
        inline Vec andnot_ps (Vec a, Vec b) noexcept { return _mm_andnot_ps (a, b); }
        inline Vec cmplt_ps (Vec a, Vec b) noexcept { return _mm_cmplt_ps (a, b); }
        inline Vec cmple_ps (Vec a, Vec b) noexcept { return _mm_cmple_ps (a, b); }
        inline Vec cmpgt_ps (Vec a, Vec b) noexcept { return _mm_cmpgt_ps (a, b); }
        inline Vec cmpge_ps (Vec a, Vec b) noexcept { return _mm_cmpge_ps (a, b); }
        inline Vec cmpneq_ps (Vec a, Vec b) noexcept { return _mm_cmpneq_ps (a, b); }
        inline bool allSet (Vec mask) noexcept { return _mm_movemask_ps (mask) == 0xf; }
        inline float lane0 (Vec v) noexcept { return _mm_cvtss_f32 (v); }
        inline float sum_ps (Vec v) noexcept
        {
            const Vec pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
            return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
        }

        inline IVec castps_si (Vec v) noexcept { return _mm_castps_si128 (v); }
        inline Vec castsi_ps (IVec v) noexcept { return _mm_castsi128_ps (v); }
        inline IVec set1_epi32 (int v) noexcept { return _mm_set1_epi32 (v); }
        inline IVec sub_epi32 (IVec a, IVec b) noexcept { return _mm_sub_epi32 (a, b); }
        inline IVec and_si (IVec a, IVec b) noexcept { return _mm_and_si128 (a, b); }
        inline IVec or_si (IVec a, IVec b) noexcept { return _mm_or_si128 (a, b); }
        inline IVec srli_epi32_23 (IVec a) noexcept { return _mm_srli_epi32 (a, 23); }
        inline IVec slli_epi32_23 (IVec a) noexcept { return _mm_slli_epi32 (a, 23); }
        inline Vec cvtepi32_ps (IVec a) noexcept { return _mm_cvtepi32_ps (a); }
    } // namespace sse2
} // namespace velmora::simd

#if VELMORA_AVX2_PATH
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace velmora::simd::avx2
{
    using Vec = __m256;
    using IVec = __m256i;
    constexpr int width = 8;

    // Unaligned moves throughout: MinGW does not align the stack to 32 bytes.
    inline Vec set1_ps (float v) noexcept { return _mm256_set1_ps (v); }
    inline Vec setzero_ps() noexcept { return _mm256_setzero_ps(); }
    inline Vec load_ps (const float* p) noexcept { return _mm256_loadu_ps (p); }
    inline Vec loadu_ps (const float* p) noexcept { return _mm256_loadu_ps (p); }
    inline void store_ps (float* p, Vec v) noexcept { _mm256_storeu_ps (p, v); }
    inline void storeu_ps (float* p, Vec v) noexcept { _mm256_storeu_ps (p, v); }
    inline Vec add_ps (Vec a, Vec b) noexcept { return _mm256_add_ps (a, b); }
    inline Vec sub_ps (Vec a, Vec b) noexcept { return _mm256_sub_ps (a, b); }
    inline Vec mul_ps (Vec a, Vec b) noexcept { return _mm256_mul_ps (a, b); }
    inline Vec div_ps (Vec a, Vec b) noexcept { return _mm256_div_ps (a, b); }
    // a b + c, rounded once.
    inline Vec fmadd_ps (Vec a, Vec b, Vec c) noexcept { return _mm256_fmadd_ps (a, b, c); }
    inline Vec min_ps (Vec a, Vec b) noexcept { return _mm256_min_ps (a, b); }
    inline Vec max_ps (Vec a, Vec b) noexcept { return _mm256_max_ps (a, b); }
    inline Vec and_ps (Vec a, Vec b) noexcept { return _mm256_and_ps (a, b); }
    inline Vec or_ps (Vec a, Vec b) noexcept { return _mm256_or_ps (a, b); }
    inline Vec andnot_ps (Vec a, Vec b) noexcept { return _mm256_andnot_ps (a, b); }
    // The predicates SSE2's compares use.
    inline Vec cmplt_ps (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
    inline Vec cmple_ps (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LE_OS); }
    inline Vec cmpgt_ps (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OS); }
    inline Vec cmpge_ps (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GE_OS); }
    inline Vec cmpneq_ps (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_NEQ_UQ); }
    inline bool allSet (Vec mask) noexcept { return _mm256_movemask_ps (mask) == 0xff; }
    inline float lane0 (Vec v) noexcept { return _mm256_cvtss_f32 (v); }
    inline float sum_ps (Vec v) noexcept
    {
        const __m128 halves = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        const __m128 pairs = _mm_add_ps (halves, _mm_movehl_ps (halves, halves));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
    }

    inline IVec castps_si (Vec v) noexcept { return _mm256_castps_si256 (v); }
    inline Vec castsi_ps (IVec v) noexcept { return _mm256_castsi256_ps (v); }
    inline IVec set1_epi32 (int v) noexcept { return _mm256_set1_epi32 (v); }
    inline IVec sub_epi32 (IVec a, IVec b) noexcept { return _mm256_sub_epi32 (a, b); }
    inline IVec and_si (IVec a, IVec b) noexcept { return _mm256_and_si256 (a, b); }
    inline IVec or_si (IVec a, IVec b) noexcept { return _mm256_or_si256 (a, b); }
    inline IVec srli_epi32_23 (IVec a) noexcept { return _mm256_srli_epi32 (a, 23); }
    inline IVec slli_epi32_23 (IVec a) noexcept { return _mm256_slli_epi32 (a, 23); }
    inline Vec cvtepi32_ps (IVec a) noexcept { return _mm256_cvtepi32_ps (a); }
} // namespace velmora::simd::avx2

#pragma GCC pop_options
#endif
