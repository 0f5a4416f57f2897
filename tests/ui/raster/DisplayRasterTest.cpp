// The displays' raster tools against JUCE itself, on pictures full of noise (every channel value
// meets every multiplier): the four-pixels-at-a-time blends against JUCE's own PixelARGB::blend;
// a kept coverage blended in a colour, and a kept gradient coverage blended row by row, against
// JUCE's fill of the same shape; an image laid over at an opacity against JUCE's drawImage; an
// opaque ARGB picture copied to RGB against JUCE's conversion. Every case must match to the bit.

#include "ui/raster/DisplayRaster.h"
#include "ui/raster/PixelSpans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace sorbel;

namespace
{
namespace spans = sorbel::raster::spans;

juce::PixelARGB randomPixel (juce::Random& r)
{
    juce::PixelARGB p;
    p.setARGB (static_cast<juce::uint8> (r.nextInt (256)), static_cast<juce::uint8> (r.nextInt (256)), static_cast<juce::uint8> (r.nextInt (256)),
               static_cast<juce::uint8> (r.nextInt (256)));
    return p;
}

// Noise: opaque for RGB (and for opaque ARGB), premultiplied at random alphas for ARGB.
juce::Image noise (juce::Image::PixelFormat format, int w, int h, bool opaque, juce::int64 seed)
{
    juce::Random r (seed);
    juce::Image image (format, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = static_cast<juce::uint8> (opaque ? 255 : r.nextInt (256));
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (r.nextInt (256)), static_cast<juce::uint8> (r.nextInt (256)),
                                                  static_cast<juce::uint8> (r.nextInt (256)), a));
        }
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        n += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), static_cast<size_t> (a.getWidth() * da.pixelStride)) != 0 ? 1 : 0;
    return n;
}

const std::vector<juce::uint32> multipliers { 1, 2, 77, 128, 129, 200, 254, 255, 256 };

TEST (PixelSpans, BlendAsJuceBlendsEachPixel)
{
    juce::Random r (42);
    // Lengths around the four- and eight-pixel steps, and one long stretch.
    for (const int count : { 0, 1, 3, 4, 5, 7, 8, 9, 13, 15, 16, 17, 20, 64, 257 })
        for (int trial = 0; trial < 6; ++trial)
        {
            std::vector<juce::PixelARGB> dest (static_cast<size_t> (count)), source (dest.size());
            std::vector<juce::uint8> levels (dest.size());
            for (size_t i = 0; i < dest.size(); ++i)
            {
                dest[i] = randomPixel (r);
                source[i] = trial == 0 && i % 3 == 0 ? juce::PixelARGB (0, 0, 0, 0) : randomPixel (r);
                levels[i] = static_cast<juce::uint8> (trial == 1 ? 255 : r.nextInt (256));
            }
            // Whole colours, clear ones and opaque ones among them.
            auto colour = randomPixel (r);
            if (trial == 2)
                colour.setARGB (255, 10, 200, 90);
            if (trial == 3)
                colour.setARGB (0, 0, 0, 0);

            auto expected = dest;
            for (size_t i = 0; i < dest.size(); ++i)
                expected[i].blend (colour, static_cast<juce::uint32> (levels[i]) + 1u);
            auto got = dest;
            spans::blendLevels (got.data(), levels.data(), count, colour);
            for (size_t i = 0; i < dest.size(); ++i)
                ASSERT_EQ (got[i].getNativeARGB(), expected[i].getNativeARGB())
                    << "levels, count " << count << " trial " << trial << " pixel " << i;

            for (const auto m : multipliers)
            {
                expected = dest;
                for (auto& p : expected)
                    p.blend (colour, m);
                got = dest;
                spans::blendColour (got.data(), count, colour, m);
                for (size_t i = 0; i < dest.size(); ++i)
                    ASSERT_EQ (got[i].getNativeARGB(), expected[i].getNativeARGB())
                        << "colour, count " << count << " multiplier " << m << " pixel " << i;

                expected = dest;
                for (size_t i = 0; i < dest.size(); ++i)
                    if (source[i].getNativeARGB() != 0)
                        expected[i].blend (source[i], m);
                got = dest;
                spans::blendImage (got.data(), source.data(), count, m);
                for (size_t i = 0; i < dest.size(); ++i)
                    ASSERT_EQ (got[i].getNativeARGB(), expected[i].getNativeARGB())
                        << "image, count " << count << " multiplier " << m << " pixel " << i;
            }
        }
}

// Rows of a stretch blended whole at once, each pixel against JUCE's PixelARGB::blend; the pixels
// round the stretch (before it, after it and between the rows) stay as they were.
TEST (PixelSpans, RowsBlendAsJuceBlendsEachPixel)
{
    juce::Random r (7);
    constexpr int margin = 9;
    for (const int rows : { 1, 2, 3, 7 })
        for (const int count : { 0, 1, 3, 7, 8, 9, 15, 16, 17, 45 })
            for (int trial = 0; trial < 4; ++trial)
            {
                const int stride = count + 2 * margin;
                std::vector<juce::PixelARGB> dest (static_cast<size_t> (stride * rows));
                for (auto& p : dest)
                    p = randomPixel (r);
                auto colour = randomPixel (r);
                if (trial == 1)
                    colour.setARGB (0, 0, 0, 0);
                if (trial == 2)
                    colour.setARGB (255, 10, 200, 90);

                auto expected = dest;
                for (int row = 0; row < rows; ++row)
                    for (int i = 0; i < count; ++i)
                        expected[static_cast<size_t> (row * stride + margin + i)].blend (colour);
                auto got = dest;
                spans::blendColourRows (got.data() + margin, stride * static_cast<int> (sizeof (juce::PixelARGB)), rows, count, colour);
                for (size_t i = 0; i < dest.size(); ++i)
                    ASSERT_EQ (got[i].getNativeARGB(), expected[i].getNativeARGB())
                        << "rows " << rows << " count " << count << " trial " << trial << " pixel " << i;
            }
}

// Pixels scattered over an image in a shuffled order (as a shape's short runs lie), each blended
// with its own level, against JUCE's PixelARGB::blend pixel by pixel; the pixels between them stay.
TEST (PixelSpans, ScatteredBlendAsJuceBlendsEachPixel)
{
    juce::Random r (43);
    for (const int count : { 0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 64, 250 })
        for (int trial = 0; trial < 6; ++trial)
        {
            std::vector<juce::PixelARGB> image (512);
            for (auto& p : image)
                p = randomPixel (r);
            std::vector<std::int32_t> offsets (image.size());
            for (size_t i = 0; i < offsets.size(); ++i)
                offsets[i] = static_cast<std::int32_t> (i);
            for (size_t i = offsets.size() - 1; i > 0; --i)
                std::swap (offsets[i], offsets[static_cast<size_t> (r.nextInt (static_cast<int> (i) + 1))]);
            offsets.resize (static_cast<size_t> (count));
            std::vector<juce::uint8> levels (offsets.size());
            for (auto& l : levels)
                l = static_cast<juce::uint8> (trial == 1 ? 255 : trial == 4 ? 0 : r.nextInt (256));
            auto colour = randomPixel (r);
            if (trial == 2)
                colour.setARGB (255, 10, 200, 90);
            if (trial == 3)
                colour.setARGB (0, 0, 0, 0);

            auto expected = image;
            for (size_t i = 0; i < offsets.size(); ++i)
                expected[static_cast<size_t> (offsets[i])].blend (colour, static_cast<juce::uint32> (levels[i]) + 1u);
            auto got = image;
            spans::blendLevelsAt (got.data(), offsets.data(), levels.data(), count, colour);
            for (size_t i = 0; i < image.size(); ++i)
                ASSERT_EQ (got[i].getNativeARGB(), expected[i].getNativeARGB())
                    << "count " << count << " trial " << trial << " pixel " << i;
        }
}

// One shape (a blend is one fill) with edges at every fraction of a pixel: a ring, a slanted
// stroke and a rectangle off the grid, overlapping.
void drawShapes (juce::Graphics& g)
{
    juce::Path p;
    p.addEllipse (5.3f, 4.1f, 61.7f, 37.2f);
    juce::Path hole;
    hole.addEllipse (15.9f, 12.4f, 30.3f, 17.7f);
    p.addPath (hole.createPathWithRoundedCorners (0.0f));
    juce::Path line;
    line.startNewSubPath (2.2f, 44.6f);
    line.lineTo (77.7f, 3.3f);
    juce::PathStrokeType (1.3f).createStrokedPath (line, line);
    p.addPath (line);
    p.addRectangle (40.25f, 30.6f, 37.1f, 15.45f);
    p.setUsingNonZeroWinding (false);
    g.fillPath (p);
}

struct Placement
{
    float zoom;
    juce::Point<int> origin;
};

const std::vector<Placement> placements { { 1.0f, { 0, 0 } }, { 1.25f, { 3, 1 } }, { 2.0f, { 1, 2 } }, { 1.5f, { 2, 0 } } };

// Where the area lands at a placement. The pictures below are images of the area's device bounds,
// and the reference fill and the capture are both drawn through DeviceArea::toImage(): the two
// see one geometry (a Graphics on a section of a larger image would add the section's origin in
// float arithmetic and move edges by 1/256 pixel).
raster::DeviceArea deviceAt (const Placement& place, juce::Rectangle<float> area)
{
    juce::Image probe (juce::Image::ARGB, 1, 1, false);
    juce::Graphics g (probe);
    g.setOrigin (place.origin);
    g.addTransform (juce::AffineTransform::scale (place.zoom));
    return *raster::deviceAreaOf (g, area);
}

// A kept picture put on at its device pixels through a clip of a few small rectangles (as a frame
// that repaints around a moving point), against JUCE drawing the whole picture through the same
// clip, on RGB and ARGB windows, at whole and fractional zooms and origins.
TEST (DisplayRaster, AKeptPictureDrawnInPartLooksAsTheWholePictureDrawn)
{
    const juce::Rectangle<float> area (7.0f, 5.0f, 140.0f, 90.0f);
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& place : placements)
        {
            int seed = 70;
            const auto device = deviceAt (place, area);
            const auto picture = noise (format, device.bounds.getWidth(), device.bounds.getHeight(), true, ++seed);
            const int w = juce::roundToInt (170.0f * place.zoom) + 8, h = juce::roundToInt (110.0f * place.zoom) + 8;
            const auto background = noise (format, w, h, true, ++seed);
            juce::RectangleList<int> clip;
            clip.add ({ 20, 14, 9, 60 });
            clip.add ({ 90, 40, 12, 11 });
            clip.add ({ 130, 2, 30, 7 }); // reaching past the picture
            for (const auto& region : { juce::RectangleList<int> (juce::Rectangle<int> (0, 0, 400, 400)), clip })
            {
                auto byJuce = background.createCopy(), kept = background.createCopy();
                const auto paint = [&] (juce::Image& target, bool direct) {
                    juce::Graphics g (target);
                    g.setOrigin (place.origin);
                    g.addTransform (juce::AffineTransform::scale (place.zoom));
                    g.reduceClipRegion (region);
                    const auto here = *raster::deviceAreaOf (g, area);
                    if (direct)
                        raster::drawAtDevicePixels (g, here, picture);
                    else
                        g.drawImageTransformed (picture, juce::AffineTransform::translation (static_cast<float> (here.bounds.getX()), static_cast<float> (here.bounds.getY()))
                                                             .followedBy (here.transform.inverted()));
                };
                paint (byJuce, false);
                paint (kept, true);
                EXPECT_EQ (differingPixels (byJuce, kept), 0) << "zoom " << place.zoom << (format == juce::Image::RGB ? " RGB" : " ARGB")
                                                              << (region.getNumRectangles() == 1 ? " whole clip" : " small clip");
            }
        }
}

TEST (DisplayRaster, AKeptCoverageBlendsAsJuceFillsTheShape)
{
    const juce::Rectangle<float> area (1.0f, 1.0f, 80.0f, 48.0f);
    juce::Random r (7);
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& place : placements)
            for (int trial = 0; trial < 4; ++trial)
            {
                const auto colour = juce::Colour (randomPixel (r).getInARGBMaskOrder()).withAlpha (static_cast<juce::uint8> (trial == 0 ? 255 : r.nextInt (256)));
                const auto device = deviceAt (place, area);
                const auto background = noise (format, device.bounds.getWidth(), device.bounds.getHeight(), trial % 2 == 0, 100 + trial);
                auto expected = background.createCopy(), got = background.createCopy();
                {
                    juce::Graphics g (expected);
                    g.addTransform (device.toImage());
                    g.setColour (colour);
                    drawShapes (g);
                }
                raster::Coverage coverage;
                coverage.capture (device, [] (juce::Graphics& g) { drawShapes (g); });
                {
                    juce::Image::BitmapData pixels (got, juce::Image::BitmapData::readWrite);
                    coverage.blend (pixels, colour);
                }
                EXPECT_EQ (differingPixels (expected, got), 0)
                    << "rows differ: format " << static_cast<int> (format) << " zoom " << place.zoom << " trial " << trial;
            }
}

TEST (DisplayRaster, AKeptGradientCoverageBlendsAsJuceFillsTheShape)
{
    const juce::Rectangle<float> area (1.0f, 1.0f, 80.0f, 48.0f);
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& place : placements)
            for (const bool flatBackground : { true, false })
            {
                const auto device = deviceAt (place, area);
                const int w = device.bounds.getWidth(), h = device.bounds.getHeight();
                auto background = flatBackground ? juce::Image (format, w, h, false) : noise (format, w, h, true, 5);
                if (flatBackground)
                    background.clear (background.getBounds(), juce::Colour (0xff203040));
                const juce::ColourGradient gradient (juce::Colour (0xc0ff8020), 40.0f, 49.0f, juce::Colour (0x00ff8020), 40.0f, 1.0f, false);
                auto expected = background.createCopy(), got = background.createCopy();
                {
                    juce::Graphics g (expected);
                    g.addTransform (device.toImage());
                    g.setGradientFill (gradient);
                    drawShapes (g);
                }
                raster::Coverage coverage;
                coverage.capture (device, [] (juce::Graphics& g) { drawShapes (g); }, raster::Coverage::Fill::gradient);
                coverage.findFlatStretches (got);
                juce::Image column;
                std::vector<juce::PixelARGB> rows;
                raster::verticalGradientRows (device, gradient, column, rows);
                {
                    juce::Image::BitmapData pixels (got, juce::Image::BitmapData::readWrite);
                    coverage.blendRows (pixels, rows);
                }
                EXPECT_EQ (differingPixels (expected, got), 0)
                    << "rows differ: format " << static_cast<int> (format) << " zoom " << place.zoom << " flat " << flatBackground;
            }
}

// The renderer lays an image's rows over from their left end, where the clip starts. The layer
// is left clear, rows past the destination's included.
TEST (DisplayRaster, AnImageLaidOverAtAnOpacityLooksAsJuceDrawsItAndLeavesTheLayerClear)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const float opacity : { 0.5f, 0.3f, 0.996f, 1.0f })
            for (const int clipLeft : { 0, 1, 6 })
            {
                const int w = 37, h = 23;
                const auto background = noise (format, w, h, format == juce::Image::RGB, 11);
                // A premultiplied layer, clear in places, as the texture's is.
                juce::Image layer (juce::Image::ARGB, w, h, true);
                {
                    juce::Graphics g (layer);
                    juce::Random r (3);
                    for (int i = 0; i < 40; ++i)
                    {
                        g.setColour (juce::Colour (randomPixel (r).getInARGBMaskOrder()));
                        g.fillEllipse (r.nextFloat() * 37.0f - 3.0f, r.nextFloat() * 23.0f, r.nextFloat() * 9.0f, r.nextFloat() * 6.0f);
                    }
                    // Nothing where the clip will keep it off.
                    layer.clear ({ 0, 0, clipLeft, h });
                }
                auto expected = background.createCopy(), got = background.createCopy();
                {
                    juce::Graphics g (expected);
                    g.reduceClipRegion (clipLeft, 0, w - clipLeft, h);
                    g.setOpacity (opacity);
                    g.drawImageAt (layer, 0, 0);
                }
                {
                    juce::Image::BitmapData pixels (got, juce::Image::BitmapData::readWrite);
                    raster::overlayImageAndClear (pixels, layer, opacity, clipLeft);
                }
                EXPECT_EQ (differingPixels (expected, got), 0)
                    << "format " << static_cast<int> (format) << " opacity " << opacity << " clip at " << clipLeft;
                EXPECT_EQ (differingPixels (layer, juce::Image (juce::Image::ARGB, w, h, true)), 0)
                    << "layer left: format " << static_cast<int> (format) << " opacity " << opacity;

                // A layer taller than the destination: the rows past it are cleared too.
                juce::Image tall (juce::Image::ARGB, w, h + 5, true);
                tall.clear (tall.getBounds(), juce::Colour (0x80402010));
                {
                    auto small = background.createCopy();
                    juce::Image::BitmapData pixels (small, juce::Image::BitmapData::readWrite);
                    raster::overlayImageAndClear (pixels, tall, opacity, clipLeft);
                }
                EXPECT_EQ (differingPixels (tall, juce::Image (juce::Image::ARGB, w, h + 5, true)), 0)
                    << "tall layer left: format " << static_cast<int> (format) << " opacity " << opacity;
            }
}
} // namespace

// Rectangles filled straight into the pixels against JUCE's fillRect of the same rectangles in
// the same colours through a context clipped to a rounded plate, one after another onto noise:
// at whole-pixel and fractional placements and zooms (the context keeping a plain offset or a
// whole transform), with rectangles thinner than a pixel, spanning rows and columns, starting and
// ending on pixel edges and between them, and reaching over the plate's rounded corners and edges
// (those go through the context). Each zoom must take the direct path for most rectangles. Where
// the image is the plate's own pixels (as the displays draw their layers), rectangles reaching
// past its straight edges are cut there and most of them must take the direct path too.
TEST (DisplayRaster, SolidRectsFillAsJuceFillsTheRectangles)
{
    struct Placement
    {
        float zoom;
        juce::Point<float> shift;
        juce::Rectangle<float> plate;
        bool imageIsPlate;
    };
    const juce::Rectangle<float> inside (3.3f, 2.6f, 120.0f, 60.0f);
    const Placement placements[] = { { 1.0f, { 0.0f, 0.0f }, inside, false },      { 1.0f, { 2.0f, 1.0f }, inside, false },
                                     { 1.0f, { 0.01f, 0.02f }, inside, false },    { 1.25f, { 0.0f, 0.0f }, inside, false },
                                     { 2.0f, { 1.0f, 3.0f }, inside, false },      { 1.73f, { 0.4f, 0.7f }, inside, false },
                                     { 1.0f, { -5.0f, -4.0f }, { 5.0f, 4.0f, 118.0f, 60.0f }, true },
                                     { 2.0f, { -10.0f, -8.0f }, { 5.0f, 4.0f, 118.0f, 60.0f }, true } };
    int seed = 11;
    for (const auto& placement : placements)
    {
        const auto& plate = placement.plate;
        const auto toImage = juce::AffineTransform::scale (placement.zoom).translated (placement.shift);
        const int w = placement.imageIsPlate ? juce::roundToInt (plate.getWidth() * placement.zoom)
                                             : static_cast<int> (std::ceil (130.0f * placement.zoom)) + 4;
        const int h = placement.imageIsPlate ? juce::roundToInt (plate.getHeight() * placement.zoom)
                                             : static_cast<int> (std::ceil (66.0f * placement.zoom)) + 4;
        juce::Path plateShape;
        plateShape.addRoundedRectangle (plate, 3.0f);

        juce::Image mask (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics mg (mask);
            mg.addTransform (toImage);
            mg.reduceClipRegion (plateShape);
            mg.setColour (juce::Colours::white);
            mg.fillAll();
        }
        raster::SolidRects rects;
        rects.setClip (mask, toImage);

        auto byJuce = noise (juce::Image::ARGB, w, h, false, ++seed);
        auto direct = byJuce.createCopy();
        juce::Graphics jg (byJuce), dg (direct);
        for (auto* g : { &jg, &dg })
        {
            g->addTransform (toImage);
            g->reduceClipRegion (plateShape);
        }
        juce::Random r (seed);
        // Rectangles reaching past the image's right edge and past its bottom edge, and of
        // those the ones filled directly.
        int directCount = 0, total = 0, pastRight = 0, pastRightDirect = 0, pastBottom = 0, pastBottomDirect = 0;
        {
            juce::Image::BitmapData pixels (direct, juce::Image::BitmapData::readWrite);
            for (int i = 0; i < 600; ++i)
            {
                // Positions on quarter pixels, on 1/256 steps and anywhere; sizes from a
                // fraction of a pixel to most of the plate.
                const auto coordinate = [&r] (float range) {
                    switch (r.nextInt (3))
                    {
                        case 0: return static_cast<float> (r.nextInt (static_cast<int> (range * 4.0f))) * 0.25f;
                        case 1: return static_cast<float> (r.nextInt (static_cast<int> (range * 256.0f))) / 256.0f;
                        default: return r.nextFloat() * range;
                    }
                };
                const float x = coordinate (128.0f), y = coordinate (66.0f);
                const float rw = r.nextInt (4) == 0 ? r.nextFloat() * 0.9f + 0.05f : coordinate (r.nextBool() ? 6.0f : 70.0f) + 0.01f;
                const float rh = r.nextInt (4) == 0 ? r.nextFloat() * 0.9f + 0.05f : coordinate (r.nextBool() ? 4.0f : 30.0f) + 0.01f;
                const juce::Rectangle<float> rect (x, y, rw, rh);
                const auto colour = juce::Colour (randomPixel (r).getNativeARGB()).withAlpha (static_cast<juce::uint8> (r.nextInt (256)));
                jg.setColour (colour);
                jg.fillRect (rect);
                ++total;
                const auto onImage = rect.transformedBy (toImage);
                const bool right = onImage.getRight() > static_cast<float> (w), bottom = onImage.getBottom() > static_cast<float> (h);
                pastRight += right ? 1 : 0;
                pastBottom += bottom ? 1 : 0;
                if (rects.fill (pixels, rect, colour))
                {
                    ++directCount;
                    pastRightDirect += right ? 1 : 0;
                    pastBottomDirect += bottom ? 1 : 0;
                }
                else
                {
                    dg.setColour (colour);
                    dg.fillRect (rect);
                }
            }
        }
        EXPECT_EQ (differingPixels (byJuce, direct), 0) << "zoom " << placement.zoom << " shift " << placement.shift.toString();
        EXPECT_GT (directCount, total / 3) << "zoom " << placement.zoom << ": " << directCount << " of " << total << " filled directly";
        if (placement.imageIsPlate)
        {
            EXPECT_GT (pastRightDirect, pastRight / 2) << "zoom " << placement.zoom << ": " << pastRightDirect << " of " << pastRight
                                                       << " reaching past the right edge filled directly";
            EXPECT_GT (pastBottomDirect, pastBottom / 2) << "zoom " << placement.zoom << ": " << pastBottomDirect << " of " << pastBottom
                                                         << " reaching past the bottom edge filled directly";
        }
    }
}
