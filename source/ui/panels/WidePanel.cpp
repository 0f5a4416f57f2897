#include "ui/panels/WidePanel.h"

#include "ui/style/StandInFrame.h"
#include "ui/style/UiPreferences.h"

WidePanel::WidePanel (juce::AudioProcessorValueTreeState&)
{
    soloButton.setClickingTogglesState (true);
    bypassButton.setClickingTogglesState (true);
    bypassButton.shiftAction = [this]
    {
        if (onBypassSolo)
            onBypassSolo();
    };
    imageViewButton.onClick = [this]
    {
        if (onImageViewToggle)
            onImageViewToggle (imageViewButton.getToggleState());
    };
    addAndMakeVisible (imageViewButton);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (soloButton);
}

WidePanel::~WidePanel() = default;

void WidePanel::registerTips()
{
    sorbel::ui::setTipKey (bypassButton, "UNIT.BYPASS");
    sorbel::ui::setTipKey (soloButton, "WIDE.SOLO");
    sorbel::ui::setTipKey (imageViewButton, "HEADER.IMAGEVIEW");
}

void WidePanel::beginSoloListen (bool a, bool b)
{
    if (! soloButton.getToggleState() || listenArmed)
        return;
    listenArmed = true;
    if (onSoloListen)
        onSoloListen (true, a, b);
}

void WidePanel::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "WIDTH");
}

void WidePanel::resized()
{
    auto header = getLocalBounds().reduced (6, 5).removeFromTop (18);
    bypassButton.setBounds (header.removeFromRight (62));
    header.removeFromRight (6);
    soloButton.setBounds (header.removeFromRight (44));
    imageViewButton.setBounds (getLocalBounds().reduced (8).removeFromBottom (24).removeFromLeft (92));
}
