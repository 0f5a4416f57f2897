// The editor's periphery: the input blocker, what a press means for the bypass solo (the solo
// itself is BypassSolo, the click records ClickRecorder), the display reset and the tip texts.
// Message thread.

#include "ui/editor/EditorPeriphery.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/TipTable.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <memory>


//==================================================================================================
namespace sorbel
{
MasteringChainEditor::InputBlocker::InputBlocker()
{
    setInterceptsMouseClicks (true, false);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (false);
}

MasteringChainEditor::InputBlocker::~InputBlocker() = default;

void MasteringChainEditor::InputBlocker::attach (MasteringChainProcessor& owner)
{
    processor = &owner;
    pollClock.joinFrameClockEvery (pollIntervalMs);
}

void MasteringChainEditor::InputBlocker::poll()
{
    if (processor == nullptr)
        return;
    const bool busy = processor->isNonRealtime() || processor->isHostRecording();
    if (busy == isVisible())
        return;
    setVisible (busy);
    if (busy)
        toFront (false);
}

//==================================================================================================
void MasteringChainEditor::endSoloOnPress (const juce::MouseEvent& e)
{
    auto* target = e.eventComponent;
    if (! bypassSolo.isActive() || target == nullptr)
        return;

    if (auto* bypass = dynamic_cast<BypassButton*> (target))
    {
        // A plain click on any BYPASS ends the solo (restoring) and must not also toggle the
        // button; a shift-click is the solo gesture itself and stays the button's.
        if (! e.mods.isShiftDown())
        {
            bypassSolo.end ("BYPASS clicked");
            bypass->swallowRelease = true;
        }
        return;
    }

    int unit = -1;
    for (auto* c = target; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* section = dynamic_cast<ChainSection*> (c))
        {
            unit = section->module;
            break;
        }
        if (c == &widePanel)
        {
            unit = 4;
            break;
        }
        if (c == &limiterPanel)
        {
            unit = 5;
            break;
        }
    }
    if (unit >= 0 && unit <= 5 && bypassSolo.isActive() && unit != bypassSolo.getUnit())
        bypassSolo.end (juce::String (BypassSolo::unitName (unit)) + " touched");
}

//==================================================================================================
BypassButton* MasteringChainEditor::getUnitBypassButton (int unit) const
{
    if (unit == 4)
        return const_cast<BypassButton*> (&widePanel.bypassButton);
    if (unit == 5)
        return const_cast<BypassButton*> (&limiterPanel.bypassButton);
    for (int position = 0; position < 4; ++position)
        if (auto* section = chainStrip.getSection (position); section != nullptr && section->module == unit)
            return &section->getBypassButton();
    return nullptr;
}

//==================================================================================================
void MasteringChainEditor::resetAllDisplayScales()
{
    analyser.resetView();

    compressorPanel.zoomX = compressorPanel.zoomY = 1.0f;
    compressorPanel.offsetX = compressorPanel.offsetY = 0.0f;
    compressorPanel.repaint();

    limiterPanel.resetHistoryZoom();

    deEsserPanel.viewMinHz = 20.0f;
    deEsserPanel.viewMaxHz = 40000.0f;
    deEsserPanel.viewLoDb = 0.0f;
    deEsserPanel.viewHiDb = 18.0f;
    deEsserPanel.repaint();

    for (auto& meter : meterColumns.getMeters())
    {
        meter.setZoom (1.0f);
        meter.resetPeakHold();
    }

    matchPanel.truePeakMaxDb = -100.0f;
    matchPanel.totalGrMaxDb = 0.0f;
    matchPanel.repaint();
}

//==================================================================================================
juce::String MasteringChainEditor::tipTextForKey (const juce::String& key) const
{
    juce::String k = key;
    if (k == "HEADER.ZOOM" && fullScreenMode.isOn())
        k = "HEADER.ZOOM_FS";
    else if (k == "HEADER.IMAGEVIEW" && imageView.isVisible())
        k = "HEADER.FFTVIEW";
    else if (k == "LIMITER.IMPACT")
    {
        if (auto* mode = parameters.getRawParameterValue (pid::limMode))
        {
            switch (static_cast<int> (mode->load()))
            {
                case 1: k = "LIMITER.IMPACT_1"; break;
                case 2: k = "LIMITER.IMPACT_2"; break;
                case 3: k = "LIMITER.IMPACT_3"; break;
                case 4: k = "LIMITER.IMPACT_NA"; break;
                default: break;
            }
        }
    }

    auto text = tips::lookUpTip (k);
    if (text.isEmpty() && k != key)
        text = tips::lookUpTip (key);
    return text;
}

juce::String MasteringChainEditor::tipTextUnderMouse() const
{
    if (! analyser.tipsOn.load())
        return {};
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (under == &fullScreenMode.getExitButton())
        return tipTextForKey ("FULLSCREEN.EXIT");
    // The events inside the editor tell where the pointer is; in full screen the content lives in
    // another window, whose events the click spy does not see.
    tips::PointerPosition pointer;
    if (clickRecorder.getPointer().has_value() && fullScreenMode.getWindow() == nullptr)
        pointer = [seen = *clickRecorder.getPointer()] { return seen; };
    return tips::findTipTextForComponent (under, const_cast<EditorContent*> (&content),
                                          [this] (const juce::String& key) { return tipTextForKey (key); }, pointer);
}

void MasteringChainEditor::showTipUnderMouse()
{
    // The analyser's tip line; the image view draws the same line over its picture while it
    // covers the analyser.
    const auto text = tipTextUnderMouse();
    analyser.setTipText (text);
    if (imageView.isVisible())
        imageViewTips.show (text, skinIndex);
}

//==================================================================================================
void MasteringChainEditor::connectPeriphery()
{
    inputBlocker = std::make_unique<InputBlocker>();
    addChildComponent (*inputBlocker);
    inputBlocker->attach (processor);

    clickRecorder.onPress = [this] (const juce::MouseEvent& e) { endSoloOnPress (e); };
    layoutPeriphery();

    widePanel.onBypassSolo = [this] { toggleBypassSolo (4); };
    limiterPanel.onBypassSolo = [this] { toggleBypassSolo (5); };

    fullScreenMode.onExitRequested = [this] { exitFullScreen(); };
    fullScreenMode.setHostWindowBounds = [this] (juce::Rectangle<int> bounds)
    {
        const juce::ScopedValueSetter<bool> internal (internalResize, true);
        setBounds (bounds);
    };
    fullScreenMode.attachExitButton();

    // The analyser opens on the start-up view saved with the defaults, when one is saved.
    if (FFTMeterComponent::ViewState saved; analyser.onLoadStartupView && analyser.onLoadStartupView (saved))
        analyser.setViewState (saved);

    unshrinkTimer = std::make_unique<UnshrinkTimer> (*this);
    unshrinkTimer->startTimer (400);
}

void MasteringChainEditor::layoutPeriphery()
{
    if (inputBlocker == nullptr)
        return;
    inputBlocker->setBounds (getLocalBounds());
    if (! clickSpyAdded)
    {
        clickSpyAdded = true;
        addMouseListener (&clickRecorder, true);
    }
}

void MasteringChainEditor::closePeriphery()
{
    exitFullScreen();
    aboutOverlay.reset();
    removeMouseListener (&clickRecorder);
    if (inputBlocker != nullptr)
        inputBlocker.reset();
}
} // namespace sorbel
