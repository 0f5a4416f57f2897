// The editor's heartbeat (every 16 ms) and the meter and status pass it launches. Message thread.

#include "ui/editor/MasteringChainEditor.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/Halo.h"

using namespace sorbel;

void MasteringChainEditor::timerCallback()
{
    runTick();
}

void MasteringChainEditor::runTick()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    stepMinuteReport (now);
    dismissMenusWhenMoved();

    // This platform has one software renderer: a new peer needs no engine choice, only noting.
    if (auto* peer = getPeer(); peer != nullptr && peer != lastPeer)
        lastPeer = peer;

    logFpsProbe ("editor tick", 0.0);

    if (compressorPanel.isListenArmed() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        compressorPanel.endListen();

    ui::flushHaloBufferQueue();

    const bool covered = imageView.isVisible();
    if (covered != coveredState)
    {
        coveredState = covered;
        analyser.updateRenderPath();
    }
    analyser.setCovered (imageView.isVisible());

    if (! analyser.tipsOn.load())
        analyser.setTipText ({});

    updateGauges();

    if (now - lastMeterPassMs >= meterPassSpacingMs)
        updateMetersAndStatus();
}

void MasteringChainEditor::stepMinuteReport (double nowMs)
{
    if (nowMs - minuteReport.timeMs < 60000.0)
        return;
    const auto& counters = processor.diagnostics;
    const editor::TimingCounts current { counters.lateBlockCount.load(), counters.overrunCount.load() };
    for (const auto& line : editor::minuteReportLines (minuteReport.reported, current, counters.worstLateMs.load(),
                                                       counters.worstBlockMs.load()))
        appendEventLog (line);
    minuteReport.reported = current;
    minuteReport.timeMs = nowMs;
}

void MasteringChainEditor::dismissMenusWhenMoved()
{
    const auto position = getScreenPosition();
    if (editor::menusCloseOnMove (lastScreenPosition, position, juce::ModalComponentManager::getInstance()->getNumModalComponents()))
        juce::PopupMenu::dismissAllActiveMenus();
    lastScreenPosition = position;
}

void MasteringChainEditor::updateGauges()
{
    // The gauge thread draws while the window shows; hidden or minimised, each gauge paints
    // itself again on the message thread.
    if (! isShowing())
    {
        if (gaugeService.isActive())
            gaugeService.deactivate();
        return;
    }
    const float scale = static_cast<float> (getWidth()) / static_cast<float> (designWidth)
                        * (getPeer() != nullptr ? static_cast<float> (getPeer()->getPlatformScaleFactor()) : 1.0f);
    for (auto* gauge : gauges)
    {
        // Sizes in design units stay; the pixels behind them follow the window's scale.
        const auto bounds = gauge->getOwner().getBounds();
        const juce::Rectangle<int> pixels (juce::roundToInt (bounds.getWidth() * scale), juce::roundToInt (bounds.getHeight() * scale));
        if (bounds != gauge->measureCache.ownerBounds || pixels != gauge->measureCache.screenBounds)
        {
            gauge->measureCache.ownerBounds = bounds;
            gauge->measureCache.screenBounds = pixels;
            gauge->setRenderSize (bounds.getWidth(), bounds.getHeight(), pixels.getWidth(), pixels.getHeight(), scale);
        }
    }
    if (! gaugeService.isActive())
        gaugeService.activate();
}

void MasteringChainEditor::updateMetersAndStatus()
{
    lastMeterPassMs = juce::Time::getMillisecondCounterHiRes();

    // For the first passes after opening, and the first after a host restore, the window follows
    // the stored zoom; only then do host resizes write the zoom.
    const int generation = processor.uiStateGeneration.load();
    if (generation != uiStateGenerationSeen || zoomSettleTicks > 0)
    {
        uiStateGenerationSeen = generation;
        applyUiStateFromProcessor();
        if (zoomSettleTicks > 0)
            --zoomSettleTicks;
    }
    if (zoomSettleTicks <= 0)
        zoomTrackingArmed = true;

    if (++meterPassCount % 6 == 0)
        processor.commitPendingUndoStep();
    refreshHistoryControls();
    syncChainStrip();

    inputRangeLabel.setText ("x" + juce::String (1.0f / meters[0].getZoom(), 1), juce::dontSendNotification);
    outputRangeLabel.setText ("x" + juce::String (1.0f / meters[2].getZoom(), 1), juce::dontSendNotification);
}
