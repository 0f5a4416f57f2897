#include "ui/analyser/FFTMeterComponent.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "state/StartupDefaults.h"
#include "ui/analyser/FFTMeterWorkers.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/GpuPresenter.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>
#include <cmath>

using sorbel::analyser::AnalyserLevels;

namespace
{
// Parameters whose values change the picture without new audio (the view signature).
constexpr const char* signatureParameterIds[35] = {
    sorbel::pid::eqBypass, sorbel::pid::eqModel, sorbel::pid::eqScale, sorbel::pid::locutEn, sorbel::pid::locutFreq,
    sorbel::pid::hicutEn, sorbel::pid::hicutFreq, sorbel::pid::satBypass, sorbel::pid::satBandEn, sorbel::pid::satLocut,
    sorbel::pid::satHicut, sorbel::pid::satTilt, sorbel::pid::satPostEn, sorbel::pid::satPostLo, sorbel::pid::satPostHi,
    sorbel::pid::compBypass, sorbel::pid::compBandEn, sorbel::pid::compLc, sorbel::pid::compHc, sorbel::pid::compKeyEn,
    sorbel::pid::compKey, sorbel::pid::compKeyHc, sorbel::pid::deBypass, sorbel::pid::deEn, sorbel::pid::de2En,
    sorbel::pid::deFreq, sorbel::pid::de2Freq, sorbel::pid::deBw, sorbel::pid::de2Bw, sorbel::pid::deMode,
    sorbel::pid::de2Mode, sorbel::pid::eqPower, sorbel::pid::compPower, sorbel::pid::satPower, sorbel::pid::dePower
};

const char* const sourceNames[5] = { "ALL", "DRY", "WET", "HOLD", "MAX H" };
const char* const floorNames[4] = { "-120", "-72", "-36", "N FLOOR" };
const char* const readoutNames[4] = { "Medium", "Large", "X-Large", "XX-Large" };
const char* const speedNames[4] = { "SLOW", "NORMAL", "FAST", "MAX" };

juce::Colour captionColour() { return juce::Colour (0xff8a8e96); }
} // namespace

FFTMeterComponent::FFTMeterComponent (MasteringChainProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p), parameters (state), feedReader (p.getAnalyserFeed()), analysis (feedReader)
{
    for (size_t i = 0; i < signatureParameters.size(); ++i)
        signatureParameters[i] = processor.getParameterValuePointer (signatureParameterIds[i]);
    {
        static const char* const stems[] = { sorbel::pid::stem::eqEn,   sorbel::pid::stem::eqFreq,  sorbel::pid::stem::eqGain,
                                             sorbel::pid::stem::eqType, sorbel::pid::stem::eqPamt,  sorbel::pid::stem::eqWgt,
                                             sorbel::pid::stem::eqWmode, sorbel::pid::stem::eqPwid, sorbel::pid::stem::eqQ };
        size_t i = 0;
        for (const auto* stem : stems)
            for (int band = 0; band < 5; ++band)
                bandSignatureParameters[i++] = processor.getParameterValuePointer (sorbel::analyser::bandId (stem, band));
    }

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* value = processor.getParameterValuePointer (ranged->getParameterID().toRawUTF8()))
                allParameterValues.push_back (value);

    buildChildren();

    // Every paint path covers the whole area (a frame over an opaque backdrop, or the backdrop
    // colour), so the editor's backdrop under the analyser is never drawn.
    setOpaque (true);

    // The processor publishes the analysis frames only while a view reads them.
    processor.setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::analyser, true);

    clockHook.joinFrameClock (*this);
    vblankAttachment = std::make_unique<juce::VBlankAttachment> (this, [this] { onVBlank(); });
    watcher = std::make_unique<MetalWatcher> (*this);

    // The editor applies its stored settings right after construction, in the same call; the
    // restore phase ends when the message loop runs again.
    juce::Component::SafePointer<FFTMeterComponent> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr)
            safe->finishSettingsRestore();
    });
}

FFTMeterComponent::~FFTMeterComponent()
{
    processor.setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::analyser, false);
    clockHook.leaveFrameClock();
    cancelPendingUpdate();
    vblankAttachment.reset();

    workerAttached = false;
    stopWorker (analyserWorker);

    watcher.reset();

    if (presenter != nullptr)
    {
        const juce::ScopedLock sl (gpuLayerLock);
        presenter->detach();
        presenter.reset();
    }

    stopWorker (spectrumWorker);
    levelGauge.removeListener (this);
}

void FFTMeterComponent::stopWorker (std::unique_ptr<juce::Thread>& worker)
{
    if (worker == nullptr)
        return;

    // JUCE's stopThread kills a thread that outlives its time-out (it may hold our locks): ask,
    // wake, and wait for the real end. Every wait of the workers is bounded and looks at the
    // exit flag, so this returns within one frame.
    worker->signalThreadShouldExit();
    worker->notify();
    worker->waitForThreadToExit (-1);
    worker.reset();
}

void FFTMeterComponent::buildChildren()
{
    using sorbel::ui::mapThemeColour;
    const auto themeText = sorbel::ui::themeTextColour();

    tiltButton.getProperties().set ("dogEar", true);
    tiltButton.onClick = [this] { showControlMenu (0); };
    addAndMakeVisible (tiltButton);

    tiltCaption.setFont (sorbel::ui::makeUiFont (9.5f));
    tiltCaption.setJustificationType (juce::Justification::centredRight);
    tiltCaption.setColour (juce::Label::textColourId, captionColour());
    addAndMakeVisible (tiltCaption);

    readoutButton.getProperties().set ("dogEar", true);
    readoutButton.onClick = [this] { showControlMenu (1); };
    addAndMakeVisible (readoutButton);

    readoutCaption.setFont (sorbel::ui::makeUiFont (9.5f));
    readoutCaption.setJustificationType (juce::Justification::centredRight);
    readoutCaption.setColour (juce::Label::textColourId, captionColour());
    addAndMakeVisible (readoutCaption);

    fftOnButton.setClickingTogglesState (true);
    fftOnButton.setToggleState (analyserOn.load(), juce::dontSendNotification);
    fftOnButton.getProperties().set ("noHalo", true);
    fftOnButton.setColour (juce::TextButton::textColourOffId, themeText);
    fftOnButton.onClick = [this] {
        analyserOn = fftOnButton.getToggleState();
        const auto text = analyserOn.load() ? "FFT ON" : "FFT OFF";
        if (fftOnButton.getButtonText() != text)
            fftOnButton.setButtonText (text);
        viewSalt ^= 0x9e3779b97f4a7c15ull;
        repaint();
        settingsChanged();
    };
    addAndMakeVisible (fftOnButton);

    tipsButton.setClickingTogglesState (true);
    tipsButton.setToggleState (tipsOn.load(), juce::dontSendNotification);
    tipsButton.getProperties().set ("tipsPill", true);
    tipsButton.onClick = [this] {
        const bool shown = tipsButton.getToggleState();
        // The click already set the switch; make setTipsOn see the change.
        tipsButton.setToggleState (! shown, juce::dontSendNotification);
        setTipsOn (shown);
        if (onTipsToggled)
            onTipsToggled (shown);
    };
    addAndMakeVisible (tipsButton);

    for (int i = 0; i < 5; ++i)
    {
        auto& b = sourceButtons[static_cast<size_t> (i)];
        b.setButtonText (sourceNames[i]);
        b.getProperties().set ("radio", true);
        b.setColour (juce::TextButton::textColourOffId, themeText);
        b.setToggleState (i == sourceMode.load(), juce::dontSendNotification);
        b.onClick = [this, i] { setSourceMode (i); };
        addAndMakeVisible (b);
    }

    focusCaption.setFont (sorbel::ui::makeUiFont (9.0f));
    focusCaption.setJustificationType (juce::Justification::centredRight);
    focusCaption.setColour (juce::Label::textColourId, captionColour());
    addAndMakeVisible (focusCaption);

    speedButton.getProperties().set ("dogEar", true);
    speedButton.onClick = [this] { showControlMenu (2); };
    addAndMakeVisible (speedButton);

    zoomCaption.setFont (sorbel::ui::makeUiFont (9.0f));
    zoomCaption.setJustificationType (juce::Justification::centredRight);
    zoomCaption.setColour (juce::Label::textColourId, captionColour());
    addAndMakeVisible (zoomCaption);

    floorButton.getProperties().set ("cycleButton", true);
    floorButton.setTooltip ("Vertical range (display floor): -120 / -72 / -36 dBFS, or N FLOOR = zoom INTO the -60..-150 "
                            "noise-floor region (dither / requantisation becomes visible, magnified)");
    floorButton.onClick = [this] {
        const auto range = (rangeIndex.load() + 1) % 4;
        rangeIndex = range;
        if (floorButton.getButtonText() != floorNames[range])
            floorButton.setButtonText (floorNames[range]);
        dbOffset = 0.0f;
        levelGauge.setValue (0.0, juce::dontSendNotification);
        repaint();
    };
    addAndMakeVisible (floorButton);

    resetButton.setColour (juce::TextButton::buttonColourId, mapThemeColour (juce::Colour (0xff00ccee)).withAlpha (static_cast<juce::uint8> (0x29)));
    resetButton.setColour (juce::TextButton::textColourOffId, themeText);
    resetButton.onClick = [this] { resetView(); };
    addAndMakeVisible (resetButton);

    zoomSlider.setRange (0.0, 1.0, 0.001);
    zoomSlider.setMinAndMaxValues (0.0, 1.0, juce::dontSendNotification);
    zoomSlider.setValue (0.5, juce::dontSendNotification);
    zoomSlider.setColour (juce::Slider::thumbColourId, mapThemeColour (juce::Colour (0xff00ccee)).withAlpha (static_cast<juce::uint8> (0xcc)));
    addChildComponent (zoomSlider);

    levelGauge.setRange (-30.0, 30.0, 0.5);
    levelGauge.setValue (0.0, juce::dontSendNotification);
    levelGauge.addListener (this);
}

//==================================================================================================
void FFTMeterComponent::settingsChanged()
{
    if (restoringSettings)
    {
        settingsChangedDuringRestore = true;
        return;
    }
    if (onSettingsChanged)
        onSettingsChanged();
}

void FFTMeterComponent::finishSettingsRestore()
{
    if (! restoringSettings)
        return;
    restoringSettings = false;
    if (std::exchange (settingsChangedDuringRestore, false) && onSettingsChanged)
        onSettingsChanged();
}

void FFTMeterComponent::requestTraceOp (int bits)
{
    if (! workerAttached.load())
    {
        // The message thread ticks the analysis itself; apply between its ticks.
        const juce::ScopedTryLock tl (renderLock);
        if (tl.isLocked())
        {
            applyTraceRequests (bits);
            return;
        }
    }
    traceRequests.fetch_or (bits);
}

void FFTMeterComponent::applyTraceRequests (int bits)
{
    analysis.applyTraceRequests (bits, pendingResolution.load());
}

void FFTMeterComponent::applySettings (int source, bool on, int resolutionToApply)
{
    if (resolutionToApply == 1 && resolutionToApply != resolution.load())
    {
        resolution = 1;
        pendingResolution = 1;
        requestTraceOp (AnalyserLevels::resolutionRequest);
        settingsChanged();
        repaint();
    }

    if (source >= 0 && source <= 4)
        setSourceMode (source);

    analyserOn = on;
    fftOnButton.setToggleState (on, juce::dontSendNotification);
    fftOnButton.setButtonText (on ? "FFT ON" : "FFT OFF");
    repaint();
}

void FFTMeterComponent::setSourceMode (int mode)
{
    mode = std::clamp (mode, 0, 4);
    sourceMode = mode;
    for (int i = 0; i < 5; ++i)
        sourceButtons[static_cast<size_t> (i)].setToggleState (i == mode, juce::dontSendNotification);
    if (mode == AnalyserLevels::maxHoldSource)
        requestTraceOp (AnalyserLevels::peakSeedRequest);
    requestTraceOp (AnalyserLevels::holdClearRequest);
    repaint();
    settingsChanged();
}

void FFTMeterComponent::setResolution (int resolutionToApply)
{
    resolutionToApply = std::clamp (resolutionToApply, 0, 1);
    if (resolutionToApply == resolution.load())
        return;

    // The stored setting follows the choice at once; the analysis takes it at its next frame.
    resolution = resolutionToApply;
    pendingResolution = resolutionToApply;
    requestTraceOp (AnalyserLevels::resolutionRequest);
    settingsChanged();
    repaint();
}

void FFTMeterComponent::setTilt (int index)
{
    const auto value = tiltTable[std::clamp (index, 0, 7)];
    tilt = value;
    tiltButton.setButtonText (std::abs (value) < 0.05f ? juce::String ("FLAT")
                                                        : (value > 0.0f ? "+" : "") + juce::String (value, 1));
    viewSalt ^= 0x2545f4914f6cdd1dull;
    repaint();
}

int FFTMeterComponent::getTiltIndex() const
{
    const auto value = tilt.load();
    for (int i = 0; i < 8; ++i)
        if (std::abs (tiltTable[i] - value) <= 0.05f)
            return i;
    return 3;
}

void FFTMeterComponent::setReadoutSize (int index)
{
    index = index < -1 ? -1 : std::min (index, 3);
    readoutSize = index;
    const juce::String text = index < 0 ? juce::String ("OFF") : juce::String (readoutNames[index]);
    if (readoutButton.getButtonText() != text)
        readoutButton.setButtonText (text);
    repaint();
}

void FFTMeterComponent::setTipsOn (bool shown)
{
    if (tipsOn.load() == shown && tipsButton.getToggleState() == shown)
        return;
    tipsOn = shown;
    tipsButton.setToggleState (shown, juce::dontSendNotification);
    viewSalt ^= 0x5bd1e995ull;
    repaint (tipLineArea);
}

juce::String FFTMeterComponent::getTipText()
{
    sorbel::analyser::AnalyserSpinLock::Scoped sl (tipLock);
    return tipText;
}

void FFTMeterComponent::setTipText (const juce::String& text)
{
    bool changed = false;
    {
        sorbel::analyser::AnalyserSpinLock::Scoped sl (tipLock);
        if (text != tipText)
        {
            // The tip line belongs to the frame: a new tip is a new view, drawn at once.
            const auto signature = static_cast<std::uint64_t> (text.hashCode64());
            viewSalt ^= tipSignature ^ signature;
            tipText = text;
            tipSignature = signature;
            changed = true;
        }
    }
    if (changed)
        repaint (tipLineArea);
}

bool FFTMeterComponent::menuStillOpen()
{
    if (! menuPaused.load())
        return false;
    // The editor's look-and-feel knows the windows of the editor's own menus.
    if (auto* editorLook = dynamic_cast<MasteringLookAndFeel*> (&getLookAndFeel()); editorLook != nullptr && editorLook->hasOpenMenu())
        return true;
    menuPaused = false;
    return false;
}

FFTMeterComponent::ViewState FFTMeterComponent::getViewState() const
{
    return { fMin.load(), fMax.load(), dbOffset.load(), dbSpan.load(), rangeIndex.load() };
}

void FFTMeterComponent::setViewState (const ViewState& v)
{
    // A stored view can hold anything: a non-finite value falls back to the built-in view
    // instead of poisoning every mapping.
    const bool usable = std::isfinite (v.fMin) && std::isfinite (v.fMax) && std::isfinite (v.dbOffset)
                        && std::isfinite (v.dbSpan);
    const auto in = usable ? v : builtInDefaultView();

    const auto lo = std::clamp (in.fMin, 1.0f, 48000.0f);
    fMin = lo;
    fMax = std::clamp (in.fMax, lo + 1.0f, 48000.0f);
    updateZoomSlider();

    const auto range = in.rangeIndex < 0 ? 0 : std::min (in.rangeIndex, 3);
    rangeIndex = range;
    floorButton.setButtonText (floorNames[range]);

    // Held to what a drag can reach, as the other fields are held to their ranges.
    dbOffset = std::clamp (in.dbOffset, sorbel::state::AnalyserView::lowestDbOffset, sorbel::state::AnalyserView::highestDbOffset);
    levelGauge.setValue (-dbOffset, juce::dontSendNotification);
    dbSpan = std::clamp (in.dbSpan, 0.05f, 1.0f);
    resized();
    repaint();
}

FFTMeterComponent::ViewState FFTMeterComponent::getDefaultView()
{
    ViewState v;
    if (onLoadStartupView && onLoadStartupView (v))
    {
        const bool usable = std::isfinite (v.fMin) && std::isfinite (v.fMax) && std::isfinite (v.dbOffset)
                            && std::isfinite (v.dbSpan);
        if (usable)
        {
            v.fMin = std::clamp (v.fMin, 1.0f, 48000.0f);
            v.fMax = std::clamp (v.fMax, 2.0f, 48000.0f);
            v.dbSpan = std::clamp (v.dbSpan, 0.05f, 1.0f);
            v.rangeIndex = std::clamp (v.rangeIndex, 0, 3);
            if (v.fMin < v.fMax)
                return v;
        }
    }
    return builtInDefaultView();
}

void FFTMeterComponent::resetView()
{
    setViewState (getDefaultView());
    requestTraceOp (AnalyserLevels::peakClearRequest);
    repaint();
}

void FFTMeterComponent::updateZoomSlider()
{
    const auto toNorm = [] (float hz) {
        return std::clamp (std::log (std::max (static_cast<double> (hz), 1.0)) / std::log (48000.0), 0.0, 1.0);
    };
    const auto lo = toNorm (fMin.load());
    const auto hi = toNorm (fMax.load());
    movingZoomSlider = true;
    zoomSlider.setMinAndMaxValues (lo, hi, juce::dontSendNotification);
    zoomSlider.setValue (0.5 * (lo + hi), juce::dontSendNotification);
    movingZoomSlider = false;
}

void FFTMeterComponent::setCovered (bool covered)
{
    if (coveredByImageView.exchange (covered) != covered && ! covered)
        repaint();
}

void FFTMeterComponent::registerTips()
{
    using sorbel::ui::setTipKey;
    setTipKey (fftOnButton, "FFT.ON");
    for (int i = 0; i < 3; ++i)
        setTipKey (sourceButtons[static_cast<size_t> (i)], "FFT.SOURCE");
    setTipKey (sourceButtons[3], "FFT.HOLD");
    setTipKey (sourceButtons[4], "FFT.MAXH");
    setTipKey (speedButton, "FFT.SPEED");
    setTipKey (readoutButton, "FFT.READOUT");
    setTipKey (tiltButton, "FFT.TILT");
    setTipKey (floorButton, "FFT.FLOOR");
    setTipKey (resetButton, "FFT.RESET");
    setTipKey (tipsButton, "FFT.TIPS");
}

void FFTMeterComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &levelGauge)
    {
        dbOffset = static_cast<float> (-levelGauge.getValue());
        repaint();
    }
}

void FFTMeterComponent::mouseEnter (const juce::MouseEvent&)
{
    const auto mode = sourceMode.load();
    if (mode == AnalyserLevels::holdSource)
        requestTraceOp (AnalyserLevels::holdCopyRequest);
    else if (mode != AnalyserLevels::maxHoldSource)
    {
        pointerInside = true;
        if (! analysis.isPeakValid())
            requestTraceOp (AnalyserLevels::peakSeedRequest);
    }
}

void FFTMeterComponent::mouseExit (const juce::MouseEvent&)
{
    hoverReadoutVisible = false;
    interactionSerial.fetch_add (1, std::memory_order_relaxed);
    const auto mode = sourceMode.load();
    if (mode == AnalyserLevels::holdSource)
        requestTraceOp (AnalyserLevels::holdClearRequest);
    else if (mode != AnalyserLevels::maxHoldSource)
    {
        pointerInside = false;
        requestTraceOp (AnalyserLevels::peakClearRequest);
    }
}

//==================================================================================================
void FFTMeterComponent::resized()
{
    const int w = getWidth();
    componentWidth = w;
    componentHeight = getHeight();

    const int right = 28 + std::max (0, std::max (0, w - 28) - 28);
    const int cT = sorbel::ui::maxTextWidth ({ "FLAT", "-4.5", "+6.0" });
    const int cR = sorbel::ui::maxTextWidth ({ "XX-Large" });
    const int cS = sorbel::ui::maxTextWidth ({ "NORMAL" });
    const int g = right - cT - 98 - cR;
    constexpr int y = 4, h = 17;

    floorButton.setBounds (right - 56, y, 56, h);
    zoomCaption.setBounds (right - 96, y, 36, h);
    tiltButton.setBounds (right - cT - 98, y, cT, h);
    tiltCaption.setBounds (right - cT - 128, y, 30, h);
    readoutButton.setBounds (g - 40, y, cR, h);
    readoutCaption.setBounds (g - 98, y, 56, h);
    tipsButton.setBounds (g - 148, y, 38, h);
    fftOnButton.setBounds (28, y, 54, h);
    const int sourceX[5] = { 92, 128, 164, 200, 244 };
    const int sourceW[5] = { 34, 34, 34, 42, 50 };
    for (size_t i = 0; i < 5; ++i)
        sourceButtons[i].setBounds (sourceX[i], y, sourceW[i], h);
    focusCaption.setBounds (310, y, 30, h);
    speedButton.setBounds (343, y, cS, h);
    tipLineArea = { cS + 353, y, std::max (40, g - 158 - (cS + 353)), h };
    tipLineX = tipLineArea.getX();
    tipLineWidth = tipLineArea.getWidth();
    zoomSlider.setBounds ({});

    const auto plot = sorbel::analyser::plotBounds (w, getHeight());
    const juce::Rectangle<int> resetBounds (right - 60, 34, 46, 14);
    if (plot.getWidth() > 0.0f && plot.getHeight() > 0.0f && resetButton.getBounds() != resetBounds)
        resetButton.setBounds (resetBounds);
}

sorbel::analyser::PlotView FFTMeterComponent::currentView() const noexcept
{
    return { fMin.load(), fMax.load(), dbOffset.load(), dbSpan.load(), rangeIndex.load() };
}

float FFTMeterComponent::frequencyToX (float hz, float plotWidth) const noexcept
{
    return sorbel::analyser::frequencyToX (currentView(), hz, plotWidth);
}

float FFTMeterComponent::dbToY (float db, float plotHeight) const noexcept
{
    return sorbel::analyser::dbToY (currentView(), db, plotHeight);
}

double FFTMeterComponent::currentSampleRate() const noexcept
{
    return processor.getSampleRate();
}

std::uint64_t FFTMeterComponent::computeViewSignature() const
{
    using sorbel::analyser::floatBits;
    using sorbel::analyser::hashStep;

    EqDisplay display;
    auto h = processor.readEqDisplay (display) ? display.signature : 0;
    h = hashStep (h, viewSalt.load());
    h = hashStep (h, tipsOn.load() ? 1u : 0u);
    for (auto* value : signatureParameters)
        h = hashStep (h, floatBits (value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f));
    for (auto* value : bandSignatureParameters)
        h = hashStep (h, floatBits (value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f));
    h = hashStep (h, interactionSerial.load (std::memory_order_relaxed));
    h = hashStep (h, static_cast<std::uint64_t> (readoutSize.load() + 2));
    h = hashStep (h, emphasisDragActive.load() ? 7u : 3u);
    // The fade between the EQ curve and the partial overlay runs on frames: keep them coming.
    if (fadeInMotion.load (std::memory_order_relaxed))
        h = hashStep (h, static_cast<std::uint64_t> (juce::Time::getMillisecondCounter()));
    for (float v : { (float) sorbel::ui::currentThemeIndex(), fMin.load(), fMax.load(), dbSpan.load(), -dbOffset.load(),
                     (float) resolution.load(), (float) sourceMode.load(), (float) componentWidth.load(),
                     (float) componentHeight.load() })
        h = hashStep (h, floatBits (v));
    return h;
}

sorbel::analyser::AnalyserBackdrop::Inputs FFTMeterComponent::backdropInputs() const
{
    sorbel::analyser::AnalyserBackdrop::Inputs in;
    in.view = currentView();
    in.componentWidth = componentWidth.load();
    in.componentHeight = componentHeight.load();
    in.theme = sorbel::ui::currentThemeIndex();
    in.sampleRate = currentSampleRate();
    in.tipLine = { tipLineX.load(), 4, tipLineWidth.load(), 17 };
    in.viewSalt = viewSalt.load();
    in.tipsOn = tipsOn.load();
    {
        sorbel::analyser::AnalyserSpinLock::Scoped sl (tipLock);
        in.tipText = tipText;
        in.tipSignature = tipSignature;
    }
    return in;
}
