// The spectrum traces: a tone's WET and DRY traces stand at the tone's level, and a column of
// many equal noise bins is lowered by what a maximum over them adds. Levels and positions come
// from the plot's mapping written here: y = plot.y + (top - dB) / (TOP - BOTTOM) * h.

#include "ui/analyser/AnalyserTraces.h"

#include "ui/analyser/AnalyserOverlayMath.h"
#include "ui/analyser/AnalyserPlotMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace sorbel;

namespace
{
using sorbel::AnalyserTraces;

AnalyserTraces::Inputs inputs (int mode)
{
    AnalyserTraces::Inputs in;
    in.plot = { 28.0f, 26.0f, 820.0f, 372.0f };
    in.sampleRate = 48000.0;
    in.fftSize = 8192;
    in.sourceMode = mode;
    return in;
}

float levelY (const AnalyserTraces::Inputs& in, float db) { return in.plot.getY() + (12.0f - db) / 132.0f * in.plot.getHeight(); }
float xOf (const AnalyserTraces::Inputs& in, float hz) { return in.plot.getX() + in.plot.getWidth() * std::log (hz / 10.0f) / std::log (4800.0f); }

// A tone as a window of low side lobes shows it: its bin, and 6, 20 and 40 dB less in the bins
// beside it.
std::vector<float> tone (int bin, float db)
{
    std::vector<float> v (8192, -120.0f);
    const float skirt[] = { 0.0f, 6.0f, 20.0f, 40.0f };
    for (int d = -3; d <= 3; ++d)
        v[static_cast<size_t> (bin + d)] = db - skirt[std::abs (d)];
    return v;
}

// The highest painted pixel in the columns around x.
int topOfTrace (const juce::Image& image, float x)
{
    int top = image.getHeight();
    for (int cx = static_cast<int> (x) - 2; cx <= static_cast<int> (x) + 2; ++cx)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (cx, y).getAlpha() > 40)
            {
                top = std::min (top, y);
                break;
            }
    return top;
}

TEST (AnalyserTraces, WetAndDryTracesOfAToneStandAtItsLevel)
{
    const auto binHz = 48000.0f / 8192.0f;
    struct Case { int mode, wetBin, dryBin; float wetDb, dryDb; bool lookAtWet; };
    const Case cases[] = {
        { 2, 10, 14, -20.0f, -40.0f, true },  // WET: the output's tone
        { 0, 10, 14, -20.0f, -40.0f, true },  // ALL: both
        { 0, 10, 14, -20.0f, -40.0f, false },
        { 1, 10, 14, -20.0f, -50.0f, false }, // DRY: the input's tone, drawn as a fill
    };
    for (const auto& c : cases)
    {
        AnalyserTraces traces;
        const auto in = inputs (c.mode);
        juce::Image image (juce::Image::ARGB, 876, 420, true);
        {
            juce::Graphics g (image);
            traces.draw (g, in, tone (c.wetBin, c.wetDb), tone (c.dryBin, c.dryDb), nullptr);
        }
        const auto bin = c.lookAtWet ? c.wetBin : c.dryBin;
        const auto db = c.lookAtWet ? c.wetDb : c.dryDb;
        // Within half a decibel (1.4 px) and the line's half width.
        EXPECT_NEAR (topOfTrace (image, xOf (in, bin * binHz)), levelY (in, db), 2.0f) << "mode " << c.mode << " bin " << bin;
    }
}

TEST (AnalyserTraces, ModesDrawOnlyTheirTraces)
{
    const auto binHz = 48000.0f / 8192.0f;
    for (const int mode : { 1, 2, 4 })
    {
        AnalyserTraces traces;
        const auto in = inputs (mode);
        juce::Image image (juce::Image::ARGB, 876, 420, true);
        const auto wet = tone (10, -20.0f), dry = tone (14, -30.0f), peak = tone (18, -10.0f);
        {
            juce::Graphics g (image);
            traces.draw (g, in, wet, dry, &peak);
        }
        const auto wetTop = topOfTrace (image, xOf (in, 10 * binHz));
        const auto dryTop = topOfTrace (image, xOf (in, 14 * binHz));
        const auto peakTop = topOfTrace (image, xOf (in, 18 * binHz));
        // The peak trace: MAX H's own trace, else the hover line (passed only while the pointer is in).
        EXPECT_NEAR (peakTop, levelY (in, -10.0f), 2.0f) << mode;
        if (mode != 2)
            EXPECT_GT (wetTop, levelY (in, -20.0f) + 10.0f) << mode;
        else
            EXPECT_NEAR (wetTop, levelY (in, -20.0f), 2.0f);
        if (mode != 1)
            EXPECT_GT (dryTop, levelY (in, -30.0f) + 10.0f) << mode;
        else
            EXPECT_NEAR (dryTop, levelY (in, -30.0f), 2.0f);
    }
}

TEST (AnalyserTraces, ColumnsOfEqualNoiseBinsLoseTheExcessOfTheirMaximum)
{
    AnalyserTraces traces;
    auto in = inputs (2);
    in.tier = 2; // 8 px columns: many bins each at the top end
    const std::vector<float> noise (8192, -30.0f);
    ASSERT_TRUE (traces.reduceToColumns (noise, in));

    // Count the bins of each column with the plot's mapping, and lower each by 10 log10 (ln n + 1).
    const auto colW = 8.0f;
    const int n = static_cast<int> (820.0f / colW);
    std::vector<int> count (static_cast<size_t> (n), 0);
    for (int j = 1; j < 4096; ++j)
    {
        const auto f = j * 48000.0f / 8192.0f;
        if (f < 10.0f || f > 48000.0f)
            continue;
        const auto k = std::clamp (static_cast<int> (820.0f * std::log (f / 10.0f) / std::log (4800.0f) / colW), 0, n - 1);
        ++count[static_cast<size_t> (k)];
    }
    int lastWithBins = 0;
    for (int k = 0; k < n; ++k)
        if (count[static_cast<size_t> (k)] > 0)
            lastWithBins = k;
    const auto raw = [&] (int k) { return -30.0f - 10.0f * std::log10 (std::log (static_cast<float> (count[static_cast<size_t> (k)])) + 1.0f); };
    for (int k = lastWithBins - 10; k < lastWithBins - 1; ++k)
    {
        ASSERT_GE (count[static_cast<size_t> (k)], 2);
        const auto expected = 0.25f * raw (k - 1) + 0.5f * raw (k) + 0.25f * raw (k + 1);
        EXPECT_NEAR (traces.columns()[static_cast<size_t> (k)], expected, 0.01f) << "column " << k;
    }
}

// Every column of a spectrum of random levels, its bins counted with the plot's mapping bin by
// bin: the maximum lowered by the excess over the mean power that its count of noise bins would
// give, then smoothed with its neighbours (1/4, 1/2, 1/4), for each column width and FFT size.
TEST (AnalyserTraces, EachColumnTakesTheMaximumAndMeanPowerOfExactlyItsBins)
{
    for (const int tier : { 0, 1, 2 })
        for (const int fftSize : { 8192, 16384 })
        {
            AnalyserTraces traces;
            auto in = inputs (2);
            in.tier = tier;
            in.fftSize = fftSize;
            std::vector<float> values (static_cast<size_t> (fftSize / 2));
            juce::Random random (tier * 7 + fftSize);
            for (auto& v : values)
                v = -100.0f + 100.0f * random.nextFloat();
            ASSERT_TRUE (traces.reduceToColumns (values, in));

            const auto colW = tier == 2 ? 8.0f : (tier == 1 ? 4.0f : 1.0f);
            const int n = static_cast<int> (in.plot.getWidth() / colW);
            const auto binHz = 48000.0 / fftSize;
            std::vector<double> top (static_cast<size_t> (n), -1.0e9), power (static_cast<size_t> (n), 0.0);
            std::vector<int> count (static_cast<size_t> (n), 0);
            for (int j = 1; j < fftSize / 2; ++j)
            {
                const auto f = static_cast<float> (j * binHz);
                if (f < in.view.fMin || f > 48000.0f)
                    continue;
                const auto k = static_cast<size_t> (
                    std::clamp (static_cast<int> (sorbel::frequencyToX (in.view, f, in.plot.getWidth()) / colW), 0, n - 1));
                top[k] = std::max (top[k], static_cast<double> (values[static_cast<size_t> (j)]));
                power[k] += std::pow (10.0, values[static_cast<size_t> (j)] / 10.0);
                ++count[k];
            }
            const auto column = [&] (int k) {
                const auto i = static_cast<size_t> (k);
                if (count[i] < 2)
                    return top[i];
                const auto b = std::log (static_cast<double> (count[i])) + 1.0;
                const auto t = std::clamp ((std::pow (10.0, top[i] / 10.0) / (power[i] / count[i]) - b) / (2.0 * b), 0.0, 1.0);
                return std::max (top[i] - 10.0 * (1.0 - t) * std::log10 (b), -120.0);
            };
            int checked = 0;
            for (int k = traces.firstColumn() + 1; k < traces.lastColumn(); ++k)
            {
                if (count[static_cast<size_t> (k - 1)] == 0 || count[static_cast<size_t> (k)] == 0 || count[static_cast<size_t> (k + 1)] == 0)
                    continue;
                const auto expected = 0.25 * column (k - 1) + 0.5 * column (k) + 0.25 * column (k + 1);
                EXPECT_NEAR (traces.columns()[static_cast<size_t> (k)], expected, 2.0e-3) << "tier " << tier << " FFT " << fftSize << " column " << k;
                ++checked;
            }
            EXPECT_GT (checked, n / 3) << tier << " " << fftSize;
        }
}

TEST (AnalyserTraces, ADeEsserShelfLowersTheWetTraceAboveItsFrequency)
{
    AnalyserTraces traces;
    auto in = inputs (2);
    in.deEsser = { true, -6.0f, 4, 4000.0f, 2.0f };
    std::vector<float> x, y, xFlat, yFlat;
    const std::vector<float> flat (8192, -30.0f);
    traces.buildTracePoints (flat, in, true, x, y);
    AnalyserTraces plain;
    plain.buildTracePoints (flat, in, false, xFlat, yFlat);
    ASSERT_EQ (x.size(), xFlat.size());
    const auto perDb = in.plot.getHeight() / 132.0f;
    // From de_freq * 2^(bw/4) up the whole reduction; at de_freq half of it; well below nothing.
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto f = 10.0f * std::exp ((x[i] - 28.0f) / 820.0f * std::log (4800.0f));
        if (f > 4000.0f * std::exp2 (2.0f / 4.0f) * 1.05f && f < 20000.0f)
        {
            EXPECT_NEAR (y[i] - yFlat[i], 6.0f * perDb, 0.05f) << f;
        }
        if (f < 1000.0f)
        {
            EXPECT_NEAR (y[i], yFlat[i], 0.01f) << f;
        }
    }
}
} // namespace

// A painter keeps which column each bin falls in between frames: after a change of the view, the
// plot, the tier, the FFT size or the rate, a tone's column is where the new mapping puts it,
// x = w * ln (f / fMin) / ln (fMax / fMin), not where the previous frame had it.
TEST (AnalyserTraces, ATonesColumnFollowsEachChangeOfTheMapping)
{
    struct Case
    {
        const char* name;
        float fMin, fMax, width;
        int tier, fftSize;
        double rate;
    };
    const Case cases[] = {
        { "zoomed in", 100.0f, 10000.0f, 820.0f, 0, 8192, 48000.0 },
        { "low end raised", 40.0f, 48000.0f, 820.0f, 0, 8192, 48000.0 },
        { "narrower plot", 10.0f, 48000.0f, 600.0f, 0, 8192, 48000.0 },
        { "4 px columns", 10.0f, 48000.0f, 820.0f, 1, 8192, 48000.0 },
        { "HIGH RES", 10.0f, 48000.0f, 820.0f, 0, 16384, 48000.0 },
        { "44.1 kHz", 10.0f, 48000.0f, 820.0f, 0, 8192, 44100.0 },
    };

    for (const auto& c : cases)
    {
        AnalyserTraces traces;
        auto in = inputs (2);
        ASSERT_TRUE (traces.reduceToColumns (tone (200, -20.0f), in)); // the previous frame's mapping

        in.view.fMin = c.fMin;
        in.view.fMax = c.fMax;
        in.plot.setWidth (c.width);
        in.tier = c.tier;
        in.fftSize = c.fftSize;
        in.sampleRate = c.rate;
        const int bin = c.fftSize == 16384 ? 400 : 200;
        std::vector<float> spectrum (static_cast<size_t> (c.fftSize / 2), -120.0f);
        for (int d = -1; d <= 1; ++d)
            spectrum[static_cast<size_t> (bin + d)] = d == 0 ? -20.0f : -60.0f;
        ASSERT_TRUE (traces.reduceToColumns (spectrum, in)) << c.name;

        const auto colW = c.tier == 1 ? 4.0f : 1.0f;
        const auto hz = static_cast<float> (bin * c.rate / c.fftSize);
        const int expected = static_cast<int> (c.width * std::log (hz / c.fMin) / std::log (c.fMax / c.fMin) / colW);
        const auto& columns = traces.columns();
        int loudest = traces.firstColumn();
        for (int k = traces.firstColumn(); k <= traces.lastColumn(); ++k)
            if (columns[static_cast<size_t> (k)] > columns[static_cast<size_t> (loudest)])
                loudest = k;
        EXPECT_NEAR (loudest, expected, 1) << c.name;
    }
}

namespace
{
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

float floatOf (std::uint32_t b)
{
    float v;
    std::memcpy (&v, &b, sizeof v);
    return v;
}

// A bin's power as the library gives it: 2^(dB log2(10) / 10).
float libraryPower (float db) { return std::exp2 (db * 3.32192809488736234787f / 10.0f); }
} // namespace

// The columns' powers are every bin's 10^(dB / 10) to the bit of the library's own exp2: levels
// strewn over all floats of +-400 dB (every 4099th pattern, both signs), the floor and the
// levels around it, and values past the range (huge, infinite, NaN), at every offset of a run of
// eight (the powers go eight or four at a time where the processor can).
TEST (AnalyserTraces, PowersOfLevelsAreTheLibrarysExp2ToTheBit)
{
    std::vector<float> levels;
    for (std::uint32_t b = 0; b < bitsOf (400.0f); b += 4099)
    {
        levels.push_back (floatOf (b));
        levels.push_back (-floatOf (b));
    }
    for (float v = -121.0f; v <= -119.0f; v = std::nextafter (v, 0.0f))
        if (bitsOf (v) % 97 == 0 || v == -120.0f)
            levels.push_back (v);
    for (const float v : { 0.0f, -0.0f, 386.0f, -386.0f, 1.0e30f, -1.0e30f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min(), 1.0f, 2.0f, 3.0f })
        levels.push_back (v);

    for (int offset = 0; offset < 8; ++offset)
    {
        const auto count = static_cast<int> (levels.size()) - offset;
        std::vector<float> power (levels.size(), -1.0f);
        AnalyserTraces::powersOfLevels (levels.data() + offset, power.data(), count);
        int wrong = 0;
        for (int i = 0; i < count; ++i)
        {
            const auto expected = libraryPower (levels[static_cast<size_t> (i + offset)]);
            const auto got = power[static_cast<size_t> (i)];
            const bool same = std::isnan (expected) ? std::isnan (got) : bitsOf (expected) == bitsOf (got);
            if (! same && wrong++ < 5)
                ADD_FAILURE() << "level " << levels[static_cast<size_t> (i + offset)] << ": " << got << " against " << expected;
        }
        EXPECT_EQ (wrong, 0) << "offset " << offset;
    }
}

// The columns' smoothing, written as plainly as it reads (a quarter of the column before, half of
// the column, a quarter of the one after; an end column standing in for the one past it): every
// smoothed column the same float, for runs of columns of every length from 2 to 21 starting
// anywhere in the buffer, on levels of noise, a floor and steps.
TEST (AnalyserTraces, SmoothedColumnsAreThePlainQuarterHalfQuarterSumToTheBit)
{
    juce::Random random (31);
    std::vector<float> columns (40);
    for (int round = 0; round < 4; ++round)
    {
        for (auto& c : columns)
            c = round == 3 ? (random.nextBool() ? -120.0f : 6.0f) : -120.0f + 130.0f * random.nextFloat();
        for (int first = 0; first < 8; ++first)
            for (int last = first + 1; last < first + 21 && last < static_cast<int> (columns.size()); ++last)
            {
                std::vector<float> smoothed (columns.size(), -7.0f);
                AnalyserTraces::smoothColumns (columns.data(), smoothed.data(), first, last);
                for (int k = 0; k < static_cast<int> (columns.size()); ++k)
                {
                    const auto at = [&] (int j) { return columns[static_cast<size_t> (std::clamp (j, first, last))]; };
                    const auto expected = k < first || k > last ? -7.0f : 0.25f * at (k - 1) + 0.5f * at (k) + 0.25f * at (k + 1);
                    ASSERT_EQ (bitsOf (smoothed[static_cast<size_t> (k)]), bitsOf (expected))
                        << "round " << round << ", columns " << first << " to " << last << ", column " << k;
                }
            }
    }
}

// The reduction written bin by bin as plainly as it reads, in float with the library's exp2, log
// and log10: every column the painter gives is the same float, for each column width, FFT size and
// view, on spectra of noise with tones, the floor and stretches at it.
TEST (AnalyserTraces, ColumnsAreThePlainBinByBinReductionToTheBit)
{
    struct Case { int tier, fftSize; float fMin, fMax, width; };
    const Case cases[] = { { 0, 8192, 10.0f, 48000.0f, 820.0f },   { 1, 8192, 10.0f, 48000.0f, 820.0f },
                           { 2, 8192, 10.0f, 48000.0f, 820.0f },   { 0, 16384, 10.0f, 48000.0f, 820.0f },
                           { 0, 8192, 10.0f, 48000.0f, 1640.0f },  { 2, 16384, 10.0f, 48000.0f, 1640.0f },
                           { 0, 8192, 100.0f, 10000.0f, 820.0f } };
    juce::Random random (77);
    for (const auto& c : cases)
        for (int round = 0; round < 3; ++round)
        {
            auto in = inputs (2);
            in.tier = c.tier;
            in.fftSize = c.fftSize;
            in.view.fMin = c.fMin;
            in.view.fMax = c.fMax;
            in.plot.setWidth (c.width);
            std::vector<float> v (static_cast<size_t> (c.fftSize / 2));
            for (size_t j = 0; j < v.size(); ++j)
            {
                const auto octave = std::log2 (1.0f + static_cast<float> (j) / 100.0f);
                v[j] = round == 2 && j > v.size() / 2 ? -120.0f : -60.0f + 20.0f * random.nextFloat() - 6.0f * octave;
                v[j] = std::max (v[j], -120.0f);
            }
            v[static_cast<size_t> (300 + 100 * round)] = -3.0f;
            v[static_cast<size_t> (3000 + 100 * round)] = 6.0f;

            AnalyserTraces traces;
            ASSERT_TRUE (traces.reduceToColumns (v, in));

            const auto colW = c.tier >= 2 ? 8.0f : (c.tier == 1 ? 4.0f : 1.0f);
            const int n = static_cast<int> (c.width / colW);
            const auto binHz = 48000.0 / c.fftSize;
            const int bins = c.fftSize / 2;
            std::vector<float> top (static_cast<size_t> (n), -1.0e9f), sum (static_cast<size_t> (n), 0.0f), count (static_cast<size_t> (n), 0.0f);
            int first = n, last = -1;
            for (int j = 1; j < bins; ++j)
            {
                const auto f = static_cast<float> (j * binHz);
                if (f < std::max (c.fMin, 4.5f) || f > std::min (c.fMax, 48000.0f))
                    continue;
                const auto k = std::clamp (static_cast<int> (sorbel::frequencyToX (in.view, f, c.width) / colW), 0, n - 1);
                const auto i = static_cast<size_t> (k);
                top[i] = std::max (top[i], v[static_cast<size_t> (j)]);
                sum[i] += libraryPower (v[static_cast<size_t> (j)]);
                count[i] += 1.0f;
                first = std::min (first, k);
                last = std::max (last, k);
            }
            for (int k = first; k <= last; ++k)
            {
                const auto i = static_cast<size_t> (k);
                if (count[i] < 2.0f || top[i] <= -119.0f)
                    continue;
                const auto b = std::log (count[i]) + 1.0f;
                const auto t = std::clamp ((libraryPower (top[i]) / std::max (sum[i] / count[i], 1.0e-30f) - b) / (2.0f * b), 0.0f, 1.0f);
                top[i] = std::max (top[i] - 10.0f * (1.0f - t) * std::log10 (b), -120.0f);
            }
            ASSERT_EQ (traces.firstColumn(), first);
            ASSERT_EQ (traces.lastColumn(), last);
            // Columns without bins are drawn from a curve through the bins: here the columns whose
            // neighbours have bins too, smoothed (1/4, 1/2, 1/4), to the bit.
            int checked = 0;
            for (int k = first + 1; k < last; ++k)
            {
                const auto i = static_cast<size_t> (k);
                if (count[i - 1] == 0.0f || count[i] == 0.0f || count[i + 1] == 0.0f)
                    continue;
                const auto expected = 0.25f * top[i - 1] + 0.5f * top[i] + 0.25f * top[i + 1];
                ASSERT_EQ (bitsOf (traces.columns()[i]), bitsOf (expected))
                    << "tier " << c.tier << " FFT " << c.fftSize << " width " << c.width << " column " << k << ": " << traces.columns()[i]
                    << " against " << expected;
                ++checked;
            }
            EXPECT_GT (checked, n / 3);
        }
}

// The tilt and the de-esser's shape added to each column as written here per point, from the
// column's centre frequency (the x mid-way across the column, as the plot maps it back): every
// point's height to the bit, for tilts both ways and the de-esser's band and both shelves, with
// and without the de-esser applied.
TEST (AnalyserTraces, TiltAndDeEsserShapeAreAddedToEachColumnToTheBit)
{
    struct Case { float tilt; int deMode; bool applyDeEsser; };
    const Case cases[] = { { 0.0f, 0, true }, { 4.5f, 0, false }, { -3.0f, 0, true }, { 0.0f, 4, true }, { 1.5f, 8, true }, { 6.0f, 4, false } };
    std::vector<float> v (8192);
    juce::Random random (41);
    for (auto& level : v)
        level = -80.0f + 40.0f * random.nextFloat();
    for (const auto& c : cases)
        for (const int tier : { 0, 2 })
        {
            AnalyserTraces traces;
            auto in = inputs (2);
            in.tier = tier;
            in.tilt = c.tilt;
            in.deEsser = { true, -7.5f, c.deMode, 5000.0f, 1.5f };
            std::vector<float> x, y;
            ASSERT_GT (traces.buildTracePoints (v, in, c.applyDeEsser, x, y), 2);

            const auto colW = traces.columnWidth();
            const auto top = sorbel::viewTopDb (in.view);
            const auto span = std::max ((sorbel::rangeTopDb (in.view.rangeIndex) - sorbel::rangeBottomDb (in.view.rangeIndex))
                                            * in.view.dbSpan,
                                        1.0e-6f);
            const auto ph = in.plot.getHeight();
            const auto& de = in.deEsser;
            for (int k = traces.firstColumn(); k <= traces.lastColumn(); ++k)
            {
                const auto hz = sorbel::xToFrequency (in.view, static_cast<float> (k) * colW + colW / 2.0f, in.plot.getWidth(), true);
                auto db = traces.columns()[static_cast<size_t> (k)];
                if (c.tilt != 0.0f)
                    db += c.tilt * std::log2 (hz / 1000.0f);
                if (c.applyDeEsser)
                {
                    const auto lnF = std::log (de.frequencyHz), width = std::max (de.widthOctaves * 0.5f * 0.6931f, 0.05f);
                    const auto lnf = std::log (std::max (hz, 1.0f));
                    const auto h = de.mode == 4   ? std::clamp ((lnf - lnF) / width + 0.5f, 0.0f, 1.0f)
                                   : de.mode == 8 ? std::clamp ((lnF - lnf) / width + 0.5f, 0.0f, 1.0f)
                                                  : std::exp (-0.5f * ((lnf - lnF) / width) * ((lnf - lnF) / width));
                    db += de.reductionDb * h;
                }
                const auto expected = in.plot.getY() + std::clamp ((top - db) / span * ph, -2.0f * ph, 3.0f * ph);
                const auto point = static_cast<size_t> (k - traces.firstColumn() + 1);
                ASSERT_EQ (bitsOf (y[point]), bitsOf (expected)) << "tilt " << c.tilt << " mode " << c.deMode << " tier " << tier << " column " << k;
            }
        }
}
