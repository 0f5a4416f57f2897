// The editor's heartbeat (with the window's refreshes, or every 16 ms while they are missing) and the meter and status pass it launches. Message thread.

#include "ui/editor/MasteringChainEditor.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "ui/editor/TipLookup.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/Halo.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"


namespace sorbel
{
void MasteringChainEditor::runTick()
{
    const ScopedSkin paintedIn (skinIndex);
    bypassSoloWatchdog();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (lastTickMs > 0.0)
        worstTickGapMs = juce::jmax (worstTickGapMs, now - lastTickMs);
    lastTickMs = now;
    tickClock.countFrame();

    stepMinuteReport (now);
    // The full-screen window is always on top, but the keys belong to the host (its transport,
    // its shortcuts): whenever that window has taken the focus, it goes back.
    if (fullScreenMode.isOn())
        returnFocusToHost();
    dismissMenusWhenMoved();

    // This platform has one software renderer: a new peer needs no engine choice, only noting.
    if (auto* peer = getPeer(); peer != nullptr && peer != lastPeer)
        lastPeer = peer;

    logFpsProbe ("editor tick", 0.0);

    if (compressorPanel.isListenArmed() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        compressorPanel.endSoloListen();

    sorbel::flushHaloBufferQueue();

    // Under a card or the image view the analyser changes its render path; under a card it
    // draws no frames (the card dims it whole), under the image view it is hidden.
    const bool overlayOpen = isOverlayOpen();
    const bool covered = overlayOpen || imageView.isVisible();
    analyser.setOverlayOpen (covered); // switches the path only when this changes
    analyser.setCovered (imageView.isVisible());
    if (overlayOpen != overlayState)
    {
        overlayState = overlayOpen;
        if (overlayOpen)
            imageView.detachGpu();
    }

    showTipUnderMouse();

    updateGauges();

    if (now - lastMeterPassMs >= meterPassSpacingMs)
        updateMetersAndStatus();
}

void MasteringChainEditor::updateImageViewTips (const juce::String& text)
{
    // The image view draws a copy of the TIPS button where the analyser shows it, so TIPS can be
    // switched while the view covers the analyser; the copy is made again only when it would look
    // different.
    auto& button = analyser.getControlRow().tipsButton;
    const float scale = imageView.getRenderScale();
    const auto key = tips::tipPillKey (button.getToggleState(), skinIndex, scale, button.getBounds());
    if (! tipPillImage.isValid() || key != tipPillKey)
    {
        tipPillImage = button.createComponentSnapshot (button.getLocalBounds(), true, scale);
        tipPillKey = key;
        ++tipPillRenders;
    }
    imageView.setTooltipOverlay (analyser.getControlRow().tipLineArea, button.getBounds(), tipPillImage);
    imageView.setTooltipText (text);
}

void MasteringChainEditor::stepMinuteReport (double nowMs)
{
    if (nowMs - minuteReport.timeMs < 60000.0)
        return;
    const auto& counters = processor.getDiagnostics();
    const TimingCounts current { counters.lateBlockCount.load(), counters.overrunCount.load() };
    for (const auto& line : sorbel::minuteReportLines (minuteReport.reported, current, counters.worstLateMs.load(),
                                                       counters.worstBlockMs.load()))
        appendEventLog (line);
    minuteReport.reported = current;
    minuteReport.timeMs = nowMs;
}

void MasteringChainEditor::dismissMenusWhenMoved()
{
    const auto position = getScreenPosition();
    if (sorbel::menusCloseOnMove (lastScreenPosition, position, juce::ModalComponentManager::getInstance()->getNumModalComponents()))
        juce::PopupMenu::dismissAllActiveMenus();
    lastScreenPosition = position;
}

void MasteringChainEditor::updateGauges()
{
    if (gauges.empty())
        return;
    static const bool workerSwitchedOff = sorbel::isEnvZero ("SORBEL_GAUGEWORKER");

    // A new window peer (a host that re-creates its window, full screen) deactivates first, so no
    // frame of the old peer is drawn; the same tick activates on the new one.
    auto* peer = gauges.front()->getOwner().getPeer();
    if (peer != gaugeService.lastPeer)
    {
        if (gaugeService.isActive())
            gaugeService.deactivate();
        gaugeService.lastPeer = peer;
    }
    // The gauge thread draws only while the meters show; hidden, each gauge paints itself again
    // on the message thread and the meter pass feeds them.
    if (workerSwitchedOff || peer == nullptr || ! meterStripShowing())
    {
        if (gaugeService.isActive())
            gaugeService.deactivate();
    }
    else if (! gaugeService.isActive())
    {
        gaugeService.activate();
    }

    for (auto* gauge : gauges)
    {
        gauge->noteValueChanged();
        measureGauge (*gauge, false);
        gauge->updateGpuAttachment (false);
    }
    gaugeService.peakGpuAttached = std::max (gaugeService.peakGpuAttached, gaugeService.countGpuAttached());
}

void MasteringChainEditor::measureGauge (sorbel::ThreadedGauge& gauge, bool now)
{
    auto& owner = gauge.getOwner();
    const juce::Rectangle<int> local (0, 0, owner.getWidth(), owner.getHeight());
    const auto screen = owner.localAreaToGlobal (local);
    auto& cache = gauge.measureCache;
    if (cache.ownerBounds == local && cache.screenBounds == screen && (now || ++cache.unchangedTicks < sorbel::gaugeRemeasureTicks))
        return;
    cache.unchangedTicks = 0;
    cache.ownerBounds = local;
    cache.screenBounds = screen;
    const auto size = sorbel::measureGaugePixels (local.getWidth(), local.getHeight(), sorbel::deviceTransformOf (owner));
    gauge.setRenderSize (local.getWidth(), local.getHeight(), size.width, size.height, size.scale, size.phase);
}

void MasteringChainEditor::drawGaugesAtNewScale (const std::function<void()>& alongside)
{
    // Left to the tick, the gauges would show their old pictures stretched through the window's
    // first paint at the new scale, until the gauge thread's next frame and the refresh after it.
    if (gaugeService.isActive())
        for (auto* gauge : gauges)
            measureGauge (*gauge, true);
    gaugeService.drawResizedNow (alongside);
}

bool MasteringChainEditor::meterStripShowing()
{
    // What juce::Component::isShowing answers, but the window's minimised state, a round trip to
    // the display server, is asked again only on a new window and then at the gauges' re-measure
    // spacing (twice a second): hidden components are seen at once, a minimised window within
    // half a second, and nothing is on screen meanwhile either way.
    for (const juce::Component* c = &meterColumns.getMeter (0); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    auto* peer = meterColumns.getMeter (0).getPeer();
    if (peer == nullptr)
        return false;
    if (peer != minimisedPeer || ++minimisedCheckTicks >= sorbel::gaugeRemeasureTicks)
    {
        minimisedPeer = peer;
        minimisedCheckTicks = 0;
        windowMinimised = peer->isMinimised();
    }
    return ! windowMinimised;
}

void MasteringChainEditor::updateMetersAndStatus()
{
    const ScopedSkin paintedIn (skinIndex);
    processor.noteEditorStage (4);

    // The diagnostic data reports the longest gap between two passes (a stalled message thread).
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto& worstGap = processor.getDiagnostics().editorPassGapWorstMs;
    if (lastMeterPassMs > 0.0 && now - lastMeterPassMs > worstGap.load())
        worstGap.store (now - lastMeterPassMs);
    lastMeterPassMs = now;

    // For the first passes after opening, and the first after a host restore, the window follows
    // the stored zoom; only then do host resizes write the zoom.
    const int generation = processor.getStateCounters().uiStateGeneration.load();
    if (generation != uiStateGenerationSeen || zoomSettleTicks > 0)
    {
        uiStateGenerationSeen = generation;
        applyUiStateFromProcessor();
        if (zoomSettleTicks > 0)
            --zoomSettleTicks;
    }
    if (zoomSettleTicks <= 0)
        zoomTrackingArmed = true;

    // The instance keeps the skin: a choice in another editor of the same instance shows here too,
    // in the skin box and in every pixel.
    if (const int stored = juce::jlimit (0, 5, processor.getStoredUiSettings().uiThemeId.load()); stored != skinIndex)
    {
        header.getSkinCombo().setSelectedId (stored + 1, juce::dontSendNotification);
        applySkin (stored, false);
    }

    if (++meterPassCount % 6 == 0)
        processor.commitPendingUndoStep();
    header.sync();
    chainStrip.sync();

    updatePanelReadouts();
}
} // namespace sorbel
