// The header row and the two meter columns: how each control is configured and what its click
// does, and the layout of the whole design space.

#include "ui/editor/MasteringChainEditor.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/LogoText.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

using namespace sorbel;

namespace
{
void setStyle (juce::Component& c, const char* property)
{
    c.getProperties().set (property, true);
}

const char* const meterScaleNames[] = { "PEAK", "RMS", "K-20", "K-14", "K-12", "LUFS" };
} // namespace

void MasteringChainEditor::configureMeterColumns()
{
    for (size_t i = 0; i < meters.size(); ++i)
    {
        auto& meter = meters[i];
        // Each pair is mirrored: the left meter has its scale and peak column on its left.
        const bool input = i < 2, right = (i % 2) == 1;
        meter.inputStyle = input;
        meter.overEnabled = ! input;
        meter.hasScaleStrip = true;
        meter.tallOverBox = ! input;
        meter.sideColumnRight = right ? 1 : 0;
        meter.scaleStripRight = right ? 1 : 0;
        const size_t first = input ? 0 : 2;
        meter.onZoomChanged = [this, first] (float zoom)
        {
            meters[first].setZoom (zoom);
            meters[first + 1].setZoom (zoom);
        };
        meter.onDoubleClick = [this, first]
        {
            meters[first].setZoom (1.0f);
            meters[first + 1].setZoom (1.0f);
        };
        content.addAndMakeVisible (meter);
        ui::setTipKey (meter, "METER.GAUGE");
        gauges.push_back (&meter);
    }
    for (sorbel::ThreadedGauge* gauge : std::initializer_list<sorbel::ThreadedGauge*> {
             &eqPanel.trimStrip, &compressorPanel.trimStrip, &saturatorPanel.trimStrip, &deEsserPanel.trimStrip,
             &compressorPanel.barGauge, &saturatorPanel.meterGauge, &limiterPanel.gauge })
        gauges.push_back (gauge);
    for (auto* gauge : gauges)
        gaugeService.addGauge (gauge);

    for (auto* caption : { &inputCaption, &outputCaption })
    {
        caption->setText (caption == &inputCaption ? "INPUT" : "OUTPUT", juce::dontSendNotification);
        caption->setJustificationType (juce::Justification::centred);
        caption->setFont (juce::Font ("<Monospaced>", 10.0f, juce::Font::bold));
        caption->setColour (juce::Label::textColourId, ui::themeDimTextColour());
        caption->setInterceptsMouseClicks (false, false);
        content.addAndMakeVisible (caption);
    }

    for (auto* reset : { &inputResetButton, &outputResetButton })
    {
        setStyle (*reset, "noBg");
        setStyle (*reset, "meterGlass");
        setStyle (*reset, "brightGlyph");
        ui::setTipKey (*reset, "METER.RESET");
        content.addAndMakeVisible (reset);
    }
    inputResetButton.onClick = [this]
    {
        meters[0].setZoom (1.0f);
        meters[1].setZoom (1.0f);
    };
    outputResetButton.onClick = [this]
    {
        meters[2].setZoom (1.0f);
        meters[3].setZoom (1.0f);
        processor.getMeters().loudness.requestReset();
    };

    for (auto* label : { &inputRangeLabel, &outputRangeLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (ui::makeUiFont (10.0f, true));
        label->setColour (juce::Label::textColourId, ui::themeTextColour());
        label->setInterceptsMouseClicks (false, false);
        label->getProperties().set ("platedCaption", true);
        content.addAndMakeVisible (label);
    }

    auto range = [this] (juce::TextButton& button, int side, float factor)
    {
        button.setColour (juce::TextButton::textColourOffId, ui::themeTextColour());
        setStyle (button, "brightGlyph");
        ui::setTipKey (button, "METER.ZOOM");
        button.onClick = [this, side, factor]
        {
            const auto first = static_cast<size_t> (side * 2);
            stepMeterZoom (meters[first], meters[first + 1], factor);
        };
        content.addAndMakeVisible (button);
    };
    range (inputPlus, 0, 0.8f);
    range (inputMinus, 0, 1.25f);
    range (outputPlus, 1, 0.8f);
    range (outputMinus, 1, 1.25f);

    inputFader.setColour (juce::Slider::rotarySliderFillColourId, ui::accentCyanColour());
    inputFader.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    ui::setTipKey (inputFader, "METER.INFADER");
    inputFader.onValueChange = [this] { faderValueLabel.setText (faderValueText (inputFader.getValue()), juce::dontSendNotification); };
    content.addAndMakeVisible (inputFader);
    faderValueLabel.setText ("0.0", juce::dontSendNotification);
    faderValueLabel.setJustificationType (juce::Justification::centred);
    faderValueLabel.setFont (ui::makeUiFont (8.0f, true));
    faderValueLabel.setColour (juce::Label::textColourId, ui::accentCyanColour().withAlpha (0.85f));
    faderValueLabel.setInterceptsMouseClicks (false, false);
    content.addAndMakeVisible (faderValueLabel);
    ui::makeSliderAttachment (faderAttachment, parameters, pid::inGain, inputFader);

    dcCutButton.setClickingTogglesState (true);
    dcCutButton.setColour (juce::TextButton::buttonOnColourId, ui::accentCyanColour().withAlpha (0.22f));
    ui::setTipKey (dcCutButton, "FFT.DCCUT");
    content.addAndMakeVisible (dcCutButton);
    ui::makeButtonAttachment (dcCutAttachment, parameters, pid::dcCut, dcCutButton);

    // The input meters' wheel moves the input gain under them.
    for (size_t i = 0; i < 2; ++i)
        meters[i].onWheel = [this] (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
        { inputFader.mouseWheelMove (e.getEventRelativeTo (&inputFader), wheel); };
}

void MasteringChainEditor::configureHeader()
{
    powerButton.setTooltip (juce::String::fromUTF8 ("Master power \xe2\x80\x94 turns the whole plugin on / off"));
    ui::makeButtonAttachment (powerAttachment, parameters, pid::masterPower, powerButton);
    powerButton.onClick = [this] { repaint(); };
    ui::setTipKey (powerButton, "HEADER.POWER");
    content.addAndMakeVisible (powerButton);

    unityButton.setTooltip ("Unity gain - A/B at the input's perceived loudness (K-weighted)");
    ui::makeButtonAttachment (unityAttachment, parameters, pid::matchEn, unityButton);
    ui::setTipKey (unityButton, "HEADER.UNITY");
    content.addAndMakeVisible (unityButton);

    ui::setTipKey (presetButton, "HEADER.PRESET");
    presetButton.onClick = [this] { showPresetMenu(); };
    content.addAndMakeVisible (presetButton);

    // Slot A takes the live state on the first opening, but only while A is the slot in use:
    // capturing into A while B is active would overwrite what the user keeps in A with B's sound.
    activeSlot = juce::jlimit (0, 3, processor.getStoredUiSettings().activeSnapshot.load());
    if (activeSlot == 0 && ! presetManager.slotHasData (0))
        presetManager.captureSnapshot (0);
    processor.setHistorySlot (activeSlot);

    for (int i = 0; i < 4; ++i)
    {
        auto& slot = slotButtons[static_cast<size_t> (i)];
        slot.setClickingTogglesState (false);
        setStyle (slot, "noUline");
        slot.setToggleState (i == activeSlot, juce::dontSendNotification);
        slot.onClick = [this, i] { selectSnapshotSlot (i); };
        ui::setTipKey (slot, "HEADER.SNAP");
        content.addAndMakeVisible (slot);
    }
    copyButton.setClickingTogglesState (true);
    copyButton.onClick = [this]
    {
        copyArmed = copyButton.getToggleState();
        repaint();
    };
    ui::setTipKey (copyButton, "HEADER.COPY");
    content.addAndMakeVisible (copyButton);

    allResetButton.setTooltip ("Reset all display scales (FFT, comp, limiter, IN/OUT meters)");
    ui::setTipKey (allResetButton, "HEADER.ALLRESET");
    allResetButton.onClick = [this] { resetAllDisplayScales(); };
    content.addAndMakeVisible (allResetButton);

    undoButton.onClick = [this] { stepHistory (-1); };
    redoButton.onClick = [this] { stepHistory (1); };
    ui::setTipKey (undoButton, "HEADER.UNDO");
    ui::setTipKey (redoButton, "HEADER.UNDO");
    content.addAndMakeVisible (undoButton);
    content.addAndMakeVisible (redoButton);
    content.addAndMakeVisible (historyCount);
    refreshHistoryControls();
    refreshSlotButtons();
    refreshSnapCaption();

    chainStrip.setOrderShown (processor.getChainOrder());

    setStyle (zoomButton, "dogEar");
    ui::setTipKey (zoomButton, "HEADER.ZOOM");
    content.addAndMakeVisible (zoomButton);

    for (int skin : { 0, 5, 3, 4, 2, 1 })
        skinCombo.addItem (ui::themeName (skin), skin + 1);
    skinCombo.setSelectedId (juce::jlimit (0, 5, processor.getStoredUiSettings().uiThemeId.load()) + 1, juce::dontSendNotification);
    skinCombo.onChange = [this] { applySkin (skinCombo.getSelectedId() - 1, true); };
    ui::setTipKey (skinCombo, "HEADER.SKIN");
    content.addAndMakeVisible (skinCombo);
    applySkin (processor.getStoredUiSettings().uiThemeId.load(), false);
    markSavedStartupSkin();

    outputMeterMode = juce::jlimit (0, 5, processor.getStoredUiSettings().outputKMode.load());
    for (auto& meter : meters)
        meter.setMode (outputMeterMode);
    setStyle (meterScaleButton, "dogEar");
    ui::setTipKey (meterScaleButton, "METER.KMODE");
    updateMeterScaleLabel();
    content.addAndMakeVisible (meterScaleButton);

    for (auto* b : { &aboutButton, &logoButton })
    {
        setStyle (*b, "noBg");
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        content.addAndMakeVisible (b);
    }
    ui::setTipKey (aboutButton, "HEADER.ABOUT");
    ui::setTipKey (logoButton, "HEADER.LOGO");
    logoButton.onClick = [this] { clickLogo(); };
    logoTint = juce::jlimit (0, 2, processor.getStoredUiSettings().sorbelTint.load());

    settingsButton.onClick = [this] { openSettingsDialog(); };
    content.addAndMakeVisible (settingsButton);
}

void MasteringChainEditor::clickLogo()
{
    logoTint = (logoTint + 1) % 3;
    processor.getStoredUiSettings().sorbelTint.store (logoTint);
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    content.repaint (logoArea.expanded (4.0f).getSmallestIntegerContainer());
}

void MasteringChainEditor::updateMeterScaleLabel()
{
    // With the main bars hidden the scale no longer shows: the label says what is left.
    const auto& view = processor.getStoredUiSettings().uiViewState;
    const bool mainOff = view[state::ViewElement::meterMainBarsHidden].load() != 0;
    const bool sideOff = view[state::ViewElement::meterSideBarsHidden].load() != 0;
    const juce::String text = mainOff ? (sideOff ? "OFF" : "SIDE") : meterScaleNames[juce::jlimit (0, 5, outputMeterMode)];
    if (text != meterScaleButton.getButtonText())
        meterScaleButton.setButtonText (text);
}

void MasteringChainEditor::refreshHistoryControls()
{
    // The position and total of the undo steps; a change not yet committed counts as one step
    // past the end.
    const auto shown = processor.getUndoDisplay();
    int position = shown.index + 1, count = shown.count;
    if (shown.candidatePending)
        position = count = shown.count + 1;
    historyCount.setValues (position, count);
    updateUndoRedoEnabled();
}

void MasteringChainEditor::SlotButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), over, down);
    lf.drawButtonText (g, *this, over, down);
    if (pristine)
    {
        g.setColour (ui::themeTextColour().withAlpha (static_cast<juce::uint8> (235)));
        g.fillRect (juce::Rectangle<float> (4.0f, static_cast<float> (getHeight()) - 2.6f, static_cast<float> (getWidth()) - 8.0f, 1.4f));
    }
}

//==================================================================================================
void MasteringChainEditor::layoutContent()
{
    namespace area = editor::area;
    logoArea = area::logo;
    const auto logo = editor::measureLogo (logoArea);
    aboutButton.setBounds (logo.aboutButton);
    logoButton.setBounds (logo.logoButton);
    headerLogoEnd = logo.headerLogoEnd;

    zoomButton.setBounds (area::zoomButton);
    skinCombo.setBounds (area::skinCombo);
    redoButton.setBounds (area::redoButton);
    historyCount.setBounds (area::historyCount);
    undoButton.setBounds (area::undoButton);
    allResetButton.setBounds (area::allResetButton);

    const auto centre = editor::layoutHeaderCentre (headerLogoEnd, area::allResetButton.getX());
    powerButton.setBounds (centre.power);
    unityButton.setBounds (centre.unity);
    settingsButton.setBounds (centre.settings);
    presetButton.setBounds (centre.preset);
    for (size_t i = 0; i < 4; ++i)
        slotButtons[i].setBounds (centre.slots[i]);
    copyButton.setBounds (centre.copy);
    imageViewButton.setBounds (centre.imageView);

    dcCutButton.setBounds (area::dcCutButton);
    faderValueLabel.setBounds (area::faderValueLabel);
    meters[0].setBounds (area::inputMeter1);
    meters[1].setBounds (area::inputMeter2);
    inputFader.setBounds (area::inputFader);
    inputMinus.setBounds (area::inputRangeMinus);
    inputRangeLabel.setBounds (area::inputRangeLabel);
    inputPlus.setBounds (area::inputRangePlus);
    inputResetButton.setBounds (area::inputReset);
    inputCaption.setBounds (area::inputCaption);

    meterScaleButton.setBounds (area::meterScaleButton);
    meters[2].setBounds (area::outputMeter1);
    meters[3].setBounds (area::outputMeter2);
    outputMinus.setBounds (area::outputRangeMinus);
    outputRangeLabel.setBounds (area::outputRangeLabel);
    outputPlus.setBounds (area::outputRangePlus);
    outputResetButton.setBounds (area::outputReset);
    outputCaption.setBounds (area::outputCaption);

    // Controls that lie over the meters paint above them.
    for (juce::Component* c : { static_cast<juce::Component*> (&inputFader), static_cast<juce::Component*> (&faderValueLabel),
                                static_cast<juce::Component*> (&inputMinus), static_cast<juce::Component*> (&inputPlus),
                                static_cast<juce::Component*> (&inputRangeLabel), static_cast<juce::Component*> (&inputResetButton),
                                static_cast<juce::Component*> (&outputMinus), static_cast<juce::Component*> (&outputPlus),
                                static_cast<juce::Component*> (&outputRangeLabel), static_cast<juce::Component*> (&outputResetButton) })
        c->toFront (false);

    analyser.setBounds (area::analyser);
    imageView.setBounds (area::analyser);
    widePanel.setBounds (area::widthPanel);
    limiterPanel.setBounds (area::limiterPanel);
    matchPanel.setBounds (area::loudnessPanel);

    chainStrip.layout (area::chainStrip);
}
