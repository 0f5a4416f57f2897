#pragma once

// The trace painter's drawings made again one pixel at a time through JUCE's Pixel::blend, as
// the reference for the painter's column paths (rows several at a time, a column's lines in one
// pass, whole runs 16 and 32 bytes at a time).
//
// The painter blends each pixel with its colour at a coverage level L of 256 (none at 0, the
// colour whole from 255 on). Drawn in opaque white onto clear black (ARGB), a pixel blended at
// level L in 1..254 takes (255 L) >> 8 = L - 1 in every channel and a whole one 255, so the
// level of every pixel reads back from that drawing (levels 0 and 1 both leave a pixel as it was).
// The reference then blends each pixel of the picture under test with its colour at that level.

#include "ui/raster/TraceRaster.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace sorbel::test
{
// Each pixel's level (0 none, 1..254, 256 whole) in the drawing `draw` (Target -> void) makes of
// a w x h image in opaque white, read back as above.
template <typename Draw>
std::vector<int> coverageLevels (int w, int h, Draw&& drawInWhite)
{
    juce::Image canvas (juce::Image::ARGB, w, h, true);
    {
        juce::Image::BitmapData d (canvas, juce::Image::BitmapData::readWrite);
        drawInWhite (d);
    }
    std::vector<int> levels (static_cast<size_t> (w * h));
    const juce::Image::BitmapData d (canvas, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto v = static_cast<int> (reinterpret_cast<const juce::PixelARGB*> (d.getPixelPointer (x, y))->getAlpha());
            levels[static_cast<size_t> (y * w + x)] = v == 255 ? 256 : (v == 0 ? 0 : v + 1);
        }
    return levels;
}

// Blends every pixel of `image` with colourAt (row) at its level, one pixel at a time.
template <typename ColourAt>
void blendByLevels (juce::Image& image, const std::vector<int>& levels, ColourAt&& colourAt)
{
    juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
    const auto blendOne = [] (auto* pixel, juce::PixelARGB colour, int level) {
        if (level >= 256)
            pixel->blend (colour);
        else if (level > 0)
            pixel->blend (colour, static_cast<juce::uint32> (level));
    };
    for (int y = 0; y < d.height; ++y)
    {
        const juce::PixelARGB colour = colourAt (y);
        for (int x = 0; x < d.width; ++x)
        {
            const auto level = levels[static_cast<size_t> (y * d.width + x)];
            if (d.pixelFormat == juce::Image::RGB)
                blendOne (reinterpret_cast<juce::PixelRGB*> (d.getPixelPointer (x, y)), colour, level);
            else
                blendOne (reinterpret_cast<juce::PixelARGB*> (d.getPixelPointer (x, y)), colour, level);
        }
    }
}

// A fill (fillUnder or fillAbove, by `fill` (painter, target, gradient)) of the painter's curve
// made again pixel by pixel onto a copy of `before`, each row in its colour of `gradient`.
template <typename Fill>
juce::Image fillPixelByPixel (const juce::Image& before, TraceRaster& painter, juce::Rectangle<int> clip,
                              const RowGradient& gradient, Fill&& fill)
{
    RowGradient white;
    white.set (juce::Colours::white, juce::Colours::white, 0.0f, 1.0f, 1.0f);
    const auto levels = coverageLevels (before.getWidth(), before.getHeight(), [&] (juce::Image::BitmapData& d) {
        fill (painter, TraceRaster::Target { &d, clip }, white);
    });
    auto image = before.createCopy();
    blendByLevels (image, levels, [&gradient] (int row) { return gradient.at (row); });
    return image;
}

// Lines (drawn in one call by the painter under test) made again onto a copy of `before`: each
// line alone, in order, its pixels blended one at a time.
inline juce::Image linesPixelByPixel (const juce::Image& before, TraceRaster& painter, juce::Rectangle<int> clip,
                                      const TraceRaster::Line* lines, int count)
{
    auto image = before.createCopy();
    for (int l = 0; l < count; ++l)
    {
        auto white = lines[l];
        white.colourValue = juce::Colours::white;
        const auto levels = coverageLevels (before.getWidth(), before.getHeight(), [&] (juce::Image::BitmapData& d) {
            painter.strokeLines ({ &d, clip }, &white, 1);
        });
        const auto colour = lines[l].colourValue.getPixelARGB();
        blendByLevels (image, levels, [colour] (int) { return colour; });
    }
    return image;
}
} // namespace sorbel::test
