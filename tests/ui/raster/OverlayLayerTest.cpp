// The analyser's kept overlay picture: overlays drawn once into a picture and laid over a frame
// must give the frame JUCE gives when it draws the same overlays straight onto it (the reference,
// drawn here by JUCE's renderer). Where one shape covers a pixel the two agree exactly; where
// shapes overlap, the picture blends them among themselves first and the renderer rounds each
// blend to whole levels, so a channel may differ by a level per overlapping shape (here at most
// 3/255, the tolerance of the analyser's other raster tests).

#include "ui/raster/OverlayLayer.h"
#include "ui/style/Fonts.h"
#include "ui/style/StyleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorbel;

namespace
{
using sorbel::FrameBase;
using sorbel::InputList;
using sorbel::OverlayLayer;

constexpr int componentW = 300, componentH = 160;

// A frame with every level present: a diagonal gradient and a seeded speckle, as traces over a
// backdrop give.
juce::Image makeFrame (juce::Image::PixelFormat format, float scale)
{
    const int w = static_cast<int> (componentW * scale), h = static_cast<int> (componentH * scale);
    juce::Image frame (format, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (frame);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff101820), 0.0f, 0.0f, juce::Colour (0xff5080c0), (float) w, (float) h, false));
    g.fillAll();
    juce::Random random (11);
    for (int i = 0; i < 400; ++i)
    {
        g.setColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
        g.fillRect (random.nextInt (w), random.nextInt (h), 1 + random.nextInt (4), 1 + random.nextInt (4));
    }
    return frame;
}

// Overlays like the analyser's: a faint full-height band, handles with outlines, labels, a node
// with its halo and ring, a curve's stroke, a line at a fractional x.
void drawOverlays (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff1cb8ba).withAlpha (static_cast<juce::uint8> (15)));
    g.fillRect (juce::Rectangle<float> (40.3f, 10.0f, 90.6f, 140.0f));
    g.setColour (juce::Colour (0xff1cb8ba).withAlpha (static_cast<juce::uint8> (140)));
    g.fillRect (40.0f, 10.0f, 1.0f, 140.0f);
    g.setColour (juce::Colour (0xfff3f3f2).withAlpha (static_cast<juce::uint8> (242)));
    g.fillRoundedRectangle ({ 127.6f, -1.0f, 5.0f, 22.0f }, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (89)));
    g.drawRoundedRectangle ({ 127.6f, -1.0f, 5.0f, 22.0f }, 2.0f, 0.6f);
    g.setColour (juce::Colour (0xffba4f4f).withAlpha (static_cast<juce::uint8> (61)));
    g.fillRoundedRectangle ({ 133.0f, 3.0f, 17.0f, 11.0f }, 2.5f);
    g.setFont (sorbel::makeUiFont (7.5f));
    g.setColour (juce::Colour (0xffba4f4f).withAlpha (static_cast<juce::uint8> (242)));
    g.drawText ("LC", juce::Rectangle<float> (133.0f, 3.0f, 17.0f, 11.0f), juce::Justification::centred, false);

    juce::Path curve;
    curve.startNewSubPath (10.0f, 90.0f);
    for (int x = 11; x < 290; ++x)
        curve.lineTo (static_cast<float> (x), 80.0f - 30.0f * std::sin (static_cast<float> (x) * 0.03f));
    juce::Path glow, core;
    juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::butt).createStrokedPath (glow, curve);
    juce::PathStrokeType (0.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (core, curve);
    g.setColour (juce::Colour (0xfff58a12).withAlpha (56.0f / 255.0f));
    g.fillPath (glow);
    g.setColour (juce::Colour (0xffffa630).withAlpha (235.0f / 255.0f));
    g.fillPath (core);

    const auto k = juce::Colour (0xfff064b1);
    g.setColour (k.withAlpha (0.18f));
    g.fillEllipse (200.0f - 7.0f, 70.0f - 7.0f, 14.0f, 14.0f);
    g.setColour (k.withAlpha (0.96f));
    g.fillEllipse (200.0f - 5.8f, 70.0f - 5.8f, 11.6f, 11.6f);
    g.setFont (sorbel::makeUiFont (8.0f));
    g.setColour (juce::Colour (0xff63676f).withAlpha (0.94f));
    g.drawText ("5", juce::Rectangle<float> (194.2f, 65.2f, 11.6f, 11.6f), juce::Justification::centred, false);
    g.setColour (k.withAlpha (0.95f));
    g.drawEllipse (194.7f, 64.7f, 10.6f, 10.6f, 1.0f);
}

struct Difference
{
    int worst = 0, pixelsOff = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    const auto [largestChannel, differing] = sorbel::test::pictureDifferences (a, b, 0);
    return { largestChannel, differing };
}

TEST (OverlayLayer, APictureLaidOverAFrameGivesTheFrameWithTheOverlaysDrawnOnIt)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        float scale;
    };
    for (const auto& c : { Case { juce::Image::RGB, 1.0f }, Case { juce::Image::RGB, 2.0f }, Case { juce::Image::ARGB, 1.0f },
                           Case { juce::Image::ARGB, 1.5f } })
    {
        const auto what = juce::String (c.format == juce::Image::RGB ? "RGB" : "ARGB") + " at " + juce::String (c.scale);
        const auto base = makeFrame (c.format, c.scale);

        auto reference = base.createCopy();
        {
            juce::Graphics g (reference);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            drawOverlays (g);
        }

        OverlayLayer layer;
        InputList inputs;
        inputs.add (c.scale);
        auto& picture = layer.begin (base.getWidth(), base.getHeight());
        {
            juce::Graphics g (picture);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            drawOverlays (g);
        }
        layer.finish (inputs);
        auto layered = base.createCopy();
        layer.composite (layered);

        const auto d = compare (reference, layered);
        EXPECT_LE (d.worst, 3) << what;
        // Most covered pixels lie under one shape only: there the two agree exactly.
        EXPECT_LT (d.pixelsOff, layer.getCoveredPixels() / 10) << what << ": " << d.pixelsOff << " of " << layer.getCoveredPixels();
        EXPECT_GT (layer.getCoveredPixels(), 0) << what;

        // A second frame laid over with the same picture gets the same pixels.
        auto again = base.createCopy();
        layer.composite (again);
        EXPECT_EQ (compare (layered, again).worst, 0) << what;
    }
}

// Pictures of one-pixel lines down the frame (at its first and last columns too, side by side and
// one apart), wider lines down it, lone dots, a diagonal of single pixels, short and long runs along rows, and the
// analyser's overlays, laid over frames of both formats: each pixel is the frame's own where the
// picture is transparent, and elsewhere the frame's pixel with the picture's blended over it by
// JUCE's own pixel blend, to the bit.
TEST (OverlayLayer, EveryCoveredPixelIsJucesBlendOfThePicturesPixelOverTheFrames)
{
    const auto lines = [] (juce::Graphics& g, int w, int h) {
        for (const int x : { 0, 7, 8, 10, 150, w - 1 })
        {
            g.setColour (juce::Colour (0xff06cae7).withAlpha (static_cast<juce::uint8> (31 + x % 200)));
            g.fillRect (x, x == 8 ? 5 : 0, 1, x == 8 ? h - 20 : h);
        }
        // Lines two and three pixels wide (a one-unit line at zoom 2.0 and 3.0), one stopping short.
        g.setColour (juce::Colour (0xff6ccc56).withAlpha (0.12f));
        g.fillRect (200, 0, 2, h);
        g.fillRect (220, 10, 3, h - 30);
        g.fillRect (220, h - 19, 2, 10);
        g.setColour (juce::Colour (0xffdabd02).withAlpha (0.6f));
        for (int i = 0; i < 40; ++i)
            g.fillRect (30 + i, 20 + i, 1, 1); // single pixels, none above another
        g.fillRect (60, 3, 1, 1);
        g.fillRect (w - 1, h - 1, 1, 1);
        g.setColour (juce::Colour (0xff7752ff).withAlpha (0.3f));
        g.fillRect (20, h / 2, w - 40, 2);
        g.fillRect (100, 100, 2, 1);
    };
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const int picture : { 0, 1 })
        {
            const auto what = juce::String (format == juce::Image::RGB ? "RGB" : "ARGB") + " picture " + juce::String (picture);
            const auto base = makeFrame (format, 1.0f);
            const int w = base.getWidth(), h = base.getHeight();

            OverlayLayer layer;
            InputList inputs;
            auto& image = layer.begin (w, h);
            {
                juce::Graphics g (image);
                if (picture == 0)
                    lines (g, w, h);
                else
                    drawOverlays (g);
            }
            const auto drawn = image.createCopy();
            layer.finish (inputs);
            auto layered = base.createCopy();
            layer.composite (layered);

            const juce::Image::BitmapData pic (drawn, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData before (base, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData after (layered, juce::Image::BitmapData::readOnly);
            int covered = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto over = *reinterpret_cast<const juce::PixelARGB*> (pic.getPixelPointer (x, y));
                    covered += over.getNativeARGB() != 0 ? 1 : 0;
                    if (format == juce::Image::RGB)
                    {
                        auto expected = *reinterpret_cast<const juce::PixelRGB*> (before.getPixelPointer (x, y));
                        if (over.getNativeARGB() != 0)
                            expected.blend (over);
                        ASSERT_EQ (reinterpret_cast<const juce::PixelRGB*> (after.getPixelPointer (x, y))->getNativeARGB(),
                                   expected.getNativeARGB()) << what << " at " << x << ", " << y;
                    }
                    else
                    {
                        auto expected = *reinterpret_cast<const juce::PixelARGB*> (before.getPixelPointer (x, y));
                        if (over.getNativeARGB() != 0)
                            expected.blend (over);
                        ASSERT_EQ (reinterpret_cast<const juce::PixelARGB*> (after.getPixelPointer (x, y))->getNativeARGB(),
                                   expected.getNativeARGB()) << what << " at " << x << ", " << y;
                    }
                }
            EXPECT_EQ (layer.getCoveredPixels(), covered) << what;
        }
}

TEST (OverlayLayer, APictureHoldsOnlyForTheInputsAndSizeItWasDrawnFrom)
{
    const auto fill = [] (InputList& in, float a, int b, bool c, std::uint64_t d, double e) { in.clear(); in.add (a).add (b).add (c).add (d).add (e); };
    OverlayLayer layer;
    InputList drawn, asked;
    fill (drawn, 1.5f, 3, true, 77u, 48000.0);
    EXPECT_FALSE (layer.holds (drawn, 10, 10)); // nothing drawn yet
    layer.begin (10, 10);
    layer.finish (drawn);

    fill (asked, 1.5f, 3, true, 77u, 48000.0);
    EXPECT_TRUE (layer.holds (asked, 10, 10));
    EXPECT_FALSE (layer.holds (asked, 11, 10));
    EXPECT_FALSE (layer.holds (asked, 10, 9));

    struct Change
    {
        const char* what;
        float a;
        int b;
        bool c;
        std::uint64_t d;
        double e;
    };
    for (const auto& c : { Change { "float", 1.5000001f, 3, true, 77u, 48000.0 }, Change { "negative zero", -0.0f, 3, true, 77u, 48000.0 },
                           Change { "int", 1.5f, 4, true, 77u, 48000.0 }, Change { "bool", 1.5f, 3, false, 77u, 48000.0 },
                           Change { "high word", 1.5f, 3, true, 77u | (1ull << 40), 48000.0 },
                           Change { "double", 1.5f, 3, true, 77u, 44100.0 } })
    {
        fill (asked, c.a, c.b, c.c, c.d, c.e);
        EXPECT_FALSE (layer.holds (asked, 10, 10)) << c.what;
    }
    layer.invalidate();
    fill (asked, 1.5f, 3, true, 77u, 48000.0);
    EXPECT_FALSE (layer.holds (asked, 10, 10));
}

// A kept frame start copied into a frame but for an area (the one drawn anew) leaves the frame's
// own pixels there and gives the kept pixels everywhere else, each pixel checked on its own.
TEST (FrameBase, ACopyButForAnAreaLeavesJustThatArea)
{
    const juce::Rectangle<int> areas[] = { { 40, 10, 120, 100 }, { 0, 0, 30, 160 },   { 250, 100, 80, 90 },
                                           { -5, -5, 10, 10 },   { 310, 0, 5, 5 },    { 0, 0, 300, 160 }, {} };
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        const auto kept = makeFrame (format, 1.0f);
        FrameBase base;
        InputList inputs, part;
        base.keep (kept, inputs, part);
        for (const auto& area : areas)
        {
            juce::Image frame (format, kept.getWidth(), kept.getHeight(), true);
            frame.clear (frame.getBounds(), juce::Colour (0xff123456));
            const auto before = frame.createCopy();
            base.copyInto (frame, area);
            int wrong = 0;
            for (int y = 0; y < frame.getHeight(); ++y)
                for (int x = 0; x < frame.getWidth(); ++x)
                {
                    const auto& expected = area.contains (x, y) ? before : kept;
                    wrong += frame.getPixelAt (x, y) == expected.getPixelAt (x, y) ? 0 : 1;
                }
            EXPECT_EQ (wrong, 0) << area.toString() << (format == juce::Image::RGB ? " RGB" : " ARGB");
        }
    }
}
} // namespace

// A kept stamp of text stands in for drawing the text again only where that gives the same
// pixels: over the pixels it was drawn over, under the same inputs. Each frame of a sequence is
// compared with JUCE drawing the text straight onto a copy of it: unchanged frames take the kept
// pixels, and a frame whose area changed (a speck under the text, or one just beside the glyphs
// but inside the area), whose inputs changed, or of another size or format, draws anew; at zooms
// whose pixels do not fall on whole units too.
TEST (KeptStamp, AStampStandsInForTheTextOnlyOverThePixelsItWasDrawnOver)
{
    using sorbel::KeptStamp;
    const juce::Rectangle<int> box (180, 30, 90, 15);
    const auto drawText = [&box] (juce::Graphics& g, const juce::String& text, juce::Colour colour) {
        g.setColour (colour);
        g.setFont (juce::Font (juce::String(), 12.5f, juce::Font::bold));
        g.drawText (text, box, juce::Justification::centred, false);
    };
    struct Step
    {
        const char* what;
        juce::String text;
        juce::uint32 colour;
        int speckX, speckY; // a speck drawn into the frame before the text (-1: none)
        bool reused;
    };
    const Step steps[] = {
        { "first", "X1.0  Y1.0", 0x61e0e0e0, -1, -1, false },
        { "same", "X1.0  Y1.0", 0x61e0e0e0, -1, -1, true },
        { "a speck under a glyph", "X1.0  Y1.0", 0x61e0e0e0, 225, 37, false },
        { "the speck again", "X1.0  Y1.0", 0x61e0e0e0, 225, 37, true },
        { "a speck in the margin", "X1.0  Y1.0", 0x61e0e0e0, 178, 28, false },
        { "other text", "X2.5  Y1.3", 0x61e0e0e0, -1, -1, false },
        { "other colour", "X2.5  Y1.3", 0x61ff8080, -1, -1, false },
        { "same again", "X2.5  Y1.3", 0x61ff8080, -1, -1, true },
    };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto scale : { 1.0f, 1.5f, 2.0f })
        {
            KeptStamp stamp;
            int reuses = 0;
            for (const auto& step : steps)
            {
                SCOPED_TRACE (juce::String (step.what) + ", zoom " + juce::String (scale) + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                auto frame = makeFrame (format, scale);
                if (step.speckX >= 0)
                {
                    juce::Graphics g (frame);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.setColour (juce::Colour (0xffff00ff));
                    g.fillRect (step.speckX, step.speckY, 1, 1);
                }
                auto reference = frame.createCopy();
                {
                    juce::Graphics g (reference);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    drawText (g, step.text, juce::Colour (step.colour));
                }

                InputList inputs;
                inputs.add (scale).add (juce::Colour (step.colour)).add (static_cast<std::uint64_t> (step.text.hashCode64()));
                const auto area = (box.expanded (3).toFloat() * scale).getSmallestIntegerContainer();
                const auto reused = stamp.apply (frame, area, inputs);
                EXPECT_EQ (reused, step.reused);
                if (reused)
                    ++reuses;
                else
                {
                    juce::Graphics g (frame);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    drawText (g, step.text, juce::Colour (step.colour));
                    stamp.keep (frame, inputs);
                }
                EXPECT_EQ (stamp.getReuses(), reuses);
                for (int y = 0; y < frame.getHeight(); ++y)
                    for (int x = 0; x < frame.getWidth(); ++x)
                        ASSERT_EQ (frame.getPixelAt (x, y).getARGB(), reference.getPixelAt (x, y).getARGB()) << "at " << x << ", " << y;
            }
            EXPECT_EQ (reuses, 3);
        }

    // A frame of another size or format never takes the stamp.
    KeptStamp stamp;
    InputList inputs;
    auto frame = makeFrame (juce::Image::RGB, 1.0f);
    ASSERT_FALSE (stamp.apply (frame, box, inputs));
    stamp.keep (frame, inputs);
    auto argb = makeFrame (juce::Image::ARGB, 1.0f);
    EXPECT_FALSE (stamp.apply (argb, box, inputs));
    stamp.keep (argb, inputs);
    auto larger = makeFrame (juce::Image::ARGB, 1.5f);
    EXPECT_FALSE (stamp.apply (larger, box, inputs));
    stamp.keep (larger, inputs);
    EXPECT_TRUE (stamp.apply (larger, box, inputs));
}
