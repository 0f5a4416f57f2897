#pragma once

#include "ui/views/ImageAnalysis.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

/*  The goniometer's scatter, drawn straight into the pixels of a layer image instead of through
    one path fill per segment (about 900 strokes a frame went through path building, stroking,
    edge tables and a clip each; this costs a few per cent of that).

    A segment is a cubic stroked with curved joints and rounded ends: its outline is built as the
    graphics library builds a stroke's outline (the centre line flattened to 0.6 px, offset lines
    meeting at their intersections or round arcs, each rounded end two cubics flattened to 1 px)
    and filled with exact area coverage, then blended with the library's own pixel blend. Dots are
    whole-pixel squares. Everything is in physical pixels of the layer; the layer starts clear and
    is drawn over the panel once, under the circle's clip.

    One thread: the image view's render thread. No allocation once the buffers have grown.
*/
namespace sorbel
{
class ScatterLayer
{
public:
    // The goniometer's trail (oldest frame first) inside its circle: each frame in `ink` at an alpha
    // that falls with its age, as Catmull-Rom segments through every k-th point (about 110 a frame)
    // whose width follows the speed of movement, or as dots of two physical pixels.
    void drawTrail (juce::Graphics&, const std::deque<ImageAnalysis::GoniometerFrame>& trail, juce::Point<float> centre, float radius,
                    float zoom, bool longPersist, bool dots, juce::Colour ink);

    // Makes the layer cover `area` (physical pixels) and clears it (the pixels drawn since the last
    // clear: the others are clear already).
    void begin (juce::Rectangle<int> area);

    // A cubic from p0 to p3 (controls p1, p2), in physical pixels, stroked `width` wide.
    void strokeCubic (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3, float width,
                      juce::PixelARGB colour);

    // A square of whole pixels with its top-left corner at (x, y).
    void fillSquare (int x, int y, int size, juce::PixelARGB colour);

    const juce::Image& getImage() const noexcept { return image; }

    // Whether drawTrail with this trail, at the place, scale and settings of its last call, would
    // draw what that call drew: the same number of frames, and each frame it drew with the same
    // number of points, all of them (then and now) landing exactly on the circle's centre (a trail
    // of the chain's rounding residue in silence). False before the first call.
    bool drawsAsLastTrail (const std::deque<ImageAnalysis::GoniometerFrame>& trail) const noexcept;

    // Four neighbouring pixels of the layer (the first one's index in the layer's pixels, row after
    // row) with the coverage multipliers a stroke blended them with (0..255, 256 for full
    // coverage; 0 blends nothing).
    struct BlendGroup
    {
        std::uint32_t pixel;
        std::uint16_t multipliers[4];
    };

private:
    // A trail frame's strokes as the blends they made, kept while the frame stays in the trail: an
    // older frame is drawn again in each picture, only in a fainter colour, and replaying its blends
    // in order gives the pixels stroking it again would. A stroke blends each pixel it touches once,
    // row by row, so its blends are kept as groups of four neighbouring pixels along each row it
    // covers: the pixels of a group are different pixels and take their blends side by side. A
    // group never reaches past the layer's last pixel (one at the very end starts earlier, with
    // zeros before the stroke's pixels).
    struct KeptFrame
    {
        std::uint64_t key = 0;
        bool current = false;
        bool atCentre = false; // every point of the frame lands on the centre
        std::vector<BlendGroup> groups;
        juce::Rectangle<int> reach; // the layer's pixels its groups can reach
    };
    static std::uint64_t frameKey (const ImageAnalysis::GoniometerFrame&, std::uint64_t geometry) noexcept;
    static bool landsOnCentre (const ImageAnalysis::GoniometerFrame&, float cx, float cy, float scale) noexcept;

    // What the last drawTrail drew: its place and scale, and per frame whether it was drawn (its
    // alpha, which follows from its age alone), its points and whether they all lay on the centre.
    struct DrawnTrail
    {
        bool valid = false;
        float cx = 0.0f, cy = 0.0f, scale = 0.0f;
        size_t frames = 0;
        std::array<bool, 32> drawn {}, atCentre {};
        std::array<size_t, 32> points {};
    };
    DrawnTrail lastTrail;
    void replay (const KeptFrame&, juce::PixelARGB colour);

    struct Section
    {
        float x1, y1, x2, y2, lx1, ly1, lx2, ly2, rx1, ry1, rx2, ry2;
    };

    void flatten (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float toleranceSquared,
                  std::vector<juce::Point<float>>& out, int depth);
    void addEdgeAndJoint (float width, const float* last, const float* next, float midX, float midY);
    void addRoundedEnd (float x1, float y1, float x2, float y2, float width);
    void lineTo (float x, float y) { outline.push_back ({ x, y }); }
    void fillOutline (juce::PixelARGB colour);

    juce::Image image;
    juce::Rectangle<int> area;
    // The layer's pixels drawn since the last clear, in the layer's own pixels: every other pixel is
    // clear (fully transparent).
    juce::Rectangle<int> drawn;
    void noteDrawn (juce::Rectangle<int> pixels) noexcept { drawn = drawn.getUnion (pixels.getIntersection (image.getBounds())); }
    std::vector<juce::Point<float>> centreLine, outline;
    std::vector<Section> sections;
    std::vector<float> coverage;                // an outline's cells, column by column after a spare one (OutlineRows.h)
    std::vector<std::pair<int, int>> rowSpans; // first and last touched cell of each row
    std::vector<std::int32_t> rowLevels;        // the row sweep's working space
    std::vector<KeptFrame> kept;
    KeptFrame* recording = nullptr; // where fillOutline puts its blends instead of making them
};
} // namespace sorbel
