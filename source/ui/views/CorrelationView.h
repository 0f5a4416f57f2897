#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MasteringChainProcessor;

// The stereo image view as the editor sees it: its options, which the editor restores and stores
// in the view state, the TIPS button and width handles it reports, and the tip overlay the
// editor tick hands it. Message thread; the overlay fields sit behind overlayLock because the
// view's render thread draws them.
class CorrelationView : public juce::Component
{
public:
    CorrelationView (MasteringChainProcessor&, juce::AudioProcessorValueTreeState&);
    ~CorrelationView() override;

    void invalidate();

    // Options the editor writes at construction and reads back.
    int tab = 0;          // 0..4
    int delaySetting = 0; // 0..2
    bool optionA = false, optionB = false, optionC = false;
    int trailSetting = 0; // 0..2

    std::function<void()> onOptionsChanged;
    std::function<void()> onTipsClicked;
    std::function<void (bool on, bool side)> onWidthListen;

    void detachGpu();
    float getRenderScale() const noexcept { return renderScale > 0.0f ? renderScale : 2.0f; }

    void setTooltipOverlay (juce::Rectangle<int> tipArea, juce::Rectangle<int> tipsButtonBounds, const juce::Image& image);
    void setTooltipText (const juce::String& text);
    juce::String getTooltipText() const;

    void paint (juce::Graphics&) override;

private:
    float renderScale = 0.0f;
    bool gpuAttached = false;

    juce::SpinLock overlayLock;
    juce::Rectangle<int> overlayTipArea, overlayButtonBounds;
    juce::Image overlayImage;
    juce::String overlayText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorrelationView)
};
