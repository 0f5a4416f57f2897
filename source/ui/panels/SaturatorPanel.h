#pragma once

#include "processor/ParameterIds.h"
#include "ui/style/TipProvider.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/SaturatorDisplays.h"
#include "ui/style/FixedHyphenValueLabel.h"
#include "ui/style/GainReductionHold.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/PanelBarGauge.h"
#include "ui/frames/VBlankDriver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>
#include <atomic>
#include <functional>
#include <memory>

// The saturator's needle and its peak hold, stepped once per frame: the needle jumps up to a
// higher target and falls by a tenth of the distance per step; the peak takes a needle that rises
// more than 0.002 above it, holds 45 steps, then decays by 3 % a step but never below the needle.
namespace sorbel
{
struct SaturatorNeedle
{
    static constexpr int holdSteps = 45;

    float needle = 0.0f, peak = 0.0f;
    int holdLeft = 0;

    void step (float target) noexcept;
};

// The saturator module's panel: fifteen models, drive and shaping knobs, the saturated band and
// the output filter of the added harmonics, dry/wet and make-up, the transfer curve, the model
// display and the meter strip. Every control is bound to its parameter through an attachment;
// choice parameters and the band edges are carried by holder controls that the visible buttons
// and range sliders drive. The editor pushes the saturator's meter words in twice: on its tick
// (setLiveReadings, message thread, for the animated displays) and on each gauge frame
// (setMeterReadings, "SORBEL gauges" thread, for the strip the gauge service draws).
// Message thread, apart from setMeterReadings and the strip's gauge callbacks.
class SaturatorPanel : public juce::Component, public sorbel::tips::TipProvider
{
public:
    using Clock = std::function<double()>; // ms; tests inject their own

    // The model ids (combo ids, "sat_mode" + 1) in the order of the model menu and of the steps
    // a click on the model display takes.
    static constexpr std::array<int, 15> modelStepOrder { 1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };

    explicit SaturatorPanel (juce::AudioProcessorValueTreeState&, Clock clock = {});
    ~SaturatorPanel() override;

    void registerTips();
    // The tip key of the painted areas under a point (panel coordinates); empty elsewhere.
    juce::String getTipKeyAt (juce::Point<float> p) const override;

    // Set by the editor: the EMPHAS drag (the analyser shows the tilt while it lasts), and the
    // solo listen (the processor then plays only what the saturator adds).
    std::function<void (bool dragging)> onEmphasisDrag;
    std::function<void (bool on)> onSoloListen;

    // With SOLO on and nothing armed: arms, tells onSoloListen, and shows DRY/WET at WET without
    // writing "sat_outgain". endSoloListen undoes it when armed.
    void beginSoloListen();
    void endSoloListen();
    bool isListenArmed() const noexcept { return armed; }

    // The saturator's readings (harmonics 0..1, level 0..1 RMS, peak change dB, clip 0..1) while
    // it runs; active false gives zeros. Gauge thread, once per gauge frame.
    void setMeterReadings (bool active, float harmonics, float level, float peakChangeDb, float clip);
    // The same readings on the editor's tick, for the displays. Message thread.
    void setLiveReadings (bool active, float harmonics, float level, float peakChangeDb, float clip);

    // Menus: built as data, shown at their buttons, results applied as a click would.
    juce::PopupMenu buildModelMenu() const;
    juce::PopupMenu buildSlopeMenu (const char* parameterId) const;
    void showModelMenu();
    void showSlopeMenu (const char* parameterId, juce::TextButton& button);
    void applyModelMenuResult (int result);
    void applySlopeMenuResult (const char* parameterId, int result);

    void syncBandReadout();
    void syncPostReadout();
    // Each slope plate's parameter value and caption when last synced: a frame that finds both
    // as they were builds and compares no text.
    struct SlopeShown
    {
        const juce::RangedAudioParameter* parameter = nullptr;
        float value = -1.0f;
        juce::String caption; // shares the button's text (held, so its storage is never another's)
    };
    void syncSlopeButtonText (juce::RangedAudioParameter* parameter, juce::TextButton& button, SlopeShown& last);
    void syncSlopeCaption (juce::RangedAudioParameter* parameter, juce::TextButton& button, float value);
    // The DRY/WET knob's fill between the lifted dim colour (DRY) and the saturator red (WET).
    void updateMixTint();

    // The frame: ballistics, the clip-model look, the slope captions and the display repaints.
    void timerCallback();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // What the timer animates (message thread).
    struct DisplayState
    {
        float levelFollower = 0.0f, activity = 0.0f, presence = 0.0f, textureClock = 0.0f;
        float changeFollower = 0.0f, heat = 0.0f;
        SaturatorNeedle needle;
        bool clipModeShown = false;
    };
    // What setMeterReadings keeps for the threaded strip (gauge thread only).
    struct GaugeState
    {
        float harmonics = 0.0f, level = 0.0f, peakChangeDb = 0.0f, clip = 0.0f;
        float levelFollower = 0.0f, changeFollower = 0.0f, heldReductionDb = 0.0f;
        SaturatorNeedle needle;
        float signature = 1.0e9f;
        bool clipMode = false, dirty = false;
    };
    struct LiveReadings
    {
        float harmonics = 0.0f, level = 0.0f, peakChangeDb = 0.0f, clip = 0.0f, heldReductionDb = 0.0f;
    };

    const DisplayState& getDisplayState() const noexcept { return display; }
    const GaugeState& getGaugeState() const noexcept { return gauge; }
    const LiveReadings& getLiveReadings() const noexcept { return live; }
    int getHoverHalf() const noexcept { return hoverHalf; }
    juce::Rectangle<float> getCurveRect() const noexcept { return curveRect; }
    juce::Rectangle<float> getModelRect() const noexcept { return modelRect; }
    juce::Rectangle<float> getGaugeRect() const noexcept { return gaugeRect; }
    // The curve settings the knobs show, for the model of the given combo box id.
    sorbel::saturatorDisplay::CurveSettings currentCurveSettings (int modelId) const;
    // A combo box's selected id as ComboBox::getSelectedId gives it (which walks the box's menu
    // for the item each time): looked up again only when the box's id or text moved since.
    struct KeptSelection
    {
        juce::var id;
        juce::String text;
        int selected = 0;
        bool valid = false;
    };
    static int selectedIdOf (juce::ComboBox&, KeptSelection&);
    // The "OS:" caption for an oversampling combo id at a sample rate.
    static juce::String oversamplingCaption (int comboId, double sampleRate);

    // Knobs and their captions.
    juce::Slider driveKnob, addKnob, softnessKnob, emphasKnob, punchKnob, sagKnob, dryWetKnob, makeupKnob, evenOddKnob;
    juce::Label driveLabel, addLabel, softnessLabel, emphasLabel, punchLabel, sagLabel, dryWetLabel, makeupLabel, evenOddLabel;

    // The saturated band and the output filter: range sliders over never-shown edge holders.
    juce::Slider bandRange, postRange;
    juce::Slider bandLowHolder, bandHighHolder, postLowHolder, postHighHolder;
    FixedHyphenValueLabel bandReadout, postReadout;
    juce::TextButton bandButton { "BAND" }, postButton { "POST" };
    juce::TextButton bandSlopeButton { "12dB" }, postSlopeButton { "12dB" };

    juce::Label modeLabel;
    juce::ComboBox modelCombo, oversamplingCombo;
    juce::TextButton modelButton { "Tape" }, hqButton { "HQ" }, soloButton { "SOLO" };
    juce::ToggleButton bypassToggle { "BYPASS" };

    InputTrimStrip trimStrip;
    PanelBarGauge meterGauge;

private:
    std::array<sorbel::KnobRow, 9> knobTable();
    std::vector<sorbel::ComboRow> comboTable();
    std::vector<sorbel::EdgeRangeRow> edgeTable();
    std::vector<sorbel::ButtonRow> filterButtonTable();
    std::vector<sorbel::ButtonRow> buttonTable();
    void setUpMeterGauge();
    void syncRow (juce::Slider& range, FixedHyphenValueLabel& readout, juce::Slider& low, juce::Slider& high, bool& guard);
    void readoutEdited (FixedHyphenValueLabel& readout, juce::Slider& range, juce::Slider& low, juce::Slider& high,
                        const char* lowId, const char* highId, bool& guard);
    void applyClipLook (bool clip);
    void stepDisplay();
    int hoverHalfAt (juce::Point<float>) const;
    bool isGaugeThreaded() const;
    void repaintIfMoved();

    juce::AudioProcessorValueTreeState& state;
    // The slope plates' parameters, found once: the timer follows them every tick.
    juce::RangedAudioParameter* const bandSlopeParameter = state.getParameter (sorbel::pid::satSlope);
    juce::RangedAudioParameter* const postSlopeParameter = state.getParameter (sorbel::pid::satPostSlope);
    Clock clock;
    std::atomic<float>* modeValue = nullptr; // "sat_mode", read on both threads

    sorbel::PanelBindings bindings { state };

    juce::Rectangle<float> curveRect, modelRect, gaugeRect;
    bool bandUpdating = false, postUpdating = false;

    LiveReadings live;
    GainReductionHold liveReductionHold;
    DisplayState display;
    GaugeState gauge;
    GainReductionHold gaugeReductionHold;

    sorbel::saturatorDisplay::CurveDisplayRaster curveRaster;
    sorbel::saturatorDisplay::ModelDisplayRaster modelRaster;

    int hoverHalf = 0;
    bool pressed = false;
    bool armed = false;

    SlopeShown bandSlopeShown, postSlopeShown;

    // What the curve and model displays last drew, so a frame that moves nothing repaints nothing.
    juce::int64 curveSignature = -1, modelSignature = -1, stripSignature = -1;
    KeptSelection modelSelection, oversamplingSelection;
    // The curve display's caption, its text and font made for this oversampling and rate.
    sorbel::saturatorDisplay::CurveDisplayRaster::Caption curveCaption;
    int captionOversamplingId = -1; // no box's id: the first paint makes the caption
    double captionRate = 0.0;

    VBlankDriver vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturatorPanel)
};
} // namespace sorbel
