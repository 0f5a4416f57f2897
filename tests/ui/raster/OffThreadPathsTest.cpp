// Shapes the gauges draw every frame (rounded plates, their outlines, dashed lines, ticks, lines
// one unit thick, shapes that reach past the picture's edges or a clip) through the gauge thread's
// renderer against JUCE's own software renderer on a plain Graphics, moving by fractions of a
// pixel from frame to frame, at three scales, into images with and without alpha. The renderer
// fills a path through an edge table only as large as the path: the pixels must be the same.

#include "support/GaugePictures.h"
#include "ui/raster/GradientRows.h"
#include "ui/raster/OffThreadGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace sorbel;

namespace
{
using Painter = std::function<void (juce::Graphics&, float step)>;

struct Case
{
    const char* what;
    Painter paint;
};

constexpr int width = 36, height = 300;

// Moves by steps that are no multiple of a pixel at any of the scales.
float moving (float step, float from, float by) { return from + std::fmod (step * by, 40.0f); }

const Case cases[] = {
    { "a plate, its outline and ticks across it",
      [] (juce::Graphics& g, float step)
      {
          const auto y = moving (step, 3.0f, 1.37f);
          const juce::Rectangle<float> bar (3.0f, y, 30.0f, 150.0f);
          g.setColour (juce::Colour (0xff07080b));
          g.fillRoundedRectangle (bar, 2.0f);
          g.setColour (juce::Colour (0x80606878));
          g.drawRoundedRectangle (bar, 2.0f, 0.7f);
          g.setColour (juce::Colour (0x38a0a4ac));
          for (const float t : { 6.0f, 12.0f, 18.0f })
              g.fillRect (3.0f, static_cast<float> (static_cast<int> (y + 150.0f * t / 24.0f)), 30.0f, 1.0f);
      } },
    { "dashed lines one unit thick (drawn as lines) and thicker",
      [] (juce::Graphics& g, float step)
      {
          const auto y = moving (step, 20.0f, 2.91f);
          const float fine[] = { 1.0f, 1.5f }, coarse[] = { 4.0f, 3.0f };
          g.setColour (juce::Colour (0xbf49b6f0));
          g.drawDashedLine ({ 2.3f, y, 33.0f, y }, fine, 2, 1.0f);
          g.setColour (juce::Colour (0x8cced0d3));
          g.drawDashedLine ({ 1.0f, y + 37.2f, 35.0f, y + 37.2f }, coarse, 2, 1.0f);
          g.drawDashedLine ({ 4.0f, y + 80.0f, 30.0f, y + 140.0f }, coarse, 2, 1.6f);
          g.drawLine ({ 0.5f, y + 160.0f, 35.5f, y + 161.3f });
      } },
    { "shapes past the picture's edges, and ellipses",
      [] (juce::Graphics& g, float step)
      {
          const auto d = moving (step, -6.0f, 0.77f);
          g.setColour (juce::Colour (0xffe0402e));
          g.fillRoundedRectangle ({ d, d, 20.0f, 30.0f }, 3.0f);
          g.fillRoundedRectangle ({ static_cast<float> (width) - 14.0f - d, static_cast<float> (height) - 24.0f - d, 20.0f, 30.0f }, 3.0f);
          g.setColour (juce::Colour (0x9022b8b0));
          g.fillEllipse (8.0f + d, 120.0f, 17.3f, 9.1f);
          g.drawEllipse (4.0f, 200.0f + d, 25.0f, 25.0f, 1.3f);
          g.setColour (juce::Colour (0xfff3f3f2));
          g.fillRect (juce::Rectangle<float> (-3.0f, 60.0f + d, static_cast<float> (width) + 6.0f, 1.6f));
      } },
    { "inside a clip of one rectangle and of several",
      [] (juce::Graphics& g, float step)
      {
          const auto y = moving (step, 10.0f, 3.13f);
          {
              const juce::Graphics::ScopedSaveState saved (g);
              g.reduceClipRegion (juce::Rectangle<int> (5, 30, 20, 100));
              g.setColour (juce::Colour (0xc0e6ce34));
              g.fillRoundedRectangle ({ 2.0f, y, 32.0f, 140.0f }, 2.0f);
          }
          const juce::Graphics::ScopedSaveState saved (g);
          g.excludeClipRegion (juce::Rectangle<int> (10, 170, 8, 40));
          g.setColour (juce::Colour (0xffba4f4f));
          g.drawRoundedRectangle ({ 3.0f, 150.0f + y * 0.5f, 30.0f, 90.0f }, 2.0f, 0.7f);
          g.fillRoundedRectangle ({ 6.0f, 160.0f + y * 0.5f, 24.0f, 60.0f }, 4.0f);
      } },
    { "a gradient path fill and a gradient stroke",
      [] (juce::Graphics& g, float step)
      {
          const auto length = moving (step, 4.0f, 4.43f);
          g.setGradientFill (juce::ColourGradient (juce::Colour (0x14f3f3f2), 3.0f, 5.0f, juce::Colour (0xf5f3f3f2), 3.0f, 5.0f + length, false));
          g.fillRoundedRectangle ({ 3.0f, 5.0f, 30.0f, length }, 2.0f);
          g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb23a26), 0.0f, 250.0f, juce::Colour (0x40a03c0c), 30.0f, 200.0f, false));
          g.drawRoundedRectangle ({ 4.0f, 190.0f, 28.0f, 70.0f - length * 0.5f }, 3.0f, 1.2f);
      } },
};

// The number of pixels over all steps where the gauge thread's renderer (with gradient rows or
// without) differs from JUCE's.
int differingPixels (const Painter& paint, float scale, juce::Image::PixelFormat format, bool withGradientRows)
{
    const int pw = static_cast<int> (std::ceil (width * scale)), ph = static_cast<int> (std::ceil (height * scale));
    sorbel::GradientRowCache rows;
    int differing = 0;
    for (int step = 0; step < 31; ++step)
    {
        const auto draw = [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setColour (juce::Colour (0xff1d2026));
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, width * 0.5f, static_cast<float> (height)));
            paint (g, static_cast<float> (step));
        };
        juce::Image reference (format, pw, ph, true, juce::SoftwareImageType());
        {
            juce::Graphics g (reference);
            draw (g);
        }
        juce::Image drawn (format, pw, ph, true, juce::SoftwareImageType());
        {
            sorbel::OffThreadRenderer renderer (drawn);
            if (withGradientRows)
                renderer.setGradientRows (&rows);
            juce::Graphics g (renderer);
            draw (g);
        }
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                if (reference.getPixelAt (x, y) != drawn.getPixelAt (x, y))
                    ++differing;
    }
    return differing;
}
} // namespace

TEST (OffThreadPaths, PathFillsStrokesAndLinesAreJucesPixelForPixel)
{
    for (const auto& c : cases)
        for (const float scale : { 1.0f, 1.5f, 2.0f })
            for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
                for (const bool withGradientRows : { false, true })
                {
                    SCOPED_TRACE (juce::String (c.what) + ", scale " + juce::String (scale, 2) + (format == juce::Image::RGB ? ", RGB" : ", ARGB")
                                  + (withGradientRows ? ", gradient rows" : ""));
                    EXPECT_EQ (differingPixels (c.paint, scale, format, withGradientRows), 0);
                }
}

// Path fills kept as stamps and filled again from them (a trim marker's plate and arrow, a dashed
// line), against
// JUCE's fills of the same paths through its own renderer, over noise (so that every blend
// shows), frame after frame: the shapes staying, moving by a fraction of a unit, changing colour
// and reaching past the picture's edge, in clips that change under them (the whole picture, one
// that cuts the plate, one that holds the shapes with rectangles taken out elsewhere); both
// formats, three scales. The stamp is played where it fits, and the shapes are filled afresh
// where it does not.
TEST (OffThreadPaths, PathFillsDrawnAgainFromTheirStampsAreJucesPixelForPixel)
{
    struct Frame
    {
        float y;
        int colour, clip;
        bool pastEdge; // the plate reaches a unit past each side of the picture
        bool played;   // the stamp fits: the fills are not made
    };
    const Frame frames[] = { { 30.0f, 0, 0, false, false }, { 30.0f, 0, 0, false, true }, { 30.0f, 0, 1, false, false },
                             { 30.0f, 0, 1, false, true },  { 30.0f, 0, 2, false, false }, { 30.0f, 0, 0, false, true },
                             { 30.0f, 0, 2, false, true },  { 30.3f, 0, 0, false, false }, { 30.3f, 0, 0, false, true },
                             { 30.3f, 1, 0, false, false }, { 30.3f, 1, 0, false, true },  { 30.3f, 0, 0, false, false },
                             { 30.3f, 0, 0, true, false },  { 30.3f, 0, 0, true, true },   { 30.3f, 0, 2, true, false },
                             { 0.4f, 0, 0, true, false },   { 0.4f, 0, 0, true, true },    { 30.0f, 0, 0, false, false } };
    const juce::Colour colours[] = { juce::Colour (0xf2f3f3f2), juce::Colour (0x73000000) };
    const auto clipFor = [] (int which, juce::Graphics& g)
    {
        if (which == 1)
            g.reduceClipRegion (4, 0, 30, 60); // cuts the plate's left end
        if (which == 2)
        {
            g.excludeClipRegion ({ 0, 50, 16, 6 });
            g.excludeClipRegion ({ 10, 0, 6, 12 });
        }
    };
    // A trim marker's shapes in a strip 16 units wide: a plate and an arrow.
    const auto fillShapes = [] (juce::Graphics& g, float y, bool pastEdge)
    {
        g.fillRoundedRectangle ({ pastEdge ? -1.0f : 1.0f, y - 1.6f, pastEdge ? 18.0f : 14.0f, 3.2f }, 1.5f);
        juce::Path arrow;
        arrow.addTriangle (8.0f, y + 3.2f, 2.0f, y + 10.1f, 14.0f, y + 10.1f);
        g.fillPath (arrow);
        // And a dashed line one unit thick, as a meter's target line (lines through the renderer's
        // own drawLine).
        const float dashes[] = { 1.0f, 1.5f };
        g.drawDashedLine ({ 2.5f, y + 13.4f, 13.5f, y + 13.4f }, dashes, 2, 1.0f);
    };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto scale : { 1.0f, 1.5f, 2.0f })
        {
            sorbel::FillStamp stamp;
            const auto noise = sorbel::test::premultipliedNoise (format, static_cast<int> (std::ceil (16.0f * scale)),
                                                                 static_cast<int> (std::ceil (60.0f * scale)), 11u);
            int index = 0;
            for (const auto& frame : frames)
            {
                SCOPED_TRACE (juce::String ("frame ") + juce::String (index++) + ", scale " + juce::String (scale, 2)
                              + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                juce::Image pictures[2] = { noise.createCopy(), noise.createCopy() };
                {
                    juce::Graphics g (pictures[0]);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    clipFor (frame.clip, g);
                    g.setColour (colours[frame.colour]);
                    fillShapes (g, frame.y, frame.pastEdge);
                }
                int fills = 0;
                {
                    sorbel::OffThreadRenderer renderer (pictures[1]);
                    juce::Graphics g (renderer);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    clipFor (frame.clip, g);
                    g.setColour (colours[frame.colour]);
                    sorbel::fillKeptWherePossible (g, stamp, { frame.y, frame.pastEdge ? 1.0f : 0.0f }, [&]
                                                       {
                                                           ++fills;
                                                           fillShapes (g, frame.y, frame.pastEdge);
                                                       });
                }
                EXPECT_EQ (sorbel::test::differingPixels (pictures[1], pictures[0]), 0);
                EXPECT_EQ (fills, frame.played ? 0 : 1);
            }
        }
}

// A clip cut to a path (a round scope) inside a clip of rectangles, frame after frame: the same
// circle again, one moved by a fraction of a unit, one grown, a changed clip of rectangles around
// it, a circle wholly outside the clip, and the first circle once more; three scales. What is
// filled under each clip is compared with JUCE's renderer on a plain Graphics, over noise.
TEST (OffThreadPaths, FillsInsideAPathClipMadeAgainOrKeptAreJucesPixelForPixel)
{
    struct Frame
    {
        float x, radius;
        juce::Rectangle<int> box; // the clip of rectangles the circle is cut from
    };
    const Frame frames[] = { { 40.0f, 30.0f, { 0, 0, 120, 90 } },  { 40.0f, 30.0f, { 0, 0, 120, 90 } },  { 40.3f, 30.0f, { 0, 0, 120, 90 } },
                             { 40.3f, 30.0f, { 0, 0, 120, 90 } },  { 40.3f, 31.5f, { 0, 0, 120, 90 } },  { 40.3f, 31.5f, { 8, 4, 100, 70 } },
                             { 40.3f, 31.5f, { 8, 4, 100, 70 } },  { 200.0f, 20.0f, { 8, 4, 100, 70 } }, { 40.0f, 30.0f, { 0, 0, 120, 90 } },
                             { 40.0f, 30.0f, { 0, 0, 120, 90 } } };
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        const int pw = static_cast<int> (std::ceil (130.0f * scale)), ph = static_cast<int> (std::ceil (100.0f * scale));
        const auto noise = [pw, ph] {
            juce::Image image (juce::Image::ARGB, pw, ph, false, juce::SoftwareImageType());
            juce::Random random (7);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt()) | 0xff000000u));
            return image;
        }();
        int frameNumber = 0;
        for (const auto& f : frames)
        {
            const auto draw = [&] (juce::Graphics& g) {
                g.drawImageAt (noise, 0, 0);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.reduceClipRegion (f.box);
                juce::Path circle;
                circle.addEllipse (f.x - f.radius, 45.0f - f.radius, 2.0f * f.radius, 2.0f * f.radius);
                g.reduceClipRegion (circle);
                g.setColour (juce::Colour (0xa0f3f3f2));
                g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 130.0f, 100.0f));
                g.setColour (juce::Colour (0xff2e4ce0));
                g.fillEllipse (f.x - 10.0f, 40.0f, 50.0f, 12.0f);
            };
            juce::Image reference (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
            {
                juce::Graphics g (reference);
                draw (g);
            }
            juce::Image drawn (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
            {
                sorbel::OffThreadRenderer renderer (drawn);
                juce::Graphics g (renderer);
                draw (g);
            }
            int differing = 0;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    differing += reference.getPixelAt (x, y) != drawn.getPixelAt (x, y) ? 1 : 0;
            SCOPED_TRACE ("scale " + std::to_string (scale) + ", frame " + std::to_string (frameNumber++));
            EXPECT_EQ (differing, 0);
        }
    }
}
