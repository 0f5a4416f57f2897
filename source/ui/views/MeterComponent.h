#pragma once

#include "ui/style/RoundedBar.h"
#include "ui/frames/ThreadedGauge.h"
#include "ui/frames/VBlankDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>

// One level meter of the editor's meter columns (input left and right, output left and right):
// a scale strip, a clip lamp, the well with the zone-coloured bar and its held-level glow, the
// target line and a side column with the falling and the held peak, on six scales.
//
// Threads: construction, the setters, pushLevels and the mouse run on the message thread, except
// that the editor's meter feed calls pushLevels and latchOver from the "SORBEL gauges" thread
// while the gauge service renders. The service runs pullValues, advanceFrame and renderFrame on
// that thread; otherwise its frame work (from the frame clock) and paint do. Everything both
// threads touch is an atomic: the design tolerates a lost update of one frame, so relaxed loads
// and stores suffice.
namespace sorbel
{
class MeterComponent : public juce::Component,
                       public juce::SettableTooltipClient,
                       public sorbel::ThreadedGauge
{
public:
    MeterComponent();
    ~MeterComponent() override;

    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;
    std::function<void (float zoom)> onZoomChanged;
    std::function<void()> onDoubleClick;

    // Configuration, set once by the owner right after construction.
    bool inputStyle = false;      // no red zone
    bool overEnabled = false;     // has a clip lamp
    bool hasScaleStrip = false;   // a 13 px scale strip beside the bar
    bool tallOverBox = true;      // lamp 10 px high, else 6
    int sideColumnRight = 1;      // side column right of the well, else left
    int scaleStripRight = 0;      // scale strip on the right, else left

    std::atomic<float> zoom { 1.0f };
    std::atomic<bool> overLatched { false };
    std::atomic<float> worstOverDb { -100.0f };

    static constexpr int numModes = 6; // 0 PEAK, 1 RMS, 2 K-20, 3 K-14, 4 K-12, 5 LUFS
    static constexpr float holdFrames = 40.5f;
    static constexpr float holdFallStart = 0.25f;
    static constexpr float holdFallStep = 0.085f;
    static constexpr float holdFallMax = 3.2f;
    static constexpr float peakFallPerFrame = 0.5f;

    // New peak and level (dB) from the meter feed; a level of -150 dB or less is ignored.
    void pushLevels (float peakDb, float levelDb);

    void setMode (int mode);
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    void setZoom (float zoom);
    float getZoom() const noexcept { return zoom.load (std::memory_order_relaxed); }
    void setTarget (bool show, float targetLufs);
    void setBarsHidden (bool mainOff, bool sideOff);
    void latchOver (float peakDb);
    void clearOver();
    void resetPeakHold();

    // The ballistics as the next frame draws them (tests and the editor's log read them).
    float getFallingPeakDb() const noexcept { return fallingPeak.load (std::memory_order_relaxed); }
    float getHeldPeakDb() const noexcept { return heldPeak.load (std::memory_order_relaxed); }
    float getLevelDb() const noexcept { return level.load (std::memory_order_relaxed); }
    float getHeldLevelDb() const noexcept { return heldLevel.load (std::memory_order_relaxed); }
    float getScaleFloorDb() const noexcept { return scaleFloor.load (std::memory_order_relaxed); }

    // Per-mode facts of the scales.
    static float baseFloorDb (int mode) noexcept;    // bottom of the scale at zoom 1
    static float kOffsetDb (int mode) noexcept;      // -20, -14, -12 for the K scales, else 0
    static float levelOffsetDb (int mode) noexcept;  // +3.01 on the K scales (sine-referenced RMS)
    static float floorTargetDb (int mode, float zoom) noexcept;

    void timerCallback();
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void pullValues() override;
    bool advanceFrame() override;
    void renderFrame (juce::Graphics&, juce::Rectangle<int> area) override;
    std::uint64_t staticLayerKey (juce::Rectangle<int> area, float scale) override;
    bool movingParts (juce::Rectangle<int> area, float scale, MovingParts& parts) override;
    std::uint64_t drawingState() override { return mainBar.getGradientSerial() * 1000003ull + peakBar.getGradientSerial(); }

private:
    struct Box
    {
        bool visible = false;
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    };

    // Where the parts of a meter lie, in component units.
    struct Layout
    {
        juce::Rectangle<float> strip;
        float bx = 0.0f, bw = 0.0f, lampHeight = 0.0f, ay = 0.0f, ah = 0.0f;
        float sw = 0.0f, sideX = 0.0f, wx = 0.0f, ww = 0.0f, wy = 0.0f, wh = 0.0f;
    };
    Layout layoutOf (juce::Rectangle<int> bounds) const;

    // What the moving parts show: read live by a whole frame, once per frame by movingParts for
    // the dynamic pass.
    struct MovingValues
    {
        float fallingPeak = -100.0f, shownLevel = -100.0f, heldLevel = -100.0f, heldPeak = -100.0f;
        Box box;
    };
    MovingValues readMovingValues();
    MovingValues movingValues;

    static constexpr float barCorner = 1.2f;

    void changeNotice();
    void publishViewState();
    void drawScaleLayer (juce::Graphics&, juce::Rectangle<float> strip, float wy, float wh, float bottom, float bh,
                         float floor, int n, int shownMode);
    void applyGestureZoom (float newZoom);

    std::atomic<bool> holdResetRequest { false };
    std::atomic<bool> overClearRequest { false };
    juce::SpinLock selectionLock;
    Box shownSelection;

    // What the static layer (background, clip lamp, well) was keyed with, read once per service
    // frame so that both passes of the frame draw the same state.
    struct LayerState
    {
        bool latched = false, mainHidden = false, sideHidden = false;
        bool scaleStatic = false; // the scale strip (and the target's caption in it) is drawn into the static layer
        bool targetMayShow = false;
        int mode = 0;
        float floor = 0.0f, target = -100.0f;
    };
    LayerState layerState;

    // The two moving bars' ends: renderFrame only.
    sorbel::RoundedBar mainBar, peakBar;

    // The target line's dashes as the gauge thread last filled them: renderFrame only.
    sorbel::FillStamp targetLineStamp;

    // The mode label's font, narrowed where the label would not fit inside the bar ("LUFS" in
    // the editor's 13-unit wells): made again only when the mode or the well's width changes.
    // renderFrame only.
    struct LabelFont
    {
        int mode = -1;
        float boxWidth = -1.0f;
        juce::Font font;
    };
    const juce::Font& labelFontFor (int shownMode, float boxWidth);
    LabelFont labelFont;

    // Scale cache: renderFrame only.
    juce::Image scaleLayer;
    std::uint64_t scaleLayerKey = 0;
    juce::Rectangle<float> scaleLayerArea;

    std::atomic<int> mode { 1 };
    std::atomic<bool> mainBarHidden { false };
    std::atomic<bool> sideColumnHidden { false };
    std::atomic<bool> targetShown { false };
    std::atomic<float> targetLufs { -100.0f };

    // Ballistics: written by pushLevels and advanceFrame, which may run on different threads.
    // What advanceFrame last reported as drawn (the thread that runs the frames only).
    struct DrawnValues
    {
        float floor = 1.0e9f, fallingPeak = 0.0f, level = 0.0f, heldLevel = 0.0f, heldPeak = 0.0f;
        bool latched = false;
        bool operator== (const DrawnValues& o) const noexcept
        {
            return floor == o.floor && fallingPeak == o.fallingPeak && level == o.level && heldLevel == o.heldLevel
                   && heldPeak == o.heldPeak && latched == o.latched;
        }
    };
    DrawnValues drawnValues;
    std::atomic<float> fallingPeak { -100.0f };
    std::atomic<float> level { -100.0f };
    std::atomic<float> shownLevel { -100.0f };
    std::atomic<float> heldPeak { -100.0f };
    std::atomic<float> peakHoldFrames { 0.0f };
    std::atomic<float> heldLevel { -100.0f };
    std::atomic<float> levelFallSpeed { 0.0f };
    std::atomic<float> peakFallSpeed { 0.0f };
    std::atomic<float> levelHoldFrames { 0.0f };
    std::atomic<float> scaleFloor { -60.0f };

    // Mouse gestures: message thread.
    float dragStartY = 0.0f;
    bool selecting = false;
    bool selectionMoved = false;
    juce::Point<float> selectionStart;
    juce::Rectangle<float> selection;
    float dragStartZoom = 1.0f;

    std::atomic<float> barTopY { 0.0f }, barBottomY { 0.0f };

    VBlankDriver frameGate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
} // namespace sorbel
