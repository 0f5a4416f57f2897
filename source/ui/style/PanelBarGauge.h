#pragma once

#include "ui/frames/ThreadedGauge.h"

#include <functional>

// A small bar display of a panel (gain-reduction bars, the saturator's drive gauge) whose picture
// comes entirely from its owning panel: the panel supplies what to draw and when it changed, and
// the gauge service draws it on its own thread. While the service is not active the gauge shows
// nothing. It never takes mouse clicks, so the panel under it keeps them.
namespace sorbel
{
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

    // A panel whose bar has still parts (plates, outlines, captions) sets these as well, before the
    // gauge is registered; the gauge thread then draws the still parts once into a layer and
    // each frame only the moving ones (bars, numbers, marks) over a copy of it. layeredPainter
    // draws what the pass names: the whole picture (as painter does), the still parts alone or
    // the moving ones alone. stillKey gives a key of what the still parts show besides size,
    // scale and skin. movingBands gives, in component units, where a moving part lies under a
    // still part drawn after it (a bar under its plate's outline): there the backdrop and the
    // whole picture are drawn again, cut to those rows. Gauge thread. The backdrop is the
    // underlay, set through setBackdrop.
    std::function<void (juce::Graphics&, juce::Rectangle<int>, LayerPass)> layeredPainter;
    std::function<std::uint64_t()> stillKey;
    std::function<juce::RectangleList<float> (juce::Rectangle<int>)> movingBands;

    // Message thread, before the gauge is registered: the underlay, kept for the moving bands too.
    void setBackdrop (UnderlayPainter painter);

    void paint (juce::Graphics& g) override;

    bool advanceFrame() override;
    std::uint64_t staticLayerKey (juce::Rectangle<int> area, float scale) override;
    void renderFrame (juce::Graphics& g, juce::Rectangle<int> area) override;
    void noteValueChanged() override;

private:
    UnderlayPainter backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelBarGauge)
};
} // namespace sorbel
