#include "ui/raster/OffThreadGraphics.h"

#include "ui/raster/PixelLanes.h"
#include "ui/raster/PixelRows.h"
#include "ui/raster/SolidRectFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorbel
{
const juce::EdgeTable* GlyphShapeCache::get (const juce::Typeface::Ptr& typeface, int glyph, float height, float horizontalScale)
{
    for (const auto& shape : shapes)
        if (shape.glyph == glyph && shape.height == height && shape.horizontalScale == horizontalScale
            && shape.typeface.get() == typeface.get())
            return shape.table.get();

    Shape made { typeface, glyph, height, horizontalScale,
                 std::unique_ptr<juce::EdgeTable> (typeface->getEdgeTableForGlyph (
                     glyph, juce::AffineTransform::scale (height * horizontalScale, height), height)) };
    const auto* table = made.table.get();
    if (shapes.size() < maxShapes)
    {
        shapes.push_back (std::move (made));
    }
    else
    {
        shapes[nextReplaced] = std::move (made);
        nextReplaced = (nextReplaced + 1) % maxShapes;
    }
    return table;
}

void TextLineCache::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    // What Graphics::drawText does, its layout kept here instead of in JUCE's shared cache.
    auto& context = g.getInternalContext();
    if (text.isEmpty() || ! context.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    const auto& font = context.getFont();
    const int flags = justification.getFlags();
    for (auto& line : lines)
        if (line.area == area && line.justification == flags && line.text == text && line.font == font)
        {
            drawLine (g, line);
            return;
        }

    Line made { font, text, area, flags, {}, {} };
    made.arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), false);
    made.arrangement.justifyGlyphs (0, made.arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    justification);
    Line* kept = nullptr;
    if (lines.size() < maxLines)
    {
        kept = &lines.emplace_back (std::move (made));
    }
    else
    {
        kept = &lines[nextReplaced];
        *kept = std::move (made);
        nextReplaced = (nextReplaced + 1) % maxLines;
    }
    drawLine (g, *kept);
}

void TextLineCache::drawLine (juce::Graphics& g, Line& line)
{
    auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || line.font.isUnderlined() || ! renderer->canStamp())
    {
        line.arrangement.draw (g, {});
        return;
    }
    if (line.stamp.valid && renderer->stampFits (line.stamp))
    {
        renderer->playStamp (line.stamp);
        ++stampsPlayed;
        return;
    }
    renderer->beginStamp (line.stamp);
    line.arrangement.draw (g, {});
    line.stamp.valid = renderer->endStamp();
}

void drawTextKeptWherePossible (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    if (auto* lines = renderer != nullptr ? renderer->getTextLines() : nullptr)
        lines->drawText (g, text, area, justification);
    else
        g.drawText (text, area, justification, false);
}

OffThreadRenderer::OffThreadRenderer (const juce::Image& target, GlyphShapeCache* glyphShapes)
    : juce::LowLevelGraphicsSoftwareRenderer (target), glyphCache (glyphShapes)
{
}

void OffThreadRenderer::drawGlyph (int glyphNumber, const juce::AffineTransform& glyphTransform)
{
    auto& state = *stack;

    // Rotated or sheared glyphs never touch the shared cache.
    if (state.clip == nullptr || ! glyphTransform.isOnlyTranslation() || state.transform.isRotated)
    {
        if (stampMade != nullptr)
            stampComplete = false;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, glyphTransform);
        return;
    }

    // Where the cache would draw it: the font scaled to device pixels, the origin in device space.
    auto font = state.font;
    juce::Point<float> origin (glyphTransform.getTranslationX(), glyphTransform.getTranslationY());

    if (state.transform.isOnlyTranslated)
    {
        origin += state.transform.offset.toFloat();
    }
    else
    {
        origin = state.transform.transformed (origin);
        const auto& scale = state.transform.complexTransform;
        font.setHeight (font.getHeight() * scale.mat11);
        const auto widthScale = scale.mat00 / scale.mat11;
        if (std::abs (widthScale - 1.0f) > 0.01f)
            font.setHorizontalScale (widthScale);
    }

    auto typeface = font.getTypefacePtr();
    if (typeface->isHinted())
        origin.x = std::floor (origin.x + 0.5f);

    const auto height = font.getHeight();
    if (glyphCache != nullptr)
    {
        if (const auto* shape = glyphCache->get (typeface, glyphNumber, height, font.getHorizontalScale()))
            fillGlyph (*shape, origin.x, juce::roundToInt (origin.y));
        return;
    }

    const std::unique_ptr<juce::EdgeTable> shape (
        typeface->getEdgeTableForGlyph (glyphNumber, juce::AffineTransform::scale (height * font.getHorizontalScale(), height), height));

    if (shape != nullptr)
        fillGlyph (*shape, origin.x, juce::roundToInt (origin.y));
}

namespace
{
// The calls a filler receives from an edge table, kept as runs.
struct RunRecorder
{
    std::vector<FillStamp::Run>& runs;
    int y = 0;

    void setEdgeTableYPos (int row) noexcept { y = row; }
    void handleEdgeTablePixel (int x, int level) { runs.push_back ({ y, x, 0, level }); }
    void handleEdgeTablePixelFull (int x) { runs.push_back ({ y, x, 0, 256 }); }
    void handleEdgeTableLine (int x, int width, int level) { runs.push_back ({ y, x, width, level }); }
    void handleEdgeTableLineFull (int x, int width) { runs.push_back ({ y, x, width, 256 }); }
};

// The runs handed to the renderer's solid-colour filler (blending, as a glyph is filled), in order.
template <class PixelType>
void fillRuns (const juce::Image::BitmapData& data, juce::PixelARGB colour, const FillStamp::Run* runs, size_t count)
{
    juce::RenderingHelpers::EdgeTableFillers::SolidColour<PixelType, false> filler (data, colour);
    int y = 0;
    bool rowSet = false;
    for (size_t i = 0; i < count; ++i)
    {
        const auto& run = runs[i];
        if (! rowSet || run.y != y)
        {
            y = run.y;
            rowSet = true;
            filler.setEdgeTableYPos (y);
        }
        if (run.width == 0)
        {
            if (run.level == 256)
                filler.handleEdgeTablePixelFull (run.x);
            else
                filler.handleEdgeTablePixel (run.x, run.level);
        }
        else if (run.level == 256)
        {
            filler.handleEdgeTableLineFull (run.x, run.width);
        }
        else
        {
            filler.handleEdgeTableLine (run.x, run.width, run.level);
        }
    }
}
} // namespace

void OffThreadRenderer::fillGlyph (const juce::EdgeTable& shape, float x, int y)
{
    auto& state = *stack;
    if (stampMade == nullptr || state.clip == nullptr)
    {
        state.fillEdgeTable (shape, x, y);
        return;
    }

    // The table as fillEdgeTable makes it: moved into place, its levels raised for a light
    // colour, then cut to the clip, which leaves it as it is where the clip holds its bounds.
    // Its runs are the filler's calls, and filling them is the glyph's fill.
    auto* region = new EdgeTableRegion (shape);
    auto& table = region->edgeTable;
    table.translate (x, y);
    if (state.fillType.isColour())
    {
        const auto brightness = state.fillType.colour.getBrightness() - 0.5f;
        if (brightness > 0.0f)
            table.multiplyLevels (1.0f + 1.6f * brightness);
    }
    stampMade->glyphs = true;
    if (! recordFill (*region, table.getMaximumBounds()))
        state.fillShape (region, false);
}

bool OffThreadRenderer::recordFill (EdgeTableRegion& shape, juce::Rectangle<int> reach)
{
    auto& state = *stack;
    const auto t = getDeviceTransform();
    const auto& k = stampMade->transform;
    if (! state.fillType.isColour() || state.fillType.colour.getARGB() != stampMade->colour
        || ! (t.mat00 == k.mat00 && t.mat01 == k.mat01 && t.mat02 == k.mat02 && t.mat10 == k.mat10 && t.mat11 == k.mat11 && t.mat12 == k.mat12))
    {
        stampComplete = false;
        return false; // the caller fills it
    }

    const juce::RenderingHelpers::SoftwareRendererSavedState::BaseRegionType::Ptr region (&shape);

    if (! clipHolds (reach))
        stampMade->cut = true;
    stampMade->bounds = stampMade->bounds.isEmpty() ? reach : stampMade->bounds.getUnion (reach);
    if (const auto clipped = state.clip->applyClipTo (region))
    {
        const auto first = stampMade->runs.size();
        RunRecorder recorder { stampMade->runs };
        static_cast<const EdgeTableRegion&> (*clipped).edgeTable.iterate (recorder);
        playRuns (stampMade->runs, first);
    }
    return true;
}

bool OffThreadRenderer::clipHolds (juce::Rectangle<int> pixels)
{
    const auto* rects = dynamic_cast<const RectangleListRegion*> (stack->clip.get());
    if (rects == nullptr)
        return false;
    if (pixels.isEmpty())
        return true;
    for (const auto& r : rects->clip)
        if (r.contains (pixels))
            return true;
    return rects->clip.getNumRectangles() > 1 && rects->clip.containsRectangle (pixels);
}

bool OffThreadRenderer::canStamp()
{
    auto& state = *stack;
    return state.clip != nullptr && state.fillType.isColour() && ! state.transform.isRotated
           && dynamic_cast<const RectangleListRegion*> (state.clip.get()) != nullptr;
}

bool OffThreadRenderer::stampFits (const FillStamp& stamp)
{
    auto& state = *stack;
    const auto t = getDeviceTransform();
    const auto& k = stamp.transform;
    if (! (t.mat00 == k.mat00 && t.mat01 == k.mat01 && t.mat02 == k.mat02 && t.mat10 == k.mat10 && t.mat11 == k.mat11
           && t.mat12 == k.mat12 && state.fillType.colour.getARGB() == stamp.colour))
        return false;
    if (stamp.cut)
    {
        // Cut by the clip: only inside the same clip.
        const auto& clip = static_cast<const RectangleListRegion&> (*state.clip).clip;
        if (clip.getNumRectangles() != stamp.clip.getNumRectangles())
            return false;
        for (int i = 0; i < clip.getNumRectangles(); ++i)
            if (clip.getRectangle (i) != stamp.clip.getRectangle (i))
                return false;
    }
    else if (! clipHolds (stamp.bounds))
    {
        return false;
    }
    return ! stamp.glyphs || state.font.getTypefacePtr().get() == stamp.typeface;
}

void OffThreadRenderer::beginStamp (FillStamp& stamp)
{
    auto& state = *stack;
    stamp.valid = false;
    stamp.cut = false;
    stamp.glyphs = false;
    stamp.runs.clear();
    stamp.bounds = {};
    stamp.transform = getDeviceTransform();
    stamp.colour = state.fillType.colour.getARGB();
    stamp.typeface = state.font.getTypefacePtr().get();
    stamp.clip = static_cast<const RectangleListRegion&> (*state.clip).clip;
    stampMade = &stamp;
    stampComplete = true;
}

bool OffThreadRenderer::endStamp()
{
    stampMade = nullptr;
    return stampComplete;
}

void OffThreadRenderer::playStamp (const FillStamp& stamp)
{
    playRuns (stamp.runs, 0);
}

void OffThreadRenderer::playRuns (const std::vector<FillStamp::Run>& all, size_t first)
{
    auto& state = *stack;
    const juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
    const auto colour = state.fillType.colour.getPixelARGB();
    const auto* runs = all.data() + first;
    const auto count = all.size() - first;
    switch (data.pixelFormat)
    {
        case juce::Image::ARGB: fillRuns<juce::PixelARGB> (data, colour, runs, count); break;
        case juce::Image::RGB: fillRuns<juce::PixelRGB> (data, colour, runs, count); break;
        case juce::Image::SingleChannel:
        case juce::Image::UnknownFormat:
        default: fillRuns<juce::PixelAlpha> (data, colour, runs, count); break;
    }
}

juce::AffineTransform OffThreadRenderer::getDeviceTransform() const
{
    const auto& transform = stack->transform;
    if (transform.isOnlyTranslated)
        return juce::AffineTransform::translation (transform.offset.toFloat());
    return transform.complexTransform;
}

juce::Rectangle<int> OffThreadRenderer::getImageBounds() const
{
    return stack->image.getBounds();
}

bool OffThreadRenderer::copyDevicePixels (juce::Rectangle<int> pixels, juce::Image& into)
{
    auto& image = stack->image;
    if (pixels.isEmpty() || image.getFormat() != juce::Image::ARGB || ! image.getBounds().contains (pixels) || ! clipHolds (pixels))
        return false;
    if (! into.isValid() || into.getFormat() != juce::Image::ARGB || into.getBounds() != pixels.withZeroOrigin())
        into = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData from (image, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (into, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = static_cast<size_t> (pixels.getWidth()) * sizeof (juce::PixelARGB);
    for (int y = 0; y < pixels.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    return true;
}

bool OffThreadRenderer::putDevicePixels (const juce::Image& copy, juce::Rectangle<int> pixels)
{
    auto& image = stack->image;
    if (pixels.isEmpty() || image.getFormat() != juce::Image::ARGB || copy.getFormat() != juce::Image::ARGB
        || copy.getBounds() != pixels.withZeroOrigin() || ! image.getBounds().contains (pixels) || ! clipHolds (pixels))
        return false;
    const juce::Image::BitmapData from (copy, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (image, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                      juce::Image::BitmapData::writeOnly);
    const auto rowBytes = static_cast<size_t> (pixels.getWidth()) * sizeof (juce::PixelARGB);
    for (int y = 0; y < pixels.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    return true;
}

bool OffThreadRenderer::devicePixelsEqualAround (const juce::Image& copy, juce::Rectangle<int> pixels, juce::Rectangle<int> inside)
{
    auto& image = stack->image;
    if (pixels.isEmpty() || image.getFormat() != juce::Image::ARGB || copy.getFormat() != juce::Image::ARGB
        || copy.getBounds() != pixels.withZeroOrigin() || ! image.getBounds().contains (pixels))
        return false;
    const juce::Image::BitmapData now (image, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                       juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData then (copy, juce::Image::BitmapData::readOnly);
    // `inside` in the copy's pixels; a row that crosses it is compared on either side of it.
    const auto hole = (inside - pixels.getPosition()).getIntersection (pixels.withZeroOrigin());
    const auto bytes = [] (int from, int to) { return static_cast<size_t> (std::max (to - from, 0)) * sizeof (juce::PixelARGB); };
    for (int y = 0; y < pixels.getHeight(); ++y)
    {
        const auto* a = now.getLinePointer (y);
        const auto* b = then.getLinePointer (y);
        if (hole.isEmpty() || y < hole.getY() || y >= hole.getBottom())
        {
            if (std::memcmp (a, b, bytes (0, pixels.getWidth())) != 0)
                return false;
            continue;
        }
        const auto right = static_cast<size_t> (hole.getRight()) * sizeof (juce::PixelARGB);
        if (std::memcmp (a, b, bytes (0, hole.getX())) != 0 || std::memcmp (a + right, b + right, bytes (hole.getRight(), pixels.getWidth())) != 0)
            return false;
    }
    return true;
}

void OffThreadRenderer::fillDeviceEdgeTable (const juce::EdgeTable& shape)
{
    auto& state = *stack;
    if (state.clip != nullptr)
        fillShape (*new EdgeTableRegion (shape));
}

void OffThreadRenderer::fillShape (EdgeTableRegion& shape)
{
    auto& state = *stack;
    const juce::RenderingHelpers::SoftwareRendererSavedState::BaseRegionType::Ptr unclipped (&shape);
    if (gradientRows == nullptr || ! state.fillType.isGradient())
    {
        state.fillShape (unclipped, false);
        return;
    }

    // The gradient as the renderer hands it to its gradient iterators.
    auto gradient = *state.fillType.gradient;
    gradient.multiplyOpacity (state.fillType.getOpacity());
    auto transform = state.transform.getTransformWith (state.fillType.transform).translated (-0.5f, -0.5f);
    const bool isIdentity = transform.isOnlyTranslation();
    if (isIdentity)
    {
        gradient.point1.applyTransform (transform);
        gradient.point2.applyTransform (transform);
        transform = {};
    }

    // Inside a clip of one rectangle the shape is cut to it directly: the renderer's general
    // clip subtracts the clip from the shape's bounds and excludes what is left row by row,
    // which for a bar whose table reaches a column past the picture's edge is most of the fill's
    // work. The same coverage is left either way.
    if (const auto* rects = dynamic_cast<const RectangleListRegion*> (state.clip.get()); rects != nullptr && rects->clip.getNumRectangles() == 1)
    {
        shape.edgeTable.clipToRectangle (rects->clip.getRectangle (0));
        if (shape.edgeTable.isEmpty())
            return;
        const juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
        if (fillVerticalGradientRows (data, shape.edgeTable, gradient, transform, *gradientRows))
            return;
    }

    const auto clipped = state.clip->applyClipTo (unclipped);
    if (clipped == nullptr)
        return;
    if (const auto* table = dynamic_cast<const EdgeTableRegion*> (clipped.get()))
    {
        const juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
        if (fillVerticalGradientRows (data, table->edgeTable, gradient, transform, *gradientRows))
            return;
    }
    clipped->fillAllWithGradient (state, gradient, transform, isIdentity);
}

bool OffThreadRenderer::fillDeviceBand (int x, const juce::uint8* levels, int width, int firstRow, int numRows)
{
    auto& state = *stack;
    if (gradientRows == nullptr || state.clip == nullptr || ! state.fillType.isGradient())
        return false;
    const auto* rects = dynamic_cast<const RectangleListRegion*> (state.clip.get());
    if (rects == nullptr || rects->clip.getNumRectangles() != 1)
        return false;

    // The gradient as fillShape hands it on.
    auto gradient = *state.fillType.gradient;
    gradient.multiplyOpacity (state.fillType.getOpacity());
    auto transform = state.transform.getTransformWith (state.fillType.transform).translated (-0.5f, -0.5f);
    if (transform.isOnlyTranslation())
    {
        gradient.point1.applyTransform (transform);
        gradient.point2.applyTransform (transform);
        transform = {};
    }

    // The band cut to the clip (and so to the image) as the fill cuts its edge table.
    const auto clip = rects->clip.getRectangle (0).getIntersection (state.image.getBounds());
    const int left = juce::jmax (x, clip.getX()), right = juce::jmin (x + width, clip.getRight());
    const int top = juce::jmax (firstRow, clip.getY()), bottom = juce::jmin (firstRow + numRows, clip.getBottom());
    if (right <= left || bottom <= top)
        return true;
    const juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
    return fillVerticalGradientBand (data, left, levels + (left - x), right - left, top, bottom - top, gradient, transform, *gradientRows);
}

void OffThreadRenderer::fillRect (const juce::Rectangle<int>& r, bool replaceExistingContents)
{
    auto& state = *stack;
    // An opaque colour over whole pixels inside a clip of rectangles: the renderer sets each pixel
    // of each clip rectangle's part of the target to the colour, one at a time (a background fill
    // round a view's panels is most of a frame's rows); here each row of it is one run of words.
    if (state.clip != nullptr && state.fillType.isColour() && state.fillType.colour.isOpaque() && ! state.transform.isRotated
        && state.image.getFormat() == juce::Image::ARGB)
        if (const auto* rects = dynamic_cast<const RectangleListRegion*> (state.clip.get()))
        {
            const auto target = (state.transform.isOnlyTranslated ? state.transform.translated (r) : state.transform.transformed (r))
                                    .getIntersection (state.image.getBounds());
            const juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
            const auto word = state.fillType.colour.getPixelARGB().getNativeARGB();
            for (const auto& clipRect : rects->clip)
            {
                const auto area = clipRect.getIntersection (target);
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    std::fill_n (reinterpret_cast<juce::uint32*> (data.getPixelPointer (area.getX(), y)), area.getWidth(), word);
            }
            return;
        }
    juce::LowLevelGraphicsSoftwareRenderer::fillRect (r, replaceExistingContents);
}

void OffThreadRenderer::fillRect (const juce::Rectangle<float>& r)
{
    auto& state = *stack;
    // A colour inside a clip of one rectangle: the renderer walks the rectangle's rows through its
    // general sub-rectangle iterator a pixel at a time; the direct fill makes the same pixels from
    // the same fixed-point edges a run at a time (a panel's plate is most of a picture).
    if (state.clip != nullptr && state.fillType.isColour() && ! state.transform.isRotated)
        if (const auto* rects = dynamic_cast<const RectangleListRegion*> (state.clip.get()); rects != nullptr && rects->clip.getNumRectangles() == 1)
        {
            const auto target = state.transform.isOnlyTranslated ? state.transform.translated (r) : state.transform.transformed (r);
            juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
            const SolidRectFill direct (data, rects->clip.getRectangle (0), {});
            if (direct.fill (target, state.fillType.colour))
                return;
        }
    if (gradientRows == nullptr || state.clip == nullptr || ! state.fillType.isGradient() || state.transform.isRotated)
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
        return;
    }
    // Where the renderer's rectangle fill puts it.
    const auto target = state.transform.isOnlyTranslated ? state.transform.translated (r) : state.transform.transformed (r);
    const auto clipped = state.clip->getClipBounds().toFloat().getIntersection (target);
    if (clipped.isEmpty())
        return;

    // The rectangle's edge table covers every row between its first and last alike: those rows
    // are filled as a band, the first and last (when partly covered) as the table's own rows.
    const int y1 = juce::roundToInt (clipped.getY() * 256.0f), y2 = juce::roundToInt (clipped.getBottom() * 256.0f);
    const int bandTop = (y1 >> 8) + ((y1 & 255) != 0 ? 1 : 0), bandBottom = y2 >> 8;
    if (bandBottom - bandTop < 4)
    {
        fillShape (*new EdgeTableRegion (clipped));
        return;
    }
    const float x = clipped.getX(), w = clipped.getWidth();
    const juce::EdgeTable row (juce::Rectangle<float> (x, 0.0f, w, 1.0f));
    const auto columns = row.getMaximumBounds().withHeight (1);
    struct Levels
    {
        juce::uint8* line;
        int x0;
        void setEdgeTableYPos (int) const noexcept {}
        void put (int px, int n, int level) const noexcept { std::memset (line + (px - x0), level, static_cast<size_t> (n)); }
        void handleEdgeTablePixel (int px, int level) const noexcept { put (px, 1, level); }
        void handleEdgeTablePixelFull (int px) const noexcept { put (px, 1, 255); }
        void handleEdgeTableLine (int px, int n, int level) const noexcept { put (px, n, level); }
        void handleEdgeTableLineFull (int px, int n) const noexcept { put (px, n, 255); }
    };
    auto& bandLevels = gradientRows->levelScratch();
    bandLevels.assign (static_cast<size_t> (columns.getWidth()), 0);
    Levels levels { bandLevels.data(), columns.getX() };
    row.iterate (levels);
    if (! fillDeviceBand (columns.getX(), bandLevels.data(), columns.getWidth(), bandTop, bandBottom - bandTop))
    {
        fillShape (*new EdgeTableRegion (clipped));
        return;
    }
    // The partly covered first and last rows: rectangles whose edges round to the same 1/256
    // pixel as the whole one's (the differences of these floats are exact).
    const float top = clipped.getY(), bottom = clipped.getBottom();
    if (bandTop > (y1 >> 8))
        fillShape (*new EdgeTableRegion (juce::Rectangle<float> (x, top, w, static_cast<float> (bandTop) - top)));
    if ((y2 & 255) != 0)
        fillShape (*new EdgeTableRegion (juce::Rectangle<float> (x, static_cast<float> (bandBottom), w, bottom - static_cast<float> (bandBottom))));
}

void OffThreadRenderer::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;
    // The renderer's path fill, but with an edge table only as large as the path (a pixel wider
    // all round, cut to the clip) rather than the whole clip: rows and columns the path cannot
    // reach hold no edges, and within the table its edges land where they would in the clip's,
    // so the coverage is the same. A gauge's image is hundreds of rows tall; its shapes are a few.
    const auto trans = state.transform.getTransformWith (t);
    const auto clipRect = state.clip->getClipBounds();
    const auto pathBounds = path.getBoundsTransformed (trans).getSmallestIntegerContainer();
    if (! pathBounds.intersects (clipRect))
    {
        // Cut away whole by this clip: a stamp made now holds for this clip alone.
        if (stampMade != nullptr)
            stampMade->cut = true;
        return;
    }
    auto* shape = new EdgeTableRegion (clipRect.getIntersection (pathBounds.expanded (1)), path, trans);
    // While a stamp is made: the table's reach is the pixel around the path's bounds, cut by
    // nothing but the clip, so a clip that holds that reach leaves the same runs.
    if (stampMade != nullptr && recordFill (*shape, pathBounds.expanded (1)))
        return;
    fillShape (*shape);
}

namespace
{
// A clip of rectangles cut to a path, and what it was made from.
struct KeptPathClip
{
    bool valid = false;
    juce::RectangleList<int> clip;
    juce::Path path;
    juce::AffineTransform transform;
    std::optional<juce::EdgeTable> table; // none: nothing of the clip lies inside the path
};
} // namespace

void OffThreadRenderer::clipToPath (const juce::Path& path, const juce::AffineTransform& t)
{
    auto& state = *stack;
    const auto* rectangles = state.clip == nullptr ? nullptr : dynamic_cast<const RectangleListRegion*> (state.clip.get());
    if (rectangles == nullptr)
    {
        juce::LowLevelGraphicsSoftwareRenderer::clipToPath (path, t);
        return;
    }
    const auto transform = state.transform.getTransformWith (t);
    thread_local std::array<KeptPathClip, 2> kept;
    thread_local size_t next = 0;
    for (const auto& k : kept)
        if (k.valid && k.transform == transform && k.path == path && sameRectangles (k.clip, rectangles->clip))
        {
            state.clip = k.table.has_value() ? new EdgeTableRegion (*k.table) : nullptr;
            return;
        }

    auto& k = kept[next];
    next = (next + 1) % kept.size();
    k.valid = false;
    k.clip = rectangles->clip;
    juce::LowLevelGraphicsSoftwareRenderer::clipToPath (path, t);
    if (state.clip == nullptr)
        k.table.reset();
    else if (const auto* edges = dynamic_cast<const EdgeTableRegion*> (state.clip.get()))
        k.table.emplace (edges->edgeTable);
    else
        return;
    k.path = path;
    k.transform = transform;
    k.valid = true;
}

void OffThreadRenderer::drawLine (const juce::Line<float>& line)
{
    // As the renderer draws a line: a path of the segment, one unit thick, filled.
    juce::Path path;
    path.addLineSegment (line, 1.0f);
    fillPath (path, {});
}

void OffThreadRenderer::drawDeviceImageThrough (const juce::Image& source, const juce::EdgeTable& shape)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;
    using Region = juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType;
    const auto clipped = state.clip->applyClipTo (*new Region (shape));
    if (clipped != nullptr)
        clipped->renderImageUntransformed (state, source, 255, 0, 0, false);
}

void OffThreadRenderer::drawDeviceImageIn (const juce::Image& source, juce::Rectangle<int> pixels)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;
    // Only the image's own pixels, as the renderer's image draw cuts its area (a clip of an edge
    // table would otherwise read past the image).
    pixels = pixels.getIntersection (source.getBounds());
    if (pixels.isEmpty())
        return;
    using Region = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;
    const auto* rects = dynamic_cast<const Region*> (state.clip.get());

    // Inside a clip of rectangles the image fill at full opacity comes down to rows of pixels,
    // copied or blended each alike: the window renderer's rows (PixelRows.h) copy them.
    if (rects != nullptr)
    {
        const juce::Image::BitmapData to (state.image, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
        if (copyImageRows (to, from, rects->clip, pixels, {}, widestVectorBytes))
            return;
    }

    // A colour image over an opaque one, wholly inside a clip of rectangles: each pixel blended in
    // a plain loop (an opaque one, the common case, simply replaces the target's), which is what
    // the renderer's image fill does per pixel, without its per-row dispatch.
    if (rects != nullptr && rects->clip.containsRectangle (pixels) && state.image.getFormat() == juce::Image::RGB
        && source.getFormat() == juce::Image::ARGB && source.getBounds().contains (pixels) && state.image.getBounds().contains (pixels))
    {
        const juce::Image::BitmapData to (state.image, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                          juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData from (source, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight());
        for (int y = 0; y < pixels.getHeight(); ++y)
        {
            auto* d = reinterpret_cast<juce::PixelRGB*> (to.getLinePointer (y));
            const auto* s = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
            for (int x = 0; x < pixels.getWidth(); ++x)
            {
                if (s[x].getAlpha() == 0xff)
                    d[x].set (s[x]);
                else
                    d[x].blend (s[x]);
            }
        }
        return;
    }

    const auto clipped = state.clip->applyClipTo (*new Region (pixels));
    if (clipped != nullptr)
        clipped->renderImageUntransformed (state, source, 255, 0, 0, false);
}

namespace
{
// The renderer's untransformed image fill (ARGB over ARGB, not tiled), call for call, except that a
// source pixel of all zero bytes is passed over: every blend of it leaves the target as it was.
class SparseImageFill
{
public:
    // `reach`: the target's pixels whose source pixels may not be fully transparent; the others
    // are passed over (blending them leaves the target as it is). The edge table's runs stay as
    // they are, so every pixel inside takes the blend and level it takes without a reach.
    SparseImageFill (const juce::Image::BitmapData& target, const juce::Image::BitmapData& source, int alpha, int x, int y,
                     juce::Rectangle<int> reach) noexcept
        : dest (target), src (source), extraAlpha (alpha + 1), xOffset (x), yOffset (y), left (reach.getX()), right (reach.getRight()),
          top (reach.getY()), bottom (reach.getBottom())
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        rowInReach = y >= top && y < bottom;
        line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
        sourceLine = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (y - yOffset));
    }

    void handleEdgeTablePixel (int x, int level) const noexcept
    {
        if (! inReach (x))
            return;
        const auto& s = sourceLine[x - xOffset];
        if (s.getNativeARGB() != 0)
            line[x].blend (s, static_cast<juce::uint32> ((level * extraAlpha) >> 8));
    }

    void handleEdgeTablePixelFull (int x) const noexcept
    {
        if (! inReach (x))
            return;
        const auto& s = sourceLine[x - xOffset];
        if (s.getNativeARGB() != 0)
            line[x].blend (s, static_cast<juce::uint32> (extraAlpha));
    }

    void handleEdgeTableLine (int x, int width, int level) const noexcept
    {
        level = (level * extraAlpha) >> 8;
        runInReach (x, width, level < 0xfe ? level : 256);
    }

    void handleEdgeTableLineFull (int x, int width) const noexcept { runInReach (x, width, extraAlpha < 0xfe ? extraAlpha : 256); }

private:
    bool inReach (int x) const noexcept { return rowInReach && x >= left && x < right; }

    // The part of a span inside the reach (each pixel's blend is its own).
    void runInReach (int x, int width, int level) const noexcept
    {
        if (! rowInReach)
            return;
        const int from = std::max (x, left), to = std::min (x + width, right);
        if (to > from)
            run (from, to - from, level);
    }

    // A span blended with the source scaled by `level` (256: as it is), as PixelARGB::blend does:
    // each source channel times the level, shifted down 8 bits; the target's channels times 256
    // less that alpha, shifted down 8 bits; the sum held at 255. Four pixels at a time in the
    // raster's 16-bit lane blend, where any of the four sources holds a non-zero byte (a blend of
    // zero leaves the target as it is).
    void run (int x, int width, int level) const noexcept
    {
        auto* d = line + x;
        const auto* s = sourceLine + (x - xOffset);
        int i = 0;
#if defined(__SSE2__)
        namespace lanes = raster::lanes;
        const auto zero = _mm_setzero_si128(), scale = _mm_set1_epi16 (static_cast<short> (level));
        for (; i + 4 <= width; i += 4)
        {
            const auto four = lanes::load (s + i);
            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (four, zero)) == 0xffff)
                continue;
            auto source = lanes::widen (four);
            if (level < 256)
                source = { lanes::scaled (source.lo, scale), lanes::scaled (source.hi, scale) };
            lanes::store (d + i, lanes::over (source, lanes::widen (lanes::load (d + i))));
        }
#endif
        for (; i < width; ++i)
            if (s[i].getNativeARGB() != 0)
            {
                if (level < 256)
                    d[i].blend (s[i], static_cast<juce::uint32> (level));
                else
                    d[i].blend (s[i]);
            }
    }

    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    const int extraAlpha, xOffset, yOffset;
    const int left, right, top, bottom;
    bool rowInReach = false;
    juce::PixelARGB* line = nullptr;
    const juce::PixelARGB* sourceLine = nullptr;
};
} // namespace

bool OffThreadRenderer::drawImageMoved (const juce::Image& source, const juce::AffineTransform& placement)
{
    return drawImageMoved (source, placement, source.getBounds());
}

bool OffThreadRenderer::drawImageMoved (const juce::Image& source, const juce::AffineTransform& placement, juce::Rectangle<int> sourceReach)
{
    auto& state = *stack;
    if (! source.isValid() || state.clip == nullptr || state.fillType.colour.isTransparent())
        return true; // the library draws nothing either
    if (source.getFormat() != juce::Image::ARGB || state.image.getFormat() != juce::Image::ARGB)
        return false;

    // The renderer's test for a blit and its rounding of the move, as they are.
    const auto t = state.transform.getTransformWith (placement);
    constexpr float tolerance = 0.002f;
    if (! (std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance && std::abs (t.mat00 - 1.0f) < tolerance
           && std::abs (t.mat11 - 1.0f) < tolerance))
        return false;
    auto tx = static_cast<int> (t.getTranslationX() * 256.0f), ty = static_cast<int> (t.getTranslationY() * 256.0f);
    if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return false;
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    const auto area = juce::Rectangle<int> (tx, ty, source.getWidth(), source.getHeight()).getIntersection (state.image.getBounds());
    if (area.isEmpty())
        return true;
    const auto clipped = state.clip->applyClipTo (*new EdgeTableRegion (area));
    if (clipped == nullptr)
        return true;
    const auto alpha = state.fillType.colour.getAlpha();
    const auto* shape = dynamic_cast<const EdgeTableRegion*> (clipped.get());
    if (shape == nullptr)
    {
        clipped->renderImageUntransformed (state, source, alpha, tx, ty, false);
        return true;
    }
    const juce::Image::BitmapData to (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    // Blending a fully transparent pixel leaves the target as it is: the source's pixels outside its
    // reach are passed over.
    SparseImageFill fill (to, from, alpha, tx, ty, sourceReach.getIntersection (source.getBounds()) + juce::Point<int> (tx, ty));
    shape->edgeTable.iterate (fill);
    return true;
}

void OffThreadRenderer::fillDeviceRect (juce::Rectangle<int> pixels)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;
    if (state.fillType.isColour())
    {
        state.clip->fillRectWithColour (state, pixels, state.fillType.colour.getPixelARGB(), false);
        return;
    }
    const auto clipped = state.clip->getClipBounds().getIntersection (pixels);
    if (! clipped.isEmpty())
        state.fillShape (*new juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType (clipped), false);
}
} // namespace sorbel
