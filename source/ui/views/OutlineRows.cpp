#include "ui/views/OutlineRows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sorbel
{
namespace
{
// A recorded row's group of four pixels, unless it blends nothing; one that would reach past the
// layer's last pixel ends on it instead, with zeros before the row's pixels.
inline void addGroup (std::vector<ScatterLayer::BlendGroup>& groups, ScatterLayer::BlendGroup group, std::uint32_t lastPixel)
{
    if ((group.multipliers[0] | group.multipliers[1] | group.multipliers[2] | group.multipliers[3]) == 0)
        return;
    if (group.pixel + 3 > lastPixel)
    {
        const auto shift = group.pixel + 3 - lastPixel;
        for (std::uint32_t i = 4; i-- > 0;)
            group.multipliers[i] = i >= shift ? group.multipliers[i - shift] : std::uint16_t { 0 };
        group.pixel -= shift;
    }
    groups.push_back (group);
}

// An outline's rows as blend groups, one row at a time: a row's multipliers are worked out from its
// first pixel on the layer to its last, then three zeros; its groups run from the first covered
// pixel to the last, in fours. `levels` holds a row's multipliers.
void recordRows (float* buffer, const std::pair<int, int>* spans, int rows, int column, const OutlineRowPlace& place, std::uint16_t* levels,
                 std::vector<ScatterLayer::BlendGroup>& groups)
{
    const int x0 = place.x0, width = place.width;
    forEachOutlineRow (buffer, spans, rows, column, place.y0, place.height, [&] (OutlineCells row, std::pair<int, int> span, int py) {
        float sum = 0.0f;
        const int from = std::max (span.first, -x0), to = std::min (span.second, width - 1 - x0);
        int x = span.first;
        for (; x < from && x <= span.second; ++x)
        {
            sum += row[x];
            row[x] = 0.0f;
        }
        if (from <= to)
        {
            int firstCovered = -1, lastCovered = -1;
            for (; x <= to; ++x)
            {
                sum += row[x];
                row[x] = 0.0f;
                const int level = windingLevel (sum);
                const int k = x - from;
                levels[k] = static_cast<std::uint16_t> (level >= 255 ? 256 : std::max (level, 0));
                if (level > 0)
                {
                    if (firstCovered < 0)
                        firstCovered = k;
                    lastCovered = k;
                }
            }
            const int written = to - from + 1;
            levels[written] = levels[written + 1] = levels[written + 2] = 0;
            const auto rowStart = static_cast<std::uint32_t> (py * place.pixelsPerLine + x0 + from);
            for (int k = firstCovered; k >= 0 && k <= lastCovered; k += 4)
            {
                ScatterLayer::BlendGroup group;
                group.pixel = rowStart + static_cast<std::uint32_t> (k);
                std::memcpy (group.multipliers, levels + k, sizeof (group.multipliers));
                addGroup (groups, group, place.lastPixel);
            }
        }
        for (; x <= span.second; ++x)
            row[x] = 0.0f;
    });
}

#if defined(__x86_64__) || defined(__i386__)
// recordRows for eight rows at a time (`rows` a multiple of eight, the buffer's column as long): each
// lane one row's running sum along the columns the eight rows' spans reach together. Outside its
// own span a row's cells are zero, which leave its sum as it is; a level counts only in the row's
// columns on the layer (zero elsewhere, as a row one at a time leaves it), and each lane notes its
// row's first and last covered column. The same sums, levels and groups in the same order.
// `levels` holds eight rows' multipliers, column after column, for the buffer's columns and three more.
__attribute__ ((target ("avx2"))) void recordRowsAvx2 (float* buffer, const std::pair<int, int>* spans, int rows, int column,
                                                       const OutlineRowPlace& place, std::int32_t* levels,
                                                       std::vector<ScatterLayer::BlendGroup>& groups)
{
    const auto one = _mm256_set1_ps (1.0f), steps = _mm256_set1_ps (256.0f);
    const auto magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const auto none = _mm256_setzero_si256(), whole = _mm256_set1_epi32 (256), nearlyWhole = _mm256_set1_epi32 (254);
    const auto noFirst = _mm256_set1_epi32 (std::numeric_limits<int>::max()), noLast = _mm256_set1_epi32 (-1);
    for (int y = 0; y < rows; y += 8)
    {
        alignas (32) int from[8], to[8];
        int lo = std::numeric_limits<int>::max(), hi = -1;
        for (int r = 0; r < 8; ++r)
        {
            const auto span = spans[y + r];
            lo = std::min (lo, span.first);
            hi = std::max (hi, span.second);
            const int py = place.y0 + y + r;
            const bool onLayer = py >= 0 && py < place.height;
            from[r] = onLayer ? std::max (span.first, -place.x0) : std::numeric_limits<int>::max();
            to[r] = onLayer ? std::min (span.second, place.width - 1 - place.x0) : std::numeric_limits<int>::min();
        }
        if (lo > hi)
            continue;
        const auto first = _mm256_load_si256 (reinterpret_cast<const __m256i*> (from));
        const auto last = _mm256_load_si256 (reinterpret_cast<const __m256i*> (to));
        auto sum = _mm256_setzero_ps();
        auto firstCovered = noFirst, lastCovered = noLast;
        auto* out = levels;
        for (int x = lo; x <= hi; ++x, out += 8)
        {
            auto* const cells = buffer + static_cast<size_t> (x) * static_cast<size_t> (column) + static_cast<size_t> (y);
            sum = _mm256_add_ps (sum, _mm256_loadu_ps (cells));
            _mm256_storeu_ps (cells, _mm256_setzero_ps());
            const auto level = _mm256_cvttps_epi32 (_mm256_mul_ps (_mm256_min_ps (one, _mm256_and_ps (sum, magnitude)), steps));
            const auto at = _mm256_set1_epi32 (x);
            const auto off = _mm256_or_si256 (_mm256_cmpgt_epi32 (first, at), _mm256_cmpgt_epi32 (at, last));
            const auto m = _mm256_andnot_si256 (off, _mm256_blendv_epi8 (_mm256_max_epi32 (level, none), whole, _mm256_cmpgt_epi32 (level, nearlyWhole)));
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out), m);
            const auto covered = _mm256_cmpgt_epi32 (m, none);
            firstCovered = _mm256_min_epi32 (firstCovered, _mm256_blendv_epi8 (noFirst, at, covered));
            lastCovered = _mm256_max_epi32 (lastCovered, _mm256_blendv_epi8 (noLast, at, covered));
        }
        for (int k = 0; k < 3; ++k)
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + 8 * k), none);
        alignas (32) int firsts[8], lasts[8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (firsts), firstCovered);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (lasts), lastCovered);
        for (int r = 0; r < 8; ++r)
        {
            if (firsts[r] > lasts[r])
                continue;
            const auto rowStart = static_cast<std::uint32_t> ((place.y0 + y + r) * place.pixelsPerLine + place.x0);
            for (int k = firsts[r]; k <= lasts[r]; k += 4)
            {
                const auto* m = levels + 8 * (k - lo) + r;
                ScatterLayer::BlendGroup group;
                group.pixel = rowStart + static_cast<std::uint32_t> (k);
                for (int i = 0; i < 4; ++i)
                    group.multipliers[i] = static_cast<std::uint16_t> (m[8 * i]);
                addGroup (groups, group, place.lastPixel);
            }
        }
    }
}
#endif
} // namespace

void recordOutlineRows (float* buffer, const std::pair<int, int>* spans, int rows, int column, int cellsPerRow, const OutlineRowPlace& place,
                        std::vector<std::int32_t>& levels, std::vector<ScatterLayer::BlendGroup>& groups, Encoding widest)
{
    const auto levelCount = 8 * (static_cast<size_t> (cellsPerRow) + 4); // a span from the column before the first
    if (levels.size() < levelCount)
        levels.resize (levelCount);
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = processorHasAvx2();
    if (avx2 && widest != Encoding::sse2)
    {
        recordRowsAvx2 (buffer, spans, column, column, place, levels.data(), groups);
        return;
    }
#endif
    recordRows (buffer, spans, rows, column, place, reinterpret_cast<std::uint16_t*> (levels.data()), groups);
}
} // namespace sorbel
