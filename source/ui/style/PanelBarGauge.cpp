#include "ui/style/PanelBarGauge.h"

PanelBarGauge::PanelBarGauge() : sorbel::ThreadedGauge (static_cast<juce::Component&> (*this))
{
    setInterceptsMouseClicks (false, false);
}

PanelBarGauge::~PanelBarGauge()
{
    sync = nullptr;
    painter = nullptr;
    changedTest = nullptr;
}

void PanelBarGauge::paint (juce::Graphics& g)
{
    paintFrontImage (g);
}

bool PanelBarGauge::advanceFrame()
{
    return changedTest ? changedTest() : false;
}

void PanelBarGauge::renderFrame (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (painter)
        painter (g, area);
}

void PanelBarGauge::noteValueChanged()
{
    if (sync)
        sync();
}
