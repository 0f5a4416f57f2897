#pragma once

#include <algorithm>
#include <cstring>

/*  Eight-float vectors for the limiter core's hot loops (the governor's interpolation, the peak
    windows), and the AVX copies of its per-sample loops. Functions marked SORBEL_WIDE_VECTOR_CLONES are compiled twice, for the baseline
    x86-64 and for x86-64-v3 (256-bit registers, fused multiply-adds), and the loader picks the
    one the CPU runs. Elsewhere (clang, which the fuzz build uses, included) the callers fall back
    to plain loops. Sanitizer builds keep the baseline only: the loader runs the clones' resolver
    before the sanitizer's runtime is ready.
*/
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_WIDE_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define SORBEL_WIDE_VECTOR_CLONES
#endif

// The per-sample loops of the core, whose values must stay the baseline build's to the bit: a
// second copy in AVX's three-operand encoding, which spares the register copies the two-operand
// one needs. AVX proper has no fused multiply-add, so every operation rounds as in the baseline.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_AVX_CLONES __attribute__ ((target_clones ("avx", "default")))
#else
 #define SORBEL_AVX_CLONES
#endif

#if defined(__GNUC__) && ! defined(__clang__)
 #define SORBEL_HAS_VEC8 1
 // Vectors pass between these helpers inside one clone only, never across the ABI of a call
 // between differently compiled code: each is always inlined (at every optimisation level), so the
 // warning about their calling convention does not apply to the files that include this. Left to
 // the optimiser, a build for size called them out of line from the x86-64-v3 copies, which pass
 // eight-float vectors in registers where the baseline copy reads them from the stack.
 #pragma GCC diagnostic ignored "-Wpsabi"

namespace sorbel
{
namespace limitervectors
{
using Vec8 = float __attribute__ ((vector_size (32)));
using Mask8 = int __attribute__ ((vector_size (32)));

[[gnu::always_inline]] inline Vec8 load (const float* p) noexcept
{
    Vec8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

[[gnu::always_inline]] inline Vec8 splat (float x) noexcept { return Vec8 {} + x; }

[[gnu::always_inline]] inline Vec8 abs (Vec8 v) noexcept
{
    Mask8 bits;
    std::memcpy (&bits, &v, sizeof (v));
    bits &= 0x7fffffff;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

[[gnu::always_inline]] inline Vec8 max (Vec8 a, Vec8 b) noexcept { return a > b ? a : b; }

// The largest of start and the eight lanes, halving the vector each step. The callers' lanes
// hold magnitudes and levels (never -0, never NaN in a finite render), where the maximum does
// not depend on the order of the comparisons.
[[gnu::always_inline]] inline float largestLane (Vec8 v, float start) noexcept
{
    using Vec4 = float __attribute__ ((vector_size (16)));
    const Vec4 low = __builtin_shufflevector (v, v, 0, 1, 2, 3);
    const Vec4 high = __builtin_shufflevector (v, v, 4, 5, 6, 7);
    const Vec4 four = low > high ? low : high;
    const Vec4 upper = __builtin_shufflevector (four, four, 2, 3, 2, 3);
    const Vec4 two = four > upper ? four : upper;
    return std::max (start, std::max (two[0], two[1]));
}
} // namespace limitervectors
} // namespace sorbel

#endif
