#pragma once

#include "ui/style/GainReductionHold.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/PanelBarGauge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The saturator module's panel as the editor sees it: solo listen, the tilt preview, the meter
// readings and readout fields the meter pass writes, its trim strip and meter gauge. Message thread.
class SaturatorPanel : public juce::Component
{
public:
    explicit SaturatorPanel (juce::AudioProcessorValueTreeState&);
    ~SaturatorPanel() override;

    void registerTips();

    std::function<void (bool on)> onListen;
    std::function<void (bool on)> onTiltPreview;

    void beginSoloListen();
    void endSoloListen();
    bool isListenArmed() const noexcept { return listenArmed; }

    // The meter strip's values from the meter pass; the gauge is marked changed only when they move.
    void setMeterReadings (bool active, float drive, float level, float gainChangeDb, float clip);

    // Readout fields written by the editor (dB unless named otherwise).
    float drive = 0.0f, level = -100.0f, gainChangeDb = 0.0f, clipAmount = 0.0f;
    float heldGainChangeDb = 0.0f;
    GainReductionHold gainChangeHold;

    InputTrimStrip trimStrip;
    PanelBarGauge meterGauge;
    juce::TextButton soloButton { "SOLO" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool listenArmed = false;
    bool meterActive = false;
    float meterSignature = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturatorPanel)
};
