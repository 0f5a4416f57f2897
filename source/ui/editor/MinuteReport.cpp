/*
 * Compares an earlier state with the present one, for the timing report and for closing menus
 * after a move. Neither function stores anything, so the caller keeps the earlier counts and
 * position.
 */
#include "ui/editor/MinuteReport.h"

namespace sorbel
{
juce::StringArray minuteReportLines (TimingCounts reported, TimingCounts now, double worstLateMs, double worstOverBudgetMs)
{
    juce::StringArray lines;
    // An unchanged count adds no line; 3 reported and 5 now gives "+2" and "total 5".
    if (now.late != reported.late)
        lines.add ("audio arrived late: +" + juce::String (now.late - reported.late) + " in the last minute (total "
                   + juce::String (now.late) + ", worst " + juce::String (worstLateMs, 1) + " ms behind real time)");
    if (now.overBudget != reported.overBudget)
        lines.add ("audio over budget: +" + juce::String (now.overBudget - reported.overBudget)
                   + " in the last minute (total " + juce::String (now.overBudget) + ", worst "
                   + juce::String (worstOverBudgetMs, 2) + " ms)");
    return lines;
}

bool menusCloseOnMove (juce::Point<int> lastPosition, juce::Point<int> position, int modalComponents)
{
    // The first known position is no move.
    const bool seenBefore = lastPosition != juce::Point<int> (unseenPosition, unseenPosition);
    return seenBefore && position != lastPosition && modalComponents > 0;
}
} // namespace sorbel
