/*
 * Builds and runs the controls of a two-unit de-esser panel, where unit 0 is D1 and unit 1 is D2.
 * The table functions describe one unit's knobs, choice box and plates; the constructor hands them
 * to the shared helpers, then hooks up the callbacks that a parameter binding does not cover. User
 * edits go out through those bindings or as gestures, while timerCallback() polls the parameters
 * and pulls captions, enablement and HQ state back in line. Dragging a knob while SOLO is lit
 * switches on a temporary listen state, which the drag's end or the timer switches off. Meter
 * values arrive through setLive(), which stores them for the display and asks for a repaint when
 * the gain reduction has moved enough. Layout places D1 above the display and D2 below it, as
 * mirror images.
 */
#include "ui/panels/DeEsserPanel.h"

#include "processor/ParameterIds.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/TextHelpers.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <algorithm>
#include <cmath>

namespace sorbel
{
namespace
{
using namespace sorbel;

constexpr juce::uint32 unitAccent[] { 0xff14ce96, 0xffc6d42b };
// The comparison in timerCallback() is inclusive, so a session at exactly 88200 Hz already blocks
// HQ.
constexpr double hqBlockRate = 88200.0;
// Indexed by the mode box's item ID, 1 to 9. Slot 0 repeats "PEAK" so that ID 0, which a ComboBox
// reports when nothing is selected, still gives a readable plate. Reordering the entries would put
// wrong names on existing IDs.
const char* const modeNames[] { "PEAK", "PEAK", "PEAK 24", "PEAK 48", "PEAK 96", "HI SHELF", "SP ADAPT", "PEAK 12", "PEAK 128", "LO SHELF" };
const char* const phaseCaptions[] { "MIN", "NAT", "LIN" };
// The two escaped bytes are the multiplication sign in UTF-8, which is why timerCallback() wraps
// the text in CharPointer_UTF8 before making a String of it.
const char* const hqTip = "HQ: 2\xc3\x97 oversample this unit (cleaner, adds latency)";
const char* const hqBlockedTip = "HQ is not needed above 88.2 kHz - the session rate already carries the headroom";

juce::Colour mappedAccent (int unit)
{
    return mapThemeColour (mapThemeColour (juce::Colour (unitAccent[unit])));
}

// FREQ in Hz or kHz as the band readouts write it; typing "2.5k" gives 2500.
const ValueText frequencyText {
    [] (double v) { return formatFrequency (v); },
    [] (const juce::String& t) { return parseFrequencyText (t); },
};
} // namespace

//==================================================================================================
DeEsserPanel::DeEsserPanel (juce::AudioProcessorValueTreeState& state) : parameters (state)
{
    // paint() starts with an opaque fill of the whole panel: nothing under it is ever seen.
    setOpaque (true);

    addTrimStrip (*this, bindings, trimStrip, pid::deIntrim, panelBackgroundColour);

    for (int u = 0; u < 2; ++u)
    {
        const auto su = static_cast<size_t> (u);
        const auto& ids = unitIds (u);

        // The rows refer to the panel's own sliders, so the handlers set through this const local
        // table stay in place after it is gone.
        const auto knobs = knobTable (u);
        addKnobs (*this, bindings, knobs);
        for (const auto& row : knobs)
        {
            row.knob.onValueChange = [this] { repaint(); };
            // The unit is captured by value, since the handler runs long after the loop variable
            // has gone. beginBandListen() does nothing unless SOLO is lit, so an ordinary drag
            // stays silent.
            row.knob.onDragStart = [this, u] { beginBandListen (u); };
            row.knob.onDragEnd = [this] { endBandListen(); };
        }

        // WEIGHT, with its centre text, under the plates below it.
        auto& weight = weightKnob[su];
        addKnob (*this, bindings, { weight, nullptr, "", ids.weight, { 0 }, juce::Colour (0xffced0d3), {},
                                    "L/R application weight (works linked or not; double-click = C)", {},
                                    { { "bipolarArc", true }, { "smallCenterLabel", true } } });
        weight.setDoubleClickReturnValue (true, 0.0);
        weight.onDragStart = [this, u] { beginBandListen (u); };
        weight.onDragEnd = [this] { endBandListen(); };
        // Set after the knob was bound, so a value the binding loaded has not passed through here;
        // the direct refreshWeightLabel() call below fills in the first label.
        weight.onValueChange = [this, u] { refreshWeightLabel (u); };
        // Lets timerCallback() redo the label when the LR/MS domain changes, which alters its
        // letter without moving the knob.
        weightLabelRefresh[su] = [this, u] { refreshWeightLabel (u); };
        refreshWeightLabel (u);

        addControls (*this, bindings, comboTable (u));
        addControls (*this, bindings, buttonTable (u));
        // The first caption is written by hand because onChange is hooked up below, after the box
        // has been bound.
        modeButton[su].setButtonText (modeNames[juce::jlimit (0, 9, modeBox[su].getSelectedId())]);
        modeButton[su].onClick = [this, u] { showModeMenu (u); };
        // Keeps the plate in step with the box however the selection changed, by the menu or by
        // the parameter. An ID outside 1 to 9 leaves the old caption standing.
        modeBox[su].onChange = [this, su]
        {
            const int id = modeBox[su].getSelectedId();
            if (id >= 1 && id <= 9)
                setPlateText (modeButton[su], modeNames[id]);
            repaint();
        };
        weightModeButton[su].onClick = [this, u] { toggleWeightMode (u); };
        weightModeButton[su].setButtonText (raw (ids.wmode, 0.0f) > 0.5f ? "MS" : "LR");
        phaseButton[su].onClick = [this, u] { cyclePhase (u); };
        updatePhaseCaption (u);

        // In the toolkit's bold, inside the label's own border.
        addCaption (*this, { modeLabel[su], "MODE", juce::Colour (plateCaptionArgb), juce::Justification::centredRight,
                             { 9.0f, true, false, false } });
    }

    addControls (*this, bindings, buttonTable());
    resetButton.onClick = [this] { resetView(); };

    setMouseCursor (juce::MouseCursor::NormalCursor);
    // From here on the driver calls timerCallback(), which relies on the controls and handlers set
    // up above, weightLabelRefresh among them; keep this last.
    frameGate.attach (*this, [this] { timerCallback(); });
}

DeEsserPanel::~DeEsserPanel() = default;

// One unit's knobs: caption, parameter, fill (the unit's accent), value text and column in the
// unit's knob row.
std::array<KnobRow, 6> DeEsserPanel::knobTable (int unit)
{
    const auto u = static_cast<size_t> (unit);
    const auto& ids = unitIds (unit);
    constexpr KnobLook look { 46, 13, { 9.5f, false, false, false, 0.55f } };
    const auto accent = mappedAccent (unit);
    // The rows are not in screen order: the last field gives the column that layoutUnit() reads.
    // From left to right they stand as THRESH, RATIO, FREQ, BW, MAX GR, SPEED.
    return { {
        { freqKnob[u], &freqLabel[u], "FREQ", ids.freq, look, accent, frequencyText, nullptr, { 2, 0 } },
        { threshKnob[u], &threshLabel[u], "THRESH", ids.thresh, look, accent, {}, nullptr, { 0, 0 } },
        { ratioKnob[u], &ratioLabel[u], "RATIO", ids.ratio, look, accent, {}, nullptr, { 1, 0 } },
        { bwKnob[u], &bwLabel[u], "BW", ids.bw, look, accent, {}, nullptr, { 3, 0 } },
        { maxGrKnob[u], &maxGrLabel[u], "MAX GR", ids.reduction, look, accent, { maxGrText, maxGrValue }, nullptr, { 4, 0 } },
        { speedKnob[u], &speedLabel[u], "SPEED", ids.transient, look, accent, {}, nullptr, { 5, 0 } },
    } };
}

// One unit's MODE choice (shown, under its plate).
std::vector<ComboRow> DeEsserPanel::comboTable (int unit)
{
    // Starts at 1 to leave out the placeholder in slot 0. The order has to stay that of modeNames,
    // because the panel looks names up by the box's selected ID.
    juce::StringArray modes;
    for (int id = 1; id <= 9; ++id)
        modes.add (modeNames[id]);
    return { { modeBox[static_cast<size_t> (unit)], unitIds (unit).mode, modes, true } };
}

// One unit's plates and switches: MODE, CH LINK, the WEIGHT domain, PHASE and HQ.
std::vector<ButtonRow> DeEsserPanel::buttonTable (int unit)
{
    const auto u = static_cast<size_t> (unit);
    const auto& ids = unitIds (unit);
    const auto text = themePaletteColour (13);
    const ButtonColours cycle { themePaletteColour (2).withAlpha (static_cast<juce::uint8> (0x4c)), {}, text };
    // Rows with a null parameter ID get their behaviour from the constructor's onClick handlers:
    // MODE opens a menu, PHASE steps through three values and the domain plate flips between two.
    return {
        { modeButton[u], nullptr, nullptr, false, { {}, {}, text }, { "dogEar" } },
        { linkButton[u], ids.link, "CH LINK", true, {}, { "tightText" },
          "Channel-linked detection across the WEIGHT domain pair (LR or MS; off = each channel de-esses itself)" },
        { weightModeButton[u], nullptr, nullptr, false, cycle, { "cycleButton", "tightText" },
          "WEIGHT domain: LR = left/right balance, MS = mid/side balance" },
        { phaseButton[u], nullptr, nullptr, false, cycle, { "cycleButton" },
          "Phase: MIN (minimum) / NAT (natural) / LIN (linear, adds latency)" },
        { hqButton[u], ids.hq, "HQ", true, { {}, mappedAccent (unit).withAlpha (static_cast<juce::uint8> (0x52)) }, {}, hqTip },
    };
}

// The panel's own: the unseen bypass, SOLO and the view's reset.
std::vector<ButtonRow> DeEsserPanel::buttonTable()
{
    return {
        { bypassToggle, pid::deBypass, nullptr, false, {}, {}, nullptr, true },
        { soloButton, pid::deSolo, nullptr, true, { {}, juce::Colour (0xff14ce96).withAlpha (0.3f) }, {},
          "SOLO: monitor BOTH de-essed bands (the worked high band)" },
        { resetButton, nullptr, nullptr, false, { themePaletteColour (2).withAlpha (0.35f), {}, themePaletteColour (14) } },
    };
}

float DeEsserPanel::raw (const juce::String& id, float fallback) const
{
    return readParameter (parameters, id, fallback);
}

//==================================================================================================
void DeEsserPanel::registerTips()
{
    for (size_t u = 0; u < 2; ++u)
    {
        // Both units share the same keys, so D1 and D2 show the same help for matching controls.
        const std::pair<juce::Component*, const char*> rows[] {
            { &freqKnob[u], "DEDYN.FREQ" },       { &threshKnob[u], "DEDYN.THRESH" }, { &ratioKnob[u], "DEDYN.RATIO" },
            { &bwKnob[u], "DEDYN.BW" },           { &maxGrKnob[u], "DEDYN.MAXGR" },   { &speedKnob[u], "DEDYN.SPEED" },
            { &modeButton[u], "DEDYN.MODE" },     { &phaseButton[u], "DEDYN.PHASE" }, { &weightKnob[u], "DEDYN.WEIGHT" },
            { &linkButton[u], "DEDYN.CHLINK" },   { &weightModeButton[u], "DEDYN.WMODE" }, { &hqButton[u], "UNIT.HQ" },
        };
        for (auto [c, key] : rows)
            setTipKey (*c, key);
    }
    setTipKey (soloButton, "UNIT.SOLO");
    setTipKey (resetButton, "VIEW.RESET");
    setTipKey (trimStrip, "UNIT.INTRIM");
    setTipKey (bypassToggle, "UNIT.BYPASS");
}

juce::String DeEsserPanel::getTipKeyAt (juce::Point<float> p) const
{
    // Covers the spots that are not controls. The areas come from resized(); until it has run they
    // are empty, no point falls inside them and the result is an empty key.
    for (const auto& h : headerArea)
        if (h.toFloat().contains (p))
            return "DEDYN.UNIT";
    if (displayArea.contains (p))
        return "DEDYN.DISPLAY";
    return {};
}

//==================================================================================================
void DeEsserPanel::beginBandListen (int unit)
{
    // The first drag wins: while one is armed, a second call changes neither the band nor the
    // parameter.
    if (! soloButton.getToggleState() || listenArmed)
        return;
    // Armed before the callback and the parameter write, so a call coming back in during either
    // one returns at the check above.
    listenArmed = true;
    listenBand = juce::jlimit (-1, 1, unit);
    // The band is announced before the listen parameter goes up, and endBandListen() reverses
    // this: parameter down first, then -1. A listener therefore knows the band for as long as the
    // parameter is on.
    if (onBandListen)
        onBandListen (listenBand);
    setParameterNotifyingHost (parameters, pid::deListen, 1.0f);
}

void DeEsserPanel::endBandListen()
{
    // Makes the call harmless when nothing is armed, as after a drag with SOLO off or when the
    // timer has already ended the listening.
    if (! listenArmed)
        return;
    listenArmed = false;
    setParameterNotifyingHost (parameters, pid::deListen, 0.0f);
    listenBand = -1;
    if (onBandListen)
        onBandListen (-1);
}

void DeEsserPanel::setLive (const DeEsserLive& live)
{
    // This may request a repaint before the bands below are copied. That is fine, since repaint()
    // only marks the area and the painting happens later, with the new bands in place.
    setGainReduction (live.gainReduction1Db, live.gainReduction2Db);
    for (size_t u = 0; u < unitBands.size(); ++u)
        if (const auto& bands = live.bands[u])
        {
            // Limits the copy to the seven slots there are: a count of 9 copies 7, a negative one
            // copies none. Entries past the count keep old data, so readers must stop at `count`.
            const int n = juce::jlimit (0, static_cast<int> (bands->bands.size()), bands->count);
            std::copy (bands->bands.begin(), bands->bands.begin() + n, unitBands[u].bands.begin());
            unitBands[u].count = n;
        }
}

juce::RectangleList<int> DeEsserPanel::setGainReduction (float d1Db, float d2Db)
{
    // The holds are updated on each call, ahead of the early return, so that they keep advancing
    // while the picture stands still.
    const float h1 = grHold[0].update (d1Db), h2 = grHold[1].update (d2Db);
    // Compares with the values last stored, not last received, so a slow drift still gets through.
    // From a stored -1.00 dB, -1.03 is dropped, but a following -1.06 differs by 0.06 and is
    // taken.
    if (std::abs (d1Db - rawGr[0]) < 0.05f && std::abs (d2Db - rawGr[1]) < 0.05f && std::abs (h1 - heldGr[0]) < 0.05f
        && std::abs (h2 - heldGr[1]) < 0.05f)
        return {};
    rawGr = { d1Db, d2Db };
    heldGr = { h1, h2 };
    // The whole display: a clip narrower than the shapes it cuts would shade their rows a level
    // apart (the renderer's rectangle-list clip scales an edge table's levels by 255/256).
    const auto area = displayArea.getSmallestIntegerContainer().expanded (3);
    repaint (area);
    return juce::RectangleList<int> (area);
}

//==================================================================================================
// Text of the MAX GR knob: the limit in dB, 24 (1 - x)^2, and INF for no limit.

float DeEsserPanel::maxGrLimitDb (float value) noexcept
{
    // The knob runs backwards: 0 gives 24 dB, 0.5 gives 24 x 0.25 = 6 dB and 1 gives 0 dB.
    // Squaring leaves finer steps near the small limits.
    const float q = 1.0f - juce::jlimit (0.0f, 1.0f, value);
    return 24.0f * q * q;
}

juce::String DeEsserPanel::maxGrText (double value)
{
    // The lowest sliver of the travel reads as no limit; the number shown at 0.005 itself is 23.8.
    if (value < 0.005)
        return "INF";
    return juce::String (maxGrLimitDb (static_cast<float> (value)), 1);
}

double DeEsserPanel::maxGrValue (const juce::String& text)
{
    // Tested first, because "inf" holds no digits and would otherwise parse as 0 dB, the opposite
    // end of the knob.
    if (text.containsIgnoreCase ("inf"))
        return 0.0;
    // Signs and units are dropped, so "-6 dB" reads as 6: q = 6 / 24 = 0.25, its root is 0.5 and
    // the knob goes to 0.5. Input of 24 or more ends at 0, which maxGrText() shows as INF; text
    // without digits ends at 1.
    const double d = text.retainCharacters ("0123456789.").getDoubleValue();
    const double q = juce::jlimit (0.0, 24.0, d) / 24.0;
    return juce::jlimit (0.0, 1.0, 1.0 - std::sqrt (q));
}

//==================================================================================================
void DeEsserPanel::showModeMenu (int unit)
{
    const auto u = static_cast<size_t> (unit & 1);
    const int selected = modeBox[u].getSelectedId();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Peak");
    // The IDs are listed so that the names read PEAK, 12, 24, 48, 96, 128. Only the display order
    // is free; the IDs themselves are the values applyModeMenuResult() selects.
    for (int id : { 1, 7, 2, 3, 4, 8 })
        menu.addItem (id, modeNames[id], true, id == selected);
    menu.addSeparator();
    for (int id : { 5, 9 })
        menu.addItem (id, modeNames[id], true, id == selected);
    menu.addSeparator();
    menu.addItem (6, modeNames[6], true, selected == 6);
    addMenuBottomPad (menu);
    // The menu answers later, when the panel may already have been deleted. The safe pointer then
    // reads null and the result is dropped.
    juce::Component::SafePointer<DeEsserPanel> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&modeButton[u]), [self, unit] (int result)
    {
        if (self != nullptr)
            self->applyModeMenuResult (unit, result);
    });
}

void DeEsserPanel::applyModeMenuResult (int unit, int result)
{
    // A menu closed without a choice returns 0 and is ignored here. Otherwise the box takes the
    // ID, and its change notification updates the plate through onChange.
    if (result >= 1 && result <= 9 && parameters.getParameter (unitIds (unit).mode) != nullptr)
        modeBox[static_cast<size_t> (unit & 1)].setSelectedId (result, juce::sendNotificationAsync);
}

void DeEsserPanel::cyclePhase (int unit)
{
    if (auto* phase = parameters.getParameter (unitIds (unit).phase))
    {
        // Rounded and clamped before stepping, so that a stray value cannot lead out of the three
        // phases. LIN wraps round: (2 + 1) % 3 = 0, which is MIN.
        const int i = juce::jlimit (0, 2, juce::roundToInt (unitValues[unitIndex (unit)].phase.get()));
        writeAsGesture (*phase, static_cast<float> ((i + 1) % 3));
    }
    // Refreshes the plate at once rather than at the next due frame. timerCallback() makes the
    // same call to follow changes from the host.
    updatePhaseCaption (unit);
}

void DeEsserPanel::updatePhaseCaption (int unit)
{
    // The clamp keeps the index inside phaseCaptions whatever the parameter holds.
    const int index = juce::jlimit (0, 2, juce::roundToInt (unitValues[unitIndex (unit)].phase.get()));
    setPlateText (phaseButton[static_cast<size_t> (unit & 1)], phaseCaptions[index]);
}

void DeEsserPanel::toggleWeightMode (int unit)
{
    // Only the parameter is written here. timerCallback() sees the new domain and then changes
    // both the plate's caption and the weight label.
    if (auto* wmode = parameters.getParameter (unitIds (unit).wmode))
        writeAsGesture (*wmode, wmode->getValue() > 0.5f ? 0.0f : 1.0f);
}

void DeEsserPanel::refreshWeightLabel (int unit)
{
    auto& knob = weightKnob[static_cast<size_t> (unit & 1)];
    const double v = knob.getValue();
    // The domain picks the letters: a knob at 12.6 reads R13 in LR and S13 in MS, at -30 it reads
    // L30 or M30. Between -0.5 and 0.5 it shows C.
    const bool ms = raw (unitIds (unit).wmode, 0.0f) > 0.5f;
    juce::String label = "C";
    if (v <= -0.5)
        label = juce::String (ms ? "M" : "L") + juce::String (juce::roundToInt (-v));
    else if (v >= 0.5)
        label = juce::String (ms ? "S" : "R") + juce::String (juce::roundToInt (v));
    knob.getProperties().set ("centerLabel", label);
    // Setting a property does not redraw a component by itself, so the new text needs this call to
    // appear.
    knob.repaint();
}

//==================================================================================================
void DeEsserPanel::timerCallback()
{
    const double rate = parameters.processor.getSampleRate();
    const bool blocked = rate >= hqBlockRate;

    // The rate can move between two blocked rates too (88.2 to 96 kHz): the text follows it. An
    // open button is compared with its literal, so that no text is built each tick.
    const auto blockedText = blocked ? juce::String (juce::roundToInt (rate / 1000.0)) + "k" : juce::String();
    for (size_t u = 0; u < 2; ++u)
    {
        auto& hq = hqButton[u];
        const bool textShown = blocked ? hq.getButtonText() == blockedText : hq.getButtonText() == "HQ";
        // Runs when the blocked state flips or the text is out of date, so a steady rate costs two
        // comparisons. At 96000 Hz the button reads "96k" and can be neither clicked nor toggled;
        // back at 48000 Hz it becomes a working "HQ" again.
        if (blocked != hqBlocked[u] || ! textShown)
        {
            const auto text = blocked ? blockedText : juce::String ("HQ");
            hqBlocked[u] = blocked;
            hq.setClickingTogglesState (! blocked);
            hq.setButtonText (text);
            hq.getProperties().set ("autoLit", false);
            hq.setEnabled (! blocked);
            hq.setTooltip (juce::CharPointer_UTF8 (blocked ? hqBlockedTip : hqTip));
            hq.repaint();
            repaint();
        }
        if (hqBlocked[u])
        {
            // Shows the blocked button as off without a notification, so the stored HQ setting is
            // not switched off by the display. Once the rate drops, the branch below lights it
            // again from the parameter.
            if (hq.getToggleState())
                hq.setToggleState (false, juce::dontSendNotification);
        }
        else
        {
            const bool on = unitValues[u].hq.get() > 0.5f;
            if (hq.getToggleState() != on)
                hq.setToggleState (on, juce::dontSendNotification);
        }
    }

    for (int u = 0; u < 2; ++u)
    {
        const auto caption = unitValues[unitIndex (u)].weightMode.get() > 0.5f ? "MS" : "LR";
        auto& wmode = weightModeButton[static_cast<size_t> (u)];
        // The caption doubles as the record of the domain last shown, so the weight label is
        // rebuilt only when the two differ.
        if (wmode.getButtonText() != caption)
        {
            wmode.setButtonText (caption);
            weightLabelRefresh[static_cast<size_t> (u)]();
        }
    }

    // What stands above runs on each tick; the enabling, listen checks and phase captions below
    // wait for a due frame.
    if (! frameGate.isFrameDue())
        return;

    for (size_t u = 0; u < 2; ++u)
    {
        const bool enabled = unitEnabled (static_cast<int> (u));
        juce::Component* unitControls[] { &freqKnob[u], &threshKnob[u], &ratioKnob[u], &bwKnob[u], &maxGrKnob[u], &speedKnob[u],
                                          &freqLabel[u], &threshLabel[u], &ratioLabel[u], &bwLabel[u], &maxGrLabel[u], &speedLabel[u],
                                          &modeButton[u], &modeLabel[u], &phaseButton[u], &hqButton[u], &linkButton[u],
                                          &weightKnob[u], &weightModeButton[u] };
        for (auto* c : unitControls)
        {
            // A blocked HQ button stays disabled whatever its unit does.
            const bool want = enabled && ! (c == &hqButton[u] && hqBlocked[u]);
            if (c->isEnabled() != want)
                c->setEnabled (want);
        }
    }

    // Catches a drag whose end never reached the knob. It also means that listening started
    // without a mouse button down lasts no longer than the next due frame.
    if (listenArmed && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        endBandListen();
    // Clears a listen parameter that is on with no drag behind it, for instance one set by the
    // host, so that it does not stay on while this panel is running.
    if (! listenArmed && listenValue.get() > 0.5f)
        setParameterNotifyingHost (parameters, pid::deListen, 0.0f);

    updatePhaseCaption (0);
    updatePhaseCaption (1);
}

//==================================================================================================
void DeEsserPanel::resized()
{
    // The strips are cut from the outside in, so the order of these calls is the layout. Heights
    // add up to 156 pixels outside the display: a panel 400 high leaves it 244.
    auto area = getLocalBounds().reduced (3);
    trimStrip.setBounds (area.removeFromLeft (24).reduced (1));
    area.removeFromLeft (3);
    const auto d1Knobs = area.removeFromTop (56);
    const auto d1Header = area.removeFromTop (15);
    area.removeFromTop (2);
    // Cut from the bottom, which puts D2's knobs lowest and its header above them, so that both
    // headers lie next to the display.
    const auto d2Knobs = area.removeFromBottom (56);
    const auto d2Header = area.removeFromBottom (15);
    layoutUnit (0, d1Header, d1Knobs);
    layoutUnit (1, d2Header, d2Knobs);
    area.removeFromTop (2);
    area.removeFromBottom (2);
    displayArea = area.reduced (1).toFloat();
    // Sits inside the display's lower left corner: 18 up with a height of 14 leaves 4 pixels
    // below, the same as at its left.
    resetButton.setBounds (static_cast<int> (displayArea.getX()) + 4, static_cast<int> (displayArea.getBottom()) - 18, 46, 14);
}

void DeEsserPanel::layoutUnit (int unit, juce::Rectangle<int> header, juce::Rectangle<int> knobs)
{
    const auto u = static_cast<size_t> (unit);
    // The box has no size and only holds the choice; the mode plate is what the user sees and
    // clicks.
    modeBox[u].setBounds ({});
    // Taken from both headers although D1 alone has a SOLO button, so that HQ and PHASE line up
    // between the units.
    auto soloStrip = header.removeFromRight (40);
    if (unit == 0)
        soloButton.setBounds (soloStrip.reduced (1));
    header.removeFromRight (2);
    hqButton[u].setBounds (header.removeFromRight (28).reduced (1));
    header.removeFromRight (2);
    phaseButton[u].setBounds (header.removeFromRight (38).reduced (1));
    headerArea[u] = header.removeFromLeft (36).reduced (3, 1);
    header.removeFromLeft (2);
    modeLabel[u].setBounds (header.removeFromLeft (34));
    const int w = maxTextWidth ({ "SP ADAPT", "PEAK 128", "HI SHELF" });
    // As wide as the longest of the measured names, or whatever the header has left if that is
    // less.
    modeButton[u].setBounds (header.removeFromLeft (juce::jmin (header.getWidth(), w)).reduced (1));

    auto column = knobs.removeFromLeft (36);
    knobs.removeFromLeft (2);
    linkButton[u].setBounds (column.removeFromBottom (15).reduced (1));
    column.removeFromBottom (1);
    weightModeButton[u].setBounds (column.removeFromBottom (15).reduced (1));
    // The knob reaches down to 30 in the 56-pixel row while the domain plate starts at 26. They
    // overlap by 4 pixels, so the constructor adds the knob first and the plate lies on top.
    weightKnob[u].setBounds (column.getX() + 1, knobs.getY() + 2, 34, 28);

    // Six columns; the last takes what the five before it leave.
    const int columnWidth = knobs.getWidth() / 6;
    for (const auto& row : knobTable (unit))
    {
        const int k = row.cell.column;
        const int x = knobs.getX() + k * columnWidth;
        // Whole-pixel division leaves a remainder, which goes to the last column: with 370 pixels
        // the first five get 61 each and SPEED gets 65.
        const juce::Rectangle<int> c (x, knobs.getY(), k == 5 ? knobs.getRight() - x : columnWidth, knobs.getHeight());
        row.caption->setBounds (c.getX(), c.getBottom() - 13, c.getWidth(), 13);
        row.knob.setBounds (c.getX(), c.getY() + 3, c.getWidth(), juce::jmax (c.getHeight() - 15, 20));
    }
}
} // namespace sorbel
