/*
 * Smooths paint times into a running average and moves the tier one step at a time once that
 * average has stayed past a threshold.
 */
#include "ui/analyser/PaintCostGovernor.h"

#include <algorithm>

namespace sorbel
{
bool PaintCostGovernor::addPaint (double elapsedMs, double nowMs) noexcept
{
    ++paintCount;
    averageMs += 0.15 * (elapsedMs - averageMs);
    peakAverageMs = std::max (peakAverageMs, averageMs);

    int wanted = tier;
    // The thresholds up and down lie apart, so an average between them holds the tier: at 8 ms,
    // tier 0 and tier 1 both stay.
    if (tier == 0 && averageMs > 13.0)
        wanted = 1;
    else if (tier == 1)
        wanted = averageMs > 20.0 ? 2 : (averageMs < 6.0 ? 0 : 1);
    else if (tier == 2 && averageMs < 10.0)
        wanted = 1;

    if (wanted == tier)
    {
        pendingFrames = 0;
        return false;
    }

    if (++pendingFrames < 12 || (changedBefore && nowMs - lastChangeMs <= 1500.0))
        return false;

    tier = wanted;
    lastChangeMs = nowMs;
    changedBefore = true;
    pendingFrames = 0;
    ++changeCount;
    highestTier = std::max (highestTier, tier);
    diagnosticChangeMs = nowMs;
    return true;
}
} // namespace sorbel
