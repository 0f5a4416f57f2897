#pragma once

#include <juce_core/juce_core.h>

// The once-a-minute audio timing report of the editor tick: a line for late blocks and one for
// blocks over their time budget, each only when its count moved since the last report. Pure.
namespace sorbel::editor
{
struct TimingCounts
{
    int late = 0, overBudget = 0;
};

juce::StringArray minuteReportLines (TimingCounts reported, TimingCounts now, double worstLateMs, double worstOverBudgetMs);
} // namespace sorbel::editor
