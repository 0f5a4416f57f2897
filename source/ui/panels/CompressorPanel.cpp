#include "ui/panels/CompressorPanel.h"

#include "ui/style/StandInFrame.h"
#include "ui/style/UnitPowerIcon.h"
#include "ui/style/UiPreferences.h"

CompressorPanel::CompressorPanel (juce::AudioProcessorValueTreeState&)
{
    soloButton.setClickingTogglesState (true);
    addAndMakeVisible (trimStrip);
    addAndMakeVisible (barGauge);
    addAndMakeVisible (soloButton);
}

CompressorPanel::~CompressorPanel() = default;

void CompressorPanel::registerTips()
{
    sorbel::ui::setTipKey (soloButton, "COMP.SOLO");
    sorbel::ui::setTipKey (trimStrip, "UNIT.TRIM");
}

void CompressorPanel::beginListen (int band)
{
    if (! soloButton.getToggleState() || listenArmed)
        return;
    listenArmed = true;
    if (onListen)
        onListen (true, band);
}

void CompressorPanel::endListen()
{
    if (! listenArmed)
        return;
    listenArmed = false;
    if (onListen)
        onListen (false, 0);
}

void CompressorPanel::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "COMPRESSOR", sorbel::ui::unitAccentColour (1));
}

void CompressorPanel::resized()
{
    auto area = getLocalBounds().reduced (4);
    trimStrip.setBounds (area.removeFromLeft (24));
    barGauge.setBounds (area.removeFromRight (10));
    soloButton.setBounds (area.removeFromTop (18).removeFromRight (44));
}
