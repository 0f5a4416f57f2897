#include "ui/analyser/AnalyserTraces.h"

#include "ui/analyser/AnalyserOverlayMath.h"
#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace sorbel::analyser
{
namespace
{
juce::Colour mapped (juce::uint32 argb, float alpha)
{
    return sorbel::ui::mapThemeColour (juce::Colour (argb)).withAlpha (std::clamp (alpha, 0.0f, 1.0f));
}
} // namespace

const AnalyserTraces::ColumnMap& AnalyserTraces::columnMap (const Inputs& in, float pw, int n, int bins, double binHz)
{
    if (map.fMin == in.view.fMin && map.fMax == in.view.fMax && map.plotWidth == pw && map.colW == colW && map.binHz == binHz
        && map.columns == n && map.bins == bins)
        return map;

    map.fMin = in.view.fMin;
    map.fMax = in.view.fMax;
    map.plotWidth = pw;
    map.colW = colW;
    map.binHz = binHz;
    map.columns = n;
    map.bins = bins;

    const auto lo = std::max (in.view.fMin, 4.5f), hi = std::min (in.view.fMax, 48000.0f);
    map.binColumn.assign (static_cast<size_t> (std::max (bins, 1)), -1);
    for (int j = 1; j < bins; ++j)
    {
        const auto f = static_cast<float> (j * binHz);
        if (f < lo || f > hi)
            continue;
        map.binColumn[static_cast<size_t> (j)] = std::clamp (static_cast<int> (frequencyToX (in.view, f, pw) / colW), 0, n - 1);
    }

    map.centreHz.resize (static_cast<size_t> (n));
    for (int k = 0; k < n; ++k)
        map.centreHz[static_cast<size_t> (k)] = xToFrequency (in.view, static_cast<float> (k) * colW + colW / 2.0f, pw, true);
    return map;
}

bool AnalyserTraces::reduceToColumns (const std::vector<float>& v, const Inputs& in)
{
    first = 0;
    last = -1;
    const auto pw = in.plot.getWidth();
    if (pw <= 2.0f)
        return false;

    const auto rate = in.sampleRate > 0.0 ? in.sampleRate : 44100.0;
    const auto binHz = rate / in.fftSize;
    colW = in.tier >= 2 ? 8.0f : (in.tier == 1 ? 4.0f : 1.0f);
    auto n = static_cast<int> (pw / colW);
    if (n < 5)
        n = 4;

    colMax.assign (static_cast<size_t> (n), -1.0e9f);
    colSum.assign (static_cast<size_t> (n), 0.0f);
    colCount.assign (static_cast<size_t> (n), 0.0f);

    const int bins = std::min (in.fftSize / 2, static_cast<int> (v.size()));
    const auto& binColumn = columnMap (in, pw, n, bins, binHz).binColumn;
    first = n;
    for (int j = 1; j < bins; ++j)
    {
        const auto k = binColumn[static_cast<size_t> (j)];
        if (k < 0)
            continue;
        const auto value = v[static_cast<size_t> (j)];
        colMax[static_cast<size_t> (k)] = std::max (colMax[static_cast<size_t> (k)], value);
        colSum[static_cast<size_t> (k)] += std::pow (10.0f, value / 10.0f);
        colCount[static_cast<size_t> (k)] += 1.0f;
        first = std::min (first, k);
        last = std::max (last, k);
    }
    if (last < 0)
        return false;

    // A tone keeps its peak; a column of noise loses what its maximum over many bins adds.
    for (int k = first; k <= last; ++k)
    {
        const auto i = static_cast<size_t> (k);
        const auto count = colCount[i];
        if (count < 2.0f || colMax[i] < -1.0e8f || colMax[i] <= -119.0f)
            continue;
        const auto b = std::log (count) + 1.0f;
        const auto r = (std::pow (10.0f, colMax[i] / 10.0f) / std::max (colSum[i] / count, 1.0e-30f) - b) / (2.0f * b);
        const auto t = std::clamp (r, 0.0f, 1.0f);
        colMax[i] = std::max (colMax[i] - 10.0f * (1.0f - t) * std::log10 (b), -120.0f);
    }

    if (first >= last)
        return false;

    // Columns between bins (the low end, where a bin spans several columns): a curve through the bins.
    for (int k = first; k <= last; ++k)
    {
        const auto i = static_cast<size_t> (k);
        if (colMax[i] >= -1.0e8f)
            continue;
        const auto f = map.centreHz[i];
        const auto a = static_cast<float> (f / binHz);
        auto b = static_cast<int> (a);
        b = b <= 0 ? 1 : std::clamp (b, 1, bins - 3);
        const auto t = std::clamp (a - static_cast<float> (b), 0.0f, 1.0f);
        const auto at = [&v] (int j) { return v[static_cast<size_t> (j)]; };
        const auto p0 = at (std::max (b - 1, 1)), p1 = at (b), p2 = at (b + 1), p3 = at (b + 2);
        colMax[i] = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t
                            + (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
    }

    smoothed.resize (colMax.size());
    for (int k = first; k <= last; ++k)
        smoothed[static_cast<size_t> (k)] = 0.25f * colMax[static_cast<size_t> (std::max (k - 1, first))]
                                            + 0.5f * colMax[static_cast<size_t> (k)]
                                            + 0.25f * colMax[static_cast<size_t> (std::min (k + 1, last))];
    for (int k = first; k <= last; ++k)
        colMax[static_cast<size_t> (k)] = smoothed[static_cast<size_t> (k)];
    return true;
}

float AnalyserTraces::modify (const Inputs& in, bool applyDeEsser, float hz, float db) const noexcept
{
    if (std::abs (in.tilt) > 0.01f)
        db += in.tilt * std::log2 (hz / 1000.0f);
    const auto& de = in.deEsser;
    if (applyDeEsser && de.on && de.reductionDb < -0.2f)
    {
        const auto lnF = std::log (std::max (de.frequencyHz, 1.0f));
        const auto width = std::max (de.widthOctaves * 0.5f * 0.6931f, 0.05f);
        const auto lnf = std::log (std::max (hz, 1.0f));
        float h;
        if (de.mode == 4)
            h = std::clamp ((lnf - lnF) / width + 0.5f, 0.0f, 1.0f);
        else if (de.mode == 8)
            h = std::clamp ((lnF - lnf) / width + 0.5f, 0.0f, 1.0f);
        else
            h = std::exp (-0.5f * ((lnf - lnF) / width) * ((lnf - lnF) / width));
        db += de.reductionDb * h;
    }
    return db;
}

int AnalyserTraces::buildTracePoints (const std::vector<float>& values, const Inputs& in, bool applyDeEsser,
                                      std::vector<float>& x, std::vector<float>& y)
{
    x.clear();
    y.clear();
    if (! reduceToColumns (values, in))
        return 0;

    const auto plot = in.plot;
    const auto ph = plot.getHeight();
    const auto top = viewTopDb (in.view);
    const auto span = std::max ((rangeTopDb (in.view.rangeIndex) - rangeBottomDb (in.view.rangeIndex)) * in.view.dbSpan, 1.0e-6f);
    const auto yOf = [&] (float db) { return plot.getY() + std::clamp ((top - db) / span * ph, -2.0f * ph, 3.0f * ph); };

    for (int k = first; k <= last; ++k)
    {
        const auto f = map.centreHz[static_cast<size_t> (k)];
        const auto py = yOf (modify (in, applyDeEsser, f, colMax[static_cast<size_t> (k)]));
        if (k == first)
        {
            x.push_back (plot.getX());
            y.push_back (py);
        }
        x.push_back (plot.getX() + static_cast<float> (k) * colW);
        y.push_back (py);
    }
    const auto rate = in.sampleRate > 0.0 ? in.sampleRate : 44100.0;
    x.push_back (plot.getX() + frequencyToX (in.view, std::min (static_cast<float> (rate / 2.0), 48000.0f), plot.getWidth()));
    y.push_back (y.back());
    return static_cast<int> (x.size());
}

bool AnalyserTraces::buildPaths (const std::vector<float>& values, const Inputs& in, bool applyDeEsser, juce::Path& line,
                                 juce::Path* fill)
{
    line.clear();
    if (fill != nullptr)
        fill->clear();
    if (buildTracePoints (values, in, applyDeEsser, xs, ys) < 2)
        return false;

    juce::Path poly;
    poly.startNewSubPath (xs[0], ys[0]);
    for (size_t i = 1; i < xs.size(); ++i)
        poly.lineTo (xs[i], ys[i]);
    line = poly.createPathWithRoundedCorners (2.0f);
    if (fill != nullptr)
    {
        *fill = line;
        fill->lineTo (xs.back(), in.plot.getBottom());
        fill->lineTo (in.plot.getX(), in.plot.getBottom());
        fill->closeSubPath();
    }
    return true;
}

void AnalyserTraces::fillWithGradient (juce::Graphics& g, const juce::Path& fill, const Inputs& in, float y0, juce::Colour top,
                                       juce::Colour bottom)
{
    // A vertical gradient fills each row of a span with one colour, far cheaper than an image.
    g.setGradientFill (juce::ColourGradient (top, in.plot.getX(), y0, bottom, in.plot.getX(), in.plot.getBottom(), false));
    g.fillPath (fill);
}

void AnalyserTraces::draw (juce::Graphics& g, const Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
                           const std::vector<float>* peak)
{
    drawSpectra (g, in, wet, dry, peak);
    drawHoverPeak (g, in, peak);
}

void AnalyserTraces::drawSpectra (juce::Graphics& g, const Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
                                  const std::vector<float>* peak)
{
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (in.plot.getSmallestIntegerContainer());
    const auto plot = in.plot;
    const auto y0 = plot.getY() + dbToY (in.view, 0.0f, plot.getHeight());
    const auto m = in.sourceMode;
    juce::Path line, fill, glow;

    if (m == 4)
    {
        if (peak != nullptr && buildPaths (*peak, in, false, line, &fill))
        {
            g.setGradientFill (juce::ColourGradient (mapped (0xff1aa8c8, 0.26f), plot.getX(), y0, mapped (0xff0a3340, 0.1f), plot.getX(),
                                                     plot.getBottom(), false));
            g.fillPath (fill);
            g.setColour (mapped (0xff5cebff, 0.95f));
            g.strokePath (line, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        return;
    }

    if ((m == 0 || m == 1) && buildPaths (dry, in, false, line, &fill))
    {
        const auto c = sorbel::ui::mapThemeColour (juce::Colour (0xff4565e8));
        fillWithGradient (g, fill, in, y0, c.withAlpha (0.46f), c.withAlpha (0.05f));
    }

    if ((m == 0 || m == 2 || m == 3) && buildPaths (wet, in, m == 0 || m == 2, line, &fill))
    {
        const bool hold = m == 3;
        const auto c1 = sorbel::ui::mapThemeColour (juce::Colour (hold ? 0xff18c2e0 : 0xffbe2a78));
        const auto c2 = sorbel::ui::mapThemeColour (juce::Colour (hold ? 0xff5cebff : 0xffec3a6a));
        if (! hold)
        {
            fillWithGradient (g, fill, in, y0, c1.withAlpha (0.16f), c1.withAlpha (0.0f));
            if (in.tier == 0)
            {
                g.setColour (c1.withAlpha (0.12f));
                // One outline, filled twice: the glow's two passes differ only by their offset.
                const juce::PathStrokeType glowStroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
                glowStroke.createStrokedPath (glow, line, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
                g.fillPath (glow, juce::AffineTransform::translation (0.0f, -0.7f));
                g.fillPath (glow, juce::AffineTransform::translation (0.0f, 0.7f));
            }
        }
        g.setColour (c2.withAlpha (hold ? (in.holdValid ? 0.95f : 0.7f) : 0.94f));
        g.strokePath (line, juce::PathStrokeType (hold ? 0.8f : 1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void AnalyserTraces::drawHoverPeak (juce::Graphics& g, const Inputs& in, const std::vector<float>* peak)
{
    // The hover peak line: the live modes' peak since the pointer entered, tilt only.
    if (in.sourceMode > 2 || peak == nullptr)
        return;
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (in.plot.getSmallestIntegerContainer());
    juce::Path line;
    if (buildPaths (*peak, in, false, line, nullptr) && ! g.getClipBounds().isEmpty())
    {
        g.setColour (mapped (0xff88ccff, 115.0f / 255.0f));
        g.strokePath (line, juce::PathStrokeType (0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
}
} // namespace sorbel::analyser
