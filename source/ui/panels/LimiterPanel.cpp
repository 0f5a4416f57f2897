/*
 * Builds and runs the limiter's controls: the constructor fills tables of knobs, buttons, captions
 * and combo boxes and binds them to parameters, and plates that show a choice then drive a combo
 * box or write a parameter directly. Changes come back through combo callbacks and parameter
 * attachments, which redraw the plates, so a click and a host change take the same way to the
 * screen. Meter values arrive through setLive, and timerCallback stores them in the history ring
 * and works out the smallest area to repaint. The gain-reduction gauge is fed through atomics and
 * a spin lock, because its painter may run on a worker. Changing to or from CLEAN also saves,
 * forces and gives back three parameters through properties on the state root.
 */
#include "ui/panels/LimiterPanel.h"

#include "ui/style/Halo.h"

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/PanelControls.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/FpsProbe.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"
#include "ui/style/UnitPowerIcon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace sorbel
{
namespace
{
using namespace sorbel;

// Values of historyMode and indices into historyModeButtons; the remaining value, 2, shows both
// curves.
constexpr int historyGainReduction = 0, historyLoudness = 1;
// A combo box ID, not a parameter value: IDs are the index in modeNames plus one, so CLEAN at
// index 4 has ID 5.
constexpr int cleanModeId = 5;

// Indexed by the mode parameter's value. The menu leaves out index 0, so "-" can be shown but not
// picked there.
const char* const modeNames[] { "-", "STANDARD", "PRESSURE", "SMOOTH", "CLEAN" };
// Parallel to modeNames: the mode menu reads both with one index, so an entry added to one needs
// its partner here.
const char* const modeDescriptions[] {
    "Stereo image stays wide under limiting",
    "The SORBEL sound - the standard voice, and where to start",
    "Weight and glue - a firmer grip, with color on the peaks",
    "The softest hand - keeps the top settled under pressure (higher CPU)",
    "Transparent - nothing added, the source keeps its dynamics",
};
// Shared by the PLAY and EXP plates and by the nine combined choices in comboTable; the index is
// the level, 0 to 2.
const char* const levelNames[] { "NORM", "HQ", "MAX" };
const char* const playDescriptions[] {
    "x4 ISP detection - lightest CPU while mixing",
    "x8 ISP detection - true-peak limiting during playback",
    "x16 ISP detection - highest playback quality, most CPU",
};
// Parallel to levelNames like playDescriptions, but level 0 means something else here: the export
// follows the playback setting.
const char* const exportDescriptions[] {
    "same as PLAY - render exactly as NORM playback",
    "x8 ISP detection printed into the bounce",
    "x16 ISP detection - cleanest inter-sample peaks in the final master",
};

// What CLEAN holds, and where the values from before CLEAN are kept on the state root.
struct CleanRow
{
    // Parameter that CLEAN takes over.
    const char* parameterId;
    // State-root property that keeps the parameter's normalised value from before CLEAN. It lives
    // in the state, so it outlasts the editor.
    const char* property;
    float heldValue; // normalised
};
// The first row has a second duty: applyModeChange takes the presence of its property as the sign
// that a snapshot of the whole set exists. Rows can be added, but the first must be one whose
// parameter is there.
const CleanRow cleanRows[] {
    { pid::limLink, "preCleanLink", 1.0f },
    { pid::limStRel, "preCleanStRel", 1.0f },
    { pid::limTransient, "preCleanImpact", 0.5f },
};

// Same order as monitorTips, monitorTipKeys and the panel's monitorButtons. The escapes are UTF-8
// bytes, so comparing these texts with a button's caption needs CharPointer_UTF8.
const char* const monitorTexts[] { "STEREO", "SWAP", "MONO", "SIDE", "SIDE\xc2\xb1", "L", "L\xc2\xb1", "R", "R\xc2\xb1" };
const char* const monitorTips[] {
    "Normal stereo (monitor off)",
    "LR SWAP: output channels exchanged (balance check)",
    "MONO sum: audition the fold / spot phase problems",
    "SIDE content in mono (both ears)",
    "True anti-phase Side pair (L=+S, R=-S), as it sits in the image",
    "LEFT channel to both ears",
    "LEFT channel on the left ear only (positional)",
    "RIGHT channel to both ears",
    "RIGHT channel on the right ear only (positional)",
};
// registerTips finds the index by comparing a button's caption with monitorTexts, so these keys
// must keep that order.
const char* const monitorTipKeys[] { "MONITOR.STEREO", "MONITOR.SWAP", "MONITOR.MONO", "MONITOR.SIDE", "MONITOR.SIDEPM",
                                     "MONITOR.L", "MONITOR.LPM", "MONITOR.R", "MONITOR.RPM" };

// Caption for polarity k; values outside 0 to 3 are clamped, so the name lookup stays within its
// array.
juce::String polarityText (int k)
{
    static const char* const names[] { "OFF", "L", "R", "LR" };
    // The prefix is not ASCII, so it goes through CharPointer_UTF8 before the plain name is
    // appended.
    return juce::String (juce::CharPointer_UTF8 ("\xc3\x98\xe2\x80\x89\xe2\x80\x89")) + names[juce::jlimit (0, 3, k)];
}

juce::Colour withAlpha (juce::Colour c, float a) { return c.withAlpha (a); }
juce::Colour theme (int n) { return themePaletteColour (n); }
juce::Colour mapped (juce::uint32 argb) { return mapThemeColour (juce::Colour (argb)); }

// Turns the parameter's normalised value into its choice index. With a range of 0 to 3 in whole
// steps, a stored 0.667 converts to about 2.0, snaps to 2 and is returned as 2.
int currentChoice (const juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    // Clamped before the conversion because convertFrom0to1 expects a proportion; the snap then
    // removes the rounding error left by the normalised form.
    const auto plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getValue())));
    return juce::roundToInt (plain);
}

// The float's bit pattern for hashing. memcpy reads it without breaking the aliasing rules, and
// values too close for a rounded conversion to tell apart still give different bits.
juce::uint32 bitsOf (float v)
{
    juce::uint32 bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}
} // namespace

//==================================================================================================
LimiterPanel::LimiterPanel (juce::AudioProcessorValueTreeState& s) : apvts (s)
{
    // paint() covers the whole panel with opaque pixels (the background around the history
    // display, whose plate is opaque): nothing under it is ever seen.
    setOpaque (true);
    addKnobs (*this, bindings, knobTable());
    // The two stereo knobs share a pair of side colours in place of the single fill that knobTable
    // gives them.
    for (auto* k : { &stLinkKnob, &stRelKnob })
    {
        k->leftColour = 0xff9ad119;
        k->rightColour = 0xffc84fc8;
    }

    addControls (*this, bindings, buttonTable());
    modeButton.onClick = [this] { showModeMenu(); };
    playButton.onClick = [this] { showQualityMenu (true); };
    exportButton.onClick = [this] { showQualityMenu (false); };
    // Forwarded at click time, so the owner may set onBypassSolo after the panel is built or leave
    // it empty.
    bypassButton.shiftAction = [this]
    {
        if (onBypassSolo)
            onBypassSolo();
    };
    bitDepthButton.onClick = [this] { toggleBitDepth(); };
    ditherTypeButton.onClick = [this] { showDitherTypeMenu(); };
    resetZoomButton.onClick = [this] { resetHistoryZoom(); };
    floorButton.onClick = [this] { stepHistoryFloor(); };
    timeZoomButton.onClick = [this] { stepHistoryTimeZoom(); };
    // Gives the property a value before the DIM attachment below reports the parameter's real
    // state.
    dimButton.getProperties().set ("monitorGold", false);
    dimButton.onClick = [this] { toggleDim(); };
    polarityButton.onClick = [this] { stepPolarity(); };
    // The mode value is copied into the lambda, so the click does not depend on the loop index
    // later on.
    for (size_t i = 0; i < monitorButtons.size(); ++i)
        monitorButtons[i].onClick = [this, value = monitorModeValues[i]] { selectMonitorMode (value); };
    for (int i = 0; i < 3; ++i)
    {
        auto& b = historyModeButtons[static_cast<size_t> (i)];
        // Set without notification: this shows the starting mode and must not count as a choice by
        // the user.
        b.setToggleState (i == historyMode, juce::dontSendNotification);
        b.onClick = [this, i]
        {
            // setHistoryMode comes first, so the listener is handed the mode after clamping. Only
            // this click path reports; modes forced by updateHistoryModeButtons are not passed on.
            setHistoryMode (i);
            if (onHistoryModeChanged)
                onHistoryModeChanged (historyMode);
        };
    }

    addControls (*this, bindings, captionTable());

    // What the monitor plates show follows their parameters (a click writes one gesture).
    const auto attach = [this] (const char* id, juce::RangedAudioParameter*& parameter, std::unique_ptr<juce::ParameterAttachment>& attachment,
                                void (LimiterPanel::*show) (float))
    {
        // With an unknown ID the pointer stays null and no attachment is made; selectMonitorMode,
        // toggleDim and stepPolarity test for that before writing.
        parameter = apvts.getParameter (id);
        if (parameter == nullptr)
            return;
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this, show] (float v) { (this->*show) (v); }, nullptr);
        // Pushes the current value through the show method at once, so the plate is right before
        // the parameter first moves.
        attachment->sendInitialUpdate();
    };
    attach (pid::monoMonitor, monitorModeParam, monitorModeAttachment, &LimiterPanel::showMonitorMode);
    attach (pid::monDim, monDimParam, monDimAttachment, &LimiterPanel::showDim);
    attach (pid::monPol, monPolParam, monPolAttachment, &LimiterPanel::showPolarity);

    // The holders' first values (as they are bound) reach their plates through these.
    modeBox.onChange = [this] { applyModeChange(); };
    qualityBox.onChange = [this] { refreshQualityButtons(); };
    bitDepthBox.onChange = [this] { refreshBitDepthButton(); };
    ditherTypeBox.onChange = [this] { refreshDitherTypeButton(); };
    refreshQualityButtons();
    refreshBitDepthButton();
    // Bound after the onChange handlers are in place; bound earlier, a first value could arrive
    // with nobody listening and leave its plate blank.
    addControls (*this, bindings, comboTable());

    refreshDitherTypeButton();
    // Read from the parameter instead of the combo, so the caption is right whatever the binding
    // reported. A missing parameter gives -1, which fails the range test and keeps the "-"
    // caption.
    const auto mode = static_cast<int> (readParameter (apvts, pid::limMode, -1.0f));
    if (mode >= 0 && mode <= 4)
        modeButton.setButtonText (modeNames[mode]);
    // lastModeId is still negative if binding the combo did not call the handler. Running it here
    // makes sure the first mode is recorded as a first selection, so that a later change is not
    // mistaken for one.
    if (lastModeId < 0)
        applyModeChange();

    grHistory.fill (0.0f);
    // Seeds the gauge's copy of the floor with the same -24 dB that resetHistoryZoom uses, so a
    // draw before the first sync has a usable scale.
    gaugeScaleCopy[0].store (-24.0f);
    vblank.setTimerIntervalMs (33);
    vblank.attach (*this, [this] { timerCallback(); });

    setUpGauge();
}

// The knobs in their row, left to right: caption, parameter and fill.
std::array<KnobRow, 6> LimiterPanel::knobTable()
{
    // One look for the whole row, so the table rows differ in parameter, caption and fill.
    constexpr KnobLook look { 56, 16, { 9.0f, false, true, false } };
    const auto steel = juce::Colour (0xff8c9aa8);
    return { {
        { inTrimKnob, &inTrimLabel, "IN TRIM", pid::limIngain, look, juce::Colour (0xffd6281f), {}, nullptr, { 0, 0 } },
        { ceilingKnob, &ceilingLabel, "CEILING", pid::limCeil, look, steel, {}, nullptr, { 1, 0 } },
        { releaseKnob, &releaseLabel, "RELEASE", pid::limRelease, look, steel, {}, nullptr, { 2, 0 } },
        { impactKnob, &impactLabel, "IMPACT", pid::limTransient, look, juce::Colour (0xffe6ce34), {}, nullptr, { 3, 0 } },
        { stLinkKnob, &stLinkLabel, "ST LINK", pid::limLink, look, steel, {}, nullptr, { 4, 0 } },
        { stRelKnob, &stRelLabel, "ST REL", pid::limStRel, look, steel, {}, nullptr, { 5, 0 } },
    } };
}

// The names beside the MODE plate (inside the label's own border) and the quality pair.
std::array<CaptionRow, 3> LimiterPanel::captionTable()
{
    const auto gold = juce::Colour (0xffe6d98c);
    const auto right = juce::Justification::centredRight;
    return { {
        { modeLabel, "MODE", juce::Colour (plateCaptionArgb), right, { 9.0f, true, true, false } },
        { playLabel, "PLAY", gold, right, { 9.0f, false } },
        { exportLabel, "EXP", gold, right, { 9.0f, false } },
    } };
}

// The choices behind the plates: MODE, the quality pair and its combined holder, oversampling,
// bit depth and dither type.
std::vector<ComboRow> LimiterPanel::comboTable()
{
    // The item order is the encoding: play level p and export level r land at index 3 * p + r,
    // with ID one higher. HQ for play (1) and MAX for export (2) give index 5, ID 6. The menu code
    // divides by 3 to get the levels back, so this nesting must not be swapped.
    juce::StringArray qualities;
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            qualities.add (juce::String (levelNames[p]) + "  |  " + levelNames[r]);
    // The texts follow the parameters' value order. These boxes hold the values; the plates in
    // front of them change the selection and are redrawn by the onChange handlers.
    return {
        { modeBox, pid::limMode, juce::StringArray (modeNames, 5), true },
        { ispBox, pid::limOs, { "1x", "x2 ISP", "x4 ISP", "x8 ISP", "x16 ISP", "x32 ISP" } },
        { playQualityBox, pid::limPlayQuality, { "NORMAL", "HQ", "MAX" } },
        { renderQualityBox, pid::limRenderQuality, { "SAME", "HQ", "MAX" } },
        { qualityBox, pid::limQuality, qualities },
        { bitDepthBox, pid::limBitdepth, { "24bit", "16bit" } },
        { ditherTypeBox, pid::limDitherType, { "TPDF", "HI-PASS", "SHAPED", "Optical", "HEAVY" } },
    };
}

// The plates and switches: MODE, the quality plates, power, bit depth and dither, the history's
// zoom and mode plates, and the monitor row.
std::vector<ButtonRow> LimiterPanel::buttonTable()
{
    const auto glass = withAlpha (mapped (0xff00ccee), 0.16f);
    const auto gold = juce::Colour (0xffe6d98c);
    // A null second entry means that the table binds no parameter, and the constructor gives such
    // a button its onClick. Rows with a null caption get their text from a refresh, reset or show
    // method.
    std::vector<ButtonRow> rows {
        { modeButton, nullptr, "-", false, {}, { "dogEar" } },
        { playButton, nullptr, nullptr, false, {}, { "dogEar" }, "Limiter quality during realtime PLAYBACK (x1/x2/x4 oversampling)" },
        { exportButton, nullptr, nullptr, false, {}, { "dogEar" },
          "Limiter quality for offline EXPORT/bounce (applied when the host renders non-realtime)" },
        { bypassButton, pid::limBypass, nullptr, true },
        { bitDepthButton, nullptr, nullptr, false, {}, { "cycleButton" } },
        { ditherButton, pid::limDitherEn, "DITHER", true, { {}, withAlpha (mapped (0xffee2255), 0.22f) } },
        { resetZoomButton, nullptr, nullptr, false, { glass, {}, theme (13) }, { "meterGlass" } },
        { floorButton, nullptr, nullptr, false, { glass }, { "meterGlass" } },
        { timeZoomButton, nullptr, nullptr, false, { glass }, { "meterGlass" } },
    };
    // The first button is the neutral choice and has its own look property, so an ordinary stereo
    // setting does not light up like an active monitor mode.
    for (size_t i = 0; i < monitorButtons.size(); ++i)
        rows.push_back ({ monitorButtons[i], nullptr, monitorTexts[i], false, { {}, {}, theme (13), gold },
                          { "yellowPlate", i == 0 ? "monitorNeutral" : "yellowInvert" }, monitorTips[i] });
    rows.push_back ({ dimButton, nullptr, "DIM OFF", false, {}, { "cycleButton", "monitorCycle" },
                      "DIM: -18 dB listening pad (monitor only - meters and renders unaffected)" });
    rows.push_back ({ polarityButton, nullptr, nullptr, false, {}, { "cycleButton", "monitorCycle" },
                      "Polarity flip: OFF / L / R / LR - click to cycle (monitor only)" });
    const char* const historyTexts[] { "GR", "LUFS", "BOTH" };
    const char* const historyTips[] { "Limiter gain-reduction history", "Short-term loudness history (start -> now, whole program)",
                                      "Both overlaid" };
    // The caption order here must match the history mode values, since the constructor uses the
    // button index as the mode.
    for (size_t i = 0; i < historyModeButtons.size(); ++i)
        rows.push_back ({ historyModeButtons[i], nullptr, historyTexts[i], false, { {}, {}, theme (13) }, { "radio" }, historyTips[i] });
    rows.push_back ({ ditherTypeButton, nullptr, nullptr, false, {}, { "dogEar" } });
    return rows;
}

// Installs the gauge's callbacks. Values go one way: sync copies the panel's members into atomics,
// changedTest collects those into gaugeFrame, and the painting callbacks read gaugeFrame. A
// painter that read the panel's meter members directly could see them change in the middle of a
// frame.
void LimiterPanel::setUpGauge()
{
    // The plate, outline and caption are kept in the gauge's still layer (redrawn when the meter's
    // place moves); each frame draws the bar and the number over it.
    gauge.changedTest = [this]
    {
        // The flag is cleared before the values are read. A value stored after this point raises
        // it again and gets its own draw; clearing it after the reads could swallow that change.
        const bool changed = gaugeDirty.exchange (false);
        {
            // The rectangle is four floats that belong together, so it is copied under the lock;
            // one atomic per float could mix an old position with a new size. The scope ends
            // straight after the copy to keep the spin short.
            const juce::SpinLock::ScopedLockType lock (gaugeRectLock);
            gaugeFrame.meter = gaugeMeterRect;
        }
        gaugeFrame.liveDb = gaugeGrLive.load();
        gaugeFrame.heldDb = gaugeGrHeld.load();
        // Slots 0, 1 and 2 are floor, full-scale height and number width, in the order in which
        // sync fills them.
        gaugeFrame.floorDb = gaugeScaleCopy[0].load();
        gaugeFrame.fullScaleHeight = gaugeScaleCopy[1].load();
        gaugeFrame.numberWidth = gaugeScaleCopy[2].load();
        return changed;
    };
    gauge.layeredPainter = [this] (juce::Graphics& g, juce::Rectangle<int>, sorbel::ThreadedGauge::LayerPass pass)
    {
        const auto& v = gaugeFrame;
        paintGainReduction (g, v.meter, v.liveDb, v.heldDb, v.floorDb, v.fullScaleHeight, v.numberWidth, pass);
    };
    // Drawing without layers is the layered painter with the whole pass, so both ways give the
    // same picture. It looks up layeredPainter when called, so that callback must still be set
    // then.
    gauge.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { gauge.layeredPainter (g, area, sorbel::ThreadedGauge::LayerPass::whole); };
    // Key of the still layer: a different key means that the layer has to be drawn again. The live
    // and held readings are left out on purpose, since including them would redraw the plate with
    // the bar.
    gauge.stillKey = [this]
    {
        std::uint64_t key = 0x6772ull;
        for (const float v : { gaugeFrame.meter.getX(), gaugeFrame.meter.getY(), gaugeFrame.meter.getWidth(), gaugeFrame.meter.getHeight() })
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof (bits));
            // Multiplying before the exclusive-or makes the result depend on order, so swapping x
            // and y, for example, gives another key.
            key = key * 1000003ull ^ bits;
        }
        return key;
    };
    // Tells the gauge which parts the bar covers at the current reading, using the same frame
    // values as the painter so that the two agree.
    gauge.movingBands = [this] (juce::Rectangle<int>)
    { return gainReductionBars (gaugeFrame.meter, gaugeFrame.liveDb, gaugeFrame.floorDb, gaugeFrame.fullScaleHeight); };
    // Painted behind the gauge in the panel's own background colour, so the area around the plate
    // blends with the panel. It captures nothing and does not depend on the panel's lifetime.
    gauge.setBackdrop ([] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (panelBackgroundColour());
        g.fillRect (area);
    });
    // Once per editor tick on the message thread: the meter values and the scale reach the painter.
    gauge.sync = [this]
    {
        // Both exchanges run whatever the first one finds.
        const bool liveMoved = gaugeGrLive.exchange (grBarLive) != grBarLive;
        // exchange stores the new reading and returns the old one, so publishing and comparing are
        // one step.
        const bool heldMoved = gaugeGrHeld.exchange (grBarHeld) != grBarHeld;
        // Raised after both values are stored, so whoever sees the flag also finds the new
        // readings. A meter that stands still causes no draw.
        if (liveMoved || heldMoved)
            gaugeDirty.store (true);
        const float scale[] { historyFloorDb, historyRect.getHeight(), grNumberWidth };
        bool changed = false;
        // Written as a negated equality, so a NaN counts as changed. The loop only compares, so
        // stopping at the first difference loses nothing; the copying happens below.
        for (size_t k = 0; k < 3; ++k)
            changed = changed || ! (gaugeScaleCopy[k].load() == scale[k]);
        if (changed)
        {
            for (size_t k = 0; k < 3; ++k)
                gaugeScaleCopy[k].exchange (scale[k]);
            // Called after the three stores, so a redraw that it starts reads the new scale. A
            // scale change goes through this call, while moving readings raise gaugeDirty.
            gauge.markChanged();
        }
    };
    // Added last, when the callbacks are in place, so its first paint already finds them.
    addAndMakeVisible (gauge);
}

// The gauge's callbacks capture this panel and read its other members. They are emptied before
// member destruction begins, because members declared after the gauge are gone before the gauge
// itself is destroyed.
LimiterPanel::~LimiterPanel()
{
    gauge.sync = nullptr;
    gauge.painter = nullptr;
    gauge.layeredPainter = nullptr;
    gauge.stillKey = nullptr;
    gauge.movingBands = nullptr;
    gauge.changedTest = nullptr;
}

//==================================================================================================
void LimiterPanel::registerTips()
{
    // The tip keys can be set once the constructor has run: the monitor keys below are found by
    // caption, and buttonTable supplies those captions.
    setTipKey (modeButton, "LIMITER.MODE");
    const char* const knobKeys[] { "LIMITER.INTRIM", "LIMITER.CEILING", "LIMITER.RELEASE", "LIMITER.IMPACT", "LIMITER.STLINK", "LIMITER.STREL" };
    // Parallel to knobKeys; the loop pairs them by index.
    juce::Component* knobs[] { &inTrimKnob, &ceilingKnob, &releaseKnob, &impactKnob, &stLinkKnob, &stRelKnob };
    for (int i = 0; i < 6; ++i)
        setTipKey (*knobs[i], knobKeys[i]);
    setTipKey (playButton, "LIMITER.QUALITY");
    setTipKey (exportButton, "LIMITER.QUALITY");
    for (auto* b : { &bitDepthButton, &ditherButton, &ditherTypeButton })
        setTipKey (*b, "LIMITER.DITHER");
    setTipKey (resetZoomButton, "VIEW.RESET");
    setTipKey (floorButton, "LIMITER.HISTZOOM");
    setTipKey (timeZoomButton, "LIMITER.HISTZOOM");
    for (auto& b : historyModeButtons)
        setTipKey (b, "LIMITER.HISTMODE");
    for (auto& b : monitorButtons)
    {
        // Fallback for a button whose caption matches none of the monitor texts.
        juce::String key = "MONITOR.SELECT";
        for (size_t i = 0; i < 9; ++i)
            if (b.getButtonText() == juce::String (juce::CharPointer_UTF8 (monitorTexts[i])))
                key = monitorTipKeys[i];
        setTipKey (b, key);
    }
    setTipKey (dimButton, "MONITOR.DIM");
    setTipKey (polarityButton, "MONITOR.POL");
    setTipKey (bypassButton, "UNIT.BYPASS");
}

// Finds the tip for regions that are painted and are not components of their own. The first match
// wins, so where the widened margins overlap, power goes before the meter and the meter before the
// history. An empty string means there is no tip at that point.
juce::String LimiterPanel::getTipKeyAt (juce::Point<float> p) const
{
    if (powerRect.expanded (4.0f).contains (p))
        return "UNIT.POWER";
    if (grMeterRect.expanded (3.0f, 12.0f).contains (p))
        return "LIMITER.GR";
    if (historyRect.contains (p))
        return "LIMITER.HISTORY";
    return {};
}

void LimiterPanel::setLive (const LimiterLive& live)
{
    const float gr = live.gainReductionDb;
    // The bar and the number have separate hold objects, each fed once per call, so their held
    // values can decay independently. A second call with the same data would advance both holds
    // again.
    takeGainReduction (gr, grBarHold.update (gr), grBarLive, grBarHeld);
    grReadoutLive = gr;
    grReadoutHeld = grReadoutHold.update (gr);
    outputLevelL = live.outputLevelL;
    outputLevelR = live.outputLevelR;
    loudnessHistoryCount = live.loudnessHistoryCount;
    // Precondition: the pointer gives loudnessHistoryCount values, and that many fit into the
    // member array. A null pointer leaves the stored curve as it was.
    if (live.loudnessHistory != nullptr)
        std::copy (live.loudnessHistory, live.loudnessHistory + live.loudnessHistoryCount, loudnessHistory.begin());
    loudnessHistoryStepSeconds = live.loudnessHistoryStepSeconds;
    liveShortTerm = live.liveShortTerm;
    integratedLufs = live.integratedLufs;

    targetLufs = live.targetLufs;
    // The three figures are taken together as soon as one has moved by 0.05. The comparison is
    // with the stored value, so slow drift adds up: from -14.00, a reading of -14.02 is ignored,
    // while -14.06 is taken.
    if (std::abs (live.maxMomentary - maxMomentary) >= 0.05f || std::abs (live.maxShortTerm - maxShortTerm) >= 0.05f
        || std::abs (live.plr - plr) >= 0.05f)
    {
        maxMomentary = live.maxMomentary;
        maxShortTerm = live.maxShortTerm;
        plr = live.plr;
    }
    // The gain is compared only while unity is on; switching on or off takes the current gain in
    // any case.
    if (live.unityOn != unityOn || (live.unityOn && std::abs (live.unityGainDb - unityGainDb) > 0.05f))
    {
        unityOn = live.unityOn;
        unityGainDb = live.unityGainDb;
    }
}

// Null when the state belongs to another kind of processor, so callers test the result and go
// without the stored UI settings.
MasteringChainProcessor* LimiterPanel::getProcessor() const
{
    return dynamic_cast<MasteringChainProcessor*> (&apvts.processor);
}

// True while a preset or host state is being applied. The owner's callback is asked first, then
// the processor's depth counter, which stays above zero through nested applies. applyModeChange
// relies on this to tell a recall from a choice by the user.
bool LimiterPanel::applyingState() const
{
    if (isBusyApplyingState && isBusyApplyingState())
        return true;
    if (auto* p = getProcessor())
        return p->getStateCounters().stateApplyDepth.load() > 0;
    return false;
}

// Takes a plain value, snaps it to a legal one and writes it inside one begin/end pair, so a host
// records a single edit. With a range of 0 to 3, plain 3 is sent as 1.0. A null parameter is
// ignored.
void LimiterPanel::writeGesture (juce::RangedAudioParameter* p, float plainValue)
{
    if (p == nullptr)
        return;
    const auto& range = p->getNormalisableRange();
    p->beginChangeGesture();
    p->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    p->endChangeGesture();
}

//==================================================================================================
// History mode
void LimiterPanel::setHistoryMode (int mode)
{
    // Both are set: historyMode is what is shown, userHistoryMode is what to return to after a
    // forced mode ends.
    historyMode = userHistoryMode = juce::jlimit (0, 2, mode);
    for (int i = 0; i < 3; ++i)
        historyModeButtons[static_cast<size_t> (i)].setToggleState (i == historyMode, juce::dontSendNotification);
    repaint();
}

// Does nothing when unchanged, so it can be called often without causing repaints.
void LimiterPanel::setLoudnessHistoryAvailable (bool available)
{
    if (available == loudnessHistoryAvailable)
        return;
    loudnessHistoryAvailable = available;
    updateHistoryModeButtons();
    repaint();
}

// Applies the modes that circumstances force, without touching the user's choice. If the user
// picked BOTH and the power goes off, the display moves to LUFS and the other two buttons are
// disabled; when power returns, userHistoryMode brings BOTH back. timerCallback calls this on due
// frames.
void LimiterPanel::updateHistoryModeButtons()
{
    int forced = -1;
    // Power off is tested first, so it forces the loudness view even when no loudness history is
    // available.
    if (powerValue.get() <= 0.5f)
        forced = historyLoudness;
    else if (! loudnessHistoryAvailable)
        forced = historyGainReduction;
    for (int i = 0; i < 3; ++i)
        historyModeButtons[static_cast<size_t> (i)].setEnabled (forced < 0 || i == forced);
    const int mode = forced >= 0 ? forced : userHistoryMode;
    // Runs on due frames, so toggles and repaint are touched only when the shown mode really
    // changes.
    if (mode != historyMode)
    {
        historyMode = mode;
        for (int i = 0; i < 3; ++i)
            historyModeButtons[static_cast<size_t> (i)].setToggleState (i == historyMode, juce::dontSendNotification);
        repaint();
    }
}

void LimiterPanel::resetHistoryZoom()
{
    // The floor, the zoom fraction, its step index and both captions describe one setting and have
    // to be reset together; a stale timeZoomStep would make the next click jump.
    historyFloorDb = -24.0f;
    historyTimeZoom = 1.0f;
    timeZoomStep = 0;
    setPlateText (floorButton, "-24dB");
    setPlateText (timeZoomButton, "x1");
    repaint();
}

// Moves the floor to the next step and wraps: -24 goes to -18, and -3, at index 4, goes to (4 + 1)
// % 5 = 0, which is -24 again.
void LimiterPanel::stepHistoryFloor()
{
    static constexpr int steps[] { -24, -18, -12, -6, -3 };
    const auto f = static_cast<int> (std::round (historyFloorDb));
    // A floor that is not in the list counts as index 0, so the next click leads to -18.
    int index = 0;
    for (int k = 1; k < 5; ++k)
        if (f == steps[k])
            index = k;
    const int next = steps[(index + 1) % 5];
    historyFloorDb = static_cast<float> (next);
    setPlateText (floorButton, juce::String (next) + "dB");
    repaint();
}

void LimiterPanel::stepHistoryTimeZoom()
{
    static constexpr float factors[] { 1.0f, 1.5f, 2.0f, 3.0f, 5.0f };
    timeZoomStep = (timeZoomStep + 1) % 5;
    // The zoom is kept as the fraction of the ring that is shown: at x5 it is 0.2, so a fifth of
    // the entries fills the width.
    historyTimeZoom = 1.0f / factors[timeZoomStep];
    // The 1.5 step needs its own text, because the cast to int would caption it x1.
    setPlateText (timeZoomButton, timeZoomStep == 1 ? juce::String ("x1.5")
                                                    : "x" + juce::String (static_cast<int> (factors[timeZoomStep])));
    repaint();
}

// Time covered by the visible part of the ring, from the measured spacing of the pushes instead of
// a nominal rate. For example, 200 visible entries at 33 ms make 6.6 s. At least 8 entries count,
// however far the zoom goes.
double LimiterPanel::getHistorySpanSeconds() const noexcept
{
    const int n = juce::jlimit (8, ringSize, static_cast<int> (historyTimeZoom * ringSize));
    return n * pushIntervalMs * 0.001;
}

// Grid spacing in dB for a given floor, wider for deeper scales: -30 and below gives 12, -24 and
// -18 give 6, and -12, -6 and -3 give 3.
float LimiterPanel::gridStepFor (float floorDb) noexcept
{
    return floorDb <= -30.0f ? 12.0f : (floorDb <= -16.0f ? 6.0f : 3.0f);
}

// Overwrites the oldest entry. Afterwards grHistoryWrite points at the entry that is now oldest,
// so a reader starting there goes from old to new. grHistory must hold ringSize values.
void LimiterPanel::pushGainReduction (float db)
{
    grHistory[static_cast<size_t> (grHistoryWrite)] = db;
    grHistoryWrite = (grHistoryWrite + 1) % ringSize;
}

//==================================================================================================
// Mode and quality menus
void LimiterPanel::showModeMenu()
{
    static const bool devModes = std::getenv ("SORBEL_DEVMODES") != nullptr;
    juce::ignoreUnused (devModes); // every developer note is empty
    // Combo IDs are one above the mode index, hence i + 1 in the menu items and in the tick test
    // below.
    const int current = modeBox.getSelectedId();
    juce::PopupMenu menu;
    for (int i = 1; i <= 4; ++i)
    {
        menu.addItem (i + 1, juce::String (modeNames[i]) + juce::String (juce::CharPointer_UTF8 ("  \xe2\x80\x94  MODE: ")) + modeDescriptions[i],
                      true, i + 1 == current);
        // Sets the last entry, CLEAN, apart from the modes before it.
        if (i == 3)
            menu.addSeparator();
    }
    addMenuBottomPad (menu);
    // The menu answers later, when the panel may already be deleted; the safe pointer is then null
    // and the answer is dropped.
    juce::Component::SafePointer<LimiterPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&modeButton), [safe] (int r)
    {
        // A dismissed menu returns 0 and changes nothing. A choice goes into the combo box, whose
        // attachment writes the parameter and whose onChange runs applyModeChange.
        if (safe != nullptr && r >= 1 && r <= 5)
            safe->modeBox.setSelectedId (r, juce::sendNotificationAsync);
    });
}

void LimiterPanel::showQualityMenu (bool realtime)
{
    // Combined choice from 0 to 8. ID 6 gives 5: play level 5 / 3 = 1 and export level 5 % 3 = 2.
    // With nothing selected the ID is 0, and the clamp turns -1 into 0.
    const int e = juce::jlimit (0, 8, qualityBox.getSelectedId() - 1);
    const int ticked = realtime ? e / 3 : e % 3;
    juce::PopupMenu menu;
    for (int i = 0; i < 3; ++i)
        menu.addItem (i + 1, juce::String (levelNames[i]) + "  -  " + (realtime ? playDescriptions[i] : exportDescriptions[i]), true, i == ticked);
    // The print and bypass items belong to the export menu alone. Their IDs start at 4 to stay
    // clear of the quality levels 1 to 3, and applyQualityMenuChoice depends on these numbers.
    if (! realtime)
    {
        // Without the processor the stored settings count as off, so the OFF entry of the monitor
        // print is ticked.
        auto* p = getProcessor();
        const bool print = p != nullptr && p->getStoredUiSettings().monPrintExport.load();
        const bool off = p != nullptr && p->getStoredUiSettings().monSectionOff.load();
        const bool unity = readParameter (apvts, pid::unityRender) > 0.5f;
        addMenuDoubleRule (menu, 9001);
        menu.addSectionHeader ("MONITOR PRINT");
        menu.addItem (4, "ON  -  CAUTION: the monitor selection (MONO / SIDE / L / R...) prints into the bounce. The monitor row lights WHITE while armed", true, print);
        menu.addItem (5, "OFF  -  bounces are always full STEREO, whatever the monitor row shows (safe default)", true, ! print);
        menu.addSeparator();
        menu.addItem (6, "MONITOR BYPASS  -  selector / DIM / phase go gray and inert; audio passes untouched", true, off);
        menu.addSeparator();
        menu.addSectionHeader ("UNITY PRINT");
        menu.addItem (7, "ON  -  CAUTION: the UNITY gain prints into the bounce, so the export leaves at the INPUT's loudness", true, unity);
        menu.addItem (8, "OFF  -  UNITY is a listening aid only; bounces are unaffected (safe default)", true, ! unity);
    }
    addMenuBottomPad (menu);
    juce::Component::SafePointer<LimiterPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (realtime ? &playButton : &exportButton),
                        [safe, realtime] (int r)
                        {
                            if (safe != nullptr)
                                safe->applyQualityMenuChoice (r, realtime);
                        });
}

void LimiterPanel::applyQualityMenuChoice (int n, bool realtime)
{
    // 0 is a dismissed menu and 9001 the ID given to the double rule; neither is a choice.
    if (n < 1 || n == 9001)
        return;
    if (! realtime && n >= 4)
    {
        auto* p = getProcessor();
        if (n == 4 || n == 5)
        {
            if (p != nullptr)
                p->getStoredUiSettings().monPrintExport.store (n == 4);
            // Refreshes the row at once. The new flag is also cached there, so the next timer tick
            // sees no difference and does not repeat the work.
            refreshMonitorLook();
        }
        else if (n == 7 || n == 8)
        {
            if (auto* unity = apvts.getParameter (pid::unityRender))
                unity->setValueNotifyingHost (n == 7 ? 1.0f : 0.0f);
        }
        else if (n == 6)
        {
            if (p != nullptr)
            {
                // When the bypass is about to go on, the three monitor parameters are first
                // written back to 0. Afterwards the row takes no clicks, so a MONO or DIM left
                // active could not be undone there. Switching the bypass off restores no earlier
                // selection.
                if (! p->getStoredUiSettings().monSectionOff.load())
                    for (auto* param : { monitorModeParam, monDimParam, monPolParam })
                        writeGesture (param, 0.0f);
                p->getStoredUiSettings().monSectionOff.store (! p->getStoredUiSettings().monSectionOff.load());
            }
            refreshMonitorLook();
        }
        return;
    }
    if (n > 3)
        return;
    const int e = juce::jlimit (0, 8, qualityBox.getSelectedId() - 1);
    // Replaces one level and keeps the other. From e = 5 (HQ, MAX), choosing MAX for play gives 3
    // * 2 + 2 + 1 = 9, and choosing NORM for export gives 3 * 1 + 1 = 4, which is HQ with NORM.
    const int newId = realtime ? 3 * (n - 1) + (e % 3) + 1 : 3 * (e / 3) + n;
    // Sent synchronously, so onChange has updated both plates before this returns.
    qualityBox.setSelectedId (newId, juce::sendNotificationSync);
}

void LimiterPanel::refreshQualityButtons()
{
    const int e = juce::jlimit (0, 8, qualityBox.getSelectedId() - 1);
    setPlateText (playButton, levelNames[e / 3]);
    setPlateText (exportButton, levelNames[e % 3]);
}

//==================================================================================================
// Mode change and the CLEAN hold
void LimiterPanel::applyModeChange()
{
    // 0 when nothing is selected; the caption then stays as it is.
    const int id = modeBox.getSelectedId();
    if (id >= 1 && id <= 5)
        modeButton.setButtonText (modeNames[id - 1]);
    const bool enabled = id != cleanModeId;
    impactKnob.setEnabled (enabled);
    impactLabel.setEnabled (enabled);

    const int previous = lastModeId;
    // Recorded before any branch runs, whatever the outcome, so the next call compares with this
    // mode.
    lastModeId = id;
    // The held values live on the state root, which a host may be copying on its own thread;
    // the hold and the give-back also move three parameters that must reach the audio together.
    std::optional<MasteringChainProcessor::ScopedStateEdit> edit;
    // Held until the function returns, so it covers the reads, the property changes and the
    // parameter writes below as one edit. Without the processor the code runs unguarded.
    if (auto* processor = getProcessor())
        edit.emplace (*processor);
    // A ValueTree is a reference to shared data, so changes through this copy reach the real
    // state.
    auto root = apvts.state;
    const bool held = root.hasProperty (cleanRows[0].property);

    if (previous < 0)
    {
        // The first selection, while the panel is being built: opening the editor changes no
        // parameter. A held snapshot for a mode that is no longer CLEAN is stale (the mode left
        // CLEAN while no editor was open, or through a recall): drop it.
        if (held && id != cleanModeId)
            for (const auto& row : cleanRows)
                root.removeProperty (row.property, nullptr);
    }
    else if (applyingState())
    {
        // A recall sets the mode and the three values together: nothing is forced or given back,
        // and a snapshot the recall leaves behind would later overwrite recalled values.
        if (held && id != cleanModeId)
            for (const auto& row : cleanRows)
                root.removeProperty (row.property, nullptr);
    }
    else if (id == cleanModeId && previous != cleanModeId && ! held)
    {
        // The old value is saved before the forced one is written; the other way round the
        // snapshot would contain CLEAN's own value. An IMPACT of 0.8 is stored as 0.8 and then set
        // to 0.5. The branch is skipped if a snapshot exists, so an earlier one is not
        // overwritten.
        for (const auto& row : cleanRows)
        {
            auto* p = apvts.getParameter (row.parameterId);
            if (p == nullptr)
                continue;
            const auto value = p->getValue();
            root.setProperty (row.property, static_cast<double> (value), nullptr);
            // A parameter already at the held value is left alone, which spares the host an empty
            // gesture; its snapshot is kept all the same.
            if (std::abs (value - row.heldValue) > 0.0001f)
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (row.heldValue);
                p->endChangeGesture();
            }
        }
    }
    else if (id != cleanModeId && previous == cleanModeId && held)
    {
        for (const auto& row : cleanRows)
        {
            // A row whose property is missing falls back to the held value, so that parameter
            // stays where CLEAN put it.
            const auto value = root.hasProperty (row.property) ? static_cast<float> (static_cast<double> (root[row.property]))
                                                               : row.heldValue;
            if (auto* p = apvts.getParameter (row.parameterId); p != nullptr && std::abs (p->getValue() - value) > 0.0001f)
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (value);
                p->endChangeGesture();
            }
            // Removed once given back, so the next change to CLEAN takes a fresh snapshot instead
            // of finding an old one.
            root.removeProperty (row.property, nullptr);
        }
    }

    // The list type is spelled out because knobs and labels have different types and need the
    // common base.
    for (auto* c : std::initializer_list<juce::Component*> { &stLinkKnob, &stLinkLabel, &stRelKnob, &stRelLabel })
        c->setEnabled (enabled);
    repaint();
}

//==================================================================================================
// Word length, dither type
void LimiterPanel::toggleBitDepth()
{
    // Any selection other than ID 1, including none, goes to ID 1. The caption follows through the
    // combo's onChange.
    bitDepthBox.setSelectedId (bitDepthBox.getSelectedId() == 1 ? 2 : 1, juce::sendNotificationAsync);
}

void LimiterPanel::refreshBitDepthButton()
{
    setPlateText (bitDepthButton, bitDepthBox.getSelectedId() == 2 ? "16bit" : "24bit");
}

void LimiterPanel::showDitherTypeMenu()
{
    const int current = ditherTypeBox.getSelectedId();
    juce::PopupMenu menu;
    // Built from the combo's own items, so the menu and the bound parameter cannot list different
    // types.
    for (int i = 0; i < ditherTypeBox.getNumItems(); ++i)
        menu.addItem (ditherTypeBox.getItemId (i), ditherTypeBox.getItemText (i), true, ditherTypeBox.getItemId (i) == current);
    addMenuBottomPad (menu);
    juce::Component::SafePointer<LimiterPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&ditherTypeButton), [safe] (int r)
    {
        if (safe != nullptr && r > 0)
            safe->ditherTypeBox.setSelectedId (r, juce::sendNotificationAsync);
    });
}

void LimiterPanel::refreshDitherTypeButton()
{
    const int id = ditherTypeBox.getSelectedId();
    // IDs start at 1 and item indices at 0. With no selection the old caption stays.
    if (id >= 1)
        ditherTypeButton.setButtonText (ditherTypeBox.getItemText (id - 1));
}

//==================================================================================================
// Monitoring
void LimiterPanel::selectMonitorMode (int value)
{
    if (monitorModeParam == nullptr)
        return;
    const int current = currentChoice (*monitorModeParam);
    // A click on the active mode returns to 0, so each button works as its own off switch: with 2
    // active, clicking 2 writes 0. Value 0 is exempt, and clicking it simply writes 0. The buttons
    // are not toggled here; showMonitorMode does that when the parameter reports back.
    writeGesture (monitorModeParam, static_cast<float> (value > 0 && value == current ? 0 : value));
}

void LimiterPanel::showMonitorMode (float value)
{
    const int m = juce::roundToInt (value);
    // Driven by the parameter, so host automation lights the same button as a click. A value that
    // no button has turns them all off.
    for (size_t i = 0; i < monitorButtons.size(); ++i)
        monitorButtons[i].setToggleState (m == monitorModeValues[i], juce::dontSendNotification);
}

void LimiterPanel::toggleDim()
{
    if (monDimParam != nullptr)
        writeGesture (monDimParam, monDimParam->getValue() > 0.5f ? 0.0f : 1.0f);
}

void LimiterPanel::showDim (float value)
{
    setPlateText (dimButton, value > 0.5f ? "DIM -18" : "DIM OFF");
    // The property alone does not redraw the button, hence the repaint that follows.
    dimButton.getProperties().set ("monitorGold", value > 0.5f);
    dimButton.repaint();
}

void LimiterPanel::stepPolarity()
{
    // Steps through four states and wraps: from 3 (LR) the next is (3 + 1) % 4 = 0 (OFF).
    if (monPolParam != nullptr)
        writeGesture (monPolParam, static_cast<float> ((currentChoice (*monPolParam) + 1) % 4));
}

void LimiterPanel::showPolarity (float value)
{
    // Clamped before use, so the caption and the highlight are chosen from the same value.
    const int k = juce::jlimit (0, 3, juce::roundToInt (value));
    setPlateText (polarityButton, polarityText (k));
    polarityButton.getProperties().set ("monitorGold", k != 0);
    polarityButton.repaint();
}

void LimiterPanel::refreshMonitorLook()
{
    auto* p = getProcessor();
    // Caches both flags as well as applying them; timerCallback compares the stored settings with
    // these copies to notice changes made elsewhere.
    lastMonPrintExport = p != nullptr && p->getStoredUiSettings().monPrintExport.load();
    lastMonSectionOff = p != nullptr && p->getStoredUiSettings().monSectionOff.load();
    for (auto& b : monitorButtons)
    {
        b.getProperties().set ("printArm", lastMonPrintExport);
        b.getProperties().set ("monitorDead", lastMonSectionOff);
        // Bypassed buttons stop taking clicks but stay enabled, so their grey look comes from the
        // monitorDead property.
        b.setInterceptsMouseClicks (! lastMonSectionOff, ! lastMonSectionOff);
        b.repaint();
    }
    for (auto* b : { &dimButton, &polarityButton })
    {
        b->getProperties().set ("monitorDead", lastMonSectionOff);
        b->setInterceptsMouseClicks (! lastMonSectionOff, ! lastMonSectionOff);
        b->repaint();
    }
}

//==================================================================================================
// Timer
void LimiterPanel::timerCallback()
{
    // Tested ahead of the frame check, so a changed setting reaches the row even on ticks that
    // draw no frame.
    if (auto* p = getProcessor())
        if (p->getStoredUiSettings().monPrintExport.load() != lastMonPrintExport || p->getStoredUiSettings().monSectionOff.load() != lastMonSectionOff)
            refreshMonitorLook();

    if (! vblank.isFrameDue())
        return;

    updateHistoryModeButtons();

    // Counts about 21 due frames (21 / 60 = 0.35). The repaint area goes past the knob and its
    // label because the flash reaches beyond their bounds.
    if (inputGainFlashSeconds < 0.35f)
    {
        inputGainFlashSeconds += 1.0f / 60.0f;
        repaint (inTrimKnob.getBounds().expanded (16).getUnion (inTrimLabel.getBounds().expanded (8)));
    }

    const double now = juce::Time::getMillisecondCounterHiRes();
    // A running average that moves 5 percent towards each new spacing: at 33 ms, one gap of 53 ms
    // gives 34 ms. getHistorySpanSeconds multiplies by it, so smoothing keeps the time scale from
    // jittering. A lastPushMs of 0 means there is no earlier push to measure from.
    if (lastPushMs > 0.0 && now - lastPushMs < 500.0) // long stalls (a closed window) are no rate
        pushIntervalMs += (now - lastPushMs - pushIntervalMs) * 0.05;
    lastPushMs = now;
    // One entry per due frame, right after the time is taken, so the measured interval is the real
    // spacing of the ring's entries.
    pushGainReduction (grBarLive);

    const bool ditherOn = ditherValue.get() > 0.5f;
    // One box stands for the four controls, which change together. The casts give the list a
    // single element type.
    if (bitDepthBox.isEnabled() != ditherOn)
        for (juce::Component* c : { (juce::Component*) &bitDepthBox, (juce::Component*) &bitDepthButton, (juce::Component*) &ditherTypeBox,
                                    (juce::Component*) &ditherTypeButton })
            c->setEnabled (ditherOn);

    const bool bypassed = bypassValue.get() > 0.5f;
    const bool powered = powerValue.get() > 0.5f;
    const float targetAlpha = powered && ! bypassed ? 1.0f : 0.47f;
    for (auto* child : getChildren())
    {
        // Keeps its full strength while the rest is faded, so the way back from bypass stays easy
        // to see.
        if (child == &bypassButton)
            continue;
        const bool monitor = child == &dimButton || child == &polarityButton
                             || std::any_of (monitorButtons.begin(), monitorButtons.end(), [child] (auto& b) { return &b == child; });
        // Monitoring does not depend on the limiter being on, so its buttons are not faded with
        // the others.
        const float a = monitor ? 1.0f : targetAlpha;
        // The exact comparison is enough because the alpha was set from these same constants; it
        // leaves unchanged children untouched.
        if (child->getAlpha() != a)
            child->setAlpha (a);
    }

    const auto area = takeFrameRepaintArea (targetAlpha);
    if (area == getLocalBounds())
        repaint();
    else
    {
        if (! area.isEmpty())
            repaint (area);
        // The panel asks for the meter's repaint only while no worker renders the gauge. The
        // whole-panel branch needs no such step, as it includes the meter.
        if (grMeterRect.getWidth() > 0 && ! gauge.isWorkerRendering())
            repaint (grMeterRect.expanded (3.0f).getSmallestIntegerContainer());
    }
}

// Decides between the whole panel and the history display by hashing the values that change the
// panel's general look. It updates the signature, the countdown and the history walk, so it must
// be called once per frame and its result used.
juce::Rectangle<int> LimiterPanel::takeFrameRepaintArea (float childAlpha)
{
    juce::uint64 h = 0x14650fb0739d0383ull;
    // Each step multiplies and then mixes in the bits, so the order of the calls below is part of
    // the signature.
    auto mix = [&h] (float v) { h = (h * 1000003ull) ^ static_cast<juce::uint64> (bitsOf (v)); };
    mix (bypassValue.get());
    mix (powerValue.get());
    mix (modeValue.get());
    mix (ditherValue.get());
    mix (static_cast<float> (historyMode));
    mix (historyFloorDb);
    mix (static_cast<float> (timeZoomStep));
    mix (historyTimeZoom);
    mix (childAlpha);
    if (h == repaintSignature && repaintSignatureValid)
    {
        // While the signature holds, the history area is enough. The countdown starts at 90, so
        // the 90th unchanged call reaches 0 and falls through to a full repaint, which renews
        // whatever the signature does not cover.
        if (--fullRepaintCountdown > 0)
            return historyRect.getWidth() > 0 ? takeHistoryRepaintArea() : juce::Rectangle<int>();
    }
    else
    {
        repaintSignature = h;
        repaintSignatureValid = true;
    }
    fullRepaintCountdown = 90;
    if (historyRect.getWidth() > 0)
    {
        // Walked all the same, so the loudness curve's end moves once for this frame.
        takeHistoryRepaintArea();
        // Announces the full area, replacing the smaller one that the walk above may have
        // announced.
        historyRaster.expectRepaint (getLocalBounds().toFloat());
    }
    return getLocalBounds();
}

juce::Rectangle<int> LimiterPanel::takeHistoryRepaintArea()
{
    // A walk that found nothing to repaint, no frame of the display begun since, and nothing it
    // read moved: walked again it would find the same nothing (the display held still: no
    // reduction, the loudness not measuring). The curve's end then stays too: a walk after a
    // walk without a frame between leaves it where it is.
    if (lastWalkQuiet && historyScrollTaken && historyRaster.framesBegun == framesBegunAtWalk
        && historyWalkInputs() == damageWalkInputs)
    {
        // Counts the walks saved; the empty area means that the display needs nothing this frame.
        ++walksSkipped;
        return {};
    }
    // The display's content walked as a frame walks it to key it, drawing nothing.
    if (damageWalkContext == nullptr)
        damageWalkContext = std::make_unique<juce::Graphics> (damageWalkImage);
    // Between start and end, the drawing code runs against a scratch context and reports its
    // content to the raster. Using the real paint routine keeps the damage in step with what a
    // frame would draw.
    historyRaster.startDamageWalk();
    paintHistoryContent (*damageWalkContext, historyRect, &historyRaster);
    historyScrollTaken = true;
    // Taken after the walk, so anything the walk itself moved does not look like a new change next
    // time.
    damageWalkInputs = historyWalkInputs();
    auto damage = historyRaster.endDamageWalk (historyRect, historyPlateKey());
    framesBegunAtWalk = historyRaster.framesBegun;
    lastWalkQuiet = damage.isEmpty();
    if (damage.isEmpty())
        return {};
    juce::Rectangle<int> area;
    // If the damage is the whole display, the controls need no separate test. The margin of 2
    // covers what is drawn just outside the rectangle.
    if (damage == historyRect)
        area = historyRect.expanded (2.0f).getSmallestIntegerContainer();
    else
    {
        // A control over the display is drawn over the repainted pixels where the area reaches
        // it; one whose halo the area reaches is repainted whole (the halo goes past its bounds).
        for (auto* child : getChildren())
            if (child->isVisible() && child->getBounds().toFloat().intersects (historyRect)
                && damage.intersects (child->getBounds().toFloat().expanded (static_cast<float> (haloReach))))
                damage = damage.getUnion (child->getBounds().toFloat());
        // Rounded outwards and widened by a pixel so that soft edges are included, then cut to the
        // display and its margin, which keeps a control that reaches outside from enlarging the
        // repaint.
        area = damage.getSmallestIntegerContainer().expanded (1).getIntersection (historyRect.expanded (2.0f).getSmallestIntegerContainer());
    }
    // The raster is told the same area that is returned, so the caller has to repaint exactly this
    // one.
    historyRaster.expectRepaint (area.toFloat());
    return area;
}
} // namespace sorbel
