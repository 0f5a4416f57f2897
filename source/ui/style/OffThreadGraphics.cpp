/*
 * Draws glyphs, gradient shapes and ready-made pictures into an image by working directly on the
 * saved state of JUCE's software renderer. Text is filled from glyph edge tables, taken from a
 * GlyphShapeCache if the renderer was given one and otherwise built for each draw. Gradient
 * rectangles, paths and edge tables meet in fillShape, which tries fillVerticalGradientRows while
 * gradientRows is set and falls back to the renderer's own gradient fill. The device methods place
 * things in the target's pixels whatever the current transform, but still obey the clip.
 */
#include "ui/style/OffThreadGraphics.h"

#include <cmath>
#include <memory>

namespace sorbel::ui
{
// Searches linearly for an exact match of all four values, so heights of 12.0 and 12.01 are
// separate shapes. The position is not part of the match, because the caller gives it when
// filling. There is no lock, so one cache must not be used by two threads at once, and the result
// must be used before later calls can replace its slot. It can be null, and a null table is stored
// like any other.
const juce::EdgeTable* GlyphShapeCache::get (const juce::Typeface::Ptr& typeface, int glyph, float height, float horizontalScale)
{
    for (const auto& shape : shapes)
        if (shape.glyph == glyph && shape.height == height && shape.horizontalScale == horizontalScale
            && shape.typeface.get() == typeface.get())
            return shape.table.get();

    Shape made { typeface, glyph, height, horizontalScale,
                 std::unique_ptr<juce::EdgeTable> (typeface->getEdgeTableForGlyph (
                     glyph, juce::AffineTransform::scale (height * horizontalScale, height), height)) };
    // Read before the move, which leaves made without its table. The table itself stays where it
    // is on the heap, so the pointer also survives the vector growing.
    const auto* table = made.table.get();
    if (shapes.size() < maxShapes)
    {
        shapes.push_back (std::move (made));
    }
    else
    {
        // Once full, slots are overwritten in turn, however recently their shapes were used; the
        // old table is freed here.
        shapes[nextReplaced] = std::move (made);
        nextReplaced = (nextReplaced + 1) % maxShapes;
    }
    return table;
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
        // The height takes the vertical scale and the horizontal scale takes what remains: a
        // 12-unit font under mat00 = 3 and mat11 = 1.5 becomes 18 high with a width scale of 2.
        // Ratios within 0.01 of 1 leave the font's width alone.
        font.setHeight (font.getHeight() * scale.mat11);
        const auto widthScale = scale.mat00 / scale.mat11;
        if (std::abs (widthScale - 1.0f) > 0.01f)
            font.setHorizontalScale (widthScale);
    }

    auto typeface = font.getTypefacePtr();
    // Hinted shapes start on a whole pixel, so 10.6 becomes 11; others keep their fraction in x.
    // The row is rounded for both when filling.
    if (typeface->isHinted())
        origin.x = std::floor (origin.x + 0.5f);

    const auto height = font.getHeight();
    if (glyphCache != nullptr)
    {
        if (const auto* shape = glyphCache->get (typeface, glyphNumber, height, font.getHorizontalScale()))
            state.fillEdgeTable (*shape, origin.x, juce::roundToInt (origin.y));
        return;
    }

    const std::unique_ptr<juce::EdgeTable> shape (
        typeface->getEdgeTableForGlyph (glyphNumber, juce::AffineTransform::scale (height * font.getHorizontalScale(), height), height));

    if (shape != nullptr)
        state.fillEdgeTable (*shape, origin.x, juce::roundToInt (origin.y));
}

juce::AffineTransform OffThreadRenderer::getDeviceTransform() const
{
    // While the state is only translated, its position is kept in offset and complexTransform is
    // not current, so it must not be read.
    const auto& transform = stack->transform;
    if (transform.isOnlyTranslated)
        return juce::AffineTransform::translation (transform.offset.toFloat());
    return transform.complexTransform;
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
    // Takes the first reference to the region, which frees it on every return path. Callers must
    // therefore pass a region made with new, never one on the stack.
    const juce::RenderingHelpers::SoftwareRendererSavedState::BaseRegionType::Ptr unclipped (&shape);
    if (gradientRows == nullptr || ! state.fillType.isGradient())
    {
        state.fillShape (unclipped, false);
        return;
    }

    // The gradient as the renderer hands it to its gradient iterators.
    auto gradient = *state.fillType.gradient;
    gradient.multiplyOpacity (state.fillType.getOpacity());
    // The half-pixel shift makes whole coordinates stand for pixel centres. A vertical gradient
    // from 10 to 20 becomes 9.5 to 19.5, so row 10 gets the colour 0.05 of the way along, as its
    // centre at 10.5 should.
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
    using RectangleListRegion = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;
    if (const auto* rects = dynamic_cast<const RectangleListRegion*> (state.clip.get()); rects != nullptr && rects->clip.getNumRectangles() == 1)
    {
        // This cuts the region's own copy of the table, not the caller's. If the row filler then
        // declines, the cut shape goes on to the general path, where the same clip takes nothing
        // more away.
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

void OffThreadRenderer::fillRect (const juce::Rectangle<float>& r)
{
    auto& state = *stack;
    if (gradientRows == nullptr || state.clip == nullptr || ! state.fillType.isGradient() || state.transform.isRotated)
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
        return;
    }
    // Where the renderer's rectangle fill puts it.
    const auto target = state.transform.isOnlyTranslated ? state.transform.translated (r) : state.transform.transformed (r);
    // Only the clip's bounds are applied here, to keep the table small; fillShape applies its
    // exact form. Fractional edges survive as partial coverage.
    const auto clipped = state.clip->getClipBounds().toFloat().getIntersection (target);
    if (! clipped.isEmpty())
        fillShape (*new EdgeTableRegion (clipped));
}

void OffThreadRenderer::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    auto& state = *stack;
    if (gradientRows == nullptr || state.clip == nullptr || ! state.fillType.isGradient())
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
        return;
    }
    // The renderer's path fill.
    const auto trans = state.transform.getTransformWith (t);
    const auto clipRect = state.clip->getClipBounds();
    // Skips building an edge table for a path that lies wholly outside the clip.
    if (path.getBoundsTransformed (trans).getSmallestIntegerContainer().intersects (clipRect))
        fillShape (*new EdgeTableRegion (clipRect, path, trans));
}

void OffThreadRenderer::drawDeviceImageThrough (const juce::Image& source, const juce::EdgeTable& shape)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;
    using Region = juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType;
    const auto clipped = state.clip->applyClipTo (*new Region (shape));
    // Full alpha, no offset and no tiling: source pixel (x, y) lands on target pixel (x, y), so
    // the clipped shape must lie within the source.
    if (clipped != nullptr)
        clipped->renderImageUntransformed (state, source, 255, 0, 0, false);
}

void OffThreadRenderer::drawDeviceImageIn (const juce::Image& source, juce::Rectangle<int> pixels)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;
    using Region = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;

    // A colour image over an opaque one, wholly inside a clip of rectangles: each pixel blended in
    // a plain loop (an opaque one, the common case, simply replaces the target's), which is what
    // the renderer's image fill does per pixel, without its per-row dispatch.
    const auto* rects = dynamic_cast<const Region*> (state.clip.get());
    // The loop below uses raw line pointers with no clipping of its own, so the formats, both
    // images' bounds and the clip must all be settled here.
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

void OffThreadRenderer::fillDeviceRect (juce::Rectangle<int> pixels)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;
    // A plain colour goes straight to the clip, which cuts the rectangle itself. Other fills are
    // cut to the clip's bounds first and then filled through the saved state, where a gradient
    // still follows the current transform although the rectangle does not.
    if (state.fillType.isColour())
    {
        state.clip->fillRectWithColour (state, pixels, state.fillType.colour.getPixelARGB(), false);
        return;
    }
    const auto clipped = state.clip->getClipBounds().getIntersection (pixels);
    if (! clipped.isEmpty())
        state.fillShape (*new juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType (clipped), false);
}
} // namespace sorbel::ui
