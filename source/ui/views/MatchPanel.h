#pragma once

#include "ui/style/TipProvider.h"
#include "ui/frames/VBlankDriver.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The loudness panel: integrated loudness against a target, loudness range and the difference to
// the target, true peak, the chain's total gain reduction and the reported latency. It measures
// nothing: the editor's meter pass writes the readout fields every tick, and the panel acts on the
// processor only through the callbacks the editor sets. Message thread.
namespace sorbel
{
class MatchPanel : public juce::Component, public sorbel::tips::TipProvider
{
public:
    explicit MatchPanel (juce::AudioProcessorValueTreeState&);
    ~MatchPanel() override;

    struct Target
    {
        const char* name;
        const char* description;
        float lufs; // index 0 ("OFF") has none
    };
    static constexpr int numTargets = 5;
    static const Target targets[numTargets];

    void registerTips();
    juce::String getTipKeyAt (juce::Point<float> point) const override;
    void applySettings (int truePeakMode, int gainReductionMode, int targetIndex, int measurementMode);
    void setLoudnessDisplayOn (bool on);
    bool isLoudnessDisplayOn() const noexcept { return loudnessDisplayOn; }

    // Restarts the loudness measurement.
    std::function<void()> onResetMeasurement;
    // Moves the limiter's input trim by the delta (dB) and returns the change it could make: the
    // trim stops at its range, and only what was applied may count as pending.
    std::function<float (float deltaDb)> onApplyTarget;
    std::function<void()> onSettingsChanged;
    std::function<void (bool on)> onLoudnessDisplayChanged;

    // Written by the meter pass.
    int latencySamples = 0;
    double sampleRate = 44100.0;
    float truePeakDb = -100.0f, truePeakMaxDb = -100.0f;
    float totalGrDb = 0.0f, totalGrMaxDb = 0.0f;
    float integratedLufs = -100.0f;
    float loudnessRangeLu = 0.0f;

    // Settings (read and stored by the editor).
    int measurementMode = 0;    // 0 PAUSE ON STOP, 1 FREE RUN, 2 RESET ON PLAY
    int targetIndex = 2;        // into targets
    int truePeakMode = 0;       // 0 MAX, 1 HOLD
    int gainReductionMode = 0;  // 0 MAX, 1 LIVE

    float pendingAppliedDb = 0.0f; // corrections applied and not yet in the measurement
    bool offTarget = false;
    float overPhase = 0.0f;

    juce::TextButton ldnsButton, targetButton, truePeakModeButton, grModeButton, applyButton;
    juce::Rectangle<float> truePeakArea, totalGrArea, latencyArea, loudnessArea;

    // The texts and colours the panel draws (tests read them).
    juce::String targetDeltaText() const;
    juce::Colour targetDeltaColour() const;
    float shownTruePeak() const noexcept { return truePeakMode == 0 ? truePeakMaxDb : truePeakDb; }
    float shownTotalGr() const noexcept { return gainReductionMode == 0 ? totalGrMaxDb : totalGrDb; }
    juce::String integratedText() const;
    juce::String truePeakText() const;
    juce::String totalGrText() const;
    juce::String latencyMsText() const;
    juce::String latencyDetailText() const;
    static juce::String noValueText(); // "–∞"

    // Clicks and menu choices, as the buttons and the menu run them.
    void clickApplyTarget();
    void chooseMenuItem (int id);

    // One paced frame (the timer's work).
    void paceFrame();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void timerCallback();
    void showTargetMenu();
    void paintReadoutTile (juce::Graphics&, juce::Rectangle<float> area, const juce::String& caption, const juce::String& value,
                           juce::Colour valueColour, bool truePeakTile);
    static void setTextIfChanged (juce::Button&, const juce::String&);

    // What was last painted: one field per readout, so that no two can cancel out.
    struct ReadoutKey
    {
        bool displayOn = false, offTarget = false;
        int rangeTenths = 0, grTenths = 0, latency = 0, truePeakTenths = 0;
        juce::String text;
        bool operator== (const ReadoutKey& o) const
        {
            return displayOn == o.displayOn && offTarget == o.offTarget && rangeTenths == o.rangeTenths && grTenths == o.grTenths
                   && latency == o.latency && truePeakTenths == o.truePeakTenths && text == o.text;
        }
    };
    ReadoutKey readoutKey;
    bool readoutKeyValid = false;

    // The key's loudness text with the tenths it was built from: a reading that creeps within a
    // tenth builds no text (see paceFrame).
    struct LoudnessText
    {
        bool valid = false;
        int target = -1;
        bool noValue = false, rising = false;
        long long readingTenths = 0, deltaTenths = 0;
        juce::String text;

        bool operator== (const LoudnessText& o) const noexcept
        {
            return valid && o.valid && target == o.target && noValue == o.noValue && rising == o.rising
                   && readingTenths == o.readingTenths && deltaTenths == o.deltaTenths;
        }
    };
    LoudnessText loudnessText;

    bool loudnessDisplayOn = true;
    VBlankDriver vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchPanel)
};
} // namespace sorbel
