// Rectangles filled straight into pixels against JUCE's own Graphics::fillRect of the same
// rectangle in the same colour, through the same clip and transform, onto copies of one random
// background: every byte of every pixel the same, on RGB and ARGB images, many pixels at a time
// and one at a time.

#include "ui/analyser/SolidRectFill.h"

#include "ui/analyser/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using sorbel::analyser::SolidRectFill;
using sorbel::test::firstDifference;
using sorbel::test::randomBackground;

void copyPixels (const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (to, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < src.height; ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), static_cast<size_t> (src.width * src.pixelStride));
}

struct VectorPath
{
    explicit VectorPath (bool on) { SolidRectFill::setVectorPath (on); }
    ~VectorPath() { SolidRectFill::setVectorPath (true); }
};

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
    struct Placement
    {
        const char* what;
        float zoom;
        juce::AffineTransform extra;
    };
    const Placement placements[] = {
        { "zoom 1.0", 1.0f, {} },
        { "zoom 1.5", 1.5f, {} },
        { "zoom 2.0", 2.0f, {} },
        { "zoom 1.0 moved by whole pixels", 1.0f, juce::AffineTransform::translation (3.0f, -2.0f) },
        { "zoom 1.25 moved by a part of one", 1.25f, juce::AffineTransform::translation (0.3f, 0.6f) },
    };
    const auto list = rectangles();

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& placement : placements)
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
                        for (const bool vector : { true, false })
                        {
                            SCOPED_TRACE ((format == juce::Image::RGB ? "RGB, " : "ARGB, ") + juce::String (placement.what) + ", clip "
                                          + clip.toString() + ", colour " + colour.toDisplayString (true) + ", rectangle " + r.toString()
                                          + (vector ? ", many at a time" : ", one at a time"));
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
                                const VectorPath path (vector);
                                juce::Image::BitmapData pixels (actual, juce::Image::BitmapData::readWrite);
                                const SolidRectFill fill (pixels, clip, transform);
                                ASSERT_TRUE (fill.fill (r, colour));
                            }
                            const auto difference = firstDifference (actual, expected);
                            ASSERT_TRUE (difference.isEmpty()) << difference;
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
