#pragma once

#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/analyser/FrameStartDamage.h"
#include "ui/raster/DrawnRows.h"
#include "ui/raster/TraceRaster.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace sorbel
{
// Draws the spectra of a snapshot over the plot: the input (DRY) as a filled area, the output
// (WET) as a filled area with a glow and a line, the HOLD trace, the MAX H peak trace and the thin
// hover peak line. FFT bins are reduced to pixel columns (1, 4 or 8 px by the paint tier); a
// column's maximum loses the excess that a maximum over many noise bins adds, empty columns are
// interpolated from the bins, and the columns are smoothed. The tilt (dB per octave about 1 kHz)
// and the de-esser's live reduction are added per column, for drawing only.
//
// The traces are drawn straight into the frame's pixels (TraceRaster); a graphics context without
// an image of its own gets them through a scratch image.
//
// Any thread, one painter per drawing thread: it keeps its column buffers, and two threads must
// never share them.
class AnalyserTraces
{
public:
    // The de-esser's reduction as the WET trace shows it (a band, or a shelf for modes 4 and 8).
    struct DeEsserShape
    {
        bool on = false;           // "de_bypass" off
        float reductionDb = 0.0f;  // the live gain reduction, 0 or negative
        int mode = 0;              // "de_mode"
        float frequencyHz = 6000.0f, widthOctaves = 1.0f;
    };

    struct Inputs
    {
        PlotView view;
        juce::Rectangle<float> plot;
        double sampleRate = 44100.0;
        int fftSize = 8192;
        int sourceMode = 0; // 0 ALL, 1 DRY, 2 WET, 3 HOLD, 4 MAX H
        float tilt = 0.0f;
        int tier = 0;
        bool holdValid = false;
        float scale = 1.0f; // physical pixels per design pixel
        DeEsserShape deEsser;
    };

    // peak: the peak trace when valid (MAX H's trace, and the hover peak line in the live modes
    // while the pointer is over the analyser).
    // Into an image whose pixels are the component's at `scale` physical pixels per design pixel
    // (what a context on the whole image with only that scale draws into), clipped to the plot.
    void draw (juce::Image& image, float scale, const Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
               const std::vector<float>* peak);
    // The two halves of draw: the spectra (and MAX H's trace), then the thin hover peak line.
    // drawn: where they drew goes there too (rows of the image a little beyond every curve's
    // lines, and down to the plot's bottom under a filled one).
    // held: the frame's start restored with the rows the last frame drawn into the image left
    // under its fills alone held (FrameStartDamage::restore); settled here before the fills.
    void drawSpectra (juce::Image& image, float scale, const Inputs& in, const std::vector<float>& wet,
                      const std::vector<float>& dry, const std::vector<float>* peak, DrawnRows* drawn = nullptr,
                      FrameStartDamage* held = nullptr);
    void drawHoverPeak (juce::Image& image, float scale, const Inputs& in, const std::vector<float>* peak,
                        DrawnRows* drawn = nullptr);

    // The same onto any context (drawn into a scratch image at its physical scale, then copied in).
    void draw (juce::Graphics& g, const Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
               const std::vector<float>* peak);
    void drawSpectra (juce::Graphics& g, const Inputs& in, const std::vector<float>& wet, const std::vector<float>& dry,
                      const std::vector<float>* peak);
    void drawHoverPeak (juce::Graphics& g, const Inputs& in, const std::vector<float>* peak);

    // The columns of a spectrum (dB per bin); false when nothing is drawn. Exposed for tests.
    bool reduceToColumns (const std::vector<float>& values, const Inputs& in);
    // The trace's points after reduceToColumns (x, y in component pixels); their count.
    int buildTracePoints (const std::vector<float>& values, const Inputs& in, bool applyDeEsser, std::vector<float>& x,
                          std::vector<float>& y);

    // 10^(dB / 10) of each of `count` levels, to the bit what std::exp2 (dB log2(10) / 10) gives
    // (the columns' power sums). Exposed for tests.
    static void powersOfLevels (const float* db, float* power, int count) noexcept;
    // The columns first to last (first < last) smoothed into `smoothed`: each a quarter of the
    // column before, half of itself and a quarter of the one after, in that order, an end column
    // standing in for the one past it. Exposed for tests.
    static void smoothColumns (const float* columns, float* smoothed, int first, int last) noexcept;

    float columnWidth() const noexcept { return colW; }
    int firstColumn() const noexcept { return first; }
    int lastColumn() const noexcept { return last; }
    const std::vector<float>& columns() const noexcept { return colMax; }

private:
    bool buildCurve (const std::vector<float>& values, const Inputs& in, bool applyDeEsser, float scale);
    // The hover peak line's curve in peakRaster, built again only when the peak or the mapping
    // differs from the frame before (the peak changes only when a new peak arrives, and its
    // line's edges are kept with the curve); false when it draws nothing.
    bool keepPeakCurve (const std::vector<float>& peak, const Inputs& in, float scale);
    // The de-esser's reduction as a trace takes it, worked out once a trace (off where the
    // trace leaves it out or it reduces too little to show).
    struct DeEsserCurve
    {
        bool on = false;
        int mode = 0;
        float reductionDb = 0.0f, lnCentre = 0.0f, width = 1.0f;
    };
    static DeEsserCurve deEsserCurve (const Inputs& in, bool applyDeEsser) noexcept;
    float modify (const Inputs& in, const DeEsserCurve& deEsser, size_t column, float db) const noexcept;
    static TraceRaster::Target targetFor (juce::Image::BitmapData& data, const Inputs& in, float scale);
    // Adds to drawn the rows a curve through the points (count, at unitScale physical pixels per
    // unit) may touch inside the target's clip with lines along it, and down to fillBottom
    // (physical pixels) when it is filled under, with the key of what the fill blends into a row.
    static void addCurveRows (DrawnRows* drawn, const float* x, const float* y, int count, float unitScale,
                              const TraceRaster::Target& target, float scale, bool filled, float fillBottom, std::uint64_t fillKey);
    // What a fill's gradient makes of a row it covers whole depends on these alone.
    static std::uint64_t fillKeyOf (juce::Colour top, juce::Colour bottom, float y0, float y1, float scale) noexcept;
    template <typename Draw>
    void throughScratch (juce::Graphics& g, const Inputs& in, Draw&& draw);

    // Which column each bin falls in (-1: outside the view) and each column's centre frequency
    // depend only on the view, the plot width, the column width and the bin spacing: kept until
    // one of them changes, so that the three traces of a frame and the frames after it do not
    // take a logarithm per bin.
    struct ColumnMap
    {
        float fMin = 0.0f, fMax = 0.0f, plotWidth = -1.0f, colW = 0.0f;
        double binHz = 0.0;
        int columns = 0, bins = 0;
        std::vector<int> binColumn;
        std::vector<float> centreHz;
        // Per column: log2 (centre / 1 kHz) for the tilt, ln (centre) for the de-esser's shape.
        std::vector<float> centreOctaves, centreLn;
        // Per column: b = ln (bins) + 1 and log10 (b), what the noise correction takes.
        std::vector<float> noiseExcess, noiseExcessDb;
        // The bins in view as runs of one column each, in order: column, first bin, end bin
        // (three ints a run); empty where a column's bins do not lie in one run.
        std::vector<int> runs;
    };
    const ColumnMap& columnMap (const Inputs& in, float pw, int n, int bins, double binHz);

    std::vector<float> colMax, colSum, colCount, smoothed, xs, ys, binPower;
    std::vector<float> dryXs, dryYs; // the DRY curve's points while the WET curve's are built
    ColumnMap map;
    TraceRaster raster;
    // The hover peak line's own painter and what its curve was built from.
    TraceRaster peakRaster;
    std::vector<float> keptPeak;
    Inputs keptPeakInputs;
    float keptPeakScale = 0.0f;
    bool peakKept = false, keptPeakDrawn = false;
    RowGradient dryGradient, wetGradient, peakGradient;
    juce::Image scratch;
    float colW = 1.0f;
    int first = 0, last = -1;
};
} // namespace sorbel
