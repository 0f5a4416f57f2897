#pragma once

#include "ui/analyser/AnalyserPlotMapping.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace sorbel::analyser
{
// Draws the spectra of a snapshot over the plot: the input (DRY) as a quiet line, the output (WET)
// as a filled area under a bright line, and the peak trace when it is valid. Each column of the
// plot shows the loudest bin that falls into it; the tilt (dB per octave about 1 kHz) is added
// here, for drawing only. Columns are 1, 4 or 8 px wide by the paint tier. Any thread; one painter
// per drawing thread (it keeps its column buffers).
class AnalyserTraces
{
public:
    struct Inputs
    {
        PlotView view;
        juce::Rectangle<float> plot;
        double sampleRate = 44100.0;
        int fftSize = 8192;
        int sourceMode = 0; // 0 ALL, 1 DRY, 2 WET, 3 HOLD, 4 MAX H
        float tilt = 0.0f;
        int tier = 0;
    };

    void draw (juce::Graphics& g, const Inputs& in, const std::vector<float>& primary, const std::vector<float>& secondary,
               const std::vector<float>* peak);

private:
    void buildPath (juce::Path& path, const Inputs& in, const std::vector<float>& spectrum, bool closeToBottom);

    std::vector<float> xs, ys;
};
} // namespace sorbel::analyser
