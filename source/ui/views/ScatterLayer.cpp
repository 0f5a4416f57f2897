#include "ui/views/ScatterLayer.h"

#include "platform/CpuFeatures.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/views/OutlineRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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
// Where the segments (x1, y1)-(x2, y2) and (x3, y3)-(x4, y4) cross, when they do; two segments
// that continue each other meet at their shared point.
bool segmentsMeet (const float* a, const float* b, float& jx, float& jy) noexcept
{
    if (a[2] == b[0] && a[3] == b[1])
    {
        jx = a[2];
        jy = a[3];
        return true;
    }
    const float dx1 = a[2] - a[0], dy1 = a[3] - a[1], dx2 = b[2] - b[0], dy2 = b[3] - b[1];
    const float divisor = dx1 * dy2 - dx2 * dy1;
    if (divisor == 0.0f)
        return false;
    const float along1 = ((a[1] - b[1]) * dx2 - (a[0] - b[0]) * dy2) / divisor;
    const float along2 = ((a[1] - b[1]) * dx1 - (a[0] - b[0]) * dy1) / divisor;
    jx = a[0] + along1 * dx1;
    jy = a[1] + along1 * dy1;
    return along1 >= 0.0f && along1 <= 1.0f && along2 >= 0.0f && along2 <= 1.0f;
}
// std::floor (up false) or std::ceil (up true) for the coverage buffer's coordinates (a few
// thousand at most). Where the instruction set rounds in one instruction (AVX's), the library's
// own; otherwise the same values (but for the sign of a zero, which no sum can see) from one
// conversion each instead of the baseline instruction set's longer sequence for every float.
template <bool oneInstruction, bool up>
[[gnu::always_inline]] inline float roundedOf (float v) noexcept
{
    if constexpr (oneInstruction)
        return up ? std::ceil (v) : std::floor (v);
    const auto t = static_cast<float> (static_cast<int> (v));
    if constexpr (up)
        return t < v ? t + 1.0f : t;
    else
        return t > v ? t - 1.0f : t;
}

#if defined(__x86_64__) || defined(__i386__)
// Each group's four pixels blended with the colour scaled by their multipliers, as
// PixelARGB::blend (colour, level) blends one: each channel of the colour times the multiplier,
// shifted down 8 bits (256: the colour itself); the target's channels times 256 less the scaled
// alpha, shifted down 8 bits; the sum held at 255. A zero multiplier leaves its pixel as it is.
__attribute__ ((target ("avx2"))) void replayGroupsAvx2 (juce::PixelARGB* first, const ScatterLayer::BlendGroup* groups, size_t numGroups,
                                                         juce::PixelARGB colour) noexcept
{
    const auto bytes = static_cast<int> (colour.getNativeARGB());
    const auto colour16 = _mm256_cvtepu8_epi16 (_mm_set1_epi32 (bytes));
    const auto whole = _mm256_set1_epi16 (256), top = _mm256_set1_epi16 (255);
    // The four multipliers (broadcast to both halves) each into its pixel's four channel lanes.
    const auto spread = _mm256_setr_epi8 (0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
    for (size_t g = 0; g < numGroups; ++g)
    {
        std::int64_t four;
        std::memcpy (&four, groups[g].multipliers, sizeof (four));
        const auto m = _mm256_shuffle_epi8 (_mm256_set1_epi64x (four), spread);
        auto* target = first + groups[g].pixel;
        const auto s = _mm256_srli_epi16 (_mm256_mullo_epi16 (colour16, m), 8);
        const auto alpha = _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (s, 0xff), 0xff);
        auto d = _mm256_cvtepu8_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (target)));
        d = _mm256_srli_epi16 (_mm256_mullo_epi16 (d, _mm256_sub_epi16 (whole, alpha)), 8);
        const auto sum = _mm256_min_epi16 (_mm256_add_epi16 (s, d), top);
        const auto packed = _mm256_permute4x64_epi64 (_mm256_packus_epi16 (sum, sum), 0xd8);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (target), _mm256_castsi256_si128 (packed));
    }
}
#endif

// Signed area of a polygon edge, accumulated per pixel (the difference of the coverage along each
// row); the running sum along a row is then the covered share of each pixel. The buffer holds each
// column's cells of all rows side by side (OutlineRows.h), so that eight rows' running sums can move
// along their columns together.
// Inlined into the outline's loop: an outline has about 75 edges of a pixel or two, each crossing
// one to three rows, so a call per edge cost as much as the rows' work.
template <bool oneInstruction>
[[gnu::always_inline]] inline void accumulateEdge (float* coverage, std::pair<int, int>* rowSpans, juce::Point<float> a, juce::Point<float> b,
                                                   int column, int rows) noexcept
{
    if (a.y == b.y)
        return;
    float direction = 1.0f;
    if (a.y > b.y)
    {
        std::swap (a, b);
        direction = -1.0f;
    }
    const float dxdy = (b.x - a.x) / (b.y - a.y);
    float x = a.x;
    const int yStart = std::max (0, static_cast<int> (roundedOf<oneInstruction, false> (a.y)));
    if (a.y < 0.0f)
        x -= a.y * dxdy;
    const int yEnd = std::min (rows, static_cast<int> (roundedOf<oneInstruction, true> (b.y)));
    for (int y = yStart; y < yEnd; ++y)
    {
        const OutlineCells row { coverage + y, static_cast<size_t> (column) };
        auto& span = rowSpans[y];
        const float fy = static_cast<float> (y);
        const float dy = std::min (fy + 1.0f, b.y) - std::max (fy, a.y);
        const float xNext = x + dxdy * dy;
        const float d = dy * direction;
        const float x0 = std::min (x, xNext), x1 = std::max (x, xNext);
        const float x0Floor = roundedOf<oneInstruction, false> (x0);
        const int x0i = static_cast<int> (x0Floor);
        const float x1Ceil = roundedOf<oneInstruction, true> (x1);
        const int x1i = static_cast<int> (x1Ceil);
        span.first = std::min (span.first, x0i);
        span.second = std::max (span.second, std::max (x1i, x0i + 1));
        if (x1i <= x0i + 1)
        {
            const float xmf = 0.5f * (x + xNext) - x0Floor;
            row[x0i] += d - d * xmf;
            row[x0i + 1] += d * xmf;
        }
        else
        {
            const float s = 1.0f / (x1 - x0);
            const float x0f = x0 - x0Floor;
            const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
            const float x1f = x1 - x1Ceil + 1.0f;
            const float am = 0.5f * s * x1f * x1f;
            row[x0i] += d * a0;
            if (x1i == x0i + 2)
            {
                row[x0i + 1] += d * (1.0f - a0 - am);
            }
            else
            {
                const float a1 = s * (1.5f - x0f);
                row[x0i + 1] += d * (a1 - a0);
                for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                    row[xi] += d * s;
                const float a2 = a1 + static_cast<float> (x1i - x0i - 3) * s;
                row[x1i - 1] += d * (1.0f - a2 - am);
            }
            row[x1i] += d * am;
        }
        x = xNext;
    }
}

// Every edge of an outline, the last one closing it.
template <bool oneInstruction>
[[gnu::always_inline]] inline void accumulateOutline (float* coverage, std::pair<int, int>* rowSpans, const juce::Point<float>* corners, size_t count,
                                                      int column, int rows) noexcept
{
    for (size_t i = 0; i + 1 < count; ++i)
        accumulateEdge<oneInstruction> (coverage, rowSpans, corners[i], corners[i + 1], column, rows);
    accumulateEdge<oneInstruction> (coverage, rowSpans, corners[count - 1], corners[0], column, rows);
}

void accumulateOutlineBaseline (float* coverage, std::pair<int, int>* rowSpans, const juce::Point<float>* corners, size_t count, int column,
                                int rows) noexcept
{
    accumulateOutline<false> (coverage, rowSpans, corners, count, column, rows);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__ ((target ("avx"))) void accumulateOutlineAvx (float* coverage, std::pair<int, int>* rowSpans, const juce::Point<float>* corners,
                                                            size_t count, int column, int rows) noexcept
{
    accumulateOutline<true> (coverage, rowSpans, corners, count, column, rows);
}
#endif

} // namespace

void ScatterLayer::drawTrail (juce::Graphics& g, const std::deque<ImageAnalysis::GoniometerFrame>& trail, juce::Point<float> centre,
                              float r, float zoom, bool longPersist, bool dots, juce::Colour ink)
{
    const float cx = centre.x, cy = centre.y;
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float s = std::max (physical, 1.0f);
    const float G = r * zoom;
    const juce::Graphics::ScopedSaveState save (g);
    // The circle's square first: clipping the whole picture's region to a path builds (and widens,
    // row by row, with a copy of the whole table each time) an edge table over every row of the
    // picture; over the square it covers only the circle's rows. The intersection is the same.
    g.reduceClipRegion (juce::Rectangle<float> (cx - r, cy - r, 2.0f * r, 2.0f * r).getSmallestIntegerContainer().expanded (2));
    juce::Path circle;
    circle.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.reduceClipRegion (circle);

    const auto box = (juce::Rectangle<float> (cx - r, cy - r, 2.0f * r, 2.0f * r) * physical).getSmallestIntegerContainer().expanded (2);
    begin (box);
    const float beta = longPersist ? 0.82f : 0.7f;
    const auto n = trail.size();
    const int dotSize = std::max (1, juce::roundToInt (2.0f * physical / s));

    // Which of the kept frames this picture draws again (same points, same place and scale).
    std::uint64_t geometry = 1469598103934665603ull;
    for (const float v : { static_cast<float> (box.getX()), static_cast<float> (box.getY()), static_cast<float> (box.getWidth()),
                           static_cast<float> (box.getHeight()), cx, cy, G, physical })
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        geometry = (geometry ^ bits) * 1099511628211ull;
    }
    std::array<KeptFrame*, 32> found {};
    kept.reserve (found.size()); // never more: the pointers below stay valid
    for (auto& k : kept)
        k.current = false;
    if (! dots)
        for (size_t j = 0; j < std::min (n, found.size()); ++j)
        {
            const auto key = frameKey (trail[j], geometry);
            for (auto& k : kept)
                if (! k.current && k.key == key)
                {
                    k.current = true;
                    found[j] = &k;
                    break;
                }
        }

    lastTrail.valid = n <= lastTrail.drawn.size();
    lastTrail.cx = cx;
    lastTrail.cy = cy;
    lastTrail.scale = G;
    lastTrail.frames = n;
    lastTrail.drawn.fill (false);
    for (size_t j = 0; j < n; ++j)
    {
        const float alpha = std::min (0.92f * std::pow (beta, static_cast<float> (n - 1 - j)), 1.0f);
        if (alpha < 0.025f)
            continue;
        const auto colour = ink.withAlpha (alpha).getPixelARGB();
        const auto& frame = trail[j];
        const auto V = static_cast<int> (frame.size());
        if (j < lastTrail.drawn.size())
        {
            lastTrail.drawn[j] = true;
            lastTrail.points[j] = frame.size();
            lastTrail.atCentre[j] = ! dots && j < found.size() && found[j] != nullptr ? found[j]->atCentre : landsOnCentre (frame, cx, cy, G);
        }
        const auto at = [&] (int i) {
            const auto& p = frame[static_cast<size_t> (std::clamp (i, 0, V - 1))];
            return juce::Point<float> (cx + G * p.side, cy - G * p.mid);
        };
        if (dots)
        {
            // Squares of two physical pixels on the pixel grid.
            for (int i = 0; i < V; ++i)
            {
                const auto p = at (i);
                fillSquare (juce::roundToInt (p.x * s) - 1, juce::roundToInt (p.y * s) - 1, dotSize, colour);
            }
            continue;
        }
        if (V < 2)
            continue;
        if (j < found.size() && found[j] != nullptr)
        {
            replay (*found[j], colour);
            continue;
        }

        // A frame not drawn before: its strokes are recorded into a free kept slot, then replayed.
        KeptFrame* slot = nullptr;
        for (auto& k : kept)
            if (! k.current)
            {
                slot = &k;
                break;
            }
        if (slot == nullptr && kept.size() < found.size())
            slot = &kept.emplace_back();
        if (area.getWidth() * area.getHeight() < 4)
            slot = nullptr; // too small for a group of four: drawn straight
        if (slot != nullptr)
        {
            slot->current = true;
            slot->key = frameKey (frame, geometry);
            slot->atCentre = j < lastTrail.atCentre.size() ? lastTrail.atCentre[j] : landsOnCentre (frame, cx, cy, G);
            slot->groups.clear();
            slot->reach = {};
            recording = slot;
        }
        const int k = std::max (1, V / 110);
        for (int i = 0; i + k < V; i += k)
        {
            const auto p0 = at (i - k), p1 = at (i), p2 = at (i + k), p3 = at (i + 2 * k);
            const float width = std::clamp (1.9f / (7.0f * p1.getDistanceFrom (p2) / std::max (G, 1.0f) + 1.0f), 0.75f, 1.9f) / s;
            strokeCubic (p1 * physical, (p1 + (p2 - p0) / 6.0f) * physical, (p2 - (p3 - p1) / 6.0f) * physical, p2 * physical,
                         width * physical, colour);
        }
        recording = nullptr;
        if (slot != nullptr)
            replay (*slot, colour);
    }
    g.setOpacity (1.0f);
    // Most of the layer is empty: the off-thread renderer passes over its empty pixels.
    const auto placement = juce::AffineTransform::translation (static_cast<float> (box.getX()), static_cast<float> (box.getY()))
                               .scaled (1.0f / physical);
    auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || ! renderer->drawImageMoved (image, placement, drawn))
        g.drawImageTransformed (image, placement);
}

bool ScatterLayer::landsOnCentre (const ImageAnalysis::GoniometerFrame& frame, float cx, float cy, float scale) noexcept
{
    // The place of each point as drawTrail computes it.
    for (const auto& p : frame)
        if (cx + scale * p.side != cx || cy - scale * p.mid != cy)
            return false;
    return true;
}

bool ScatterLayer::drawsAsLastTrail (const std::deque<ImageAnalysis::GoniometerFrame>& trail) const noexcept
{
    if (! lastTrail.valid || trail.size() != lastTrail.frames)
        return false;
    for (size_t j = 0; j < trail.size(); ++j)
        if (lastTrail.drawn[j]
            && (trail[j].size() != lastTrail.points[j] || ! lastTrail.atCentre[j]
                || ! landsOnCentre (trail[j], lastTrail.cx, lastTrail.cy, lastTrail.scale)))
            return false;
    return true;
}

std::uint64_t ScatterLayer::frameKey (const ImageAnalysis::GoniometerFrame& frame, std::uint64_t geometry) noexcept
{
    // Every point's bits: two frames alike in all of them draw alike.
    std::uint64_t h = geometry ^ (frame.size() * 0x9e3779b97f4a7c15ull);
    for (const auto& p : frame)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &p, sizeof (bits));
        h = (h ^ bits) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h;
}

void ScatterLayer::replay (const KeptFrame& frame, juce::PixelARGB colour)
{
    noteDrawn (frame.reach);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    auto* const first = reinterpret_cast<juce::PixelARGB*> (pixels.data);
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = sorbel::processorHasAvx2();
    if (avx2)
    {
        replayGroupsAvx2 (first, frame.groups.data(), frame.groups.size(), colour);
        return;
    }
#endif
    // The colour scaled to each partial level as PixelARGB::blend (colour, level) scales it (the
    // even and odd bytes each times the level, the high byte kept): blending the scaled colour
    // whole gives the same pixel, without the scaling per blend.
    struct Native
    {
        juce::uint32 argb;
        juce::uint32 getNativeARGB() const noexcept { return argb; }
    };
    std::array<juce::PixelARGB, 257> atLevel;
    const juce::uint32 even = colour.getEvenBytes(), odd = colour.getOddBytes();
    for (juce::uint32 level = 0; level < 256; ++level)
        atLevel[level].set (Native { ((level * odd) & 0xff00ff00) | (((level * even) >> 8) & 0x00ff00ff) });
    atLevel[256] = colour;
    for (const auto& group : frame.groups)
        for (std::uint32_t i = 0; i < 4; ++i)
            if (const auto m = group.multipliers[i]; m != 0)
                first[group.pixel + i].blend (atLevel[m]);
}

void ScatterLayer::begin (juce::Rectangle<int> newArea)
{
    area = newArea;
    const int w = std::max (area.getWidth(), 1), h = std::max (area.getHeight(), 1);
    const auto wasDrawn = drawn;
    drawn = {};
    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h)
    {
        image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        return;
    }
    // Transparent black is all zero bytes: the rows are zeroed as they lie, not filled through a
    // graphics context pixel by pixel, and only where something was drawn.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = wasDrawn.getY(); y < wasDrawn.getBottom(); ++y)
        std::memset (pixels.getPixelPointer (wasDrawn.getX(), y), 0, static_cast<size_t> (wasDrawn.getWidth()) * static_cast<size_t> (pixels.pixelStride));
}

void ScatterLayer::fillSquare (int x, int y, int size, juce::PixelARGB colour)
{
    const auto box = juce::Rectangle<int> (x - area.getX(), y - area.getY(), size, size).getIntersection (
        { 0, 0, area.getWidth(), area.getHeight() });
    if (box.isEmpty())
        return;
    noteDrawn (box);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int py = box.getY(); py < box.getBottom(); ++py)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (py));
        for (int px = box.getX(); px < box.getRight(); ++px)
            line[px].blend (colour);
    }
}

// Splits a cubic as the graphics library's path iterator does: halves until both inner control
// points lie within the tolerance of the halved curve, then three lines through the quarter points.
void ScatterLayer::flatten (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float toleranceSquared,
                            std::vector<juce::Point<float>>& out, int depth)
{
    const float m1x = (x1 + x2) * 0.5f, m1y = (y1 + y2) * 0.5f;
    const float m2x = (x3 + x2) * 0.5f, m2y = (y3 + y2) * 0.5f;
    const float m3x = (x3 + x4) * 0.5f, m3y = (y3 + y4) * 0.5f;
    const float m4x = (m1x + m2x) * 0.5f, m4y = (m1y + m2y) * 0.5f;
    const float m5x = (m3x + m2x) * 0.5f, m5y = (m3y + m2y) * 0.5f;
    const float e1x = m4x - x2, e1y = m4y - y2, e2x = m5x - x3, e2y = m5y - y3;
    const bool outside = e1x * e1x + e1y * e1y > toleranceSquared || e2x * e2x + e2y * e2y > toleranceSquared;
    const bool divisible = (m4x != m1x && m4x != m2x) || (m4y != m1y && m4y != m2y) || (m5x != m3x && m5x != m2x)
                        || (m5y != m3y && m5y != m2y);
    if (outside && divisible && depth < 16)
    {
        const float cx = (m4x + m5x) * 0.5f, cy = (m4y + m5y) * 0.5f;
        flatten (x1, y1, m1x, m1y, m4x, m4y, cx, cy, toleranceSquared, out, depth + 1);
        flatten (cx, cy, m5x, m5y, m3x, m3y, x4, y4, toleranceSquared, out, depth + 1);
        return;
    }
    out.push_back ({ m4x, m4y });
    out.push_back ({ m5x, m5y });
    out.push_back ({ x4, y4 });
}

// One joint of the outline, curved: the two offset lines meet where they cross; on the outer side
// of a bend an arc of 0.1 rad steps around the centre-line point joins them.
void ScatterLayer::addEdgeAndJoint (float width, const float* last, const float* next, float midX, float midY)
{
    if ((next[0] == next[2] && next[1] == next[3]) || (last[0] == last[2] && last[1] == last[3]))
    {
        lineTo (last[2], last[3]);
        lineTo (next[0], next[1]);
        return;
    }
    float jx = 0.0f, jy = 0.0f;
    if (segmentsMeet (last, next, jx, jy))
    {
        lineTo (jx, jy);
        return;
    }

    constexpr float step = 0.1f;
    constexpr float pi = juce::MathConstants<float>::pi, twoPi = juce::MathConstants<float>::twoPi;
    // Most bends on the outer side are shallower than one arc step: the arc then adds no point, and
    // the two arctangents that would find that out are not needed. Under 0.09 rad (a cosine above
    // 0.99595) the angles' difference stays below the step by far more than their rounding.
    const float ux = last[2] - midX, uy = last[3] - midY, vx = next[0] - midX, vy = next[1] - midY;
    const float dot = ux * vx + uy * vy;
    if (dot > 0.0f && dot * dot >= 0.99191f * ((ux * ux + uy * uy) * (vx * vx + vy * vy)))
    {
        lineTo (last[2], last[3]);
        lineTo (next[0], next[1]);
        return;
    }
    float angle1 = std::atan2 (last[2] - midX, last[3] - midY);
    float angle2 = std::atan2 (next[0] - midX, next[1] - midY);
    lineTo (last[2], last[3]);
    if (std::abs (angle1 - angle2) > step)
    {
        if (angle2 > angle1 + pi || (angle2 < angle1 && angle2 >= angle1 - pi))
        {
            if (angle2 > angle1)
                angle2 -= twoPi;
            for (angle1 -= step; angle1 > angle2; angle1 -= step)
                lineTo (midX + width * std::sin (angle1), midY + width * std::cos (angle1));
        }
        else
        {
            if (angle1 > angle2)
                angle1 -= twoPi;
            for (angle1 += step; angle1 < angle2; angle1 += step)
                lineTo (midX + width * std::sin (angle1), midY + width * std::cos (angle1));
        }
    }
    lineTo (next[0], next[1]);
}

// A rounded end from (x1, y1) to (x2, y2) across the line's end: two cubics, flattened to 1 px.
void ScatterLayer::addRoundedEnd (float x1, float y1, float x2, float y2, float width)
{
    float dx = x2 - x1, dy = y2 - y1;
    const float len = std::hypot (dx, dy);
    float off1x = x1, off1y = y1, off2x = x1, off2y = y1;
    if (len != 0.0f)
    {
        const float offset = width / len;
        dx *= offset;
        dy *= offset;
        off1x = x1 + dy;
        off1y = y1 - dx;
        off2x = x2 + dy;
        off2y = y2 - dx;
    }
    const float midX = (off1x + off2x) * 0.5f, midY = (off1y + off2y) * 0.5f;
    flatten (x1, y1, x1 + (off1x - x1) * 0.55f, y1 + (off1y - y1) * 0.55f, off1x + (midX - off1x) * 0.45f,
             off1y + (midY - off1y) * 0.45f, midX, midY, 1.0f, outline, 0);
    flatten (midX, midY, midX + (off2x - midX) * 0.55f, midY + (off2y - midY) * 0.55f, off2x + (x2 - off2x) * 0.45f,
             off2y + (y2 - off2y) * 0.45f, x2, y2, 1.0f, outline, 0);
}

void ScatterLayer::strokeCubic (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3,
                                float thickness, juce::PixelARGB colour)
{
    if (thickness <= 0.0f)
        return;

    // Nothing to do for a segment wholly off the layer.
    const float reach = thickness + 2.0f;
    const float left = std::min ({ p0.x, p1.x, p2.x, p3.x }) - reach, right = std::max ({ p0.x, p1.x, p2.x, p3.x }) + reach;
    const float top = std::min ({ p0.y, p1.y, p2.y, p3.y }) - reach, bottom = std::max ({ p0.y, p1.y, p2.y, p3.y }) + reach;
    if (right < static_cast<float> (area.getX()) || left > static_cast<float> (area.getRight()) || bottom < static_cast<float> (area.getY())
        || top > static_cast<float> (area.getBottom()))
        return;

    centreLine.clear();
    centreLine.push_back (p0);
    flatten (p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, 0.6f * 0.6f, centreLine, 0);

    // The offset lines on either side of each piece of the centre line; pieces too short to have
    // a direction are dropped unless they end the line.
    const float width = 0.5f * thickness;
    sections.clear();
    Section s {};
    s.x1 = centreLine[0].x;
    s.y1 = centreLine[0].y;
    for (size_t i = 1; i < centreLine.size(); ++i)
    {
        s.x2 = centreLine[i].x;
        s.y2 = centreLine[i].y;
        float dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const float squared = dx * dx + dy * dy;
        if (squared > 0.0001f || i + 1 == centreLine.size())
        {
            const float len = std::sqrt (squared);
            if (len == 0.0f)
            {
                s.rx1 = s.rx2 = s.lx1 = s.lx2 = s.x1;
                s.ry1 = s.ry2 = s.ly1 = s.ly2 = s.y1;
            }
            else
            {
                const float offset = width / len;
                dx *= offset;
                dy *= offset;
                s.rx2 = s.x1 - dy;
                s.ry2 = s.y1 + dx;
                s.lx1 = s.x1 + dy;
                s.ly1 = s.y1 - dx;
                s.lx2 = s.x2 + dy;
                s.ly2 = s.y2 - dx;
                s.rx1 = s.x2 - dy;
                s.ry1 = s.y2 + dx;
            }
            sections.push_back (s);
            s.x1 = s.x2;
            s.y1 = s.y2;
        }
    }
    if (sections.empty())
        return;

    // The outline: the start's rounded end, the left side, the far end, the right side back.
    outline.clear();
    const auto& first = sections.front();
    outline.push_back ({ first.rx2, first.ry2 });
    addRoundedEnd (first.rx2, first.ry2, first.lx1, first.ly1, width);
    for (size_t i = 1; i < sections.size(); ++i)
    {
        const auto& a = sections[i - 1];
        const auto& b = sections[i];
        const float last[4] = { a.lx1, a.ly1, a.lx2, a.ly2 }, next[4] = { b.lx1, b.ly1, b.lx2, b.ly2 };
        addEdgeAndJoint (width, last, next, b.x1, b.y1);
    }
    const auto& end = sections.back();
    lineTo (end.lx2, end.ly2);
    addRoundedEnd (end.lx2, end.ly2, end.rx1, end.ry1, width);
    for (size_t i = sections.size() - 1; i-- > 0;)
    {
        const auto& a = sections[i + 1];
        const auto& b = sections[i];
        const float last[4] = { a.rx1, a.ry1, a.rx2, a.ry2 }, next[4] = { b.rx1, b.ry1, b.rx2, b.ry2 };
        addEdgeAndJoint (width, last, next, b.x2, b.y2);
    }
    lineTo (first.rx2, first.ry2);

    fillOutline (colour);
}

void ScatterLayer::fillOutline (juce::PixelARGB colour)
{
    float left = outline[0].x, right = left, top = outline[0].y, bottom = top;
    size_t i = 0;
#if defined(__SSE2__)
    // Two points at a time, each lane keeping the least and greatest of its own coordinates, then
    // the x lanes and the y lanes taken together: the least and greatest of the same finite floats
    // in another order, the same values.
    {
        static_assert (sizeof (juce::Point<float>) == 2 * sizeof (float), "a point is its x and its y");
        const auto* const xy = reinterpret_cast<const float*> (outline.data());
        auto least = _mm_setr_ps (left, top, left, top), greatest = least;
        for (; i + 2 <= outline.size(); i += 2)
        {
            const auto two = _mm_loadu_ps (xy + 2 * i);
            least = _mm_min_ps (two, least);
            greatest = _mm_max_ps (two, greatest);
        }
        alignas (16) float lo[4], hi[4];
        _mm_store_ps (lo, least);
        _mm_store_ps (hi, greatest);
        left = std::min (lo[0], lo[2]);
        top = std::min (lo[1], lo[3]);
        right = std::max (hi[0], hi[2]);
        bottom = std::max (hi[1], hi[3]);
    }
#endif
    for (; i < outline.size(); ++i)
    {
        const auto& p = outline[i];
        left = std::min (left, p.x);
        right = std::max (right, p.x);
        top = std::min (top, p.y);
        bottom = std::max (bottom, p.y);
    }
    // The pixels the outline touches, in layer coordinates, and a box two columns wider for the
    // accumulation's spill.
    const int x0 = static_cast<int> (std::floor (left)) - area.getX(), x1 = static_cast<int> (std::ceil (right)) - area.getX();
    const int y0 = static_cast<int> (std::floor (top)) - area.getY(), y1 = static_cast<int> (std::ceil (bottom)) - area.getY();
    const int stride = x1 - x0 + 3, rows = y1 - y0 + 1;
    if (stride <= 0 || rows <= 0)
        return;
    // Every pixel the outline's rows touch lies in this box (the buffer's columns from x0 on).
    const juce::Rectangle<int> touched (x0, y0, stride, rows);
    if (recording != nullptr)
        recording->reach = recording->reach.getUnion (touched.getIntersection (image.getBounds()));
    else
        noteDrawn (touched);
    // The buffer is all zero between outlines: only the touched span of each row is read, and
    // zeroed again as it is read. Its columns are as long as the rows rounded up to eight; the rows
    // past the outline's are never touched. One more column lies before the first: an edge that
    // ends on the box's left side can step past it by the last bit of its x and touch the cell
    // before (the box's right side has two columns to spare).
    const int column = (rows + 7) & ~7;
    const auto cells = static_cast<size_t> (stride + 1) * static_cast<size_t> (column);
    if (coverage.size() < cells)
        coverage.resize (cells, 0.0f);
    rowSpans.assign (static_cast<size_t> (column), { stride, -1 });
    const juce::Point<float> origin (static_cast<float> (x0 + area.getX()), static_cast<float> (y0 + area.getY()));
    // Each point moved into the buffer once (the same difference each of its two edges took), then
    // every edge, the last one closing the outline.
    for (auto& p : outline)
        p = p - origin;
    auto* const buffer = coverage.data() + column;
    auto* const spans = rowSpans.data();
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = sorbel::processorHasAvx();
    if (avx)
        accumulateOutlineAvx (buffer, spans, outline.data(), outline.size(), column, rows);
    else
#endif
        accumulateOutlineBaseline (buffer, spans, outline.data(), outline.size(), column, rows);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const int pixelsPerLine = pixels.lineStride / pixels.pixelStride;
    const int width = area.getWidth(), height = area.getHeight();
    if (recording != nullptr)
    {
        const OutlineRowPlace place { x0, y0, width, height, pixelsPerLine,
                                      static_cast<std::uint32_t> ((height - 1) * pixelsPerLine + width - 1) };
        recordOutlineRows (buffer, spans, rows, column, stride, place, rowLevels, recording->groups);
        return;
    }
    forEachOutlineRow (buffer, spans, rows, column, y0, height, [&] (OutlineCells row, std::pair<int, int> span, int py) {
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (py));
        float sum = 0.0f;
        for (int x = span.first; x <= span.second; ++x)
        {
            sum += row[x];
            row[x] = 0.0f;
            const int px = x0 + x;
            if (px < 0 || px >= width)
                continue;
            const int level = windingLevel (sum);
            if (level >= 255)
                line[px].blend (colour);
            else if (level > 0)
                line[px].blend (colour, static_cast<juce::uint32> (level));
        }
    });
}
} // namespace sorbel
