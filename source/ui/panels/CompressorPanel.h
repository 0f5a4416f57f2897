#pragma once

#include "ui/style/GainReductionHold.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/PanelBarGauge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The compressor module's panel as the editor sees it: listen while dragging, the readout fields
// the meter pass writes, the transfer graph's zoom, its trim strip and bar gauge. Message thread.
class CompressorPanel : public juce::Component
{
public:
    explicit CompressorPanel (juce::AudioProcessorValueTreeState&);
    ~CompressorPanel() override;

    void registerTips();

    // (true, band) when listening begins, (false, 0) when it ends.
    std::function<void (bool on, int value)> onListen;

    void beginListen (int band);
    void endListen();
    bool isListenArmed() const noexcept { return listenArmed; }

    // Written by the editor's meter pass (dB unless named otherwise).
    float grBarLive = 0.0f, grBarHeld = 0.0f;
    bool grBarChanged = false;
    GainReductionHold grBarHold;
    float grReadoutLive = 0.0f, grReadoutHeld = 0.0f;
    GainReductionHold grReadoutHold;
    float levelDb = -100.0f;
    float activity = 0.0f;
    float effectiveKneeDb = 0.0f; // 0..60
    juce::Rectangle<int> readoutAreas[2];
    bool suppressSecondReadoutRepaint = false;

    // The transfer graph's zoom (1 = none) and centre offsets (0 = centred): what its double click
    // restores.
    float graphZoomX = 1.0f, graphZoomY = 1.0f, graphCentreX = 0.0f, graphCentreY = 0.0f;

    InputTrimStrip trimStrip;
    PanelBarGauge barGauge;
    juce::TextButton soloButton { "SOLO" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool listenArmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorPanel)
};
