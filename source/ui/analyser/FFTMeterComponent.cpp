#include "ui/analyser/FFTMeterComponent.h"

#include "diagnostics/EventLog.h"
#include "ui/style/Fonts.h"
#include "ui/style/StandInFrame.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

namespace
{
const char* const engineNames[] = { "AUTO", "GPU", "CPU", "GPU+CPU" };
const char* const priorityNames[] = { "RESOLUTION", "FRAME RATE" };
} // namespace

FFTMeterComponent::FFTMeterComponent (MasteringChainProcessor&, juce::AudioProcessorValueTreeState&)
{
    tipsButton.setClickingTogglesState (true);
    tipsButton.onClick = [this]
    {
        const bool on = tipsButton.getToggleState();
        setTipsOn (on);
        if (onTipsChanged)
            onTipsChanged (on);
    };
    fftOnButton.setClickingTogglesState (true);
    fftOnButton.setToggleState (true, juce::dontSendNotification);
    fftOnButton.onClick = [this]
    {
        applySettings (sourceIndex, fftOnButton.getToggleState() ? 1 : 0, resolution);
        if (onSettingsChanged)
            onSettingsChanged();
    };
    addAndMakeVisible (tipsButton);
    addAndMakeVisible (fftOnButton);
    addAndMakeVisible (speedButton);
}

FFTMeterComponent::~FFTMeterComponent() = default;

void FFTMeterComponent::registerTips()
{
    sorbel::ui::setTipKey (tipsButton, "FFT.TIPS");
    sorbel::ui::setTipKey (fftOnButton, "FFT.ON");
    sorbel::ui::setTipKey (speedButton, "FFT.SPEED");
}

juce::Rectangle<int> FFTMeterComponent::getTipArea() const
{
    return getBounds().removeFromBottom (tipLineHeight).reduced (8, 0);
}

void FFTMeterComponent::setViewState (ViewState v)
{
    v.fMin = juce::jlimit (1.0f, 48000.0f, v.fMin);
    v.fMax = juce::jlimit (v.fMin + 1.0f, 48000.0f, v.fMax);
    v.rangeIndex = juce::jlimit (0, 3, v.rangeIndex);
    v.dbSpan = juce::jlimit (0.05f, 1.0f, v.dbSpan);
    view = v;
    repaint();
}

void FFTMeterComponent::resetView()
{
    ViewState v;
    if (onLoadStartupView && onLoadStartupView (v))
        setViewState (v);
    else
        setViewState ({});
}

void FFTMeterComponent::applySettings (int source, int on, int newResolution)
{
    if (source >= 0 && source <= 4)
        sourceIndex = source;
    analyserOn = on != 0;
    fftOnButton.setToggleState (analyserOn, juce::dontSendNotification);
    fftOnButton.setButtonText (analyserOn ? "FFT ON" : "FFT OFF");
    if (newResolution == 1 && newResolution != resolution)
        resolution = newResolution;
    repaint();
}

void FFTMeterComponent::setReadoutSize (int index)
{
    readoutSizeIndex = juce::jlimit (0, 4, index);
}

void FFTMeterComponent::setTilt (int index)
{
    tilt = tiltTable[juce::jlimit (0, 7, index)];
}

void FFTMeterComponent::setEngineChoice (int choice)
{
    choice = juce::jlimit (0, 3, choice);
    if (choice == engineChoice)
        return;
    engineChoice = choice;
    appendEventLog (juce::String ("analyser engine choice -> ") + engineNames[choice]);
    updateRenderPath();
}

void FFTMeterComponent::setDisplayPriority (int priority)
{
    priority = juce::jlimit (0, 1, priority);
    if (priority == displayPriority)
        return;
    displayPriority = priority;
    appendEventLog (juce::String ("display priority -> ") + priorityNames[priority]);
}

juce::String FFTMeterComponent::getEngineStatusText() const
{
    // No GPU layer on this platform: every choice draws on the CPU.
    return engineChoice == 2 ? "CPU - selected" : "CPU - GPU unavailable";
}

juce::String FFTMeterComponent::appendDiagnostics() const
{
    return "analyser resolution : " + juce::String (resolution) + "\n"
           + "engine choice       : " + engineNames[engineChoice] + "\n";
}

void FFTMeterComponent::setCovered (bool isNowCovered)
{
    if (isNowCovered == covered)
        return;
    covered = isNowCovered;
    if (! covered)
        repaint();
}

void FFTMeterComponent::setTipsOn (bool on)
{
    if (tipsEnabled.load() == on && tipsButton.getToggleState() == on)
        return;
    tipsEnabled.store (on);
    tipsButton.setToggleState (on, juce::dontSendNotification);
    {
        const juce::SpinLock::ScopedLockType lock (tipLock);
        tipSignature ^= 0x5bd1e995;
    }
    repaint (getLocalArea (getParentComponent(), getTipArea()));
}

void FFTMeterComponent::setTipText (const juce::String& text)
{
    {
        const juce::SpinLock::ScopedLockType lock (tipLock);
        if (text == tipText)
            return;
        tipText = text;
        tipSignature = text.hashCode64();
    }
    repaint (getLocalArea (getParentComponent(), getTipArea()));
}

juce::String FFTMeterComponent::getTipText() const
{
    const juce::SpinLock::ScopedLockType lock (tipLock);
    return tipText;
}

void FFTMeterComponent::updateRenderPath()
{
    ++renderPathSwitches;
}

void FFTMeterComponent::paint (juce::Graphics& g)
{
    sorbel::ui::drawStandInFrame (g, getLocalBounds(), "SPECTRUM ANALYSER");
    const auto text = getTipText();
    if (text.isNotEmpty())
    {
        g.setColour (sorbel::ui::themeTextColour());
        g.setFont (sorbel::ui::makeUiFont (12.0f));
        g.drawText (text, getLocalArea (getParentComponent(), getTipArea()), juce::Justification::centredLeft, true);
    }
}

void FFTMeterComponent::resized()
{
    auto row = getLocalBounds().reduced (8, 6).removeFromTop (20);
    tipsButton.setBounds (row.removeFromRight (52));
    row.removeFromRight (6);
    fftOnButton.setBounds (row.removeFromRight (70));
    row.removeFromRight (6);
    speedButton.setBounds (row.removeFromRight (70));
}
