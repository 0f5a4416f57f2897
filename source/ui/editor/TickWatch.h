#pragma once

#include "ui/editor/MinuteReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel
{
class MasteringChainProcessor;

// What the editor's tick keeps watch over besides its views: the times of the ticks and of the
// meter passes (the last of each, which paces the next, and the longest gap between two), the
// once-a-minute report of the audio thread's timing counters into the event log, and the window's
// moves, which close open popup menus. Of the processor it touches only the diagnostic counters:
// it reads the timing counts and writes the worst gap between two passes. Message thread.
class TickWatch
{
public:
    struct MinuteReportState
    {
        double timeMs = 0.0;
        TimingCounts reported;
    };

    explicit TickWatch (MasteringChainProcessor& processor);

    // At the start of each tick and of each meter pass (ms, high resolution).
    void noteTick (double nowMs);
    void noteMeterPass (double nowMs);
    // Reports the counters that moved once a minute has passed since the last report.
    void stepMinuteReport (double nowMs);
    // Closes the open popup menus when the window has moved since the last tick.
    void dismissMenusWhenMoved (juce::Point<int> screenPosition);

    double getLastTickMs() const noexcept { return lastTickMs; }
    double getLastMeterPassMs() const noexcept { return lastMeterPassMs; }
    double getWorstTickGapMs() const noexcept { return worstTickGapMs; }
    const MinuteReportState& getMinuteReport() const noexcept { return minuteReport; }

private:
    MasteringChainProcessor& processor;
    juce::Point<int> lastScreenPosition { unseenPosition, unseenPosition };
    MinuteReportState minuteReport;
    double lastTickMs = 0.0, worstTickGapMs = 0.0;
    double lastMeterPassMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (TickWatch)
};
} // namespace sorbel
