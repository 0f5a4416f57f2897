#include "ui/raster/TraceRaster.h"

#include "platform/CpuFeatures.h"
#include "ui/raster/ByteBlend.h"
#include "ui/raster/DrawnRows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorbel
{
namespace
{
// How far a flattened curve may stray from the true one, physical pixels (JUCE's tolerance for
// filling and stroking a path).
constexpr float flatteningTolerance = 0.6f;
// How far the chords that stand for the arcs of the swept line's edges may fall inside them,
// physical pixels.
constexpr float arcTolerance = 0.002f;

using EdgePieces = TraceRaster::EdgePieces;
using byteblend::blendRun;

// What a column's edge spans: its lowest and highest y, its width and the sum of each piece's
// width times its mean y (the area between the edge and y = 0).
struct EdgeSpan
{
    int first = 0, count = 0;
    float low = 1.0e30f, high = -1.0e30f, width = 0.0f, weighted = 0.0f;
};

// Takes a piece of the given width from y lo to hi into the span (the pieces in their order).
inline void addToSpan (EdgeSpan& s, float width, float lo, float hi) noexcept
{
    s.low = std::min (s.low, lo);
    s.high = std::max (s.high, hi);
    s.width += width;
    s.weighted += width * 0.5f * (lo + hi);
}

// A column's span as splitIntoColumns kept it (four values a column from `column` on).
inline EdgeSpan spanAt (const std::vector<float>& spans, size_t column, int first, int count) noexcept
{
    const auto* v = spans.data() + 4 * column;
    EdgeSpan s;
    s.first = first;
    s.count = count;
    s.low = v[0];
    s.high = v[1];
    s.width = v[2];
    s.weighted = v[3];
    return s;
}

// A column's span into `spans` (four values a column).
inline void keepSpan (float* spans, int c, const EdgeSpan& span) noexcept
{
    auto* to = spans + 4 * c;
    to[0] = span.low;
    to[1] = span.high;
    to[2] = span.width;
    to[3] = span.weighted;
}

// Where the last piece that crossed a column's right edge was cut, so that the next column takes
// the same point as its first piece's start without working it out again.
struct LastCut
{
    size_t piece = std::numeric_limits<size_t>::max();
    float x = 0.0f, y = 0.0f;
};

// Appends the pieces of the polyline (x, y; n points) inside [a, b] to (pdx, plow, phigh) from
// `count` on, which must have room for them (at most one piece per point), and adds them to `s`;
// `i` moves up to the first point whose piece can reach a. Returns the new count.
[[gnu::always_inline]] inline int appendPiecesWithin (const float* x, const float* y, size_t n, size_t& i, float a, float b,
                                                    float* pdx, float* plow, float* phigh, int count, EdgeSpan& s,
                                                    LastCut& cut) noexcept
{
    while (i + 2 < n && x[i + 1] <= a)
        ++i;
    auto j = i;
    for (; j + 1 < n && x[j] < b; ++j)
    {
        const auto x0 = x[j], x1 = x[j + 1];
        if (x1 <= a)
            continue;
        const auto xa = std::max (x0, a), xb = std::min (x1, b);
        if (xb <= xa)
            continue;
        const auto dx = x1 - x0;
        const auto at = [&] (float v) { return dx > 0.0f ? y[j] + (y[j + 1] - y[j]) * ((v - x0) / dx) : y[j + 1]; };
        // Most pieces lie inside the column whole: their own ends.
        const auto ya = xa == x0 ? y[j] : (j == cut.piece && xa == cut.x ? cut.y : at (xa));
        float yb;
        if (xb == x1)
            yb = y[j + 1];
        else
        {
            yb = at (xb);
            cut = { j, xb, yb };
        }
        const auto width = xb - xa, lo = std::min (ya, yb), hi = std::max (ya, yb);
        pdx[count] = width;
        plow[count] = lo;
        phigh[count] = hi;
        addToSpan (s, width, lo, hi);
        ++count;
    }
    // The points before the last piece looked at lie left of b: a range from b on (the next
    // column) starts its search there.
    if (j > i + 1)
        i = j - 1;
    return count;
}

// The pieces of the polyline (xs, ys) inside [a, b], the first of `out`, and what they span: in
// one pass.
[[gnu::noinline]] EdgeSpan gatherPieces (const std::vector<float>& xs, const std::vector<float>& ys, size_t& i, float a, float b,
                                         EdgePieces& out, bool wide)
{
    const auto n = xs.size();
    // The buffer only grows: its first `count` pieces are this range's.
    if (out.size() < static_cast<int> (n))
        out.resize (static_cast<int> (n));
    EdgeSpan s;
    LastCut cut;
    const auto count = appendPiecesWithin (xs.data(), ys.data(), n, i, a, b, out.dx.data(), out.low.data(), out.high.data(), 0, s, cut);
    // The pieces' reciprocals together (the same division, four at a time).
    out.finishSpans (count, wide);
    s.count = count;
    return s;
}

// The pieces of the polyline (xs, ys) in each pixel column from c0 to c1 - 1 (the column from x
// to x + 1, cut to the polyline's own x span) as gatherPieces takes them column by column, in one
// pass over the polyline: each column's first piece in `column` (c1 - c0 + 1 entries, the last the
// count) and what its pieces span in `spans` (four values a column). A piece that crosses from
// one column into the next is cut there once for both, at the same point gatherPieces takes
// (interpolated from the piece's own start), and a piece inside one column is taken whole.
void splitCurveIntoColumns (const std::vector<float>& xs, const std::vector<float>& ys, int c0, int c1, EdgePieces& out,
                            std::vector<int>& column, std::vector<float>& spans, bool wide)
{
    const auto n = xs.size();
    const int columns = c1 - c0;
    // A piece of the polyline falls into every column it crosses: at most one piece per point
    // and one more per column.
    const auto room = static_cast<int> (n) + columns + 1;
    if (out.size() < room)
        out.resize (room);
    column.resize (static_cast<size_t> (columns + 1));
    spans.resize (static_cast<size_t> (4 * columns));
    const auto* x = xs.data();
    const auto* y = ys.data();
    auto* pdx = out.dx.data();
    auto* plow = out.low.data();
    auto* phigh = out.high.data();
    auto* firstOf = column.data();
    auto* spanOf = spans.data();
    int count = 0, c = 0;
    firstOf[0] = 0;
    // The span of column c so far, as addToSpan takes it and keepSpan keeps it. Plain locals, not
    // an EdgeSpan: held as a record, the compiler reshuffles it around every piece (about a
    // quarter more instructions a fill).
    float low = 1.0e30f, high = -1.0e30f, width = 0.0f, weighted = 0.0f;
    // The columns before `to` (from c0) are complete: their spans kept, the next one begun.
    const auto completeBefore = [&] (int to) {
        while (c < to)
        {
            auto* kept = spanOf + 4 * c;
            kept[0] = low;
            kept[1] = high;
            kept[2] = width;
            kept[3] = weighted;
            low = 1.0e30f;
            high = -1.0e30f;
            width = 0.0f;
            weighted = 0.0f;
            firstOf[++c] = count;
        }
    };
    const auto add = [&] (float w, float ya, float yb) {
        const auto lo = std::min (ya, yb), hi = std::max (ya, yb);
        pdx[count] = w;
        plow[count] = lo;
        phigh[count] = hi;
        low = std::min (low, lo);
        high = std::max (high, hi);
        width += w;
        weighted += w * 0.5f * (lo + hi);
        ++count;
    };
    for (size_t j = 0; j + 1 < n; ++j)
    {
        const auto x0 = x[j], x1 = x[j + 1];
        if (! (x1 > x0))
            continue;
        auto cx = static_cast<int> (x0);
        if (static_cast<float> (cx) > x0)
            --cx;
        if (cx >= c1)
            break;
        const auto y0 = y[j], y1 = y[j + 1];
        if (cx >= c0 && x1 <= static_cast<float> (cx + 1))
        {
            // Inside one column: the piece whole.
            completeBefore (cx - c0);
            add (x1 - x0, y0, y1);
            continue;
        }
        cx = std::max (cx, c0);
        const auto dx = x1 - x0;
        auto xa = std::max (x0, static_cast<float> (cx));
        auto ya = xa == x0 ? y0 : y0 + (y1 - y0) * ((xa - x0) / dx);
        for (; cx < c1 && static_cast<float> (cx) < x1; ++cx)
        {
            const auto right = static_cast<float> (cx + 1);
            const bool cut = x1 > right;
            const auto xb = cut ? right : x1;
            const auto yb = cut ? y0 + (y1 - y0) * ((right - x0) / dx) : y1;
            if (xb > xa)
            {
                completeBefore (cx - c0);
                add (xb - xa, ya, yb);
            }
            xa = xb;
            ya = yb;
        }
    }
    completeBefore (columns);
    out.finishSpans (count, wide);
}

#if defined(__SSE2__)
// The areas at the four boundaries from u[k]: the pieces' pointers start at the span's first.
inline void areasOfFour (const EdgeSpan& s, const float* dx, const float* y0, const float* y1, const float* inv,
                         const float* u, float* out, int k) noexcept
{
    if (u[k + 3] <= s.low)
    {
        _mm_storeu_ps (out + k, _mm_setzero_ps());
        return;
    }
    const auto uu = _mm_loadu_ps (u + k);
    if (u[k] >= s.high)
    {
        _mm_storeu_ps (out + k, _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (s.width), uu), _mm_set1_ps (s.weighted)));
        return;
    }
    const auto zero = _mm_setzero_ps();
    auto acc = zero;
    for (int p = 0; p < s.count; ++p)
    {
        const auto above = _mm_max_ps (_mm_sub_ps (uu, _mm_set1_ps (y0[p])), zero);
        const auto below = _mm_max_ps (_mm_sub_ps (uu, _mm_set1_ps (y1[p])), zero);
        const auto t = _mm_sub_ps (above, below);
        const auto part = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (t, _mm_set1_ps (inv[p])), t), below);
        acc = _mm_add_ps (acc, _mm_mul_ps (part, _mm_set1_ps (dx[p])));
    }
    _mm_storeu_ps (out + k, acc);
}
#endif

// The area between a column's edge and each row boundary u[k] below it, the integral of
// max (0, u - edge) across the column, for n boundaries in ascending order (u and out hold n
// rounded up to four). A piece from y0 to y1 (y0 <= y1) of width dx adds
// dx (t^2 / (2 (y1 - y0)) + max (0, u - y1)) with t = max (0, u - y0) - max (0, u - y1): the
// triangle of the part of it above u and the whole width below it.
void areasBelowEdge (const EdgePieces& e, const EdgeSpan& s, const float* u, float* out, int n) noexcept
{
    const auto* dx = e.dx.data() + s.first;
    const auto* y0 = e.low.data() + s.first;
    const auto* y1 = e.high.data() + s.first;
    const auto* inv = e.halfInvSpan.data() + s.first;
    for (int k = 0; k < n; k += 4)
    {
#if defined(__SSE2__)
        areasOfFour (s, dx, y0, y1, inv, u, out, k);
#else
        if (u[k + 3] <= s.low)
        {
            std::fill (out + k, out + k + 4, 0.0f);
            continue;
        }
        for (int q = k; q < k + 4; ++q)
        {
            if (u[q] >= s.high)
            {
                out[q] = s.width * u[q] - s.weighted;
                continue;
            }
            float acc = 0.0f;
            for (int p = 0; p < s.count; ++p)
            {
                const auto above = std::max (u[q] - y0[p], 0.0f), below = std::max (u[q] - y1[p], 0.0f);
                const auto t = above - below;
                acc += (t * inv[p] * t + below) * dx[p];
            }
            out[q] = acc;
        }
#endif
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SORBEL_TRACE_AREAS_WIDE 1
// The areas at n boundaries (8 (G - 1) < n <= 8 G, a multiple of four) with the pieces taken
// once for all of them, G groups of eight at a time: each lane's sum in the same order and with
// the same operations as areasOfFour's (no fused multiply-add), so to the bit the same area. The
// groups of four whose bit in `loopFours` is clear (wholly above the edge or below its highest
// point) are then settled as areasOfFour settles them, without the pieces.
template <int G>
__attribute__ ((target ("avx"))) void areasOfGroups (const EdgeSpan& s, const float* dx, const float* y0, const float* y1, const float* inv,
                                                    const float* u, float* out, int n, unsigned loopFours) noexcept
{
    __m256 uu[G], acc[G];
    for (int g = 0; g < G; ++g)
    {
        // The last group's upper half past the boundaries when n ends inside it: not read.
        uu[g] = 8 * g + 8 <= n ? _mm256_loadu_ps (u + 8 * g) : _mm256_insertf128_ps (_mm256_setzero_ps(), _mm_loadu_ps (u + 8 * g), 0);
        acc[g] = _mm256_setzero_ps();
    }
    const auto zero = _mm256_setzero_ps();
    for (int p = 0; p < s.count; ++p)
    {
        const auto low = _mm256_broadcast_ss (y0 + p), high = _mm256_broadcast_ss (y1 + p);
        const auto half = _mm256_broadcast_ss (inv + p), width = _mm256_broadcast_ss (dx + p);
        for (int g = 0; g < G; ++g)
        {
            const auto above = _mm256_max_ps (_mm256_sub_ps (uu[g], low), zero);
            const auto below = _mm256_max_ps (_mm256_sub_ps (uu[g], high), zero);
            const auto t = _mm256_sub_ps (above, below);
            const auto part = _mm256_add_ps (_mm256_mul_ps (_mm256_mul_ps (t, half), t), below);
            acc[g] = _mm256_add_ps (acc[g], _mm256_mul_ps (part, width));
        }
    }
    alignas (32) float sums[8 * G];
    for (int g = 0; g < G; ++g)
        _mm256_store_ps (sums + 8 * g, acc[g]);
    for (int k = 0; k < n; k += 4)
    {
        if (((loopFours >> (k / 4)) & 1u) != 0)
            _mm_storeu_ps (out + k, _mm_load_ps (sums + k));
        else
            areasOfFour (s, dx, y0, y1, inv, u, out, k);
    }
}

// areasBelowEdge eight boundaries at a time where both groups of four take the pieces one by one:
// each lane's sums in the same order and with the same operations (no fused multiply-add), so
// the areas are those of the four-wide way to the bit. Where two or more groups of eight would
// each go through the pieces (a stroke's lines one after the other in a column), the pieces are
// taken once for all of them.
__attribute__ ((target ("avx"))) void areasBelowEdgeWide (const EdgePieces& e, const EdgeSpan& s, const float* u, float* out, int n) noexcept
{
    const auto* dx = e.dx.data() + s.first;
    const auto* y0 = e.low.data() + s.first;
    const auto* y1 = e.high.data() + s.first;
    const auto* inv = e.halfInvSpan.data() + s.first;
    if (n > 8 && n <= 32)
    {
        // The groups of four that take the pieces, and how many groups of eight below would go
        // through them.
        unsigned loopFours = 0;
        for (int k = 0; k < n; k += 4)
            if (! (u[k + 3] <= s.low) && ! (u[k] >= s.high))
                loopFours |= 1u << (k / 4);
        const auto loops = __builtin_popcount ((loopFours | (loopFours >> 1)) & 0x55555555u);
        // A piece costs about 17 instructions a loop below, 7 + 10 per group of eight here.
        const int groups = (n + 7) / 8;
        if (7 + 10 * groups < 17 * loops)
        {
            if (n <= 16)
                areasOfGroups<2> (s, dx, y0, y1, inv, u, out, n, loopFours);
            else if (n <= 24)
                areasOfGroups<3> (s, dx, y0, y1, inv, u, out, n, loopFours);
            else
                areasOfGroups<4> (s, dx, y0, y1, inv, u, out, n, loopFours);
            return;
        }
    }
    // A group of four as areasBelowEdge takes it.
    const auto four = [&] (int k) { areasOfFour (s, dx, y0, y1, inv, u, out, k); };
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        // Either group of four wholly above the edge or wholly below its highest point: four at a
        // time (both groups' ends are looked at, as a stroke's lines put their boundaries one
        // after the other, each line's ascending).
        if (u[k + 3] <= s.low || u[k] >= s.high || u[k + 7] <= s.low || u[k + 4] >= s.high)
        {
            four (k);
            four (k + 4);
            continue;
        }
        const auto uu = _mm256_loadu_ps (u + k);
        const auto zero = _mm256_setzero_ps();
        auto acc = zero;
        for (int p = 0; p < s.count; ++p)
        {
            const auto above = _mm256_max_ps (_mm256_sub_ps (uu, _mm256_broadcast_ss (y0 + p)), zero);
            const auto below = _mm256_max_ps (_mm256_sub_ps (uu, _mm256_broadcast_ss (y1 + p)), zero);
            const auto t = _mm256_sub_ps (above, below);
            const auto part = _mm256_add_ps (_mm256_mul_ps (_mm256_mul_ps (t, _mm256_broadcast_ss (inv + p)), t), below);
            acc = _mm256_add_ps (acc, _mm256_mul_ps (part, _mm256_broadcast_ss (dx + p)));
        }
        _mm256_storeu_ps (out + k, acc);
    }
    if (k < n)
        four (k);
}
#endif

// The areas below an edge at n boundaries (n a multiple of four), eight at a time where the
// processor can.
[[gnu::always_inline]] inline void areasBelow (const EdgePieces& e, const EdgeSpan& s, const float* u, float* out, int n,
                                               bool wide) noexcept
{
#if SORBEL_TRACE_AREAS_WIDE
    if (wide && n >= 8)
    {
        areasBelowEdgeWide (e, s, u, out, n);
        return;
    }
#else
    juce::ignoreUnused (wide);
#endif
#if defined(__SSE2__)
    if (n == 4)
    {
        // One group of four (most columns a fill crosses): in line, without the loop's call.
        areasOfFour (s, e.dx.data() + s.first, e.low.data() + s.first, e.high.data() + s.first, e.halfInvSpan.data() + s.first, u, out, 0);
        return;
    }
#endif
    areasBelowEdge (e, s, u, out, n);
}

// Buffers for n row boundaries and their areas, rounded up to four (kept between columns).
int reserveBoundaries (int n, std::vector<float>& u, std::vector<float>& a, std::vector<float>& b)
{
    const auto padded = static_cast<size_t> ((n + 3) & ~3);
    for (auto* v : { &u, &a, &b })
        if (v->size() < padded)
            v->resize (padded);
    return static_cast<int> (padded);
}

// The length of a line of float extents: the exact sum of squares in double, its square root
// rounded once to float (what the C library's hypotf computes here, without a call per corner).
inline float lineLength (float dx, float dy) noexcept
{
    const auto x = static_cast<double> (dx), y = static_cast<double> (dy);
    return static_cast<float> (std::sqrt (x * x + y * y));
}

// std::floor and std::ceil of a y or x well inside int's range, as an int: a conversion and a
// compare (without SSE4.1 std::floor is a long sequence).
inline int floorToInt (float v) noexcept
{
    const auto i = static_cast<int> (v);
    return static_cast<float> (i) > v ? i - 1 : i;
}

inline int ceilToInt (float v) noexcept
{
    const auto i = static_cast<int> (v);
    return static_cast<float> (i) < v ? i + 1 : i;
}

// The row boundaries r0 to r1 each passed through `finish` (four at a time), into u, the last
// repeated up to a multiple of four (the padding of a group of four).
template <typename Finish>
inline void rowBoundaries (float* u, int r0, int r1, Finish&& finish) noexcept
{
    const int padded = (r1 - r0 + 4) & ~3;
#if defined(__SSE2__)
    // Whole numbers in float (rows are far below 2^24): adding four stays exact.
    const auto last = _mm_set1_ps (static_cast<float> (r1));
    auto rows = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (r0), _mm_setr_epi32 (0, 1, 2, 3)));
    for (int k = 0; k < padded; k += 4)
    {
        _mm_storeu_ps (u + k, finish (_mm_min_ps (rows, last)));
        rows = _mm_add_ps (rows, _mm_set1_ps (4.0f));
    }
#else
    for (int k = 0; k < padded; ++k)
        u[k] = finish (static_cast<float> (std::min (r0 + k, r1)));
#endif
}

template <typename Pixel>
inline void blendCovered (Pixel* p, juce::PixelARGB colour, float coverage)
{
    const auto level = static_cast<int> (coverage * 256.0f + 0.5f);
    if (level >= 255)
        p->blend (colour);
    else if (level > 0)
        p->blend (colour, static_cast<juce::uint32> (level));
}

template <typename Pixel>
inline Pixel* pixelAt (const juce::Image::BitmapData& d, int x, int y)
{
    return reinterpret_cast<Pixel*> (d.getLinePointer (y) + x * d.pixelStride);
}

juce::Rectangle<int> usableClip (const TraceRaster::Target& t)
{
    return t.clip.getIntersection ({ 0, 0, t.data->width, t.data->height });
}

// The wider ways a painter takes where the processor has them and its encoding allows them: a
// column's areas eight boundaries at a time (AVX), whole runs 32 bytes at a time and a column's
// lines blended in one pass (AVX2 with FMA).
struct Wide
{
    explicit Wide (Encoding widest) noexcept
        : areas (sorbel::widestEncodingUpTo (widest, false) != Encoding::sse2),
          blend (areas && sorbel::processorHasAvx2AndFma())
    {
    }

    bool areas, blend;
};

#if defined(__SSE2__)
// Blends up to four pixels down a column (`stride` bytes apart), each with its colour (their
// bytes in the high bytes of 16-bit lanes, the first two pixels' and the last two's) at its level (0 to 256 in
// `levels`, 256 the colour whole) as Pixel::blend (colour, level) takes it: the colour's channels
// scaled by level / 256, then each channel c + (d * (256 - scaled alpha) >> 8), at most 255.
// Level 0 leaves a pixel as it was. With `words` (four pixels down from `at` all in the image),
// the four are read four bytes each (an RGB pixel with the next one's first byte) and the first
// `count` written back so (that byte as it was).
template <typename Pixel>
inline void blendFour (std::uint8_t* at, int stride, int count, __m128i colours01, __m128i colours23, const std::int16_t* levels,
                       bool words) noexcept
{
    alignas (16) juce::uint32 pixels[4] = {};
    const auto word = [at, stride] (int j) {
        int v;
        std::memcpy (&v, at + j * stride, sizeof (v));
        return v;
    };
    if (words)
        _mm_store_si128 (reinterpret_cast<__m128i*> (pixels), _mm_setr_epi32 (word (0), word (1), word (2), word (3)));
    else
        for (int j = 0; j < count; ++j)
            std::memcpy (pixels + j, at + j * stride, sizeof (Pixel));
    const auto zero = _mm_setzero_si128();
    const auto d = _mm_load_si128 (reinterpret_cast<const __m128i*> (pixels));
    const auto l = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (levels));
    const auto pairs = _mm_unpacklo_epi16 (l, l);
    // x * y >> 8 as the high half of (x << 8) * y: the colours and the pixels come in each lane's
    // high byte.
    const auto half = [&] (__m128i colourHigh, __m128i lanes, __m128i destHigh) {
        const auto shade = _mm_mulhi_epu16 (colourHigh, lanes);
        const auto keep = _mm_sub_epi16 (_mm_set1_epi16 (256), _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (shade, 0xff), 0xff));
        return _mm_add_epi16 (shade, _mm_mulhi_epu16 (destHigh, keep));
    };
    const auto lo = half (colours01, _mm_unpacklo_epi32 (pairs, pairs), _mm_unpacklo_epi8 (zero, d));
    const auto hi = half (colours23, _mm_unpackhi_epi32 (pairs, pairs), _mm_unpackhi_epi8 (zero, d));
    auto blended = _mm_packus_epi16 (lo, hi);
    if (words)
    {
        if constexpr (sizeof (Pixel) == 3)
        {
            const auto own = _mm_set1_epi32 (0x00ffffff);
            blended = _mm_or_si128 (_mm_and_si128 (blended, own), _mm_andnot_si128 (own, d));
        }
        const auto put = [at, stride] (int j, __m128i v) {
            const auto w = _mm_cvtsi128_si32 (v);
            std::memcpy (at + j * stride, &w, sizeof (w));
        };
        put (0, blended);
        if (count > 1)
            put (1, _mm_shuffle_epi32 (blended, 0x55));
        if (count > 2)
            put (2, _mm_shuffle_epi32 (blended, 0xaa));
        if (count > 3)
            put (3, _mm_shuffle_epi32 (blended, 0xff));
        return;
    }
    _mm_store_si128 (reinterpret_cast<__m128i*> (pixels), blended);
    for (int j = 0; j < count; ++j)
        std::memcpy (at + j * stride, pixels + j, sizeof (Pixel));
}

// Whether blendFour may take column x's pixels four bytes each: ARGB pixels always, RGB ones
// when the column is not the last (the fourth byte is then the next pixel's, in the image).
template <typename Pixel>
inline bool wordPixels (const juce::Image::BitmapData& d, int x) noexcept
{
    return sizeof (Pixel) == 4 || x + 1 < d.width;
}

// The first row of a group of four from which the four rows are not all in the image.
inline int lastWordRow (const juce::Image::BitmapData& d) noexcept
{
    return d.height - 3;
}

// The coverage levels of eight rows (two groups of four coverages) as blendFour takes them: the
// coverage in 256ths rounded as blendCovered rounds it, nothing below 1, and from 255 on 256
// (the colour whole).
inline void storeLevels (std::int16_t* levels, __m128 first, __m128 second) noexcept
{
    const auto level = [] (__m128 cover) {
        return _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (cover, _mm_set1_ps (256.0f)), _mm_set1_ps (0.5f)));
    };
    const auto full = _mm_set1_epi16 (255);
    const auto clamped = _mm_min_epi16 (_mm_max_epi16 (_mm_packs_epi32 (level (first), level (second)), _mm_setzero_si128()), full);
    _mm_store_si128 (reinterpret_cast<__m128i*> (levels), _mm_sub_epi16 (clamped, _mm_cmpeq_epi16 (clamped, full)));
}

// Blends the rows r0 to r1 - 1 of column x, each with its row's colour in the gradient at the
// coverage `four` (k) gives for the four rows from the k-th, four pixels at a time.
// Blends the rows r0 to r1 - 1 of column x, each with its row's colour (`colours`: each row's
// from r0 on, readable three past r1) at the coverage `four` (k) gives for the four rows from the
// k-th, four pixels at a time.
template <typename Pixel, typename Four>
void blendGradientColumn (const juce::Image::BitmapData& d, int x, int r0, int r1, const juce::uint32* colours, Four&& four) noexcept
{
    auto* at = d.getLinePointer (r0) + x * d.pixelStride;
    alignas (16) std::int16_t levels[8];
    const auto zero = _mm_setzero_si128();
    const bool words = wordPixels<Pixel> (d, x);
    const int wordsTo = lastWordRow (d);
    for (int k = 0; k < r1 - r0; k += 4)
    {
        if ((k & 7) == 0)
        {
            storeLevels (levels, four (k), four (k + 4));
        }
        const int m = std::min (4, r1 - r0 - k);
        const auto c = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (colours + k));
        blendFour<Pixel> (at, d.lineStride, m, _mm_unpacklo_epi8 (zero, c), _mm_unpackhi_epi8 (zero, c), levels + (k & 7),
                          words && r0 + k < wordsTo);
        at += 4 * d.lineStride;
    }
}

#endif

// Each row's colour in the gradient, from row `from` to `to` - 1 and three more (native ARGB).
void rowColours (const RowGradient& gradient, int from, int to, std::vector<juce::uint32>& colours)
{
    const auto n = static_cast<size_t> (std::max (0, to - from) + 3);
    if (colours.size() < n)
        colours.resize (n);
    for (size_t k = 0; k < n; ++k)
        colours[k] = gradient.at (from + static_cast<int> (k)).getNativeARGB();
}

// The index of the lowest set bit of a non-zero word.
inline int lowestBit (std::uint32_t bits) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz (bits);
#else
    int i = 0;
    while ((bits & 1u) == 0)
    {
        bits >>= 1;
        ++i;
    }
    return i;
#endif
}

// Two blocks of 16 pixels of the colour from `pattern` on: the first pixel set, then the bytes
// so far copied after themselves.
template <typename Pixel>
inline void fillPattern (std::uint8_t* pattern, juce::PixelARGB colour) noexcept
{
    constexpr size_t one = sizeof (Pixel);
    reinterpret_cast<Pixel*> (pattern)[0].set (colour);
    std::memcpy (pattern + one, pattern, one);
    std::memcpy (pattern + 2 * one, pattern, 2 * one);
    std::memcpy (pattern + 4 * one, pattern, 4 * one);
    std::memcpy (pattern + 8 * one, pattern, 8 * one);
    std::memcpy (pattern + 16 * one, pattern, 16 * one);
}

// The whole pixels under a curve, row by row down to fullRowEnd, in blocks of 16 columns from c0
// (`fullFrom`: per column the first whole row, INT_MAX for none): where a whole block is under the
// curve, its row is blended byte by byte with the row's colour (the arithmetic of Pixel::blend).
// With `ends`, a column's whole rows stop at its own row in `fullTo` (at most fullRowEnd): the
// rows below are left as they are.
template <typename Pixel, bool ends = false>
void blendWholeRowsUnder (const juce::Image::BitmapData& d, juce::Rectangle<int> clip, int c0, int c1, int firstFull, int fullRowEnd,
                          const RowGradient& gradient, const std::vector<int>& fullFrom, std::vector<int>& blockFrom, Wide wide,
                          const int* fullTo = nullptr)
{
    constexpr int block = 16;
    constexpr int bytes = block * static_cast<int> (sizeof (Pixel));
    static_assert (2 * block == 32); // fillPattern's two blocks
    const int blocks = (c1 - c0 + block - 1) / block;
    // Per block: the rows from which any and all of its columns are under the curve, and the
    // end of the last run of whole blocks found from it (0 before any).
    // Then the blocks in the order the rows reach them, and a bit per block for those the rows
    // have reached (a block stays reached on every row below): a row visits only those.
    // With ends, per block the rows at which the first and the last of its columns stop, and per
    // run found the row at which its first block to stop does.
    const int words = (blocks + 31) / 32;
    blockFrom.assign (static_cast<size_t> ((ends ? 8 : 4) * blocks + words), 0);
    auto* runEnd = blockFrom.data() + 2 * blocks;
    auto* order = runEnd + blocks;
    auto* reached = reinterpret_cast<std::uint32_t*> (order + blocks);
    int* stops = ends ? order + blocks + words : nullptr;
    int* runStop = ends ? stops + 2 * blocks : nullptr;
    int* stopOrder = ends ? runStop + blocks : nullptr; // the blocks in the order their last columns stop
    for (int b = 0; b < blocks; ++b)
    {
        const int k0 = b * block, k1 = std::min (c1 - c0, k0 + block);
        int lo = INT_MAX, hi = 0;
        for (int k = k0; k < k1; ++k)
        {
            lo = std::min (lo, fullFrom[static_cast<size_t> (k)]);
            hi = std::max (hi, fullFrom[static_cast<size_t> (k)]);
        }
        blockFrom[static_cast<size_t> (2 * b)] = lo;
        blockFrom[static_cast<size_t> (2 * b + 1)] = k1 - k0 == block ? hi : INT_MAX;
        order[b] = b;
        if constexpr (ends)
        {
            int first = INT_MAX, last = INT_MIN;
            for (int k = k0; k < k1; ++k)
            {
                first = std::min (first, fullTo[k]);
                last = std::max (last, fullTo[k]);
            }
            stops[2 * b] = first;
            stops[2 * b + 1] = last;
        }
    }
    std::sort (order, order + blocks, [&blockFrom] (int p, int q) {
        return blockFrom[static_cast<size_t> (2 * p)] < blockFrom[static_cast<size_t> (2 * q)];
    });
    int reachedCount = 0, stoppedCount = 0;
    if constexpr (ends)
    {
        for (int b = 0; b < blocks; ++b)
            stopOrder[b] = b;
        std::sort (stopOrder, stopOrder + blocks, [stops] (int p, int q) { return stops[2 * p + 1] < stops[2 * q + 1]; });
    }
    // The first block from `b` on that the rows have reached (`blocks` when none).
    const auto nextReached = [reached, words, blocks] (int b) {
        auto w = b >> 5;
        if (w >= words)
            return blocks;
        auto bits = reached[w] & (~0u << (b & 31));
        while (bits == 0)
        {
            if (++w == words)
                return blocks;
            bits = reached[w];
        }
        return (w << 5) + lowestBit (bits);
    };
    // Two blocks of the colour: the wide stores take them in pairs.
    alignas (32) std::uint8_t pattern[2 * bytes];
    for (int r = std::max (firstFull, clip.getY()); r < fullRowEnd; ++r)
    {
        while (reachedCount < blocks && blockFrom[static_cast<size_t> (2 * order[reachedCount])] <= r)
        {
            const auto b = order[reachedCount++];
            if (! ends || r < stops[2 * b + 1])
                reached[b >> 5] |= 1u << (b & 31);
        }
        if constexpr (ends)
        {
            // Blocks whose every column has stopped: the rows leave them from here on (a block
            // stops once, reached or not yet). A row with no block left to blend is passed over;
            // once every block has stopped, so is every row below.
            while (stoppedCount < blocks && stops[2 * stopOrder[stoppedCount] + 1] <= r)
            {
                const auto b = stopOrder[stoppedCount++];
                reached[b >> 5] &= ~(1u << (b & 31));
            }
            if (stoppedCount == blocks)
                break;
            if (nextReached (0) == blocks)
                continue;
        }
        const auto colour = gradient.at (r);
        const auto keep = static_cast<juce::uint32> (0x100 - colour.getAlpha());
        fillPattern<Pixel> (pattern, colour);
        auto* line = pixelAt<Pixel> (d, c0, r);
        for (int b = nextReached (0); b < blocks; b = nextReached (b + 1))
        {
            auto* at = line + b * block;
            if (r >= blockFrom[static_cast<size_t> (2 * b + 1)] && (! ends || r < stops[2 * b]))
            {
                // Whole blocks in a run: one span. A block stays whole on every row below (with
                // ends, until its first column stops), so a run found from a block on a row above
                // is whole here too while none of its blocks has stopped: it is stepped over.
                int e = b + 1;
                if constexpr (ends)
                {
                    int stop = stops[2 * b];
                    if (r < runStop[b] && runEnd[b] > e)
                    {
                        e = runEnd[b];
                        stop = runStop[b];
                    }
                    while (e < blocks && r >= blockFrom[static_cast<size_t> (2 * e + 1)] && r < stops[2 * e])
                    {
                        int next = e + 1, nextStop = stops[2 * e];
                        if (r < runStop[e] && runEnd[e] > next)
                        {
                            next = runEnd[e];
                            nextStop = runStop[e];
                        }
                        stop = std::min (stop, nextStop);
                        e = next;
                    }
                    runStop[b] = stop;
                }
                else
                {
                    e = std::max (e, runEnd[b]);
                    while (e < blocks && r >= blockFrom[static_cast<size_t> (2 * e + 1)])
                        e = std::max (e + 1, runEnd[e]);
                }
                runEnd[b] = e;
#if SORBEL_BYTE_BLEND_WIDE
                if (ends && wide.blend && (e - b) % 2 != 0)
                {
                    // The held rows cut the runs short: a run's odd block goes 16 pixels at a
                    // time as a block the curve's end crosses does (the wide span takes pairs).
                    if (e - b > 1)
                        blendRun<bytes> (reinterpret_cast<std::uint8_t*> (at), e - b - 1, pattern, keep, true);
                    byteblend::blendBlockFrom<static_cast<int> (sizeof (Pixel))> (reinterpret_cast<std::uint8_t*> (line + (e - 1) * block),
                                                                                 fullFrom.data() + (e - 1) * block, r, pattern, keep);
                    b = e - 1;
                    continue;
                }
#endif
                blendRun<bytes> (reinterpret_cast<std::uint8_t*> (at), e - b, pattern, keep, wide.blend);
                b = e - 1;
                continue;
            }
            const int k0 = b * block, k1 = std::min (c1 - c0, k0 + block);
            if constexpr (ends)
            {
                if (r >= stops[2 * b])
                {
                    // Some of the block's columns have stopped: each column on its own.
                    for (int k = k0; k < k1; ++k)
                        if (fullFrom[static_cast<size_t> (k)] <= r && r < fullTo[k])
                            line[k].blend (colour);
                    continue;
                }
            }
#if SORBEL_BYTE_BLEND_WIDE
            if (wide.blend && k1 - k0 == block)
            {
                // A block the curve's lower end crosses: its columns under the curve, 16 at a time.
                byteblend::blendBlockFrom<static_cast<int> (sizeof (Pixel))> (reinterpret_cast<std::uint8_t*> (at),
                                                                             fullFrom.data() + k0, r, pattern, keep);
                continue;
            }
#endif
            for (int k = k0; k < k1; ++k)
                if (fullFrom[static_cast<size_t> (k)] <= r)
                    line[k].blend (colour);
        }
    }
}

// The whole pixels above a curve, row by row from fullRowStart down to lastFull (`fullTo`: per
// column from c0 the row below its last whole one, INT_MIN for none): each run of columns the row
// is above the curve in, 16 pixels at a time as the fill under a curve blends them.
template <typename Pixel>
void blendWholeRowsAbove (const juce::Image::BitmapData& d, int c0, int c1, int fullRowStart, int lastFull, const RowGradient& gradient,
                          const std::vector<int>& fullTo, Wide wide)
{
    constexpr int block = 16;
    constexpr int bytes = block * static_cast<int> (sizeof (Pixel));
    static_assert (2 * block == 32); // fillPattern's two blocks
    alignas (32) std::uint8_t pattern[2 * bytes];
    const int columns = c1 - c0;
    for (int r = fullRowStart; r < lastFull; ++r)
    {
        const auto colour = gradient.at (r);
        const auto keep = static_cast<juce::uint32> (0x100 - colour.getAlpha());
        fillPattern<Pixel> (pattern, colour);
        auto* line = pixelAt<Pixel> (d, c0, r);
        for (int k = 0; k < columns;)
        {
            if (r >= fullTo[static_cast<size_t> (k)])
            {
                ++k;
                continue;
            }
            auto e = k + 1;
            while (e < columns && r < fullTo[static_cast<size_t> (e)])
                ++e;
            const int blocks = (e - k) / block;
            if (blocks > 0)
                blendRun<bytes> (reinterpret_cast<std::uint8_t*> (line + k), blocks, pattern, keep, wide.blend);
            for (int j = k + blocks * block; j < e; ++j)
                line[j].blend (colour);
            k = e;
        }
    }
}

// The area between the curve and the row `edge`, column by column: `under`, from the curve down
// to the edge; otherwise from the edge down to the curve (a curve that hangs from the top of its
// display). The rows the curve crosses take the exact area on the fill's side of it (the
// difference of the areas below the row's two boundaries, or the row's area less that), several
// rows at a time; the whole rows beyond go row by row (blendWholeRowsUnder, blendWholeRowsAbove).
// Under, with `held` (per strip of DrawnRows::stripWidth columns, image rows), the whole rows of
// a strip's columns stop at the strip's row: the pixels from there down are left as they are.
template <typename Pixel, bool under>
void fillColumns (const TraceRaster::Target& target, const std::vector<float>& px, const std::vector<float>& py, float edge,
                  const RowGradient& gradient, std::vector<int>& whole, std::vector<int>& blockFrom, EdgePieces& pieces,
                  std::vector<int>& pieceColumn, std::vector<float>& pieceSpans, std::vector<float>& bounds, std::vector<float>& areas,
                  std::vector<float>& spare, std::vector<juce::uint32>& colours, Wide wide, const int* held, std::vector<int>& wholeEnd)
{
    const auto& d = *target.data;
    const auto clip = usableClip (target);
    const auto n = px.size();
    if (n < 2 || clip.isEmpty())
        return;

    const auto xl = px.front(), xr = px.back();
    const int c0 = std::max (clip.getX(), static_cast<int> (std::floor (xl)));
    const int c1 = std::min (clip.getRight(), static_cast<int> (std::ceil (xr)));
    // Under: the rows down to the edge (the last one in part when the edge falls inside it).
    // Above: the rows from the edge (the first one in part).
    const int rowEnd = under ? std::min (clip.getBottom(), static_cast<int> (std::ceil (edge))) : clip.getBottom();
    const int fullRowEnd = std::min (clip.getBottom(), static_cast<int> (std::floor (edge)));
    const int firstRow = under ? clip.getY() : std::max (clip.getY(), static_cast<int> (std::floor (edge)));
    const int fullRowStart = std::max (clip.getY(), static_cast<int> (std::ceil (edge)));
    if (c1 <= c0 || rowEnd <= firstRow)
        return;

    // Per column: under, the first whole row below the curve; above, the row below the last
    // whole one above it.
    // With rows held, the columns' whole rows are taken in blocks of 16 from the last multiple of
    // 16 at or before c0, so that every block lies in one strip and its columns stop together, and
    // to a whole block past c1 where the image has the columns (none of them whole), so that the
    // last block goes 16 pixels at a time.
    const bool holds = under && held != nullptr;
    const int base = holds ? c0 - c0 % 16 : c0;
    const int blocksEnd = holds && base + (c1 - base + 15) / 16 * 16 <= d.width ? base + (c1 - base + 15) / 16 * 16 : c1;
    whole.assign (static_cast<size_t> (blocksEnd - base), under ? INT_MAX : INT_MIN);
    // Under: the row the whole rows of column x stop at.
    const auto wholeRowEnd = [held, fullRowEnd] (int x) {
        return under && held != nullptr ? std::min (fullRowEnd, held[x / DrawnRows::stripWidth]) : fullRowEnd;
    };
    if (holds)
    {
        wholeEnd.resize (static_cast<size_t> (blocksEnd - base));
        for (int x = base; x < blocksEnd; ++x)
            wholeEnd[static_cast<size_t> (x - base)] = wholeRowEnd (x);
    }
    // A column's rows and eight more past the end (the rows go eight at a time).
    reserveBoundaries (clip.getHeight() + 12, bounds, areas, spare);
#if defined(__SSE2__)
    rowColours (gradient, clip.getY(), clip.getBottom(), colours);
#endif
    int wholeReach = under ? INT_MAX : INT_MIN; // the first row (under) or the last (above) any column is whole to
    splitCurveIntoColumns (px, py, c0, c1, pieces, pieceColumn, pieceSpans, wide.areas);
    for (int x = c0; x < c1; ++x)
    {
        const auto a = std::max (static_cast<float> (x), xl), b = std::min (static_cast<float> (x + 1), xr);
        if (b <= a)
            continue;
        const auto c = static_cast<size_t> (x - c0);
        const auto span = spanAt (pieceSpans, c, pieceColumn[c], pieceColumn[c + 1] - pieceColumn[c]);
        if (span.count == 0)
            continue;
        const auto w = b - a;
        const auto lo = under ? span.low : std::max (span.low, edge), hi = under ? span.high : std::max (span.high, edge);

        // The rows the curve crosses: a row's part under the curve is the difference of the
        // areas below its two boundaries (none past the edge); its part above, the row's area
        // (from the edge down) less that.
        const int r0 = std::max (firstRow, floorToInt (lo));
        const int r1 = std::min (rowEnd, ceilToInt (hi));
        if (r1 > r0)
        {
            const int count = r1 - r0 + 1;
            const int padded = (count + 3) & ~3;
#if defined(__SSE2__)
            // The boundaries kept to the fill's side of the edge.
            if constexpr (under)
                rowBoundaries (bounds.data(), r0, r1, [bottom = _mm_set1_ps (edge)] (__m128 v) { return _mm_min_ps (bottom, v); });
            else
                rowBoundaries (bounds.data(), r0, r1, [top = _mm_set1_ps (edge)] (__m128 v) { return _mm_max_ps (top, v); });
#else
            rowBoundaries (bounds.data(), r0, r1, [edge] (float v) { return under ? std::min (v, edge) : std::max (v, edge); });
#endif
            areasBelow (pieces, span, bounds.data(), areas.data(), padded, wide.areas);
#if defined(__SSE2__)
            const auto* u = bounds.data();
            const auto* v = areas.data();
            const auto width = _mm_set1_ps (w);
            const auto four = [u, v, width] (int k) {
                if constexpr (under)
                {
                    juce::ignoreUnused (width);
                    return _mm_and_ps (_mm_cmpgt_ps (_mm_loadu_ps (u + k + 1), _mm_loadu_ps (u + k)),
                                       _mm_sub_ps (_mm_loadu_ps (v + k + 1), _mm_loadu_ps (v + k)));
                }
                else
                {
                    const auto h = _mm_sub_ps (_mm_loadu_ps (u + k + 1), _mm_loadu_ps (u + k));
                    const auto part = _mm_sub_ps (_mm_mul_ps (width, h), _mm_sub_ps (_mm_loadu_ps (v + k + 1), _mm_loadu_ps (v + k)));
                    return _mm_and_ps (_mm_cmpgt_ps (h, _mm_setzero_ps()), part);
                }
            };
            blendGradientColumn<Pixel> (d, x, r0, r1, colours.data() + (r0 - clip.getY()), four);
#else
            for (int r = r0; r < r1; ++r)
            {
                const auto k = static_cast<size_t> (r - r0);
                const auto h = bounds[k + 1] - bounds[k];
                if (h > 0.0f)
                    blendCovered (pixelAt<Pixel> (d, x, r), gradient.at (r), under ? areas[k + 1] - areas[k] : w * h - (areas[k + 1] - areas[k]));
            }
#endif
        }

        if constexpr (under)
        {
            // Below it, whole rows; a column cut by the curve's end, and the last row when the
            // edge falls inside it, in part.
            const int below = std::max (clip.getY(), std::max (r1, ceilToInt (hi)));
            if (w >= 1.0f)
            {
                whole[static_cast<size_t> (x - base)] = below;
                wholeReach = std::min (wholeReach, below);
            }
            else
            {
                for (int r = below, to = wholeRowEnd (x); r < to; ++r)
                    blendCovered (pixelAt<Pixel> (d, x, r), gradient.at (r), w);
            }
            if (fullRowEnd < rowEnd && fullRowEnd >= below)
                blendCovered (pixelAt<Pixel> (d, x, fullRowEnd), gradient.at (fullRowEnd), w * (edge - static_cast<float> (fullRowEnd)));
        }
        else
        {
            // Above it, whole rows; the first row in part when the edge falls inside it, and a
            // column cut by the curve's end in part.
            const int above = std::min (r0, clip.getBottom());
            if (firstRow < fullRowStart && firstRow < above)
                blendCovered (pixelAt<Pixel> (d, x, firstRow), gradient.at (firstRow), w * (static_cast<float> (fullRowStart) - edge));
            if (w >= 1.0f)
            {
                whole[static_cast<size_t> (x - base)] = above;
                wholeReach = std::max (wholeReach, above);
            }
            else
            {
                for (int r = fullRowStart; r < above; ++r)
                    blendCovered (pixelAt<Pixel> (d, x, r), gradient.at (r), w);
            }
        }
    }

    // The whole pixels row by row (the image is stored by rows).
    if constexpr (under)
    {
        if (wholeReach != INT_MAX && held != nullptr)
            blendWholeRowsUnder<Pixel, true> (d, clip, base, blocksEnd, wholeReach, fullRowEnd, gradient, whole, blockFrom, wide,
                                              wholeEnd.data());
        else if (wholeReach != INT_MAX)
            blendWholeRowsUnder<Pixel> (d, clip, c0, c1, wholeReach, fullRowEnd, gradient, whole, blockFrom, wide);
    }
    else
    {
        juce::ignoreUnused (blockFrom);
        blendWholeRowsAbove<Pixel> (d, c0, c1, fullRowStart, wholeReach, gradient, whole, wide);
    }
}

// An edge of the swept line as a function of x: the least y (or, mirrored, the greatest) of the
// pieces merged into it so far, a polyline with x increasing. A piece that starts left of the
// edge's end is merged into the edge's last stretch; one that starts right of it continues it.
// The points go straight into the vectors' elements, whatever they held before (the last edge
// built: as many points as this one, give or take a few, so that with a few more they seldom have
// to grow and set new elements); finish cuts the vectors to the points.
class EdgeBuilder
{
public:
    EdgeBuilder (std::vector<float>& x, std::vector<float>& y, std::vector<float>& tx, std::vector<float>& ty)
        : vx (x), vy (y), tailX (tx), tailY (ty)
    {
        grow (std::min (x.size(), y.size()) + 64);
    }

    void finish()
    {
        vx.resize (size);
        vy.resize (size);
    }

    void add (float a, float ya, float b, float yb)
    {
        if (! (b > a))
            return;
        if (size == 0 || a >= ex[size - 1])
        {
            room (2);
            emit (a, ya);
            ex[size] = b;
            ey[size] = yb;
            ++size;
            return;
        }
        merge (a, ya, b, yb);
    }

private:
    void room (size_t more)
    {
        if (size + more > capacity)
            grow (size + more + capacity / 8);
    }

    [[gnu::noinline]] void grow (size_t points)
    {
        capacity = points;
        vx.resize (capacity);
        vy.resize (capacity);
        ex = vx.data();
        ey = vy.data();
    }

    [[gnu::noinline]] void merge (float a, float ya, float b, float yb)
    {
        const auto at = [&] (float v) { return ya + (yb - ya) * ((v - a) / (b - a)); };
        if (a < ex[0])
        {
            ya = at (ex[0]);
            a = ex[0];
            if (! (b > a))
                return;
        }
        const auto n = size;
        if (n >= 2 && ex[n - 2] <= a)
        {
            // Most often the piece starts within the edge's last piece: the two over the stretch
            // they share, cut where they cross, then whichever goes on further.
            room (3);
            const auto x0 = ex[n - 2], y0 = ey[n - 2], x1 = ex[n - 1], y1 = ey[n - 1];
            const auto u1 = std::min (x1, b);
            const auto e0 = y0 + (y1 - y0) * ((a - x0) / (x1 - x0));
            const auto e1 = u1 == x1 ? y1 : y0 + (y1 - y0) * ((u1 - x0) / (x1 - x0));
            const auto s1 = u1 == b ? yb : at (u1);
            const auto d0 = e0 - ya, d1 = e1 - s1;
            --size;
            emit (a, std::min (e0, ya));
            if ((d0 < 0.0f && d1 > 0.0f) || (d0 > 0.0f && d1 < 0.0f))
            {
                const auto t = d0 / (d0 - d1);
                emit (a + (u1 - a) * t, e0 + (e1 - e0) * t);
            }
            emit (u1, std::min (e1, s1));
            if (b < x1)
                emit (x1, y1);
            else if (b > x1)
                emit (b, yb);
            return;
        }
        // The edge from its last point at or before a is taken off and laid down again, each of
        // its pieces over [a, b] the lesser of it and the new piece, cut where they cross.
        auto j = size - 1;
        while (j > 0 && ex[j] > a)
            --j;
        const auto count = size - j;
        room (3 * count + 2);
        float smallX[16], smallY[16];
        const float* tx = smallX;
        const float* ty = smallY;
        if (count <= 16)
        {
            std::copy (ex + j, ex + size, smallX);
            std::copy (ey + j, ey + size, smallY);
        }
        else
        {
            tailX.assign (ex + j, ex + size);
            tailY.assign (ey + j, ey + size);
            tx = tailX.data();
            ty = tailY.data();
        }
        size = j;
        const auto end = tx[count - 1];
        const auto lesser = [&] (float v, float e) { return v >= a && v <= b ? std::min (e, at (v)) : e; };
        auto x0 = tx[0], y0 = ty[0];
        emit (x0, lesser (x0, y0));
        for (size_t k = 1; k < count; ++k)
        {
            const auto x1 = tx[k], y1 = ty[k];
            const auto u0 = std::max (x0, a), u1 = std::min (x1, b);
            if (u1 > u0 && x1 > x0)
            {
                const auto edgeAt = [&] (float v) { return y0 + (y1 - y0) * ((v - x0) / (x1 - x0)); };
                const auto e0 = edgeAt (u0), e1 = edgeAt (u1), s0 = at (u0), s1 = at (u1);
                const auto d0 = e0 - s0, d1 = e1 - s1;
                emit (u0, std::min (e0, s0));
                if ((d0 < 0.0f && d1 > 0.0f) || (d0 > 0.0f && d1 < 0.0f))
                {
                    const auto t = d0 / (d0 - d1);
                    emit (u0 + (u1 - u0) * t, e0 + (e1 - e0) * t);
                }
                emit (u1, std::min (e1, s1));
            }
            emit (x1, lesser (x1, y1));
            x0 = x1;
            y0 = y1;
        }
        if (b > end)
            emit (b, yb);
    }

    // A point at or left of the last keeps only the lesser y there (the edge has no vertical
    // steps). The caller has made room for it.
    void emit (float x, float y)
    {
        if (size > 0 && x <= ex[size - 1])
        {
            ey[size - 1] = std::min (ey[size - 1], y);
            return;
        }
        ex[size] = x;
        ey[size] = y;
        ++size;
    }

    std::vector<float>& vx;
    std::vector<float>& vy;
    std::vector<float>& tailX;
    std::vector<float>& tailY;
    float* ex = nullptr;
    float* ey = nullptr;
    size_t size = 0, capacity = 0;
};

// Adds the arc of radius r about (cx, cy) from the unit direction a to b (turning from -x through
// -y towards +x) as chords: halved until each one's sagitta is within arcTolerance (`limit`,
// 8 arcTolerance / r, bounds a chord's squared length on the unit circle). The points between
// lie a little outside the circle, so that the chords take in as much outside the disc as they
// leave inside it: k chords over the angle t each, the first and the last from the circle, hold
// the sector's area at radius r (1 + t^2 k / (12 (k - 1))). `chord`: the squared chord from a to
// b, more than the limit.
[[gnu::noinline]] void addHalvedArc (EdgeBuilder& edge, float cx, float cy, float r, float ax, float ay, float bx, float by, float limit,
                                     float chord)
{
    int depth = 0;
    while (chord > limit && depth < 8)
    {
        // The squared chord over half the angle.
        chord = 2.0f - std::sqrt (std::max (4.0f - chord, 0.0f));
        ++depth;
    }
    auto x = cx + r * ax, y = cy + r * ay;
    const auto k = static_cast<float> (1 << depth);
    const auto out = r * (1.0f + chord * k / (12.0f * (k - 1.0f)));
    // The directions of the 2^depth chords' ends: a and b, then each halving's new direction
    // halfway between the two it falls between, a level at a time.
    const int chords = 1 << depth;
    float ux[(1 << 8) + 1], uy[(1 << 8) + 1];
    ux[0] = ax;
    uy[0] = ay;
    ux[chords] = bx;
    uy[chords] = by;
    for (int step = chords / 2; step >= 1; step /= 2)
        for (int i = step; i < chords; i += 2 * step)
        {
            // The sum of the two, or past a right angle the difference of the two turned a
            // quarter, which stays exact as they come apart.
            const auto px = ux[i - step], py = uy[i - step], qx = ux[i + step], qy = uy[i + step];
            auto mx = px + qx, my = py + qy;
            if (px * qx + py * qy < 0.0f)
            {
                mx = qy - py;
                my = px - qx;
            }
            const auto inv = 1.0f / std::sqrt (mx * mx + my * my);
            ux[i] = mx * inv;
            uy[i] = my * inv;
        }
    // The points between at radius `out`.
    for (int i = 1; i < chords; ++i)
    {
        const auto nx = cx + out * ux[i], ny = cy + out * uy[i];
        edge.add (x, y, nx, ny);
        x = nx;
        y = ny;
    }
    edge.add (x, y, cx + r * bx, cy + r * by);
}

// The arc as addHalvedArc adds it: most corners turn so little that it is one chord.
[[gnu::always_inline]] inline void addArc (EdgeBuilder& edge, float cx, float cy, float r, float ax, float ay, float bx, float by,
                                           float limit)
{
    const auto chord = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    if (chord > limit)
        addHalvedArc (edge, cx, cy, r, ax, ay, bx, by, limit, chord);
    else
        edge.add (cx + r * ax, cy + r * ay, cx + r * bx, cy + r * by);
}

// Each piece of the polyline's unit direction (c, d) into `directions` (two values a piece; c < 0
// where the piece has no length), four pieces at a time: the same square roots and divisions as
// one at a time.
void pieceDirections (const std::vector<float>& px, const std::vector<float>& py, std::vector<float>& directions)
{
    const auto n = px.size();
    if (directions.size() < 2 * n)
        directions.resize (2 * n);
    auto* cd = directions.data();
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 < n; i += 4)
    {
        const auto dx = _mm_sub_ps (_mm_loadu_ps (px.data() + i + 1), _mm_loadu_ps (px.data() + i));
        const auto dy = _mm_sub_ps (_mm_loadu_ps (py.data() + i + 1), _mm_loadu_ps (py.data() + i));
        const auto len = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (dx, dx), _mm_mul_ps (dy, dy)));
        const auto some = _mm_cmpgt_ps (len, _mm_setzero_ps());
        const auto c = _mm_or_ps (_mm_and_ps (some, _mm_div_ps (dx, len)), _mm_andnot_ps (some, _mm_set1_ps (-1.0f)));
        const auto d = _mm_and_ps (some, _mm_div_ps (dy, len));
        _mm_storeu_ps (cd + 2 * i, _mm_unpacklo_ps (c, d));
        _mm_storeu_ps (cd + 2 * i + 4, _mm_unpackhi_ps (c, d));
    }
#endif
    for (; i + 1 < n; ++i)
    {
        const auto dx = px[i + 1] - px[i], dy = py[i + 1] - py[i];
        const auto len = std::sqrt (dx * dx + dy * dy);
        cd[2 * i] = len > 0.0f ? dx / len : -1.0f;
        cd[2 * i + 1] = len > 0.0f ? dy / len : 0.0f;
    }
}

// The upper edge (sign 1) or the lower edge (sign -1) of the polyline swept by a disc of radius
// r: each piece moved out by r along its normal, joined by arcs about the vertices where the
// line turns away from that side, and where it turns towards it the two cut where they cross
// (the least y of all the pieces, as EdgeBuilder keeps it); round ends about the first and last
// vertex. `directions`: the pieces' unit directions (pieceDirections); the lower edge takes them
// mirrored (-d), as it would work them out.
void buildEdge (const std::vector<float>& px, const std::vector<float>& py, float r, float sign, std::vector<float>& x,
                std::vector<float>& y, std::vector<float>& tx, std::vector<float>& ty, const std::vector<float>& directions)
{
    EdgeBuilder edge (x, y, tx, ty);
    const auto n = px.size();
    const auto limit = 8.0f * arcTolerance / r;
    // The normal of the piece before (unit, pointing to this edge's side).
    float nx = 0.0f, ny = -1.0f;
    bool started = false;
    const bool upper = sign > 0.0f;
    const auto* cd = directions.data();
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto c = cd[2 * i];
        const auto d = upper ? cd[2 * i + 1] : -cd[2 * i + 1];
        if (c < 0.0f)
            continue;
        const auto y0 = sign * py[i];
        if (! started)
        {
            // The round start: from straight out behind the first vertex over to the first normal.
            addArc (edge, px[i], y0, r, -1.0f, 0.0f, d, -c, limit);
            started = true;
        }
        else
        {
            // Turning away from this side (or back on itself from straight up to straight down):
            // the arc about the vertex between the two normals.
            const auto cross = nx * -c - ny * d;
            if (cross > 0.0f || (cross == 0.0f && nx < 0.0f && d > 0.0f))
                addArc (edge, px[i], y0, r, nx, ny, d, -c, limit);
        }
        nx = d;
        ny = -c;
        edge.add (px[i] + r * nx, y0 + r * ny, px[i + 1] + r * nx, sign * py[i + 1] + r * ny);
    }
    if (started)
        addArc (edge, px[n - 1], sign * py[n - 1], r, nx, ny, 1.0f, 0.0f, limit);
    edge.finish();
    if (sign < 0.0f)
        for (auto& v : y)
            v = -v;
}

// Where splitIntoColumns is along an edge: the next piece starts at (xa, ya), point k or the cut
// of the piece after it; `count` pieces so far.
struct EdgeSplit
{
    const float* xs;
    const float* ys;
    size_t n, k;
    float xa, ya;
    float* pdx;
    float* plow;
    float* phigh;
    int count;
};

// The pieces of a column up to its right edge one at a time from where the split is: whole
// pieces, then the piece across the edge cut there.
[[gnu::always_inline]] inline void splitRest (EdgeSplit& e, float edge, EdgeSpan& span) noexcept
{
    while (e.k + 1 < e.n && e.xa < edge)
    {
        const auto xb = e.xs[e.k + 1], yb = e.ys[e.k + 1];
        const bool cut = xb > edge;
        const auto yc = cut ? e.ya + (yb - e.ya) * ((edge - e.xa) / (xb - e.xa)) : yb;
        const auto xc = cut ? edge : xb;
        const auto width = xc - e.xa, lo = std::min (e.ya, yc), hi = std::max (e.ya, yc);
        e.pdx[e.count] = width;
        e.plow[e.count] = lo;
        e.phigh[e.count] = hi;
        ++e.count;
        addToSpan (span, width, lo, hi);
        if (! cut)
            ++e.k;
        e.xa = xc;
        e.ya = yc;
    }
}

#if defined(__SSE2__)
// The vector steps of splitting an edge into columns, four lanes (SSE) or eight (AVX); the
// column walk below is written once over them. The eight-lane steps are inlined into the one
// function compiled for AVX (splitColumnsWide is flattened), never into the four-lane walk; the
// walk is always inlined, at every optimisation level, so that no copy of it compiled for the
// baseline takes eight-lane vectors through the wrong calling convention.
struct SplitLanes4
{
    using F = __m128;
    static constexpr int lanes = 4;
    static F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static F set (float v) noexcept { return _mm_set1_ps (v); }
    static F loadAfter (const float* p, float first) noexcept { return _mm_move_ss (_mm_loadu_ps (p), _mm_set_ss (first)); }
    static F lessOrEqual (F a, F b) noexcept { return _mm_cmple_ps (a, b); }
    static int mask (F v) noexcept { return _mm_movemask_ps (v); }
    static F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
    static F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static F select (F m, F a, F b) noexcept { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }
    static F keep (F m, F a) noexcept { return _mm_and_ps (m, a); }
    static void store (float* p, F v) noexcept { _mm_storeu_ps (p, v); }
    // (w0 m0 w1 m1) and (w2 m2 w3 m3): the pairs in order.
    static __m128 addPairs (__m128 sums, F w, F weighted) noexcept
    {
        const auto first = _mm_unpacklo_ps (w, weighted), second = _mm_unpackhi_ps (w, weighted);
        for (const auto pairs : { first, second })
        {
            sums = _mm_add_ps (sums, pairs);
            sums = _mm_add_ps (sums, _mm_movehl_ps (pairs, pairs));
        }
        return sums;
    }
    static __m128 lowest4 (F v) noexcept { return v; }
    static __m128 highest4 (F v) noexcept { return v; }
};

#if SORBEL_TRACE_AREAS_WIDE
#define SORBEL_AVX __attribute__ ((target ("avx")))
struct SplitLanes8
{
    using F = __m256;
    static constexpr int lanes = 8;
    SORBEL_AVX static F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    SORBEL_AVX static F set (float v) noexcept { return _mm256_set1_ps (v); }
    SORBEL_AVX static F loadAfter (const float* p, float first) noexcept { return _mm256_blend_ps (_mm256_loadu_ps (p), _mm256_set1_ps (first), 1); }
    SORBEL_AVX static F lessOrEqual (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LE_OQ); }
    SORBEL_AVX static int mask (F v) noexcept { return _mm256_movemask_ps (v); }
    SORBEL_AVX static F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    SORBEL_AVX static F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
    SORBEL_AVX static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    SORBEL_AVX static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    SORBEL_AVX static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    SORBEL_AVX static F select (F m, F a, F b) noexcept { return _mm256_or_ps (_mm256_and_ps (m, a), _mm256_andnot_ps (m, b)); }
    SORBEL_AVX static F keep (F m, F a) noexcept { return _mm256_and_ps (m, a); }
    SORBEL_AVX static void store (float* p, F v) noexcept { _mm256_storeu_ps (p, v); }
    // (w0 m0 w1 m1 | w4 m4 w5 m5) and (w2 m2 w3 m3 | w6 m6 w7 m7): the pairs in order.
    SORBEL_AVX static __m128 addPairs (__m128 sums, F w, F weighted) noexcept
    {
        const auto first = _mm256_unpacklo_ps (w, weighted), second = _mm256_unpackhi_ps (w, weighted);
        for (const auto pairs : { _mm256_castps256_ps128 (first), _mm256_castps256_ps128 (second), _mm256_extractf128_ps (first, 1),
                                  _mm256_extractf128_ps (second, 1) })
        {
            sums = _mm_add_ps (sums, pairs);
            sums = _mm_add_ps (sums, _mm_movehl_ps (pairs, pairs));
        }
        return sums;
    }
    SORBEL_AVX static __m128 lowest4 (F v) noexcept { return _mm_min_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1)); }
    SORBEL_AVX static __m128 highest4 (F v) noexcept { return _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1)); }
};
#undef SORBEL_AVX
#endif

// A column's whole pieces several at a time while enough points follow: the span's least and
// greatest y lane by lane, its width and weighted sums piece after piece in order, as addToSpan
// takes them one by one. The rest of the column goes one piece at a time (splitRest).
template <class L>
[[gnu::always_inline]] inline int splitColumnsIn (EdgeSplit e, int base, int columns, int* column, float* spans) noexcept
{
    for (int c = 0; c < columns; ++c)
    {
        const auto edge = static_cast<float> (base + c + 1);
        EdgeSpan span;
        auto low = L::set (span.low), high = L::set (span.high);
        auto sums = _mm_setzero_ps();
        const auto right = L::set (edge);
        bool whole = true;
        while (whole && e.k + L::lanes < e.n && e.xa < edge)
        {
            const auto x0 = L::loadAfter (e.xs + e.k, e.xa), y0 = L::loadAfter (e.ys + e.k, e.ya);
            const auto x1 = L::load (e.xs + e.k + 1), y1 = L::load (e.ys + e.k + 1);
            // The points' x increase: the pieces inside the column are the first `inside`.
            const auto within = L::lessOrEqual (x1, right);
            const auto bits = L::mask (within);
            if (bits == 0)
                break;
            const auto lo = L::min (y0, y1), hi = L::max (y0, y1);
            const auto width = L::sub (x1, x0);
            L::store (e.pdx + e.count, width);
            L::store (e.plow + e.count, lo);
            L::store (e.phigh + e.count, hi);
            low = L::min (low, L::select (within, lo, low));
            high = L::max (high, L::select (within, hi, high));
            // Lanes past the column add nothing (the sums are never -0, so + 0 keeps them).
            const auto w = L::keep (within, width);
            const auto weighted = L::keep (within, L::mul (L::mul (width, L::set (0.5f)), L::add (lo, hi)));
            sums = L::addPairs (sums, w, weighted);
            constexpr int all = (1 << L::lanes) - 1;
            const auto inside = bits == all ? L::lanes : lowestBit (static_cast<std::uint32_t> (~bits));
            whole = inside == L::lanes;
            e.count += inside;
            e.k += static_cast<size_t> (inside);
            e.xa = e.xs[e.k];
            e.ya = e.ys[e.k];
        }
        auto low4 = L::lowest4 (low), high4 = L::highest4 (high);
        low4 = _mm_min_ps (low4, _mm_shuffle_ps (low4, low4, _MM_SHUFFLE (1, 0, 3, 2)));
        high4 = _mm_max_ps (high4, _mm_shuffle_ps (high4, high4, _MM_SHUFFLE (1, 0, 3, 2)));
        span.low = _mm_cvtss_f32 (_mm_min_ss (low4, _mm_shuffle_ps (low4, low4, 1)));
        span.high = _mm_cvtss_f32 (_mm_max_ss (high4, _mm_shuffle_ps (high4, high4, 1)));
        span.width = _mm_cvtss_f32 (sums);
        span.weighted = _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, 1));
        splitRest (e, edge, span);
        column[c + 1] = e.count;
        keepSpan (spans, c, span);
    }
    return e.count;
}

#if SORBEL_TRACE_AREAS_WIDE
__attribute__ ((target ("avx"), flatten)) int splitColumnsWide (EdgeSplit e, int base, int columns, int* column, float* spans) noexcept
{
    return splitColumnsIn<SplitLanes8> (e, base, columns, column, spans);
}
#endif
#endif

// An edge's pieces, cut at each whole x, where each pixel column's pieces start, and what each
// column's pieces span (low, high, width and weighted: four values a column). The edge's x
// strictly increases (EdgeBuilder keeps it so): every piece has a width.
void splitIntoColumns (const std::vector<float>& x, const std::vector<float>& y, int base, int columns, EdgePieces& pieces,
                       std::vector<int>& column, std::vector<float>& spans, bool wide)
{
    // At most one piece per point and one more per column cut, and seven more that eight at a
    // time may write past the last.
    pieces.resize (static_cast<int> (x.size()) + columns + 8);
    column.resize (static_cast<size_t> (columns + 1));
    spans.resize (static_cast<size_t> (4 * (columns + 1)));
    EdgeSplit e { x.data(), y.data(), x.size(), 0, x[0], y[0], pieces.dx.data(), pieces.low.data(), pieces.high.data(), 0 };
    column[0] = 0;
#if SORBEL_TRACE_AREAS_WIDE
    if (wide)
    {
        pieces.finishSpans (splitColumnsWide (e, base, columns, column.data(), spans.data()), true);
        return;
    }
#endif
#if defined(__SSE2__)
    pieces.finishSpans (splitColumnsIn<SplitLanes4> (e, base, columns, column.data(), spans.data()), wide);
#else
    for (int c = 0; c < columns; ++c)
    {
        const auto edge = static_cast<float> (base + c + 1);
        EdgeSpan span;
        splitRest (e, edge, span);
        column[static_cast<size_t> (c + 1)] = e.count;
        keepSpan (spans.data(), c, span);
    }
    pieces.finishSpans (e.count, wide);
#endif
}

// The swept line's edges as a stroke reads them: both edges, their pieces, and where each pixel
// column's pieces start (the pieces are cut at every whole pixel, so none straddles two columns).
struct Envelope
{
    const std::vector<float>& upperX;
    const std::vector<float>& upperY;
    const std::vector<float>& lowerX;
    const std::vector<float>& lowerY;
    const EdgePieces& upper;
    const EdgePieces& lower;
    const std::vector<int>& upperColumn;
    const std::vector<int>& lowerColumn;
    const std::vector<float>& upperSpans;
    const std::vector<float>& lowerSpans;
    int base;
};

// A line's rows in a column, where its boundaries start in the buffers, and whether its areas
// are taken from pieces of its own (where a square end cuts it).
struct StrokePart
{
    int r0, r1, at, line;
    bool cut;
};

struct StrokeScratch
{
    EdgePieces& cutUpper;
    EdgePieces& cutLower;
    std::vector<float>& bounds;
    std::vector<float>& areasUpper;
    std::vector<float>& areasLower;
};


// Blends the rows r0 to r1 - 1 of a line's column: each row's coverage below the upper edge less
// below the lower (au, al: the areas at its two boundaries, from r0's top; readable eight past
// the last row), rounded to 256ths as blendCovered rounds it, and each pixel blended with the
// colour at that level as blendCovered blends it, eight rows' levels and four pixels at a time.
template <typename Pixel>
void blendColumn (const juce::Image::BitmapData& d, int x, int r0, int r1, juce::PixelARGB colour, const float* au,
                  const float* al) noexcept
{
    auto* at = d.getLinePointer (r0) + x * d.pixelStride;
    const int rows = r1 - r0;
#if defined(__SSE2__)
    alignas (16) std::int16_t levels[8];
    const auto four = [au, al] (int k) {
        return _mm_sub_ps (_mm_sub_ps (_mm_loadu_ps (au + k + 1), _mm_loadu_ps (au + k)),
                           _mm_sub_ps (_mm_loadu_ps (al + k + 1), _mm_loadu_ps (al + k)));
    };
    const auto colour16 = _mm_unpacklo_epi8 (_mm_setzero_si128(), _mm_set1_epi32 (static_cast<int> (colour.getNativeARGB())));
    const bool words = wordPixels<Pixel> (d, x);
    const int wordsTo = lastWordRow (d);
    for (int k = 0; k < rows; k += 8)
    {
        storeLevels (levels, four (k), four (k + 4));
        const int m = std::min (8, rows - k);
        blendFour<Pixel> (at, d.lineStride, std::min (4, m), colour16, colour16, levels, words && r0 + k < wordsTo);
        if (m > 4)
            blendFour<Pixel> (at + 4 * d.lineStride, d.lineStride, m - 4, colour16, colour16, levels + 4, words && r0 + k + 4 < wordsTo);
        at += 8 * d.lineStride;
    }
#else
    for (int k = 0; k < rows; ++k, at += d.lineStride)
        blendCovered (reinterpret_cast<Pixel*> (at), colour, (au[k + 1] - au[k]) - (al[k + 1] - al[k]));
#endif
}

// Rows left free before a column's first line in the area buffers: blendPartsWide reads a line's
// areas from up to seven rows before its first.
constexpr int rowsAhead = 8;

#if SORBEL_TRACE_AREAS_WIDE
// Four pixels' channels (16-bit lanes) blended with the colour at their levels as blendFour
// blends them: the colour scaled by level / 256, then c + (d * (256 - scaled alpha) >> 8). The
// colour comes in each lane's high byte (c << 8): c * level >> 8 is then the high half of the
// product.
__attribute__ ((target ("avx2"))) inline __m256i blendLanesWide (__m256i colourHigh, __m256i levels, __m256i dest) noexcept
{
    const auto shade = _mm256_mulhi_epu16 (colourHigh, levels);
    const auto keep = _mm256_sub_epi16 (_mm256_set1_epi16 (256), _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (shade, 0xff), 0xff));
    return _mm256_add_epi16 (shade, _mm256_srli_epi16 (_mm256_mullo_epi16 (dest, keep), 8));
}

// blendColumn for each of a column's lines in turn where the processor has AVX2: the rows any of
// them crosses eight at a time in 32-byte registers, each pixel read once, blended with every line
// in order as blendFour blends it (each row's level as storeLevels works it out, level 0, which
// leaves a pixel as it is, on the rows a line does not cross) and written once. A line's areas
// are read from up to seven rows before its first (what lies there in the buffers is not used).
template <typename Pixel>
__attribute__ ((target ("avx2"))) void blendPartsWide (const juce::Image::BitmapData& d, int x, const StrokePart* parts, int count,
                                                       const TraceRaster::Line* lines, const float* areasUpper, const float* areasLower) noexcept
{
    int top = parts[0].r0, end = parts[0].r1;
    for (int p = 1; p < count; ++p)
    {
        top = std::min (top, parts[p].r0);
        end = std::max (end, parts[p].r1);
    }
    const int rows = end - top;
    const auto full = _mm_set1_epi16 (255);
    const auto lane = _mm_setr_epi16 (0, 1, 2, 3, 4, 5, 6, 7);
    __m256i colours[4];
    for (int p = 0; p < count; ++p)
        colours[p] = _mm256_broadcastsi128_si256 (
            _mm_unpacklo_epi8 (_mm_setzero_si128(), _mm_set1_epi32 (static_cast<int> (lines[parts[p].line].colour.getNativeARGB()))));
    const int stride = d.lineStride;
    // Eight rows read four bytes a pixel where all eight are in the image (see wordPixels).
    const bool words = wordPixels<Pixel> (d, x);
    const int wordsTo = d.height - 7;
    const auto zero = _mm256_setzero_si256();
    alignas (32) juce::uint32 pixels[8];
    // Each of eight rows' offset in bytes from the first.
    const auto offsets = _mm256_mullo_epi32 (_mm256_set1_epi32 (stride), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    auto* at = d.getLinePointer (top) + x * d.pixelStride;
    for (int k = 0; k < rows; k += 8, at += 8 * stride)
    {
        const int m = std::min (8, rows - k);
        const bool whole = words && top + k < wordsTo;
        __m256i dest;
        if (whole)
        {
            // The eight rows' four bytes in one gather.
            dest = _mm256_i32gather_epi32 (reinterpret_cast<const int*> (at), offsets, 1);
        }
        else
        {
            for (int j = 0; j < 8; ++j)
                pixels[j] = 0;
            for (int j = 0; j < m; ++j)
                std::memcpy (pixels + j, at + j * stride, sizeof (Pixel));
            dest = _mm256_load_si256 (reinterpret_cast<const __m256i*> (pixels));
        }
        auto lo = _mm256_unpacklo_epi8 (dest, zero), hi = _mm256_unpackhi_epi8 (dest, zero);
        for (int p = 0; p < count; ++p)
        {
            // The line's rows from the group's first on (from before its first row, or past its last).
            const auto& part = parts[p];
            const int from = top + k - part.r0, n = part.r1 - part.r0;
            if (from >= n || from + 8 <= 0)
                continue;
            const auto* au = areasUpper + part.at + from;
            const auto* al = areasLower + part.at + from;
            const auto cover = _mm256_sub_ps (_mm256_sub_ps (_mm256_loadu_ps (au + 1), _mm256_loadu_ps (au)),
                                              _mm256_sub_ps (_mm256_loadu_ps (al + 1), _mm256_loadu_ps (al)));
            const auto level = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (cover, _mm256_set1_ps (256.0f)), _mm256_set1_ps (0.5f)));
            const auto packed = _mm_packs_epi32 (_mm256_castsi256_si128 (level), _mm256_extracti128_si256 (level, 1));
            const auto clamped = _mm_min_epi16 (_mm_max_epi16 (packed, _mm_setzero_si128()), full);
            const auto row = _mm_add_epi16 (lane, _mm_set1_epi16 (static_cast<short> (from)));
            const auto mine = _mm_andnot_si128 (_mm_cmpgt_epi16 (_mm_setzero_si128(), row), _mm_cmpgt_epi16 (_mm_set1_epi16 (static_cast<short> (n)), row));
            const auto levels = _mm_and_si128 (mine, _mm_sub_epi16 (clamped, _mm_cmpeq_epi16 (clamped, full)));
            // Each pixel's level in its four channels' lanes, in the order the bytes unpack in
            // (pixels 0, 1, 4, 5 from the low halves, 2, 3, 6, 7 from the high).
            const auto spread = _mm256_permute4x64_epi64 (_mm256_castsi128_si256 (levels), 0x50);
            const auto pairs = _mm256_unpacklo_epi16 (spread, spread);
            // A premultiplied colour leaves every channel at most 255 (its scaled channels are at
            // most its scaled alpha a, and d (256 - a) >> 8 at most 255 - a): nothing to saturate
            // between one line and the next.
            lo = blendLanesWide (colours[p], _mm256_unpacklo_epi32 (pairs, pairs), lo);
            hi = blendLanesWide (colours[p], _mm256_unpackhi_epi32 (pairs, pairs), hi);
        }
        auto blended = _mm256_packus_epi16 (lo, hi);
        if constexpr (sizeof (Pixel) == 3)
        {
            // The byte after an RGB pixel (the next pixel's first) as it was.
            const auto own = _mm256_set1_epi32 (0x00ffffff);
            blended = _mm256_or_si256 (_mm256_and_si256 (blended, own), _mm256_andnot_si256 (own, dest));
        }
        if (whole)
        {
            // The first m rows written four bytes each straight from the register's lanes.
            const auto low = _mm256_castsi256_si128 (blended);
            const auto put = [at, stride] (int j, int v) { std::memcpy (at + j * stride, &v, sizeof (v)); };
            put (0, _mm_cvtsi128_si32 (low));
            if (m > 1)
                put (1, _mm_extract_epi32 (low, 1));
            if (m > 2)
                put (2, _mm_extract_epi32 (low, 2));
            if (m > 3)
                put (3, _mm_extract_epi32 (low, 3));
            if (m > 4)
            {
                const auto high = _mm256_extracti128_si256 (blended, 1);
                put (4, _mm_cvtsi128_si32 (high));
                if (m > 5)
                    put (5, _mm_extract_epi32 (high, 1));
                if (m > 6)
                    put (6, _mm_extract_epi32 (high, 2));
                if (m > 7)
                    put (7, _mm_extract_epi32 (high, 3));
            }
        }
        else
        {
            _mm256_store_si256 (reinterpret_cast<__m256i*> (pixels), blended);
            for (int j = 0; j < m; ++j)
                std::memcpy (at + j * stride, pixels + j, sizeof (Pixel));
        }
    }
}
#endif

// A column's lines blended in their order: all in one pass where the processor has AVX2, else one
// line after another.
template <typename Pixel>
void blendParts (const juce::Image::BitmapData& d, int x, const StrokePart* parts, int partCount, const TraceRaster::Line* lines,
                 const StrokeScratch& scratch, bool wideBlend) noexcept
{
#if SORBEL_TRACE_AREAS_WIDE
    if (wideBlend)
    {
        blendPartsWide<Pixel> (d, x, parts, partCount, lines, scratch.areasUpper.data(), scratch.areasLower.data());
        return;
    }
#else
    juce::ignoreUnused (wideBlend);
#endif
    for (int p = 0; p < partCount; ++p)
        blendColumn<Pixel> (d, x, parts[p].r0, parts[p].r1, lines[parts[p].line].colour, scratch.areasUpper.data() + parts[p].at,
                            scratch.areasLower.data() + parts[p].at);
}

template <typename Pixel>
void strokeColumns (const TraceRaster::Target& target, const Envelope& env, float xl, float xr, const TraceRaster::Line* lines,
                    int count, float scale, StrokeScratch& scratch, Wide wide)
{
    const auto& d = *target.data;
    const auto clip = usableClip (target);
    if (env.upperX.size() < 2 || env.lowerX.size() < 2 || clip.isEmpty())
        return;
    const auto reach = lines[0].halfWidth;
    const auto ex0 = std::max (env.upperX.front(), env.lowerX.front()), ex1 = std::min (env.upperX.back(), env.lowerX.back());
    const int c0 = std::max ({ clip.getX(), static_cast<int> (std::floor (xl - reach)), env.base });
    const int c1 = std::min ({ clip.getRight(), static_cast<int> (std::ceil (xr + reach)),
                               env.base + static_cast<int> (env.upperColumn.size()) - 1 });
    auto& bounds = scratch.bounds;
    StrokePart parts[4];
    // Every line's rows, each padded to four, after rowsAhead left free, and eight more past the
    // end (blendColumn reads eight rows at a time).
    reserveBoundaries (count * (clip.getHeight() + 4) + rowsAhead + 8, bounds, scratch.areasUpper, scratch.areasLower);
    // Each line's reach across the columns and its shift down (physical pixels), once.
    float lineFrom[4], lineTo[4], lineShift[4];
    for (int l = 0; l < count; ++l)
    {
        const auto& line = lines[l];
        lineFrom[l] = line.roundEnds ? xl - line.halfWidth : xl;
        lineTo[l] = line.roundEnds ? xr + line.halfWidth : xr;
        lineShift[l] = line.offsetY * scale;
    }
    // A cut line's spans (set where a square end cuts a line; a column seldom has one).
    EdgeSpan cutUpper, cutLower;
    for (int x = c0; x < c1; ++x)
    {
        const auto c = static_cast<size_t> (x - env.base);
        const int firstUpper = env.upperColumn[c], upperPieces = env.upperColumn[c + 1] - firstUpper;
        const int firstLower = env.lowerColumn[c], lowerPieces = env.lowerColumn[c + 1] - firstLower;
        if (upperPieces <= 0 || lowerPieces <= 0)
            continue;
        const auto cx0 = static_cast<float> (x), cx1 = static_cast<float> (x + 1);
        const auto upperSpan = spanAt (env.upperSpans, c, firstUpper, upperPieces);
        const auto lowerSpan = spanAt (env.lowerSpans, c, firstLower, lowerPieces);
        const auto gx0 = std::max (cx0, ex0), gx1 = std::min (cx1, ex1);
        // Each line's row boundaries one after the other (each padded to four); a row's part
        // below an edge is the difference of the areas at its two, and below the upper edge less
        // below the lower edge is the part inside the line.
        int partCount = 0, total = rowsAhead;
        for (int l = 0; l < count; ++l)
        {
            const auto a = std::max (cx0, lineFrom[l]);
            const auto b = std::min (cx1, lineTo[l]);
            if (b <= a)
                continue;
            // Square ends: the column where the curve ends takes only the part up to it.
            const bool cut = a > gx0 || b < gx1;
            if (cut)
            {
                const auto before = [a] (const std::vector<float>& xs) {
                    const auto from = std::lower_bound (xs.begin(), xs.end(), a) - xs.begin();
                    return static_cast<size_t> (std::max<std::ptrdiff_t> (from - 1, 0));
                };
                auto i0 = before (env.upperX), i1 = before (env.lowerX);
                cutUpper = gatherPieces (env.upperX, env.upperY, i0, a, b, scratch.cutUpper, wide.areas);
                cutLower = gatherPieces (env.lowerX, env.lowerY, i1, a, b, scratch.cutLower, wide.areas);
                if (cutUpper.count == 0 || cutLower.count == 0)
                    continue;
            }
            const auto& upSpan = cut ? cutUpper : upperSpan;
            const auto& lowSpan = cut ? cutLower : lowerSpan;
            const auto dy = lineShift[l];
            const int r0 = std::max (clip.getY(), floorToInt (upSpan.low + dy));
            const int r1 = std::min (clip.getBottom(), ceilToInt (lowSpan.high + dy));
            if (r1 <= r0)
                continue;
            const int n = r1 - r0 + 1;
            const int padded = (n + 3) & ~3;
            auto* u = bounds.data() + total;
#if defined(__SSE2__)
            rowBoundaries (u, r0, r1, [shift = _mm_set1_ps (dy)] (__m128 v) { return _mm_sub_ps (v, shift); });
#else
            rowBoundaries (u, r0, r1, [dy] (float v) { return v - dy; });
#endif
            if (cut)
            {
                // A cut line's pieces are its own (and are gone with the next line's cut).
                areasBelow (scratch.cutUpper, upSpan, u, scratch.areasUpper.data() + total, padded, wide.areas);
                areasBelow (scratch.cutLower, lowSpan, u, scratch.areasLower.data() + total, padded, wide.areas);
            }
            parts[partCount++] = { r0, r1, total, l, cut };
            total += padded;
        }
        if (partCount == 0)
            continue;

        // The lines the column does not cut, each run of them in one pass per edge.
        for (int p = 0; p < partCount;)
        {
            if (parts[p].cut)
            {
                ++p;
                continue;
            }
            auto e = p + 1;
            while (e < partCount && ! parts[e].cut)
                ++e;
            const int from = parts[p].at, to = e < partCount ? parts[e].at : total;
            areasBelow (env.upper, upperSpan, bounds.data() + from, scratch.areasUpper.data() + from, to - from, wide.areas);
            areasBelow (env.lower, lowerSpan, bounds.data() + from, scratch.areasLower.data() + from, to - from, wide.areas);
            p = e;
        }
        // One column of every line in turn: each pixel sees them in their order.
        blendParts<Pixel> (d, x, parts, partCount, lines, scratch, wide.blend);
    }
}

// strokeColumns for lines of different widths, each along its own width's edges (envelopes[of[l]]),
// every line of a column in one pass: each line's columns, rows, areas and blends are those
// strokeColumns gives it alone (its reach and its edges' columns bound it), and the lines are
// blended into each pixel in their order, as one call per width after another blends them.
template <typename Pixel>
void strokeColumnsOfWidths (const TraceRaster::Target& target, const Envelope* const* envelopes, const int* of, float xl, float xr,
                            const TraceRaster::Line* lines, int count, float scale, StrokeScratch& scratch, Wide wide)
{
    const auto& d = *target.data;
    const auto clip = usableClip (target);
    if (clip.isEmpty())
        return;
    reserveBoundaries (count * (clip.getHeight() + 4) + rowsAhead + 8, scratch.bounds, scratch.areasUpper, scratch.areasLower);
    // Each line's columns as strokeColumns bounds them for its width alone, its reach across
    // them and its shift down (physical pixels).
    int from[4], to[4];
    float lineFrom[4], lineTo[4], lineShift[4], ex0[4], ex1[4];
    int c0 = clip.getRight(), c1 = clip.getX();
    for (int l = 0; l < count; ++l)
    {
        const auto& env = *envelopes[of[l]];
        const auto& line = lines[l];
        const auto reach = line.halfWidth;
        lineFrom[l] = line.roundEnds ? xl - line.halfWidth : xl;
        lineTo[l] = line.roundEnds ? xr + line.halfWidth : xr;
        lineShift[l] = line.offsetY * scale;
        from[l] = to[l] = 0;
        if (env.upperX.size() < 2 || env.lowerX.size() < 2)
            continue;
        ex0[l] = std::max (env.upperX.front(), env.lowerX.front());
        ex1[l] = std::min (env.upperX.back(), env.lowerX.back());
        from[l] = std::max ({ clip.getX(), static_cast<int> (std::floor (xl - reach)), env.base });
        to[l] = std::min ({ clip.getRight(), static_cast<int> (std::ceil (xr + reach)), env.base + static_cast<int> (env.upperColumn.size()) - 1 });
        if (to[l] > from[l])
        {
            c0 = std::min (c0, from[l]);
            c1 = std::max (c1, to[l]);
        }
    }
    StrokePart parts[4];
    EdgeSpan upperSpans[4], lowerSpans[4];
    for (int x = c0; x < c1; ++x)
    {
        const auto cx0 = static_cast<float> (x), cx1 = static_cast<float> (x + 1);
        int partCount = 0, total = rowsAhead;
        for (int l = 0; l < count; ++l)
        {
            if (x < from[l] || x >= to[l])
                continue;
            const auto& env = *envelopes[of[l]];
            const auto c = static_cast<size_t> (x - env.base);
            const int firstUpper = env.upperColumn[c], upperPieces = env.upperColumn[c + 1] - firstUpper;
            const int firstLower = env.lowerColumn[c], lowerPieces = env.lowerColumn[c + 1] - firstLower;
            if (upperPieces <= 0 || lowerPieces <= 0)
                continue;
            upperSpans[l] = spanAt (env.upperSpans, c, firstUpper, upperPieces);
            lowerSpans[l] = spanAt (env.lowerSpans, c, firstLower, lowerPieces);
            const auto gx0 = std::max (cx0, ex0[l]), gx1 = std::min (cx1, ex1[l]);
            const auto a = std::max (cx0, lineFrom[l]);
            const auto b = std::min (cx1, lineTo[l]);
            if (b <= a)
                continue;
            const bool cut = a > gx0 || b < gx1;
            if (cut)
            {
                const auto before = [a] (const std::vector<float>& xs) {
                    const auto at = std::lower_bound (xs.begin(), xs.end(), a) - xs.begin();
                    return static_cast<size_t> (std::max<std::ptrdiff_t> (at - 1, 0));
                };
                auto i0 = before (env.upperX), i1 = before (env.lowerX);
                upperSpans[l] = gatherPieces (env.upperX, env.upperY, i0, a, b, scratch.cutUpper, wide.areas);
                lowerSpans[l] = gatherPieces (env.lowerX, env.lowerY, i1, a, b, scratch.cutLower, wide.areas);
                if (upperSpans[l].count == 0 || lowerSpans[l].count == 0)
                    continue;
            }
            const auto dy = lineShift[l];
            const int r0 = std::max (clip.getY(), floorToInt (upperSpans[l].low + dy));
            const int r1 = std::min (clip.getBottom(), ceilToInt (lowerSpans[l].high + dy));
            if (r1 <= r0)
                continue;
            const int padded = (r1 - r0 + 4) & ~3;
            auto* u = scratch.bounds.data() + total;
#if defined(__SSE2__)
            rowBoundaries (u, r0, r1, [shift = _mm_set1_ps (dy)] (__m128 v) { return _mm_sub_ps (v, shift); });
#else
            rowBoundaries (u, r0, r1, [dy] (float v) { return v - dy; });
#endif
            // Each line's areas from its own edges (a cut line's pieces are gone with the next cut).
            const auto& up = cut ? scratch.cutUpper : env.upper;
            const auto& low = cut ? scratch.cutLower : env.lower;
            areasBelow (up, upperSpans[l], u, scratch.areasUpper.data() + total, padded, wide.areas);
            areasBelow (low, lowerSpans[l], u, scratch.areasLower.data() + total, padded, wide.areas);
            parts[partCount++] = { r0, r1, total, l, cut };
            total += padded;
        }
        if (partCount == 0)
            continue;
        blendParts<Pixel> (d, x, parts, partCount, lines, scratch, wide.blend);
    }
}
} // namespace

//==================================================================================================

void RowGradient::set (juce::Colour c1, juce::Colour c2, float y0, float y1, float s)
{
    if (valid && keyTop == c1.getARGB() && keyBottom == c2.getARGB() && keyY0 == y0 && keyY1 == y1 && keyScale == s)
        return;
    valid = true;
    keyTop = c1.getARGB();
    keyBottom = c2.getARGB();
    keyY0 = y0;
    keyY1 = y1;
    keyScale = s;

    // As the renderer builds it: three entries per pixel of the gradient's length, at most 256,
    // the points moved by half a pixel, each row taking the entry at its top edge.
    const auto p1 = y0 * s - 0.5f, p2 = y1 * s - 0.5f;
    const int entries = std::clamp (3 * static_cast<int> (std::abs (p2 - p1)), 1, 256);
    table.resize (static_cast<size_t> (entries));
    const auto pix1 = c1.getPixelARGB(), pix2 = c2.getPixelARGB();
    const int toDo = entries - 1;
    for (int i = 0; i < toDo; ++i)
    {
        table[static_cast<size_t> (i)] = pix1;
        table[static_cast<size_t> (i)].tween (pix2, static_cast<juce::uint32> ((i << 8) / toDo));
    }
    table[static_cast<size_t> (entries - 1)] = pix2;

    last = entries - 1;
    const auto span = static_cast<double> (p2 - p1);
    step = std::abs (span) > 1.0e-6 ? juce::roundToInt (static_cast<double> (static_cast<juce::int64> (last) << 12) / span) : 0;
    start = juce::roundToInt (p1 * static_cast<float> (step));
}

//==================================================================================================

inline void TraceRaster::putPoint (float x, float y)
{
    if (curvePoints == px.size())
    {
        px.resize (curvePoints + curvePoints / 8 + 64);
        py.resize (px.size());
    }
    px[curvePoints] = x;
    py[curvePoints] = y;
    ++curvePoints;
}

void TraceRaster::flattenQuad (float x1, float y1, float x2, float y2, float x3, float y3, int depth)
{
    const auto m1x = (x1 + x2) * 0.5f, m1y = (y1 + y2) * 0.5f;
    const auto m2x = (x2 + x3) * 0.5f, m2y = (y2 + y3) * 0.5f;
    const auto m3x = (m1x + m2x) * 0.5f, m3y = (m1y + m2y) * 0.5f;
    const auto ex = m3x - x2, ey = m3y - y2;
    const bool canSplit = (m3x != m1x && m3x != m2x) || (m3y != m1y && m3y != m2y);
    if (depth < 16 && canSplit && ex * ex + ey * ey > flatteningTolerance * flatteningTolerance)
    {
        flattenQuad (x1, y1, m1x, m1y, m3x, m3y, depth + 1);
        flattenQuad (m3x, m3y, m2x, m2y, x3, y3, depth + 1);
        return;
    }
    putPoint (m3x, m3y);
    putPoint (x3, y3);
}

void TraceRaster::setCurve (const float* x, const float* y, int count, float cornerRadius, float s)
{
    // The points go into the vectors' elements, whatever they held from the last curve (about as
    // many points), and the vectors are cut to the points at the end.
    curvePoints = 0;
    envelopeValid = false;
    scale = s;
    if (count < 1)
    {
        px.clear();
        py.clear();
        return;
    }

    if (cornerRadius <= 0.0f)
    {
        for (int k = 0; k < count; ++k)
            putPoint (k > 0 ? std::max (x[k] * s, px[curvePoints - 1]) : x[k] * s, y[k] * s);
        px.resize (curvePoints);
        py.resize (curvePoints);
        return;
    }

    // Each corner: the lines into and out of it shortened by the radius (at most half their
    // length), a quadratic with the corner as its control point in between.
    putPoint (x[0] * s, y[0] * s);
    // The line into the corner is the line out of the corner before: its length, and the part
    // of it the radius takes (0 where it has no length).
    const auto radius = static_cast<double> (cornerRadius);
    float len1 = count >= 2 ? lineLength (x[1] - x[0], y[1] - y[0]) : 0.0f;
    double t1 = len1 > 0.0f ? std::min (0.5, radius / len1) : 0.0;
    for (int k = 1; k < count; ++k)
    {
        if (k >= 2)
        {
            const auto sxp = x[k - 2], syp = y[k - 2], jx = x[k - 1], jy = y[k - 1], ex = x[k], ey = y[k];
            if (len1 > 0.0f)
            {
                const auto qx = static_cast<float> (jx - (jx - sxp) * t1) * s, qy = static_cast<float> (jy - (jy - syp) * t1) * s;
                // A line no longer than twice the radius is taken whole by its two corners: where
                // the last corner's curve ended is where this one's starts, the point kept once (a
                // piece of no length adds nothing to a fill or a line's edges).
                if (qx == px[curvePoints - 2] && qy == py[curvePoints - 2])
                    --curvePoints;
                else
                {
                    px[curvePoints - 1] = qx;
                    py[curvePoints - 1] = qy;
                }
            }
            const auto len2 = lineLength (ex - jx, ey - jy);
            double t2 = 0.0;
            if (len2 > 0.0f)
            {
                t2 = std::min (0.5, radius / len2);
                // flattenQuad's first level here: most corners are one chord, two points.
                const auto x1 = px[curvePoints - 1], y1 = py[curvePoints - 1], x2 = jx * s, y2 = jy * s;
                const auto x3 = static_cast<float> (jx + (ex - jx) * t2) * s, y3 = static_cast<float> (jy + (ey - jy) * t2) * s;
                const auto m1x = (x1 + x2) * 0.5f, m1y = (y1 + y2) * 0.5f;
                const auto m2x = (x2 + x3) * 0.5f, m2y = (y2 + y3) * 0.5f;
                const auto m3x = (m1x + m2x) * 0.5f, m3y = (m1y + m2y) * 0.5f;
                const auto dx = m3x - x2, dy = m3y - y2;
                const bool canSplit = (m3x != m1x && m3x != m2x) || (m3y != m1y && m3y != m2y);
                if (canSplit && dx * dx + dy * dy > flatteningTolerance * flatteningTolerance)
                {
                    flattenQuad (x1, y1, m1x, m1y, m3x, m3y, 1);
                    flattenQuad (m3x, m3y, m2x, m2y, x3, y3, 1);
                }
                else
                {
                    putPoint (m3x, m3y);
                    putPoint (x3, y3);
                }
            }
            len1 = len2;
            t1 = t2;
        }
        putPoint (x[k] * s, y[k] * s);
    }
    px.resize (curvePoints);
    py.resize (curvePoints);

    // Rounding keeps x in order up to float rounding; the columns rely on it.
    for (size_t i = 1; i < px.size(); ++i)
        px[i] = std::max (px[i], px[i - 1]);
}

void TraceRaster::buildEnvelope (float r)
{
    if (envelopeValid && envelopeHalfWidth == r)
        return;
    envelopeValid = true;
    envelopeHalfWidth = r;

    if (px.size() < 2)
    {
        topX.clear();
        topY.clear();
        bottomX.clear();
        bottomY.clear();
        return;
    }
    // The edges are built over what the vectors hold from the last time (see EdgeBuilder).
    pieceDirections (px, py, directions);
    buildEdge (px, py, r, 1.0f, topX, topY, tailX, tailY, directions);
    buildEdge (px, py, r, -1.0f, bottomX, bottomY, tailX, tailY, directions);
    if (topX.size() < 2 || bottomX.size() < 2)
    {
        topX.clear();
        bottomX.clear();
        return;
    }

    // The edges piece by piece, cut at every pixel column's boundary, and each column's first piece.
    envelopeBase = static_cast<int> (std::floor (std::min (topX.front(), bottomX.front())));
    const int columns = static_cast<int> (std::ceil (std::max (topX.back(), bottomX.back()))) - envelopeBase;
    const Wide wide (encoding);
    splitIntoColumns (topX, topY, envelopeBase, columns, envelopeTop, columnTop, spanTop, wide.areas);
    splitIntoColumns (bottomX, bottomY, envelopeBase, columns, envelopeBottom, columnBottom, spanBottom, wide.areas);
}

// The fill on either side of the curve, in the image's pixel type.
template <bool under>
void TraceRaster::fill (const Target& target, float edge, const RowGradient& gradient, const int* held)
{
    if (target.data == nullptr)
        return;
    if (target.data->pixelFormat == juce::Image::RGB)
        fillColumns<juce::PixelRGB, under> (target, px, py, edge * scale, gradient, fullFrom, blockFrom, curvePieces, curveColumn, curveSpans,
                                            bounds, areas, areasBelowLower, colourOfRow, Wide (encoding), held, fullTo);
    else if (target.data->pixelFormat == juce::Image::ARGB)
        fillColumns<juce::PixelARGB, under> (target, px, py, edge * scale, gradient, fullFrom, blockFrom, curvePieces, curveColumn, curveSpans,
                                             bounds, areas, areasBelowLower, colourOfRow, Wide (encoding), held, fullTo);
}

void TraceRaster::fillUnder (const Target& target, float bottomEdge, const RowGradient& gradient, const int* held)
{
    fill<true> (target, bottomEdge, gradient, held);
}

void TraceRaster::fillAbove (const Target& target, float topEdge, const RowGradient& gradient)
{
    fill<false> (target, topEdge, gradient, nullptr);
}

namespace
{
template <typename Pixel>
void fillRectangleWith (const TraceRaster::Target& target, juce::Rectangle<float> r, juce::PixelARGB colour)
{
    const auto clip = usableClip (target);
    const int x0 = std::max (clip.getX(), static_cast<int> (std::floor (r.getX())));
    const int x1 = std::min (clip.getRight(), static_cast<int> (std::ceil (r.getRight())));
    const int y0 = std::max (clip.getY(), static_cast<int> (std::floor (r.getY())));
    const int y1 = std::min (clip.getBottom(), static_cast<int> (std::ceil (r.getBottom())));
    const auto overlap = [] (int p, float a, float b) {
        return std::max (0.0f, std::min (static_cast<float> (p + 1), b) - std::max (static_cast<float> (p), a));
    };
    for (int y = y0; y < y1; ++y)
    {
        const auto cy = overlap (y, r.getY(), r.getBottom());
        for (int x = x0; x < x1; ++x)
            blendCovered (pixelAt<Pixel> (*target.data, x, y), colour, cy * overlap (x, r.getX(), r.getRight()));
    }
}
} // namespace

void TraceRaster::fillRectangle (const Target& target, juce::Rectangle<float> area, juce::Colour colour)
{
    if (target.data == nullptr || area.isEmpty())
        return;
    if (target.data->pixelFormat == juce::Image::RGB)
        fillRectangleWith<juce::PixelRGB> (target, area, colour.getPixelARGB());
    else if (target.data->pixelFormat == juce::Image::ARGB)
        fillRectangleWith<juce::PixelARGB> (target, area, colour.getPixelARGB());
}

void TraceRaster::stroke (const Target& target, float width, float offsetY, juce::Colour colour, bool roundEnds)
{
    const Line line { width, offsetY, colour, roundEnds };
    strokeLines (target, &line, 1);
}

void TraceRaster::strokeLines (const Target& target, const Line* lines, int count)
{
    if (target.data == nullptr || px.size() < 2 || count <= 0)
        return;
    // The lines of one call share one width: their edges are the curve's swept by one disc.
    const auto r = 0.5f * lines[0].width * scale;
    buildEnvelope (r);
    const auto n = std::min (count, static_cast<int> (prepared.size()));
    for (int l = 0; l < n; ++l)
    {
        auto& line = prepared[static_cast<size_t> (l)];
        line = lines[l];
        line.halfWidth = r;
        line.colour = line.colourValue.getPixelARGB();
    }
    if (topX.size() < 2)
        return;
    const Envelope env { topX, topY, bottomX, bottomY, envelopeTop, envelopeBottom, columnTop, columnBottom, spanTop, spanBottom, envelopeBase };
    StrokeScratch scratch { cutTop, cutBottom, bounds, areas, areasBelowLower };
    if (target.data->pixelFormat == juce::Image::RGB)
        strokeColumns<juce::PixelRGB> (target, env, px.front(), px.back(), prepared.data(), n, scale, scratch, Wide (encoding));
    else if (target.data->pixelFormat == juce::Image::ARGB)
        strokeColumns<juce::PixelARGB> (target, env, px.front(), px.back(), prepared.data(), n, scale, scratch, Wide (encoding));
}

void TraceRaster::buildSecondWidth (float r)
{
    auto& e = secondWidth;
    // The curve's piece directions are those buildEnvelope just worked out for the first width.
    buildEdge (px, py, r, 1.0f, e.topX, e.topY, tailX, tailY, directions);
    buildEdge (px, py, r, -1.0f, e.bottomX, e.bottomY, tailX, tailY, directions);
    if (e.topX.size() < 2 || e.bottomX.size() < 2)
    {
        e.topX.clear();
        e.bottomX.clear();
        return;
    }
    e.base = static_cast<int> (std::floor (std::min (e.topX.front(), e.bottomX.front())));
    const int columns = static_cast<int> (std::ceil (std::max (e.topX.back(), e.bottomX.back()))) - e.base;
    const Wide wide (encoding);
    splitIntoColumns (e.topX, e.topY, e.base, columns, e.top, e.columnTop, e.spanTop, wide.areas);
    splitIntoColumns (e.bottomX, e.bottomY, e.base, columns, e.bottom, e.columnBottom, e.spanBottom, wide.areas);
}

void TraceRaster::strokeLinesOfTwoWidths (const Target& target, const Line* lines, int count)
{
    if (target.data == nullptr || px.size() < 2 || count <= 0)
        return;
    const auto n = std::min (count, static_cast<int> (prepared.size()));
    const auto first = 0.5f * lines[0].width * scale;
    auto second = first;
    int of[4] {};
    for (int l = 0; l < n; ++l)
    {
        const auto r = 0.5f * lines[l].width * scale;
        if (r != first && second != first && r != second)
        {
            // A third width: each width's lines in turn.
            for (int k = 0; k < n;)
            {
                int e = k + 1;
                while (e < n && lines[e].width == lines[k].width)
                    ++e;
                strokeLines (target, lines + k, e - k);
                k = e;
            }
            return;
        }
        if (r != first)
            second = r;
        of[l] = r == first ? 0 : 1;
    }
    if (second == first)
    {
        strokeLines (target, lines, n);
        return;
    }
    buildEnvelope (first);
    buildSecondWidth (second);
    for (int l = 0; l < n; ++l)
    {
        auto& line = prepared[static_cast<size_t> (l)];
        line = lines[l];
        line.halfWidth = of[l] == 0 ? first : second;
        line.colour = line.colourValue.getPixelARGB();
    }
    // A width whose edges came out empty draws nothing, as strokeLines draws nothing for it.
    const auto& w = secondWidth;
    const Envelope firstEdges { topX, topY, bottomX, bottomY, envelopeTop, envelopeBottom, columnTop, columnBottom, spanTop, spanBottom, envelopeBase };
    const Envelope secondEdges { w.topX, w.topY, w.bottomX, w.bottomY, w.top, w.bottom, w.columnTop, w.columnBottom, w.spanTop, w.spanBottom, w.base };
    const Envelope* envelopes[] { &firstEdges, &secondEdges };
    StrokeScratch scratch { cutTop, cutBottom, bounds, areas, areasBelowLower };
    if (target.data->pixelFormat == juce::Image::RGB)
        strokeColumnsOfWidths<juce::PixelRGB> (target, envelopes, of, px.front(), px.back(), prepared.data(), n, scale, scratch, Wide (encoding));
    else if (target.data->pixelFormat == juce::Image::ARGB)
        strokeColumnsOfWidths<juce::PixelARGB> (target, envelopes, of, px.front(), px.back(), prepared.data(), n, scale, scratch, Wide (encoding));
}

void TraceRaster::EdgePieces::clear() noexcept
{
    dx.clear();
    low.clear();
    high.clear();
    halfInvSpan.clear();
}

void TraceRaster::EdgePieces::add (float xa, float ya, float xb, float yb)
{
    const auto y0 = std::min (ya, yb), y1 = std::max (ya, yb);
    dx.push_back (xb - xa);
    low.push_back (y0);
    high.push_back (y1);
    halfInvSpan.push_back (y1 > y0 ? 0.5f / (y1 - y0) : 0.0f);
}

void TraceRaster::EdgePieces::set (int i, float xa, float ya, float xb, float yb) noexcept
{
    const auto k = static_cast<size_t> (i);
    const auto y0 = std::min (ya, yb), y1 = std::max (ya, yb);
    dx[k] = xb - xa;
    low[k] = y0;
    high[k] = y1;
    halfInvSpan[k] = y1 > y0 ? 0.5f / (y1 - y0) : 0.0f;
}

void TraceRaster::EdgePieces::place (int i, float xa, float ya, float xb, float yb) noexcept
{
    const auto k = static_cast<size_t> (i);
    dx[k] = xb - xa;
    low[k] = std::min (ya, yb);
    high[k] = std::max (ya, yb);
}

#if SORBEL_TRACE_AREAS_WIDE
namespace
{
// EdgePieces::finishSpans for the first pieces of `count`, eight at a time; returns how many it did.
__attribute__ ((target ("avx"))) int finishSpansWide (const float* y0, const float* y1, float* inv, int count) noexcept
{
    const auto half = _mm256_set1_ps (0.5f);
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const auto lo = _mm256_loadu_ps (y0 + k), hi = _mm256_loadu_ps (y1 + k);
        const auto q = _mm256_div_ps (half, _mm256_sub_ps (hi, lo));
        _mm256_storeu_ps (inv + k, _mm256_and_ps (_mm256_cmp_ps (hi, lo, _CMP_GT_OQ), q));
    }
    return k;
}
} // namespace
#endif

void TraceRaster::EdgePieces::finishSpans (int count, bool wide) noexcept
{
    const auto* y0 = low.data();
    const auto* y1 = high.data();
    auto* inv = halfInvSpan.data();
    int k = 0;
#if SORBEL_TRACE_AREAS_WIDE
    if (wide && sorbel::processorHasAvx())
        k = finishSpansWide (y0, y1, inv, count);
#else
    juce::ignoreUnused (wide);
#endif
#if defined(__SSE2__)
    // Four at a time: the same correctly rounded division as one at a time, 0 where a piece is flat.
    const auto half = _mm_set1_ps (0.5f);
    for (; k + 4 <= count; k += 4)
    {
        const auto lo = _mm_loadu_ps (y0 + k), hi = _mm_loadu_ps (y1 + k);
        const auto q = _mm_div_ps (half, _mm_sub_ps (hi, lo));
        _mm_storeu_ps (inv + k, _mm_and_ps (_mm_cmpgt_ps (hi, lo), q));
    }
#endif
    for (; k < count; ++k)
        inv[k] = y1[k] > y0[k] ? 0.5f / (y1[k] - y0[k]) : 0.0f;
}

void TraceRaster::EdgePieces::resize (int count)
{
    for (auto* v : { &dx, &low, &high, &halfInvSpan })
        v->resize (static_cast<size_t> (count));
}
} // namespace sorbel
