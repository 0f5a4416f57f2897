/*
 * Shows loudness, peak, gain reduction and latency figures, and turns clicks into callbacks.
 * Values arrive in public fields; each due display frame runs paceFrame(), which ages the pending
 * correction, decides whether APPLY TARGET is enabled and repaints when a key of the shown figures
 * has changed. Buttons and menu items write the setting first and call onSettingsChanged after it,
 * so a listener reads the new value. resized() computes the four areas that painting, tip lookup
 * and double clicks share, and places the buttons over them, so its numbers and those in the paint
 * code have to change together.
 */
#include "ui/views/MatchPanel.h"

#include "ui/style/DrawingHelpers.h"
#include "ui/style/Fonts.h"
#include "ui/style/MasteringLookAndFeel.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <cmath>


namespace sorbel
{
namespace
{
// The alpha here runs from 0 to 255, unlike the float overload used elsewhere in this file: 230 is
// about 0.9.
juce::Colour palette (int column, juce::uint8 alpha) { return themePaletteColour (column).withAlpha (alpha); }

juce::String oneDecimal (float value) { return juce::String (value, 1); }

// Used without mapThemeColour(), so an over has the same red in every theme.
const juce::Colour overRed { 0xffff2d32 };

// The loudness figures in the change key are one-decimal prints of the reading and of its distance
// to the target. Which print a value gets is known from its tenths alone unless it lies next to a
// rounding midpoint or rounds to zero (where the sign is printed): the panel keeps its last key text
// with those tenths, and any mismatch or doubtful value builds the text again.
// The tenths a value prints as, when they are certain: false near a midpoint or far out, and at zero
// where the value may be negative (a negative zero prints its sign).
bool printedTenths (float value, long long& tenths) noexcept
{
    const double scaled = static_cast<double> (value) * 10.0;
    // Written as a negated comparison so that NaN is refused as well. The limit also keeps the
    // cast to long long below in range.
    if (! (std::abs (scaled) < 1.0e7))
        return false;
    const double nearest = std::round (scaled);
    // A value of -14.26 scales to -142.6 and gives -143. At -14.25 the distance to the nearest
    // integer is 0.5, a midpoint, so the result is refused; -0.03 is refused because it rounds to
    // zero from below, while 0.03 gives 0.
    if (std::abs (std::abs (scaled - nearest) - 0.5) < 1.0e-3 || (nearest == 0.0 && ! (value > 0.0f)))
        return false;
    tenths = static_cast<long long> (nearest);
    return true;
}
} // namespace

// The position in this table is the stored targetIndex, and the menu id is that position plus one,
// so reordering entries changes what a stored setting means. The 0.0f of the first entry takes no
// part in a calculation: each use of lufs is guarded by a test for index 0.
const MatchPanel::Target MatchPanel::targets[numTargets] = {
    { "OFF", "no target", 0.0f },
    { "-9 LUFS", "loud streaming / club", -9.0f },
    { "-14 LUFS", "Spotify / YouTube / Tidal", -14.0f },
    { "-16 LUFS", "Apple Music", -16.0f },
    { "-23 LUFS", "EBU R128 broadcast", -23.0f },
};

MatchPanel::MatchPanel (juce::AudioProcessorValueTreeState&)
{
    // paint() starts with an opaque fill of the whole panel: nothing under it is ever seen.
    setOpaque (true);
    ldnsButton.setButtonText ("LDNS");
    ldnsButton.getProperties().set ("tightText", true);
    ldnsButton.setClickingTogglesState (true);
    // Matches the initial value of loudnessDisplayOn, without running a click.
    ldnsButton.setToggleState (true, juce::dontSendNotification);
    ldnsButton.setTooltip ("Loudness display on/off (measurement keeps running)");
    // The button has already flipped its state when onClick runs, so getToggleState() is the new
    // value. The panel is updated before the listener hears of it; a direct call of
    // setLoudnessDisplayOn() does not notify the listener.
    ldnsButton.onClick = [this]
    {
        setLoudnessDisplayOn (ldnsButton.getToggleState());
        if (onLoudnessDisplayChanged)
            onLoudnessDisplayChanged (loudnessDisplayOn);
    };

    targetButton.setButtonText (targets[targetIndex].name);
    targetButton.setTooltip ("Loudness target - the I read-out colors against it");
    targetButton.getProperties().set ("dogEar", true);
    targetButton.onClick = [this] { showTargetMenu(); };

    for (auto* b : { &truePeakModeButton, &grModeButton })
    {
        b->setButtonText ("MAX");
        b->getProperties().set ("cycleButton", true);
        b->getProperties().set ("dogEar", false);
    }
    truePeakModeButton.onClick = [this]
    {
        // Flips between 0 and 1, which relies on applySettings() clamping the mode to those two
        // values.
        truePeakMode = 1 - truePeakMode;
        setTextIfChanged (truePeakModeButton, truePeakMode == 0 ? "MAX" : "HOLD");
        if (onSettingsChanged)
            onSettingsChanged();
        repaint();
    };
    grModeButton.onClick = [this]
    {
        gainReductionMode = 1 - gainReductionMode;
        setTextIfChanged (grModeButton, gainReductionMode == 0 ? "MAX" : "LIVE");
        if (onSettingsChanged)
            onSettingsChanged();
        repaint();
    };

    applyButton.setButtonText ("APPLY TARGET");
    applyButton.getProperties().set ("forceLit", true);
    applyButton.setTooltip ("Apply target: write the measured delta to the chosen LUFS target into the limiter IN TRIM "
                            "(one shot - the measurement restarts)");
    applyButton.onClick = [this] { clickApplyTarget(); };

    for (auto* b : { &ldnsButton, &targetButton, &truePeakModeButton, &grModeButton, &applyButton })
        addAndMakeVisible (b);

    vblank.attach (*this, [this] { timerCallback(); });
}

// vblank is declared after the buttons and the cached texts, so it is destroyed before them.
// Declared earlier, it would outlive members that its callback uses.
MatchPanel::~MatchPanel() = default;

void MatchPanel::setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

//==================================================================================================
void MatchPanel::registerTips()
{
    setTipKey (ldnsButton, "LUFS.LDNS");
    setTipKey (targetButton, "LUFS.TARGET");
    setTipKey (truePeakModeButton, "LUFS.HOLDMODE");
    // Both mode buttons share one tip key.
    setTipKey (grModeButton, "LUFS.HOLDMODE");
    setTipKey (applyButton, "LUFS.APPLY");
}

juce::String MatchPanel::getTipKeyAt (juce::Point<float> p) const
{
    // Left and top edges count as inside, right and bottom edges do not, so a point on a shared
    // edge belongs to one tile. In a panel 100 wide the true peak tile spans 8 to 50 and the gain
    // reduction tile 50 to 92: x = 50 is in the second. An empty area, as before the first layout,
    // contains no point.
    auto inside = [p] (juce::Rectangle<float> r)
    { return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom(); };
    if (inside (truePeakArea)) return "LUFS.TRUEPEAK";
    if (inside (totalGrArea)) return "LUFS.TOTALGR";
    if (inside (latencyArea)) return "LUFS.LATENCY";
    if (inside (loudnessArea)) return "LUFS.LOUDNESS";
    return {};
}

// Takes over settings from outside without calling onSettingsChanged, so loading them does not
// trigger a store. The button labels have to be refreshed here because no click handler runs.
void MatchPanel::applySettings (int newTruePeakMode, int newGainReductionMode, int newTargetIndex, int newMeasurementMode)
{
    truePeakMode = juce::jlimit (0, 1, newTruePeakMode);
    gainReductionMode = juce::jlimit (0, 1, newGainReductionMode);
    // This value indexes targets directly; without the clamp a stored number out of range would
    // read past the table.
    targetIndex = juce::jlimit (0, numTargets - 1, newTargetIndex);
    measurementMode = juce::jlimit (0, 2, newMeasurementMode);
    setTextIfChanged (truePeakModeButton, truePeakMode == 0 ? "MAX" : "HOLD");
    setTextIfChanged (grModeButton, gainReductionMode == 0 ? "MAX" : "LIVE");
    setTextIfChanged (targetButton, targets[targetIndex].name);
    repaint();
}

void MatchPanel::setLoudnessDisplayOn (bool on)
{
    loudnessDisplayOn = on;
    // Sent without notification, since the button's onClick itself calls this method.
    ldnsButton.setToggleState (on, juce::dontSendNotification);
    // This also closes the way to the menu with its reset and measurement modes; a double click on
    // the loudness area still resets.
    targetButton.setEnabled (on);
    applyButton.getProperties().set ("forceLit", on);
    // Switching off disables the button at once. Switching on leaves it as it is, because the next
    // paceFrame() decides from offTarget.
    if (! on)
        applyButton.setEnabled (false);
    applyButton.repaint();
    repaint();
}

//==================================================================================================
void MatchPanel::clickApplyTarget()
{
    // Nothing happens with the target OFF, without a usable reading or without a callback; the
    // measurement is not restarted either.
    if (targetIndex <= 0 || integratedLufs <= -90.0f || ! onApplyTarget)
        return;
    // What is already applied but not yet measured is subtracted. With a target of -14, a reading
    // of -18 and nothing pending, delta is +4; if the trim can move by 3, pending becomes 3 and a
    // second click on the same reading asks for the remaining 1.
    const float delta = targets[targetIndex].lufs - integratedLufs - pendingAppliedDb;
    // The trim stops at its range: only the change it made is pending, and the measurement
    // restarts so that the next reading already holds the new gain and a second click cannot
    // add the same correction again.
    pendingAppliedDb += onApplyTarget (delta);
    if (onResetMeasurement)
        onResetMeasurement();
}

void MatchPanel::showTargetMenu()
{
    juce::PopupMenu menu;
    // Ids 1 to numTargets are the targets, 9 is the reset, and 10 to 12 are measurementMode plus
    // 10. chooseMenuItem() decodes the same numbers, so the table must stay shorter than nine
    // entries.
    for (int i = 0; i < numTargets; ++i)
        menu.addItem (i + 1, juce::String (targets[i].name) + "  -  " + targets[i].description, true, i == targetIndex);
    menu.addSeparator();
    menu.addItem (9, "RESET MEASUREMENT");
    addMenuDoubleRule (menu, 9001);
    menu.addItem (12, "RESET ON PLAY  -  starts each take from zero", true, measurementMode == 2);
    menu.addItem (10, "PAUSE ON STOP  -  resumes where it left off", true, measurementMode == 0);
    menu.addItem (11, "FREE RUN  -  keeps measuring", true, measurementMode == 1);
    addMenuBottomPad (menu);

    // The menu returns immediately and answers later, when the panel may be gone; the safe pointer
    // is null by then and the choice is dropped.
    juce::Component::SafePointer<MatchPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&targetButton), [safe] (int id)
    {
        if (safe != nullptr)
            safe->chooseMenuItem (id);
    });
}

void MatchPanel::chooseMenuItem (int id)
{
    // A dismissed menu reports id 0, which matches no branch and leads just to the repaint at the
    // end.
    if (id >= 1 && id <= numTargets)
    {
        targetIndex = id - 1;
        setTextIfChanged (targetButton, targets[targetIndex].name);
        if (onSettingsChanged)
            onSettingsChanged();
    }
    else if (id == 9)
    {
        // A reset is an action and not a setting, so onSettingsChanged is not called.
        if (onResetMeasurement)
            onResetMeasurement();
    }
    else if (id >= 10 && id <= 12)
    {
        measurementMode = id - 10;
        if (onSettingsChanged)
            onSettingsChanged();
    }
    repaint();
}

void MatchPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;
    auto inside = [p] (juce::Rectangle<float> r)
    { return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom(); };
    if (inside (truePeakArea))
    {
        // Back to the field's starting value, which prints as no value. The maximum is cleared in
        // either mode, though the tile shows it in mode 0 alone.
        truePeakMaxDb = -100.0f;
        repaint();
    }
    else if (inside (totalGrArea))
    {
        totalGrMaxDb = 0.0f;
        repaint();
    }
    else if (inside (loudnessArea) && onResetMeasurement)
    {
        onResetMeasurement();
    }
}

//==================================================================================================
juce::String MatchPanel::noValueText() { return juce::String::fromUTF8 ("\xe2\x80\x93\xe2\x88\x9e"); }

juce::String MatchPanel::integratedText() const
{
    return integratedLufs < -90.0f ? noValueText() : oneDecimal (integratedLufs);
}

juce::String MatchPanel::targetDeltaText() const
{
    if (targetIndex == 0 || integratedLufs < -90.0f)
        return {};
    // Positive means louder than the target. A reading of -12.5 against -14 gives an up arrow and
    // 1.5; the arrow carries the sign, so the number is printed as a magnitude. Exactly on target
    // counts as up.
    const float diff = integratedLufs - targets[targetIndex].lufs;
    return juce::String::fromUTF8 (diff >= 0.0f ? "\xe2\x86\x91" : "\xe2\x86\x93") + oneDecimal (std::abs (diff));
}

juce::Colour MatchPanel::targetDeltaColour() const
{
    const auto text = themePaletteColour (textColumn);
    if (targetIndex == 0 || integratedLufs < -90.0f)
        return text.withAlpha (0.9f);
    const float diff = integratedLufs - targets[targetIndex].lufs;
    // The tests run from the loudest band down, so their order matters. Against -14, a reading of
    // -11.5 (diff 2.5) takes the first colour, -13 the second, -14.3 the last one as on target,
    // and -16 the plain text colour.
    if (diff > 2.0f)
        return mapThemeColour (juce::Colour (0xffcc3344));
    if (diff > 0.5f)
        return mapThemeColour (juce::Colour (0xffd89840));
    if (diff < -0.5f)
        return text.withAlpha (0.95f);
    return mapThemeColour (juce::Colour (0xff3dd68c));
}

juce::String MatchPanel::truePeakText() const
{
    const float v = shownTruePeak();
    if (v < -99.0f)
        return noValueText();
    // The sign follows the unrounded value, as the over colour does: 0.04 prints as "+0.0".
    return (v > 0.0f ? "+" : "") + oneDecimal (v);
}

juce::String MatchPanel::totalGrText() const
{
    const float v = shownTotalGr();
    // Values that would round to zero are replaced by zero, so that -0.03 does not print as
    // "-0.0".
    return oneDecimal (std::abs (v) < 0.05f ? 0.0f : v);
}

juce::String MatchPanel::latencyMsText() const
{
    // The rate is unknown before the first prepare: no figure rather than a division by zero.
    if (! (sampleRate > 0.0))
        return juce::String::fromUTF8 ("\xe2\x80\x93 ms");
    // The 1000.0 makes this a floating-point calculation: 64 samples at 48000 Hz give 1.333,
    // printed as "1.3 ms".
    return juce::String (latencySamples * 1000.0 / sampleRate, 1) + " ms";
}

juce::String MatchPanel::latencyDetailText() const
{
    auto text = juce::String (latencySamples) + " smp";
    if (! (sampleRate > 0.0))
        return text;
    const double khz = sampleRate / 1000.0;
    const double whole = std::round (khz);
    // A rate within 0.05 of a whole kHz loses its decimal: 48000 gives "48k", while 44100 is 0.1
    // away from 44 and gives "44.1k".
    text << " - " << (std::abs (khz - whole) < 0.05 ? juce::String (static_cast<int> (whole)) : juce::String (khz, 1)) << "k";
    return text;
}

//==================================================================================================
void MatchPanel::timerCallback()
{
    // Frames that are not due are skipped here, so the fixed steps in paceFrame() count paced
    // frames and not display refreshes.
    if (! vblank.isFrameDue())
        return;
    paceFrame();
}

void MatchPanel::paceFrame()
{
    // The phase is in radians for the sines in the paint code; 0.2 per frame makes one blink about
    // 31 frames long.
    overPhase += 0.2f;

    // No reading means the measurement has started over, and what it measures next already
    // contains the applied gain.
    if (integratedLufs < -90.0f)
        pendingAppliedDb = 0.0f;
    // The pending part also fades on its own, halving in about 346 frames, as a running
    // measurement gradually takes in the gain.
    pendingAppliedDb *= 0.998f;

    if (targetIndex > 0 && integratedLufs > -90.0f)
    {
        // Two thresholds keep the button from flickering: it turns on above 0.05 dB and off below
        // 0.03 dB, and a distance of 0.04 leaves it as it was.
        const float d = std::abs (targets[targetIndex].lufs - integratedLufs - pendingAppliedDb);
        if (d > 0.05f)
            offTarget = true;
        else if (d < 0.03f)
            offTarget = false;
    }
    else
    {
        offTarget = false;
    }

    const bool applyEnabled = offTarget && loudnessDisplayOn;
    if (applyButton.isEnabled() != applyEnabled)
        applyButton.setEnabled (applyEnabled);

    // Figures enter the key rounded to the tenth they are printed with, so smaller movements cause
    // no repaint. Peak and gain reduction enter as shown in their current mode, so a change in the
    // hidden figure does not count.
    ReadoutKey key;
    key.displayOn = loudnessDisplayOn;
    key.offTarget = offTarget;
    key.rangeTenths = juce::roundToInt (10.0f * loudnessRangeLu);
    key.grTenths = juce::roundToInt (10.0f * shownTotalGr());
    key.latency = latencySamples;
    key.truePeakTenths = juce::roundToInt (10.0f * shownTruePeak());
    LoudnessText now;
    now.target = targetIndex;
    now.noValue = integratedLufs < -90.0f;
    // Without a reading the text is fixed, so it is certain without any tenths.
    now.valid = now.noValue || printedTenths (integratedLufs, now.readingTenths);
    if (now.valid && ! now.noValue && targetIndex != 0)
    {
        const float diff = integratedLufs - targets[targetIndex].lufs;
        // The arrow needs its own field: against -14, readings of -13.98 and -14.02 both have -140
        // and 0 as tenths and differ just in direction.
        now.rising = diff >= 0.0f;
        // The distance rounds separately from the reading and needs its own check. Reading -12.34
        // against -14 gives -123 and, from 1.66, 17.
        now.valid = printedTenths (std::abs (diff), now.deltaTenths);
    }
    // Entries that are not valid compare unequal even to themselves, so a doubtful value builds
    // its text every frame. That costs a string but no repaint, since the key below compares the
    // finished text.
    if (! (now == loudnessText))
    {
        now.text = integratedText() + "|" + targetDeltaText();
        loudnessText = std::move (now);
    }
    key.text = loudnessText.text;
    // The flag forces a repaint on the first frame, when there is no earlier key to compare with.
    if (! readoutKeyValid || ! (key == readoutKey))
    {
        readoutKey = key;
        readoutKeyValid = true;
        repaint();
    }
    else if (shownTruePeak() > 0.0f)
    {
        // An over blinks: its tile changes with the phase even when no figure does.
        repaint (truePeakArea.getSmallestIntegerContainer());
    }
}

//==================================================================================================
void MatchPanel::resized()
{
    const float W = static_cast<float> (getWidth()), H = static_cast<float> (getHeight());
    const float cw = juce::jmax (W - 16.0f, 0.0f), ch = juce::jmax (H - 16.0f, 0.0f);

    // Heights are handed out from the bottom up, and the loudness block gets the rest. At a height
    // of 200, latency starts at 158, the tiles at 113, and loudness runs from 8 to 110. Each size
    // is capped by what remains, so a small panel shrinks the loudness block first and no height
    // goes negative.
    const float lh = juce::jmin (ch, 34.0f);
    latencyArea = { 8.0f, 8.0f + ch - lh, cw, lh };

    const float r = ch - lh;
    const float gap = juce::jmin (r, 3.0f);
    const float th = juce::jmin (r - gap, 42.0f);
    const float tileTop = 8.0f + (ch - lh - gap) - th;
    // Truncated so that the border between the tiles stays on a whole unit; the right tile takes
    // the remainder, 42 and 43 for a width of 85.
    const float half = std::trunc (cw / 2.0f);
    truePeakArea = { 8.0f, tileTop, half, th };
    totalGrArea = { 8.0f + half, tileTop, cw - half, th };

    const float above = tileTop - 8.0f;
    loudnessArea = { 8.0f, 8.0f, cw, juce::jmax (0.0f, above - juce::jmin (above, 3.0f)) };

    const int d = juce::jmin (maxTextWidth ({ "MAX" }), static_cast<int> (truePeakArea.getWidth() - 6.0f));
    auto placeMode = [d] (juce::Button& b, juce::Rectangle<float> tile)
    { b.setBounds (static_cast<int> (tile.getCentreX() - d / 2.0f), static_cast<int> (tile.getBottom() - 14.0f), d, 13); };
    placeMode (truePeakModeButton, truePeakArea);
    placeMode (grModeButton, totalGrArea);

    // The width comes from one fixed label, so choosing another target needs no new layout.
    const int e = maxTextWidth ({ "-14 LUFS" });
    targetButton.setBounds (static_cast<int> (loudnessArea.getRight() - e), static_cast<int> (loudnessArea.getY() - 1.0f), e, 13);
    const int f = maxTextWidth ({ "LDNS" });
    // LDNS gives way when space is short: the target button keeps its width and a gap of 4.
    ldnsButton.setBounds (static_cast<int> (loudnessArea.getX()), static_cast<int> (loudnessArea.getY() - 1.0f),
                          juce::jmin (static_cast<int> (loudnessArea.getWidth()) - e - 4, f), 14);
    // Spans from the left edge of LDNS to the right edge of the target button, so both must be
    // placed before it.
    applyButton.setBounds (ldnsButton.getX(), static_cast<int> (loudnessArea.getBottom() - 15.0f),
                           targetButton.getRight() - ldnsButton.getX(), 13);
}

void MatchPanel::paintReadoutTile (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption,
                                   const juce::String& value, juce::Colour valueColour, bool truePeakTile)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float iw = juce::jmax (w - 4.0f, 0.0f);
    const float t = juce::jmin (h, 2.0f);
    const float ch = juce::jmin (h - t, 9.0f);
    float rest = h - t - ch;
    // Keeps 12 units at the bottom free for the mode button that resized() puts over the tile. In
    // a tile 42 high, 2 of padding, 9 of caption, these 12 and a gap of 1 leave 18 for the value,
    // whose font is capped at 12.
    rest -= juce::jmin (rest, 12.0f);
    const float gap = juce::jmin (rest, 1.0f);
    const float v = rest - gap;

    auto captionColour = palette (textColumn, 230);
    // The sine alone would swing from 0.3 to 1.0; the lower limit keeps the caption at least half
    // visible.
    if (truePeakTile && shownTruePeak() > 0.0f)
        captionColour = overRed.withAlpha (juce::jlimit (0.5f, 1.0f, 0.65f + 0.35f * std::sin (overPhase)));
    g.setColour (captionColour);
    g.setFont (makeUiFont (7.5f));
    g.drawFittedText (caption, juce::roundToInt (x + 2.0f), juce::roundToInt (y + t), juce::roundToInt (iw), juce::roundToInt (ch),
                      juce::Justification::centred, 1, 0.6f);

    // Centred on the glyphs' own bounds, so that a sign or an arrow does not push the digits.
    const auto font = makeMonoFont (juce::jmin (0.95f * v, 12.0f), true);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, value, 0.0f, 0.0f);
    const auto bounds = glyphs.getBoundingBox (0, -1, true);
    const float cx = x + 2.0f + iw / 2.0f, cy = y + t + ch + gap + v / 2.0f - 1.0f;
    glyphs.moveRangeOfGlyphs (0, -1, cx - bounds.getCentreX(), cy - bounds.getCentreY());
    g.setColour (valueColour);
    glyphs.draw (g);
}

void MatchPanel::paint (juce::Graphics& g)
{
    const float W = static_cast<float> (getWidth()), H = static_cast<float> (getHeight());
    g.fillAll (panelBackgroundColour());
    g.setColour (palette (outlineColumn, 178));
    g.fillRect (0.0f, 0.0f, W, 1.0f);
    g.fillRect (W - 1.0f, 0.0f, 1.0f, H);

    g.setColour (palette (outlineColumn, 166));
    if (loudnessArea.getWidth() > 0.0f)
    {
        // The separators lie in the middle of the gaps left by resized(): between 110 and 113 the
        // line is drawn at 111.
        g.fillRect (loudnessArea.getX(), std::trunc ((loudnessArea.getBottom() + truePeakArea.getY()) / 2.0f), loudnessArea.getWidth(), 1.0f);
        g.fillRect (loudnessArea.getX(), std::trunc ((truePeakArea.getBottom() + latencyArea.getY()) / 2.0f), loudnessArea.getWidth(), 1.0f);
    }

    // True peak.
    {
        const float v = shownTruePeak();
        juce::Colour colour;
        if (v > 0.0f)
            colour = overRed.withAlpha (juce::jlimit (0.0f, 1.0f, 0.55f + 0.45f * std::sin (overPhase)));
        else if (v > -1.0f)
            colour = mapThemeColour (juce::Colour (0xffd89840));
        else
            colour = palette (textColumn, 230);
        paintReadoutTile (g, truePeakArea, "TRUE PEAK", truePeakText(), colour, true);
    }

    // Total gain reduction.
    {
        const float v = shownTotalGr();
        juce::Colour colour;
        // Reduction is negative: down to -0.1 the figure is dimmed as idle, down to -12 it has the
        // normal colour, and from there on the warning colour.
        if (v > -0.1f)
            colour = palette (dimTextColumn, 204);
        else if (v > -12.0f)
            colour = mapThemeColour (juce::Colour (0xffeaedf0));
        else
            colour = mapThemeColour (juce::Colour (0xffcc3344));
        paintReadoutTile (g, totalGrArea, "TOTAL GR", totalGrText(), colour, false);
        g.setColour (palette (outlineColumn, 166));
        g.fillRect (truePeakArea.getRight(), truePeakArea.getY() + 2.0f, 1.0f, juce::jmax (0.0f, truePeakArea.getHeight() - 4.0f));
    }

    // Loudness block.
    {
        const float Lx = loudnessArea.getX(), Ly = loudnessArea.getY(), Lw = loudnessArea.getWidth(), Lh = loudnessArea.getHeight();
        // Sets aside 16 units at the bottom for APPLY TARGET and then 11 at the top for the two
        // buttons there. The reading (16) and the row under it (12) are centred in the rest: at a
        // height of 102, 75 remain and the padding is 23.5.
        const float r1 = Lh - juce::jmin (Lh, 16.0f);
        const float a = juce::jmin (r1, 11.0f);
        const float r2 = r1 - a;
        const float pad = juce::jmin (r2, juce::jmax ((r2 - 28.0f) / 2.0f, 0.0f));
        const float vy = Ly + a + pad, vh = juce::jmin (r2 - pad, 16.0f);
        const float thirdTop = vy + vh, thirdHeight = juce::jmin (juce::jmax (0.0f, Ly + Lh - thirdTop), 12.0f);
        // The caption is centred under the LDNS button, so its place depends on the layout of that
        // button.
        const float cx = static_cast<float> (ldnsButton.getBounds().getCentreX());

        g.setColour (loudnessDisplayOn ? palette (textColumn, 230) : palette (dimTextColumn, 89));
        g.setFont (makeUiFont (9.0f));
        g.drawText ("LUFS", juce::Rectangle<float> (cx - 22.0f, vy, 44.0f, vh), juce::Justification::centred, false);

        g.setColour (loudnessDisplayOn ? targetDeltaColour() : palette (dimTextColumn, 102));
        g.setFont (makeMonoFont (14.0f, true));
        g.drawText (integratedText(), juce::Rectangle<float> (cx + 22.0f, vy, juce::jmax (Lx + Lw - (cx + 22.0f), 0.0f), vh),
                    juce::Justification::centred, false);

        const auto delta = targetDeltaText();
        const juce::Rectangle<float> third (Lx, thirdTop, Lw, thirdHeight);
        g.setFont (makeMonoFont (9.0f));
        g.setColour (themePaletteColour (dimTextColumn).withAlpha (loudnessDisplayOn ? 0.9f : 0.35f));
        // The range is centred when alone and moves left when a difference exists. The test looks
        // at the text and not at the display switch, so switching the display off does not make it
        // jump.
        g.drawText ("LRA " + oneDecimal (loudnessRangeLu), third,
                    delta.isEmpty() ? juce::Justification::centred : juce::Justification::centredLeft, false);
        if (loudnessDisplayOn && delta.isNotEmpty())
        {
            // The cast selects the 0 to 255 overload; a plain int would be ambiguous between it
            // and the float one. The alpha replaces the one targetDeltaColour() chose.
            g.setColour (targetDeltaColour().withAlpha (static_cast<juce::uint8> (230)));
            g.drawText (delta, third, juce::Justification::centredRight, false);
        }
    }

    // Latency.
    {
        const float x = latencyArea.getX(), w = latencyArea.getWidth(), h = latencyArea.getHeight();
        float y = latencyArea.getY();
        float left = h;
        // Cuts strips from the top of the area, so the order of the calls is the layout and a call
        // whose result is dropped is a gap. A strip gets no more than what is left: of 34 units
        // the last one receives 5 of the 10 it asks for.
        auto take = [&] (float wanted)
        {
            const float got = juce::jmin (left, wanted);
            left -= got;
            const float top = y;
            y += got;
            return juce::Rectangle<float> (x, top, w, got);
        };
        take (2.0f);
        g.setColour (palette (textColumn, 230));
        g.setFont (makeUiFont (7.5f));
        g.drawText ("LATENCY", take (9.0f), juce::Justification::centred, false);
        take (1.0f);
        g.setColour (mapThemeColour (juce::Colour (0xff49b6f0)));
        g.setFont (makeMonoFont (12.0f, true));
        g.drawText (latencyMsText(), take (15.0f), juce::Justification::centred, false);
        take (2.0f);
        g.setColour (palette (dimTextColumn, 191));
        g.setFont (makeMonoFont (8.0f));
        g.drawText (latencyDetailText(), take (10.0f), juce::Justification::centred, false);
    }
}
} // namespace sorbel
