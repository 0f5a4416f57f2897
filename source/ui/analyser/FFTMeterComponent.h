#pragma once

#include "ui/analyser/AnalyserBackdrop.h"
#include "ui/analyser/FFTMeterControlRow.h"
#include "ui/analyser/FFTMeterEdgeMarkers.h"
#include "ui/analyser/FFTMeterEqOverlay.h"
#include "ui/analyser/FFTMeterFramePipeline.h"
#include "ui/analyser/FFTMeterFrameRenderer.h"
#include "ui/analyser/FFTMeterPointer.h"
#include "ui/analyser/AnalyserFeedReader.h"
#include "ui/analyser/AnalyserSpinLock.h"
#include "ui/analyser/PaintCostGovernor.h"
#include "ui/analyser/AnalyserLevels.h"
#include "ui/analyser/AnalyserOverlayMath.h"
#include "ui/analyser/EdgeMarkerShapes.h"
#include "ui/analyser/AnalyserGhostCoverage.h"
#include "ui/analyser/FrameStartDamage.h"
#include "state/ViewState.h"

#include "ui/style/ThemeColours.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace sorbel
{
class MasteringChainProcessor;
struct EqGainMemory;

/*  The spectrum analyser at the centre of the editor.

    It reads the processor's two analysis streams (output and latency-aligned input), turns them
    into smoothed spectra (AnalyserLevels) and draws them over the plot's backdrop. Frames come
    from one of three places, chosen by updateRenderPath():
    - the worker thread "SORBEL analyser" analyses and renders whole frames into images that
      paint() blits (the path on a system without a GPU layer, the usual case here);
    - the message thread analyses, and the thread "SORBEL spectrum render" draws the traces into
      an image that paint() lays over the backdrop (engine CPU, or while the analyser is hidden);
    - the worker draws through the GPU layer (never on this platform: the layer is unavailable).

    The frame pipeline (FFTMeterFramePipeline) owns the threads, the frame clock and the render
    path; the frame renderer (FFTMeterFrameRenderer) owns what a frame shows and how it is drawn.
    Each reads the analyser's public face and what it is handed at construction (its
    AnalyserAccess), nothing else.
    Settings are written on the message thread and read by the workers without a lock, so every
    one of them is atomic. Changes the worker must apply between frames (resolution, trace
    clears) travel through the trace-request word. Threads are always asked to stop and waited
    for, never killed.
*/
class FFTMeterComponent : public juce::Component,
                          public juce::AsyncUpdater
{
public:
    // The start-up view (fMin and fMax in Hz, dbOffset in dB, dbSpan a fraction 0.05..1 of the
    // range, rangeIndex 0..3).
    struct ViewState
    {
        float fMin = 10.0f, fMax = 48000.0f, dbOffset = 0.0f, dbSpan = 1.0f;
        int rangeIndex = 0;
    };

    FFTMeterComponent (MasteringChainProcessor&, juce::AudioProcessorValueTreeState&);
    ~FFTMeterComponent() override;

    // Message thread: the skin of the analyser's editor. Its paints and each of its jobs, on
    // whichever thread, draw in the skin set when they start.
    void setSkin (int skin) noexcept { paintSkin.set (skin); }

    //==============================================================================================
    // Callbacks the editor installs (message thread).
    std::function<bool (ViewState&)> onLoadStartupView;
    std::function<void (const ViewState&)> onSaveStartupView;
    std::function<void()> onClearStartupView;
    std::function<int (sorbel::ViewElement element, int fallback)> startupValue;
    std::function<void()> onSettingsChanged;
    std::function<void (bool)> onTipsToggled;
    std::function<void (int band)> onEqListenBegin;
    std::function<void()> onEqListenEnd;
    std::function<void (bool on, int unit)> onDeEsserListen;
    std::function<void (bool on)> onSaturatorListen;
    std::function<void (bool on, int which)> onCompressorListen;

    // The start-up view callbacks under their shorter names: one function each, two names.
    std::function<bool (ViewState&)>& loadStartupView = onLoadStartupView;
    std::function<void (const ViewState&)>& saveStartupView = onSaveStartupView;
    std::function<void()>& clearStartupView = onClearStartupView;

    //==============================================================================================
    // Settings. Written on the message thread (the editor writes speedIndex directly, with the
    // speed button's text), read by the workers.
    std::atomic<int> sourceMode { 0 };      // 0 ALL, 1 DRY, 2 WET, 3 HOLD, 4 MAX H
    std::atomic<bool> analyserOn { true };  // FFT ON
    std::atomic<int> resolution { 0 };      // the chosen resolution, 0 STANDARD, 1 HIGH RES
    std::atomic<int> pendingResolution { 0 };
    std::atomic<int> speedIndex { 1 };      // 0 SLOW, 1 NORMAL, 2 FAST, 3 MAX
    std::atomic<float> tilt { 0.0f };       // dB per octave about 1 kHz
    std::atomic<int> readoutSize { 1 };     // -1 OFF, 0 Medium .. 3 XX-Large
    std::atomic<bool> tipsOn { true };
    std::atomic<int> engineChoice { 0 };    // 0 AUTO, 1 GPU, 2 CPU, 3 GPU+CPU
    std::atomic<int> displayPriority { 0 }; // 0 RESOLUTION, 1 FRAME RATE
    std::atomic<float> fMin { 10.0f }, fMax { 48000.0f }, dbOffset { 0.0f }, dbSpan { 1.0f };
    std::atomic<int> rangeIndex { 0 };
    std::atomic<std::uint64_t> viewSalt { 0 };

    std::atomic<bool> emphasisDragActive { false }; // the saturator's EMPHAS knob is dragged
    std::atomic<bool> menuPaused { false };         // a popup menu of the editor is open (its hook raises it)
    std::atomic<bool> pointerInside { false };

    //==============================================================================================
    void applySettings (int source, bool on, int resolutionToApply);
    void setSourceMode (int mode);
    void setResolution (int resolutionToApply);
    void setTilt (int index);
    int getTiltIndex() const;
    void setReadoutSize (int index);
    void setTipsOn (bool shown);
    void setTipText (const juce::String& text);
    juce::String getTipText();
    void setViewState (const ViewState& v);
    ViewState getViewState() const;
    ViewState getDefaultView();
    void resetView();
    void setCovered (bool covered);
    void setOverlayOpen (bool open);
    void setEngineChoice (int choice);
    void setDisplayPriority (int priority);
    juce::String getEngineStatusText() const;
    void updateRenderPath();
    void updateGpuLayerBounds();
    void appendDiagnostics (juce::String& out) const;
    juce::String appendDiagnostics() const;
    void registerTips();
    void requestTraceOp (int bits);
    // A setting the editor stores changed (held back during the restore phase). Message thread.
    void settingsChanged();

    // Ends the restore phase that starts at construction: while it lasts, settings changes do not
    // reach onSettingsChanged (the editor is still applying its stored settings one by one, and
    // an early callback would store the defaults of those not yet applied); at its end the
    // callback runs once when any change wanted it. It ends by itself when the message loop next
    // runs after construction. Message thread.
    void finishSettingsRestore();

    static constexpr float tiltTable[8] = { -4.5f, -3.0f, -1.5f, 0.0f, 1.5f, 3.0f, 4.5f, 6.0f };
    static constexpr int builtInDefaultRange = 0;
    static ViewState builtInDefaultView() { return {}; }

    // Mapping of the current view (offsets from the plot's edges). Any thread.
    float frequencyToX (float hz, float plotWidth) const noexcept;
    float dbToY (float db, float plotHeight) const noexcept;

    //==============================================================================================
    // Inspection for the diagnostics and tests.
    bool isWorkerAttached() const noexcept { return pipeline.isWorkerAttached(); }
    bool isGpuAttached() const noexcept { return pipeline.isGpuAttached(); }
    int getQualityTier() const noexcept { return renderer.getQualityTier(); }
    const sorbel::PaintCostGovernor& getGovernor() const noexcept { return renderer.getGovernor(); }
    bool isHoldValid() const noexcept { return analysis.isHoldValid(); }
    bool isPeakValid() const noexcept { return analysis.isPeakValid(); }
    int getAppliedResolution() const noexcept { return analysis.getResolution(); }
    int getWorkerFrameCount() const noexcept { return pipeline.getWorkerFrameCount(); }
    juce::TextButton& getTiltButton() noexcept { return controls.tiltButton; }
    juce::TextButton& getReadoutButton() noexcept { return controls.readoutButton; }
    juce::TextButton& getFloorButton() noexcept { return controls.floorButton; }
    juce::TextButton& getSpeedButton() noexcept { return controls.speedButton; }
    juce::TextButton& getSourceButton (int i) noexcept { return controls.sourceButtons[static_cast<size_t> (i)]; }
    // The control row: its widgets, the tip line's area and its menus (message thread).
    FFTMeterControlRow& getControlRow() noexcept { return controls; }

    // Test hooks: a delay added to every message-thread paint (ms), and the worker's frame delay.
    std::atomic<double> injectedPaintDelayMs { 0.0 };
    std::atomic<double> injectedFrameDelayMs { 0.0 };

    // One worker frame drawn here and now at `scale` image pixels per unit (false when nothing it
    // shows changed; a zoom, benchmarks and tests; message thread), the frame last handed over,
    // and a frame start drawn whole again the next time (measurement hooks).
    bool drawWorkerFrame (float scale);
    juce::Image getHandedOverFrame();
    void forgetKeptFrameStart();

    //==============================================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback();
    void handleAsyncUpdate() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    //==============================================================================================
    // Overlays and direct editing (the EQ overlay, the module bands, the readouts and the mouse
    // handling are parts of their own; these are what they and the editor ask of the analyser).
    using EdgeMarker = sorbel::EdgeMarker;

    // The EQ band whose node lies within radius of p (component pixels), -1 for none.
    int findEqNodeAt (juce::Point<float> p, float radius) const;
    float getNodeDisplayGain (int band) const;
    bool isFrequencyVisible (float hz) const noexcept;
    bool isEqActive() const;
    int edgeMarkerIndexAt (juce::Point<float> p) const;
    juce::String markerLabelAt (juce::Point<float> p) const;
    std::vector<EdgeMarker> getEdgeMarkers() const;
    void setDbOffset (float value);
    void setParameterValueNotifying (const juce::String& id, float plainValue);

    // For the owned parts: the view as one value and a parameter's plain value (any thread), a
    // parameter by ID, the EQ's remembered gains and the zoom slider following the view (message
    // thread).
    sorbel::PlotView currentView() const noexcept;
    float param (const char* id) const noexcept;
    float param (const juce::String& id) const noexcept;
    juce::RangedAudioParameter* getParameter (juce::StringRef id) const;
    EqGainMemory& getEqGainMemory() noexcept;
    void updateZoomSlider();
    // The processor's sample rate (0 before it is prepared) and the overlay clock's time (ms).
    // Any thread.
    double currentSampleRate() const noexcept;
    double overlayNowMs() const noexcept;
    // What the pointer shows (its atomics; any thread reads them).
    const FFTMeterPointer& getPointer() const noexcept { return pointer; }

    // Texts of the readouts, as drawn (tests read them too).
    juce::String getRangeReadoutText() const;
    juce::String getZoomReadoutText() const;
    juce::String getCursorReadoutText() const;
    juce::String getNodeLabelText (int band) const;

    int getActiveBand() const noexcept { return pointer.activeBand.load(); }
    float getPartialFade() const noexcept { return eqOverlay.getPartialFade(); }
    int getEqCurveRebuilds() const noexcept { return eqOverlay.getCurve().getRebuilds(); }
    float getEdgeValue() const noexcept { return pointer.edgeValue.load(); }
    bool isBoxZoomDragging() const noexcept { return pointer.boxZoomDragging.load(); }
    bool isHoverReadoutVisible() const noexcept { return pointer.hoverReadoutVisible.load(); }

    // The EQ overlay's channel layers and the partial overlay's caches, for tests. Read them only
    // while no frame is painted (after a message-thread paint, or with the worker stopped).
    const juce::Image& getEqGhostImage() const noexcept { return eqOverlay.getCurve().getGhostImage(); }
    const sorbel::GhostCoverage& getEqGhostCoverage() const noexcept { return eqOverlay.getCurve().getGhostCoverage(); }
    int getGhostStripBlits() const noexcept { return eqOverlay.getCurve().getStripBlits(); } // frames that blitted the strips
    int getGhostBoxBlits() const noexcept { return eqOverlay.getCurve().getBoxBlits(); }     // frames that blitted the whole box
    int getCutImageBuilds() const noexcept { return eqOverlay.getPartialOverlay().getCutImageBuilds(); }
    int getCutImageShifts() const noexcept { return eqOverlay.getPartialOverlay().getCutImageShifts(); }
    float getStringActivity() const noexcept { return eqOverlay.getPartialOverlay().getStringActivity(); }
    int getStringsDrawn() const noexcept { return eqOverlay.getPartialOverlay().getStringsDrawn(); } // strings of the last frame
    // The worker's overlay pictures: how often each was drawn anew (the rest of the frames laid
    // the kept one over), and the frames the worker left undrawn because nothing they show changed.
    int getUnderLayerRebuilds() const noexcept { return renderer.getFrameStart().getRebuilds(); } // the frame start kept anew
    int getGlowRedraws() const noexcept { return renderer.getFrameStart().getGlowRedraws(); } // only the de-esser's columns of it drawn anew
    int getOverLayerRebuilds() const noexcept { return renderer.getOverLayerRebuilds(); }
    int getUnchangedFramesSkipped() const noexcept { return renderer.getUnchangedFramesSkipped(); }
    // The worker's passes that drew no frame because the one it handed over last was not painted
    // yet (a frame drawn then would replace it unseen), and the frames paint has shown.
    int getPassesHeldForPaint() const noexcept { return pipeline.getPassesHeldForPaint(); }
    int getFramesShown() const noexcept { return renderer.getHandOff().getFramesShown(); }
    // The spectrum images of the message thread's frames, and the output frames the analysis took.
    int getSpectrumImagesDrawn() const noexcept { return renderer.getSpectrumImagesDrawn(); }
    std::uint32_t getAnalysedOutputFrames() const noexcept { return analysis.getOutputFramesAnalysed(); }
    int getReadoutStampReuses() const noexcept { return renderer.getReadoutStampReuses(); }
    // Where the worker's frame images differ from its kept frame start (render lock).
    const sorbel::FrameStartDamage& getFrameStartDamage() const noexcept { return renderer.getFrameStart().getDamage(); }

    // The clock of the overlays' fades, activity and phase times (ms, monotonic). A test may
    // install its own before the first frame; nullptr restores the system clock.
    void setOverlayClock (double (*clock)()) noexcept { overlayClock.store (clock); }

private:
    // The tests' reference analysers: one that forgets what its frames kept (the rows its next
    // frame must put back, its readouts' stamp) before each frame, so that it draws them anew,
    // and one whose glow goes through the context's fills.
    friend struct AnalyserFrameProbe;

    // Whether the menu that raised menuPaused is still open in this analyser's editor; lifts the
    // pause once it is gone. Message thread.
    bool menuStillOpen();
    void applyTraceRequests (int bits);
    std::uint64_t computeViewSignature() const;
    sorbel::AnalyserBackdrop::Inputs backdropInputs() const;
    // What the frame path's two parts may reach beyond the public face (see their headers).
    FFTMeterFrameRenderer::AnalyserAccess rendererAccess();
    FFTMeterFramePipeline::AnalyserAccess pipelineAccess();

    MasteringChainProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    std::array<std::atomic<float>*, 35> signatureParameters {};
    std::array<std::atomic<float>*, 45> bandSignatureParameters {};

    sorbel::AnalyserFeedReader feedReader;
    sorbel::AnalyserLevels analysis;
    std::atomic<int> traceRequests { 0 };

    mutable sorbel::AnalyserSpinLock tipLock; // tipText and tipSignature

    // The size and tip line every thread lays the frame out by.
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 }, tipLineX { 0 }, tipLineWidth { 0 };
    juce::String tipText;
    std::uint64_t tipSignature = 0;

    // settings restore phase
    bool restoringSettings = true;
    bool settingsChangedDuringRestore = false;

    // children
    FFTMeterControlRow controls { *this };

    // The EQ overlay (curve, nodes and the partial overlay in the curve's place): the painting
    // thread's (the render lock keeps the message thread and the worker apart).
    sorbel::FFTMeterEqOverlay eqOverlay { *this, processor };
    // The overlays' clock: a test's, or none for the system's.
    std::atomic<double (*)()> overlayClock { nullptr };

    std::vector<std::atomic<float>*> allParameterValues;

    // Direct editing (message thread): the mouse handling and what it shows the painting thread.
    FFTMeterPointer pointer { *this };

    // The filter edges' handles: painted by the painting thread, hit-tested by the mouse handling.
    FFTMeterEdgeMarkers markers { *this };

    sorbel::PainterSkin paintSkin;

    // What a frame shows and how it is drawn, and when and on which thread frames are made.
    FFTMeterFrameRenderer renderer { *this, rendererAccess(), processor };
    FFTMeterFramePipeline pipeline { *this, pipelineAccess(), processor, renderer };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTMeterComponent)
};
} // namespace sorbel
