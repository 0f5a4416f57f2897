// The power LED against its drawing written out here, through clips that reach it only at its
// edges: an icon left out of a repaint that does not reach it must leave out no pixel.

#include "ui/style/ThemeColours.h"
#include "ui/style/UnitPowerIcon.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbel;

namespace
{
constexpr int imageSize = 48;

// The LED's four layers as JUCE draws them: shadow, glow, disc, outline.
void drawReferenceIcon (juce::Graphics& g, juce::Rectangle<float> area, bool on)
{
    const float r = area.getWidth() / 2.0f;
    const auto centre = area.getCentre();
    auto disc = [&] (float radius) { return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre); };
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x59)));
    g.fillEllipse (disc (r + 1.0f));
    const auto k = mapThemeColour (juce::Colour (on ? 0xfff3f3f2u : 0xffe0402eu));
    g.setGradientFill (juce::ColourGradient (k.withAlpha (static_cast<juce::uint8> (0x38)), centre, k.withAlpha (static_cast<juce::uint8> (0)),
                                             centre.translated (1.5f * r, 0.0f), true));
    g.fillEllipse (disc (1.5f * r));
    g.setColour (k.withAlpha (static_cast<juce::uint8> (0xf5)));
    g.fillEllipse (disc (r));
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x4c)));
    g.drawEllipse (disc (r), 0.7f);
}

template <typename Draw>
juce::Image paintThrough (float zoom, juce::Rectangle<int> clip, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, imageSize, imageSize, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff203040));
    g.addTransform (juce::AffineTransform::scale (zoom));
    g.reduceClipRegion (clip);
    draw (g);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < imageSize; ++y)
        for (int x = 0; x < imageSize; ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}
} // namespace

TEST (UnitPowerIcon, EveryClipAroundTheIconShowsThePixelsOfItsFullDrawing)
{
    // Icons of the panels' and chain sections' sizes at whole and fractional places, each seen
    // through one-pixel rows and columns (logical) from well outside its glow to its centre,
    // at the editor's zooms.
    struct IconCase
    {
        juce::Rectangle<float> area;
        bool on;
    };
    const IconCase icons[] { { { 10.0f, 12.0f, 6.0f, 6.0f }, true }, { { 9.3f, 10.6f, 8.0f, 8.0f }, false }, { { 11.5f, 11.5f, 5.0f, 5.0f }, true } };
    int mismatches = 0;
    juce::String firstMismatch;
    for (const auto zoom : { 1.0f, 1.25f, 1.5f, 2.0f })
        for (const auto& icon : icons)
        {
            const auto box = icon.area.getSmallestIntegerContainer();
            std::vector<juce::Rectangle<int>> strips;
            for (int y = box.getY() - 8; y < box.getBottom() + 8; ++y)
                strips.push_back ({ 0, y, 40, 1 });
            for (int x = box.getX() - 8; x < box.getRight() + 8; ++x)
                strips.push_back ({ x, 0, 1, 40 });
            for (const auto& strip : strips)
            {
                const auto drawn = paintThrough (zoom, strip, [&] (juce::Graphics& g) { drawUnitPowerIcon (g, icon.area, icon.on); });
                const auto expected = paintThrough (zoom, strip, [&] (juce::Graphics& g) { drawReferenceIcon (g, icon.area, icon.on); });
                if (const auto n = differingPixels (drawn, expected); n > 0 && mismatches++ == 0)
                    firstMismatch << "zoom " << zoom << ", icon at " << icon.area.toString() << ", clip " << strip.toString() << ": " << n
                                  << " pixels differ";
            }
        }
    EXPECT_EQ (mismatches, 0) << firstMismatch;
}
