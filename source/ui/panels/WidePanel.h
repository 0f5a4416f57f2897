#pragma once

#include "processor/ParameterIds.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/TipProvider.h"
#include "ui/style/BypassButton.h"
#include "ui/style/MonoFadeKnob.h"
#include "ui/style/RouteButton.h"
#include "ui/frames/VBlankDriver.h"
#include "ui/style/WideAmountKnob.h"
#include "ui/views/CorrButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// The stereo width stage's panel: the WING band (range, readouts, slope), the WING amount with
// WING-SHARE and the partial-widening mode, SOLO / ROUTE / PARTIAL in the centre, the MONO FADE
// amount with its mode, the MONO band, and a footer with the IMAGE VIEW and MONO SAFE switches.
// Every control is bound to one "wide_" parameter; dragging a listen control while SOLO is on
// plays only what the stage adds (onSoloListen). Message thread.
namespace sorbel
{
class WidePanel : public juce::Component, public sorbel::tips::TipProvider
{
public:

    explicit WidePanel (juce::AudioProcessorValueTreeState&);
    ~WidePanel() override;

    void registerTips();
    juce::String getTipKeyAt (juce::Point<float> p) const override;

    bool veilBusy = false; // set while the powered-off veil snapshots the panel
    std::function<void (bool shown)> onImageViewToggled;
    // (listening, wing, fold): wing plays the side WING-SHARE adds, fold what MONO FADE folds.
    std::function<void (bool listening, bool wing, bool fold)> onSoloListen;
    std::function<void()> onBypassSolo; // shift-click on BYPASS

    // Starts a listen when SOLO is on and none runs; ends one that runs. The editor forwards the
    // image view's handle presses here through beginHandleListen.
    void beginSoloListen (bool wing, bool fold);
    void endSoloListen();
    // A press on one of the image view's band handles: a MONO FADE band handle listens to the
    // fold, every other handle to the wing.
    void beginHandleListen (bool monoFadeHandle) { beginSoloListen (! monoFadeHandle, monoFadeHandle); }
    bool isListenArmed() const noexcept { return soloListening; }

    float amountRing = 0.0f; // 0..1, the stage's activity drawn around the WING knob

    // What the panel shows of the running stage, as the editor's meter pass hands it over: the
    // activity ring (0..1), redrawn when it moves by more than 0.001. Message thread.
    struct WideLive
    {
        float amountRing = 0.0f;
    };
    void setLive (const WideLive&);
    int dividerHeight = 28;  // panel coordinates, read by the editor's joining line

    void updateWingBandState();
    void updateMonoBandState();
    void showSlopeMenu (const juce::String& parameterId);
    void showPartialModeMenu();
    void showMonoFadeModeMenu();
    // What a menu's result does (public so tests can drive the menus' results).
    void applyChoiceResult (juce::RangedAudioParameter*, int index);
    void applySlopeMenuResult (const juce::String& parameterId, int result);

    juce::AudioProcessorValueTreeState& apvts;
    // What the frame reads every tick, found once.
    sorbel::RawParameter amountOnValue { apvts, sorbel::pid::wideAmtEn }, wingBandOnValue { apvts, sorbel::pid::wideBandEn },
        monoOnValue { apvts, sorbel::pid::wideMonoEn }, monoBandOnValue { apvts, sorbel::pid::wideMonoBandEn },
        bypassValue { apvts, sorbel::pid::wideBypass }, poweredValue { apvts, sorbel::pid::widePower, 1.0f },
        wingSlopeValue { apvts, sorbel::pid::wideSlope }, monoSlopeValue { apvts, sorbel::pid::wideMonoSlope };
    const juce::AudioParameterChoice* wingSlopeChoice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (sorbel::pid::wideSlope));
    const juce::AudioParameterChoice* monoSlopeChoice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (sorbel::pid::wideMonoSlope));
    BypassButton bypassButton;
    juce::Rectangle<float> powerSwitchArea;
    juce::TextButton monoSafeButton { "MONO SAFE" };
    juce::Rectangle<int> footerArea;
    WideAmountKnob wingKnob;
    MonoFadeKnob monoFadeKnob;
    juce::TextButton wingShareButton { "WING-SHARE" }, monoFadeButton { "MONO FADE" };
    RouteButton routeButton;
    juce::TextButton partialModeButton, monoFadeModeButton;
    std::unique_ptr<juce::ParameterAttachment> partialModeAttachment, monoFadeModeAttachment;
    juce::RangedAudioParameter* partialModeParam = nullptr;
    juce::RangedAudioParameter* monoFadeModeParam = nullptr;
    juce::Slider partialKnob;
    juce::Slider wingBandRange, monoBandRange;
    juce::Slider wingLoCutSlider, wingHiCutSlider, monoLoCutSlider, monoHiCutSlider;
    juce::TextButton wingSlopeButton, monoSlopeButton;
    juce::TextButton wingBandButton { "BAND" }, monoBandButton { "BAND" };
    int monoFadeModeIndex = 0;
    float dimFactor = 1.0f;
    juce::Rectangle<int> headerArea;
    juce::Label wingLoLabel, wingHiLabel, monoLoLabel, monoHiLabel;
    // The cut each label's text was last formatted from (NaN: none yet), and that text, in the
    // labels' order: a tick formats a frequency only when its cut moves.
    std::array<double, 4> labelCut { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() };
    std::array<juce::String, 4> labelCutText;
    bool bandSyncBusy = false;
    CorrButton imageViewButton;
    juce::TextButton soloButton { "SOLO" };
    // The parameter attachments of every control above.
    sorbel::PanelBindings bindings { apvts };

    void timerCallback();
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    std::array<sorbel::KnobRow, 3> knobTable();
    std::vector<sorbel::ButtonRow> buttonTable();
    std::vector<sorbel::EdgeRangeRow> edgeTable();
    std::vector<sorbel::ButtonRow> bandButtonTable();
    float raw (const char* id, float fallback = 0.0f) const;
    void linkBandRange (juce::Slider& range, juce::Slider& lo, juce::Slider& hi);
    void syncRangeFromCuts (juce::Slider& range, juce::Slider& lo, juce::Slider& hi);
    void syncCutsFromRange (juce::Slider& range, juce::Slider& lo, juce::Slider& hi);
    struct CutReadout
    {
        juce::Label& label;
        juce::Slider& cut;
    };
    std::array<CutReadout, 4> cutReadouts();
    void setupFrequencyLabel (juce::Label&, juce::Slider& cut);
    void updateFrequencyLabels();
    void writeCutInDrag (const char* id, juce::Slider& cut, double value, bool& gestureOpen);
    void endBandDragGestures();

    // The band range being dragged, and which of its cuts have a gesture open.
    struct BandDrag
    {
        juce::Slider* range = nullptr;
        bool loOpen = false, hiOpen = false;
    };
    BandDrag bandDrag;

    bool soloListening = false;
    bool lastBypass = false, lastPower = true;
    VBlankDriver vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidePanel)
};
} // namespace sorbel
