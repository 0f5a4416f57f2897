// The saturator panel's controls: construction and bindings, value texts, menus, the band rows,
// tips and layout. What moves (meters, timer, paint, mouse, solo listen) is in
// SaturatorPanelMotion.cpp.

#include "ui/panels/SaturatorPanel.h"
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
#include <tuple>

namespace sorbel
{
namespace
{
// The position in this list is the model's combo id minus one, so "Tape" is id 1 and "Air" is id
// 15. The combo's items, the plate text and the ids in buildModelMenu() all rest on this order.
const char* const modelNames[15] = { "Tape",     "Tube",     "Triode",   "Pentode", "Transformer",
                                     "Tube+Xfmr", "Tape+Xfmr", "Body",    "Warmth",  "SoftClip",
                                     "HardClip", "Crisp",    "Fold",     "Enhance", "Air" };

// Runs parallel to modelNames: entry n describes name n, and the model menu joins the two, so a
// model moved in one list must move in the other.
const char* const modelDescriptions[15] = {
    "Warm tape, even harmonics",        "Asymmetric valve color",          "3-pole valve, strong 2nd harmonic",
    "5-pole valve, dense odd harmonics", "Iron-core, glued low-mids",       "Valve into transformer (cascade)",
    "Tape into transformer (console)",  "Full, rich low-order harmonics",  "Gentle smooth saturation",
    "Smooth rounded clipping",          "Digital brick-wall edge",         "Bright, crisp odd harmonics",
    "Wavefolder, complex tones",        "Subtle exciter sparkle",          "Near-transparent top glue",
};

// The rows of the knob grid; the middle one straddles the other two.
constexpr int upperRow = 0, lowerRow = 1, middleRow = 2;

// EV/OD: the even/odd balance as a signed whole number, -100..+100.
const ValueText evenOddText {
    [] (double v) {
        // Rounding comes before the sign is chosen, so 0.254 shows as "+25", while -0.004 rounds
        // to 0 and shows as a plain "0". Going the other way, "+25" reads as 0.25 and a typed
        // "250" is held at 1.0.
        const int n = juce::roundToInt (v * 100.0);
        return n == 0 ? juce::String ("0") : n > 0 ? "+" + juce::String (n) : juce::String (n);
    },
    [] (const juce::String& t) { return juce::jlimit (-1.0, 1.0, t.trim().getDoubleValue() / 100.0); },
};

// DRY/WET: -18..+18 shown as 0..100 %, with DRY, FULL (the normal output) and WET at 0, 50 and 100.
const ValueText dryWetText {
    [] (double v) -> juce::String {
        // Maps the 36 wide range onto percent: -18 gives 0, 0 gives 50, and 9 gives 27 / 36, shown
        // as "75 %".
        const int n = juce::roundToInt ((v + 18.0) / 36.0 * 100.0);
        // The words are picked from the rounded percentage, not from the raw value: 0.1 comes to
        // 50.28, rounds to 50 and still reads FULL.
        if (n <= 0)
            return "DRY";
        if (n == 50)
            return "FULL";
        if (n >= 100)
            return "WET";
        return juce::String (n) + " %";
    },
    [] (const juce::String& t) {
        // The words are looked for first, in any case and anywhere in the text, so that what the
        // display shows can be typed back. Only text without one of them is read as a number.
        const auto upper = t.trim().toUpperCase();
        if (upper.contains ("DRY"))
            return -18.0;
        if (upper.contains ("FULL"))
            return 0.0;
        if (upper.contains ("WET"))
            return 18.0;
        // Keeping only digits and the point drops the "%" and the blank: "75 %" becomes 75, then
        // 0.75 * 36 - 18 = 9. Text without a digit counts as 0 and gives -18, the DRY end.
        const double p = juce::jlimit (0.0, 100.0, t.retainCharacters ("0123456789.").getDoubleValue());
        return p / 100.0 * 36.0 - 18.0;
    },
};

// Base colours as ARGB. The tables below pass them through mapThemeColour() before use, so neither
// reaches a control as written here.
constexpr juce::uint32 satRed = 0xffba4f4f;
constexpr juce::uint32 white = 0xfff3f3f2;

// Sets the alpha outright instead of scaling the one the colour has. The clamp comes before the
// cast, since a value outside 0..255 would not fit the byte; 0.45 gives 114.75, rounded to 115.
juce::Colour alphaReplaced (juce::Colour c, float alpha)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f)));
}
} // namespace

//==================================================================================================
void SaturatorNeedle::step (float target) noexcept
{
    // Rises at once and falls slowly: each step down closes a tenth of the gap, so from 1.0
    // towards 0 the needle reads 0.9, then 0.81. The fall is counted in steps, not in time, so its
    // speed follows the rate of the calls.
    if (target > needle)
        needle = target;
    else
        needle += (target - needle) * 0.1f;

    // The peak mark has three states: lifted by the needle, held for holdSteps calls, then sinking
    // by 3 % a call but never below the needle. The 0.002 margin keeps a tiny ripple around the
    // mark from starting the hold again and again.
    if (needle > peak + 0.002f)
    {
        peak = needle;
        holdLeft = holdSteps;
    }
    else if (holdLeft > 0)
        --holdLeft;
    else
        peak = juce::jmax (peak * 0.97f, needle);
}

//==================================================================================================
SaturatorPanel::SaturatorPanel (juce::AudioProcessorValueTreeState& s, Clock clockIn)
    : state (s), clock (std::move (clockIn)), liveReductionHold (clock), gaugeReductionHold (clock), vblank (clock)
{
    // paint() starts with an opaque fill of the whole panel: nothing under it is ever seen.
    setOpaque (true);
    // The state hands out a pointer to the parameter's live value. It is looked up by name once
    // here and stays good for as long as the state exists.
    modeValue = state.getRawParameterValue (pid::satMode);
    // The control tables are built on demand and not stored. What ties the controls to their
    // parameters gathers in bindings, which the destructor empties.
    addKnobs (*this, bindings, knobTable());

    addControls (*this, bindings, comboTable());
    // Each filter row left to right: its switch, its range with the readout, its slope plate.
    const auto edges = edgeTable();
    // This table holds two entries for each edge row, the switch and then the slope plate: edge
    // row 0 takes entries 0 and 1, row 1 takes 2 and 3. The loop relies on both tables listing the
    // band before the output filter.
    const auto rowButtons = filterButtonTable();
    for (size_t row = 0; row < edges.size(); ++row)
    {
        addControl (*this, bindings, rowButtons[2 * row]);
        addControl (*this, bindings, edges[row]);
        addControl (*this, bindings, rowButtons[2 * row + 1]);
    }
    addControls (*this, bindings, buttonTable());
    // The slope plates have no parameter in their table rows. A click only opens a menu, and the
    // menu's result is what writes the choice.
    bandSlopeButton.onClick = [this] { showSlopeMenu (pid::satSlope, bandSlopeButton); };
    postSlopeButton.onClick = [this] { showSlopeMenu (pid::satPostSlope, postSlopeButton); };
    modelButton.onClick = [this] { showModelMenu(); };
    // After the toggle: HQ on picks "Auto", off picks "Off"; the combo's attachment writes "sat_os".
    hqButton.onClick = [this] { oversamplingCombo.setSelectedId (hqButton.getToggleState() ? 1 : 2, juce::sendNotificationAsync); };
    // An off switch disables its row's range, readout and slope plate. The pointers in these
    // tuples are to members, so they outlive the temporary list that the loop walks.
    for (auto [toggle, range, readout, slope] : { std::tuple (&bandButton, &bandRange, &bandReadout, &bandSlopeButton),
                                                  std::tuple (&postButton, &postRange, &postReadout, &postSlopeButton) })
    {
        // The captures are spelled out as copies because names from a structured binding are not
        // ordinary variables that a lambda can simply capture. The callback also fires when the
        // mouse enters or presses the button, hence the check that skips components already in the
        // right state.
        toggle->onStateChange = [toggle = toggle, range = range, readout = readout, slope = slope] {
            const bool on = toggle->getToggleState();
            for (juce::Component* c : { static_cast<juce::Component*> (range), static_cast<juce::Component*> (readout),
                                        static_cast<juce::Component*> (slope) })
                if (c->isEnabled() != on)
                    c->setEnabled (on);
        };
        // Run once by hand, as the switch took its first state before this callback was set.
        toggle->onStateChange();
    }

    addTrimStrip (*this, bindings, trimStrip, pid::satInput, panelBackgroundColour);

    addCaption (*this, { modeLabel, "MODE", juce::Colour (plateCaptionArgb) });

    // The curve follows these four.
    for (auto* knob : { &driveKnob, &addKnob, &softnessKnob, &evenOddKnob })
        knob->onValueChange = [this] { repaint(); };
    dryWetKnob.onValueChange = [this] { updateMixTint(); };

    // Listen while dragging a shaping control (DRY/WET and MAKEUP do not listen).
    for (auto* c : { &driveKnob, &softnessKnob, &addKnob, &punchKnob, &sagKnob, &evenOddKnob })
    {
        // Start and end are set as a pair, so that each listen begun by a drag is also ended by
        // it. EMPHAS is left out of this list because its handlers do more; they are set further
        // down.
        c->onDragStart = [this] { beginSoloListen(); };
        c->onDragEnd = [this] { endSoloListen(); };
    }
    // The edge holders see no drag of their own: a drag of a range slider is one host gesture on
    // both of its edge parameters.
    for (auto [range, lowId, highId] : { std::tuple (&bandRange, pid::satLocut, pid::satHicut),
                                         std::tuple (&postRange, pid::satPostLo, pid::satPostHi) })
    {
        // Looked up once and captured by the handlers. Either may be null when the state has no
        // such parameter, which is why both handlers test each pointer.
        auto* low = state.getParameter (lowId);
        auto* high = state.getParameter (highId);
        // Both gestures are opened before the listening starts, and the end handler undoes this in
        // reverse: listening stops first, then the gestures close. A gesture must enclose the
        // value changes of the drag for a host to record them as one move.
        range->onDragStart = [this, low, high] {
            for (auto* p : { low, high })
                if (p != nullptr)
                    p->beginChangeGesture();
            beginSoloListen();
        };
        range->onDragEnd = [this, low, high] {
            endSoloListen();
            for (auto* p : { low, high })
                if (p != nullptr)
                    p->endChangeGesture();
        };
    }
    // As for the other shaping knobs, with the drag also reported to whoever set onEmphasisDrag.
    // The callback is tested at the time of the drag, so it may be set after construction or not
    // at all.
    emphasKnob.onDragStart = [this] {
        beginSoloListen();
        if (onEmphasisDrag)
            onEmphasisDrag (true);
    };
    emphasKnob.onDragEnd = [this] {
        endSoloListen();
        if (onEmphasisDrag)
            onEmphasisDrag (false);
    };
    // The DRY/WET handler runs only on later changes, so the tint for the starting value is set
    // here.
    updateMixTint();

    // Band edges: the range slider drives the holders; the holders (automation, presets, the
    // analyser's edge drags) drive the range and the readout.
    for (auto [range, readout, low, high, lowId, highId, updating] :
         { std::tuple (&bandRange, &bandReadout, &bandLowHolder, &bandHighHolder, pid::satLocut, pid::satHicut, &bandUpdating),
           std::tuple (&postRange, &postReadout, &postLowHolder, &postHighHolder, pid::satPostLo, pid::satPostHi, &postUpdating) })
    {
        // The flag stops an echo. Moving the range from 100 - 1000 to 200 - 2000 writes the low
        // holder first, whose callback calls syncRow(). Without the flag that would pull the range
        // back to 200 - 1000, and the high holder would then be given 1000 instead of 2000.
        range->onValueChange = [this, range = range, readout = readout, low = low, high = high, updating = updating] {
            if (*updating)
                return;
            *updating = true;
            // Sent synchronously so that the holders' callbacks run while the flag is still set.
            // An asynchronous message would arrive after it was cleared and pass the guard.
            low->setValue (range->getMinValue(), juce::sendNotificationSync);
            high->setValue (range->getMaxValue(), juce::sendNotificationSync);
            // The text has to be written here, because the syncRow() calls set off by the two
            // holders return at the guard.
            readout->setText (formatFrequency (range->getMinValue()) + " - " + formatFrequency (range->getMaxValue()),
                              juce::dontSendNotification);
            *updating = false;
            repaint();
        };
        // Both holders get the same handler, which reads both edges afresh, so it does not matter
        // which of them moved.
        low->onValueChange = high->onValueChange = [this, range = range, readout = readout, low = low, high = high, updating = updating] {
            syncRow (*range, *readout, *low, *high, *updating);
        };
        readout->onTextChange = [this, range = range, readout = readout, low = low, high = high, lowId = lowId, highId = highId,
                                 updating = updating] { readoutEdited (*readout, *range, *low, *high, lowId, highId, *updating); };
    }
    // The holders received their parameter values when they were added, before their handlers
    // existed. These two calls bring the ranges and readouts up to that state.
    syncBandReadout();
    syncPostReadout();

    modelCombo.onChange = [this] {
        // A combo with nothing selected reports id 0, which would index before the start of
        // modelNames; hence the range check.
        const int id = modelCombo.getSelectedId();
        if (id >= 1 && id <= 15)
            setPlateText (modelButton, modelNames[id - 1]);
        repaint();
    };
    // Puts the starting model on the plate, since the selection was made before this handler was
    // set.
    modelCombo.onChange();
    // HQ shows lit for every choice but "Off", which is id 2, so a fixed choice such as "FIR x8"
    // lights it too. No notification is sent, as this only mirrors the combo. Switching HQ off and
    // on again ends at "Auto", not at the earlier fixed choice.
    oversamplingCombo.onChange = [this] { hqButton.setToggleState (oversamplingCombo.getSelectedId() != 2, juce::dontSendNotification); };
    oversamplingCombo.onChange();

    vblank.attach (*this, [this] { timerCallback(); });
    setUpMeterGauge();
}

void SaturatorPanel::setUpMeterGauge()
{
    // Reading the flag also clears it, so each mark of change is reported once. A second caller of
    // this test would take changes away from the first.
    meterGauge.changedTest = [this] {
        const bool dirty = gauge.dirty;
        gauge.dirty = false;
        return dirty;
    };
    // Takes off the 3 pixels by which resized() enlarges the gauge component on each side, so the
    // strip lands on gaugeRect again: 22 wide there, 28 as a component, 22 here. Sizes stop at
    // zero for very small areas.
    const auto stripArea = [] (juce::Rectangle<int> area)
    {
        return juce::Rectangle<float> (static_cast<float> (area.getX() + 3), static_cast<float> (area.getY() + 3),
                                       static_cast<float> (juce::jmax (0, area.getWidth() - 6)),
                                       static_cast<float> (juce::jmax (0, area.getHeight() - 6)));
    };
    // Draws the still parts, the moving parts or both, as the pass asks, and takes its values from
    // gauge alone. Any pass that is neither static nor dynamic draws the whole strip.
    meterGauge.layeredPainter = [this, stripArea] (juce::Graphics& g, juce::Rectangle<int> area, sorbel::ThreadedGauge::LayerPass pass)
    {
        using Pass = sorbel::ThreadedGauge::LayerPass;
        saturatorDisplay::drawMeterStrip (g, stripArea (area), gauge.changeFollower, gauge.heldReductionDb, gauge.needle.needle, gauge.needle.peak,
                                   gauge.clipMode,
                                   pass == Pass::staticOnly    ? saturatorDisplay::StripParts::still
                                   : pass == Pass::dynamicOnly ? saturatorDisplay::StripParts::moving
                                                               : saturatorDisplay::StripParts::whole);
    };
    // The plain painter goes through the layered one, so a full drawing and a layered one cannot
    // drift apart.
    meterGauge.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    { meterGauge.layeredPainter (g, area, sorbel::ThreadedGauge::LayerPass::whole); };
    // Gives one key for each of the two clip modes, so the key changes exactly when gauge.clipMode
    // does and stays put while the needle moves.
    meterGauge.stillKey = [this] { return static_cast<std::uint64_t> (gauge.clipMode ? 2 : 1); };
    // Works from the same inset area and the same follower and needle values as the painter, so
    // the bands line up with the bars as drawn.
    meterGauge.movingBands = [this, stripArea] (juce::Rectangle<int> area)
    { return saturatorDisplay::meterStripBars (stripArea (area), gauge.changeFollower, gauge.needle.needle); };
    // Captures nothing of the panel, which is why the destructor can leave it in place. The colour
    // is asked for at every call, so it follows the theme.
    meterGauge.setBackdrop ([] (juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour (panelBackgroundColour());
        g.fillRect (area);
    });
    addAndMakeVisible (meterGauge);
}

SaturatorPanel::~SaturatorPanel()
{
    // The frame gate (the last member) detaches first of the members, right after this body.
    meterGauge.changedTest = nullptr;
    // These callbacks capture the panel and read its members. They are emptied while the whole
    // panel still exists, so the gauge cannot call into one that is half destroyed.
    meterGauge.painter = nullptr;
    meterGauge.layeredPainter = nullptr;
    meterGauge.stillKey = nullptr;
    meterGauge.movingBands = nullptr;
    // Cleared in the body and not left to member destruction, so the bindings go while the knobs,
    // combos and buttons they refer to are still alive, whatever the order of declaration.
    bindings.clear();
}

// The knobs: caption, parameter, fill, value text and cell in the five columns under the displays
// (EV/OD alone in the middle column, across its middle).
std::array<KnobRow, 9> SaturatorPanel::knobTable()
{
    constexpr KnobLook look { 52, 13 };
    // Colours are mapped on each call, so a freshly built table carries the theme of that moment.
    const auto red = mapThemeColour (juce::Colour (satRed));
    const auto light = mapThemeColour (juce::Colour (white));
    // The last pair in a row is the column, 0 to 4, and the grid row. The constructor uses the
    // whole row; resized() builds the table again and reads only the knob, its caption and this
    // cell. Two knobs given the same cell would therefore lie on top of each other.
    return { {
        { driveKnob, &driveLabel, "DRIVE", pid::satDrive, look, red, {}, nullptr, { 0, upperRow } },
        { addKnob, &addLabel, "ADD", pid::satMix, look, red, valueText::wholePercent, nullptr, { 0, lowerRow } },
        { softnessKnob, &softnessLabel, "SOFTNESS", pid::satSoft, look, red, {}, nullptr, { 1, upperRow } },
        { emphasKnob, &emphasLabel, "EMPHAS", pid::satTilt, look, red, {}, nullptr, { 1, lowerRow } },
        { punchKnob, &punchLabel, "PUNCH", pid::satPunch, look, light, {}, nullptr, { 3, upperRow } },
        { sagKnob, &sagLabel, "SAG", pid::satSag, look, light, {}, nullptr, { 3, lowerRow } },
        { dryWetKnob, &dryWetLabel, "DRY/WET", pid::satOutgain, look, std::nullopt, dryWetText,
          "Dry-to-saturation crossfade. 50 % (FULL) is the normal output; 100 % leaves only the saturation "
          "difference. Double-click returns to FULL.",
          { 4, upperRow } },
        { makeupKnob, &makeupLabel, "MAKEUP", pid::satMakeup, look, red, { nullptr, nullptr, " dB" }, nullptr, { 4, lowerRow } },
        { evenOddKnob, &evenOddLabel, "EV/OD", pid::satEvenodd, look, mapThemeColour (juce::Colour (0xffe6ce34)), evenOddText, nullptr,
          { 2, middleRow } },
    } };
}

// MODEL (shown) and the oversampling choice behind the HQ switch.
std::vector<ComboRow> SaturatorPanel::comboTable()
{
    // Ids follow the order of the items, starting at 1. The HQ switch depends on this: it picks 1
    // for "Auto" and 2 for "Off", so those two must stay in front.
    return {
        { modelCombo, pid::satMode, juce::StringArray (modelNames, 15), true },
        { oversamplingCombo, pid::satOs, { "Auto", "Off", "FIR x4", "FIR x8", "IIR x4", "IIR x8" } },
    };
}

// The band and output-filter edges: ranges over their holders, with typed readouts.
std::vector<EdgeRangeRow> SaturatorPanel::edgeTable()
{
    const auto red = mapThemeColour (juce::Colour (satRed));
    return {
        { bandRange, bandLowHolder, bandHighHolder, pid::satLocut, pid::satHicut, red, red, false, false, true, &bandReadout },
        { postRange, postLowHolder, postHighHolder, pid::satPostLo, pid::satPostHi, red, red, false, false, true, &postReadout },
    };
}

// The filter rows' switches and slope plates, in pairs.
std::vector<ButtonRow> SaturatorPanel::filterButtonTable()
{
    const auto light = mapThemeColour (juce::Colour (white));
    const ButtonColours onOff { alphaReplaced (themePlateColour(), 0.45f), alphaReplaced (light, 0.16f), themeDimTextColour(), light };
    const ButtonColours plate { {}, {}, themeTextColour() };
    return {
        { bandButton, pid::satBandEn, nullptr, true, onOff },
        { bandSlopeButton, nullptr, nullptr, false, plate, { "dogEar" }, "Saturation-band edge slope (dB/oct)" },
        { postButton, pid::satPostEn, nullptr, true, onOff, {}, "Output filters: HP/LP on the saturated (wet) contribution only" },
        { postSlopeButton, nullptr, nullptr, false, plate, { "dogEar" }, "Output-filter edge slope (dB/oct)" },
    };
}

// The MODEL plate, HQ, SOLO and the unseen bypass.
std::vector<ButtonRow> SaturatorPanel::buttonTable()
{
    const ButtonColours plate { {}, {}, themeTextColour() };
    const ButtonColours lit { {}, alphaReplaced (mapThemeColour (juce::Colour (satRed)), 0.34f) };
    // HQ has no parameter here because it has two states while the oversampling parameter has six
    // choices; it works through oversamplingCombo instead. The MODEL plate likewise acts through
    // its menu and modelCombo.
    return {
        { modelButton, nullptr, nullptr, false, plate, { "dogEar" } },
        { hqButton, nullptr, nullptr, true, lit, {}, "HQ: SR-adaptive oversampling (48k x8 / 96k x4). Off = no oversampling." },
        { soloButton, pid::satSolo, nullptr, true, lit, {}, "Monitor only the saturated signal while you drag a shaping control" },
        { bypassToggle, pid::satBypass, nullptr, false, {}, {}, nullptr, true },
    };
}

//==================================================================================================
void SaturatorPanel::syncRow (juce::Slider& range, FixedHyphenValueLabel& readout, juce::Slider& low, juce::Slider& high, bool& guard)
{
    // Set while the range is writing its edges to the holders. Going on now would copy one new and
    // one old edge back into the range.
    if (guard)
        return;
    guard = true;
    // The holders are the source here, so the range is set silently; a notification would send the
    // same values back to them.
    range.setMinAndMaxValues (low.getValue(), high.getValue(), juce::dontSendNotification);
    readout.setText (formatFrequency (low.getValue()) + " - " + formatFrequency (high.getValue()), juce::dontSendNotification);
    guard = false;
    repaint();
}

void SaturatorPanel::syncBandReadout()
{
    syncRow (bandRange, bandReadout, bandLowHolder, bandHighHolder, bandUpdating);
}

void SaturatorPanel::syncPostReadout()
{
    syncRow (postRange, postReadout, postLowHolder, postHighHolder, postUpdating);
}

void SaturatorPanel::readoutEdited (FixedHyphenValueLabel& readout, juce::Slider& range, juce::Slider& low, juce::Slider& high,
                                    const char* lowId, const char* highId, bool& guard)
{
    // Does nothing while the row is already being updated, so a text change that comes from the
    // code is not taken for typing.
    if (guard)
        return;
    const double f = parseFrequencyText (readout.getText());
    // The readout shows both edges in one label; which half was edited decides whether the number
    // goes to the high or the low edge.
    const bool right = readout.isEditingRightHalf();
    // A typed edge never crosses the other one. The edit is one host gesture.
    auto* parameter = state.getParameter (right ? highId : lowId);
    // Typing involves no drag, so nothing else opens a gesture for this change. The parameter may
    // be null, and the holder is still set in that case.
    if (parameter != nullptr)
        parameter->beginChangeGesture();
    // With edges at 100 and 8000, a high edge typed as 50 becomes 100, and a low edge typed as
    // 10000 becomes 8000. The notification is synchronous so that listeners run before the gesture
    // closes below.
    if (right)
        high.setValue (juce::jmax (low.getValue(), f), juce::sendNotificationSync);
    else
        low.setValue (juce::jmin (high.getValue(), f), juce::sendNotificationSync);
    if (parameter != nullptr)
        parameter->endChangeGesture();
    // Needed even when the value did not move: the holder then sends no change, and the readout
    // would keep the text as typed instead of the usual "low - high" form.
    syncRow (range, readout, low, high, guard);
}

void SaturatorPanel::syncSlopeButtonText (juce::RangedAudioParameter* parameter, juce::TextButton& button, SlopeShown& last)
{
    if (parameter == nullptr)
        return;
    // A plate whose parameter holds the value of the last sync and whose caption is still the
    // string it had then is right as it stands.
    const float value = parameter->getValue();
    // Comparing addresses is enough because juce::String copies share one buffer. The copy kept in
    // last.caption holds that buffer alive, so its address cannot pass to another text. If the
    // caption was replaced elsewhere the address differs, and the full comparison runs.
    if (last.parameter == parameter && value == last.value
        && button.getButtonText().getCharPointer().getAddress() == last.caption.getCharPointer().getAddress())
        return;
    syncSlopeCaption (parameter, button, value);
    // Stored after the sync and read back from the button, so that the copy shares the buffer the
    // button holds now. Taken earlier, it would miss on the next call after a caption change.
    last = { parameter, value, button.getButtonText() };
}

void SaturatorPanel::syncSlopeCaption (juce::RangedAudioParameter* parameter, juce::TextButton& button, float value)
{
    // Turns the normalised 0..1 value into the choice index: with five choices, 0.5 becomes index
    // 2.
    const int raw = static_cast<int> (parameter->convertFrom0to1 (value));
    const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
    // The index is held inside the list. A parameter that is not a choice shows its whole number
    // instead.
    const auto stem = choice != nullptr ? choice->choices[juce::jlimit (0, choice->choices.size() - 1, raw)] : juce::String (raw);

    // The caption is the stem and "dB": compared in place, so that a still slope builds no text.
    const auto& shown = button.getButtonText();
    const auto stemBytes = stem.getNumBytesAsUTF8();
    // The length test comes first, so that both byte comparisons stay inside the caption. For a
    // stem of "24" the caption must have 4 bytes: "24" at the start and "dB" from byte 2 on.
    if (shown.getNumBytesAsUTF8() == stemBytes + 2 && std::memcmp (shown.toRawUTF8(), stem.toRawUTF8(), stemBytes) == 0
        && std::memcmp (shown.toRawUTF8() + stemBytes, "dB", 2) == 0)
        return;
    setPlateText (button, stem + "dB");
}

//==================================================================================================
juce::PopupMenu SaturatorPanel::buildModelMenu() const
{
    // The numbers are model ids, so id n names modelNames[n - 1]. Sections may reorder them, as
    // "Combined" does by putting 7 before 6. Each id from 1 to 15 stands here once; a model left
    // out could not be picked from this menu.
    static const struct
    {
        const char* header;
        std::initializer_list<int> ids;
    } sections[] = { { "Valve / Analog", { 1, 2, 3, 4, 5 } }, { "Combined", { 7, 6 } }, { "Mellow", { 8, 9 } },
                     { "Clip", { 10, 11, 12 } },             { "Special", { 13, 14, 15 } } };

    const int current = modelCombo.getSelectedId();
    juce::PopupMenu menu;
    for (size_t s = 0; s < std::size (sections); ++s)
    {
        menu.addSectionHeader (sections[s].header);
        // The menu item carries the model's own id, so the result can go to the combo without
        // translation. The current model is ticked.
        for (const int id : sections[s].ids)
            menu.addItem (id, juce::String (modelNames[id - 1]) + "   -   " + modelDescriptions[id - 1], true, id == current);
        if (s + 1 < std::size (sections))
            menu.addSeparator();
    }
    addMenuBottomPad (menu);
    return menu;
}

void SaturatorPanel::showModelMenu()
{
    // The menu is asynchronous and may outlive the panel. The safe pointer turns null when the
    // panel is deleted, and the result is then dropped.
    juce::Component::SafePointer<SaturatorPanel> safe (this);
    buildModelMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&modelButton), [safe] (int r) {
        if (safe != nullptr)
            safe->applyModelMenuResult (r);
    });
}

void SaturatorPanel::applyModelMenuResult (int result)
{
    // A menu closed without a choice gives 0, which the check turns away. Otherwise the combo
    // takes the id, and its change handler renames the plate.
    if (result >= 1 && result <= 15)
        modelCombo.setSelectedId (result, juce::sendNotificationAsync);
}

juce::PopupMenu SaturatorPanel::buildSlopeMenu (const char* parameterId) const
{
    juce::PopupMenu menu;
    // An unknown id yields null, and the cast of null is null again, so a missing parameter and
    // one of another type both end in an empty menu.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterId));
    if (choice == nullptr)
        return menu;
    const int current = choice->getIndex();
    // Item ids start at 1, since a popup menu keeps 0 for being dismissed. Choice index 0 is
    // therefore item 1.
    for (int i = 0; i < choice->choices.size(); ++i)
        menu.addItem (i + 1, choice->choices[i] + " dB/oct", true, i == current);
    addMenuBottomPad (menu);
    return menu;
}

void SaturatorPanel::showSlopeMenu (const char* parameterId, juce::TextButton& button)
{
    // Checked before opening, as buildSlopeMenu() would return an empty menu for such a parameter.
    if (dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterId)) == nullptr)
        return;
    juce::Component::SafePointer<SaturatorPanel> safe (this);
    // Only the pointer to the id text is captured, so that text must outlive the open menu. The
    // callers in the constructor pass constants from pid.
    buildSlopeMenu (parameterId).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), [safe, parameterId] (int r) {
        if (safe != nullptr)
            safe->applySlopeMenuResult (parameterId, r);
    });
}

void SaturatorPanel::applySlopeMenuResult (const char* parameterId, int result)
{
    // The result is handed on as it came, including the 0 of a dismissed menu.
    writeChoiceMenuResult (state.getParameter (parameterId), result);
}

//==================================================================================================
void SaturatorPanel::registerTips()
{
    setTipKey (modelButton, "SAT.MODELMENU");
    // The key is chosen when this runs, so after a change of display.clipModeShown the DRIVE tip
    // follows only once registerTips() is called again.
    setTipKey (driveKnob, display.clipModeShown ? "SAT.DRIVE_CLIP" : "SAT.DRIVE");
    setTipKey (addKnob, "SAT.ADD");
    setTipKey (softnessKnob, "SAT.SOFTNESS");
    setTipKey (emphasKnob, "SAT.EMPHAS");
    setTipKey (punchKnob, "SAT.PUNCH");
    setTipKey (sagKnob, "SAT.SAG");
    setTipKey (dryWetKnob, "SAT.DRYWET");
    setTipKey (makeupKnob, "SAT.MAKEUP");
    setTipKey (evenOddKnob, "SAT.EVOD");
    setTipKey (bandRange, "SAT.BAND");
    setTipKey (bandButton, "SAT.BAND");
    setTipKey (bandSlopeButton, "SAT.SLOPE");
    setTipKey (postSlopeButton, "SAT.SLOPE");
    setTipKey (postRange, "SAT.POST");
    setTipKey (postButton, "SAT.POST");
    setTipKey (hqButton, "SAT.OS");
    setTipKey (soloButton, "UNIT.SOLO");
    setTipKey (trimStrip, "UNIT.INTRIM");
    setTipKey (bypassToggle, "UNIT.BYPASS");
}

juce::String SaturatorPanel::getTipKeyAt (juce::Point<float> p) const
{
    // The gauge answers in a wider area than it is drawn in: 3 pixels more at each side and 12
    // above and below.
    const float gx = gaugeRect.getX() - 3.0f, gy = gaugeRect.getY() - 12.0f;
    if (p.x >= gx && p.y >= gy && p.x < gx + juce::jmax (gaugeRect.getWidth() + 6.0f, 0.0f)
        && p.y < gy + juce::jmax (gaugeRect.getHeight() + 24.0f, 0.0f))
        return "SAT.GAUGE";
    if (modelRect.contains (p))
        return "SAT.MODEL";
    if (curveRect.contains (p))
        return "SAT.CURVE";
    return {};
}

//==================================================================================================
void SaturatorPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // The layout cuts pieces off this area, first from the left and then from the top, so the
    // order of the cuts is the order on screen. For a panel 400 wide, the trim strip, the gauge
    // and their gaps take 52 of the 394, leaving 342 that start at x = 55.
    juce::Rectangle<int> area (3, 3, juce::jmax (0, W - 6), juce::jmax (0, H - 6));

    const int tw = juce::jmin (area.getWidth(), 24);
    area.removeFromLeft (tw);
    trimStrip.setBounds (4, 4, juce::jmax (0, tw - 2), juce::jmax (0, H - 8));
    area.removeFromLeft (1);

    const int gw = juce::jmin (area.getWidth(), 24);
    const auto strip = area.removeFromLeft (gw);
    // Top and height are counted from the panel's edge: from 4 down to 4 short of the bottom, in
    // line with the trim strip.
    gaugeRect = juce::Rectangle<float> (static_cast<float> (strip.getX() + 1), 4.0f, static_cast<float> (juce::jmax (0, gw - 2)),
                                        static_cast<float> (juce::jmax (0, area.getHeight() - 2)));
    meterGauge.setBounds (gaugeRect.toNearestInt().expanded (3));
    area.removeFromLeft (3);

    auto header = area.removeFromTop (juce::jmin (area.getHeight(), 15));
    const int hr = header.getHeight();
    const auto modeArea = header.removeFromLeft (juce::jmin (header.getWidth(), 34));
    modeLabel.setBounds (modeArea.getX(), 3, modeArea.getWidth(), hr);
    const auto soloSlot = header.removeFromRight (juce::jmin (header.getWidth(), 40));
    soloButton.setBounds (soloSlot.getX() + 1, 4, juce::jmax (0, soloSlot.getWidth() - 2), juce::jmax (0, hr - 2));
    header.removeFromRight (2);
    const auto hqSlot = header.removeFromRight (juce::jmin (header.getWidth(), 28));
    hqButton.setBounds (hqSlot.getX() + 1, 4, juce::jmax (0, hqSlot.getWidth() - 2), juce::jmax (0, hr - 2));
    // The plate is sized for the widest of these names and not for the current one, so it keeps
    // its width when the model changes.
    const int widest = maxTextWidth ({ "Transformer", "Tube+Xfmr", "Tape+Xfmr", "HardClip", "Enhance" });
    modelButton.setBounds (modeLabel.getRight() + 2, 4, juce::jmax (0, juce::jmin (header.getWidth(), widest) - 4), juce::jmax (0, hr - 2));
    // Empty bounds keep both combos out of sight. They still hold the selection and the binding,
    // while modelButton and hqButton stand in for them.
    modelCombo.setBounds ({});
    oversamplingCombo.setBounds ({});

    // The displays take 40 % of the height left, but at least 56 and no more than there is: 200
    // gives 80, 120 gives 56 instead of 48, and 50 gives 50.
    const int d = juce::jmin (area.getHeight(), juce::jmax (56, area.getHeight() * 40 / 100));
    const auto displayRow = area.removeFromTop (d);
    const int r0 = juce::jmax (56, area.getWidth() / 3);
    const int r = juce::jmin (area.getWidth(), r0);
    // The curve gets what the model box leaves, less the gap. With 342 to share, the box takes 114
    // and the curve 342 - 114 - 4 - 4 = 220, from x = 57 to 277; the model box itself is drawn
    // from 285.
    const int curveW = (area.getWidth() - r) - juce::jmin (area.getWidth() - r, 4) - 4;
    curveRect = { static_cast<float> (area.getX() + 2), static_cast<float> (displayRow.getY() + 2), static_cast<float> (juce::jmax (0, curveW)),
                  static_cast<float> (juce::jmax (0, d - 4)) };
    modelRect = { static_cast<float> (area.getX() + area.getWidth() - r + 2), static_cast<float> (displayRow.getY() + 2),
                  static_cast<float> (juce::jmax (0, r - 4)), static_cast<float> (juce::jmax (0, d - 4)) };
    for (auto* holder : { &bandLowHolder, &bandHighHolder, &postLowHolder, &postHighHolder })
        holder->setBounds ({});

    // The middle of the model box is the axis of both filter rows: the readout ends there and the
    // slope plate starts 3 pixels to its right.
    const int midX = area.getX() + area.getWidth() - r0 / 2;
    const int curveRight = static_cast<int> (curveRect.getRight());
    auto layoutFilterRow = [&] (juce::Rectangle<int> row, juce::TextButton& toggle, FixedHyphenValueLabel& readout, juce::Slider& range,
                                juce::TextButton& slope) {
        const int cy = row.getY() + row.getHeight() / 2 - 6;
        const int m = juce::jmin (row.getWidth(), 46);
        toggle.setBounds (row.getX() + 2, cy, juce::jmax (0, m - 4), 13);
        readout.setBounds (midX - 44, row.getY(), 44, 16);
        // The width is worked out from the curve's right edge, so the range ends flush with the
        // curve above it. The minimum of 20 wins over that alignment in a narrow panel.
        range.setBounds (row.getX() + m, row.getY() + 1, juce::jmax (20, curveRight - row.getX() - m), 14);
        // Room for the caption "128dB" is measured, so the plate's width does not depend on the
        // slope shown.
        slope.setBounds (midX + 3, cy, juce::jmax (20, juce::jmin (area.getRight() - midX - 5, maxTextWidth ({ "128dB" }))), 13);
    };
    layoutFilterRow (area.removeFromTop (juce::jmin (area.getHeight(), 16)), bandButton, bandReadout, bandRange, bandSlopeButton);
    area.removeFromTop (1);
    layoutFilterRow (area.removeFromTop (juce::jmin (area.getHeight(), 16)), postButton, postReadout, postRange, postSlopeButton);
    area.removeFromTop (3);

    // At least 1, so that the columns keep a width even when the area has none to divide.
    const int colW = juce::jmax (1, area.getWidth() / 5);
    const int halfHeight = area.getHeight() / 2;
    for (const auto& row : knobTable())
    {
        // Columns from the left, each colW wide as far as the area reaches.
        const int offset = juce::jmin (row.cell.column * colW, area.getWidth());
        auto column = juce::Rectangle<int> (area.getX() + offset, area.getY(), juce::jmin (colW, area.getWidth() - offset), area.getHeight());
        // With 121 pixels of height the upper cell gets 60 and the lower one the other 61, so the
        // odd pixel is not lost. The middle cell starts at the top and is 60 + 27 = 87 high, which
        // reaches into the lower half.
        const auto cell = row.cell.row == upperRow ? column.removeFromTop (halfHeight)
                        : row.cell.row == lowerRow ? column.withTrimmedTop (halfHeight)
                                                   : column.withHeight (halfHeight + 27);
        placeKnobInCell (row.knob, *row.caption, cell);
    }

    // The rectangles have just moved, so the signatures kept for the old layout are dropped by
    // setting them to -1.
    curveSignature = modelSignature = stripSignature = -1;
}
} // namespace sorbel
