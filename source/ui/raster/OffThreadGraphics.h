#pragma once

#include "ui/raster/GradientRows.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

// Drawing into an image on a thread other than the message thread.
//
// JUCE's software renderer draws upright text through one process-wide glyph cache that stamps
// every use of a cached glyph outside its lock, so two threads drawing text at once race there
// even when their typefaces are safe. This renderer draws the same pixels (the glyph's edge table
// at the same place, rows snapped to whole pixels as the cache does) without that cache.
//
// The rule for drawing threads: draw only into images, through a Graphics on this renderer, with
// fonts from makeUiFont / makeMonoFont or the embedded typefaces (immutable, any thread). JUCE's
// system typefaces load glyphs lazily and are message-thread only.
namespace sorbel
{
// Glyph shapes made by one drawing thread, kept from one image to the next, so that text a view
// draws in every frame is rasterised once per glyph and size instead of every time. The shapes are
// the ones the renderer would make afresh, so the pixels are the same. One cache per drawing
// thread (not thread-safe); it holds at most maxShapes shapes, replacing the oldest.
class GlyphShapeCache
{
public:
    GlyphShapeCache() = default;

    static constexpr size_t maxShapes = 192;

    // The glyph's shape at the height and horizontal scale, or null for a glyph without one.
    const juce::EdgeTable* get (const juce::Typeface::Ptr& typeface, int glyph, float height, float horizontalScale);

    size_t size() const noexcept { return shapes.size(); }

private:
    struct Shape
    {
        juce::Typeface::Ptr typeface;
        int glyph = 0;
        float height = 0.0f, horizontalScale = 0.0f;
        std::unique_ptr<juce::EdgeTable> table;
    };
    std::vector<Shape> shapes;
    size_t nextReplaced = 0;

    JUCE_DECLARE_NON_COPYABLE (GlyphShapeCache)
};

// The pixel fills of solid-colour shapes, kept so that the same shapes drawn again at the same
// place in the same colour fill the same pixels without building, rasterising or clipping
// anything: the calls the renderer's solid-colour filler received from each shape's edge table,
// in order, one per run of pixels. A text's glyphs are such shapes (moved into place, their levels
// raised for a light colour and cut to the clip, as the renderer does); so are path fills
// (a marker's rounded rectangles and arrow). Played back through the same filler they blend the
// same colour into the same pixels at the same levels, inside a clip that cuts the tables alike:
// one that holds all of them (and so leaves them as they are) when none was cut, otherwise the
// same clip.
struct FillStamp
{
    // One filler call: a pixel at a level (width 0), or a run of `width` pixels; a level of 256
    // stands for the filler's full-coverage calls.
    struct Run
    {
        int y = 0, x = 0, width = 0, level = 0;
    };

    // What the runs were made for: the device transform, the colour, the font's typeface (when
    // glyphs were stamped) and the clip's rectangles, and whether the clip cut any of the tables.
    juce::AffineTransform transform;
    juce::uint32 colour = 0;
    const juce::Typeface* typeface = nullptr;
    bool glyphs = false;
    juce::RectangleList<int> clip;
    bool cut = false;

    bool valid = false;
    std::vector<Run> runs;
    juce::Rectangle<int> bounds; // the pixels the shapes can reach (around their tables), in the image's pixels

    // The values the caller made the shapes from (their places and sizes in the Graphics' units),
    // compared as they are: a stamp of path fills is played only for the same ones.
    static constexpr size_t maxShapeValues = 12;
    std::array<float, maxShapeValues> shape {};
    size_t shapeValues = 0;
};

// Short texts a drawing thread draws in every frame at the same places (a gauge's figures, cell
// by cell), laid out once per font, text, area and justification: the arrangement
// Graphics::drawText makes for them, drawn as it draws it, so the pixels are the same. JUCE's
// process-wide layout cache (a lock and a look-up in an ordered map of fonts and strings per
// call, shared with the message thread) is not asked. One cache per drawing thread (not
// thread-safe); it holds at most maxLines lines, replacing the oldest.
class TextLineCache
{
public:
    TextLineCache() = default;

    static constexpr size_t maxLines = 48;

    // Graphics::drawText (text, area, justification, false) in the Graphics' current font.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

    size_t size() const noexcept { return lines.size(); }

    // How many lines were drawn from their glyph stamps (tests).
    int getStampsPlayed() const noexcept { return stampsPlayed; }

private:
    struct Line
    {
        juce::Font font;
        juce::String text;
        juce::Rectangle<float> area;
        int justification = 0;
        juce::GlyphArrangement arrangement;
        FillStamp stamp;
    };

    // Draws the line's glyphs: from its stamp when the renderer can play it back, otherwise
    // through the renderer, keeping a stamp of them where it can.
    void drawLine (juce::Graphics& g, Line& line);
    std::vector<Line> lines;
    size_t nextReplaced = 0;
    int stampsPlayed = 0;

    JUCE_DECLARE_NON_COPYABLE (TextLineCache)
};

// What Graphics::fillPath draws for Path::addLineSegment (line, thickness): through the
// off-thread renderer's own fill where it can, else by building the path in `scratch` and filling
// it.
void fillLineSegment (juce::Graphics&, juce::Line<float> line, float thickness, juce::Path& scratch);

// Fills what `fill` draws (path fills in the Graphics' current colour, made from `shapeValues`
// alone) from the stamp when the Graphics draws through an OffThreadRenderer that can play it
// and the stamp was made for the same values, transform and colour in a clip that cuts it alike;
// otherwise calls `fill`, through an OffThreadRenderer keeping a stamp of what it fills. The same
// pixels either way.
template <typename Fill>
void fillKeptWherePossible (juce::Graphics& g, FillStamp& stamp, std::initializer_list<float> shapeValues, Fill&& fill);

// Graphics::drawText (text, area, justification, false): through the text lines of the Graphics'
// renderer when it is an OffThreadRenderer that has them, otherwise through the Graphics.
void drawTextKeptWherePossible (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

// True when both lists hold the same rectangles in the same order: a clip kept for one list is the
// clip for the other.
inline bool sameRectangles (const juce::RectangleList<int>& a, const juce::RectangleList<int>& b) noexcept
{
    if (a.getNumRectangles() != b.getNumRectangles())
        return false;
    for (int i = 0; i < a.getNumRectangles(); ++i)
        if (a.getRectangle (i) != b.getRectangle (i))
            return false;
    return true;
}

class OffThreadRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // The cache, when given, must outlive the renderer and belong to this thread.
    explicit OffThreadRenderer (const juce::Image& target, GlyphShapeCache* glyphShapes = nullptr);

    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

    // Fill stamps. Whether shapes drawn now can be stamped (a colour fill, a clip of rectangles)
    // and whether the stamp was made for what they would fill now (the same transform and colour,
    // the same typeface for glyphs, inside the clip); the glyphs and path fills drawn between
    // beginStamp and endStamp recorded into the stamp (endStamp tells whether every one of them
    // was); a stamp's runs filled with the current colour.
    bool canStamp();
    bool stampFits (const FillStamp& stamp);
    void beginStamp (FillStamp& stamp);
    bool endStamp();
    void playStamp (const FillStamp& stamp);

    // The transform from the Graphics' units to the image's pixels.
    juce::AffineTransform getDeviceTransform() const;

    // The image's pixels as they stand, for a drawing that keeps what it drew and puts it back
    // later. copyDevicePixels copies the pixels of `pixels` into `into` (made at that size when it
    // is not) when the clip holds every one of them, else returns false; putDevicePixels writes such
    // a copy back under the same condition, the same bytes; devicePixelsEqualAround tells whether
    // the pixels of `pixels` outside `inside` equal those of the copy. clipHolds tells whether the
    // clip (of rectangles) holds every pixel of the area.
    juce::Rectangle<int> getImageBounds() const;
    bool clipHolds (juce::Rectangle<int> pixels);
    bool copyDevicePixels (juce::Rectangle<int> pixels, juce::Image& into);
    bool putDevicePixels (const juce::Image& copy, juce::Rectangle<int> pixels);
    bool devicePixelsEqualAround (const juce::Image& copy, juce::Rectangle<int> pixels, juce::Rectangle<int> inside);

    // Fills a shape given in the image's pixels with the current fill, inside the current clip,
    // exactly as a path whose edge table this is would be filled.
    void fillDeviceEdgeTable (const juce::EdgeTable& shape);

    // Fills whole pixels of the image with the current fill, inside the current clip.
    void fillDeviceRect (juce::Rectangle<int> pixels);

    // Fills a band of whole rows whose coverage is the same in every row (levels of the columns
    // x .. x + width - 1, as the band's edge table hands them out) with the current fill, a
    // vertical gradient, through the gradient rows (fillVerticalGradientBand): the pixels of a
    // fill of that edge table. Returns false, drawing nothing, without gradient rows, for any
    // other fill or a clip of more than one rectangle.
    bool fillDeviceBand (int x, const juce::uint8* levels, int width, int firstRow, int numRows);

    // Draws an image placed at the target's origin, pixel for pixel, through the coverage of a
    // shape given in the target's pixels and inside the current clip: the pixels a fill of the
    // shape gives where the fill's colour at each pixel is the image's.
    void drawDeviceImageThrough (const juce::Image& source, const juce::EdgeTable& shape);

    // The same through whole pixels.
    void drawDeviceImageIn (const juce::Image& source, juce::Rectangle<int> pixels);
    // Draws an ARGB image onto an ARGB target as drawImageTransformed does where the transform
    // comes down to a move by whole pixels (the renderer's blit through the clip), the same pixels,
    // but passing over the image's fully transparent pixels four at a time (blending one changes
    // nothing): for a layer that is mostly empty. Returns false, drawing nothing, for any other
    // transform or formats.
    bool drawImageMoved (const juce::Image& source, const juce::AffineTransform& placement);
    // The same for a source whose pixels outside `sourceReach` (in its own pixels) are all fully
    // transparent: only those inside it are visited.
    bool drawImageMoved (const juce::Image& source, const juce::AffineTransform& placement, juce::Rectangle<int> sourceReach);

    // Draws an ARGB image scaled (no rotation, no shear) exactly as drawImageTransformed would with
    // a smoothing resampling quality, but blending each target row from two source rows prepared once
    // per row: the same pixels for a fraction of the work. Returns false, drawing nothing, where the
    // transform, the quality or the image formats are others (ImageStretch.cpp).
    bool drawImageScaled (const juce::Image& source, const juce::AffineTransform& transform);

    // Fills the outline Path::addLineSegment (line, thickness) makes with the current colour, the
    // pixels fillPath gives it, without building the path or an edge table on the heap
    // (LineSegmentFill.cpp). Returns false, drawing nothing, for another fill, a target that is not
    // ARGB, a clip that does not hold every pixel the fill could reach, a segment over more than a
    // few rows, or while a stamp is made.
    bool fillLineSegment (juce::Line<float> line, float thickness);

    // With a cache of gradient rows (it must outlive the renderer and belong to this thread),
    // vertical gradient fills of rectangles, paths and device edge tables keep their lookup tables
    // and blend each run of equal pixels once (GradientRows.h): the same pixels.
    void setGradientRows (GradientRowCache* cache) noexcept { gradientRows = cache; }

    // With a cache of text lines (it must outlive the renderer and belong to this thread), text
    // drawn through it is laid out once (TextLineCache); null without one.
    void setTextLines (TextLineCache* cache) noexcept { textLines = cache; }
    TextLineCache* getTextLines() const noexcept { return textLines; }

    // The widest vectors the image copies may use, in bytes (as WindowRenderer::setWidestVectors).
    void setWidestVectors (int bytes) noexcept { widestVectorBytes = bytes; }

    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;
    // The renderer's clip to a path. Cut from a clip of rectangles, the result is kept (per thread,
    // the last few) with the rectangles, the path and the transform it was made for, and taken
    // again for the same ones (a view's round scope, frame after frame): the same clip.
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;

private:
    using EdgeTableRegion = juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType;
    using RectangleListRegion = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;

    // The software renderer's fillShape for a shape not yet clipped, through the gradient rows
    // when they apply.
    void fillShape (EdgeTableRegion& shape);

    // The glyph fill of drawGlyph's own path, recorded into the stamp being made when there is one.
    void fillGlyph (const juce::EdgeTable& shape, float x, int y);

    // A shape's fill recorded into the stamp being made: the region's runs, cut to the clip, kept
    // and filled. `reach` holds every pixel the shape could cover had the clip not cut it. False,
    // recording nothing, where the fill is not the stamp's colour through its transform.
    bool recordFill (EdgeTableRegion& shape, juce::Rectangle<int> reach);

    GlyphShapeCache* const glyphCache;
    // Fills the runs from `first` on with the current colour, as the filler they were taken from.
    void playRuns (const std::vector<FillStamp::Run>& runs, size_t first);

    FillStamp* stampMade = nullptr;
    bool stampComplete = false;
    GradientRowCache* gradientRows = nullptr;
    TextLineCache* textLines = nullptr;
    int widestVectorBytes = 32;
};
template <typename Fill>
void fillKeptWherePossible (juce::Graphics& g, FillStamp& stamp, std::initializer_list<float> shapeValues, Fill&& fill)
{
    auto* renderer = dynamic_cast<OffThreadRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || shapeValues.size() > FillStamp::maxShapeValues || ! renderer->canStamp())
    {
        fill();
        return;
    }
    // Compared bit for bit: the shapes are made from these values and nothing else.
    const auto bytes = shapeValues.size() * sizeof (float);
    const bool sameShapes = stamp.shapeValues == shapeValues.size() && std::memcmp (stamp.shape.data(), shapeValues.begin(), bytes) == 0;
    if (stamp.valid && sameShapes && renderer->stampFits (stamp))
    {
        renderer->playStamp (stamp);
        return;
    }
    renderer->beginStamp (stamp);
    fill();
    stamp.valid = renderer->endStamp();
    std::memcpy (stamp.shape.data(), shapeValues.begin(), bytes);
    stamp.shapeValues = shapeValues.size();
}
} // namespace sorbel
