// Fills of whole rectangles (Graphics::fillAll and fillRect of integer rectangles) through the
// worker threads' renderer against JUCE's own software renderer on a plain Graphics: clips of one
// rectangle and of several (areas cut out of them, as a view leaves its panels out of its
// background), at several scales and moves, opaque and translucent colours, onto copies of one
// random background. Every byte of every pixel must be the same.

#include "ui/raster/OffThreadGraphics.h"
#include "ui/raster/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace sorbel;

namespace
{
using sorbel::test::firstDifference;
using sorbel::test::randomBackground;

constexpr int designW = 120, designH = 70;

struct ClipCase
{
    const char* what;
    std::function<void (juce::Graphics&, int w, int h)> apply; // applied in the image's pixels, before the placement
};

const ClipCase clips[] = {
    { "the whole image", [] (juce::Graphics&, int, int) {} },
    { "one rectangle", [] (juce::Graphics& g, int w, int h) { g.reduceClipRegion (w / 5, h / 6, w / 2, h / 2); } },
    { "panels cut out",
      [] (juce::Graphics& g, int w, int h)
      {
          g.excludeClipRegion ({ 4, h / 5, w / 3 - 4, h - h / 5 - 3 });
          g.excludeClipRegion ({ w / 3 + 5, h / 5, w / 3 - 6, h - h / 5 - 3 });
          g.excludeClipRegion ({ 2 * w / 3 + 4, h / 5 + 1, w / 3 - 8, h / 2 });
      } },
    { "cut out and cut down",
      [] (juce::Graphics& g, int w, int h)
      {
          g.reduceClipRegion (2, 1, w - 5, h - 2);
          g.excludeClipRegion ({ w / 4, h / 4, w / 2, h / 2 });
      } },
    { "nothing left", [] (juce::Graphics& g, int w, int h) { g.excludeClipRegion ({ 0, 0, w, h }); } },
};

struct FillCase
{
    const char* what;
    std::function<void (juce::Graphics&, juce::Colour)> fill; // in the placement's units
};

const FillCase fills[] = {
    { "fillAll", [] (juce::Graphics& g, juce::Colour c) { g.fillAll (c); } },
    { "a rectangle inside",
      [] (juce::Graphics& g, juce::Colour c)
      {
          g.setColour (c);
          g.fillRect (juce::Rectangle<int> (7, 5, 61, 33));
      } },
    { "a rectangle past every edge",
      [] (juce::Graphics& g, juce::Colour c)
      {
          g.setColour (c);
          g.fillRect (juce::Rectangle<int> (-9, -4, designW + 20, designH + 11));
      } },
    { "one row",
      [] (juce::Graphics& g, juce::Colour c)
      {
          g.setColour (c);
          g.fillRect (juce::Rectangle<int> (0, 40, designW, 1));
      } },
    { "one column",
      [] (juce::Graphics& g, juce::Colour c)
      {
          g.setColour (c);
          g.fillRect (juce::Rectangle<int> (41, 0, 1, designH));
      } },
    { "nothing",
      [] (juce::Graphics& g, juce::Colour c)
      {
          g.setColour (c);
          g.fillRect (juce::Rectangle<int> (30, 30, 0, 10));
      } },
};

const juce::Colour colours[] = {
    juce::Colour (0xff000000), // a view's black background
    juce::Colour (0xff05070b), // a panel's plate
    juce::Colour (0xffffffff),
    juce::Colour (0xff8a94a0),
    juce::Colour (0xfe8a94a0), // all but opaque: blended
    juce::Colour (0x40ff2040),
    juce::Colour (0x00ffffff), // clear
};
} // namespace

TEST (OffThreadWholeRectFill, FillsOfWholeRectanglesAreJucesPixelForPixel)
{
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& placement : sorbel::test::zoomPlacements)
        {
            const int w = static_cast<int> (std::ceil (designW * placement.zoom)), h = static_cast<int> (std::ceil (designH * placement.zoom));
            const auto background = randomBackground (format, w, h, 17 + w);
            const auto transform = placement.extra.followedBy (juce::AffineTransform::scale (placement.zoom));
            for (const auto& clip : clips)
                for (const auto& fill : fills)
                    for (const auto colour : colours)
                    {
                        SCOPED_TRACE ((format == juce::Image::RGB ? "RGB, " : "ARGB, ") + juce::String (placement.what) + ", clip "
                                      + clip.what + ", " + fill.what + ", colour " + colour.toDisplayString (true));
                        const auto draw = [&] (juce::Graphics& g) {
                            clip.apply (g, w, h);
                            g.addTransform (transform);
                            fill.fill (g, colour);
                        };
                        auto expected = background.createCopy();
                        {
                            juce::Graphics g (expected);
                            draw (g);
                        }
                        auto actual = background.createCopy();
                        {
                            OffThreadRenderer renderer (actual);
                            juce::Graphics g (renderer);
                            draw (g);
                        }
                        const auto difference = firstDifference (actual, expected);
                        ASSERT_TRUE (difference.isEmpty()) << difference;
                    }
        }
}
