// The header row: how each control is configured and what its click does, where it sits, and the
// zoom and output meter menus its buttons open. The zoom menu and the meter scale menu only change
// the presentation; their choices live in the processor so that the host saves them, and each
// marks the choice saved as a start-up default. Message thread.

#include "ui/editor/HeaderBar.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/EditorGeometry.h"
#include "ui/editor/FullScreenMode.h"
#include "ui/editor/LogoText.h"
#include "ui/editor/MeterColumns.h"
#include "ui/editor/UserPrompts.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

namespace sorbel
{
namespace
{
void setStyle (juce::Component& c, const char* property)
{
    c.getProperties().set (property, true);
}

// The index is the meter mode kept in outputKMode; the menu's ids are one higher, so LUFS is mode
// 5 and id 6. Reordering the names would change what a saved mode means.
const char* const meterScaleNames[] = { "PEAK", "RMS", "K-20", "K-14", "K-12", "LUFS" };

// In the zoom menu a window size is its own percent (80 to 200), full screen is 999, and a
// full-screen size is 1000 plus its percent, so 70 % is 1070. The ranges must not meet, since
// handleZoomMenuResult() tells them apart by value alone.
constexpr int fullScreenItem = 999;
constexpr int fullScreenSizeBase = 1000;
constexpr int meterRuleItem = 9001;
constexpr int mainOffItem = 8, sideOffItem = 9, targetOnItem = 20, targetOffItem = 21;
constexpr auto targetElement = ViewElement::meterTargetLineOn, mainOffElement = ViewElement::meterMainBarsHidden,
               sideOffElement = ViewElement::meterSideBarsHidden;

void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked, bool bullet)
{
    juce::PopupMenu::Item item;
    sorbel::makeMenuItem (item, id, text, enabled, ticked, bullet);
    menu.addItem (std::move (item));
}
} // namespace

HeaderBar::HeaderBar (const Context& lent)
    : context (lent),
      processor (lent.processor),
      presets (lent.processor, lent.editor, lent.content, lent.prompts)
{
}

HeaderBar::~HeaderBar() = default;

// Connects the controls to the processor and the owner's callbacks, then brings them in line with
// the stored settings. onApplySkin runs from here and not only on a choice in the list, so it must
// be assigned before this call.
void HeaderBar::attach()
{
    auto& content = context.content;

    powerButton.setTooltip (juce::String::fromUTF8 ("Master power \xe2\x80\x94 turns the whole plugin on / off"));
    sorbel::makeButtonAttachment (powerAttachment, context.parameters, pid::masterPower, powerButton);
    powerButton.onClick = [this] { context.editor.repaint(); };
    sorbel::setTipKey (powerButton, "HEADER.POWER");
    content.addAndMakeVisible (powerButton);

    auto& unityButton = context.unityButton;
    unityButton.setTooltip ("Unity gain - A/B at the input's perceived loudness (K-weighted)");
    sorbel::makeButtonAttachment (unityAttachment, context.parameters, pid::matchEn, unityButton);
    sorbel::setTipKey (unityButton, "HEADER.UNITY");
    content.addAndMakeVisible (unityButton);

    // Assigned before presets.attach(), so that a change reported from there on reaches the skin
    // list's mark.
    presets.onStartupDefaultsChanged = [this] { markSavedStartupSkin(); };
    presets.attach();

    allResetButton.setTooltip ("Reset all display scales (FFT, comp, limiter, IN/OUT meters)");
    sorbel::setTipKey (allResetButton, "HEADER.ALLRESET");
    allResetButton.onClick = [this] { onAllReset(); };
    content.addAndMakeVisible (allResetButton);

    undoButton.onClick = [this] { stepHistory (-1); };
    redoButton.onClick = [this] { stepHistory (1); };
    sorbel::setTipKey (undoButton, "HEADER.UNDO");
    sorbel::setTipKey (redoButton, "HEADER.UNDO");
    content.addAndMakeVisible (undoButton);
    content.addAndMakeVisible (redoButton);
    content.addAndMakeVisible (historyCount);
    refreshHistoryControls();
    presets.refreshSlotButtons();
    presets.refreshSnapCaption();

    setStyle (zoomButton, "dogEar");
    sorbel::setTipKey (zoomButton, "HEADER.ZOOM");
    zoomButton.onClick = [this] { showZoomMenu(); };
    content.addAndMakeVisible (zoomButton);

    // The list has its own order; the id carries the skin number plus one, because a combo box
    // uses id 0 for no selection. Skin 5 comes second in the list with id 6.
    for (int skin : { 0, 5, 3, 4, 2, 1 })
        skinCombo.addItem (sorbel::themeName (skin), skin + 1);
    // Selected without notification, so showing the stored skin does not count as a choice by the
    // user; onApplySkin is called further down with false instead of true.
    skinCombo.setSelectedId (juce::jlimit (0, 5, processor.getStoredUiSettings().uiThemeId.load()) + 1, juce::dontSendNotification);
    skinCombo.onChange = [this] { onApplySkin (skinCombo.getSelectedId() - 1, true); };
    sorbel::setTipKey (skinCombo, "HEADER.SKIN");
    content.addAndMakeVisible (skinCombo);
    onApplySkin (processor.getStoredUiSettings().uiThemeId.load(), false);
    markSavedStartupSkin();

    // Clamped to the modes that have a name: a stored 9 would become 5.
    outputMeterMode = juce::jlimit (0, 5, processor.getStoredUiSettings().outputKMode.load());
    for (auto& meter : context.meterColumns.getMeters())
        meter.setMode (outputMeterMode);
    setStyle (meterScaleButton, "dogEar");
    sorbel::setTipKey (meterScaleButton, "METER.KMODE");
    updateMeterScaleLabel();
    meterScaleButton.onClick = [this] { showOutputMeterMenu(); };
    content.addAndMakeVisible (meterScaleButton);

    // paintLogo() draws the logo; these buttons are placed from its measurements and have a
    // transparent background so that they do not cover it.
    for (auto* b : { &aboutButton, &logoButton })
    {
        setStyle (*b, "noBg");
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        content.addAndMakeVisible (b);
    }
    sorbel::setTipKey (aboutButton, "HEADER.ABOUT");
    sorbel::setTipKey (logoButton, "HEADER.LOGO");
    aboutButton.onClick = [this] { onAbout(); };
    logoButton.onClick = [this] { clickLogo(); };
    logoTint = juce::jlimit (0, 2, processor.getStoredUiSettings().sorbelTint.load());

    settingsButton.onClick = [this] { onSettings(); };
    content.addAndMakeVisible (settingsButton);
}

void HeaderBar::layout()
{
    // The logo is measured first: its end and the left edge of the reset button bound the centre
    // group, which layoutHeaderCentre() divides among the controls there. The unity and image view
    // buttons come from the context but are placed here too.
    logoArea = area::logo;
    const auto logo = sorbel::measureLogo (logoArea);
    aboutButton.setBounds (logo.aboutButton);
    logoButton.setBounds (logo.logoButton);
    headerLogoEnd = logo.headerLogoEnd;

    zoomButton.setBounds (area::zoomButton);
    skinCombo.setBounds (area::skinCombo);
    redoButton.setBounds (area::redoButton);
    historyCount.setBounds (area::historyCount);
    undoButton.setBounds (area::undoButton);
    allResetButton.setBounds (area::allResetButton);

    const auto centre = sorbel::layoutHeaderCentre (headerLogoEnd, area::allResetButton.getX());
    powerButton.setBounds (centre.power);
    context.unityButton.setBounds (centre.unity);
    settingsButton.setBounds (centre.settings);
    presets.layout (centre.preset, centre.slots, centre.copy);
    context.imageViewButton.setBounds (centre.imageView);

    meterScaleButton.setBounds (area::meterScaleButton);
}

void HeaderBar::paintLogo (juce::Graphics& g) const
{
    sorbel::paintHeaderLogo (g, logoArea, logoTint);
}

void HeaderBar::followStoredTint()
{
    // Compares the drawn tint with the stored one, so a repeated call repaints only after a change
    // made other than by clickLogo(), which updates both.
    const int t = juce::jlimit (0, 2, processor.getStoredUiSettings().sorbelTint.load());
    if (t != logoTint)
    {
        logoTint = t;
        context.content.repaint (logoArea.expanded (4.0f).getSmallestIntegerContainer());
    }
}

void HeaderBar::colourSkinCombo()
{
    skinCombo.setColour (juce::ComboBox::backgroundColourId, sorbel::themePaletteColour (sorbel::plateColumn));
    skinCombo.setColour (juce::ComboBox::textColourId, sorbel::themePaletteColour (sorbel::textColumn));
    skinCombo.setColour (juce::ComboBox::outlineColourId, sorbel::themePaletteColour (sorbel::outlineColumn));
}

void HeaderBar::clickLogo()
{
    // Cycles 0, 1, 2 and back to 0. The tint is not reported as a parameter change, so the host is
    // told separately that the state it saves is different.
    logoTint = (logoTint + 1) % 3;
    processor.getStoredUiSettings().sorbelTint.store (logoTint);
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    context.content.repaint (logoArea.expanded (4.0f).getSmallestIntegerContainer());
}

void HeaderBar::updateMeterScaleLabel()
{
    // With the main bars hidden the scale no longer shows: the label says what is left.
    const auto& view = processor.getStoredUiSettings().uiViewState;
    const bool mainOff = view[ViewElement::meterMainBarsHidden].load() != 0;
    const bool sideOff = view[ViewElement::meterSideBarsHidden].load() != 0;
    // Both groups hidden gives OFF, only the main bars hidden gives SIDE; hiding just the side
    // bars leaves the scale name.
    const juce::String text = mainOff ? (sideOff ? "OFF" : "SIDE") : meterScaleNames[juce::jlimit (0, 5, outputMeterMode)];
    if (text != meterScaleButton.getButtonText())
        meterScaleButton.setButtonText (text);
}

void HeaderBar::markSavedStartupSkin()
{
    const auto saved = processor.getStartupDefaults().getDefault ("uiThemeId");
    // With no saved skin the id is -1, which matches no item, so the loop clears all marks. A
    // saved skin 2 marks id 3.
    const int marked = saved.isVoid() ? -1 : static_cast<int> (saved) + 1;
    // The bullet goes into the text meant for a shortcut, in the combo's own menu; items that do
    // not match are emptied, which removes an earlier mark.
    for (juce::PopupMenu::MenuItemIterator it (*skinCombo.getRootMenu()); it.next();)
        it.getItem().shortcutKeyDescription = it.getItem().itemID == marked ? sorbel::bulletGlyph : juce::String();
}

//==================================================================================================
void HeaderBar::stepHistory (int delta)
{
    processor.stepUndoHistory (delta);
    presets.applyPendingSlotChanges();
    // Read last, or the counter would show the position before the step.
    refreshHistoryControls();
}

void HeaderBar::refreshHistoryControls()
{
    // The position and total of the undo steps; a change not yet committed counts as one step
    // past the end.
    const auto shown = processor.getUndoDisplay();
    // The index is zero-based: index 2 of 5 shows 3 and 5. With an uncommitted change both become
    // 6.
    int position = shown.index + 1, count = shown.count;
    if (shown.candidatePending)
        position = count = shown.count + 1;
    historyCount.setValues (position, count);
    updateUndoRedoEnabled();
}

void HeaderBar::updateUndoRedoEnabled()
{
    const auto shown = processor.getUndoDisplay();
    // Index 0 is the earliest step, so undo needs a later one or an uncommitted change. Redo needs
    // a step after the current one: with 5 steps, index 3 allows it and index 4 does not, and a
    // negative index rules it out.
    const bool undo = shown.index > 0 || shown.candidatePending;
    const bool redo = shown.index >= 0 && shown.index + 1 < shown.count;
    if (undoButton.isEnabled() != undo)
        undoButton.setEnabled (undo);
    if (redoButton.isEnabled() != redo)
        redoButton.setEnabled (redo);
}

//==================================================================================================
void HeaderBar::showMenuUnder (juce::Button& button, juce::PopupMenu menu, void (HeaderBar::*handle) (int))
{
    // The answer may come when the editor is already gone, so the safe pointer is tested before
    // the handler runs on this object; that works only while the header bar lives as long as the
    // editor. Result 0 is a menu closed without a choice.
    context.prompts.showMenu (std::move (menu), juce::PopupMenu::Options().withTargetComponent (&button).withMaximumNumColumns (1),
                              [this, handle, safe = juce::Component::SafePointer<juce::Component> (&context.editor)] (int result)
                              {
                                  if (safe != nullptr && result != 0)
                                      (this->*handle) (result);
                              });
}

void HeaderBar::showZoomMenu()
{
    juce::PopupMenu menu;
    if (! context.fullScreen.isOn())
    {
        // The zoom is worked out from the window's real width and need not hit a listed value
        // exactly. A difference of up to 2 points still ticks: 101 marks 100 %, 103 marks nothing.
        const int a = juce::roundToInt (context.editor.getWidth() / static_cast<double> (designWidth) * 100.0);
        const auto saved = processor.getStartupDefaults().getDefault ("uiZoomScale");
        // With nothing saved the start-up zoom counts as 100 %, so the bullet stands there.
        const int b = juce::roundToInt ((saved.isVoid() ? 1.0 : static_cast<double> (saved)) * 100.0);
        for (int n : { 80, 100, 120, 150, 180, 200 })
            addItem (menu, n, juce::String (n) + " %", true, std::abs (a - n) <= 2, b >= 1 && std::abs (b - n) <= 2);
    }
    else
    {
        menu.addSectionHeader ("Full-screen GUI size");
        // Stored as a whole percent and compared exactly: a stored 75 ticks nothing.
        const int size = juce::jlimit (50, 100, processor.getStoredUiSettings().uiViewState[ViewElement::fullScreenSize].load());
        for (int n : { 100, 90, 80, 70, 60, 50 })
            addItem (menu, fullScreenSizeBase + n, juce::String (n) + " %", true, size == n, false);
    }
    menu.addSeparator();
    addItem (menu, fullScreenItem, "FULL SCREEN", true, context.fullScreen.isOn(), false);
    sorbel::addMenuBottomPad (menu);

    showMenuUnder (zoomButton, std::move (menu), &HeaderBar::handleZoomMenuResult);
}

void HeaderBar::handleZoomMenuResult (int r)
{
    if (r == fullScreenItem)
    {
        if (context.fullScreen.isOn())
            onExitFullScreen();
        else
            onEnterFullScreen();
        return;
    }
    // 1070 becomes 70. If full screen ended while the menu was open, such an id falls through to
    // the range test below and is dropped.
    if (context.fullScreen.isOn() && r >= fullScreenSizeBase + 50 && r <= fullScreenSizeBase + 100)
    {
        onFullScreenSize (r - fullScreenSizeBase);
        return;
    }
    if (r <= 0 || r > fullScreenItem)
        return;
    // A window size chosen in full screen leaves it first: the size is the host window's.
    if (context.fullScreen.isOn())
        onExitFullScreen();
    if (r >= 80 && r <= 200)
        onWindowScale (r / 100.0);
}

//==================================================================================================
void HeaderBar::showOutputMeterMenu()
{
    auto& view = processor.getStoredUiSettings().uiViewState;
    const bool mainOff = view[mainOffElement].load() != 0;
    const bool sideOff = view[sideOffElement].load() != 0;
    const bool targetOn = view[targetElement].load() != 0;
    const int sc = outputMeterMode;
    auto& startup = processor.getStartupDefaults();
    const auto savedScale = startup.getDefault ("outputKMode");
    // With no saved scale the bullet goes to mode 1, RMS.
    const int savedMode = savedScale.isVoid() ? 1 : static_cast<int> (savedScale);

    juce::PopupMenu menu;
    menu.addSectionHeader ("SCALE");
    // The scale items are greyed out while the main bars are hidden, but the tick stays on the
    // current mode.
    for (int id = 1; id <= 6; ++id)
        addItem (menu, id, meterScaleNames[id - 1], ! mainOff, id - 1 == sc, savedMode == id - 1);

    sorbel::addMenuDoubleRule (menu, meterRuleItem);
    menu.addSectionHeader ("HIDE");
    // The tick shows the present state, the bullet the start-up default.
    addItem (menu, mainOffItem, "MAIN OFF", true, mainOff, startup.getViewStateValue (mainOffElement, 0) != 0);
    addItem (menu, sideOffItem, "SIDE OFF", true, sideOff, startup.getViewStateValue (sideOffElement, 0) != 0);

    menu.addSeparator();
    menu.addSectionHeader ("TARGET LINE");
    // The target line can be chosen only on a scale other than PEAK and with the main bars shown.
    // Otherwise OFF is ticked, while the stored flag stays as it was and shows again once both
    // conditions hold.
    const bool targetEnabled = sc != 0 && ! mainOff;
    const bool savedTargetOn = startup.getViewStateValue (targetElement, 1) != 0;
    addItem (menu, targetOnItem, "ON", targetEnabled, targetEnabled && targetOn, savedTargetOn);
    addItem (menu, targetOffItem, "OFF", targetEnabled, ! (targetEnabled && targetOn), ! savedTargetOn);
    sorbel::addMenuBottomPad (menu);

    showMenuUnder (meterScaleButton, std::move (menu), &HeaderBar::handleOutputMeterMenuResult);
}

void HeaderBar::handleOutputMeterMenuResult (int r)
{
    auto& view = processor.getStoredUiSettings().uiViewState;
    if (r == targetOnItem || r == targetOffItem)
    {
        view[targetElement].store (r == targetOnItem ? 1 : 0);
        return;
    }
    if (r == mainOffItem || r == sideOffItem)
    {
        // Each pick flips its own flag, so both groups can be hidden at once; the label is then
        // worked out again from the two flags.
        auto& flag = view[r == mainOffItem ? mainOffElement : sideOffElement];
        flag.exchange (flag.load() != 0 ? 0 : 1);
        updateMeterScaleLabel();
        return;
    }
    if (r >= 1 && r <= 6)
    {
        // Id 3 becomes mode 2, K-20. The member, the stored setting, the meters and the label
        // stand for the same mode and have to change together.
        outputMeterMode = r - 1;
        processor.getStoredUiSettings().outputKMode.store (outputMeterMode);
        for (auto& meter : context.meterColumns.getMeters())
            meter.setMode (outputMeterMode);
        updateMeterScaleLabel();
    }
}
} // namespace sorbel
