/*
 * Keeps the analyser's settings and hands drawing, frame timing and mouse handling to its owned
 * parts. Settings are written on the message thread into atomics that the frame threads read
 * without a lock. Work on the traces themselves goes through requestTraceOp(), which applies it at
 * once or leaves it as bits for a later frame. computeViewSignature() folds the state behind the
 * picture into one number, and backdropInputs() copies what the backdrop needs. The constructor
 * has to fill its parameter tables before it starts the pipeline, and the destructor has to stop
 * the pipeline while the members still exist.
 */
#include "ui/analyser/FFTMeterComponent.h"

#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "state/StartupDefaults.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>
#include <cmath>


namespace sorbel
{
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

} // namespace

// analysis is built on feedReader, so feedReader has to stay declared before it in the class:
// members are constructed in declaration order, whatever the order written here.
FFTMeterComponent::FFTMeterComponent (MasteringChainProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p), parameters (state), feedReader (p.getAnalyserFeed()), analysis (feedReader)
{
    // The value pointers are looked up once, so that computeViewSignature() need not search by ID
    // for each frame. An ID the processor does not know leaves a null entry, which is hashed as 0.
    for (size_t i = 0; i < signatureParameters.size(); ++i)
        signatureParameters[i] = processor.getParameterValuePointer (signatureParameterIds[i]);
    {
        static const char* const stems[] = { sorbel::pid::stem::eqEn,   sorbel::pid::stem::eqFreq,  sorbel::pid::stem::eqGain,
                                             sorbel::pid::stem::eqType, sorbel::pid::stem::eqPamt,  sorbel::pid::stem::eqWgt,
                                             sorbel::pid::stem::eqWmode, sorbel::pid::stem::eqPwid, sorbel::pid::stem::eqQ };
        // The index runs on across both loops: 9 stems times 5 bands fill the 45 entries exactly.
        // The gain of band 3 (stem 2) lands at 2 * 5 + 3 = 13. A further stem needs five more
        // entries in the array, or the writes run past its end.
        size_t i = 0;
        for (const auto* stem : stems)
            for (int band = 0; band < 5; ++band)
                bandSignatureParameters[i++] = processor.getParameterValuePointer (sorbel::bandId (stem, band));
    }

    // Parameters that are not ranged, or have no value pointer, are left out, so entries of this
    // list are never null, unlike those of the two tables above.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* value = processor.getParameterValuePointer (ranged->getParameterID().toRawUTF8()))
                allParameterValues.push_back (value);

    controls.build();

    // Every paint path covers the whole area (a frame over an opaque backdrop, or the backdrop
    // colour), so the editor's backdrop under the analyser is never drawn.
    setOpaque (true);

    // The processor publishes the analysis frames only while a view reads them.
    processor.setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::analyser, true);

    // Started last, because the pipeline is handed computeViewSignature(), which reads the tables
    // filled above without a lock.
    pipeline.start();

    // The editor applies its stored settings right after construction, in the same call; the
    // restore phase ends when the message loop runs again.
    juce::Component::SafePointer<FFTMeterComponent> safe (this);
    // The component can be deleted before the queued call runs; the SafePointer is then null and
    // the call does nothing.
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr)
            safe->finishSettingsRestore();
    });
}

// The pipeline works on analysis, traceRequests and the renderer, which are destroyed once this
// body ends, so its threads have to be stopped here and not left to run into the members'
// destruction.
FFTMeterComponent::~FFTMeterComponent()
{
    processor.setAnalysisViewOpen (MasteringChainProcessor::AnalysisView::analyser, false);
    pipeline.leaveFrameClock();
    cancelPendingUpdate();
    pipeline.stop();
}

//==================================================================================================
void FFTMeterComponent::settingsChanged()
{
    if (restoringSettings)
    {
        // Only a flag is kept, so any number of changes during the restore phase end in a single
        // callback.
        settingsChangedDuringRestore = true;
        return;
    }
    if (onSettingsChanged)
        onSettingsChanged();
}

void FFTMeterComponent::finishSettingsRestore()
{
    // A second call returns here, so ending the phase by hand does not clash with the call queued
    // by the constructor.
    if (! restoringSettings)
        return;
    // Lowered before the callback runs: a setting changed from inside the callback is then
    // reported directly and not held back with nobody left to report it.
    restoringSettings = false;
    if (std::exchange (settingsChangedDuringRestore, false) && onSettingsChanged)
        onSettingsChanged();
}

// Takes one of two routes. With no worker attached and the render lock free, the bits are applied
// before this returns. Otherwise they are merged into traceRequests, which the pipeline can read.
// Callers therefore cannot count on the traces having changed on return.
void FFTMeterComponent::requestTraceOp (int bits)
{
    if (! pipeline.isWorkerAttached())
    {
        // The message thread ticks the analysis itself; apply between its ticks.
        const juce::ScopedTryLock tl (renderer.getRenderLock());
        // Only tried, never waited for: if another thread is drawing under the lock, the message
        // thread goes on and leaves the request in the word below.
        if (tl.isLocked())
        {
            applyTraceRequests (bits);
            return;
        }
    }
    // OR keeps requests that are already waiting. The same request made twice before it is taken
    // counts once, and the order in which different requests came is not kept.
    traceRequests.fetch_or (bits);
}

void FFTMeterComponent::applyTraceRequests (int bits)
{
    // The resolution is read when the request is applied, not when it was made, so of two quick
    // choices the later one counts.
    analysis.applyTraceRequests (bits, pendingResolution.load());
}

// Applies stored settings. Values outside what is handled here mean "leave as it is": a source
// outside 0..4 keeps the current mode, and a resolution other than 1 keeps the current resolution.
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
    // No notification is sent, so setting the button from code does not act like a click on it.
    controls.fftOnButton.setToggleState (on, juce::dontSendNotification);
    controls.fftOnButton.setButtonText (on ? "FFT ON" : "FFT OFF");
    repaint();
}

// Choosing the mode that is already set is not ignored: the hold trace is cleared again and the
// setting is reported again.
void FFTMeterComponent::setSourceMode (int mode)
{
    mode = std::clamp (mode, 0, 4);
    sourceMode = mode;
    for (int i = 0; i < 5; ++i)
        controls.sourceButtons[static_cast<size_t> (i)].setToggleState (i == mode, juce::dontSendNotification);
    // The maximum trace shows from the moment this mode is chosen, so it is seeded now; the other
    // modes seed theirs in mouseEnter().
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
    // Stored before the request is raised, because whichever thread takes the request reads this
    // value.
    pendingResolution = resolutionToApply;
    requestTraceOp (AnalyserLevels::resolutionRequest);
    settingsChanged();
    repaint();
}

void FFTMeterComponent::setTilt (int index)
{
    const auto value = tiltTable[std::clamp (index, 0, 7)];
    tilt = value;
    // A value within 0.05 of zero reads FLAT. Positive values get their own plus sign, while the
    // minus comes with the number: index 5 gives "+3.0", index 0 gives "-4.5".
    controls.tiltButton.setButtonText (std::abs (value) < 0.05f ? juce::String ("FLAT")
                                                        : (value > 0.0f ? "+" : "") + juce::String (value, 1));
    viewSalt ^= 0x2545f4914f6cdd1dull;
    repaint();
}

// Finds the table entry within 0.05 of the current tilt. The entries lie 1.5 apart, so at most one
// can match.
int FFTMeterComponent::getTiltIndex() const
{
    const auto value = tilt.load();
    for (int i = 0; i < 8; ++i)
        if (std::abs (tiltTable[i] - value) <= 0.05f)
            return i;
    // tilt is public and can hold a value outside the table; such a value is reported as index 3,
    // the flat entry.
    return 3;
}

void FFTMeterComponent::setReadoutSize (int index)
{
    // Every negative index becomes -1 (OFF), so readoutNames is indexed only with 0..3.
    index = index < -1 ? -1 : std::min (index, 3);
    readoutSize = index;
    const juce::String text = index < 0 ? juce::String ("OFF") : juce::String (FFTMeterControlRow::readoutNames[index]);
    if (controls.readoutButton.getButtonText() != text)
        controls.readoutButton.setButtonText (text);
    repaint();
}

void FFTMeterComponent::setTipsOn (bool shown)
{
    // The button carries a state of its own that can differ from tipsOn, so the call is skipped
    // only when both already agree with the request.
    if (tipsOn.load() == shown && controls.tipsButton.getToggleState() == shown)
        return;
    tipsOn = shown;
    controls.tipsButton.setToggleState (shown, juce::dontSendNotification);
    viewSalt ^= 0x5bd1e995ull;
    repaint (controls.tipLineArea);
}

juce::String FFTMeterComponent::getTipText()
{
    // The returned copy is made before the lock is released, so the caller never holds a text that
    // is being replaced.
    sorbel::AnalyserSpinLock::Scoped sl (tipLock);
    return tipText;
}

void FFTMeterComponent::setTipText (const juce::String& text)
{
    bool changed = false;
    {
        sorbel::AnalyserSpinLock::Scoped sl (tipLock);
        if (text != tipText)
        {
            // The tip line belongs to the frame: a new tip is a new view, drawn at once.
            const auto signature = static_cast<std::uint64_t> (text.hashCode64());
            // XOR takes the old tip's signature out of the salt and puts the new one in, leaving
            // the salt's other parts alone. With signatures 5 and 9, a salt of 5 becomes 5 ^ (5 ^
            // 9) = 9. tipSignature starts at 0, so the first tip has nothing to take out.
            viewSalt ^= tipSignature ^ signature;
            tipText = text;
            tipSignature = signature;
            changed = true;
        }
    }
    // The repaint is asked for after the lock is released, which keeps the locked section down to
    // the text and its signature.
    if (changed)
        repaint (controls.tipLineArea);
}

bool FFTMeterComponent::menuStillOpen()
{
    if (! menuPaused.load())
        return false;
    // The editor's look-and-feel knows the windows of the editor's own menus.
    if (auto* editorLook = dynamic_cast<MasteringLookAndFeel*> (&getLookAndFeel()); editorLook != nullptr && editorLook->hasOpenMenu())
        return true;
    // Reached when the look-and-feel reports no open menu, and also when it is of another type, so
    // that a pause cannot outlast the menu that raised it.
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
    // One unusable field discards the whole view; the finite ones are not mixed with built-in
    // values.
    const auto in = usable ? v : builtInDefaultView();

    const auto lo = std::clamp (in.fMin, 1.0f, 48000.0f);
    fMin = lo;
    fMax = std::clamp (in.fMax, lo + 1.0f, 48000.0f);
    updateZoomSlider();

    const auto range = in.rangeIndex < 0 ? 0 : std::min (in.rangeIndex, 3);
    rangeIndex = range;
    controls.floorButton.setButtonText (FFTMeterControlRow::floorNames[range]);

    // Held to what a drag can reach, as the other fields are held to their ranges.
    dbOffset = std::clamp (in.dbOffset, sorbel::AnalyserView::lowestDbOffset, sorbel::AnalyserView::highestDbOffset);
    // The gauge runs opposite to the offset: an offset of -20 dB is passed to it as 20.
    controls.levelGauge.setValue (-dbOffset, juce::dontSendNotification);
    dbSpan = std::clamp (in.dbSpan, 0.05f, 1.0f);
    resized();
    repaint();
}

// Asks the editor for a stored view and falls back to the built-in one when there is no callback,
// when it returns false, or when the result is unusable. v starts out with the built-in values, so
// fields the callback does not set keep those.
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
            // Clamping each edge does not put them in order: 200 Hz to 100 Hz passes both clamps,
            // and so do equal edges. Such a view is dropped for the built-in one.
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
    // Maps frequency to 0..1 on a logarithmic scale, with 1 Hz at 0 and 48000 Hz at 1. For 10 Hz
    // this gives 2.303 / 10.779, about 0.214; with the upper edge at 48000 Hz the middle value set
    // below is then about 0.607.
    const auto toNorm = [] (float hz) {
        return std::clamp (std::log (std::max (static_cast<double> (hz), 1.0)) / std::log (48000.0), 0.0, 1.0);
    };
    const auto lo = toNorm (fMin.load());
    const auto hi = toNorm (fMax.load());
    controls.movingZoomSlider = true;
    controls.zoomSlider.setMinAndMaxValues (lo, hi, juce::dontSendNotification);
    controls.zoomSlider.setValue (0.5 * (lo + hi), juce::dontSendNotification);
    controls.movingZoomSlider = false;
}

void FFTMeterComponent::setCovered (bool covered) { pipeline.setCovered (covered); }

void FFTMeterComponent::registerTips()
{
    controls.registerTips();
}

// Only stores the clamped value. It neither repaints nor moves the level gauge; a changed offset
// does alter the view signature.
void FFTMeterComponent::setDbOffset (float value)
{
    dbOffset = std::clamp (value, -140.0f, 40.0f);
}

void FFTMeterComponent::setParameterValueNotifying (const juce::String& id, float plainValue)
{
    // Snapping works in plain units, whereas the host is notified with a 0..1 value, so the snap
    // comes before the conversion. An unknown ID is ignored.
    if (auto* p = parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (plainValue)));
}

juce::RangedAudioParameter* FFTMeterComponent::getParameter (juce::StringRef id) const { return parameters.getParameter (id); }

EqGainMemory& FFTMeterComponent::getEqGainMemory() noexcept { return processor.getEqGainMemory(); }

void FFTMeterComponent::mouseMove (const juce::MouseEvent& e) { pointer.mouseMove (e); }
void FFTMeterComponent::mouseDown (const juce::MouseEvent& e) { pointer.mouseDown (e); }
void FFTMeterComponent::mouseDrag (const juce::MouseEvent& e) { pointer.mouseDrag (e); }
void FFTMeterComponent::mouseUp (const juce::MouseEvent& e) { pointer.mouseUp (e); }
void FFTMeterComponent::mouseDoubleClick (const juce::MouseEvent& e) { pointer.mouseDoubleClick (e); }
void FFTMeterComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) { pointer.mouseWheelMove (e, wheel); }

// What entering does depends on the source: HOLD copies the trace, MAX H ignores the pointer, and
// ALL, DRY and WET mark the pointer as inside and seed the peak trace unless it is already valid.
// mouseExit() reverses this.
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
    pointer.hoverReadoutVisible = false;
    // The serial is part of the view signature, so raising it makes the frame without the hover
    // readout count as a new picture.
    pointer.interactionSerial.fetch_add (1, std::memory_order_relaxed);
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
// The frame path: its parts'.

FFTMeterFrameRenderer::AnalyserAccess FFTMeterComponent::rendererAccess()
{
    // Built while the members are constructed: the pipeline's calls run only once it exists.
    return { paintSkin,
             analysis,
             componentWidth,
             componentHeight,
             tipLineX,
             tipLineWidth,
             [this] { return backdropInputs(); },
             allParameterValues,
             eqOverlay,
             markers,
             [this] { return pipeline.getRenderScale(); },
             [this] { pipeline.requestFrameRepaint(); },
             [this] { pipeline.requestSpectrumRedraw(); } };
}

// Private functions are handed over as lambdas on this object, so the pipeline can call them
// without being a friend of the class.
FFTMeterFramePipeline::AnalyserAccess FFTMeterComponent::pipelineAccess()
{
    return { paintSkin,
             controls.resetButton,
             analysis,
             traceRequests,
             [this] (int bits) { applyTraceRequests (bits); },
             [this] { return computeViewSignature(); },
             [this] { return menuStillOpen(); } };
}

void FFTMeterComponent::paint (juce::Graphics& g) { renderer.paint (g); }
// JUCE runs this on the message thread, and several triggers before it runs lead to one call.
void FFTMeterComponent::handleAsyncUpdate() { pipeline.repaintHandedFrames(); }
void FFTMeterComponent::timerCallback() { pipeline.timerCallback(); }
void FFTMeterComponent::updateRenderPath() { pipeline.updateRenderPath(); }
void FFTMeterComponent::updateGpuLayerBounds() { pipeline.updateGpuLayerBounds(); }
void FFTMeterComponent::setEngineChoice (int choice) { pipeline.setEngineChoice (choice); }
void FFTMeterComponent::setDisplayPriority (int priority) { pipeline.setDisplayPriority (priority); }
void FFTMeterComponent::setOverlayOpen (bool open) { pipeline.setOverlayOpen (open); }
juce::String FFTMeterComponent::getEngineStatusText() const { return pipeline.getEngineStatusText(); }
bool FFTMeterComponent::drawWorkerFrame (float scale) { return pipeline.drawWorkerFrame (scale); }
juce::Image FFTMeterComponent::getHandedOverFrame() { return renderer.getHandOff().copyFrontFrame(); }
void FFTMeterComponent::forgetKeptFrameStart() { renderer.forgetKeptFrameStart(); }

//==================================================================================================
void FFTMeterComponent::resized()
{
    // The size and the tip line are copied into atomics because the frame threads lay out by them,
    // while the component's own bounds belong to the message thread. The tip line is copied after
    // the layout, so that it matches the new size.
    componentWidth = getWidth();
    componentHeight = getHeight();
    controls.layout (getWidth(), getHeight());
    tipLineX = controls.tipLineArea.getX();
    tipLineWidth = controls.tipLineArea.getWidth();
}

// Copies the five atomics into one value. A calculation that takes it once works with the same
// numbers throughout, even if a drag changes the view meanwhile.
sorbel::PlotView FFTMeterComponent::currentView() const noexcept
{
    return { fMin.load(), fMax.load(), dbOffset.load(), dbSpan.load(), rangeIndex.load() };
}

float FFTMeterComponent::frequencyToX (float hz, float plotWidth) const noexcept
{
    return sorbel::frequencyToX (currentView(), hz, plotWidth);
}

float FFTMeterComponent::dbToY (float db, float plotHeight) const noexcept
{
    return sorbel::dbToY (currentView(), db, plotHeight);
}

double FFTMeterComponent::overlayNowMs() const noexcept
{
    // The pointer is loaded once and the copy is called, so a clock removed between the test and
    // the call cannot lead to a null call.
    if (auto* clock = overlayClock.load (std::memory_order_relaxed))
        return clock();
    return sorbel::highResolutionMs();
}

double FFTMeterComponent::currentSampleRate() const noexcept
{
    return processor.getSampleRate();
}

// Hashes the state that can change the picture while no new audio arrives; an unchanged result
// lets a frame be left undrawn. A new setting that alters the picture has to be hashed here or
// change viewSalt, otherwise its effect may wait for some other change.
std::uint64_t FFTMeterComponent::computeViewSignature() const
{

    EqDisplay display;
    auto h = processor.readEqDisplay (display) ? display.signature : 0;
    // The tilt and the tip text have no step of their own here; they reach the hash through the
    // salt.
    h = hashStep (h, viewSalt.load());
    h = hashStep (h, tipsOn.load() ? 1u : 0u);
    for (auto* value : signatureParameters)
        h = hashStep (h, floatBits (value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f));
    for (auto* value : bandSignatureParameters)
        h = hashStep (h, floatBits (value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f));
    h = hashStep (h, pointer.interactionSerial.load (std::memory_order_relaxed));
    // The offset keeps the number positive before the unsigned cast: OFF (-1) becomes 1 and the
    // largest size (3) becomes 5.
    h = hashStep (h, static_cast<std::uint64_t> (readoutSize.load() + 2));
    h = hashStep (h, emphasisDragActive.load() ? 7u : 3u);
    // The fade between the EQ curve and the partial overlay runs on frames: keep them coming.
    if (eqOverlay.isFadeMoving())
        h = hashStep (h, static_cast<std::uint64_t> (juce::Time::getMillisecondCounter()));
    // The whole numbers among these are small enough for a float to hold exactly, so two different
    // sizes or modes do not fall together in the cast.
    for (float v : { (float) sorbel::currentThemeIndex(), fMin.load(), fMax.load(), dbSpan.load(), -dbOffset.load(),
                     (float) resolution.load(), (float) sourceMode.load(), (float) componentWidth.load(),
                     (float) componentHeight.load() })
        h = hashStep (h, floatBits (v));
    return h;
}

sorbel::AnalyserBackdrop::Inputs FFTMeterComponent::backdropInputs() const
{
    sorbel::AnalyserBackdrop::Inputs in;
    in.view = currentView();
    in.componentWidth = componentWidth.load();
    in.componentHeight = componentHeight.load();
    in.theme = sorbel::currentThemeIndex();
    in.sampleRate = currentSampleRate();
    in.tipLine = { tipLineX.load(), 4, tipLineWidth.load(), 17 };
    in.viewSalt = viewSalt.load();
    in.tipsOn = tipsOn.load();
    {
        // Text and signature are copied under one lock, so the signature always belongs to the
        // text beside it.
        sorbel::AnalyserSpinLock::Scoped sl (tipLock);
        in.tipText = tipText;
        in.tipSignature = tipSignature;
    }
    return in;
}

//==================================================================================================
// Texts of the readouts, as drawn.

juce::String FFTMeterComponent::getRangeReadoutText() const { return sorbel::rangeReadoutText (currentView()); }
juce::String FFTMeterComponent::getZoomReadoutText() const { return sorbel::zoomReadoutText (currentView()); }
juce::String FFTMeterComponent::getCursorReadoutText() const { return sorbel::cursorReadoutText (pointer.hoverFreq.load(), pointer.hoverDb.load()); }

juce::String FFTMeterComponent::getNodeLabelText (int b) const
{
    // Below model 5 the label shows the band's gain; from 5 on it shows the eqPamt amount, the
    // same split that getNodeDisplayGain() uses for the node's height.
    const auto model = static_cast<int> (param (sorbel::pid::eqModel));
    auto text = sorbel::edgeFrequencyText (param (sorbel::bandId (sorbel::pid::stem::eqFreq, b).c_str())) + "  ";
    if (model < 5)
        return text + sorbel::nodeGainText (param (sorbel::bandId (sorbel::pid::stem::eqGain, b).c_str()));
    return text + sorbel::nodeAmountText (param (sorbel::bandId (sorbel::pid::stem::eqPamt, b).c_str()));
}

int FFTMeterComponent::edgeMarkerIndexAt (juce::Point<float> p) const { return markers.indexAt (p); }

juce::String FFTMeterComponent::markerLabelAt (juce::Point<float> p) const { return markers.labelAt (p); }

std::vector<FFTMeterComponent::EdgeMarker> FFTMeterComponent::getEdgeMarkers() const { return markers.get(); }

// Looks the parameter up by ID on each call. An unknown ID reads as 0, which callers cannot tell
// from a real 0.
float FFTMeterComponent::param (const char* id) const noexcept
{
    const auto* value = processor.getParameterValuePointer (id);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

float FFTMeterComponent::param (const juce::String& id) const noexcept { return param (id.toRawUTF8()); }

// The two switches have opposite senses: bypass 0 with power 1 is active. A missing power
// parameter would read as 0 and so count as inactive.
bool FFTMeterComponent::isEqActive() const { return param (sorbel::pid::eqBypass) <= 0.5f && param (sorbel::pid::eqPower) >= 0.5f; }

bool FFTMeterComponent::isFrequencyVisible (float hz) const noexcept { return sorbel::isFrequencyVisible (currentView(), hz); }

// Gives the height at which a band's node is drawn and hit. For models from 5 on it is the amount
// scaled by 0.18, so an amount of 50 sits at 9.
float FFTMeterComponent::getNodeDisplayGain (int band) const
{
    const auto model = static_cast<int> (param (sorbel::pid::eqModel));
    if (model >= 5)
        return param (sorbel::bandId (sorbel::pid::stem::eqPamt, band).c_str()) * 0.18f;
    // Rounded before the cast, since a stored 6.9999 would otherwise become 6. Type 7 ignores the
    // gain parameter and keeps its node on the zero line.
    if (static_cast<int> (std::round (param (sorbel::bandId (sorbel::pid::stem::eqType, band).c_str()))) == 7)
        return 0.0f;
    return param (sorbel::bandId (sorbel::pid::stem::eqGain, band).c_str());
}

int FFTMeterComponent::findEqNodeAt (juce::Point<float> p, float radius) const
{
    const auto plot = sorbel::plotBounds (getWidth(), getHeight());
    const auto pw = plot.getWidth(), ph = plot.getHeight();
    int best = -1;
    // The search starts at the radius and accepts only smaller distances. With a radius of 10 and
    // nodes 8 and 6 away, the one at 6 wins; a node exactly 10 away is not hit, and of two equally
    // near nodes the lower band is kept.
    float bestDistance = radius;
    for (int b = 0; b < 5; ++b)
    {
        // The string made by bandId() lives until the end of the statement, so its c_str() may be
        // passed on here but not stored.
        const auto f = param (sorbel::bandId (sorbel::pid::stem::eqFreq, b).c_str());
        if (! isFrequencyVisible (f))
            continue;
        // 28 and 26 turn offsets within the plot into component pixels, the units of p: an x
        // offset of 100 becomes 128. The clamp holds a node whose gain lies beyond the scale at
        // the plot's edge, where it can still be reached.
        const juce::Point<float> centre (28.0f + frequencyToX (f, pw),
                                         26.0f + std::clamp (sorbel::eqDbToY (getNodeDisplayGain (b), ph), 0.0f, ph));
        const auto d = centre.getDistanceFrom (p);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}
} // namespace sorbel
