#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The UNITY button: A/B at the input's perceived loudness. Only its right 54 px are the face and
// take clicks; to the left of it the gain the match applies is written while it is on. The editor
// sets its tooltip, binds "match_en", stores the match gain and sets the "printArm" property (the
// match also acts in offline renders). Message thread.
namespace sorbel
{
class MatchButton : public juce::Button, private juce::Timer
{
public:
    MatchButton();
    ~MatchButton() override;

    static constexpr int faceWidth = 54;

    std::function<void (const juce::MouseEvent&)> rightClickHandler;
    float matchGainDb = 0.0f;

    // The match gain in dB; repaints only when it moves by more than 0.05 dB.
    void setMatchGain (float db);
    float getMatchGain() const noexcept { return matchGainDb; }

    // "+0.0 dB", "-1.3 dB".
    static juce::String gainText (float db);

    bool isPulsing() const noexcept { return isTimerRunning(); }

    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void timerCallback() override;

    bool lastToggleState = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchButton)
};
} // namespace sorbel
