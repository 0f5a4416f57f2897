#include "ui/style/ThemeColours.h"
#include "ui/views/ImageAnalysis.h"
#include "ui/views/ScatterLayer.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace sorbel;

namespace
{
using Trail = std::deque<ImageAnalysis::GoniometerFrame>;

// The goniometer's scatter as it was drawn through the graphics library: every segment its own
// stroked path, every dot its own rectangle, all under the circle's clip. The reference the layer
// is held to.
void drawTrailThroughPaths (juce::Graphics& g, const Trail& trail, juce::Point<float> centre, float r, float zoom, bool longPersist,
                            bool dots, juce::Colour ink)
{
    const float cx = centre.x, cy = centre.y;
    const float s = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const float G = r * zoom;
    const juce::Graphics::ScopedSaveState save (g);
    juce::Path circle;
    circle.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.reduceClipRegion (circle);

    const float beta = longPersist ? 0.82f : 0.7f;
    const auto n = trail.size();
    for (size_t j = 0; j < n; ++j)
    {
        const float alpha = std::min (0.92f * std::pow (beta, static_cast<float> (n - 1 - j)), 1.0f);
        if (alpha < 0.025f)
            continue;
        g.setColour (ink.withAlpha (alpha));
        const auto& frame = trail[j];
        const auto V = static_cast<int> (frame.size());
        const auto at = [&] (int i) {
            const auto& p = frame[static_cast<size_t> (std::clamp (i, 0, V - 1))];
            return juce::Point<float> (cx + G * p.side, cy - G * p.mid);
        };
        if (dots)
        {
            const auto snap = [s] (float v) { return (static_cast<float> (juce::roundToInt (v * s)) - 1.0f) / s; };
            for (int i = 0; i < V; ++i)
            {
                const auto p = at (i);
                g.fillRect (snap (p.x), snap (p.y), 2.0f / s, 2.0f / s);
            }
            continue;
        }
        if (V < 2)
            continue;
        const int k = std::max (1, V / 110);
        for (int i = 0; i + k < V; i += k)
        {
            const auto p0 = at (i - k), p1 = at (i), p2 = at (i + k), p3 = at (i + 2 * k);
            juce::Path segment;
            segment.startNewSubPath (p1);
            segment.cubicTo (p1 + (p2 - p0) / 6.0f, p2 - (p3 - p1) / 6.0f, p2);
            const float width = std::clamp (1.9f / (7.0f * p1.getDistanceFrom (p2) / std::max (G, 1.0f) + 1.0f), 0.75f, 1.9f) / s;
            g.strokePath (segment, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}

// Programme-like stereo: a few partials, partly correlated, with noise; its loudness moves.
void fillSnapshot (ImageAnalysis& a, int index)
{
    std::mt19937 generator (static_cast<unsigned> (1234 + index));
    std::normal_distribution<float> noise (0.0f, 0.04f);
    const float gain = 0.35f + 0.25f * std::sin (0.7f * static_cast<float> (index));
    for (size_t n = 0; n < a.snapshotLeft.size(); ++n)
    {
        const float t = static_cast<float> (n + static_cast<size_t> (index) * 1024u) / 48000.0f;
        const float m = std::sin (6.2831853f * 110.0f * t) + 0.5f * std::sin (6.2831853f * 330.0f * t + 0.4f);
        const float sd = 0.6f * std::sin (6.2831853f * 173.0f * t) * std::sin (0.9f * t + static_cast<float> (index));
        a.snapshotLeft[n] = gain * (m + sd) * 0.5f + noise (generator);
        a.snapshotRight[n] = gain * (m - sd) * 0.5f + noise (generator);
    }
}

struct Difference
{
    double meanAbs = 0.0; // per channel, over the circle's box
    double bias = 0.0;    // mean of drawn - reference, as a share of the reference's mean brightness
    int maxAbs = 0;
    double shareOver16 = 0.0; // share of channel values that differ by more than 16 of 255
};

Difference compare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> box)
{
    Difference d;
    long count = 0, over = 0;
    double sum = 0.0, signedSum = 0.0, brightness = 0.0;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
            brightness += ca.getRed() + ca.getGreen() + ca.getBlue();
            for (const int diff : { ca.getRed() - cb.getRed(), ca.getGreen() - cb.getGreen(), ca.getBlue() - cb.getBlue() })
            {
                sum += std::abs (diff);
                signedSum -= diff;
                d.maxAbs = std::max (d.maxAbs, std::abs (diff));
                over += std::abs (diff) > 16 ? 1 : 0;
                ++count;
            }
        }
    d.meanAbs = sum / static_cast<double> (std::max (count, 1L));
    d.bias = signedSum / std::max (brightness, 1.0);
    d.shareOver16 = static_cast<double> (over) / static_cast<double> (std::max (count, 1L));
    return d;
}

struct Case
{
    float scale;
    int skin;
    bool dots;
    float zoom;
};
} // namespace

// The layer draws what the per-segment paths drew: over a run of frames (the trail filling and
// ageing) at two pixel scales in two skins, for lines and dots and a zoom that sends the trace past
// the circle. Dots are whole pixels and must match to the rounding of blending the layer once (4 levels); line edges are
// anti-aliased by a different rasteriser and the layer is blended over the panel once, so they may
// differ by rounding: on average under one level of 255, no more than 0.5 % of values off by more
// than 16 (isolated pixels along steep edges reach about 60), and the brightness of the whole within
// 0.5 % (square ends instead of rounded ones darken it by up to 1 %).
TEST (ScatterLayer, DrawsTheTrailAsThePerSegmentPathsDid)
{
    const Case cases[] = {
        { 1.0f, sorbel::vividTheme, false, 1.0f }, { 2.0f, sorbel::vividTheme, false, 1.0f },
        { 1.0f, sorbel::inkTheme, false, 2.0f },   { 2.0f, sorbel::inkTheme, false, 4.0f },
        { 1.0f, sorbel::vividTheme, true, 1.0f },  { 2.0f, sorbel::inkTheme, true, 2.0f },
    };
    const int savedSkin = sorbel::currentThemeIndex();
    for (const auto& c : cases)
    {
        sorbel::test::paintOnThisThreadIn (c.skin);
        const auto ink = sorbel::mapThemeColour (juce::Colour (0xfff3f3f2));
        const auto background = sorbel::mapThemeColour (juce::Colour (0xff05070b));
        const juce::Point<float> centre (96.5f, 88.0f);
        const float radius = 79.0f;
        const int w = static_cast<int> (200 * c.scale), h = static_cast<int> (180 * c.scale);
        const auto box = (juce::Rectangle<float> (centre.x - radius, centre.y - radius, 2 * radius, 2 * radius) * c.scale)
                             .getSmallestIntegerContainer();

        ImageAnalysis analysis;
        ScatterLayer layer;
        for (int frame = 0; frame < 12; ++frame)
        {
            fillSnapshot (analysis, frame);
            analysis.captureGoniometerFrame (frame % 3, 1);

            juce::Image reference (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            juce::Image drawn (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            for (auto* image : { &reference, &drawn })
            {
                juce::Graphics g (*image);
                g.addTransform (juce::AffineTransform::scale (c.scale));
                g.fillAll (background);
                if (image == &reference)
                    drawTrailThroughPaths (g, analysis.goniometerTrail, centre, radius, c.zoom, false, c.dots, ink);
                else
                    layer.drawTrail (g, analysis.goniometerTrail, centre, radius, c.zoom, false, c.dots, ink);
            }

            const auto d = compare (reference, drawn, box);
            SCOPED_TRACE ("scale " + std::to_string (c.scale) + " skin " + std::to_string (c.skin) + (c.dots ? " dots" : " lines")
                          + " zoom " + std::to_string (c.zoom) + " frame " + std::to_string (frame) + ": mean "
                          + std::to_string (d.meanAbs) + " max " + std::to_string (d.maxAbs) + " over16 " + std::to_string (d.shareOver16));
            if (std::getenv ("SORBEL_SAVE_SCATTER") != nullptr)
                std::printf ("%s %.3f %d %.5f %.5f\n", c.dots ? "dots" : "lines", d.meanAbs, d.maxAbs, d.shareOver16, d.bias);
            if (c.dots)
            {
                EXPECT_LE (d.maxAbs, 4);
            }
            else
            {
                EXPECT_LT (d.meanAbs, 1.0);
                EXPECT_LT (d.shareOver16, 0.005);
                EXPECT_LT (std::abs (d.bias), 0.005); // no lighter or darker on the whole: same widths, ends, joints
            }
            if (frame == 11 && std::getenv ("SORBEL_SAVE_SCATTER") != nullptr)
                for (auto* image : { &reference, &drawn })
                {
                    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("scatter-" + juce::String (c.scale) + "-" + juce::String (c.skin) + (c.dots ? "-dots" : "-lines")
                                                   + (image == &reference ? "-reference.png" : "-layer.png"));
                    file.deleteFile();
                    juce::FileOutputStream out (file);
                    juce::PNGImageFormat().writeImageToStream (*image, out);
                }
        }
    }
    sorbel::test::paintOnThisThreadIn (savedSkin);
}

namespace
{
// The layer's trail with every segment stroked straight into it, frame after frame (no frame kept
// for a later picture), composed as drawTrail composes it; returns the layer.
juce::Image strokeEveryFrame (juce::Graphics& g, const Trail& trail, juce::Point<float> centre, float r, float zoom, bool longPersist,
                              juce::Colour ink)
{
    ScatterLayer layer;
    const float G = r * zoom;
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float s = std::max (physical, 1.0f);
    const juce::Graphics::ScopedSaveState save (g);
    juce::Path circle;
    circle.addEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    g.reduceClipRegion (circle);
    const auto box = (juce::Rectangle<float> (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r) * physical).getSmallestIntegerContainer().expanded (2);
    layer.begin (box);
    for (size_t j = 0; j < trail.size(); ++j)
    {
        const float alpha = std::min (0.92f * std::pow (longPersist ? 0.82f : 0.7f, static_cast<float> (trail.size() - 1 - j)), 1.0f);
        if (alpha < 0.025f)
            continue;
        const auto& frame = trail[j];
        const auto V = static_cast<int> (frame.size());
        const auto at = [&] (int i) {
            const auto& p = frame[static_cast<size_t> (std::clamp (i, 0, V - 1))];
            return juce::Point<float> (centre.x + G * p.side, centre.y - G * p.mid);
        };
        const int k = std::max (1, V / 110);
        for (int i = 0; i + k < V; i += k)
        {
            const auto p0 = at (i - k), p1 = at (i), p2 = at (i + k), p3 = at (i + 2 * k);
            const float width = std::clamp (1.9f / (7.0f * p1.getDistanceFrom (p2) / std::max (G, 1.0f) + 1.0f), 0.75f, 1.9f) / s;
            layer.strokeCubic (p1 * physical, (p1 + (p2 - p0) / 6.0f) * physical, (p2 - (p3 - p1) / 6.0f) * physical, p2 * physical,
                               width * physical, ink.withAlpha (alpha).getPixelARGB());
        }
    }
    g.setOpacity (1.0f);
    g.drawImageTransformed (layer.getImage(), juce::AffineTransform::translation (static_cast<float> (box.getX()), static_cast<float> (box.getY()))
                                                  .scaled (1.0f / physical));
    return layer.getImage().createCopy();
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}
} // namespace

// A layer that keeps the trail's older frames and replays them draws exactly what a layer drawing
// every frame afresh draws, while the trail fills, ages and drops frames, at two pixel scales and
// both persistences; and a moved goniometer (another centre) is drawn afresh, not replayed. The
// layers themselves are the same too, also where a zoomed trace runs out of the circle to the
// layer's edges and last pixels.
TEST (ScatterLayer, ReplayingKeptFramesDrawsWhatStrokingThemAgainDraws)
{
    struct Trace
    {
        float zoom;
        bool toCorner; // each frame ends with a sweep out to the layer's bottom right corner
    };
    for (const auto trace : { Trace { 1.0f, false }, Trace { 4.0f, false }, Trace { 1.0f, true } })
        for (const float scale : { 1.0f, 2.0f })
            for (const int persist : { 1, 2 })
            {
                const float zoom = trace.zoom;
                ImageAnalysis analysis;
                ScatterLayer keeping;
                const auto ink = juce::Colour (0xfff3f3f2);
                for (int frame = 0; frame < 22; ++frame)
                {
                    fillSnapshot (analysis, frame);
                    analysis.captureGoniometerFrame (1, persist);
                    if (trace.toCorner)
                        for (int i = 0; i < 60; ++i)
                        {
                            const float out = 0.03f * static_cast<float> (i) + 0.003f * static_cast<float> (frame % 5);
                            analysis.goniometerTrail.back().push_back ({ out, -out });
                        }
                    const juce::Point<float> centre (frame < 18 ? 96.5f : 98.0f, 88.0f);
                    const int w = static_cast<int> (200 * scale), h = static_cast<int> (180 * scale);
                    juce::Image afresh (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
                    juce::Image replayed (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
                    juce::Image afreshLayer;
                    for (auto* image : { &afresh, &replayed })
                    {
                        juce::Graphics g (*image);
                        g.addTransform (juce::AffineTransform::scale (scale));
                        g.fillAll (juce::Colour (0xff05070b));
                        if (image == &afresh)
                            afreshLayer = strokeEveryFrame (g, analysis.goniometerTrail, centre, 79.0f, zoom, persist == 2, ink);
                        else
                            keeping.drawTrail (g, analysis.goniometerTrail, centre, 79.0f, zoom, persist == 2, false, ink);
                    }
                    SCOPED_TRACE ("zoom " + std::to_string (zoom) + (trace.toCorner ? " to the corner" : "") + " scale " + std::to_string (scale) + " persist " + std::to_string (persist)
                                  + " frame " + std::to_string (frame));
                    EXPECT_EQ (differingPixels (afresh, replayed), 0);
                    EXPECT_EQ (differingPixels (afreshLayer, keeping.getImage()), 0);
                }
            }
}


// A layer says a trail draws what its last picture drew only when drawing it does put down the same
// pixels: over sound that gives way to the chain's rounding residue (every frame different in its
// bits, all of them on the circle's centre), for lines and dots and both persistences. It says so
// once the residue fills the trail, never while a frame of sound is left in it.
TEST (ScatterLayer, SaysATrailDrawsAsTheLastOneOnlyWhenItsPixelsAreTheSame)
{
    for (const bool dots : { false, true })
        for (const int persist : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "dots " << dots << " persist " << persist);
            ImageAnalysis analysis;
            ScatterLayer layer;
            const auto ink = juce::Colour (0xfff3f3f2);
            const juce::Point<float> centre (96.5f, 88.0f);
            std::mt19937 generator (99);
            std::uniform_real_distribution<float> residue (-1e-12f, 1e-12f);
            juce::Image last;
            int reportedSame = 0, soundFramesLeft = 0;
            for (int frame = 0; frame < 40; ++frame)
            {
                const bool sound = frame < 12;
                if (sound)
                    fillSnapshot (analysis, frame);
                else
                    for (size_t n = 0; n < analysis.snapshotLeft.size(); ++n)
                    {
                        analysis.snapshotLeft[n] = residue (generator);
                        analysis.snapshotRight[n] = residue (generator);
                    }
                analysis.captureGoniometerFrame (1, persist);
                soundFramesLeft = sound ? static_cast<int> (analysis.goniometerTrail.size()) : std::max (soundFramesLeft - 1, 0);
                const bool reported = last.isValid() && layer.drawsAsLastTrail (analysis.goniometerTrail);

                juce::Image now (juce::Image::ARGB, 200, 180, true, juce::SoftwareImageType());
                {
                    juce::Graphics g (now);
                    g.fillAll (juce::Colour (0xff05070b));
                    layer.drawTrail (g, analysis.goniometerTrail, centre, 79.0f, 1.0f, persist == 2, dots, ink);
                }
                if (reported)
                {
                    ++reportedSame;
                    EXPECT_EQ (soundFramesLeft, 0) << "frame " << frame;
                    int differing = 0;
                    for (int y = 0; y < now.getHeight(); ++y)
                        for (int x = 0; x < now.getWidth(); ++x)
                            differing += now.getPixelAt (x, y) != last.getPixelAt (x, y) ? 1 : 0;
                    EXPECT_EQ (differing, 0) << "frame " << frame;
                }
                last = now;
            }
            EXPECT_GT (reportedSame, 10);
        }
}
