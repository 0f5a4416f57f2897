// The spectrum traces: a tone's WET and DRY traces stand at the tone's level, and a column of
// many equal noise bins is lowered by what a maximum over them adds. Levels and positions come
// from the plot's mapping written here: y = plot.y + (top - dB) / (TOP - BOTTOM) * h.

#include "ui/analyser/AnalyserTraces.h"

#include "ui/analyser/AnalyserPlotMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using sorbel::analyser::AnalyserTraces;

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
                    std::clamp (static_cast<int> (sorbel::analyser::frequencyToX (in.view, f, in.plot.getWidth()) / colW), 0, n - 1));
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
