#pragma once

#include "ui/style/InputTrimStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// The de-esser module's panel as the editor sees it: band listen, the two units' gain reductions
// and band displays that the meter pass writes, its trim strip. Message thread.
class DeEsserPanel : public juce::Component
{
public:
    explicit DeEsserPanel (juce::AudioProcessorValueTreeState&);
    ~DeEsserPanel() override;

    void registerTips();

    // Band -1..1 when listening begins, -1 when it ends.
    std::function<void (int band)> onBandListen;

    void beginBandListen (int band);
    void endBandListen();
    bool isListenArmed() const noexcept { return listenArmed; }

    // Stores both units' gain reductions (dB), ignoring moves below 0.05 dB.
    void setGainReduction (float unit1Db, float unit2Db);
    float getGainReduction (int unit) const noexcept { return gainReduction[static_cast<size_t> (unit & 1)]; }

    // Per unit: the band display's bands (frequency in Hz, activity 0..1).
    struct UnitBands
    {
        int count = 0;
        std::array<std::pair<float, float>, 7> bands {};
    };
    std::array<UnitBands, 2> unitBands;

    // The band display's view (what its double click restores).
    float viewLowHz = 20.0f, viewHighHz = 40000.0f, viewThird = 0.0f, viewRangeDb = 18.0f;

    InputTrimStrip trimStrip;
    juce::TextButton listenButton { "LISTEN" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& state;
    bool listenArmed = false;
    std::array<float, 2> gainReduction {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeEsserPanel)
};
