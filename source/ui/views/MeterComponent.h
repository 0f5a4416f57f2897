#pragma once

#include "ui/style/ThreadedGauge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

// One level meter of the editor's meter columns (input left and right, output left and right).
// Its picture is drawn by the gauge service while that runs, else by its own paint. The editor
// feeds it through pushLevels and sets its scale, zoom, target and hidden bars.
//
// Threads: setters run on the message thread; pushLevels runs on the message thread, or on the
// "SORBEL gauges" thread (the meter feed) while the service renders the meter. Everything the
// picture reads is atomic.
class MeterComponent : public juce::Component, public sorbel::ThreadedGauge
{
public:
    MeterComponent();
    ~MeterComponent() override;

    // Set once by the editor.
    bool isInputMeter = false;
    bool overIndicatorOn = false;
    bool showScaleStrip = false;
    bool rightSide = false;
    bool rightOfPair = false;

    std::atomic<float> rangeZoom { 1.0f };
    std::atomic<bool> overLatched { false };
    std::atomic<float> latchedLevelDb { -100.0f };

    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;
    std::function<void (float zoom)> onZoomChanged;
    std::function<void()> onDoubleClick;

    // New peak and level (dB) from the meter feed.
    void pushLevels (float peakDb, float levelDb);

    // 0 PEAK, 1 RMS, 2 K-20, 3 K-14, 4 K-12, 5 LUFS.
    void setMode (int mode);
    int getMode() const noexcept { return mode.load(); }

    // Clamped 0.15..3.
    void setZoom (float zoom);
    float getZoom() const noexcept { return rangeZoom.load(); }

    void setTarget (bool show, float targetLufs);
    void setBarsHidden (bool mainOff, bool sideOff);
    void latchOver (float db);
    void clearOver();
    void resetPeakHold();

    float getHeldPeakDb() const noexcept { return heldPeakDb.load(); }
    float getLevelDb() const noexcept { return levelDb.load(); }

    // Where the picture puts a level in dB (0 at the top, the floor at the bottom) for a height.
    static float rowForLevel (float db, float zoom, float height) noexcept;

    void paint (juce::Graphics&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool advanceFrame() override;
    void renderFrame (juce::Graphics&, juce::Rectangle<int> area) override;

    static constexpr float holdFrames = 40.5f;
    static constexpr float fallSpeed = 0.25f;

private:
    void refresh();

    std::atomic<int> mode { 0 };
    std::atomic<float> peakDb { -100.0f }, heldPeakDb { -100.0f }, levelDb { -100.0f };
    std::atomic<float> targetLufs { -100.0f };
    std::atomic<bool> targetShown { false }, mainHidden { false }, sideHidden { false };
    std::atomic<bool> clearOverRequest { false }, resetHoldRequest { false };
    float holdCounter = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
