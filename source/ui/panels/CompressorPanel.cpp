/*
 * Builds the compressor panel: it creates and binds the controls, wires their callbacks, lays them
 * out, and runs the menus behind the plates. Values live in sliders and combos bound to
 * parameters, some never seen; plates, ranges and readouts are faces that write into those holders
 * and are refreshed from their change callbacks. Row tables describe the controls and are read by
 * the constructor, the knob table by resized() as well. Each frequency pair shares one updating
 * flag, which stops a write from a face and the refresh it causes from feeding each other. The
 * gain reduction gauge draws from a copied frame of atomic values, so its painters never touch the
 * controls.
 */
#include "ui/panels/CompressorPanel.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"

#include "processor/ParameterIds.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/TextHelpers.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <cmath>
#include <cstring>

namespace sorbel
{
namespace
{
// Index is the combo id minus one, so the short names and descriptions must keep the same order,
// and the id list in buildModeMenu() must be changed with them.
const char* const modeNames[8] = { "VCA", "BUS", "OPTO", "DIODE", "FET", "NEUTRAL", "PWM", "VARI-MU" };
const char* const modeShortNames[8] = { "VCA", "BUS", "OPTO", "DIODE", "FET", "NEUTRL", "PWM", "V-MU" };
const char* const modeDescriptions[8] = {
    "feed-forward precision - fast, honest, a trace of odd order",
    "the glue - LF-blind sidechain, long program recovery",
    "feedback light-cell - soft knee, long tail, tube warmth",
    "diode bridge - HF-tilted detector, hard knee, iron bottom",
    "FET pounce - fastest grab, hard knee, odd-order bark",
    "neutral reference - CHARA adds a color-free saturation",
    "switching cell - quick recovery, dense and forward",
    "tube re-bias - the ratio itself grows with the program",
};
// One text for each combo id from 1 to 5, in the same 25-point steps that comboTable() builds its
// items from.
const char* const lrTexts[5] = { "0%", "25%", "50%", "75%", "100%" };
// The values a click on the KNEE plate steps through, wrapping from the last to the first.
// kneeStepIndex() is written against exactly these nine, so a changed step needs its limits
// changed too.
constexpr float kneeSteps[9] = { 0.0f, 1.0f, 3.0f, 5.0f, 10.0f, 15.0f, 20.0f, 25.0f, 30.0f };

constexpr juce::uint32 accentDesign = 0xff1cb8ba;
constexpr juce::uint32 white = 0xfff3f3f2;
constexpr juce::uint32 flexColour = 0xffe6ce34;

// The alpha is clamped before it is scaled to 8 bits, so the cast cannot wrap round. For example
// 0.45 gives 114.75, which is stored as 115.
juce::Colour alphaOf (juce::Colour c, float alpha)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f)));
}

juce::Colour theme (int column)
{
    return sorbel::themePaletteColour (column);
}

// The result is a plain colour worked out at the time of the call; a control that was handed one
// does not follow a later theme change by itself.
juce::Colour mapped (juce::uint32 argb)
{
    return sorbel::mapThemeColour (juce::Colour (argb));
}

// RMS: the detector's window in ms (half the knob's value), "PEAK" at the bottom of its travel.
const sorbel::ValueText detectText {
    [] (double v) {
        if (v < 0.05)
            return juce::String ("PEAK");
        const double t = v / 2.0;
        // One decimal below 10 ms, whole milliseconds from there: a knob value of 7 reads "3.5ms"
        // and 30 reads "15ms".
        return t < 10.0 ? juce::String (t, 1) + "ms" : juce::String (juce::roundToInt (t)) + "ms";
    },
    [] (const juce::String& text) {
        if (text.trim().equalsIgnoreCase ("peak"))
            return 0.0;
        // The inverse of the display: typed milliseconds are doubled, so "15ms" gives 30. Anything
        // above 50 ms ends at 100, and text that does not start with a number reads as 0, the same
        // as "peak".
        return juce::jlimit (0.0, 100.0, text.getDoubleValue() * 2.0);
    },
};

// The knee list position of a knee rounded to whole dB.
int kneeStepIndex (int k)
{
    // Picks the highest step that is not above k, not the nearest one: 14 dB belongs to the 10 dB
    // step (index 4). Zero and below give the first step, 30 and above the last.
    if (k <= 0) return 0;
    if (k <= 2) return 1;
    if (k <= 4) return 2;
    if (k <= 9) return 3;
    if (k <= 14) return 4;
    if (k <= 19) return 5;
    if (k <= 24) return 6;
    if (k <= 29) return 7;
    return 8;
}
} // namespace

CompressorPanel::CompressorPanel (juce::AudioProcessorValueTreeState& state) : bindings (state)
{
    using namespace sorbel;
    using namespace sorbel;

    // paint() starts with an opaque fill of the whole panel: nothing under it is ever seen.
    setOpaque (true);

    // Controls are added and bound before their callbacks are set. That is why several callbacks
    // are called once by hand further down: without that call a face would not show its starting
    // state.
    addKnobs (*this, bindings, knobTable());
    addControls (*this, bindings, comboTable());
    // MODE, LR and KNEE: plates over value holders.
    addControls (*this, bindings, captionTable());
    addControls (*this, bindings, buttonTable());
    modeButton.onClick = [this] { showModeMenu(); };
    lrButton.onClick = [this] { cycleLrLink(); };
    kneeButton.onClick = [this] { cycleKnee(); };

    // The knee holder is never shown: the KNEE plate is its face.
    kneeParameter = state.getParameter (pid::compKnee);
    kneeHolder.setSliderStyle (juce::Slider::LinearHorizontal);
    bindings.bind (pid::compKnee, kneeHolder);
    // Runs for every change of the holder, whether it comes from a click on the plate or from the
    // parameter, so the plate text needs no other update path.
    kneeHolder.onValueChange = [this] {
        setPlateText (kneeButton, juce::String (juce::roundToInt (kneeHolder.getValue())) + "dB");
        repaint();
    };
    kneeHolder.onValueChange();
    addTrimStrip (*this, bindings, trimStrip, pid::compIntrim, panelBackgroundColour);

    setUpGauges();

    addControls (*this, bindings, edgeTable());
    addControls (*this, bindings, edgeButtonTable());
    // These pointers serve only to open and close host gestures around edge writes. getParameter()
    // returns null for an unknown id, so the code using them tests for null.
    band.lowParameter = state.getParameter (pid::compLc);
    band.highParameter = state.getParameter (pid::compHc);
    key.lowParameter = state.getParameter (pid::compKey);
    key.highParameter = state.getParameter (pid::compKeyHc);

    // The switch greys out its range, readout and slope plate but stays enabled itself, or it
    // could not be turned on again.
    bandButton.onClick = [this] {
        const bool on = bandButton.getToggleState();
        for (juce::Component* c : { static_cast<juce::Component*> (&bandRange), static_cast<juce::Component*> (&bandReadout),
                                    static_cast<juce::Component*> (&bandSlopeButton) })
            c->setEnabled (on);
    };
    bandButton.onClick();

    // Slope plates: a plain parameter attachment shows the choice; the menu writes it as one gesture.
    const auto attachSlope = [&state] (juce::TextButton& plate, const char* id, juce::RangedAudioParameter*& parameter,
                                       std::unique_ptr<juce::ParameterAttachment>& attachment) {
        // Assigned through the reference, so the member stays null when the id is unknown; the
        // plate then gets no attachment and its menu does not open.
        parameter = state.getParameter (id);
        if (parameter == nullptr)
            return;
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        // The callback receives the choice index as a float, so it is rounded and clamped to the
        // list before use. It holds a reference to the plate, so the attachment must not outlive
        // the button.
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [&plate, choice] (float value) {
            if (choice != nullptr)
                setPlateText (plate, choice->choices[juce::jlimit (0, choice->choices.size() - 1, juce::roundToInt (value))] + "dB");
        });
        // Runs the callback at once with the current value, which puts the first text on the
        // plate.
        attachment->sendInitialUpdate();
    };
    attachSlope (bandSlopeButton, pid::compBandSlope, bandSlopeParameter, bandSlopeAttachment);
    bandSlopeButton.onClick = [this] { showBandSlopeMenu(); };
    attachSlope (keySlopeButton, pid::compKeySlope, keySlopeParameter, keySlopeAttachment);
    keySlopeButton.onClick = [this] { showKeySlopeMenu(); };
    keyButton.onClick = [this] {
        const bool on = keyButton.getToggleState();
        for (juce::Component* c : { static_cast<juce::Component*> (&keyRange), static_cast<juce::Component*> (&keyReadout),
                                    static_cast<juce::Component*> (&keySlopeButton) })
            c->setEnabled (on);
    };
    keyButton.onClick();

    // What the graph draws follows these.
    thresholdKnob.onValueChange = ratioKnob.onValueChange = makeupKnob.onValueChange = flexKnob.onValueChange
        = [this] { repaint(); };
    modeCombo.onChange = [this] {
        const int id = modeCombo.getSelectedId();
        // Ids start at 1 and a combo with nothing selected returns 0; the plate then keeps the
        // text it has.
        if (id >= 1 && id <= 8)
            setPlateText (modeButton, modeShortNames[id - 1]);
        repaint();
    };
    modeCombo.onChange();
    lrCombo.onChange = [this] {
        const int id = lrCombo.getSelectedId();
        if (id >= 1 && id <= 5)
            setPlateText (lrButton, lrTexts[id - 1]);
        repaint();
    };
    lrCombo.onChange();

    // Covers changes that do not start at the range itself, such as automation or a typed readout.
    // While rangeMoved() is writing, the updating flag turns these calls into no-ops.
    bandLowHolder.onValueChange = bandHighHolder.onValueChange = [this] { syncBandReadout(); };
    keyLowHolder.onValueChange = keyHighHolder.onValueChange = [this] { syncKeyReadout(); };
    for (auto* pair : { &band, &key })
    {
        // The number passed to onSoloListen to say what is being held: 1 for BAND, 2 for KEY, and
        // 0 for the knobs wired below.
        const int source = pair == &band ? 1 : 2;
        pair->range.onValueChange = [this, pair] { rangeMoved (*pair); };
        pair->range.onDragStart = [this, pair, source] {
            // Set before the first movement of the drag, so rangeMoved() keeps one gesture open
            // for the whole drag and does not make a complete gesture for each step.
            pair->dragging = true;
            beginSoloListen (source);
        };
        pair->range.onDragEnd = [this, pair] {
            pair->dragging = false;
            // Closes whatever gestures the drag opened; if this were left out, the host would go
            // on treating the parameter as held.
            endRangeGestures (*pair);
            endSoloListen();
        };
        pair->readout.onTextChange = [this, pair] { readoutEdited (*pair); };
    }
    for (auto* knob : { &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob, &rangeKnob, &detectKnob, &charaKnob, &develKnob })
    {
        knob->onDragStart = [this] { beginSoloListen (0); };
        knob->onDragEnd = [this] { endSoloListen(); };
    }
    syncBandReadout();
    syncKeyReadout();
    bypassToggle.onClick = [this] { updateBypassTint(); };
    updateBypassTint();
    resetButton.onClick = [this] { resetView(); };
    addAndMakeVisible (barGauge);
}

// Values reach the painters in two steps: writers store into the atomics, then changedTest copies
// them into gaugeFrame. The painters, the still key and the moving bands read only that copy, so
// the parts of one picture agree on live value, held value and range.
void CompressorPanel::setUpGauges()
{
    using namespace sorbel;

    // The meter draws over the panel's own background, as the trim strip does; its picture comes
    // from the atomic gauge fields only.
    barGauge.setBackdrop ([] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (panelBackgroundColour());
        g.fillRect (area);
    });
    // The plate, outline, range line, ticks and caption are kept in the gauge's still layer (redrawn
    // when the range moves); each frame draws the bar and the number over it.
    barGauge.changedTest = [this] {
        // The flag is cleared before the values are read. A change that lands in between raises it
        // again and is picked up next time, provided its writer stores the value first; reading
        // first and clearing afterwards could lose it.
        const bool changed = gaugeChanged.exchange (false);
        gaugeFrame = { gaugeGainReductionDb.load(), gaugeHeldGainReductionDb.load(), gaugeRangeDb.load() };
        return changed;
    };
    const auto meterArea = [] (juce::Rectangle<int> area) {
        // Takes off the 3 pixels that resized() adds round the meter, so drawing lands on the same
        // rectangle as grMeterRect.
        const auto inner = area.reduced (3);
        return inner.withSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight())).toFloat();
    };
    barGauge.layeredPainter = [this, meterArea] (juce::Graphics& g, juce::Rectangle<int> area, sorbel::ThreadedGauge::LayerPass pass) {
        paintGainReduction (g, meterArea (area), gaugeFrame.liveDb, gaugeFrame.heldDb, gaugeFrame.rangeDb, pass);
    };
    // Calls through layeredPainter, so that callback has to stay set for as long as this one is.
    barGauge.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) {
        barGauge.layeredPainter (g, area, sorbel::ThreadedGauge::LayerPass::whole);
    };
    barGauge.stillKey = [this] {
        // The key is the bit pattern of the range, so any change of the float gives a different
        // key. It is widened to 64 bits before the one is added, so it cannot wrap, and a range of
        // 0.0 gives 1, never 0.
        std::uint32_t bits = 0;
        std::memcpy (&bits, &gaugeFrame.rangeDb, sizeof (bits));
        return static_cast<std::uint64_t> (bits) + 1;
    };
    // Uses the same area mapping as the painter, so the bands line up with the bar that is drawn.
    barGauge.movingBands = [this, meterArea] (juce::Rectangle<int> area) { return gainReductionBars (meterArea (area), gaugeFrame.liveDb); };
    barGauge.sync = [this] {
        const auto range = static_cast<float> (rangeKnob.getValue());
        // The knob value is narrowed to float first, so an unchanged knob compares equal to the
        // stored range and does not mark the gauge as changed on each call.
        if (range != gaugeRangeDb.load())
        {
            // Stored before markChanged(), so a reader that reacts to the mark finds the new
            // range.
            gaugeRangeDb.exchange (range);
            barGauge.markChanged();
        }
    };
}

CompressorPanel::~CompressorPanel()
{
    // These callbacks capture the panel and read its members, so they are dropped before member
    // destruction starts. The backdrop captures nothing and can stay.
    barGauge.sync = nullptr;
    barGauge.painter = nullptr;
    barGauge.layeredPainter = nullptr;
    barGauge.stillKey = nullptr;
    barGauge.movingBands = nullptr;
    barGauge.changedTest = nullptr;
}

// The knobs: caption, parameter, look, fill, value text and cell in the grid under the graph
// (FLEX sits beside the graph; resized places it).
std::array<sorbel::KnobRow, 11> CompressorPanel::knobTable()
{
    using namespace sorbel;
    // MIX and Flex-Flow use the small look, the other nine knobs the main one.
    constexpr sorbel::KnobLook main { 52, 13, { 12.0f, false } };
    constexpr sorbel::KnobLook small { 46, 13, { 9.5f, true } };
    const auto accent = juce::Colour (accentDesign);
    // The last pair in a row is column, then row: { 4, 1 } is the fifth column's lower cell.
    // resized() builds this table again on each layout, so it must only describe the controls and
    // not change them.
    return { {
        { thresholdKnob, &thresholdCaption, "THRESH", pid::compThresh, main, accent, {}, nullptr, { 0, 0 } },
        { ratioKnob, &ratioCaption, "RATIO", pid::compRatio, main, accent, {}, nullptr, { 1, 0 } },
        { attackKnob, &attackCaption, "ATTACK", pid::compAttack, main, accent, {}, nullptr, { 0, 1 } },
        { releaseKnob, &releaseCaption, "RELEASE", pid::compRelease, main, accent, {}, nullptr, { 1, 1 } },
        { makeupKnob, &makeupCaption, "MAKEUP", pid::compMakeup, main, accent, {}, nullptr, { 4, 1 } },
        { rangeKnob, &rangeCaption, "RANGE", pid::compRange, main, accent, {}, nullptr, { 2, 0 } },
        { detectKnob, &detectCaption, "RMS", pid::compDetect, main, accent, detectText, nullptr, { 2, 1 } },
        { charaKnob, &charaCaption, "CHARA", pid::compChara, main, juce::Colour (white), {}, nullptr, { 3, 0 } },
        { develKnob, &develCaption, "DEVEL", pid::compDevel, main, juce::Colour (white), {}, nullptr, { 3, 1 } },
        { mixKnob, &mixCaption, "MIX", pid::compMix, small, accent, sorbel::valueText::wholePercent, nullptr, { 4, 0 } },
        { flexKnob, &flexCaption, "Flex-Flow", pid::compFlexflow, small, juce::Colour (flexColour), sorbel::valueText::wholePercent },
    } };
}

// MODE and LR: the choices behind their plates.
std::vector<sorbel::ComboRow> CompressorPanel::comboTable()
{
    using namespace sorbel;
    // The item at position i is expected under id i + 1, which the change callback uses to index
    // lrTexts.
    juce::StringArray lrItems;
    for (int i = 0; i < 5; ++i)
        lrItems.add (juce::String (i * 25));
    return {
        { modeCombo, pid::compMode, juce::StringArray (modeNames, 8) },
        { lrCombo, pid::compLrLink, lrItems },
    };
}

// The names beside the MODE, LR and KNEE plates.
std::array<sorbel::CaptionRow, 3> CompressorPanel::captionTable()
{
    const auto grey = mapped (plateCaptionArgb);
    return { {
        { modeCaption, "MODE", grey },
        { lrCaption, "LR", grey },
        { kneeCaption, "KNEE", grey, juce::Justification::centred },
    } };
}

// The plates and switches of the top row: text, parameter, colours, look and tip.
std::vector<sorbel::ButtonRow> CompressorPanel::buttonTable()
{
    using namespace sorbel;
    using namespace sorbel;
    const ButtonColours cycle { alphaOf (themePlateColour(), 0.3f), {}, themeTextColour() };
    // Rows with a null parameter are not bound to one: MODE, LR and KNEE act through their onClick
    // and the holders behind them. The "BUS" text only stands until modeCombo.onChange() runs in
    // the constructor.
    return {
        { modeButton, nullptr, "BUS", false, { {}, {}, themeTextColour() }, { "dogEar" } },
        { lrButton, nullptr, nullptr, false, cycle, { "cycleButton" }, "LR detector link: 0 = dual mono, 100 = fully linked" },
        { kneeButton, nullptr, nullptr, false, cycle, { "cycleButton" } },
        { soloButton, pid::compSolo, nullptr, true, { {}, alphaOf (mapThemeColour (accentColour()), 0.32f), themeDimTextColour() }, {},
          "Arm: while you hold a COMP control you hear only what the COMP is working on - below the knee, silence" },
        { hqButton, pid::compHq, nullptr, true, { {}, alphaOf (mapped (accentDesign), 0.28f), theme (dimTextColumn) }, {},
          "Higher precision COMP detector processing" },
        { bypassToggle, pid::compBypass, nullptr, false, {}, {}, nullptr, true },
    };
}

// BAND and KEY: the edges' ranges with their readouts.
std::vector<sorbel::EdgeRangeRow> CompressorPanel::edgeTable()
{
    using namespace sorbel;
    // Holders and parameter ids are listed low edge first, then high. The constructor looks up the
    // same ids for the gestures, so the two places must stay in step.
    const auto fill = juce::Colour (accentDesign);
    return {
        { bandRange, bandLowHolder, bandHighHolder, pid::compLc, pid::compHc, fill, {}, false, true, false, &bandReadout,
          juce::Justification::centredLeft },
        { keyRange, keyLowHolder, keyHighHolder, pid::compKey, pid::compKeyHc, fill, {}, false, true, false, &keyReadout,
          juce::Justification::centred },
    };
}

// The BAND and KEY switches, their slope plates and the view's reset.
std::vector<sorbel::ButtonRow> CompressorPanel::edgeButtonTable()
{
    using namespace sorbel;
    using namespace sorbel;
    const ButtonColours onOff { alphaOf (theme (plateColumn), 0.45f), alphaOf (mapped (white), 0.16f), theme (dimTextColumn), mapped (white) };
    const ButtonColours slope { {}, {}, theme (textColumn) };
    return {
        { bandButton, pid::compBandEn, nullptr, true, onOff },
        { keyButton, pid::compKeyEn, nullptr, true, onOff, {}, "Enable the COMP KEY sidechain band" },
        { bandSlopeButton, nullptr, nullptr, false, slope, { "dogEar" }, "BAND edge slope (dB/oct)" },
        { keySlopeButton, nullptr, nullptr, false, slope, { "dogEar" }, "KEY detector edge slope (dB/oct)" },
        { resetButton, nullptr, nullptr, false, { mapped (0xff00ccee).withAlpha (static_cast<juce::uint8> (0x29)), {}, theme (textColumn) },
          { "meterGlass" } },
    };
}

// Several controls may share one key: a switch and its range use the same one, and so do both
// slope plates.
void CompressorPanel::registerTips()
{
    const struct
    {
        juce::Component* control;
        const char* key;
    } tips[] = {
        { &thresholdKnob, "COMP.THRESH" }, { &ratioKnob, "COMP.RATIO" },    { &attackKnob, "COMP.ATTACK" },
        { &releaseKnob, "COMP.ATTACK" },   { &makeupKnob, "COMP.MAKEUP" },  { &rangeKnob, "COMP.RANGE" },
        { &detectKnob, "COMP.DETECT" },    { &charaKnob, "COMP.CHARA" },    { &develKnob, "COMP.DEVEL" },
        { &mixKnob, "COMP.MIX" },          { &flexKnob, "COMP.FLEX" },      { &kneeButton, "COMP.KNEE" },
        { &modeButton, "COMP.MODE" },      { &lrButton, "COMP.LRLINK" },    { &bandButton, "COMP.BAND" },
        { &bandRange, "COMP.BAND" },       { &bandSlopeButton, "COMP.SLOPE" }, { &keyButton, "COMP.KEY" },
        { &keyRange, "COMP.KEY" },         { &keySlopeButton, "COMP.SLOPE" }, { &hqButton, "UNIT.HQ" },
        { &soloButton, "UNIT.SOLO" },      { &bypassToggle, "UNIT.BYPASS" }, { &trimStrip, "UNIT.INTRIM" },
        { &resetButton, "VIEW.RESET" },
    };
    for (const auto& tip : tips)
        setTipKey (*tip.control, tip.key);
}

//==================================================================================================
void CompressorPanel::beginSoloListen (int source)
{
    // The solo button only arms the function; listening starts when a control is grabbed while the
    // button is on.
    if (! soloButton.getToggleState())
        return;
    // Remembers that a start was sent, so the matching stop still goes out if the solo button is
    // switched off before the control is released.
    soloListenArmed = true;
    if (onSoloListen)
        onSoloListen (true, source);
}

void CompressorPanel::endSoloListen()
{
    // Drag ends arrive whether or not listening was started; without this test each of them would
    // send a stop.
    if (! soloListenArmed)
        return;
    soloListenArmed = false;
    if (onSoloListen)
        onSoloListen (false, 0);
}

void CompressorPanel::updateBypassTint()
{
    const bool bypassed = bypassToggle.getToggleState();
    // While bypassed the knobs get the dim text colour at alpha 0x59, about 35 percent. Otherwise
    // the accent returns, which must equal the fill given in knobTable().
    const auto colour = bypassed ? theme (sorbel::dimTextColumn).withAlpha (static_cast<juce::uint8> (0x59)) : juce::Colour (accentDesign);
    for (auto* knob : { &thresholdKnob, &ratioKnob, &mixKnob, &attackKnob, &releaseKnob, &makeupKnob })
        knob->setColour (juce::Slider::rotarySliderFillColourId, colour);
    repaint();
}

void CompressorPanel::cycleLrLink()
{
    // Steps 1 to 5 and then back to 1. The clamp turns an empty selection (id 0) into 1 first, so
    // that case moves on to 2. The plate text follows later through lrCombo.onChange, as the
    // notification is asynchronous.
    lrCombo.setSelectedId (juce::jlimit (1, 5, lrCombo.getSelectedId()) % 5 + 1, juce::sendNotificationAsync);
}

void CompressorPanel::cycleKnee()
{
    // An in-between value goes on to the next listed step: 12 dB has index 4 (10 dB), so the click
    // gives 15 dB. At 30 dB the index is 8, and (8 + 1) % 9 wraps to 0 dB.
    const int index = kneeStepIndex (juce::roundToInt (kneeHolder.getValue()));
    setHolderAsGesture (kneeHolder, kneeParameter, kneeSteps[(index + 1) % 9]);
}

// A holder written outside a drag: one complete host gesture around the attachment's write.
void CompressorPanel::setHolderAsGesture (juce::Slider& holder, juce::RangedAudioParameter* parameter, double value)
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
    // The notification has to be synchronous: an asynchronous one would write the parameter after
    // the gesture had already ended.
    holder.setValue (value, juce::sendNotificationSync);
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

//==================================================================================================
juce::PopupMenu CompressorPanel::buildModeMenu() const
{
    // Holds combo ids, not array indexes, in menu order, and each id from 1 to 8 must appear once.
    // The first six stand under "Master Bus"; FET (5) and VCA (1) follow under "Character".
    static const int order[8] = { 6, 2, 8, 3, 4, 7, 5, 1 };
    const int current = modeCombo.getSelectedId();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Master Bus");
    for (int i = 0; i < 8; ++i)
    {
        if (i == 6)
        {
            menu.addSeparator();
            menu.addSectionHeader ("Character");
        }
        const int id = order[i];
        menu.addItem (id, juce::String (modeNames[id - 1]) + "  -  " + modeDescriptions[id - 1], true, id == current);
    }
    sorbel::addMenuBottomPad (menu);
    return menu;
}

void CompressorPanel::applyModeMenuResult (int result)
{
    // A menu closed without a choice returns 0, which falls outside the range and changes nothing.
    if (result >= 1 && result <= 8)
        modeCombo.setSelectedId (result, juce::sendNotificationAsync);
}

void CompressorPanel::showModeMenu()
{
    // The menu answers asynchronously and the panel may be gone by then, so the callback holds a
    // pointer that turns null when the component is deleted.
    juce::Component::SafePointer<CompressorPanel> safe (this);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&modeButton)
                             .withTargetScreenArea (modeButton.getScreenBounds())
                             .withMinimumWidth (juce::jmax (66, modeButton.getWidth()));
    buildModeMenu().showMenuAsync (options, [safe] (int result) {
        if (safe != nullptr)
            safe->applyModeMenuResult (result);
    });
}

juce::PopupMenu CompressorPanel::buildSlopeMenu (bool isKey) const
{
    juce::PopupMenu menu;
    // The cast gives null both for a parameter that was not found and for one that is not a
    // choice; either way the menu comes back empty.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (isKey ? keySlopeParameter : bandSlopeParameter);
    if (choice == nullptr)
        return menu;
    const int current = choice->getIndex();
    // Item ids are the choice index plus one, because 0 is the result of a dismissed menu.
    for (int i = 0; i < choice->choices.size(); ++i)
        menu.addItem (i + 1, choice->choices[i] + (i == 0 ? " dB/oct (soft)" : " dB/oct"), true, i == current);
    sorbel::addMenuBottomPad (menu);
    return menu;
}

void CompressorPanel::applySlopeMenuResult (bool isKey, int result)
{
    // The result is passed on as it comes, including 0 for a dismissed menu.
    sorbel::writeChoiceMenuResult (isKey ? keySlopeParameter : bandSlopeParameter, result);
}

void CompressorPanel::showBandSlopeMenu()
{
    // Tested here as well as in buildSlopeMenu(), so that an empty menu is never opened.
    if (dynamic_cast<juce::AudioParameterChoice*> (bandSlopeParameter) == nullptr)
        return;
    juce::Component::SafePointer<CompressorPanel> safe (this);
    buildSlopeMenu (false).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bandSlopeButton), [safe] (int r) {
        if (safe != nullptr)
            safe->applySlopeMenuResult (false, r);
    });
}

void CompressorPanel::showKeySlopeMenu()
{
    if (dynamic_cast<juce::AudioParameterChoice*> (keySlopeParameter) == nullptr)
        return;
    juce::Component::SafePointer<CompressorPanel> safe (this);
    buildSlopeMenu (true).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&keySlopeButton), [safe] (int r) {
        if (safe != nullptr)
            safe->applySlopeMenuResult (true, r);
    });
}

//==================================================================================================
void CompressorPanel::setReadoutText (EdgePair& pair)
{
    // Sent without notification, or the label's onTextChange would treat the panel's own text as
    // an edit.
    pair.readout.setText (sorbel::formatFrequency (pair.low.getValue()) + " - " + sorbel::formatFrequency (pair.high.getValue()),
                          juce::dontSendNotification);
}

// A drag of the range writes both edges; each edge's parameter may be narrower than the range
// (the key's low edge stops at 5 kHz, its high edge at 20 Hz), so the thumbs and the readout are
// then set back from what the parameters took.
void CompressorPanel::rangeMoved (EdgePair& pair)
{
    if (pair.updating)
        return;
    // Writing the low edge notifies its holder, which calls syncReadout(). Without the flag that
    // would put both thumbs back to the holders' values before the new high edge has been read,
    // and the high movement would be lost.
    pair.updating = true;
    const auto write = [&pair, this] (juce::Slider& holder, juce::RangedAudioParameter* parameter, bool& gestureOpen, double value) {
        // The target is limited before the comparison, so pulling a thumb past the holder's limit
        // when the holder is already there opens no gesture. With a limit of 5 kHz, a pull to 8
        // kHz then compares 5 with 5 and returns.
        const double target = juce::jlimit (holder.getMinimum(), holder.getMaximum(), value);
        if (target == holder.getValue())
            return;
        if (! pair.dragging)
        {
            setHolderAsGesture (holder, parameter, value);
            return;
        }
        // The gesture opens on the first real change of this edge and stays open until the drag
        // ends, so an edge that does not move gets no gesture at all.
        if (! gestureOpen && parameter != nullptr)
        {
            parameter->beginChangeGesture();
            gestureOpen = true;
        }
        holder.setValue (value, juce::sendNotificationSync);
    };
    write (pair.low, pair.lowParameter, pair.lowGesture, pair.range.getMinValue());
    write (pair.high, pair.highParameter, pair.highGesture, pair.range.getMaxValue());
    // Shows what the holders accepted, not what was asked for. It sends no notification, so this
    // correction does not come back as another range change.
    pair.range.setMinAndMaxValues (pair.low.getValue(), pair.high.getValue(), juce::dontSendNotification);
    setReadoutText (pair);
    pair.updating = false;
}

void CompressorPanel::endRangeGestures (EdgePair& pair)
{
    // Each edge has its own flag, so only gestures that were really begun are ended; a click that
    // moves nothing ends none.
    if (pair.lowGesture && pair.lowParameter != nullptr)
        pair.lowParameter->endChangeGesture();
    if (pair.highGesture && pair.highParameter != nullptr)
        pair.highParameter->endChangeGesture();
    pair.lowGesture = pair.highGesture = false;
}

void CompressorPanel::syncReadout (EdgePair& pair)
{
    if (pair.updating)
        return;
    pair.updating = true;
    pair.range.setMinAndMaxValues (pair.low.getValue(), pair.high.getValue(), juce::dontSendNotification);
    setReadoutText (pair);
    pair.updating = false;
}

void CompressorPanel::syncBandReadout()
{
    syncReadout (band);
}

void CompressorPanel::syncKeyReadout()
{
    syncReadout (key);
}

void CompressorPanel::readoutEdited (EdgePair& pair)
{
    const double entered = sorbel::parseFrequencyText (pair.readout.getText());
    // The half being edited decides which edge is written, and the entry is held at the other edge
    // so the two cannot cross: with 200 to 8000 Hz, typing 100 into the right half gives 200.
    if (pair.readout.isEditingRightHalf())
        setHolderAsGesture (pair.high, pair.highParameter, juce::jmax (entered, pair.low.getValue()));
    else
        setHolderAsGesture (pair.low, pair.lowParameter, juce::jmin (entered, pair.high.getValue()));
    // Needed even when the write changes nothing: an unchanged holder sends no notification, and
    // the typed text would otherwise remain in place of the formatted one.
    syncReadout (pair);
}

//==================================================================================================
void CompressorPanel::resized()
{
    const int W = getWidth();
    // Strips are cut from this rectangle one after another, so the order of the calls below is the
    // layout; moving one shifts everything after it.
    auto area = getLocalBounds().reduced (3);

    trimStrip.setBounds (area.removeFromLeft (24).reduced (1));
    area.removeFromLeft (1);
    const auto meter = area.removeFromLeft (24).reduced (1);
    grMeterRect = meter.toFloat();
    // The gauge is 3 pixels larger on each side than the meter; meterArea in setUpGauges() takes
    // the same 3 off again.
    barGauge.setBounds (meter.expanded (3));
    area.removeFromLeft (3);

    auto top = area.removeFromTop (15);
    auto right = top.removeFromRight (70);
    hqButton.setBounds (right.removeFromLeft (28).reduced (1));
    right.removeFromLeft (2);
    soloButton.setBounds (right.reduced (1));
    top.removeFromRight (2);
    modeCaption.setBounds (top.removeFromLeft (34));
    const int plate = sorbel::maxTextWidth ({ "VCA", "BUS", "OPTO", "DIODE", "FET", "CLEAN", "PWM", "VARI-MU" });
    modeButton.setBounds (top.removeFromLeft (juce::jmin (plate, top.getWidth())).reduced (1));
    top.removeFromLeft (2);
    lrCaption.setBounds (top.removeFromLeft (20));
    lrButton.setBounds (top.removeFromLeft (juce::jmin (48, top.getWidth())).reduced (1));
    // The combos and the bypass toggle take no space but stay in use: their plates and
    // updateBypassTint() read the state from them.
    for (juce::Component* hidden : { static_cast<juce::Component*> (&modeCombo), static_cast<juce::Component*> (&lrCombo),
                                     static_cast<juce::Component*> (&bypassToggle) })
        hidden->setBounds ({});

    // The graph takes 40 percent of the height, at least 56 pixels but never more than there is:
    // 300 gives 120, 100 gives 56, and 40 gives 40.
    const int h1 = juce::jmin (area.getHeight(), juce::jmax (56, area.getHeight() * 40 / 100));
    auto upper = area.removeFromTop (h1);
    const int rwUnlimited = juce::jmax (56, upper.getWidth() / 3);
    // The column is capped to the width available, while the uncapped figure is kept for the
    // readout and slope positions further down.
    const int rw = juce::jmin (upper.getWidth(), rwUnlimited);
    auto column = upper.removeFromRight (rw);
    upper.removeFromRight (4);
    const auto graph = upper.reduced (2);
    graphRect = graph.toFloat();
    resetButton.setBounds (graph.getRight() - 56, graph.getBottom() - 18, 56, 18);

    auto kneeRow = column.removeFromBottom (19);
    kneeCaption.setBounds (kneeRow.removeFromLeft (32).reduced (0, 1));
    kneeRow.removeFromLeft (3);
    kneeButton.setBounds (kneeRow.removeFromLeft (juce::jmin (42, kneeRow.getWidth())).reduced (1, 2));

    const int r = h1 - 19;
    const int k = juce::jmin (r, 13);
    // Centres the knob (41 high) and its caption, with 2 pixels to spare, above the knee row. With
    // h1 at 120, r is 101 and k is 13, so o is 45 / 2 = 22. In tighter space o stays at -10, the
    // value the formula reaches at the limit of 20.
    const int o = r - k - 2 > 20 ? (r - k - 43) / 2 : -21 / 2;
    const int w = juce::jlimit (28, 46, rw);
    const int xr = W - 3 - rw;
    flexKnob.setBounds (xr + (rw - w) / 2, upper.getY() + o + 3, w, 41);
    flexCaption.setBounds (xr, upper.getY() + o + 44, rw, k);

    const int slopeWidth = juce::jmax (20, juce::jmin (rwUnlimited / 2 - 5,
                                                       juce::roundToInt (std::ceil (sorbel::makeUiFont (9.5f).getStringWidthFloat ("128dB")))));
    // Takes area by reference, so each call uses up the next 16 pixels and BAND must be laid
    // before KEY.
    const auto layRow = [&] (juce::TextButton& toggle, juce::Slider& range, juce::Label& readout, juce::TextButton& slope) {
        const auto row = area.removeFromTop (16);
        toggle.setBounds (row.getX() + 2, row.getY() + 2, 42, 13);
        // The fixed 101 follows from the margins: the row starts at 55, the switch covers 57 to
        // 99, and 2 pixels are left free. A change to the strips on the left has to be carried
        // over here.
        range.setBounds (101, row.getY() + 1, juce::jmax (20, graph.getRight() - 101), 14);
        readout.setBounds (W - 47 - rwUnlimited / 2, row.getY(), 44, 16);
        slope.setBounds (W - rwUnlimited / 2, row.getY() + 2, slopeWidth, 13);
    };
    layRow (bandButton, bandRange, bandReadout, bandSlopeButton);
    area.removeFromTop (1);
    layRow (keyButton, keyRange, keyReadout, keySlopeButton);
    area.removeFromTop (3);

    // The lower row takes the odd pixel: a height of 151 splits into 75 and 76.
    const int rowHeights[2] = { area.getHeight() / 2, area.getHeight() - area.getHeight() / 2 };
    const int rowTops[2] = { area.getY(), area.getY() + rowHeights[0] };
    const int cellWidth = area.getWidth() / 5;
    for (const auto& row : knobTable())
        if (row.cell.isPlaced())
        {
            // The last column takes what the four before it leave.
            const int x = area.getX() + row.cell.column * cellWidth;
            // Integer division leaves a remainder: a width of 303 gives cells of 60, and the last
            // one gets 303 - 240 = 63.
            const int width = row.cell.column < 4 ? cellWidth : area.getRight() - x;
            sorbel::placeKnobInCell (row.knob, *row.caption, { x, rowTops[row.cell.row], width, rowHeights[row.cell.row] });
        }
}
} // namespace sorbel
