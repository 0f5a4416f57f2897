#include "ui/raster/PositionTrailPixels.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// The pixel of a lit cell whose value against the row's peak is `v`, cell by cell.
juce::PixelARGB litCellPixel (float v, juce::Colour low, juce::Colour high) noexcept
{
    const float a = std::clamp (0.88f * std::pow (v, 0.4f), 0.0f, 0.88f);
    const auto col = low.interpolatedWith (high, std::pow (v, 2.2f));
    juce::PixelARGB pixel;
    pixel.setARGB (static_cast<juce::uint8> (juce::roundToInt (a * 255.0f)), static_cast<juce::uint8> (col.getRed() * a),
                   static_cast<juce::uint8> (col.getGreen() * a), static_cast<juce::uint8> (col.getBlue() * a));
    return pixel;
}

// low.interpolatedWith (high, p) depends on p only through its class: p <= 0, p >= 1, or else
// roundToInt (p * 255).
int stepOfPower (float v) noexcept
{
    const float p = std::pow (v, 2.2f);
    return p <= 0.0f ? 257 : p >= 1.0f ? 256 : juce::roundToInt (p * 255.0f);
}

/*  The pixels of lit cells, 0.012 < v <= 1, for one pair of tones, as runs of the values' bit
    patterns (positive floats: in the order of their values) that give one pixel each.

    Why runs: along the patterns the colour's class rises (the 2.2 power rises with v), and while it
    holds, the colour holds and each byte of the pixel rises or holds (the opacity and its products
    with the colour's channels grow with the 0.4 power; the library's powf rises with v over these
    values, which the tests check on every one of them). So two patterns that give the same class
    and the same pixel give them to every pattern between: the runs are found by halving, about
    ten thousand powers, where every pattern would be 54 million. There are about 500 runs; each
    bucket of 2^14 patterns keeps the run at its start, and a lookup steps over the few run starts
    a bucket holds.
*/
class LitCellPixels
{
public:
    LitCellPixels (juce::Colour lowTone, juce::Colour highTone) : low (lowTone), high (highTone)
    {
        const Key first = keyOf (lowest), last = keyOf (highest);
        runStart.push_back (lowest);
        runPixel.push_back (first.pixel);
        split (lowest, first, highest, last);
        runStart.push_back (static_cast<std::uint32_t> (std::numeric_limits<std::int32_t>::max())); // past every pattern

        bucketRun.resize (((highest - lowest) >> bucketShift) + 1);
        std::uint32_t k = 0;
        for (size_t i = 0; i < bucketRun.size(); ++i)
        {
            const auto start = lowest + (static_cast<std::uint32_t> (i) << bucketShift);
            while (start >= runStart[k + 1])
                ++k;
            bucketRun[i] = k;
        }
        // The most run starts a bucket holds past its own start: the steps a lookup can take.
        for (size_t i = 0; i < bucketRun.size(); ++i)
        {
            const auto next = i + 1 < bucketRun.size() ? bucketRun[i + 1] + 1 : static_cast<std::uint32_t> (runPixel.size());
            mostSteps = std::max (mostSteps, static_cast<int> (next - bucketRun[i]) - 1);
        }
    }

    bool isFor (juce::Colour lowTone, juce::Colour highTone) const noexcept { return low == lowTone && high == highTone; }

    // The pixel for `v` (0.012 < v <= 1 as bits, else cell by cell).
    juce::uint32 pixelOf (float v) const noexcept
    {
        const auto b = bitsOf (v);
        if (b < lowest || b > highest)
            return litCellPixel (v, low, high).getNativeARGB();
        auto k = static_cast<size_t> (bucketRun[(b - lowest) >> bucketShift]);
        while (b >= runStart[k + 1])
            ++k;
        return runPixel[k];
    }

#if defined(__x86_64__) || defined(__i386__)
    // Eight cells' pixels from their values against the row's peak (none a NaN): the same runs,
    // looked up side by side, each lane stepping `mostSteps` times (two or three) over the run
    // starts its bucket holds (a lane past its run stays), faint cells zero.
    __attribute__ ((target ("avx2"))) __m256i pixelsOf (__m256 quotients) const noexcept
    {
        const auto v = _mm256_min_ps (_mm256_max_ps (quotients, _mm256_setzero_ps()), _mm256_set1_ps (1.0f));
        const auto lit = _mm256_castps_si256 (_mm256_cmp_ps (v, _mm256_set1_ps (0.012f), _CMP_GT_OQ));
        // Most of a row is faint: eight faint cells need no look-up.
        if (_mm256_testz_si256 (lit, lit) != 0)
            return lit;
        // A faint lane looks up the first bucket, and its pixel is dropped.
        const auto offset = _mm256_and_si256 (_mm256_sub_epi32 (_mm256_castps_si256 (v), _mm256_set1_epi32 (static_cast<int> (lowest))), lit);
        auto k = _mm256_i32gather_epi32 (reinterpret_cast<const int*> (bucketRun.data()), _mm256_srli_epi32 (offset, bucketShift), 4);
        // Every pattern compared, and the end mark, lies below 2^31: compared as signed words.
        const auto* starts = reinterpret_cast<const int*> (runStart.data()) + 1;
        const auto bits = _mm256_add_epi32 (offset, _mm256_set1_epi32 (static_cast<int> (lowest)));
        for (int step = 0; step < mostSteps; ++step)
        {
            const auto next = _mm256_i32gather_epi32 (starts, k, 4);
            k = _mm256_sub_epi32 (k, _mm256_or_si256 (_mm256_cmpgt_epi32 (bits, next), _mm256_cmpeq_epi32 (bits, next)));
        }
        return _mm256_and_si256 (_mm256_i32gather_epi32 (reinterpret_cast<const int*> (runPixel.data()), k, 4), lit);
    }
#endif

private:
    static constexpr int bucketShift = 14;
    const std::uint32_t lowest = bitsOf (0.012f) + 1, highest = bitsOf (1.0f);
    juce::Colour low, high;
    std::vector<std::uint32_t> runStart, runPixel; // runStart ends with a pattern past every value
    std::vector<std::uint32_t> bucketRun;
    int mostSteps = 0;

    struct Key
    {
        int step;
        juce::uint32 pixel;
        bool operator== (const Key& other) const noexcept { return step == other.step && pixel == other.pixel; }
    };

    static float valueOf (std::uint32_t b) noexcept
    {
        float v;
        std::memcpy (&v, &b, sizeof v);
        return v;
    }

    Key keyOf (std::uint32_t b) const noexcept
    {
        const float v = valueOf (b);
        return { stepOfPower (v), litCellPixel (v, low, high).getNativeARGB() };
    }

    // Appends the runs that begin after `from` up to `to` (the run holding `from` is already there).
    void split (std::uint32_t from, Key fromKey, std::uint32_t to, Key toKey)
    {
        if (fromKey == toKey)
            return;
        if (to - from == 1)
        {
            if (toKey.pixel != runPixel.back())
            {
                runStart.push_back (to);
                runPixel.push_back (toKey.pixel);
            }
            return;
        }
        const auto middle = from + (to - from) / 2;
        const auto middleKey = keyOf (middle);
        split (from, fromKey, middle, middleKey);
        split (middle, middleKey, to, toKey);
    }
};

#if defined(__x86_64__) || defined(__i386__)
// The row's cells eight at a time, each the quotient the cell-by-cell pass takes; a group with a
// NaN goes cell by cell. Returns the first cell not written.
template <typename CellByCell>
__attribute__ ((target ("avx2"))) int fillLitRowAvx2 (const float* values, int count, float peak, const LitCellPixels& lit,
                                                      juce::PixelARGB* line, const CellByCell& cellAt) noexcept
{
    const auto divisor = _mm256_set1_ps (peak);
    int c = 0;
    for (; c + 8 <= count; c += 8)
    {
        const auto q = _mm256_div_ps (_mm256_loadu_ps (values + c), divisor);
        if (_mm256_movemask_ps (_mm256_cmp_ps (q, q, _CMP_UNORD_Q)) != 0)
        {
            for (int k = c; k < c + 8; ++k)
                cellAt (k);
            continue;
        }
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (line + c), lit.pixelsOf (q));
    }
    return c;
}
#endif
} // namespace

void fillPositionTrailRow (const float* values, int count, juce::Colour low, juce::Colour high, juce::PixelARGB* line) noexcept
{
    if (count <= 0)
        return;
    const float peak = peakOf (values, count);
    if (peak < 0.02f)
    {
        std::memset (static_cast<void*> (line), 0, sizeof (juce::PixelARGB) * static_cast<size_t> (count));
        return;
    }

    // The runs of the last two pairs of tones met on this thread (a view's rows share theirs; two
    // views in different skins drawn on one thread keep one each).
    thread_local std::array<std::unique_ptr<LitCellPixels>, 2> made;
    if (made[0] == nullptr || ! made[0]->isFor (low, high))
    {
        std::swap (made[0], made[1]);
        if (made[0] == nullptr || ! made[0]->isFor (low, high))
            made[0] = std::make_unique<LitCellPixels> (low, high);
    }
    const auto& lit = *made[0];

    const auto cellAt = [&] (int c) {
        const float v = std::clamp (values[c] / peak, 0.0f, 1.0f);
        const juce::uint32 word = v <= 0.012f ? 0u : lit.pixelOf (v);
        std::memcpy (static_cast<void*> (line + c), &word, sizeof word);
    };

    int c = 0;
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = sorbel::processorHasAvx2();
    if (avx2)
        c = fillLitRowAvx2 (values, count, peak, lit, line, cellAt);
#endif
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
