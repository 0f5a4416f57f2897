// The control row's menus: tilt, readout size and the FOCUS menu (speed, resolution, start-up
// view). Each is built afresh on every click, so its ticks and bullets show the current values.

#include "ui/analyser/FFTMeterComponent.h"

#include "ui/style/MasteringLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const readoutNames[4] = { "Medium", "Large", "X-Large", "XX-Large" };
const char* const speedNames[4] = { "SLOW", "NORMAL", "FAST", "MAX" };

void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked, bool bullet)
{
    juce::PopupMenu::Item item;
    sorbel::ui::makeMenuItem (item, id, text, enabled, ticked, bullet);
    menu.addItem (item);
}

void showAt (juce::PopupMenu menu, juce::Component& target, FFTMeterComponent& owner, void (FFTMeterComponent::*handler) (int))
{
    juce::Component::SafePointer<FFTMeterComponent> safe (&owner);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), [safe, handler] (int result) {
        if (safe != nullptr)
            (safe.getComponent()->*handler) (result);
    });
}
} // namespace

juce::PopupMenu FFTMeterComponent::buildTiltMenu() const
{
    const auto d = startupValue ? startupValue (sorbel::state::ViewElement::analyserTilt, 3) : 3;
    juce::PopupMenu menu;
    const auto item = [&] (int k, const juce::String& text) {
        addItem (menu, k, text, true, std::abs (tilt.load() - tiltTable[k - 1]) < 0.05f, k - 1 == d);
    };
    menu.addSectionHeader ("Darker  (-)");
    for (int k = 1; k <= 3; ++k)
        item (k, juce::String (tiltTable[k - 1], 1) + " dB/oct");
    menu.addSeparator();
    item (4, "FLAT  (0 dB/oct)");
    menu.addSeparator();
    menu.addSectionHeader ("Brighter  (+)");
    for (int k = 5; k <= 8; ++k)
        item (k, "+" + juce::String (tiltTable[k - 1], 1) + " dB/oct");
    sorbel::ui::addMenuBottomPad (menu);
    return menu;
}

juce::PopupMenu FFTMeterComponent::buildReadoutMenu() const
{
    const auto d = (startupValue ? startupValue (sorbel::state::ViewElement::analyserReadoutSize, 2) : 2) - 1;
    const auto size = readoutSize.load();
    juce::PopupMenu menu;
    addItem (menu, 1, "OFF", true, size < 0, d < 0);
    menu.addSeparator();
    menu.addSectionHeader ("SIZE");
    for (int i = 0; i < 4; ++i)
        addItem (menu, i + 2, readoutNames[i], true, size == i, d == i);
    sorbel::ui::addMenuBottomPad (menu);
    return menu;
}

juce::PopupMenu FFTMeterComponent::buildSpeedMenu() const
{
    const auto b = startupValue ? startupValue (sorbel::state::ViewElement::analyserSpeed, 1) : 1;
    const auto r = startupValue ? startupValue (sorbel::state::ViewElement::analyserResolution, 0) : 0;
    juce::PopupMenu menu;
    menu.addSectionHeader ("SPEED");
    for (int i = 0; i < 4; ++i)
        addItem (menu, i + 1, speedNames[i], true, speedIndex.load() == i, b == i);
    menu.addSeparator();
    menu.addSectionHeader ("RESOLUTION");
    addItem (menu, 10, "STANDARD", true, resolution.load() == 0, r == 0);
    addItem (menu, 11, "HIGH RES", true, resolution.load() == 1, r == 1);
    sorbel::ui::addMenuDoubleRule (menu, 9001);
    menu.addSectionHeader ("STARTUP VIEW");

    ViewState v;
    const bool saved = onLoadStartupView && onLoadStartupView (v);
    juce::String saveText ("SAVE");
    if (saved)
    {
        const sorbel::analyser::PlotView view { v.fMin, v.fMax, v.dbOffset, v.dbSpan, std::clamp (v.rangeIndex, 0, 3) };
        // The same signs as the range readout: a top below 0 dBFS keeps its own minus alone.
        saveText = "SAVE    " + sorbel::analyser::rangeReadoutText (view);
    }
    addItem (menu, 20, saveText, true, false, saved);
    addItem (menu, 21, "DEFAULT", saved, false, ! saved);
    sorbel::ui::addMenuBottomPad (menu);
    return menu;
}

void FFTMeterComponent::handleTiltMenuResult (int result)
{
    if (result < 1 || result > 8)
        return;
    setTilt (result - 1);
    settingsChanged();
}

void FFTMeterComponent::handleReadoutMenuResult (int result)
{
    if (result < 1 || result > 5)
        return;
    setReadoutSize (result == 1 ? -1 : result - 2);
    settingsChanged();
}

void FFTMeterComponent::handleSpeedMenuResult (int result)
{
    if (result == 20)
    {
        if (onSaveStartupView)
            onSaveStartupView (getViewState());
    }
    else if (result == 21)
    {
        if (onClearStartupView)
            onClearStartupView();
    }
    else if (result == 10 || result == 11)
        setResolution (result - 10);
    else if (result >= 1 && result <= 4)
    {
        speedIndex = result - 1;
        speedButton.setButtonText (speedNames[result - 1]);
        settingsChanged();
    }
}

void FFTMeterComponent::showControlMenu (int which)
{
    if (which == 0)
        showAt (buildTiltMenu(), tiltButton, *this, &FFTMeterComponent::handleTiltMenuResult);
    else if (which == 1)
        showAt (buildReadoutMenu(), readoutButton, *this, &FFTMeterComponent::handleReadoutMenuResult);
    else
        showAt (buildSpeedMenu(), speedButton, *this, &FFTMeterComponent::handleSpeedMenuResult);
}
