// The saturator's transfer-curve display composed from kept pieces against the same display drawn
// whole by drawTransferCurve, frame after frame: signal rising and falling (glow, texture and
// curve colours moving, the heat colour turning), the settings and the model changing between
// frames, at window zooms 1.0, 1.25 and 2.0 with the area off the pixel grid, in two skins and
// on RGB (the window's) and ARGB images.

#include "ui/panels/SaturatorDisplays.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"

#include "ui/style/StyleTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
namespace sat = sorbel::saturatorDisplay;

// The largest channel difference, apart from and within the plate's four rounded corners (the
// device pixels within 4 px of them). A texture particle over a corner is clipped to the plate
// by an outline flattened at a position a few 1/256 px apart, which can move a corner pixel by
// a few levels.
struct Difference
{
    int largest = 0, largestAtCorners = 0, pixels = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b, juce::Rectangle<float> deviceArea)
{
    Difference d;
    const float corner = 4.0f;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int m = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            const float cx = static_cast<float> (x) + 0.5f, cy = static_cast<float> (y) + 0.5f;
            const bool atCorner = std::min (std::abs (cx - deviceArea.getX()), std::abs (cx - deviceArea.getRight())) <= corner
                                  && std::min (std::abs (cy - deviceArea.getY()), std::abs (cy - deviceArea.getBottom())) <= corner;
            (atCorner ? d.largestAtCorners : d.largest) = std::max (atCorner ? d.largestAtCorners : d.largest, m);
            d.pixels += m > 0 ? 1 : 0;
        }
    return d;
}

struct Frame
{
    sat::CurveSettings settings;
    sat::Animation animation;
};

// Signal arrives, swells (the heat passing 0.55 turns the colour), the settings and the model
// move on the way, then the signal leaves and the display falls quiet.
std::vector<Frame> framesFor (int model)
{
    std::vector<Frame> frames;
    sat::CurveSettings s { 5.0f, 0.6f, 0.5f, 0.0f, model };
    for (int i = 0; i < 24; ++i)
    {
        const float t = static_cast<float> (i) / 23.0f;
        sat::Animation a;
        a.activity = i < 20 ? std::sin (t * 3.0f) * 0.9f + 0.05f : 0.0f;
        a.presence = 0.5f + 0.5f * std::sin (t * 7.0f);
        a.heat = t;
        a.clock = static_cast<float> (i) * 1.3f;
        if (i == 8)
            s.drive = 8.0f;
        if (i == 12)
            s.evenOdd = -0.6f;
        if (i == 16)
            s.model = (model + 3) % 15;
        frames.push_back ({ s, a });
    }
    return frames;
}

TEST (SaturatorCurveRaster, EveryFrameLooksAsTheWholeDrawing)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (7.3f, 5.6f, 234.0f, 83.0f);
    int largest = 0, largestAtCorners = 0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
                for (const int model : { -1, 0, 1, 6, 9, 10, 12, 13, 14 })
                {
                    sorbel::test::paintOnThisThreadIn (skin);
                    const auto background = sorbel::panelBackgroundColour();
                    const int w = static_cast<int> (std::ceil (260.0f * zoom)), h = static_cast<int> (std::ceil (100.0f * zoom));
                    juce::Image whole (format, w, h, true), kept (format, w, h, true);
                    sat::CurveDisplayRaster raster;
                    sat::CurveGeometry geometry;
                    int frameNumber = 0;
                    for (const auto& f : framesFor (model))
                    {
                        const int textureModel = f.settings.model;
                        {
                            juce::Graphics g (whole);
                            g.addTransform (juce::AffineTransform::scale (zoom));
                            g.fillAll (background);
                            sat::drawTransferCurve (g, area, f.settings, textureModel, f.animation, &geometry);
                        }
                        {
                            juce::Graphics g (kept);
                            g.addTransform (juce::AffineTransform::scale (zoom));
                            g.fillAll (background);
                            raster.paint (g, area, background, f.settings, textureModel, f.animation);
                        }
                        const auto d = compare (whole, kept, area * zoom);
                        largest = std::max (largest, d.largest);
                        largestAtCorners = std::max (largestAtCorners, d.largestAtCorners);
                        EXPECT_LE (d.largestAtCorners, 8) << "corners, skin " << skin << " zoom " << zoom << " model " << model << " frame " << frameNumber;
                        EXPECT_LE (d.largest, 2) << "skin " << skin << " zoom " << zoom << " model " << model << " frame " << frameNumber
                                                 << " format " << (format == juce::Image::RGB ? "RGB" : "ARGB") << ": " << d.pixels
                                                 << " pixels differ";
                        ++frameNumber;
                    }
                    EXPECT_EQ (raster.staticBuilds, 1) << "the plate and its frame are kept while size, skin and zoom stay";
                }
    std::cout << "largest channel difference over all frames: " << largest << " (at the corners " << largestAtCorners << ")\n";
}

// The texture layer's context is made, placed and clipped to the plate once per static build and
// draws every frame inside a saved state: frame after frame (each family of texture, the model
// changing on the way), every third picture is byte for byte the one a display made afresh for
// that frame gives, at zooms 1.0, 1.25 and 2.0 with the area off the pixel grid. One display goes
// through every zoom, so its context is made again for each new placement.
TEST (SaturatorCurveRaster, TheKeptTextureContextDrawsAsAFreshOne)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    sorbel::test::paintOnThisThreadIn (0);
    const auto background = sorbel::panelBackgroundColour();
    const juce::Rectangle<float> area (7.3f, 5.6f, 234.0f, 83.0f);
    sat::CurveDisplayRaster keptRaster;
    int differing = 0;
    for (const float zoom : { 1.0f, 1.25f, 2.0f })
        for (const int model : { 0, 1, 4, 7, 9, 12, 13, 14 })
        {
            const int w = static_cast<int> (std::ceil (260.0f * zoom)), h = static_cast<int> (std::ceil (100.0f * zoom));
            juce::Image kept (juce::Image::RGB, w, h, true), fresh (juce::Image::RGB, w, h, true);
            int frameNumber = 0;
            for (const auto& f : framesFor (model))
            {
                const auto paintInto = [&] (juce::Image& image, sat::CurveDisplayRaster& raster) {
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    g.fillAll (background);
                    raster.paint (g, area, background, f.settings, f.settings.model, f.animation);
                };
                paintInto (kept, keptRaster);
                if (frameNumber++ % 3 != 2)
                    continue;
                sat::CurveDisplayRaster freshRaster;
                paintInto (fresh, freshRaster);
                const auto d = compare (kept, fresh, area * zoom);
                differing += d.pixels > 0 ? 1 : 0;
                EXPECT_EQ (d.pixels, 0) << "zoom " << zoom << " model " << model << " frame " << frameNumber - 1 << ": largest "
                                        << std::max (d.largest, d.largestAtCorners);
            }
            if (differing > 0)
                return;
        }
    EXPECT_EQ (keptRaster.staticBuilds, 3) << "one static build per zoom";
}

// A frame whose inputs are those of the previous frame is not composed again.
TEST (SaturatorCurveRaster, AnUnchangedFrameIsReused)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    juce::Image image (juce::Image::RGB, 260, 100, true);
    sat::CurveDisplayRaster raster;
    const sat::Animation a { 0.6f, 0.4f, 0.2f, 3.0f };
    for (int i = 0; i < 3; ++i)
    {
        juce::Graphics g (image);
        raster.paint (g, { 4.0f, 4.0f, 234.0f, 83.0f }, juce::Colours::black, {}, 0, a);
    }
    EXPECT_EQ (raster.composes, 1);
}
} // namespace

namespace
{
// The window paints each frame into an image of that frame's repaint region, which moves the
// device origin by whole pixels from frame to frame. The plate is still built once and the
// curve's coverage captured once per shape: frames where the shape holds still (only the colours,
// the glow and the texture move, or nothing at all) blend the kept coverage; frames where it moves
// (drive, even/odd, model) capture it anew. Each frame looks as the display drawn whole at that
// origin, at window zooms 1.0, 1.25 and 2.0, in two skins.
TEST (SaturatorCurveRaster, AMovingWindowOriginKeepsThePlateAndTheCurveCoverage)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (7.3f, 5.6f, 234.0f, 83.0f);
    int largest = 0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
        {
            sorbel::test::paintOnThisThreadIn (skin);
            const auto background = sorbel::panelBackgroundColour();
            const int w = static_cast<int> (std::ceil (260.0f * zoom)) + 8, h = static_cast<int> (std::ceil (100.0f * zoom)) + 8;
            juce::Image whole (juce::Image::RGB, w, h, true), kept (juce::Image::RGB, w, h, true);
            sat::CurveDisplayRaster raster;
            sat::CurveGeometry geometry;
            sat::CurveSettings s { 5.0f, 0.6f, 0.5f, 0.0f, 1 };
            int shapes = 1;
            for (int frame = 0; frame < 20; ++frame)
            {
                // The shape moves on frames 6, 11 and 15 and holds still between them.
                if (frame == 6 || frame == 11 || frame == 15)
                {
                    s.drive = frame == 6 ? 8.0f : s.drive;
                    s.evenOdd = frame == 11 ? -0.5f : s.evenOdd;
                    s.model = frame == 15 ? 10 : s.model;
                    ++shapes;
                }
                sat::Animation a;
                const bool quiet = frame >= 3 && frame < 5; // nothing but the origin moves
                const float t = quiet ? 0.1f : static_cast<float> (frame) / 19.0f;
                a.activity = 0.3f + 0.6f * t;
                a.presence = 0.5f + 0.5f * std::sin (t * 7.0f);
                a.heat = t;
                a.clock = quiet ? 2.0f : static_cast<float> (frame) * 1.3f;
                const juce::Point<int> origin (frame % 5, (frame * 3) % 7);
                {
                    juce::Graphics g (whole);
                    g.setOrigin (origin);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    g.fillAll (background);
                    sat::drawTransferCurve (g, area, s, s.model, a, &geometry);
                }
                {
                    juce::Graphics g (kept);
                    g.setOrigin (origin);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    g.fillAll (background);
                    raster.paint (g, area, background, s, s.model, a);
                }
                const auto d = compare (whole, kept, (area * zoom).translated (static_cast<float> (origin.x), static_cast<float> (origin.y)));
                largest = std::max (largest, d.largest);
                EXPECT_LE (d.largestAtCorners, 8) << "corners, skin " << skin << " zoom " << zoom << " frame " << frame;
                EXPECT_LE (d.largest, 2) << "skin " << skin << " zoom " << zoom << " frame " << frame << ": " << d.pixels << " pixels differ";
            }
            EXPECT_EQ (raster.staticBuilds, 1) << "skin " << skin << " zoom " << zoom << ": the plate is kept wherever the origin lies";
            EXPECT_EQ (raster.curveCaptures, shapes) << "skin " << skin << " zoom " << zoom << ": the curve is captured once per shape";
            EXPECT_EQ (raster.composes, 19) << "skin " << skin << " zoom " << zoom << ": only the frame that repeats its predecessor is reused";
        }
    sorbel::test::paintOnThisThreadIn (0);
    std::cout << "largest channel difference: " << largest << "\n";
}
} // namespace

namespace
{
// The caption kept in the picture against the same picture with the caption drawn over it by
// JUCE's drawText, as the panel drew it before: every pixel the same, frame after frame (signal
// moving the picture, the origin moving by whole pixels, the caption's text changing), at window
// zooms 1.0, 1.25 and 2.0, in two skins, on RGB and ARGB. A caption that would reach past the
// picture is drawn over it instead.
TEST (SaturatorCurveRaster, TheKeptCaptionLooksAsTheCaptionDrawnOverThePicture)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (7.3f, 5.6f, 234.0f, 83.0f);
    const char* const texts[] = { "OS: x8 auto", "OS: x8 auto", "OS: off", "OS: x4", "OS: x4", "" };
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
                for (const bool fits : { true, false })
                {
                    sorbel::test::paintOnThisThreadIn (skin);
                    const auto background = sorbel::panelBackgroundColour();
                    const int w = static_cast<int> (std::ceil (260.0f * zoom)) + 8, h = static_cast<int> (std::ceil (100.0f * zoom)) + 8;
                    juce::Image over (format, w, h, true), kept (format, w, h, true);
                    sat::CurveDisplayRaster plain, captioned;
                    for (int frame = 0; frame < 12; ++frame)
                    {
                        sat::Animation a;
                        a.activity = frame < 8 ? 0.2f + 0.08f * static_cast<float> (frame) : 0.0f;
                        a.presence = 0.5f;
                        a.heat = 0.1f * static_cast<float> (frame);
                        a.clock = static_cast<float> (frame) * 1.3f;
                        const sat::CurveSettings s { 5.0f, 0.6f, 0.5f, 0.0f, 1 };
                        sat::CurveDisplayRaster::Caption caption;
                        caption.text = texts[frame / 2];
                        caption.font = sorbel::makeMonoFont (9.5f, true);
                        caption.colour = sorbel::themeTextColour().withAlpha (0.82f);
                        // Past the area's right edge when it must not fit.
                        caption.area = { static_cast<int> (area.getX() + (fits ? 5.0f : 200.0f)), static_cast<int> (area.getY() + 2.0f), 76, 12 };
                        const juce::Point<int> origin (frame % 5, (frame * 3) % 7);
                        {
                            juce::Graphics g (over);
                            g.setOrigin (origin);
                            g.addTransform (juce::AffineTransform::scale (zoom));
                            g.fillAll (background);
                            plain.paint (g, area, background, s, s.model, a);
                            if (caption.text.isNotEmpty())
                            {
                                g.setFont (caption.font);
                                g.setColour (caption.colour);
                                g.drawText (caption.text, caption.area, juce::Justification::centredLeft, false);
                            }
                        }
                        {
                            juce::Graphics g (kept);
                            g.setOrigin (origin);
                            g.addTransform (juce::AffineTransform::scale (zoom));
                            g.fillAll (background);
                            captioned.paint (g, area, background, s, s.model, a, caption);
                        }
                        const auto d = compare (over, kept, {});
                        EXPECT_EQ (std::max (d.largest, d.largestAtCorners), 0) << "skin " << skin << " zoom " << zoom << " frame " << frame << " fits " << fits
                                                 << " format " << (format == juce::Image::RGB ? "RGB" : "ARGB") << ": " << d.pixels
                                                 << " pixels differ";
                    }
                    // Captured once per text that fits (three texts), never when it does not fit.
                    EXPECT_EQ (captioned.captionCaptures, fits ? 3 : 0) << "skin " << skin << " zoom " << zoom;
                }
    sorbel::test::paintOnThisThreadIn (0);
}
} // namespace
