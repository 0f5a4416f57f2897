#pragma once

#include "ui/style/BypassButton.h"
#include "ui/views/CorrButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The width stage's panel as the editor sees it: its image-view switch, solo listen, bypass solo,
// the amount ring the meter pass writes, and the divider height of the editor's joining line.
// Message thread.
class WidePanel : public juce::Component
{
public:
    explicit WidePanel (juce::AudioProcessorValueTreeState&);
    ~WidePanel() override;

    void registerTips();

    std::function<void (bool shown)> onImageViewToggle;
    std::function<void (bool on, bool a, bool b)> onSoloListen;
    std::function<void()> onBypassSolo;

    // Arms the listen when SOLO is on; the editor releases it.
    void beginSoloListen (bool a, bool b);
    bool isListenArmed() const noexcept { return listenArmed; }
    void disarmListen() noexcept { listenArmed = false; }

    float amountRing = 0.0f; // 0..1, drawn around the "wide_amt" knob
    int dividerHeight = 30;  // panel coordinates

    CorrButton imageViewButton;
    BypassButton bypassButton;
    juce::TextButton soloButton { "SOLO" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool listenArmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidePanel)
};
