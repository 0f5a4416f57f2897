// The header row: how each control is configured and what its click does, and the layout of the
// whole design space (the meter columns place their own controls).

#include "ui/editor/MasteringChainEditor.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/LogoText.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"


namespace sorbel
{
namespace
{
// The mark is a named boolean in the component's property set and is matched by its string: a
// misspelt name still compiles and just sets a different property.
void setStyle (juce::Component& c, const char* property)
{
    c.getProperties().set (property, true);
}

// Indexed by outputMeterMode, 0 to 5. The scale menu keeps its own list in the same order, with
// item ids one higher than the index, so both lists have to change together.
const char* const meterScaleNames[] = { "PEAK", "RMS", "K-20", "K-14", "K-12", "LUFS" };
} // namespace

// Sets the reset callback, attaches the columns, then puts their meters and the gauges inside the
// processing panels into one collection.
void MasteringChainEditor::configureMeterColumns()
{
    meterColumns.onOutputReset = [this] { processor.getMeters().loudness.requestReset(); };
    meterColumns.attach();
    for (auto& meter : meterColumns.getMeters())
        gauges.add (meter);
    // The element type is spelt out because a bare braced list is deduced only when its pointers
    // all have the same type. Naming the base lets gauges of different classes share the loop.
    for (sorbel::ThreadedGauge* gauge : std::initializer_list<sorbel::ThreadedGauge*> {
             &eqPanel.trimStrip, &compressorPanel.trimStrip, &saturatorPanel.trimStrip, &deEsserPanel.trimStrip,
             &compressorPanel.barGauge, &saturatorPanel.meterGauge, &limiterPanel.gauge })
        gauges.add (*gauge);
}

// Restores the stored interface state while it configures the controls, so the order counts:
// activeSlot is settled before the slot buttons are lit, and outputMeterMode before the scale
// label is written. Bounds are not set here; layoutContent gives them.
void MasteringChainEditor::configureHeader()
{
    powerButton.setTooltip (juce::String::fromUTF8 ("Master power \xe2\x80\x94 turns the whole plugin on / off"));
    sorbel::makeButtonAttachment (powerAttachment, parameters, pid::masterPower, powerButton);
    // The attachment carries the click to the parameter. The handler only redraws the editor, so
    // that everything it paints can follow the new power state.
    powerButton.onClick = [this] { repaint(); };
    sorbel::setTipKey (powerButton, "HEADER.POWER");
    content.addAndMakeVisible (powerButton);

    unityButton.setTooltip ("Unity gain - A/B at the input's perceived loudness (K-weighted)");
    sorbel::makeButtonAttachment (unityAttachment, parameters, pid::matchEn, unityButton);
    sorbel::setTipKey (unityButton, "HEADER.UNITY");
    content.addAndMakeVisible (unityButton);

    sorbel::setTipKey (presetButton, "HEADER.PRESET");
    presetButton.onClick = [this] { showPresetMenu(); };
    content.addAndMakeVisible (presetButton);

    // Slot A takes the live state on the first opening, but only while A is the slot in use:
    // capturing into A while B is active would overwrite what the user keeps in A with B's sound.
    activeSlot = juce::jlimit (0, 3, processor.getStoredUiSettings().activeSnapshot.load());
    if (activeSlot == 0 && ! presetManager.slotHasData (0))
        presetManager.captureSnapshot (0);
    // Passes the limited index, so a stored value outside 0..3 reaches the history as 0 or 3.
    processor.setHistorySlot (activeSlot);

    for (int i = 0; i < 4; ++i)
    {
        auto& slot = slotButtons[static_cast<size_t> (i)];
        // A click must not flip the button by itself: the lit slot stands for activeSlot, and a
        // click on the slot already in use would otherwise switch its light off.
        slot.setClickingTogglesState (false);
        setStyle (slot, "noUline");
        slot.setToggleState (i == activeSlot, juce::dontSendNotification);
        slot.onClick = [this, i] { selectSnapshotSlot (i); };
        sorbel::setTipKey (slot, "HEADER.SNAP");
        content.addAndMakeVisible (slot);
    }
    // Unlike the slots, this button does toggle on a click. Its toggle state is the armed state,
    // and copyArmed is copied from it.
    copyButton.setClickingTogglesState (true);
    copyButton.onClick = [this]
    {
        copyArmed = copyButton.getToggleState();
        repaint();
    };
    sorbel::setTipKey (copyButton, "HEADER.COPY");
    content.addAndMakeVisible (copyButton);

    allResetButton.setTooltip ("Reset all display scales (FFT, comp, limiter, IN/OUT meters)");
    sorbel::setTipKey (allResetButton, "HEADER.ALLRESET");
    allResetButton.onClick = [this] { resetAllDisplayScales(); };
    content.addAndMakeVisible (allResetButton);

    undoButton.onClick = [this] { stepHistory (-1); };
    redoButton.onClick = [this] { stepHistory (1); };
    sorbel::setTipKey (undoButton, "HEADER.UNDO");
    sorbel::setTipKey (redoButton, "HEADER.UNDO");
    content.addAndMakeVisible (undoButton);
    content.addAndMakeVisible (redoButton);
    content.addAndMakeVisible (historyCount);
    refreshHistoryControls();
    refreshSlotButtons();
    refreshSnapCaption();

    chainStrip.setOrderShown (processor.getChainOrder());

    setStyle (zoomButton, "dogEar");
    sorbel::setTipKey (zoomButton, "HEADER.ZOOM");
    content.addAndMakeVisible (zoomButton);

    // The list order is not the theme order, so the id carries the theme number. It is one higher
    // because a combo box keeps id 0 for "nothing selected": theme 5 is the second entry and has
    // id 6.
    for (int skin : { 0, 5, 3, 4, 2, 1 })
        skinCombo.addItem (sorbel::themeName (skin), skin + 1);
    // The stored theme is limited to 0..5 and shifted to the ids 1..6. It is selected without a
    // notification and before onChange is set, so opening the editor does not pass for a choice by
    // the user.
    skinCombo.setSelectedId (juce::jlimit (0, 5, processor.getStoredUiSettings().uiThemeId.load()) + 1, juce::dontSendNotification);
    skinCombo.onChange = [this] { applySkin (skinCombo.getSelectedId() - 1, true); };
    sorbel::setTipKey (skinCombo, "HEADER.SKIN");
    content.addAndMakeVisible (skinCombo);
    applySkin (processor.getStoredUiSettings().uiThemeId.load(), false);
    markSavedStartupSkin();

    // The limited mode goes to the editor's copy first, because both the meters and
    // updateMeterScaleLabel take it from there.
    outputMeterMode = juce::jlimit (0, 5, processor.getStoredUiSettings().outputKMode.load());
    for (auto& meter : meterColumns.getMeters())
        meter.setMode (outputMeterMode);
    setStyle (meterScaleButton, "dogEar");
    sorbel::setTipKey (meterScaleButton, "METER.KMODE");
    updateMeterScaleLabel();
    content.addAndMakeVisible (meterScaleButton);

    // These two are click areas placed by measureLogo. Both the off and the on colour are
    // transparent, so no button state fills a box there.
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
    logoButton.onClick = [this] { clickLogo(); };
    // The limit also protects the cycling in clickLogo: the remainder of a negative number is
    // negative or zero in C++, so a stored -5 would step to -1 instead of a tint from 0 to 2.
    logoTint = juce::jlimit (0, 2, processor.getStoredUiSettings().sorbelTint.load());

    settingsButton.onClick = [this] { openSettingsDialog(); };
    content.addAndMakeVisible (settingsButton);
}

// Steps through the three tints in a ring, 0, 1, 2 and back to 0, and writes each step to the
// stored settings, from which configureHeader restores it.
void MasteringChainEditor::clickLogo()
{
    logoTint = (logoTint + 1) % 3;
    processor.getStoredUiSettings().sorbelTint.store (logoTint);
    // The tint is not a parameter, so no parameter change tells the host about it. This flag
    // reports that the state to be saved has changed.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    // The logo's rectangle has fractional edges. It is widened by 4 units and rounded outwards, so
    // no edge pixel keeps the old tint: 5, 2.5, 310 x 34 becomes 1, -2, 318 x 43.
    content.repaint (logoArea.expanded (4.0f).getSmallestIntegerContainer());
}

void MasteringChainEditor::updateMeterScaleLabel()
{
    // With the main bars hidden the scale no longer shows: the label says what is left.
    const auto& view = processor.getStoredUiSettings().uiViewState;
    const bool mainOff = view[ViewElement::meterMainBarsHidden].load() != 0;
    const bool sideOff = view[ViewElement::meterSideBarsHidden].load() != 0;
    // Hidden side bars alone do not change the label. With mode 2 it reads K-20 while the main
    // bars show, SIDE once they are hidden, and OFF when the side bars are hidden too.
    const juce::String text = mainOff ? (sideOff ? "OFF" : "SIDE") : meterScaleNames[juce::jlimit (0, 5, outputMeterMode)];
    if (text != meterScaleButton.getButtonText())
        meterScaleButton.setButtonText (text);
}

void MasteringChainEditor::refreshHistoryControls()
{
    // The position and total of the undo steps; a change not yet committed counts as one step
    // past the end.
    const auto shown = processor.getUndoDisplay();
    // The index counts from zero and the display from one: index 4 of 6 steps shows 5 and 6. With
    // a change pending, both numbers become 7.
    int position = shown.index + 1, count = shown.count;
    if (shown.candidatePending)
        position = count = shown.count + 1;
    historyCount.setValues (position, count);
    updateUndoRedoEnabled();
}

// Draws the button as the look-and-feel would, with the toggle state choosing the fill, then adds
// a thin bar near the bottom edge while the slot is pristine.
void MasteringChainEditor::SlotButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), over, down);
    lf.drawButtonText (g, *this, over, down);
    if (pristine)
    {
        // The cast picks the overload that takes alpha as 0..255; the floating-point one expects
        // 0..1.
        g.setColour (sorbel::themeTextColour().withAlpha (static_cast<juce::uint8> (235)));
        g.fillRect (juce::Rectangle<float> (4.0f, static_cast<float> (getHeight()) - 2.6f, static_cast<float> (getWidth()) - 8.0f, 1.4f));
    }
}

//==================================================================================================
void MasteringChainEditor::layoutContent()
{
    // All bounds here are in the 1320 x 832 design space and do not depend on the window's size.
    // The logo is measured first because the header's centre group starts where it ends.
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

    // The centre group is fitted between the logo's end and the reset button, so moving that
    // button moves the group's right limit with it.
    const auto centre = sorbel::layoutHeaderCentre (headerLogoEnd, area::allResetButton.getX());
    powerButton.setBounds (centre.power);
    unityButton.setBounds (centre.unity);
    settingsButton.setBounds (centre.settings);
    presetButton.setBounds (centre.preset);
    for (size_t i = 0; i < 4; ++i)
        slotButtons[i].setBounds (centre.slots[i]);
    copyButton.setBounds (centre.copy);
    imageViewButton.setBounds (centre.imageView);

    meterScaleButton.setBounds (area::meterScaleButton);
    meterColumns.layout();

    analyser.setBounds (area::analyser);
    // Shares the analyser's rectangle. The layout does not decide which of the two is seen.
    imageView.setBounds (area::analyser);
    widePanel.setBounds (area::widthPanel);
    limiterPanel.setBounds (area::limiterPanel);
    matchPanel.setBounds (area::loudnessPanel);

    chainStrip.layout (area::chainStrip);
}
} // namespace sorbel
