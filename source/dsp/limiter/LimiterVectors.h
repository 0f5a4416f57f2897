#pragma once

#include <algorithm>
#include <cstring>

/*  Eight-float vectors for the limiter core's hot loops (the governor's interpolation, the peak
    windows). Functions marked SORBEL_WIDE_VECTOR_CLONES are compiled twice, for the baseline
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

#if defined(__GNUC__) && ! defined(__clang__)
 #define SORBEL_HAS_VEC8 1
 // Vectors pass between inlined helpers inside one clone only, never across the ABI of a call
 // between differently compiled code: the warning about their calling convention does not apply
 // to the files that include this.
 #pragma GCC diagnostic ignored "-Wpsabi"

namespace limitervectors
{
using Vec8 = float __attribute__ ((vector_size (32)));
using Mask8 = int __attribute__ ((vector_size (32)));

inline Vec8 load (const float* p) noexcept
{
    Vec8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline Vec8 splat (float x) noexcept { return Vec8 {} + x; }

inline Vec8 abs (Vec8 v) noexcept
{
    Mask8 bits;
    std::memcpy (&bits, &v, sizeof (v));
    bits &= 0x7fffffff;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

inline Vec8 max (Vec8 a, Vec8 b) noexcept { return a > b ? a : b; }

inline float largestLane (Vec8 v, float start) noexcept
{
    float lanes[8];
    std::memcpy (lanes, &v, sizeof (lanes));
    for (const float lane : lanes)
        start = std::max (start, lane);
    return start;
}
} // namespace limitervectors

#endif
