// The rounded bars of the meters drawn from their kept gradient image: the image holds the
// gradient only where bars drawn with it reached so far and grows up as a bar climbs, so a bar
// whose image grew row by row must show the pixels of one whose image was filled in one go, and
// both the pixels of JUCE's own rounded-rectangle fill with that gradient (exactly in the rows
// between the ends, within a few levels of coverage in the ends, which the bar rounds to 1/256
// of a pixel before rasterising them).

#include "ui/raster/OffThreadGraphics.h"
#include "ui/style/RoundedBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace sorbel;

namespace
{
constexpr int width = 24, height = 160;

// A well with stripes under the bar, so that a pixel left out or blended twice shows.
juce::Image background (juce::Image::PixelFormat format, float scale)
{
    const int pw = static_cast<int> (std::ceil (width * scale)), ph = static_cast<int> (std::ceil (height * scale));
    juce::Image image (format, pw, ph, true, juce::SoftwareImageType());
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (20 + (y % 7) * 9), static_cast<juce::uint8> (30 + (x % 3) * 11), 40));
    return image;
}

juce::Image drawnBy (const std::function<void (juce::Graphics&)>& paint, juce::Image::PixelFormat format, float scale, bool offThread)
{
    auto image = background (format, scale);
    if (offThread)
    {
        sorbel::OffThreadRenderer renderer (image);
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
    }
    else
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
    }
    return image;
}

struct Difference
{
    int pixels = 0, largest = 0;
};

// The pixels that differ inside the rows, and by how much at most.
Difference differ (const juce::Image& a, const juce::Image& b, int fromRow, int toRow)
{
    Difference d;
    for (int y = juce::jmax (0, fromRow); y < juce::jmin (a.getHeight(), toRow); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int most = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                         std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
            if (most > 0)
            {
                ++d.pixels;
                d.largest = juce::jmax (d.largest, most);
            }
        }
    return d;
}

struct Frame
{
    float x, top; // the bar's left edge and its top, in units
};

juce::ColourGradient gradientFor (bool opaque, float top, bool moving)
{
    // A meter's main bar (a gradient fixed to the scale) or its peak column (one that starts at the
    // column's top and so moves with it).
    const float from = moving ? top : 20.0f;
    juce::ColourGradient gradient (juce::Colour (opaque ? 0xff6edba4 : 0xf222b8b0), 0.0f, 150.0f,
                                   juce::Colour (opaque ? 0xffdd3b2a : 0x0a22b8b0), 0.0f, from, false);
    gradient.addColour (0.45, juce::Colour (opaque ? 0xffe0dc55 : 0x6622b8b0));
    return gradient;
}
} // namespace

TEST (RoundedBar, BarsFromAGradientImageThatGrewRowByRowAreThoseOfOneFilledAtOnceAndJuces)
{
    // The bar climbs from low to high and back, its gradient held; it moves sideways once; the
    // twin first draws the bar at its full height, so that its image is filled in one go.
    std::vector<Frame> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back ({ 4.0f, 140.0f - 9.7f * static_cast<float> (i) });
    for (int i = 0; i < 5; ++i)
        frames.push_back ({ 4.0f, 60.0f + 13.3f * static_cast<float> (i) });
    for (int i = 0; i < 6; ++i)
        frames.push_back ({ 5.5f, 100.0f - 15.1f * static_cast<float> (i) });
    frames.push_back ({ 4.0f, 22.0f });

    int framesFromImage = 0;
    for (const bool opaque : { true, false })
        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                SCOPED_TRACE (juce::String (opaque ? "opaque" : "translucent") + " gradient, scale " + juce::String (scale, 2)
                              + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                sorbel::RoundedBar bar, twin;
                const auto draw = [&] (sorbel::RoundedBar& b, Frame f, bool moving, bool offThread)
                {
                    return drawnBy ([&] (juce::Graphics& g)
                                    {
                                        const juce::Rectangle<float> area (f.x, f.top, 9.0f, 150.0f - f.top);
                                        if (offThread)
                                            b.fill (g, area, 1.2f, gradientFor (opaque, f.top, moving));
                                        else
                                        {
                                            g.setGradientFill (gradientFor (opaque, f.top, moving));
                                            g.fillRoundedRectangle (area, 1.2f);
                                        }
                                    },
                                    format, scale, offThread);
                };
                // The ends' rows (and a row more either side): a few levels of coverage apart from JUCE's.
                const auto endRows = [scale] (float units) { return static_cast<int> (std::floor (units * scale)); };
                const int tolerance = scale == std::floor (scale) ? 2 : 8;
                const auto checkAgainstJuce = [&] (const juce::Image& drawn, Frame f, bool moving, size_t index)
                {
                    const auto juce = draw (bar, f, moving, false);
                    const int topEnd = endRows (f.top) - 1, bottomEnd = endRows (150.0f - 1.2f) - 1;
                    const auto middle = differ (drawn, juce, topEnd + endRows (1.2f) + 3, bottomEnd);
                    EXPECT_EQ (middle.pixels, 0) << "between the ends, frame " << index << ", largest " << middle.largest;
                    const auto all = differ (drawn, juce, 0, drawn.getHeight());
                    EXPECT_LE (all.largest, tolerance) << "frame " << index;
                };

                // Held gradient.
                for (const auto& f : { frames.front(), frames.front() })
                    draw (bar, f, false, true);
                for (const Frame f : { Frame { 4.0f, 22.0f }, Frame { 4.0f, 22.0f } })
                    draw (twin, f, false, true);
                for (size_t i = 0; i < frames.size(); ++i)
                {
                    const auto grown = draw (bar, frames[i], false, true);
                    const auto atOnce = draw (twin, frames[i], false, true);
                    const auto d = differ (grown, atOnce, 0, grown.getHeight());
                    EXPECT_EQ (d.pixels, 0) << "frame " << i << ", largest " << d.largest;
                    checkAgainstJuce (grown, frames[i], false, i);
                    ++framesFromImage;
                }

                // A gradient that moves with the bar, each place held for two frames: the second
                // frame draws from an image made for it.
                for (size_t i = 0; i < frames.size(); ++i)
                    for (int twice = 0; twice < 2; ++twice)
                        checkAgainstJuce (draw (bar, frames[i], true, true), frames[i], true, i);
            }
    EXPECT_EQ (framesFromImage, 2 * 4 * 2 * static_cast<int> (frames.size()));
}
