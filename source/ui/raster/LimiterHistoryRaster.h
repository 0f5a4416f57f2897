#pragma once

#include "ui/raster/TraceRaster.h"
#include "ui/raster/DisplayRaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace sorbel::limiterRaster
{
// The limiter's history display composed off screen and put on screen as one image. The plate
// and its grid are kept as an image, rebuilt only when the display's device pixels (size, zoom)
// or what the plate shows (skin, floor, grid) change; every frame drawn starts from a copy of it,
// the curves (which move by a fraction of a pixel with each new entry, so a scrolled picture
// can't follow them) are drawn straight into its pixels column by column, and the texts over
// them go through a graphics context on the same image. A frame that would draw what the last
// one drew (no reduction, the loudness between entries, the readouts still) is not drawn again.
// Message thread.
class HistoryRaster
{
public:
    // Makes the frame ready for `area` (logical coordinates of the context): the plate, drawn
    // by drawPlate over `background` when plateKey or the device pixels changed (copied in by
    // composeFrame when the frame is drawn).
    // False when the context has no device pixels of its own, or no plain scaling: then the
    // display is drawn whole.
    bool begin (juce::Graphics&, juce::Rectangle<float> area, raster::Key plateKey,
                const std::function<void (juce::Graphics&)>& drawPlate, juce::Colour background);

    // A frame that would draw just what the last one drew keeps the last one's pixels. The
    // display's content is first walked through the same calls while keying: each adds what it
    // would draw to a key and draws nothing. composeFrame() ends keying and says whether the
    // frame is to be drawn (the plate then copied in, the calls made again to draw): only when
    // the key, the plate or the device pixels changed since the last frame drawn, or the
    // context's clip reaches rows the last frame did not draw. A frame is drawn only in the rows
    // the clip reaches (the window's repaint is mostly a band around what moved): the plate is
    // copied into those rows and the curves and dashes are cut to them; what else is drawn
    // outside them lands on stale pixels that the window never takes.
    void startKeying() noexcept;
    bool isKeying() const noexcept { return keying; }
    bool composeFrame();
    // While keying, adds a rectangle that the content fills through the context itself, and
    // says so: the caller then fills nothing.
    bool keysRectangle (juce::Rectangle<float> area, juce::Colour colour);
    int framesDrawn = 0;

    // The frame and the transform that draws logical coordinates into it.
    juce::Image& frameImage() noexcept { return frame; }
    juce::AffineTransform toImage() const { return device->toImage(); }

    // In logical coordinates, x never decreasing. The area from the row `top` down to the curve,
    // filled with the vertical gradient from topColour at y0 to bottomColour at y1. Where the
    // curve runs along `top` (a gain-reduction curve without reduction) that area is empty and
    // the fill leaves a column's pixels as they are: only the columns from the first piece off
    // `top` to the last are filled (none when the whole curve lies along it).
    void fillAbove (const float* x, const float* y, int count, float top, juce::Colour topColour, float y0,
                    juce::Colour bottomColour, float y1);
    // What is drawn first and often holds still while what goes over it moves (the
    // gain-reduction area and its lines without reduction, under the loudness curve that moves
    // every frame): the calls between startUnderlay() and endUnderlay(). From the second frame
    // alike on (the same parts, plate and device pixels), the frame starts from a copy of the
    // plate with them drawn, kept from the frame before, and those calls draw nothing.
    void startUnderlay() noexcept;
    void endUnderlay();
    int underlayCaptures = 0, underlayFrames = 0;

    // Lines along the curve (of up to two widths, in logical pixels, drawn in order), sharp corners joined round.
    void strokeLines (const float* x, const float* y, int count, const TraceRaster::Line* lines, int lineCount);
    // Lines along a curve that often stays put over many frames (the loudness history moves
    // once per entry, the gain-reduction curve not at all without reduction), as strokeLines
    // draws them: from the second frame alike on, their coverage is kept (slots firstSlot
    // onward, five in all) and only blended. A flat curve that runs on past the display (the
    // loudness history in silence, scrolling) is taken as its two ends: the same pixels, still.
    void strokeLinesKept (size_t firstSlot, const float* x, const float* y, int count, const TraceRaster::Line* lines,
                          int lineCount);
    // A dashed horizontal line one logical pixel thick, dashes laid out as Graphics::drawDashedLine
    // lays them (on, off, ... from x0).
    void dashedLine (float x0, float x1, float y, const float* dashes, int numDashes, juce::Colour);
    // The same for a line that mostly stays put (the integrated and target loudness): from the
    // second frame alike on (same place, dashes and device pixels in the same slot), its dashes'
    // coverage is kept and only blended.
    static constexpr size_t dashSlots = 2;
    void dashedLineKept (size_t slot, float x0, float x1, float y, const float* dashes, int numDashes, juce::Colour);

    // Text over the curves, as Graphics::drawText (without ellipsis) draws it with the frame
    // context's font in `colour`, clipped to `clip` (logical). The curves under a text move
    // while the text mostly stays as it is: from the second frame alike on (same text, font,
    // box, clip and device pixels in the same slot), each glyph's coverage is kept and only
    // blended, glyph after glyph, as the renderer blends the glyphs one by one.
    static constexpr size_t textSlots = 24;
    void text (juce::Graphics& frameContext, size_t slot, const juce::String& text, juce::Rectangle<float> box,
               juce::Justification justification, juce::Colour colour, juce::Rectangle<int> clip);

    // Puts the frame on the context at its device pixels.
    void finish (juce::Graphics&);

    int plateBuilds = 0, lineCaptures = 0, textCaptures = 0, dashCaptures = 0;

    // What changed on screen. Each keying walk also lists what it draws, one entry per part (a
    // curve's lines, a text, a rectangle) with the part's own key and the logical box its pixels
    // lie in. The parts on screen are those of the last frame put on the window; a part drawn
    // since where the window did not take the frame whole is counted as unknown there.
    // A walk between frames (the panel's frame timer) gives the area whose pixels the next frame
    // changes: the boxes of the parts added, removed or changed since. Empty when nothing moves,
    // the whole display while nothing is known on screen.
    void startDamageWalk() noexcept;
    // `plateKey` as begin() takes it: another plate repaints the whole display.
    juce::Rectangle<float> endDamageWalk (juce::Rectangle<float> wholeArea, raster::Key plateKey);
    // The area the window was asked to repaint for the next frame (from the walk's damage or more).
    void expectRepaint (juce::Rectangle<float> area) noexcept { expected = expected.isEmpty() ? area : expected.getUnion (area); }
    // The next frame's keying walk left out when the last damage walk walked what it would walk
    // (the caller knows: nothing the display shows changed since): true once per damage walk,
    // the frame then keyed by that walk.
    bool takeDamageWalk() noexcept;
    int walksReused = 0;
    // Counts the frames begun (painted, or tried): a damage walk is a function of what it walks
    // and of what the window shows, which only a frame begun can change.
    int framesBegun = 0;

private:
    struct Part
    {
        int id;
        juce::uint64 key;
        juce::Rectangle<float> box;
        bool known = true; // false: on screen partly as drawn, partly as before
    };
    void beginPart (int kind) noexcept;
    void endPart (juce::Rectangle<float> box);
    // After a frame went on the window (drawn or kept): the parts now on screen.
    void noteShown();
    static juce::Rectangle<float> boxOf (const float* x, const float* y, int count);
    // The last two curves keyed, the latest first: their points, their hash and the box around
    // them. A walk keys one curve several times (the gain-reduction area, its glows and its line;
    // the loudness curve's two lines), and the walk and the frame drawn after it key both curves
    // in turn: the points are compared, not hashed again.
    struct CurveSummary
    {
        std::vector<float> x, y;
        juce::uint64 hash = 0;
        juce::Rectangle<float> box;
        bool valid = false;
        bool holds (const float* x, const float* y, size_t count) const noexcept;
    };
    std::array<CurveSummary, 2> lastCurves;
    const CurveSummary& summaryOf (const float* x, const float* y, int count);
    void addCurveHash (raster::Key&, const float* x, const float* y, int count);
    std::vector<Part> walked, shown;
    std::vector<Part> nextShown; // noteShown's list under way, kept so that a frame allocates nothing
    std::array<int, 16> partsOfKind {};
    int partKind = 0;
    juce::uint64 keyBeforePart = 0;
    bool shownKnown = false, plateRedrawn = false, damageWalked = false;
    juce::Rectangle<float> expected, displayArea;
    raster::Key plateContent;

    void setCurve (const float* x, const float* y, int count);
    // The curve's points into the frame's pixels (xs, ys), not yet given to the painter.
    void placeCurve (const float* x, const float* y, int count);
    void addCurveToKey (int kind, const float* x, const float* y, int count);
    void addLinesToKey (int kind, const float* x, const float* y, int count, const TraceRaster::Line* lines, int lineCount);
    TraceRaster::Target target (juce::Image::BitmapData&) const;
    // The frame's pixels cut to the rows it holds right (frameRows).
    TraceRaster::Target frameTarget (juce::Image::BitmapData&) const;
    // The rows of the frame the context's clip reaches.
    juce::Range<int> shownRows() const noexcept;
    // The rows drawing goes to (every row, unless composeFrame starts the frame in fewer) and the
    // rows the frame drawn last holds right (the others hold stale pixels).
    juce::Range<int> frameRows, keptRows;

    // The underlay: its parts' key in the last walk (valid when the walk went through it whole
    // with a part or more), the key of the one kept in `underlay` and of the last one drawn.
    raster::Key underlayWalk, underlayKept, underlaySeen;
    bool underlayKeying = false, underlayWalked = false, underlayValid = false, underlaySkipped = false;
    int underlayParts = 0;
    juce::Image underlay;

    std::optional<raster::DeviceArea> device;
    raster::Key plateKeySeen;
    bool keying = false, frameValid = false;
    raster::Key contentKey, contentKeyDrawn;
    juce::Image base, frame;
    TraceRaster trace;
    RowGradient gradient;
    std::vector<float> xs, ys;

    struct KeptLine
    {
        raster::Key key, seen;
        bool valid = false;
        raster::Coverage coverage;
    };
    std::array<KeptLine, 5> keptLines;
    std::array<KeptLine, dashSlots> keptDashes;
    void drawDashes (const TraceRaster::Target&, float x0, float x1, float y, const float* dashes, int numDashes,
                     juce::Colour) const;
    juce::Image mask;
    void clearMaskToFrame();

    // A text's glyphs as runs of covered pixels (frame pixels), glyph after glyph in drawing order.
    struct KeptText
    {
        raster::Key key, seen;
        bool valid = false;
        struct Run
        {
            int x, y, count, firstLevel;
        };
        std::vector<Run> runs;
        std::vector<juce::uint8> levels;
    };
    void captureText (KeptText&, const juce::Font&, const juce::String& text, juce::Rectangle<float> box, juce::Justification,
                      juce::Rectangle<int> clip, juce::Colour ink);
    std::array<KeptText, textSlots> keptTexts;
    juce::Image textMask; // ARGB, all transparent between captures
};
} // namespace sorbel::limiterRaster
