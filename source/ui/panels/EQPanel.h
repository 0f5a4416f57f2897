#pragma once

#include "ui/style/InputTrimStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The EQ module's panel as the editor sees it: band listen while dragging, its input-trim strip,
// and the two double-click memories it shares with the analyser. Message thread.
class EQPanel : public juce::Component
{
public:
    explicit EQPanel (juce::AudioProcessorValueTreeState&);
    ~EQPanel() override;

    void registerTips();

    // Called with the band when band listening begins and with -1 when it ends.
    std::function<void (int band)> onBandListen;

    // The processor's EQ double-click memories (gain before a node was switched off), shared with
    // the analyser; set by the editor, not owned.
    float* gainMemory = nullptr;
    float* gainMemoryEnabled = nullptr;

    // Arms the listen of a band when the auto-listen toggle is on and the band is enabled.
    void beginBandListen (int band);
    void endBandListen();
    bool isListenArmed() const noexcept { return listenArmed; }

    InputTrimStrip trimStrip;
    juce::TextButton soloButton { "SOLO" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& state;
    bool listenArmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanel)
};
