// The saturator's composed displays (the transfer curve and the model display) put an opaque
// picture on the window: every pixel of the display's device area is replaced, whatever the
// window held there before, in the same colours through the editor's window renderer onto ARGB
// pixels (as a window's repaint) and through JUCE's own renderer onto an RGB image. Frame after
// frame (the signal moving the colours, the glow and the texture; the model stepping on), at
// zooms 1.0, 1.25 and 2.0 with the area off the pixel grid, over the panel's background and over
// a background that is not opaque (which the picture shows as an RGB image filled in it would).

#include "ui/panels/SaturatorDisplays.h"
#include "ui/raster/WindowRenderer.h"
#include "ui/style/ThemeColours.h"

#include "ui/style/StyleTestSupport.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <optional>

using namespace sorbel;

namespace
{
namespace sat = sorbel::saturatorDisplay;

// Paints one frame of a display into a context scaled to the zoom: (context, frame number).
// Returns how many frames the display has composed straight into a window's pixels so far.
using Painter = std::function<int (juce::Graphics&, int)>;

// One target the display is painted onto, kept from frame to frame with its own display.
struct Target
{
    juce::Image image;
    juce::Colour under;  // what the window holds before each frame
    bool windowRenderer; // through the editor's window renderer, else JUCE's
};

// The pixels of `area` (device pixels) that differ from the first target's, in colour, or in
// an ARGB target, by not being opaque.
int differingPixels (const juce::Image& reference, const juce::Image& image, juce::Rectangle<int> area)
{
    int pixels = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = reference.getPixelAt (x, y), q = image.getPixelAt (x, y);
            const bool same = p.getRed() == q.getRed() && p.getGreen() == q.getGreen() && p.getBlue() == q.getBlue() && q.getAlpha() == 255;
            pixels += same ? 0 : 1;
        }
    return pixels;
}

void expectOpaqueOnEveryTarget (const char* display, juce::Rectangle<float> area, int frames,
                                const std::function<Painter (juce::Colour background)>& makePainter)
{
    for (const auto background : { sorbel::panelBackgroundColour(), juce::Colour (0x80a05028) })
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
        {
            const int w = static_cast<int> (std::ceil (140.0f * zoom + area.getRight() * zoom)),
                      h = static_cast<int> (std::ceil (20.0f * zoom + area.getBottom() * zoom));
            std::vector<Target> targets { { juce::Image (juce::Image::RGB, w, h, true), juce::Colour (0xff808080), false },
                                          { juce::Image (juce::Image::ARGB, w, h, true), juce::Colours::white, true },
                                          { juce::Image (juce::Image::ARGB, w, h, true), juce::Colour (0xff102030), true },
                                          { juce::Image (juce::Image::ARGB, w, h, true), juce::Colour (0x00000000), false } };
            std::vector<Painter> painters;
            for (size_t i = 0; i < targets.size(); ++i)
                painters.push_back (makePainter (background));
            const auto device = (area * zoom).getSmallestIntegerContainer();
            for (int frame = 0; frame < frames; ++frame)
            {
                for (size_t i = 0; i < targets.size(); ++i)
                {
                    auto& t = targets[i];
                    t.image.clear (t.image.getBounds(), t.under);
                    std::optional<WindowRenderer> renderer;
                    std::optional<juce::Graphics> context;
                    if (t.windowRenderer)
                        context.emplace (renderer.emplace (t.image, juce::Point<int>(), juce::RectangleList<int> (t.image.getBounds())));
                    else
                        context.emplace (t.image);
                    context->addTransform (juce::AffineTransform::scale (zoom));
                    const auto composedBefore = painters[i] (*context, -1);
                    const auto composedInWindow = painters[i] (*context, frame) > composedBefore;
                    if (renderer)
                    {
                        EXPECT_TRUE (renderer->getDirectCopies() > 0 || composedInWindow)
                            << display << ": the picture goes through the window's copy, or is composed in the window";
                    }
                }
                for (size_t i = 1; i < targets.size(); ++i)
                    EXPECT_EQ (differingPixels (targets[0].image, targets[i].image, device), 0)
                        << display << " target " << i << " zoom " << zoom << " frame " << frame << " background "
                        << background.toDisplayString (true);
            }
        }
}

TEST (SaturatorDisplaysOnWindow, TheComposedPicturesReplaceTheWindowsPixelsAlikeOnEveryTarget)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    sorbel::test::paintOnThisThreadIn (0);
    constexpr int frames = 12;

    expectOpaqueOnEveryTarget ("curve", { 7.3f, 5.6f, 234.0f, 83.0f }, frames, [] (juce::Colour background) -> Painter {
        auto raster = std::make_shared<sat::CurveDisplayRaster>();
        return [raster, background] (juce::Graphics& g, int frame) {
            if (frame < 0)
                return raster->windowComposes;
            const float t = static_cast<float> (frame) / static_cast<float> (frames - 1);
            const sat::Animation a { frame < 10 ? 0.2f + 0.7f * std::sin (t * 3.0f) : 0.0f, 0.5f + 0.5f * std::sin (t * 7.0f), t,
                                     static_cast<float> (frame) * 1.3f };
            const int model = frame < 6 ? 0 : 10;
            raster->paint (g, { 7.3f, 5.6f, 234.0f, 83.0f }, background, { 5.0f, 0.6f, 0.5f, 0.0f, model }, model, a);
            return raster->windowComposes;
        };
    });

    expectOpaqueOnEveryTarget ("model", { 4.6f, 3.3f, 116.0f, 83.0f }, frames, [] (juce::Colour background) -> Painter {
        auto raster = std::make_shared<sat::ModelDisplayRaster>();
        return [raster, background] (juce::Graphics& g, int frame) {
            if (frame < 0)
                return raster->windowComposes;
            const float t = static_cast<float> (frame) / static_cast<float> (frames - 1);
            const int model = frame < 6 ? 1 : 9;
            raster->paint (g, { 4.6f, 3.3f, 116.0f, 83.0f }, background, model, sat::heatColour (t), std::abs (std::sin (t * 4.0f)));
            return raster->windowComposes;
        };
    });
}

// A frame of one display painted into a context scaled to the zoom: (raster, context, step),
// step -1 the display quiet.
template <class Raster>
using StepPainter = std::function<void (Raster&, juce::Graphics&, int)>;

// Where the window's repaint holds the whole display, a frame is composed straight into the
// window's pixels; elsewhere apart, and copied in. Either way the window shows what the display
// composed apart through JUCE's own renderer shows, whatever the frames before did: frames that
// move, frames that repeat the last one (after a frame composed in the window, which the next
// one cannot copy, and after one composed apart), the repaint holding the display or missing one
// of its pixels, the display quiet or moving. `inWindow`: whether frames may be composed in the
// window at all.
template <class Raster>
void expectWindowComposesAsApart (const char* display, juce::Rectangle<float> area, const StepPainter<Raster>& paint, bool inWindow)
{
    struct Case
    {
        const char* name;
        std::vector<int> steps; // the animation's step in each frame (-1: quiet)
        std::vector<int> holds; // 1 where the frame's repaint holds the whole display
    };
    const Case cases[] {
        { "moving, held", { 0, 1, 2, 3, 4 }, { 1, 1, 1, 1, 1 } },
        { "moving, held in turns", { 0, 1, 2, 3, 4, 5 }, { 1, 0, 1, 0, 0, 1 } },
        { "repeating after a frame composed in the window", { 0, 1, 1, 2, 2, 2, 3, 3 }, { 1, 1, 0, 1, 1, 0, 1, 0 } },
        { "repeating after a frame composed apart", { 0, 0, 1, 1, 1, 2, 2, 3 }, { 0, 1, 0, 1, 0, 0, 1, 1 } },
        { "quiet, then moving, then quiet", { -1, -1, 3, -1, -1, 4 }, { 1, 1, 1, 0, 1, 1 } },
    };
    for (const auto& c : cases)
        for (const float zoom : { 1.0f, 1.25f, 2.0f })
        {
            const int w = static_cast<int> (std::ceil ((area.getRight() + 20.0f) * zoom)), h = static_cast<int> (std::ceil ((area.getBottom() + 20.0f) * zoom));
            juce::Image reference (juce::Image::RGB, w, h, true), window (juce::Image::ARGB, w, h, true);
            Raster referenceRaster, windowRaster;
            const auto device = (area * zoom).getSmallestIntegerContainer();
            // A repaint that misses one pixel of the display: its last.
            const juce::Rectangle<int> missed (device.getRight() - 1, device.getBottom() - 1, 1, 1);
            for (size_t f = 0; f < c.steps.size(); ++f)
            {
                reference.clear (reference.getBounds(), juce::Colour (0xff808080));
                {
                    juce::Graphics g (reference);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    paint (referenceRaster, g, c.steps[f]);
                }
                window.clear (window.getBounds(), juce::Colours::white);
                const auto composedBefore = windowRaster.windowComposes;
                {
                    juce::RectangleList<int> repaint (window.getBounds());
                    if (c.holds[f] == 0)
                        repaint.subtract (missed);
                    WindowRenderer renderer (window, {}, repaint);
                    juce::Graphics g (renderer);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    paint (windowRaster, g, c.steps[f]);
                }
                if (c.holds[f] == 0 || ! inWindow)
                {
                    EXPECT_EQ (windowRaster.windowComposes, composedBefore) << display << ", " << c.name << ": composed apart";
                }
                int differing = 0;
                for (int y = device.getY(); y < device.getBottom(); ++y)
                    for (int x = device.getX(); x < device.getRight(); ++x)
                        if (! (c.holds[f] == 0 && missed.contains (x, y)))
                        {
                            const auto p = reference.getPixelAt (x, y), q = window.getPixelAt (x, y);
                            differing += p.getRed() == q.getRed() && p.getGreen() == q.getGreen() && p.getBlue() == q.getBlue() && q.getAlpha() == 255 ? 0 : 1;
                        }
                EXPECT_EQ (differing, 0) << display << ", " << c.name << ", zoom " << zoom << ", frame " << f;
            }
            if (inWindow)
            {
                EXPECT_GT (windowRaster.windowComposes, 0) << display << ", " << c.name << ": frames composed in the window";
            }
        }
}

TEST (SaturatorDisplaysOnWindow, AFrameComposedInTheWindowShowsWhatOneComposedApartShows)
{
    sorbel::test::ScopedMasteringDefault lookAndFeel;
    sorbel::test::paintOnThisThreadIn (0);
    const auto background = sorbel::panelBackgroundColour();

    expectWindowComposesAsApart<sat::CurveDisplayRaster> ("curve", { 7.3f, 5.6f, 234.0f, 83.0f },
                                                          [background] (sat::CurveDisplayRaster& raster, juce::Graphics& g, int step) {
        const float s = static_cast<float> (std::max (step, 0));
        const sat::Animation a { step < 0 ? 0.0f : 0.25f + 0.1f * s, 0.3f + 0.1f * s, 0.15f * s, 1.3f * s };
        const int model = step < 2 ? 0 : 10;
        raster.paint (g, { 7.3f, 5.6f, 234.0f, 83.0f }, background, { 5.0f, 0.6f, 0.5f, 0.0f, model }, model, a);
    }, true);

    // The model display's glyphs; a model whose glyph follows the level itself is drawn live
    // into each frame, which only a frame composed apart takes.
    int liveModel = -1;
    for (int m = 0; m < 15 && liveModel < 0; ++m)
        if (sat::modelDisplayFollowsLevel (m))
            liveModel = m;
    ASSERT_GE (liveModel, 0);
    for (const int model : { 1, 9, liveModel })
        expectWindowComposesAsApart<sat::ModelDisplayRaster> ("model", { 4.6f, 3.3f, 116.0f, 83.0f },
                                                              [background, model] (sat::ModelDisplayRaster& raster, juce::Graphics& g, int step) {
            const float s = static_cast<float> (std::max (step, 0));
            raster.paint (g, { 4.6f, 3.3f, 116.0f, 83.0f }, background, model, sat::heatColour (0.2f * s), step < 0 ? 0.0f : 0.15f + 0.15f * s);
        }, model != liveModel);
}
} // namespace
