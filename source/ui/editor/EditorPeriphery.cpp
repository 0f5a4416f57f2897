// The editor's periphery: the input blocker and the click spy, bypass solo, the display reset
// and the tip texts. Message thread.

#include "ui/editor/EditorPeriphery.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/TipTable.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

using namespace sorbel;

namespace
{
const char* const unitBypassIds[6] = { pid::eqBypass, pid::compBypass, pid::satBypass, pid::deBypass, pid::wideBypass, pid::limBypass };
const char* const unitNames[6] = { "EQ", "COMP", "SAT", "DE-DYN", "WIDE", "LIMITER" };

juce::String className (const juce::Component* c)
{
    if (c == nullptr)
        return "(none)";
    const char* mangled = typeid (*c).name();
    int status = 0;
    std::unique_ptr<char, decltype (&std::free)> readable (abi::__cxa_demangle (mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable != nullptr ? juce::String (readable.get()) : juce::String (mangled);
}
} // namespace

//==================================================================================================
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
void MasteringChainEditor::ClickSpy::notePointer (const juce::MouseEvent& e)
{
    if (e.source.getIndex() == 0 && e.eventComponent != nullptr)
        owner.pointerFromEvents = e.eventComponent->localPointToGlobal (e.position);
}

void MasteringChainEditor::ClickSpy::mouseDown (const juce::MouseEvent& e)
{
    notePointer (e);
    ++owner.pressCount;
    auto* target = e.eventComponent;

    if (owner.soloActive && target != nullptr)
    {
        if (auto* bypass = dynamic_cast<BypassButton*> (target))
        {
            // A plain click on any BYPASS ends the solo (restoring) and must not also toggle the
            // button; a shift-click is the solo gesture itself and stays the button's.
            if (! e.mods.isShiftDown())
            {
                owner.endBypassSolo ("BYPASS clicked");
                bypass->swallowRelease = true;
            }
        }
        else
        {
            int unit = -1;
            for (auto* c = target; c != nullptr && c != &owner; c = c->getParentComponent())
            {
                if (auto* section = dynamic_cast<ChainSection*> (c))
                {
                    unit = section->module;
                    break;
                }
                if (c == &owner.widePanel)
                {
                    unit = 4;
                    break;
                }
                if (c == &owner.limiterPanel)
                {
                    unit = 5;
                    break;
                }
            }
            if (unit >= 0 && unit <= 5 && owner.soloActive && unit != owner.soloUnit)
                owner.endBypassSolo (juce::String (unitNames[unit]) + " touched");
        }
    }

    owner.recordPress (e);
}

void MasteringChainEditor::ClickSpy::mouseUp (const juce::MouseEvent& e)
{
    notePointer (e);
    ++owner.releaseCount;
}

void MasteringChainEditor::recordPress (const juce::MouseEvent& e)
{
    auto& record = clickRing[static_cast<size_t> (clickCount % 10)];
    const auto local = e.getEventRelativeTo (this).getPosition();
    record.x = local.x;
    record.y = local.y;
    record.receiver = className (e.eventComponent);

    const auto inContent = content.getLocalPoint (this, local);
    juce::Component* found = content.getComponentAt (inContent);
    if (found == &content)
        found = nullptr; // the content takes no clicks itself: a press there found nothing
    record.atPoint = className (found);
    if (auto* button = dynamic_cast<juce::Button*> (found); button != nullptr && button->getButtonText().isNotEmpty())
        record.atPoint << " \"" << button->getButtonText() << "\"";

    ++clickCount;
    lastClickTarget = found;
    lastClickMs = juce::Time::getMillisecondCounterHiRes();
}

std::vector<editor::ClickRecord> MasteringChainEditor::getClickRecords() const
{
    // Oldest first.
    std::vector<editor::ClickRecord> records;
    const int shown = juce::jmin (clickCount, 10);
    for (int i = clickCount - shown; i < clickCount; ++i)
        records.push_back (clickRing[static_cast<size_t> (i % 10)]);
    return records;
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

bool MasteringChainEditor::isUnitBypassed (int unit) const
{
    return ui::readParameter (parameters, unitBypassIds[unit]) > 0.5f;
}

void MasteringChainEditor::setUnitBypass (int unit, bool bypassed)
{
    if (auto* parameter = parameters.getParameter (unitBypassIds[unit]))
        parameter->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
}

bool MasteringChainEditor::soloStillValid() const
{
    if (processor.getStateCounters().stateRestoreCount.load() != soloSavedRestoreCount || ! juce::isPositiveAndBelow (soloUnit, 6))
        return false;
    for (int i = 0; i < 6; ++i)
        if (isUnitBypassed (i) != (i != soloUnit))
            return false;
    return true;
}

void MasteringChainEditor::restoreBypassStates()
{
    for (int i = 0; i < 6; ++i)
        if (isUnitBypassed (i) != soloSavedBypass[static_cast<size_t> (i)])
            setUnitBypass (i, soloSavedBypass[static_cast<size_t> (i)]);
}

void MasteringChainEditor::toggleBypassSolo (int unit)
{
    if (! juce::isPositiveAndBelow (unit, 6))
        return;

    if (soloActive && ! soloStillValid())
    {
        soloActive = false;
        soloUnit = -1;
    }

    if (soloActive && unit == soloUnit)
    {
        restoreBypassStates();
        soloActive = false;
        soloUnit = -1;
        bypassSoloWatchdog();
        appendEventLog ("Bypass solo off (" + juce::String (unitNames[unit]) + ", restored)");
        return;
    }

    // Moving the solo to another unit keeps the states from before the first solo, so that
    // turning it off always gives back what the user had.
    if (! soloActive)
    {
        for (int i = 0; i < 6; ++i)
            soloSavedBypass[static_cast<size_t> (i)] = isUnitBypassed (i);
        soloSavedRestoreCount = processor.getStateCounters().stateRestoreCount.load();
    }
    for (int i = 0; i < 6; ++i)
        if (isUnitBypassed (i) != (i != unit))
            setUnitBypass (i, i != unit);
    soloActive = true;
    soloUnit = unit;
    bypassSoloWatchdog();
    appendEventLog ("Bypass solo on: " + juce::String (unitNames[unit]));
}

void MasteringChainEditor::bypassSoloWatchdog()
{
    if (soloActive && ! soloStillValid())
    {
        soloActive = false;
        soloUnit = -1;
        appendEventLog ("Bypass solo ended (changed by hand or state loaded)");
    }

    const int s = soloActive ? soloUnit : -1;
    for (int unit = 0; unit < 6; ++unit)
        if (auto* button = getUnitBypassButton (unit))
            if (button->flagged != (s == unit))
            {
                button->flagged = (s == unit);
                button->repaint();
            }
}

void MasteringChainEditor::endBypassSolo (const juce::String& reason)
{
    if (! soloActive)
        return;
    restoreBypassStates();
    soloActive = false;
    soloUnit = -1;
    bypassSoloWatchdog();
    appendEventLog ("Bypass solo ended: " + reason + " (restored)");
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

    for (auto& meter : meters)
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
    if (pointerFromEvents.has_value() && fullScreenMode.getWindow() == nullptr)
        pointer = [seen = *pointerFromEvents] { return seen; };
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
        updateImageViewTips (text);
}

//==================================================================================================
void MasteringChainEditor::connectPeriphery()
{
    inputBlocker = std::make_unique<InputBlocker>();
    addChildComponent (*inputBlocker);
    inputBlocker->attach (processor);

    clickSpy = std::make_unique<ClickSpy> (*this);
    layoutPeriphery();

    widePanel.onBypassSolo = [this] { toggleBypassSolo (4); };
    limiterPanel.onBypassSolo = [this] { toggleBypassSolo (5); };

    zoomButton.onClick = [this] { showZoomMenu(); };
    meterScaleButton.onClick = [this] { showOutputMeterMenu(); };
    aboutButton.onClick = [this] { toggleAboutOverlay(); };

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
        addMouseListener (clickSpy.get(), true);
    }
}

void MasteringChainEditor::closePeriphery()
{
    exitFullScreen();
    aboutOverlay.reset();
    if (clickSpy != nullptr)
        removeMouseListener (clickSpy.get());
    if (inputBlocker != nullptr)
        inputBlocker.reset();
}
