#pragma once

#include "processor/ParameterIds.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"
#include "ui/frames/FrameClock.h"
#include "ui/style/InputTrimStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The EQ module's panel: five band strips, the low- and high-cut rows, a header with the filter
// model, the output scale, HQ and SOLO, and the unit's input-trim strip. Every control is bound to
// a parameter through an attachment; choice parameters are carried by zero-size combo boxes that
// caption buttons drive, so every write still passes through JUCE's attachments. The response
// curve is the analyser's: this panel draws only its background and the knob-row names.
// Message thread only.
namespace sorbel
{
class EQPanel : public juce::Component
{
public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // A rotary that lands on multiples of `step` while dragged without Shift (typed values stay
    // as typed) and hands its double click to the panel when asked to.
    struct StepDragSlider : public juce::Slider
    {
        double step = 0.0;
        std::function<void()> onDoubleClick;

        double snapValue (double value, DragMode) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
    };

    struct CutRow
    {
        juce::TextButton onButton;
        juce::Slider frequency;
        juce::ComboBox slopeCombo;
        juce::TextButton slopeButton;
    };

    struct BandStrip
    {
        juce::Slider frequency;
        juce::Slider q;
        StepDragSlider gain;
        juce::TextButton onButton;
        juce::TextButton typeButton;
        juce::ComboBox typeCombo;
        juce::Slider weight;
        juce::TextButton weightModeButton;
        juce::RangedAudioParameter* weightModeParameter = nullptr;
        std::unique_ptr<juce::ParameterAttachment> weightModeAttachment;
        // Bound by the filter model; the strip's other controls are in the panel's bindings.
        std::unique_ptr<SliderAttachment> gainAttachment, qAttachment;
    };

    explicit EQPanel (juce::AudioProcessorValueTreeState&);
    ~EQPanel() override;

    void registerTips();

    // Called with the band (0..4, -2 low cut, -3 high cut) when a listen begins and with -1 when
    // it ends; the editor passes it on to the processor's listen band.
    std::function<void (int band)> onBandListen;

    // The processor's EQ double-click memories (per band the last gain in dB and the last partial
    // amount in % that a double click set to zero), shared with the analyser; set by the editor,
    // not owned. Null: a double click only zeroes.
    float* rememberedGain = nullptr;
    float* rememberedAmount = nullptr;

    // While SOLO is on and the band is switched on (cut rows -2, -3 always), arms the listen:
    // onBandListen (band) and "eq_listen" on. Nothing while armed.
    void beginBandListen (int band);
    // When armed: onBandListen (-1) and "eq_listen" off.
    void endBandListen();
    bool isListenArmed() const noexcept { return listenArmed; }

    // Applies the model's rules: LINEAR shows HQ on (without writing "eq_hq"), PARTIAL models bind
    // the gain and Q knobs to the partial amount and width. Run by every timer tick.
    void updateModelBinding();
    void updateScaleDisplay();
    // The gain knob's double click: zero the band's gain (or partial amount), or bring the
    // remembered value back.
    void toggleBandAmount (int band, bool partial);
    void updateWeightLabel (int band);

    void showModelMenu();
    void showFilterTypeMenu (int band);
    void showCutSlopeMenu (CutRow&);

    // The menu items a band's type menu offers, in menu order (type combo IDs).
    static juce::Array<int> filterTypeMenuIds (int band);

    // Writes the pass band of the two cut sliders as their proportions, for the look-and-feel.
    static void syncPassBand (juce::Slider& low, juce::Slider& high);

    // The base colour behind the panel in the current skin.
    static juce::Colour baseColour();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isHqForced() const noexcept { return hqForced; }
    bool isPartialMode() const noexcept { return partialMode; }
    int backgroundBuilds() const noexcept { return backgroundBuildCount; }

    // Header.
    juce::ComboBox modelCombo;
    juce::TextButton modelButton;
    juce::Label modeLabel;
    juce::TextButton soloButton { "SOLO" };
    juce::TextButton hqButton { "HQ" };
    juce::TextButton scaleButton;
    juce::ComboBox scaleCombo;

    std::array<CutRow, 2> cuts; // low cut first
    std::array<BandStrip, 5> bands;
    juce::ToggleButton bypassToggle { "BYPASS" };
    InputTrimStrip trimStrip;

private:
    std::vector<sorbel::ControlRow> cutRowTable (int row);
    std::vector<sorbel::ControlRow> bandTable (int band);
    void timerCallback();
    std::vector<sorbel::ComboRow> comboTable();
    std::vector<sorbel::ButtonRow> buttonTable();
    void setUpCutRow (int row);
    void setUpBand (int band);
    void setWeightModeCaption (int band, float value);

    juce::Image background;
    float backgroundScale = 0.0f;
    std::int64_t backgroundKey = -1;
    int backgroundBuildCount = 0;

    juce::AudioProcessorValueTreeState& state;
    // What the timer reads every tick, found once.
    sorbel::RawParameter modelValue { state, sorbel::pid::eqModel }, hqValue { state, sorbel::pid::eqHq },
        listenValue { state, sorbel::pid::eqListen };

    bool listenArmed = false;
    bool partialMode = false;
    int bindingKind = -1;
    bool hqForced = false;

    // The parameter attachments of every control above but the bands' GAIN and Q knobs.
    sorbel::PanelBindings bindings { state };

    // The 83 ms duty (model binding, the listen's safety net) on the editor's shared frame timer;
    // last, so it stops first.
    sorbel::FrameClockHook dutyClock { [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanel)
};
} // namespace sorbel
