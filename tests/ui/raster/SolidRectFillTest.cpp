// Rectangles filled straight into pixels against JUCE's own Graphics::fillRect of the same
// rectangle in the same colour, through the same clip and transform, onto copies of one random
// background: every byte of every pixel the same, on RGB and ARGB images.

#include "ui/raster/SolidRectFill.h"

#include "ui/raster/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::SolidRectFill;
using sorbel::test::firstDifference;
using sorbel::test::randomBackground;

void copyPixels (const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (to, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < src.height; ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), static_cast<size_t> (src.width * src.pixelStride));
}

constexpr int designW = 160, designH = 90;

// The rectangles (design pixels): the glow's kinds (a band with fractional sides, a line one
// unit wide, short dashes half a unit off the grid), and the edge cases of the rasteriser's walk.
std::vector<juce::Rectangle<float>> rectangles()
{
    std::vector<juce::Rectangle<float>> list {
        { 10.3f, 5.6f, 40.2f, 30.7f },      // fractional on every side
        { 44.9f, 2.0f, 100.37f, 80.0f },    // long rows: whole blocks and a few over
        { 12.0f, 4.0f, 1.0f, 50.0f },       // a line on whole units
        { 20.5f, 3.25f, 1.0f, 3.0f },       // a dash off the grid
        { 7.2f, 8.1f, 0.4f, 20.0f },        // within one column
        { 5.0f, 9.3f, 30.0f, 0.5f },        // within one row
        { 30.6f, 10.7f, 0.3f, 0.2f },       // within one pixel
        { 3.0f, 40.0f, 17.0f, 1.0f },       // one whole row
        { 50.25f, 60.5f, 3.5f, 1.25f },     // two rows, both cut
        { -5.5f, -3.2f, 200.0f, 100.0f },   // past the image on every side
        { 0.0f, 0.0f, static_cast<float> (designW), static_cast<float> (designH) },
        { 140.7f, 70.1f, 0.0f, 10.0f },     // no width
        { 155.9f, 85.6f, 20.0f, 20.0f },    // off the bottom right
    };
    juce::Random r (11);
    for (int i = 0; i < 16; ++i)
    {
        const auto x = r.nextFloat() * 170.0f - 5.0f, y = r.nextFloat() * 100.0f - 5.0f;
        list.push_back ({ x, y, r.nextFloat() * (i % 2 == 0 ? 3.0f : 80.0f), r.nextFloat() * (i % 3 == 0 ? 2.0f : 60.0f) });
    }
    return list;
}

TEST (SolidRectFill, FillsEveryPixelAsJuceFillsTheRectangle)
{
    const juce::Colour colours[] = {
        juce::Colour (0x0d14ce96), // the faint band of an idle unit
        juce::Colour (0x30dd4455),
        juce::Colour (0x8cc6d42b), // a line's colour
        juce::Colour (0xf2808080), // grey: the renderer's one-byte shortcut for equal channels
        juce::Colour (0xff1cb8ba), // opaque: set, not blended
        juce::Colour (0x00ffffff), // clear
    };
    const auto list = rectangles();

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& placement : sorbel::test::zoomPlacements)
        {
            const int w = static_cast<int> (std::ceil (designW * placement.zoom)), h = static_cast<int> (std::ceil (designH * placement.zoom));
            const auto background = randomBackground (format, w, h, 5 + w);
            juce::Image expected (format, w, h, false), actual (format, w, h, false);
            const auto transform = placement.extra.followedBy (juce::AffineTransform::scale (placement.zoom));
            // The whole image, a band of columns as the glow's redraw clips to, a box cutting corners.
            const juce::Rectangle<int> clips[] = { { 0, 0, w, h }, { w / 4 + 1, 0, w / 3, h }, { w / 9, h / 7, w / 2, h / 3 } };
            for (const auto& clip : clips)
                for (const auto colour : colours)
                    for (const auto& r : list)
                    {
                        SCOPED_TRACE ((format == juce::Image::RGB ? "RGB, " : "ARGB, ") + juce::String (placement.what) + ", clip "
                                      + clip.toString() + ", colour " + colour.toDisplayString (true) + ", rectangle " + r.toString());
                        copyPixels (background, expected);
                        {
                            juce::Graphics g (expected);
                            g.reduceClipRegion (clip);
                            g.addTransform (transform);
                            g.setColour (colour);
                            g.fillRect (r);
                        }
                        copyPixels (background, actual);
                        {
                            juce::Image::BitmapData pixels (actual, juce::Image::BitmapData::readWrite);
                            const SolidRectFill fill (pixels, clip, transform);
                            ASSERT_TRUE (fill.fill (r, colour));
                        }
                        const auto difference = firstDifference (actual, expected);
                        ASSERT_TRUE (difference.isEmpty()) << difference;
                    }
        }
}

// A picture whose rows repeat as the analyser's backdrop does (a fill, lines every few rows) with
// a few rows of their own; `like` as the test builds it: each row's first row of the same kind.
juce::Image rowKindsBackground (juce::Image::PixelFormat format, int w, int h, int seed, std::vector<int>& like)
{
    const auto kinds = randomBackground (format, w, 3, seed);
    juce::Image image (format, w, h, false);
    const auto noise = randomBackground (format, w, h, seed + 1);
    const juce::Image::BitmapData from (kinds, juce::Image::BitmapData::readOnly), own (noise, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
    int first[3] = { -1, -1, -1 };
    like.assign (static_cast<size_t> (h), 0);
    for (int y = 0; y < h; ++y)
    {
        const auto bytes = static_cast<size_t> (w * to.pixelStride);
        if (y % 23 == 5)
        {
            std::memcpy (to.getLinePointer (y), own.getLinePointer (y), bytes);
            like[static_cast<size_t> (y)] = y;
            continue;
        }
        const int kind = y % 7 == 3 ? 1 : (y % 11 == 0 ? 2 : 0);
        std::memcpy (to.getLinePointer (y), from.getLinePointer (kind), bytes);
        if (first[kind] < 0)
            first[kind] = y;
        like[static_cast<size_t> (y)] = first[kind];
    }
    return image;
}

// Fills held back and drawn once for the rows alike: every frame the picture of JUCE's fillRect
// of each rectangle in turn, with the glow's kinds of fills (bands over the whole height, a line,
// dashes off the grid), a fill the direct way does not take in between (the context draws it, in
// its place in the order), at several zooms, through the glow's band of columns and the whole
// picture, one scratch object for every frame: fills that stay in place in new colours (the rows'
// groups kept) and in colours that part fills that shared one (the groups found again).
TEST (SolidRectFill, RowsAlikeFilledOnceAreJucesFillsOfEveryRow)
{
    struct Fill
    {
        juce::Rectangle<float> area;
        juce::uint32 argb;
    };
    // Frames in pairs of the same places: the second of a pair in other colours, its dashes in two
    // colours where the first's are in one.
    const auto frame = [] (int n, float zoom) {
        const auto a = static_cast<juce::uint8> (20 + 37 * n);
        const auto place = static_cast<float> (n / 2);
        std::vector<Fill> fills {
            { { 10.3f, 4.0f, 40.2f, 80.0f }, juce::Colour (0x14ce96).withAlpha (a).getARGB() },
            { { 33.0f + 0.25f * place, 4.0f, 120.0f, 80.0f }, juce::Colour (0x30c6d42b).getARGB() },
            { { 30.0f, 4.0f, 1.0f, 80.0f }, juce::Colour (0x8cc6d42b).getARGB() },
        };
        int dash = 0;
        for (auto y = 4.0f; y < 84.0f; y += 6.0f)
            fills.push_back ({ { 61.7f - 0.5f, y + 0.1f * place, 1.0f, 3.0f }, n % 2 == 1 && dash++ % 2 == 1 ? 0x6644aa55u : 0x66dd4455u });
        if (n / 2 == 2)
            fills.push_back ({ { -4.3e6f / zoom, 20.0f, 4.3e6f / zoom + 100.0f, 7.5f }, 0x40ffffffu }); // beyond the direct way's reach
        fills.push_back ({ { 12.6f, 50.3f, 70.0f, 2.2f }, 0x80203040u });
        return fills;
    };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float zoom : { 1.0f, 1.5f, 2.0f })
        {
            const int w = static_cast<int> (std::ceil (designW * zoom)), h = static_cast<int> (std::ceil (designH * zoom));
            const auto transform = juce::AffineTransform::scale (zoom);
            const juce::Rectangle<int> clips[] = { { w / 8 - 1, 0, w / 2 + 3, h }, { 0, 0, w, h }, { w / 5, h / 6, w / 2, h / 2 } };
            for (const auto& clip : clips)
            {
                SolidRectFill::SharedRows shared;
                for (int n = 0; n < 6; ++n)
                {
                    SCOPED_TRACE ((format == juce::Image::RGB ? "RGB, zoom " : "ARGB, zoom ") + juce::String (zoom) + ", clip "
                                  + clip.toString() + ", frame " + juce::String (n));
                    std::vector<int> like;
                    const auto background = rowKindsBackground (format, w, h, 40 + n, like);
                    auto expected = background.createCopy(), actual = background.createCopy();
                    const auto fills = frame (n, zoom);
                    {
                        juce::Graphics g (expected);
                        g.reduceClipRegion (clip);
                        g.addTransform (transform);
                        for (const auto& f : fills)
                        {
                            g.setColour (juce::Colour (f.argb));
                            g.fillRect (f.area);
                        }
                    }
                    {
                        juce::Graphics g (actual);
                        g.reduceClipRegion (clip);
                        g.addTransform (transform);
                        juce::Image::BitmapData pixels (actual, juce::Image::BitmapData::readWrite);
                        // For each row of the clip, its first row of the same kind within the clip.
                        const auto kindOf = [&] (size_t k) { return like[static_cast<size_t> (clip.getY()) + k]; };
                        shared.like.assign (static_cast<size_t> (clip.getHeight()), 0);
                        for (size_t k = 0; k < shared.like.size(); ++k)
                        {
                            size_t j = 0;
                            while (kindOf (j) != kindOf (k))
                                ++j;
                            shared.like[k] = static_cast<int> (j);
                        }
                        const SolidRectFill fill (pixels, clip, transform, &shared);
                        for (const auto& f : fills)
                            if (! fill.fill (f.area, juce::Colour (f.argb)))
                            {
                                g.setColour (juce::Colour (f.argb));
                                g.fillRect (f.area);
                            }
                        fill.share();
                    }
                    const auto difference = firstDifference (actual, expected);
                    ASSERT_TRUE (difference.isEmpty()) << difference;
                }
            }
        }
}

TEST (SolidRectFill, LeavesToTheContextWhatItDoesNotTake)
{
    const auto background = randomBackground (juce::Image::RGB, 60, 40, 3);
    struct Case
    {
        const char* what;
        juce::AffineTransform transform;
        juce::Rectangle<float> area;
    };
    const Case cases[] = {
        { "a rotation", juce::AffineTransform::rotation (0.3f), { 5.0f, 5.0f, 10.0f, 10.0f } },
        { "a mirror", juce::AffineTransform::scale (-1.0f, 1.0f), { -20.0f, 5.0f, 10.0f, 10.0f } },
        { "a negative width", {}, { 30.0f, 5.0f, -10.0f, 10.0f } },
        { "an area out of reach", juce::AffineTransform::scale (2.0f), { 3.0e6f, 5.0f, 10.0f, 10.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto image = background.createCopy();
        {
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
            const SolidRectFill fill (pixels, image.getBounds(), c.transform);
            EXPECT_FALSE (fill.fill (c.area, juce::Colours::red.withAlpha (0.5f)));
        }
        EXPECT_TRUE (firstDifference (image, background).isEmpty());
    }
}
} // namespace
