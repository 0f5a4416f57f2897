#include "ui/raster/PositionTrailPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

std::uint32_t bitsOf (float v) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// low.interpolatedWith (high, p) depends on p only through its class: p <= 0, p >= 1, or else
// roundToInt (p * 255).
int stepOfPower (float v) noexcept
{
    const float p = std::pow (v, 2.2f);
    return p <= 0.0f ? 257 : p >= 1.0f ? 256 : juce::roundToInt (p * 255.0f);
}

// The classes of v^2.2 over the values of lit cells, 0.012 < v <= 1, whose bit patterns are in the
// order of their values (positive floats): the power rises with v, so each class from 0 to 256
// holds one run of patterns. firstOf[k] is the first pattern of class k or above (past the last
// pattern where no value reaches it); each bucket of 2^14 patterns keeps the class at its start,
// and no bucket holds more than a few class changes.
struct ToneSteps
{
    static constexpr int bucketShift = 14;
    std::uint32_t lowest, highest;
    std::array<std::uint32_t, 258> firstOf {};
    std::vector<std::uint16_t> bucketStep;

    ToneSteps() : lowest (bitsOf (0.012f) + 1), highest (bitsOf (1.0f))
    {
        const auto valueOf = [] (std::uint32_t b) {
            float v;
            std::memcpy (&v, &b, sizeof v);
            return v;
        };
        firstOf[0] = lowest;
        for (size_t k = 1; k <= 256; ++k)
        {
            std::uint32_t from = firstOf[k - 1], to = highest + 1; // the first pattern of class k or above lies in [from, to]
            while (from < to)
            {
                const auto middle = from + (to - from) / 2;
                if (stepOfPower (valueOf (middle)) >= static_cast<int> (k))
                    to = middle;
                else
                    from = middle + 1;
            }
            firstOf[k] = from;
        }
        firstOf[257] = std::numeric_limits<std::uint32_t>::max();
        bucketStep.resize (((highest - lowest) >> bucketShift) + 1);
        std::uint16_t k = 0;
        for (size_t i = 0; i < bucketStep.size(); ++i)
        {
            const auto start = lowest + (static_cast<std::uint32_t> (i) << bucketShift);
            while (start >= firstOf[static_cast<size_t> (k) + 1])
                ++k;
            bucketStep[i] = k;
        }
    }

    int step (float v) const noexcept
    {
        const auto b = bitsOf (v);
        if (b < lowest || b > highest)
            return stepOfPower (v);
        auto k = static_cast<size_t> (bucketStep[(b - lowest) >> bucketShift]);
        while (b >= firstOf[k + 1])
            ++k;
        return static_cast<int> (k);
    }
};

const ToneSteps& toneSteps() noexcept
{
    static const ToneSteps steps;
    return steps;
}

// The colours of the classes met so far, for the tones of the last row (per thread: the rows of
// one picture share their tones).
struct ToneColours
{
    juce::Colour low, high;
    bool valid = false;
    std::array<juce::Colour, 258> colour;
    std::array<bool, 258> known {};

    // low.interpolatedWith (high, v^2.2)
    juce::Colour between (juce::Colour from, juce::Colour to, float v) noexcept
    {
        if (! valid || from != low || to != high)
        {
            low = from;
            high = to;
            valid = true;
            known.fill (false);
        }
        const int rounded = toneSteps().step (v);
        if (rounded < 0 || rounded > 257)
            return low.interpolatedWith (high, std::pow (v, 2.2f));
        const auto k = static_cast<size_t> (rounded);
        if (! known[k])
        {
            colour[k] = low.interpolatedWith (high, std::pow (v, 2.2f));
            known[k] = true;
        }
        return colour[k];
    }
};
} // namespace

int positionTrailToneStep (float v) noexcept
{
    return toneSteps().step (v);
}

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
        const auto col = tones.between (low, high, v);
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
