#pragma once

#include "ui/frames/GaugeService.h"
#include "ui/style/ThemeColours.h"
#include "support/ThreadSkin.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <random>

namespace sorbel::test
{
// One skin at one scale of a gauge picture test: the skin selected, and both named in the trace
// of any failure while this lives.
struct SkinAtScale
{
    SkinAtScale (int skin, float scale)
        : trace (__FILE__, __LINE__, (juce::String ("skin ") + sorbel::themeName (skin) + ", scale " + juce::String (scale, 2)).toStdString())
    {
        sorbel::test::paintOnThisThreadIn (skin);
    }

    const ::testing::ScopedTrace trace;
};

// A width x height gauge drawn at `scale` into pictures of pw x ph pixels by a service of its own
// that draws a frame only when the test calls service.drawOneFrame().
struct GaugeAtScale
{
    GaugeAtScale (sorbel::ThreadedGauge& gauge, int width, int height, float scale)
        : pw (static_cast<int> (std::ceil (static_cast<float> (width) * scale))),
          ph (static_cast<int> (std::ceil (static_cast<float> (height) * scale)))
    {
        gauge.setRenderSize (width, height, pw, ph, scale);
        service.addGauge (&gauge);
        service.activateWithoutThread();
    }

    const int pw, ph;
    sorbel::GaugeService service;
};

// A picture of pw x ph pixels, cleared, that `paint` draws into through a Graphics scaled by
// `scale` (so it draws in the gauge's own units), through JUCE's software renderer.
template <typename Paint>
juce::Image drawnWholeAtScale (int pw, int ph, float scale, Paint&& paint)
{
    juce::Image whole (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
    {
        juce::Graphics g (whole);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
    }
    return whole;
}

// How many pixels of `shown` differ from those at the same places in `whole`, over whole's size.
inline int differingPixels (const juce::Image& shown, const juce::Image& whole)
{
    int differing = 0;
    for (int py = 0; py < whole.getHeight(); ++py)
        for (int px = 0; px < whole.getWidth(); ++px)
            differing += shown.getPixelAt (px, py) != whole.getPixelAt (px, py) ? 1 : 0;
    return differing;
}

// Noise in the given format (ARGB premultiplied, with alpha anywhere in 0..255), so that a pixel
// taken from a neighbour, or blended where it should be replaced, shows.
inline juce::Image premultipliedNoise (juce::Image::PixelFormat format, int w, int h, unsigned seed)
{
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> byte (0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = static_cast<juce::uint8> (format == juce::Image::ARGB ? byte (generator) : 255);
            const auto channel = [&] { return static_cast<juce::uint8> (byte (generator) * a / 255); };
            const auto r = channel(), g = channel(), b = channel();
            image.setPixelAt (x, y, juce::Colour (juce::PixelARGB (a, r, g, b)));
        }
    return image;
}
} // namespace sorbel::test
