#include "ui/raster/PositionTrailPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace sorbel;

namespace
{
// The trail row cell by cell, as the position panel wrote it before rows were cleared in fours:
// the reference the row fill is held to.
void fillCellByCell (const std::vector<float>& values, juce::Colour low, juce::Colour high, juce::PixelARGB* line)
{
    const float peak = *std::max_element (values.begin(), values.end());
    for (size_t c = 0; c < values.size(); ++c)
    {
        const float v = peak < 0.02f ? 0.0f : std::clamp (values[c] / peak, 0.0f, 1.0f);
        if (v <= 0.012f)
        {
            line[c].setARGB (0, 0, 0, 0);
            continue;
        }
        const float a = std::clamp (0.88f * std::pow (v, 0.4f), 0.0f, 0.88f);
        const auto col = low.interpolatedWith (high, std::pow (v, 2.2f));
        line[c].setARGB (static_cast<juce::uint8> (juce::roundToInt (a * 255.0f)), static_cast<juce::uint8> (col.getRed() * a),
                         static_cast<juce::uint8> (col.getGreen() * a), static_cast<juce::uint8> (col.getBlue() * a));
    }
}

enum class Shape
{
    band,      // a bright band in a faint row, the trail's usual row
    full,      // every cell well above the threshold
    threshold, // cells on both sides of the faint threshold and on it
    faintPeak, // the whole row under the peak a row needs
    sparse,    // single bright cells among zeros
    withNaN    // a band with a NaN in the first cell and in the last
};

std::vector<float> rowOf (Shape shape, int count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    std::vector<float> values (static_cast<size_t> (count), 0.0f);
    for (int c = 0; c < count; ++c)
    {
        auto& v = values[static_cast<size_t> (c)];
        switch (shape)
        {
            case Shape::band: v = std::abs (c - count / 3) < 9 ? 0.05f + u (generator) : 0.0005f * u (generator); break;
            case Shape::full: v = 0.1f + u (generator); break;
            case Shape::threshold: v = 0.012f * (c % 3 == 0 ? 1.0f : (c % 3 == 1 ? 0.999f : 1.001f)); break;
            case Shape::faintPeak: v = 0.0199f * u (generator); break;
            case Shape::sparse: v = c % 11 == 5 ? u (generator) : 0.0f; break;
            case Shape::withNaN:
                v = c == 0 || c == count - 1 ? std::numeric_limits<float>::quiet_NaN() : (std::abs (c - count / 2) < 9 ? 0.3f : 0.0f);
                break;
        }
    }
    if (shape == Shape::threshold)
        values[static_cast<size_t> (count / 2)] = 1.0f; // the peak: the others sit at 0.012 of it
    return values;
}
} // namespace

// The row fill writes the cell-by-cell pixels for every kind of trail row, at lengths that are and
// are not whole fours, in the default skin's tones and in two others, row after row in turn.
TEST (PositionTrailPixels, FillsTheSamePixelsAsTheCellByCellPass)
{
    struct Case
    {
        Shape shape;
        int count;
    };
    const Case cases[] = { { Shape::band, 160 }, { Shape::full, 160 }, { Shape::threshold, 160 }, { Shape::faintPeak, 160 },
                           { Shape::sparse, 160 }, { Shape::band, 7 },    { Shape::full, 161 },     { Shape::threshold, 13 },
                           { Shape::sparse, 3 },   { Shape::withNaN, 161 } };
    const std::pair<juce::Colour, juce::Colour> tones[] = {
        { juce::Colour (0xff262624), juce::Colour (0xffffffff) },
        { juce::Colour (0xff0a1430), juce::Colour (0xff9ab4ff) },
        { juce::Colour (0xff301010), juce::Colour (0xffff8080) },
    };
    unsigned seed = 1;
    for (const auto& c : cases)
        for (const auto& [low, high] : tones)
        {
            const auto values = rowOf (c.shape, c.count, seed++);
            std::vector<juce::PixelARGB> expected (static_cast<size_t> (c.count)), drawn (static_cast<size_t> (c.count));
            // Start from bytes a fill must overwrite.
            std::memset (static_cast<void*> (drawn.data()), 0x5a, drawn.size() * sizeof (juce::PixelARGB));
            fillCellByCell (values, low, high, expected.data());
            fillPositionTrailRow (values.data(), c.count, low, high, drawn.data());
            SCOPED_TRACE ("shape " + std::to_string (static_cast<int> (c.shape)) + " count " + std::to_string (c.count));
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ (expected[i].getNativeARGB(), drawn[i].getNativeARGB()) << "cell " << i;
        }
}

// Every value a lit cell can take against its row's peak (each float above 0.012 up to 1) gives
// the cell-by-cell pixel: in the default skin's tones every one of them, in two others every 61st.
// The row's peak is 1, so that each cell's value against it is the value itself.
TEST (PositionTrailPixels, EveryLitValueGivesTheCellByCellPixel)
{
    struct Case
    {
        juce::Colour low, high;
        int stride;
    };
    const Case cases[] = { { juce::Colour (0xff262624), juce::Colour (0xffffffff), 1 },
                           { juce::Colour (0xff0a1430), juce::Colour (0xff9ab4ff), 61 },
                           { juce::Colour (0x80301010), juce::Colour (0xc0ff8080), 61 } };
    constexpr int rowLength = 160;
    for (const auto& c : cases)
    {
        std::vector<float> values (rowLength, 0.0f), cellValues (rowLength, 0.0f);
        std::vector<juce::PixelARGB> expected (rowLength), drawn (rowLength);
        std::int64_t checked = 0, wrong = 0;
        float firstWrong = 0.0f;
        float v = std::nextafter (0.012f, 1.0f);
        bool done = false;
        while (! done)
        {
            values[0] = 1.0f;
            int n = 1;
            for (; n < rowLength && ! done; ++n)
            {
                values[static_cast<size_t> (n)] = v;
                done = v == 1.0f;
                for (int s = 0; s < c.stride && v < 1.0f; ++s)
                    v = std::nextafter (v, 2.0f);
            }
            fillCellByCell ({ values.begin(), values.begin() + n }, c.low, c.high, expected.data());
            fillPositionTrailRow (values.data(), n, c.low, c.high, drawn.data());
            for (int i = 0; i < n; ++i, ++checked)
                if (expected[static_cast<size_t> (i)].getNativeARGB() != drawn[static_cast<size_t> (i)].getNativeARGB() && wrong++ == 0)
                    firstWrong = values[static_cast<size_t> (i)];
        }
        EXPECT_EQ (wrong, 0) << "tones " << c.low.toString() << " " << c.high.toString() << ", first at " << firstWrong;
        EXPECT_GT (checked, 50000000 / c.stride);
    }
}

// What the runs of lit pixels rest on: both powers rise or hold from each value a lit cell can take
// to the next.
TEST (PositionTrailPixels, BothPowersRiseOverTheLitValues)
{
    float v = std::nextafter (0.012f, 1.0f);
    float opacityBefore = std::pow (v, 0.4f), toneBefore = std::pow (v, 2.2f);
    std::int64_t falls = 0;
    float firstFall = 0.0f;
    while (v < 1.0f)
    {
        v = std::nextafter (v, 2.0f);
        const float opacity = std::pow (v, 0.4f), tone = std::pow (v, 2.2f);
        if ((opacity < opacityBefore || tone < toneBefore) && falls++ == 0)
            firstFall = v;
        opacityBefore = opacity;
        toneBefore = tone;
    }
    EXPECT_EQ (falls, 0) << "first at " << firstFall;
}
