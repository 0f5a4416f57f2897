#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

class MasteringChainProcessor;

// The spectrum analyser as the editor sees it: its settings, its TIPS button and tip line, its
// FFT ON button, the listen callbacks of its node and edge drags, and its start-up view hooks.
// The picture is still a named frame; the analysis and its threads plug in behind this face.
//
// Message thread for everything, except the tip text and the tips flag, which the analyser's
// render thread also reads (under tipLock and atomically).
class FFTMeterComponent : public juce::Component
{
public:
    struct ViewState
    {
        float fMin = 20.0f, fMax = 20000.0f, dbOffset = 0.0f, dbSpan = 1.0f;
        int rangeIndex = 0;
    };

    FFTMeterComponent (MasteringChainProcessor&, juce::AudioProcessorValueTreeState&);
    ~FFTMeterComponent() override;

    void registerTips();

    // Set by the editor. Drags of EQ nodes and of module edges begin and end a listen.
    std::function<void (int band)> onEqListenBegin;
    std::function<void()> onEqListenEnd;
    std::function<void (bool on, int band)> onDeEsserListen;
    std::function<void (bool on, int band)> onCompressorListen;
    std::function<void (bool on)> onSaturatorListen;
    std::function<void (bool on)> onTipsChanged;
    std::function<void()> onSettingsChanged;
    std::function<int (int index, int fallback)> onStartupViewValue;
    std::function<bool (ViewState&)> onLoadStartupView;
    std::function<void (const ViewState&)> onSaveStartupView;
    std::function<void()> onClearStartupView;

    // Settings the editor reads (and writes back into the view state).
    int sourceIndex = 0;   // 0..4
    int resolution = 0;    // 0 or 1
    bool analyserOn = true;
    int engineChoice = 0;  // 0 AUTO, 1 GPU, 2 CPU, 3 GPU+CPU
    int displayPriority = 0;
    int speedIndex = 1;    // 0..3, written by the editor together with the speed button's caption
    int readoutSizeIndex = 0;
    float tilt = 0.0f;     // dB per octave, -4.5..+6 in steps of 1.5

    // Written by the editor: menus pause the analyser, the saturator previews its tilt curve.
    bool menuPause = false;
    bool satTiltPreview = false;

    std::atomic<bool> tipsEnabled { false };
    juce::TextButton tipsButton { "TIPS" };
    juce::TextButton fftOnButton { "FFT ON" };
    juce::TextButton speedButton { "NORMAL" };

    // The tip line, in the editor content's coordinates.
    juce::Rectangle<int> getTipArea() const;

    void setViewState (ViewState);
    ViewState getViewState() const noexcept { return view; }
    void resetView();
    void applySettings (int source, int on, int resolution);
    void setReadoutSize (int index);
    void setTilt (int index);
    void setEngineChoice (int choice);
    void setDisplayPriority (int priority);
    juce::String getEngineStatusText() const;
    juce::String appendDiagnostics() const;
    void setCovered (bool covered);
    bool isCovered() const noexcept { return covered; }
    void setTipsOn (bool on);
    void setTipText (const juce::String& text);
    juce::String getTipText() const;
    void updateRenderPath();
    void updateGpuLayerBounds() {}

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr float tiltTable[8] = { -4.5f, -3.0f, -1.5f, 0.0f, 1.5f, 3.0f, 4.5f, 6.0f };

private:
    static constexpr int tipLineHeight = 18;

    ViewState view;
    bool covered = false;
    int renderPathSwitches = 0;

    mutable juce::SpinLock tipLock;
    juce::String tipText;
    juce::int64 tipSignature = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTMeterComponent)
};
