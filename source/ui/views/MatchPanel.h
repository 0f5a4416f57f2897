#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The loudness panel as the editor sees it: its four settings, the readouts the meter pass
// writes and the callbacks of its buttons. Message thread.
class MatchPanel : public juce::Component
{
public:
    explicit MatchPanel (juce::AudioProcessorValueTreeState&);
    ~MatchPanel() override;

    void registerTips();
    void applySettings (int truePeakMode, int gainReductionMode, int targetChoice, int fourthSetting);
    void setLoudnessDisplayOn (bool on);
    bool isLoudnessDisplayOn() const noexcept { return loudnessDisplayOn; }

    std::function<void()> onResetMeasurement;
    std::function<void (float db)> onApplyGain;
    std::function<void (bool on)> onLoudnessDisplay;
    std::function<void()> onSettingsChanged;

    // Written by the meter pass.
    float truePeakLive = -100.0f, truePeakHeld = -100.0f;
    float totalGainReductionLive = 0.0f, totalGainReductionHeld = 0.0f;
    int latencySamples = 0;
    double sampleRate = 0.0;
    float integratedLufs = -100.0f, loudnessRange = 0.0f;

    // Read by the editor.
    int targetChoice = 0;        // 0..4
    int truePeakMode = 0;
    int gainReductionMode = 0;
    int transportMode = 0;       // 0 PAUSE ON STOP, 1 FREE RUN, 2 RESET ON PLAY

    void paint (juce::Graphics&) override;

private:
    bool loudnessDisplayOn = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchPanel)
};
