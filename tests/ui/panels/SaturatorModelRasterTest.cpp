// The saturator's model display composed from kept pieces against the same display drawn whole by
// drawModelDisplay, frame after frame: the level rising and falling (the glow, the glyph's fills
// and the filament's width moving), the heat colour turning, the model stepping on, at window
// zooms 1.0, 1.25 and 2.0 with the area off the pixel grid, in two skins and on RGB (the
// window's) and ARGB images. The kept shapes are drawn into images at the display's device
// pixels, a whole-pixel shift the renderer applies in float arithmetic: now and then an edge of
// a line lands a 1/256 pixel step apart, a pixel or two by at most 3 levels in 255 (looked at:
// not visible).

#include "ui/panels/SaturatorDisplays.h"
#include "ui/style/ThemeColours.h"

#include "ui/style/StyleTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace sorbel;

namespace
{
namespace sat = sorbel::saturatorDisplay;

struct Difference
{
    int largest = 0, pixels = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    const auto [largestChannel, differing] = sorbel::test::pictureDifferences (a, b, 0);
    return { largestChannel, differing };
}

struct Frame
{
    int model;
    float heat, level;
};

// Signal arrives and swells (the heat passing 0.55 turns the colour), the model steps on twice,
// then the signal leaves; a frame repeats its predecessor now and then.
std::vector<Frame> framesFor (int model)
{
    std::vector<Frame> frames;
    int shown = model;
    for (int i = 0; i < 18; ++i)
    {
        const float t = static_cast<float> (i) / 17.0f;
        if (i == 7 || i == 13)
            shown = shown < 0 ? 0 : (shown + 4) % 15;
        frames.push_back ({ shown, t, i < 15 ? std::abs (std::sin (t * 4.0f)) : 0.0f });
        if (i % 6 == 2)
            frames.push_back (frames.back());
    }
    return frames;
}

TEST (SaturatorModelRaster, EveryFrameLooksAsTheWholeDrawing)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (6.3f, 4.6f, 70.0f, 77.0f);
    int largest = 0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
                for (int model = -1; model < 15; ++model)
                {
                    sorbel::test::paintOnThisThreadIn (skin);
                    const auto background = sorbel::panelBackgroundColour();
                    const int w = static_cast<int> (std::ceil (90.0f * zoom)), h = static_cast<int> (std::ceil (90.0f * zoom));
                    juce::Image whole (format, w, h, true), kept (format, w, h, true);
                    sat::ModelDisplayRaster raster;
                    int frameNumber = 0, modelChanges = 0, previousModel = model;
                    for (const auto& f : framesFor (model))
                    {
                        const auto colour = sat::heatColour (f.heat);
                        {
                            juce::Graphics g (whole);
                            g.addTransform (juce::AffineTransform::scale (zoom));
                            g.fillAll (background);
                            sat::drawModelDisplay (g, area, f.model, colour, f.level);
                        }
                        {
                            juce::Graphics g (kept);
                            g.addTransform (juce::AffineTransform::scale (zoom));
                            g.fillAll (background);
                            raster.paint (g, area, background, f.model, colour, f.level);
                        }
                        modelChanges += f.model != previousModel ? 1 : 0;
                        previousModel = f.model;
                        const auto d = compare (whole, kept);
                        largest = std::max (largest, d.largest);
                        EXPECT_LE (d.largest, 3) << "skin " << skin << " zoom " << zoom << " model " << f.model << " frame " << frameNumber
                                                 << " format " << (format == juce::Image::RGB ? "RGB" : "ARGB") << ": " << d.pixels
                                                 << " pixels differ";
                        EXPECT_LE (d.pixels, 8) << "skin " << skin << " zoom " << zoom << " model " << f.model << " frame " << frameNumber;
                        ++frameNumber;
                    }
                    EXPECT_EQ (raster.shapeBuilds, 1 + modelChanges) << "the shapes are kept while model, size, skin and zoom stay";
                    EXPECT_LT (raster.composes, frameNumber) << "a repeated frame is reused";
                }
    sorbel::test::paintOnThisThreadIn (0);
    std::cout << "largest channel difference over all frames: " << largest << "\n";
}
} // namespace

namespace
{
// The window paints each frame into an image of that frame's repaint region, which moves the
// device origin by whole pixels from frame to frame: the shapes are still captured once per model
// (the level and colour move every frame, the model steps on twice) and each frame looks as the
// display drawn whole at that origin, at window zooms 1.0, 1.25 and 2.0, in two skins.
TEST (SaturatorModelRaster, AMovingWindowOriginKeepsTheShapes)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (6.3f, 4.6f, 70.0f, 77.0f);
    int largest = 0;
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
            for (const int model : { 1, 9, 12 })
            {
                sorbel::test::paintOnThisThreadIn (skin);
                const auto background = sorbel::panelBackgroundColour();
                const int w = static_cast<int> (std::ceil (90.0f * zoom)) + 8, h = static_cast<int> (std::ceil (90.0f * zoom)) + 8;
                juce::Image whole (juce::Image::RGB, w, h, true), kept (juce::Image::RGB, w, h, true);
                sat::ModelDisplayRaster raster;
                int frameNumber = 0, modelChanges = 0, previousModel = model;
                for (const auto& f : framesFor (model))
                {
                    const juce::Point<int> origin (frameNumber % 5, (frameNumber * 3) % 7);
                    const auto colour = sat::heatColour (f.heat);
                    for (auto* image : { &whole, &kept })
                    {
                        juce::Graphics g (*image);
                        g.setOrigin (origin);
                        g.addTransform (juce::AffineTransform::scale (zoom));
                        g.fillAll (background);
                        if (image == &whole)
                            sat::drawModelDisplay (g, area, f.model, colour, f.level);
                        else
                            raster.paint (g, area, background, f.model, colour, f.level);
                    }
                    modelChanges += f.model != previousModel ? 1 : 0;
                    previousModel = f.model;
                    const auto d = compare (whole, kept);
                    largest = std::max (largest, d.largest);
                    EXPECT_LE (d.largest, 3) << "skin " << skin << " zoom " << zoom << " model " << f.model << " frame " << frameNumber << ": "
                                             << d.pixels << " pixels differ";
                    EXPECT_LE (d.pixels, 8) << "skin " << skin << " zoom " << zoom << " model " << f.model << " frame " << frameNumber;
                    ++frameNumber;
                }
                EXPECT_EQ (raster.shapeBuilds, 1 + modelChanges) << "skin " << skin << " zoom " << zoom << " model " << model;
            }
    sorbel::test::paintOnThisThreadIn (0);
    std::cout << "largest channel difference over all frames: " << largest << "\n";
}
} // namespace

namespace
{
// A level creeping up in small steps moves the glow's alpha bytes only now and then: a frame
// whose bytes and colour are those of the last composed one reuses its picture, and every frame
// still looks as the display drawn whole, at zooms 1.0 and 2.0 in two skins. Where a stroke's
// width follows the level (the tube models' filament) each new level is composed.
TEST (SaturatorModelRaster, ALevelThatMovesNoAlphaByteReusesThePicture)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (6.3f, 4.6f, 70.0f, 77.0f);
    struct Case
    {
        int model;
        bool filament;
    };
    for (const int skin : { 0, 3 })
        for (const float zoom : { 1.0f, 2.0f })
            for (const auto c : { Case { 0, false }, Case { 1, true }, Case { 4, false }, Case { 7, false }, Case { 13, false } })
            {
                sorbel::test::paintOnThisThreadIn (skin);
                const auto background = sorbel::panelBackgroundColour();
                const int w = static_cast<int> (std::ceil (90.0f * zoom)), h = static_cast<int> (std::ceil (90.0f * zoom));
                juce::Image whole (juce::Image::RGB, w, h, true), kept (juce::Image::RGB, w, h, true);
                sat::ModelDisplayRaster raster;
                const int frames = 60;
                for (int i = 0; i < frames; ++i)
                {
                    // About a 1/1000 step of the glow a frame, as the panel repaints it.
                    const float level = 0.3f + 0.001f * static_cast<float> (i);
                    const auto colour = sat::heatColour (i < 40 ? 0.3f : 0.8f);
                    for (auto* image : { &whole, &kept })
                    {
                        juce::Graphics g (*image);
                        g.addTransform (juce::AffineTransform::scale (zoom));
                        g.fillAll (background);
                        if (image == &whole)
                            sat::drawModelDisplay (g, area, c.model, colour, level);
                        else
                            raster.paint (g, area, background, c.model, colour, level);
                    }
                    const auto d = compare (whole, kept);
                    EXPECT_LE (d.largest, 3) << "skin " << skin << " zoom " << zoom << " model " << c.model << " frame " << i << ": "
                                             << d.pixels << " pixels differ";
                    EXPECT_LE (d.pixels, 8) << "skin " << skin << " zoom " << zoom << " model " << c.model << " frame " << i;
                }
                if (c.filament)
                    EXPECT_EQ (raster.composes, frames) << "skin " << skin << " zoom " << zoom << " model " << c.model;
                else
                    EXPECT_LT (raster.composes, frames * 2 / 3) << "skin " << skin << " zoom " << zoom << " model " << c.model;
            }
    sorbel::test::paintOnThisThreadIn (0);
}
// What the panel keys its model display's repaints on: levels of the same glow bytes draw the same
// picture (JUCE drawing the display whole each time), so the panel repaints nothing between them;
// only a model whose filament takes its width from the level draws such levels differently, and
// those are the models said to follow the level.
TEST (SaturatorModelDisplay, LevelsOfTheSameGlowBytesDrawOneUnlessTheFilamentFollowsTheLevel)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    const juce::Rectangle<float> area (3.0f, 2.0f, 116.0f, 83.0f);
    const auto draw = [&] (int model, float level) {
        juce::Image image (juce::Image::RGB, 122, 88, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        sat::drawModelDisplay (g, area, model, sat::heatColour (0.4f), level);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), static_cast<size_t> (a.getWidth() * da.pixelStride)) != 0)
                return false;
        return true;
    };
    for (int model = 0; model < 15; ++model)
    {
        int pairs = 0, differing = 0;
        sorbel::raster::Key lastKey;
        juce::Image last;
        for (int i = 0; i <= 400; ++i)
        {
            const float level = static_cast<float> (i) / 400.0f;
            sorbel::raster::Key key;
            sat::addGlowBytes (key, level);
            auto picture = draw (model, level);
            if (i > 0 && key == lastKey)
            {
                ++pairs;
                differing += same (picture, last) ? 0 : 1;
            }
            lastKey = key;
            last = picture;
        }
        EXPECT_GT (pairs, 100) << "model " << model;
        EXPECT_EQ (differing > 0, sat::modelDisplayFollowsLevel (model)) << "model " << model << ": " << differing << " of " << pairs;
    }
}
} // namespace
