// The gauges' gradient fills through kept lookup tables and blended runs against JUCE's own
// gradient fill on a plain software Graphics: bars that move and stretch by fractions of a pixel
// from frame to frame, over a background that is not uniform, at four scales, into images with
// and without alpha, clipped, faded and in several skins' colours. The pixels must be the same.

#include "ui/raster/GradientRows.h"
#include "ui/raster/OffThreadGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace sorbel;

namespace
{
// A backdrop with structure under the bars: a well with rounded corners and an outline over a
// panel colour, and a lamp across the top, as the gauges draw before their bars.
void backdrop (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (0xff1d2026));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff07080b));
    g.fillRoundedRectangle (area.reduced (1.0f), 2.0f);
    g.setColour (juce::Colour (0x80606878));
    g.drawRoundedRectangle (area.reduced (1.0f), 2.0f, 0.7f);
    g.setColour (juce::Colour (0x29ff2d32));
    g.fillRoundedRectangle (area.getX() + 2.0f, area.getY() + 1.5f, area.getWidth() - 4.0f, 2.0f, 1.2f);
}

using Painter = std::function<void (juce::Graphics&, float step)>;

// The same drawing through JUCE's renderer and through the gauge thread's renderer with its
// gradient rows; the number of pixels that differ over all steps.
int differingPixels (const Painter& paint, float scale, juce::Image::PixelFormat format, int steps, sorbel::GradientRowCache& cache)
{
    constexpr int width = 40, height = 240;
    const int pw = static_cast<int> (std::ceil (width * scale)), ph = static_cast<int> (std::ceil (height * scale));
    int differing = 0;
    for (int step = 0; step < steps; ++step)
    {
        const auto draw = [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (scale));
            backdrop (g, { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) });
            paint (g, static_cast<float> (step));
        };
        // JUCE's fill: the gauge thread's renderer without gradient rows leaves every fill to
        // JUCE's software renderer (its path fills give JUCE's pixels, OffThreadPathsTest; it
        // differs in how it draws text, and no case draws any).
        juce::Image reference (format, pw, ph, true, juce::SoftwareImageType());
        {
            sorbel::OffThreadRenderer plain (reference);
            juce::Graphics g (plain);
            draw (g);
        }
        juce::Image rows (format, pw, ph, true, juce::SoftwareImageType());
        {
            sorbel::OffThreadRenderer renderer (rows);
            renderer.setGradientRows (&cache);
            juce::Graphics g (renderer);
            draw (g);
        }
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                if (reference.getPixelAt (x, y) != rows.getPixelAt (x, y))
                    ++differing;
    }
    return differing;
}

struct Case
{
    const char* what;
    Painter paint;
};

// Moves by steps that are no multiple of a pixel at any of the scales.
float moving (float step, float from, float by) { return from + std::fmod (step * by, 150.0f); }

const Case cases[] = {
    { "glass bars whose gradient follows the louder bar (input meter)",
      [] (juce::Graphics& g, float step)
      {
          const auto top = moving (step, 20.0f, 3.37f);
          const auto g0 = std::max (110.0f, top - 4.1f);
          const auto glass = juce::Colour (0xffbdb995);
          juce::ColourGradient gradient (glass.withAlpha (static_cast<juce::uint8> (0x42)), 3.0f, g0,
                                         glass.withAlpha (static_cast<juce::uint8> (0xbd)), 3.0f, g0 + 218.0f, false);
          gradient.addColour (0.45, glass.withAlpha (static_cast<juce::uint8> (0x70)));
          g.setGradientFill (gradient);
          g.fillRect (juce::Rectangle<float> (2.0f, top, 17.3f, 238.0f - top));
          g.fillRect (juce::Rectangle<float> (21.3f, top + 7.7f, 17.3f, 238.0f - top - 7.7f));
      } },
    { "a peak bar whose gradient stretches with it (rounded, opaque target or not)",
      [] (juce::Graphics& g, float step)
      {
          const auto hp = moving (step, 3.0f, 5.13f);
          const auto peak = juce::Colour (0xff22b8b0);
          juce::ColourGradient gradient (peak.withAlpha (static_cast<juce::uint8> (242)), 4.6f, 236.0f - hp,
                                         peak.withAlpha (static_cast<juce::uint8> (10)), 4.6f, 236.0f, false);
          gradient.addColour (0.45, peak.withAlpha (static_cast<juce::uint8> (102)));
          g.setGradientFill (gradient);
          g.fillRoundedRectangle (4.6f, 236.0f - hp, 3.8f, hp, 1.0f);
      } },
    { "a glow under the held level, faded near the floor",
      [] (juce::Graphics& g, float step)
      {
          const auto yg = moving (step, 30.0f, 2.71f);
          const auto fade = std::fmod (step * 0.17f, 1.0f);
          const auto glow = juce::Colour (0xffbdb995);
          g.setGradientFill (juce::ColourGradient (glow.withAlpha (0.3f * fade), 9.0f, yg, glow.withAlpha (0.0f), 9.0f, yg + 40.0f, false));
          g.fillRect (9.0f, yg, 21.0f, 40.0f);
      } },
    { "a reduction bar hanging from the top, clipped to its plate, at half opacity",
      [] (juce::Graphics& g, float step)
      {
          const auto length = moving (step, 1.0f, 4.43f);
          const juce::Graphics::ScopedSaveState saved (g);
          g.reduceClipRegion (juce::Rectangle<int> (3, 5, 33, 180));
          g.setGradientFill (juce::ColourGradient (juce::Colour (0x14f3f3f2), 3.0f, 5.0f, juce::Colour (0xf5f3f3f2), 3.0f, 5.0f + length, false));
          g.setOpacity (0.5f);
          g.fillRoundedRectangle ({ 3.0f, 5.0f, 33.0f, length }, 2.0f);
      } },
    { "a needle rising from the bottom (gradient upwards), opaque colours",
      [] (juce::Graphics& g, float step)
      {
          const auto fill = moving (step, 2.0f, 6.07f);
          g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb23a26), 5.0f, 230.0f, juce::Colour (0xffa03c0c), 5.0f, 230.0f - fill, false));
          g.fillRoundedRectangle (juce::Rectangle<float> (5.0f, 230.0f - fill, 30.0f, fill), 2.0f);
      } },
    { "a bar given as a table in pixels that reaches past a clip (a rounded bar's parts)",
      [] (juce::Graphics& g, float step)
      {
          const auto top = moving (step, 10.0f, 3.91f);
          juce::Path bar;
          bar.addRoundedRectangle (6.3f, top, 27.4f, 232.0f - top, 1.5f);
          const juce::Graphics::ScopedSaveState saved (g);
          g.reduceClipRegion (juce::Rectangle<int> (10, 40, 20, 150));
          g.setGradientFill (juce::ColourGradient (juce::Colour (0xf022b8b0), 6.0f, top, juce::Colour (0x0a22b8b0), 6.0f, 232.0f, false));
          // The table as it stands, uncut: the fill cuts it to the clip.
          if (auto* renderer = dynamic_cast<sorbel::OffThreadRenderer*> (&g.getInternalContext()))
              renderer->fillDeviceEdgeTable (juce::EdgeTable ({ 0, 0, 200, 600 }, bar, renderer->getDeviceTransform()));
      } },
    { "bars over a well that changes from column to column and row to row: rows kept from frame to frame",
      [] (juce::Graphics& g, float step)
      {
          // Stripes down the well and bands across it: targets that repeat over runs of rows, and
          // others that change at every row.
          for (int k = 0; k < 6; ++k)
          {
              g.setColour (juce::Colour (0xff000000 | static_cast<juce::uint32> (0x102030 * (k + 1))));
              g.fillRect (juce::Rectangle<float> (3.3f + 5.7f * static_cast<float> (k), 2.0f, 1.6f, 236.0f));
          }
          g.setColour (juce::Colour (0x8040ff80));
          g.fillRect (juce::Rectangle<float> (1.0f, 90.4f, 38.0f, 11.3f));
          for (int row = 150; row < 170; ++row)
          {
              g.setColour (juce::Colour (0xff000000 | static_cast<juce::uint32> (row * 0x010307)));
              g.fillRect (juce::Rectangle<float> (1.0f, static_cast<float> (row), 38.0f, 1.0f));
          }
          // A bar whose gradient stays while it grows, one whose gradient stretches with it, and
          // one that moves with its gradient, each at its own sub-pixel columns.
          const auto top = moving (step, 8.0f, 2.93f);
          const auto peak = juce::Colour (0xff22b8b0);
          juce::ColourGradient still (peak.withAlpha (static_cast<juce::uint8> (242)), 3.0f, 10.0f,
                                      peak.withAlpha (static_cast<juce::uint8> (10)), 3.0f, 230.0f, false);
          still.addColour (0.45, peak.withAlpha (static_cast<juce::uint8> (102)));
          g.setGradientFill (still);
          g.fillRect (juce::Rectangle<float> (2.6f, top, 7.8f, 232.0f - top));
          juce::ColourGradient stretched (juce::Colour (0xf0e0dc55), 12.0f, top + 11.0f, juce::Colour (0x306edba4), 12.0f, 232.0f, false);
          g.setGradientFill (stretched);
          g.fillRect (juce::Rectangle<float> (12.35f, top + 11.0f, 11.1f, 221.0f - top));
          g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd87830), 25.0f, top, juce::Colour (0xff6edba4), 25.0f, top + 140.0f, false));
          g.fillRect (juce::Rectangle<float> (25.0f, top, 12.5f, 140.0f));
      } },
    { "a horizontal and a slanted gradient (left to the renderer)",
      [] (juce::Graphics& g, float step)
      {
          const auto x = moving (step, 0.0f, 0.37f);
          g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6edba4), x, 10.0f, juce::Colour (0x80dd3b2a), x + 30.0f, 10.0f, false));
          g.fillRect (juce::Rectangle<float> (1.0f, 10.0f, 38.0f, 60.0f));
          g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6edba4), x, 80.0f, juce::Colour (0x80dd3b2a), x + 30.0f, 140.0f, false));
          g.fillRect (juce::Rectangle<float> (1.0f, 80.0f, 38.0f, 60.0f));
      } },
};
} // namespace

TEST (GradientRows, MovingGradientFillsAreJucesPixelForPixel)
{
    for (const auto& c : cases)
        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
            for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
            {
                SCOPED_TRACE (juce::String (c.what) + ", scale " + juce::String (scale, 2) + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                sorbel::GradientRowCache cache;
                EXPECT_EQ (differingPixels (c.paint, scale, format, 37, cache), 0);
            }
}

// A table is kept while the gradient's colours and length stay, and made anew when either changes
// (another skin's colours, a longer bar): a stale table would show the old colours.
TEST (GradientRows, TablesAreKeptPerLengthAndColours)
{
    sorbel::GradientRowCache cache;
    const auto fill = [&cache] (juce::Colour top, float length, float y)
    {
        return differingPixels (
            [=] (juce::Graphics& g, float)
            {
                g.setGradientFill (juce::ColourGradient (top, 5.0f, y, juce::Colour (0x10ffffff), 5.0f, y + length, false));
                g.fillRect (juce::Rectangle<float> (5.0f, y, 20.0f, length));
            },
            1.0f, juce::Image::RGB, 1, cache);
    };
    EXPECT_EQ (fill (juce::Colour (0xf0e0dc55), 100.0f, 20.0f), 0);
    const int made = cache.getTablesMade();
    EXPECT_EQ (fill (juce::Colour (0xf0e0dc55), 100.0f, 33.5f), 0) << "moved";
    EXPECT_EQ (cache.getTablesMade(), made) << "a moved gradient of the same length uses the table it has";
    EXPECT_EQ (fill (juce::Colour (0xf055dce0), 100.0f, 33.5f), 0) << "another skin's colour";
    EXPECT_EQ (fill (juce::Colour (0xf055dce0), 60.0f, 33.5f), 0) << "shorter";
    EXPECT_EQ (cache.getTablesMade(), made + 2);
}

// A band of equal rows filled through the gradient rows against JUCE's fill of the band's edge
// table, frame after frame with one cache, over a well with stripes and a lamp: the rows blended
// once and copied afterwards must be the rows JUCE blends. The band's levels are those JUCE's
// edge table of the band hands a filler.
TEST (GradientRows, BandsOfEqualRowsAreJucesPixelForPixelWhenCopiedFromKeptRows)
{
    struct Band
    {
        float left, right;
    };
    const Band bands[] = { { 4.6f, 8.4f }, { 10.0f, 30.0f }, { 12.3f, 12.9f }, { 2.25f, 37.75f } };
    for (const float scale : { 1.0f, 1.5f, 2.0f })
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
            for (const auto& band : bands)
            {
                SCOPED_TRACE (juce::String ("band ") + juce::String (band.left) + " to " + juce::String (band.right) + ", scale "
                              + juce::String (scale, 2) + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                constexpr int width = 40, height = 240;
                const int pw = static_cast<int> (std::ceil (width * scale)), ph = static_cast<int> (std::ceil (height * scale));
                const float left = band.left * scale, right = band.right * scale;
                const int x0 = static_cast<int> (std::floor (left)), columns = static_cast<int> (std::ceil (right)) - x0;

                // JUCE's coverage of one of the band's rows.
                struct Levels
                {
                    std::vector<juce::uint8>& levels;
                    int x0;
                    void setEdgeTableYPos (int) const noexcept {}
                    void put (int x, int n, int level) const
                    {
                        for (int i = 0; i < n; ++i)
                            levels[static_cast<size_t> (x + i - x0)] = static_cast<juce::uint8> (level);
                    }
                    void handleEdgeTablePixel (int x, int level) const { put (x, 1, level); }
                    void handleEdgeTablePixelFull (int x) const { put (x, 1, 255); }
                    void handleEdgeTableLine (int x, int n, int level) const { put (x, n, level); }
                    void handleEdgeTableLineFull (int x, int n) const { put (x, n, 255); }
                };
                std::vector<juce::uint8> levels (static_cast<size_t> (columns + 2), 0);
                Levels capture { levels, x0 };
                juce::EdgeTable (juce::Rectangle<float> (left, 0.0f, right - left, 1.0f)).iterate (capture);

                sorbel::GradientRowCache cache;
                int differing = 0;
                for (int step = 0; step < 23; ++step)
                {
                    const int firstRow = 3 + (step * 37) % static_cast<int> (ph / 2);
                    const int rows = ph - 6 - firstRow - (step % 5);
                    // A gradient of one length (one table) that moves by fractions of a row.
                    const float top = 5.0f + 0.61f * static_cast<float> (step % 7);
                    juce::ColourGradient gradient (juce::Colour (0xf222b8b0), 0.0f, top, juce::Colour (0x0a22b8b0), 0.0f, top + 200.0f, false);
                    gradient.addColour (0.45, juce::Colour (0x6622b8b0));
                    const auto draw = [&] (juce::Image& image, bool throughBand)
                    {
                        sorbel::OffThreadRenderer renderer (image);
                        if (throughBand)
                            renderer.setGradientRows (&cache);
                        juce::Graphics g (renderer);
                        g.addTransform (juce::AffineTransform::scale (scale));
                        backdrop (g, { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) });
                        g.setColour (juce::Colour (0xff3040a0));
                        g.fillRect (juce::Rectangle<float> (band.left + 0.5f, 2.0f, 0.7f, 236.0f));
                        g.setColour (juce::Colour (0x9050e0e0));
                        g.fillRect (juce::Rectangle<float> (0.0f, 120.3f, 40.0f, 3.4f));
                        g.setGradientFill (gradient);
                        if (throughBand)
                        {
                            ASSERT_TRUE (renderer.fillDeviceBand (x0, levels.data(), columns + 1, firstRow, rows));
                        }
                        else
                        {
                            renderer.fillDeviceEdgeTable (juce::EdgeTable (juce::Rectangle<float> (left, static_cast<float> (firstRow), right - left,
                                                                                                   static_cast<float> (rows))));
                        }
                    };
                    juce::Image reference (format, pw, ph, true, juce::SoftwareImageType());
                    juce::Image banded (format, pw, ph, true, juce::SoftwareImageType());
                    draw (reference, false);
                    draw (banded, true);
                    for (int y = 0; y < ph; ++y)
                        for (int x = 0; x < pw; ++x)
                            differing += reference.getPixelAt (x, y) != banded.getPixelAt (x, y) ? 1 : 0;
                }
                EXPECT_EQ (differing, 0);
                EXPECT_GT (cache.getBandRowsCopied(), cache.getBandRowsBlended()) << "most rows come from kept rows";
            }
}
