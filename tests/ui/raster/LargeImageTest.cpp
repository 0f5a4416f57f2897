#include "ui/raster/LargeImage.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
// The same drawing into a large-buffer image and into JUCE's own software image.
void drawScene (juce::Image& image)
{
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff102030));
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::transparentBlack, 300.0f, 200.0f, false));
    g.fillEllipse (10.5f, 20.25f, 400.0f, 300.0f);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.drawLine (0.0f, 0.0f, static_cast<float> (image.getWidth()), static_cast<float> (image.getHeight()), 3.0f);
    g.setColour (juce::Colours::cyan);
    g.fillRect (juce::Rectangle<float> (40.3f, 40.7f, 200.0f, 30.0f));
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (LargeImage, DrawsExactlyAsASoftwareImageInEveryFormatAndSize)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int w, h;
    };
    // Below and above the size that gets a mapping of its own; odd widths pad their rows.
    const Case cases[] = {
        { juce::Image::ARGB, 37, 21 }, { juce::Image::RGB, 37, 21 }, { juce::Image::SingleChannel, 37, 21 },
        { juce::Image::ARGB, 901, 413 }, { juce::Image::RGB, 1321, 833 }, { juce::Image::SingleChannel, 1501, 999 },
    };
    for (const auto& c : cases)
    {
        auto large = sorbel::makeLargeImage (c.format, c.w, c.h);
        juce::Image reference (c.format, c.w, c.h, true, juce::SoftwareImageType());
        EXPECT_TRUE (samePixels (large, reference)) << c.w << "x" << c.h << ": starts cleared";
        drawScene (large);
        drawScene (reference);
        EXPECT_TRUE (samePixels (large, reference)) << c.w << "x" << c.h;

        // Copies, format changes and a software conversion keep the pixels.
        EXPECT_TRUE (samePixels (large.createCopy(), reference)) << c.w << "x" << c.h;
        EXPECT_TRUE (samePixels (large.convertedToFormat (juce::Image::ARGB), reference.convertedToFormat (juce::Image::ARGB)));
        EXPECT_TRUE (juce::SoftwareImageType().convert (large) == large) << "already a software image";

        // Drawn into another image, it reads as the reference does.
        juce::Image into (juce::Image::ARGB, c.w, c.h, true), intoReference (juce::Image::ARGB, c.w, c.h, true);
        juce::Graphics (into).drawImageAt (large, 0, 0);
        juce::Graphics (intoReference).drawImageAt (reference, 0, 0);
        EXPECT_TRUE (samePixels (into, intoReference)) << c.w << "x" << c.h;
    }
}
} // namespace
