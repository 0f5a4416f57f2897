// The editor: it makes its parts (HeaderBar, ChainStrip, MeterColumns, MeterPass, FullScreenMode ...),
// wires them to one another and to the processor, and runs the tick that calls them in order. Its
// window's painting, layout and full screen are in MasteringChainEditorWindow.cpp. Message thread.

#include "ui/editor/MasteringChainEditor.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "state/StateDocument.h"
#include "ui/editor/DiagnosticLogFile.h"
#include "ui/editor/EditorPeriphery.h"
#include "ui/editor/EditorWiring.h"
#include "ui/editor/TipTable.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/ComponentSkin.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/Halo.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <memory>

namespace sorbel
{
namespace
{
// The process-wide default look-and-feel, so that JUCE's default fonts resolve to the embedded
// ones everywhere (menus and tooltips of any window). Made once and kept for the process.
void installProcessDefaultLookAndFeel()
{
    static MasteringLookAndFeel* const instance = [] { return new MasteringLookAndFeel(); }();
    juce::LookAndFeel::setDefaultLookAndFeel (instance);
}

const char* const speedCaptions[] = { "SLOW", "NORMAL", "FAST", "MAX" };
} // namespace

//==================================================================================================
MasteringChainEditor::MasteringChainEditor (MasteringChainProcessor& owner)
    : AudioProcessorEditor (owner),
      content (*this),
      processor (owner),
      parameters (owner.getValueTreeState()),
      bypassSolo (parameters, owner.getStateCounters(), [this] (int unit) { return getUnitBypassButton (unit); }),
      analyser (owner, parameters),
      eqPanel (parameters),
      compressorPanel (parameters),
      saturatorPanel (parameters),
      deEsserPanel (parameters),
      widePanel (parameters),
      limiterPanel (parameters),
      matchPanel (parameters),
      imageView (owner, parameters),
      fullScreenMode (*this, content, lookAndFeel, owner.getStoredUiSettings())
{
    // The whole interface draws with the member look-and-feel, in this editor's own skin (Vivid
    // until applySkin): however a paint reaches the editor or its content (the host's window,
    // a snapshot, the full-screen window), it runs in that skin.
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.setEditor (this);
    installProcessDefaultLookAndFeel();
    // The full-screen window stays above every other window: a chooser opened over it would open
    // behind it.
    prompts.beforeChooser = [this]
    {
        if (fullScreenMode.isOn())
            exitFullScreen();
    };
    sorbel::paintInSkinOf (content, [this] { return skinIndex; });
    sorbel::paintInSkinOfWithChildren (*this, [this] { return skinIndex; });
    gauges.getService().setSkin (skinIndex);
    analyser.setSkin (skinIndex);
    imageView.setSkin (skinIndex);

    setResizable (true, true);
    setResizeLimits (1056, 665, 2640, 1664);
    if (auto* sizeRules = getConstrainer())
        sizeRules->setFixedAspectRatio (sorbel::aspectRatio);
    addAndMakeVisible (content);

    {
        const auto size = sorbel::windowSizeForScale (sorbel::openingScale (processor.getStoredUiSettings().uiZoomScale.load(), getScreenFitScale()));
        const juce::ScopedValueSetter<bool> internal (internalResize, true);
        setSize (size.x, size.y);
    }
    uiStateGenerationSeen = processor.getStateCounters().uiStateGeneration.load();

    configureMeterColumns();
    meterPass.connect();

    analyser.setTipsOn (sorbel::areTipsEnabled());
    sorbel::connectEditorViews (processor, { analyser, imageView, eqPanel, compressorPanel, deEsserPanel, limiterPanel, lookAndFeel });
    eqPanel.registerTips();
    compressorPanel.registerTips();
    saturatorPanel.registerTips();
    deEsserPanel.registerTips();
    widePanel.registerTips();
    limiterPanel.registerTips();
    matchPanel.registerTips();
    analyser.registerTips();

    content.addAndMakeVisible (analyser);
    content.addAndMakeVisible (widePanel);
    content.addAndMakeVisible (limiterPanel);
    content.addAndMakeVisible (matchPanel);

    // The views' display choices from the processor's view state (which starts from the full
    // default table, so a fresh instance opens with the analyser on at NORMAL speed).
    auto view = [this] (ViewElement element)
    { return sorbel::clampViewStateValue (element, processor.getStoredUiSettings().uiViewState[element].load()); };
    limiterPanel.setHistoryMode (view (ViewElement::limiterHistoryMode));
    matchPanel.applySettings (view (ViewElement::loudnessTruePeakMode), view (ViewElement::loudnessGainReductionMode),
                              view (ViewElement::loudnessTarget), view (ViewElement::loudnessMeasurementMode));
    matchPanel.setLoudnessDisplayOn (view (ViewElement::loudnessDisplayOn) != 0);
    limiterPanel.setLoudnessHistoryAvailable (view (ViewElement::loudnessDisplayOn) != 0);
    meterPass.connectLoudnessPanel ([this] (float deltaDb) { return sorbel::applyLimiterInputGain (parameters, limiterPanel, deltaDb); });
    analyser.applySettings (view (ViewElement::analyserSource), view (ViewElement::analyserOn), view (ViewElement::analyserResolution));
    analyser.setEngineChoice (view (ViewElement::analyserRender));
    analyser.setDisplayPriority (view (ViewElement::analyserDisplayPriority));
    analyser.speedIndex = juce::jlimit (0, 3, view (ViewElement::analyserSpeed));
    analyser.getSpeedButton().setButtonText (speedCaptions[analyser.speedIndex]);
    analyser.setReadoutSize (view (ViewElement::analyserReadoutSize) - 1);
    analyser.setTilt (view (ViewElement::analyserTilt));
    // The image view's panels in the order of its panelEnabled flags.
    static constexpr ViewElement imageViewPanels[3] { ViewElement::imageViewPositionPanel, ViewElement::imageViewWidthPanel,
                                                      ViewElement::imageViewGoniometerPanel };
    imageView.dlySetting = juce::jlimit (0, 2, view (ViewElement::imageViewDelay));
    for (size_t i = 0; i < 3; ++i)
        imageView.panelEnabled[i] = view (imageViewPanels[i]) != 0;
    imageView.selectedTab = juce::jlimit (0, 4, view (ViewElement::imageViewTab));
    imageView.trailSetting = juce::jlimit (0, 2, view (ViewElement::imageViewTrail));
    imageView.invalidate();
    imageView.onViewSettingsChanged = [this] {
        auto& stored = processor.getStoredUiSettings().uiViewState;
        stored[ViewElement::imageViewDelay].store (imageView.dlySetting.load());
        for (size_t i = 0; i < 3; ++i)
            stored[imageViewPanels[i]].store (imageView.panelEnabled[i].load() ? 1 : 0);
        stored[ViewElement::imageViewTab].store (imageView.selectedTab.load());
        stored[ViewElement::imageViewTrail].store (imageView.trailSetting.load());
    };

    content.addChildComponent (imageView);
    widePanel.onImageViewToggled = [this] (bool shown) { setImageViewShown (shown); };
    connectListens();
    imageViewButton.onClick = [this] { setImageViewShown (imageViewButton.getToggleState()); };
    sorbel::setTipKey (imageViewButton, "HEADER.IMAGEVIEW");
    content.addAndMakeVisible (imageViewButton);
    if (view (ViewElement::imageViewShown) != 0)
        setImageViewShown (true);

    // The saturator's listen and EMPHAS drag reach the processor and the analyser.
    saturatorPanel.onSoloListen = [this] (bool on) { processor.getListenRequests().satListenOn.store (on); };
    saturatorPanel.onEmphasisDrag = [this] (bool dragging) {
        analyser.emphasisDragActive.store (dragging);
        analyser.repaint();
    };
    analyser.onSaturatorListen = [this] (bool on) {
        if (on)
            saturatorPanel.beginSoloListen();
        else
            saturatorPanel.endSoloListen();
    };
    // Drags on the analyser's nodes and edges listen through the panels that own those bands.
    analyser.onEqListenBegin = [this] (int band) { eqPanel.beginBandListen (band); };
    analyser.onEqListenEnd = [this] { eqPanel.endBandListen(); };
    analyser.onDeEsserListen = [this] (bool on, int unit) {
        if (on)
            deEsserPanel.beginBandListen (unit);
        else
            deEsserPanel.endBandListen();
    };
    analyser.onCompressorListen = [this] (bool on, int which) {
        if (on)
            compressorPanel.beginSoloListen (which);
        else
            compressorPanel.endSoloListen();
    };

    chainStrip.onSoloBypass = [this] (int module) { toggleBypassSolo (module); };
    chainStrip.onSectionsReplaced = [this] { repaint(); };
    chainStrip.rebuild();

    closeListens();

    chainStrip.setOrderShown (processor.getChainOrder());
    header.onApplySkin = [this] (int skin, bool store) { applySkin (skin, store); };
    header.onAllReset = [this] { resetAllDisplayScales(); };
    header.onAbout = [this] { toggleAboutOverlay(); };
    header.onSettings = [this] { openSettingsDialog(); };
    header.onEnterFullScreen = [this] { enterFullScreen(); };
    header.onExitFullScreen = [this] { exitFullScreen(); };
    header.onFullScreenSize = [this] (int percent) { setFullScreenSize (percent); };
    header.onWindowScale = [this] (double scale) { setWindowScale (scale); };
    header.attach();
    connectPeriphery();
    layoutContent();
    sorbel::armFineDragAndBuffering (*this);

    zoomSettleTicks = settlePasses;
    applyUiStateFromProcessor();

    // One clock for the tick and the animated views: no timer of the editor's own competes with
    // the window's refreshes for the message thread.
    tickClock.joinFrameClock (*this);
    vblank = std::make_unique<juce::VBlankAttachment> (this, [this]
    {
        if (! tickClock.noteRefresh())
            return;
        tickClock.countDelivery();
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - tickWatch.getLastTickMs() >= tickSpacingMs)
            runTick();
        else if (now - tickWatch.getLastMeterPassMs() >= meterPassSpacingMs)
            updateMetersAndStatus();
    });
}

MasteringChainEditor::~MasteringChainEditor()
{
    // The gauge thread draws the meters and trim strips: it stops before any of them goes.
    gauges.getService().shutdown();
    settingsDialog.reset();
    const auto closeStart = juce::Time::getMillisecondCounterHiRes();

    // A GPU layer the analyser attached and never handed off in order went with the window.
    auto& analyserCounters = processor.getDiagnostics().analyser;
    analyserCounters.gpuAttachedAtClose.store (analyserCounters.gpuHandOffCount.load() < analyserCounters.gpuAttachCount.load());

    processor.stopMainQueueProbe();
    closePeriphery();

    // Under the window, each component torn down asks whether it shows, and on this platform
    // each such check is a round trip to the X server (is the window minimised?): hundreds of
    // them made closing slow. Out of the window, the content's checks end at the content.
    if (auto* parent = content.getParentComponent())
        parent->removeChildComponent (&content);

    lookAndFeel.onMenuOpening = nullptr;
    stopTicks();

    processor.getListenRequests().satListenOn.store (false);
    processor.getListenRequests().compSoloActive.store (false);
    processor.getListenRequests().compSoloMode.store (0);
    for (auto& flag : processor.getListenRequests().wideListenFlags)
        flag.store (false);
    closeListens();

    setLookAndFeel (nullptr);

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - closeStart;
    processor.getDiagnostics().editorCloseLastMs.store (elapsed);
    processor.getDiagnostics().editorCloseWorstMs.store (juce::jmax (processor.getDiagnostics().editorCloseWorstMs.load(), elapsed));
    if (elapsed > 100.0)
        appendEventLog ("editor close took " + juce::String (elapsed, 1) + " ms (GPU hand-off "
                        + juce::String (analyserCounters.gpuHandOffLastMs.load(), 1) + " / GPU release "
                        + juce::String (analyserCounters.gpuReleaseLastMs.load(), 1) + " / attaches "
                        + juce::String (analyserCounters.gpuAttachCount.load()) + ")");

    // The sections lend the module panels; they go before the panels do.
    chainStrip.clear();
}

void MasteringChainEditor::stopTicks()
{
    tickClock.leaveFrameClock();
    vblank.reset();
}

void MasteringChainEditor::configureMeterColumns()
{
    meterColumns.onOutputReset = [this] { processor.getMeters().loudness.requestReset(); };
    meterColumns.attach();
    for (auto& meter : meterColumns.getMeters())
        gauges.add (meter);
    for (sorbel::ThreadedGauge* gauge : std::initializer_list<sorbel::ThreadedGauge*> {
             &eqPanel.trimStrip, &compressorPanel.trimStrip, &saturatorPanel.trimStrip, &deEsserPanel.trimStrip,
             &compressorPanel.barGauge, &saturatorPanel.meterGauge, &limiterPanel.gauge })
        gauges.add (*gauge);
}

void MasteringChainEditor::connectListens()
{
    // The width listen: on, on and wing, on and fold, as the stage reads them.
    widePanel.onSoloListen = [this] (bool listening, bool wing, bool fold)
    {
        processor.getListenRequests().wideListenFlags[1].store (listening && wing);
        processor.getListenRequests().wideListenFlags[2].store (listening && fold);
        processor.getListenRequests().wideListenFlags[0].store (listening);
    };
    // A press on an image-view handle listens to what that handle shapes: the MONO FADE band's
    // handles to the fold, every other one to the wing.
    imageView.onHandleDrag = [this] (bool on, bool monoHandle)
    {
        if (on)
            widePanel.beginHandleListen (monoHandle);
        else
            widePanel.endSoloListen();
    };
    deEsserPanel.onBandListen = [this] (int band) { processor.getListenRequests().deEsserListenUnit.store (band); };
}

void MasteringChainEditor::closeListens()
{
    for (const char* id : { pid::eqListen, pid::deListen })
        if (sorbel::readParameter (parameters, id) > 0.5f)
            sorbel::setParameterNotifyingHost (parameters, id, 0.0f);
}

//==================================================================================================
double MasteringChainEditor::getScreenFitScale() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = getPeer() != nullptr ? displays.getDisplayForRect (getScreenBounds())
                                                                  : displays.getPrimaryDisplay();
    if (display == nullptr)
        for (const auto& d : displays.displays)
            if (d.isMain)
                display = &d;
    if (display == nullptr)
        return 2.0;
    return sorbel::screenFitScale (display->userArea);
}

void MasteringChainEditor::setWindowScale (double scale)
{
    const double a = juce::jlimit (sorbel::minScale, sorbel::maxScale, scale);
    const double fit = getScreenFitScale();
    zoomSettleTicks = 0;
    zoomTrackingArmed = true;
    const double m = juce::jmin (fit, a);
    processor.setUiZoomScale (juce::jlimit (sorbel::minScale, sorbel::maxScale, m), true);
    const auto size = sorbel::windowSizeForScale (m);
    setBounds (getX(), getY(), size.x, size.y);
    // The repaint that setBounds asked for came before the host's window and the peer took the
    // new size, and the peer cut it to the old one: the rest would wait for the display server's
    // expose event of the resize, read only when the host's run loop next turns to the plug-in's
    // connection. The analyser's frame at the new scale is drawn by now, so this first paint
    // shows the whole window complete.
    repaint();
}

void MasteringChainEditor::applyUiStateFromProcessor()
{
    // In full screen the host window is the stub: the size waits for the way back.
    const double m = sorbel::openingScale (processor.getStoredUiSettings().uiZoomScale.load(), getScreenFitScale());
    const auto size = sorbel::windowSizeForScale (m);
    if (! fullScreenMode.isOn() && (size.x != getWidth() || size.y != getHeight()))
    {
        const juce::ScopedValueSetter<bool> internal (internalResize, true);
        setBounds (getX(), getY(), size.x, size.y);
    }
    if (! fullScreenMode.isOn())
        header.setZoomCaption (sorbel::zoomCaption (m));

    const int g = juce::jlimit (0, 5, processor.getStoredUiSettings().uiThemeId.load());
    if (auto& skinCombo = header.getSkinCombo(); skinCombo.getSelectedId() != g + 1)
        skinCombo.setSelectedId (g + 1, juce::dontSendNotification);
    if (g != skinIndex)
        applySkin (g, false);

    header.followStoredTint();
}

void MasteringChainEditor::applySkin (int skin, bool storeInProcessor)
{
    const int i = juce::jlimit (0, 5, skin);
    skinIndex = i;
    lookAndFeel.setTheme (i);
    gauges.getService().setSkin (i);
    analyser.setSkin (i);
    imageView.setSkin (i);
    if (storeInProcessor)
        processor.getStoredUiSettings().uiThemeId.store (i);
    const ScopedSkin paintedIn (i);
    header.colourSkinCombo();

    std::function<void (juce::Component&)> repaintTree = [&] (juce::Component& c)
    {
        c.repaint();
        for (auto* child : c.getChildren())
            repaintTree (*child);
    };
    repaintTree (*this);
    // In full screen the content lives in its own window, outside the editor's tree: left alone,
    // its buffered widgets would keep the old skin's picture until something else redrew them.
    if (auto* window = fullScreenMode.getWindow(); window != nullptr && content.getParentComponent() == window)
        repaintTree (*window);
}

//==================================================================================================
void MasteringChainEditor::layoutContent()
{
    header.layout();
    meterColumns.layout();

    analyser.setBounds (area::analyser);
    imageView.setBounds (area::analyser);
    widePanel.setBounds (area::widthPanel);
    limiterPanel.setBounds (area::limiterPanel);
    matchPanel.setBounds (area::loudnessPanel);

    chainStrip.layout (area::chainStrip);
}

void MasteringChainEditor::parentHierarchyChanged()
{
    // paint() covers every pixel (the shade where the scaled content leaves whole pixels, black in
    // full screen): held by a host's component, the editor says so, and that component (the VST3
    // wrapper fills black) is not painted under it every frame; JUCE leaves a parent's paint out
    // only under an unscaled opaque child, and the content is scaled at any zoom but 1.0. A window
    // of its own stays as it was made (a change would make the window again).
    if (! isOnDesktop())
        setOpaque (getParentComponent() != nullptr);
}

void MasteringChainEditor::resized()
{
    // On this platform the window has no pre-fill of its own: the blocker keeps covering the
    // window, and in full screen the content lives in the full-screen window.
    layoutPeriphery();
    processor.noteEditorStage (2);
    if (fullScreenMode.isOn())
        return;

    const double scale = getWidth() / static_cast<double> (designWidth);
    if (zoomTrackingArmed && ! internalResize && zoomSettleTicks <= 0)
        processor.setUiZoomScale (scale, true);

    const bool scaleChanged = content.getTransform().mat00 != static_cast<float> (scale);
    content.setTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
    content.setBounds (0, 0, designWidth, designHeight);
    if (scaleChanged)
    {
        // Left to its worker, the analyser would show its old frame stretched through the
        // window's first paint at the new scale, and its frame at the new scale would wait for the
        // passes that hold it after a menu closes (the zoom menu just did): one is drawn here,
        // while the gauges are drawn at the new scale beside it.
        float analyserScale = 0.0f;
        if (analyser.isWorkerAttached() && ! analyser.isGpuAttached() && analyser.isShowing() && analyser.getWidth() > 0)
        {
            const auto area = analyser.localAreaToGlobal (analyser.getLocalBounds());
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area);
            const auto onScreen = static_cast<float> (area.getWidth()) / static_cast<float> (analyser.getWidth());
            analyserScale = std::max (onScreen * (display != nullptr ? static_cast<float> (display->scale) : 1.0f), 0.5f);
        }
        gauges.drawAtNewScale ([this, analyserScale]
        {
            if (analyserScale > 0.0f)
                analyser.drawWorkerFrame (analyserScale);
        });
    }
    header.setZoomCaption (sorbel::zoomCaption (scale));
    if (aboutOverlay != nullptr && aboutOverlay->getParentComponent() == this)
        aboutOverlay->setBounds (getLocalBounds());
}

void MasteringChainEditor::mouseUp (const juce::MouseEvent&)
{
    // In full screen the host window shows only the stub, and a click there brings the editor back.
    if (fullScreenMode.isOn())
        exitFullScreen();
}

void MasteringChainEditor::setImageViewShown (bool shown)
{
    imageView.setVisible (shown);
    analyser.setVisible (! shown);
    imageViewButton.setToggleState (shown, juce::dontSendNotification);
    widePanel.imageViewButton.setToggleState (shown, juce::dontSendNotification);
    processor.getStoredUiSettings().uiViewState[ViewElement::imageViewShown].store (shown ? 1 : 0);
    analyser.setCovered (shown);
}

//==================================================================================================
// The editor's heartbeat (with the window's refreshes, or every 16 ms while they are missing) and
// the meter and status pass it launches: the order in which the parts do their work each tick.
// The parts keep their own state (TickWatch, EditorGauges, MeterPass, ImageViewTips). Message
// thread.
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

//==================================================================================================
// The settings card: a toggle on the header's settings button. The card covers the whole design
// space and takes every click there; its callbacks capture the editor, so the editor deletes an
// open card before anything else goes.
void MasteringChainEditor::openSettingsDialog()
{
    if (settingsDialog != nullptr)
    {
        settingsDialog.reset();
        return;
    }

    SettingsDialog::Callbacks callbacks;
    callbacks.getEngineChoice = [this] { return analyser.engineChoice.load(); };
    callbacks.setEngineChoice = [this] (int choice) { analyser.setEngineChoice (choice); };
    callbacks.getEngineStatus = [this] { return analyser.getEngineStatusText(); };
    callbacks.getDisplayPriority = [this] { return analyser.displayPriority.load(); };
    callbacks.setDisplayPriority = [this] (int priority) { analyser.setDisplayPriority (priority); };
    callbacks.makeSupportReport = [this] { return sorbel::provideSupportReportText (*this); };
    // The GR READOUT row is not offered by this editor.
    callbacks.getEqThreadMode = [this] { return processor.getDiagnostics().eqThreadMode.load(); };
    callbacks.setEqThreadMode = [this] (int mode) { processor.setEqThreadMode (mode); };
    callbacks.getEqThreadStatus = [this] { return processor.describeEqThreadStatus(); };
    callbacks.openManual = [] (juce::String& message) { return sorbel::openUserManual (message); };
    callbacks.leaveFullScreen = [this] { exitFullScreen(); };

    settingsDialog = std::make_unique<SettingsDialog> (std::move (callbacks));
    settingsDialog->onClose = [safe = juce::Component::SafePointer<MasteringChainEditor> (this)]
    {
        if (safe != nullptr)
            safe->settingsDialog.reset();
    };

    content.addChildComponent (*settingsDialog, -1);
    settingsDialog->setVisible (true);
    settingsDialog->setBounds (0, 0, designWidth, designHeight);
    settingsDialog->toFront (false);
}

//==================================================================================================
// What a press means for the bypass solo (the solo itself is BypassSolo, the click records
// ClickRecorder), the display reset, the tip texts and the periphery's wiring. Message thread.
void MasteringChainEditor::endSoloOnPress (const juce::MouseEvent& e)
{
    auto* target = e.eventComponent;
    if (! bypassSolo.isActive() || target == nullptr)
        return;

    if (auto* bypass = dynamic_cast<BypassButton*> (target))
    {
        // A plain click on any BYPASS ends the solo (restoring) and must not also toggle the
        // button; a shift-click is the solo gesture itself and stays the button's.
        if (! e.mods.isShiftDown())
        {
            bypassSolo.end ("BYPASS clicked");
            bypass->swallowRelease = true;
        }
        return;
    }

    int unit = -1;
    for (auto* c = target; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* section = dynamic_cast<ChainSection*> (c))
        {
            unit = section->module;
            break;
        }
        if (c == &widePanel)
        {
            unit = 4;
            break;
        }
        if (c == &limiterPanel)
        {
            unit = 5;
            break;
        }
    }
    if (unit >= 0 && unit <= 5 && bypassSolo.isActive() && unit != bypassSolo.getUnit())
        bypassSolo.end (juce::String (BypassSolo::unitName (unit)) + " touched");
}

//==================================================================================================
BypassButton* MasteringChainEditor::getUnitBypassButton (int unit) const
{
    if (unit == 4)
        return const_cast<BypassButton*> (&widePanel.bypassButton);
    if (unit == 5)
        return const_cast<BypassButton*> (&limiterPanel.bypassButton);
    for (int position = 0; position < 4; ++position)
        if (auto* section = chainStrip.getSection (position); section != nullptr && section->module == unit)
            return &section->getBypassButton();
    return nullptr;
}

//==================================================================================================
void MasteringChainEditor::resetAllDisplayScales()
{
    analyser.resetView();

    compressorPanel.zoomX = compressorPanel.zoomY = 1.0f;
    compressorPanel.offsetX = compressorPanel.offsetY = 0.0f;
    compressorPanel.repaint();

    limiterPanel.resetHistoryZoom();

    deEsserPanel.viewMinHz = 20.0f;
    deEsserPanel.viewMaxHz = 40000.0f;
    deEsserPanel.viewLoDb = 0.0f;
    deEsserPanel.viewHiDb = 18.0f;
    deEsserPanel.repaint();

    for (auto& meter : meterColumns.getMeters())
    {
        meter.setZoom (1.0f);
        meter.resetPeakHold();
    }

    matchPanel.truePeakMaxDb = -100.0f;
    matchPanel.totalGrMaxDb = 0.0f;
    matchPanel.repaint();
}

//==================================================================================================
juce::String MasteringChainEditor::tipTextForKey (const juce::String& key) const
{
    juce::String k = key;
    if (k == "HEADER.ZOOM" && fullScreenMode.isOn())
        k = "HEADER.ZOOM_FS";
    else if (k == "HEADER.IMAGEVIEW" && imageView.isVisible())
        k = "HEADER.FFTVIEW";
    else if (k == "LIMITER.IMPACT")
    {
        if (auto* mode = parameters.getRawParameterValue (pid::limMode))
        {
            switch (static_cast<int> (mode->load()))
            {
                case 1: k = "LIMITER.IMPACT_1"; break;
                case 2: k = "LIMITER.IMPACT_2"; break;
                case 3: k = "LIMITER.IMPACT_3"; break;
                case 4: k = "LIMITER.IMPACT_NA"; break;
                default: break;
            }
        }
    }

    auto text = tips::lookUpTip (k);
    if (text.isEmpty() && k != key)
        text = tips::lookUpTip (key);
    return text;
}

juce::String MasteringChainEditor::tipTextUnderMouse() const
{
    if (! analyser.tipsOn.load())
        return {};
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (under == &fullScreenMode.getExitButton())
        return tipTextForKey ("FULLSCREEN.EXIT");
    // The events inside the editor tell where the pointer is; in full screen the content lives in
    // another window, whose events the click spy does not see.
    tips::PointerPosition pointer;
    if (clickRecorder.getPointer().has_value() && fullScreenMode.getWindow() == nullptr)
        pointer = [seen = *clickRecorder.getPointer()] { return seen; };
    return tips::findTipTextForComponent (under, const_cast<EditorContent*> (&content),
                                          [this] (const juce::String& key) { return tipTextForKey (key); }, pointer);
}

void MasteringChainEditor::showTipUnderMouse()
{
    // The analyser's tip line; the image view draws the same line over its picture while it
    // covers the analyser.
    const auto text = tipTextUnderMouse();
    analyser.setTipText (text);
    if (imageView.isVisible())
        imageViewTips.show (text, skinIndex);
}

//==================================================================================================
void MasteringChainEditor::connectPeriphery()
{
    inputBlocker = std::make_unique<InputBlocker>();
    addChildComponent (*inputBlocker);
    inputBlocker->attach (processor);

    clickRecorder.onPress = [this] (const juce::MouseEvent& e) { endSoloOnPress (e); };
    layoutPeriphery();

    widePanel.onBypassSolo = [this] { toggleBypassSolo (4); };
    limiterPanel.onBypassSolo = [this] { toggleBypassSolo (5); };

    fullScreenMode.onExitRequested = [this] { exitFullScreen(); };
    fullScreenMode.setHostWindowBounds = [this] (juce::Rectangle<int> bounds)
    {
        const juce::ScopedValueSetter<bool> internal (internalResize, true);
        setBounds (bounds);
    };
    fullScreenMode.attachExitButton();

    // The analyser opens on the start-up view saved with the defaults, when one is saved.
    if (FFTMeterComponent::ViewState saved; analyser.onLoadStartupView && analyser.onLoadStartupView (saved))
        analyser.setViewState (saved);

    unshrinkTimer = std::make_unique<UnshrinkTimer> (*this);
    unshrinkTimer->startTimer (400);
}

void MasteringChainEditor::layoutPeriphery()
{
    if (inputBlocker == nullptr)
        return;
    inputBlocker->setBounds (getLocalBounds());
    if (! clickSpyAdded)
    {
        clickSpyAdded = true;
        addMouseListener (&clickRecorder, true);
    }
}

void MasteringChainEditor::closePeriphery()
{
    exitFullScreen();
    aboutOverlay.reset();
    removeMouseListener (&clickRecorder);
    if (inputBlocker != nullptr)
        inputBlocker.reset();
}
} // namespace sorbel
