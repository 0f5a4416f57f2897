#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

// A vertical bar with rounded corners and a gradient fill whose top moves from frame to frame (a
// meter's bar), drawn as Graphics::fillRoundedRectangle draws it with that gradient, but without
// building and rasterising a path or a gradient each time. The bar's coverage is one edge table of
// whole rows (the straight part, its side edges as the path's) whose rows at the two rounded ends
// are cut to the ends' coverage, made once: the bottom end for its position and the top end for
// each of the 256 sub-pixel positions its edge can take (the rasteriser's resolution), then moved
// by whole rows. The gradient is drawn once into an image of the picture's size (its pixels in
// the bar's columns, down from the highest row a bar with it reached) and copied through that
// coverage, which gives the pixels the gradient fill gives.
//
// A gradient that moves with the bar fills the rows between the ends as a band of equal rows
// (OffThreadRenderer::fillDeviceBand), whose blended rows the gradient rows keep from frame to
// frame.
//
// The pixels are those of the path fill, apart from the rounding of the top edge to the
// rasteriser's 1/256 pixel before it is rasterised rather than after, which can move an end's
// coverage by one level in 256. Drawn into anything but an OffThreadRenderer (the message
// thread's own paint), or too short to have a straight part, the bar is filled as a path.
//
// One painter per bar and per drawing thread: it keeps its ends and gradient between calls.
namespace sorbel
{
class OffThreadRenderer;

class RoundedBar
{
public:
    // Fills the rounded rectangle (in the Graphics' units) with the gradient. The Graphics'
    // fill is left set to the gradient.
    void fill (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, const juce::ColourGradient& gradient);

    // Changes whenever the bar starts or stops drawing its gradient from an image: the pixels of
    // its ends may then differ by a level from those drawn before.
    std::uint64_t getGradientSerial() const noexcept { return gradientSerial; }

private:
    struct Geometry
    {
        float x = 0.0f, w = 0.0f, corner = 0.0f;
        juce::AffineTransform transform;
        bool operator== (const Geometry& o) const noexcept;
    };

    // Coverage levels of an end's rows, one byte per pixel of `columns`.
    struct EndMask
    {
        int rows = -1;
        std::vector<juce::uint8> levels;
    };

    static void capture (const juce::EdgeTable& table, juce::Rectangle<int> columns, int firstRow, int rows, EndMask& mask);
    const EndMask& topEnd (int subPixel, int rows);
    const EndMask& bottomEnd (float bottomInUnits, int firstRow, int rows);
    bool fillBand (OffThreadRenderer& renderer, int firstRow, int rows) const;

    Geometry geometry;
    juce::Rectangle<int> columns; // the pixel columns the bar can touch
    std::array<EndMask, 256> topEnds;
    EndMask bottomMask;
    std::int64_t bottomKey = 0;
    EndMask middleRow; // the coverage of each row between the ends

    juce::Image gradientImage;
    juce::Rectangle<int> gradientFilled; // the pixels of the image that hold the gradient
    juce::ColourGradient gradientDrawn;
    juce::AffineTransform gradientTransform;
    std::uint64_t gradientSerial = 0;
};
} // namespace sorbel
