#include "ui/raster/PositionTrailPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorbel
{
void fillPositionTrailRow (const float* values, int count, juce::Colour low, juce::Colour high, juce::PixelARGB* line) noexcept
{
    if (count <= 0)
        return;
    const float peak = *std::max_element (values, values + count);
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
        const auto col = low.interpolatedWith (high, std::pow (v, 2.2f));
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
