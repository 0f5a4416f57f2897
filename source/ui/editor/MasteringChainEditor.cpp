#include "ui/editor/MasteringChainEditor.h"

#include "processor/MasteringChainProcessor.h"

namespace
{
constexpr int headerHeight = 40;
}

MasteringChainEditor::MasteringChainEditor (MasteringChainProcessor& owner)
    : AudioProcessorEditor (owner), parameterList (owner)
{
    addAndMakeVisible (parameterList);
    setResizable (true, true);
    setResizeLimits (designWidth / 2, designHeight / 2, designWidth * 2, designHeight * 2);
    setSize (designWidth, designHeight);
}

MasteringChainEditor::~MasteringChainEditor() = default;

void MasteringChainEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("SORBEL", getLocalBounds().removeFromTop (headerHeight).reduced (16, 0),
                juce::Justification::centredLeft);
}

void MasteringChainEditor::resized()
{
    parameterList.setBounds (getLocalBounds().withTrimmedTop (headerHeight));
}
