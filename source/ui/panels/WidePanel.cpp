/*
 * Builds the stereo-width panel's controls, binds them to the plugin's parameters, lays them out
 * and runs their menus. Each band is shown as a range slider with two thumbs, while two sliders
 * without bounds hold its cut values; linkBandRange joins them in both directions, and
 * bandSyncBusy stops a write from coming back. Menu results go through applyChoiceResult to the
 * parameter, and the mode plates take their text from the parameter's attachment, so host changes
 * appear the same way. In the constructor the cuts must be bound before they are linked, and the
 * band drag handlers wrap the start handlers assigned before them.
 */
#include "ui/panels/WidePanel.h"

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
using namespace sorbel;

constexpr juce::uint32 accentArgb = 0xff9a33b8;
constexpr juce::uint32 whiteArgb = 0xfff3f3f2;

// Indexed by the parameter's value. The first entry is the off state, which the mode menu does not
// offer.
const char* const partialModeNames[] { "PARTIAL OFF", "PARTIAL W S1", "PARTIAL W S2", "PARTIAL W S3", "PARTIAL W F", "PARTIAL W F L" };
const char* const monoFadeModeNames[] { "MONO FADE", "DYNAMIC", "ELLIPTIC", "TRANS" };

juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }

// An amount 0..1 as a whole number of percent, without the sign.
const ValueText percentText {
    [] (double v) { return juce::String (static_cast<int> (std::round (v * 100.0))); },
    [] (const juce::String& t) { return t.getDoubleValue() / 100.0; },
};

const ValueText twoDecimals {
    [] (double v) { return juce::String (v, 2); },
    [] (const juce::String& t) { return t.getDoubleValue(); },
};

// Measures the widest of the texts a plate may show, so the plate keeps its width when the text
// changes. The width is rounded up before the margin is added: 61.2 gives 62 + 18 = 80.
int monoTextWidth (std::initializer_list<const char*> texts)
{
    const auto font = makeMonoFont (10.5f);
    float widest = 0.0f;
    for (auto* t : texts)
        widest = juce::jmax (widest, font.getStringWidthFloat (t));
    return static_cast<int> (std::ceil (widest)) + 18;
}

int currentChoice (const juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    // The parameter holds a 0..1 value, which is turned back into the choice index: over a range
    // of 0 to 5, a value of 0.4 is choice 2.
    return juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getValue()))));
}

// This returns before the user has chosen. The callback comes later with the item's id, or with 0
// when the menu is dismissed, which is why the items' ids start at 1.
void showMenu (juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult)
{
    addMenuBottomPad (menu);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (onResult));
}
} // namespace

//==================================================================================================
WidePanel::WidePanel (juce::AudioProcessorValueTreeState& state) : apvts (state)
{
    // paint() starts with an opaque fill of the whole panel: nothing under it is ever seen.
    setOpaque (true);

    // The amount knobs before the switches, the PARTIAL knob after the mode plates.
    const auto knobs = knobTable();
    // The indices follow the order of the rows in knobTable, so a new row there must not shift
    // them.
    addKnob (*this, bindings, knobs[0]);
    addKnob (*this, bindings, knobs[1]);
    addControls (*this, bindings, buttonTable());
    bypassButton.shiftAction = [this]
    {
        // The callback is tested at the click, not here, so the owner may set it after the panel
        // has been built.
        if (onBypassSolo)
            onBypassSolo();
    };
    partialModeButton.onClick = [this] { showPartialModeMenu(); };
    monoFadeModeButton.onClick = [this] { showMonoFadeModeMenu(); };

    partialModeParam = apvts.getParameter (pid::wideSsMode);
    monoFadeModeParam = apvts.getParameter (pid::wideMfMode);
    if (partialModeParam != nullptr)
    {
        // The attachment passes the plain value, here the choice index, and calls back for changes
        // from the host as well as from the menu. The limit keeps the index inside the name table.
        partialModeAttachment = std::make_unique<juce::ParameterAttachment> (*partialModeParam, [this] (float v)
        {
            setPlateText (partialModeButton, partialModeNames[juce::jlimit (0, 5, static_cast<int> (v))]);
            repaint();
        });
        // Without this first call the plate would keep its built-in text until the parameter
        // changed.
        partialModeAttachment->sendInitialUpdate();
    }
    if (monoFadeModeParam != nullptr)
    {
        monoFadeModeAttachment = std::make_unique<juce::ParameterAttachment> (*monoFadeModeParam, [this] (float v)
        {
            // The index is stored before updateMonoBandState runs, so that the update finds the
            // new mode.
            monoFadeModeIndex = juce::jlimit (0, 3, static_cast<int> (v));
            setPlateText (monoFadeModeButton, monoFadeModeNames[monoFadeModeIndex]);
            updateMonoBandState();
        });
        monoFadeModeAttachment->sendInitialUpdate();
    }

    // Children added later lie in front of earlier ones.
    addKnob (*this, bindings, knobs[2]);

    // The edge rows bind the cut holders to their parameters. This must come before linkBandRange,
    // which copies the holders' values to the ranges.
    addControls (*this, bindings, edgeTable());
    addControls (*this, bindings, bandButtonTable());
    wingBandButton.onStateChange = [this] { updateWingBandState(); };
    monoBandButton.onStateChange = [this] { updateMonoBandState(); };
    wingSlopeButton.onClick = [this] { showSlopeMenu (pid::wideSlope); };
    monoSlopeButton.onClick = [this] { showSlopeMenu (pid::wideMonoSlope); };
    linkBandRange (wingBandRange, wingLoCutSlider, wingHiCutSlider);
    linkBandRange (monoBandRange, monoLoCutSlider, monoHiCutSlider);

    for (const auto& readout : cutReadouts())
        setupFrequencyLabel (readout.label, readout.cut);
    // The set-up gives the labels an empty text, so the numbers are written here, once all four
    // exist.
    updateFrequencyLabels();

    // A drag on a control of the wing side, PARTIAL included, starts the listen with the first
    // flag set; the mono side sets the second.
    for (juce::Slider* s : { static_cast<juce::Slider*> (&wingKnob), static_cast<juce::Slider*> (&wingBandRange), &partialKnob })
        s->onDragStart = [this] { beginSoloListen (true, false); };
    for (juce::Slider* s : { static_cast<juce::Slider*> (&monoFadeKnob), static_cast<juce::Slider*> (&monoBandRange) })
        s->onDragStart = [this] { beginSoloListen (false, true); };
    // The two band ranges are left out because their end handlers below must close the host
    // gestures before they end the listen.
    for (juce::Slider* s : { static_cast<juce::Slider*> (&wingKnob), static_cast<juce::Slider*> (&monoFadeKnob), &partialKnob })
        s->onDragEnd = [this] { endSoloListen(); };
    // A band drag is one host gesture per cut it moves: the range's thumbs write the cut
    // parameters inside gestures that the drag opens and closes (see syncCutsFromRange).
    for (auto* range : { &wingBandRange, &monoBandRange })
    {
        // The handler assigned above is copied before it is replaced, then called from the new
        // one, so a band drag still starts its listen.
        auto start = range->onDragStart;
        range->onDragStart = [this, range, start]
        {
            // The drag begins with no gesture open. One is opened when a cut first moves, so a
            // click that moves nothing leaves no trace in the host.
            bandDrag = { range, false, false };
            start();
        };
        range->onDragEnd = [this, range]
        {
            // The thumb's last move may still wait in the slider's asynchronous update.
            const bool isWing = range == &wingBandRange;
            // This must run while bandDrag still names the range: the last move then falls within
            // the open gesture, which is closed next.
            syncCutsFromRange (*range, isWing ? wingLoCutSlider : monoLoCutSlider, isWing ? wingHiCutSlider : monoHiCutSlider);
            endBandDragGestures();
            endSoloListen();
        };
    }

    imageViewButton.onClick = [this]
    {
        if (onImageViewToggled)
            onImageViewToggled (imageViewButton.getToggleState());
    };

    // The frame callback is attached last, when all the controls it may touch have been set up.
    vblank.attach (*this, [this] { timerCallback(); });
}

WidePanel::~WidePanel()
{
    // If the panel is destroyed in the middle of a drag, the end handler may not run; closing the
    // gestures here keeps the host from waiting for their end.
    endBandDragGestures();
}

// The knobs, whose captions the panel paints: WING-SHARE and MONO FADE as whole percents, PARTIAL
// with two decimals. resized() places them around the band ranges.
std::array<KnobRow, 3> WidePanel::knobTable()
{
    constexpr KnobLook amount { 56, 16 };
    constexpr KnobLook small { 48, 13 };
    return { {
        { wingKnob, nullptr, "", pid::wideAmt, amount, std::nullopt, percentText },
        { monoFadeKnob, nullptr, "", pid::wideMono, amount, juce::Colour (0xff0d7db5), percentText },
        { partialKnob, nullptr, "", pid::widePartialAdd, small, juce::Colour (0xffe6ce34), twoDecimals },
    } };
}

// The switches and plates of the top row: the power switch, WING-SHARE and MONO FADE, the route
// switch and the two mode plates.
std::vector<ButtonRow> WidePanel::buttonTable()
{
    const auto accent = mapped (accentArgb);
    const ButtonColours plate { {}, {}, themePaletteColour (13) };
    // The two mode plates have no parameter id in their rows: a click opens a menu, and the
    // attachments in the constructor keep their text.
    return {
        { bypassButton, pid::wideBypass, nullptr, true },
        { wingShareButton, pid::wideAmtEn, nullptr, true, { {}, accent.withAlpha (0.3f) } },
        { monoFadeButton, pid::wideMonoEn, nullptr, true, { {}, accent.withAlpha (0.3f) } },
        { routeButton, pid::wideRoute, nullptr, true },
        { partialModeButton, nullptr, nullptr, false, plate, { "dogEar" },
          "PARTIAL WIDER mode: tracking size S1/S2/S3, or dual-rate FUSION F / F L. Depth = the PARTIAL knob (0 = off)" },
        { monoFadeModeButton, nullptr, nullptr, false, plate, { "dogEar" }, "MONO FADE mode: static fold / DYNAMIC / ELLIPTIC / TRANS" },
    };
}

// The WING-SHARE and MONO FADE bands: vertical ranges over their cut holders.
std::vector<EdgeRangeRow> WidePanel::edgeTable()
{
    // Each row pairs the low cut with its low parameter and the high cut with its high one. The
    // linking and the drag code rely on the same pairing.
    return {
        { wingBandRange, wingLoCutSlider, wingHiCutSlider, pid::wideLocut, pid::wideHicut, juce::Colour (0xffb01a87), {}, true, false },
        { monoBandRange, monoLoCutSlider, monoHiCutSlider, pid::wideMonoLocut, pid::wideMonoHicut, juce::Colour (0xff0d7db5), {}, true, false },
    };
}

// The bands' switches and slope plates, SOLO, the image view's switch and MONO SAFE.
std::vector<ButtonRow> WidePanel::bandButtonTable()
{
    const auto light = mapped (whiteArgb);
    const ButtonColours onOff { themePaletteColour (2).withAlpha (0.45f), light.withAlpha (0.16f), themePaletteColour (14), light };
    // The slope plates open menus, and the image view's switch reports through onImageViewToggled,
    // so these three rows carry no parameter id.
    return {
        { wingBandButton, pid::wideBandEn, nullptr, true, onOff },
        { monoBandButton, pid::wideMonoBandEn, nullptr, true, onOff },
        { wingSlopeButton, nullptr, nullptr, false, {}, { "dogEar" } },
        { monoSlopeButton, nullptr, nullptr, false, {}, { "dogEar" } },
        { soloButton, pid::wideSolo, nullptr, true, { {}, mapped (accentArgb).withAlpha (0.45f) }, {},
          "SOLO: hear only what WIDE adds \xe2\x80\x94 WING-SHARE's Side / MONO FADE's fold" },
        { imageViewButton },
        { monoSafeButton, pid::wideSafe, nullptr, true, {}, {}, "MONO SAFE \xe2\x80\x94 correlation-safe auto-width guard" },
    };
}

void WidePanel::setLive (const WideLive& live)
{
    // The new value is compared with the one last taken, not with the last one received, so small
    // steps add up and are drawn once they exceed 0.001 together.
    if (std::abs (live.amountRing - amountRing) > 0.001f)
    {
        amountRing = live.amountRing;
        repaint();
    }
}

float WidePanel::raw (const char* id, float fallback) const
{
    return readParameter (apvts, id, fallback);
}

//==================================================================================================
void WidePanel::registerTips()
{
    const struct { const char* key; std::initializer_list<juce::Component*> components; } rows[] {
        { "WIDE.WING", { &wingKnob, &wingShareButton } },
        { "WIDE.MONOFADE", { &monoFadeKnob, &monoFadeButton } },
        { "WIDE.PARTIAL", { &partialKnob } },
        { "WIDE.SSMODE", { &partialModeButton } },
        { "WIDE.MFMODE", { &monoFadeModeButton } },
        { "WIDE.ROUTE", { &routeButton } },
        { "WIDE.BAND", { &wingBandRange, &monoBandRange, &wingBandButton, &monoBandButton, &wingSlopeButton, &monoSlopeButton } },
        { "WIDE.SOLO", { &soloButton } },
        { "MONITOR.MONOSAFE", { &monoSafeButton } },
        { "HEADER.IMAGEVIEW", { &imageViewButton } },
        { "UNIT.BYPASS", { &bypassButton } },
    };
    // One key may serve several components, such as a knob and its switch, which then share a tip.
    for (const auto& row : rows)
        for (auto* c : row.components)
            setTipKey (*c, row.key);
}

juce::String WidePanel::getTipKeyAt (juce::Point<float> p) const
{
    // The painted switch is 6 pixels wide and high, small to point at, so 4 pixels are added on
    // each side. With its corner at 14, 12 the tip answers for x from 10 up to but not including
    // 24, and y from 8 up to 22.
    const auto area = powerSwitchArea.expanded (4.0f);
    if (p.x >= area.getX() && p.y >= area.getY() && p.x < area.getRight() && p.y < area.getBottom())
        return "UNIT.POWER";
    return {};
}

//==================================================================================================
// Menus

void WidePanel::applyChoiceResult (juce::RangedAudioParameter* parameter, int index)
{
    if (parameter == nullptr)
        return;
    // The index is snapped to the range first, which also limits one that lies outside it. Over a
    // range of 0 to 5, index 3 is sent as 0.6.
    const auto& range = parameter->getNormalisableRange();
    // The value is sent between the begin and end of a gesture so that the host can take the
    // choice as one complete edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (index))));
    parameter->endChangeGesture();
}

void WidePanel::showPartialModeMenu()
{
    if (partialModeParam == nullptr)
        return;
    const int current = currentChoice (*partialModeParam);
    static const char* const items[] {
        "PARTIAL W S1   -   per-harmonic spread: tracked partials pan apart, best resolution (slowest response)",
        "PARTIAL W S2   -   2x faster tracking - tighter follow on busy material",
        "PARTIAL W S3   -   fastest response - highs / percussive material",
        "PARTIAL W F   -   dual-rate FUSION: S1 depth below 800Hz + S3 speed above",
        "PARTIAL W F L   -   FUSION + harmonic link: a note's family widens to ONE side",
    };
    juce::PopupMenu menu;
    menu.addSectionHeader ("Partial widening");
    // The ids equal the choice indices because the off state at 0 has no item. While the parameter
    // is off, no item is ticked.
    for (int id = 1; id <= 5; ++id)
        menu.addItem (id, items[id - 1], true, id == current);
    // The menu can outlive the panel, so the callback holds a pointer that turns null when the
    // panel is deleted, and then does nothing.
    juce::Component::SafePointer<WidePanel> self (this);
    showMenu (menu, partialModeButton, [self] (int r)
    {
        if (self != nullptr && r >= 1)
            self->applyChoiceResult (self->partialModeParam, r);
    });
}

void WidePanel::showMonoFadeModeMenu()
{
    if (monoFadeModeParam == nullptr)
        return;
    const int current = currentChoice (*monoFadeModeParam);
    static const char* const items[] {
        "MONO FADE  -  static fold to mono",
        "DYNAMIC  -  fold only when correlation drops",
        "ELLIPTIC  -  frequency-graded (lows fold more)",
        "TRANS  -  keep transients stereo, fold the sustain",
    };
    juce::PopupMenu menu;
    // This menu does offer choice 0, so the ids are one above the index and the callback takes the
    // one off again.
    for (int i = 0; i < 4; ++i)
        menu.addItem (i + 1, items[i], true, i == current);
    juce::Component::SafePointer<WidePanel> self (this);
    showMenu (menu, monoFadeModeButton, [self] (int r)
    {
        if (self != nullptr && r >= 1)
            self->applyChoiceResult (self->monoFadeModeParam, r - 1);
    });
}

void WidePanel::showSlopeMenu (const juce::String& parameterId)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId));
    // The item texts come from the parameter's own choice list, so a parameter that is missing or
    // of another type opens no menu.
    if (choice == nullptr)
        return;
    const int current = choice->getIndex();
    juce::PopupMenu menu;
    for (int i = 0; i < choice->choices.size(); ++i)
        menu.addItem (i + 1, choice->choices[i], true, i == current);
    juce::Component::SafePointer<WidePanel> self (this);
    // The parameter id is captured by value, since the caller's string may be gone when the result
    // arrives. Any id other than the wing slope's opens at the mono plate.
    showMenu (menu, parameterId == pid::wideSlope ? wingSlopeButton : monoSlopeButton, [self, parameterId] (int r)
    {
        if (self != nullptr)
            self->applySlopeMenuResult (parameterId, r);
    });
}

void WidePanel::applySlopeMenuResult (const juce::String& parameterId, int result)
{
    // A dismissed menu gives 0 and changes nothing. The parameter is looked up again because the
    // result arrives after showSlopeMenu has returned.
    if (result >= 1)
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId)))
            applyChoiceResult (choice, result - 1);
}

//==================================================================================================
// Band ranges and readouts

void WidePanel::linkBandRange (juce::Slider& range, juce::Slider& lo, juce::Slider& hi)
{
    // The callbacks keep references to the three sliders, so these must live as long as one
    // another; the callers pass members of the panel.
    lo.onValueChange = [this, &range, &lo, &hi] { syncRangeFromCuts (range, lo, hi); };
    hi.onValueChange = [this, &range, &lo, &hi] { syncRangeFromCuts (range, lo, hi); };
    range.onValueChange = [this, &range, &lo, &hi] { syncCutsFromRange (range, lo, hi); };
    // The first copy goes from the cuts to the range, because the cuts already hold the
    // parameters' values.
    syncRangeFromCuts (range, lo, hi);
}

void WidePanel::syncRangeFromCuts (juce::Slider& range, juce::Slider& lo, juce::Slider& hi)
{
    if (bandSyncBusy)
        return;
    bandSyncBusy = true;
    // Both thumbs are set in one call, so neither is held back by the other's old position, and no
    // notification goes out.
    range.setMinAndMaxValues (lo.getValue(), hi.getValue(), juce::dontSendNotification);
    bandSyncBusy = false;
    updateFrequencyLabels();
    repaint();
}

void WidePanel::syncCutsFromRange (juce::Slider& range, juce::Slider& lo, juce::Slider& hi)
{
    if (bandSyncBusy)
        return;
    // The flag protects a change of both edges. Going from 100..8000 to 200..5000, the write of
    // 200 would otherwise set the range back to 200..8000, and the high cut would then read 8000
    // instead of 5000.
    bandSyncBusy = true;
    // Only the range being dragged takes this way; a change that comes from outside a drag goes
    // through the cuts' own notifications.
    if (bandDrag.range == &range)
    {
        // Inside a drag each moved cut is written within the drag's own gesture.
        const bool isWing = &range == &wingBandRange;
        writeCutInDrag (isWing ? pid::wideLocut : pid::wideMonoLocut, lo, range.getMinValue(), bandDrag.loOpen);
        writeCutInDrag (isWing ? pid::wideHicut : pid::wideMonoHicut, hi, range.getMaxValue(), bandDrag.hiOpen);
    }
    else
    {
        // The notifications are synchronous so that they arrive while the busy flag is set; later
        // ones would start the opposite sync.
        lo.setValue (range.getMinValue(), juce::sendNotificationSync);
        hi.setValue (range.getMaxValue(), juce::sendNotificationSync);
    }
    bandSyncBusy = false;
    updateFrequencyLabels();
    repaint();
}

void WidePanel::writeCutInDrag (const char* id, juce::Slider& cut, double value, bool& gestureOpen)
{
    auto* parameter = apvts.getParameter (id);
    // A thumb that has not moved is left out here, so dragging one edge opens no gesture for the
    // other.
    if (parameter == nullptr || cut.getValue() == value)
        return;
    if (! gestureOpen)
    {
        parameter->beginChangeGesture();
        gestureOpen = true;
    }
    // The holder is set silently because the parameter is written directly on the next line; a
    // notification would send the value a second time, outside this function's control.
    cut.setValue (value, juce::dontSendNotification);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (value)));
}

void WidePanel::endBandDragGestures()
{
    if (bandDrag.range != nullptr)
    {
        const bool isWing = bandDrag.range == &wingBandRange;
        // Only gestures that were opened are closed: after a drag of the lower thumb alone, the
        // high cut's parameter gets no end call.
        if (bandDrag.loOpen)
            if (auto* p = apvts.getParameter (isWing ? pid::wideLocut : pid::wideMonoLocut))
                p->endChangeGesture();
        if (bandDrag.hiOpen)
            if (auto* p = apvts.getParameter (isWing ? pid::wideHicut : pid::wideMonoHicut))
                p->endChangeGesture();
    }
    // Clearing the record makes a second call harmless, such as the destructor's after a finished
    // drag, and sends later range changes back to the ordinary way.
    bandDrag = {};
}

// The cut readouts over and under the band ranges, each with the cut it shows and sets, in the
// order of labelCut.
std::array<WidePanel::CutReadout, 4> WidePanel::cutReadouts()
{
    return { { { wingLoLabel, wingLoCutSlider }, { wingHiLabel, wingHiCutSlider }, { monoLoLabel, monoLoCutSlider },
               { monoHiLabel, monoHiCutSlider } } };
}

void WidePanel::setupFrequencyLabel (juce::Label& label, juce::Slider& cut)
{
    // In the toolkit's bold; the text is the cut's, which updateFrequencyLabels writes.
    addCaption (*this, { label, "", mapped (whiteArgb), juce::Justification::centred, { 7.0f, true, false, true } });
    // A single click does nothing; a double click opens the editor.
    label.setEditable (false, true);
    label.onTextChange = [this, &label, &cut]
    {
        // A text without a number is a slip: the cut keeps its value and the readout comes back.
        if (label.getText().containsAnyOf ("0123456789"))
            cut.setValue (parseFrequencyText (label.getText()), juce::sendNotificationSync);
        // This is also needed when the number typed equals the present cut: the slider then sends
        // nothing, and the raw text would stay in place of the formatted one.
        updateFrequencyLabels();
    };
}

void WidePanel::updateFrequencyLabels()
{
    size_t i = 0;
    for (const auto& readout : cutReadouts())
    {
        // The index moves on before the test for editing, so a skipped label does not shift the
        // kept values of those after it.
        const size_t index = i++;
        auto* label = &readout.label;
        // A label being edited is left alone, or a cut moved by the host would overwrite what the
        // user is typing.
        if (label->isBeingEdited())
            continue;
        const auto value = readout.cut.getValue();
        // The text is formatted again only when the cut has moved, as this runs at each step of a
        // drag.
        if (! (value == labelCut[index]))
        {
            labelCutText[index] = formatFrequency (value);
            labelCut[index] = value;
        }
        // The label is compared separately because an edit can change its text while the cut stays
        // the same.
        if (label->getText() != labelCutText[index])
            label->setText (labelCutText[index], juce::dontSendNotification);
    }
}

//==================================================================================================
// Layout

void WidePanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int IW = juce::jmax (0, W - 6), IH = juce::jmax (0, H - 6);

    int left = IH;
    // Hands out height from what is left and gives less when it runs short, so no strip gets a
    // negative size.
    auto take = [&left] (int size)
    {
        const int t = juce::jmin (size, left);
        left -= t;
        return t;
    };
    const int hH = take (25), r1 = take (15), r2 = take (18), f = take (22);
    take (4);
    take (16);
    // What remains goes to the knobs and ranges. At a height of 206 the inner height is 200, the
    // strips take 100 and the middle keeps 100, so A = 40, B = 58, Y = 158 and F = 178. The 20
    // pixels from Y to F hold the lower row of plates.
    const int middle = left;
    const int A = hH + r1, B = A + r2, F = IH - f, Y = B + middle;

    powerSwitchArea = { 14.0f, static_cast<float> (hH / 2), 6.0f, 6.0f };
    bypassButton.setBounds (3 + IW - 68, hH / 2 - 4, 62, 15);
    // The cuts exist for their values and bindings alone; empty bounds keep them from being drawn
    // or clicked.
    for (auto* cut : { &wingLoCutSlider, &wingHiCutSlider, &monoLoCutSlider, &monoHiCutSlider })
        cut->setBounds ({});
    footerArea = { 3, 3 + F, IW, f };
    dividerHeight = hH + 3;

    const int S = monoTextWidth ({ "128dB" });
    const int P = monoTextWidth ({ "PARTIAL W S1" });
    const int M = monoTextWidth ({ "MONO FADE", "ELLIPTIC", "DYNAMIC" });
    const int T = maxTextWidth ({ "WING-SHARE", "MONO FADE" });

    // Half widths, since the columns below are placed by their centre lines. A column is as wide
    // as its widest member, with a minimum for its switches or its knob.
    const int hs = juce::jmax (S, 40) / 2, hp = juce::jmax (P, T, 54) / 2, hm = juce::jmax (M, T, 54) / 2;
    // The 3 pixel border is included, which makes the sides mirror each other: with hs = 27 the
    // left band's centre is 32 pixels from the left edge and the right one's 32 from the right.
    const int xL = hs + 5, xR = IW - hs + 1;
    const int cW = 2 * hs + hp + 13, cM = IW - 7 - 2 * hs - hm;
    const int xC = IW / 2 + 3;

    wingBandButton.setBounds (xL - 20, hH + 4, 40, 13);
    monoBandButton.setBounds (xR - 20, hH + 4, 40, 13);
    soloButton.setBounds (xC - 20, hH + 4, 40, 13);
    wingShareButton.setBounds (cW - T / 2, hH + 4, T, 13);
    monoFadeButton.setBounds (cM - T / 2, hH + 4, T, 13);
    // The range lies between the readout above it and the one below. It keeps at least 24 pixels
    // when the panel is too low, and may then reach past the lower readout.
    const int rangeHeight = juce::jmax (24, Y - 10 - (A + 16));
    wingBandRange.setBounds (xL - 7, A + 16, 14, rangeHeight);
    monoBandRange.setBounds (xR - 7, A + 16, 14, rangeHeight);
    wingHiLabel.setBounds (xL - 17, A + 3, 34, 12);
    monoHiLabel.setBounds (xR - 17, A + 3, 34, 12);
    wingLoLabel.setBounds (xL - 17, Y - 9, 34, 12);
    monoLoLabel.setBounds (xR - 17, Y - 9, 34, 12);
    wingKnob.setBounds (cW - 27, B - 9, 54, 70);
    monoFadeKnob.setBounds (cM - 27, B - 9, 54, 70);
    routeButton.setBounds (xC - 25, A + 16, 50, 14);
    partialKnob.setBounds (xC - 23, Y - 34, 46, 41);
    imageViewButton.setBounds (xC - 42, F + 7, 84, 16);
    monoSafeButton.setBounds (3 + IW - 80, F + 9, 78, 13);
    // The slope and mode plates share one row under the middle area, each centred on the column of
    // the range or knob it belongs to.
    wingSlopeButton.setBounds (xL - S / 2, Y + 4, S, 13);
    monoSlopeButton.setBounds (xR - S / 2, Y + 4, S, 13);
    partialModeButton.setBounds (cW - P / 2, Y + 4, P, 13);
    monoFadeModeButton.setBounds (cM - M / 2, Y + 4, M, 13);
}
} // namespace sorbel
