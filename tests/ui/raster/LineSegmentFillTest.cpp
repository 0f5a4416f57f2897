// Thin line segments (the outline Path::addLineSegment makes) filled through the worker threads'
// renderer's own segment fill against JUCE's own software renderer filling that path on a plain
// Graphics: steep, shallow, flat, upright, tiny and degenerate segments and seeded random ones
// like an image view's row lines, several widths, at several scales and moves, in clips that hold
// them and clips that cut them, onto copies of one random background. Every byte of every pixel
// must be the same; where the renderer declines a segment nothing may be drawn by it.

#include "ui/raster/OffThreadGraphics.h"
#include "ui/raster/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::test::firstDifference;
using sorbel::test::randomBackground;

constexpr int designW = 120, designH = 70;

struct ClipCase
{
    const char* what;
    bool holdsEverySegment; // every segment of a few rows inside the image is filled by the renderer itself
    std::function<void (juce::Graphics&, int w, int h)> apply; // in the image's pixels, before the placement
};

const ClipCase clips[] = {
    { "the whole image", true, [] (juce::Graphics&, int, int) {} },
    { "one rectangle", false, [] (juce::Graphics& g, int w, int h) { g.reduceClipRegion (w / 5, h / 6, w / 2, h / 2); } },
    { "panels cut out", false,
      [] (juce::Graphics& g, int w, int h)
      {
          g.excludeClipRegion ({ 4, h / 5, w / 3 - 4, h - h / 5 - 3 });
          g.excludeClipRegion ({ 2 * w / 3 + 4, h / 5 + 1, w / 3 - 8, h / 2 });
      } },
};

struct Segment
{
    juce::Line<float> line;
    float thickness;
};

constexpr size_t namedSegments = 14;

// Named shapes first, then segments between neighbouring rows of a curve, as the image view's
// position panel draws them.
std::vector<Segment> segments()
{
    std::vector<Segment> all {
        { { 20.0f, 30.0f, 21.0f, 31.0f }, 1.0f },       // a row line, diagonal
        { { 40.3f, 20.0f, 40.4f, 21.0f }, 1.0f },       // nearly upright: flat ends, many steps
        { { 10.0f, 40.0f, 90.0f, 41.0f }, 1.0f },       // shallow
        { { 10.0f, 12.0f, 70.0f, 12.0f }, 1.0f },       // flat, on a whole row
        { { 10.0f, 12.5f, 70.0f, 12.5f }, 1.0f },       // flat, between rows
        { { 33.0f, 10.0f, 33.0f, 13.0f }, 1.0f },       // upright on a pixel's edge
        { { 33.5f, 10.25f, 33.5f, 12.75f }, 1.0f },     // upright through pixels' centres
        { { 60.7f, 50.2f, 60.9f, 50.3f }, 1.0f },       // shorter than its width
        { { 50.0f, 50.0f, 50.0f, 50.0f }, 1.0f },       // no length
        { { 80.2f, 25.6f, 77.9f, 26.4f }, 0.5f },       // leftwards, thin
        { { 15.0f, 55.0f, 19.0f, 57.5f }, 2.0f },       // wide
        { { 5.0f, 5.0f, 100.0f, 60.0f }, 1.0f },        // over many rows: the library's own fill
        { { -3.0f, 30.0f, 2.0f, 31.0f }, 1.0f },        // past the left edge
        { { 117.5f, 66.0f, 121.0f, 69.5f }, 1.0f },     // past the bottom right corner
    };
    EXPECT_EQ (all.size(), namedSegments);
    juce::Random random (91);
    float x = 60.0f;
    for (int r = 0; r < 60; ++r)
    {
        const float y = 60.0f - static_cast<float> (r) * 50.0f / 59.0f, next = 60.0f - static_cast<float> (r + 1) * 50.0f / 59.0f;
        const float nextX = std::clamp (x + (random.nextFloat() - 0.5f) * (r % 7 == 0 ? 40.0f : 6.0f), 8.0f, 110.0f);
        all.push_back ({ { x, y, nextX, next }, 1.0f });
        x = nextX;
    }
    return all;
}

const juce::Colour colours[] = {
    juce::Colour (0xffe0e8ff),
    juce::Colour (0x6b40c0ff), // a row line's translucent ink
    juce::Colour (0x02ffffff), // nearly clear
};
} // namespace

TEST (LineSegmentFill, FillsTheLibrarysPixelsOfTheSegmentsPath)
{
    const auto all = segments();
    for (const auto& placement : sorbel::test::zoomPlacements)
    {
        const int w = static_cast<int> (std::ceil (designW * placement.zoom)), h = static_cast<int> (std::ceil (designH * placement.zoom));
        const auto background = randomBackground (juce::Image::ARGB, w, h, 23 + w);
        const auto transform = placement.extra.followedBy (juce::AffineTransform::scale (placement.zoom));
        for (const auto& clip : clips)
        {
            int filledDirectly = 0;
            for (size_t i = 0; i < all.size(); ++i)
                for (const auto colour : colours)
                {
                    const auto& segment = all[i];
                    SCOPED_TRACE (juce::String (placement.what) + ", clip " + clip.what + ", segment " + juce::String (static_cast<int> (i))
                                  + ", colour " + colour.toDisplayString (true));
                    const auto setUp = [&] (juce::Graphics& g) {
                        clip.apply (g, w, h);
                        g.addTransform (transform);
                        g.setColour (colour);
                    };
                    auto expected = background.createCopy();
                    {
                        juce::Graphics g (expected);
                        setUp (g);
                        juce::Path path;
                        path.addLineSegment (segment.line, segment.thickness);
                        g.fillPath (path);
                    }
                    auto actual = background.createCopy();
                    {
                        OffThreadRenderer renderer (actual);
                        juce::Graphics g (renderer);
                        setUp (g);
                        const bool direct = renderer.fillLineSegment (segment.line, segment.thickness);
                        filledDirectly += direct ? 1 : 0;
                        // The row lines lie inside the image: a clip of it all leaves them to the renderer.
                        if (clip.holdsEverySegment && i >= namedSegments)
                        {
                            EXPECT_TRUE (direct);
                        }
                        if (! direct)
                        {
                            // Declined: it must have drawn nothing, so the library's fill over it
                            // gives the expected pixels only then.
                            juce::Path path;
                            path.addLineSegment (segment.line, segment.thickness);
                            g.fillPath (path);
                        }
                    }
                    const auto difference = firstDifference (actual, expected);
                    ASSERT_TRUE (difference.isEmpty()) << difference;
                }
            EXPECT_GT (filledDirectly, 0) << placement.what << ", clip " << clip.what;
        }
    }
}

TEST (LineSegmentFill, TheGraphicsHelperFillsThroughAnyContext)
{
    // Through the renderer and through a plain Graphics alike: the library's pixels.
    const auto background = randomBackground (juce::Image::ARGB, designW, designH, 5);
    const Segment segment { { 20.0f, 30.0f, 24.0f, 31.0f }, 1.0f };
    auto expected = background.createCopy();
    {
        juce::Graphics g (expected);
        g.setColour (colours[1]);
        juce::Path path;
        path.addLineSegment (segment.line, segment.thickness);
        g.fillPath (path);
    }
    juce::Path scratch;
    auto plain = background.createCopy();
    {
        juce::Graphics g (plain);
        g.setColour (colours[1]);
        fillLineSegment (g, segment.line, segment.thickness, scratch);
    }
    auto offThread = background.createCopy();
    {
        OffThreadRenderer renderer (offThread);
        juce::Graphics g (renderer);
        g.setColour (colours[1]);
        fillLineSegment (g, segment.line, segment.thickness, scratch);
    }
    EXPECT_TRUE (firstDifference (plain, expected).isEmpty());
    EXPECT_TRUE (firstDifference (offThread, expected).isEmpty());
}
