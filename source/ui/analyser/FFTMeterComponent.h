#pragma once

#include "ui/analyser/AnalyserBackdrop.h"
#include "ui/analyser/AnalyserFeedReader.h"
#include "ui/analyser/AnalyserSpinLock.h"
#include "ui/analyser/PaintCostGovernor.h"
#include "ui/analyser/RateMeter.h"
#include "ui/analyser/AnalyserLevels.h"
#include "ui/analyser/AnalyserTraces.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class MasteringChainProcessor;
class GpuPresenter;

/*  The spectrum analyser at the centre of the editor.

    It reads the processor's two analysis streams (output and latency-aligned input), turns them
    into smoothed spectra (AnalyserLevels) and draws them over the plot's backdrop. Frames come
    from one of three places, chosen by updateRenderPath():
    - the worker thread "SORBEL analyser" analyses and renders whole frames into images that
      paint() blits (the path on a system without a GPU layer, the usual case here);
    - the message thread analyses, and the thread "SORBEL spectrum render" draws the traces into
      an image that paint() lays over the backdrop (engine CPU, or while the analyser is hidden);
    - the worker draws through the GPU layer (never on this platform: the layer is unavailable).

    Settings are written on the message thread and read by the workers without a lock, so every
    one of them is atomic. Changes the worker must apply between frames (resolution, trace
    clears) travel through the trace-request word. Threads are always asked to stop and waited
    for, never killed.
*/
class FFTMeterComponent : public juce::Component,
                          public juce::Timer,
                          public juce::Slider::Listener,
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

    class AnalyserWorker;
    class SpectrumWorker;
    class MetalWatcher;

    FFTMeterComponent (MasteringChainProcessor&, juce::AudioProcessorValueTreeState&);
    ~FFTMeterComponent() override;

    //==============================================================================================
    // Callbacks the editor installs (message thread).
    std::function<bool (ViewState&)> onLoadStartupView;
    std::function<void (const ViewState&)> onSaveStartupView;
    std::function<void()> onClearStartupView;
    std::function<int (int index, int fallback)> startupValue;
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
    std::atomic<bool> menuPaused { false };         // a popup menu of the editor is open
    std::atomic<bool> satTiltPreview { false };     // draw the "sat_tilt" curve
    std::atomic<bool> pointerInside { false };

    juce::TextButton fftOnButton { "FFT ON" }, tipsButton { "TIPS" };
    juce::Rectangle<int> tipLineArea; // component coordinates

    //==============================================================================================
    void applySettings (int source, bool on, int resolutionToApply);
    void setSourceMode (int mode);
    void setResolution (int resolutionToApply);
    void setTilt (int index);
    int getTiltIndex() const;
    void setReadoutSize (int index);
    void setTipsOn (bool shown);
    void setTipText (const juce::String& text);
    juce::String getTipText() { sorbel::analyser::AnalyserSpinLock::Scoped sl (tipLock); return tipText; }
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
    bool isWorkerAttached() const noexcept { return workerAttached.load(); }
    bool isGpuAttached() const noexcept { return gpuAttached.load(); }
    int getQualityTier() const noexcept { return qualityTier.load(); }
    const sorbel::analyser::PaintCostGovernor& getGovernor() const noexcept { return governor; }
    bool isHoldValid() const noexcept { return analysis.isHoldValid(); }
    bool isPeakValid() const noexcept { return analysis.isPeakValid(); }
    int getAppliedResolution() const noexcept { return analysis.getResolution(); }
    int getWorkerFrameCount() const noexcept { return workerFrames.load(); }
    juce::TextButton& getTiltButton() noexcept { return tiltButton; }
    juce::TextButton& getReadoutButton() noexcept { return readoutButton; }
    juce::TextButton& getFloorButton() noexcept { return floorButton; }
    juce::TextButton& getSpeedButton() noexcept { return speedButton; }
    juce::TextButton& getSourceButton (int i) noexcept { return sourceButtons[static_cast<size_t> (i)]; }

    // Test hooks: a delay added to every message-thread paint (ms), and the worker's frame delay.
    std::atomic<double> injectedPaintDelayMs { 0.0 };
    std::atomic<double> injectedFrameDelayMs { 0.0 };

    //==============================================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void sliderValueChanged (juce::Slider*) override;
    void handleAsyncUpdate() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    friend class AnalyserWorker;
    friend class SpectrumWorker;
    friend class MetalWatcher;

    void settingsChanged();
    void buildChildren();
    void applyTraceRequests (int bits);
    std::uint64_t computeViewSignature() const;
    sorbel::analyser::PlotView currentView() const noexcept;
    sorbel::analyser::AnalyserBackdrop::Inputs backdropInputs() const;
    double currentSampleRate() const noexcept;
    void updateZoomSlider();

    // frame pipeline (FFTMeterFramePipeline.cpp)
    void onVBlank();
    void onFrameTick();
    bool isFrameDue (const sorbel::analyser::AnalyserLevels::TickResult&, bool changed, double nowMs) const;
    sorbel::analyser::AnalyserLevels::TickSettings tickSettings() const noexcept;
    void queueSpectrumRender();
    void renderSpectrumImage();
    void renderFrame();
    void workerPass();
    float computeDisplayScale() const;
    static bool tryLockFor (juce::CriticalSection&, int ms);
    void ensureWorker();
    void attachGpu();
    void detachGpu();
    void stopWorker (std::unique_ptr<juce::Thread>&);
    void postGpuFallback();
    void warmTypefaces();

    // drawing (FFTMeterPlot.cpp)
    void paintCpuFrame (juce::Graphics&);
    void drawBackdrop (juce::Graphics&);
    void drawLayers (juce::Graphics&, const sorbel::analyser::AnalyserLevels::Snapshot* directTraces,
                     sorbel::analyser::AnalyserTraces* painter);

    MasteringChainProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    std::array<std::atomic<float>*, 35> signatureParameters {};

    sorbel::analyser::AnalyserFeedReader feedReader;
    sorbel::analyser::AnalyserLevels analysis;
    std::atomic<int> traceRequests { 0 };

    // locks: render (a frame boundary), GPU layer, spectrum render; spin locks for hand-offs
    juce::CriticalSection renderLock, gpuLayerLock, spectrumRenderLock;
    sorbel::analyser::AnalyserSpinLock snapshotLock, spectrumImageLock, frameLock, chromeLock, tipLock;

    // render state
    std::atomic<bool> workerAttached { false }, gpuAttached { false }, directFrameActive { false }, directTrace { false };
    std::atomic<bool> coveredByImageView { false }, coveredByWindow { false }, pointerPressed { false }, overlayOpen { false };
    std::atomic<bool> nativeAllowed { false };
    int coveredClearCount = 0;
    std::atomic<float> displayScale { 2.0f }, renderScale { 1.0f }, spectrumScale { 2.0f };
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 }, tipLineX { 0 }, tipLineWidth { 0 };
    std::atomic<int> qualityTier { 0 };
    int framesSinceScaleChange = 0;
    std::atomic<double> frameIntervalEma { 16.6 }, snapshotCostEma { 0.0 };
    double lastFrameStartMs = 0.0, lastFrameCostMs = -1.0;
    std::atomic<int> warmupFrames { 0 };
    std::atomic<int> workerFrames { 0 };
    std::atomic<std::uint64_t> lastWorkerSignature { 0 };
    std::uint64_t lastMessageSignature = 0;
    bool messageSignatureValid = false;
    double lastDataMs = -1e9, lastTickMs = 0.0;
    double lastVBlankMs = -1e9, vblankIntervalMs = 1e9;
    sorbel::analyser::RateMeter vblankMeter, timerMeter, presentMeter, skipMeter, underMeter;
    double dynamicLayerMs = 0.0, readoutLayerMs = 0.0;
    double meshAvgMs = 0.0, underAvgMs = 0.0, overAvgMs = 0.0, overPrepAvgMs = 0.0, chromeAvgMs = 0.0;
    double hoverPhaseMs = 0.0, bandsPhaseMs = 0.0, eqPhaseMs = 0.0, miscPhaseMs = 0.0, readoutPhaseMs = 0.0;
    int presentFailures = 0;
    juce::String lastGpuError, gpuPeriodStats;
    double lastHandOffMs = 0.0, lastLockWaitMs = 0.0, lastGpuWaitMs = 0.0, lastReleaseMs = 0.0;

    // snapshots and images
    sorbel::analyser::AnalyserLevels::Snapshot snapshot, spectrumRenderCopy, workerRenderCopy;
    juce::Image spectrumFront, spectrumBack;
    float spectrumFrontScale = 2.0f;
    juce::Image frameImage, frontFrame, reducedImage;
    float frontFrameScale = 2.0f;
    juce::Image chromeImage;
    juce::String tipText;
    std::uint64_t tipSignature = 0;

    sorbel::analyser::AnalyserBackdrop backdrop;
    sorbel::analyser::AnalyserTraces messagePainter, spectrumPainter, workerPainter;
    sorbel::analyser::PaintCostGovernor governor;

    // settings restore phase
    bool restoringSettings = true;
    bool settingsChangedDuringRestore = false;

    // children
    juce::TextButton tiltButton { "FLAT" };
    juce::Label tiltCaption { {}, "TILT" };
    juce::TextButton readoutButton { "Large" };
    juce::Label readoutCaption { {}, "READOUT" };
    std::array<juce::TextButton, 5> sourceButtons;
    juce::Label focusCaption { {}, "FOCUS" };
    juce::TextButton speedButton { "NORMAL" };
    juce::Label zoomCaption { {}, "ZOOM" };
    juce::TextButton floorButton { "-120" };
    juce::TextButton resetButton { "RESET" };
    juce::Slider zoomSlider { juce::Slider::ThreeValueHorizontal, juce::Slider::NoTextBox };
    juce::Slider levelGauge;
    bool movingZoomSlider = false;

    std::unique_ptr<juce::VBlankAttachment> vblankAttachment;
    std::unique_ptr<juce::Thread> analyserWorker, spectrumWorker;
    std::unique_ptr<MetalWatcher> watcher;
    std::unique_ptr<GpuPresenter> presenter;
    bool typefacesWarmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTMeterComponent)
};
