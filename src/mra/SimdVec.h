#pragma once
// Vectors of doubles for the kernels of every path (see SimdPath.h), as the
// compiler's generic vector types: the same source compiles to SSE2, AVX2
// or AVX-512 inside a function marked with WB_TARGET_AVX2 / WB_TARGET_AVX512.
// Only lane-wise adds, multiplies, divides, square roots, compares and bit
// selections are used, never a fused multiply-add (the build forbids
// contraction), so each lane rounds as the scalar code does.
#include <cstdint>
#include <cstring>

#include "SimdPath.h"

// The vector helpers take and return vectors by value but are always
// inlined, so the calling convention of wide vectors never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace simd {

typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));
typedef std::int64_t Mask2 __attribute__((vector_size(16)));
typedef std::int64_t Mask4 __attribute__((vector_size(32)));
typedef std::int64_t Mask8 __attribute__((vector_size(64)));

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WB_SIMD_X86 1
#define WB_TARGET_AVX2 __attribute__((target("avx2")))
#define WB_TARGET_AVX512 __attribute__((target("avx512f,avx512dq")))
#else
#define WB_SIMD_X86 0
#endif
#define WB_INLINE __attribute__((always_inline)) inline

template <class V>
struct Lanes {
    static constexpr int n = sizeof(V) / sizeof(double);
};

template <class V>
WB_INLINE V Load(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
WB_INLINE void Store(double* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class V>
WB_INLINE V Splat(double d)
{
    V v;
    for (int l = 0; l < Lanes<V>::n; ++l)
        v[l] = d;
    return v;
}

// (a0, b0, a1, b1, ...) in two vectors: lo gets the first half of the lanes
// of a and b interleaved, hi the second half.
WB_INLINE void Interleave(Vec2 a, Vec2 b, Vec2& lo, Vec2& hi)
{
#if defined(__clang__)
    lo = __builtin_shufflevector(a, b, 0, 2);
    hi = __builtin_shufflevector(a, b, 1, 3);
#else
    lo = __builtin_shuffle(a, b, Mask2{0, 2});
    hi = __builtin_shuffle(a, b, Mask2{1, 3});
#endif
}

WB_INLINE void Interleave(Vec4 a, Vec4 b, Vec4& lo, Vec4& hi)
{
#if defined(__clang__)
    lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
#else
    lo = __builtin_shuffle(a, b, Mask4{0, 4, 1, 5});
    hi = __builtin_shuffle(a, b, Mask4{2, 6, 3, 7});
#endif
}

WB_INLINE void Interleave(Vec8 a, Vec8 b, Vec8& lo, Vec8& hi)
{
#if defined(__clang__)
    lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    hi = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
#else
    lo = __builtin_shuffle(a, b, Mask8{0, 8, 1, 9, 2, 10, 3, 11});
    hi = __builtin_shuffle(a, b, Mask8{4, 12, 5, 13, 6, 14, 7, 15});
#endif
}

} // namespace simd
