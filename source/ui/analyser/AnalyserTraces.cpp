#include "ui/analyser/AnalyserTraces.h"

#include "ui/style/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace sorbel::analyser
{
void AnalyserTraces::buildPath (juce::Path& path, const Inputs& in, const std::vector<float>& spectrum, bool closeToBottom)
{
    path.clear();
    const auto plot = in.plot;
    if (plot.getWidth() <= 2.0f || plot.getHeight() <= 2.0f)
        return;

    const int column = in.tier >= 2 ? 8 : (in.tier == 1 ? 4 : 1);
    const auto lo = std::max (in.view.fMin, 1.0f);
    const auto hi = std::min (in.view.fMax, 48000.0f);
    if (! (lo < hi))
        return;

    const double binHz = in.sampleRate / in.fftSize;
    const int lastBin = std::min (in.fftSize / 2 - 1, static_cast<int> (spectrum.size()) - 1);
    const auto logSpan = std::log (hi / lo);

    xs.clear();
    ys.clear();
    for (float x = 0.0f; x < plot.getWidth(); x += static_cast<float> (column))
    {
        const auto f0 = lo * std::exp (logSpan * x / plot.getWidth());
        const auto f1 = lo * std::exp (logSpan * std::min (x + static_cast<float> (column), plot.getWidth()) / plot.getWidth());
        auto k0 = std::max (1, static_cast<int> (std::floor (f0 / binHz + 0.5)));
        auto k1 = std::max (k0, static_cast<int> (std::floor (f1 / binHz + 0.5)));
        if (k0 > lastBin)
            break;
        k1 = std::min (k1, lastBin);

        float level = -1000.0f;
        for (int k = k0; k <= k1; ++k)
            level = std::max (level, spectrum[static_cast<size_t> (k)]);

        const auto centre = 0.5f * (f0 + f1);
        level += in.tilt * std::log2 (centre / 1000.0f);
        xs.push_back (plot.getX() + x + 0.5f * static_cast<float> (column));
        ys.push_back (plot.getY() + dbToY (in.view, level, plot.getHeight()));
    }

    if (xs.empty())
        return;

    if (closeToBottom)
        path.startNewSubPath (xs.front(), plot.getBottom());
    else
        path.startNewSubPath (xs.front(), ys.front());
    for (size_t i = 0; i < xs.size(); ++i)
        path.lineTo (xs[i], ys[i]);
    if (closeToBottom)
    {
        path.lineTo (xs.back(), plot.getBottom());
        path.closeSubPath();
    }
}

void AnalyserTraces::draw (juce::Graphics& g, const Inputs& in, const std::vector<float>& primary,
                                 const std::vector<float>& secondary, const std::vector<float>* peak)
{
    using sorbel::ui::mapThemeColour;
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (in.plot.getSmallestIntegerContainer());

    juce::Path path;
    const bool showDry = in.sourceMode == 0 || in.sourceMode == 1;
    const bool showWet = in.sourceMode != 1;

    if (showDry)
    {
        buildPath (path, in, secondary, false);
        g.setColour (mapThemeColour (juce::Colour (0xff8a96a8)).withAlpha (0.55f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }

    if (showWet)
    {
        buildPath (path, in, primary, true);
        const auto wet = mapThemeColour (juce::Colour (0xff00ccee));
        g.setGradientFill (juce::ColourGradient (wet.withAlpha (0.32f), 0.0f, in.plot.getY(), wet.withAlpha (0.04f), 0.0f,
                                                 in.plot.getBottom(), false));
        g.fillPath (path);
        buildPath (path, in, primary, false);
        if (in.tier == 0)
        {
            g.setColour (wet.withAlpha (0.18f));
            g.strokePath (path, juce::PathStrokeType (3.0f));
        }
        g.setColour (wet.withAlpha (0.95f));
        g.strokePath (path, juce::PathStrokeType (1.2f));
    }

    if (peak != nullptr)
    {
        buildPath (path, in, *peak, false);
        g.setColour (mapThemeColour (juce::Colour (0xffe0c060)).withAlpha (0.7f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
}
} // namespace sorbel::analyser
