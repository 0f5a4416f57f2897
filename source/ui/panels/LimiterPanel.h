#pragma once

#include "ui/style/BypassButton.h"
#include "ui/style/GainReductionHold.h"
#include "ui/style/PanelBarGauge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// The limiter's panel (with the monitoring controls) as the editor sees it: its history modes,
// bypass solo, the readouts and loudness history the meter pass writes, and the graph rectangle
// and divider height of the editor's joining line. Message thread.
class LimiterPanel : public juce::Component
{
public:
    explicit LimiterPanel (juce::AudioProcessorValueTreeState&);
    ~LimiterPanel() override;

    void registerTips();

    // 0..2; the allowed modes may force another (updateHistoryModeButtons).
    void setHistoryMode (int mode);
    int getHistoryMode() const noexcept { return historyMode; }
    void setLoudnessHistoryAvailable (bool available);
    void updateHistoryModeButtons();
    void resetHistoryZoom();

    std::function<void (int mode)> onHistoryModeChanged;
    std::function<void()> onBypassSolo;
    std::function<bool()> isBusyApplyingState;

    juce::Rectangle<float> historyGraphArea { 8.0f, 40.0f, 500.0f, 110.0f }; // panel coordinates
    int dividerHeight = 30;                                                   // panel coordinates

    // Written by the meter pass (dB and LUFS; -100 for none).
    float grBarLive = 0.0f, grBarHeld = 0.0f;
    bool grBarChanged = false;
    GainReductionHold grBarHold;
    float grReadoutLive = 0.0f, grReadoutHeld = 0.0f;
    GainReductionHold grReadoutHold;
    float outputLevelL = -100.0f, outputLevelR = -100.0f;
    float targetLufs = -100.0f;
    float maxMomentary = -100.0f, maxShortTerm = -100.0f, plr = 0.0f;
    bool unityOn = false;
    float unityGainDb = 0.0f;
    int loudnessHistoryCount = 0;
    std::array<float, 600> loudnessHistory {};
    float loudnessHistoryStepSeconds = 0.0f, liveShortTerm = -100.0f, integratedLufs = -100.0f;
    bool hasLoudnessHistory = false;
    float inputGainFlashSeconds = 1.0e9f;

    float historyFloorDb = -24.0f;
    float historyTimeZoom = 1.0f;
    float historyScroll = 0.0f;

    BypassButton bypassButton;
    PanelBarGauge gauge;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& state;
    int historyMode = 0;
    int userHistoryMode = 0;
    bool loudnessHistoryAvailable = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterPanel)
};
