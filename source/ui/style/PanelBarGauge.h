#pragma once

#include "ui/style/ThreadedGauge.h"

#include <functional>

// A small bar display of a panel (gain-reduction bars, the saturator's drive gauge) whose picture
// comes entirely from its owning panel: the panel supplies what to draw and when it changed, and
// the gauge service draws it on its own thread. While the service is not active the gauge shows
// nothing. It never takes mouse clicks, so the panel under it keeps them.
class PanelBarGauge : public juce::Component, public sorbel::ThreadedGauge
{
public:
    PanelBarGauge();
    ~PanelBarGauge() override;

    // Set by the owning panel before the gauge is registered with the service; called on the
    // "SORBEL gauges" thread (changedTest, painter) and the message thread (sync).
    std::function<bool()> changedTest;                                  // consume the panel's dirty flag
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter; // draw the bar in component units
    std::function<void()> sync;                                         // copy message-thread values for the painter

    void paint (juce::Graphics& g) override;

    bool advanceFrame() override;
    void renderFrame (juce::Graphics& g, juce::Rectangle<int> area) override;
    void noteValueChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelBarGauge)
};
