#pragma once

#include "dsp/width/PartialWidener.h"
#include "ui/style/TipProvider.h"
#include "ui/frames/RefreshPickUp.h"
#include "ui/frames/ShowingCheck.h"
#include "ui/frames/VBlankDriver.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/views/ImageAnalysis.h"
#include "ui/views/PictureSwap.h"
#include "ui/views/ScatterLayer.h"

#include "ui/style/ThemeColours.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sorbel
{
class MasteringChainProcessor;
class ImageViewSnapshot;
class GpuPresenter;

/*  The stereo image view, shown by the editor in place of the spectrum analyser.

    It copies the processor's two image snapshots (before and after the width stage) without a
    lock, analyses them (ImageAnalysis) and composes one picture: a row of five tabs and three
    panels, position by frequency, width by frequency and a goniometer with a correlation meter.
    Its buttons, tabs and band handles are painted into that picture; the painters publish where
    they drew them and the mouse handling tests those areas.

    Frames are updated and rendered on the worker thread "SORBEL image view" while the view shows
    on a window (the picture is handed to paint() as a finished image, or presented through the
    GPU layer where one exists; here it never does), else on the message thread. The worker holds
    stateLock for a whole frame; the message thread never touches the analysis while the worker
    renders: it sends requests (history clears) that the next frame consumes. Settings and flags
    shared with the worker are atomics; short hand-offs (hit areas, tip overlay, the finished
    picture, band handles) sit behind spin locks held only for a copy. The worker never repaints:
    the window's next refresh repaints the view on the message thread, and only while refreshes
    have stopped does the worker post an asynchronous update for it.
*/
class CorrelationView : public juce::Component,
                        public juce::AsyncUpdater,
                        public sorbel::tips::TipProvider
{
public:
    class CorrWorker;
    class ImgWatcher;

    static constexpr const char* workerThreadName = "SORBEL image view";
    static constexpr int fadeFrames = 45;
    static constexpr const char* tabNames[5] = { "ALL", "CURRENT", "ORIGINAL", "WING-SHARE", "MONO FADE" };
    enum Tab : int { allTab = 0, currentTab, originalTab, wingTab, monoFadeTab };

    CorrelationView (MasteringChainProcessor&, juce::AudioProcessorValueTreeState&);
    ~CorrelationView() override;

    // Message thread: the skin of the view's editor. Its paints and each of its worker's
    // frames draw in the skin set when they start.
    void setSkin (int skin) noexcept { paintSkin.set (skin); }

    //==============================================================================================
    // The editor's side (message thread).
    std::function<void()> onTipsPillClicked;
    std::function<void()> onViewSettingsChanged;
    std::function<void (bool active, bool monoHandle)> onHandleDrag;

    // View settings the editor restores and stores (not parameters).
    std::atomic<int> selectedTab { 0 };    // 0 ALL .. 4 MONO FADE
    std::atomic<int> trailSetting { 1 };   // 0 OFF, 1 MED, 2 MAX
    std::atomic<int> dlySetting { 0 };     // 0 OFF, 1 MED, 2 MAX
    std::array<std::atomic<bool>, 3> panelEnabled { { true, true, true } }; // position, width, goniometer

    // Copies of the gon_* parameters, refreshed every frame from the parameter tree.
    std::atomic<int> goniometerPersist { 1 }, goniometerSpeed { 1 }, goniometerType { 0 };
    std::atomic<float> goniometerZoom { 1.0f };

    // Written by the editor while one of its overlays covers the view: no GPU attach then.
    std::atomic<bool> gpuSuspended { false };

    void invalidate();
    void detachGpu();
    float getRenderScale() const noexcept;
    void updateRenderPath();

    void setTooltipOverlay (juce::Rectangle<int> textArea, juce::Rectangle<int> pillArea, const juce::Image& pillImage);
    void setTooltipText (const juce::String& text);
    juce::String getTooltipText() const;

    void setChoiceParameter (const char* parameterId, int value);
    void setZoom (float zoom);

    //==============================================================================================
    // Frame work: the worker under stateLock, or the message thread when the worker is off.
    void updateView();
    void renderPicture (juce::Graphics&, bool partial);
    // Draws one frame into `target` at `scale` physical pixels per logical pixel, as the worker
    // does: whole, or partial (only the pixels left of the goniometer panel, whose picture the
    // target keeps from the last whole frame).
    void renderFrame (juce::Image& target, float scale, bool whole);

    //==============================================================================================
    // Inspection for the diagnostics and tests.
    bool isWorkerRendering() const noexcept { return workerRendering.load(); }
    bool isGpuAttached() const noexcept { return gpuAttached.load(); }
    int getPaintCount() const noexcept { return paintCount.load(); }
    int getRenderedFrameCount() const noexcept { return renderedFrames.load(); }
    int getFadeFramesLeft() const noexcept { return fadeFramesLeft.load(); }
    // Snapshots taken, both kinds (one whose analysis would change nothing counts as analysed).
    int getAnalysedSnapshotCount() const noexcept { return analysedSnapshots.load(); }
    // Frames that put kept pixels back instead of drawing them: the goniometer panel's (whole
    // frames), the tabs' and the position and width panels' plates (each panel counts).
    int getKeptGoniometerUses() const noexcept { return keptGoniometerUses.load(); }
    int getKeptTabsUses() const noexcept { return keptTabsUses.load(); }
    int getKeptPlateUses() const noexcept { return keptPlateUses.load(); }
    // Frame updates that found the picture still (the frame would draw what is on screen) and so
    // neither smoothed nor drew.
    int getStillUpdateCount() const noexcept { return stillUpdates.load(); }
    // Worker frames that drew the picture already handed to paint, and so were not handed over.
    int getUnchangedFrameCount() const noexcept { return unchangedFrames.load(); }
    // Pictures handed to paint, and those among them whose repaint was posted as a message of its
    // own (no window refresh came for RefreshPickUp::gapMs) rather than left to the next refresh.
    int getHandedOverCount() const noexcept { return handedOver.load(); }
    int getPostedRepaintCount() const noexcept { return postedRepaints.load(); }
    bool hasAnalysisState() const; // made by the first frame of the shown view
    juce::Thread* getWorkerThread() const noexcept;
    // The latest finished picture and its scale (physical pixels per logical pixel).
    juce::Image getFrontImage (float* scale = nullptr) const;
    // Runs `work` under the state lock, for tests that read the analysis while the worker runs.
    void withStateLocked (const std::function<void (const ImageAnalysis&)>& work) const;

    struct BandHandle
    {
        juce::String parameterId;
        juce::Rectangle<float> hitArea, plotArea;
    };
    std::vector<BandHandle> getBandHandles() const;

    // Where the painters put the controls in the last render (view coordinates).
    struct HitAreas
    {
        std::array<juce::Rectangle<float>, 4> panelAreas {}; // position, width, goniometer, correlation meter
        std::array<juce::Rectangle<float>, 3> persistButtons {}, speedButtons {}, panelSwitches {};
        std::array<juce::Rectangle<float>, 2> typeButtons {};
        std::array<juce::Rectangle<float>, 4> zoomButtons {};
        juce::Rectangle<float> trailButton, dlyButton;
        juce::Point<float> goniometerCentre;
        float goniometerRadius = 0.0f;
    };
    HitAreas getHitAreas() const;

    // The position panel's balance readout ("C", or "L"/"R" and the percentage) and the width
    // panel's readout ("37%").
    static juce::String positionReadoutText (float balance);
    static juce::String widthReadoutText (float width);

    // The five tabs' rectangles, from the tab font's text widths.
    static std::array<juce::Rectangle<float>, 5> tabAreas();

    //==============================================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback();
    void handleAsyncUpdate() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    // The tip key of the editor's tooltip table for a point in view coordinates; empty elsewhere.
    juce::String getTipKeyAt (juce::Point<float>) const override;

private:
    friend class CorrWorker;
    friend class ImgWatcher;

    struct TipOverlay
    {
        juce::Rectangle<int> textArea, pillArea;
        juce::Image pillImage;
        juce::String text;
    };

    // Requests from the message thread that the frame update consumes.
    enum HistoryRequest : int { clearGoniometerRequest = 1, clearPositionTrailRequest = 2 };
    void requestHistory (int bits);
    void applyHistoryRequests();

    void markDirty (bool full);
    // A window refresh: repaints the view when a picture was handed over since the last one.
    void pickUpPicture();
    void repaintFromAnyThread (juce::Rectangle<int> area);
    bool onMessageThread() const;

    // Snapshot intake: true for a new snapshot; `analysed` is set when its analysis changed anything.
    bool copySnapshot (const ImageViewSnapshot&, std::uint32_t& lastSequence);
    // `trailMoved` is set when only the goniometer's trail or correlation changed.
    bool pullOriginalSnapshot (bool& analysed, bool& trailMoved);
    bool pullCurrentSnapshot (bool& analysed, bool& trailMoved);
    void analyseNewSnapshot (ImageAnalysis::Snapshot, bool feedGoniometer, bool& analysed, bool& trailMoved);
    double sampleRate() const;
    float parameterValue (const char* id, float fallback = 0.0f) const;

    // The worker's frame and hand-off.
    void workerFrame (double nowMs);
    void handOff (bool requestRepaint, double nowMs);
    bool lastPictureIsFront() const;
    void computeRenderSize();

    // Painters (CorrelationViewPanels.cpp, CorrelationViewGoniometer.cpp).
    void paintPositionPanel (juce::Graphics&, juce::Rectangle<float>);
    void paintWidthPanel (juce::Graphics&, juce::Rectangle<float>);
    void paintGoniometerPanel (juce::Graphics&, juce::Rectangle<float>);
    void drawBandOverlay (juce::Graphics&, const char* lowId, const char* highId, const char* enableId, juce::Colour,
                          bool mono, const char* gateId);
    void drawBandHandle (juce::Graphics&, const char* parameterId, juce::Colour, float left, float right, float gapCentre);
    void drawPartialMarkers (juce::Graphics&, juce::Rectangle<float> plot);
    void drawOptionButton (juce::Graphics&, juce::Rectangle<float> panel, const juce::String& label, bool raised,
                           juce::Rectangle<float>& area);
    void drawOptionGroup (juce::Graphics&, juce::Rectangle<float>, const char* heading, const char* const labels[3], int selected,
                          std::array<juce::Rectangle<float>, 3>& areas);
    void drawImagePanelFrame (juce::Graphics&, juce::Rectangle<float>, const juce::String& caption);
    // The grid and labels of a panel's plot (`slot` 0 position, 1 width).
    void drawImageFrequencyGrid (juce::Graphics&, juce::Rectangle<float>, int slot);
    void drawImageOnOffPill (juce::Graphics&, juce::Rectangle<float>, int slot);
    void drawImagePanelReadout (juce::Graphics&, juce::Rectangle<float>, const juce::String&);
    void drawPositionLabels (juce::Graphics&, juce::Rectangle<float> plot, int slot);
    void setBandEdgeFromY (float y);

    MasteringChainProcessor* processor;
    juce::AudioProcessorValueTreeState* parameters;

    TipOverlay tipOverlay;
    HitAreas publishedAreas; // under overlayLock
    HitAreas renderAreas;    // the render thread's own, published at the end of each render
    mutable juce::SpinLock overlayLock;

    std::unique_ptr<ImgWatcher> watcher;
    juce::ComponentPeer* lastPeer = nullptr;
    std::unique_ptr<CorrWorker> worker;

    std::atomic<bool> workerRendering { false };
    std::atomic<bool> fullRedrawPending { true };
    std::atomic<bool> clearRequested { false };
    std::atomic<bool> contentDirty { false };
    std::atomic<bool> gpuAttached { false };
    std::atomic<int> historyRequests { 0 };
    std::atomic<int> renderWidthPx { 0 }, renderHeightPx { 0 };
    std::atomic<int> logicalWidth { 0 }, logicalHeight { 0 }; // the view's size, for the render thread
    std::atomic<bool> viewVisible { false };
    std::atomic<float> renderScale { 1.0f };
    std::atomic<double> displayRefreshMs { 0.0 }; // the window's smoothed refresh interval; 0 while unknown

    mutable juce::CriticalSection stateLock;
    juce::CriticalSection presenterLock;

    PictureSwap pictures; // the worker's, drawn into and handed over in turn
    mutable juce::SpinLock frontLock;
    float frontScale = 1.0f;
    float lastRenderScale = 0.0f;
    juce::Rectangle<int> lastLocalBounds;
    int scaleCheckCount = 0;
    // Whether the view shows on a window: the minimised state asked again every 30th refresh.
    ShowingCheck showingOnWindow { 30 };
    double lastHandoffMs = 0.0;
    std::atomic<int> paintCount { 0 }, renderedFrames { 0 }, analysedSnapshots { 0 };
    std::atomic<int> handedOver { 0 }, postedRepaints { 0 };
    // A picture handed over waits for the window's next refresh, which paints right after its
    // listeners: the refresh repaints the view, and the worker posts a repaint of its own only
    // while refreshes have stopped.
    std::atomic<bool> pictureWaiting { false };
    sorbel::RefreshPickUp pickUp;
    std::unique_ptr<GpuPresenter> presenter;
    int presentFailures = 0;
    juce::Image frontImage;

    // Made by the first frame of a shown view: a view that stays hidden (the editor opens on the
    // analyser) holds none of its maps, transforms and pictures (about 5 MB).
    void ensureAnalysis();

    // Analysis and frame state (the render thread's, under stateLock).
    std::unique_ptr<ImageAnalysis> analysis;
    std::uint32_t lastCurrentSequence = 0, lastOriginalSequence = 0;
    bool lastPullWasCurrent = false;
    bool settled = false;
    juce::Rectangle<int> dirtyArea;
    // Where the goniometer panel begins (logical x): a partial frame redraws only whole pixels
    // left of it, since the pixels the panel covers in part hold its plate from the last whole frame.
    float goniometerLeft = 0.0f;
    std::array<juce::Colour, 4> modeColours {};
    bool wideAmountActive = false, monoFadeActive = false;
    bool fadeActive = false;
    std::atomic<int> fadeFramesLeft { 0 };
    juce::Rectangle<float> positionPlotArea, widthPlotArea;
    juce::Image widthImage, trailImage; // made with the analysis
    std::vector<BandHandle> renderHandles;
    juce::Path rowLine; // the position panel's line between two rows where the renderer cannot fill it directly
    ScatterLayer scatterLayer;
    std::array<sorbel::FillStamp, 2> scopeStamps; // the goniometer's circle and axes, in their two colours
    std::array<sorbel::FillStamp, 2> letterStamps; // the goniometer's axis letters: M, then L and R
    // Per plot (position, width) its labels' glyphs, which stay where they are frame after frame:
    // the frequencies', the sides' (L and R) and the centre's, each group in its own colour.
    enum LabelStamp : size_t { frequencyLabels = 0, sideLabels, centreLabel, labelStampCount };
    std::array<std::array<sorbel::FillStamp, labelStampCount>, 2> labelStamps;
    // The goniometer panel without its trail, letters and needle, as the last whole frame drew it:
    // the pixels it reached (`drawn`), those that lay there before outside the ones its opaque plate
    // covers whole (`under`), and what it was drawn for (its values, the pixels' places, the areas
    // of its controls).
    struct KeptPanel
    {
        bool valid = false;
        std::array<float, 14> key {};
        juce::Rectangle<int> reach, covered;
        juce::Image under, drawn;
        HitAreas areas;
    };
    KeptPanel goniometerBackdrop;
    KeptPanel keptTabs; // the row of tabs, drawn over the background alone (nothing covered whole)
    // The position and width panels' plates with their captions and switches (and the position
    // panel's trail button): what each panel draws first, from its place and settings alone.
    std::array<KeptPanel, 2> keptPlates;
    std::atomic<int> keptGoniometerUses { 0 }, keptTabsUses { 0 }, keptPlateUses { 0 };
    // Paints a panel's plate, caption and switch in `slot` (0 position, 1 width), plus the trail
    // button `setting` chooses for the position panel, or puts back the pixels it drew the last
    // time when the panel's place, setting, switch, skin and scale are the same and so are the
    // pixels around the plate that its glow is drawn over.
    void drawPanelPlate (juce::Graphics&, juce::Rectangle<float> area, int slot, int setting);
    void paintPanelPlate (juce::Graphics&, juce::Rectangle<float> area, int slot, int setting);
    // The worker's glyph shapes: the tabs, captions, buttons and readouts are drawn in every frame,
    // each glyph rasterised once instead of once per frame.
    sorbel::GlyphShapeCache glyphShapes;

    // Band handles of the last render, for the mouse.
    std::vector<BandHandle> bandHandles;
    mutable juce::SpinLock bandHandlesLock;

    // Mouse state (message thread).
    bool zoomDragging = false;
    float zoomDragStartY = 0.0f, zoomDragStartZoom = 1.0f;
    juce::RangedAudioParameter* draggedParameter = nullptr;
    juce::Rectangle<float> dragGeometry;
    bool handleReleasePending = false;
    bool dragIsMono = true;

    VBlankDriver frameGate;
    std::unique_ptr<juce::VBlankAttachment> pictureRefresh; // calls pickUpPicture

    // The still picture. Each frame moves the display a step (smoothing, the trail's fade, the
    // centroids); once a step moves nothing and nothing the render reads has changed since the last
    // render, the next frame would draw exactly the picture on screen, and every one after it too:
    // the frame update then neither smooths nor draws until something changes. The render notes
    // what it read besides the analysis (parameters, the widener's partials, the view's settings)
    // so the update can tell. Render thread, under stateLock.
    struct RenderRead
    {
        enum Kind : int { parameter, partialMode, sideGain };
        Kind kind = parameter;
        const char* id = nullptr;
        float argument = 0.0f, value = 0.0f;
    };
    struct StillState
    {
        bool smoothingStill = false; // the last smoothing step moved nothing, for these settings:
        int smoothedDly = -1;
        bool smoothedOriginal = false, smoothedMoving = false;
        bool changedSinceRender = true;          // the analysis or display moved after the last render
        bool goniometerChangedSinceWhole = true; // the goniometer's state moved after the last whole frame
        bool renderMovedState = true;            // the last render moved the trail or the centroids
        bool rendered = false;
        // The goniometer as the last whole frame drew it: whether it drew the scope, and the
        // needle's place (from the meter's left edge and half width) and colour.
        bool goniometerPainted = false;
        float needleLeft = 0.0f, needleHalf = 0.0f, needleX = 0.0f;
        bool needlePositive = false;
        std::array<RenderRead, 48> reads {};
        int readCount = 0;
        bool readsOverflowed = false;
        bool partialsRead = false;
        PartialSet partials;
        std::array<float, 17> viewKey {};
    };
    mutable StillState still;
    mutable bool recordingReads = false;
    std::atomic<int> stillUpdates { 0 }, unchangedFrames { 0 };
    void forgetStill() noexcept;
    bool pictureIsStill() const;
    // Whether the goniometer's trail and needle now draw what the last whole frame drew.
    bool goniometerDrawsAsLastWhole() const;
    // The needle's x for a correlation, on a meter from `left` with half width `half`.
    static float needlePlace (float left, float half, float correlation, bool& positive) noexcept;
    void beginRenderReads (bool partial);
    void noteRead (RenderRead::Kind, const char* id, float argument, float value) const noexcept;
    float readAgain (const RenderRead&) const;
    std::array<float, 17> viewKey() const;
    void notePartials (const PartialSet&) const noexcept;

    sorbel::PainterSkin paintSkin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorrelationView)
};
} // namespace sorbel
