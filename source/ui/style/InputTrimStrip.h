#pragma once

#include "ui/frames/ThreadedGauge.h"

#include <atomic>

// The "IN" strip of each reorderable unit: a vertical input-trim slider drawn as a marker over a
// small stereo input meter with peak holds and a clip lamp, and the trim value with "IN" under it.
// The meter (-60 to 0 dB, linear in dB) is fed by the editor's meter feed; the whole picture is
// drawn by the gauge service on its thread while the service is active, else by paint.
//
// Threads: the slider side, paint and setLevels run on the message thread, except that the meter
// feed calls setLevels and sets clipLit on the "SORBEL gauges" thread while the service is active;
// renderFrame and advanceFrame then run on that thread too and read the slider only through the
// atomic render copies.
namespace sorbel
{
class InputTrimStrip : public juce::Slider, public sorbel::ThreadedGauge
{
public:
    InputTrimStrip();
    ~InputTrimStrip() override;

    // A double click puts the trim back to 0 dB.
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void valueChanged() override;
    void enablementChanged() override;

    bool advanceFrame() override;
    std::uint64_t staticLayerKey (juce::Rectangle<int> area, float scale) override;
    bool movingParts (juce::Rectangle<int> area, float scale, MovingParts& parts) override;
    void renderFrame (juce::Graphics&, juce::Rectangle<int> area) override;
    void noteValueChanged() override;

    // The meter's ballistics for new left and right input peaks in dB, timed by the high-resolution
    // clock: rises show at once, falls at 30 dB/s; each hold stays 0.675 s, then falls ever faster
    // (15 dB/s, speeding up by 306 dB/s per second, at most 192 dB/s). Marks the picture for
    // redrawing only when a drawn edge moves.
    void setLevels (float leftDb, float rightDb);

    // The same at an explicit time in ms (the meter feed's clock; tests).
    void setLevelsAt (float leftDb, float rightDb, double nowMs);

    // Lamp along the top edge; set by the meter feed, which then marks the gauge changed or repaints.
    bool clipLit = false;

    // The meter state, for readouts and tests (dB).
    float getLevel (int channel) const noexcept { return channel == 0 ? levelL : levelR; }
    float getHold (int channel) const noexcept { return channel == 0 ? holdL : holdR; }

    // Height of the caption under the strip, at most.
    static constexpr int captionHeight = 30;

    // Holds sink no further than this: far below the scale they no longer move a drawn row.
    static constexpr float holdFloorDb = -100.0f;

private:
    // What the gauge thread's static layer was drawn with: the well, its outline, the lamp and
    // the caption are drawn once per change, the bars, holds and marker every frame. The trim's
    // number joins the layer unless the marker or its arrow reach down to it.
    struct LayerState
    {
        bool lampLit = false, numberStatic = false, enabled = true;
        double value = 0.0;
        float proportion = 0.0f;
    };
    LayerState layerState;

    static void drawLamp (juce::Graphics&, float x0, float y0, float w, bool lit);

    // The marker's fills as the gauge thread last drew them (that thread only).
    sorbel::FillStamp markerShadowStamp, markerFaceStamp;

    float drawnRows[4] = { -1.0e9f, -1.0e9f, -1.0e9f, -1.0e9f };
    float levelL = -100.0f, levelR = -100.0f, holdL = -100.0f, holdR = -100.0f;
    float holdFallL = 0.0f, holdFallR = 0.0f;
    float holdTimeL = 0.0f, holdTimeR = 0.0f;
    double lastLevelMs = 0.0;
    std::atomic<bool> frameDirty { false };
    std::atomic<double> renderValue { 0.0 };
    std::atomic<float> renderProportion { 0.0f };
    std::atomic<bool> renderEnabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputTrimStrip)
};
} // namespace sorbel
