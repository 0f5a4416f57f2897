#include "ui/views/MatchPanel.h"

#include "ui/style/StandInFrame.h"

MatchPanel::MatchPanel (juce::AudioProcessorValueTreeState&) {}

MatchPanel::~MatchPanel() = default;

void MatchPanel::registerTips() {}

void MatchPanel::applySettings (int newTruePeakMode, int newGainReductionMode, int newTargetChoice, int fourthSetting)
{
    truePeakMode = newTruePeakMode;
    gainReductionMode = newGainReductionMode;
    targetChoice = juce::jlimit (0, 4, newTargetChoice);
    transportMode = juce::jlimit (0, 2, fourthSetting);
    repaint();
}

void MatchPanel::setLoudnessDisplayOn (bool on)
{
    loudnessDisplayOn = on;
    repaint();
}

void MatchPanel::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "LOUDNESS");
}
