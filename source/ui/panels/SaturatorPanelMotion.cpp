// What moves on the saturator panel: the meter readings and their ballistics, the frame, the
// clip-model look, paint, the model display's clicks and the solo listen.

#include "ui/panels/SaturatorPanel.h"

#include "processor/ParameterIds.h"
#include "ui/style/Fonts.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <cmath>
#include <cstring>


namespace sorbel
{
namespace
{
// The cache key of the drawn values: h = (h x 1000003) XOR the bits of each value.
struct Signature
{
    // The order of the values counts: swapping two different ones gives another key, so a value
    // that moves from one slot to its neighbour is still noticed.
    juce::uint64 h = 0;

    Signature& operator<< (float v) noexcept
    {
        // The float goes in by its bit pattern, so any change in its last place gives a new key.
        // Callers round whatever may drift without showing.
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        h = (h * 1000003u) ^ bits;
        return *this;
    }

    Signature& operator<< (int v) noexcept
    {
        h = (h * 1000003u) ^ static_cast<std::uint32_t> (v);
        return *this;
    }

    // The top bit is cleared, so a key is never negative and cannot equal the -1 that the panel's
    // stored signatures start from. The first comparison therefore always asks for a repaint.
    juce::int64 value() const noexcept { return static_cast<juce::int64> (h & 0x7fffffffffffffffull); }
};

// The value counts from zero, one below the combo box ids: 9 and 10 here are the menu's ids 10 and
// 11.
bool isClipModeValue (float raw) noexcept
{
    const int mode = static_cast<int> (raw);
    return mode == 9 || mode == 10;
}

// Without the parameter the mode reads as 0, which is not a clip model.
float rawModeValue (const std::atomic<float>* raw)
{
    return raw != nullptr ? raw->load() : 0.0f;
}

// The needle's target: the clip fraction in the clip models, else the harmonics weighted by the
// input level (full weight from -6 dBFS RMS, a quarter at -42 dBFS and below).
float needleTarget (bool clipMode, float clip, bool signal, float levelFollower, float harmonics)
{
    if (clipMode)
        return clip;
    if (! signal)
        return 0.0f;
    // The inner floor keeps the logarithm away from zero. A level of 0.063 is about -24 dB, so w =
    // (-24 + 42) / 36 = 0.5 and the weight is 0.5 x 0.75 + 0.25 = 0.625; harmonics of 0.8 then put
    // the target at 0.5.
    const float w = juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (juce::jmax (levelFollower, 0.0001f)), -100.0f) + 42.0f) / 36.0f);
    return juce::jlimit (0.0f, 1.0f, (w * 0.75f + 0.25f) * harmonics);
}
} // namespace

//==================================================================================================
void SaturatorPanel::setMeterReadings (bool active, float harmonics, float level, float peakChangeDb, float clip)
{
    // Apart from the atomic mode value, this touches just the gauge state and its own reduction
    // hold. The message thread keeps a separate set in live and display, so the two threads need
    // no lock between them.
    auto& s = gauge;
    s.harmonics = active ? juce::jlimit (0.0f, 1.0f, harmonics) : 0.0f;
    s.level = active ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    s.peakChangeDb = active ? peakChangeDb : 0.0f;
    s.clip = active ? juce::jlimit (0.0f, 1.0f, clip) : 0.0f;
    // The hold is fed reductions alone: a peak that the saturator raises counts as 0 dB.
    s.heldReductionDb = gaugeReductionHold.update (juce::jmin (s.peakChangeDb, 0.0f));
    s.clipMode = isClipModeValue (rawModeValue (modeValue));
    // The level rises by half the distance per call and falls by a quarter.
    s.levelFollower += (s.level - s.levelFollower) * (s.level > s.levelFollower ? 0.5f : 0.25f);
    // The change follower is quick towards more reduction and slow on the way back: from 0 towards
    // -6 dB it goes to -3 and then -4.5, but from -6 towards 0 its first step reaches just -5.1.
    s.changeFollower += (s.peakChangeDb - s.changeFollower) * (s.changeFollower > s.peakChangeDb ? 0.5f : 0.15f);
    // The needle comes last because its target needs the clip mode and the level follower of this
    // same call.
    s.needle.step (needleTarget (s.clipMode, s.clip, s.levelFollower > 0.012f, s.levelFollower, s.harmonics));

    // The weighted sum stands for everything the strip draws. It is compared with the last
    // accepted sum rather than the last frame's, so a slow drift adds up until it passes the
    // threshold. The large starting value in GaugeState makes the first call mark the strip dirty.
    const float signature = s.heldReductionDb * 3.0f + s.changeFollower * 7.0f + s.needle.needle * 11.0f + s.needle.peak * 13.0f
                            + (s.clipMode ? 100.0f : 0.0f);
    if (std::abs (signature - s.signature) > 0.0001f)
    {
        s.signature = signature;
        s.dirty = true;
    }
}

// This stores the readings and feeds the hold but moves no follower: stepDisplay does that once
// per frame, so the animation's speed does not depend on how often the editor ticks.
void SaturatorPanel::setLiveReadings (bool active, float harmonics, float level, float peakChangeDb, float clip)
{
    live.harmonics = active ? juce::jlimit (0.0f, 1.0f, harmonics) : 0.0f;
    live.level = active ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    live.peakChangeDb = active ? peakChangeDb : 0.0f;
    live.clip = active ? juce::jlimit (0.0f, 1.0f, clip) : 0.0f;
    live.heldReductionDb = liveReductionHold.update (juce::jmin (live.peakChangeDb, 0.0f));
}

//==================================================================================================
void SaturatorPanel::beginSoloListen()
{
    if (! soloButton.getToggleState() || armed)
        return;
    // The flag is set before the callback runs, so a nested call from there returns at once.
    armed = true;
    if (onSoloListen)
        onSoloListen (true);
    // A disabled knob takes no drag, so the value shown during the listen cannot be written to the
    // parameter by hand.
    dryWetKnob.setEnabled (false);
    dryWetLabel.setEnabled (false);
    // Shown only: "sat_outgain" keeps its value.
    dryWetKnob.setValue (18.0, juce::dontSendNotification);
    dryWetKnob.repaint();
}

// This does not ask whether SOLO is still on, so a listen that was armed can be ended after the
// button has been switched off.
void SaturatorPanel::endSoloListen()
{
    if (! armed)
        return;
    armed = false;
    if (onSoloListen)
        onSoloListen (false);
    dryWetKnob.setEnabled (true);
    dryWetLabel.setEnabled (true);
    // The value comes from the parameter, not from a copy taken at the start, so a change made by
    // the host during the listen is shown. It is set without a notification, which is why the tint
    // is refreshed by hand below.
    if (auto* raw = state.getRawParameterValue (pid::satOutgain))
        dryWetKnob.setValue (raw->load(), juce::dontSendNotification);
    updateMixTint();
    dryWetKnob.repaint();
}

void SaturatorPanel::updateMixTint()
{
    const double p = juce::jlimit (0.0, 1.0, dryWetKnob.valueToProportionOfLength (dryWetKnob.getValue()));
    const auto dim = themeDimTextColour();
    // The lift takes a channel a small way towards white and cannot overflow a byte: 0 becomes 23,
    // 100 becomes 114 and 255 stays 255.
    const auto lift = [] (juce::uint8 ch) { return static_cast<juce::uint8> (255.0 - (255.0 - ch) / 1.1); };
    const juce::Colour start (lift (dim.getRed()), lift (dim.getGreen()), lift (dim.getBlue()), dim.getAlpha());
    dryWetKnob.setColour (juce::Slider::rotarySliderFillColourId,
                          start.interpolatedWith (mapThemeColour (juce::Colour (0xffba4f4f)), static_cast<float> (p)));
    dryWetKnob.repaint();
}

//==================================================================================================
void SaturatorPanel::stepDisplay()
{
    auto& d = display;
    d.levelFollower += (live.level - d.levelFollower) * (live.level > d.levelFollower ? 0.5f : 0.25f);
    // Here the scale runs from -36 dB at 0 to -6 dB at 1, narrower than the one needleTarget uses.
    const float g = juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (juce::jmax (d.levelFollower, 0.00001f)), -100.0f) + 36.0f) / 30.0f);
    // The threshold of 0.012 is about -38 dBFS, and it is tested on the follower, so short gaps in
    // the sound do not switch the display off.
    const bool signal = d.levelFollower > 0.012f;

    const float x = signal ? juce::jmax (g, live.harmonics) : 0.0f;
    d.activity += (x - d.activity) * (x > d.activity ? 0.18f : 0.22f);
    // An exponential fall would go on changing the float for a long time. The activity enters the
    // curve's key unrounded, so it is cut to exactly zero here to let the display come to rest.
    if (d.activity < 0.004f)
        d.activity = 0.0f;

    float k = 0.3f;
    if (signal)
    {
        // The texture moves faster with level and stands still at g = 0: a step adds 1.47 at g = 1
        // and about 0.4 at g = 0.5.
        d.textureClock += (g * 1.35f + 0.12f) * g;
        k = 0.2f;
    }
    // Harmonics of 0.02 and below count as absent and 0.12 and above as fully present.
    d.presence += (juce::jlimit (0.0f, 1.0f, (live.harmonics - 0.02f) / 0.1f) - d.presence) * k;
    d.changeFollower += (live.peakChangeDb - d.changeFollower) * (d.changeFollower > live.peakChangeDb ? 0.5f : 0.15f);

    // The needle uses the clip look that is on show. The timer updates that after this step, so a
    // model change reaches the needle on the next frame.
    d.needle.step (needleTarget (d.clipModeShown, live.clip, signal, d.levelFollower, live.harmonics));
    // The heat trails the needle slowly: it covers half of a rise in about 25 frames and half of a
    // fall in about 63, so a single peak hardly colours the display.
    d.heat += (d.needle.needle - d.heat) * (d.needle.needle > d.heat ? 0.028f : 0.011f);
}

void SaturatorPanel::applyClipLook (bool clip)
{
    display.clipModeShown = clip;
    driveLabel.setText (clip ? "CLIP" : "DRIVE", juce::dontSendNotification);
    setTipKey (driveKnob, clip ? "SAT.DRIVE_CLIP" : "SAT.DRIVE");
    sagKnob.setEnabled (! clip);
    sagLabel.setEnabled (! clip);
    if (clip)
    {
        // The drive becomes a ceiling: drive 1 is 0 dB, drive 10 is -12 dB.
        driveKnob.textFromValueFunction = [] (double v) {
            // Nine units of drive span 12 dB, so a unit is 4/3 dB: drive 4 gives -(4 - 1) x 4 / 3
            // = -4.0 dB.
            double db = std::round (-(juce::jlimit (1.0, 10.0, v) - 1.0) * 4.0 / 3.0 * 10.0) / 10.0;
            if (db == 0.0)
                db = 0.0; // never "-0.0"
            return juce::String (db, 1) + " dB";
        };
        // The inverse of the text above: "-4 dB" gives 1 + 4 x 0.75 = 4. A positive number is
        // limited to 0 dB, and a text without a number reads as 0, so both give drive 1.
        driveKnob.valueFromTextFunction = [] (const juce::String& t) {
            return juce::jlimit (1.0, 10.0, 1.0 - juce::jlimit (-12.0, 0.0, t.trim().getDoubleValue()) * 0.75);
        };
    }
    else
    {
        driveKnob.textFromValueFunction = nullptr;
        driveKnob.valueFromTextFunction = nullptr;
    }
    // The value itself has not changed, so the slider must be told to build its text again with
    // the new functions.
    driveKnob.updateText();
    driveKnob.repaint();
}

void SaturatorPanel::timerCallback()
{
    const auto releaseIfNoButton = [this] {
        if (armed && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            endSoloListen();
    };
    // This stands before the frame test so that a released mouse button ends the listen even on a
    // callback that draws nothing, and whichever component received the release.
    releaseIfNoButton();
    if (! vblank.isFrameDue())
        return;
    releaseIfNoButton();

    stepDisplay();

    // A knob left disabled while no listen runs is put right; one disabled only through a
    // disabled panel is left to the panel (enabling it again would repaint it every frame).
    if (! armed && ! dryWetKnob.isEnabled() && isEnabled())
    {
        dryWetKnob.setEnabled (true);
        dryWetLabel.setEnabled (true);
        dryWetKnob.repaint();
    }

    // The mode is read from the parameter, so a change by the host switches the look as a menu
    // choice does. The look is applied on a change only, since it sets texts and repaints the
    // knob.
    const bool clip = isClipModeValue (rawModeValue (modeValue));
    if (clip != display.clipModeShown)
        applyClipLook (clip);

    syncSlopeButtonText (bandSlopeParameter, bandSlopeButton, bandSlopeShown);
    syncSlopeButtonText (postSlopeParameter, postSlopeButton, postSlopeShown);
    repaintIfMoved();
}

bool SaturatorPanel::isGaugeThreaded() const
{
    // This decides who draws the strip: when the gauge's worker renders it, both repaintIfMoved
    // and paint leave it alone.
    return meterGauge.isWorkerRendering();
}

void SaturatorPanel::repaintIfMoved()
{
    // Each key holds what the painter draws, at the precision it draws it (alpha bytes, the heat
    // colour, tenths of a pixel), so that followers creeping toward rest repaint nothing.
    const int theme = currentThemeIndex();
    const auto& d = display;
    const auto alpha = [] (float v) { return juce::roundToInt (juce::jlimit (0.0f, 1.0f, v) * 255.0f); };
    const int heat = static_cast<int> (saturatorDisplay::heatColour (d.heat).getARGB());

    const int modelId = selectedIdOf (modelCombo, modelSelection);
    if (curveRect.getWidth() > 0.0f)
    {
        const auto s = currentCurveSettings (modelId);
        Signature key;
        // The texture clock counts only while there is activity to show it; at rest a fixed 0
        // takes its place.
        key << s.drive << s.mix << s.softness << s.evenOdd << modelId << selectedIdOf (oversamplingCombo, oversamplingSelection) << theme
            << heat << d.activity << alpha (d.activity * 0.1f + 0.04f + d.presence * 0.12f) << alpha (d.presence * 0.2f + 0.16f)
            << alpha ((d.presence * 0.55f + 0.28f) * d.activity) << (d.activity > 0.0025f ? d.textureClock : 0.0f);
        if (key.value() != curveSignature)
        {
            curveSignature = key.value();
            repaint (curveRect.toNearestInt());
        }
    }
    if (modelRect.getWidth() > 0.0f)
    {
        // The level as the display draws it: the alpha bytes it gives the glow, and (where the
        // tube's filament takes its width from it) the glow itself to 1/1024.
        const float level = juce::jlimit (0.0f, 1.0f, juce::jmax (d.levelFollower * 0.9f, d.activity));
        // The model is the combo box id less one, so a box without a selection gives -1.
        const int model = modelId - 1;
        raster::Key glowBytes;
        saturatorDisplay::addGlowBytes (glowBytes, level);
        Signature key;
        // The 64-bit glow key goes in as two halves because Signature takes 32-bit values. Models
        // that do not follow the level get a constant -1; for the others a level of 0.25 gives
        // 0.25^0.48 x 1024, rounded to 526.
        key << model << theme << heat << static_cast<int> (glowBytes.h) << static_cast<int> (glowBytes.h >> 32)
            << (saturatorDisplay::modelDisplayFollowsLevel (model) ? juce::roundToInt (std::pow (level, 0.48f) * 1024.0f) : -1) << hoverHalf;
        if (key.value() != modelSignature)
        {
            modelSignature = key.value();
            repaint (modelRect.toNearestInt());
        }
    }
    // The repainted area must match the one paint tests for the strip. While the strip is not
    // drawn here its signature goes back to -1, so the first frame that draws it again repaints
    // it.
    if (gaugeRect.getWidth() > 0.0f && ! isGaugeThreaded())
    {
        Signature key;
        key << theme << juce::roundToInt (d.changeFollower * 100.0f) << juce::roundToInt (live.heldReductionDb * 100.0f)
            << juce::roundToInt (d.needle.needle * 1000.0f) << juce::roundToInt (d.needle.peak * 1000.0f) << (d.clipModeShown ? 1 : 0);
        if (key.value() != stripSignature)
        {
            stripSignature = key.value();
            repaint (gaugeRect.expanded (3.0f, 12.0f).toNearestInt());
        }
    }
    else
        stripSignature = -1;
}

//==================================================================================================
int SaturatorPanel::selectedIdOf (juce::ComboBox& box, KeptSelection& kept)
{
    // The id the box holds and the text it shows are what getSelectedId reads besides the box's
    // items (which stay as the panel made them).
    const auto id = box.getSelectedIdAsValue().getValue();
    const auto text = box.getText();
    if (! kept.valid || ! kept.id.equalsWithSameType (id) || kept.text != text)
        kept = { id, text, box.getSelectedId(), true };
    return kept.selected;
}

saturatorDisplay::CurveSettings SaturatorPanel::currentCurveSettings (int modelId) const
{
    // The settings come from the knobs. The curve's mix is the ADD knob, not DRY/WET.
    saturatorDisplay::CurveSettings s;
    s.drive = static_cast<float> (driveKnob.getValue());
    s.mix = static_cast<float> (addKnob.getValue());
    s.softness = static_cast<float> (softnessKnob.getValue());
    s.evenOdd = static_cast<float> (evenOddKnob.getValue());
    s.model = modelId - 1;
    return s;
}

juce::String SaturatorPanel::oversamplingCaption (int comboId, double sampleRate)
{
    switch (comboId)
    {
        // Under auto the factor falls as the rate rises: 48 kHz gives x8, 96 kHz x4 and 192 kHz
        // x2. An id outside the cases gives an empty text, and paint then clears the caption.
        case 1: return "OS: x" + juce::String (sampleRate <= 50000.0 ? 8 : sampleRate <= 100000.0 ? 4 : 2) + " auto";
        case 2: return "OS: off";
        case 3:
        case 5: return "OS: x4";
        case 4:
        case 6: return "OS: x8";
        default: return {};
    }
}

void SaturatorPanel::paint (juce::Graphics& g)
{
    {
        // The curve and model displays go on as opaque images of their device pixels (where the
        // context can say where its pixels land): the background goes around them.
        juce::Graphics::ScopedSaveState save (g);
        // The excluded area is a pixel smaller on each side, so the background still lies under
        // the displays' edges. The saved state ends with this block; otherwise the displays would
        // be clipped away too.
        for (const auto& shown : { curveRect, modelRect })
            if (! shown.isEmpty() && raster::deviceAreaOf (g, shown))
                g.excludeClipRegion (shown.reduced (1.0f).toNearestInt());
        g.fillAll (panelBackgroundColour());
    }
    const auto clip = g.getClipBounds().toFloat();
    const auto& d = display;
    const int modelId = clip.intersects (curveRect) || clip.intersects (modelRect) ? selectedIdOf (modelCombo, modelSelection) : 0;

    if (! isGaugeThreaded() && clip.intersects (gaugeRect.expanded (3.0f, 12.0f)))
        saturatorDisplay::drawMeterStrip (g, gaugeRect, d.changeFollower, live.heldReductionDb, d.needle.needle, d.needle.peak, d.clipModeShown);

    if (clip.intersects (curveRect))
    {
        saturatorDisplay::Animation animation;
        animation.activity = d.activity;
        animation.presence = d.presence;
        animation.heat = d.heat;
        animation.clock = d.textureClock;
        // The caption goes into the display's kept picture rather than over it each paint. Its
        // text and font are made again only when the oversampling or the rate changes.
        const int oversamplingId = selectedIdOf (oversamplingCombo, oversamplingSelection);
        const double rate = state.processor.getSampleRate();
        if (oversamplingId != captionOversamplingId || rate != captionRate)
        {
            curveCaption.text = oversamplingCaption (oversamplingId, rate);
            curveCaption.font = curveCaption.text.isNotEmpty() ? makeMonoFont (9.5f, true) : juce::Font();
            captionOversamplingId = oversamplingId;
            captionRate = rate;
        }
        if (curveCaption.text.isNotEmpty())
        {
            // Colour and place are set on each paint, outside the cached part, because theme and
            // layout can change while the text stays.
            curveCaption.colour = themeTextColour().withAlpha (0.82f);
            curveCaption.area = { static_cast<int> (curveRect.getX() + 5.0f), static_cast<int> (curveRect.getY() + 2.0f), 76, 12 };
        }
        else
        {
            curveCaption.colour = {};
            curveCaption.area = {};
        }
        curveRaster.paint (g, curveRect, panelBackgroundColour(), currentCurveSettings (modelId), modelId - 1, animation, curveCaption);
    }

    if (clip.intersects (modelRect))
    {
        const auto hc = saturatorDisplay::heatColour (d.heat);
        // The level formula must stay the same as in repaintIfMoved, or the key would miss changes
        // that show here.
        modelRaster.paint (g, modelRect, panelBackgroundColour(), modelId - 1, hc,
                           juce::jlimit (0.0f, 1.0f, juce::jmax (d.levelFollower * 0.9f, d.activity)));
        if (hoverHalf != 0)
            saturatorDisplay::drawModelChevrons (g, modelRect, hoverHalf, hc);
    }
}

//==================================================================================================
int SaturatorPanel::hoverHalfAt (juce::Point<float> p) const
{
    if (! modelRect.contains (p))
        return 0;
    // 1 is the upper half and 2 the lower, which includes the centre line; 0 means outside.
    return p.y < modelRect.getCentreY() ? 1 : 2;
}

void SaturatorPanel::mouseMove (const juce::MouseEvent& e)
{
    const int half = hoverHalfAt (e.position);
    setMouseCursor (half != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (half != hoverHalf)
    {
        hoverHalf = half;
        repaint (modelRect.toNearestInt());
    }
}

void SaturatorPanel::mouseDown (const juce::MouseEvent& e)
{
    const int half = hoverHalfAt (e.position);
    if (half == 0)
        return;
    pressed = true;
    // A press may come without a move before it, as on a touch screen, so the half is taken from
    // the press itself.
    hoverHalf = half;
    repaint (modelRect.toNearestInt());

    const int current = modelCombo.getSelectedId();
    // An id that is not in the list, such as 0 for no selection, steps as if the first model were
    // selected.
    int i = 0;
    for (int k = 0; k < 15; ++k)
        if (modelStepOrder[static_cast<size_t> (k)] == current)
            i = k;
    // Adding 14 steps back by one without a negative remainder: from index 0 it gives 14, the last
    // model. A click below model 5 leads to 7, since the steps follow modelStepOrder and not the
    // ids.
    const int next = half == 1 ? (i + 14) % 15 : (i + 1) % 15;
    modelCombo.setSelectedId (modelStepOrder[static_cast<size_t> (next)], juce::sendNotificationAsync);
}

void SaturatorPanel::mouseUp (const juce::MouseEvent&)
{
    if (pressed)
    {
        pressed = false;
        repaint (modelRect.toNearestInt());
    }
}

void SaturatorPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverHalf != 0 || pressed)
    {
        hoverHalf = 0;
        pressed = false;
        repaint (modelRect.toNearestInt());
    }
}
} // namespace sorbel
