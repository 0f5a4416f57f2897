#include "ui/panels/LimiterPanel.h"

#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/StandInFrame.h"
#include "ui/style/UiPreferences.h"

namespace
{
constexpr int historyGainReduction = 0, historyLoudness = 2;
} // namespace

LimiterPanel::LimiterPanel (juce::AudioProcessorValueTreeState& s) : state (s)
{
    bypassButton.setClickingTogglesState (true);
    bypassButton.shiftAction = [this]
    {
        if (onBypassSolo)
            onBypassSolo();
    };
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (gauge);
}

LimiterPanel::~LimiterPanel() = default;

void LimiterPanel::registerTips()
{
    sorbel::ui::setTipKey (bypassButton, "UNIT.BYPASS");
}

void LimiterPanel::setHistoryMode (int mode)
{
    userHistoryMode = juce::jlimit (0, 2, mode);
    updateHistoryModeButtons();
}

void LimiterPanel::setLoudnessHistoryAvailable (bool available)
{
    loudnessHistoryAvailable = available;
    updateHistoryModeButtons();
}

void LimiterPanel::updateHistoryModeButtons()
{
    const bool limiterOff = sorbel::ui::readParameter (state, sorbel::pid::limPower, 1.0f) <= 0.5f;
    int mode = userHistoryMode;
    if (limiterOff)
        mode = historyLoudness;
    else if (! loudnessHistoryAvailable)
        mode = historyGainReduction;
    if (mode != historyMode)
    {
        historyMode = mode;
        repaint();
    }
}

void LimiterPanel::resetHistoryZoom()
{
    historyFloorDb = -24.0f;
    historyTimeZoom = 1.0f;
    historyScroll = 0.0f;
    repaint();
}

void LimiterPanel::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "LIMITER");
}

void LimiterPanel::resized()
{
    auto header = getLocalBounds().reduced (6, 5).removeFromTop (18);
    bypassButton.setBounds (header.removeFromRight (62));
    gauge.setBounds (getLocalBounds().reduced (6).removeFromRight (12).withTrimmedTop (30));
}
