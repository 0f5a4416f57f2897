#pragma once

namespace sorbel
{
// Keeps the message thread's analyser paint near its budget by choosing the trace resolution: tier
// 0 draws 1 px columns with the glow, tier 1 4 px and tier 2 8 px without it. A tier changes only
// after twelve frames in a row asked for it, and not within 1500 ms of the previous change.
// Message thread only.
class PaintCostGovernor
{
public:
    // Adds one paint's cost; returns true when the tier changed.
    bool addPaint (double elapsedMs, double nowMs) noexcept;

    int getTier() const noexcept { return tier; }
    double getAverageMs() const noexcept { return averageMs; }
    double getPeakAverageMs() const noexcept { return peakAverageMs; }
    int getChangeCount() const noexcept { return changeCount; }
    int getHighestTier() const noexcept { return highestTier; }
    int getPaintCount() const noexcept { return paintCount; }
    bool hasChanged() const noexcept { return changeCount > 0; }
    double getLastChangeMs() const noexcept { return diagnosticChangeMs; }

private:
    int tier = 0;
    double averageMs = 0.0, peakAverageMs = 0.0;
    int pendingFrames = 0;
    double lastChangeMs = 0.0;
    bool changedBefore = false;
    int changeCount = 0, highestTier = 0, paintCount = 0;
    double diagnosticChangeMs = 0.0;
};
} // namespace sorbel
