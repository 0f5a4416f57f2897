// The editor's heartbeat (with the window's refreshes, or every 16 ms while they are missing) and
// the meter and status pass it launches: the order in which the parts do their work each tick.
// The parts keep their own state (TickWatch, EditorGauges, MeterPass, ImageViewTips). Message
// thread.

#include "ui/editor/MasteringChainEditor.h"

#include "processor/MasteringChainProcessor.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/Halo.h"
#include "ui/style/ThemeColours.h"


namespace sorbel
{
void MasteringChainEditor::runTick()
{
    const ScopedSkin paintedIn (skinIndex);
    bypassSoloWatchdog();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    tickWatch.noteTick (now);
    tickClock.countFrame();

    tickWatch.stepMinuteReport (now);
    // The full-screen window is always on top, but the keys belong to the host (its transport,
    // its shortcuts): whenever that window has taken the focus, it goes back.
    if (fullScreenMode.isOn())
        returnFocusToHost();
    tickWatch.dismissMenusWhenMoved (getScreenPosition());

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

    gauges.update();

    if (now - tickWatch.getLastMeterPassMs() >= meterPassSpacingMs)
        updateMetersAndStatus();
}

void MasteringChainEditor::updateMetersAndStatus()
{
    const ScopedSkin paintedIn (skinIndex);
    processor.noteEditorStage (4);

    tickWatch.noteMeterPass (juce::Time::getMillisecondCounterHiRes());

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

    meterPass.run();
}
} // namespace sorbel
