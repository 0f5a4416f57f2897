#pragma once

#include "ui/editor/SupportReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace sorbel
{
// Listens to every mouse event in the editor: counts presses and releases, keeps the last ten
// click targets for the diagnostic data, and remembers where the main mouse was at its last
// event (the tips need that every tick, and asking the display server is a round trip). It reads
// the editor and its content to name what a press hit; it changes nothing. Message thread.
class ClickRecorder : public juce::MouseListener
{
public:
    static constexpr int kept = 10;

    ClickRecorder (juce::Component& editor, juce::Component& content);

    // Every press, once counted and before it is recorded.
    std::function<void (const juce::MouseEvent&)> onPress;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent& e) override { notePointer (e); }
    void mouseEnter (const juce::MouseEvent& e) override { notePointer (e); }
    void mouseExit (const juce::MouseEvent& e) override { notePointer (e); }
    void mouseDrag (const juce::MouseEvent& e) override { notePointer (e); }

    // The last clicks, oldest first.
    std::vector<ClickRecord> getClickRecords() const;
    int getPressCount() const noexcept { return pressCount; }
    int getReleaseCount() const noexcept { return releaseCount; }
    int getClickCount() const noexcept { return clickCount; }
    // The main mouse's screen position at its last event in the editor, if there was one.
    const std::optional<juce::Point<float>>& getPointer() const noexcept { return pointer; }

private:
    void notePointer (const juce::MouseEvent&);
    void recordPress (const juce::MouseEvent&);

    juce::Component& editor;
    juce::Component& content;
    std::array<ClickRecord, kept> ring;
    int clickCount = 0, pressCount = 0, releaseCount = 0;
    std::optional<juce::Point<float>> pointer;
};
} // namespace sorbel
