/*
 * Wires the analyser's control strip and turns clicks and menu choices into changes of the
 * analyser's settings. build() styles the widgets and gives each button a lambda that writes the
 * owner's atomics, calls one of its setters or opens a menu. A menu click runs through
 * showControlMenu(), which builds a fresh PopupMenu, and showAt(), which hands the chosen id to
 * the matching result handler. The ids given out by the menu builders and the arithmetic in the
 * handlers must therefore change together. layout() computes the positions afresh from the size it
 * is given, so it may run again at any resize.
 */
#include "ui/analyser/FFTMeterControlRow.h"

#include "ui/analyser/AnalyserPlotMapping.h"
#include "ui/analyser/FFTMeterComponent.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
// The tick marks the value in force and the bullet the start-up choice, so one entry can carry
// both.
void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked, bool bullet)
{
    juce::PopupMenu::Item item;
    sorbel::makeMenuItem (item, id, text, enabled, ticked, bullet);
    menu.addItem (item);
}

// showMenuAsync returns at once and the choice arrives later through the member pointer. A menu
// closed without a choice gives 0, which all three handlers ignore.
void showAt (juce::PopupMenu menu, juce::Component& target, FFTMeterComponent& owner, FFTMeterControlRow& row,
             void (FFTMeterControlRow::*handler) (int))
{
    // The row lives as long as the analyser that owns it.
    juce::Component::SafePointer<FFTMeterComponent> safe (&owner);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), [safe, &row, handler] (int result) {
        if (safe != nullptr)
            (row.*handler) (result);
    });
}

juce::Colour captionColour() { return juce::Colour (0xff8a8e96); }
} // namespace

FFTMeterControlRow::FFTMeterControlRow (FFTMeterComponent& o) : owner (o) {}

FFTMeterControlRow::~FFTMeterControlRow()
{
    // The destructor's body runs while levelGauge still exists, so the gauge drops its pointer to
    // this row before the members are destroyed.
    levelGauge.removeListener (this);
}

// Toggle states and slider values are set with dontSendNotification, so setting up the row does
// not pass for a user's change.
void FFTMeterControlRow::build()
{
    const auto themeText = sorbel::themeTextColour();

    tiltButton.getProperties().set ("dogEar", true);
    tiltButton.onClick = [this] { showControlMenu (0); };
    owner.addAndMakeVisible (tiltButton);

    tiltCaption.setFont (sorbel::makeUiFont (9.5f));
    tiltCaption.setJustificationType (juce::Justification::centredRight);
    tiltCaption.setColour (juce::Label::textColourId, captionColour());
    owner.addAndMakeVisible (tiltCaption);

    readoutButton.getProperties().set ("dogEar", true);
    readoutButton.onClick = [this] { showControlMenu (1); };
    owner.addAndMakeVisible (readoutButton);

    readoutCaption.setFont (sorbel::makeUiFont (9.5f));
    readoutCaption.setJustificationType (juce::Justification::centredRight);
    readoutCaption.setColour (juce::Label::textColourId, captionColour());
    owner.addAndMakeVisible (readoutCaption);

    fftOnButton.setClickingTogglesState (true);
    fftOnButton.setToggleState (owner.analyserOn.load(), juce::dontSendNotification);
    fftOnButton.getProperties().set ("noHalo", true);
    fftOnButton.setColour (juce::TextButton::textColourOffId, themeText);
    fftOnButton.onClick = [this] {
        // setClickingTogglesState makes JUCE flip the toggle before onClick runs, so
        // getToggleState() already gives the new state here.
        owner.analyserOn = fftOnButton.getToggleState();
        const auto text = owner.analyserOn.load() ? "FFT ON" : "FFT OFF";
        if (fftOnButton.getButtonText() != text)
            fftOnButton.setButtonText (text);
        // XOR with a fixed non-zero constant gives viewSalt another value on each click; a second
        // click brings the earlier one back.
        owner.viewSalt ^= 0x9e3779b97f4a7c15ull;
        owner.repaint();
        owner.settingsChanged();
    };
    owner.addAndMakeVisible (fftOnButton);

    tipsButton.setClickingTogglesState (true);
    tipsButton.setToggleState (owner.tipsOn.load(), juce::dontSendNotification);
    tipsButton.getProperties().set ("tipsPill", true);
    tipsButton.onClick = [this] {
        const bool shown = tipsButton.getToggleState();
        // The click already set the switch; make setTipsOn see the change.
        tipsButton.setToggleState (! shown, juce::dontSendNotification);
        owner.setTipsOn (shown);
        if (owner.onTipsToggled)
            owner.onTipsToggled (shown);
    };
    owner.addAndMakeVisible (tipsButton);

    for (int i = 0; i < 5; ++i)
    {
        // The loop index is the source mode itself, so the order of sourceNames decides which mode
        // a button selects. These buttons do not toggle on a click: the handler only asks for the
        // mode and does not change which button is lit.
        auto& b = sourceButtons[static_cast<size_t> (i)];
        b.setButtonText (sourceNames[i]);
        b.getProperties().set ("radio", true);
        b.setColour (juce::TextButton::textColourOffId, themeText);
        b.setToggleState (i == owner.sourceMode.load(), juce::dontSendNotification);
        b.onClick = [this, i] { owner.setSourceMode (i); };
        owner.addAndMakeVisible (b);
    }

    focusCaption.setFont (sorbel::makeUiFont (9.0f));
    focusCaption.setJustificationType (juce::Justification::centredRight);
    focusCaption.setColour (juce::Label::textColourId, captionColour());
    owner.addAndMakeVisible (focusCaption);

    speedButton.getProperties().set ("dogEar", true);
    speedButton.onClick = [this] { showControlMenu (2); };
    owner.addAndMakeVisible (speedButton);

    zoomCaption.setFont (sorbel::makeUiFont (9.0f));
    zoomCaption.setJustificationType (juce::Justification::centredRight);
    zoomCaption.setColour (juce::Label::textColourId, captionColour());
    owner.addAndMakeVisible (zoomCaption);

    floorButton.getProperties().set ("cycleButton", true);
    floorButton.setTooltip ("Vertical range (display floor): -120 / -72 / -36 dBFS, or N FLOOR = zoom INTO the -60..-150 "
                            "noise-floor region (dither / requantisation becomes visible, magnified)");
    floorButton.onClick = [this] {
        // Steps through the four ranges and wraps: from index 3 (N FLOOR), (3 + 1) % 4 gives 0,
        // which is -120 again. The index also picks the caption, so floorNames must keep the order
        // of the ranges.
        const auto range = (owner.rangeIndex.load() + 1) % 4;
        owner.rangeIndex = range;
        if (floorButton.getButtonText() != floorNames[range])
            floorButton.setButtonText (floorNames[range]);
        // A new range starts without a vertical shift. The gauge is set back silently, since a
        // notification would run sliderValueChanged(), which writes dbOffset and repaints as well.
        owner.dbOffset = 0.0f;
        levelGauge.setValue (0.0, juce::dontSendNotification);
        owner.repaint();
    };
    owner.addAndMakeVisible (floorButton);

    // withAlpha takes either a byte or a float; the cast picks the byte version, where 0x29 is 41
    // of 255, about 16 % opaque. A bare integer literal would be ambiguous.
    resetButton.setColour (juce::TextButton::buttonColourId, mapThemeColour (juce::Colour (0xff00ccee)).withAlpha (static_cast<juce::uint8> (0x29)));
    resetButton.setColour (juce::TextButton::textColourOffId, themeText);
    resetButton.onClick = [this] { owner.resetView(); };
    owner.addAndMakeVisible (resetButton);

    zoomSlider.setRange (0.0, 1.0, 0.001);
    // A three-value slider keeps its middle value between the outer two, so the ends go to 0 and 1
    // before the middle goes to 0.5.
    zoomSlider.setMinAndMaxValues (0.0, 1.0, juce::dontSendNotification);
    zoomSlider.setValue (0.5, juce::dontSendNotification);
    zoomSlider.setColour (juce::Slider::thumbColourId, mapThemeColour (juce::Colour (0xff00ccee)).withAlpha (static_cast<juce::uint8> (0xcc)));
    // Unlike addAndMakeVisible, addChildComponent leaves the slider hidden until something makes
    // it visible.
    owner.addChildComponent (zoomSlider);

    levelGauge.setRange (-30.0, 30.0, 0.5);
    levelGauge.setValue (0.0, juce::dontSendNotification);
    levelGauge.addListener (this);
}

void FFTMeterControlRow::layout (int w, int height)
{
    // The right edge of the row, 28 px in from the analyser's own: a width of 1000 gives 28 + (972
    // - 28) = 972. The nested max calls stop it at 28 for widths under 56.
    const int right = 28 + std::max (0, std::max (0, w - 28) - 28);
    // Buttons whose caption changes get the width of their widest expected text, so the row does
    // not shift when another value is chosen.
    const int cT = sorbel::maxTextWidth ({ "FLAT", "-4.5", "+6.0" });
    const int cR = sorbel::maxTextWidth ({ "XX-Large" });
    const int cS = sorbel::maxTextWidth ({ "NORMAL" });
    // The right-hand group is placed leftwards from the right edge. g is the reference for READOUT
    // and TIPS: the readout button ends at g - 40 + cR, which is 10 px before the tilt caption.
    const int g = right - cT - 98 - cR;
    constexpr int y = 4, h = 17;

    floorButton.setBounds (right - 56, y, 56, h);
    zoomCaption.setBounds (right - 96, y, 36, h);
    tiltButton.setBounds (right - cT - 98, y, cT, h);
    tiltCaption.setBounds (right - cT - 128, y, 30, h);
    readoutButton.setBounds (g - 40, y, cR, h);
    readoutCaption.setBounds (g - 98, y, 56, h);
    tipsButton.setBounds (g - 148, y, 38, h);
    fftOnButton.setBounds (28, y, 54, h);
    const int sourceX[5] = { 92, 128, 164, 200, 244 };
    const int sourceW[5] = { 34, 34, 34, 42, 50 };
    for (size_t i = 0; i < 5; ++i)
        sourceButtons[i].setBounds (sourceX[i], y, sourceW[i], h);
    focusCaption.setBounds (310, y, 30, h);
    speedButton.setBounds (343, y, cS, h);
    // The tip line starts 10 px after the speed button and ends 10 px before TIPS at g - 148. Its
    // width never falls below 40, so in a narrow analyser it can reach under the buttons to its
    // right.
    tipLineArea = { cS + 353, y, std::max (40, g - 158 - (cS + 353)), h };
    zoomSlider.setBounds ({});

    const auto plot = sorbel::plotBounds (w, height);
    const juce::Rectangle<int> resetBounds (right - 60, 34, 46, 14);
    // The button is moved only when the plot has an area and the position differs; otherwise it
    // keeps its last place.
    if (plot.getWidth() > 0.0f && plot.getHeight() > 0.0f && resetButton.getBounds() != resetBounds)
        resetButton.setBounds (resetBounds);
}

void FFTMeterControlRow::registerTips()
{
    setTipKey (fftOnButton, "FFT.ON");
    // ALL, DRY and WET share one tip; HOLD and MAX H have their own.
    for (int i = 0; i < 3; ++i)
        setTipKey (sourceButtons[static_cast<size_t> (i)], "FFT.SOURCE");
    setTipKey (sourceButtons[3], "FFT.HOLD");
    setTipKey (sourceButtons[4], "FFT.MAXH");
    setTipKey (speedButton, "FFT.SPEED");
    setTipKey (readoutButton, "FFT.READOUT");
    setTipKey (tiltButton, "FFT.TILT");
    setTipKey (floorButton, "FFT.FLOOR");
    setTipKey (resetButton, "FFT.RESET");
    setTipKey (tipsButton, "FFT.TIPS");
}

void FFTMeterControlRow::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &levelGauge)
    {
        // The gauge and the offset have opposite signs: a gauge value of +6 stores a dbOffset of
        // -6.
        owner.dbOffset = static_cast<float> (-levelGauge.getValue());
        owner.repaint();
    }
}

//==================================================================================================
// The menus: tilt, readout size and the FOCUS menu (speed, resolution, start-up view).

juce::PopupMenu FFTMeterControlRow::buildTiltMenu() const
{
    // Index of the start-up tilt in tiltTable; without a startupValue callback it is 3, the FLAT
    // entry.
    const auto d = owner.startupValue ? owner.startupValue (sorbel::ViewElement::analyserTilt, 3) : 3;
    juce::PopupMenu menu;
    const auto item = [&] (int k, const juce::String& text) {
        // Ids are the table index plus one, because 0 means that nothing was chosen. The tilt is a
        // float, so the tick goes to the entry within 0.05 of it instead of asking for equality.
        addItem (menu, k, text, true, std::abs (owner.tilt.load() - FFTMeterComponent::tiltTable[k - 1]) < 0.05f, k - 1 == d);
    };
    menu.addSectionHeader ("Darker  (-)");
    for (int k = 1; k <= 3; ++k)
        item (k, juce::String (FFTMeterComponent::tiltTable[k - 1], 1) + " dB/oct");
    menu.addSeparator();
    item (4, "FLAT  (0 dB/oct)");
    menu.addSeparator();
    menu.addSectionHeader ("Brighter  (+)");
    for (int k = 5; k <= 8; ++k)
        item (k, "+" + juce::String (FFTMeterComponent::tiltTable[k - 1], 1) + " dB/oct");
    sorbel::addMenuBottomPad (menu);
    return menu;
}

juce::PopupMenu FFTMeterControlRow::buildReadoutMenu() const
{
    // The start-up value counts OFF as 0 and the sizes from 1, while readoutSize uses -1 for OFF
    // and sizes from 0. Subtracting 1 brings them together: the fallback 2 becomes 1, Large.
    const auto d = (owner.startupValue ? owner.startupValue (sorbel::ViewElement::analyserReadoutSize, 2) : 2) - 1;
    const auto size = owner.readoutSize.load();
    juce::PopupMenu menu;
    addItem (menu, 1, "OFF", true, size < 0, d < 0);
    menu.addSeparator();
    menu.addSectionHeader ("SIZE");
    for (int i = 0; i < 4; ++i)
        addItem (menu, i + 2, readoutNames[i], true, size == i, d == i);
    sorbel::addMenuBottomPad (menu);
    return menu;
}

juce::PopupMenu FFTMeterControlRow::buildSpeedMenu() const
{
    const auto b = owner.startupValue ? owner.startupValue (sorbel::ViewElement::analyserSpeed, 1) : 1;
    const auto r = owner.startupValue ? owner.startupValue (sorbel::ViewElement::analyserResolution, 0) : 0;
    // One menu serves three kinds of choice, told apart by id: 1 to 4 for speed, 10 and 11 for
    // resolution, 20 and 21 for the start-up view. A new entry needs an id outside these and a
    // branch in handleSpeedMenuResult().
    juce::PopupMenu menu;
    menu.addSectionHeader ("SPEED");
    for (int i = 0; i < 4; ++i)
        addItem (menu, i + 1, speedNames[i], true, owner.speedIndex.load() == i, b == i);
    menu.addSeparator();
    menu.addSectionHeader ("RESOLUTION");
    addItem (menu, 10, "STANDARD", true, owner.resolution.load() == 0, r == 0);
    addItem (menu, 11, "HIGH RES", true, owner.resolution.load() == 1, r == 1);
    sorbel::addMenuDoubleRule (menu, 9001);
    menu.addSectionHeader ("STARTUP VIEW");

    FFTMeterComponent::ViewState v;
    // v is read below only if the callback exists and returned true.
    const bool saved = owner.onLoadStartupView && owner.onLoadStartupView (v);
    juce::String saveText ("SAVE");
    if (saved)
    {
        // The loaded range index is limited to the four ranges before it is used for the text.
        const sorbel::PlotView view { v.fMin, v.fMax, v.dbOffset, v.dbSpan, std::clamp (v.rangeIndex, 0, 3) };
        // The same signs as the range readout: a top below 0 dBFS keeps its own minus alone.
        saveText = "SAVE    " + sorbel::rangeReadoutText (view);
    }
    // SAVE can be chosen at any time and carries the bullet once a view is stored. DEFAULT is
    // enabled only then, as there is nothing to clear before.
    addItem (menu, 20, saveText, true, false, saved);
    addItem (menu, 21, "DEFAULT", saved, false, ! saved);
    sorbel::addMenuBottomPad (menu);
    return menu;
}

void FFTMeterControlRow::handleTiltMenuResult (int result)
{
    if (result < 1 || result > 8)
        return;
    // Undoes the menu's offset: id 4 (FLAT) becomes table index 3.
    owner.setTilt (result - 1);
    owner.settingsChanged();
}

void FFTMeterControlRow::handleReadoutMenuResult (int result)
{
    if (result < 1 || result > 5)
        return;
    // Id 1 is OFF and becomes -1; ids 2 to 5 become sizes 0 to 3, so id 3 gives 1, Large.
    owner.setReadoutSize (result == 1 ? -1 : result - 2);
    owner.settingsChanged();
}

void FFTMeterControlRow::handleSpeedMenuResult (int result)
{
    // Saving and clearing go through optional callbacks; if one is not set, its entry does
    // nothing. Ids that match no branch, 0 among them, are ignored.
    if (result == 20)
    {
        if (owner.onSaveStartupView)
            owner.onSaveStartupView (owner.getViewState());
    }
    else if (result == 21)
    {
        if (owner.onClearStartupView)
            owner.onClearStartupView();
    }
    else if (result == 10 || result == 11)
        owner.setResolution (result - 10);
    else if (result >= 1 && result <= 4)
    {
        // Speed is stored directly instead of through a setter, so the button's caption has to be
        // updated here too.
        owner.speedIndex = result - 1;
        speedButton.setButtonText (speedNames[result - 1]);
        owner.settingsChanged();
    }
}

void FFTMeterControlRow::showControlMenu (int which)
{
    // Any value other than 0 and 1 opens the speed menu.
    if (which == 0)
        showAt (buildTiltMenu(), tiltButton, owner, *this, &FFTMeterControlRow::handleTiltMenuResult);
    else if (which == 1)
        showAt (buildReadoutMenu(), readoutButton, owner, *this, &FFTMeterControlRow::handleReadoutMenuResult);
    else
        showAt (buildSpeedMenu(), speedButton, owner, *this, &FFTMeterControlRow::handleSpeedMenuResult);
}
} // namespace sorbel
