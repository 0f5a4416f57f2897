#include "ui/raster/ImageStretch.h"
#include "ui/raster/OffThreadGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace sorbel;

namespace
{
// Premultiplied noise (every neighbour differs, so a sample taken one step off or weighted
// differently shows), opaque or with alpha anywhere in 0..255.
juce::Image noiseImage (int w, int h, bool opaque, unsigned seed)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> byte (0, 255);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = static_cast<juce::uint8> (opaque ? 255 : byte (generator));
            const auto channel = [&] { return static_cast<juce::uint8> (byte (generator) * a / 255); };
            const auto r = channel(), g = channel(), b = channel();
            reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y))[x].setARGB (a, r, g, b);
        }
    return image;
}

// The same noise kept only in a band of each row that wanders and changes width (every fourth
// row and the outer columns left fully transparent), as the position panel's trail image is.
juce::Image bandedImage (int w, int h, unsigned seed)
{
    auto image = noiseImage (w, h, false, seed);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        const int centre = w / 2 + static_cast<int> (0.3 * w * std::sin (0.05 * y)), half = y % 4 == 0 ? -1 : 1 + (y * 7) % 9;
        for (int x = 0; x < w; ++x)
            if (x < centre - half || x > centre + half)
                reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y))[x].setARGB (0, 0, 0, 0);
    }
    return image;
}

struct Case
{
    int sourceWidth, sourceHeight;
    bool opaque, banded;
    juce::Rectangle<float> target; // in the Graphics' units
    float scale;                   // Graphics units to pixels
    float opacity;                 // the current colour's alpha, which the library applies to images
    juce::Graphics::ResamplingQuality quality;
    juce::Rectangle<int> clip; // empty: none
};

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* la = pa.getLinePointer (y);
        const auto* lb = pb.getLinePointer (y);
        for (int i = 0; i < a.getWidth() * 4; ++i)
            largest = std::max (largest, std::abs (static_cast<int> (la[i]) - static_cast<int> (lb[i])));
    }
    return largest;
}
} // namespace

// The row-wise scaled fill gives the library's own pixels: shrunk and enlarged (the image view's
// width map and trail, at zoom 1 and 2), at fractional places whose edges are partly covered, at
// partial opacity, under a clip that cuts through it, for opaque and translucent sources. The
// library's drawImage through its own renderer is the reference.
TEST (ImageStretch, DrawsTheLibrarysScaledImagePixels)
{
    const Case cases[] = {
        { 640, 288, true, false, { 400.67f, 40.0f, 370.67f, 272.0f }, 1.0f, 235.0f / 255.0f, juce::Graphics::highResamplingQuality, {} },
        { 640, 288, true, false, { 400.67f, 40.0f, 370.67f, 272.0f }, 2.0f, 235.0f / 255.0f, juce::Graphics::highResamplingQuality, {} },
        { 160, 288, false, false, { 12.0f, 40.0f, 370.67f, 272.0f }, 1.0f, 0.22f, juce::Graphics::mediumResamplingQuality, {} },
        { 160, 288, false, false, { 12.0f, 40.0f, 370.67f, 272.0f }, 2.0f, 0.22f, juce::Graphics::mediumResamplingQuality, {} },
        { 160, 288, false, true, { 12.0f, 40.0f, 370.67f, 272.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, {} },
        { 160, 288, false, true, { 12.0f, 40.0f, 370.67f, 272.0f }, 2.0f, 1.0f, juce::Graphics::mediumResamplingQuality, {} },
        { 640, 288, false, true, { 400.67f, 40.0f, 370.67f, 272.0f }, 1.0f, 0.6f, juce::Graphics::highResamplingQuality, {} },
        { 640, 288, false, false, { 3.3f, 7.6f, 203.1f, 99.9f }, 1.5f, 1.0f, juce::Graphics::highResamplingQuality, { 50, 20, 180, 90 } },
        { 37, 23, true, false, { 10.25f, 5.5f, 301.0f, 207.3f }, 1.0f, 1.0f, juce::Graphics::highResamplingQuality, { 0, 0, 200, 400 } },
    };
    for (const auto& c : cases)
    {
        const auto seed = static_cast<unsigned> (c.sourceWidth * 7 + c.sourceHeight);
        const auto source = c.banded ? bandedImage (c.sourceWidth, c.sourceHeight, seed) : noiseImage (c.sourceWidth, c.sourceHeight, c.opaque, seed);
        const int w = static_cast<int> (800 * c.scale), h = static_cast<int> (330 * c.scale);
        juce::Image reference (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        juce::Image drawn (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        const auto background = noiseImage (w, h, true, 99);
        const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                   .getTransformToFit (source.getBounds().toFloat(), c.target);
        const auto prepare = [&] (juce::Graphics& g) {
            g.drawImageAt (background, 0, 0);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            if (! c.clip.isEmpty())
                g.reduceClipRegion (c.clip);
            g.setImageResamplingQuality (c.quality);
            g.setColour (juce::Colours::red.withAlpha (c.opacity));
        };
        {
            juce::Graphics g (reference);
            prepare (g);
            g.drawImage (source, c.target);
        }
        {
            sorbel::OffThreadRenderer renderer (drawn);
            juce::Graphics g (renderer);
            prepare (g);
            EXPECT_TRUE (renderer.drawImageScaled (source, placement)); // the row-wise path, not the library's
        }
        SCOPED_TRACE ("source " + std::to_string (c.sourceWidth) + "x" + std::to_string (c.sourceHeight) + " scale "
                      + std::to_string (c.scale) + " target x " + std::to_string (c.target.getX()));
        EXPECT_EQ (largestDifference (reference, drawn), 0);
    }
}

// Where the row-wise path does not apply (the library's renderer, a rotation) the library draws.
TEST (ImageStretch, FallsBackToTheLibraryElsewhere)
{
    const auto source = noiseImage (64, 32, true, 5);
    juce::Image reference (juce::Image::ARGB, 200, 120, true, juce::SoftwareImageType());
    juce::Image drawn (juce::Image::ARGB, 200, 120, true, juce::SoftwareImageType());
    {
        juce::Graphics g (reference);
        g.drawImage (source, { 10.5f, 10.0f, 150.0f, 80.0f });
    }
    {
        juce::Graphics g (drawn);
        sorbel::drawImageStretched (g, source, { 10.5f, 10.0f, 150.0f, 80.0f });
    }
    EXPECT_EQ (largestDifference (reference, drawn), 0);

    juce::Image rotated (juce::Image::ARGB, 200, 120, true, juce::SoftwareImageType());
    sorbel::OffThreadRenderer renderer (rotated);
    EXPECT_FALSE (renderer.drawImageScaled (source, juce::AffineTransform::rotation (0.3f).scaled (2.0f)));
}

// An image placed at whole logical pixels (the view's cached glows) under a Graphics that scales
// by 2 is scaled too, with the library's pixels.
TEST (ImageStretch, AnImagePlacedAtWholePixelsIsScaledWithTheLibrarysPixels)
{
    const auto glow = noiseImage (70, 45, false, 11);
    juce::Image reference (juce::Image::ARGB, 300, 200, false, juce::SoftwareImageType());
    juce::Image drawn (juce::Image::ARGB, 300, 200, false, juce::SoftwareImageType());
    const auto background = noiseImage (300, 200, true, 12);
    {
        juce::Graphics g (reference);
        g.drawImageAt (background, 0, 0);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.drawImageAt (glow, 13, 7);
    }
    {
        sorbel::OffThreadRenderer renderer (drawn);
        juce::Graphics g (renderer);
        g.drawImageAt (background, 0, 0);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        sorbel::drawImageWithTransform (g, glow, juce::AffineTransform::translation (13.0f, 7.0f));

        juce::Image scratch (juce::Image::ARGB, 300, 200, true, juce::SoftwareImageType());
        sorbel::OffThreadRenderer scratchRenderer (scratch);
        juce::Graphics scaled (scratchRenderer);
        scaled.addTransform (juce::AffineTransform::scale (2.0f));
        EXPECT_TRUE (scratchRenderer.drawImageScaled (glow, juce::AffineTransform::translation (13.0f, 7.0f)));
    }
    EXPECT_EQ (largestDifference (reference, drawn), 0);
}

// A clip with holes (a partial redraw around something drawn over the image) splits the rows into
// several spans that change from row to row and within a row: each span takes its own columns and
// its own blended source rows, and the pixels stay the library's. Enlarged and shrunk, opaque at
// the width map's 235/255 and translucent at the trail's 0.22.
TEST (ImageStretch, ClipsWithHolesKeepTheLibrarysPixels)
{
    struct HoleCase
    {
        int sourceWidth, sourceHeight;
        bool opaque;
        float scale, opacity;
    };
    const HoleCase cases[] = { { 640, 288, true, 2.0f, 235.0f / 255.0f }, { 640, 288, true, 1.0f, 235.0f / 255.0f },
                               { 160, 288, false, 2.0f, 0.22f }, { 160, 288, false, 1.0f, 0.22f } };
    for (const auto& c : cases)
    {
        const auto source = noiseImage (c.sourceWidth, c.sourceHeight, c.opaque, 31);
        const int w = static_cast<int> (420 * c.scale), h = static_cast<int> (300 * c.scale);
        juce::Image reference (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        juce::Image drawn (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        const auto background = noiseImage (w, h, true, 77);
        const juce::Rectangle<float> target (20.67f, 9.5f, 370.67f, 272.0f);
        const auto prepare = [&] (juce::Graphics& g) {
            g.drawImageAt (background, 0, 0);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            g.excludeClipRegion ({ 100, 40, 60, 50 });
            g.excludeClipRegion ({ 130, 70, 90, 120 }); // overlaps the first: rows with one, two and three spans
            g.excludeClipRegion ({ 300, 0, 15, 300 });
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setColour (juce::Colours::black.withAlpha (c.opacity));
        };
        {
            juce::Graphics g (reference);
            prepare (g);
            g.drawImage (source, target);
        }
        {
            sorbel::OffThreadRenderer renderer (drawn);
            juce::Graphics g (renderer);
            prepare (g);
            EXPECT_TRUE (renderer.drawImageScaled (
                source, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit).getTransformToFit (source.getBounds().toFloat(), target)));
        }
        SCOPED_TRACE ("source " + std::to_string (c.sourceWidth) + " scale " + std::to_string (c.scale));
        EXPECT_EQ (largestDifference (reference, drawn), 0);
    }
}

// One thread draws the same placement in the same clip again (a view's plot, frame after frame),
// then in another clip, at another place, at another scale and for an image of another size at
// the same placement: every picture keeps the library's pixels, so a clip cut to the image's
// outline is used again only for what it was made for.
TEST (ImageStretch, RepeatedPlacementsInChangingClipsKeepTheLibrarysPixels)
{
    struct Draw
    {
        int sourceWidth;
        juce::AffineTransform placement;
        juce::Rectangle<int> clip; // in the Graphics' units
    };
    const auto fit = [] (int sourceWidth, juce::Rectangle<float> target) {
        return juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
            .getTransformToFit (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (sourceWidth), 288.0f), target);
    };
    const juce::Rectangle<float> plot (20.67f, 9.5f, 370.67f, 272.0f);
    const auto halved = juce::AffineTransform::scale (0.5f, 0.75f).translated (20.67f, 9.5f);
    const Draw draws[] = {
        { 640, fit (640, plot), { 0, 0, 420, 300 } },
        { 640, fit (640, plot), { 0, 0, 420, 300 } },                         // the same again
        { 640, fit (640, plot), { 0, 0, 200, 300 } },                         // a partial picture's clip
        { 640, fit (640, plot), { 0, 0, 420, 300 } },                         // back
        { 640, fit (640, plot.translated (0.25f, 0.0f)), { 0, 0, 420, 300 } }, // moved by a fraction
        { 640, fit (640, plot.withHeight (271.0f)), { 0, 0, 420, 300 } },     // another scale
        { 640, halved, { 0, 0, 420, 300 } },
        { 320, halved, { 0, 0, 420, 300 } },                                  // a smaller image at the same placement
        { 640, fit (640, plot), { 0, 0, 420, 300 } },
    };
    int index = 0;
    for (const auto& d : draws)
    {
        const auto source = noiseImage (d.sourceWidth, 288, true, static_cast<unsigned> (40 + index));
        juce::Image reference (juce::Image::ARGB, 420, 300, false, juce::SoftwareImageType());
        juce::Image drawn (juce::Image::ARGB, 420, 300, false, juce::SoftwareImageType());
        const auto background = noiseImage (420, 300, true, 78);
        const auto prepare = [&] (juce::Graphics& g) {
            g.drawImageAt (background, 0, 0);
            g.reduceClipRegion (d.clip);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setColour (juce::Colours::black.withAlpha (235.0f / 255.0f));
        };
        {
            juce::Graphics g (reference);
            prepare (g);
            g.drawImageTransformed (source, d.placement);
        }
        {
            sorbel::OffThreadRenderer renderer (drawn);
            juce::Graphics g (renderer);
            prepare (g);
            EXPECT_TRUE (renderer.drawImageScaled (source, d.placement)); // the row-wise path, not the library's
        }
        SCOPED_TRACE ("draw " + std::to_string (index));
        EXPECT_EQ (largestDifference (reference, drawn), 0);
        ++index;
    }
}
