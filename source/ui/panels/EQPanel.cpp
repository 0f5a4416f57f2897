/*
 * Builds and runs the equaliser panel: five band strips, a low and a high cut row, and a header
 * with model, solo, HQ and amount scale. Plates open menus or cycle, and the choice goes into a
 * zero-size combo box whose change handler writes the plate's caption. The model decides which
 * parameters the GAIN and Q knobs drive, so updateModelBinding() swaps their attachments; the
 * constructor, the model combo and the timer call it. With SOLO on, dragging a band or cut
 * frequency control starts listening, and the end of the drag or the timer stops it. The
 * background is drawn from an image cached for the pixel size, scale, theme and cut switches.
 */
#include "ui/panels/EQPanel.h"

#include "processor/ParameterIds.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/TextHelpers.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <cmath>

namespace sorbel
{
namespace
{
// Indexed by the zero-based model value; combo item ids are index + 1. updateModelBinding()
// depends on the order: index 4 is LINEAR and 5 upwards are the PARTIAL models. showModelMenu()
// lists the same ids in sections, so a new entry has to be placed in all of them.
const char* const modelNames[13] = { "NATURAL",      "DIGITAL",      "AN SOFT",      "AN EDGE",   "LINEAR",
                                     "PARTIAL S1",   "PARTIAL S2",   "PARTIAL S3",   "PARTIAL S1 L",
                                     "PARTIAL S2 L", "PARTIAL S3 L", "PARTIAL F",    "PARTIAL F L" };

// Parallel to modelNames. The escaped bytes are UTF-8 for a long dash, which is why
// showModelMenu() reads these through String::fromUTF8.
const char* const modelDescriptions[13] = {
    "Analog-voiced response & phase",
    "Clean, transparent biquads",
    "Analog model \xe2\x80\x94 smooth, broad",
    "Analog model \xe2\x80\x94 tighter edge",
    "Linear phase - zero phase shift (HIGH CPU)",
    "S1 Normal - per-harmonic resynthesis, best resolution (highest latency, auto-compensated by your DAW)",
    "S2 Fast - 2x faster tracking (lower latency)",
    "S3 Ultra - fastest follow, highs/percussive (lowest latency)",
    "Link: node follows the note's harmonic family (2nd-8th)",
    "Link, faster tracking - transients keep their bite",
    "Link, ultra tracking - fastest follow, densest analysis",
    "Dual-rate FUSION - S1 depth below 800Hz + S3 speed above",
    "Dual-rate FUSION + harmonic link (family spread within each band)",
};

// Combo item ids are index + 1 here too, and typeMenuTexts keeps the same order.
// filterTypeMenuIds() names the entries by id, so reordering this list would change what its
// numbers mean.
const char* const typeNames[12] = { "PK", "HS", "LS", "PK12", "PK24", "PK48", "PK96", "TL", "HS24", "HS48", "LS24", "LS48" };

const char* const typeMenuTexts[12] = {
    "PK  -  Peak (bell)",
    "HS  -  High shelf",
    "LS  -  Low shelf",
    "PK 12  -  Trapezoid 12 dB/oct edges",
    "PK 24  -  Trapezoid 24 dB/oct edges",
    "PK 48  -  Trapezoid 48 dB/oct edges",
    "PK 96  -  Trapezoid 96 dB/oct edges",
    "TL  -  Tilt around frequency",
    "HS 24  -  Steep high shelf 24 dB/oct",
    "HS 48  -  Steep high shelf 48 dB/oct",
    "LS 24  -  Steep low shelf 24 dB/oct",
    "LS 48  -  Steep low shelf 48 dB/oct",
};

const char* const bandNames[5] = { "LOW", "LO-MID", "MID", "HI-MID", "HIGH" };
const juce::uint32 bandColours[5] = { 0xff7752ff, 0xff06cae7, 0xff6ccc56, 0xffdabd02, 0xfff064b1 };

const char* const hqTooltip = "HQ: oversample the EQ regardless of MODE (cleaner, low CPU cost)";
const char* const hqForcedTooltip = "HQ is always on in LINEAR - a linear-phase filter has no distortion to oversample away";

constexpr juce::uint32 white = 0xfff3f3f2;
constexpr juce::uint32 weightColour = 0xffe6ce34;

// Clamps to 0..1 and rounds to a whole alpha byte: 0.34 gives 86.7, stored as 87.
juce::Colour alphaByte (juce::Colour c, float alpha)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f)));
}

// The band frequency boxes take "2.5k" as 2500; a minus sign survives, for the range to clamp.
double parseBandFrequency (const juce::String& text)
{
    // Unit letters and spaces fall away first: "1.2 kHz" keeps "1.2k", the k sets the factor to
    // 1000, and the remaining "1.2" gives 1200. Text without digits reads as 0.
    const auto kept = text.retainCharacters ("0123456789.-kK");
    const double factor = kept.containsAnyOf ("kK") ? 1000.0 : 1.0;
    return kept.retainCharacters ("0123456789.-").getDoubleValue() * factor;
}

// The band and cut boxes show frequencies alike and differ only in how they read typed text.
const sorbel::ValueText bandFrequencyText { [] (double hz) { return sorbel::formatFrequency (hz); }, parseBandFrequency };
const sorbel::ValueText cutFrequencyText { [] (double hz) { return sorbel::formatFrequency (hz); },
                                           [] (const juce::String& text) { return sorbel::parseFrequencyText (text); } };

} // namespace

// Snaps while dragging only, so values that arrive without a drag keep their full precision. With
// a step of 0.5, 1.3 becomes round(2.6) * 0.5 = 1.5. Holding Shift gives fine travel, and a step
// of 0 turns snapping off.
double EQPanel::StepDragSlider::snapValue (double value, DragMode mode)
{
    if (step > 0.0 && mode != notDragging && ! juce::ModifierKeys::currentModifiers.isShiftDown())
        return std::round (value / step) * step;
    return value;
}

// A handler replaces the slider's own double-click reset altogether; without one the normal JUCE
// behaviour stays.
void EQPanel::StepDragSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onDoubleClick)
        onDoubleClick();
    else
        juce::Slider::mouseDoubleClick (e);
}

EQPanel::EQPanel (juce::AudioProcessorValueTreeState& s) : state (s)
{
    using namespace sorbel;
    using namespace sorbel;

    // paint() puts an opaque image over the whole panel: nothing under it is ever seen, so the
    // section's paint is left out wherever a control of the panel repaints.
    setOpaque (true);

    addControls (*this, bindings, comboTable());
    addControls (*this, bindings, buttonTable());
    // The change handler is assigned further down, so the first caption is written by hand. With
    // nothing selected the id is 0, and the clamp turns index -1 into the first name.
    modelButton.setButtonText (modelNames[juce::jlimit (0, 12, modelCombo.getSelectedId() - 1)]);
    modelButton.onClick = [this] { showModelMenu(); };
    modelCombo.onChange = [this] {
        const auto id = modelCombo.getSelectedId();
        if (id >= 1 && id <= 13)
            setPlateText (modelButton, modelNames[id - 1]);
        // Swaps the knob attachments as soon as the model changes, without waiting for the next
        // timer tick.
        updateModelBinding();
    };
    scaleCombo.onChange = [this] { updateScaleDisplay(); };
    // Steps through the ids 1, 2, 3 and back: 1 % 3 + 1 = 2, and 3 % 3 + 1 = 1. The caption and
    // gauges follow through scaleCombo's change handler.
    scaleButton.onClick = [this] { scaleCombo.setSelectedId (scaleCombo.getSelectedId() % 3 + 1, juce::sendNotificationAsync); };
    updateScaleDisplay();

    addCaption (*this, { modeLabel, "MODE", juce::Colour (plateCaptionArgb) });

    setUpCutRow (0);
    setUpCutRow (1);
    for (int band = 0; band < 5; ++band)
        setUpBand (band);

    // baseColour is handed over as a function, not as a colour worked out once here.
    addTrimStrip (*this, bindings, trimStrip, pid::eqIntrim, baseColour);

    auto& low = cuts[0].frequency;
    auto& high = cuts[1].frequency;
    // Each cut slider carries the positions of both cuts, so a move of either one has to refresh
    // both.
    low.onValueChange = high.onValueChange = [&low, &high] { syncPassBand (low, high); };
    syncPassBand (low, high);
    // setUpBand() has bound GAIN and Q to the plain gain and Q parameters; if a PARTIAL model is
    // already selected, this call moves them to amount and width.
    updateModelBinding();
    dutyClock.joinFrameClockEvery (83);
}

EQPanel::~EQPanel() = default;

// MODEL and the amount scale: holders under their plates.
std::vector<sorbel::ComboRow> EQPanel::comboTable()
{
    using namespace sorbel;
    return {
        { modelCombo, pid::eqModel, juce::StringArray (modelNames, 13), true },
        { scaleCombo, pid::eqScale, { "x1", "1/2", "1/4" }, true },
    };
}

// The MODEL plate, SOLO, HQ, the scale plate and the unseen bypass.
std::vector<sorbel::ButtonRow> EQPanel::buttonTable()
{
    using namespace sorbel;
    const sorbel::ButtonColours lit { {}, alphaByte (sorbel::mapThemeColour (juce::Colour (0xff00ccee)), 0.34f) };
    // The model and scale plates carry no parameter. Their clicks go to the handlers set in the
    // constructor, which act on the combo boxes.
    return {
        { modelButton, nullptr, nullptr, false, {}, { "dogEar" } },
        { soloButton, pid::eqSolo, nullptr, true, lit, {}, "Auto-monitor the EQ change only while you drag a band control" },
        { hqButton, pid::eqHq, nullptr, true, lit, {}, hqTooltip },
        { scaleButton, nullptr, nullptr, false, {}, { "cycleButton" },
          "Scale the WHOLE EQ amount (band gains / PARTIAL amounts) to 1/2 or 1/4 without moving the knobs" },
        { bypassToggle, pid::eqBypass, nullptr, false, {}, {}, nullptr, true },
    };
}

// A cut row left to right: its switch, the frequency line (log travel, typed as "2.5k"), the
// slope menu (shown) and the slope plate over it.
std::vector<sorbel::ControlRow> EQPanel::cutRowTable (int row)
{
    using namespace sorbel;
    auto& cut = cuts[static_cast<size_t> (row)];
    // Row 0 is the low cut and row 1 the high cut throughout the panel; showCutSlopeMenu() relies
    // on the same order.
    const bool low = row == 0;
    const auto light = mapThemeColour (juce::Colour (white));
    const char* const slopeId = low ? pid::locutSlope : pid::hicutSlope;
    juce::StringArray slopes;
    // The slope texts come from the parameter's own choices, so item id - 1 is the choice index.
    // If the parameter is absent or is not a choice, the list stays empty.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (slopeId)))
        for (const auto& slope : choice->choices)
            slopes.add (slope + "dB");
    constexpr KnobLook line { 42, 14, {}, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, false };
    return {
        ButtonRow { cut.onButton, low ? pid::locutEn : pid::hicutEn, low ? "LO CUT" : "HI CUT", true,
                    { themePlateColour().withAlpha (static_cast<juce::uint8> (0x73)), light.withAlpha (static_cast<juce::uint8> (0x29)),
                      themeDimTextColour(), light } },
        KnobRow { cut.frequency, nullptr, "", low ? pid::locutFreq : pid::hicutFreq, line, light, cutFrequencyText, nullptr, {},
                  { { "cutSide", low ? -1 : 1 }, { "hzEdit", true } }, true },
        ComboRow { cut.slopeCombo, slopeId, slopes, true },
        ButtonRow { cut.slopeButton, nullptr, nullptr, false, {}, { "dogEar" } },
    };
}

void EQPanel::setUpCutRow (int row)
{
    auto& cut = cuts[static_cast<size_t> (row)];
    const bool low = row == 0;
    sorbel::addControls (*this, bindings, cutRowTable (row));

    // The background's key holds the cut states.
    cut.onButton.onStateChange = [this] { repaint(); };
    // Cuts are announced as -2 (low) and -3 (high), which keeps them apart from bands 0..4 and
    // from the -1 that endBandListen() sends for no band.
    cut.frequency.onDragStart = [this, low] { beginBandListen (low ? -2 : -3); };
    cut.frequency.onDragEnd = [this] { endBandListen(); };
    cut.slopeCombo.onChange = [&cut] { setPlateText (cut.slopeButton, cut.slopeCombo.getText()); };
    // Sets the first caption, since the change handler has only just been assigned. With no
    // selection it shows the first slope.
    cut.slopeButton.setButtonText (cut.slopeCombo.getSelectedId() > 0 ? cut.slopeCombo.getText() : cut.slopeCombo.getItemText (0));
    cut.slopeButton.onClick = [this, &cut] { showCutSlopeMenu (cut); };
}

// One band's strip top to bottom: the band switch and the type plate over the type menu (shown),
// the knobs, whose captions the panel paints, and the weight mode plate. GAIN, FREQ (in the
// band's colour, typed as "2.5k"), Q and WEIGHT (no value box); GAIN and Q are bound by the filter
// model (a PARTIAL model moves them to its amount and width parameters).
std::vector<sorbel::ControlRow> EQPanel::bandTable (int band)
{
    using namespace sorbel;
    auto& b = bands[static_cast<size_t> (band)];
    const auto colour = juce::Colour (bandColours[band]);
    const auto light = mapThemeColour (juce::Colour (white));
    constexpr KnobLook look { 62, 13 };
    constexpr KnobLook weightLook { 0, 0 };
    return {
        ButtonRow { b.onButton, pid::eqEn[band], bandNames[band], true, { {}, colour.withAlpha (0.26f), themeDimTextColour(), colour } },
        ButtonRow { b.typeButton, nullptr, nullptr, false, { {}, {}, colour }, { "dogEar" } },
        ComboRow { b.typeCombo, pid::eqType[band], juce::StringArray (typeNames, 12), true },
        KnobRow { b.gain, nullptr, "", nullptr, look, light, {}, nullptr, {}, { { "bipolarArc", true } } },
        KnobRow { b.frequency, nullptr, "", pid::eqFreq[band], look, colour, bandFrequencyText, nullptr, {},
                  { { "centerLabel", juce::String (band + 1) }, { "bigCenterLabel", true }, { "hzEdit", true } } },
        KnobRow { b.q, nullptr, "", nullptr, look, light },
        KnobRow { b.weight, nullptr, "", pid::eqWgt[band], weightLook, juce::Colour (weightColour), {},
                  "Band weight - center C = normal stereo; left = L/M only, right = R/S only (mode below). Every filter model except PARTIAL.",
                  {}, { { "bipolarArc", true }, { "weightArcGrad", true }, { "smallCenterLabel", true } } },
        ButtonRow { b.weightModeButton, nullptr, nullptr, false, { {}, {}, themeTextColour().withAlpha (static_cast<juce::uint8> (0xd9)) },
                    { "cycleButton", "tightText" }, "Weight mode: LR (left/right) or MS (mid/side) - click to toggle" },
    };
}

void EQPanel::setUpBand (int band)
{
    using namespace sorbel;
    auto& b = bands[static_cast<size_t> (band)];
    addControls (*this, bindings, bandTable (band));

    b.typeCombo.onChange = [&b] {
        const auto id = b.typeCombo.getSelectedId();
        // Id 0 means no selection; the plate then keeps its last caption instead of indexing
        // before the array.
        if (id >= 1 && id <= 12)
            setPlateText (b.typeButton, typeNames[id - 1]);
    };
    b.typeButton.setButtonText (typeNames[juce::jlimit (0, 11, b.typeCombo.getSelectedId() - 1)]);
    b.typeButton.onClick = [this, band] { showFilterTypeMenu (band); };
    b.weightModeButton.onClick = [&b] {
        auto* p = b.weightModeParameter;
        if (p == nullptr)
            return;
        // The stored value is normalised, so it is converted to the real 0 or 1 before being
        // flipped. The gesture calls around the write let the host record the click as one edit.
        // The caption is not set here: it follows through weightModeAttachment.
        const auto real = p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue()));
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (juce::roundToInt (real) != 0 ? 0.0f : 1.0f));
        p->endChangeGesture();
    };

    // Starting state for the non-PARTIAL models. updateModelBinding() replaces both attachments,
    // the step and the double-click action when the kind of model changes.
    makeSliderAttachment (b.gainAttachment, state, pid::eqGain[band], b.gain);
    makeSliderAttachment (b.qAttachment, state, pid::eqQ[band], b.q);
    b.gain.step = 0.5;
    b.gain.onDoubleClick = [this, band] { toggleBandAmount (band, false); };
    // All four knobs start and stop listening for their own band, so with SOLO on a drag of any of
    // them auditions it. The casts give the list a single element type.
    for (juce::Slider* knob : { static_cast<juce::Slider*> (&b.frequency), static_cast<juce::Slider*> (&b.gain), &b.q, &b.weight })
    {
        knob->onDragStart = [this, band] { beginBandListen (band); };
        knob->onDragEnd = [this] { endBandListen(); };
    }
    // After the attachment, which sets the parameter's default as the double-click value.
    b.weight.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    b.weight.onValueChange = [this, band] { updateWeightLabel (band); };

    b.weightModeParameter = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (pid::eqWmode[band]));
    if (b.weightModeParameter != nullptr)
    {
        b.weightModeAttachment = std::make_unique<juce::ParameterAttachment> (
            *b.weightModeParameter, [this, band] (float v) { setWeightModeCaption (band, v); });
        // Runs the callback once with the current value, so the plate and the weight label are
        // right before the parameter first changes.
        b.weightModeAttachment->sendInitialUpdate();
    }

    updateWeightLabel (band);
}

// Receives the real parameter value, not the normalised one. The weight label is rebuilt as well
// because its letters depend on the mode: L and R, or M and S.
void EQPanel::setWeightModeCaption (int band, float value)
{
    setPlateText (bands[static_cast<size_t> (band)].weightModeButton, juce::roundToInt (value) == 1 ? "MS" : "LR");
    updateWeightLabel (band);
}

// Attaches the keys for the help tips. Both cut rows share one key, and the five bands share one
// key per kind of control, so the tips do not depend on the row or band.
void EQPanel::registerTips()
{
    setTipKey (modelButton, "EQ.MODEL");
    setTipKey (scaleButton, "EQ.SCALE");
    setTipKey (hqButton, "UNIT.HQ");
    setTipKey (soloButton, "UNIT.SOLO");
    setTipKey (bypassToggle, "UNIT.BYPASS");
    setTipKey (trimStrip, "UNIT.INTRIM");
    for (auto& cut : cuts)
        for (juce::Component* c : { static_cast<juce::Component*> (&cut.onButton), static_cast<juce::Component*> (&cut.frequency),
                                    static_cast<juce::Component*> (&cut.slopeButton) })
            c->getProperties().set ("tipKey", "EQ.CUT");
    for (auto& b : bands)
    {
        b.onButton.getProperties().set ("tipKey", "EQ.BANDON");
        b.typeButton.getProperties().set ("tipKey", "EQ.SHAPE");
        b.gain.getProperties().set ("tipKey", "EQ.GAIN");
        b.frequency.getProperties().set ("tipKey", "EQ.FREQ");
        b.q.getProperties().set ("tipKey", "EQ.Q");
        b.weight.getProperties().set ("tipKey", "EQ.WEIGHT");
        b.weightModeButton.getProperties().set ("tipKey", "EQ.WMODE");
    }
}

// Brings the HQ button and the GAIN and Q bindings in line with the current model. The HQ part
// runs on each call, while the costlier rebinding runs only when the kind of model changes, which
// makes this cheap enough for the timer.
void EQPanel::updateModelBinding()
{
    using namespace sorbel;

    const int m = juce::roundToInt (modelValue.get());
    partialMode = m > 4;
    // Kind 0 covers models 0 to 3, kind 2 is LINEAR and kind 1 is PARTIAL. Going from model 1 to 3
    // therefore keeps the attachments, while going from 3 to 5 rebuilds them.
    const int kind = m >= 5 ? 1 : (m == 4 ? 2 : 0);

    if ((m == 4) != hqForced)
    {
        // Runs only on entering or leaving LINEAR. While forced, the button is disabled and no
        // longer toggles on clicks, so the user cannot change the stored HQ setting from here.
        hqForced = m == 4;
        hqButton.setClickingTogglesState (! hqForced);
        hqButton.setButtonText ("HQ");
        hqButton.getProperties().set ("autoLit", false);
        hqButton.setEnabled (! hqForced);
        hqButton.setTooltip (hqForced ? hqForcedTooltip : hqTooltip);
        hqButton.repaint();
    }

    // Shown without notification: the forced state must never reach "eq_hq".
    if (hqForced)
    {
        if (! hqButton.getToggleState())
            hqButton.setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        // Outside LINEAR the button shows the stored setting, which also restores the user's
        // choice after LINEAR had lit it.
        const bool stored = hqValue.get() > 0.5f;
        if (hqButton.getToggleState() != stored)
            hqButton.setToggleState (stored, juce::dontSendNotification);
    }

    if (kind == bindingKind)
        return;
    bindingKind = kind;
    const bool partial = kind == 1;

    for (int band = 0; band < 5; ++band)
    {
        auto& b = bands[static_cast<size_t> (band)];
        // The old attachments go first. One still listening while its successor sets the slider's
        // range and value could write that value into the parameter being left.
        b.gainAttachment.reset();
        b.qAttachment.reset();
        sorbel::makeSliderAttachment (b.gainAttachment, state, partial ? pid::eqPamt[band] : pid::eqGain[band], b.gain);
        sorbel::makeSliderAttachment (b.qAttachment, state, partial ? pid::eqPwid[band] : pid::eqQ[band], b.q);
        // The step follows the unit of the knob: whole percents for a PARTIAL amount, halves for
        // gain. The double-click handler captures the same flag, so it toggles the parameter now
        // bound.
        b.gain.step = partial ? 1.0 : 0.5;
        b.gain.onDoubleClick = [this, band, partial] { toggleBandAmount (band, partial); };
        b.gain.setTextValueSuffix (partial ? "%" : "");
        b.q.setTextValueSuffix (partial ? "st" : "");
        b.gain.updateText();
        b.q.updateText();
        // The filter type cannot be chosen under a PARTIAL model, so its plate is dimmed and
        // disabled; the chosen type itself is left alone.
        b.typeButton.setEnabled (! partial);
        b.typeButton.setAlpha (partial ? 0.35f : 1.0f);
        b.weight.setEnabled (true);
        b.weight.setAlpha (1.0f);
        b.weightModeButton.setEnabled (true);
        b.weightModeButton.setAlpha (1.0f);
    }
}

// Shows the chosen scale on the plate and on the GAIN knobs without touching their values. The
// index k is 0, 1 or 2, so 1 << k is 1, 2 or 4 and the gauge scale is 1, 0.5 or 0.25. No selection
// counts as x1, where the centre label is removed.
void EQPanel::updateScaleDisplay()
{
    const int k = juce::jlimit (0, 2, scaleCombo.getSelectedId() - 1);
    static const char* const captions[3] = { "x1", "1/2", "1/4" };
    setPlateText (scaleButton, captions[k]);
    for (auto& b : bands)
    {
        if (k == 0)
            b.gain.getProperties().remove ("centerLabel");
        else
            b.gain.getProperties().set ("centerLabel", captions[k]);
        b.gain.getProperties().set ("gaugeScale", 1.0 / static_cast<double> (1 << k));
        b.gain.repaint();
    }
    repaint();
}

// Switches a band's amount between zero and its last value. At 3.0 the first double-click
// remembers 3.0 and writes 0; the next one writes 3.0 back. If both the current and the remembered
// value are within 0.01 of zero, nothing happens.
void EQPanel::toggleBandAmount (int band, bool partial)
{
    if (band < 0 || band > 4)
        return;
    auto* parameter = state.getParameter (partial ? sorbel::pid::eqPamt[band] : sorbel::pid::eqGain[band]);
    if (parameter == nullptr)
        return;
    // Amount and gain have separate memories, so a percentage is never restored as a gain. The
    // slider is not set here: it follows its parameter through the attachment.
    float* memory = partial ? rememberedAmount : rememberedGain;
    const float value = parameter->convertFrom0to1 (parameter->getValue());
    if (std::abs (value) > 0.01f)
    {
        if (memory != nullptr)
            memory[band] = value;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));
    }
    else if (memory != nullptr && std::abs (memory[band]) > 0.01f)
    {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (memory[band]));
    }
}

// Writes the side and size of the weight to the knob's centre: -30 reads "L30" in LR mode and
// "M30" in MS mode, and 12.6 reads "R13". Without a mode parameter the LR letters are used.
void EQPanel::updateWeightLabel (int band)
{
    if (band < 0 || band > 4)
        return;
    auto& b = bands[static_cast<size_t> (band)];
    bool ms = false;
    if (auto* p = b.weightModeParameter)
        ms = p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue())) > 0.5f;
    const double w = b.weight.getValue();
    juce::String label = "C";
    // Anything under 0.5 would round to 0, so it shows "C" rather than a side with a zero.
    if (std::abs (w) >= 0.5)
    {
        const auto amount = juce::String (static_cast<int> (std::round (std::abs (w))));
        label = (w > 0 ? (ms ? "S" : "R") : (ms ? "M" : "L")) + amount;
    }
    b.weight.getProperties().set ("centerLabel", label);
    b.weight.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (weightColour));
    // Setting a component property does not trigger a repaint, so the new label needs this call to
    // appear.
    b.weight.repaint();
}

// Stores both cut frequencies on both sliders as positions from 0 to 1 along the track, so each
// line can show the whole pass band.
void EQPanel::syncPassBand (juce::Slider& low, juce::Slider& high)
{
    const double vLo = low.getValue(), vHi = high.getValue();
    for (juce::Slider* s : { &low, &high })
    {
        const auto proportion = [s] (double v) {
            // Worked out for each slider separately. The value is first clamped to that slider's
            // range, because the other cut may lie outside it.
            return juce::jlimit (0.0, 1.0, s->valueToProportionOfLength (juce::jlimit (s->getMinimum(), s->getMaximum(), v)));
        };
        s->getProperties().set ("passLo", proportion (vLo));
        s->getProperties().set ("passHi", proportion (vHi));
    }
    low.repaint();
    high.repaint();
}

// Lists the item ids a band's menu offers. All bands get the bell (1) and the trapezoids (4 to 7);
// the lowest adds the low shelves 3, 11 and 12, the middle three add tilt (8), and the highest
// adds the high shelves 2, 9 and 10. This limits the menu alone: typeCombo holds all twelve types,
// so a type set elsewhere still gets its caption.
juce::Array<int> EQPanel::filterTypeMenuIds (int band)
{
    juce::Array<int> ids { 1, 4, 5, 6, 7 };
    if (band == 0)
        ids.addArray (juce::Array<int> { 3, 11, 12 });
    else if (band >= 1 && band <= 3)
        ids.add (8);
    else if (band == 4)
        ids.addArray (juce::Array<int> { 2, 9, 10 });
    return ids;
}

void EQPanel::showModelMenu()
{
    // First and last are inclusive item ids. Together the sections cover 1 to 13 without gaps; an
    // id left out could not be picked from the menu.
    static const struct
    {
        const char* header;
        int first, last;
    } sections[] = { { "Natural phase", 1, 1 },         { "Minimum phase", 2, 4 },
                     { "Linear phase", 5, 5 },          { "Partial resynthesis", 6, 8 },
                     { "Partial resynthesis + harmonic link", 9, 11 }, { "Partial resynthesis dual-rate", 12, 13 } };

    const int current = modelCombo.getSelectedId();
    juce::PopupMenu menu;
    bool first = true;
    for (const auto& section : sections)
    {
        if (! first)
            menu.addSeparator();
        first = false;
        menu.addSectionHeader (section.header);
        for (int id = section.first; id <= section.last; ++id)
            menu.addItem (id, juce::String (modelNames[id - 1]) + "   -   " + juce::String::fromUTF8 (modelDescriptions[id - 1]), true, id == current);
    }
    sorbel::addMenuBottomPad (menu);

    // The menu returns at once and answers later, when the panel may already be gone, hence the
    // SafePointer. A dismissed menu answers 0, which the range test drops. A real choice goes
    // through the combo with notification, so its change handler runs as for any other selection.
    juce::Component::SafePointer<EQPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&modelButton), [safe] (int r) {
        if (safe != nullptr && r >= 1 && r <= 13)
            safe->modelCombo.setSelectedId (r, juce::sendNotificationAsync);
    });
}

void EQPanel::showFilterTypeMenu (int band)
{
    if (band < 0 || band > 4)
        return;
    auto& b = bands[static_cast<size_t> (band)];
    juce::PopupMenu menu;
    for (const int id : filterTypeMenuIds (band))
        menu.addItem (id, typeMenuTexts[id - 1], true, id == b.typeCombo.getSelectedId());
    sorbel::addMenuBottomPad (menu);

    // The callback captures the band number and looks the band up again after the pointer test,
    // since a reference to it would dangle once the panel is deleted.
    juce::Component::SafePointer<EQPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&b.typeButton), [safe, band] (int r) {
        if (safe != nullptr && r >= 1 && r <= 12)
            safe->bands[static_cast<size_t> (band)].typeCombo.setSelectedId (r, juce::sendNotificationAsync);
    });
}

void EQPanel::showCutSlopeMenu (CutRow& cut)
{
    // The row is recognised by its address, so the argument has to be the element of cuts itself
    // and not a copy.
    const bool low = &cut == &cuts[0];
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (low ? sorbel::pid::locutSlope : sorbel::pid::hicutSlope));
    if (choice == nullptr)
        return;
    juce::PopupMenu menu;
    const int n = choice->choices.size();
    for (int i = 0; i < n; ++i)
        menu.addItem (i + 1, choice->choices[i] + " dB/oct", true, i + 1 == cut.slopeCombo.getSelectedId());
    sorbel::addMenuBottomPad (menu);

    juce::Component::SafePointer<EQPanel> safe (this);
    // The row number and item count are copied into the callback, so nothing belonging to the
    // panel is touched before the pointer test.
    const int row = low ? 0 : 1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&cut.slopeButton), [safe, row, n] (int r) {
        if (safe != nullptr && r >= 1 && r <= n)
            safe->cuts[static_cast<size_t> (row)].slopeCombo.setSelectedId (r, juce::sendNotificationAsync);
    });
}

// Starts listening if SOLO is on and no listen is already running. Negative numbers stand for the
// cut rows and skip the band checks. A band that is switched off is not listened to.
void EQPanel::beginBandListen (int band)
{
    if (! soloButton.getToggleState() || listenArmed)
        return;
    if (band >= 0)
    {
        if (band > 4)
            return;
        if (state.getParameter (sorbel::pid::eqEn[band]) != nullptr && sorbel::readParameter (state, sorbel::pid::eqEn[band]) < 0.5f)
            return;
    }
    // Set before the callback, so a nested call returns at the test above. The band is announced
    // before the listen parameter goes on, so the receiver knows which one is meant.
    listenArmed = true;
    if (onBandListen)
        onBandListen (band);
    sorbel::setParameterNotifyingHost (state, sorbel::pid::eqListen, 1.0f);
}

// May be called at any time: without an armed listen it does nothing, so the drag end and the
// timer can both call it.
void EQPanel::endBandListen()
{
    if (! listenArmed)
        return;
    listenArmed = false;
    if (onBandListen)
        onBandListen (-1);
    sorbel::setParameterNotifyingHost (state, sorbel::pid::eqListen, 0.0f);
}

// Picks up model and HQ changes that did not come from this panel's controls, and clears up a
// listen that should no longer be running.
void EQPanel::timerCallback()
{
    updateModelBinding();
    // A listen belongs to a held mouse button. If none is down and the listen is still armed, the
    // drag end did not arrive and the listen is ended here.
    if (listenArmed && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        endBandListen();
        // The callback inside endBandListen() could arm a new listen; the parameter must then stay
        // on.
        if (listenArmed)
            return;
    }
    // The parameter can also be on without a drag here, for example through the host. It is
    // switched off, so listening does not outlast a drag.
    if (! listenArmed && listenValue.get() > 0.5f)
        sorbel::setParameterNotifyingHost (state, sorbel::pid::eqListen, 0.0f);
}

juce::Colour EQPanel::baseColour()
{
    const int theme = sorbel::currentThemeIndex();
    const juce::uint32 design = theme == 3 ? 0xff0a0908 : theme == 4 ? 0xff08080a : theme == 5 ? 0xff0b0a08 : 0xff07080b;
    return sorbel::mapThemeColour (juce::Colour (design));
}

// Redraws the background image only when something it shows has changed; otherwise a repaint costs
// one image draw.
void EQPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;

    // The image is built in physical pixels so its text stays sharp on scaled displays. Rounding
    // up covers a part pixel: a width of 333 at scale 1.5 gives 499.5, so 500.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pw = juce::jmax (1, static_cast<int> (std::ceil (static_cast<float> (w) * scale)));
    const int ph = juce::jmax (1, static_cast<int> (std::ceil (static_cast<float> (h) * scale)));
    // The low cut adds 1, the high cut 2 and the theme index four times its value, so no two
    // combinations share a key. Low cut on alone in theme 3 gives 1 + 12 = 13.
    const std::int64_t key = (cuts[0].onButton.getToggleState() ? 1 : 0) + (cuts[1].onButton.getToggleState() ? 2 : 0)
                             + 4 * static_cast<std::int64_t> (sorbel::currentThemeIndex());

    if (! background.isValid() || background.getWidth() != pw || background.getHeight() != ph || backgroundScale != scale
        || backgroundKey != key)
    {
        background = juce::Image (juce::Image::ARGB, pw, ph, true);
        juce::Graphics ig (background);
        // From here on drawing uses the panel's logical coordinates, so child bounds can be used
        // directly.
        ig.addTransform (juce::AffineTransform::scale (scale));
        ig.setColour (baseColour());
        ig.fillRect (0, 0, w, h);

        ig.setFont (sorbel::makeMonoFont (8.0f));
        ig.setColour (sorbel::themeDimTextColour().withAlpha (static_cast<juce::uint8> (0x99)));
        const auto& first = bands[0];
        const auto& last = bands[4];
        const struct
        {
            const char* text;
            const juce::Component& anchor;
            int lift;
        } labels[] = { { "GAIN", first.gain, 6 }, { "Hz", first.frequency, 6 }, { "Q", first.q, 6 }, { "WEIGHT", first.weight, 0 } };
        for (const auto& label : labels)
        {
            // Captions line up with the dials: knobs with a value box below are met 6 pixels above
            // their centre, while WEIGHT has no box and is met at its centre.
            const float y = static_cast<float> (label.anchor.getBounds().getCentreY() - label.lift);
            // Each caption is drawn twice, at the left edge of the first band and the right edge
            // of the last, turned a quarter turn to read upwards.
            for (const float x : { static_cast<float> (first.gain.getX() + 6), static_cast<float> (last.gain.getRight() - 6) })
            {
                // Undoes the rotation after each caption; without it the turns would add up from
                // one label to the next.
                juce::Graphics::ScopedSaveState save (ig);
                ig.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, x, y));
                ig.drawText (label.text, juce::Rectangle<float> (x - 26.0f, y - 5.0f, 52.0f, 10.0f), juce::Justification::centred, false);
            }
        }
        backgroundScale = scale;
        backgroundKey = key;
        ++backgroundBuildCount;
    }

    if (g.getClipBounds().isEmpty())
        return;
    juce::Graphics::ScopedSaveState save (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Scaling by 1 / scale cancels the display scale, so image pixels land one to one on the
    // screen and low resampling quality is enough.
    g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / scale));
}

// Draws nothing; it uses the paint pass to put the "HQ" caption back while HQ is forced. The text
// test matters: an unconditional repaint here would ask for another paint each time.
void EQPanel::paintOverChildren (juce::Graphics&)
{
    if (hqForced && hqButton.getButtonText() != "HQ")
    {
        hqButton.setButtonText ("HQ");
        hqButton.repaint();
    }
}

void EQPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    auto content = getLocalBounds().reduced (3);

    trimStrip.setBounds (content.removeFromLeft (24).reduced (1));
    content.removeFromLeft (3);

    // The bypass toggle and the combo boxes get empty bounds. They stay alive to hold state and
    // run their handlers, while the plates take the clicks.
    bypassToggle.setBounds ({});
    modelCombo.setBounds ({});

    auto header = content.removeFromTop (15);
    soloButton.setBounds (header.removeFromRight (40).reduced (1));
    header.removeFromRight (2);
    hqButton.setBounds (header.removeFromRight (28).reduced (1));
    header.removeFromRight (4);
    scaleButton.setBounds (header.removeFromRight (34).reduced (1));
    modeLabel.setBounds (header.removeFromLeft (38));
    // The model plate is sized for the widest of these captions, so it does not change width with
    // the model, and it is cut to what the header has left.
    const int widest = sorbel::maxTextWidth ({ "PARTIAL S1 L", "AN SOFT", "DIGITAL", "AN EDGE", "LINEAR", "NATURAL" });
    modelButton.setBounds (header.removeFromLeft (juce::jmin (header.getWidth(), widest + 14)).reduced (1));

    for (auto& cut : cuts)
    {
        auto row = content.removeFromTop (18);
        cut.onButton.setBounds (row.removeFromLeft (52).reduced (1).withSizeKeepingCentre (50, 13));
        cut.slopeCombo.setBounds ({});
        cut.slopeButton.setBounds (row.removeFromRight (58).reduced (2).withSizeKeepingCentre (54, 13));
        cut.frequency.setBounds (row.reduced (2));
    }

    content.removeFromTop (3);
    // The 33 pixels are 30 on the left (margin 3, trim strip 24, gap 3) and a margin of 3 on the
    // right. At W = 433 a column is 80 wide; a remainder of up to 4 pixels stays free at the
    // right.
    const int cw = (W - 33) / 5;
    // Three knob rows share what is left between the 84 pixels above them and the 44 below for
    // weight and mode. At H = 368 a row is 80 high, and GAIN starts at 84 + (80 - 41) / 2 = 103.
    const int rh = (H - 128) / 3;
    for (int i = 0; i < 5; ++i)
    {
        auto& b = bands[static_cast<size_t> (i)];
        const int x = 30 + i * cw;
        const int bw = juce::jmin (58, cw - 6);
        const int k = juce::jmin (34, cw - 8);
        // The fixed 57 matches the space used above: margin 3, header 15, two cut rows of 18 and a
        // gap of 3. Changing any of those heights means changing the band offsets as well.
        b.onButton.setBounds (x + (cw - bw) / 2, 57, bw, 13);
        b.typeButton.setBounds (x + (cw - 40) / 2, 70, 40, 13);
        b.typeCombo.setBounds ({});
        b.gain.setBounds (x, 84 + (rh - 41) / 2, cw, 41);
        b.frequency.setBounds (x, 84 + rh + (rh - 41) / 2, cw, 41);
        b.q.setBounds (x, 84 + 2 * rh + (rh - 41) / 2, cw, 41);
        // The weight knob spans H - 44 to H - 16, where its mode plate begins; that plate ends at
        // H - 3, on the bottom margin.
        b.weight.setBounds (x + (cw - k) / 2, H - 44, k, 28);
        b.weightModeButton.setBounds (x + (cw - 36) / 2, H - 16, 36, 13);
    }
}
} // namespace sorbel
