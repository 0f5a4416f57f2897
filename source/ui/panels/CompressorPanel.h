#pragma once

#include "ui/panels/PanelControls.h"
#include "ui/style/TipProvider.h"
#include "ui/style/FixedHyphenValueLabel.h"
#include "ui/style/GainReductionHold.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/PanelBarGauge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The compressor module's panel: eleven knobs, the MODE / LR / KNEE plates over hidden value
// holders, the BAND and KEY side-chain ranges with their slope menus and editable edge readouts,
// HQ and SOLO, the unit's input-trim strip, a transfer graph that the mouse zooms and pans, and
// the gain-reduction meter. Every control reaches the audio path through a parameter attachment;
// what the panel shows of the running compressor arrives in one record through setLive.
// The panel has no timer. Message thread, except the meter gauge's hooks (gauge thread), which
// read only the atomic gauge fields.
namespace sorbel
{
class CompressorPanel : public juce::Component, public sorbel::tips::TipProvider
{
public:

    explicit CompressorPanel (juce::AudioProcessorValueTreeState&);
    ~CompressorPanel() override;

    void registerTips();

    // The tip key of a painted area under a point (panel coordinates): "COMP.GR" over the meter,
    // "COMP.CURVE" over the graph, empty elsewhere.
    juce::String getTipKeyAt (juce::Point<float> p) const override;

    // Set by the owner: (true, source) when a listen begins, (false, 0) when it ends. Source 0 a
    // compressor knob, 1 the BAND range, 2 the KEY range.
    std::function<void (bool active, int source)> onSoloListen;
    bool soloListenArmed = false;

    // With SOLO on, arms and reports the listen; nothing with SOLO off.
    void beginSoloListen (int source);
    // When armed, disarms and reports the end.
    void endSoloListen();
    bool isListenArmed() const noexcept { return soloListenArmed; }

    void showModeMenu();
    void showBandSlopeMenu();
    void showKeySlopeMenu();
    // The mode menu as it opens (tests walk it), and what its result does.
    juce::PopupMenu buildModeMenu() const;
    void applyModeMenuResult (int result);
    // A slope menu for its parameter (empty when the parameter is missing or no choice), and its
    // result: index result - 1 as one gesture.
    juce::PopupMenu buildSlopeMenu (bool key) const;
    void applySlopeMenuResult (bool key, int result);

    void syncBandReadout();
    void syncKeyReadout();
    void updateBypassTint();
    void cycleLrLink();
    void cycleKnee();
    void resetView();

    // Output level for input level x (dB) of the static curve with threshold, knee, ratio, makeup.
    static float staticCurveDb (float x, float thresholdDb, float kneeDb, float ratio, float makeupDb) noexcept;

    // The gain-reduction meter in an area: bar on a fixed 24 dB scale, range line, ticks, the held
    // number and "GR". Message thread or gauge thread (drawing into an image). The pass names the
    // parts drawn: all, the still ones (plate, outline, range line, ticks, "GR": they depend on
    // the area and the range only) or the moving ones (the bar and the number).
    static void paintGainReduction (juce::Graphics&, juce::Rectangle<float> area, float liveDb, float heldDb, float rangeDb,
                                    sorbel::ThreadedGauge::LayerPass pass = sorbel::ThreadedGauge::LayerPass::whole);
    // Where the meter's bar lies, under the outline, range line and ticks drawn after it.
    static juce::RectangleList<float> gainReductionBars (juce::Rectangle<float> area, float liveDb);

    // What the panel shows of the running compressor, as the editor's meter pass hands it over.
    struct CompressorLive
    {
        float gainReductionDb = 0.0f;  // 0 or negative
        float inputLevelDb = -100.0f;  // the detector's level; -100: no live point
        float flexState = 0.0f;        // 0..1
        float effectiveKneeDb = 0.0f;  // 0..60; 0 or less: the graph uses the KNEE parameter
    };

    // Takes one pass's live values: the threaded bar and the painted readout (each with its own
    // hold) redraw when their reading moves by 0.05 dB, the graph's live point when the level
    // moves by 0.15 dB, the flex state by 0.01 or the knee by 0.05 dB (through setLiveInput).
    // Message thread.
    void setLive (const CompressorLive&);

    // The meter's shown values (dB; reductions 0 or negative), as setLive takes them.
    float liveGainReductionDb = 0.0f;
    float heldGainReductionDb = 0.0f;
    GainReductionHold paintHold;
    std::atomic<float> gaugeGainReductionDb { 0.0f };
    std::atomic<float> gaugeHeldGainReductionDb { 0.0f };
    GainReductionHold gaugeHold;
    std::atomic<bool> gaugeChanged { false };
    std::atomic<float> gaugeRangeDb { 24.0f };
    // Gauge thread: the values one gauge frame draws, taken by its change test.
    struct GaugeValues
    {
        float liveDb = 0.0f, heldDb = 0.0f, rangeDb = 24.0f;
    } gaugeFrame;
    float inputLevelDb = -100.0f;
    float flexState = 0.0f;
    float effectiveKneeDb = 0.0f; // 0..60; 0 or less: the graph uses the KNEE parameter

    // The live input as the editor's meter pass feeds it (the detector level, the flex-flow
    // state, the knee in effect), and the repaint that shows it: one rectangle around where the
    // live point was drawn since the last such repaint and where it goes now while only the point
    // moves, the whole graph when the flex-flow curve or the knee changes the still part. Returns
    // the area asked for (panel coordinates).
    juce::RectangleList<int> setLiveInput (float levelDb, float flex, float kneeDb);
    // The pixels the live point's line and dot can touch now (panel coordinates, within the
    // graph's clip); empty when no point is drawn. Reads the curve values of the last paint.
    juce::RectangleList<int> livePointArea() const;

    // View state of the transfer graph (not stored with the plug-in state).
    float zoomX = 1.0f, zoomY = 1.0f; // 0.5..8
    float offsetX = 0.0f, offsetY = 0.0f; // dB
    float lastThresholdDb = 0.0f, lastKneeDb = 0.0f, lastMakeupDb = 0.0f;
    float effectiveRatio = 1.0f;
    int stillGraphBuilds = 0; // times the still part of the graph was drawn
    // The graph drawn anew with nothing kept: the picture the kept image and the live drawing make.
    void paintGraphWhole (juce::Graphics& g) { paintGraphStill (g); paintGraphLive (g); }
    // The ratio of the dashed flex-flow curve while it is drawn (FLEX on and the state's ratio
    // more than 0.05 from RATIO); nothing otherwise.
    std::optional<float> flexCurveRatio() const noexcept;
    juce::Rectangle<float> getZoomRect() const noexcept { return zoomRect; }

    // The axes of the graph as the current knobs and view give them (dB).
    struct Axes
    {
        float xlo, xhi, ylo, yhi;
    };
    Axes getAxes() const noexcept;
    // Pixel of an input value on the x axis and of an output value on the y axis.
    float inputToX (float v) const noexcept;
    float outputToY (float v) const noexcept;
    // The live point as the graph draws it: its centre, or nothing when it is not drawn.
    std::optional<juce::Point<float>> getLivePoint() const;

    // Where the graph's four captions go, each box as wide as its text: the axis captions in the
    // corners they name (IN beside the RESET button, which owns the bottom-right corner), the zoom
    // factor under OUT, and the threshold's value beside its line, moved clear of the others.
    struct GraphCaptions
    {
        juce::String zoomText, thresholdText;
        juce::Rectangle<float> out, in, zoom, threshold;
    };
    GraphCaptions getGraphCaptions() const;
    // Only the axis captions' boxes, placed as getGraphCaptions places them (what each frame's
    // live layer draws; the other two need their texts formatted and measured).
    void placeAxisCaptions (GraphCaptions&) const;

    juce::Rectangle<float> graphRect, grMeterRect;

    // Controls, public for the editor's and the tests' reach.
    juce::Slider thresholdKnob, ratioKnob, attackKnob, releaseKnob, makeupKnob, rangeKnob, detectKnob, charaKnob, develKnob;
    juce::Slider mixKnob, flexKnob;
    juce::Label thresholdCaption, ratioCaption, attackCaption, releaseCaption, makeupCaption, rangeCaption, detectCaption,
        charaCaption, develCaption, mixCaption, flexCaption;
    juce::Slider kneeHolder;
    juce::ComboBox modeCombo, lrCombo;
    juce::Label modeCaption, lrCaption, kneeCaption;
    juce::TextButton modeButton, lrButton, kneeButton, hqButton { "HQ" }, soloButton { "SOLO" }, bandButton { "BAND" },
        keyButton { "KEY" }, bandSlopeButton, keySlopeButton, resetButton { "RESET" };
    juce::ToggleButton bypassToggle { "BYPASS" };
    juce::Slider bandRange, keyRange;
    FixedHyphenValueLabel bandReadout, keyReadout;
    juce::Slider bandLowHolder, bandHighHolder, keyLowHolder, keyHighHolder;

    InputTrimStrip trimStrip;
    PanelBarGauge barGauge;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // One edge pair (BAND or KEY): the range slider, its readout, the two holders, their
    // parameters and the gestures a drag of the range has opened.
    struct EdgePair
    {
        juce::Slider& range;
        FixedHyphenValueLabel& readout;
        juce::Slider& low;
        juce::Slider& high;
        juce::RangedAudioParameter* lowParameter = nullptr;
        juce::RangedAudioParameter* highParameter = nullptr;
        bool updating = false;
        bool dragging = false;
        bool lowGesture = false, highGesture = false;
    };

    std::array<sorbel::KnobRow, 11> knobTable();
    std::vector<sorbel::ComboRow> comboTable();
    std::array<sorbel::CaptionRow, 3> captionTable();
    std::vector<sorbel::ButtonRow> buttonTable();
    std::vector<sorbel::EdgeRangeRow> edgeTable();
    std::vector<sorbel::ButtonRow> edgeButtonTable();
    void setUpGauges();
    void rangeMoved (EdgePair&);
    void syncReadout (EdgePair&);
    void readoutEdited (EdgePair&);
    void endRangeGestures (EdgePair&);
    void setHolderAsGesture (juce::Slider& holder, juce::RangedAudioParameter*, double value);
    static void setReadoutText (EdgePair&);
    void paintGraph (juce::Graphics&);
    void paintGraphStill (juce::Graphics&); // everything but the live point and the captions over it
    void paintGraphLive (juce::Graphics&);
    juce::Image stillGraph;
    juce::uint64 stillGraphKey = 0;
    // Where paints have drawn the live point since setLiveInput last asked for a repaint.
    juce::RectangleList<int> drawnLivePoint;
    // The curve values the live point reads (threshold, knee, makeup and ratio in effect), as
    // each paint sets them from the knobs and the flex-flow state.
    void takeCurveValues();
    juce::Path buildCurvePath (float ratio) const;
    float graphKnee() const noexcept;

    juce::RangedAudioParameter* bandSlopeParameter = nullptr;
    juce::RangedAudioParameter* keySlopeParameter = nullptr;
    juce::RangedAudioParameter* kneeParameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> bandSlopeAttachment, keySlopeAttachment;

    EdgePair band { bandRange, bandReadout, bandLowHolder, bandHighHolder };
    EdgePair key { keyRange, keyReadout, keyLowHolder, keyHighHolder };

    // Graph mouse state.
    bool dragging = false, panning = false, rectActive = false, rectMoved = false;
    juce::Point<float> pressPoint, dragPressPoint;
    juce::Rectangle<float> zoomRect;
    float startZoomX = 1.0f, startZoomY = 1.0f, startOffsetX = 0.0f, startOffsetY = 0.0f;
    float anchorFx = 0.5f, anchorFy = 0.5f, anchorX = 0.0f, anchorY = 0.0f;

    sorbel::PanelBindings bindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorPanel)
};
} // namespace sorbel
