#pragma once

#include "processor/ParameterIds.h"
#include "ui/raster/DisplayRaster.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/TipProvider.h"
#include "ui/style/GainReductionHold.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/raster/OffThreadGraphics.h"
#include "ui/frames/VBlankDriver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The de-esser module's panel: two units (D1 on "de_", D2 on "de2_"), each with six knobs, a
// filter-mode menu, phase, weight with its LR/MS domain, channel link and HQ; SOLO, the input
// trim and, between the units' rows, the band display: each unit's shape at its frequency and
// bandwidth, as deep as its current gain reduction, on a zoomable log-frequency axis.
// Message thread.
namespace sorbel
{
class DeEsserPanel : public juce::Component, public sorbel::tips::TipProvider
{
public:

    explicit DeEsserPanel (juce::AudioProcessorValueTreeState&);
    ~DeEsserPanel() override;

    void registerTips();
    juce::String getTipKeyAt (juce::Point<float> p) const override;

    // Band -1..1 when listening begins, -1 when it ends.
    std::function<void (int band)> onBandListen;

    void beginBandListen (int unit);
    void endBandListen();
    bool isListenArmed() const noexcept { return listenArmed; }

    // Both units' gain reductions in dB (0 at rest, negative while reducing); moves below 0.05 dB
    // of the stored values store nothing. Returns the areas it asked to have repainted (panel
    // coordinates; none when nothing moved).
    juce::RectangleList<int> setGainReduction (float d1Db, float d2Db);

    // Per unit: the bands the audio side publishes (frequency in Hz, activity 0..1 of 24 dB).
    // SP ADAPT draws its shape from them.
    struct UnitBands
    {
        int count = 0;
        std::array<std::pair<float, float>, 7> bands {};
    };
    std::array<UnitBands, 2> unitBands;

    // What the panel shows of the running units, as the editor's meter pass hands it over: both
    // gain reductions (as setGainReduction takes them) and per unit the bands to show (the first
    // `count` entries replace the shown ones), or nothing to keep the last ones (a publication
    // the pass could not read whole). Message thread.
    struct DeEsserLive
    {
        float gainReduction1Db = 0.0f, gainReduction2Db = 0.0f;
        std::array<std::optional<UnitBands>, 2> bands;
    };
    void setLive (const DeEsserLive&);

    // The band display's view and its limits.
    static constexpr float fullMinHz = 20.0f, fullMaxHz = 40000.0f, defaultHiDb = 18.0f, maxDepthDb = 96.0f;
    float viewMinHz = fullMinHz, viewMaxHz = fullMaxHz, viewLoDb = 0.0f, viewHiDb = defaultHiDb;
    void resetView();

    // The plot inside the display: the display less its readout row.
    juce::Rectangle<float> getDisplayArea() const noexcept { return displayArea; }
    juce::Rectangle<float> getPlotArea() const noexcept;
    float xOfFrequency (float hz) const noexcept;
    float yOfDepth (float db) const noexcept;

    int stillDisplayBuilds = 0; // times the display's still part was drawn
    // The display drawn anew with nothing kept: the picture the kept image and the live drawing make.
    void paintDisplayWhole (juce::Graphics& g) { paintDisplayStill (g, displayArea); paintDisplayLive (g, displayArea); }

    // The shape a unit draws now (panel coordinates), empty when it draws none; for tests and
    // for paint.
    juce::Path makeBandCurve (int unit, bool& filled, float& strength) const;

    // Handlers behind the controls (public so tests can drive them).
    void showModeMenu (int unit);
    void applyModeMenuResult (int unit, int result);
    void cyclePhase (int unit);
    void toggleWeightMode (int unit);
    void refreshWeightLabel (int unit);
    void updatePhaseCaption (int unit);
    void timerCallback();

    static juce::String maxGrText (double value);
    static double maxGrValue (const juce::String& text);
    static float maxGrLimitDb (float value) noexcept;
    // The display's grid labels: a frequency in Hz ("500", "2k") and a depth in dB drawn as
    // "-6" (whole dB) or "-1.5" (tenths). Each comes from a small cache of the labels made last
    // on this thread, so that a frame repainting the grid makes no new strings.
    static juce::String frequencyGridLabel (float hz);
    static juce::String depthGridLabel (float db, bool tenths);

    // Controls, per unit (index 0 D1, 1 D2).
    juce::AudioProcessorValueTreeState& parameters;
    // What the timer and the display read every tick, per unit, found once.
    struct UnitValues
    {
        sorbel::RawParameter enabled, hq, weightMode, phase;
    };
    std::array<UnitValues, 2> unitValues { { { { parameters, sorbel::pid::deEn, 1.0f }, { parameters, sorbel::pid::deHq },
                                               { parameters, sorbel::pid::deWmode }, { parameters, sorbel::pid::dePhase, 1.0f } },
                                             { { parameters, sorbel::pid::de2En, 1.0f }, { parameters, sorbel::pid::de2Hq },
                                               { parameters, sorbel::pid::de2Wmode }, { parameters, sorbel::pid::de2Phase, 1.0f } } } };
    sorbel::RawParameter listenValue { parameters, sorbel::pid::deListen };
    std::array<juce::Slider, 2> freqKnob, threshKnob, ratioKnob, bwKnob, maxGrKnob, speedKnob;
    std::array<juce::Label, 2> freqLabel, threshLabel, ratioLabel, bwLabel, maxGrLabel, speedLabel;
    juce::ToggleButton bypassToggle { "BYPASS" };
    std::array<juce::ComboBox, 2> modeBox;
    std::array<juce::TextButton, 2> modeButton;
    std::array<juce::Label, 2> modeLabel;
    std::array<juce::TextButton, 2> phaseButton;
    std::array<juce::Slider, 2> weightKnob;
    std::array<juce::TextButton, 2> linkButton;
    std::array<juce::TextButton, 2> weightModeButton;
    std::array<std::function<void()>, 2> weightLabelRefresh;
    std::array<juce::TextButton, 2> hqButton;
    std::array<bool, 2> hqBlocked {};
    juce::TextButton soloButton { "SOLO" };
    juce::TextButton resetButton { "RESET" };
    InputTrimStrip trimStrip;
    // The parameter attachments of every control above.
    sorbel::PanelBindings bindings { parameters };

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // Where the unit headers sit (click and tip areas).
    std::array<juce::Rectangle<int>, 2> headerArea;
    juce::Rectangle<float> zoomRect;
    bool zoomActive = false;

private:
    std::array<sorbel::KnobRow, 6> knobTable (int unit);
    std::vector<sorbel::ComboRow> comboTable (int unit);
    std::vector<sorbel::ButtonRow> buttonTable (int unit);
    std::vector<sorbel::ButtonRow> buttonTable();
    static const sorbel::pid::DeEsserUnitIds& unitIds (int unit) noexcept { return sorbel::pid::deEsserUnits[unitIndex (unit)]; }
    float raw (const juce::String& id, float fallback) const;
    bool unitEnabled (int unit) const { return unitValues[unitIndex (unit)].enabled.get() > 0.5f; }
    // The slot of unitValues (and of pid::deEsserUnits) that unit names.
    static size_t unitIndex (int unit) noexcept { return unit == 0 ? 0 : 1; }
    void layoutUnit (int unit, juce::Rectangle<int> header, juce::Rectangle<int> knobs);
    void paintDisplay (juce::Graphics&, juce::Rectangle<float> r);
    void paintDisplayStill (juce::Graphics&, juce::Rectangle<float> r); // all but the shapes and the readouts
    // The shapes and readouts; `keep` draws the shapes kept from earlier paints where they stay
    // and lays the readouts out through readoutLines.
    void paintDisplayLive (juce::Graphics&, juce::Rectangle<float> r, bool keep = false);
    float displayBaseline (juce::Rectangle<float> r) const noexcept;
    // A unit's readout as the display draws it.
    struct Readout
    {
        bool shown = false;
        juce::Font font;
        juce::Colour colour;
        juce::String label;
        float value = 0.0f;
        juce::Rectangle<float> labelBox, numberBox;
    };
    Readout readoutLayout (int unit) const;
    juce::Image stillDisplay;
    sorbel::raster::Key stillDisplayKey;
    // A unit's shape as paint fills it (the area under the curve and the curve's stroke), kept
    // while what it is made from stays: a unit at rest strokes nothing anew.
    struct BandShape
    {
        sorbel::raster::Key key;
        bool valid = false, filled = false, empty = true;
        float strength = 0.0f;
        juce::Path area, stroke;
    };
    std::array<BandShape, 2> bandShapes;
    // The readouts' widths of "0" and of each unit's label, measured once per font.
    struct ReadoutMetrics
    {
        juce::Font font;
        float zero = 0.0f;
        std::array<float, 2> label {};
        bool valid = false;
    };
    mutable ReadoutMetrics readoutMetrics;
    // The readouts' text layouts, kept here rather than looked up in JUCE's shared cache.
    sorbel::TextLineCache readoutLines;
    // Draws a unit's shape; `keep` takes it from (and keeps it in) bandShapes.
    void paintBandCurve (juce::Graphics&, int unit, bool keep = false);

    bool listenArmed = false;
    int listenBand = -1;
    std::array<float, 2> heldGr {}, rawGr {};
    std::array<GainReductionHold, 2> grHold;
    juce::Rectangle<float> displayArea;

    bool zoomArmed = false;
    juce::Point<float> zoomStart;
    bool dragActive = false, dragPan = false;
    juce::Point<float> dragStart;
    float dragStartMinHz = 0.0f, dragStartMaxHz = 0.0f, dragStartLoDb = 0.0f, dragStartHiDb = 0.0f;
    float anchorLogHz = 0.0f, anchorFracX = 0.5f, anchorDb = 0.0f, anchorFracY = 0.5f;

    VBlankDriver frameGate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeEsserPanel)
};
} // namespace sorbel
