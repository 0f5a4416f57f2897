// How the editor connects its views and panels, which know nothing of each other or of the
// processor: the closures behind their callbacks, the listen requests they pass to the audio
// thread, and the view settings they write back into the processor's view state so that the host
// saves them. Message thread.

#include "ui/editor/MasteringChainEditor.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/UiPreferences.h"
#include "ui/style/WideAmountKnob.h"

#include <cstdlib>

using namespace sorbel;

namespace
{
void storeView (MasteringChainProcessor& processor, int index, int value)
{
    processor.uiViewState[static_cast<size_t> (index)].exchange (value);
}

// Visits c and every descendant, depth first.
template <typename Visit>
void forEachComponent (juce::Component& c, Visit&& visit)
{
    visit (c);
    for (auto* child : c.getChildren())
        forEachComponent (*child, visit);
}
} // namespace

void MasteringChainEditor::connectMeters()
{
    // Both meters of a pair carry the same closures, so zooming or resetting either moves both.
    for (size_t pair = 0; pair < 2; ++pair)
    {
        auto* first = &meters[pair * 2];
        auto* second = &meters[pair * 2 + 1];
        for (auto* meter : { first, second })
        {
            meter->onZoomChanged = [first, second] (float zoom)
            {
                first->setZoom (zoom);
                second->setZoom (zoom);
            };
            meter->onDoubleClick = [first, second]
            {
                first->setZoom (1.0f);
                second->setZoom (1.0f);
            };
        }
    }
}

void MasteringChainEditor::connectViews()
{
    // TIPS: the analyser's button, and the image view's copy of it drawn over its own picture.
    analyser.onTipsToggled = [this] (bool on) { switchTips (on); };
    imageView.onTipsClicked = [this]
    {
        const bool on = ! analyser.tipsOn.load();
        analyser.setTipsOn (on);
        if (analyser.onTipsToggled)
            analyser.onTipsToggled (on);
    };

    analyser.onSettingsChanged = [this] { storeAnalyserSettings(); };
    analyser.startupValue = [this] (int index, int fallback)
    { return processor.startupDefaults.getViewStateValue (index, fallback); };

    analyser.onLoadStartupView = [this] (FFTMeterComponent::ViewState& view)
    {
        state::AnalyserView saved;
        if (! processor.startupDefaults.loadSavedAnalyserView (saved))
            return false;
        view = { saved.fMin, saved.fMax, saved.dbOffset, saved.dbSpan, saved.rangeIndex };
        return true;
    };
    analyser.onSaveStartupView = [this] (const FFTMeterComponent::ViewState& view)
    { processor.startupDefaults.saveAnalyserView ({ view.fMin, view.fMax, view.dbOffset, view.dbSpan, view.rangeIndex }); };
    analyser.onClearStartupView = [this]
    {
        processor.startupDefaults.clearSavedAnalyserView();
        analyser.resetView();
    };

    saturatorPanel.onTiltPreview = [this] (bool show)
    {
        analyser.satTiltPreview.store (show);
        analyser.repaint();
    };

    // The loudness panel.
    matchPanel.onResetMeasurement = [this] { processor.getMeters().loudness.requestReset(); };
    matchPanel.onApplyGain = [this] (float deltaDb) { applyLimiterInputGain (deltaDb); };
    matchPanel.onSettingsChanged = [this]
    {
        storeView (processor, 1, matchPanel.truePeakMode);
        storeView (processor, 2, matchPanel.gainReductionMode);
        storeView (processor, 3, matchPanel.targetChoice);
        storeView (processor, 25, matchPanel.transportMode);
    };
    matchPanel.onLoudnessDisplay = [this] (bool on)
    {
        storeView (processor, 19, on ? 1 : 0);
        limiterPanel.setLoudnessHistoryAvailable (on);
    };

    limiterPanel.onHistoryModeChanged = [this] (int) { storeView (processor, 0, limiterPanel.getHistoryMode()); };
    limiterPanel.isBusyApplyingState = [this] { return processor.stateApplyDepth.load() > 0; };

    // The image view's options, and its width handles, which play one side of the width unit
    // while held.
    imageView.onOptionsChanged = [this]
    {
        storeView (processor, 7, imageView.delaySetting);
        storeView (processor, 8, imageView.optionA ? 1 : 0);
        storeView (processor, 9, imageView.optionB ? 1 : 0);
        storeView (processor, 10, imageView.optionC ? 1 : 0);
        storeView (processor, 11, imageView.tab);
        storeView (processor, 13, imageView.trailSetting);
    };
    imageView.onWidthListen = [this] (bool on, bool side)
    {
        if (on)
        {
            widePanel.beginSoloListen (side, ! side);
            return;
        }
        if (widePanel.isListenArmed())
        {
            widePanel.disarmListen();
            if (widePanel.onSoloListen)
                widePanel.onSoloListen (false, false, false);
        }
    };

    // The EQ's double-click memories are the processor's, shared with the analyser's gestures.
    auto& memory = processor.getEqGainMemory();
    eqPanel.rememberedGain = memory.gain.data();
    eqPanel.rememberedAmount = memory.partialAmount.data();

    // Every popup menu pauses the analyser's drawing while it is open.
    ui::popupMenuHook = [this]
    {
        if (! analyser.menuPaused.load())
            analyser.menuPaused.store (true);
    };

    connectListens();
}

void MasteringChainEditor::connectListens()
{
    // The analyser's drags start and end the matching unit's listen; each unit then asks the
    // audio thread through its callback.
    analyser.onEqListenBegin = [this] (int band) { eqPanel.beginBandListen (band); };
    analyser.onEqListenEnd = [this] { eqPanel.endBandListen(); };
    analyser.onDeEsserListen = [this] (bool on, int band)
    {
        if (on)
            deEsserPanel.beginBandListen (band);
        else
            deEsserPanel.endBandListen();
    };
    analyser.onSaturatorListen = [this] (bool on)
    {
        if (on)
            saturatorPanel.beginSoloListen();
        else
            saturatorPanel.endSoloListen();
    };
    analyser.onCompressorListen = [this] (bool on, int band)
    {
        if (on)
            compressorPanel.beginListen (band);
        else
            compressorPanel.endListen();
    };

    auto& requests = processor.getListenRequests();
    eqPanel.onBandListen = [&requests] (int band) { requests.eqListenBand.exchange (band); };
    deEsserPanel.onBandListen = [&requests] (int band) { requests.deEsserListenUnit.exchange (band); };
    saturatorPanel.onListen = [&requests] (bool on) { requests.satListenOn.exchange (on); };
    compressorPanel.onListen = [&requests] (bool on, int band)
    {
        requests.compSoloMode.exchange (on ? band : 0);
        requests.compSoloActive.exchange (on);
    };
    widePanel.onSoloListen = [&requests] (bool on, bool first, bool second)
    {
        requests.wideListenFlags[0].exchange (on);
        requests.wideListenFlags[1].exchange (on && first);
        requests.wideListenFlags[2].exchange (on && second);
    };
}

void MasteringChainEditor::switchTips (bool on)
{
    ui::setTipsEnabled (on);
    appendEventLog (on ? "TIPS on" : "TIPS off");
}

void MasteringChainEditor::storeAnalyserSettings()
{
    storeView (processor, 4, analyser.sourceMode.load());
    storeView (processor, 12, analyser.resolution.load());
    storeView (processor, 5, analyser.analyserOn.load() ? 1 : 0);
    storeView (processor, 14, analyser.engineChoice.load());
    storeView (processor, 16, analyser.displayPriority.load());
    storeView (processor, 17, analyser.speedIndex.load());
    storeView (processor, 23, analyser.readoutSize.load() + 1);
    storeView (processor, 24, analyser.getTiltIndex());
}

void MasteringChainEditor::applyLimiterInputGain (float deltaDb)
{
    auto* parameter = parameters.getParameter (pid::limIngain);
    if (parameter == nullptr)
        return;
    const auto& range = parameter->getNormalisableRange();
    const float current = range.convertFrom0to1 (parameter->getValue());
    const float wanted = range.snapToLegalValue (juce::jlimit (-6.0f, 24.0f, current + deltaDb));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (wanted));
    parameter->endChangeGesture();
    limiterPanel.inputGainFlashSeconds = 0.0f;
}

void MasteringChainEditor::armFineDragAndBuffering()
{
    // Shift held while dragging any slider moves it in velocity mode at 0.28, for fine changes.
    int armed = 0;
    forEachComponent (*this, [&armed] (juce::Component& c)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            slider->setVelocityModeParameters (0.28, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
            ++armed;
        }
    });
    if (std::getenv ("SORBEL_FINEDRAG") != nullptr)
        juce::Logger::writeToLog (juce::String::fromUTF8 ("FINEDRAG  SHIFT\xe5\xbe\xae\xe8\xaa\xbf\xe6\x95\xb4\xe3\x82\x92 armed "
                                                          "\xe3\x81\x97\xe3\x81\x9f\xe3\x82\xb9\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x80"
                                                          "\xe3\x83\xbc\xe6\x95\xb0: ")
                                  + juce::String (armed));

    // The small widgets repaint from a cached image; the trim strips and the width knob draw
    // moving meters and rings of their own and stay live.
    forEachComponent (*this, [] (juce::Component& c)
    {
        const bool widget = dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
                            || dynamic_cast<juce::Label*> (&c) != nullptr;
        if (! widget || c.isPaintingUnclipped() || dynamic_cast<InputTrimStrip*> (&c) != nullptr
            || dynamic_cast<WideAmountKnob*> (&c) != nullptr || c.getCachedComponentImage() != nullptr)
            return;
        c.setBufferedToImage (true);
    });
}
