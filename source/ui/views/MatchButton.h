#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The UNITY button: A/B at the input's perceived loudness. The editor sets its tooltip and binds
// "match_en"; the meter pass stores the match gain it shows. Message thread.
class MatchButton : public juce::Button
{
public:
    MatchButton();

    // The match gain in dB; repaints only when it moves by more than 0.05 dB.
    void setMatchGain (float db);
    float getMatchGain() const noexcept { return matchGainDb; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    float matchGainDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchButton)
};
