#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel
{
class MeterComponent;

// The small controls of the header and the meter columns. Message thread.

// The master power switch: a ring with a bar, glowing while on.
class PowerButton : public juce::Button
{
public:
    PowerButton();
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

// The undo position over the number of steps; "--" while there are none. Click-through.
class HistoryCountView : public juce::Component
{
public:
    HistoryCountView();

    // Repaints only when a value changes.
    void setValues (int position, int count);
    int getPosition() const noexcept { return position; }
    int getCount() const noexcept { return count; }

    void paint (juce::Graphics&) override;

private:
    int position = 0, count = 0;
};

// The undo (direction 0) or redo (direction 1) arrow; redo is undo mirrored.
class CurvedArrowButton : public juce::Button
{
public:
    explicit CurvedArrowButton (int direction);
    void paintButton (juce::Graphics&, bool over, bool down) override;

    // The arrow in unit coordinates, head to the left.
    static juce::Path unitArrow();

    const int direction;
};

// The input gain fader over the input meters: only the band of +-12 units around its thumb takes
// clicks, so the meters below keep theirs.
class OverlayFader : public juce::Slider
{
public:
    OverlayFader();
    bool hitTest (int x, int y) override;

    static constexpr int thumbReach = 12;
};

// The fader's value text: "0.0" near zero, one decimal, "+" when positive.
juce::String faderValueText (double value);

// One "+" or "-" press of a meter side: meter A's range times the factor, limited to 0.15..3,
// given to both meters of the side.
void stepMeterZoom (MeterComponent& meterA, MeterComponent& meterB, float factor);
} // namespace sorbel
