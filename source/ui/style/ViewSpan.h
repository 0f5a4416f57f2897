#pragma once

// A view's range [lo, hi] after a box zoom: widened about its centre to at least minSpan, then
// shifted (not shrunk) to lie within [limitLo, limitHi]. Used on log-frequency axes.
namespace sorbel
{
inline void fitViewSpan (float& lo, float& hi, float minSpan, float limitLo, float limitHi) noexcept
{
    if (hi - lo < minSpan)
    {
        const auto centre = 0.5f * (lo + hi);
        lo = centre - minSpan / 2.0f;
        hi = centre + minSpan / 2.0f;
    }
    if (lo < limitLo)
    {
        hi += limitLo - lo;
        lo = limitLo;
    }
    if (hi > limitHi)
    {
        lo -= hi - limitHi;
        hi = limitHi;
    }
}
} // namespace sorbel
