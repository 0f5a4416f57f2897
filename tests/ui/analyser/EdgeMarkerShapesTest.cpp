// Edge markers drawn from kept shapes against JUCE drawing them whole (fillRoundedRectangle,
// drawRoundedRectangle, drawText) frame after frame: one kept object follows a marker that moves
// by fractions of a pixel, stops, changes its label and is drawn at several scales and through
// column clips, each frame over a new random background; every byte the same on RGB and ARGB,
// drawn through JUCE's own context and through the off-thread renderer (whose fills are kept as
// runs and played back while shapes, colour, transform and clip hold).

#include "ui/analyser/EdgeMarkerShapes.h"
#include "ui/style/Fonts.h"

#include "ui/raster/RasterTestSupport.h"
#include "ui/raster/OffThreadGraphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace sorbel;

namespace
{
using sorbel::EdgeMarkerShapes;
using sorbel::test::firstDifference;
using sorbel::test::randomBackground;

// A marker as paintEdgeMarkers places it: the handle straddles the plot's edge, the label's box
// sits beside it inside the plot.
struct Frame
{
    float x;
    const char* label;
    juce::uint32 colour;
    bool atBottom;
    float scale;
    int clipLeft, clipWidth; // device pixels; clipWidth 0: the whole frame
};

void drawWhole (juce::Graphics& g, juce::Rectangle<float> handle, juce::Rectangle<float> box, const juce::String& label, juce::Colour c)
{
    g.setColour (c.withAlpha (static_cast<juce::uint8> (242)));
    g.fillRoundedRectangle (handle, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (89)));
    g.drawRoundedRectangle (handle, 2.0f, 0.6f);
    if (label.isNotEmpty())
    {
        g.setColour (c.withAlpha (static_cast<juce::uint8> (61)));
        g.fillRoundedRectangle (box, 2.5f);
        g.setFont (sorbel::makeUiFont (7.5f));
        g.setColour (c.withAlpha (static_cast<juce::uint8> (242)));
        g.drawText (label, box, juce::Justification::centred, false);
    }
}

TEST (EdgeMarkerShapes, DrawsEveryFrameAsJuceDrawsTheMarkerWhole)
{
    constexpr int designW = 120, designH = 70;
    const juce::Rectangle<float> plot (6.0f, 14.0f, 100.0f, 44.0f);
    // The sequence moves the marker by fractions of a pixel, holds it (the kept shapes serve),
    // changes the label alone, then the scale alone, then clips it to columns.
    const std::vector<Frame> frames = {
        { 40.0f, "D1", 0xff14ce96, false, 1.0f, 0, 0 },     { 40.0f, "D1", 0xff14ce96, false, 1.0f, 0, 0 },
        { 40.25f, "D1", 0xff14ce96, false, 1.0f, 0, 0 },    { 40.5f, "D1", 0xff14ce96, false, 1.0f, 0, 0 },
        { 40.5f, "D1", 0xffc6d42b, false, 1.0f, 0, 0 },     { 40.5f, "D2", 0xffc6d42b, false, 1.0f, 0, 0 },
        { 40.5f, "D2", 0xffc6d42b, false, 1.25f, 0, 0 },    { 40.5f, "D2", 0xffc6d42b, false, 1.5f, 0, 0 },
        { 40.5f, "D2", 0xffc6d42b, false, 2.0f, 0, 0 },     { 40.5f, "D2", 0xffc6d42b, false, 2.0f, 0, 0 },
        { 40.5f, "D2", 0xffc6d42b, false, 2.0f, 70, 20 },   { 40.5f, "D2", 0xffc6d42b, false, 2.0f, 86, 30 },
        { 40.5f, "D2", 0xffc6d42b, false, 1.0f, 38, 9 },    { 40.5f, "D2", 0xffc6d42b, false, 1.0f, 38, 9 },
        { 73.37f, "", 0xfff3f3f2, false, 1.0f, 0, 0 },      { 73.37f, "", 0xfff3f3f2, false, 1.5f, 0, 0 },
        { 73.37f, "HC", 0xffba4f4f, true, 1.5f, 0, 0 },     { 73.87f, "HC", 0xffba4f4f, true, 1.5f, 0, 0 },
        { 7.1f, "LC", 0xffba4f4f, true, 1.25f, 0, 0 },      { 100.6f, "LO", 0xffba4f4f, true, 1.75f, 0, 0 },
        { 100.6f, "LO", 0xffba4f4f, true, 1.75f, 160, 24 }, { 55.125f, "D1", 0xff14ce96, false, 1.75f, 0, 0 },
    };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const bool offThread : { false, true })
        {
            SCOPED_TRACE (offThread ? "through the off-thread renderer" : "through JUCE's context");
            EdgeMarkerShapes kept;
            int n = 0;
            for (const auto& f : frames)
            {
                SCOPED_TRACE ("format " + juce::String (static_cast<int> (format)) + ", frame " + juce::String (n) + " at x " + juce::String (f.x)
                              + " scale " + juce::String (f.scale));
                const auto w = static_cast<int> (designW * f.scale), h = static_cast<int> (designH * f.scale);
                auto ours = randomBackground (format, w, h, 300 + n++);
                auto juces = ours.createCopy();

                const auto edge = f.atBottom ? plot.getBottom() : plot.getY();
                const juce::Rectangle<float> handle (f.x - 2.5f, edge - 11.0f, 5.0f, 22.0f);
                const auto bx = f.x + 5.0f < plot.getX() + 1.0f ? plot.getX() + 1.0f : std::min (f.x + 5.0f, plot.getRight() - 18.0f);
                const juce::Rectangle<float> box (bx, f.atBottom ? plot.getBottom() - 14.0f : plot.getY() + 3.0f, 17.0f, 11.0f);

                for (auto* image : { &ours, &juces })
                {
                    std::unique_ptr<sorbel::OffThreadRenderer> renderer;
                    if (offThread && image == &ours)
                        renderer = std::make_unique<sorbel::OffThreadRenderer> (*image);
                    auto graphics = renderer != nullptr ? std::make_unique<juce::Graphics> (*renderer) : std::make_unique<juce::Graphics> (*image);
                    auto& g = *graphics;
                    if (f.clipWidth > 0)
                        g.reduceClipRegion (f.clipLeft, 0, f.clipWidth, h);
                    g.addTransform (juce::AffineTransform::scale (f.scale));
                    g.reduceClipRegion (plot.getSmallestIntegerContainer());
                    if (image == &ours)
                        kept.update (handle, box, f.label, g.getInternalContext().getPhysicalPixelScaleFactor())
                            .draw (g, juce::Colour (f.colour));
                    else
                        drawWhole (g, handle, box, f.label, juce::Colour (f.colour));
                }
                EXPECT_EQ (firstDifference (ours, juces), juce::String());
            }
            // The held frames were drawn from the kept shapes, not built again.
            EXPECT_LT (kept.getBuilds(), static_cast<int> (frames.size()) - 4);
        }
}
} // namespace
