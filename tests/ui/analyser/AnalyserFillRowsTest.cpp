// Two frames of traces drawn over one start, as the worker's frames are, compared only in the rows
// their records leave to compare (DrawnRows::setToSpanOf): below the filled curves both frames are
// the start with the same colour blended into each row, and those rows are left out. Every pixel
// where the two frames differ (a plain comparison of every pixel, written here) must still lie in
// the rows left to compare: frames of the same and of different modes, scales 1, 1.5 and 2, both
// pixel formats, the lighter paint tier, curves that dip to the plot's bottom, a spectrum that
// ends inside the plot in one frame (a low sample rate), and a mark drawn over the fill in one
// frame only. Where both frames fill alike, the rows left must be fewer than
// the span of the rows either drew.

#include "ui/analyser/AnalyserTraces.h"

#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/analyser/FrameStartDamage.h"
#include "ui/raster/DrawnRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace sorbel;

namespace
{
constexpr int componentW = 420, componentH = 220, bins = 8192;

struct Case
{
    const char* what;
    int modeA, modeB;
    float scale;
    juce::Image::PixelFormat format;
    int tier;
    bool dips;      // frame B's spectrum falls far below the plot's floor over a stretch
    bool mark;      // frame B gets a mark over its fill, said as its area
    bool fewerRows; // the rows left must be fewer than the span either drew
    double sampleRateB = 48000.0; // frame B's (frame A's is 48 kHz)
};

const Case cases[] = {
    { "both traces at zoom 1.0", 0, 0, 1.0f, juce::Image::RGB, 0, false, false, true },
    { "both traces at zoom 1.5", 0, 0, 1.5f, juce::Image::RGB, 0, false, false, true },
    { "both traces at zoom 2.0 with alpha", 0, 0, 2.0f, juce::Image::ARGB, 0, false, false, true },
    { "the lighter tier", 0, 0, 1.0f, juce::Image::RGB, 1, false, false, true },
    { "the input alone", 1, 1, 1.5f, juce::Image::RGB, 0, false, false, true },
    { "the output alone", 2, 2, 1.0f, juce::Image::RGB, 0, false, false, true },
    { "the held trace (no fill)", 3, 3, 1.0f, juce::Image::RGB, 0, false, false, false },
    { "the peak trace", 4, 4, 2.0f, juce::Image::RGB, 0, false, false, true },
    { "modes that fill differently", 0, 1, 1.0f, juce::Image::RGB, 0, false, false, false },
    { "a fill against none", 2, 3, 1.5f, juce::Image::RGB, 0, false, false, false },
    { "a curve that dips to the floor", 0, 0, 1.0f, juce::Image::RGB, 0, true, false, true },
    { "a mark over one frame's fill", 0, 0, 1.5f, juce::Image::RGB, 0, false, true, true },
    { "a spectrum that ends inside the plot in one frame", 0, 0, 1.5f, juce::Image::RGB, 0, false, false, true, 22050.0 },
};

AnalyserTraces::Inputs inputs (const Case& c, int frame)
{
    AnalyserTraces::Inputs in;
    in.plot = plotBounds (componentW, componentH);
    in.sampleRate = frame == 0 ? 48000.0 : c.sampleRateB;
    in.fftSize = bins;
    in.sourceMode = frame == 0 ? c.modeA : c.modeB;
    in.tier = c.tier;
    in.holdValid = true;
    in.scale = c.scale;
    return in;
}

std::vector<float> spectrum (juce::Random& random, float level, bool dips)
{
    std::vector<float> v (bins);
    for (int k = 0; k < bins; ++k)
    {
        auto db = level + 12.0f * random.nextFloat() - 5.0f * std::log2 (1.0f + static_cast<float> (k) / 60.0f);
        if (dips && k > 300 && k < 900)
            db = -300.0f;
        v[static_cast<size_t> (k)] = db;
    }
    return v;
}

void fillNoise (juce::Image& image, juce::Random& random)
{
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width * data.pixelStride; ++x)
            data.getLinePointer (y)[x] = static_cast<juce::uint8> (random.nextInt (256));
}

// The first pixel where the frames differ outside the rows left to compare, or an empty text.
juce::String firstDifferenceLeftOut (const juce::Image& a, const juce::Image& b, const DrawnRows& rows)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
        {
            if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), static_cast<size_t> (da.pixelStride)) == 0)
                continue;
            const auto s = static_cast<size_t> (x / DrawnRows::stripWidth);
            if (rows.isEverything() || (y >= rows.firstRows()[s] && y < rows.endRows()[s]))
                continue;
            return "(" + juce::String (x) + ", " + juce::String (y) + ")";
        }
    return {};
}

// The share of the frame in the span from either record's first row to either's end, per strip.
double spanShare (const DrawnRows& a, const DrawnRows& b)
{
    double pixels = 0.0;
    for (size_t s = 0; s < a.firstRows().size(); ++s)
    {
        const int f = std::min (a.firstRows()[s], b.firstRows()[s]), e = std::max (a.endRows()[s], b.endRows()[s]);
        if (e > f)
            pixels += static_cast<double> (std::min (DrawnRows::stripWidth, a.getWidth() - static_cast<int> (s) * DrawnRows::stripWidth))
                      * (e - f);
    }
    return pixels / (static_cast<double> (a.getWidth()) * a.getHeight());
}
} // namespace

TEST (AnalyserFillRows, FramesDifferOnlyInTheRowsLeftToCompare)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int w = static_cast<int> (std::ceil (componentW * c.scale)), h = static_cast<int> (std::ceil (componentH * c.scale));
        juce::Random random (17);
        juce::Image start (c.format, w, h, false);
        fillNoise (start, random);

        juce::Image frames[2];
        DrawnRows rows[2];
        AnalyserTraces painter;
        for (int f = 0; f < 2; ++f)
        {
            frames[f] = start.createCopy();
            const auto in = inputs (c, f);
            const auto wet = spectrum (random, f == 0 ? -40.0f : -25.0f, f == 1 && c.dips);
            const auto dry = spectrum (random, f == 0 ? -35.0f : -50.0f, false);
            const auto peak = spectrum (random, f == 0 ? -20.0f : -30.0f, false);
            rows[f].begin (w, h);
            painter.drawSpectra (frames[f], c.scale, in, wet, dry, &peak, &rows[f]);
            if (f == 1 && c.mark)
            {
                const auto plot = in.plot.getSmallestIntegerContainer().transformedBy (juce::AffineTransform::scale (c.scale));
                const juce::Rectangle<int> mark (plot.getCentreX(), plot.getBottom() - 12, 40, 6);
                frames[f].clear (mark, juce::Colours::white);
                rows[f].add (mark);
            }
        }
        ASSERT_FALSE (rows[0].isEverything());
        DrawnRows compared;
        compared.setToSpanOf (rows[0], rows[1]);
        EXPECT_EQ (firstDifferenceLeftOut (frames[0], frames[1], compared), juce::String());
        if (c.fewerRows)
        {
            EXPECT_LT (compared.share(), 0.8 * spanShare (rows[0], rows[1]));
        }
    }
}

// Frames drawn one after another into two images taking turns, as the worker draws them: each
// image put back to the start only in the rows the frame last drawn into it said its traces drew
// (FrameStartDamage), over spectra that move by many rows from frame to frame; and the same with
// the rows that frame left under its fills alone held for the new fills to leave as they are.
// Every frame must be, to the byte, the same traces drawn over a fresh copy of the start.
namespace
{
struct SequenceCase
{
    const char* what;
    float scale;
    juce::Image::PixelFormat format;
    int tier;
    int modes[3];   // the source mode, taking turns every modeEvery frames
    int modeEvery;
    bool dips;      // every third frame's output falls far below the plot's floor over a stretch
    int markEvery;  // a mark over the fill's bottom rows once in so many frames (0: never)
    int newImageAt; // a new image (holding anything) at this frame (0: never)
};

const SequenceCase sequences[] = {
    { "both traces at zoom 1.0", 1.0f, juce::Image::RGB, 0, { 0, 0, 0 }, 1, false, 0, 0 },
    { "both traces at zoom 1.5 with a curve that dips", 1.5f, juce::Image::RGB, 0, { 0, 0, 0 }, 1, true, 0, 0 },
    { "both traces at zoom 2.0 with alpha", 2.0f, juce::Image::ARGB, 0, { 0, 0, 0 }, 1, false, 0, 0 },
    { "the lighter tier with marks over the fill", 1.0f, juce::Image::RGB, 1, { 0, 0, 0 }, 1, false, 3, 0 },
    { "modes taking turns", 1.5f, juce::Image::RGB, 0, { 0, 1, 3 }, 4, false, 0, 0 },
    { "the peak trace and the output alone", 2.0f, juce::Image::RGB, 0, { 4, 2, 4 }, 5, true, 4, 9 },
    { "the held trace (no fill)", 1.0f, juce::Image::RGB, 0, { 3, 3, 3 }, 1, false, 0, 0 },
};
} // namespace

TEST (AnalyserFillRows, FramesPutBackOnlyWhereTheirTracesDrewAreTheTracesDrawnOverTheStart)
{
    for (const auto& c : sequences)
        for (const bool holding : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (holding ? ", rows held for the fills" : ""));
            const int w = static_cast<int> (std::ceil (componentW * c.scale)), h = static_cast<int> (std::ceil (componentH * c.scale));
            juce::Random random (23);
            juce::Image start (c.format, w, h, false);
            fillNoise (start, random);
            juce::Image images[2] = { juce::Image (c.format, w, h, false), juce::Image (c.format, w, h, false) };

            FrameStartDamage damage;
            AnalyserTraces painter, plainPainter;
            int newImages = 0;
            for (int f = 0; f < 24; ++f)
            {
                SCOPED_TRACE ("frame " + juce::String (f));
                auto& image = images[f % 2];
                if (f < 2 || f == c.newImageAt)
                {
                    fillNoise (image, random);
                    damage.forgetDrawingImage();
                    ++newImages;
                }
                Case shape {};
                shape.modeA = c.modes[(f / c.modeEvery) % 3];
                shape.scale = c.scale;
                shape.tier = c.tier;
                const auto in = inputs (shape, 0);
                // Levels that wander from frame to frame, the curves moving up and down by many rows.
                const auto level = -45.0f + 15.0f * std::sin (static_cast<float> (f) * 0.9f);
                const auto wet = spectrum (random, level, c.dips && f % 3 == 0);
                const auto dry = spectrum (random, level + 5.0f * std::cos (static_cast<float> (f)), false);
                const auto peak = spectrum (random, level + 10.0f, false);
                const auto plot = in.plot.getSmallestIntegerContainer().transformedBy (juce::AffineTransform::scale (c.scale));
                const juce::Rectangle<int> mark (plot.getX() + 37 * (f % 7), plot.getBottom() - 9, 50, 5);
                const bool marked = c.markEvery > 0 && f % c.markEvery == 0;

                damage.restore (start, 1, image, {}, holding);
                damage.forgetDrawingImage();
                auto& layers = damage.beginLayers (w, h);
                {
                    DrawnRows::Step step (&layers);
                    painter.drawSpectra (image, c.scale, in, wet, dry, &peak, step.rows(), holding ? &damage : nullptr);
                }
                damage.releaseHeld (image);
                if (marked)
                {
                    DrawnRows::Step step (&layers);
                    image.clear (mark, juce::Colours::white);
                    step.drew (mark);
                }
                damage.handOver (start, 1, image);

                auto plain = start.createCopy();
                plainPainter.drawSpectra (plain, c.scale, in, wet, dry, &peak);
                if (marked)
                    plain.clear (mark, juce::Colours::white);
                const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly), b (plain, juce::Image::BitmapData::readOnly);
                for (int y = 0; y < h; ++y)
                    ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), static_cast<size_t> (w * a.pixelStride)), 0)
                        << "row " << y;
            }
            // Only the new images were put back whole; where both fills are drawn frame after
            // frame, rows were left as held.
            EXPECT_EQ (damage.getWholeRestores(), newImages);
            if (holding && c.modes[0] == 0 && c.modes[1] == 0)
            {
                EXPECT_GT (damage.getRowsLeftHeld(), 0);
            }
            else if (! holding)
            {
                EXPECT_EQ (damage.getRowsLeftHeld(), 0);
            }
        }
}
