#include "ui/raster/SolidRectFill.h"

#include "platform/CpuFeatures.h"
#include "ui/raster/ByteBlend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sorbel
{
namespace
{
// Pixels blended per step of a run.
constexpr int block = 16;

// A rectangle's edges as the renderer rasterises them, in 1/256 px: the whole pixels inside
// (left..right, top..bottom), all the pixels it touches (total*) and the level of each side
// that covers its pixels in part.
struct Edges
{
    explicit Edges (juce::Rectangle<float> r)
        : Edges (Axis (juce::roundToInt (256.0f * r.getX()), juce::roundToInt (256.0f * r.getRight())),
                 Axis (juce::roundToInt (256.0f * r.getY()), juce::roundToInt (256.0f * r.getBottom())))
    {
    }

    // One axis of the rectangle (its columns or its rows), from its two edges in 1/256 px.
    struct Axis
    {
        Axis (int from, int to) noexcept
        {
            if ((from >> 8) == (to >> 8))
            {
                // Within one pixel: it takes the extent as its level.
                startLevel = to - from;
                totalStart = from >> 8;
                start = end = totalEnd = totalStart + 1;
            }
            else
            {
                startLevel = (from & 255) == 0 ? 0 : 255 - (from & 255);
                totalStart = from >> 8;
                start = startLevel == 0 ? totalStart : totalStart + 1;
                endLevel = to & 255;
                end = to >> 8;
                totalEnd = end + (endLevel != 0 ? 1 : 0);
            }
        }

        int start = 0, end = 0, totalStart = 0, totalEnd = 0, startLevel = 0, endLevel = 0;
    };

    Edges (const Axis& columns, const Axis& rows) noexcept
        : left (columns.start), top (rows.start), right (columns.end), bottom (rows.end), totalLeft (columns.totalStart),
          totalTop (rows.totalStart), totalRight (columns.totalEnd), totalBottom (rows.totalEnd), leftLevel (columns.startLevel),
          topLevel (rows.startLevel), rightLevel (columns.endLevel), bottomLevel (rows.endLevel)
    {
    }

    bool onePixelWide() const noexcept { return right - left == 1 && leftLevel + rightLevel == 0; }

    int left, top, right, bottom;
    int totalLeft = 0, totalTop = 0, totalRight = 0, totalBottom = 0;
    int leftLevel = 0, topLevel = 0, rightLevel = 0, bottomLevel = 0;
};

// The renderer's solid-colour steps into pixels of one type: a single pixel blended with its
// level as the extra opacity; a run of pixels with the colour's alpha first multiplied by one
// more than its level (a whole level leaves it as it is), then set (opaque) or blended whole.
template <typename Pixel>
class Painter
{
public:
    // `only`: with it, the rows drawn (sorted, `count` of them), the others left as they are.
    Painter (const juce::Image::BitmapData& d, juce::PixelARGB c, const int* onlyRows = nullptr, int count = 0) noexcept
        : data (d), colour (c), only (onlyRows), onlyEnd (onlyRows + count), wide (sorbel::processorHasAvx2AndFma())
    {
    }

    void pixel (int x, int y, int level) const noexcept
    {
        if (only == nullptr || std::binary_search (only, onlyEnd, y))
            at (x, y)->blend (colour, static_cast<juce::uint32> (level));
    }

    void rows (int x, int y, int width, int height, int level) const noexcept
    {
        auto p = colour;
        p.multiplyAlpha (level);
        Run run (p, width);
        if (only == nullptr)
        {
            for (int k = 0; k < height; ++k)
                run.blend (at (x, y + k), width, wide);
            return;
        }
        for (auto* r = std::lower_bound (only, onlyEnd, y); r != onlyEnd && *r < y + height; ++r)
            run.blend (at (x, *r), width, wide);
    }

    // A row at the colour as it is (a level of 255 gives the same).
    void row (int x, int y, int width) const noexcept { rows (x, y, width, 1, 255); }

private:
    static constexpr int bytes = block * static_cast<int> (sizeof (Pixel));

    // One colour along runs: whole blocks of pixels through the byte blend, the few left over
    // through a block of scratch; a run under four pixels each pixel in turn.
    struct Run
    {
        Run (juce::PixelARGB c, int width) noexcept
            : p (c), keep (static_cast<juce::uint32> (0x100 - c.getAlpha())), opaque (c.getAlpha() >= 0xff),
              blocks (! opaque && width >= 4)
        {
            if (blocks)
                for (int k = 0; k < 2 * block; ++k)
                    reinterpret_cast<Pixel*> (pattern)[k].set (p);
        }

        void blend (Pixel* line, int count, bool wide) noexcept
        {
            if (opaque)
            {
                for (int i = 0; i < count; ++i)
                    line[i].set (p);
                return;
            }
            if (! blocks)
            {
                for (int i = 0; i < count; ++i)
                    line[i].blend (p);
                return;
            }
            const int whole = count / block;
            auto* bytesAt = reinterpret_cast<std::uint8_t*> (line);
            if (whole > 0)
                byteblend::blendRun<bytes> (bytesAt, whole, pattern, keep, wide);
            if (const auto rest = static_cast<size_t> (count - whole * block) * sizeof (Pixel); rest > 0)
            {
                alignas (16) std::uint8_t scratch[bytes];
                std::memcpy (scratch, bytesAt + whole * bytes, rest);
                byteblend::blendSpan<bytes> (scratch, 1, pattern, keep);
                std::memcpy (bytesAt + whole * bytes, scratch, rest);
            }
        }

        juce::PixelARGB p;
        juce::uint32 keep;
        bool opaque, blocks;
        alignas (32) std::uint8_t pattern[2 * bytes];
    };

    Pixel* at (int x, int y) const noexcept { return reinterpret_cast<Pixel*> (data.getLinePointer (y) + x * data.pixelStride); }

    const juce::Image::BitmapData& data;
    juce::PixelARGB colour;
    const int *only, *onlyEnd;
    bool wide;
};

// The renderer's walk over a rectangle's edges within one clip rectangle (a Painter, or anything
// that takes the same steps).
template <typename Steps>
void fillEdges (const Edges& f, juce::Rectangle<int> clip, const Steps& paint) noexcept
{
    const int clipLeft = clip.getX(), clipRight = clip.getRight(), clipTop = clip.getY(), clipBottom = clip.getBottom();
    if (! (f.totalBottom > clipTop && f.totalTop < clipBottom && f.totalRight > clipLeft && f.totalLeft < clipRight))
        return;
    const int y1 = std::max (clipTop, f.top), y2 = std::min (f.bottom, clipBottom);
    const int h = y2 - y1;

    if (f.onePixelWide())
    {
        if (f.topLevel != 0 && f.totalTop >= clipTop)
            paint.pixel (f.left, f.totalTop, f.topLevel);
        if (h > 0)
            paint.rows (f.left, y1, 1, h, 255);
        if (f.bottomLevel != 0 && f.bottom < clipBottom)
            paint.pixel (f.left, f.bottom, f.bottomLevel);
        return;
    }

    const int clippedLeft = std::max (f.left, clipLeft);
    const int clippedWidth = std::min (f.right, clipRight) - clippedLeft;
    const bool leftSide = f.leftLevel != 0 && f.totalLeft >= clipLeft;
    const bool rightSide = f.rightLevel != 0 && f.right < clipRight;

    // A part-covered top or bottom row: its corners take the product of their two levels.
    const auto edgeRow = [&] (int y, int level) {
        if (leftSide)
            paint.pixel (f.totalLeft, y, (level * f.leftLevel) >> 8);
        if (clippedWidth > 0)
            paint.rows (clippedLeft, y, clippedWidth, 1, level);
        if (rightSide)
            paint.pixel (f.right, y, (level * f.rightLevel) >> 8);
    };

    if (f.topLevel != 0 && f.totalTop >= clipTop)
        edgeRow (f.totalTop, f.topLevel);

    if (h == 1)
    {
        if (leftSide)
            paint.pixel (f.totalLeft, y1, f.leftLevel);
        if (clippedWidth > 0)
            paint.row (clippedLeft, y1, clippedWidth);
        if (rightSide)
            paint.pixel (f.right, y1, f.rightLevel);
    }
    else if (h > 1)
    {
        if (leftSide)
            paint.rows (f.totalLeft, y1, 1, h, f.leftLevel);
        if (clippedWidth > 0)
            paint.rows (clippedLeft, y1, clippedWidth, h, 255);
        if (rightSide)
            paint.rows (f.right, y1, 1, h, f.rightLevel);
    }

    if (f.bottomLevel != 0 && f.bottom < clipBottom)
        edgeRow (f.bottom, f.bottomLevel);
}
// The same walk's steps handed to `add (y, height, x, width, level)` instead of drawn, each over
// its run of rows; a single pixel's level is handed on as -1 - level.
template <typename Add>
struct StepRecorder
{
    void pixel (int x, int y, int level) const noexcept { add (y, 1, x, 1, -1 - level); }
    void rows (int x, int y, int width, int height, int level) const noexcept { add (y, height, x, width, level); }
    void row (int x, int y, int width) const noexcept { rows (x, y, width, 1, 255); }

    const Add& add;
};
} // namespace

SolidRectFill::SolidRectFill (juce::Image::BitmapData& d, juce::Rectangle<int> c, const juce::AffineTransform& t, SharedRows* rows)
    : dest (d), clip (c.getIntersection ({ 0, 0, d.width, d.height })), shared (rows)
{
    if (shared != nullptr)
        shared->held.clear();
    // As a fresh context takes the transform: a move by whole pixels (to within 1/32 px) as an
    // offset, anything else as the transform itself.
    if (t.isOnlyTranslation())
    {
        const auto tx = static_cast<int> (t.getTranslationX() * 256.0f), ty = static_cast<int> (t.getTranslationY() * 256.0f);
        if (((tx | ty) & 0xf8) == 0)
        {
            offset = { tx >> 8, ty >> 8 };
            return;
        }
    }
    onlyTranslated = false;
    transform = t.translated (0.0f, 0.0f);
    usable = transform.mat01 == 0.0f && transform.mat10 == 0.0f && transform.mat00 >= 0.0f && transform.mat11 >= 0.0f;
}

bool SolidRectFill::fill (juce::Rectangle<float> area, juce::Colour colour) const
{
    if (! usable || area.getWidth() < 0.0f || area.getHeight() < 0.0f)
        return refuse();
    const auto r = onlyTranslated ? area + offset.toFloat() : area.transformedBy (transform);
    // The edges in 1/256 px must fit an int.
    constexpr float reach = 1 << 22;
    if (! (std::abs (r.getX()) < reach && std::abs (r.getY()) < reach && std::abs (r.getRight()) < reach && std::abs (r.getBottom()) < reach))
        return refuse();

    if (dest.pixelFormat != juce::Image::RGB && dest.pixelFormat != juce::Image::ARGB)
        return refuse();
    if (shared != nullptr && holding)
    {
        shared->held.push_back ({ r, colour.getPixelARGB() });
        return true;
    }

    const Edges edges (r);
    if (dest.pixelFormat == juce::Image::RGB)
        fillEdges (edges, clip, Painter<juce::PixelRGB> (dest, colour.getPixelARGB()));
    else if (dest.pixelFormat == juce::Image::ARGB)
        fillEdges (edges, clip, Painter<juce::PixelARGB> (dest, colour.getPixelARGB()));
    return true;
}

bool SolidRectFill::refuse() const
{
    // What the context draws now changes rows that were alike: what is held back is drawn first,
    // and the fills after it go straight in.
    share();
    holding = false;
    return false;
}

void SolidRectFill::share() const
{
    if (shared == nullptr || shared->held.empty())
        return;
    auto& s = *shared;
    const int top = clip.getY(), height = std::max (0, clip.getHeight());
    const auto rows = static_cast<size_t> (height);
    if (s.like.size() != rows)
    {
        // Nothing known alike: rows are shared only as the fills cover them.
        s.like.resize (rows);
        for (size_t k = 0; k < rows; ++k)
            s.like[k] = static_cast<int> (k);
    }

    // Which fills share a colour: the first fill of each one's colour.
    s.colourOf.resize (s.held.size());
    for (size_t i = 0; i < s.held.size(); ++i)
    {
        auto& first = s.colourOf[i];
        first = static_cast<int> (i);
        const auto c = s.held[i].colour.getNativeARGB();
        if (i > 0 && s.held[i - 1].colour.getNativeARGB() == c)
            first = s.colourOf[i - 1];
        else
            for (size_t j = 0; j < i; ++j)
                if (s.colourOf[j] == static_cast<int> (j) && s.held[j].colour.getNativeARGB() == c)
                {
                    first = static_cast<int> (j);
                    break;
                }
    }
    const bool sameAsGrouped = s.grouped && clip == s.groupedClip && s.like == s.groupedLike && s.colourOf == s.groupedColourOf
                               && s.groupedAreas.size() == s.held.size()
                               && std::equal (s.held.begin(), s.held.end(), s.groupedAreas.begin(),
                                              [] (const SharedRows::Held& h, juce::Rectangle<float> r) { return h.area == r; });
    if (! sameAsGrouped)
        groupRows (s);

    // The first row of each group drawn, the others copied from it.
    const auto* drawn = s.drawnRows.data();
    const auto count = static_cast<int> (s.drawnRows.size());
    for (const auto& h : s.held)
    {
        const Edges edges (h.area);
        if (dest.pixelFormat == juce::Image::RGB)
            fillEdges (edges, clip, Painter<juce::PixelRGB> (dest, h.colour, drawn, count));
        else
            fillEdges (edges, clip, Painter<juce::PixelARGB> (dest, h.colour, drawn, count));
    }
    const auto bytes = static_cast<size_t> (clip.getWidth()) * static_cast<size_t> (dest.pixelStride);
    for (size_t k = 0; k < rows; ++k)
        if (const auto from = s.source[k]; from != static_cast<int> (k))
            std::memcpy (dest.getPixelPointer (clip.getX(), top + static_cast<int> (k)), dest.getPixelPointer (clip.getX(), top + from), bytes);
    s.held.clear();
}

void SolidRectFill::groupRows (SharedRows& s) const
{
    const int top = clip.getY(), height = std::max (0, clip.getHeight());
    const auto rows = static_cast<size_t> (height);

    // The walk's steps of every fill in order, each over its run of rows.
    s.events.clear();
    juce::uint32 colour = 0;
    const auto add = [&s, &colour, top] (int y, int h, int x, int width, int level) {
        if (h > 0)
            s.events.push_back ({ y - top, y - top + h, { x, width, level, colour } });
    };
    const StepRecorder<decltype (add)> recorder { add };
    for (const auto& h : s.held)
    {
        colour = h.colour.getNativeARGB();
        fillEdges (Edges (h.area), clip, recorder);
    }

    // Segments: the rows between two consecutive ends of those runs take the same steps.
    s.cuts.clear();
    s.cuts.push_back (0);
    s.cuts.push_back (height);
    for (const auto& e : s.events)
    {
        s.cuts.push_back (e.from);
        s.cuts.push_back (e.to);
    }
    std::sort (s.cuts.begin(), s.cuts.end());
    s.cuts.erase (std::unique (s.cuts.begin(), s.cuts.end()), s.cuts.end());
    const auto segments = s.cuts.size() - 1;
    const auto segmentAt = [&s] (int row) {
        return static_cast<size_t> (std::upper_bound (s.cuts.begin(), s.cuts.end(), row) - s.cuts.begin() - 1);
    };
    s.segmentOf.resize (rows);
    for (size_t g = 0; g < segments; ++g)
        std::fill (s.segmentOf.begin() + s.cuts[g], s.segmentOf.begin() + s.cuts[g + 1], static_cast<int> (g));

    // Each segment's steps, in the order the walk took them: counted, then laid out.
    s.firstStep.assign (segments + 1, 0);
    for (const auto& e : s.events)
        for (auto g = segmentAt (e.from); s.cuts[g] < e.to; ++g)
            ++s.firstStep[g + 1];
    for (size_t g = 0; g < segments; ++g)
        s.firstStep[g + 1] += s.firstStep[g];
    s.steps.resize (static_cast<size_t> (s.firstStep[segments]));
    s.source.assign (segments, 0); // steps laid out so far, per segment
    for (const auto& e : s.events)
        for (auto g = segmentAt (e.from); s.cuts[g] < e.to; ++g)
            s.steps[static_cast<size_t> (s.firstStep[g] + s.source[g]++)] = e.step;
    s.segmentKeys.resize (segments);
    for (size_t g = 0; g < segments; ++g)
    {
        auto key = static_cast<std::uint64_t> (s.firstStep[g + 1] - s.firstStep[g]);
        for (auto i = s.firstStep[g]; i < s.firstStep[g + 1]; ++i)
        {
            const auto& t = s.steps[static_cast<size_t> (i)];
            key = (key ^ (static_cast<std::uint64_t> (static_cast<juce::uint32> (t.x)) << 32 | static_cast<juce::uint32> (t.width)))
                  * 0x9e3779b97f4a7c15ull;
            key = (key ^ (static_cast<std::uint64_t> (static_cast<juce::uint32> (t.level)) << 32 | t.colour)) * 0x9e3779b97f4a7c15ull;
        }
        s.segmentKeys[g] = key;
    }

    // Groups: rows alike before and covered alike, found as the row before (most rows are) or
    // through a small hash table of the groups' first rows. A row no fill covers keeps its pixels.
    const auto sameSteps = [&s] (size_t a, size_t b) {
        return a == b
               || (s.segmentKeys[a] == s.segmentKeys[b] && s.firstStep[a + 1] - s.firstStep[a] == s.firstStep[b + 1] - s.firstStep[b]
                   && std::equal (s.steps.begin() + s.firstStep[a], s.steps.begin() + s.firstStep[a + 1], s.steps.begin() + s.firstStep[b]));
    };
    constexpr size_t slots = 256, maxGroups = slots / 2;
    s.groups.assign (slots, -1);
    s.source.resize (rows);
    s.drawnRows.clear();
    size_t groupCount = 0;
    for (size_t k = 0; k < rows; ++k)
    {
        s.source[k] = static_cast<int> (k);
        const auto g = static_cast<size_t> (s.segmentOf[k]);
        if (s.firstStep[g + 1] == s.firstStep[g])
            continue;
        if (k > 0 && s.segmentOf[k - 1] == s.segmentOf[k] && s.like[k - 1] == s.like[k])
        {
            s.source[k] = s.source[k - 1];
            continue;
        }
        const auto key = (s.segmentKeys[g] ^ static_cast<juce::uint32> (s.like[k])) * 0x9e3779b97f4a7c15ull;
        for (auto slot = static_cast<size_t> (key >> 56);; slot = (slot + 1) % slots)
        {
            const auto first = s.groups[slot];
            if (first < 0)
            {
                if (groupCount < maxGroups)
                {
                    s.groups[slot] = static_cast<int> (k);
                    ++groupCount;
                }
                break;
            }
            const auto j = static_cast<size_t> (first);
            if (s.like[j] == s.like[k] && sameSteps (static_cast<size_t> (s.segmentOf[j]), g))
            {
                s.source[k] = first;
                break;
            }
        }
        if (s.source[k] == static_cast<int> (k))
            s.drawnRows.push_back (top + static_cast<int> (k));
    }

    s.grouped = true;
    s.groupedClip = clip;
    s.groupedLike = s.like;
    s.groupedColourOf = s.colourOf;
    s.groupedAreas.clear();
    for (const auto& h : s.held)
        s.groupedAreas.push_back (h.area);
}
} // namespace sorbel
