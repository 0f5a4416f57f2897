// The header's zoom menu (window size, full screen, the GUI size inside full screen) and the
// output meters' scale menu. Both only change the presentation; their choices live in the
// processor so that the host saves them, and each marks the choice saved as a start-up default.
// Message thread.

#include "ui/editor/EditorPeriphery.h"

#include "processor/MasteringChainProcessor.h"


namespace sorbel
{
namespace
{
// Window sizes use their percentage as the id, 80 to 200, and full-screen sizes use 1000 plus
// theirs, 1050 to 1100. The full-screen item lies between the two, and handleZoomMenuResult tells
// them apart by these ranges.
constexpr int fullScreenItem = 999;
constexpr int fullScreenSizeBase = 1000;
// The rule's id matches no case in handleOutputMeterMenuResult, so it has no effect there.
constexpr int meterRuleItem = 9001;
// These share one id space with the scales, which take 1 to 6. Id 0 stays free because a popup
// menu returns it when it is dismissed.
constexpr int mainOffItem = 8, sideOffItem = 9, targetOnItem = 20, targetOffItem = 21;
constexpr auto targetElement = ViewElement::meterTargetLineOn, mainOffElement = ViewElement::meterMainBarsHidden,
               sideOffElement = ViewElement::meterSideBarsHidden;

// In both menus the tick marks the value in use, and the bullet marks the one saved as start-up
// default.
void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked, bool bullet)
{
    juce::PopupMenu::Item item;
    sorbel::makeMenuItem (item, id, text, enabled, ticked, bullet);
    menu.addItem (std::move (item));
}
} // namespace

void MasteringChainEditor::showZoomMenu()
{
    juce::PopupMenu menu;
    if (! fullScreenMode.isOn())
    {
        // The percentage comes from the real window width, not from a stored zoom: 1584 units over
        // 1320 gives 120.
        const int a = juce::roundToInt (getWidth() / static_cast<double> (designWidth) * 100.0);
        // With no saved default the value is void and counts as 1.0, so the bullet falls on 100 %.
        const auto saved = processor.getStartupDefaults().getDefault ("uiZoomScale");
        const int b = juce::roundToInt ((saved.isVoid() ? 1.0 : static_cast<double> (saved)) * 100.0);
        // A tolerance of 2 points absorbs rounding and small differences in size. A width of 1558
        // gives 118 and still ticks 120 %, while 110 ticks nothing.
        for (int n : { 80, 100, 120, 150, 180, 200 })
            addItem (menu, n, juce::String (n) + " %", true, std::abs (a - n) <= 2, b >= 1 && std::abs (b - n) <= 2);
    }
    else
    {
        menu.addSectionHeader ("Full-screen GUI size");
        const int size = juce::jlimit (50, 100, processor.getStoredUiSettings().uiViewState[ViewElement::fullScreenSize].load());
        for (int n : { 100, 90, 80, 70, 60, 50 })
            addItem (menu, fullScreenSizeBase + n, juce::String (n) + " %", true, size == n, false);
    }
    menu.addSeparator();
    addItem (menu, fullScreenItem, "FULL SCREEN", true, fullScreenMode.isOn(), false);
    sorbel::addMenuBottomPad (menu);

    // The result arrives later, when the editor may already be gone. The safe pointer then reads
    // as null and the choice is dropped.
    showMenu (std::move (menu), juce::PopupMenu::Options().withTargetComponent (&zoomButton).withMaximumNumColumns (1),
              [safe = juce::Component::SafePointer<MasteringChainEditor> (this)] (int result)
              {
                  if (safe != nullptr && result != 0)
                      safe->handleZoomMenuResult (result);
              });
}

void MasteringChainEditor::handleZoomMenuResult (int r)
{
    if (r == fullScreenItem)
    {
        if (fullScreenMode.isOn())
            exitFullScreen();
        else
            enterFullScreen();
        return;
    }
    // The size is read back by taking off the base: 1080 gives 80.
    if (fullScreenMode.isOn() && r >= fullScreenSizeBase + 50 && r <= fullScreenSizeBase + 100)
    {
        setFullScreenSize (r - fullScreenSizeBase);
        return;
    }
    // This also drops a full-screen size that arrives after full screen has ended, since its id is
    // above 999.
    if (r <= 0 || r > fullScreenItem)
        return;
    // A window size chosen in full screen leaves it first: the size is the host window's.
    if (fullScreenMode.isOn())
        exitFullScreen();
    if (r >= 80 && r <= 200)
        setWindowScale (r / 100.0);
}

//==================================================================================================
void MasteringChainEditor::showOutputMeterMenu()
{
    auto& view = processor.getStoredUiSettings().uiViewState;
    const bool mainOff = view[mainOffElement].load() != 0;
    const bool sideOff = view[sideOffElement].load() != 0;
    const bool targetOn = view[targetElement].load() != 0;
    const int sc = outputMeterMode;
    auto& startup = processor.getStartupDefaults();
    const auto savedScale = startup.getDefault ("outputKMode");
    // Without a saved default the bullet goes to mode 1, RMS.
    const int savedMode = savedScale.isVoid() ? 1 : static_cast<int> (savedScale);

    juce::PopupMenu menu;
    menu.addSectionHeader ("SCALE");
    const char* const names[] = { "PEAK", "RMS", "K-20", "K-14", "K-12", "LUFS" };
    // The id is the mode plus one, to keep clear of 0. The scales are greyed while the main bars
    // are hidden.
    for (int id = 1; id <= 6; ++id)
        addItem (menu, id, names[id - 1], ! mainOff, id - 1 == sc, savedMode == id - 1);

    sorbel::addMenuDoubleRule (menu, meterRuleItem);
    menu.addSectionHeader ("HIDE");
    addItem (menu, mainOffItem, "MAIN OFF", true, mainOff, startup.getViewStateValue (mainOffElement, 0) != 0);
    addItem (menu, sideOffItem, "SIDE OFF", true, sideOff, startup.getViewStateValue (sideOffElement, 0) != 0);

    menu.addSeparator();
    menu.addSectionHeader ("TARGET LINE");
    // The target line cannot be chosen on the PEAK scale or with the main bars hidden. OFF is then
    // ticked whatever the stored switch says, and the switch itself is left alone, so ON returns
    // with a suitable scale.
    const bool targetEnabled = sc != 0 && ! mainOff;
    // The fallback of 1 puts the bullet on ON when nothing is saved; the HIDE entries fall back to
    // 0, which means shown.
    const bool savedTargetOn = startup.getViewStateValue (targetElement, 1) != 0;
    addItem (menu, targetOnItem, "ON", targetEnabled, targetEnabled && targetOn, savedTargetOn);
    addItem (menu, targetOffItem, "OFF", targetEnabled, ! (targetEnabled && targetOn), ! savedTargetOn);
    sorbel::addMenuBottomPad (menu);

    showMenu (std::move (menu), juce::PopupMenu::Options().withTargetComponent (&meterScaleButton).withMaximumNumColumns (1),
              [safe = juce::Component::SafePointer<MasteringChainEditor> (this)] (int result)
              {
                  if (safe != nullptr && result != 0)
                      safe->handleOutputMeterMenuResult (result);
              });
}

void MasteringChainEditor::handleOutputMeterMenuResult (int r)
{
    auto& view = processor.getStoredUiSettings().uiViewState;
    if (r == targetOnItem || r == targetOffItem)
    {
        view[targetElement].store (r == targetOnItem ? 1 : 0);
        return;
    }
    if (r == mainOffItem || r == sideOffItem)
    {
        auto& flag = view[r == mainOffItem ? mainOffElement : sideOffElement];
        // Each HIDE entry is a switch of its own: any non-zero value turns to 0, and 0 turns to 1.
        // The label depends on both flags, so it is refreshed after either one.
        flag.exchange (flag.load() != 0 ? 0 : 1);
        updateMeterScaleLabel();
        return;
    }
    if (r >= 1 && r <= 6)
    {
        // The mode is held in three places, the editor's copy, the stored settings and each meter,
        // and all have to agree. The label comes last because it reads the editor's copy.
        outputMeterMode = r - 1;
        processor.getStoredUiSettings().outputKMode.store (outputMeterMode);
        for (auto& meter : meterColumns.getMeters())
            meter.setMode (outputMeterMode);
        updateMeterScaleLabel();
    }
}
} // namespace sorbel
