/*
 * Records the gaps between the editor's ticks and meter passes, logs timing counters once a
 * minute, and closes popup menus after a window move. Each method compares the new value with the
 * one from its previous call and then stores it.
 */
#include "ui/editor/TickWatch.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"

namespace sorbel
{
TickWatch::TickWatch (MasteringChainProcessor& p) : processor (p)
{
}

void TickWatch::noteTick (double nowMs)
{
    // Zero means no tick yet, so the first one sets the start and measures no gap.
    if (lastTickMs > 0.0)
        worstTickGapMs = juce::jmax (worstTickGapMs, nowMs - lastTickMs);
    lastTickMs = nowMs;
}

void TickWatch::noteMeterPass (double nowMs)
{
    // The diagnostic data reports the longest gap between two passes (a stalled message thread).
    auto& worstGap = processor.getDiagnostics().editorPassGapWorstMs;
    if (lastMeterPassMs > 0.0 && nowMs - lastMeterPassMs > worstGap.load())
        worstGap.store (nowMs - lastMeterPassMs);
    lastMeterPassMs = nowMs;
}

void TickWatch::stepMinuteReport (double nowMs)
{
    if (nowMs - minuteReport.timeMs < 60000.0)
        return;
    const auto& counters = processor.getDiagnostics();
    const TimingCounts current { counters.lateBlockCount.load(), counters.overrunCount.load() };
    for (const auto& line : sorbel::minuteReportLines (minuteReport.reported, current, counters.worstLateMs.load(),
                                                       counters.worstBlockMs.load()))
        appendEventLog (line);
    // Stored after the lines are built, because they compare the new counts with the previous
    // ones.
    minuteReport.reported = current;
    minuteReport.timeMs = nowMs;
}

void TickWatch::dismissMenusWhenMoved (juce::Point<int> position)
{
    if (sorbel::menusCloseOnMove (lastScreenPosition, position, juce::ModalComponentManager::getInstance()->getNumModalComponents()))
        juce::PopupMenu::dismissAllActiveMenus();
    lastScreenPosition = position;
}
} // namespace sorbel
