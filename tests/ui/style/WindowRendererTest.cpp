/*
 * Draws the same noise picture through sorbel::ui::WindowRenderer and through JUCE's software
 * renderer, and requires the two results to match pixel for pixel. A row of the case table sets
 * the formats, offset, scale, opacity, quality and clip; drawThrough runs once per renderer on its
 * own copy of one window image. The renderer's count of direct copies is checked as well, so a
 * case also pins down which route the picture took.
 */
#include "ui/style/WindowRenderer.h"

#include <gtest/gtest.h>

#include <random>
#include <type_traits>

namespace
{
// Noise in the given format (ARGB premultiplied with alpha anywhere in 0..255), so that a pixel
// taken from a neighbour, or blended where it should be replaced, shows.
juce::Image noiseImage (juce::Image::PixelFormat format, int w, int h, unsigned seed)
{
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> byte (0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Only ARGB draws a number for alpha; other formats take 255 and leave the generator
            // untouched, so they use three numbers a pixel instead of four.
            const auto a = static_cast<juce::uint8> (format == juce::Image::ARGB ? byte (generator) : 255);
            // Scaling by alpha keeps a channel from exceeding it: a byte of 200 at alpha 128 gives
            // 100.
            const auto channel = [&] { return static_cast<juce::uint8> (byte (generator) * a / 255); };
            // Separate declarators run left to right, so the seed fixes which number goes to which
            // channel; calls placed in an argument list would have no set order.
            const auto r = channel(), g = channel(), b = channel();
            image.setPixelAt (x, y, juce::Colour (juce::PixelARGB (a, r, g, b)));
        }
    return image;
}

// The loops take their size from the first image, so both must have the same dimensions.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                ++differing;
    return differing;
}

struct Case
{
    const char* name;
    juce::Image::PixelFormat window, picture;
    juce::Point<float> offset; // where the picture is drawn, in the Graphics' units
    float scale;               // Graphics units to pixels
    float opacity;
    juce::Graphics::ResamplingQuality quality;
    bool pathClip;     // a clip made by a path (an edge table) rather than rectangles
    bool directCopy;   // the case goes through the renderer's own copy
};

// The rows expecting a direct copy have scale 1, full opacity and no path clip. Offsets of 7.1 and
// 5.05 are within 0.125 of a whole pixel and still count, as do 7.4 and 4.6 at low quality, while
// 7.5 and 4.5 at medium quality do not.
const Case cases[] = {
    { "RGB picture at a whole-pixel offset", juce::Image::ARGB, juce::Image::RGB, { 7.0f, 5.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, true },
    { "RGB picture partly off the window", juce::Image::ARGB, juce::Image::RGB, { -9.0f, 30.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, true },
    { "RGB picture off by less than an eighth of a pixel", juce::Image::ARGB, juce::Image::RGB, { 7.1f, 5.05f }, 1.0f, 1.0f, juce::Graphics::highResamplingQuality, false, true },
    { "RGB picture off by a fraction, low quality", juce::Image::ARGB, juce::Image::RGB, { 7.4f, 4.6f }, 1.0f, 1.0f, juce::Graphics::lowResamplingQuality, false, true },
    { "RGB picture at half pixels (resampled)", juce::Image::ARGB, juce::Image::RGB, { 7.5f, 4.5f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, false },
    { "RGB picture scaled by two", juce::Image::ARGB, juce::Image::RGB, { 3.0f, 2.0f }, 2.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, false },
    { "RGB picture at half opacity", juce::Image::ARGB, juce::Image::RGB, { 7.0f, 5.0f }, 1.0f, 0.5f, juce::Graphics::mediumResamplingQuality, false, false },
    { "RGB picture through a path clip", juce::Image::ARGB, juce::Image::RGB, { 7.0f, 5.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, true, false },
    { "ARGB picture at a whole-pixel offset", juce::Image::ARGB, juce::Image::ARGB, { 7.0f, 5.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, true },
    { "ARGB picture partly off the window", juce::Image::ARGB, juce::Image::ARGB, { 50.0f, -6.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, true },
    { "RGB picture onto an RGB window", juce::Image::RGB, juce::Image::RGB, { 7.0f, 5.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, true },
    { "ARGB picture onto an RGB window", juce::Image::RGB, juce::Image::ARGB, { 7.0f, 5.0f }, 1.0f, 1.0f, juce::Graphics::mediumResamplingQuality, false, true },
};

// Draws the picture as a window's paint would: into a copy of the window's image, through a
// repaint region of several rectangles with holes cut by opaque children.
template <typename Renderer>
juce::Image drawThrough (const Case& c, const juce::Image& window, const juce::Image& picture, int* directCopies = nullptr)
{
    // A juce::Image shares its pixels when assigned, so without a real copy the first renderer
    // would change the window the second starts from.
    auto result = window.createCopy();
    juce::RectangleList<int> region;
    region.add ({ 0, 0, 40, 30 });
    region.add ({ 44, 10, 30, 40 });
    region.add ({ 5, 36, 30, 20 });
    {
        Renderer renderer (result, { 2, -1 }, region);
        juce::Graphics g (renderer);
        // The origin of 2, -1 applies here: this hole starts at pixel 12, 7, inside the first
        // rectangle of the region.
        g.excludeClipRegion ({ 10, 8, 9, 6 });
        g.excludeClipRegion ({ 50, 20, 5, 30 });
        if (c.pathClip)
        {
            juce::Path oval;
            oval.addEllipse (0.0f, 0.0f, 60.0f, 50.0f);
            g.reduceClipRegion (oval);
        }
        // Added after the clips, so these keep their pixels whatever the scale. At scale 2 an
        // offset of 3, 2 lands at 3 * 2 + 2, 2 * 2 - 1, which is pixel 8, 3.
        g.addTransform (juce::AffineTransform::scale (c.scale));
        g.setImageResamplingQuality (c.quality);
        g.setOpacity (c.opacity);
        g.drawImageTransformed (picture, juce::AffineTransform::translation (c.offset));
        // Must be resolved at compile time, since JUCE's renderer has no getDirectCopies and an
        // ordinary if would not build for it.
        if constexpr (std::is_same_v<Renderer, sorbel::ui::WindowRenderer>)
            if (directCopies != nullptr)
                *directCopies = renderer.getDirectCopies();
    }
    return result;
}

class WindowRendererCase : public ::testing::TestWithParam<Case>
{
};

TEST_P (WindowRendererCase, window_gets_the_pixels_juces_renderer_gives)
{
    const auto& c = GetParam();
    const auto window = noiseImage (c.window, 80, 60, 11);
    const auto picture = noiseImage (c.picture, 37, 29, 23);

    int directCopies = 0;
    const auto ours = drawThrough<sorbel::ui::WindowRenderer> (c, window, picture, &directCopies);
    const auto juces = drawThrough<juce::LowLevelGraphicsSoftwareRenderer> (c, window, picture);

    EXPECT_EQ (differingPixels (ours, juces), 0) << c.name;
    // Guards the comparison above: two renderers that both drew nothing would also match.
    EXPECT_GT (differingPixels (juces, window), 0) << c.name << ": the picture must reach the window";
    // Matching pixels alone would not show a lost direct copy. One is expected for the single draw
    // call, however many clip rectangles it crosses.
    EXPECT_EQ (directCopies, c.directCopy ? 1 : 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, WindowRendererCase, ::testing::ValuesIn (cases));
} // namespace
