#include "ui/panels/SaturatorPanel.h"

#include "ui/style/StandInFrame.h"
#include "ui/style/UnitPowerIcon.h"
#include "ui/style/UiPreferences.h"

#include <cmath>

SaturatorPanel::SaturatorPanel (juce::AudioProcessorValueTreeState&)
{
    soloButton.setClickingTogglesState (true);
    addAndMakeVisible (trimStrip);
    addAndMakeVisible (meterGauge);
    addAndMakeVisible (soloButton);
}

SaturatorPanel::~SaturatorPanel() = default;

void SaturatorPanel::registerTips()
{
    sorbel::ui::setTipKey (soloButton, "SAT.SOLO");
    sorbel::ui::setTipKey (trimStrip, "UNIT.TRIM");
}

void SaturatorPanel::beginSoloListen()
{
    if (! soloButton.getToggleState() || listenArmed)
        return;
    listenArmed = true;
    if (onListen)
        onListen (true);
}

void SaturatorPanel::endSoloListen()
{
    if (! listenArmed)
        return;
    listenArmed = false;
    if (onListen)
        onListen (false);
}

void SaturatorPanel::setMeterReadings (bool active, float newDrive, float newLevel, float newGainChangeDb, float clip)
{
    meterActive = active;
    drive = newDrive;
    level = newLevel;
    gainChangeDb = newGainChangeDb;
    clipAmount = clip;
    const float signature = drive * 0.37f + level * 0.011f + gainChangeDb * 0.23f + clip * 0.71f + (active ? 1.0f : 0.0f);
    if (std::abs (signature - meterSignature) > 0.0001f)
    {
        meterSignature = signature;
        meterGauge.markChanged();
    }
}

void SaturatorPanel::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "SATURATOR", sorbel::ui::unitAccentColour (2));
}

void SaturatorPanel::resized()
{
    auto area = getLocalBounds().reduced (4);
    trimStrip.setBounds (area.removeFromLeft (24));
    meterGauge.setBounds (area.removeFromRight (10));
    soloButton.setBounds (area.removeFromTop (18).removeFromRight (44));
}
