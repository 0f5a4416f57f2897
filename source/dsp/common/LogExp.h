#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/*  Natural logarithm and exponential in single precision, inline and branch-light, for the
    per-sample level <-> decibel conversions of the dynamics modules (the library calls cost
    more in call overhead and special-case handling than in arithmetic there).

    Both reduce the argument by powers of two and evaluate a minimax polynomial (the classic
    single-precision Cephes coefficients). Bounds, checked in tests against double precision:
    expApprox within 2.5e-7 relative for x in [-87, 88] (results below 2^-126 flush to 0, above
    clamp to 2^127 * 1.x); logApprox within 1.5e-7 absolute for x in [0.5, 2] and 1.5e-7
    relative elsewhere, for normal positive x. Zero, denormal, negative, infinite and NaN
    arguments give finite nonsense, never a trap: callers floor their arguments (levels at 1e-30,
    gains at 1e-6). Pure functions: any thread.
*/
namespace sorbel
{
inline float expApprox (float x) noexcept
{
    x = x < -87.3f ? -87.3f : (x > 88.0f ? 88.0f : x);
    const auto scaled = x * 1.44269504088896341f;
    const auto n = static_cast<int> (scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
    const auto fn = static_cast<float> (n);
    auto r = x - fn * 0.693359375f;
    r = r - fn * -2.12194440e-4f;

    const auto z = r * r;
    auto p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const auto y = p * z + r + 1.0f;

    const auto bits = static_cast<std::uint32_t> (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return y * scale;
}

inline float logApprox (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    auto e = static_cast<int> ((bits >> 23) & 0xffu) - 126;
    bits = (bits & 0x007fffffu) | 0x3f000000u;  // mantissa in [0.5, 1)
    float m;
    std::memcpy (&m, &bits, sizeof (m));

    if (m < 0.707106781186547524f)
    {
        e -= 1;
        m = m + m - 1.0f;
    }
    else
    {
        m = m - 1.0f;
    }

    const auto fe = static_cast<float> (e);
    const auto z = m * m;
    auto p = 7.0376836292e-2f;
    p = p * m - 1.1514610310e-1f;
    p = p * m + 1.1676998740e-1f;
    p = p * m - 1.2420140846e-1f;
    p = p * m + 1.4249322787e-1f;
    p = p * m - 1.6668057665e-1f;
    p = p * m + 2.0000714765e-1f;
    p = p * m - 2.4999993993e-1f;
    p = p * m + 3.3333331174e-1f;
    auto y = p * m * z;
    y += fe * -2.12194440e-4f;
    y += -0.5f * z;
    return m + y + fe * 0.693359375f;
}

/** 20 log10 (gain), for gain > 0 as logApprox takes it. */
inline float gainToDbApprox (float gain) noexcept { return 8.68588963806503655f * logApprox (gain); }

/** 10^(db / 20), for db within [-750, 760] as expApprox takes it; the rounding of db ln10/20 to
    float adds up to 6e-8 |db ln10/20| relative, as it does in powf (10, db / 20). */
inline float dbToGainApprox (float db) noexcept { return expApprox (db * 0.115129254649702284f); }

/** tanh within 1.5e-7 absolute (and exactly odd): the exponential's form away from zero, the
    argument itself below 4e-4 (where tanh x - x is under 2.2e-11). */
inline float tanhApprox (float x) noexcept
{
    const auto ax = std::abs (x);
    if (ax < 4.0e-4f)
        return x;
    const auto t = ax > 9.0f ? 1.0f : 1.0f - 2.0f / (expApprox (2.0f * ax) + 1.0f);
    return std::copysign (t, x);
}
} // namespace sorbel
