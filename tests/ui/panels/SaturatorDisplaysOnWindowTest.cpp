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
#include <functional>
#include <optional>

using namespace sorbel;

namespace
{
namespace sat = sorbel::saturatorDisplay;

// Paints one frame of a display into a context scaled to the zoom: (context, frame number).
using Painter = std::function<void (juce::Graphics&, int)>;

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
                    painters[i] (*context, frame);
                    if (renderer)
                    {
                        EXPECT_GT (renderer->getDirectCopies(), 0) << display << ": the picture goes through the window's copy";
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
            const float t = static_cast<float> (frame) / static_cast<float> (frames - 1);
            const sat::Animation a { frame < 10 ? 0.2f + 0.7f * std::sin (t * 3.0f) : 0.0f, 0.5f + 0.5f * std::sin (t * 7.0f), t,
                                     static_cast<float> (frame) * 1.3f };
            const int model = frame < 6 ? 0 : 10;
            raster->paint (g, { 7.3f, 5.6f, 234.0f, 83.0f }, background, { 5.0f, 0.6f, 0.5f, 0.0f, model }, model, a);
        };
    });

    expectOpaqueOnEveryTarget ("model", { 4.6f, 3.3f, 116.0f, 83.0f }, frames, [] (juce::Colour background) -> Painter {
        auto raster = std::make_shared<sat::ModelDisplayRaster>();
        return [raster, background] (juce::Graphics& g, int frame) {
            const float t = static_cast<float> (frame) / static_cast<float> (frames - 1);
            const int model = frame < 6 ? 1 : 9;
            raster->paint (g, { 4.6f, 3.3f, 116.0f, 83.0f }, background, model, sat::heatColour (t), std::abs (std::sin (t * 4.0f)));
        };
    });
}
} // namespace
