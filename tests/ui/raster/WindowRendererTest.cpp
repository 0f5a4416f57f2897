#include "ui/raster/WindowRenderer.h"

#include "support/AllocationCounter.h"
#include "support/GaugePictures.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <random>
#include <type_traits>

using namespace sorbel;

namespace
{
using sorbel::test::differingPixels;
using sorbel::test::premultipliedNoise;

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
    auto result = window.createCopy();
    juce::RectangleList<int> region;
    region.add ({ 0, 0, 40, 30 });
    region.add ({ 44, 10, 30, 40 });
    region.add ({ 5, 36, 30, 20 });
    {
        Renderer renderer (result, { 2, -1 }, region);
        juce::Graphics g (renderer);
        g.excludeClipRegion ({ 10, 8, 9, 6 });
        g.excludeClipRegion ({ 50, 20, 5, 30 });
        if (c.pathClip)
        {
            juce::Path oval;
            oval.addEllipse (0.0f, 0.0f, 60.0f, 50.0f);
            g.reduceClipRegion (oval);
        }
        g.addTransform (juce::AffineTransform::scale (c.scale));
        g.setImageResamplingQuality (c.quality);
        g.setOpacity (c.opacity);
        g.drawImageTransformed (picture, juce::AffineTransform::translation (c.offset));
        if constexpr (std::is_same_v<Renderer, sorbel::WindowRenderer>)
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
    const auto window = premultipliedNoise (c.window, 80, 60, 11);
    const auto picture = premultipliedNoise (c.picture, 37, 29, 23);

    int directCopies = 0;
    const auto ours = drawThrough<sorbel::WindowRenderer> (c, window, picture, &directCopies);
    const auto juces = drawThrough<juce::LowLevelGraphicsSoftwareRenderer> (c, window, picture);

    EXPECT_EQ (differingPixels (ours, juces), 0) << c.name;
    EXPECT_GT (differingPixels (juces, window), 0) << c.name << ": the picture must reach the window";
    EXPECT_EQ (directCopies, c.directCopy ? 1 : 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, WindowRendererCase, ::testing::ValuesIn (cases));
} // namespace

namespace
{
// A picture whose rows mix the runs a gauge's image has: opaque stretches (copied whole), fully
// clear ones (left alone), and translucent noise (blended), each a few pixels long so that every
// four-pixel group of the vector rows meets every mix.
juce::Image patchyImage (juce::Image::PixelFormat format, int w, int h, unsigned seed)
{
    auto image = premultipliedNoise (format, w, h, seed);
    if (format != juce::Image::ARGB)
        return image;
    std::mt19937 generator (seed + 1);
    std::uniform_int_distribution<int> kind (0, 3), run (1, 9), byte (0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;)
        {
            const auto k = kind (generator);
            for (int end = juce::jmin (w, x + run (generator)); x < end; ++x)
            {
                if (k == 0)
                    image.setPixelAt (x, y, juce::Colour (juce::PixelARGB (255, static_cast<juce::uint8> (byte (generator)),
                                                                           static_cast<juce::uint8> (byte (generator)),
                                                                           static_cast<juce::uint8> (byte (generator)))));
                else if (k == 1)
                    image.setPixelAt (x, y, juce::Colours::transparentBlack);
            }
        }
    return image;
}

// The copy as the renderer did it pixel by pixel: every window pixel inside the clip and under
// the picture takes the source pixel through JUCE's own pixel blend.
juce::Image modelCopy (const juce::Image& window, const juce::Image& picture, juce::Point<int> at, const juce::RectangleList<int>& clip)
{
    auto result = window.createCopy();
    const juce::Image::BitmapData dest (result, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src (picture, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < result.getHeight(); ++y)
        for (int x = 0; x < result.getWidth(); ++x)
        {
            const auto sx = x - at.x, sy = y - at.y;
            if (! clip.containsPoint ({ x, y }) || sx < 0 || sy < 0 || sx >= picture.getWidth() || sy >= picture.getHeight())
                continue;
            const auto* s = src.getPixelPointer (sx, sy);
            auto* d = dest.getPixelPointer (x, y);
            const auto blendOnto = [&] (auto* out)
            {
                if (picture.getFormat() == juce::Image::RGB)
                    out->blend (*reinterpret_cast<const juce::PixelRGB*> (s));
                else
                    out->blend (*reinterpret_cast<const juce::PixelARGB*> (s));
            };
            if (result.getFormat() == juce::Image::RGB)
                blendOnto (reinterpret_cast<juce::PixelRGB*> (d));
            else
                blendOnto (reinterpret_cast<juce::PixelARGB*> (d));
        }
    return result;
}

struct CopyCase
{
    juce::Image::PixelFormat window, picture;
    float scale; // Graphics units to pixels; the picture is drawn at 1 / scale as a gauge's is
};

const CopyCase copyCases[] = {
    { juce::Image::ARGB, juce::Image::RGB, 1.0f },  { juce::Image::ARGB, juce::Image::RGB, 2.0f },
    { juce::Image::ARGB, juce::Image::RGB, 1.5f },  { juce::Image::ARGB, juce::Image::ARGB, 1.0f },
    { juce::Image::ARGB, juce::Image::ARGB, 2.0f }, { juce::Image::ARGB, juce::Image::ARGB, 1.25f },
    { juce::Image::RGB, juce::Image::RGB, 1.0f },   { juce::Image::RGB, juce::Image::ARGB, 2.0f },
};

class WindowRendererCopy : public ::testing::TestWithParam<CopyCase>
{
};

// Odd and even widths around the vector rows' group sizes, odd offsets (the picture partly off
// the window on either side), and a clip of several rectangles with holes: the window gets, byte
// for byte, what the pixel-by-pixel copy gave, on the vector rows and on the plain ones.
TEST_P (WindowRendererCopy, copies_exactly_what_the_pixel_by_pixel_copy_gives)
{
    const auto& c = GetParam();
    const auto window = premultipliedNoise (c.window, 101, 47, 5);
    const juce::Point<int> offsets[] = { { 0, 0 }, { 3, 1 }, { 7, 5 }, { -5, 2 }, { 60, -3 }, { 1, 20 } };
    const int widths[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 15, 16, 17, 18, 19, 21, 22, 23, 37, 99 };
    juce::RectangleList<int> clip;
    clip.add ({ 0, 0, 101, 47 });
    clip.subtract (juce::Rectangle<int> { 30, 6, 7, 9 });
    clip.subtract (juce::Rectangle<int> { 50, 0, 1, 47 });
    clip.subtract (juce::Rectangle<int> { 0, 40, 90, 3 });

    int checked = 0;
    for (const int vectors : { 32, 16, 0 })
        for (const auto width : widths)
            for (const auto at : offsets)
            {
                const auto picture = patchyImage (c.picture, width, 23, static_cast<unsigned> (width * 31 + at.x));
                auto ours = window.createCopy();
                int direct = 0;
                {
                    sorbel::WindowRenderer renderer (ours, {}, clip);
                    renderer.setWidestVectors (vectors);
                    juce::Graphics g (renderer);
                    g.addTransform (juce::AffineTransform::scale (c.scale));
                    g.drawImageTransformed (picture, juce::AffineTransform::translation (at.toFloat()).scaled (1.0f / c.scale));
                    direct = renderer.getDirectCopies();
                }
                const auto model = modelCopy (window, picture, at, clip);
                ASSERT_EQ (direct, 1) << "width " << width << " at " << at.toString() << " scale " << c.scale;
                ASSERT_EQ (differingPixels (ours, model), 0)
                    << "width " << width << " at " << at.toString() << " scale " << c.scale << " vectors " << vectors;
                ++checked;
            }
    EXPECT_EQ (checked, 3 * 20 * 6);
}

INSTANTIATE_TEST_SUITE_P (Formats, WindowRendererCopy, ::testing::ValuesIn (copyCases));

// A gauge's front picture as its paint draws it (1 / scale onto a scaled Graphics, at the
// component's offset, through a repaint region): JUCE's own renderer gives the same window.
TEST (WindowRendererCopy, gauge_pictures_match_juces_drawing)
{
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const float scale : { 1.0f, 1.5f, 2.0f })
            for (const int vectors : { 32, 16, 0 })
            {
                const auto window = premultipliedNoise (juce::Image::ARGB, 120, 70, 3);
                const auto picture = patchyImage (format, 45, 31, 9);
                juce::RectangleList<int> region;
                region.add ({ 0, 0, 70, 40 });
                region.add ({ 60, 30, 50, 30 });
                const auto draw = [&] (auto& renderer)
                {
                    juce::Graphics g (renderer);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.setOrigin ({ 10, 8 }); // whole pixels at every scale below
                    g.excludeClipRegion ({ 5, 4, 3, 6 });
                    g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
                };
                auto ours = window.createCopy();
                auto juces = window.createCopy();
                {
                    sorbel::WindowRenderer renderer (ours, {}, region);
                    renderer.setWidestVectors (vectors);
                    draw (renderer);
                    EXPECT_EQ (renderer.getDirectCopies(), 1) << scale;
                }
                {
                    juce::LowLevelGraphicsSoftwareRenderer renderer (juces, {}, region);
                    draw (renderer);
                }
                EXPECT_EQ (differingPixels (ours, juces), 0) << "scale " << scale << " vectors " << vectors;
                EXPECT_GT (differingPixels (juces, window), 0);
            }
}

// A paint's state work as a component walk does it, in random order: saves and restores nested
// past the slots the renderer keeps inside itself, clips cut to rectangles that miss the clip,
// hold it or cross it, rectangles cut out, path clips (edge tables), origins, fonts, transparency
// layers, fills after each step. The renderer's saved states and clip shortcuts leave the clip and the
// window exactly as JUCE's own renderer leaves them.
TEST (WindowRendererState, saves_restores_and_clips_leave_what_juces_renderer_leaves)
{
    struct Transform
    {
        const char* name;
        juce::AffineTransform transform;
    };
    const Transform transforms[] = {
        { "none", {} },
        { "offset", juce::AffineTransform::translation (3.0f, -2.0f) },
        { "scale 1.5", juce::AffineTransform::scale (1.5f) },
        { "scale 2", juce::AffineTransform::scale (2.0f) },
        { "rotated", juce::AffineTransform::rotation (0.2f) },
    };
    for (const auto& t : transforms)
        for (unsigned seed = 1; seed <= 12; ++seed)
        {
            const auto window = premultipliedNoise (juce::Image::ARGB, 160, 120, seed);
            auto ours = window.createCopy();
            auto juces = window.createCopy();
            juce::RectangleList<int> region;
            region.add ({ 0, 0, 100, 60 });
            region.add ({ 30, 60, 120, 50 });
            sorbel::WindowRenderer a (ours, { 1, 2 }, region);
            juce::LowLevelGraphicsSoftwareRenderer b (juces, { 1, 2 }, region);
            juce::LowLevelGraphicsContext* both[] = { &a, &b };
            for (auto* c : both)
                c->addTransform (t.transform);

            std::mt19937 random (seed);
            const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };
            const auto anyRectangle = [&]() -> juce::Rectangle<int>
            {
                switch (pick (0, 4))
                {
                    case 0: return { pick (-20, 150), pick (-20, 110), pick (1, 40), pick (1, 40) }; // crossing or missing
                    case 1: return { -50, -50, 400, 300 };                                            // holding everything
                    case 2: return { pick (200, 300), pick (0, 100), 10, 10 };                       // missing
                    case 3: return { pick (0, 60), pick (0, 50), 0, pick (0, 5) };                   // empty
                    default: return { pick (0, 40), pick (0, 30), pick (40, 100), pick (30, 80) };
                }
            };
            // A first save that the steps never restore: the final fill goes through the window's
            // own clip, whatever the steps did to theirs.
            for (auto* c : both)
                c->saveState();
            int saves = 1, layers = 0;
            std::vector<int> savesAtLayer;
            for (int step = 0; step < 400; ++step)
            {
                // With nothing left of the clip, go back a level (if this layer has one).
                const auto op = a.isClipEmpty() && saves > (savesAtLayer.empty() ? 1 : savesAtLayer.back()) ? 2 : pick (0, 11);
                const auto r = anyRectangle();
                const auto colour = juce::Colour (static_cast<juce::uint32> (random()));
                // A restore only pops a save made inside the innermost transparency layer.
                const bool mayRestore = saves > (savesAtLayer.empty() ? 1 : savesAtLayer.back());
                for (auto* c : both)
                {
                    switch (op)
                    {
                        case 0: case 1: c->saveState(); break;
                        case 2: if (mayRestore) c->restoreState(); break;
                        case 3: case 4: c->clipToRectangle (r); break;
                        case 5: c->excludeClipRectangle (r); break;
                        case 6:
                        {
                            juce::Path oval;
                            oval.addEllipse (r.toFloat().expanded (5.0f));
                            c->clipToPath (oval, {});
                            break;
                        }
                        case 7:
                            c->setOrigin (r.getPosition() / 8);
                            c->setFont (juce::Font (static_cast<float> (8 + (r.getX() & 15))));
                            break;
                        case 8: break; // below, for both at once
                        case 9:
                            c->setFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.contrasting(), 90.0f, 70.0f, false));
                            c->fillRect (r, false);
                            break;
                        default:
                            c->setFill (colour);
                            c->fillRect (r, op == 10);
                            break;
                    }
                }
                if (op == 0 || op == 1)
                    ++saves;
                if (op == 2 && mayRestore)
                    --saves;
                if (op == 8)
                {
                    // A transparency layer opened, or the innermost closed (with its own saves
                    // restored first, as a nested paint would).
                    if (layers < 2 && (layers == 0 || pick (0, 1) == 0))
                    {
                        for (auto* c : both)
                            c->beginTransparencyLayer (0.6f);
                        savesAtLayer.push_back (saves);
                        ++layers;
                    }
                    else if (layers > 0)
                    {
                        for (; saves > savesAtLayer.back(); --saves)
                            for (auto* c : both)
                                c->restoreState();
                        for (auto* c : both)
                            c->endTransparencyLayer();
                        savesAtLayer.pop_back();
                        --layers;
                    }
                }
                ASSERT_EQ (a.isClipEmpty(), b.isClipEmpty()) << t.name << " seed " << seed << " step " << step;
                ASSERT_EQ (a.getClipBounds(), b.getClipBounds()) << t.name << " seed " << seed << " step " << step;
                ASSERT_EQ (a.getFont(), b.getFont()) << t.name << " seed " << seed << " step " << step;
                const auto probe = anyRectangle();
                ASSERT_EQ (a.clipRegionIntersects (probe), b.clipRegionIntersects (probe)) << t.name << " seed " << seed << " step " << step;
            }
            for (; layers > 0; --layers)
            {
                for (; saves > savesAtLayer.back(); --saves)
                    for (auto* c : both)
                        c->restoreState();
                for (auto* c : both)
                    c->endTransparencyLayer();
                savesAtLayer.pop_back();
            }
            for (; saves >= 0; --saves)
                for (auto* c : both)
                {
                    if (saves > 0)
                        c->restoreState();
                    c->setFill (juce::Colours::orange.withAlpha (static_cast<float> (saves % 5) * 0.1f + 0.3f));
                    c->fillRect (juce::Rectangle<int> (-10, -10, 300, 300), false);
                }
            EXPECT_EQ (differingPixels (ours, juces), 0) << t.name << " seed " << seed;
            EXPECT_GT (differingPixels (juces, window), 0);
        }
}

// Saves deeper than the slots inside the renderer, each with its own clip, come back in order.
TEST (WindowRendererState, deep_saves_come_back_in_order)
{
    const auto window = premultipliedNoise (juce::Image::ARGB, 120, 120, 5);
    auto ours = window.createCopy();
    auto juces = window.createCopy();
    {
        sorbel::WindowRenderer a (ours, {}, juce::RectangleList<int> ({ 0, 0, 120, 120 }));
        juce::LowLevelGraphicsSoftwareRenderer b (juces, {}, juce::RectangleList<int> ({ 0, 0, 120, 120 }));
        for (juce::LowLevelGraphicsContext* c : { static_cast<juce::LowLevelGraphicsContext*> (&a), static_cast<juce::LowLevelGraphicsContext*> (&b) })
        {
            for (int depth = 0; depth < 50; ++depth)
            {
                c->saveState();
                c->clipToRectangle ({ depth, depth, 120 - 2 * depth, 120 - 2 * depth });
            }
            for (int depth = 50; --depth >= 0;)
            {
                c->restoreState();
                c->setFill (juce::Colour (static_cast<juce::uint8> (depth * 5), 40, 200, static_cast<juce::uint8> (60 + depth)));
                c->fillRect (juce::Rectangle<int> (0, 0, 120, 120), false);
            }
        }
    }
    EXPECT_EQ (differingPixels (ours, juces), 0);
    EXPECT_GT (differingPixels (juces, window), 0);
}

// A window's paint walks every child and saves the state around each: through the window
// renderer a child the repaint leaves out costs no allocation (JUCE's own renderer makes a state
// object for every save and copies the clip before cutting it), and the window gets the same
// pixels. The same repaint over twice as many children (the added ones all left out, though
// within the clip's bounds) allocates no more.
TEST (WindowRendererState, a_component_walk_allocates_nothing_per_child_left_out)
{
    struct Box : juce::Component
    {
        explicit Box (juce::Colour c) : colour (c) {}
        void paint (juce::Graphics& g) override
        {
            g.setColour (colour);
            g.fillRect (getLocalBounds().reduced (1));
        }
        juce::Colour colour;
    };
    struct Walk
    {
        std::size_t ours = 0, juces = 0;
    };
    const auto walk = [] (int rows, float scale)
    {
        Box parent (juce::Colour (0xff102030));
        parent.setOpaque (true);
        parent.setBounds (0, 0, 200, rows * 26);
        std::vector<std::unique_ptr<Box>> boxes;
        for (int i = 0; i < rows * 8; ++i)
        {
            auto& child = *boxes.emplace_back (std::make_unique<Box> (juce::Colour (0xff000000u | static_cast<juce::uint32> (i * 0x050311))));
            child.setOpaque (i % 3 == 0);
            child.setBounds ((i % 8) * 25, (i / 8) * 26, 24, 25);
            parent.addAndMakeVisible (child);
            for (int j = 0; j < 2; ++j)
            {
                auto& inner = *boxes.emplace_back (std::make_unique<Box> (juce::Colour (0x80ffc000u + static_cast<juce::uint32> (j * 0x40))));
                inner.setBounds (2 + j * 10, 3, 9, 12);
                child.addAndMakeVisible (inner);
            }
        }
        const auto window = premultipliedNoise (juce::Image::ARGB, static_cast<int> (200 * scale), static_cast<int> (static_cast<float> (rows * 26) * scale), 11);
        juce::RectangleList<int> region;
        region.add ((juce::Rectangle<int> (30, 30, 12, 10).toFloat() * scale).getSmallestIntegerContainer());
        // Far apart, as the repaints of a playing editor are: the clip's bounds hold every child,
        // so the walk visits each (JUCE skips only those outside the bounds).
        region.add ((juce::Rectangle<int> (140, rows * 26 - 20, 30, 8).toFloat() * scale).getSmallestIntegerContainer());
        const auto paint = [&] (auto& renderer)
        {
            juce::Graphics g (renderer);
            g.addTransform (juce::AffineTransform::scale (scale));
            parent.paintEntireComponent (g, true);
        };
        auto ours = window.createCopy();
        auto juces = window.createCopy();
        Walk counts;
        {
            sorbel::WindowRenderer renderer (ours, {}, region);
            sorbel::test::ScopedAllocationCount count;
            paint (renderer);
            counts.ours = count.count();
        }
        {
            juce::LowLevelGraphicsSoftwareRenderer renderer (juces, {}, region);
            sorbel::test::ScopedAllocationCount count;
            paint (renderer);
            counts.juces = count.count();
        }
        EXPECT_EQ (differingPixels (ours, juces), 0) << "rows " << rows << " scale " << scale;
        EXPECT_GT (differingPixels (juces, window), 0);
        return counts;
    };
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto few = walk (6, scale), many = walk (12, scale);
        // JUCE's: a state at least for each of the 48 children added.
        EXPECT_GE (many.juces, few.juces + 48) << scale;
        EXPECT_EQ (many.ours, few.ours) << "scale " << scale << "; JUCE's renderer " << few.juces << " and " << many.juces;
        EXPECT_LT (few.ours, few.juces / 2) << scale;
    }
}

// A repaint's clip is a list of many rectangles (a playing editor's meters, readouts and traces),
// and the walk cuts a copy of it to each child it paints, which leaves a few of them, and cuts
// the child's opaque children out of that. JUCE's list gives back storage as rectangles drop out
// of it, so every cut and the copy after it allocated. Through the window renderer, once a frame
// has been painted, the same cuts allocate nothing, under a whole-pixel offset and a scale
// alike, and leave the clip and the pixels JUCE's leaves.
TEST (WindowRendererState, cutting_a_many_rectangle_clip_for_a_child_allocates_nothing)
{
    juce::RectangleList<int> region;
    for (int i = 0; i < 24; ++i)
        region.addWithoutMerging ({ 4 + (i % 8) * 20, 3 + (i / 8) * 36, 14, 30 });
    // Children crossing one, two or several of the rectangles, or running off the window.
    const juce::Rectangle<int> children[] = { { 10, 10, 12, 12 }, { 15, 0, 30, 40 }, { 0, 30, 170, 20 }, { 150, 90, 40, 40 }, { 30, 5, 75, 70 } };
    for (const float scale : { 1.0f, 1.5f })
    {
        const auto window = premultipliedNoise (juce::Image::ARGB, 180, 120, 4);
        auto ours = window.createCopy();
        auto juces = window.createCopy();
        sorbel::WindowRenderer a (ours, { 1, 1 }, region);
        juce::LowLevelGraphicsSoftwareRenderer b (juces, { 1, 1 }, region);
        using Bounds = std::array<juce::Rectangle<int>, std::size (children)>;
        // Each child's clip bounds (after the cut) go into `bounds`.
        const auto frame = [&] (juce::LowLevelGraphicsContext& c, int round, Bounds& bounds)
        {
            for (size_t i = 0; i < bounds.size(); ++i)
            {
                const auto child = children[i];
                c.saveState();
                c.clipToRectangle (child);
                // An opaque grandchild inside the child, one along its top edge, one across it.
                c.excludeClipRectangle ({ child.getX() + 3, child.getY() + 4, child.getWidth() / 2, 6 });
                c.excludeClipRectangle ({ child.getX() - 2, child.getY(), child.getWidth() / 3, 4 });
                c.excludeClipRectangle ({ child.getCentreX(), child.getY() - 5, 3, child.getHeight() + 10 });
                c.setFill (juce::Colour (static_cast<juce::uint32> (0x90204060 + round * 0x0a0b0c + child.getX())));
                c.fillRect (child.expanded (2), false);
                bounds[i] = c.getClipBounds();
                c.restoreState();
            }
        };
        a.addTransform (juce::AffineTransform::scale (scale));
        b.addTransform (juce::AffineTransform::scale (scale));
        std::size_t ourAllocations = 0, jucesAllocations = 0;
        for (int round = 0; round < 8; ++round)
        {
            Bounds ourBounds, jucesBounds;
            {
                sorbel::test::ScopedAllocationCount count;
                frame (a, round, ourBounds);
                // The first frames fill the renderer's kept regions and lists.
                ourAllocations += round >= 2 ? count.count() : 0;
            }
            {
                sorbel::test::ScopedAllocationCount count;
                frame (b, round, jucesBounds);
                jucesAllocations += round >= 2 ? count.count() : 0;
            }
            EXPECT_EQ (ourBounds, jucesBounds) << "scale " << scale << " round " << round;
        }
        EXPECT_EQ (ourAllocations, 0u) << scale;
        EXPECT_GT (jucesAllocations, 6u * 5u) << scale; // at least one a child
        EXPECT_EQ (differingPixels (ours, juces), 0) << scale;
        EXPECT_GT (differingPixels (juces, window), 0);
    }
}

// A window makes a renderer for every repaint and deletes it after: the next one takes the block
// the last one left instead of allocating its own, and paints what JUCE's renderer paints. Only
// one block is kept: a renderer made while another lives allocates its own, and of two made after
// two were deleted the first takes the kept block and the second allocates.
TEST (WindowRendererState, a_repaints_renderer_takes_the_block_the_last_one_left)
{
    const auto window = premultipliedNoise (juce::Image::ARGB, 90, 70, 5);
    const auto picture = premultipliedNoise (juce::Image::RGB, 40, 30, 9);
    juce::RectangleList<int> region;
    region.add ({ 5, 6, 50, 20 });
    region.add ({ 20, 40, 60, 25 });
    const auto paint = [&] (juce::LowLevelGraphicsContext& renderer)
    {
        juce::Graphics g (renderer);
        g.fillCheckerBoard ({ 0.0f, 0.0f, 90.0f, 70.0f }, 7.0f, 5.0f, juce::Colour (0xff203040), juce::Colour (0x80c0a020));
        g.drawImageAt (picture, 11, 17);
    };
    auto juces = window.createCopy();
    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (juces, {}, region);
        paint (renderer);
    }
    // Allocations by making one renderer (its own block, if it takes one, and JUCE's state).
    const auto make = [&] (const juce::Image& target, std::unique_ptr<sorbel::WindowRenderer>& into)
    {
        sorbel::test::ScopedAllocationCount count;
        into = std::make_unique<sorbel::WindowRenderer> (target, juce::Point<int>(), region);
        return count.count();
    };

    std::unique_ptr<sorbel::WindowRenderer> first, second;
    make (window.createCopy(), first);
    const auto withOneAlive = make (window.createCopy(), second); // the kept block, if any, is taken
    const auto* secondBlock = second.get();
    second.reset();
    auto ours = window.createCopy();
    const auto afterOneDeleted = make (ours, second);
    EXPECT_EQ (second.get(), secondBlock);
    EXPECT_EQ (afterOneDeleted + 1, withOneAlive);
    paint (*second);
    EXPECT_EQ (differingPixels (ours, juces), 0);

    // Two deleted: the first made after them takes the kept one, the second allocates its own.
    first.reset();
    second.reset();
    std::unique_ptr<sorbel::WindowRenderer> third, fourth;
    EXPECT_EQ (make (window.createCopy(), third), afterOneDeleted);
    EXPECT_EQ (make (window.createCopy(), fourth), withOneAlive);
    EXPECT_NE (third.get(), fourth.get());
}
} // namespace
