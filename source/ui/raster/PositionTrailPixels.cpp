#include "ui/raster/PositionTrailPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorbel
{
namespace
{
// The row's largest value. Four at a time where no value is a NaN (the largest is then the same
// whichever way it is sought); with a NaN as std::max_element finds it.
float peakOf (const float* values, int count) noexcept
{
#if defined(__SSE2__)
    if (count >= 4)
    {
        auto largest = _mm_loadu_ps (values);
        auto nan = _mm_cmpunord_ps (largest, largest);
        int c = 4;
        for (; c + 4 <= count; c += 4)
        {
            const auto v = _mm_loadu_ps (values + c);
            largest = _mm_max_ps (largest, v);
            nan = _mm_or_ps (nan, _mm_cmpunord_ps (v, v));
        }
        if (_mm_movemask_ps (nan) == 0)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, largest);
            float peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
            bool tailNan = false;
            for (; c < count; ++c)
            {
                tailNan = tailNan || std::isnan (values[c]);
                peak = std::max (peak, values[c]);
            }
            if (! tailNan)
                return peak;
        }
    }
#endif
    return *std::max_element (values, values + count);
}

// low.interpolatedWith (high, p) depends on p only through its class: p <= 0, p >= 1, or else
// roundToInt (p * 255). The colours of the classes met so far, for the tones of the last row (per
// thread: the rows of one picture share their tones).
struct ToneColours
{
    juce::Colour low, high;
    bool valid = false;
    std::array<juce::Colour, 258> colour;
    std::array<bool, 258> known {};

    juce::Colour between (juce::Colour from, juce::Colour to, float p) noexcept
    {
        if (! valid || from != low || to != high)
        {
            low = from;
            high = to;
            valid = true;
            known.fill (false);
        }
        const int rounded = p <= 0.0f ? 257 : p >= 1.0f ? 256 : juce::roundToInt (p * 255.0f);
        if (rounded < 0 || rounded > 257)
            return low.interpolatedWith (high, p);
        const auto k = static_cast<size_t> (rounded);
        if (! known[k])
        {
            colour[k] = low.interpolatedWith (high, p);
            known[k] = true;
        }
        return colour[k];
    }
};
} // namespace

void fillPositionTrailRow (const float* values, int count, juce::Colour low, juce::Colour high, juce::PixelARGB* line) noexcept
{
    if (count <= 0)
        return;
    const float peak = peakOf (values, count);
    thread_local ToneColours tones;
    if (peak < 0.02f)
    {
        std::memset (static_cast<void*> (line), 0, sizeof (juce::PixelARGB) * static_cast<size_t> (count));
        return;
    }

    const auto cellAt = [&] (int c) {
        const float v = std::clamp (values[c] / peak, 0.0f, 1.0f);
        if (v <= 0.012f)
        {
            line[c].setARGB (0, 0, 0, 0);
            return;
        }
        const float a = std::clamp (0.88f * std::pow (v, 0.4f), 0.0f, 0.88f);
        const auto col = tones.between (low, high, std::pow (v, 2.2f));
        line[c].setARGB (static_cast<juce::uint8> (juce::roundToInt (a * 255.0f)), static_cast<juce::uint8> (col.getRed() * a),
                         static_cast<juce::uint8> (col.getGreen() * a), static_cast<juce::uint8> (col.getBlue() * a));
    };

    int c = 0;
#if defined(__SSE2__)
    // The same quotients four at a time: a cell is faint exactly when its unclamped quotient is at
    // most the threshold (a NaN is neither, as in the clamped test).
    const auto divisor = _mm_set1_ps (peak), faint = _mm_set1_ps (0.012f);
    for (; c + 4 <= count; c += 4)
    {
        if (_mm_movemask_ps (_mm_cmple_ps (_mm_div_ps (_mm_loadu_ps (values + c), divisor), faint)) == 0xf)
            std::memset (static_cast<void*> (line + c), 0, 4 * sizeof (juce::PixelARGB));
        else
            for (int k = c; k < c + 4; ++k)
                cellAt (k);
    }
#endif
    for (; c < count; ++c)
        cellAt (c);
}
} // namespace sorbel
