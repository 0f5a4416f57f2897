#include "ui/raster/OffThreadGraphics.h"
#include "ui/raster/WindowRenderer.h"

#include "support/GaugePictures.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace sorbel;

namespace
{
using sorbel::test::differingPixels;

// Noise in the given format; an ARGB image (premultiplied) mixes opaque runs, clear runs and
// translucent pixels a few pixels long, as a bar's gradient image and a gauge's picture have them,
// so that a pixel taken from a neighbour, blended where it should be replaced or left out shows.
juce::Image noiseImage (juce::Image::PixelFormat format, int w, int h, unsigned seed)
{
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> byte (0, 255), kind (0, 2), run (1, 9);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;)
        {
            const auto k = format == juce::Image::ARGB ? kind (generator) : 0;
            for (int end = juce::jmin (w, x + run (generator)); x < end; ++x)
            {
                const auto a = static_cast<juce::uint8> (k == 0 ? 255 : k == 1 ? 0 : byte (generator));
                const auto channel = [&] { return static_cast<juce::uint8> (byte (generator) * a / 255); };
                const auto r = channel(), g = channel(), b = channel();
                image.setPixelAt (x, y, juce::Colour (juce::PixelARGB (a, r, g, b)));
            }
        }
    return image;
}

struct Formats
{
    juce::Image::PixelFormat target, source;
};

const Formats formats[] = {
    { juce::Image::ARGB, juce::Image::RGB },  // a bar's opaque gradient onto a gauge's picture
    { juce::Image::ARGB, juce::Image::ARGB }, // a translucent gradient
    { juce::Image::RGB, juce::Image::RGB },
    { juce::Image::RGB, juce::Image::ARGB },
};

// The bar's area in the target's pixels: inside both images, across the source's right edge,
// reaching past the target on the left and the top, the whole target, and narrow columns whose
// widths fall around the vector rows' group sizes.
const juce::Rectangle<int> areas[] = {
    { 3, 2, 50, 40 },  { 40, 10, 40, 30 }, { -4, -3, 30, 70 }, { 0, 0, 90, 60 },  { 7, 1, 1, 50 },
    { 8, 4, 5, 44 },   { 9, 3, 6, 45 },    { 11, 0, 10, 60 },  { 12, 5, 17, 40 }, { 13, 6, 19, 41 },
    { 14, 2, 22, 47 }, { 15, 1, 33, 52 },
};

// The clip a gauge's frame leaves: the picture's dirty part less a few rectangles (in the
// Graphics' units, so at 1.5 their edges are rounded as JUCE rounds them), and a path at times.
template <typename Renderer>
void clipAsAFrame (Renderer& renderer, juce::Rectangle<int> area, float scale, bool pathClip)
{
    renderer.clipToRectangle (area);
    renderer.excludeClipRectangle ({ 70, 0, 20, 8 });
    renderer.addTransform (juce::AffineTransform::scale (scale));
    renderer.excludeClipRectangle ({ 9, 7, 4, 5 });
    renderer.excludeClipRectangle ({ 4, 20, 30, 1 });
    renderer.excludeClipRectangle ({ 20, 0, 1, 40 });
    if (pathClip)
    {
        juce::Path oval;
        oval.addEllipse (2.0f, 3.0f, 50.0f, 33.0f);
        renderer.clipToPath (oval, {});
    }
}

class OffThreadImageCopy : public ::testing::Test
{
};

// An image drawn pixel for pixel into whole pixels of the target (a bar's kept gradient) gives,
// byte for byte, what JUCE's renderer gives for the image drawn at the target's origin inside the
// same clip, on every row kind, for every pair of formats, through clips of rectangles (the
// rows) and of a path (JUCE's fill).
TEST_F (OffThreadImageCopy, device_image_draw_gives_juces_pixels)
{
    int checked = 0;
    for (const int vectors : { 32, 16, 0 })
        for (const auto& f : formats)
            for (const float scale : { 1.0f, 1.5f, 2.0f })
                for (const bool pathClip : { false, true })
                    for (const auto& area : areas)
                    {
                        const auto seed = static_cast<unsigned> (area.getX() * 131 + area.getWidth());
                        const auto background = noiseImage (f.target, 90, 60, seed);
                        const auto source = noiseImage (f.source, 64, 48, seed + 7);

                        auto ours = background.createCopy();
                        {
                            sorbel::OffThreadRenderer renderer (ours);
                            renderer.setWidestVectors (vectors);
                            clipAsAFrame (renderer, area, scale, pathClip);
                            renderer.drawDeviceImageIn (source, area);
                        }
                        auto juces = background.createCopy();
                        {
                            juce::LowLevelGraphicsSoftwareRenderer renderer (juces);
                            clipAsAFrame (renderer, area, scale, pathClip);
                            juce::Graphics g (renderer);
                            // Back to the target's pixels: the renderer blits at the origin.
                            g.drawImageTransformed (source, juce::AffineTransform::scale (1.0f / scale));
                        }
                        ASSERT_EQ (differingPixels (ours, juces), 0)
                            << "vectors " << vectors << " formats " << f.target << "/" << f.source << " scale " << scale << " path "
                            << pathClip << " area " << area.toString();
                        ASSERT_GT (differingPixels (juces, background), 0) << area.toString();
                        ++checked;
                    }
    EXPECT_EQ (checked, 3 * 4 * 3 * 2 * 12);
}
} // namespace

namespace
{
struct MovedDraws
{
    int blits = 0, changed = 0;
};

// A layer moved onto a copy of `background` through the worker renderer (its blit, over the
// layer's `reach` when one is given; where the blit declines it must have drawn nothing, and JUCE
// draws instead) and through JUCE's software renderer, in the same frame clip and opacity: the
// pixels must be the same byte for byte. Counts the blits and the draws that changed a pixel.
void expectMovedDrawIsJuces (const juce::Image& background, const juce::Image& layer, const juce::AffineTransform& placement,
                             juce::Rectangle<int> area, float scale, bool pathClip, float opacity,
                             std::optional<juce::Rectangle<int>> reach, MovedDraws& count)
{
    auto ours = background.createCopy();
    {
        sorbel::OffThreadRenderer renderer (ours);
        clipAsAFrame (renderer, area, scale, pathClip);
        renderer.setOpacity (opacity);
        const auto before = ours.createCopy();
        if (reach ? renderer.drawImageMoved (layer, placement, *reach) : renderer.drawImageMoved (layer, placement))
            ++count.blits;
        else
        {
            ASSERT_EQ (differingPixels (ours, before), 0) << "drew, then declined";
            juce::Graphics g (renderer);
            g.drawImageTransformed (layer, placement);
        }
    }
    auto juces = background.createCopy();
    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (juces);
        clipAsAFrame (renderer, area, scale, pathClip);
        renderer.setOpacity (opacity);
        juce::Graphics g (renderer);
        g.drawImageTransformed (layer, placement);
    }
    ASSERT_EQ (differingPixels (ours, juces), 0);
    count.changed += differingPixels (juces, background) > 0 ? 1 : 0;
}
} // namespace

// A layer that is mostly empty (the goniometer's scatter: clear runs, opaque and translucent
// pixels among them) moved by whole pixels onto a picture, through clips of rectangles and of a
// path, at whole and fractional scales, at full opacity and below: the blit that passes over the
// layer's empty pixels gives JUCE's pixels byte for byte, and where the move is no blit it draws
// nothing and says so (the caller then draws through JUCE).
TEST_F (OffThreadImageCopy, moved_image_draw_gives_juces_pixels)
{
    MovedDraws draws;
    for (const float scale : { 1.0f, 1.5f, 2.0f })
        for (const bool pathClip : { false, true })
            for (const float opacity : { 1.0f, 0.6f })
                for (const auto& area : areas)
                {
                    const auto seed = static_cast<unsigned> (area.getY() * 71 + area.getWidth());
                    const auto background = noiseImage (juce::Image::ARGB, 90, 60, seed);
                    const auto layer = noiseImage (juce::Image::ARGB, 40, 30, seed + 3);
                    const auto placement
                        = juce::AffineTransform::translation (static_cast<float> (area.getX()), static_cast<float> (area.getY())).scaled (1.0f / scale);
                    SCOPED_TRACE (testing::Message() << "scale " << scale << " path " << pathClip << " opacity " << opacity << " area "
                                                     << area.toString());
                    expectMovedDrawIsJuces (background, layer, placement, area, scale, pathClip, opacity, std::nullopt, draws);
                    if (HasFatalFailure())
                        return;
                }
    EXPECT_GT (draws.blits, 48);
    EXPECT_GT (draws.changed, 48);
}

// The same layer clear outside a part of it (the goniometer's scatter: only the pixels its strokes
// reached hold ink), drawn with that part named as its reach: only the reach is visited and the
// pixels are JUCE's for the whole layer, byte for byte, for reaches inside the layer, along each
// of its edges, past it, of one pixel and of none.
TEST_F (OffThreadImageCopy, moved_image_draw_within_its_reach_gives_juces_pixels)
{
    const juce::Rectangle<int> reaches[] = { { 5, 4, 20, 13 }, { 0, 0, 40, 30 }, { 0, 7, 9, 23 }, { 31, 0, 9, 11 },
                                             { 12, 29, 17, 1 }, { 33, 20, 20, 20 }, { -6, -2, 10, 9 }, { 17, 11, 1, 1 },
                                             { 8, 8, 0, 5 } };
    MovedDraws draws;
    for (const float scale : { 1.0f, 1.5f, 2.0f })
        for (const bool pathClip : { false, true })
            for (const float opacity : { 1.0f, 0.6f })
                for (const auto& reach : reaches)
                {
                    const juce::Rectangle<int> area (3, 2, 80, 55);
                    const auto seed = static_cast<unsigned> (reach.getX() * 31 + reach.getY() * 7 + reach.getWidth());
                    const auto background = noiseImage (juce::Image::ARGB, 90, 60, seed);
                    auto layer = noiseImage (juce::Image::ARGB, 40, 30, seed + 5);
                    for (int y = 0; y < layer.getHeight(); ++y)
                        for (int x = 0; x < layer.getWidth(); ++x)
                            if (! reach.contains (x, y))
                                layer.setPixelAt (x, y, juce::Colours::transparentBlack);
                    const auto placement = juce::AffineTransform::translation (7.0f, 5.0f).scaled (1.0f / scale);
                    SCOPED_TRACE (testing::Message() << "scale " << scale << " path " << pathClip << " opacity " << opacity << " reach "
                                                     << reach.toString());
                    expectMovedDrawIsJuces (background, layer, placement, area, scale, pathClip, opacity, reach, draws);
                    if (HasFatalFailure())
                        return;
                }
    EXPECT_GT (draws.blits, 24);
    EXPECT_GT (draws.changed, 24);
}

// Pixels kept and put back: a copy of a region written back over whatever was drawn since gives
// the region's bytes as they were and leaves every other pixel as it is; the comparison around a
// hole sees a change of one pixel outside the hole and none inside it; a region the clip does not
// hold whole, or that leaves the image, is neither copied nor written.
TEST_F (OffThreadImageCopy, kept_pixels_come_back_as_they_were)
{
    const juce::Rectangle<int> regions[] = { { 0, 0, 90, 60 }, { 5, 3, 40, 30 }, { 89, 59, 1, 1 }, { 10, 20, 1, 40 } };
    for (const auto& region : regions)
    {
        SCOPED_TRACE (region.toString().toStdString());
        auto image = noiseImage (juce::Image::ARGB, 90, 60, 3);
        const auto before = image.createCopy();
        OffThreadRenderer renderer (image);
        juce::Image copy;
        ASSERT_TRUE (renderer.copyDevicePixels (region, copy));
        EXPECT_EQ (copy.getBounds(), region.withZeroOrigin());

        const auto hole = region.reduced (region.getWidth() / 4, region.getHeight() / 4);
        EXPECT_TRUE (renderer.devicePixelsEqualAround (copy, region, hole));
        auto other = noiseImage (juce::Image::ARGB, 90, 60, 4);
        {
            juce::Graphics g (image);
            g.drawImageAt (other, 0, 0);
        }
        EXPECT_EQ (renderer.devicePixelsEqualAround (copy, region, hole), hole == region); // a hole of all of it hides any change
        if (hole != region)
        {
            // Only the hole changed: equal around it.
            image = before.createCopy();
            OffThreadRenderer again (image);
            juce::Image::BitmapData (image, juce::Image::BitmapData::readWrite).setPixelColour (hole.getX(), hole.getY(), juce::Colours::red);
            EXPECT_TRUE (again.devicePixelsEqualAround (copy, region, hole));
            juce::Image::BitmapData (image, juce::Image::BitmapData::readWrite)
                .setPixelColour (region.getX(), region.getBottom() - 1, juce::Colours::red);
            EXPECT_FALSE (again.devicePixelsEqualAround (copy, region, hole));
        }

        image = other.createCopy();
        OffThreadRenderer writer (image);
        ASSERT_TRUE (writer.putDevicePixels (copy, region));
        EXPECT_EQ (differingPixels (image.getClippedImage (region), before.getClippedImage (region)), 0);
        int changedOutside = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 90; ++x)
                if (! region.contains (x, y) && image.getPixelAt (x, y) != other.getPixelAt (x, y))
                    ++changedOutside;
        EXPECT_EQ (changedOutside, 0);
    }

    // Not held by the clip, or past the image: refused.
    auto image = noiseImage (juce::Image::ARGB, 90, 60, 5);
    OffThreadRenderer renderer (image);
    juce::Image copy;
    EXPECT_FALSE (renderer.copyDevicePixels ({ 80, 50, 20, 20 }, copy));
    renderer.excludeClipRectangle ({ 30, 30, 2, 2 });
    EXPECT_FALSE (renderer.copyDevicePixels ({ 20, 20, 20, 20 }, copy));
    EXPECT_TRUE (renderer.copyDevicePixels ({ 0, 0, 20, 20 }, copy));
    EXPECT_FALSE (renderer.putDevicePixels (copy, { 25, 25, 20, 20 }));
}
