#include "ui/panels/EQPanel.h"

#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/StandInFrame.h"
#include "ui/style/UnitPowerIcon.h"
#include "ui/style/UiPreferences.h"

EQPanel::EQPanel (juce::AudioProcessorValueTreeState& s) : state (s)
{
    soloButton.setClickingTogglesState (true);
    addAndMakeVisible (trimStrip);
    addAndMakeVisible (soloButton);
}

EQPanel::~EQPanel() = default;

void EQPanel::registerTips()
{
    sorbel::ui::setTipKey (soloButton, "EQ.SOLO");
    sorbel::ui::setTipKey (trimStrip, "UNIT.TRIM");
}

void EQPanel::beginBandListen (int band)
{
    if (! soloButton.getToggleState() || listenArmed || band < 0 || band > 4)
        return;
    if (sorbel::ui::readParameter (state, sorbel::pid::eqEn[band]) <= 0.5f)
        return;
    listenArmed = true;
    if (onBandListen)
        onBandListen (band);
    sorbel::ui::setParameterNotifyingHost (state, sorbel::pid::eqListen, 1.0f);
}

void EQPanel::endBandListen()
{
    if (! listenArmed)
        return;
    listenArmed = false;
    if (onBandListen)
        onBandListen (-1);
    sorbel::ui::setParameterNotifyingHost (state, sorbel::pid::eqListen, 0.0f);
}

void EQPanel::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "EQ", sorbel::ui::unitAccentColour (0));
}

void EQPanel::resized()
{
    auto area = getLocalBounds().reduced (4);
    trimStrip.setBounds (area.removeFromLeft (24));
    soloButton.setBounds (area.removeFromTop (18).removeFromRight (44));
}
