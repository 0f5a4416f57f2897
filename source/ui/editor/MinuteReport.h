#pragma once

#include <juce_graphics/juce_graphics.h>

// Decisions of the editor tick, pure so they can be checked alone: the once-a-minute audio timing
// report (a line for late blocks and one for blocks over their time budget, each only when its
// count moved since the last report) and when menus close as the window moves.
namespace sorbel
{
struct TimingCounts
{
    int late = 0, overBudget = 0;
};

juce::StringArray minuteReportLines (TimingCounts reported, TimingCounts now, double worstLateMs, double worstOverBudgetMs);

// The screen position a tick stores before it has seen the window.
inline constexpr int unseenPosition = -999999;

// Whether a tick closes the open popup menus: the window moved since a position was seen, and a
// modal component (a menu) is open, so menus never hang where the window was.
bool menusCloseOnMove (juce::Point<int> lastPosition, juce::Point<int> position, int modalComponents);
} // namespace sorbel
