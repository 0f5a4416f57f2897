#include "ui/views/ImageAnalysis.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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
constexpr double lowestHz = 5.0;
constexpr double frequencySpan = 9600.0; // 48 kHz / 5 Hz

template <typename T>
T clampTo (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

size_t cell (int row, int column) noexcept
{
    return static_cast<size_t> (row) * ImageAnalysis::numColumns + static_cast<size_t> (column);
}

#if defined(__x86_64__) || defined(__i386__)
// The sums and column moments of four consecutive map rows, each row in its own lane, adding
// column by column from `first` to `last` as one row alone adds (a product, then a sum; no fused
// multiply-add). A row's cells outside its own columns are zero and add nothing. Four columns of
// the four rows are read at once and turned so that each column is one vector; the column number
// is counted up in doubles (exact).
__attribute__ ((target ("avx"))) void sumFourRows (const float* rows, int first, int last, double* sums, double* moments) noexcept
{
    const float* r0 = rows;
    const float* r1 = rows + ImageAnalysis::numColumns;
    const float* r2 = rows + 2 * ImageAnalysis::numColumns;
    const float* r3 = rows + 3 * ImageAnalysis::numColumns;
    auto s = _mm256_setzero_pd(), m = _mm256_setzero_pd();
    int col = first;
    auto index = _mm256_set1_pd (static_cast<double> (col));
    const auto one = _mm256_set1_pd (1.0);
    for (; col + 4 <= last + 1; col += 4)
    {
        __m128 c[4] = { _mm_loadu_ps (r0 + col), _mm_loadu_ps (r1 + col), _mm_loadu_ps (r2 + col), _mm_loadu_ps (r3 + col) };
        _MM_TRANSPOSE4_PS (c[0], c[1], c[2], c[3]);
        for (const auto column : c)
        {
            const auto v = _mm256_cvtps_pd (column);
            s = _mm256_add_pd (s, v);
            m = _mm256_add_pd (m, _mm256_mul_pd (index, v));
            index = _mm256_add_pd (index, one);
        }
    }
    for (; col <= last; ++col)
    {
        const auto v = _mm256_cvtps_pd (_mm_setr_ps (r0[col], r1[col], r2[col], r3[col]));
        s = _mm256_add_pd (s, v);
        m = _mm256_add_pd (m, _mm256_mul_pd (_mm256_set1_pd (static_cast<double> (col)), v));
    }
    _mm256_storeu_pd (sums, s);
    _mm256_storeu_pd (moments, m);
}
#endif

// One bin's kernel and edges added to its row cell by cell: cells first..last take mainScale times
// the kernel q centred on c0, and with `edges` set, the first and last cells up to kernel 1's half
// width take edgeScale times its centre and right half after it (a product, then a sum, per cell).
void addBinCellByCell (float* row, int q, int c0, int first, int last, float mainScale, bool edges, float edgeScale) noexcept
{
    const auto& kernels = ImageAnalysis::positionKernels();
    constexpr int half = ImageAnalysis::maxKernelHalfWidth;
    const auto& taps = kernels.taps[static_cast<size_t> (q)];
    for (int col = first; col <= last; ++col)
        row[col] += mainScale * taps[static_cast<size_t> (col - c0 + half)];
    if (! edges)
        return;
    for (int i = 0; i <= kernels.halfWidth[1]; ++i)
    {
        const float e = edgeScale * kernels.taps[1][static_cast<size_t> (i + half)];
        row[i] += e;
        row[ImageAnalysis::numColumns - 1 - i] += e;
    }
}

#if defined(__x86_64__) || defined(__i386__)
/*  The kernels as the vector placement reads them, eight cells at a time: each kernel's taps with
    eight zeros on either side, and the edge kernel (kernel 1's centre tap and right half) laid on
    the first and on the last edgeCells columns of a row, zero past its half width. A vector that
    reaches past a bin's own columns adds exact zeros there. Built once per process on first use.
*/
struct PaddedKernels
{
    static constexpr int pad = 8;
    static constexpr int edgeLimit = ImageAnalysis::maxKernelHalfWidth + 8;
    std::array<std::array<float, 2 * ImageAnalysis::maxKernelHalfWidth + 1 + 2 * pad>, ImageAnalysis::numPositionKernels> taps {};
    std::array<float, edgeLimit> leftEdge {}, rightEdge {}; // columns 0.. and numColumns - edgeCells..
    int edgeCells = 0;                                       // a whole number of eights
};

const PaddedKernels& paddedKernels() noexcept
{
    static const auto table = [] {
        const auto& kernels = ImageAnalysis::positionKernels();
        PaddedKernels padded;
        for (size_t q = 0; q < padded.taps.size(); ++q)
            std::copy (kernels.taps[q].begin(), kernels.taps[q].end(), padded.taps[q].begin() + PaddedKernels::pad);
        const int edgeHalf = kernels.halfWidth[1];
        padded.edgeCells = (edgeHalf / 8 + 1) * 8;
        for (int i = 0; i <= edgeHalf; ++i)
        {
            const float tap = kernels.taps[1][static_cast<size_t> (i + ImageAnalysis::maxKernelHalfWidth)];
            padded.leftEdge[static_cast<size_t> (i)] = tap;
            padded.rightEdge[static_cast<size_t> (padded.edgeCells - 1 - i)] = tap;
        }
        return padded;
    }();
    return table;
}

// One bin's kernel and edges added to its row, eight cells at a time: cells first..last take
// mainScale times the kernel centred on c0, and with edgeScale set, the first and last edgeCells
// cells take edgeScale times the edge kernel after it, each a product then a sum as cell by cell.
// The eights lie on the row's own grid of eights (a row is a whole number of them), so none runs
// past the row's end. A cell of them outside first..last takes an exact zero (both scales finite
// and not negative), which changes no cell.
__attribute__ ((target ("avx"))) void addBinAvx (float* row, const PaddedKernels& padded, int q, int c0, int first, int last, float mainScale,
                                                  bool edges, float edgeScale) noexcept
{
    static_assert (ImageAnalysis::numColumns % 8 == 0, "a row is a whole number of eights");
    const int start = first & ~7, end = (last | 7) + 1;
    const float* taps = padded.taps[static_cast<size_t> (q)].data() + PaddedKernels::pad + ImageAnalysis::maxKernelHalfWidth - c0;
    const auto s = _mm256_set1_ps (mainScale);
    for (int col = start; col < end; col += 8)
        _mm256_storeu_ps (row + col, _mm256_add_ps (_mm256_loadu_ps (row + col), _mm256_mul_ps (s, _mm256_loadu_ps (taps + col))));
    if (! edges)
        return;
    const auto e = _mm256_set1_ps (edgeScale);
    float* right = row + ImageAnalysis::numColumns - padded.edgeCells;
    for (int i = 0; i < padded.edgeCells; i += 8)
    {
        _mm256_storeu_ps (row + i, _mm256_add_ps (_mm256_loadu_ps (row + i), _mm256_mul_ps (e, _mm256_loadu_ps (padded.leftEdge.data() + i))));
        _mm256_storeu_ps (right + i,
                          _mm256_add_ps (_mm256_loadu_ps (right + i), _mm256_mul_ps (e, _mm256_loadu_ps (padded.rightEdge.data() + i))));
    }
}
#endif

// What the bins' pass leaves for the spread: per map row, its bins' summed power and side power
// and the columns they reached (none while first > last).
struct RowBins
{
    std::array<double, ImageAnalysis::numRows> power {}, side {};
    std::array<int, ImageAnalysis::numRows> first, last;
};

// The audible bins of one map row, from..to-1, added to its bins `row` (all zero outside the
// columns `rows` holds for it): each its kernel, scaled to its power outside its anti-phase share
// over the kernel's taps inside the map, and that share at both edges. `Add` places a bin whose
// scales are finite; any other goes cell by cell.
template <class Add>
[[gnu::always_inline]] inline void placeBins (const ImageAnalysis::BinTerms& t, int from, int to, int r0, float* row, RowBins& rows,
                                              const Add& add) noexcept
{
    const auto& kernels = ImageAnalysis::positionKernels();
    constexpr int columns = ImageAnalysis::numColumns;
    const auto ri0 = static_cast<size_t> (r0);
    double power = 0.0, side = 0.0;
    int first = rows.first[ri0], last = rows.last[ri0];
    for (int k = from; k < to; ++k)
    {
        const auto ki = static_cast<size_t> (k);
        const double p = t.power[ki];
        if (! (p > 1e-12))
            continue;
        const int q = t.kernel[ki], c0 = t.column[ki];
        const int h = kernels.halfWidth[static_cast<size_t> (q)];
        const int binFirst = std::max (c0 - h, 0), binLast = std::min (c0 + h, columns - 1);
        power += p;
        side += p * t.sideShare[ki];
        const float mainScale = t.kernelScale[ki];
        const bool edges = t.antiPhase[ki] > 0.002;
        const float edgeScale = edges ? t.edgeScale[ki] : 0.0f;
        first = std::min (first, edges ? 0 : binFirst);
        last = std::max (last, edges ? columns - 1 : binLast);
        if (std::isfinite (mainScale) && std::isfinite (edgeScale))
            add (row, q, c0, binFirst, binLast, mainScale, edges, edgeScale);
        else
            addBinCellByCell (row, q, c0, binFirst, binLast, mainScale, edges, edgeScale);
    }
    rows.power[ri0] = power;
    rows.side[ri0] = side;
    rows.first[ri0] = first;
    rows.last[ri0] = last;
}

void placeBinsCellByCell (const ImageAnalysis::BinTerms& t, int from, int to, int r0, float* row, RowBins& rows) noexcept
{
    placeBins (t, from, to, r0, row, rows, addBinCellByCell);
}

#if defined(__x86_64__) || defined(__i386__)
struct AddBinAvx
{
    const PaddedKernels& padded;
    __attribute__ ((target ("avx"))) void operator() (float* row, int q, int c0, int first, int last, float mainScale, bool edges,
                                                      float edgeScale) const noexcept
    {
        addBinAvx (row, padded, q, c0, first, last, mainScale, edges, edgeScale);
    }
};

__attribute__ ((target ("avx"), flatten)) void placeBinsAvx (const ImageAnalysis::BinTerms& t, int from, int to, int r0, float* row,
                                                             RowBins& rows) noexcept
{
    placeBins (t, from, to, r0, row, rows, AddBinAvx { paddedKernels() });
}
#endif

// One map row of the spread: out[c] = the sum over the neighbours of weight * bins[c] for c in
// first..last, each cell starting from zero and adding the neighbours lowest row first (a product,
// then a sum), as adding each bin row into the map row in turn does; here a cell is summed in a
// register and stored once instead of read and written once per neighbour. Outside its own columns
// (spans[k], first and last) a neighbour's bins are exact zeros, and adding a zero changes no sum:
// a neighbour is added over the whole span, or left out of a stretch of cells that its columns
// miss. Returns the span's largest cell (every cell is a sum of non-negative terms).
float spreadRowTail (float* out, const float* const* bins, const float* weights, int count, int col, int last, float peak) noexcept
{
    for (; col <= last; ++col)
    {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum += weights[k] * bins[k][col];
        out[col] = sum;
        peak = std::max (peak, sum);
    }
    return peak;
}

#if defined(__SSE2__)
// The spread's vector steps, four cells (SSE) and eight (AVX) at a time.
struct SpreadOps4
{
    using V = __m128;
    static constexpr int width = 4;
    static V set1 (float v) noexcept { return _mm_set1_ps (v); }
    static V zero() noexcept { return _mm_setzero_ps(); }
    static V load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, V v) noexcept { _mm_storeu_ps (p, v); }
    static V mulAdd (V sum, V w, V x) noexcept { return _mm_add_ps (sum, _mm_mul_ps (w, x)); }
    static V max (V a, V b) noexcept { return _mm_max_ps (a, b); }
};

// One row's cells from `col` on, a vector of cells at a time, summed as spreadRowTail sums one;
// returns the first cell left and raises peak to the largest cell written. With the eight-cell
// steps it is inlined only into a function compiled for AVX and flattened (always inlined, at
// every optimisation level: a copy out of line would take the eight-cell vectors through the
// baseline's calling convention).
// Eight vectors of cells at a time first, each neighbour whose columns reach them added to all
// eight (its weight and its row read once for them), then a vector at a time.
template <class O>
[[gnu::always_inline]] inline int spreadLanes (float* out, const float* const* bins, const float* weights, const std::pair<int, int>* spans,
                                               int count, int col, int last, float& peak) noexcept
{
    typename O::V w[2 * ImageAnalysis::rowSpread + 1];
    for (int k = 0; k < count; ++k)
        w[k] = O::set1 (weights[k]);
    auto peaks = O::zero();
    constexpr int vectors = 8, tile = vectors * O::width;
    for (; col + tile <= last + 1; col += tile)
    {
        typename O::V sums[vectors];
        for (auto& sum : sums)
            sum = O::zero();
        for (int k = 0; k < count; ++k)
        {
            if (spans[k].first >= col + tile || spans[k].second < col)
                continue;
            const float* b = bins[k] + col;
            for (int v = 0; v < vectors; ++v)
                sums[v] = O::mulAdd (sums[v], w[k], O::load (b + v * O::width));
        }
        for (int v = 0; v < vectors; ++v)
        {
            O::store (out + col + v * O::width, sums[v]);
            peaks = O::max (peaks, sums[v]);
        }
    }
    for (; col + O::width <= last + 1; col += O::width)
    {
        auto sum = O::zero();
        for (int k = 0; k < count; ++k)
            sum = O::mulAdd (sum, w[k], O::load (bins[k] + col));
        O::store (out + col, sum);
        peaks = O::max (peaks, sum);
    }
    alignas (32) float lanes[O::width];
    O::store (lanes, peaks);
    for (const float v : lanes)
        peak = std::max (peak, v);
    return col;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define SORBEL_AVX __attribute__ ((target ("avx")))
struct SpreadOps8
{
    using V = __m256;
    static constexpr int width = 8;
    SORBEL_AVX static V set1 (float v) noexcept { return _mm256_set1_ps (v); }
    SORBEL_AVX static V zero() noexcept { return _mm256_setzero_ps(); }
    SORBEL_AVX static V load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    SORBEL_AVX static void store (float* p, V v) noexcept { _mm256_storeu_ps (p, v); }
    SORBEL_AVX static V mulAdd (V sum, V w, V x) noexcept { return _mm256_add_ps (sum, _mm256_mul_ps (w, x)); }
    SORBEL_AVX static V max (V a, V b) noexcept { return _mm256_max_ps (a, b); }
};
#undef SORBEL_AVX

__attribute__ ((target ("avx"), flatten)) float spreadRowAvx (float* out, const float* const* bins, const float* weights,
                                                              const std::pair<int, int>* spans, int count, int first, int last) noexcept
{
    float peak = 0.0f;
    const int col = spreadLanes<SpreadOps8> (out, bins, weights, spans, count, first, last, peak);
    return spreadRowTail (out, bins, weights, count, col, last, peak);
}
#endif

float spreadRow (float* out, const float* const* bins, const float* weights, const std::pair<int, int>* spans, int count, int first,
                 int last) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = sorbel::processorHasAvx();
    if (avx)
        return spreadRowAvx (out, bins, weights, spans, count, first, last);
#endif
    int col = first;
    float peak = 0.0f;
#if defined(__SSE2__)
    col = spreadLanes<SpreadOps4> (out, bins, weights, spans, count, first, last, peak);
#endif
    return spreadRowTail (out, bins, weights, count, col, last, peak);
}

// One bin's terms (ImageAnalysis::BinTerms) from the two spectra (interleaved real and imaginary
// parts), and its coherence moved a step towards the cosine of its phase difference when its
// power is above 1e-12 (the spread passes over the others).
void binTermsAt (int k, const float* left, const float* right, float* coherence, ImageAnalysis::BinTerms& t) noexcept
{
    const auto ki = static_cast<size_t> (k);
    const double lr = left[2 * ki], li = left[2 * ki + 1];
    const double rr = right[2 * ki], ri = right[2 * ki + 1];
    const double pL = lr * lr + li * li, pR = rr * rr + ri * ri, p = pL + pR;
    t.power[ki] = p;
    if (! (p > 1e-12))
        return;

    const double sr = 0.5 * (lr - rr), si = 0.5 * (li - ri), mr = 0.5 * (lr + rr), mi = 0.5 * (li + ri);
    const double s2 = sr * sr + si * si;
    const double u = s2 / (mr * mr + mi * mi + s2 + 1e-20);
    t.sideShare[ki] = u;
    t.kernel[ki] = clampTo (static_cast<int> (7.0 * u + 0.5), 0, ImageAnalysis::numPositionKernels - 1);
    t.column[ki] = clampTo (static_cast<int> ((0.5 - 0.5 * (pL - pR) / p) * 639.0 + 0.5), 0, ImageAnalysis::numColumns - 1);

    const double rho = (lr * rr + li * ri) / (std::sqrt (pL * pR) + 1e-20);
    auto& c = coherence[ki];
    c += static_cast<float> ((rho - c) * 0.12);
    const double a = clampTo ((u - 0.6) / 0.4, 0.0, 1.0) * clampTo ((-static_cast<double> (c) - 0.45) / 0.55, 0.0, 1.0);
    t.antiPhase[ki] = a;
    const auto& kernels = ImageAnalysis::positionKernels();
    const double kernelSum = kernels.insideSums[static_cast<size_t> (t.kernel[ki])][static_cast<size_t> (t.column[ki])];
    t.kernelScale[ki] = static_cast<float> (p * (1.0 - a) / std::max (kernelSum, 1e-6));
    t.edgeScale[ki] = static_cast<float> (p * 0.5 * a / std::max (kernels.edgeSum, 1e-6));
}

#if defined(__x86_64__) || defined(__i386__)
// clampTo (v, 0, 1), lane for lane (a NaN stays itself). The choices are bit operations on the
// compares' masks: GCC 12 expands _mm256_blendv_pd in code for AVX without AVX2 into a test and
// branch per lane.
[[gnu::always_inline]] inline __attribute__ ((target ("avx"))) __m256d clampToUnit (__m256d v) noexcept
{
    const auto zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
    const auto above = _mm256_cmp_pd (v, one, _CMP_GT_OQ);
    const auto upper = _mm256_or_pd (_mm256_and_pd (above, one), _mm256_andnot_pd (above, v));
    // Where v < 0 the lane is +0.0: all bits clear.
    return _mm256_andnot_pd (_mm256_cmp_pd (v, zero, _CMP_LT_OQ), upper);
}

// binTermsAt for bins 1..end-1, four bins at a time: the same operations on each lane, in the
// same order (products and sums apart, no fused multiply-add). `end` is at most numBins, a whole
// number of fours.
__attribute__ ((target ("avx"))) void binTermsAvx (int end, const float* left, const float* right, float* coherence,
                                                   ImageAnalysis::BinTerms& t) noexcept
{
    static_assert (ImageAnalysis::numBins % 4 == 0, "bins are taken in whole fours");
    const auto half = _mm256_set1_pd (0.5), tiny = _mm256_set1_pd (1e-20), audible = _mm256_set1_pd (1e-12);
    const auto firstBin = _mm256_set1_pd (1.0), endBin = _mm256_set1_pd (static_cast<double> (end)), four = _mm256_set1_pd (4.0);
    const auto negative = _mm256_set1_pd (-0.0), one = _mm256_set1_pd (1.0), leastSum = _mm256_set1_pd (1e-6);
    const auto& kernels = ImageAnalysis::positionKernels();
    const double* insideSums = kernels.insideSums[0].data(); // [kernel * numColumns + column]
    static_assert (sizeof (kernels.insideSums) == sizeof (double) * ImageAnalysis::numPositionKernels * ImageAnalysis::numColumns,
                   "the inside sums are one run of doubles");
    const auto edgeSum = _mm256_set1_pd (std::max (kernels.edgeSum, 1e-6));
    auto bin = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    for (int k = 0; k < end; k += 4, bin = _mm256_add_pd (bin, four))
    {
        const auto ki = static_cast<size_t> (k);
        const auto l0 = _mm_loadu_ps (left + 2 * ki), l1 = _mm_loadu_ps (left + 2 * ki + 4);
        const auto r0 = _mm_loadu_ps (right + 2 * ki), r1 = _mm_loadu_ps (right + 2 * ki + 4);
        const auto lr = _mm256_cvtps_pd (_mm_shuffle_ps (l0, l1, _MM_SHUFFLE (2, 0, 2, 0)));
        const auto li = _mm256_cvtps_pd (_mm_shuffle_ps (l0, l1, _MM_SHUFFLE (3, 1, 3, 1)));
        const auto rr = _mm256_cvtps_pd (_mm_shuffle_ps (r0, r1, _MM_SHUFFLE (2, 0, 2, 0)));
        const auto ri = _mm256_cvtps_pd (_mm_shuffle_ps (r0, r1, _MM_SHUFFLE (3, 1, 3, 1)));
        const auto pL = _mm256_add_pd (_mm256_mul_pd (lr, lr), _mm256_mul_pd (li, li));
        const auto pR = _mm256_add_pd (_mm256_mul_pd (rr, rr), _mm256_mul_pd (ri, ri));
        const auto p = _mm256_add_pd (pL, pR);
        _mm256_storeu_pd (t.power.data() + ki, p);
        // The lanes of bins 1..end-1 with power above 1e-12.
        const auto taken = _mm256_and_pd (_mm256_cmp_pd (p, audible, _CMP_GT_OQ),
                                          _mm256_and_pd (_mm256_cmp_pd (bin, firstBin, _CMP_GE_OQ), _mm256_cmp_pd (bin, endBin, _CMP_LT_OQ)));
        const int takenLanes = _mm256_movemask_pd (taken);
        if (takenLanes == 0)
            continue;

        const auto sr = _mm256_mul_pd (half, _mm256_sub_pd (lr, rr)), si = _mm256_mul_pd (half, _mm256_sub_pd (li, ri));
        const auto mr = _mm256_mul_pd (half, _mm256_add_pd (lr, rr)), mi = _mm256_mul_pd (half, _mm256_add_pd (li, ri));
        const auto s2 = _mm256_add_pd (_mm256_mul_pd (sr, sr), _mm256_mul_pd (si, si));
        const auto u = _mm256_div_pd (
            s2, _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (mr, mr), _mm256_mul_pd (mi, mi)), s2), tiny));
        _mm256_storeu_pd (t.sideShare.data() + ki, u);
        const auto q = _mm_max_epi32 (_mm_min_epi32 (_mm256_cvttpd_epi32 (_mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (7.0), u), half)),
                                                     _mm_set1_epi32 (ImageAnalysis::numPositionKernels - 1)),
                                      _mm_setzero_si128());
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (t.kernel.data() + ki), q);
        const auto place = _mm256_sub_pd (half, _mm256_div_pd (_mm256_mul_pd (half, _mm256_sub_pd (pL, pR)), p));
        const auto c0 = _mm_max_epi32 (
            _mm_min_epi32 (_mm256_cvttpd_epi32 (_mm256_add_pd (_mm256_mul_pd (place, _mm256_set1_pd (639.0)), half)),
                           _mm_set1_epi32 (ImageAnalysis::numColumns - 1)),
            _mm_setzero_si128());
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (t.column.data() + ki), c0);

        const auto rho = _mm256_div_pd (_mm256_add_pd (_mm256_mul_pd (lr, rr), _mm256_mul_pd (li, ri)),
                                        _mm256_add_pd (_mm256_sqrt_pd (_mm256_mul_pd (pL, pR)), tiny));
        const auto was = _mm_loadu_ps (coherence + ki);
        const auto now = _mm_add_ps (was, _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_sub_pd (rho, _mm256_cvtps_pd (was)), _mm256_set1_pd (0.12))));
        alignas (16) float moved[4];
        _mm_store_ps (moved, now);
        for (size_t lane = 0; lane < 4; ++lane)
            if ((takenLanes >> lane) & 1)
                coherence[ki + lane] = moved[lane];
        const auto side = clampToUnit (_mm256_div_pd (_mm256_sub_pd (u, _mm256_set1_pd (0.6)), _mm256_set1_pd (0.4)));
        const auto anti = clampToUnit (_mm256_div_pd (
            _mm256_sub_pd (_mm256_xor_pd (_mm256_cvtps_pd (now), negative), _mm256_set1_pd (0.45)), _mm256_set1_pd (0.55)));
        const auto a = _mm256_mul_pd (side, anti);
        _mm256_storeu_pd (t.antiPhase.data() + ki, a);

        // The scales, as binTermsAt makes them; every lane's kernel and column lie in the table
        // (a lane left out holds some clamped pair), and its scales are not read.
        alignas (16) int sumAt[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (sumAt), _mm_add_epi32 (_mm_mullo_epi32 (q, _mm_set1_epi32 (ImageAnalysis::numColumns)), c0));
        const auto kernelSum = _mm256_setr_pd (insideSums[sumAt[0]], insideSums[sumAt[1]], insideSums[sumAt[2]], insideSums[sumAt[3]]);
        _mm_storeu_ps (t.kernelScale.data() + ki,
                       _mm256_cvtpd_ps (_mm256_div_pd (_mm256_mul_pd (p, _mm256_sub_pd (one, a)), _mm256_max_pd (kernelSum, leastSum))));
        _mm_storeu_ps (t.edgeScale.data() + ki, _mm256_cvtpd_ps (_mm256_div_pd (_mm256_mul_pd (_mm256_mul_pd (p, half), a), edgeSum)));
    }
}
#endif
} // namespace

//==================================================================================================
ImageAnalysis::SnapshotAnalysis::SnapshotAnalysis() : positionMap (static_cast<size_t> (numRows * numColumns), 0.0f)
{
    rowCentroid.fill (0.0f);
    mapFirst.fill (0);
    mapLast.fill (numColumns - 1);
}

ImageAnalysis::DisplayState::DisplayState() : displayMap (static_cast<size_t> (numRows * numColumns), 0.0f) {}

ImageAnalysis::ImageAnalysis()
    : snapshotLeft (static_cast<size_t> (snapshotLength), 0.0f), snapshotRight (static_cast<size_t> (snapshotLength), 0.0f),
      fftLeft (static_cast<size_t> (2 * snapshotLength), 0.0f), fftRight (static_cast<size_t> (2 * snapshotLength), 0.0f),
      positionTrail (static_cast<size_t> (numRows * trailColumns), 0.0f),
      blurredTrail (static_cast<size_t> (numRows * trailColumns), 0.0f)
{
    trailLastColumn.fill (-1.0f);
    smoothedCentroid.fill (-1.0f);
    for (auto& inputs : analysedInputs)
    {
        inputs.left.assign (static_cast<size_t> (snapshotLength), 0.0f);
        inputs.right.assign (static_cast<size_t> (snapshotLength), 0.0f);
    }
    // Built here, on the constructing thread, so the render thread never builds them.
    rowSpreadKernel();
    positionKernels();
#if defined(__x86_64__) || defined(__i386__)
    paddedKernels();
#endif
}

static_assert (ImageAnalysis::numRows == sorbel::widthMapRows && ImageAnalysis::numColumns == sorbel::widthMapColumns,
               "the width map is the analysis' map");

sorbel::WidthMapSource ImageAnalysis::widthMapSource() const noexcept
{
    sorbel::WidthMapSource source;
    source.currentMap = display[current].displayMap.data();
    source.originalMap = display[original].displayMap.data();
    source.currentRowPeak = display[current].displayRowPeak.data();
    source.originalRowPeak = display[original].displayRowPeak.data();
    source.widthDelta = widthDelta.data();
    source.currentLevel = analysis[current].snapshotLevel;
    source.originalLevel = analysis[original].snapshotLevel;
    source.rowFrequency = &ImageAnalysis::rowFrequency;
    return source;
}

double ImageAnalysis::rowFrequency (int row) noexcept
{
    return lowestHz * std::pow (frequencySpan, static_cast<double> (row) / (numRows - 1));
}

const std::array<float, 2 * ImageAnalysis::rowSpread + 1>& ImageAnalysis::rowSpreadKernel() noexcept
{
    static const auto table = [] {
        std::array<float, 2 * rowSpread + 1> t {};
        for (int i = -rowSpread; i <= rowSpread; ++i)
            t[static_cast<size_t> (i + rowSpread)] = static_cast<float> (std::exp (-static_cast<double> (i * i) / 11.52));
        return t;
    }();
    return table;
}

const ImageAnalysis::PositionKernels& ImageAnalysis::positionKernels() noexcept
{
    static const auto table = [] {
        PositionKernels k;
        for (int q = 0; q < numPositionKernels; ++q)
        {
            const double sigma = 2.6 + 37.4 * q / 7.0;
            const int h = std::min (static_cast<int> (std::ceil (3.0 * sigma)), maxKernelHalfWidth);
            k.halfWidth[static_cast<size_t> (q)] = h;
            double sum = 0.0;
            for (int i = -h; i <= h; ++i)
                sum += std::exp (-static_cast<double> (i * i) / (2.0 * sigma * sigma));
            for (int i = -h; i <= h; ++i)
                k.taps[static_cast<size_t> (q)][static_cast<size_t> (i + maxKernelHalfWidth)]
                    = static_cast<float> (std::exp (-static_cast<double> (i * i) / (2.0 * sigma * sigma)) / sum);
            for (int c0 = 0; c0 < numColumns; ++c0)
            {
                double inside = 0.0;
                for (int col = std::max (c0 - h, 0); col <= std::min (c0 + h, numColumns - 1); ++col)
                    inside += k.taps[static_cast<size_t> (q)][static_cast<size_t> (col - c0 + maxKernelHalfWidth)];
                k.insideSums[static_cast<size_t> (q)][static_cast<size_t> (c0)] = inside;
            }
        }
        for (int i = 0; i <= k.halfWidth[1]; ++i)
            k.edgeSum += k.taps[1][static_cast<size_t> (i + maxKernelHalfWidth)];
        return k;
    }();
    return table;
}

//==================================================================================================
float ImageAnalysis::measureLevelAndTransform() noexcept
{
    double sum = 0.0;
    for (size_t n = 0; n < static_cast<size_t> (snapshotLength); ++n)
        sum += static_cast<double> (snapshotLeft[n]) * snapshotLeft[n] + static_cast<double> (snapshotRight[n]) * snapshotRight[n];
    const double rms = std::sqrt (sum / (2.0 * snapshotLength) + 1e-20);
    const double db = 20.0 * std::log10 (rms + 1e-9);
    const auto level = static_cast<float> (clampTo ((db + 60.0) / 45.0, 0.0, 1.0));

    std::copy (snapshotLeft.begin(), snapshotLeft.end(), fftLeft.begin());
    std::fill (fftLeft.begin() + snapshotLength, fftLeft.end(), 0.0f);
    std::copy (snapshotRight.begin(), snapshotRight.end(), fftRight.begin());
    std::fill (fftRight.begin() + snapshotLength, fftRight.end(), 0.0f);

    analysisWindow.multiplyWithWindowingTable (fftLeft.data(), static_cast<size_t> (snapshotLength));
    analysisWindow.multiplyWithWindowingTable (fftRight.data(), static_cast<size_t> (snapshotLength));
    fft.performRealOnlyForwardTransform (fftLeft.data(), true);
    fft.performRealOnlyForwardTransform (fftRight.data(), true);
    return level;
}

void ImageAnalysis::analyseSpectrum (SnapshotAnalysis& out, double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto& spread = rowSpreadKernel();
    std::array<double, numRows> power {}, side {};

    if (binRowsRate != fs)
    {
        const double logSpan = std::log (frequencySpan);
        binRowsRate = fs;
        binRow.fill (-1);
        binRowsEnd = numBins;
        for (int k = 1; k < numBins; ++k)
        {
            const double f = k * fs / snapshotLength;
            if (f > 48000.0)
            {
                binRowsEnd = k;
                break;
            }
            binRow[static_cast<size_t> (k)]
                = clampTo (static_cast<int> (std::log (std::max (lowestHz, f) / lowestHz) / logSpan * 287.0 + 0.5), 0, numRows - 1);
        }
        // The rows rise with the bins: each row's bins are one run.
        int k = 1;
        for (int r = 0; r <= numRows; ++r)
        {
            while (k < binRowsEnd && binRow[static_cast<size_t> (k)] < r)
                ++k;
            rowFirstBin[static_cast<size_t> (r)] = k;
        }
    }

#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = sorbel::processorHasAvx();
    if (avx)
        binTermsAvx (binRowsEnd, fftLeft.data(), fftRight.data(), out.binCoherence.data(), binTerms);
    else
#endif
        for (int k = 1; k < binRowsEnd; ++k)
            binTermsAt (k, fftLeft.data(), fftRight.data(), out.binCoherence.data(), binTerms);

    // The row spread is the same for every bin: each bin's column profile is added once to the
    // row it falls on, and the rows are spread over their neighbours (17 times fewer passes over
    // the columns than spreading each bin). A row's bins are placed just before the first map row
    // that reaches them is spread, into the ring's slot that the bins of the row 32 below left
    // (cleared once the spread had passed them), so the bins in reach stay in the cache.
    // The ring is all zero here: each spectrum clears the bins it wrote once the spread is done.
    RowBins placed;
    placed.first.fill (numColumns);
    placed.last.fill (-1);
    const auto binsOf = [this] (int r) { return binRows.data() + cell (r % binRowSlots, 0); };
    int placedRows = 0;
    const auto placeRowsTo = [&] (int lastRow) {
        for (; placedRows <= lastRow; ++placedRows)
        {
            const auto r = static_cast<size_t> (placedRows);
#if defined(__x86_64__) || defined(__i386__)
            if (avx)
                placeBinsAvx (binTerms, rowFirstBin[r], rowFirstBin[r + 1], placedRows, binsOf (placedRows), placed);
            else
#endif
                placeBinsCellByCell (binTerms, rowFirstBin[r], rowFirstBin[r + 1], placedRows, binsOf (placedRows), placed);
        }
    };
    const auto& rowBinPower = placed.power;
    const auto& rowBinSide = placed.side;
    const auto& firstColumn = placed.first;
    const auto& lastColumn = placed.last;

    // The spread over neighbouring rows: each map row adds its neighbours' bin rows lowest row
    // first, the order and roundings of adding each bin row to its neighbours in turn. A bin row
    // is zero outside its own columns and adding an exact zero changes no sum, so each neighbour
    // adds only over its own columns. The map row is zero outside the columns any neighbour reached.
    for (int r = 0; r < numRows; ++r)
    {
        placeRowsTo (std::min (r + rowSpread, numRows - 1));
        const auto ri = static_cast<size_t> (r);
        auto* row = out.positionMap.data() + cell (r, 0);
        int first = numColumns, last = -1;
        for (int r0 = std::max (r - rowSpread, 0); r0 <= std::min (r + rowSpread, numRows - 1); ++r0)
        {
            const auto ri0 = static_cast<size_t> (r0);
            if (lastColumn[ri0] < firstColumn[ri0])
                continue;
            first = std::min (first, firstColumn[ri0]);
            last = std::max (last, lastColumn[ri0]);
        }
        // Outside its last written columns the row is zero already: only those are cleared.
        const int wasFirst = std::max (out.mapFirst[ri], 0), wasEnd = std::min (out.mapLast[ri], numColumns - 1) + 1;
        out.mapFirst[ri] = last >= first ? first : 0;
        out.mapLast[ri] = last >= first ? last : -1;
        if (last < first)
        {
            if (wasEnd > wasFirst)
                std::fill (row + wasFirst, row + wasEnd, 0.0f);
            out.rowPeak[ri] = 1e-9f;
            continue;
        }
        if (wasFirst < first)
            std::fill (row + wasFirst, row + std::min (first, wasEnd), 0.0f);
        if (wasEnd > last + 1)
            std::fill (row + std::max (last + 1, wasFirst), row + wasEnd, 0.0f);

        // Only the first `count` entries are read. The row's power sums are added in registers
        // (a sum through memory waits for each store before the next addition).
        std::array<const float*, 2 * rowSpread + 1> neighbours;
        std::array<float, 2 * rowSpread + 1> weights;
        std::array<std::pair<int, int>, 2 * rowSpread + 1> spans;
        int count = 0;
        double rowPower = 0.0, rowSide = 0.0;
        for (int r0 = std::max (r - rowSpread, 0); r0 <= std::min (r + rowSpread, numRows - 1); ++r0)
        {
            const auto ri0 = static_cast<size_t> (r0);
            if (lastColumn[ri0] < firstColumn[ri0])
                continue;
            const double weight = spread[static_cast<size_t> (r - r0 + rowSpread)];
            rowPower += rowBinPower[ri0] * weight;
            rowSide += rowBinSide[ri0] * weight;
            neighbours[static_cast<size_t> (count)] = binsOf (r0);
            weights[static_cast<size_t> (count)] = static_cast<float> (weight);
            spans[static_cast<size_t> (count)] = { firstColumn[ri0], lastColumn[ri0] };
            ++count;
        }
        power[ri] = rowPower;
        side[ri] = rowSide;
        out.rowPeak[ri] = std::max (1e-9f, spreadRow (row, neighbours.data(), weights.data(), spans.data(), count, first, last));

        // The bins of the row leaving the spread's reach are cleared for the next snapshot.
        if (const int leaving = r - rowSpread; leaving >= 0 && lastColumn[static_cast<size_t> (leaving)] >= firstColumn[static_cast<size_t> (leaving)])
        {
            auto* bins = binsOf (leaving);
            std::fill (bins + firstColumn[static_cast<size_t> (leaving)], bins + lastColumn[static_cast<size_t> (leaving)] + 1, 0.0f);
        }
    }
    for (int r0 = std::max (numRows - rowSpread, 0); r0 < numRows; ++r0)
        if (lastColumn[static_cast<size_t> (r0)] >= firstColumn[static_cast<size_t> (r0)])
        {
            auto* bins = binsOf (r0);
            std::fill (bins + firstColumn[static_cast<size_t> (r0)], bins + lastColumn[static_cast<size_t> (r0)] + 1, 0.0f);
        }

    double maxPower = 1e-18;
    for (int r = 0; r < numRows; ++r)
    {
        const auto i = static_cast<size_t> (r);
        out.rowWidth[i] = static_cast<float> (side[i] / (power[i] + 1e-20));
        out.rowPower[i] = static_cast<float> (power[i]);
        maxPower = std::max (maxPower, power[i]);
    }
    out.maxRowPower = static_cast<float> (maxPower);
}

void ImageAnalysis::summariseRows (SnapshotAnalysis& out) const noexcept
{
    std::array<double, numRows> sums {}, moments {};
    double maxRow = 1e-12;
    int top = 0; // the rows summed so far
#if defined(__x86_64__) || defined(__i386__)
    static const bool fourRowsAtATime = sorbel::processorHasAvx();
    if (fourRowsAtATime)
        for (; top + 4 <= numRows; top += 4)
        {
            int first = numColumns, last = -1;
            for (int k = top; k < top + 4; ++k)
            {
                const auto ki = static_cast<size_t> (k);
                const int from = std::max (out.mapFirst[ki], 0), to = std::min (out.mapLast[ki], numColumns - 1);
                if (to >= from)
                {
                    first = std::min (first, from);
                    last = std::max (last, to);
                }
            }
            const auto ri = static_cast<size_t> (top);
            sumFourRows (out.positionMap.data() + cell (top, 0), first, last, sums.data() + ri, moments.data() + ri);
            for (size_t k = ri; k < ri + 4; ++k)
                maxRow = std::max (maxRow, sums[k]);
        }
#endif
    for (int r = top; r < numRows; ++r)
    {
        const auto* row = out.positionMap.data() + cell (r, 0);
        double s = 0.0, m = 0.0;
        // Outside the written columns every cell is zero: adding it changes neither sum.
        const auto ri = static_cast<size_t> (r);
        for (int col = std::max (out.mapFirst[ri], 0); col <= std::min (out.mapLast[ri], numColumns - 1); ++col)
        {
            s += row[col];
            m += static_cast<double> (col) * row[col];
        }
        sums[static_cast<size_t> (r)] = s;
        moments[static_cast<size_t> (r)] = m;
        maxRow = std::max (maxRow, s);
    }

    for (int r = 0; r < numRows; ++r)
    {
        const auto i = static_cast<size_t> (r);
        const double s = sums[i];
        if (s > 1e-9)
        {
            out.rowCentroid[i] = static_cast<float> (moments[i] / s / 639.0);
            const double tilt = 3.3 * std::log2 (std::max (20.0, rowFrequency (r)) / 1000.0);
            out.rowLevel[i] = static_cast<float> (clampTo ((tilt + 10.0 * std::log10 (s / maxRow) + 54.0) / 54.0, 0.0, 1.0))
                              * out.snapshotLevel;
        }
        else
        {
            out.rowCentroid[i] = 0.5f;
            out.rowLevel[i] = 0.0f;
        }
    }
}

namespace
{
ImageAnalysis::GoniometerPoint goniometerPoint (double l, double r) noexcept
{
    return { static_cast<float> ((r - l) * 0.5), static_cast<float> ((r + l) * 0.5) };
}

// The running correlation after a frame with these sums of products.
float nextCorrelation (float correlation, double ll, double lr, double rr) noexcept
{
    const double d = std::sqrt (ll * rr);
    const double corr = d > 1e-9 ? clampTo (lr / d, -1.0, 1.0) : 0.0;
    return correlation + static_cast<float> ((corr - correlation) * 0.25);
}

// The goniometer's point step per speed and the frames its trail keeps per persistence.
constexpr int goniometerSteps[3] = { 3, 5, 8 };
constexpr size_t goniometerTrailLimits[3] = { 1, 8, 16 };
} // namespace

void ImageAnalysis::captureGoniometerFrame (int speed, int persist)
{
    const int step = goniometerSteps[clampTo (speed, 0, 2)];
    const auto limit = goniometerTrailLimits[clampTo (persist, 0, 2)];

    GoniometerFrame frame;
    frame.reserve (static_cast<size_t> (snapshotLength / step + 1));
    double rr = 0.0, lr = 0.0, ll = 0.0;
    for (int n = 0; n < snapshotLength; n += step)
    {
        const double l = snapshotLeft[static_cast<size_t> (n)], r = snapshotRight[static_cast<size_t> (n)];
        frame.push_back (goniometerPoint (l, r));
        rr += r * r;
        lr += l * r;
        ll += l * l;
    }

    goniometerTrail.push_back (std::move (frame));
    while (goniometerTrail.size() > limit)
        goniometerTrail.pop_front();

    goniometerCorrelation = nextCorrelation (goniometerCorrelation, ll, lr, rr);
}

bool ImageAnalysis::isQuiet (const std::vector<float>& left, const std::vector<float>& right) noexcept
{
    // True only when no sample's magnitude exceeds the limit (a NaN never passes).
    for (const auto* channel : { &left, &right })
    {
        const float* x = channel->data();
        const size_t n = channel->size();
        size_t i = 0;
#if defined(__SSE2__)
        const auto limit = _mm_set1_ps (quietSampleLimit);
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        // 64 samples between the looks: a snapshot of sound fails in its first block.
        for (; i + 64 <= n; i += 64)
        {
            auto over = _mm_setzero_ps();
            for (size_t k = i; k < i + 64; k += 4)
                over = _mm_or_ps (over, _mm_cmpnle_ps (_mm_and_ps (_mm_loadu_ps (x + k), magnitude), limit));
            if (_mm_movemask_ps (over) != 0)
                return false;
        }
#endif
        for (; i < n; ++i)
            if (! (std::abs (x[i]) <= quietSampleLimit))
                return false;
    }
    return true;
}

bool ImageAnalysis::spectrumChangesNothing (Snapshot which, double sampleRate) const noexcept
{
    const auto w = static_cast<size_t> (which);
    const auto& inputs = analysedInputs[w];
    const auto sameBits = [] (const std::vector<float>& x, const std::vector<float>& y) {
        return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0;
    };
    // The coherence moves only with bins that reach the map: when the last analysis left it where
    // it was, an analysis in which no bin reaches the map builds the same empty map and rows again.
    if (! inputs.valid || inputs.sampleRate != sampleRate || inputs.coherence != analysis[w].binCoherence)
        return false;
    if (sameBits (inputs.left, snapshotLeft) && sameBits (inputs.right, snapshotRight))
        return true;
    return inputs.quiet && isQuiet (snapshotLeft, snapshotRight);
}

bool ImageAnalysis::goniometerFrameChangesNothing (int speed, int persist) const noexcept
{
    const int step = goniometerSteps[clampTo (speed, 0, 2)];
    if (goniometerTrail.size() != goniometerTrailLimits[clampTo (persist, 0, 2)])
        return false;
    const auto points = static_cast<size_t> ((snapshotLength + step - 1) / step);
    for (const auto& frame : goniometerTrail)
        if (frame.size() != points)
            return false;

    double rr = 0.0, lr = 0.0, ll = 0.0;
    size_t i = 0;
    for (int n = 0; n < snapshotLength; n += step, ++i)
    {
        const double l = snapshotLeft[static_cast<size_t> (n)], r = snapshotRight[static_cast<size_t> (n)];
        const auto p = goniometerPoint (l, r);
        for (const auto& frame : goniometerTrail)
            if (frame[i].side != p.side || frame[i].mid != p.mid)
                return false;
        rr += r * r;
        lr += l * r;
        ll += l * l;
    }
    return nextCorrelation (goniometerCorrelation, ll, lr, rr) == goniometerCorrelation;
}

void ImageAnalysis::takeAnalysis (SnapshotAnalysis& to, const SnapshotAnalysis& from) noexcept
{
    // Each map row is zero outside its written columns: the row's written columns are copied and
    // what the target held outside them is cleared, instead of copying the whole map.
    for (int r = 0; r < numRows; ++r)
    {
        const auto ri = static_cast<size_t> (r);
        auto* row = to.positionMap.data() + cell (r, 0);
        const auto* source = from.positionMap.data() + cell (r, 0);
        const int wasFirst = std::max (to.mapFirst[ri], 0), wasEnd = std::min (to.mapLast[ri], numColumns - 1) + 1;
        const int first = std::max (from.mapFirst[ri], 0), end = std::min (from.mapLast[ri], numColumns - 1) + 1;
        if (end > first)
        {
            std::copy (source + first, source + end, row + first);
            if (wasFirst < first)
                std::fill (row + wasFirst, row + std::min (first, wasEnd), 0.0f);
            if (wasEnd > end)
                std::fill (row + std::max (end, wasFirst), row + wasEnd, 0.0f);
        }
        else if (wasEnd > wasFirst)
        {
            std::fill (row + wasFirst, row + wasEnd, 0.0f);
        }
    }
    to.snapshotLevel = from.snapshotLevel;
    to.rowCentroid = from.rowCentroid;
    to.rowWidth = from.rowWidth;
    to.rowLevel = from.rowLevel;
    to.rowPeak = from.rowPeak;
    to.rowPower = from.rowPower;
    to.maxRowPower = from.maxRowPower;
    to.mapFirst = from.mapFirst;
    to.mapLast = from.mapLast;
    to.binCoherence = from.binCoherence;
}

void ImageAnalysis::analyseSnapshot (Snapshot which, double sampleRate, bool feedGoniometer, int speed, int persist)
{
    const auto w = static_cast<size_t> (which), o = 1 - w;
    auto& a = analysis[w];
    const auto& other = analysedInputs[o];
    const bool sameAsOther = other.valid && other.sampleRate == sampleRate && other.left == snapshotLeft && other.right == snapshotRight
                             && other.coherence == a.binCoherence;
    auto& inputs = analysedInputs[w];
    inputs.valid = true;
    inputs.sampleRate = sampleRate;
    std::copy (snapshotLeft.begin(), snapshotLeft.end(), inputs.left.begin());
    std::copy (snapshotRight.begin(), snapshotRight.end(), inputs.right.begin());
    inputs.coherence = a.binCoherence;
    inputs.quiet = isQuiet (snapshotLeft, snapshotRight);
    if (sameAsOther)
        takeAnalysis (a, analysis[o]);
    else
    {
        a.snapshotLevel = measureLevelAndTransform();
        analyseSpectrum (a, sampleRate);
        summariseRows (a);
    }
    if (feedGoniometer)
        captureGoniometerFrame (speed, persist);
}

//==================================================================================================
#if defined(__x86_64__) || defined(__i386__)
namespace
{
// shown[i] += d * (d > 0 ? attack : release) with d = source[i] - shown[i], for i in 0..count
// (a multiple of eight), eight cells at a time: the scalar step's difference, choice, product and
// sum, lane for lane.
// Returns whether any cell moved.
__attribute__ ((target ("avx"))) bool followMapAvx (const float* source, float* shown, size_t count, float attack, float release) noexcept
{
    const auto up = _mm256_set1_ps (attack), down = _mm256_set1_ps (release), zero = _mm256_setzero_ps();
    auto moved = zero;
    for (size_t i = 0; i < count; i += 8)
    {
        const auto was = _mm256_loadu_ps (shown + i);
        const auto d = _mm256_sub_ps (_mm256_loadu_ps (source + i), was);
        const auto rising = _mm256_cmp_ps (d, zero, _CMP_GT_OQ);
        const auto k = _mm256_or_ps (_mm256_and_ps (rising, up), _mm256_andnot_ps (rising, down));
        const auto now = _mm256_add_ps (was, _mm256_mul_ps (d, k));
        moved = _mm256_or_ps (moved, _mm256_cmp_ps (now, was, _CMP_NEQ_UQ));
        _mm256_storeu_ps (shown + i, now);
    }
    return _mm256_movemask_ps (moved) != 0;
}

// followMapAvx over whole blocks of 64 cells from 0 to `count` (a multiple of 64), each block's
// first cell also feeding the activity test as smoothDisplay's block step does: its difference
// taken before the block moves, its new value after, both added in block order. Returns whether
// any cell moved.
__attribute__ ((target ("avx"))) bool followBlocksAvx (const float* source, float* shown, size_t count, float attack, float release,
                                                       double& activity, double& mass) noexcept
{
    bool moved = false;
    for (size_t block = 0; block < count; block += 64)
    {
        const float diff = source[block] - shown[block];
        moved = followMapAvx (source + block, shown + block, 64, attack, release) || moved;
        activity += std::abs (diff);
        mass += shown[block];
    }
    return moved;
}
} // namespace
#endif

bool ImageAnalysis::smoothDisplay (int dlySetting, bool readOriginal, bool* changed) noexcept
{
    static constexpr float releases[3] = { 0.48f, 0.16f, 0.07f };
    const float release = releases[clampTo (dlySetting, 0, 2)];

    double activity = 0.0, mass = 0.0;
    bool moved = false;
    // x += step, noting whether x moved.
    const auto follow = [&moved] (float& x, float step) {
        const float was = x;
        x += step;
        moved = moved || x != was;
    };
    for (size_t s = 0; s < 2; ++s)
    {
        const auto* source = analysis[s].positionMap.data();
        auto* shown = display[s].displayMap.data();
        const size_t count = display[s].displayMap.size();
        // Every 64th cell also feeds the activity test: its difference is taken before the block
        // moves, its new value after; the block's 64 cells move together, eight at a time.
        size_t block = 0;
#if defined(__x86_64__) || defined(__i386__)
        static const bool avx = sorbel::processorHasAvx();
        if (avx)
        {
            block = count / 64 * 64;
            moved = followBlocksAvx (source, shown, block, 0.7f, release, activity, mass) || moved;
        }
#endif
        for (; block < count; block += 64)
        {
            const float diff = source[block] - shown[block];
            follow (shown[block], diff * (diff > 0.0f ? 0.7f : release));
            activity += std::abs (diff);
            mass += shown[block];
            const size_t end = std::min (block + 64, count);
            for (size_t i = block + 1; i < end; ++i)
            {
                const float d = source[i] - shown[i];
                follow (shown[i], d * (d > 0.0f ? 0.7f : release));
            }
        }

        auto& d = display[s];
        const auto& a = analysis[s];
        for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
        {
            follow (d.displayCentroid[r], (a.rowCentroid[r] - d.displayCentroid[r]) * 0.75f);
            follow (d.displayWidth[r], (a.rowWidth[r] - d.displayWidth[r]) * 0.65f);
            follow (d.displayLevel[r], (a.rowLevel[r] - d.displayLevel[r]) * 0.65f);
        }
    }

    {
        const auto shown = static_cast<size_t> (readOriginal ? original : current);
        const auto& a = analysis[shown];
        const auto& d = display[shown];
        double total = 1e-9, balance = 0.0, width = 0.0;
        for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
            total += a.rowPower[r];
        for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
        {
            balance += (d.displayCentroid[r] - 0.5) * a.rowPower[r] / total;
            width += d.displayWidth[r] * static_cast<double> (a.rowPower[r]) / total;
        }
        follow (balanceReadout, static_cast<float> ((2.0 * balance - balanceReadout) * 0.3));
        follow (widthReadout, static_cast<float> ((width - widthReadout) * 0.3));
    }

    {
        const auto& o = analysis[original];
        const auto& c = analysis[current];
        const double m = std::max (o.maxRowPower, c.maxRowPower);
        for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
        {
            double confidence = 0.0;
            if (m > 1e-18)
            {
                const double lo = std::min (o.rowPower[r], c.rowPower[r]), hi = std::max (o.rowPower[r], c.rowPower[r]);
                const double c1 = clampTo (lo / (m * 1e-5) - 1.0, 0.0, 1.0);
                const double c2 = clampTo ((lo / (hi + 1e-20) - 1e-4) * 416.66666, 0.0, 1.0);
                confidence = std::min (c1, c2);
            }
            const double target = (display[current].displayWidth[r] - display[original].displayWidth[r]) * confidence;
            follow (widthDelta[r], static_cast<float> ((target - widthDelta[r]) * 0.07));
        }
    }

    for (size_t s = 0; s < 2; ++s)
        for (size_t r = 0; r < static_cast<size_t> (numRows); ++r)
        {
            auto& peak = display[s].displayRowPeak[r];
            const float target = analysis[s].rowPeak[r];
            follow (peak, (target - peak) * (target > peak ? 0.65f : 0.12f));
        }

    if (changed != nullptr)
        *changed = moved;
    return activity > 1e-4 || mass > 1e-4;
}

//==================================================================================================
void ImageAnalysis::clearAllHistory() noexcept
{
    forgetAnalysedInputs();
    for (size_t s = 0; s < 2; ++s)
    {
        auto& a = analysis[s];
        auto& d = display[s];
        std::fill (a.positionMap.begin(), a.positionMap.end(), 0.0f);
        std::fill (d.displayMap.begin(), d.displayMap.end(), 0.0f);
        for (auto* row : { &a.rowCentroid, &a.rowWidth, &a.rowLevel, &a.rowPeak, &a.rowPower, &d.displayCentroid,
                           &d.displayWidth, &d.displayLevel, &d.displayRowPeak })
            row->fill (0.0f);
        a.maxRowPower = 0.0f;
    }
    widthDelta.fill (0.0f);
    clearPositionTrail();
    trailLastColumn.fill (-1.0f);
    smoothedCentroid.fill (-1.0f);
    goniometerTrail.clear();
    goniometerCorrelation = 0.0f;
}

void ImageAnalysis::clearMapsAndPeaks() noexcept
{
    forgetAnalysedInputs();
    for (size_t s = 0; s < 2; ++s)
    {
        std::fill (analysis[s].positionMap.begin(), analysis[s].positionMap.end(), 0.0f);
        std::fill (display[s].displayMap.begin(), display[s].displayMap.end(), 0.0f);
        analysis[s].rowPeak.fill (0.0f);
        display[s].displayRowPeak.fill (0.0f);
    }
}

void ImageAnalysis::forgetAnalysedInputs() noexcept
{
    for (auto& inputs : analysedInputs)
        inputs.valid = false;
}

void ImageAnalysis::clearPositionTrail() noexcept
{
    std::fill (positionTrail.begin(), positionTrail.end(), 0.0f);
}

void ImageAnalysis::startFade() noexcept
{
    forgetAnalysedInputs();
    for (auto& a : analysis)
    {
        std::fill (a.positionMap.begin(), a.positionMap.end(), 0.0f);
        for (auto* row : { &a.rowPeak, &a.rowWidth, &a.rowCentroid, &a.rowLevel })
            row->fill (0.0f);
    }
}

void ImageAnalysis::fadeStep() noexcept
{
    forgetAnalysedInputs();
    for (size_t s = 0; s < 2; ++s)
    {
        auto& d = display[s];
        for (auto& v : d.displayMap)
            v *= 0.84f;
        for (auto* row : { &d.displayRowPeak, &d.displayCentroid, &d.displayWidth, &d.displayLevel })
            for (auto& v : *row)
                v *= 0.84f;
        analysis[s].snapshotLevel *= 0.84f;
    }
    if (! goniometerTrail.empty())
        goniometerTrail.pop_front();
    goniometerCorrelation *= 0.84f;
}
} // namespace sorbel
