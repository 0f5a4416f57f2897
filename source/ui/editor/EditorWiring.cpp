#include "ui/editor/EditorWiring.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/panels/CompressorPanel.h"
#include "ui/panels/DeEsserPanel.h"
#include "ui/panels/EQPanel.h"
#include "ui/panels/LimiterPanel.h"
#include "ui/style/InputTrimStrip.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/UiPreferences.h"
#include "ui/style/WideAmountKnob.h"
#include "ui/style/WholePixelPicture.h"
#include "ui/views/CorrelationView.h"

#include <cstdlib>


namespace sorbel
{
namespace
{
void storeView (MasteringChainProcessor& processor, ViewElement element, int value)
{
    processor.getStoredUiSettings().uiViewState[element].exchange (value);
}

// Visits c and every descendant, depth first.
template <typename Visit>
void forEachComponent (juce::Component& c, Visit&& visit)
{
    visit (c);
    for (auto* child : c.getChildren())
        forEachComponent (*child, visit);
}

void storeAnalyserSettings (MasteringChainProcessor& processor, FFTMeterComponent& analyser)
{
    storeView (processor, ViewElement::analyserSource, analyser.sourceMode.load());
    storeView (processor, ViewElement::analyserResolution, analyser.resolution.load());
    storeView (processor, ViewElement::analyserOn, analyser.analyserOn.load() ? 1 : 0);
    storeView (processor, ViewElement::analyserRender, analyser.engineChoice.load());
    storeView (processor, ViewElement::analyserDisplayPriority, analyser.displayPriority.load());
    storeView (processor, ViewElement::analyserSpeed, analyser.speedIndex.load());
    storeView (processor, ViewElement::analyserReadoutSize, analyser.readoutSize.load() + 1);
    storeView (processor, ViewElement::analyserTilt, analyser.getTiltIndex());
}

void connectListenRequests (MasteringChainProcessor& processor, const WiredViews& views)
{
    auto& analyser = views.analyser;
    auto& eqPanel = views.eqPanel;
    auto& compressorPanel = views.compressorPanel;
    auto& deEsserPanel = views.deEsserPanel;
    // The analyser's drags start and end the matching unit's listen; each unit then asks the
    // audio thread through its callback. The saturator, de-esser and width requests are wired
    // with the image view's handles (connectListens).
    analyser.onEqListenBegin = [&eqPanel] (int band) { eqPanel.beginBandListen (band); };
    analyser.onEqListenEnd = [&eqPanel] { eqPanel.endBandListen(); };
    analyser.onDeEsserListen = [&deEsserPanel] (bool on, int band)
    {
        if (on)
            deEsserPanel.beginBandListen (band);
        else
            deEsserPanel.endBandListen();
    };
    analyser.onCompressorListen = [&compressorPanel] (bool on, int source)
    {
        if (on)
            compressorPanel.beginSoloListen (source);
        else
            compressorPanel.endSoloListen();
    };

    auto& requests = processor.getListenRequests();
    eqPanel.onBandListen = [&requests] (int band) { requests.eqListenBand.exchange (band); };
    compressorPanel.onSoloListen = [&requests] (bool on, int source)
    {
        requests.compSoloMode.exchange (on ? source : 0);
        requests.compSoloActive.exchange (on);
    };
}
} // namespace

void connectEditorViews (MasteringChainProcessor& processor, const WiredViews& views)
{
    auto& analyser = views.analyser;
    auto& imageView = views.imageView;
    auto& limiterPanel = views.limiterPanel;
    // TIPS: the analyser's button, and the image view's copy of it drawn over its own picture.
    analyser.onTipsToggled = [] (bool on) { switchTips (on); };
    imageView.onTipsPillClicked = [&analyser]
    {
        const bool on = ! analyser.tipsOn.load();
        analyser.setTipsOn (on);
        if (analyser.onTipsToggled)
            analyser.onTipsToggled (on);
    };

    analyser.onSettingsChanged = [&processor, &analyser] { storeAnalyserSettings (processor, analyser); };
    analyser.startupValue = [&processor] (ViewElement element, int fallback)
    { return processor.getStartupDefaults().getViewStateValue (element, fallback); };

    analyser.onLoadStartupView = [&processor] (FFTMeterComponent::ViewState& view)
    {
        AnalyserView saved;
        if (! processor.getStartupDefaults().loadSavedAnalyserView (saved))
            return false;
        view = { saved.fMin, saved.fMax, saved.dbOffset, saved.dbSpan, saved.rangeIndex };
        return true;
    };
    analyser.onSaveStartupView = [&processor] (const FFTMeterComponent::ViewState& view)
    { processor.getStartupDefaults().saveAnalyserView ({ view.fMin, view.fMax, view.dbOffset, view.dbSpan, view.rangeIndex }); };
    analyser.onClearStartupView = [&processor, &analyser]
    {
        processor.getStartupDefaults().clearSavedAnalyserView();
        analyser.resetView();
    };

    limiterPanel.onHistoryModeChanged = [&processor, &limiterPanel] (int)
    { storeView (processor, ViewElement::limiterHistoryMode, limiterPanel.getHistoryMode()); };
    limiterPanel.isBusyApplyingState = [&processor] { return processor.getStateCounters().stateApplyDepth.load() > 0; };

    // The EQ's double-click memories are the processor's, shared with the analyser's gestures.
    auto& memory = processor.getEqGainMemory();
    views.eqPanel.rememberedGain = memory.gain.data();
    views.eqPanel.rememberedAmount = memory.partialAmount.data();

    // Every popup menu of this editor pauses its analyser's drawing while it is open (the
    // analyser lifts the pause once the menu is gone). Menus of other editors arrive at their own
    // look-and-feel.
    views.lookAndFeel.onMenuOpening = [&analyser]
    {
        if (! analyser.menuPaused.load())
            analyser.menuPaused.store (true);
    };

    connectListenRequests (processor, views);
}

void switchTips (bool on)
{
    sorbel::setTipsEnabled (on);
    appendEventLog (on ? "TIPS on" : "TIPS off");
}

float applyLimiterInputGain (juce::AudioProcessorValueTreeState& parameters, LimiterPanel& limiterPanel, float deltaDb)
{
    auto* parameter = parameters.getParameter (pid::limIngain);
    if (parameter == nullptr)
        return 0.0f;
    const auto& range = parameter->getNormalisableRange();
    const float before = range.convertFrom0to1 (parameter->getValue());
    const float wanted = range.snapToLegalValue (juce::jlimit (-6.0f, 24.0f, before + deltaDb));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (wanted));
    parameter->endChangeGesture();
    limiterPanel.inputGainFlashSeconds = 0.0f;
    return range.convertFrom0to1 (parameter->getValue()) - before;
}

void armFineDragAndBuffering (juce::Component& root)
{
    // Shift held while dragging any slider moves it in velocity mode at 0.28, for fine changes.
    int armed = 0;
    forEachComponent (root, [&armed] (juce::Component& c)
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

    // The small widgets repaint from a cached image, drawn on the pixels the zoom puts them on so
    // that it is copied, not resampled; the trim strips and the width knob draw moving meters and
    // rings of their own and stay live.
    forEachComponent (root, [] (juce::Component& c)
    {
        const bool widget = dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
                            || dynamic_cast<juce::Label*> (&c) != nullptr;
        if (! widget || c.isPaintingUnclipped() || dynamic_cast<InputTrimStrip*> (&c) != nullptr
            || dynamic_cast<WideAmountKnob*> (&c) != nullptr || c.getCachedComponentImage() != nullptr)
            return;
        sorbel::giveWholePixelPicture (c);
    });
}
} // namespace sorbel
