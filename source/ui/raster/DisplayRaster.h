#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Tools for the panels' animated displays, which repaint many times a second while most of what
// they draw stays put: where a display's pixels land on the device, the coverage of a shape as
// JUCE's rasteriser gives it (kept so a frame only blends colour into the covered pixels), and a
// picture composed off screen and put on screen as one image. Blending a kept coverage with
// JUCE's own pixel arithmetic gives the pixels a fresh fill of the same shape gives, so a display
// drawn this way looks as one drawn whole. Message thread (or any one thread per object).
namespace sorbel::raster
{
// Where a logical area lands in device pixels: the context's whole transform and the device
// pixels the area touches. Only for JUCE's software renderer without rotation; otherwise nothing.
struct DeviceArea
{
    juce::AffineTransform transform; // logical -> device
    juce::Rectangle<int> bounds;     // device pixels
    juce::Rectangle<int> clip;       // the context's clip bounds, device pixels

    // The transform that draws the area into an image of `bounds`, pixel for pixel as on the device.
    juce::AffineTransform toImage() const { return transform.translated (static_cast<float> (-bounds.getX()), static_cast<float> (-bounds.getY())); }
    bool operator== (const DeviceArea& o) const noexcept;
    bool operator!= (const DeviceArea& o) const noexcept { return ! operator== (o); }
};

std::optional<DeviceArea> deviceAreaOf (juce::Graphics&, juce::Rectangle<float> area);

// Puts an image of `device.bounds` on the context at its device pixels (a plain copy: no resampling).
void drawAtDevicePixels (juce::Graphics&, const DeviceArea& device, const juce::Image&);

// A shape's coverage in device pixels: the levels JUCE's edge tables give it, as runs of the
// covered pixels of an image of the area's bounds.
class Coverage
{
public:
    // Draws `shape` into a mask and keeps what it covers. The context's fill is set to opaque
    // white: a colour for shapes the display fills with a colour, a gradient for shapes it fills
    // with a gradient (the renderer rounds the two differently).
    enum class Fill
    {
        colour,
        gradient
    };
    void capture (const DeviceArea&, const std::function<void (juce::Graphics&)>& shape, Fill = Fill::colour);
    // The same from a mask already drawn (ARGB, over transparent, in opaque white, by any
    // painter that blends as the renderer's colour fill does).
    void captureMask (const juce::Image& mask);
    void clear();
    bool isEmpty() const noexcept { return runs.empty(); }

    // Blends a colour through the coverage, as a fill of the shape in that colour would.
    void blend (juce::Image::BitmapData& dest, juce::Colour colour) const;
    // The same with a colour per device row (row 0 = the image's first row): a vertical gradient
    // (captured as one).
    void blendRows (juce::Image::BitmapData& dest, const std::vector<juce::PixelARGB>& rowColours) const;

    // Marks the fully covered stretches where `base` is one colour: blendRows onto pixels that
    // still hold `base` then blends such a stretch once and copies the result along it.
    void findFlatStretches (const juce::Image& base);

    struct Run
    {
        int x, y, count, firstLevel;
    };

private:
    friend class RadialFill;
    struct Flat
    {
        int x, y, count;
    };
    // The runs again for blend into opaque-grid ARGB images of the mask's size: each run's whole
    // eight-pixel steps as a run, the rest of its pixels (most of a stroke's or an edge's) as
    // offsets into the image, blended eight at a time wherever they lie.
    void gatherShortRuns();

    std::vector<Flat> flats;
    std::vector<Run> runs;
    std::vector<juce::uint8> levels;
    std::vector<Run> wholeSteps;
    std::vector<std::int32_t> scatteredOffsets;
    std::vector<juce::uint8> scatteredLevels;
    // scatteredOffsets for rows stridedRowPixels pixels apart (0: none yet).
    mutable std::vector<std::int32_t> stridedOffsets;
    mutable int stridedRowPixels = 0;
    int maskWidth = 0, maskHeight = 0;
    juce::Image mask;
};

// A radial gradient's fill of a shape, kept: the shape's coverage and, for each covered pixel,
// the entry of the gradient's lookup table the renderer reads there. Both depend only on where
// the gradient and the shape lie, so a frame in other colours builds the table with JUCE's own
// function and blends through the kept entries, pixel for pixel as the renderer's fill of the
// shape in those colours into an image of the area's bounds (as the frames are drawn).
class RadialFill
{
public:
    // `geometry` gives the gradient's points (its colours do not matter); `shape` fills the shape
    // with the context's fill.
    void capture (const DeviceArea&, const juce::ColourGradient& geometry, const std::function<void (juce::Graphics&)>& shape);
    void clear();

    // A gradient with the captured points in any colours.
    void blend (juce::Image::BitmapData& dest, const juce::ColourGradient& gradient);

private:
    juce::ColourGradient placed (const juce::ColourGradient&) const;

    Coverage coverage;
    std::vector<juce::uint16> entries;
    juce::AffineTransform lookupTransform, pixelShift;
    bool pointsMoved = false;
    int tableSize = 0;
    juce::HeapBlock<juce::PixelARGB> table;
    std::vector<juce::uint8> flatDone, flatOut;
};

// Rectangles filled in a colour straight into the pixels of an ARGB image, as a context drawing
// into that image (through a transform without rotation, clipped to a region) fills a
// Rectangle<float> (Graphics::fillRect): the same edge table rows, the same levels, JUCE's own
// pixel arithmetic. Only where the clip covers every pixel of the image the rectangle touches
// whole, so that the clip changes nothing (a part past the image's edges is cut off, as the
// renderer cuts it); elsewhere fill() says no and the caller fills through the context.
class SolidRects
{
public:
    // The clip: `mask` is the clip filled in opaque white over transparent (alpha 255 where it
    // covers a pixel whole), of the image's size; `toImage` the context's whole transform.
    void setClip (const juce::Image& mask, const juce::AffineTransform& toImage);
    void clear();

    // Fills `r` (logical) in `colour`; false when the rectangle reaches a pixel the clip does not
    // cover whole (nothing drawn then).
    bool fill (juce::Image::BitmapData& dest, juce::Rectangle<float> r, juce::Colour colour) const;

private:
    juce::AffineTransform transform;
    juce::Point<int> offset;
    bool onlyTranslated = false;
    juce::Rectangle<float> imageBounds;
    std::vector<int> fullFrom, fullTo; // per row, the longest stretch of whole pixels (inclusive)
    std::vector<juce::uint8> shortOfRight; // per row, 1 where the clip stops 1/256 px short of the right edge
};

// Lays an ARGB image over another of the same grid at an opacity, as the renderer draws an image
// at that opacity whose rows start at column `firstColumn` (the destination may be RGB or ARGB):
// it multiplies each row's first pixel by one more than the opacity's byte and the others by the
// byte itself (nearly opaque: whole). The layer is left clear, each row as soon as it is laid
// over (while it is still in cache), for the next frame's drawing.
void overlayImageAndClear (juce::Image::BitmapData& dest, juce::Image& layer, float opacity, int firstColumn = 0);

// The gradient pixel of each device row of an area for a vertical linear gradient, as JUCE's
// gradient fill computes it.
// `column` is the caller's scratch image, kept between calls.
void verticalGradientRows (const DeviceArea&, const juce::ColourGradient&, juce::Image& column, std::vector<juce::PixelARGB>& rows);

// Copies one image's pixels onto another of the same size and format.
void copyPixels (const juce::Image& from, juce::Image& to);
// The same onto pixels of that size and format inside any image.
void copyPixels (const juce::Image& from, juce::Image::BitmapData& to);

// Fills the context's whole clip in `colour` over opaque black: the pixels of an ARGB picture
// stay opaque whatever the colour's alpha, and take the colours an RGB image filled in it holds
// (a blend's colour channels do not depend on the alpha under them).
void fillOpaque (juce::Graphics&, juce::Colour colour);

// Where an ARGB image holds ink (any pixel not fully clear), as at most `maxAreas` rectangles of
// its pixels, top to bottom, clear between them: rows whose ink spans the same columns make one
// rectangle, and while there are too many, the two neighbours whose box adds the fewest clear
// pixels become one (one area: the box around all the ink). None when every pixel is clear.
// A clear pixel drawn leaves the pixel under it as it was, so drawing only these parts of the
// image gives the pixels drawing all of it gives.
std::vector<juce::Rectangle<int>> inkedAreas (const juce::Image&, size_t maxAreas);

// The 64-bit key of a list of values (bit patterns of floats, ints), for the caches' "what did
// I draw last" checks.
struct Key
{
    juce::uint64 h = 0x14650fb0739d0383ull;
    Key& operator<< (float v) noexcept;
    Key& operator<< (int v) noexcept;
    Key& operator<< (juce::uint32 v) noexcept;
    Key& operator<< (const DeviceArea& d) noexcept;
    Key& operator<< (juce::Rectangle<float> r) noexcept;
    // Where an area's pixels lie within its device bounds (the scale, the position within a
    // pixel) and the bounds' size, not where the bounds lie: the window paints each frame into an
    // image of that frame's repaint region, which moves the device origin by whole pixels from
    // frame to frame, and a picture drawn through DeviceArea::toImage() is the same wherever the
    // bounds lie.
    Key& addPlacement (const DeviceArea& d) noexcept;
    bool operator== (const Key& o) const noexcept { return h == o.h; }
    bool operator!= (const Key& o) const noexcept { return h != o.h; }
};
} // namespace sorbel::raster
