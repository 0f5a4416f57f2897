#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MasteringChainProcessor;

// The plug-in's editor window at its design size. Until the one-screen chain view is in place
// it shows every parameter in JUCE's generic list so that the chain can be played.
class MasteringChainEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1320;
    static constexpr int designHeight = 832;

    explicit MasteringChainEditor (MasteringChainProcessor&);
    ~MasteringChainEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::GenericAudioProcessorEditor parameterList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringChainEditor)
};
