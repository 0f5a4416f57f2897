#include "ui/raster/DisplayRaster.h"

#include "ui/raster/PixelSpans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace sorbel::raster
{
namespace
{
// The software renderer keeps its transform in its protected state stack; a member pointer taken
// through a derived class reads it without changing anything.
struct RendererAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::AffineTransform transformOf (juce::LowLevelGraphicsSoftwareRenderer& r)
    {
        auto stackMember = &RendererAccess::stack;
        return (r.*stackMember)->transform.getTransform();
    }

    static juce::Rectangle<int> clipOf (juce::LowLevelGraphicsSoftwareRenderer& r)
    {
        auto stackMember = &RendererAccess::stack;
        const auto& clip = (r.*stackMember)->clip;
        return clip != nullptr ? clip->getClipBounds() : juce::Rectangle<int>();
    }
};

std::uint32_t bitsOf (float v) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}
} // namespace

bool DeviceArea::operator== (const DeviceArea& o) const noexcept
{
    const auto& a = transform;
    const auto& b = o.transform;
    return bounds == o.bounds && a.mat00 == b.mat00 && a.mat01 == b.mat01 && a.mat02 == b.mat02 && a.mat10 == b.mat10
           && a.mat11 == b.mat11 && a.mat12 == b.mat12;
}

std::optional<DeviceArea> deviceAreaOf (juce::Graphics& g, juce::Rectangle<float> area)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || area.isEmpty())
        return std::nullopt;
    const auto t = RendererAccess::transformOf (*renderer);
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat00 <= 0.0f || t.mat11 <= 0.0f)
        return std::nullopt;
    const auto bounds = area.transformedBy (t).getSmallestIntegerContainer();
    if (bounds.isEmpty())
        return std::nullopt;
    return DeviceArea { t, bounds, RendererAccess::clipOf (*renderer) };
}

void drawAtDevicePixels (juce::Graphics& g, const DeviceArea& device, const juce::Image& image)
{
    // Only the part of the image the clip reaches: the renderer cuts the drawn image's whole area
    // down to the clip row by row, which costs more than the copy itself when a frame repaints a
    // small part of a large picture (the same pixels go to the same places either way).
    auto part = image.getBounds();
    if (auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()))
    {
        part = part.getIntersection (RendererAccess::clipOf (*renderer) - device.bounds.getPosition());
        if (part.isEmpty())
            return;
    }
    const auto source = part == image.getBounds() ? image : image.getClippedImage (part);
    juce::Graphics::ScopedSaveState save (g);
    g.setOpacity (1.0f);
    // Device position through the inverse of the context's transform: the renderer sees a whole-
    // pixel translation and copies the image without resampling. Low quality makes it round a
    // float error of the inverse (a whole pixel and a hair less) to the pixel instead of
    // resampling the image by that hair.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    const auto at = device.bounds.getPosition() + part.getPosition();
    g.drawImageTransformed (source, juce::AffineTransform::translation (static_cast<float> (at.x), static_cast<float> (at.y))
                                        .followedBy (device.transform.inverted()));
}

//==================================================================================================
void Coverage::clear()
{
    flats.clear();
    runs.clear();
    levels.clear();
    wholeSteps.clear();
    scatteredOffsets.clear();
    scatteredLevels.clear();
    stridedOffsets.clear();
    stridedRowPixels = 0;
    maskWidth = maskHeight = 0;
}

void Coverage::gatherShortRuns()
{
    wholeSteps.clear();
    scatteredOffsets.clear();
    scatteredLevels.clear();
    stridedOffsets.clear();
    stridedRowPixels = 0;
    for (const auto& run : runs)
    {
        const int whole = run.count & ~7;
        if (whole > 0)
            wholeSteps.push_back ({ run.x, run.y, whole, run.firstLevel });
        for (int i = whole; i < run.count; ++i)
        {
            scatteredOffsets.push_back (run.y * maskWidth + run.x + i);
            scatteredLevels.push_back (levels[static_cast<size_t> (run.firstLevel + i)]);
        }
    }
}

void Coverage::capture (const DeviceArea& device, const std::function<void (juce::Graphics&)>& shape, Fill fill)
{
    clear();
    const int w = device.bounds.getWidth(), h = device.bounds.getHeight();
    // An ARGB mask in opaque white keeps, in its alpha, one less than the multiplier the
    // renderer applied to the colour (a solid fill multiplies runs by one more than single
    // pixels, a gradient fill does not; hence the two kinds of capture), so blending with that
    // multiplier gives the fill's own pixels in any colour.
    if (! mask.isValid() || mask.getWidth() != w || mask.getHeight() != h)
        mask = juce::Image (juce::Image::ARGB, w, h, true);
    else
        mask.clear (mask.getBounds());
    {
        juce::Graphics mg (mask);
        mg.addTransform (device.toImage());
        if (fill == Fill::gradient)
            mg.setGradientFill (juce::ColourGradient (juce::Colours::white, 0.0f, 0.0f, juce::Colours::white, 0.0f, 1.0f, false));
        else
            mg.setColour (juce::Colours::white);
        shape (mg);
    }
    captureMask (mask);
}

void Coverage::captureMask (const juce::Image& from)
{
    clear();
    const int w = from.getWidth(), h = from.getHeight();
    maskWidth = w;
    maskHeight = h;
    const juce::Image::BitmapData data (from, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        int x = 0;
        while (x < w)
        {
            // A multiplier of 1 (alpha 0) leaves every colour as it was: nothing to keep.
            if (line[x].getAlpha() == 0)
            {
                ++x;
                continue;
            }
            Run run { x, y, 0, static_cast<int> (levels.size()) };
            while (x < w && line[x].getAlpha() != 0)
            {
                levels.push_back (line[x].getAlpha());
                ++run.count;
                ++x;
            }
            runs.push_back (run);
        }
    }
    gatherShortRuns();
}

namespace
{
// Consecutive pixels of one colour, blended with one colour at one level, come out alike: the
// first is blended and the rest copied (most covered pixels lie in runs over a flat plate).
template <class PixelType, class SourceFor>
void blendRuns (juce::Image::BitmapData& dest, const std::vector<Coverage::Run>& runs, const std::vector<juce::uint8>& levels,
                bool gradient, SourceFor&& sourceForRow)
{
    for (const auto& run : runs)
    {
        const juce::PixelARGB* src = sourceForRow (run.y);
        if (src == nullptr)
            continue;
        auto* p = reinterpret_cast<PixelType*> (dest.getPixelPointer (run.x, run.y));
        const auto* level = levels.data() + run.firstLevel;
        juce::uint32 lastIn = 0, lastLevel = 0x1000;
        PixelType lastOut {};
        for (int i = 0; i < run.count; ++i, p = juce::addBytesToPointer (p, dest.pixelStride))
        {
            const juce::uint32 in = p->getNativeARGB();
            if (in == lastIn && level[i] == lastLevel)
            {
                *p = lastOut;
                continue;
            }
            lastIn = in;
            lastLevel = level[i];
            if (gradient && level[i] == 255)
                p->blend (*src);
            else
                p->blend (*src, static_cast<juce::uint32> (level[i]) + 1u);
            lastOut = *p;
        }
    }
}

template <class SourceFor>
void blendAny (juce::Image::BitmapData& dest, const std::vector<Coverage::Run>& runs, const std::vector<juce::uint8>& levels, bool gradient,
               SourceFor&& sourceForRow)
{
    if (dest.pixelFormat == juce::Image::RGB)
        blendRuns<juce::PixelRGB> (dest, runs, levels, gradient, sourceForRow);
    else if (dest.pixelFormat == juce::Image::ARGB && dest.pixelStride == 4)
    {
        // Whole runs four pixels at a time. A gradient's full coverage blends the pixel whole,
        // which is the multiplier 256 that level 255 gives anyway.
        for (const auto& run : runs)
            if (const juce::PixelARGB* src = sourceForRow (run.y))
                spans::blendLevels (reinterpret_cast<juce::PixelARGB*> (dest.getPixelPointer (run.x, run.y)), levels.data() + run.firstLevel,
                                    run.count, *src);
    }
    else
        jassertfalse;
}
} // namespace

void Coverage::blend (juce::Image::BitmapData& dest, juce::Colour colour) const
{
    const auto src = colour.getPixelARGB();
    if (dest.pixelFormat == juce::Image::ARGB && dest.pixelStride == 4 && dest.width == maskWidth && dest.height == maskHeight
        && dest.lineStride >= maskWidth * 4 && dest.lineStride % 4 == 0)
    {
        // Rows further apart than the mask's (the mask's area inside a larger image, such as a
        // window's): the scattered pixels' offsets once more for that distance, kept for the next.
        const auto* offsets = scatteredOffsets.data();
        if (const int rowPixels = dest.lineStride / 4; rowPixels != maskWidth)
        {
            if (rowPixels != stridedRowPixels || stridedOffsets.size() != scatteredOffsets.size())
            {
                stridedOffsets.resize (scatteredOffsets.size());
                for (size_t i = 0; i < scatteredOffsets.size(); ++i)
                    stridedOffsets[i] = scatteredOffsets[i] / maskWidth * rowPixels + scatteredOffsets[i] % maskWidth;
                stridedRowPixels = rowPixels;
            }
            offsets = stridedOffsets.data();
        }
        // No pixel is in two runs, so the two parts blend in either order.
        blendAny (dest, wholeSteps, levels, false, [&src] (int) { return &src; });
        spans::blendLevelsAt (reinterpret_cast<juce::PixelARGB*> (dest.data), offsets, scatteredLevels.data(),
                              static_cast<int> (scatteredOffsets.size()), src);
        return;
    }
    blendAny (dest, runs, levels, false, [&src] (int) { return &src; });
}

void Coverage::findFlatStretches (const juce::Image& base)
{
    // Each flat stretch leaves the runs: a run is cut into what lies before it, the stretch and
    // what lies after it.
    flats.clear();
    const juce::Image::BitmapData data (base, juce::Image::BitmapData::readOnly);
    std::vector<Run> kept;
    for (const auto& run : runs)
    {
        int start = 0;
        int i = 0;
        while (i < run.count)
        {
            const auto first = levels[static_cast<size_t> (run.firstLevel + i)];
            const auto value = data.getPixelColour (run.x + i, run.y).getARGB();
            int j = i + 1;
            while (first == 255 && j < run.count && levels[static_cast<size_t> (run.firstLevel + j)] == 255
                   && data.getPixelColour (run.x + j, run.y).getARGB() == value)
                ++j;
            if (first == 255 && j - i >= 8)
            {
                if (i > start)
                    kept.push_back ({ run.x + start, run.y, i - start, run.firstLevel + start });
                flats.push_back ({ run.x + i, run.y, j - i });
                start = j;
            }
            i = j;
        }
        if (run.count > start)
            kept.push_back ({ run.x + start, run.y, run.count - start, run.firstLevel + start });
    }
    runs = std::move (kept);
    gatherShortRuns();
}

void Coverage::blendRows (juce::Image::BitmapData& dest, const std::vector<juce::PixelARGB>& rowColours) const
{
    const auto rowColour = [&rowColours] (int y) {
        return y >= 0 && y < static_cast<int> (rowColours.size()) ? &rowColours[static_cast<size_t> (y)] : nullptr;
    };
    // Full coverage blends the pixel whole, as the gradient fill does.
    blendAny (dest, runs, levels, true, rowColour);
    const auto fillFlats = [&] (auto* firstDest) {
        using PixelType = std::remove_pointer_t<decltype (firstDest)>;
        for (const auto& f : flats)
        {
            const auto* src = rowColour (f.y);
            if (src == nullptr)
                continue;
            auto* p = reinterpret_cast<PixelType*> (dest.getPixelPointer (f.x, f.y));
            p->blend (*src);
            const PixelType result = *p;
            if constexpr (std::is_same_v<PixelType, juce::PixelARGB>)
            {
                if (dest.pixelStride == 4)
                {
                    spans::fill (p + 1, f.count - 1, result);
                    continue;
                }
            }
            for (int i = 1; i < f.count; ++i)
            {
                p = juce::addBytesToPointer (p, dest.pixelStride);
                *p = result;
            }
        }
    };
    if (dest.pixelFormat == juce::Image::RGB)
        fillFlats (static_cast<juce::PixelRGB*> (nullptr));
    else if (dest.pixelFormat == juce::Image::ARGB)
        fillFlats (static_cast<juce::PixelARGB*> (nullptr));
}

//==================================================================================================
void RadialFill::clear()
{
    coverage.clear();
    entries.clear();
    tableSize = 0;
}

juce::ColourGradient RadialFill::placed (const juce::ColourGradient& gradient) const
{
    // As the renderer prepares a gradient fill: the fill's opacity applied, the points moved by a
    // transform that only translates.
    auto g = gradient;
    g.multiplyOpacity (1.0f);
    if (pointsMoved)
    {
        g.point1.applyTransform (pixelShift);
        g.point2.applyTransform (pixelShift);
    }
    return g;
}

void RadialFill::capture (const DeviceArea& device, const juce::ColourGradient& geometry, const std::function<void (juce::Graphics&)>& shape)
{
    clear();
    jassert (geometry.isRadial);
    coverage.capture (device, [&] (juce::Graphics& g) { shape (g); }, Coverage::Fill::gradient);

    // The transform the renderer holds for a context on the frame given the area's transform (it
    // rounds a nearly whole translation to whole pixels), and the gradient's from it: pixel
    // centres sit half a pixel in.
    juce::AffineTransform held;
    {
        juce::Image probe (juce::Image::ARGB, 1, 1, false);
        juce::Graphics pg (probe);
        pg.addTransform (device.toImage());
        held = RendererAccess::transformOf (*dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&pg.getInternalContext()));
    }
    const auto t = held.translated (-0.5f, -0.5f);
    pointsMoved = t.isOnlyTranslation();
    pixelShift = t;
    lookupTransform = pointsMoved ? juce::AffineTransform() : t;
    const auto g = placed (geometry);
    tableSize = g.createLookupTable (lookupTransform, table);
    const int last = tableSize - 1;

    // The table entry of each covered pixel, in the renderer's arithmetic: with the points moved,
    // the distance from the moved centre in pixels; otherwise the pixel taken back through the
    // inverse transform.
    const double gx1 = g.point1.x, gy1 = g.point1.y;
    const auto diff = g.point1 - g.point2;
    const double maxDist = diff.x * diff.x + diff.y * diff.y;
    const double invScale = last / std::sqrt (maxDist);
    const auto inverse = t.inverted();
    const double tM00 = inverse.mat00, tM10 = inverse.mat10;
    entries.resize (coverage.levels.size());
    for (const auto& run : coverage.runs)
    {
        double dy = run.y - gy1;
        dy *= dy;
        const auto floatY = static_cast<float> (run.y);
        const double lineYM01 = inverse.mat01 * floatY + inverse.mat02 - gx1;
        const double lineYM11 = inverse.mat11 * floatY + inverse.mat12 - gy1;
        for (int i = 0; i < run.count; ++i)
        {
            const int px = run.x + i;
            int entry;
            if (pointsMoved)
            {
                double x = px - gx1;
                x *= x;
                x += dy;
                entry = x >= maxDist ? last : juce::roundToInt (std::sqrt (x) * invScale);
            }
            else
            {
                double x = px;
                const double y = tM10 * x + lineYM11;
                x = tM00 * x + lineYM01;
                x *= x;
                x += y * y;
                entry = x >= maxDist ? last : juce::jmin (last, juce::roundToInt (std::sqrt (x) * invScale));
            }
            entries[static_cast<size_t> (run.firstLevel + i)] = static_cast<juce::uint16> (juce::jlimit (0, last, entry));
        }
    }
}

void RadialFill::blend (juce::Image::BitmapData& dest, const juce::ColourGradient& gradient)
{
    if (coverage.isEmpty())
        return;
    const auto g = placed (gradient);
    if (g.createLookupTable (lookupTransform, table) != tableSize)
    {
        jassertfalse; // not the captured points
        return;
    }
    // Most fully covered pixels still hold one colour (the plate under the glow): what each
    // table entry makes of it is worked out once per frame.
    flatDone.assign (static_cast<size_t> (tableSize), 0);
    const auto each = [&] (auto* firstDest) {
        using PixelType = std::remove_pointer_t<decltype (firstDest)>;
        flatOut.resize (static_cast<size_t> (tableSize) * sizeof (PixelType));
        auto* flatPixels = reinterpret_cast<PixelType*> (flatOut.data());
        const auto& first = coverage.runs.front();
        const auto flat = reinterpret_cast<const PixelType*> (dest.getPixelPointer (first.x, first.y))->getNativeARGB();
        for (const auto& run : coverage.runs)
        {
            auto* p = reinterpret_cast<PixelType*> (dest.getPixelPointer (run.x, run.y));
            const auto* level = coverage.levels.data() + run.firstLevel;
            const auto* entry = entries.data() + run.firstLevel;
            for (int i = 0; i < run.count; ++i, p = juce::addBytesToPointer (p, dest.pixelStride))
            {
                // Full coverage blends the pixel whole, as the gradient fill does.
                if (level[i] != 255)
                    p->blend (table[entry[i]], static_cast<juce::uint32> (level[i]) + 1u);
                else if (p->getNativeARGB() != flat)
                    p->blend (table[entry[i]]);
                else
                {
                    const auto e = static_cast<size_t> (entry[i]);
                    if (flatDone[e] == 0)
                    {
                        p->blend (table[entry[i]]);
                        flatPixels[e] = *p;
                        flatDone[e] = 1;
                    }
                    else
                        *p = flatPixels[e];
                }
            }
        }
    };
    if (dest.pixelFormat == juce::Image::RGB)
        each (static_cast<juce::PixelRGB*> (nullptr));
    else if (dest.pixelFormat == juce::Image::ARGB)
        each (static_cast<juce::PixelARGB*> (nullptr));
}

void overlayImageAndClear (juce::Image::BitmapData& dest, juce::Image& layer, float opacity, int firstColumn)
{
    // As the renderer draws an image: its edge table gives each row's first pixel whole (the
    // opacity's byte plus one multiplies it) and the rest of the row as a run at level 255, which
    // scales the multiplier down to the byte itself, or draws the run whole when that is 254 or
    // more. Clear pixels change nothing and are skipped.
    const auto alpha = static_cast<juce::uint32> (juce::Colours::black.withAlpha (opacity).getAlpha());
    const juce::uint32 first = alpha + 1u, rest = alpha < 0xfe ? alpha : 256u;
    const juce::Image::BitmapData src (layer, juce::Image::BitmapData::readWrite);
    const int w = juce::jmin (src.width, dest.width), h = juce::jmin (src.height, dest.height);
    const auto layerRowBytes = static_cast<size_t> (src.width * src.pixelStride);
    if (dest.pixelFormat == juce::Image::ARGB && dest.pixelStride == 4 && src.pixelStride == 4)
    {
        const bool hasFirst = firstColumn >= 0 && firstColumn < w;
        const int before = hasFirst ? firstColumn : w;
        for (int y = 0; y < h; ++y)
        {
            auto* d = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
            const auto* s = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (y));
            spans::blendImage (d, s, before, rest);
            if (hasFirst)
            {
                spans::blendImage (d + before, s + before, 1, first);
                spans::blendImage (d + before + 1, s + before + 1, w - before - 1, rest);
            }
            std::memset (src.getLinePointer (y), 0, layerRowBytes);
        }
        for (int y = h; y < src.height; ++y)
            std::memset (src.getLinePointer (y), 0, layerRowBytes);
        return;
    }
    const auto each = [&] (auto* firstDest) {
        using PixelType = std::remove_pointer_t<decltype (firstDest)>;
        for (int y = 0; y < h; ++y)
        {
            const auto* s = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (y));
            auto* d = reinterpret_cast<PixelType*> (dest.getLinePointer (y));
            for (int x = 0; x < w; ++x, d = juce::addBytesToPointer (d, dest.pixelStride))
                if (s[x].getNativeARGB() != 0)
                    d->blend (s[x], x == firstColumn ? first : rest);
        }
    };
    if (dest.pixelFormat == juce::Image::RGB)
        each (static_cast<juce::PixelRGB*> (nullptr));
    else if (dest.pixelFormat == juce::Image::ARGB)
        each (static_cast<juce::PixelARGB*> (nullptr));
    for (int y = 0; y < src.height; ++y)
        std::memset (src.getLinePointer (y), 0, layerRowBytes);
}

void verticalGradientRows (const DeviceArea& device, const juce::ColourGradient& gradient, juce::Image& column, std::vector<juce::PixelARGB>& rows)
{
    const int h = device.bounds.getHeight();
    if (! column.isValid() || column.getHeight() != h || column.getFormat() != juce::Image::ARGB)
        column = juce::Image (juce::Image::ARGB, 1, h, true);
    else
        column.clear (column.getBounds());
    {
        juce::Graphics cg (column);
        cg.addTransform (device.transform.translated (static_cast<float> (-device.bounds.getCentreX()), static_cast<float> (-device.bounds.getY())));
        cg.setGradientFill (gradient);
        cg.fillAll();
    }
    rows.resize (static_cast<size_t> (h));
    const juce::Image::BitmapData data (column, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        rows[static_cast<size_t> (y)] = *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (0, y));
}

void copyPixels (const juce::Image& from, juce::Image& to)
{
    jassert (from.getBounds() == to.getBounds() && from.getFormat() == to.getFormat());
    juce::Image::BitmapData dst (to, juce::Image::BitmapData::writeOnly);
    copyPixels (from, dst);
}

void copyPixels (const juce::Image& from, juce::Image::BitmapData& dst)
{
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    jassert (src.width == dst.width && src.height == dst.height && src.pixelFormat == dst.pixelFormat);
    const auto bytes = static_cast<size_t> (src.width * src.pixelStride);
    for (int y = 0; y < src.height; ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), bytes);
}

void fillOpaque (juce::Graphics& g, juce::Colour colour)
{
    if (! colour.isOpaque())
    {
        g.setColour (juce::Colours::black);
        g.fillAll();
    }
    g.setColour (colour);
    g.fillAll();
}

std::vector<juce::Rectangle<int>> inkedAreas (const juce::Image& image, size_t maxAreas)
{
    std::vector<juce::Rectangle<int>> areas;
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB || maxAreas == 0)
        return areas;
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < data.height; ++y)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
            int first = 0, last = data.width - 1;
            while (first < data.width && row[first].getAlpha() == 0)
                ++first;
            if (first == data.width)
                continue;
            while (row[last].getAlpha() == 0)
                --last;
            const juce::Rectangle<int> span (first, y, last + 1 - first, 1);
            if (! areas.empty() && areas.back().getBottom() == y && areas.back().getX() == span.getX() && areas.back().getRight() == span.getRight())
                areas.back().setBottom (y + 1);
            else
                areas.push_back (span);
        }
    }
    const auto extra = [&areas] (size_t i) {
        const auto a = areas[i], b = areas[i + 1];
        const auto box = a.getUnion (b);
        return box.getWidth() * box.getHeight() - a.getWidth() * a.getHeight() - b.getWidth() * b.getHeight();
    };
    while (areas.size() > maxAreas)
    {
        size_t best = 0;
        for (size_t i = 1; i + 1 < areas.size(); ++i)
            if (extra (i) < extra (best))
                best = i;
        areas[best] = areas[best].getUnion (areas[best + 1]);
        areas.erase (areas.begin() + static_cast<std::ptrdiff_t> (best) + 1);
    }
    return areas;
}

//==================================================================================================
void SolidRects::clear()
{
    fullFrom.clear();
    fullTo.clear();
    shortOfRight.clear();
    imageBounds = {};
}

void SolidRects::setClip (const juce::Image& mask, const juce::AffineTransform& toImage)
{
    clear();
    // As the renderer keeps the transform of a context that starts at the identity: a whole-pixel
    // translation (to within 1/32 px) as an offset, anything else as the transform itself.
    transform = toImage;
    onlyTranslated = false;
    if (toImage.isOnlyTranslation())
    {
        const auto tx = static_cast<int> (toImage.getTranslationX() * 256.0f), ty = static_cast<int> (toImage.getTranslationY() * 256.0f);
        if (((tx | ty) & 0xf8) == 0)
        {
            onlyTranslated = true;
            offset = { tx >> 8, ty >> 8 };
        }
    }
    imageBounds = mask.getBounds().toFloat();
    const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readOnly);
    fullFrom.assign (static_cast<size_t> (data.height), 1);
    fullTo.assign (static_cast<size_t> (data.height), 0);
    shortOfRight.assign (static_cast<size_t> (data.height), 0);
    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        int best = 0;
        for (int x = 0; x < data.width;)
        {
            if (line[x].getAlpha() != 255)
            {
                ++x;
                continue;
            }
            const int start = x;
            while (x < data.width && line[x].getAlpha() == 255)
                ++x;
            if (x - start > best)
            {
                best = x - start;
                fullFrom[static_cast<size_t> (y)] = start;
                fullTo[static_cast<size_t> (y)] = x - 1;
            }
        }
        // A path reaching past the image's right edge is held 1/256 px inside it by the renderer:
        // the last pixel of a row whole up to it is left at 253 in the white fill (255 x 255/256,
        // blended at that level). The row counts as whole to the edge, where rectangles are cut.
        const auto u = static_cast<size_t> (y);
        if (data.width >= 2 && fullTo[u] == data.width - 2 && fullFrom[u] <= fullTo[u] && line[data.width - 1].getAlpha() == 253)
        {
            shortOfRight[u] = 1;
            fullTo[u] = data.width - 1;
        }
    }
}

bool SolidRects::fill (juce::Image::BitmapData& dest, juce::Rectangle<float> logical, juce::Colour colour) const
{
    // The renderer's steps for a Rectangle<float> in a colour: into device space, intersected with
    // the clip's bounds, an edge table of the rectangle in 1/256 px, clipped to the clip's table
    // (no change where the clip's level is whole), then each row's first pixel, run and last pixel
    // blended as SolidColour blends them. A cut at whole-pixel bounds changes no level of a pixel
    // inside them, so the image's bounds stand in for the clip's: a rectangle reaching past the
    // image (a texture's particle over the plate's straight edge) is filled here as well.
    const auto r = onlyTranslated ? logical + offset.toFloat() : logical.transformedBy (transform);
    if (fullFrom.empty())
        return false;
    const auto c = imageBounds.getIntersection (r);
    if (c.isEmpty())
        return true;

    const int boundsY = juce::roundToInt (c.getY() * 256.0f) / 256;
    const int x1 = juce::roundToInt (256.0f * c.getX());
    int x2 = juce::roundToInt (256.0f * c.getRight());
    const int y1 = juce::roundToInt (256.0f * c.getY()) - boundsY * 256, y2 = juce::roundToInt (256.0f * c.getBottom()) - boundsY * 256;
    if (x2 <= x1 || y2 <= y1)
        return true;
    // A rectangle ending on a pixel edge has a last row of level 0 in its table: it blends
    // nothing, so it needs no whole pixels (and may lie past the image).
    const int rows = y2 / 256 == y1 / 256 ? 1 : y2 / 256 + 1;
    const int drawnRows = rows > 1 && (y2 & 255) == 0 ? rows - 1 : rows;
    const int top = juce::jmin (static_cast<int> (std::floor (c.getY())), boundsY);
    const int bottom = juce::jmax (static_cast<int> (std::ceil (c.getBottom())) - 1, boundsY + drawnRows - 1);
    if (top < 0 || bottom >= static_cast<int> (fullFrom.size()))
        return false;

    // Over rows the clip ends 1/256 px short of the image's right edge, the clip cuts the
    // rectangle's rows there (its level stays whole up to that point).
    const int shortEdge = static_cast<int> (imageBounds.getRight()) * 256 - 1;
    if (x2 > shortEdge && shortOfRight[static_cast<size_t> (top)] != 0)
    {
        for (int y = top; y <= bottom; ++y)
            if (shortOfRight[static_cast<size_t> (y)] == 0)
                return false;
        x2 = shortEdge;
        if (x2 <= x1)
            return true;
    }

    // Every pixel the rectangle reaches, however it is rounded, must be covered whole.
    const int left = juce::jmin (static_cast<int> (std::floor (c.getX())), x1 / 256);
    const int right = juce::jmax (static_cast<int> (std::ceil (c.getRight())) - 1, (x2 - 1) / 256);
    if (left < 0)
        return false;
    for (int y = top; y <= bottom; ++y)
        if (fullFrom[static_cast<size_t> (y)] > left || fullTo[static_cast<size_t> (y)] < right)
            return false;

    const auto src = colour.getPixelARGB();
    const int first = x1 / 256, last = x2 / 256, stride = dest.lineStride;
    // The steps of `count` rows from `row` on, all at one level (a rectangle's inside rows
    // together, each part-covered edge row alone).
    const auto band = [&] (int row, int count, int level) {
        auto* line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (boundsY + row));
        // A part-covered pixel as the renderer blends it: the colour at an extra multiplier of
        // its level (blending the channels so scaled is the same), made once for the rows.
        const auto column = [line, count, stride, &src] (int x, int accumulated) {
            if (accumulated <= 0)
                return;
            auto p = src;
            if (accumulated < 255)
                p.multiplyAlpha (accumulated - 1);
            auto* at = line + x;
            for (int k = 0; k < count; ++k, at = juce::addBytesToPointer (at, stride))
                at->blend (p);
        };
        if (last == first)
        {
            column (first, (x2 - x1) * level / 256);
            return;
        }
        column (first, ((0x100 - (x1 & 0xff)) * level) / 256);
        if (const int width = last - (first + 1); level > 0 && width > 0)
        {
            auto p = src;
            p.multiplyAlpha (level);
            if (p.getAlpha() >= 0xff)
            {
                auto* at = line + first + 1;
                for (int k = 0; k < count; ++k, at = juce::addBytesToPointer (at, stride))
                    spans::fill (at, width, p);
            }
            else
                spans::blendColourRows (line + first + 1, stride, count, width, p);
        }
        column (last, (x2 & 0xff) * level / 256);
    };
    if (rows == 1)
    {
        band (0, 1, y2 - y1);
        return true;
    }
    // The first row (whole when the rectangle starts on a row's edge), the whole rows, and the
    // last row when it is covered in part.
    const int topLevel = 255 - (y1 & 255), inside = rows - 2;
    if (topLevel == 255)
        band (0, 1 + inside, 255);
    else
    {
        band (0, 1, topLevel);
        if (inside > 0)
            band (1, inside, 255);
    }
    if (drawnRows == rows)
        band (rows - 1, 1, y2 & 255);
    return true;
}

//==================================================================================================
Key& Key::operator<< (juce::uint32 v) noexcept
{
    h = (h * 1000003ull) ^ v;
    return *this;
}

Key& Key::operator<< (float v) noexcept { return *this << bitsOf (v); }
Key& Key::operator<< (int v) noexcept { return *this << static_cast<juce::uint32> (v); }

Key& Key::operator<< (const DeviceArea& d) noexcept
{
    const auto& t = d.transform;
    return *this << t.mat00 << t.mat01 << t.mat02 << t.mat10 << t.mat11 << t.mat12 << d.bounds.getX() << d.bounds.getY()
                 << d.bounds.getWidth() << d.bounds.getHeight();
}

Key& Key::addPlacement (const DeviceArea& d) noexcept
{
    const auto t = d.toImage();
    return *this << t.mat00 << t.mat01 << t.mat02 << t.mat10 << t.mat11 << t.mat12 << d.bounds.getWidth() << d.bounds.getHeight();
}

Key& Key::operator<< (juce::Rectangle<float> r) noexcept
{
    return *this << r.getX() << r.getY() << r.getWidth() << r.getHeight();
}
} // namespace sorbel::raster
