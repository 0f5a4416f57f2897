// The message thread repaints only where the worker's new frame differs from the one before; the
// window must then show, frame after frame, exactly what repainting the whole frame shows. A run
// of real analyser frames (the cached backdrop, the two traces of a moving spectrum with the
// hover peak, a changing readout) is put on a screen image once whole and then only inside each
// frame's damage, painted as paint() does (the frame blitted at the inverse of its scale, under
// the clip the window gives); after every frame the screen is compared with the whole frame
// painted into a fresh screen, every channel of every pixel.

#include "ui/raster/FrameDamage.h"

#include "ui/analyser/AnalyserBackdrop.h"
#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/analyser/AnalyserTraces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::FrameDamage;

constexpr int componentW = 876, componentH = 420; // the analyser at zoom 1.0

// One frame as the worker draws it at `scale`: backdrop, traces, a readout.
class FrameMaker
{
public:
    explicit FrameMaker (float s) : scale (s)
    {
        backdropIn.componentWidth = componentW;
        backdropIn.componentHeight = componentH;
        backdropIn.sampleRate = 48000.0;
        backdropIn.tipLine = { 420, 4, 300, 17 };
        traceIn.plot = sorbel::plotBounds (componentW, componentH);
        traceIn.sampleRate = 48000.0;
        traceIn.fftSize = 8192;
        traceIn.scale = scale;
    }

    void draw (juce::Image& frame, int index)
    {
        std::vector<float> wet (8192), dry (8192), peak (8192);
        juce::Random random (100 + index);
        for (int k = 0; k < 8192; ++k)
        {
            const auto octave = std::log2 (1.0f + static_cast<float> (k) / 100.0f);
            // A floor that breathes, and a tone that walks up the spectrum.
            wet[(size_t) k] = -70.0f + 6.0f * std::sin (0.3f * static_cast<float> (index) + 0.01f * static_cast<float> (k))
                              + 2.0f * random.nextFloat() - 4.0f * octave;
            dry[(size_t) k] = wet[(size_t) k] - 3.0f - random.nextFloat();
            peak[(size_t) k] = wet[(size_t) k] + 6.0f;
        }
        const auto tone = static_cast<size_t> (100 + 37 * index);
        wet[tone] = -12.0f;
        peak[tone] = -6.0f;

        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (! backdrop.copyInto (g, frame, backdropIn))
            backdrop.draw (g, backdropIn);
        painter.draw (frame, scale, traceIn, wet, dry, index % 3 == 0 ? &peak : nullptr);
        g.setColour (juce::Colours::white);
        g.setFont (12.0f);
        g.drawText (juce::String (-20.0 + 0.7 * index, 1) + " dB", 700, 30, 80, 14, juce::Justification::right);
    }

    juce::Image newFrame() const
    {
        return { juce::Image::RGB, (int) std::ceil (componentW * scale), (int) std::ceil (componentH * scale), false };
    }

    const float scale;

private:
    sorbel::AnalyserBackdrop backdrop;
    sorbel::AnalyserBackdrop::Inputs backdropIn;
    sorbel::AnalyserTraces painter;
    sorbel::AnalyserTraces::Inputs traceIn;
};

// The window's image at `windowScale` physical pixels per unit: the frame painted as paint()
// paints it, only inside `clip` (component units).
void paintInto (juce::Image& screen, float windowScale, const juce::Image& frame, float frameScale,
                const juce::RectangleList<int>& clip)
{
    juce::Graphics g (screen);
    g.addTransform (juce::AffineTransform::scale (windowScale));
    if (! g.reduceClipRegion (clip))
        return;
    g.addTransform (juce::AffineTransform::scale (1.0f / frameScale));
    g.drawImageAt (frame, 0, 0);
}

// Pixels of which some channel differs by more than `tolerance` (of 255).
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto far = [tolerance] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v) > tolerance; };
            if (far (p.getRed(), q.getRed()) || far (p.getGreen(), q.getGreen()) || far (p.getBlue(), q.getBlue())
                || far (p.getAlpha(), q.getAlpha()))
                ++count;
        }
    return count;
}

// The worker draws at the window's own scale, so the frame is copied pixel for pixel: exact. A
// frame drawn for another scale (for a moment, while the window moves to another display) is
// resampled, and JUCE's resampler rounds a pixel now and then by one step differently under
// another clip: there one step of 255 is allowed.
struct Case
{
    float frameScale, windowScale;
    int tolerance;
};

class FrameDamageScreen : public ::testing::TestWithParam<Case>
{
};

TEST_P (FrameDamageScreen, RepaintingOnlyTheDamageShowsEveryFrameAsRepaintingItWhole)
{
    const auto [frameScale, windowScale, tolerance] = GetParam();
    FrameMaker maker (frameScale);
    const juce::Rectangle<int> component (0, 0, componentW, componentH);
    const int screenW = (int) std::ceil (componentW * windowScale), screenH = (int) std::ceil (componentH * windowScale);
    juce::Image screen (juce::Image::ARGB, screenW, screenH, true);

    // The worker's two frame images, swapped at each hand-over as the worker swaps them.
    juce::Image shown = maker.newFrame(), drawing = maker.newFrame();
    maker.draw (shown, 0);
    paintInto (screen, windowScale, shown, frameScale, juce::RectangleList<int> (component));

    FrameDamage damage;
    double damagedShare = 0.0;
    constexpr int frames = 24;
    for (int i = 1; i <= frames; ++i)
    {
        maker.draw (drawing, i);
        juce::RectangleList<int> area;
        FrameDamage::addInComponentUnits (area, damage.between (shown, drawing), frameScale);
        std::swap (shown, drawing);
        paintInto (screen, windowScale, shown, frameScale, area);

        juce::Image whole (juce::Image::ARGB, screenW, screenH, true);
        paintInto (whole, windowScale, shown, frameScale, juce::RectangleList<int> (component));
        ASSERT_EQ (differingPixels (screen, whole, tolerance), 0) << "frame " << i;

        area.clipTo (component);
        for (const auto& r : area)
            damagedShare += static_cast<double> (r.getWidth()) * r.getHeight() / (componentW * componentH);
    }
    // The point of it: a moving spectrum changes a part of the frame, not all of it.
    EXPECT_LT (damagedShare / frames, 0.9);
}

INSTANTIATE_TEST_SUITE_P (Scales, FrameDamageScreen,
                          ::testing::Values (Case { 1.0f, 1.0f, 0 }, Case { 2.0f, 2.0f, 0 }, Case { 1.5f, 1.5f, 0 }, Case { 2.0f, 1.0f, 1 }));

TEST (FrameDamage, EqualFramesGiveNothingAndAnyChangedPixelIsCovered)
{
    juce::Image a (juce::Image::RGB, 100, 40, true), b (juce::Image::RGB, 100, 40, true);
    FrameDamage damage;
    EXPECT_TRUE (damage.between (a, b).isEmpty());

    // Each corner and a pixel in the middle of a strip, alone.
    for (const auto p : { juce::Point<int> (0, 0), juce::Point<int> (99, 39), juce::Point<int> (31, 20), juce::Point<int> (32, 20),
                          juce::Point<int> (70, 7) })
    {
        b.setPixelAt (p.x, p.y, juce::Colours::red);
        const auto& area = damage.between (a, b);
        EXPECT_TRUE (area.containsPoint (p)) << p.toString();
        EXPECT_LE (area.getBounds().getWidth(), FrameDamage::stripWidth) << p.toString();
        b.setPixelAt (p.x, p.y, juce::Colours::black);
    }

    // A frame of another size or without a predecessor is damaged whole.
    const juce::Image other (juce::Image::RGB, 80, 40, true);
    EXPECT_EQ (damage.between (other, b).getBounds(), b.getBounds());
    EXPECT_EQ (damage.between ({}, b).getBounds(), b.getBounds());
}
} // namespace

namespace
{
// The merging as written out plainly: always the two rectangles whose bounding box adds the least
// area (the first such pair in order), the last moved into the freed place.
std::vector<juce::Rectangle<int>> mergedPlainly (std::vector<juce::Rectangle<int>> rects, int maxRects)
{
    const auto size = [] (const juce::Rectangle<int>& r) { return static_cast<long long> (r.getWidth()) * r.getHeight(); };
    while (static_cast<int> (rects.size()) > std::max (1, maxRects))
    {
        size_t bestA = 0, bestB = 1;
        auto best = std::numeric_limits<long long>::max();
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (const auto cost = size (rects[i].getUnion (rects[j])) - size (rects[i]) - size (rects[j]); cost < best)
                {
                    best = cost;
                    bestA = i;
                    bestB = j;
                }
        rects[bestA] = rects[bestA].getUnion (rects[bestB]);
        rects[bestB] = rects.back();
        rects.pop_back();
    }
    return rects;
}
} // namespace

// Strips of a frame's damage (side by side, rows of any span, some alike so that ties occur) and
// scattered rectangles, up to the most a frame of zoom 2.0 gives and beyond: merged down to the
// same rectangles as the plain merging gives.
TEST (FrameDamage, MergingKeepsTheCheapestPairFirstAsThePlainMergingDoes)
{
    juce::Random random (11);
    for (const int count : { 7, 12, 28, 55, 64, 65, 100, 128 })
        for (int round = 0; round < 6; ++round)
        {
            std::vector<juce::Rectangle<int>> rects;
            juce::RectangleList<int> list;
            for (int k = 0; k < count; ++k)
            {
                const bool strip = round % 2 == 0;
                const int y = random.nextInt (strip ? 8 : 400), h = 1 + random.nextInt (strip ? 3 : 300);
                const juce::Rectangle<int> r = strip ? juce::Rectangle<int> (k * 32, 10 * y, 32, 10 * h)
                                                     : juce::Rectangle<int> (random.nextInt (1700), y, 1 + random.nextInt (200), h);
                rects.push_back (r);
                list.addWithoutMerging (r);
            }
            FrameDamage::simplify (list, FrameDamage::rectanglesPerRepaint);
            const auto expected = mergedPlainly (rects, FrameDamage::rectanglesPerRepaint);
            ASSERT_EQ (list.getNumRectangles(), static_cast<int> (expected.size())) << count;
            for (int i = 0; i < list.getNumRectangles(); ++i)
                EXPECT_EQ (list.getRectangle (i), expected[static_cast<size_t> (i)]) << count << " round " << round << " #" << i;
        }
}

namespace
{
// The damage written plainly: each strip from the first to the last row where any of its pixels
// differs, compared pixel by pixel, merged as the finder merges.
juce::RectangleList<int> plainDamage (const juce::Image& a, const juce::Image& b)
{
    juce::RectangleList<int> list;
    const int w = a.getWidth(), h = a.getHeight();
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    const auto differs = [&] (int x, int y) {
        for (int c = 0; c < pa.pixelStride; ++c)
            if (pa.getPixelPointer (x, y)[c] != pb.getPixelPointer (x, y)[c])
                return true;
        return false;
    };
    for (int x0 = 0; x0 < w; x0 += FrameDamage::stripWidth)
    {
        const int x1 = std::min (w, x0 + FrameDamage::stripWidth);
        int first = h, last = -1;
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x)
                if (differs (x, y))
                {
                    first = std::min (first, y);
                    last = y;
                }
        if (last >= first)
            list.addWithoutMerging ({ x0, first, x1 - x0, last + 1 - first });
    }
    FrameDamage::simplify (list, FrameDamage::rectanglesPerRepaint);
    return list;
}
} // namespace

// Changes of every shape (single pixels, a pixel's one channel, a band that wanders over many
// strips, whole rows, runs into the last partial strip, several bands in one strip, rows changed
// back between two changes) in frames with and without alpha and widths that do and do not end
// on a strip: the damage is the plain pixel-by-pixel one, rectangle for rectangle.
TEST (FrameDamage, DamageIsThePlainPixelByPixelComparison)
{
    juce::Random random (23);
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const int width : { 100, 96, 876, 31 })
            for (int round = 0; round < 12; ++round)
            {
                const int height = 20 + random.nextInt (60);
                juce::Image a (format, width, height, false), b (format, width, height, false);
                {
                    juce::Image::BitmapData pa (a, juce::Image::BitmapData::writeOnly);
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width * pa.pixelStride; ++x)
                            pa.getLinePointer (y)[x] = static_cast<juce::uint8> (random.nextInt (256));
                }
                b = a.createCopy();
                juce::Image::BitmapData pb (b, juce::Image::BitmapData::readWrite);
                const auto touch = [&] (int x, int y) { ++pb.getPixelPointer (x, y)[random.nextInt (pb.pixelStride)]; };
                switch (round % 6)
                {
                    case 0: break; // equal frames
                    case 1:
                        for (int i = 0; i < 1 + random.nextInt (6); ++i)
                            touch (random.nextInt (width), random.nextInt (height));
                        break;
                    case 2: // a band that wanders from column to column
                        for (int x = 0, y = random.nextInt (height); x < width; ++x, y = std::clamp (y + random.nextInt (5) - 2, 0, height - 1))
                            if (random.nextInt (3) != 0)
                                touch (x, y);
                        break;
                    case 3: // whole rows
                        for (int x = 0; x < width; ++x)
                            touch (x, height / 3);
                        touch (width - 1, height - 1);
                        break;
                    case 4: // the last strip alone, and the first
                        touch (width - 1, 1 + random.nextInt (height - 1));
                        touch (std::max (0, width - 5), random.nextInt (height));
                        touch (0, height - 1);
                        break;
                    default: // two bands in one strip with equal rows between, a gap of a strip
                        touch (std::min (width - 1, 40), 2);
                        touch (std::min (width - 1, 41), height - 3);
                        touch (std::min (width - 1, 3), height / 2);
                        break;
                }
                FrameDamage damage;
                const auto& found = damage.between (a, b);
                const auto expected = plainDamage (a, b);
                ASSERT_EQ (found.getNumRectangles(), expected.getNumRectangles()) << width << " round " << round;
                for (int i = 0; i < found.getNumRectangles(); ++i)
                    EXPECT_EQ (found.getRectangle (i), expected.getRectangle (i)) << width << " round " << round << " #" << i;
            }
}
