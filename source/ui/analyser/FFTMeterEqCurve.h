#pragma once

#include "processor/DiagnosticCounters.h"
#include "processor/EqDisplayPublication.h"
#include "ui/analyser/AnalyserGhostCoverage.h"
#include "ui/analyser/AnalyserPlotMapping.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <vector>

/*  The analyser's EQ response curve: its glow and core strokes and the channel layers (the
    shading between the curve and each mid/side or left/right view of it) kept in one image.

    The curve is rebuilt from the EQ's published display when its signature (the display, the
    view, the plot, the sample rate and the skin) changes, at most every 33 ms; between rebuilds
    a frame strokes the kept paths and copies the strips of the layer image along the curve.

    Threads: draw() and the caches belong to the thread that paints a frame (the analyser's
    render lock keeps the message thread and the worker apart). The counters and the report are
    atomics that the support report and tests read on the message thread; the layer image and
    its coverage are for tests, read only while no frame is painted.
*/
namespace sorbel
{
class FFTMeterEqCurve
{
public:
    // What the support report reads while the painting thread writes it.
    struct Report
    {
        std::atomic<double> strokeMs { 0.0 };
        std::atomic<int> layeredFrames { 0 }, missedFrames { 0 };
        std::atomic<bool> layersDrawn { false };
        std::atomic<int> boxWidth { 0 }, boxHeight { 0 }, strips { 0 }, coverage { -1 };
    };

    // Draws the curve and its layers into the plot, rebuilt first when `signature` differs from
    // the one it was built for. `now` is the overlay clock's ms (never 0), frameStartMs when the
    // EQ overlay's drawing began (for its cost); counters receive the statistics. Painting thread.
    void draw (juce::Graphics&, juce::Rectangle<float> plot, const EqDisplay&, std::uint64_t signature,
               const sorbel::PlotView& view, double rate, std::uint32_t now, double frameStartMs,
               AnalyserCounters& counters);

    // The signature the curve was last built for. Painting thread.
    std::uint64_t getSignature() const noexcept { return eqCurveSignature; }

    int getRebuilds() const noexcept { return eqCurveRebuildCount.load(); }
    const juce::Image& getGhostImage() const noexcept { return eqGhostImage; }
    const sorbel::GhostCoverage& getGhostCoverage() const noexcept { return eqGhostCoverage; }
    int getStripBlits() const noexcept { return ghostStripBlits.load(); } // frames that blitted the strips
    int getBoxBlits() const noexcept { return ghostBoxBlits.load(); }     // frames that blitted the whole box
    const Report& getReport() const noexcept { return eqReport; }

private:
    void rebuildEqCurve (juce::Rectangle<float> plot, const EqDisplay&, const sorbel::PlotView& view, double rate,
                         std::uint64_t signature);

    std::uint64_t eqCurveSignature = 0;
    std::uint32_t eqCurveRebuildMs = 0;
    std::atomic<int> eqCurveRebuildCount { 0 };
    std::vector<float> eqFreqGrid, eqCurveDb, eqBaseDb, eqViewDb;
    juce::Path eqGlowStroke, eqCoreStroke;
    int eqViewMask = 0;
    juce::Image eqGhostImage;
    sorbel::GhostCoverage eqGhostCoverage;
    std::atomic<int> ghostStripBlits { 0 }, ghostBoxBlits { 0 };
    double eqRebuildCostMs = 0.0, eqFrameCostMs = 0.0, eqBlitCostMs = 0.0, eqRebuildsPerSecond = 0.0;
    int eqRebuildsSinceRate = 0;
    std::uint32_t eqRateStartMs = 0;
    Report eqReport;
};
} // namespace sorbel
