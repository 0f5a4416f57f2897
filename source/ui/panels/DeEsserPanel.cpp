#include "ui/panels/DeEsserPanel.h"

#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/StandInFrame.h"
#include "ui/style/UnitPowerIcon.h"
#include "ui/style/UiPreferences.h"

#include <cmath>

DeEsserPanel::DeEsserPanel (juce::AudioProcessorValueTreeState& s) : state (s)
{
    listenButton.setClickingTogglesState (true);
    addAndMakeVisible (trimStrip);
    addAndMakeVisible (listenButton);
}

DeEsserPanel::~DeEsserPanel() = default;

void DeEsserPanel::registerTips()
{
    sorbel::ui::setTipKey (listenButton, "DE.LISTEN");
    sorbel::ui::setTipKey (trimStrip, "UNIT.TRIM");
}

void DeEsserPanel::beginBandListen (int band)
{
    band = juce::jlimit (-1, 1, band);
    if (! listenButton.getToggleState() || listenArmed)
        return;
    listenArmed = true;
    if (onBandListen)
        onBandListen (band);
    sorbel::ui::setParameterNotifyingHost (state, sorbel::pid::deListen, 1.0f);
}

void DeEsserPanel::endBandListen()
{
    if (! listenArmed)
        return;
    listenArmed = false;
    sorbel::ui::setParameterNotifyingHost (state, sorbel::pid::deListen, 0.0f);
    if (onBandListen)
        onBandListen (-1);
}

void DeEsserPanel::setGainReduction (float unit1Db, float unit2Db)
{
    if (std::abs (unit1Db - gainReduction[0]) < 0.05f && std::abs (unit2Db - gainReduction[1]) < 0.05f)
        return;
    gainReduction = { unit1Db, unit2Db };
    repaint();
}

void DeEsserPanel::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "DE-ESSER", sorbel::ui::unitAccentColour (3));
}

void DeEsserPanel::resized()
{
    auto area = getLocalBounds().reduced (4);
    trimStrip.setBounds (area.removeFromLeft (24));
    listenButton.setBounds (area.removeFromTop (18).removeFromRight (56));
}
