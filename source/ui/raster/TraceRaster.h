#pragma once

#include "platform/CpuFeatures.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace sorbel
{
// The colour of each pixel row of a vertical two-colour gradient exactly as JUCE's software
// renderer fills a path with it (its lookup table, its fixed-point row index and its half-pixel
// shift), kept until one of its inputs changes.
class RowGradient
{
public:
    // From `top` at design y0 to `bottom` at design y1, drawn at `scale` physical pixels per
    // design pixel.
    void set (juce::Colour top, juce::Colour bottom, float y0, float y1, float scale);
    juce::PixelARGB at (int row) const noexcept
    {
        const auto i = (row * step - start) >> 12;
        return table[static_cast<size_t> (i < 0 ? 0 : (i > last ? last : i))];
    }

private:
    juce::uint32 keyTop = 0, keyBottom = 0;
    float keyY0 = 0.0f, keyY1 = 0.0f, keyScale = 0.0f;
    bool valid = false;
    std::vector<juce::PixelARGB> table;
    int step = 0, start = 0, last = 0;
};

// Draws a trace that is a function of x (the analyser's spectra) straight into an image's
// pixels: the area under it, a line along it and the line's glow. JUCE's path rasteriser builds
// and sorts an edge table for every fill and stroke; here each pixel column is one span from the
// curve down, with the exact area coverage where the curve crosses the column, and a line is the
// run between the upper and lower edge of the curve swept by a disc of the line's width.
//
// The curve is the polyline through the trace's points with its corners rounded as
// juce::Path::createPathWithRoundedCorners rounds them, flattened as JUCE flattens them.
// One painter per thread: it keeps its buffers, so a frame allocates nothing once warm.
class TraceRaster
{
public:
    // The pixels drawn into and the clip (image pixels).
    struct Target
    {
        juce::Image::BitmapData* data = nullptr;
        juce::Rectangle<int> clip;
    };

    // The curve through the points (design pixels, x never decreasing), its corners rounded by
    // cornerRadius (design pixels; 0 keeps them sharp), at `scale` physical pixels per design pixel.
    void setCurve (const float* x, const float* y, int count, float cornerRadius, float scale);

    // Fills from the curve down to bottom (design pixels) over the curve's x span, each row in
    // the gradient's colour. held: per strip of DrawnRows::stripWidth image columns, the row from
    // which the image already holds what the fill makes of the rows it covers whole (nullptr:
    // none); those rows are left as they are. A held row must lie below every row the curve
    // crosses in the strip and above the last row the fill covers in part.
    void fillUnder (const Target& target, float bottom, const RowGradient& gradient, const int* held = nullptr);

    // Fills from top (design pixels) down to the curve over the curve's x span (a curve that
    // hangs from the top of its display), each row in the gradient's colour.
    void fillAbove (const Target& target, float top, const RowGradient& gradient);

    // The widest instructions this painter may use where the processor has them: with AVX a
    // column's areas eight rows at a time, with AVX2 and FMA whole runs under a fill 32 bytes at a
    // time and a column's lines blended in one pass; SSE2 is what a processor without AVX runs.
    // The pixels are the same either way.
    void setWidestEncoding (Encoding widest) noexcept { encoding = widest; }

    // Fills a rectangle (physical pixels), each pixel by the part of it the rectangle covers.
    static void fillRectangle (const Target& target, juce::Rectangle<float> area, juce::Colour colour);

    // Strokes the curve with a line of the given width (design pixels), moved down by offsetY
    // (design pixels), round-ended or cut square at the curve's ends.
    void stroke (const Target& target, float width, float offsetY, juce::Colour colour, bool roundEnds);

    // Several lines of one width along the curve, drawn in order (up to four), in one pass.
    struct Line
    {
        float width = 1.0f, offsetY = 0.0f;
        juce::Colour colourValue;
        bool roundEnds = true;
        // Filled in by strokeLines.
        float halfWidth = 0.0f;
        juce::PixelARGB colour {};
    };
    void strokeLines (const Target& target, const Line* lines, int count);
    // Lines of up to two widths along the curve, drawn in order (up to four), the same pixels as
    // strokeLines called for each width's lines in turn: the curve's piece directions worked out
    // once for both widths' edges, and each pixel column of every line in one pass.
    void strokeLinesOfTwoWidths (const Target& target, const Line* lines, int count);

    // The curve as flattened (physical pixels), for tests.
    const std::vector<float>& curveX() const noexcept { return px; }
    const std::vector<float>& curveY() const noexcept { return py; }
    // The last stroke's line edges (physical pixels, before its offset), for tests: a line
    // covers what lies between the upper edge (topX, topY) and the lower (bottomX, bottomY).
    const std::vector<float>& edgeTopX() const noexcept { return topX; }
    const std::vector<float>& edgeTopY() const noexcept { return topY; }
    const std::vector<float>& edgeBottomX() const noexcept { return bottomX; }
    const std::vector<float>& edgeBottomY() const noexcept { return bottomY; }

    // An edge's pieces by columns of values: each piece's width, its lowest and highest y and
    // 1 / (2 (highest - lowest)), 0 where it is flat. The area between the edge and a row
    // boundary is then taken for four boundaries at a time.
    struct EdgePieces
    {
        std::vector<float> dx, low, high, halfInvSpan;
        void clear() noexcept;
        void add (float xa, float ya, float xb, float yb);
        void set (int index, float xa, float ya, float xb, float yb) noexcept;
        // As set without halfInvSpan, which finishSpans then fills for the first `count` pieces
        // (`wide`: eight at a time where the processor has AVX; the values are the same).
        void place (int index, float xa, float ya, float xb, float yb) noexcept;
        void finishSpans (int count, bool wide) noexcept;
        void resize (int count);
        int size() const noexcept { return static_cast<int> (dx.size()); }
    };

private:
    template <bool under>
    void fill (const Target&, float edge, const RowGradient&, const int* held);
    void flattenQuad (float x1, float y1, float x2, float y2, float x3, float y3, int depth);
    void putPoint (float x, float y);
    void buildEnvelope (float halfWidth);

    std::vector<float> px, py;           // the flattened curve
    size_t curvePoints = 0;              // while the curve is set: its points so far
    std::vector<float> topX, topY, bottomX, bottomY; // the swept line's edges
    std::vector<float> tailX, tailY;                  // an edge's end while a piece is merged into it
    std::vector<float> directions;                    // the curve's pieces' unit directions, for both edges
    std::vector<int> fullFrom;           // per column: the first (or, above the curve, after the last) row the fill covers whole
    std::vector<int> blockFrom;          // per 16 columns: the first row any / all of them do
    std::vector<int> fullTo;             // per column under a curve: the row its whole rows stop at (rows held)
    std::array<Line, 4> prepared;
    EdgePieces envelopeTop, envelopeBottom;          // the swept line's edges, piece by piece
    std::vector<int> columnTop, columnBottom;         // per pixel column from envelopeBase: its first piece
    std::vector<float> spanTop, spanBottom;           // per pixel column: what its pieces span
    int envelopeBase = 0;
    EdgePieces curvePieces, cutTop, cutBottom; // a fill's pieces of the curve, or of the edges where a line is cut
    std::vector<int> curveColumn;                     // per pixel column of a fill: its first piece
    std::vector<float> curveSpans;                    // per pixel column of a fill: what its pieces span
    std::vector<float> bounds, areas, areasBelowLower; // a column's row boundaries and the areas at them
    std::vector<juce::uint32> colourOfRow;             // a fill's colour of each row in its clip
    // The edges of strokeLinesOfTwoWidths's second width (the first's are the envelope above).
    struct WidthEdges
    {
        std::vector<float> topX, topY, bottomX, bottomY;
        EdgePieces top, bottom;
        std::vector<int> columnTop, columnBottom;
        std::vector<float> spanTop, spanBottom;
        int base = 0;
    };
    WidthEdges secondWidth;
    void buildSecondWidth (float halfWidth);
    float scale = 1.0f, envelopeHalfWidth = -1.0f;
    bool envelopeValid = false;
    Encoding encoding = Encoding::avx512;
};
} // namespace sorbel
